// Software rasterizer: VRAM fills and copies, flat and textured rectangles, flat and shaded lines.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/software/internal.h"
#include "gpu/software/renderer.h"
#include "gpu/software/simd.h"

namespace sw {

// Clips to the target, then takes one of two paths: a plain fill that never reads the destination,
// or a run write that blends and checks the mask. Coordinates are already in target pixels, so
// callers multiply by the scale first. Empty or fully clipped rectangles draw nothing and mark
// nothing.
void raster_flat_rect(const RasterTarget& t, int x, int y, int w, int h, uint16_t colour) {
    if (w <= 0 || h <= 0) return;
    const int ya = std::max({y, t.clip_y1, 0});
    // The end is worked out in 64 bits so that y + h cannot overflow, and it is inclusive like the
    // clip. With y = -5, h = 10 and a clip starting at 0, the rows drawn are 0 to 4.
    const int yb = std::min<int64_t>({(int64_t)y + h - 1, t.clip_y2, t.height - 1});
    const int xa = std::max({x, t.clip_x1, 0});
    const int xb = (int)std::min<int64_t>({(int64_t)x + w - 1, t.clip_x2, t.width - 1});
    if (xa > xb || ya > yb) return;
    // Only without blending and without the mask check is the result independent of the pixel
    // already there. The set-mask flag does not spoil this, as it just adds bit 15 to the constant
    // colour.
    const bool plain = !g_semi_trans_enabled && !g_mask_check_bit;
    const uint16_t fill = g_mask_set_bit ? (uint16_t)(colour | 0x8000) : colour;
    const bool track_rows = t.pixels == g_vram && g_psx_vram_dirty_tracking;  // what mark_row asks, once
    uint16_t* row = t.pixels + (size_t)ya * t.width;
    if (plain) {
        // The run's end pointer is exclusive while xb is inclusive, hence the + 1.
        for (int yy = ya; yy <= yb; ++yy, row += t.width) fill16(row + xa, row + xb + 1, fill);
        // The plain path writes every pixel of the clipped range, so all its rows are marked. The
        // other path can lose a whole row to the mask check and marks a row only when the run
        // reports a write.
        if (track_rows)
            for (int yy = ya; yy <= yb; ++yy) gpu_vram_dirty_mark_row_impl(yy);
        return;
    }
    for (int yy = ya; yy <= yb; ++yy, row += t.width)
        if (flat_write_run(row + xa, row + xb + 1, colour) && track_rows) gpu_vram_dirty_mark_row_impl(yy);
}

namespace {

// Clipped row and column ranges of a w x h rectangle at (x, y) in a target; false when empty.
struct Span {
    int r0, r1, c0, c1;  // inclusive offsets into the rectangle
};
// Gives offsets from the rectangle's own corner, not target coordinates, so texture coordinates
// computed from them do not move when the left or top edge is clipped. With x = -5, w = 10 and a
// clip starting at 0, c0 is 5 and c1 is 9. On false, *sp is left untouched, so callers must return
// without using it.
bool clip_rect(const RasterTarget& t, int x, int y, int w, int h, Span* sp) {
    if (w <= 0 || h <= 0) return false;
    const int64_t ya = std::max<int64_t>({(int64_t)y, t.clip_y1, 0});
    const int64_t yb = std::min<int64_t>({(int64_t)y + h - 1, t.clip_y2, t.height - 1});
    const int64_t xa = std::max<int64_t>({(int64_t)x, t.clip_x1, 0});
    const int64_t xb = std::min<int64_t>({(int64_t)x + w - 1, t.clip_x2, t.width - 1});
    if (ya > yb || xa > xb) return false;
    *sp = Span{(int)(ya - y), (int)(yb - y), (int)(xa - x), (int)(xb - x)};
    return true;
}

}  // namespace

namespace {

// Unfiltered textured rectangle rows, eight pixels a step: row r of the rectangle reads texture row
// vrow(r), column c reads texture column ucol(c) (both before the 0-255 wrap). A column's VRAM
// element (and index shift) is the same on every row, so it is worked out once per rectangle.
// Opaque: raw texels, no blending, no mask check (the write reads nothing but the pixel it keeps).
template <int Depth, bool Opaque, class URow, class VRow>
void textured_rect_rows(const RasterTarget& t, int x, int y, const Span& sp, uint16_t texpage, uint16_t clut_x,
                        uint16_t clut_y, URow ucol, VRow vrow, const TexWriteState& ws) {
    // The work runs in stages: VRAM columns per rectangle column, a load shape for each group of
    // eight, an overlap test for texel reuse, then the rows. The caller must pass a span from
    // clip_rect, because nothing below checks bounds against the target again.
    const TexCtx tc = make_tex_ctx(decode_texpage(texpage), clut_x, clut_y);
    const Modulation8 mod =
        modulation8(_mm_set1_epi16(g_mod_r), _mm_set1_epi16(g_mod_g), _mm_set1_epi16(g_mod_b));
    // Low 16 bits: VRAM column; high: the index's shift within the VRAM pixel (indexed depths).
    thread_local std::vector<uint32_t> cols;
    const int n = sp.c1 - sp.c0 + 1;
    // The buffers here are kept per thread and only grow, so entries beyond the current n may be
    // left over from an earlier, wider rectangle and must not be read as this one's.
    if ((int)cols.size() < n + 8) cols.resize((size_t)n + 8);
    // Biased by c0 so that col can be indexed with the rectangle's column c directly; col[c0] is
    // the buffer's first element.
    uint32_t* col = cols.data() - sp.c0;
    for (int c = sp.c0; c <= sp.c1; ++c) {
        // The coordinate wraps to 0-255 first and then goes through the texture window's and/or
        // masks; the wrap of the VRAM column at 1024 is applied separately below. For 4-bit texels
        // with x_base 64, u = 7 gives column 64 + 1 = 65 and shift 3 * 4 = 12; for 8-bit texels, u
        // = 5 gives column 66 and shift 8.
        const int u = ((ucol(c) & 255) & tc.and_u) | tc.or_u;
        if constexpr (Depth == 2)
            col[c] = (uint32_t)((tc.x_base + u) & 1023);
        else if constexpr (Depth == 1)
            col[c] = (uint32_t)((tc.x_base + (u >> 1)) & 1023) | (uint32_t)((u & 1) * 8) << 16;
        else
            col[c] = (uint32_t)((tc.x_base + (u >> 2)) & 1023) | (uint32_t)((u & 3) * 4) << 16;
    }
    // 15-bit groups of eight whose columns are consecutive texels (a sprite at 1:1) or each texel twice
    // (a sprite scaled by two) read them with one load instead of eight.
    enum : uint8_t { kGather, kRun, kDoubled };
    thread_local std::vector<uint8_t> shapes;
    if ((int)shapes.size() < n / 8 + 1) shapes.resize((size_t)n / 8 + 1);
    if constexpr (Depth == 2) {
        for (int c = sp.c0, g = 0; c <= sp.c1; c += 8, ++g) {
            // A short last group always gathers, since the test needs eight valid columns. Columns
            // 100 to 107 make a run; 100, 100, 101, 101 up to 103, 103 make a doubled group. The
            // columns are already wrapped, so a group crossing from 1023 to 0 matches neither and
            // a single load never reads past the end of a VRAM row.
            bool run = c + 7 <= sp.c1, doubled = run;
            for (int k = 0; k < 8 && (run || doubled); ++k) {
                run = run && col[c + k] == col[c] + (uint32_t)k;
                doubled = doubled && col[c + k] == col[c] + (uint32_t)(k / 2);
            }
            shapes[(size_t)g] = run ? kRun : doubled ? kDoubled : kGather;
        }
    }
    // Rows that read the texture row of the row before (a rectangle scaled up) take its texels again,
    // unless this rectangle's own writes may have changed them: the texels or the CLUT lie in the VRAM
    // rows and columns it draws.
    struct Texels8 {
        __m128i v;
    };
    thread_local std::vector<Texels8> texels;
    if ((int)texels.size() < n / 8 + 1) texels.resize((size_t)n / 8 + 1);
    // The texels' VRAM columns and the CLUT's (all of VRAM's width when it wraps), against the columns
    // this rectangle draws.
    int tex_lo = 1023, tex_hi = 0;
    // The low half is the column and the shift is masked off. The result is one interval from
    // lowest to highest column, so a texture that wraps or repeats may cover columns it never
    // reads; that only costs extra fetches.
    for (int c = sp.c0; c <= sp.c1; ++c) {
        tex_lo = std::min(tex_lo, (int)(col[c] & 0xFFFF));
        tex_hi = std::max(tex_hi, (int)(col[c] & 0xFFFF));
    }
    // A 4-bit CLUT at column 1008 ends at 1023 and stays one interval. An 8-bit one there would
    // end at 1263 and wrap, so the whole row is taken as its range.
    const int clut_last = tc.clut_x + (Depth == 1 ? 255 : 15);
    const int clut_lo = clut_last > 1023 ? 0 : tc.clut_x, clut_hi = clut_last > 1023 ? 1023 : clut_last;
    // Texels and CLUTs are read from 1x VRAM, so only drawing into that same buffer can change
    // them. Other targets may reuse texels freely.
    const bool in_vram = t.pixels == tc.vram;
    auto drawn = [&](int vram_row, int lo, int hi) {
        return in_vram && vram_row >= y + sp.r0 && vram_row <= y + sp.r1 && hi >= x + sp.c0 && lo <= x + sp.c1;
    };
    // Checked once, as the CLUT row is the same for the whole rectangle. If it is drawn over,
    // every row looks its colours up again, because an earlier row may have changed an entry.
    // 15-bit textures have no CLUT to check.
    const bool clut_drawn = Depth < 2 && drawn((int)(tc.clut_row - tc.vram) / kVramW, clut_lo, clut_hi);
    // No texture row is -1, so the first row always fetches and fills the texels buffer before any
    // row can reuse it.
    int prev_tv = -1;
    for (int r = sp.r0; r <= sp.r1; ++r) {
        uint16_t* row = t.pixels + (size_t)(y + r) * t.width + x;
        const int tv = ((vrow(r) & 255) & tc.and_v) | tc.or_v;
        const int trow_index = (tc.y_base + tv) & 511;
        const uint16_t* trow = tc.vram + (size_t)trow_index * kVramW;
        // Compares the row after wrap and window, so two different vrow results that land on the
        // same texture row also share texels. At scale 2, rows 0 and 1 both read v, and the second
        // skips the fetch.
        const bool again = tv == prev_tv && !clut_drawn && !drawn(trow_index, tex_lo, tex_hi);
        prev_tv = tv;
        int any = 0;
        Texels8* tx = texels.data();
        const uint8_t* shape = shapes.data();
        for (int c = sp.c0; c <= sp.c1; c += 8, ++tx, ++shape) {
            // Number of pixels of this group inside the span; less than 8 only in the last group.
            // The write calls also get the pixels left in the target row from this group on.
            const int keep = std::min(8, sp.c1 - c + 1);
            const uint32_t* cc = col + c;
            if (again) {
                // the texels of the row above
            } else if (Depth == 2 && *shape == kRun) {
                tx->v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(trow + cc[0]));
            } else if (Depth == 2 && *shape == kDoubled) {
                // Loads four texels a b c d and interleaves them with themselves, giving a a b b c
                // c d d.
                const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(trow + cc[0]));
                tx->v = _mm_unpacklo_epi16(four, four);
            } else {
                tx->v = gather8(keep, [&](int k) __attribute__((always_inline)) -> short {
                    if constexpr (Depth == 2) {
                        return (short)trow[cc[k]];
                    } else {
                        // Picks the index out of the packed VRAM pixel: 0x4321 with shift 8 gives
                        // 0x43, and the 4-bit mask leaves 3. The CLUT column then wraps at 1024 on
                        // its own row.
                        const int index = (trow[cc[k] & 0xFFFF] >> (cc[k] >> 16)) & (Depth == 1 ? 255 : 15);
                        return (short)tc.clut_row[(tc.clut_x + index) & 1023];
                    }
                });
            }
            if constexpr (Opaque)
                any |= opaque_write_run8(row + c, keep, t.width - (x + c), tx->v, ws);
            else
                any |= tex_write_run8(row + c, keep, t.width - (x + c), tx->v, mod, ws);
        }
        // mark_row ignores targets other than 1x VRAM, so this can be called for each of them.
        if (any) mark_row(t, y + r);
    }
}

