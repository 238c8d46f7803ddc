// Native-wide target sync, drawing-area widening, backdrop hooks and the full-screen adjustments.
#include "gpu/widescreen/ws_native_wide.h"

#include <cmath>
#include <cstdio>

#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/gr_backend.h"
#include "gpu/software/renderer.h"
#include "gpu/widescreen/views/local_viewport.h"
#include "gpu/widescreen/sites/sites.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/sites/tags.h"
#include "gpu/widescreen/ws_json_writer.h"

extern "C" {

// Connects the widescreen state to the renderer and adjusts primitives so that they fill the wider
// picture. ws_nw_sync_target picks the frame buffer that the wide target follows, and the clear
// and margin functions apply similar tests to decide which drawing belongs to it. The remaining
// hooks move backdrop positions, full-screen rectangles, quads and radial masks outwards from the
// screen centre. Backdrop adjustments are also logged in a ring that can be read back as JSON.
int ws_nw_phase_backdrop = 0, ws_nw_textured_edges = 0, ws_nw_textured_edges_pct = 0, ws_nw_hud_corners = 0,
    ws_nw_hud_tag_rects = 0, ws_nw_backdrop = 0, ws_nw_flat_backdrop = 0;
uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;
// 0 or more is a fixed shift, -2 (kAdaptive) scales the shift with the extent, and other negative
// values push the bounds to their limits.
int g_ws_bd_margin = 0;
// Applies to one call: psx_ws_backdrop_value clears it and leaves its own ring note out.
int g_ws_bd_from_interp = 0;

}  // extern "C"

namespace {

constexpr int kBackdropSitesMax = 16;
constexpr int kRingEntries = 512;
constexpr int kAdaptive = -2;
constexpr int kStretchSlack = 24;   // pixels a backdrop quad may fall short of the screen edges
constexpr int kStretchMinHeight = 64;

uint32_t s_backdrop_sites[kBackdropSitesMax];
int s_backdrop_site_count = 0;

struct RingEntry {
    uint32_t frame, pc;
    int32_t value_in, value_out, extent;
    uint32_t display_list;
    int32_t kind, word_count, camera, count;
    uint32_t base;
};
RingEntry s_bd_ring[kRingEntries];
// Counts every note ever made. 512 divides 2^32, so the slot order survives a wrap of this
// counter.
uint32_t s_bd_ring_seq = 0;

// Whether the engine last enabled the renderer's wide target, so that an engine that is off does
// not touch the renderer at every drawing-area command.
bool s_target_live = false;

int flag(int* slot, int on) { return *slot = on != 0 ? 1 : 0; }

bool widened_native() { return ws_mode == 2 && !gpu_ws_present_native_43(); }

int display_height() {
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    return di.height > 0 ? di.height : 240;
}

// round(a / b) with halves away from zero; b > 0.
int64_t div_round(int64_t a, int64_t b) { return a >= 0 ? (a + b / 2) / b : (a - b / 2) / b; }

// Scales x about the centre c so that the screen edges land on the outer edges of the strips: with
// W = 320, offset 53 and c = 160, x = 0 becomes -53 and x = 320 becomes 373. W must not be 0.
int32_t stretch_x(int32_t x, int32_t c, int W, int offset) {
    return int32_t(c + div_round(int64_t(x - c) * (W + 2 * offset), W));
}

bool remembered_fb(int x) {
    for (int i = 0; i < gpu_core::ws_fb_n; ++i)
        if (gpu_core::ws_fb_base[i] == x) return true;
    return false;
}

// The right and bottom edges of the drawing area are inclusive while x + width is exclusive, hence
// the mix of < and >=.
bool draw_area_overlaps_display(const GpuDisplayInfo& di) {
    const gpu_core::GpuRegs& g = gpu_core::g;
    return g.draw_area_left < di.x + di.width && g.draw_area_right >= di.x && g.draw_area_top < di.y + di.height &&
           g.draw_area_bottom >= di.y;
}

bool display_usable(const GpuDisplayInfo& di) { return !di.disabled && !di.depth24 && di.width > 0 && di.height > 0; }

}  // namespace

