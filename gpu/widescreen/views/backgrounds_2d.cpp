// 2D backgrounds in native-wide mode: side-scrollers stream 16-pixel tile columns into a ring, only
// as many as a 4:3 screen needs. The column hooks widen that arithmetic by the revealed columns,
// each parallax layer keeps its own view, and the columns revealed on the left are refilled from
// the game's own tile map once per frame (the game never streams them itself).
#include <algorithm>
#include <iterator>

#include "core/bus/memory.h"
#include "gpu/gpu_internal.h"
#include "gpu/gr_backend.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/sites/tags.h"
#include "gpu/widescreen/views/views.h"

namespace {

// Widest display, in pixels, for which the column hooks, the ring refill and the per-primitive
// margin clear stay active; a wider picture keeps the game's own column arithmetic.
constexpr int kViewMaxWidth = 384;
constexpr int kLayerSlots = 8;
constexpr int32_t kVorlGuestCap = 1000;
constexpr uint32_t kArenaMarker = 0x4B514247u;  // "KQBG"
// Scratchpad words that hold guest pointers, not the tables themselves: bg2d_fill_column reads
// both afresh for each column and does nothing while either is 0.
constexpr uint32_t kScratchMapBase = 0x1F800004u, kScratchBlockTable = 0x1F800008u;
constexpr int kRingRows = 32;

// Defaults of the one title the column refill was made for.
constexpr uint32_t kDefaultLayerBase = 0x800971F8u, kDefaultRingBase = 0x800A21B8u, kDefaultMapSizeAddr = 0x800CD338u,
                   kDefaultLayerStrideAddr = 0x8008EC10u;
constexpr uint32_t kDefaultRingCols = 64, kDefaultLayerCount = 3, kDefaultLayerStructStride = 84, kDefaultPacketCap = 1000;
constexpr int32_t kDefaultNativeCols = 21;

struct Bg2dDescription {
    uint32_t layer_base = kDefaultLayerBase, ring_base = kDefaultRingBase, map_size_addr = kDefaultMapSizeAddr,
             layer_stride_addr = kDefaultLayerStrideAddr;
    uint32_t ring_cols = kDefaultRingCols, layer_count = kDefaultLayerCount, layer_struct_stride = kDefaultLayerStructStride,
             packet_cap = kDefaultPacketCap;
    int parent_links = 1;
    // Outlives gpu_ws_bg2d_configure; psx_ws_bg2d_cols overwrites it with the count the game
    // passes, and the refill and the validator use the latest value.
    int32_t native_cols = kDefaultNativeCols;
};
Bg2dDescription s_bg;

// Packets of one layer, as the half-open physical address range [start, end), with the view they
// were built for. An entry counts only in its frame and the next one.
struct ViewLayer {
    uint32_t start, end;
    int64_t frame;
    WsView view;
};
ViewLayer ws_view_layers[kLayerSlots] = {};
// Layer between its begin and end calls, or -1; while it is set the column hooks use that layer's
// view instead of the current one.
int ws_view_layer = -1;
// Bit n lets layer n have a view of its own; layers without the bit follow the current view.
uint32_t ws_view_independent_mask = 0;

int g_vorl_freshfix = 1;
int64_t g_vorl_refill_frame = -1;
uint64_t g_vorl_refill_cols = 0;
uint32_t g_vorl_void_generation = 0;
int64_t s_stage_init_frame = -1;

int64_t now() { return int64_t(ws::frame()); }
// A negative frame means never stamped. The zero-initialised layer entries do pass in frames 0 and
// 1, but their empty address range matches no packet.
bool this_or_previous(int64_t frame) { return frame >= 0 && (now() - frame == 0 || now() - frame == 1); }

// Reads the aligned word and shifts out the little-endian byte: offset 82 of an aligned record
// comes from the word at 80, shifted by 16.
uint8_t guest_byte(uint32_t address) { return uint8_t(ws::guest_word(address & ~3u) >> (8 * (address & 3u))); }
uint32_t scratch_word(uint32_t address) {
    uint32_t v = 0;
    return psx_peek_word(address, &v) ? v : 0;
}

bool widened_native() { return ws_mode == 2 && !gpu_ws_present_native_43(); }
// The column hooks widen only a narrow native-wide picture drawn by the game itself.
bool columns_widened() { return widened_native() && g_bg2d_host_size == 0 && ws_disp_w() <= kViewMaxWidth; }

// Rounds up so that a partly revealed column counts as a whole one: 16 gives 1, 17 gives 2, and
// zero or negative widths give 0.
int ceil16(int32_t v) { return v > 0 ? (v + 15) / 16 : 0; }

uint32_t layer_record(int layer) { return s_bg.layer_base + uint32_t(layer) * s_bg.layer_struct_stride; }

// The view the column hooks see: the layer being drawn, else the current view.
WsView hook_view() {
    WsView v{};
    if (ws_view_layer >= 0)
        ws_bg2d_layer_view(&v, ws_view_layer);
    else
        ws_view_current(&v);
    return v;
}
int right_cols() { return columns_widened() ? ceil16(hook_view().right) : 0; }

// Whichever column hook runs first in a frame triggers the refill. The stamp is set before the
// call, so later hooks of the same frame return at once.
void refill_once() {
    if (g_vorl_refill_frame == now()) return;
    g_vorl_refill_frame = now();
    psx_ws_vorl_bg_refill_all();
}

// A layer's ring is 32 rows of halfwords, hence ring_cols * 64 bytes. With 64 columns, layer 1,
// column 2, row 3 lies at ring_base + 4096 + (3 * 64 + 2) * 2 = ring_base + 4484.
uint32_t ring_cell(int layer, int ring_col, int ring_row) {
    return s_bg.ring_base + uint32_t(layer) * s_bg.ring_cols * 64u + (uint32_t(ring_row) * s_bg.ring_cols + uint32_t(ring_col)) * 2u;
}

// The second modulo keeps positions left of the level in range, since C++ remainders keep the
// sign: with 64 columns x = -16 becomes 1008 and gives column 63.
int ring_column(int32_t x) {
    const int32_t span = int32_t(16 * s_bg.ring_cols);
    return ((x % span) + span) % span / 16;
}

// Must cover the same rows as bg2d_fill_column called with y0 = scroll_y - 16: 17 when that is
// negative, else 18, starting at the clamped position.
void clear_ring_column(int layer, int32_t x, int32_t scroll_y) {
    const int rows = scroll_y < 16 ? 17 : 18;
    int row = (std::max(scroll_y - 16, 0) / 16) % kRingRows;
    const int col = ring_column(x);
    for (int r = 0; r < rows; ++r, row = (row + 1) % kRingRows) psx_host_write_half(ring_cell(layer, col, row), 0);
}

// Scroll position of a layer, its parent's added when parent links are on.
void layer_scroll(int layer, int32_t* sx, int32_t* sy) {
    const uint32_t rec = layer_record(layer);
    *sx = int16_t(ws::guest_half(rec + 10));
    *sy = int16_t(ws::guest_half(rec + 14));
    const uint8_t parent = guest_byte(rec + 82);
    // A parent byte with the top bit set means no parent. The index is also checked against the
    // layer count and the layer itself, and only one level is followed: a parent's own parent is
    // not added.
    if (s_bg.parent_links && parent < 0x80 && parent < s_bg.layer_count && parent != layer) {
        const uint32_t p = layer_record(parent);
        *sx += int16_t(ws::guest_half(p + 10));
        *sy += int16_t(ws::guest_half(p + 14));
    }
}

}  // namespace

