// GP0 drawing commands (20-7F): polygons, lines and rectangles. Each is decoded from the command
// buffer, checked against the GPU's primitive limits, offered to the widescreen hooks, moved by the
// drawing offset, culled against the drawing area and handed to the backend.
#include <cmath>
#include <cstdlib>

#include "gpu/gpu_internal.h"
#include "gpu/gr_backend.h"
#include "gte/gte.h"
#include "gpu/widescreen_hooks.h"

extern "C" {
// These five are weak, so an address is null when nothing defines the function. Each caller tests
// the address first. The exception is the closing bank reset in draw_polygon_shape, which is
// reached with a non-zero bank only after that test has passed.
int pgxp_probe_precise_vertex(uint32_t addr, uint32_t word, int x, int y) __attribute__((weak));
void pgxp_note_rect_bypass(int all_precise) __attribute__((weak));
uint32_t mod_texture_packet_bank(uint32_t source, const uint32_t* words, int count) __attribute__((weak));
int mod_texture_packet_precision(uint32_t source, float* weights3, float* positions6) __attribute__((weak));
int gl_renderer_select_texture_bank(uint32_t bank) __attribute__((weak));
}

namespace gpu_core {

namespace {

// A vertex word's position; without a host arena no vertex is wide, so the general decoder (which
// asks the widescreen engine) is needed only with one.
inline void vertex_xy(uint32_t word, int32_t* x, int32_t* y) {
    if (g_bg2d_host_size != 0) return parse_vertex(word, x, y);
    *y = sext11(word >> 16);
    *x = sext11(word);
}

inline int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }

// All four edges are inclusive: the cull tests treat a shape that merely touches right or bottom
// as inside.
struct DrawBounds {
    int32_t left, top, right, bottom;
};

// The drawing area, widened horizontally by the native-wide margin when there is one.
__attribute__((noinline)) DrawBounds wide_draw_bounds() {
    DrawBounds b{g.draw_area_left, g.draw_area_top, g.draw_area_right, g.draw_area_bottom};
    const int m = draw_area_wide_x_margin();
    if (m > 0) {
        GpuDisplayInfo di;
        gpu_get_display_info(&di);
        // A display width of 0 falls back to 320. With a guest area of 0..319, a width of 320 and
        // a margin of 53, the result is -53..372. The right edge never shrinks below the guest's
        // own.
        const int w = di.width > 0 ? di.width : 320;
        b.left = imin(g.draw_area_left, g.draw_area_left - m);
        b.right = imax(g.draw_area_right, g.draw_area_left + m + w - 1);
    }
    return b;
}

// Only the widescreen engine widens the area: off, it is the guest's own.
inline DrawBounds draw_bounds() {
    if (ws_mode != 0) return wide_draw_bounds();
    return DrawBounds{g.draw_area_left, g.draw_area_top, g.draw_area_right, g.draw_area_bottom};
}

// A triangle (vertices a, 1, b) the GPU skips: wider than 1023 or taller than 511 pixels.
inline bool triangle_rejected(const int32_t* xs, const int32_t* ys, int a, int b) {
    // Vertex 1 is built in because both halves of a quad, 0-1-2 and 2-1-3, contain it. An extent
    // of exactly 1023 by 511 is still drawn, while 1024 or 512 is not. The test uses differences,
    // so it gives the same answer before and after the drawing offset.
    const int32_t x0 = imin(xs[a], imin(xs[1], xs[b])), x1 = imax(xs[a], imax(xs[1], xs[b]));
    const int32_t y0 = imin(ys[a], imin(ys[1], ys[b])), y1 = imax(ys[a], imax(ys[1], ys[b]));
    return x1 - x0 > 1023 || y1 - y0 >= 512;
}

// Whether the box of n vertices lies wholly outside the drawing area.
inline bool out_of_draw_area(const int32_t* xs, const int32_t* ys, int n) {
    // Reads xs[0] before the loop, so n must be at least 1. It compares bounding boxes, which
    // means a slanted triangle can pass although none of its pixels fall inside the area.
    // Coordinates must already include the drawing offset, because the area is in VRAM
    // coordinates.
    int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < n; ++i) {
        x0 = imin(x0, xs[i]);
        x1 = imax(x1, xs[i]);
        y0 = imin(y0, ys[i]);
        y1 = imax(y1, ys[i]);
    }
    const DrawBounds b = draw_bounds();
    return b.bottom < y0 || y1 < b.top || b.right < x0 || x1 < b.left;
}

