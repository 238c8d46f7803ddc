// Backdrop coverage: how far the frame's leading textured rectangles (the backdrop of a 2D game)
// reach into the revealed strips, on a grid of 8-pixel columns and up to 32 bands. A backdrop that
// covers the 4:3 area but stops short of the strips twice within a few frames vetoes widening.
#include <bit>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/sites/tags.h"

namespace {

// Measures how much of the screen and of the extra side strips a frame's opening run of textured
// rectangles fills, and raises a veto when the strips are left short repeatedly. coverage_note
// sees each primitive, opens a record at the first one of a frame and hands rectangles to
// ws_bdx_rect, which sets bits in one mask per column. The first primitive that is not a
// rectangle, or else the next frame, closes the run and calls ws_bdx_evaluate. All of this shares
// the single record ws_bdx, whose result outlives the per-frame fields.
constexpr int kMaxColumns = 1024, kMaxBands = 32, kColumnPx = 8, kWideLimit = 8192;
constexpr int kFullPercent = 90;
constexpr uint32_t kVetoWindow = 6;

struct Coverage {
    uint32_t frame;
    bool active, accumulating, started;
    int W, H, offset, origin, columns, band_h, bands;
    int32_t x_lo, x_hi;
    uint32_t rects;
    uint32_t masks[kMaxColumns];
    WsBackdropCoverage result;
    bool last_short_valid;
};
Coverage ws_bdx;

// Rounds towards minus infinity, for positive b only: -1 / 8 gives -1, where plain division would
// give 0 and pull positions left of the grid into column 0.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void start_record() {
    Coverage& c = ws_bdx;
    c.frame = ws::frame();
    c.started = true;
    c.active = true;
    c.accumulating = true;
    c.W = ws_disp_w();
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    c.H = di.height > 0 ? di.height : 240;
    c.offset = ws_nw_configured_offset();
    // The grid starts at the left edge of the left strip. A span above 8192 pixels does not fit
    // 1024 columns, so the grid is then centred on the screen: width 320 gives an origin of -3936.
    c.origin = c.W + 2 * c.offset > kWideLimit ? (c.W - kWideLimit) / 2 : -c.offset;
    const int span = c.W + 2 * c.offset;
    c.columns = (span + kColumnPx - 1) / kColumnPx;
    if (c.columns > kMaxColumns) c.columns = kMaxColumns;
    // Rounding the band height up keeps the count within the 32 bits of a mask: 240 lines give
    // bands of 8 lines and 30 bands.
    c.band_h = (c.H + kMaxBands - 1) / kMaxBands;
    c.bands = c.band_h > 0 ? (c.H + c.band_h - 1) / c.band_h : 0;
    if (c.bands > kMaxBands) c.bands = kMaxBands;
    c.x_lo = INT32_MAX;
    c.x_hi = INT32_MIN;
    c.rects = 0;
    std::memset(c.masks, 0, sizeof c.masks);
}

// Screen position of a vertex word relative to the frame buffer being drawn.
void screen_xy(uint32_t word, int* x, int* y) {
    int32_t vx, vy;
    gpu_core::parse_vertex(word, &vx, &vy);
    *x = vx + gpu_core::g.draw_offset_x - gpu_core::g.draw_area_left;
    *y = vy + gpu_core::g.draw_offset_y - gpu_core::g.draw_area_top;
}

}  // namespace

namespace ws {

// Clearing started makes the next primitive open a new record. The veto is held in
// ws_backdrop_veto and is not touched here.
void reset_coverage() { std::memset(&ws_bdx, 0, sizeof ws_bdx); }

void coverage_note(uint8_t opcode) {
    if (ws_mode != 2 || ws_nw_configured_offset() <= 0) return;
    Coverage& c = ws_bdx;
    const uint32_t now = frame();
    if (!c.started || c.frame != now) {
        // A frame made up of rectangles alone never met the primitive that ends the run, so it is
        // evaluated here, before start_record wipes its masks. The signed difference stays right
        // when the frame counter wraps.
        if (c.started && c.accumulating && int32_t(now - c.frame) > 0) ws_bdx_evaluate();
        // The frame number went backwards, so the old result and the last short frame no longer
        // belong to this timeline.
        if (c.started && int32_t(now - c.frame) < 0) {
            c.result = WsBackdropCoverage{};
            c.last_short_valid = false;
        }
        start_record();
    }
    if (!c.accumulating) return;
    const bool rect = opcode >= 0x60 && opcode <= 0x7F;
    if (!rect) {
        c.accumulating = false;
        ws_bdx_evaluate();
        return;
    }
    // These rectangles are left out of the measurement but do not end the run.
    if (!(opcode & 0x04) || psx_ws_prim_is_tagged() || ws_bg2d_host_packet() != 0 || psx_ws_prim_in_backdrop())
        return;
    const uint32_t* buf = gpu_core::g.gp0_cmd_buf;
    int x, y;
    screen_xy(buf[1], &x, &y);
    int w, h;
    // Bits 3 and 4 of the opcode select the size: 0x64 reads width and height from word 3, which
    // follows the texture word, while 0x74 is a fixed 8x8.
    switch ((opcode >> 3) & 3) {
        case 0: w = int(buf[3] & 0x3FF), h = int((buf[3] >> 16) & 0x1FF); break;
        case 1: w = h = 1; break;
        case 2: w = h = 8; break;
        default: w = h = 16; break;
    }
    ws_bdx_rect(x, y, x + w, y + h);
}

}  // namespace ws

