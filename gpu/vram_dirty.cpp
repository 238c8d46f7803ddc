// VRAM dirty-row mask.
#include "gpu/vram_dirty.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kRows = 512;
constexpr int kWords = kRows / 64;
// Row r lives in bit r & 63 of word r >> 6, so row 130 is bit 2 of word 2.
uint64_t s_mask[kWords];
// true: s_mask lists exactly the rows written since the last clear; false: treat every row as dirty.
bool s_all = false;
// Holds -1 until the first query reads the environment; the 0 or 1 found then stays for the rest
// of the run.
int s_verify = -1;

void set_all_bits() {
    std::memset(s_mask, 0xFF, sizeof(s_mask));
    s_all = false;
}
}  // namespace

extern "C" {

int g_psx_vram_dirty_tracking = 0;

int gpu_vram_dirty_set_tracking(int on) {
    if (on) {
        // Rows written while tracking was off were not recorded, so switching on starts with the
        // whole of VRAM dirty until the next clear.
        std::memset(s_mask, 0xFF, sizeof(s_mask));
        g_psx_vram_dirty_tracking = 1;
        s_all = false;
    } else {
        std::memset(s_mask, 0, sizeof(s_mask));
        g_psx_vram_dirty_tracking = 0;
        s_all = true;
    }
    return g_psx_vram_dirty_tracking;
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking ? 1 : 0; }

// Does not test the tracking flag; the caller has to do that first.
void gpu_vram_dirty_mark_row_impl(int row) {
    // Rows wrap as VRAM does: 512 becomes 0 and -1 becomes 511.
    const unsigned r = (unsigned)row & (kRows - 1);
    s_mask[(r >> 6) & 7] |= 1ull << (r & 63);
}

void gpu_vram_dirty_mark_rows(int first, int count) {
    if (count <= 0 || !g_psx_vram_dirty_tracking) return;
    // 512 or more rows cover everything wherever they start, so the row loop is skipped.
    if (count >= kRows) {
        set_all_bits();
        return;
    }
    for (int i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl(first + i);
}

void gpu_vram_dirty_mark_rect(int, int y, int w, int h) {
    if (h <= 0 || w <= 0 || !g_psx_vram_dirty_tracking) return;
    gpu_vram_dirty_mark_rows(y, h);
}

void gpu_vram_dirty_mark_all(void) {
    if (!g_psx_vram_dirty_tracking) return;
    set_all_bits();
}

void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    std::memset(s_mask, 0, sizeof(s_mask));
    s_all = true;
}

int gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || !s_all) return 1;
    for (uint64_t w : s_mask)
        if (w) return 1;
    return 0;
}

int gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || !s_all) return kRows;
    int n = 0;
    for (uint64_t w : s_mask) n += std::popcount(w);
    return n;
}

const uint64_t* gpu_vram_dirty_mask(void) { return s_mask; }

int gpu_vram_dirty_verify_enabled(void) {
    if (s_verify < 0) {
        const char* v = std::getenv("PSX_NET_VRAM_DIRTY_VERIFY");
        // Unset, empty or starting with '0' means off; any other value means on.
        s_verify = (v && v[0] != '\0' && v[0] != '0') ? 1 : 0;
    }
    return s_verify;
}

}  // extern "C"