extern "C" {

int gpu_ws_set_nw_phase_backdrop(int on) { return flag(&ws_nw_phase_backdrop, on); }
int gpu_ws_set_nw_hud_corners(int on) { return flag(&ws_nw_hud_corners, on); }
int gpu_ws_set_nw_hud_tag_rects(int on) { return flag(&ws_nw_hud_tag_rects, on); }
int gpu_ws_set_nw_backdrop(int on) { return flag(&ws_nw_backdrop, on); }
int gpu_ws_set_nw_flat_backdrop(int on) { return flag(&ws_nw_flat_backdrop, on); }
int gpu_ws_set_nw_textured_edges(int on, int percent) {
    ws_nw_textured_edges_pct = percent;
    g_ws_tex_edge_pct = percent;
    return flag(&ws_nw_textured_edges, on);
}
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    // The mask drops the segment bits, so 0x80100000 and 0xA0100000 both become 0x00100000 and any
    // mirror of an address compares equal.
    ws_nw_left_hud_packet_lo = lo & 0x1FFFFFFFu;
    ws_nw_left_hud_packet_hi = hi & 0x1FFFFFFFu;
}
int gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }

int ws_disp_x(void) {
    int base = 0;
    return ws_local_viewport_cfg && ws_local_viewport_layout(&base, nullptr, nullptr, nullptr) ? base : 0;
}