extern "C" {

uint32_t g_bg2d_host_generation = 0;

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap) {
    s_bg.layer_base = layer_base;
    s_bg.ring_base = ring_base;
    s_bg.map_size_addr = map_size_addr;
    s_bg.layer_stride_addr = layer_stride_addr;
    // The ring index is taken modulo its width: a count that is no power of two would alias columns.
    s_bg.ring_cols = ring_cols && !(ring_cols & (ring_cols - 1)) ? ring_cols : kDefaultRingCols;
    s_bg.layer_count = layer_count;
    s_bg.layer_struct_stride = layer_struct_stride;
    s_bg.packet_cap = packet_cap;
    // Forgets this frame's refill, so the next hook refills again from the new addresses even
    // within the same frame.
    g_vorl_refill_frame = -1;
}

void gpu_ws_bg2d_set_parent_links(int on) { s_bg.parent_links = on ? 1 : 0; }

void gpu_ws_bg2d_begin_view_layer(int layer, uint32_t packet_address, uint32_t independent_mask) {
    // Runs before the range checks below, so host mode gets its view sample and generation step
    // even when no views are kept. Layer 0 marks a new host pass, which lets ws_gp0_packet_view
    // clear the margins again.
    if (g_bg2d_host_size != 0) {
        ws_view_sample();
        if (layer == 0) ++g_bg2d_host_generation;
    }
    if (!ws::views_kept() || layer < 0 || layer >= kLayerSlots) return;
    ws_view_independent_mask = independent_mask;
    ws_view_layer = layer;
    ViewLayer& l = ws_view_layers[layer];
    // The range stays empty until gpu_ws_bg2d_end_view_layer sets its end. The mask drops the
    // segment bits so that cached and uncached addresses of a packet compare equal.
    l.start = l.end = packet_address & 0x1FFFFFFFu;
    l.frame = now();
}