// Chooses the template instance once per rectangle, so depth and opacity are not tested for each
// pixel. ucol and vrow map rectangle offsets to texture coordinates and may return values outside
// 0-255.
template <class URow, class VRow>
void textured_rect_rows_any_depth(const RasterTarget& t, int x, int y, const Span& sp, uint16_t texpage,
                                  uint16_t clut_x, uint16_t clut_y, URow ucol, VRow vrow) {
    // Neutral modulation leaves a texel unchanged (c * 16 >> 4 is c), so it is treated as raw and
    // can take the faster opaque path.
    const TexWriteState ws = tex_write_state(g_raw_texture != 0 || neutral_modulation(g_mod_r, g_mod_g, g_mod_b));
    const bool opaque = ws.raw && !ws.semi && !ws.check;
    // Packs both choices into one key: an 8-bit texture with blending gives 1 * 2 + 0 = 2. Depth
    // is clamped to 2, so the default case is exactly key 5, opaque 15-bit.
    switch (decode_texpage(texpage).depth * 2 + opaque) {
        case 0: textured_rect_rows<0, false>(t, x, y, sp, texpage, clut_x, clut_y, ucol, vrow, ws); break;
        case 1: textured_rect_rows<0, true>(t, x, y, sp, texpage, clut_x, clut_y, ucol, vrow, ws); break;
        case 2: textured_rect_rows<1, false>(t, x, y, sp, texpage, clut_x, clut_y, ucol, vrow, ws); break;
        case 3: textured_rect_rows<1, true>(t, x, y, sp, texpage, clut_x, clut_y, ucol, vrow, ws); break;
        case 4: textured_rect_rows<2, false>(t, x, y, sp, texpage, clut_x, clut_y, ucol, vrow, ws); break;
        default: textured_rect_rows<2, true>(t, x, y, sp, texpage, clut_x, clut_y, ucol, vrow, ws); break;
    }
}

}  // namespace