extern "C" {

void prim_sx_extent(uint8_t command, int32_t* min_out, int32_t* max_out) {
    const uint32_t* buf = gpu_core::g.gp0_cmd_buf;
    int n = 1, stride = 1;
    if (command >= 0x20 && command < 0x40) {
        n = command & 0x08 ? 4 : 3;
        // Each vertex takes one word, plus one if textured and one if shaded: opcode 0x3C has four
        // vertices with a stride of 3, at words 1, 4, 7 and 10. Other commands use word 1 alone,
        // so their minimum equals their maximum and a rectangle's width is not included.
        stride = 1 + ((command & 0x04) ? 1 : 0) + ((command & 0x10) ? 1 : 0);
    }
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int i = 0; i < n; ++i) {
        int32_t x, y;
        gpu_core::parse_vertex(buf[1 + i * stride], &x, &y);
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    if (min_out) *min_out = lo;
    if (max_out) *max_out = hi;
}

void ws_bdx_rect(int x0, int y0, int x1, int y1) {
    Coverage& c = ws_bdx;
    if (x1 <= x0 || y1 <= y0 || !c.active || !c.accumulating) return;
    ++c.rects;
    c.x_lo = x0 < c.x_lo ? x0 : c.x_lo;
    c.x_hi = x1 > c.x_hi ? x1 : c.x_hi;
    // Both edges round by the same rule, so rectangles that share an edge leave no gap between
    // them. An edge up to 4 pixels into a column rounds to its start, one 5 or more pixels in to
    // the next column.
    int first = floor_div(x0 - c.origin + 3, kColumnPx), last = floor_div(x1 - c.origin + 3, kColumnPx);
    if (first < 0) first = 0;
    if (last > c.columns) last = c.columns;
    uint32_t bits = 0;
    for (int b = 0; b < c.bands; ++b) {
        const int centre = b * c.band_h + c.band_h / 2;
        // A band counts as covered when its centre line lies inside the rectangle.
        if (centre >= y0 && centre < y1) bits |= 1u << b;
    }
    for (int col = first; col < last; ++col) c.masks[col] |= bits;
}

void ws_bdx_evaluate(void) {
    Coverage& c = ws_bdx;
    if (!c.active || c.rects == 0 || c.offset <= 0 || c.W <= 0 || c.H <= 0) return;
    WsBackdropCoverage& r = c.result;
    r.eval_frame = c.frame;
    r.rects = c.rects;
    r.x_lo = c.x_lo;
    r.x_hi = c.x_hi;
    r.offset = c.offset;
    ++r.evaluations;
    // Columns e up to f are the 4:3 area; those before and after are the strips. Width 320 with
    // offset 53 gives e = 7 and f = 47 out of 54 columns.
    const int e = (c.offset + 3) / kColumnPx;
    int f = (c.W + c.offset + 3) / kColumnPx;
    if (f > c.columns) f = c.columns;
    // Shifting a 32-bit value by 32 is undefined, so 32 bands need their own case.
    const uint32_t all = c.bands >= 32 ? 0xFFFFFFFFu : (1u << c.bands) - 1u;
    int covered = 0;
    for (int col = e; col < f; ++col) covered += std::popcount(c.masks[col] & all);
    const int possible = c.bands * (f - e);
    r.canonical = possible > 0 ? 100 * covered / possible : 0;
    r.full = r.canonical >= kFullPercent ? 1 : 0;
    r.short_rects = 0;
    if (!r.full) return;
    // Backdrop bands: those the backdrop covers across the 4:3 columns.
    uint32_t backdrop = 0;
    for (int b = 0; b < c.bands; ++b) {
        int n = 0;
        for (int col = e; col < f; ++col) n += (c.masks[col] >> b) & 1u;
        // With 40 columns in the 4:3 area, a band needs 36 of them to count.
        if (100 * n >= kFullPercent * (f - e)) backdrop |= 1u << b;
    }
    auto strip = [&](int lo, int hi, bool* missing) {
        int have = 0, can = 0;
        for (int col = lo; col < hi; ++col) {
            have += std::popcount(c.masks[col] & backdrop);
            can += std::popcount(backdrop);
        }
        *missing = have < can;
        // The percentage is for reporting; the decision uses missing, so one empty cell out of 210
        // gives 99 and still counts as short.
        return can > 0 ? 100 * have / can : 100;
    };
    bool miss_left = false, miss_right = false;
    r.left_pct = strip(0, e, &miss_left);
    r.right_pct = strip(f, c.columns, &miss_right);
    bool is_short = miss_left || miss_right;
    if (!is_short) {
        const int grid_lo = c.origin, grid_hi = c.origin + c.columns * kColumnPx;
        // A grid cut down to 1024 columns cannot show the outer ends of the strips, so there the
        // recorded extents are compared with the true strip edges.
        const bool starts_right = grid_lo > -c.offset && c.x_lo > -c.offset;
        const bool ends_left = grid_hi < c.W + c.offset && c.x_hi < c.W + c.offset;
        is_short = starts_right || ends_left;
    }
    if (!is_short) return;
    r.short_rects = 1;
    ++r.short_frames;
    const uint32_t now = c.frame;
    // The valid flag keeps a zeroed last_short_frame from counting as a real one. Short frames 100
    // and 106 raise the veto; 100 and 107 do not, but 107 becomes the new reference.
    if (c.last_short_valid && now - ws_backdrop_veto.last_short_frame <= kVetoWindow) {
        ws_backdrop_veto.veto = 1;
        ws_backdrop_veto.veto_frame = now;
    }
    ws_backdrop_veto.last_short_frame = now;
    c.last_short_valid = true;
}

void ws_bdx_get(WsBackdropCoverage* out) {
    if (out) *out = ws_bdx.result;
}

}  // extern "C"