inline uint16_t texpage_from_mode() {
    // Rebuilds the 9-bit page word that a textured polygon carries itself. x 5, y 1, blend mode 2
    // and colour mode 1 give 5 + 16 + 64 + 128 = 0xD5. The fields don't overlap because they are
    // masked to their widths when stored.
    return (uint16_t)(g.texpage_x | g.texpage_y << 4 | g.semi_transparency << 5 | g.texpage_colors << 7);
}

inline void set_modulation(uint32_t w0) {
    // Red is the low byte, then green and blue. Bit 24 asks for the texture unmodulated, and it is
    // passed on as a flag beside the colours.
    gr_set_color_modulation((int)(w0 & 0xFF), (int)((w0 >> 8) & 0xFF), (int)((w0 >> 16) & 0xFF), (int)((w0 >> 24) & 1));
}

inline int semi_bit(uint32_t w0) { return (int)((w0 >> 25) & 1); }

// A semi-transparent flat quad laid out as the four corners of its box is one rectangle.
bool quad_is_box(const int32_t* xs, const int32_t* ys, int32_t* bx, int32_t* by, int32_t* bw, int32_t* bh) {
    const int32_t x0 = imin(imin(xs[0], xs[1]), imin(xs[2], xs[3]));
    const int32_t x1 = imax(imax(xs[0], xs[1]), imax(xs[2], xs[3]));
    const int32_t y0 = imin(imin(ys[0], ys[1]), imin(ys[2], ys[3]));
    const int32_t y1 = imax(imax(ys[0], ys[1]), imax(ys[2], ys[3]));
    // A box without width or height is refused. Past this point a vertex can't be both left and
    // right, or both top and bottom, so the corner number below is unambiguous.
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return false;
    bool seen[4] = {false, false, false, false};
    for (int i = 0; i < 4; ++i) {
        const bool left = xs[i] == x0, right = xs[i] == x1, top = ys[i] == y0, bottom = ys[i] == y1;
        if (!(left || right) || !(top || bottom)) return false;
        // Corners number 0 top left, 1 top right, 2 bottom left, 3 bottom right. Four vertices on
        // four different corners make a box in any order, while (0,0), (10,0), (0,0), (10,10) hits
        // corner 0 twice and fails.
        const int corner = (right ? 1 : 0) | (bottom ? 2 : 0);
        if (seen[corner]) return false;
        seen[corner] = true;
    }
    *bx = x0;
    *by = y0;
    *bw = x1 - x0;
    *bh = y1 - y0;
    return true;
}

// An axis-aligned textured quad whose four corners all carry precise positions stays two triangles.
bool sprite_has_precise_vertices() {
    const bool geometry = gte_geometry_correction_enabled() != 0;
    if (!(geometry || texture_correction_enabled()) || g.gp0_cmd_source_addr == 0xFFFFFFFFu ||
        !pgxp_probe_precise_vertex)
        return false;
    int precise = 0;
    for (int k = 0; k < 4; ++k) {
        // The flat textured quad alternates vertex and texture words after the command word, so
        // vertex k is word 1 + 2k, at byte offset 4 + 8k from the command. Any other polygon
        // layout would probe the wrong words.
        const uint32_t word = g.gp0_cmd_buf[1 + 2 * k];
        int32_t x, y;
        vertex_xy(word, &x, &y);
        if (pgxp_probe_precise_vertex(g.gp0_cmd_source_addr + 4 + 8 * (uint32_t)k, word, x, y) == 2) ++precise;
    }
    // A probe result of 2 counts as precise, and one vertex short of four is enough to lose the
    // triangle route. The bypass note gets 1 for all four and 0 for a partial match. A sprite with
    // no precise vertex reports nothing.
    if (precise == 4) {
        if (pgxp_note_rect_bypass) pgxp_note_rect_bypass(1);
        return true;
    }
    if (precise > 0 && pgxp_note_rect_bypass) pgxp_note_rect_bypass(0);
    return false;
}