int32_t gpu_ws_bg2d_end_view_layer(int layer, uint32_t packet_address) {
    if (!ws::views_kept() || layer < 0 || layer >= kLayerSlots) return 0;
    ViewLayer& l = ws_view_layers[layer];
    l.end = packet_address & 0x1FFFFFFFu;
    ws_bg2d_layer_view(&l.view, layer);
    ws_view_layer = -1;
    return l.view.pad_right;
}

// Returns the display width, or 0 with the output untouched when the view does not apply.
int gpu_ws_bg2d_get_view(int layer, WsView* out) {
    const int W = ws_disp_w();
    if (!widened_native() || W > kViewMaxWidth || !out) return 0;
    ws_bg2d_layer_view(out, layer);
    return W;
}

// Starts from the current view and replaces it only for a layer whose mask bit is set and which
// has no parent. Such a layer moves its window sideways at the level's ends, so that the revealed
// columns come from inside the level.
void ws_bg2d_layer_view(WsView* out, int layer) {
    WsView v{};
    ws_view_current(&v);
    *out = v;
    if (!ws::views_kept() || layer < 0 || layer >= kLayerSlots || !(ws_view_independent_mask >> layer & 1u)) return;
    const uint32_t rec = layer_record(layer);
    if (!(guest_byte(rec + 82) & 0x80)) return;
    const int32_t o = ws_nw_configured_offset(), W = ws_disp_w();
    const int32_t first = guest_byte(rec + 77), last = guest_byte(rec + 78);
    // A and E are the level's left and right ends in pixels (pages of 256), C is the layer's own
    // scroll, and B is the full wide width: the display plus the offset on both sides.
    const int32_t A = first * 256, E = (last + 1) * 256, C = int16_t(ws::guest_half(rec + 10));
    const int32_t span = E - A, B = W + 2 * o;
    if (span < B || C < A || C >= E || C + W > E) {
        // The current view stands when the scroll lies outside the level. Only host mode goes on,
        // for a level narrower than the wide picture, and centres it: with W = 320, o = 53 and one
        // page, p = 426 - 256 = 170, so 85 pixels of padding on each side.
        if (g_bg2d_host_size == 0 || span >= B || last < first) return;
        const int32_t p = B - span;
        out->pad_left = p / 2;
        out->pad_right = p - p / 2;
        out->shift = (C - A) + p / 2 - o;
        out->left = std::max(C - A, 0);
        out->right = std::max(E - (C + W), 0);
        return;
    }
    // Left may not exceed C - A, the level to the left of the screen, nor fall below B + C - E, or
    // the right side would pass E. With W = 320, o = 53, a level of 0 to 1024 and no shift, C = 20
    // gives left 20, right 86, shift -33; C = 704 gives left 106, right 0, shift 53. The span
    // check above keeps the two limits in order.
    const int32_t left = std::max(B + C - E, std::min(o + v.shift, C - A));
    *out = WsView{left, 2 * o - left, left - o, 0, 0};
}

