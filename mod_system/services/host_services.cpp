// Guest calls, RAM blocks, sound and image services for plugins.
#include "mod_system/services/host_services.h"

#include <cstddef>
#include <cstring>

#include "core/timing/clock.h"
#include "core/cpu_state.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "mod_system/services/guest_memory.h"
#include "spu/spu.h"

// Runs guest functions, copies host data into guest RAM and drives the SPU and GPU ports on behalf
// of plugins. Guest calls all end in run_call, which swaps in arguments and puts the interrupted
// registers back; the uncharged forms wrap it in a saved clock and timing state. Block and upload
// services check their whole range before the first write, so a refusal changes nothing. The
// active-voice query is the one entry point that answers inside a host-output scope.
extern "C" int psx_mod_host_output_scope(void);

namespace {

constexpr uint32_t kSpuTransferAddress = 0x1F801DA6u;
constexpr uint32_t kSpuControl = 0x1F801DAAu;

bool in_scope() { return psx_mod_host_output_scope() != 0; }

// The load and latency state at the end of the record: an uncharged call that stayed within its
// budget leaves it as it found it.
constexpr size_t kTimingOffset = offsetof(CPUState, muldiv_ready);
// Reaches from muldiv_ready to the end of CPUState, so a field added after muldiv_ready joins the
// restore and one placed before it does not.
constexpr size_t kTimingBytes = sizeof(CPUState) - kTimingOffset;

// Arguments go in a0 to a3 (gpr 4 to 7) and ra (gpr 31); the result comes from v0 (gpr 2). Only
// the general registers, pc, hi and lo are put back, so what the callee does to RAM and to the
// rest of CPUState stays.
uint32_t run_call(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0, uint32_t a1, uint32_t a2,
                  uint32_t a3) {
    uint32_t gpr[32];
    std::memcpy(gpr, cpu->gpr, sizeof gpr);
    const uint32_t pc = cpu->pc, hi = cpu->hi, lo = cpu->lo;
    cpu->gpr[4] = a0, cpu->gpr[5] = a1, cpu->gpr[6] = a2, cpu->gpr[7] = a3;
    cpu->gpr[31] = return_address;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(cpu, target, return_address);
    // Must be read before the copy below, which overwrites gpr[2] with the interrupted code's
    // value.
    const uint32_t result = cpu->gpr[2];
    std::memcpy(cpu->gpr, gpr, sizeof gpr);
    cpu->pc = pc, cpu->hi = hi, cpu->lo = lo;
    psx_snapshot_host_call_end();
    return result;
}

// A RAM range given by guest address: below KSEG2 and inside the installed RAM.
bool ram_range(uint32_t addr, uint32_t len) {
    if (addr >= 0xC0000000u) return false;
    const uint32_t p = addr & 0x1FFFFFFFu;
    // Comparing with the remainder avoids the wrap that p + len could have. With 0x200000 bytes of
    // RAM, p = 0x1FFFFC takes a len of 4 and refuses 5. A zero len still needs an address inside
    // RAM.
    return p < g_psx_ram_size && len <= g_psx_ram_size - p;
}

}  // namespace

extern "C" {

uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3) {
    if (!cpu || in_scope()) return 0;
    return run_call(cpu, target, return_address, a0, a1, a2, a3);
}

uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint64_t cycle_budget,
                                              int* charged, uint64_t* cycles) {
    // Cleared before any exit, so a refused call reports no cycles and no charge.
    if (charged) *charged = 0;
    if (cycles) *cycles = 0;
    if (!cpu || in_scope()) return 0;
    unsigned char timing[kTimingBytes];
    std::memcpy(timing, reinterpret_cast<const unsigned char*>(cpu) + kTimingOffset, kTimingBytes);
    PsxCycleSave save;
    if (!psx_cycle_uncharged_begin(&save, cycle_budget)) return run_call(cpu, target, return_address, a0, a1, a2, a3);
    const uint32_t result = run_call(cpu, target, return_address, a0, a1, a2, a3);
    const uint64_t used = psx_cycle_uncharged_counted();
    const bool restored = psx_cycle_uncharged_end(&save) != 0;
    // The timing fields go back only together with the clock. If the call's cycles counted after
    // all, its load and latency state has to stay in step with the advanced clock.
    if (restored) std::memcpy(reinterpret_cast<unsigned char*>(cpu) + kTimingOffset, timing, kTimingBytes);
    if (charged) *charged = restored ? 0 : 1;
    if (cycles) *cycles = used;
    return result;
}

uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint64_t cycle_budget, int* charged) {
    return psx_mod_call_guest_uncharged_counted(cpu, target, return_address, a0, a1, a2, a3, cycle_budget, charged,
                                                nullptr);
}

int psx_mod_dma_write_ram(uint32_t addr, const void* data, uint32_t len, int32_t log_tag) {
    if (in_scope()) return 0;
    return dma_host_cdrom_write(addr, data, len, log_tag);
}

int psx_mod_host_write_ram(uint32_t addr, const void* data, uint32_t len) {
    if (in_scope() || (!data && len != 0) || !ram_range(addr, len)) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t i = 0;
    // Bytes up to a word boundary, then words, then the tail. For an addr ending in 2 and a len of
    // 9: two bytes, one word, three bytes.
    for (; i < len && ((addr + i) & 3u) != 0; ++i) psx_host_write_byte(addr + i, p[i]);
    for (; len - i >= 4; i += 4) {
        // Built byte by byte in little-endian order, so the source needs no alignment and the
        // host's byte order doesn't matter.
        const uint32_t w = uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 24;
        psx_host_write_word(addr + i, w);
    }
    for (; i < len; ++i) psx_host_write_byte(addr + i, p[i]);
    return 1;
}

int psx_mod_spu_sample_bank(uint32_t bank, const uint8_t* data, uint32_t len) {
    return in_scope() ? 0 : spu_register_sample_bank(bank, data, len);
}
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank) {
    return in_scope() ? 0 : spu_bind_next_voice_bank(voice, bank);
}
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* regs, uint32_t mode) {
    return in_scope() ? 0 : spu_private_voice_play(voice, bank, regs, mode);
}
int psx_mod_spu_private_voice_stop(uint32_t mask) {
    if (in_scope()) return 0;
    spu_private_voice_stop(mask);
    return 1;
}
int psx_mod_spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right) {
    return in_scope() ? 0 : spu_private_voice_volume(voice, left, right);
}
uint32_t psx_mod_spu_private_voice_active(void) { return spu_private_voice_active(); }

int psx_mod_spu_upload(uint32_t spu_addr, uint32_t ram_addr, uint32_t len, int stop_after) {
    if (in_scope() || (spu_addr & 7u) || (ram_addr & 3u) || (len & 3u) || len > 0x80000u || spu_addr > 0x7FFFFu ||
        !ram_range(ram_addr, len))
        return 0;
    // The register counts in units of 8 bytes, hence the alignment check above: spu_addr 0x1000 is
    // written as 0x200.
    spu_write(kSpuTransferAddress, spu_addr / 8);
    const uint32_t c = spu_ctrl_read();
    // Bits 4 and 5 select the transfer mode; 0x20 is DMA write. The other control bits keep their
    // current values.
    spu_write(kSpuControl, (c & 0xFFCFu) | 0x20u);
    for (uint32_t i = 0; i < len; i += 4) spu_dma_write(psx_mod_read_word(ram_addr + i));
    if (stop_after) spu_write(kSpuControl, c & 0xFFCFu);
    return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t ram_addr) {
    if (in_scope() || (ram_addr & 3u) || x > 1023 || w == 0 || w > 1024 || y > 511 || h == 0 || h > 512 ||
        ram_addr > 0xBFFFFFFFu)
        return 0;
    const uint32_t p = ram_addr & 0x1FFFFFFCu;
    // Two 16-bit pixels per word, rounded up: a 3 by 3 image has 9 pixels and takes 5 words.
    const uint32_t n = (w * h + 1) / 2;
    if (p >= g_psx_ram_size || uint64_t(n) * 4 > g_psx_ram_size - p) return 0;
    gpu_set_gp0_source(ram_addr);
    // Turns the GPU's DMA direction off, clears the texture cache, then opens a CPU-to-VRAM copy
    // whose next two words are position and size. Exactly n data words must follow, or the GPU
    // would take later commands as pixels.
    gpu_write_gp1(0x04000000u);
    gpu_write_gp0(0x01000000u);
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(x | y << 16);
    gpu_write_gp0(w | h << 16);
    for (uint32_t i = 0; i < n; ++i) {
        gpu_set_gp0_source(ram_addr + 4 * i);
        gpu_write_gp0(psx_mod_read_word(ram_addr + 4 * i));
    }
    // DMA direction returns to CPU-to-GP0 only above 30 pixels; a 6 by 5 image leaves it off.
    if (w * h > 30) gpu_write_gp1(0x04000002u);
    return 1;
}

}  // extern "C"
