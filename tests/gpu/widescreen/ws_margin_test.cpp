// Margins, widths and the projection refresh: the numbers every widening hook keys off.
#include <string>

#include "core/fntrace.h"
#include "gte/gte.h"
#include "host/present/video_state.h"
#include "ws_fixture.h"

namespace {

// Pins down the numbers that widening produces: the margin on each side, the squash ratio, the
// native-wide widths and the mode chosen from the user's aspect. WsMargin tests push settings in
// through the gpu_ws setters and read the results from the margin functions or the engine's
// globals. In these tests mode 0 is off, mode 1 squashes and mode 2 is native-wide. WsRefresh
// tests start one step earlier, at the video aspect globals, and check which mode and GTE factor
// the projection refresh derives from them. A row of the margin table holds one full set of inputs
// and the margin expected from it.
struct MarginCase {
    const char* name;
    int num, den, mode;
    bool widened;      // the scene decision says widened
    int guard;         // cull guard pixels
    bool view_camera;  // a native-wide view camera configured
    int override_px;
    int margin;
};

class WsMargin : public WsEngine {};

TEST_F(WsMargin, MarginFollowsModeAspectSceneAndGuards) {
    const MarginCase cases[] = {
        {"4:3 off", 4, 3, 0, true, 0, false, -1, 0},
        {"16:9 squash", 16, 9, 1, true, 0, false, -1, 53},
        {"16:9 squash + guard", 16, 9, 1, true, 7, false, -1, 60},
        {"16:9 squash, 4:3 scene", 16, 9, 1, false, 7, false, -1, 0},
        {"21:9 squash", 21, 9, 1, true, 0, false, -1, 120},
        {"16:9 native-wide", 16, 9, 2, true, 0, false, -1, 53},
        {"16:9 native-wide, 4:3 scene keeps it", 16, 9, 2, false, 0, false, -1, 53},
        {"16:9 native-wide with view camera", 16, 9, 2, true, 0, true, -1, 106},
        {"native-wide camera + guard", 16, 9, 2, true, 4, true, -1, 110},
        {"override 0 is not the computed margin", 16, 9, 1, true, 7, false, 0, 0},
        {"override 12", 16, 9, 2, true, 7, false, 12, 12},
        {"native-wide at 4:3", 4, 3, 2, true, 0, false, -1, 0},
    };
    for (const MarginCase& c : cases) {
        // A row sets the view anchor only if it needs one, so the fixture is set up again per row
        // instead of letting the settings of the row before carry over.
        SetUp();
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        gpu_ws_set_full_2d(c.widened);
        gpu_ws_set_cull_guard_pixels(c.guard);
        if (c.view_camera) gpu_ws_set_view_anchor(0x80010000u, 0x80010002u, 0x80010004u, 0x80010006u);
        gpu_ws_set_margin_override(c.override_px);
        // At 16:9 the 320-pixel display aims at 427 pixels, and the extra 107 halved gives 53. At
        // 21:9 the target is 560, so 240 / 2 = 120. A view camera doubles the native-wide margin
        // to 106 before the guard is added, and an override replaces the whole sum, guard
        // included.
        EXPECT_EQ(psx_ws_x_margin(), c.margin) << c.name;
    }
}

TEST_F(WsMargin, SquashRatioReducedByGreatestCommonDivisor) {
    const struct {
        int num, den, mode, xnum, xden, cfg_num, cfg_den;
    } cases[] = {
        {16, 9, 1, 3, 4, 16, 9}, {21, 9, 1, 4, 7, 21, 9}, {4, 3, 1, 1, 1, 4, 3},
        {16, 9, 2, 1, 1, 16, 9}, {0, 0, 1, 1, 1, 4, 3},  {-16, 9, 1, 1, 1, 4, 3},
    };
    // The ratio is 4:3 divided by the configured aspect: 16:9 gives 36/48, reduced by 12 to 3/4,
    // and 21:9 gives 36/63, reduced by 9 to 4/7. Native-wide does not squash and keeps 1/1, while
    // a zero or negative aspect falls back to 4:3.
    for (const auto& c : cases) {
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_xnum, c.xnum) << c.num << ":" << c.den;
        EXPECT_EQ(ws_xden, c.xden) << c.num << ":" << c.den;
        EXPECT_EQ(ws_cfg_num, c.cfg_num);
        EXPECT_EQ(ws_cfg_den, c.cfg_den);
    }
}

TEST_F(WsMargin, OverrideMinusOneRestoresTheComputedMargin) {
    widened(16, 9, 1);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    // Since 0 is a valid override that means no margin, -1 has to be the value that means none is
    // set.
    gpu_ws_set_margin_override(-1);
    EXPECT_EQ(psx_ws_x_margin(), 53);
}

TEST_F(WsMargin, GuardsClampTo256AndZero) {
    widened(16, 9, 1);
    // The setter returns the 300 it was given, so the cap of 256 can be seen only in the margin. A
    // negative guard is different: the setter already returns 0 for it.
    EXPECT_EQ(gpu_ws_set_cull_guard_pixels(300), 300);
    EXPECT_EQ(psx_ws_x_margin(), 53 + 256);
    EXPECT_EQ(gpu_ws_set_cull_guard_pixels(-5), 0);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    // The cull guard is back at 0 here, so the 256 on top of 53 comes from the activation guard
    // alone.
    gpu_ws_set_activation_guard_pixels(300);
    EXPECT_EQ(psx_ws_activation_margin(), 53 + 256);
}

