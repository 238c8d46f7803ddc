// The resolution summary the debug commands read: which internal resolution is in force, the
// reference line count with its default, and window sizes that read 0 without a window.
#include <gtest/gtest.h>

#include "host/present/video_state.h"
#include "host/session/parts/debug_endpoints.h"

namespace {

TEST(VideoResolutionInfo, OverrideOrderDefaultsAndNoWindow) {
    struct Case {
        int env, configured, ref_lines, scale;
        int want_lines, want_ref;
    };
    const Case cases[] = {
        {0, 720, 480, 3, 720, 480},  // the configured value when nothing overrides it
        {480, 720, 240, 2, 480, 240},  // the environment override wins
        {0, 0, 0, 1, 0, 240},        // unset reference lines count as 240
        {0, 960, -5, 4, 960, 240},
    };
    ASSERT_EQ(sdl_window, nullptr);
    for (const Case& c : cases) {
        g_video_internal_res_env = c.env;
        g_video_internal_res = c.configured;
        g_video_ref_lines = c.ref_lines;
        g_video_scale = c.scale;
        int v[8];
        for (int& x : v) x = -1;
        psx_video_resolution_info(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
        EXPECT_EQ(v[0], c.want_lines) << c.env << " " << c.configured;
        EXPECT_EQ(v[1], c.want_ref) << c.ref_lines;
        EXPECT_EQ(v[2], c.scale);
        for (int i = 3; i < 8; ++i) EXPECT_EQ(v[i], 0) << "output " << i << " without a window";
    }
    // Every output is optional.
    psx_video_resolution_info(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_video_internal_res_env = g_video_internal_res = g_video_ref_lines = 0;
    g_video_scale = 1;
}

}  // namespace