// Picks the view in order of precedence: the host packet's own record, then the layer whose
// address range holds the packet, else the current view. A host record replaces only shift and
// padding; left and right stay those of the current view.
void ws_view_packet(WsView* out) {
    if (!out) return;
    ws_view_current(out);
    if (const uint32_t record = ws_bg2d_host_packet()) {
        const uint32_t marker = ws::guest_word(record + 28) & 0x7FFFFFFFu;
        const uint32_t shift = ws::guest_word(record + 16);
        // The top bit of the marker is ignored. Under the second marker value only the low half of
        // the word is the shift, sign-extended; otherwise the whole word is.
        out->shift = marker == ((kArenaMarker + 1) & 0x7FFFFFFFu) ? int32_t(int16_t(shift)) : int32_t(shift);
        out->pad_left = int32_t(ws::guest_word(record + 20));
        out->pad_right = int32_t(ws::guest_word(record + 24));
        return;
    }
    const uint32_t src = gpu_core::g.gp0_cmd_source_addr;
    if (!ws::views_kept() || src == 0xFFFFFFFFu) return;
    const uint32_t a = src & 0x1FFFFFFFu;
    for (const ViewLayer& l : ws_view_layers) {
        if (this_or_previous(l.frame) && a >= l.start && a < l.end) {
            *out = l.view;
            return;
        }
    }
}

int ws_bg2d_left_cols(void) { return columns_widened() ? ceil16(hook_view().left) : 0; }

// Stores the native count before the refill, which needs it. With 53 pixels revealed on each side,
// a native count of 21 becomes 21 + 4 + 4 = 29.
int32_t psx_ws_bg2d_cols(int32_t native) {
    s_bg.native_cols = native;
    refill_once();
    return native + ws_bg2d_left_cols() + right_cols();
}