// One polygon shape, its vertex loops and shape tests fixed when compiled.
template <bool quad, bool textured, bool shaded>
void draw_polygon_shape() {
    const uint32_t* buf = g.gp0_cmd_buf;
    const uint32_t w0 = buf[0];
    constexpr int n = quad ? 4 : 3;

    if (textured && native_wide_projective_draw()) return;

    // Word layout: stride between vertices, offset of the vertex word within its group.
    const int stride = 1 + (textured ? 1 : 0) + (shaded ? 1 : 0);
    // A shaded textured triangle has stride 3: vertices at words 1, 4, 7, texture words at 2, 5, 8
    // and colours at 0, 3, 6. For shapes without texture or shading, tidx or cidx point at
    // unrelated words and must not be read.
    const int vert_base = 1;
    int vidx[4], tidx[4], cidx[4];
    for (int i = 0; i < n; ++i) {
        vidx[i] = vert_base + i * stride;
        tidx[i] = vidx[i] + 1;
        cidx[i] = vidx[i] - 1;  // shaded: the colour word precedes each vertex (word 0 for the first)
    }
    int32_t xs[4], ys[4];
    for (int i = 0; i < n; ++i) vertex_xy(buf[vidx[i]], &xs[i], &ys[i]);

    uint16_t clut_x = 0, clut_y = 0, page = 0;
    int us[4] = {0, 0, 0, 0}, vs[4] = {0, 0, 0, 0};
    if (textured) {
        for (int i = 0; i < n; ++i) {
            us[i] = (int)(buf[tidx[i]] & 0xFF);
            vs[i] = (int)((buf[tidx[i]] >> 8) & 0xFF);
        }
        // The first texture word carries the palette position and the second the page. A palette
        // half-word of 0x7812 gives x = 0x12 * 16 = 288 and y = 0x7812 >> 6 = 480.
        const uint32_t t0 = buf[tidx[0]], t1 = buf[tidx[1]];
        clut_x = (uint16_t)(((t0 >> 16) & 0x3F) * 16);
        clut_y = (uint16_t)((t0 >> 22) & 0x1FF);
        page = (uint16_t)((t1 >> 16) & 0x1FF);
        // The page, blend mode and colour mode outlive this polygon: later rectangles have no page
        // word and use these fields. They are stored ahead of the size and area tests, so a
        // polygon that ends up not being drawn still changes them.
        g.texpage_x = (int32_t)((t1 >> 16) & 0xF);
        g.texpage_y = (int32_t)((t1 >> 20) & 1);
        g.semi_transparency = (int32_t)((t1 >> 21) & 3);
        g.texpage_colors = (int32_t)((t1 >> 23) & 3);
    }

    if (ws_mode != 0) ws_note_polygon_extent(xs, n);
    // Each half of a quad is judged separately, so one oversized half can be dropped while the
    // other is drawn. The guest's own coordinates are measured, before a widescreen hook can
    // stretch them past the limit.
    const bool draw_a = !triangle_rejected(xs, ys, 0, 2);
    const bool draw_b = quad && !triangle_rejected(xs, ys, 2, 3);
    if (!draw_a && !draw_b) return;

    // The hooks take the coordinate arrays by pointer, so a later one sees what an earlier one
    // wrote and their order matters. It differs by shape: flat quads run the UI transform before
    // the screen transform, shaded quads the reverse. When the radial mask handles a shaded quad
    // the HUD shift is skipped too, but a flat quad still gets it.
    if (ws_mode != 0) {
        if (!quad) {
            ws_auto_ui_transform_part(xs, ys, 3);
            ws_nw_hud_shift_vertices(xs, 3);
        } else if (!textured && !shaded) {
            if (!ws_nw_radial_mask_transform(xs, ys)) {
                ws_auto_ui_transform_quad(xs, ys);
                ws_screen_transform_quad(xs, ys);
                ws_nw_backdrop_stretch_quad(xs, ys);
            }
            ws_nw_hud_shift_vertices(xs, 4);
        } else if (textured && !shaded) {
            ws_auto_ui_transform_quad(xs, ys);
            ws_nw_backdrop_stretch_quad(xs, ys);
            ws_nw_hud_shift_vertices(xs, 4);
        } else if (!textured) {
            if (!ws_nw_radial_mask_transform(xs, ys)) {
                ws_screen_transform_quad(xs, ys);
                ws_auto_ui_transform_quad(xs, ys);
                ws_nw_backdrop_stretch_quad(xs, ys);
                ws_nw_hud_shift_vertices(xs, 4);
            }
        } else {
            ws_screen_transform_quad(xs, ys);
            ws_auto_ui_transform_quad(xs, ys);
            ws_nw_hud_shift_vertices(xs, 4);
        }
    }

    // The offset comes after the hooks, which therefore see positions relative to the guest's
    // drawing origin, and before the cull, which needs VRAM positions.
    for (int i = 0; i < n; ++i) {
        xs[i] += g.draw_offset_x;
        ys[i] += g.draw_offset_y;
    }
    if (out_of_draw_area(xs, ys, n)) return;

    if (textured && !shaded) set_modulation(w0);
    gr_set_semi_transparency(semi_bit(w0), g.semi_transparency);

    // Without shading only colors[0] is meaningful, and the flat triangle below uses c15[0] for
    // the whole shape.
    uint32_t colors[4] = {w0 & 0xFFFFFF, 0, 0, 0};
    if (shaded)
        for (int i = 1; i < n; ++i) colors[i] = buf[cidx[i]] & 0xFFFFFF;

    if (shaded && !textured && quad) diag_shaded_quad(xs, ys, colors);

    // Opaque boxes don't take this shortcut and continue to the triangles. The rectangle gets the
    // offset coordinates, with width and height as plain differences: corners at x 0 and 10 give a
    // width of 10.
    if (!textured && !shaded && quad && semi_bit(w0)) {
        int32_t bx, by, bw, bh;
        if (quad_is_box(xs, ys, &bx, &by, &bw, &bh)) {
            gr_draw_flat_rect(bx, by, bw, bh, color15(w0));
            return;
        }
    }

    // Expects vertices in the order top left, top right, bottom left, bottom right, possibly
    // mirrored. U may change only along x and V only along y, so a rotated texture fails here even
    // on an upright quad.
    const bool sprite = textured && !shaded && quad && ys[0] == ys[1] && ys[2] == ys[3] && xs[0] == xs[2] &&
                        xs[1] == xs[3] && us[0] == us[2] && us[1] == us[3] && vs[0] == vs[1] && vs[2] == vs[3];
    if (sprite && sprite_has_precise_vertices()) {
        // Every corner has a precise position: keep the pair of triangles so they can use it.
    } else if (sprite && xs[0] != xs[1] && ys[0] != ys[2]) {
        // An axis-aligned sprite: one rectangle, texture corners ordered with the screen corners.
        const bool flip_x = xs[1] < xs[0], flip_y = ys[2] < ys[0];
        const int x = flip_x ? xs[1] : xs[0], y = flip_y ? ys[2] : ys[0];
        const int w = std::abs(xs[1] - xs[0]), h = std::abs(ys[2] - ys[0]);
        // The texture edges are swapped together with the screen edges. Screen x 100 to 84 with U
        // 16 to 0 becomes x 84, width 16, U 0 to 16, an unscaled copy. With U 0 to 16 instead, the
        // left edge gets 16 and the right 0, so the scaled call draws it mirrored.
        const int u_left = flip_x ? us[1] : us[0], u_right = flip_x ? us[0] : us[1];
        const int v_top = flip_y ? vs[2] : vs[0], v_bottom = flip_y ? vs[0] : vs[2];
        // The match must be exact: a 256-pixel sprite with U from 0 to 255 spans 255 texels and
        // goes through the scaled call.
        if (u_right - u_left == w && v_bottom - v_top == h)
            gr_draw_textured_rect(x, y, w, h, u_left, v_top, clut_x, clut_y, page);
        else
            gr_draw_textured_rect_scaled(x, y, w, h, u_left, v_top, u_right, v_bottom, clut_x, clut_y, page);
        return;
    }

    uint32_t bank = 0;
    // A bank packet's trailer: sub-pixel vertices and perspective weights for its one triangle.
    bool bank_precise = false;
    float bank_weights[3], bank_xy[6];
    if (textured && shaded && !quad && mod_texture_packet_bank) {
        // Nine words is the full length of a shaded textured triangle, the one shape that can name
        // a bank. Bank 0 means ordinary VRAM texturing. If a bank is named but cannot be selected,
        // the triangle is left out.
        bank = mod_texture_packet_bank(g.gp0_cmd_source_addr, buf, 9);
        if (bank != 0) {
            if (gr_backend() != GR_KIND_OPENGL || !gl_renderer_select_texture_bank ||
                !gl_renderer_select_texture_bank(bank))
                return;
            // The weights and positions stay uninitialised unless this call returns 1, so
            // bank_precise must guard every use of them.
            bank_precise = mod_texture_packet_precision &&
                           mod_texture_packet_precision(g.gp0_cmd_source_addr, bank_weights, bank_xy) == 1;
        }
    }
    // The trailer's positions are the packet's own: whatever moved the integer vertices (drawing
    // offset, widescreen) moves them too.
    auto apply_bank_precision = [&]() {
        // The packet's vertex is decoded again to find how far the integer vertex has moved, and
        // the same distance is added to the precise one. If the packet says 10, the final x is 170
        // and the trailer says 10.25, the result is 170.25, or 11157504 in 16.16 fixed point.
        int32_t fx[3], fy[3];
        for (int k = 0; k < 3; ++k) {
            int32_t wx, wy;
            vertex_xy(buf[vidx[k]], &wx, &wy);
            fx[k] = (int32_t)std::lrint(((double)bank_xy[2 * k] + (xs[k] - wx)) * 65536.0);
            fy[k] = (int32_t)std::lrint(((double)bank_xy[2 * k + 1] + (ys[k] - wy)) * 65536.0);
        }
        gr_set_precise_triangle(1, fx[0], fy[0], fx[1], fy[1], fx[2], fy[2]);
        gr_set_perspective_triangle(1, bank_weights[0], bank_weights[1], bank_weights[2]);
    };

    const uint16_t c15[4] = {color15(colors[0]), color15(colors[1]), color15(colors[2]), color15(colors[3])};
    auto triangle = [&](int a, int b, int c) {
        const int32_t tx[3] = {xs[a], xs[b], xs[c]};
        const int32_t ty[3] = {ys[a], ys[b], ys[c]};
        // The preparation calls take word indices into the command buffer, not vertex numbers. The
        // trailer's values are applied after both of them and directly before the draw, so neither
        // can replace them.
        prepare_precise_triangle(vidx[a], vidx[b], vidx[c], tx, ty);
        if (textured) prepare_texture_triangle(vidx[a], vidx[b], vidx[c]);
        if (bank_precise) apply_bank_precision();
        if (!textured && !shaded) {
            gr_draw_flat_triangle(xs[a], ys[a], xs[b], ys[b], xs[c], ys[c], c15[0]);
        } else if (!textured) {
            gr_draw_gouraud_triangle(xs[a], ys[a], c15[a], xs[b], ys[b], c15[b], xs[c], ys[c], c15[c]);
        } else if (!shaded) {
            gr_draw_textured_triangle(xs[a], ys[a], us[a], vs[a], xs[b], ys[b], us[b], vs[b], xs[c], ys[c], us[c],
                                      vs[c], clut_x, clut_y, page);
        } else {
            gr_draw_shaded_textured_triangle(xs[a], ys[a], us[a], vs[a], colors[a], xs[b], ys[b], us[b], vs[b],
                                             colors[b], xs[c], ys[c], us[c], vs[c], colors[c], clut_x, clut_y, page,
                                             (int)((w0 >> 24) & 1));
        }
    };
    // The halves share the edge 1-2, and their vertices match those passed to triangle_rejected
    // above.
    if (draw_a) triangle(0, 1, 2);
    if (draw_b) triangle(2, 1, 3);
    // Deselects the bank so that the next primitive samples normally. There is no return between
    // the selection and this line, which any new early exit would have to respect.
    if (bank != 0) gl_renderer_select_texture_bank(0);
}