// Depends on the current drawing area and display state, so it has to run again when either
// changes.
void ws_nw_sync_target(void) {
    if (!widened_native()) {
        if (!s_target_live) return;
        s_target_live = false;
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    // The size is configured before a target is chosen, so the choice below applies to the current
    // width and offset.
    gr_wide_configure(ws_nw_present_width(), ws_nw_configured_offset());
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    s_target_live = true;
    const gpu_core::GpuRegs& g = gpu_core::g;
    int base = 0, half = 0;
    if (ws_local_viewport_cfg && ws_local_viewport_layout(&base, &half, nullptr, nullptr)) {
        // The target follows the viewport only while the drawing area overlaps it horizontally and
        // is not inverted.
        if (half > 0 && g.draw_area_left < base + half && g.draw_area_right >= base && g.draw_area_bottom >= g.draw_area_top)
            gr_wide_set_target(base);
        else
            gr_wide_disable_target();
        return;
    }
    // With local viewports configured but no layout available there is no base to follow, so the
    // display is not used as a substitute.
    if (ws_local_viewport_cfg) {
        gr_wide_disable_target();
    } else if (display_usable(di) && draw_area_overlaps_display(di)) {
        gr_wide_set_target(di.x);
    } else if (remembered_fb(gpu_core::g.draw_area_left)) {
        // The drawing area may belong to a buffer that is not on display at the moment; a
        // remembered base still identifies it as a frame buffer.
        gr_wide_set_target(gpu_core::g.draw_area_left);
    } else {
        gr_wide_disable_target();
    }
}

// Passes a fill on to the wide target only when it starts at a known frame buffer or exactly at
// the base of the active viewport, so fills elsewhere in video memory leave the strips alone.
void ws_nw_fill_clear(int x, int y, int h, uint16_t colour) {
    if (!widened_native()) return;
    const gpu_core::GpuRegs& g = gpu_core::g;
    int base = 0, half = 0;
    const bool viewport = ws_local_viewport_cfg && ws_local_viewport_layout(&base, &half, nullptr, nullptr) &&
                          half > 0 && display_height() > 0 && g.draw_area_left < base + half &&
                          g.draw_area_right >= base && g.draw_area_bottom >= g.draw_area_top && x == base;
    if (remembered_fb(x) || viewport) gr_wide_clear(x, y, h, colour);
}

// Gives the pixels by which a drawing area may grow on each side; 0 marks an area that is no frame
// buffer, such as an off-screen texture target.
int draw_area_wide_x_margin(void) {
    if (!widened_native()) return 0;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    const gpu_core::GpuRegs& g = gpu_core::g;
    int base = 0, half = 0;
    if (ws_local_viewport_cfg && ws_local_viewport_layout(&base, &half, nullptr, nullptr) && g.draw_area_left == base)
        return ws_nw_configured_offset();
    if (draw_area_overlaps_display(di) || remembered_fb(g.draw_area_left)) return ws_nw_configured_offset();
    return 0;
}

void psx_ws_set_backdrop_sites(const uint32_t* addresses, int count) {
    if (!addresses || count <= 0) {
        s_backdrop_site_count = 0;
        return;
    }
    // Addresses past the sixteenth are dropped.
    s_backdrop_site_count = count < kBackdropSitesMax ? count : kBackdropSitesMax;
    for (int i = 0; i < s_backdrop_site_count; ++i) s_backdrop_sites[i] = addresses[i] & 0x1FFFFFFFu;
}

int psx_ws_is_backdrop_site(uint32_t pc) {
    pc &= 0x1FFFFFFFu;
    for (int i = 0; i < s_backdrop_site_count; ++i)
        if (s_backdrop_sites[i] == pc) return 1;
    return 0;
}

int32_t psx_ws_backdrop_x(int32_t x) {
    // Keeps the low 16 bits as a signed value, so 0xFFF0 is treated as -16.
    x = int16_t(x);
    const int W = ws_disp_w(), base = ws_disp_x();
    const int32_t c = base + W / 2;
    if (ws_mode == 2 && !gpu_ws_present_native_43()) return stretch_x(x, c, W, ws_nw_configured_offset());
    // Squash mode pulls positions towards the centre instead: with a ratio of 3 to 4 and c = 160,
    // x = 0 becomes 40.
    if (ws_mode == 1 && !gpu_ws_present_native_43() && ws_xden > 0)
        return int32_t(c + div_round(int64_t(x - c) * ws_xnum, ws_xden));
    return x;
}

int psx_ws_backdrop_preload(void) { return psx_ws_auto_backdrop_on() && widened_native() ? 1 : 0; }

int gpu_ws_set_adaptive_backdrop_preload(int on) { return g_ws_bd_margin = on ? kAdaptive : 0; }

// Moves a backdrop bound outwards, up for the right side and down for the left, and returns it
// unchanged while preloading is off.
int32_t psx_ws_backdrop_value(int32_t value, int right_side, int32_t extent) {
    if (!psx_ws_backdrop_preload()) return value;
    int64_t result;
    if (g_ws_bd_margin == kAdaptive) {
        const int64_t M = psx_ws_x_margin(), W = ws_disp_w();
        int64_t shift = 0;
        if (extent != 0 && M > 0 && W > 0) {
            const int64_t e = extent < 0 ? -int64_t(extent) : int64_t(extent);
            // The margin is scaled from screen pixels to the units of extent and rounded up:
            // extent 256, margin 53 and width 320 give 43. A left bound of 20 then becomes -23,
            // which is clamped to 0.
            shift = (e * M + W - 1) / W;
            if (shift > 16383) shift = 16383;
        }
        result = right_side ? int64_t(value) + shift : int64_t(value) - shift;
        result = result < 0 ? 0 : result > 32767 ? 32767 : result;
    } else if (g_ws_bd_margin < 0) {
        result = right_side ? 32767 : 0;
    } else {
        result = right_side ? int64_t(value) + g_ws_bd_margin : int64_t(value) - g_ws_bd_margin;
    }
    if (g_ws_bd_from_interp) {
        g_ws_bd_from_interp = 0;
    } else {
        const int32_t wc = extent < 0 ? -extent : extent;
        // Kind 1 marks a left bound and 2 a right one; the absolute extent goes into the word
        // count field.
        psx_ws_backdrop_ring_note(0, right_side ? 2 : 1, wc, value, int32_t(result), 0, 0, 0, 0, 0);
    }
    return int32_t(result);
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int word_count, int32_t value, int32_t result, int32_t camera,
                               int32_t count, uint32_t base, int32_t extent, uint32_t display_list) {
    // The initializer is positional and follows the field order of RingEntry, which differs from
    // the parameter order, so reordering the fields means reordering this list.
    s_bd_ring[s_bd_ring_seq % kRingEntries] =
        RingEntry{ws::frame(), pc, value, result, extent, display_list, kind, word_count, camera, count, base};
    ++s_bd_ring_seq;
}

// Writes a fragment without enclosing braces, for the caller to embed, and returns its length
// without the terminator.
int psx_ws_backdrop_ring_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    WsJsonWriter out{buffer, size};
    int& len = out.len;
    auto add = [&](const char* fmt, auto... args) { return out.add(fmt, args...); };
    const uint32_t n = s_bd_ring_seq < kRingEntries ? s_bd_ring_seq : kRingEntries;
    if (!add("\"seq\":%u,\"n\":%d,\"ents\":[", s_bd_ring_seq, int(n))) return len;
    // Stops when fewer than 200 bytes remain, so a small buffer gets the oldest entries and the
    // list can be shorter than n says.
    for (uint32_t i = 0; i < n && size - len >= 200; ++i) {
        // Starts at the oldest entry held: after 600 notes that is slot 88.
        const RingEntry& e = s_bd_ring[(s_bd_ring_seq - n + i) % kRingEntries];
        add("%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,\"base\":\"%08x\","
            "\"dl\":\"%08x\"}",
            i ? "," : "", e.frame, e.pc, e.kind, e.word_count, e.value_in, e.value_out, e.extent, e.camera, e.count,
            e.base, e.display_list);
    }
    add("]");
    return len;
}