// Moves the first ring column back by as many columns as psx_ws_bg2d_startx moves the x position;
// the two must agree or tiles land in the wrong place. The mask wraps it: column 2 less 4 with
// mask 63 is 62.
int32_t psx_ws_bg2d_startcol(int32_t column, int32_t mask) {
    refill_once();
    return (column - ws_bg2d_left_cols()) & mask;
}
int32_t psx_ws_vorl_bg_startcol(int32_t column) {
    refill_once();
    return (column - ws_bg2d_left_cols()) & 63;
}
int32_t psx_ws_bg2d_startx(int32_t x) { return x - 16 * ws_bg2d_left_cols(); }
int32_t psx_ws_bg2d_stream_left(int32_t x) { return x - 16 * ws_bg2d_left_cols(); }
int32_t psx_ws_bg2d_stream_right(int32_t x) { return x + 16 * right_cols(); }
// Extra columns need more packets, so the configured packet cap replaces the game's whenever at
// least one column is revealed.
int psx_ws_bg2d_undercap(int32_t count, int32_t cap) {
    if (ws_bg2d_left_cols() + right_cols() != 0) cap = int32_t(s_bg.packet_cap);
    return count < cap ? 1 : 0;
}
int32_t psx_ws_vorl_bg_cols(int32_t native) { return psx_ws_bg2d_cols(native); }
int32_t psx_ws_vorl_bg_startx(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_vorl_bg_stream_left(int32_t x) { return psx_ws_bg2d_stream_left(x); }
int32_t psx_ws_vorl_bg_stream_right(int32_t x) { return psx_ws_bg2d_stream_right(x); }
int psx_ws_vorl_bg_undercap(int32_t count) { return psx_ws_bg2d_undercap(count, kVorlGuestCap); }
uint32_t psx_ws_vorl_bg_bufbase(uint32_t x) { return x; }

// Acts once per frame at most. The generation also advances in host mode, where the margins are
// left alone.
void psx_ws_vorl_bg_stage_init(void) {
    if (!ws_clear_reveal || ws_mode != 2 || s_stage_init_frame == now()) return;
    s_stage_init_frame = now();
    ++g_vorl_void_generation;
    if (g_bg2d_host_size != 0) return;
    for (int i = 0; i < gpu_core::ws_fb_n; ++i) gr_wide_clear_margins(gpu_core::ws_fb_base[i], 0, 512, 0, 3);
}

// Copies one tile column from the level map into the ring, or with write 0 only compares and
// counts cells. Returns 0 when x is negative or a table pointer is missing, 1 for a page inside
// the level, and 2 when the page wrapped or the page range is empty; in that last case no cell is
// touched.
int bg2d_fill_column(int layer, int32_t x, int32_t y0, int32_t /*scroll_x*/, int write, int* checked_out, int* bad_out) {
    const uint32_t map_base = scratch_word(kScratchMapBase), blocks = scratch_word(kScratchBlockTable);
    if (x < 0 || map_base == 0 || blocks == 0) return 0;
    const uint32_t rec = layer_record(layer);
    const int32_t first = guest_byte(rec + 77), last = guest_byte(rec + 78);
    int32_t page = x / 256;
    int result = 1;
    if (page < first || page > last) {
        // The level wraps: a page past either end continues at the other.
        const int32_t pages = last - first + 1;
        if (pages <= 0) return 2;
        // Normalises to a positive remainder: with pages 0 to 3, page 5 becomes 1 and page 4
        // becomes 0.
        page = first + (((page - first) % pages) + pages) % pages;
        result = 2;
    }
    const uint32_t map_size = guest_byte(s_bg.map_size_addr);
    const uint32_t stride = ws::guest_half(s_bg.layer_stride_addr);
    const int32_t y = std::max(y0, 0);
    int32_t block_row = y / 256;
    // The map holds one block number per 256 by 256 pixel page, in rows of map_size bytes, with
    // stride bytes between layers.
    auto block_at = [&](int32_t row) {
        return guest_byte(map_base + uint32_t(layer) * stride + uint32_t(page) + uint32_t(row) * map_size);
    };
    uint32_t block = block_at(block_row);
    const int ring_col = ring_column(x);
    const int tile_col = (x / 16) % 16;
    int tile_row = (y / 16) % 16;
    int ring_row = (y / 16) % kRingRows;
    // A negative y0 is clamped to row 0 above, so the row over the level's top is dropped from the
    // count.
    const int rows = y0 < 0 ? 17 : 18;
    for (int r = 0; r < rows; ++r) {
        // A block is 16 by 16 halfwords: 2 bytes per column, 32 per row, 512 in all.
        const uint16_t entry = ws::guest_half(blocks + uint32_t(tile_col) * 2u + uint32_t(tile_row) * 32u + block * 512u);
        const uint32_t cell = ring_cell(layer, ring_col, ring_row);
        if (write) {
            psx_host_write_half(cell, entry);
        } else {
            if (checked_out) ++*checked_out;
            if (bad_out && ws::guest_half(cell) != entry) ++*bad_out;
        }
        ring_row = (ring_row + 1) % kRingRows;
        // Eighteen rows can touch three blocks: starting at y = 240, one row comes from the first,
        // 16 from the second and one from the third. The ring row wraps separately, at 32.
        if (++tile_row == 16) {
            tile_row = 0;
            block = block_at(++block_row);
        }
    }
    return result;
}

void psx_ws_vorl_bg_refill_all(void) {
    const int32_t o = ws_nw_configured_offset();
    if (!g_vorl_freshfix || g_bg2d_host_size != 0 || !widened_native() || ws_disp_w() > kViewMaxWidth || o < 1) return;
    uint64_t cols = 0;
    for (int layer = 0; layer < int(s_bg.layer_count) && layer < 256; ++layer) {
        int32_t sx = 0, sy = 0;
        layer_scroll(layer, &sx, &sy);
        WsView v{};
        ws_bg2d_layer_view(&v, layer);
        // Column 0 sits at the scroll position. With 4 columns revealed on each side and 21 native
        // ones, j runs from -4 to 24, the same 29 columns that psx_ws_bg2d_cols reports, so the
        // native ones are rewritten too.
        for (int32_t j = -ceil16(v.left); j <= ceil16(v.right) + s_bg.native_cols - 1; ++j) {
            const int32_t x = sx + 16 * j;
            // Left of the level start there is no map data; the cells are zeroed so that old tiles
            // in the ring do not show in the revealed columns.
            if (x < 0)
                clear_ring_column(layer, x, sy);
            else if (bg2d_fill_column(layer, x, sy - 16, sx, 1, nullptr, nullptr) != 0)
                ++cols;
        }
    }
    g_vorl_refill_cols = cols;
}

void gpu_ws_vorl_set_freshfix(int on) { g_vorl_freshfix = on ? 1 : 0; }
int gpu_ws_vorl_freshfix_get(void) { return g_vorl_freshfix; }
uint64_t gpu_ws_vorl_refill_cols(void) { return g_vorl_refill_cols; }

// Compares the ring with the map without writing. Covers the native columns alone, skips those
// left of the level, and returns the number of cells checked.
int gpu_ws_vorl_validate(int* bad_out) {
    int checked = 0, bad = 0;
    for (int layer = 0; layer < int(s_bg.layer_count) && layer < 256; ++layer) {
        int32_t sx = 0, sy = 0;
        layer_scroll(layer, &sx, &sy);
        for (int32_t j = 0; j < s_bg.native_cols; ++j) {
            const int32_t x = sx + 16 * j;
            if (x >= 0) bg2d_fill_column(layer, x, sy - 16, sx, 0, &checked, &bad);
        }
    }
    if (bad_out) *bad_out = bad;
    return checked;
}

}  // extern "C"