// Draws texels at the target's scale: x, y, w and h are in target pixels, u and v in texels. With
// the filter on, the footprint in g_uv_lim must have been stored first, as sw_draw_textured_rect
// does.
void raster_textured_rect(const RasterTarget& t, int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                          uint16_t clut_y, uint16_t texpage) {
    Span sp;
    if (!clip_rect(t, x, y, w, h, &sp)) return;
    const int s = t.scale > 0 ? t.scale : 1;
    // Dividing the offset by the scale repeats each texel s times: at scale 2, columns 0 to 3 read
    // u, u, u + 1, u + 1. This yields the doubled groups and repeated rows that textured_rect_rows
    // speeds up.
    if (!g_texture_filter) {
        textured_rect_rows_any_depth(
            t, x, y, sp, texpage, clut_x, clut_y, [&](int c) { return u + c / s; }, [&](int r) { return v + r / s; });
        return;
    }
    // Moves the sample towards the middle of the target pixel, less 1/64 texel: 0.484375 at scale
    // 1 and 0.234375 at scale 2.
    const float o = filter_offset(s);
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    const bool raw = g_raw_texture != 0;
    for (int r = sp.r0; r <= sp.r1; ++r) {
        uint16_t* row = t.pixels + (size_t)(y + r) * t.width + x;
        const float fv = (float)r / (float)s + (float)v + o;
        bool wrote = false;
        for (int c = sp.c0; c <= sp.c1; ++c) {
            const uint16_t texel =
                texel_fetch_bilinear(texpage, clut_x, clut_y, (float)c / (float)s + (float)u + o, fv);
            wrote |= put_textured_px(row + c, texel, mr, mg, mb, raw);
        }
        if (wrote) mark_row(t, y + r);
    }
}

