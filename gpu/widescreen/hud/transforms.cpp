// HUD and UI transforms at GP0 time. Squash: 2D elements are squashed by xnum/xden towards an
// anchor (a screen edge or the centre) so that the presenter's stretch gives them back their
// shape. Native-wide: elements keep their size and move by the offset to the wide picture's edges.
#include <cstdlib>

#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen/hud/hud.h"
#include "gpu/widescreen/views/local_viewport.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/sites/tags.h"
#include "gpu/widescreen/hud/ui_prepass.h"

namespace {

// Divides to the nearest integer with halves going away from zero: 5/2 gives 3 and -5/2 gives -3.
// Points mirrored about an anchor therefore stay mirrored after the squash.
int64_t div_round(int64_t a, int64_t b) {
    if (b < 0) a = -a, b = -b;
    return a >= 0 ? (a + b / 2) / b : (a - b / 2) / b;
}

// Scales the distance to the anchor and leaves the anchor itself in place. At 3/4 about 320, x =
// 300 is 20 to the left, becomes 15 to the left and lands on 305.
int32_t squash_about(int32_t x, int32_t anchor) {
    return int32_t(anchor + div_round(int64_t(x - anchor) * ws_xnum, ws_xden));
}

// At 3/4 a width of 10 gives (30 + 2) / 4 = 8. The floor of 1 keeps thin elements visible and
// keeps the result apart from the 0 by which ws_sprt_fixed_transform reports "unchanged".
int squash_width(int width) {
    const int w = int((int64_t(width) * ws_xnum + ws_xden / 2) / ws_xden);
    return w < 1 ? 1 : w;
}

// The gate for every squash here. Equal terms would change nothing, and a positive ws_xden is what
// lets the divisions above run.
bool squash_widened() { return ws_mode == 1 && ws_xnum != ws_xden && ws_xden > 0 && !gpu_ws_present_native_43(); }

int display_height() {
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    return di.height > 0 ? di.height : 240;
}

// All ones marks a command without a source address; such a command cannot be matched to a tag or
// a pre-pass item.
bool has_source() { return gpu_core::g.gp0_cmd_source_addr != 0xFFFFFFFFu; }

int sign(int v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The executing command: its packet key and its words, as the pre-pass matches them.
bool executing_words(uint32_t* key, const uint32_t** words, uint32_t* count) {
    // words points into the live command buffer, not at a copy, so it is good only while this
    // command executes.
    if (!has_source() || ws_ui_prepass_item_count() == 0) return false;
    const gpu_core::GpuRegs& g = gpu_core::g;
    const int n = gp0_command_word_count(uint8_t(g.gp0_cmd_buf[0] >> 24));
    if (n <= 0) return false;
    *key = ws_packet_key(g.gp0_cmd_source_addr);
    *words = g.gp0_cmd_buf;
    *count = uint32_t(n);
    return true;
}

// The UI pre-pass's anchor of the executing command.
bool prepass_anchor(int32_t* anchor_out) {
    uint32_t key = 0, count = 0;
    const uint32_t* words = nullptr;
    // The look-up compares the command's words too. If they differ from those the pre-pass read,
    // it drops all its items, and later commands of the list find no anchor either.
    return executing_words(&key, &words, &count) && ws_ui_prepass_anchor(key, words, count, anchor_out) != 0;
}

// While a shared UI item is drawn twice in a vertical split: the first copy goes a quarter of the
// width to the left (the left half's centre), the second a quarter to the right.
int32_t shared_delta() {
    // A negative copy number means no shared item is being drawn. With W = 320, copy 0 gives 80 -
    // 160 = -80 and copy 1 gives 240 - 160 = 80.
    if (ws_shared_ui_copy < 0) return 0;
    const int W = ws_disp_w();
    return (ws_shared_ui_copy == 1 ? 3 * W : W) / 4 - W / 2;
}

// The native-wide offset when HUD elements move: native-wide, the scene widened, an offset.
int nw_hud_offset() {
    if (ws_mode != 2 || gpu_ws_present_native_43()) return 0;
    const int off = ws_nw_configured_offset();
    return off >= 1 ? off : 0;
}

// Needs n of at least 1, as xs[0] seeds both ends.
void extent(const int32_t* xs, int n, int32_t* lo, int32_t* hi) {
    *lo = *hi = xs[0];
    for (int i = 1; i < n; ++i) {
        *lo = xs[i] < *lo ? xs[i] : *lo;
        *hi = xs[i] > *hi ? xs[i] : *hi;
    }
}

}  // namespace

extern "C" {

int ws_ui_anchor_for_bounds(int x, int width, int W) {
    // Six times the element's centre, so the thirds can be compared without fractions: centre <
    // W/3 becomes c6 < 2W. With W = 320, x = 90 and width 20 give 600 < 640, the left edge. A
    // centre exactly on a third counts as middle.
    const int64_t c6 = 6 * int64_t(x) + 3 * int64_t(width);
    if (c6 < 2 * int64_t(W)) return 0;
    if (c6 > 4 * int64_t(W)) return W;
    return W / 2;
}

int ws_tagged_anchor(int32_t* anchor_out) {
    if (!squash_widened() || !has_source()) return 0;
    int side = 0;
    // An explicit side wins over the tag. ws_projection_hud_anchor accepts just the commands that
    // do have one, so the two never both answer for the same command.
    if (ws_explicit_hud_anchor(&side)) return 0;
    return ws_tag_anchor_lookup(anchor_out);
}

int ws_projection_hud_anchor(int32_t* anchor_out) {
    if (!squash_widened()) return 0;
    int side = 0;
    if (!ws_explicit_hud_anchor(&side)) return 0;
    const int base = ws_disp_x(), W = ws_disp_w();
    *anchor_out = side < 0 ? base : side > 0 ? base + W : base + W / 2;
    return 1;
}

// Accepts the four vertices in any order, provided each sits on a different corner of their
// bounding box. A quad of zero width or height fails, because two vertices then fall on the same
// corner.
int ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys) {
    int32_t x0, x1, y0, y1;
    extent(xs, 4, &x0, &x1);
    extent(ys, 4, &y0, &y1);
    bool seen[4] = {false, false, false, false};
    for (int i = 0; i < 4; ++i) {
        if ((xs[i] != x0 && xs[i] != x1) || (ys[i] != y0 && ys[i] != y1)) return 0;
        // Bit 0 is the right edge and bit 1 the bottom one: (0,0), (8,0), (0,8), (8,8) give 0, 1,
        // 2, 3.
        const int corner = (xs[i] == x1 ? 1 : 0) | (ys[i] == y1 ? 2 : 0);
        if (seen[corner]) return 0;
        seen[corner] = true;
    }
    return 1;
}

// Returns the squashed width, or 0 when the sprite is left alone. The tag is asked first, then the
// pre-pass, and the screen-thirds rule is the last resort, used only with ws_hud_sprt set.
int ws_sprt_fixed_transform(int* x, int* y, int size, int* height) {
    (void)y;
    (void)height;
    if (!squash_widened()) return 0;
    int32_t a = 0;
    if (ws_tagged_anchor(&a)) {
        *x = squash_about(*x, a);
        return squash_width(size);
    }
    if (prepass_anchor(&a)) {
        *x = squash_about(*x, a) + shared_delta();
        return squash_width(size);
    }
    if (!ws_hud_sprt) return 0;
    const int base = ws_disp_x(), W = ws_disp_w();
    // The rule works from the display's left edge, so base is taken off the position and added
    // back to the anchor.
    a = base + ws_ui_anchor_for_bounds(*x - base, size, W);
    *x = squash_about(*x, a);
    return squash_width(size);
}

int ws_rect_transform(int32_t* x, int32_t* y, int* w, int* h, int textured) {
    if (!squash_widened()) return 0;
    WsScreenTagView tag{};
    if (ws_screen_tag_lookup(&tag)) {
        // Both edges are squashed and the width is their difference, so neighbours stay joined: at
        // 3/4 about 0, [10,20) and [20,30) become [8,15) and [15,23). The right edge must be
        // computed before *x is overwritten.
        const int32_t right = squash_about(*x + *w, tag.anchor);
        *x = squash_about(*x, tag.anchor);
        *w = right - *x < 1 ? 1 : right - *x;
        return 1;
    }
    int32_t a = 0;
    const bool projection = ws_projection_hud_anchor(&a);
    if (projection || prepass_anchor(&a)) {
        const int32_t right = squash_about(*x + *w, a);
        *x = squash_about(*x, a);
        *w = right - *x < 1 ? 1 : right - *x;
        // Only pre-pass items can be shared between the halves of a split, so a projection anchor
        // takes no copy offset.
        if (!projection) *x += shared_delta();
        return 1;
    }
    // Untextured rectangles move only by a tag, a projection anchor or a pre-pass item, never by
    // the screen-thirds rule.
    if (!textured) return 0;
    // A rectangle covering the whole screen is a backdrop, never UI.
    const int base = ws_disp_x(), W = ws_disp_w(), H = display_height();
    if (*x <= base && *x + *w >= base + W && *y <= 0 && *y + *h >= H) return 0;
    // A working copy, so *x changes only when the transform reports a width.
    int32_t sx = *x;
    const int nw = ws_sprt_fixed_transform(&sx, y, *w, h);
    if (nw <= 0) return 0;
    *x = sx;
    *w = nw;
    return 1;
}

void ws_auto_ui_transform_part(int32_t* xs, int32_t* ys, int count) {
    (void)ys;
    int32_t a = 0;
    // The pre-pass is asked before the projection anchor here, the reverse of ws_rect_transform.
    if (squash_widened() && prepass_anchor(&a)) {
        const int32_t delta = shared_delta();
        for (int i = 0; i < count; ++i) xs[i] = squash_about(xs[i], a) + delta;
        return;
    }
    if (ws_projection_hud_anchor(&a))
        for (int i = 0; i < count; ++i) xs[i] = squash_about(xs[i], a);
}

void ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys) {
    if (!ws_axis_aligned_quad(xs, ys)) return ws_auto_ui_transform_part(xs, ys, 4);
    int32_t x0, x1, y0, y1;
    extent(xs, 4, &x0, &x1);
    extent(ys, 4, &y0, &y1);
    const int base = ws_disp_x(), W = ws_disp_w(), H = display_height();
    const bool whole = x0 <= base && x1 >= base + W && y0 <= 0 && y1 >= H;
    // The same limits as the pre-pass has for oversized elements: on a 320x240 display, wider than
    // 160 and also taller than 60. Quads that are not axis-aligned skip this test.
    const bool large = x1 - x0 > W / 2 && y1 - y0 > H / 4;
    if (whole || large) return;
    ws_auto_ui_transform_part(xs, ys, 4);
}

