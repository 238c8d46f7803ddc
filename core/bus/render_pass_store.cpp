// The bus's store path while a render pass re-runs guest code: stores into the mod arenas are kept
// with a copy-on-write page log so the pass can be rolled back; everything else is handed to the
// render pass with a store target describing RAM, the scratchpad and cache isolation.
#include "core/hooks/bus_hooks.h"
#include "core/bus/internal.h"
#include "core/bus/io_decode.h"
#include "core/bus/memory.h"

#include <cstdlib>
#include <cstring>

extern "C" {
uint64_t g_render_pass_mod_pages = 0;
uint64_t g_render_pass_dropped_writes[PSX_RENDER_PASS_DROP_REASONS];
}

namespace {

constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kModMemoryPages = PSX_MOD_MEMORY_BYTES / kPageBytes;            // 256
constexpr uint32_t kGpuDmaPages = PSX_MOD_GPU_DMA_MEMORY_BYTES / kPageBytes;       // 2048
constexpr uint32_t kTotalPages = kModMemoryPages + kGpuDmaPages;                   // 2304
constexpr uint32_t kInitialLogRecords = 64;

struct PageRecord {
  uint8_t* host;
  uint32_t number;
  uint8_t before[kPageBytes];
};

PageRecord* s_rp_mod = nullptr;
uint32_t s_rp_mod_n = 0;
uint32_t s_rp_mod_cap = 0;
// One bit per page of both arenas: mod memory takes numbers 0 to 255, GPU DMA memory 256 to 2303.
// A set bit means the log already holds that page.
uint64_t s_rp_mod_bits[(kTotalPages + 63) / 64];

bool page_logged(uint32_t n) { return (s_rp_mod_bits[n / 64] >> (n % 64)) & 1u; }
void set_page_bit(uint32_t n, bool on) {
  if (on) s_rp_mod_bits[n / 64] |= uint64_t(1) << (n % 64);
  else s_rp_mod_bits[n / 64] &= ~(uint64_t(1) << (n % 64));
}

// Copies a page into the log before its first store of the pass. Later stores find the bit set and
// must not copy again, or the rollback would restore the pass's own data.
bool log_page(uint8_t* arena, uint32_t page_in_arena, uint32_t number) {
  if (page_logged(number)) return true;
  if (s_rp_mod_n == s_rp_mod_cap) {
    const uint32_t cap = s_rp_mod_cap ? s_rp_mod_cap * 2 : kInitialLogRecords;
    void* grown = std::realloc(s_rp_mod, size_t(cap) * sizeof(PageRecord));
    // A failed realloc leaves the old block and capacity valid, so pages already logged can still
    // be rolled back.
    if (!grown) return false;
    s_rp_mod = static_cast<PageRecord*>(grown);
    s_rp_mod_cap = cap;
  }
  PageRecord& r = s_rp_mod[s_rp_mod_n++];
  r.host = arena + size_t(page_in_arena) * kPageBytes;
  r.number = number;
  std::memcpy(r.before, r.host, kPageBytes);
  set_page_bit(number, true);
  g_render_pass_mod_pages++;
  return true;
}

// Stores into an arena's allocated bytes, logging each touched page first. 0 when the log cannot grow.
int arena_store(uint8_t* arena, uint32_t offset, uint32_t first_page_number, uint32_t value, uint32_t width) {
  const uint32_t first = offset / kPageBytes, last = (offset + width - 1) / kPageBytes;
  // All touched pages are logged before any byte changes: a word at offset 4094 needs pages 0 and
  // 1, and if the second cannot be logged nothing is written.
  for (uint32_t pg = first; pg <= last; pg++)
    if (!log_page(arena, pg, first_page_number + pg)) return 0;
  for (uint32_t k = 0; k < width; k++) arena[offset + k] = uint8_t(value >> (8 * k));
  return -1;
}

}  // namespace

extern "C" {

int render_pass_store(uint32_t addr, uint32_t value, uint32_t width) {
  if (addr < 0xC0000000u) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    // The whole 8 MiB window goes to the render pass, even above a smaller RAM, so the arena tests
    // start beyond it.
    if (!(p < g_psx_ram_size) && !(p < 0x800000u)) {
      // The sum is taken in 64 bits and covers the store's end: with 0x1000 bytes used, a word at
      // 0x00800FFC fits, while one at 0x00800FFE falls through to the render pass.
      if (p >= 0x00800000u && p <= 0x00FFFFFFu && mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_MEMORY_BYTES &&
          uint64_t(p - 0x00800000u) + width <= mod_gpu_dma_memory_used)
        return arena_store(g_mod_gpu_dma_memory, p - 0x00800000u, kModMemoryPages, value, width);
      if (p >= 0x1F000000u && mod_memory_used <= PSX_MOD_MEMORY_BYTES &&
          uint64_t(p - 0x1F000000u) + width <= mod_memory_used)
        return arena_store(g_mod_memory, p - 0x1F000000u, 0, value, width);
    }
  }
  RenderPassStoreTarget target;
  target.ram = memory_get_ram_ptr();
  target.ram_size = g_psx_ram_size;
  target.scratchpad = memory_get_scratchpad_ptr();
  target.scratchpad_size = PSX_SCRATCHPAD_BYTES;
  target.isolated = 0;
  target.mmio_write = render_pass_mmio_write;
  // Cache isolation is not applied while DMA executes or the host store depth is nonzero; such
  // stores reach the target as ordinary ones.
  if (bus_sr_isolated() && !bus_nb::dma_executing() && g_host_store_depth == 0) {
    target.isolated = 1;
    bus_isolated_cache_write(addr, value, width);
  }
  if (!render_pass_store_to) return 5;
  const int r = render_pass_store_to(&target, addr, value, width);
  if (r >= 0 && r < PSX_RENDER_PASS_DROP_REASONS) g_render_pass_dropped_writes[r]++;
  return r;
}

void render_pass_mmio_write(uint32_t addr, uint32_t value, uint32_t width) {
  if (width == 2) mmio_write16(addr, value & 0xFFFFu);
  else if (width == 4) mmio_write32(addr, value);
  else mmio_write8(addr, value & 0xFFu);
}

void render_pass_mod_arenas_rollback(void) {
  // The block is kept for the next pass, but every logged page's bit must be cleared, or that
  // pass's first store there would go unsaved.
  for (uint32_t i = s_rp_mod_n; i-- > 0;) {
    std::memcpy(s_rp_mod[i].host, s_rp_mod[i].before, kPageBytes);
    set_page_bit(s_rp_mod[i].number, false);
  }
  s_rp_mod_n = 0;
}

uint64_t render_pass_mod_arenas_hash(void) {
  uint64_t h = 0x14650FB0739D0383ull;
  auto run = [&h](const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
      h ^= p[i];
      h *= 0x100000001B3ull;
    }
  };
  // Both arenas feed one running value, so their order matters. A used count beyond an arena's
  // capacity contributes no bytes, which keeps the loop inside the array.
  run(g_mod_memory, mod_memory_used <= PSX_MOD_MEMORY_BYTES ? mod_memory_used : 0);
  run(g_mod_gpu_dma_memory, mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_MEMORY_BYTES ? mod_gpu_dma_memory_used : 0);
  return h;
}

}  // extern "C"