// Stretches the texture range u0..u1, v0..v1 over w x h target pixels, with the end coordinates
// exclusive. A reversed range mirrors the image.
void raster_textured_rect_scaled(const RasterTarget& t, int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                 uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    Span sp;
    if (!clip_rect(t, x, y, w, h, &sp)) return;
    // 64-bit differences keep the products below from overflowing. The division uses the full w
    // and h, not the clipped span, so clipping does not change the mapping. With w = 4, u0 = 0 and
    // u1 = 8, the columns read 0, 2, 4, 6; with the ends swapped, 8, 6, 4, 2. clip_rect has
    // already rejected w or h of zero.
    const int64_t du = (int64_t)u1 - u0, dv = (int64_t)v1 - v0;
    if (!g_texture_filter) {
        textured_rect_rows_any_depth(
            t, x, y, sp, texpage, clut_x, clut_y, [&](int c) { return (int)(u0 + ((int64_t)c * du) / w); },
            [&](int r) { return (int)(v0 + (dv * r) / h); });
        return;
    }
    const float o = filter_offset(t.scale);
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    const bool raw = g_raw_texture != 0;
    for (int r = sp.r0; r <= sp.r1; ++r) {
        uint16_t* row = t.pixels + (size_t)(y + r) * t.width + x;
        const float fv = (float)r * (float)dv / (float)h + (float)v0 + o;
        bool wrote = false;
        for (int c = sp.c0; c <= sp.c1; ++c) {
            const float fu = (float)c * (float)du / (float)w + (float)u0 + o;
            wrote |= put_textured_px(row + c, texel_fetch_bilinear(texpage, clut_x, clut_y, fu, fv), mr, mg, mb, raw);
        }
        if (wrote) mark_row(t, y + r);
    }
}