void draw_polygon(uint8_t cmd) {
    // 0x2C gives 3, a flat textured quad, and 0x34 gives 5, a shaded textured triangle. The two
    // low command bits, raw texture and semi-transparency, don't affect the layout and are read
    // later from the command word.
    switch ((cmd >> 2) & 7) {  // textured 0x04, quad 0x08, shaded 0x10
        case 0: return draw_polygon_shape<false, false, false>();
        case 1: return draw_polygon_shape<false, true, false>();
        case 2: return draw_polygon_shape<true, false, false>();
        case 3: return draw_polygon_shape<true, true, false>();
        case 4: return draw_polygon_shape<false, false, true>();
        case 5: return draw_polygon_shape<false, true, true>();
        case 6: return draw_polygon_shape<true, false, true>();
        default: return draw_polygon_shape<true, true, true>();
    }
}

void draw_line(uint8_t cmd) {
    const uint32_t* buf = g.gp0_cmd_buf;
    const bool shaded = cmd & 0x10;
    int32_t xs[2], ys[2];
    vertex_xy(buf[1], &xs[0], &ys[0]);
    // In a shaded line the second colour sits at word 2, pushing the second vertex to word 3.
    vertex_xy(buf[shaded ? 3 : 2], &xs[1], &ys[1]);
    if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
    if (ws_mode != 0) ws_nw_hud_shift_vertices(xs, 2);
    for (int i = 0; i < 2; ++i) {
        xs[i] += g.draw_offset_x;
        ys[i] += g.draw_offset_y;
    }
    if (out_of_draw_area(xs, ys, 2)) return;
    gr_set_semi_transparency(semi_bit(buf[0]), g.semi_transparency);
    if (shaded)
        gr_draw_shaded_line(xs[0], ys[0], color15(buf[0]), xs[1], ys[1], color15(buf[2]));
    else
        gr_draw_line(xs[0], ys[0], xs[1], ys[1], color15(buf[0]));
}