namespace {
// Per drawing-area top line: the frame (or host generation) its strips were last cleared in.
int64_t s_strip_clear_stamp[512];
// The stamps start as zeros, which would pass for already cleared in frame 0, so the first use
// sets them to -1.
bool s_strip_clear_init = false;
}  // namespace

// Sets the wide view for the packet about to execute, and clears a displayed buffer's margins
// before the first primitive drawn into it. With neither host mode nor a camera address it leaves
// the backend's view as it was.
extern "C" void ws_gp0_packet_view(uint8_t command) {
    if (g_bg2d_host_size == 0 && ws_view_camera_addr == 0) return;
    const gpu_core::GpuRegs& g = gpu_core::g;
    WsView v{};
    ws_view_current(&v);
    const bool narrow_wide = widened_native() && ws_disp_w() <= kViewMaxWidth;
    // GP0 commands 0x20 to 0x7F are the polygons, lines and rectangles; the bounds on the top line
    // also protect the stamp array's index.
    if (command >= 0x20 && command <= 0x7F && narrow_wide && g.draw_area_top >= 0 && g.draw_area_top < 512) {
        bool displayed = false;
        for (int i = 0; i < gpu_core::ws_fb_n; ++i) displayed |= gpu_core::ws_fb_base[i] == g.draw_area_left;
        if (!s_strip_clear_init) {
            std::fill(std::begin(s_strip_clear_stamp), std::end(s_strip_clear_stamp), int64_t(-1));
            s_strip_clear_init = true;
        }
        // Host mode counts passes instead of frames, so the margins are cleared again each time
        // layer 0 begins.
        const int64_t stamp = g_bg2d_host_size != 0 ? int64_t(g_bg2d_host_generation) : now();
        int64_t& seen = s_strip_clear_stamp[g.draw_area_top];
        // The stamp is taken only for a displayed buffer, so drawing elsewhere does not use up the
        // clear.
        if (displayed && seen != stamp) {
            seen = stamp;
            gr_wide_clear_margins(g.draw_area_left, g.draw_area_top, g.draw_area_bottom - g.draw_area_top + 1, 0, 3);
        }
    }
    ws_view_packet(&v);
    const uint32_t src = g.gp0_cmd_source_addr & 0x1FFFFFFFu;
    int side = 0;
    // The left HUD range includes both of its ends, unlike the layer ranges, and a high address of
    // 0 turns it off.
    const bool left_hud = g.gp0_cmd_source_addr != 0xFFFFFFFFu && ws_nw_left_hud_packet_hi != 0 &&
                          src >= ws_nw_left_hud_packet_lo && src <= ws_nw_left_hud_packet_hi;
    // HUD packets get an all-zero view, so neither the background's shift nor its padding moves
    // them.
    if (left_hud || ws_explicit_hud_anchor(&side)) v = WsView{};
    gr_wide_set_view(ws_view_camera_addr != 0 && narrow_wide ? 1 : 0, v.shift, v.pad_left, v.pad_right);
}