void ws_screen_transform_quad(int32_t* xs, int32_t* ys) {
    (void)ys;
    if (!squash_widened()) return;
    WsScreenTagView t{};
    if (!ws_screen_tag_lookup(&t)) return;
    // A non-empty stretch range maps x linearly, with x0 and x1 each squashed about its own
    // anchor. If x0 = 0 is anchored at 0 and x1 = 320 at 320, both ends stay put and the span
    // still fills the width. The condition also keeps the divisor positive.
    if (t.stretch_x0 < t.stretch_x1) {
        const int64_t e = squash_about(t.stretch_x0, t.stretch_target);
        const int64_t r = squash_about(t.stretch_x1, t.stretch_value);
        for (int i = 0; i < 4; ++i)
            xs[i] = int32_t(e + div_round((int64_t(xs[i]) - t.stretch_x0) * (r - e), int64_t(t.stretch_x1) - t.stretch_x0));
        return;
    }
    for (int i = 0; i < 4; ++i) xs[i] = squash_about(xs[i], t.anchor);
}

int ws_gp0_shared_ui_item(uint8_t command) {
    // Rectangles, flat quads and shaded quads; triangles and lines are never drawn twice.
    const bool shape = (command >= 0x60 && command <= 0x7F) || (command >= 0x28 && command <= 0x2F) ||
                       (command >= 0x38 && command <= 0x3F);
    if (!shape || ws_mode == 2 || !ws_local_viewport_cfg || !ws_vertical_split_seen()) return 0;
    if (ws_local_viewport_gate_set() && !ws_local_viewport_gate_matches()) return 0;
    if (!squash_widened() || psx_ws_prim_is_tagged()) return 0;
    uint32_t key = 0, count = 0;
    const uint32_t* words = nullptr;
    return executing_words(&key, &words, &count) && ws_ui_prepass_shared(key, words, count) ? 1 : 0;
}