void draw_rect(uint8_t cmd) {
    const uint32_t* buf = g.gp0_cmd_buf;
    const uint32_t w0 = buf[0];
    const bool textured = cmd & 0x04;
    const int size_kind = (cmd >> 3) & 3;  // 0 given, 1 dot, 2 8x8, 3 16x16
    int32_t x, y;
    vertex_xy(buf[1], &x, &y);
    int w, h, cmd_w = 0, cmd_h = 0;
    if (size_kind == 0) {
        const uint32_t sz = buf[textured ? 3 : 2];
        if (textured) {
            // Textured sizes are masked and flat ones clamped. A width field of 1024 therefore
            // becomes 0 for a textured rectangle, which then draws nothing, and 1023 for a flat
            // one.
            w = (int)(sz & 0x3FF);
            h = (int)((sz >> 16) & 0x1FF);
        } else {
            w = (int)imin((int32_t)(sz & 0xFFFF), 1023);
            h = (int)imin((int32_t)(sz >> 16), 511);
        }
        if (w < 1 || h < 1) return;
        // Remembers the size in texels before a hook can change w and h. draw_at compares the two
        // to choose between a plain and a scaled copy.
        cmd_w = w;
        cmd_h = h;
        if (ws_mode == 1) ws_rect_transform(&x, &y, &w, &h, textured);
    } else {
        static const int kFixed[4] = {0, 1, 8, 16};
        w = h = kFixed[size_kind];
        // The engine off, the fixed-size transform leaves the rectangle as it is.
        const int tw = ws_mode != 0 ? ws_sprt_fixed_transform(&x, &y, w, &h) : 0;
        // For 8x8 and 16x16 a negative result drops the rectangle, 0 keeps its width and a
        // positive one replaces it. A dot ignores the result and stays one pixel wide.
        if (size_kind >= 2) {
            if (tw < 0 || h < 1) return;
            if (tw != 0) w = tw;
        }
    }
    if (size_kind != 0) cmd_w = cmd_h = size_kind == 1 ? 1 : (size_kind == 2 ? 8 : 16);
    if (ws_mode != 0) {
        if (!textured && size_kind == 0) ws_expand_fullscreen_rect(&x, y, &w, h);
        x += ws_nw_hud_shift(x, w);
    }

    x += g.draw_offset_x;
    y += g.draw_offset_y;
    if (ws_mode == 2 && textured && size_kind == 0) ws_nw_reveal_clear_rect(y, h);
    // Flat 16x16 rectangles and textured dots skip the area test and are passed to the backend
    // wherever they lie.
    const bool culled = !((!textured && size_kind == 3) || (textured && size_kind == 1));
    if (culled) {
        const DrawBounds b = draw_bounds();
        // x + w is one past the last column, while the area's edges are inclusive. With the left
        // edge at 16, a rectangle at x 8 of width 8 ends at column 15 and is skipped.
        if (b.left >= x + w || b.right < x || b.top >= y + h || b.bottom < y) return;
    }
    if (!textured) {
        gr_set_semi_transparency(semi_bit(w0), g.semi_transparency);
        gr_draw_flat_rect(x, y, w, h, color15(w0));
        return;
    }
    const uint32_t t = buf[2];
    const int u = (int)(t & 0xFF), v = (int)((t >> 8) & 0xFF);
    const uint16_t clut_x = (uint16_t)(((t >> 16) & 0x3F) * 16);
    const uint16_t clut_y = (uint16_t)((t >> 22) & 0x1FF);
    // A rectangle has no page of its own: it uses the one left by the last draw-mode command or
    // textured polygon.
    const uint16_t page = texpage_from_mode();
    set_modulation(w0);
    gr_set_semi_transparency(semi_bit(w0), g.semi_transparency);
    const auto draw_at = [&](int32_t at) {
        if (w == cmd_w && h == cmd_h)
            gr_draw_textured_rect(at, y, w, h, u, v, clut_x, clut_y, page);
        else
            gr_draw_textured_rect_scaled(at, y, w, h, u, v, u + cmd_w, v + cmd_h, clut_x, clut_y, page);
    };
    draw_at(x);
    if (ws_mode == 2 && size_kind == 0) {
        constexpr int kRepeatCopies = 128;
        int32_t offsets[kRepeatCopies];
        // The offsets are relative to x, and the copies repeat the rectangle with the same
        // texture. The returned count must not exceed the capacity passed in, since the loop
        // trusts it as an array bound.
        const int n = ws_nw_repeat_rect_offsets(x, w, offsets, kRepeatCopies);
        for (int i = 0; i < n; ++i) draw_at(x + offsets[i]);
    }
}

}  // namespace

// Expects a command from 0x20 to 0x7F; there is no range check, and anything from 0x60 up would be
// treated as a rectangle.
void gp0_dispatch_draw(uint8_t cmd) {
    if (ws_mode != 0) ws_gp0_primitive_note(cmd);
    if (cmd < 0x40)
        draw_polygon(cmd);
    else if (cmd < 0x60)
        draw_line(cmd);
    else
        draw_rect(cmd);
}

}  // namespace gpu_core

using namespace gpu_core;

extern "C" {

// Gives C callers the same limit test as the drawing path. Vertex 1 is implied, so the arrays need
// it besides a and b.
int gpu_triangle_rejected(const int32_t* xs, const int32_t* ys, int a, int b) {
    return triangle_rejected(xs, ys, a, b) ? 1 : 0;
}

int draw_area_out_bbox(const int32_t* xs, const int32_t* ys, int n) { return out_of_draw_area(xs, ys, n) ? 1 : 0; }

}  // extern "C"