TEST_F(WsMargin, ActivationMarginAddsItsGuardOnlyToAPositiveMargin) {
    gpu_ws_set_activation_guard_pixels(9);
    EXPECT_EQ(psx_ws_activation_margin(), 0) << "4:3 has no activation margin";
    widened(16, 9, 1);
    EXPECT_EQ(psx_ws_activation_margin(), 53 + 9);
    // The activation guard is still 9, yet the result is 20 and not 29, because an override skips
    // the guard.
    gpu_ws_set_margin_override(20);
    EXPECT_EQ(psx_ws_activation_margin(), 20) << "an override is taken as it is";
}

TEST_F(WsMargin, LocalViewOnlyWidensInsideTheLocalViewScope) {
    widened(16, 9, 1);
    gpu_ws_set_local_view_only(1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_set_margin_override(30);
    EXPECT_EQ(psx_ws_x_margin(), 0) << "outside the scope even an override is 0";
    // The override set while the scope was closed has been kept, and it takes effect as soon as
    // the scope opens.
    gpu_ws_set_local_view_scope(1);
    EXPECT_EQ(psx_ws_x_margin(), 30);
}

TEST_F(WsMargin, NativeWideWidthsAtSixteenNine) {
    widened(16, 9, 2);
    EXPECT_EQ(ws_nw_configured_offset(), 53);
    // The extra width is twice the whole offset, 2 * 53 = 106, and not the 107 left by the
    // 427-pixel target. This keeps both strips equal and gives 320 + 106 = 426.
    EXPECT_EQ(ws_nw_extra(), 106);
    EXPECT_EQ(ws_nw_present_width(), 426);
    EXPECT_EQ(ws_native_wide_active(), 1);
    gpu_ws_set_full_2d(0);  // a 4:3 scene: the surface is presented at the display width
    EXPECT_EQ(ws_nw_extra(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
    EXPECT_EQ(ws_native_wide_active(), 0);
    EXPECT_EQ(ws_nw_configured_offset(), 53) << "the offset itself does not follow the scene";
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_nw_configured_offset(), 0) << "squash reveals nothing";
}

TEST_F(WsMargin, GameplayGateKeepsSixteenValues) {
    // The list is longer than the gate can hold. The first 16 values are kept, so the last slot
    // holds 100 + 15 = 115 and the values from 116 up are dropped.
    uint32_t values[20];
    for (uint32_t i = 0; i < 20; ++i) values[i] = 100 + i;
    EXPECT_EQ(gpu_ws_set_gameplay_state_gate(0x80001000u, values, 20), 16);
    EXPECT_EQ(ws_gameplay_state_value_count, 16);
    EXPECT_EQ(ws_gameplay_state_values[15], 115u);
}

// Prepares the globals that the projection refresh reads and writes: the game counts as started,
// nothing is engaged yet and the projection mode is -1. TearDown also has to undo the GTE's
// display aspect, because the refresh changes the GTE as well as the GPU side.
class WsRefresh : public WsEngine {
protected:
    void SetUp() override {
        WsEngine::SetUp();
        fntrace_set_game_started(1);
        g_ws_engaged = 0;
        g_ws_projection_mode = -1;
        g_ws_native_wide = 0;
    }
    void TearDown() override {
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        g_ws_native_wide = 0;
        g_ws_engaged = 0;
        gte_set_display_aspect(4, 3);
        fntrace_set_game_started(0);
    }
};

TEST_F(WsRefresh, AspectAndNativeWideWishPickTheMode) {
    const struct {
        int num, den, native_wide, mode, gte_num, gte_den;
    } cases[] = {
        {4, 3, 0, 0, 1, 1},
        {16, 9, 0, 1, 3, 4},
        {16, 9, 1, 2, 1, 1},
        {4, 3, 1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        g_video_aspect_num = c.num;
        g_video_aspect_den = c.den;
        // No refresh is called in this loop, so the setter itself has to bring the mode and the
        // GTE factor up to date with the aspect globals written just before. The wish for
        // native-wide has no effect at 4:3, where the mode stays 0.
        psx_ws_set_native_wide(c.native_wide);
        EXPECT_EQ(ws_mode, c.mode) << c.num << ":" << c.den << " nw " << c.native_wide;
        int n = 0, d = 0;
        gte_get_display_aspect_factor(&n, &d);
        // Cross-multiplying compares the ratios, so an unreduced factor such as 6/8 would still
        // match 3/4: 6 * 4 = 8 * 3.
        EXPECT_EQ(n * c.gte_den, d * c.gte_num) << "GTE squash at " << c.num << ":" << c.den;
    }
}

TEST_F(WsRefresh, HeldAtFourThreeUntilTheGameStarts) {
    fntrace_set_game_started(0);
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    refresh_widescreen_projection();
    // Engaged is set even though the mode is held at 0. The flag therefore says that a refresh has
    // run, not that the picture is wide.
    EXPECT_EQ(g_ws_engaged, 1);
    EXPECT_EQ(ws_mode, 0);
    refresh_widescreen_projection();
    EXPECT_EQ(ws_mode, 0) << "still held";
    fntrace_set_game_started(1);
    g_ws_engaged = 0;  // the presenter's release at game entry
    // Both values go back to what SetUp gave them, so the next refresh works out the mode afresh
    // now that the game has started.
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
    EXPECT_EQ(ws_mode, 1);
    EXPECT_EQ(ws_xnum, 3);
    EXPECT_EQ(ws_xden, 4);
}

}  // namespace