namespace {

// One line point as an s x s block in the high-resolution buffer.
void hr_put_block_opaque(int x, int y, uint16_t colour) {
    const int s = g_scale;
    // The inclusive clip grows to the last subpixel of its last column: clip_x2 = 10 at scale 2
    // ends at 21. Each subpixel goes through put_flat_px, so blending and the mask flags still
    // apply, against the high-resolution pixel itself.
    const int cx1 = g_clip_x1 * s, cx2 = g_clip_x2 * s + s - 1;
    const int cy1 = g_clip_y1 * s, cy2 = g_clip_y2 * s + s - 1;
    for (int t = 0; t < s; ++t) {
        const int64_t py = (int64_t)y * s + t;
        if (py < 0 || py >= g_hr_h || py < cy1 || py > cy2) continue;
        for (int k = 0; k < s; ++k) {
            const int64_t px = (int64_t)x * s + k;
            if (px < 0 || px >= g_hr_w || px < cx1 || px > cx2) continue;
            put_flat_px(g_hr + (size_t)py * g_hr_w + px, colour);
        }
    }
}

// One line point as an s x s block in the current wide surface.
void wide_put_block_opaque(int x, int y, uint16_t colour) {
    RasterTarget t;
    if (!wide_target(&t)) return;
    const int s = t.scale;
    // The shift is in 1x columns, so it is added before scaling. The clip from wide_target is
    // compared in scaled pixels and needs no further factor.
    const int64_t bx = (int64_t)s * ((int64_t)x + wide_shift());
    for (int r = 0; r < s; ++r) {
        const int64_t py = (int64_t)y * s + r;
        if (py < 0 || py >= t.height || py < t.clip_y1 || py > t.clip_y2) continue;
        for (int k = 0; k < s; ++k) {
            const int64_t px = bx + k;
            if (px < 0 || px >= t.width || px < t.clip_x1 || px > t.clip_x2) continue;
            put_flat_px(t.pixels + (size_t)py * t.width + px, colour);
        }
    }
}

// Draws one point into each target that exists. A point outside the 1x clip must not return early,
// because the wide surface has its own clip and may still show it. The caller must have checked
// g_vram.
void plot_line_point(int x, int y, uint16_t colour) {
    if (x >= 0 && x <= 1023 && y >= 0 && y <= 511 && x >= g_clip_x1 && x <= g_clip_x2 && y >= g_clip_y1 &&
        y <= g_clip_y2) {
        if (put_flat_px(g_vram + (size_t)y * kVramW + x, colour) && g_psx_vram_dirty_tracking)
            gpu_vram_dirty_mark_row_impl(y);
    }
    if (has_hr()) hr_put_block_opaque(x, y, colour);
    wide_put_block_opaque(x, y, colour);
}

// Walks the line from (x0, y0) to (x1, y1), calling plot(k, x, y) for the k-th point.
template <class Plot>
void walk_line(int x0, int y0, int x1, int y1, Plot plot) {
    // Integer Bresenham walk that plots both end points, or a single point when they coincide.
    // From (0, 0) to (4, 2) it visits (0, 0), (1, 1), (2, 1), (3, 2), (4, 2). The longer axis
    // advances at every step, so there are max(dx, dy) + 1 points, a count sw_draw_shaded_line
    // relies on.
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy;
    int x = x0, y = y0;
    for (int k = 0;; ++k) {
        plot(k, x, y);
        if (x == x1 && y == y1) break;
        // Both tests use the error from before either step; reading err again for the second test
        // would change which pixels the line visits. Ties count as a step, which decides where the
        // line bends.
        const int e2 = 2 * err;
        if (e2 <= dx) {
            y += sy;
            err += dx;
        }
        if (e2 >= -dy) {
            x += sx;
            err -= dy;
        }
    }
}

// Rectangle footprint for the bilinear clamp when the filter is on.
void rect_uv_limits(int u0, int v0, int u1, int v1) {
    // Passes the exclusive end coordinate and the extent for each axis; must run before the raster
    // calls that use the bilinear fetch.
    rect_uv_axis(0, u0, u1, u1 - u0);
    rect_uv_axis(1, v0, v1, v1 - v0);
}

}  // namespace

}  // namespace sw

