// Views from the game's camera: near a level's end there is nothing to reveal on that side, so the
// reveal moves to the other side and the picture shifts; a level narrower than the wide picture is
// padded on both sides.
#include "gpu/widescreen/views/views.h"

#include <algorithm>

#include "gpu/gpu_internal.h"
#include "gpu/gr_backend.h"
#include "gpu/widescreen/ws_state.h"

namespace {

constexpr int kViewMaxWidth = 384;
constexpr uint32_t kArenaRecord = 32;
constexpr uint32_t kArenaMarker = 0x4B514247u;  // "KQBG", first character in the top byte

WsView ws_view{};
int64_t ws_view_frame = -1;
bool ws_view_bounds_override = false;
int32_t ws_view_bounds_min = 0, ws_view_bounds_max = 0;

}  // namespace

bool ws::views_kept() {
    return ws_view_camera_addr && ws_view_min_addr && ws_view_max_addr && ws_view_active_addr && ws_mode == 2 &&
           !gpu_ws_present_native_43() && ws_disp_w() <= kViewMaxWidth;
}

namespace {

WsView centred() {
    const int o = ws_mode == 2 && !gpu_ws_present_native_43() ? ws_nw_configured_offset() : 0;
    return WsView{o, o, 0, 0, 0};
}

uint8_t guest_byte(uint32_t address) { return uint8_t(ws::guest_word(address & ~3u) >> (8 * (address & 3u))); }

}  // namespace

extern "C" {

void ws_view_sample(void) {
    const int32_t o = ws_nw_configured_offset();
    const int32_t c = int16_t(ws::guest_half(ws_view_camera_addr));
    const int32_t lo = ws_view_bounds_override ? ws_view_bounds_min : int16_t(ws::guest_half(ws_view_min_addr));
    const int32_t hi = ws_view_bounds_override ? ws_view_bounds_max : int16_t(ws::guest_half(ws_view_max_addr));
    WsView v{o, o, 0, 0, 0};
    if (!(c < lo || c > hi || hi < lo || o < 1) && guest_byte(ws_view_active_addr) != 0) {
        const int32_t d = c - lo;
        v.right = std::min(hi - c, 2 * o - std::min(d, o));
        const int32_t t = 2 * o - v.right;
        v.left = std::min(d, t);
        v.pad_left = (t - v.left) / 2;
        v.pad_right = t - v.left - v.pad_left;
        v.shift = v.left + v.pad_left - o;
    }
    ws_view = v;
    ws_view_frame = ws::frame();
}

void ws_view_current(WsView* out) {
    if (!out) return;
    if (!ws::views_kept()) {
        *out = centred();
        return;
    }
    // Without a layer or column hook to sample it, the first use in a frame does.
    if (ws_view_frame != int64_t(ws::frame())) ws_view_sample();
    *out = ws_view;
}

int gpu_ws_set_view_bounds_override(int on, int32_t min, int32_t max) {
    ws_view_bounds_override = on && max >= min;
    ws_view_bounds_min = min;
    ws_view_bounds_max = max;
    return ws_view_bounds_override ? 1 : 0;
}

void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active) {
    ws_view_camera_addr = camera;
    ws_view_min_addr = min;
    ws_view_max_addr = max;
    ws_view_active_addr = active;
    ws_view_bounds_override = false;
    ws_view = WsView{};
    ws_view_frame = -1;
    gr_wide_set_view(0, 0, 0, 0);
}

void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size) {
    const bool usable = (base & (kArenaRecord - 1)) == 0 && size >= kArenaRecord;
    g_bg2d_host_base = usable ? base & 0x1FFFFFFFu : 0;
    g_bg2d_host_size = usable ? size : 0;
}

uint32_t ws_bg2d_host_packet(void) {
    if (g_bg2d_host_size == 0) return 0;
    const uint32_t src = gpu_core::g.gp0_cmd_source_addr;
    if (src == 0xFFFFFFFFu) return 0;
    const uint32_t record = (src - 4) & 0x1FFFFFFFu;
    if (record < g_bg2d_host_base || record - g_bg2d_host_base >= g_bg2d_host_size ||
        (record - g_bg2d_host_base) % kArenaRecord != 0)
        return 0;
    const uint32_t marker = ws::guest_word(record + 28) & 0x7FFFFFFFu;
    return marker == (kArenaMarker & 0x7FFFFFFFu) || marker == ((kArenaMarker + 1) & 0x7FFFFFFFu) ? record : 0;
}

}  // extern "C"
