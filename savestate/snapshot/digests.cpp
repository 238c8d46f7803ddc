// Digests over the devices' own snapshot blobs, with scratch buffers kept for the whole run.
#include "savestate/snapshot/digests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "mdec/mdec.h"
#include "common/checksum.h"
#include "core/timing/clock.h"
#include "core/timing/cpu_timing.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/timing/video_timing.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "runtime_code/code/tracking.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace {

// A running CRC-32 over several pieces.
struct Crc {
    // Kept in its uninverted form between pieces; value() inverts a copy, so more data can be
    // added after reading a result.
    uint32_t r = 0xFFFFFFFFu;
    Crc& add(const void* p, size_t n) {
        r = crc32_update(r, p, n);
        return *this;
    }
    uint32_t value() const { return ~r; }
};

// A buffer that grows and is kept for reuse. A pointer from get holds until a later call grows the
// buffer, and its contents last until the next user of the same scratch writes.
struct Scratch {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint8_t* get(uint32_t n) {
        if (n > capacity) {
            // If realloc fails, the old block and its capacity remain valid, so a later smaller
            // request still works.
            auto* grown = static_cast<uint8_t*>(std::realloc(data, n));
            if (!grown) return nullptr;
            data = grown;
            capacity = n;
        }
        // A request for 0 bytes on a fresh scratch becomes get(1), so null is returned just when
        // memory runs out.
        return data ? data : get(n ? n : 1);
    }
};
// The SPU, MDEC, DMA and controller-port digests take turns with s_shared. That works because each
// blob is reduced to a number before the next one is written.
Scratch s_cdrom, s_gpu, s_shared, s_sio;

// Returns 0 both for a device with no snapshot and for a failed allocation, so 0 should be read as
// no digest.
template <typename Writer>
uint32_t blob_crc(Scratch& scratch, uint32_t bytes, Writer write) {
    if (bytes == 0) return 0;
    uint8_t* buf = scratch.get(bytes);
    if (!buf) return 0;
    write(buf);
    return crc32_compute(buf, bytes);
}

uint32_t crc_words(const uint32_t* words, size_t n) { return crc32_compute(words, n * 4); }

bool spu_regs_only() {
    // The environment is read at the first call and the answer kept, so changing the variable
    // later has no effect. Just the exact text "1" turns the mode on.
    static const int only = [] {
        const char* v = std::getenv("PSX_RB_SPU_DIG_REGS_ONLY");
        const bool on = v && std::strcmp(v, "1") == 0;
        if (on)
            std::fprintf(stderr,
                         "quenvar: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
        return on ? 1 : 0;
    }();
    return only != 0;
}

// The controller-port snapshot and its five section ends; false when the ends do not fit it.
bool sio_sections(Scratch& scratch, uint8_t** out, uint32_t ends[5]) {
    const uint32_t n = sio_snapshot_bytes();
    uint8_t* buf = n ? scratch.get(n) : nullptr;
    if (!buf) return false;
    sio_snapshot_write(buf);
    sio_snapshot_section_ends(ends);
    *out = buf;
    // Rising ends that finish at n are what make the later subtractions valid. Ends of 10 and then
    // 8 would give an unsigned length near 4 billion.
    for (int i = 1; i < 5; ++i)
        if (ends[i] < ends[i - 1]) return false;
    return ends[4] == n;
}

}  // namespace

extern "C" {

// Weak symbols have a null address when no module defines them, so both are tested before use.
uint32_t psx_mod_netplay_has_state_digest(void) __attribute__((weak));
uint32_t psx_mod_netplay_state_digest(void) __attribute__((weak));

// Hashes the machine in separate groups so that a mismatch can be traced to one of them, then
// joins them in parts[6]. A null cpu leaves all parts zero.
void netplay_core_digest_parts(const CPUState* cpu, uint32_t parts[NETPLAY_CORE_PARTS]) {
    std::memset(parts, 0, NETPLAY_CORE_PARTS * 4);
    if (!cpu) return;
    const uint32_t mid[6] = {cpu->pc, cpu->hi, cpu->lo, cpu->cop0[12], cpu->cop0[13], cpu->cop0[14]};
    parts[0] = Crc().add(cpu->gpr, 128).add(mid, sizeof mid).add(cpu->gte_data, 128).add(cpu->gte_ctrl, 128).value();

    const uint64_t cycles = psx_cycle_count;
    const uint32_t irq[3] = {i_stat, i_mask, interrupts_get_cycles_since_vblank()};
    parts[1] = Crc().add(&cycles, 8).add(irq, sizeof irq).add(g_psx_icache_tv, sizeof g_psx_icache_tv).value();

    uint16_t values[3], targets[3];
    uint32_t modes[3], toggles[3], fractions[3];
    timers_get_snapshot(values, modes, targets, toggles, fractions);
    parts[2] = Crc().add(values, 6).add(modes, 12).add(targets, 6).add(toggles, 12).add(fractions, 12).value();

    const uint8_t* ram = memory_get_ram_ptr();
    parts[3] = ram ? crc32_compute(ram, memory_get_ram_bytes()) : 0;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    Crc bitmap;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t w = dirty_ram_get_bitmap_word(i);
        bitmap.add(&w, 4);
    }
    parts[4] = words ? bitmap.value() : 0;

    Crc combined;
    combined.add(parts, 5 * 4);
    // Without a mod digest, parts[5] stays 0 and is left out of the sum: 20 bytes are hashed
    // instead of 24.
    if (psx_mod_netplay_has_state_digest && psx_mod_netplay_state_digest && psx_mod_netplay_has_state_digest()) {
        parts[5] = psx_mod_netplay_state_digest();
        combined.add(&parts[5], 4);
    }
    parts[6] = combined.value();
}

