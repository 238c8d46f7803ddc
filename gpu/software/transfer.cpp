// Software rasterizer: single-pixel VRAM access and rectangle transfers between callers and VRAM.
// Uploads keep the high-resolution buffer in step by filling each pixel's s x s block.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gpu/software/internal.h"
#include "gpu/software/renderer.h"

using namespace sw;

namespace {

// Fills the s x s block of 1x pixel (x, y) in the high-resolution buffer (wrapping at its edges).
inline void hr_fill_block(int x, int y, uint16_t colour) {
    const int s = g_scale;
    for (int t = 0; t < s; ++t) {
        // At scale 2, pixel (3, 5) covers columns 6 and 7 of rows 10 and 11. g_hr must exist, so
        // callers test has_hr() first.
        uint16_t* row = g_hr + (size_t)((y * s + t) % g_hr_h) * g_hr_w;
        for (int k = 0; k < s; ++k) row[(x * s + k) % g_hr_w] = colour;
    }
}

// Rebuilds the whole high-resolution buffer from 1x VRAM (nearest-neighbour upscale).
void hr_rebuild_from_vram() {
    const int s = g_scale;
    // One scratch row is widened once and then copied s times. If it cannot be allocated, the
    // blocks are filled one by one, which is slower but gives the same picture.
    uint16_t* tmp = (uint16_t*)std::malloc((size_t)g_hr_w * sizeof(uint16_t));
    for (int y = 0; y < kVramH; ++y) {
        const uint16_t* src = g_vram + (size_t)y * kVramW;
        if (tmp) {
            for (int x = 0; x < kVramW; ++x)
                for (int k = 0; k < s; ++k) tmp[x * s + k] = src[x];
            for (int t = 0; t < s; ++t)
                std::memcpy(g_hr + (size_t)(y * s + t) * g_hr_w, tmp, (size_t)g_hr_w * sizeof(uint16_t));
        } else {
            for (int x = 0; x < kVramW; ++x) hr_fill_block(x, y, src[x]);
        }
    }
    std::free(tmp);
}

}  // namespace

extern "C" {

void sw_vram_write(int x, int y, uint16_t colour) {
    if (!g_vram) return;
    // Coordinates wrap instead of being rejected: x = -1 lands on column 1023 and x = 1030 on
    // column 6. This comes before the row is marked, so the dirty tracking gets a row within
    // 0..511.
    x &= 1023;
    y &= 511;
    g_vram[(size_t)y * kVramW + x] = colour;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
    if (has_hr()) hr_fill_block(x, y, colour);
}

uint16_t sw_vram_read(int x, int y) {
    if (!g_vram) return 0;
    return g_vram[(size_t)(y & 511) * kVramW + (x & 1023)];
}

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (h <= 0 || w <= 0 || !src || !g_vram) return;
    // A whole-VRAM upload needs no wrapping, so it is one copy, followed by one rebuild of the
    // high-resolution buffer instead of a fill per pixel. As this is memcpy, src must not overlap
    // VRAM.
    if (x == 0 && y == 0 && w == kVramW && h == kVramH) {
        std::memcpy(g_vram, src, (size_t)kVramW * kVramH * sizeof(uint16_t));
        gpu_vram_dirty_mark_all();
        if (has_hr()) hr_rebuild_from_vram();
        return;
    }
    const int bx = x & 1023, by = y & 511;
    // Row copies work only if the rectangle crosses neither edge and there are no blocks to fill.
    // With bx = 1000 and w = 100 the loop below runs instead, writing columns 1000 to 1023 and
    // then 0 to 75.
    if (!has_hr() && by + h <= kVramH && bx + w <= kVramW) {
        for (int r = 0; r < h; ++r)
            std::memcpy(g_vram + (size_t)(by + r) * kVramW + bx, src + (size_t)r * w, (size_t)w * sizeof(uint16_t));
        gpu_vram_dirty_mark_rect(bx, by, w, h);
        return;
    }
    const bool hr = has_hr();
    for (int r = 0; r < h; ++r) {
        const int row = (y + r) & 511;
        uint16_t* dst = g_vram + (size_t)row * kVramW;
        // Source rows are packed, w pixels apart. If w or h exceeds the VRAM size, later pixels
        // overwrite earlier ones.
        const uint16_t* s = src + (size_t)r * w;
        for (int c = 0; c < w; ++c) {
            const int col = (x + c) & 1023;
            dst[col] = s[c];
            if (hr) hr_fill_block(col, row, s[c]);
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(row);
    }
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    if (h <= 0 || w <= 0 || !dst || !g_vram) return;
    for (int r = 0; r < h; ++r) {
        // Reads 1x VRAM only, with the same wrapping as uploads, into rows packed w pixels apart.
        // The high-resolution buffer is not consulted.
        const uint16_t* row = g_vram + (size_t)((y + r) & 511) * kVramW;
        uint16_t* d = dst + (size_t)r * w;
        for (int c = 0; c < w; ++c) d[c] = row[(x + c) & 1023];
    }
}

}  // extern "C"
