// Section 17: the used parts of the two mod arenas ({1, 0x00800000, mod bytes, GPU-DMA bytes, bytes}).
#include <cstring>

#include "core/bus/memory.h"
#include "savestate/snapshot/snapshot.h"
#include "savestate/snapshot/internal.h"

using namespace savestate_detail;

namespace {
// The validator requires this value and the base below as the first two words.
constexpr uint32_t kModSnapshotTag = 1;
constexpr uint32_t kModGpuDmaBase = 0x00800000u;
// The size counts only while the arena is allocated; both helpers give 0 otherwise, so the writer
// never copies from a null arena.
uint32_t used_mod() { return g_mod_memory ? mod_memory_used : 0; }
uint32_t used_dma() { return g_mod_gpu_dma_memory ? mod_gpu_dma_memory_used : 0; }
}  // namespace

extern "C" {

uint32_t psx_mod_memory_snapshot_bytes(void) {
    const uint32_t a = used_mod(), b = used_dma();
    // 16 bytes of header plus both contents, or 0 when there is nothing to save.
    return (a || b) ? a + b + 16 : 0;
}

// Non-zero exactly when either arena is in use; differs with either used size.
uint32_t psx_mod_memory_layout_cookie(void) {
    const uint32_t a = used_mod(), b = used_dma();
    if (!a && !b) return 0;
    // Arithmetic wraps at 32 bits: 0x100 mod bytes and no DMA bytes give 0x3779B100 ^ 0x27D4EB2F =
    // 0x10AD5A2F.
    const uint32_t c = (a * 0x9E3779B1u) ^ (b * 0x85EBCA77u + 0x27D4EB2Fu);
    // 0 is reserved for no mod memory.
    return c ? c : 1u;
}

// The buffer must hold 16 + a + b bytes; the DMA bytes follow the mod bytes directly.
void psx_mod_memory_snapshot_write(uint8_t* buffer) {
    const uint32_t a = used_mod(), b = used_dma();
    wr32(buffer, kModSnapshotTag);
    wr32(buffer + 4, kModGpuDmaBase);
    wr32(buffer + 8, a);
    wr32(buffer + 12, b);
    if (a) std::memcpy(buffer + 16, g_mod_memory, a);
    if (b) std::memcpy(buffer + 16 + a, g_mod_gpu_dma_memory, b);
}

int psx_mod_memory_snapshot_validate(const uint8_t* data, uint32_t length) {
    if (!data || length < 16) return 0;
    const uint32_t a = rd32(data + 8), b = rd32(data + 12);
    if (rd32(data) != kModSnapshotTag || rd32(data + 4) != kModGpuDmaBase) return 0;
    // The length must match exactly: 32 and 16 used bytes need 64.
    if (a > PSX_MOD_MEMORY_BYTES || b > PSX_MOD_GPU_DMA_MEMORY_BYTES || uint64_t(a) + b + 16 != length) return 0;
    return (a == 0 || g_mod_memory) && (b == 0 || g_mod_gpu_dma_memory) ? 1 : 0;
}

// Validates again before writing, so a refusal leaves both arenas and their sizes untouched.
int psx_mod_memory_snapshot_read(const uint8_t* data, uint32_t length) {
    if (!psx_mod_memory_snapshot_validate(data, length)) return 0;
    const uint32_t a = rd32(data + 8), b = rd32(data + 12);
    if (a) std::memcpy(g_mod_memory, data + 16, a);
    if (b) std::memcpy(g_mod_gpu_dma_memory, data + 16 + a, b);
    mod_memory_used = a;
    mod_gpu_dma_memory_used = b;
    return 1;
}

}  // extern "C"