uint32_t netplay_core_digest(const CPUState* cpu) {
    uint32_t parts[NETPLAY_CORE_PARTS];
    netplay_core_digest_parts(cpu, parts);
    return parts[6];
}

uint32_t netplay_av_digest(void) {
    const uint32_t n = gpu_snapshot_bytes();
    uint8_t* buf = n ? s_gpu.get(n) : nullptr;
    if (!buf || !gpu_snapshot_write(buf)) return 0;
    // The last 12 bytes are cleared in the scratch copy, so differences there do not show in the
    // digest.
    if (n >= 12) std::memset(buf + n - 12, 0, 12);
    Crc c;
    c.add(buf, n);
    if (const uint16_t* vram = gpu_get_vram()) c.add(vram, 1024 * 512 * 2);
    return c.value();
}

uint32_t netplay_spu_regs_digest(void) {
    return blob_crc(s_shared, spu_snapshot_bytes(), [](uint8_t* b) { spu_snapshot_write(b); });
}

uint32_t netplay_spu_digest(void) {
    const uint32_t regs = netplay_spu_regs_digest();
    Crc c;
    c.add(&regs, 4);
    const uint8_t* ram = spu_get_ram_ptr();
    // Sound RAM is left out in registers-only mode, so two runs have to use the same setting for
    // their digests to agree.
    if (!spu_regs_only() && ram && spu_get_ram_bytes()) c.add(ram, spu_get_ram_bytes());
    return c.value();
}

uint32_t netplay_mdec_digest(void) {
    return blob_crc(s_shared, mdec_snapshot_bytes(), [](uint8_t* b) { mdec_snapshot_write(b); });
}

uint32_t netplay_aux_digest(void) {
    // Braces evaluate from left to right, so the SPU digest is finished before the MDEC snapshot
    // reuses the shared scratch.
    const uint32_t v[2] = {netplay_spu_digest(), netplay_mdec_digest()};
    return crc_words(v, 2);
}

uint32_t netplay_cdrom_digest(void) {
    return blob_crc(s_cdrom, cdrom_snapshot_bytes(), [](uint8_t* b) { cdrom_snapshot_write(b); });
}

uint32_t netplay_spad_digest(void) {
    const uint8_t* spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, PSX_SCRATCHPAD_BYTES) : 0;
}

uint32_t netplay_dma_digest(void) {
    return blob_crc(s_shared, dma_snapshot_bytes(), [](uint8_t* b) { dma_snapshot_write(b); });
}

uint32_t netplay_sio_digest(void) {
    uint8_t* buf = nullptr;
    uint32_t ends[5];
    // Stops at the fourth end, leaving the fifth section out. If the ends do not fit, buf is still
    // set and the whole blob is hashed instead.
    if (sio_sections(s_shared, &buf, ends)) return crc32_compute(buf, ends[3]);
    return buf ? crc32_compute(buf, sio_snapshot_bytes()) : 0;
}

void netplay_sio_digest_parts(uint32_t parts[NETPLAY_SIO_PARTS]) {
    std::memset(parts, 0, NETPLAY_SIO_PARTS * 4);
    uint8_t* buf = nullptr;
    uint32_t ends[5];
    if (!sio_sections(s_sio, &buf, ends)) return;
    for (int k = 0; k < 5; ++k) {
        // Sections run from one end to the next: ends of 8 and 20 give the second part bytes 8 to
        // 19.
        const uint32_t from = k ? ends[k - 1] : 0;
        parts[k] = crc32_compute(buf + from, ends[k] - from);
    }
}

uint32_t netplay_baseline_ext_digest(void) {
    const uint32_t v[5] = {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                           netplay_sio_digest()};
    return crc_words(v, 5);
}

// Covers the core and the CD-ROM alone, so a difference in sound, MDEC, DMA or scratchpad has to
// be looked for with netplay_baseline_ext_digest.
uint32_t netplay_master_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    const uint32_t v[2] = {netplay_core_digest(cpu), netplay_cdrom_digest()};
    return crc_words(v, 2);
}

}  // extern "C"