// Returns the signed distance to move, 0 for staying put. A given side decides first; without one,
// the packet must lie in the configured range or ws_nw_hud_corners must be on, and then the
// screen-thirds rule picks the side.
int ws_nw_hud_shift(int x, int width) {
    const int off = nw_hud_offset();
    if (off == 0) return 0;
    if (g_bg2d_host_size != 0 && ws_tagged_world_primitive()) return 0;
    int side = 0;
    if (ws_role_hud_side(&side)) return side * off;
    if (ws_explicit_hud_anchor(&side)) return sign(side) * off;
    // Drops the segment bits, so 0x80012340 and 0x00012340 compare as the same RAM. Both ends of
    // the range are inclusive, and an upper end of 0 turns it off.
    const uint32_t src = gpu_core::g.gp0_cmd_source_addr & 0x1FFFFFFFu;
    const bool hud_packet = has_source() && ws_nw_left_hud_packet_hi != 0 && src >= ws_nw_left_hud_packet_lo &&
                            src <= ws_nw_left_hud_packet_hi;
    if (!hud_packet && !ws_nw_hud_corners) return 0;
    if (ws_anchor_addr != 0 && !ws_nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
    const int base = ws_disp_x(), W = ws_disp_w();
    const int a = ws_ui_anchor_for_bounds(x - base, width, W);
    return a == 0 ? -off : a == W ? off : 0;
}

void ws_nw_hud_shift_vertices(int32_t* xs, int count) {
    const int off = nw_hud_offset();
    if (off == 0 || count < 2 || count > 4) return;
    int side = 0;
    int shift;
    if (ws_explicit_hud_anchor(&side)) {
        shift = sign(side) * off;
    } else {
        if (ws_anchor_addr != 0) return;
        int32_t lo, hi;
        extent(xs, count, &lo, &hi);
        // One shift, taken from the bounds of the whole primitive, goes to every vertex; deciding
        // per vertex could pull a shape apart at a third.
        shift = ws_nw_hud_shift(lo, hi - lo);
    }
    for (int i = 0; i < count; ++i) xs[i] += shift;
}

}  // extern "C"