using namespace sw;

extern "C" {

// Fills without regard to the draw area, blending or mask flags, and wraps at the VRAM edges. The
// current wide surface is not touched.
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    x &= 1023;
    y &= 511;
    if (g_vram && w > 0 && h > 0) {
        const int ww = w > kVramW ? kVramW : w;
        for (int r = 0; r < h && r < kVramH; ++r) {
            uint16_t* row = g_vram + (size_t)((y + r) & 511) * kVramW;
            // Splits a row that crosses the right edge: x = 1000 with w = 40 fills 24 pixels there
            // and the other 16 from column 0. Without a wrap the second fill is empty.
            const int first = std::min(ww, kVramW - x);
            fill16(row + x, row + x + first, colour);
            fill16(row, row + (ww - first), colour);
        }
    }
    gpu_vram_dirty_mark_rect(x, y, w, h);
    if (has_hr() && w > 0 && h > 0) {
        const int s = g_scale;
        // Capped at the buffer size so that a row or column is not filled twice and the wrapped
        // part stays inside the row.
        const int64_t ws = std::min<int64_t>((int64_t)w * s, g_hr_w), hs = std::min<int64_t>((int64_t)h * s, g_hr_h);
        const int hx = x * s, hy = y * s;
        for (int r = 0; r < hs; ++r) {
            uint16_t* row = g_hr + (size_t)((hy + r) % g_hr_h) * g_hr_w;
            const int first = (int)std::min<int64_t>(ws, g_hr_w - hx);
            fill16(row + hx, row + hx + first, colour);
            fill16(row, row + (ws - first), colour);
        }
    }
}

