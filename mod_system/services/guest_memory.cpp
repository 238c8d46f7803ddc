// Guest memory access for plugins, the two mod arenas and the GPU packet key.
#include "mod_system/services/guest_memory.h"

#include <cstring>

#include "core/bus/memory.h"
#include "mod_system/runtime/runtime_state.h"
#include "runtime_code/code/tracking.h"

// Gives plugins access to guest memory and hands out space from two arenas. Inside the host output
// scope, reads take the peek path, writes are dropped and the plugin-facing allocators return 0.
// The arenas share one bump allocator, and the GPU-DMA arena's used mark also decides which
// addresses count as arena words and which fold back to RAM.
extern "C" int psx_mod_host_output_scope(void);

namespace {

constexpr uint32_t kGpuDmaWindow = 0x00800000u;
constexpr uint32_t kModMemoryBase = 0x9F000000u;
constexpr uint32_t kGpuDmaBase = 0x80800000u;

bool in_scope() { return psx_mod_host_output_scope() != 0; }

// Both tests are needed, because mod_host_output_write_blocked returns 0 inside the scope.
bool writes_dropped() { return in_scope() || mod_host_output_write_blocked() != 0; }

// Bump allocation shared by both arenas: the gap an alignment leaves is never reused.
bool bump(uint8_t* base, uint32_t& used, uint32_t cap, uint32_t len, uint32_t align, uint32_t& offset) {
    if (len == 0) return false;
    if (align == 0) align = 1;
    // The mask arithmetic below works only for powers of two.
    if (align > 4096 || (align & (align - 1)) != 0) return false;
    // Rounds up in 64 bits so the sum cannot wrap. With used at 10 and align 8 the block starts at
    // 16; a length of 4 then moves used to 20.
    const uint64_t o = (uint64_t(used) + align - 1) & ~uint64_t(align - 1);
    if (o > cap || len > cap - o) return false;
    offset = uint32_t(o);
    std::memset(base + offset, 0, len);
    used = offset + len;
    return true;
}

// The GPU-DMA arena is valid only while its mark is sane; a word belongs to it when all four of its
// bytes lie below the mark. Key, DMA resolution and containment share this rule.
bool dma_mark_sane() { return mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_MEMORY_BYTES; }
bool dma_word_used(uint32_t w) {
    // An address below the window wraps to a huge offset and fails the next test. With the mark at
    // 6, the word at offset 4 has only two bytes below it and is not part of the arena.
    const uint32_t o = w - kGpuDmaWindow;
    return o <= mod_gpu_dma_memory_used && mod_gpu_dma_memory_used - o >= 4;
}
uint32_t ram_key(uint32_t addr) { return addr & g_psx_ram_mask & 0x007FFFFCu; }

}  // namespace

extern "C" {

uint32_t ho_peek_word(uint32_t addr) {
    uint32_t v = 0;
    // An address that cannot be peeked reads as 0.
    return psx_peek_word(addr & ~3u, &v) ? v : 0;
}
// Guest memory is little-endian, so the half at address bit 2 sits in the upper 16 bits of the
// word.
uint32_t ho_peek_half(uint32_t addr) { return (ho_peek_word(addr) >> ((addr & 2) * 8)) & 0xFFFFu; }
uint32_t ho_peek_byte(uint32_t addr) { return (ho_peek_word(addr) >> ((addr & 3) * 8)) & 0xFFu; }

int mod_host_output_write_blocked(void) {
    const QuenvarV4::RuntimeMods& m = QuenvarV4::state();
    return !in_scope() && m.netplay_view_active && m.current_plugin && m.current_plugin->netplay_host_output ? 1 : 0;
}

uint32_t psx_mod_read_byte(uint32_t addr) { return in_scope() ? ho_peek_byte(addr) : psx_read_byte(addr); }
uint32_t psx_mod_read_half(uint32_t addr) { return in_scope() ? ho_peek_half(addr) : psx_read_half(addr); }
uint32_t psx_mod_read_word(uint32_t addr) { return in_scope() ? ho_peek_word(addr) : psx_read_word(addr); }

void psx_mod_write_byte(uint32_t addr, uint32_t value) {
    if (!writes_dropped()) psx_host_write_byte(addr, value);
}
void psx_mod_write_half(uint32_t addr, uint32_t value) {
    if (!writes_dropped()) psx_host_write_half(addr, value);
}
void psx_mod_write_word(uint32_t addr, uint32_t value) {
    if (!writes_dropped()) psx_host_write_word(addr, value);
}
void psx_mod_write_code_word(uint32_t addr, uint32_t value) {
    if (writes_dropped()) return;
    psx_host_write_word(addr, value);
    // Marked after the write, using the address without its segment bits: 0x80010000 becomes
    // 0x00010000.
    dirty_ram_mark_executable_range(addr & 0x1FFFFFFFu, 4);
}

uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align) {
    uint32_t offset = 0;
    if (!bump(g_mod_memory, mod_memory_used, PSX_MOD_MEMORY_BYTES, len, align, offset)) return 0;
    // The base has its low 24 bits clear, so OR acts as addition for offsets below 0x01000000. It
    // is also nonzero, so 0 can only mean failure.
    return kModMemoryBase | offset;
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align) {
    uint32_t offset = 0;
    if (!bump(g_mod_gpu_dma_memory, mod_gpu_dma_memory_used, PSX_MOD_GPU_DMA_MEMORY_BYTES, len, align, offset))
        return 0;
    return kGpuDmaBase + offset;
}

uint32_t psx_mod_alloc_guest_memory(uint32_t len, uint32_t align) {
    // Refuses inside the scope; psx_mod_memory_alloc itself makes no such check.
    return in_scope() ? 0 : psx_mod_memory_alloc(len, align);
}
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t len, uint32_t align) {
    return in_scope() ? 0 : psx_mod_gpu_dma_memory_alloc(len, align);
}

uint32_t psx_gpu_packet_key(uint32_t addr) {
    // Compares all the region bits, so 0x80800010 yields 0x00800010 if the mark is at least 0x14,
    // and otherwise falls back to the RAM key.
    if ((addr & 0x1F800000u) == kGpuDmaWindow && dma_mark_sane()) {
        const uint32_t w = addr & 0x00FFFFFCu;
        if (dma_word_used(w)) return w;
    }
    return ram_key(addr);
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr) {
    // Tests only the window bit and ignores the address bits above 24, so 0x01800010 can resolve
    // to the arena here although psx_gpu_packet_key would treat it as RAM.
    if ((addr & kGpuDmaWindow) && dma_mark_sane()) {
        const uint32_t w = addr & 0x00FFFFFCu;
        if (dma_word_used(w)) return w;
    }
    return ram_key(addr);
}

int psx_mod_gpu_dma_memory_contains(uint32_t addr, uint32_t len) {
    if (len == 0 || (addr & 0x1F800000u) != kGpuDmaWindow || !dma_mark_sane()) return 0;
    const uint32_t o = (addr & 0x00FFFFFFu) - kGpuDmaWindow;
    // The whole range must lie below the mark: with the mark at 0x20, offset 0x18 allows 8 bytes
    // but not 9. Comparing the offset first keeps the subtraction from wrapping.
    return o <= mod_gpu_dma_memory_used && len <= mod_gpu_dma_memory_used - o ? 1 : 0;
}

}  // extern "C"