void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    if (!widened_native()) return;
    const int base = ws_disp_x(), W = ws_disp_w(), offset = ws_nw_configured_offset();
    // Only a rectangle that covers the whole screen grows; at 320 pixels with offset 53, x = 0 and
    // w = 320 become -53 and 426. A smaller one is left unchanged.
    if (*x <= base && y <= 0 && *x + *w >= base + W && y + h >= display_height()) {
        *x -= offset;
        *w += 2 * offset;
    }
}

void ws_nw_backdrop_stretch_quad(int32_t* xs, int32_t* ys) {
    if (!ws_nw_backdrop || !widened_native()) return;
    const int offset = ws_nw_configured_offset();
    if (offset < 1) return;
    int side = 0;
    // Quads with an explicit HUD anchor keep their place and are not treated as backdrop.
    if (ws_explicit_hud_anchor(&side)) return;
    const int base = ws_disp_x(), W = ws_disp_w();
    int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < 4; ++i) {
        x0 = xs[i] < x0 ? xs[i] : x0;
        x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0;
        y1 = ys[i] > y1 ? ys[i] : y1;
    }
    // The quad's bounding box must match both screen edges within 24 pixels and be at least 64
    // lines tall, which leaves out thin bars and partial panels.
    if (std::abs(x0 - base) > kStretchSlack || std::abs(x1 - (base + W)) > kStretchSlack || y1 - y0 < kStretchMinHeight)
        return;
    // Each corner must also lie near a corner of that box, so a rotated quad with the same bounds
    // is not stretched.
    for (int i = 0; i < 4; ++i) {
        const bool near_x = xs[i] - x0 <= kStretchSlack || x1 - xs[i] <= kStretchSlack;
        const bool near_y = ys[i] - y0 <= kStretchSlack || y1 - ys[i] <= kStretchSlack;
        if (!near_x || !near_y) return;
    }
    const int32_t c = base + W / 2;
    for (int i = 0; i < 4; ++i) xs[i] = stretch_x(xs[i], c, W, offset);
}

// Enlarges a mask quad about the screen centre. It returns 1 whenever the lookup finds a mask,
// even if the scale is rejected and the points stay as they were.
int ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys) {
    if (!widened_native() || (ws_local_view_only && !ws_local_view_scope) || psx_ws_x_margin() <= 0) return 0;
    float s = 0;
    if (!ws_radial_mask_lookup(&s)) return 0;
    const int W = ws_disp_w();
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    // The range test keeps infinities, NaN and shrinking factors away from the rounding below.
    if (W > 0 && di.height >= 0 && std::isfinite(s) && s >= 1.0f && s <= 64.0f) {
        const double hc = di.height > 0 ? di.height / 2.0 : 120.0, wc = W / 2.0;
        for (int i = 0; i < 4; ++i) {
            // With a scale of 1.5 and W = 320, x = 0 becomes -80 and x = 320 becomes 400.
            xs[i] = int32_t(std::lround((xs[i] - wc) * s + wc));
            ys[i] = int32_t(std::lround((ys[i] - hc) * s + hc));
        }
    }
    return 1;
}

}  // extern "C"
