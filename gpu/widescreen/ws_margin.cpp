// The per-side margin every hook keys off, and the native-wide widths derived from the aspect.
#include "gpu/gpu.h"
#include "gpu/widescreen/views/local_viewport.h"
#include "gpu/widescreen/ws_state.h"

namespace {

// Turns the configured aspect into pixel widths: the margin per side, the offset of the picture
// inside the wide target and the total width presented. raw_margin is the common source for the
// margin getters, and ws_nw_configured_offset for the native-wide widths. Both start from
// ws_disp_w, which prefers the local viewport layout over the display registers.
constexpr int kNominalWidth = 320;
constexpr int kHalfNominal = 160;

bool outside_local_view() { return ws_local_view_only && !ws_local_view_scope; }

}  // namespace

namespace ws {

// The order of the tests matters: being outside the local view beats even an override, and an
// override of 0 is valid and forces no margin, since only negative values mean unset.
int raw_margin(bool* override_out) {
    if (override_out) *override_out = false;
    if (outside_local_view()) return 0;
    if (ws_margin_override >= 0) {
        if (override_out) *override_out = true;
        return ws_margin_override;
    }
    if (native_wide_wider()) {
        int offset = ws_nw_configured_offset();
        if (ws_view_camera_addr != 0) offset *= 2;
        return offset + ws_cull_guard_pixels;
    }
    // Native-wide never reaches here with a ratio other than 1:1; squash widens gameplay scenes only.
    if (ws_xnum == ws_xden || ws_xnum <= 0 || gpu_ws_present_native_43()) return 0;
    // Rounds to the nearest pixel: a ratio of 3 to 4 gives (160 + 1) / 3 = 53 before the guard is
    // added. The test above keeps the divisor positive.
    return ((ws_xden - ws_xnum) * kHalfNominal + ws_xnum / 2) / ws_xnum + ws_cull_guard_pixels;
}

}  // namespace ws

extern "C" {

int psx_ws_x_margin(void) { return ws::raw_margin(nullptr); }

int psx_ws_activation_margin(void) {
    bool overridden = false;
    const int m = ws::raw_margin(&overridden);
    if (overridden) return m;
    // A margin of 0 stays 0, so the guard pixels alone cannot switch widening on.
    return m <= 0 ? 0 : m + ws_activation_guard_pixels;
}

bool gpu_ws_precise_nclip_enabled(void) { return ws_precise_nclip_cfg && psx_ws_x_margin() > 0; }

int ws_disp_w(void) {
    int half = 0;
    if (ws_local_viewport_cfg && ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) return half;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.width > 0 ? info.width : kNominalWidth;
}

int gpu_ws_display_width(void) { return ws_disp_w(); }

int ws_nw_configured_offset(void) {
    if (!ws::native_wide_wider()) return 0;
    int offset = 0;
    if (ws_local_viewport_cfg && ws_local_viewport_layout(nullptr, nullptr, nullptr, &offset)) return offset;
    const int64_t num = ws_cfg_num, den = ws_cfg_den, w = ws_disp_w();
    // Half of the added width, with 4 * den as the rounding term: 16:9 at 320 pixels gives (12 *
    // 320 + 36) / 72 = 53. The 64-bit operands keep the products from overflowing.
    return static_cast<int>(((3 * num - 4 * den) * w + 4 * den) / (8 * den));
}

int gpu_ws_configured_x_reveal(void) { return ws_nw_configured_offset(); }

// Counts both sides, so an offset of 53 gives 106, and drops to 0 during 4:3 presentation.
int ws_nw_extra(void) { return ws_mode == 2 && !gpu_ws_present_native_43() ? 2 * ws_nw_configured_offset() : 0; }

int ws_native_wide_active(void) { return ws_mode == 2 && !gpu_ws_present_native_43() ? 1 : 0; }

int ws_nw_present_width(void) {
    int wide = 0;
    if (ws_local_viewport_cfg && ws_local_viewport_layout(nullptr, nullptr, &wide, nullptr)) return wide;
    const int w = ws_disp_w();
    return ws_mode == 2 && !gpu_ws_present_native_43() ? w + 2 * ws_nw_configured_offset() : w;
}

}  // extern "C"