// Copies row by row, top to bottom, with wrapping on both axes. Mask flags apply, but the draw
// area does not. Since each row is written before the next is read, a copy moved one row down onto
// itself repeats the first row.
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    if (h <= 0 || !g_vram) return;
    if (w < 1) {
        if (g_psx_vram_dirty_tracking)
            for (int r = 0; r < h; ++r) gpu_vram_dirty_mark_row_impl((dst_y + r) & 511);
        return;
    }
    // Keeps w within row_buf, which holds one full VRAM row.
    if (w > kVramW) w = kVramW;
    const int s = g_scale;
    const bool hr = has_hr();
    uint16_t row_buf[kVramW];
    std::vector<uint16_t> blocks;
    bool hr_ok = false;
    if (hr) {
        try {
            blocks.resize((size_t)w * s * s);
            hr_ok = true;
        } catch (...) {
            hr_ok = false;  // without the block buffer only the 1x copy is made
        }
    }
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    for (int r = 0; r < h; ++r) {
        const int sy = (src_y + r) & 511, dy = (dst_y + r) & 511;
        const uint16_t* srow = g_vram + (size_t)sy * kVramW;
        // The whole source row is read before anything is written, so a copy overlapping itself
        // sideways does not read its own output.
        for (int c = 0; c < w; ++c) row_buf[c] = srow[(src_x + c) & 1023];
        if (hr_ok) {
            for (int c = 0; c < w; ++c) {
                const int bx = ((src_x + c) & 1023) * s;
                for (int t = 0; t < s; ++t) {
                    const uint16_t* hrow = g_hr + (size_t)((sy * s + t) % g_hr_h) * g_hr_w;
                    // One s x s block per column, stored block after block: at scale 2, column 3,
                    // subrow 1, subcolumn 0 lands at (3 * 2 + 1) * 2 = 14.
                    for (int k = 0; k < s; ++k) blocks[((size_t)c * s + t) * s + k] = hrow[(bx + k) % g_hr_w];
                }
            }
        }
        uint16_t* drow = g_vram + (size_t)dy * kVramW;
        for (int c = 0; c < w; ++c) {
            const int dx = (dst_x + c) & 1023;
            // The 1x pixel alone decides for the whole high-resolution block, so both copies keep
            // or replace the same pixels. The source's own bit 15 is copied along, and the
            // set-mask flag can only add to it.
            if (g_mask_check_bit && (drow[dx] & 0x8000)) continue;
            drow[dx] = row_buf[c] | set;
            if (hr_ok) {
                const int bx = dx * s;
                for (int t = 0; t < s; ++t) {
                    uint16_t* hrow = g_hr + (size_t)((dy * s + t) % g_hr_h) * g_hr_w;
                    for (int k = 0; k < s; ++k)
                        hrow[(bx + k) % g_hr_w] = blocks[((size_t)c * s + t) * s + k] | set;
                }
            }
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(dy);
    }
}

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    if (!g_vram) return;
    raster_flat_rect(target_1x(), x, y, w, h, colour);
    if (has_hr()) {
        const int s = g_scale;
        raster_flat_rect(target_hr(), x * s, y * s, w * s, h * s, colour);
    }
    RasterTarget wt;
    if (wide_target(&wt)) {
        const int s = wt.scale, shift = wide_shift();
        // Width of the native picture inside the surface: a width of 428 with an offset of 54 on
        // each side leaves 320. A rectangle spanning all of it is widened to the full surface, so
        // screen-wide fills also cover the margins.
        const int n = g_wide_w - 2 * g_wide_off;
        if (x <= g_wide_cur_base && n > 0 && x + w - g_wide_cur_base >= n) {
            raster_flat_rect(wt, 0, s * y, s * g_wide_w, s * h, colour);  // covers the native picture
        } else if (wide_stretch_applies()) {
            // Both edges are stretched and the width is their difference, so two rectangles that
            // share an edge at 1x still share it afterwards.
            const int xa = wide_stretch_x(x), xb = wide_stretch_x(x + w);
            raster_flat_rect(wt, s * (xa + shift), s * y, s * (xb - xa), s * h, colour);
        } else {
            raster_flat_rect(wt, s * (x + shift), s * y, s * w, s * h, colour);
        }
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    if (!g_vram) return;
    // The footprint is in texels and does not depend on scale, so storing it once serves all the
    // targets drawn below.
    if (g_texture_filter) rect_uv_limits(u, v, u + w, v + h);
    raster_textured_rect(target_1x(), x, y, w, h, u, v, clut_x, clut_y, texpage);
    if (has_hr()) {
        const int s = g_scale;
        raster_textured_rect(target_hr(), x * s, y * s, w * s, h * s, u, v, clut_x, clut_y, texpage);
    }
    RasterTarget wt;
    if (wide_target(&wt)) {
        const int s = wt.scale, shift = wide_shift();
        if (wide_stretch_applies()) {
            const int xa = wide_stretch_x(x), xb = wide_stretch_x(x + w);
            // A stretched rectangle no longer has one texel per 1x pixel, so it goes through the
            // scaled loop with the same texel range u to u + w.
            raster_textured_rect_scaled(wt, s * (xa + shift), s * y, s * (xb - xa), s * h, u, v, u + w, v + h,
                                        clut_x, clut_y, texpage);
        } else {
            raster_textured_rect(wt, s * (x + shift), s * y, s * w, s * h, u, v, clut_x, clut_y, texpage);
        }
    }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
    if (!g_vram || w < 1 || h < 1) return;
    if (g_texture_filter) rect_uv_limits(u0, v0, u1, v1);
    raster_textured_rect_scaled(target_1x(), x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    if (has_hr()) {
        const int s = g_scale;
        raster_textured_rect_scaled(target_hr(), x * s, y * s, w * s, h * s, u0, v0, u1, v1, clut_x, clut_y,
                                    texpage);
    }
    RasterTarget wt;
    if (wide_target(&wt)) {
        const int s = wt.scale, shift = wide_shift();
        // Without the stretch, the position and width stay as given, and the same scaled call
        // serves both cases.
        int xa = x, ww = w;
        if (wide_stretch_applies()) {
            xa = wide_stretch_x(x);
            ww = wide_stretch_x(x + w) - xa;
        }
        raster_textured_rect_scaled(wt, s * (xa + shift), s * y, s * ww, s * h, u0, v0, u1, v1, clut_x, clut_y,
                                    texpage);
    }
}

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    if (!g_vram) return;
    walk_line(x0, y0, x1, y1, [&](int, int x, int y) { plot_line_point(x, y, colour); });
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (!g_vram) return;
    // The walk has n0 + 1 points, so at the last one the accumulated value is n0 times the
    // difference and the colour is exactly c1. For a single point the divisor becomes 1 to avoid
    // dividing by zero, and the point takes c0.
    const int n0 = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    const int n = n0 ? n0 : 1;
    const int r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    const int dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    int ar = 0, ag = 0, ab = 0;  // k * (c1 - c0), accumulated point by point
    walk_line(x0, y0, x1, y1, [&](int, int x, int y) {
        // Red from 0 to 31 over n = 4 gives 0, 7, 15, 23, 31. Each channel stays between its two
        // end values, so packing needs no clamp. Bit 15 of c0 and c1 is dropped.
        const int r = r0 + ar / n, g = g0 + ag / n, b = b0 + ab / n;
        plot_line_point(x, y, (uint16_t)(r | g << 5 | b << 10));
        // Advanced after plotting, so the first point has the unmodified start colour.
        ar += dr;
        ag += dg;
        ab += db;
    });
}

}  // extern "C"
