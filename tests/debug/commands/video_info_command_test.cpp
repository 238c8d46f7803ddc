// "video_info" over a real loopback socket: the resolution settings in force, the software
// backend's scale and the display area, with the OpenGL fields at 0 when no OpenGL raster exists.
#include <gtest/gtest.h>

#include "../server_client.h"
#include "gpu/gr_backend.h"
#include "host/present/video_state.h"

namespace {

using VideoInfo = server_client::ServerFixture;

TEST_F(VideoInfo, ReportsSettingsScaleAndDisplayInOrder) {
    g_video_internal_res = 720;
    g_video_internal_res_env = 0;
    g_video_ref_lines = 0;
    g_video_scale = 3;
    const char* keys =
        "['id','ok','dynamic','level','floor','alloc_scale','backend','preset','reference_lines','requested_scale',"
        "'effective_scale','texture_filter','internal_lines','gl','gl_max_dim','gl_max_scale','gl_swap_interval',"
        "'gl_clamp_reason','gl_alloc_retries','gl_budget_mib','fbo_w','fbo_h','hidpi_window','window_w','window_h',"
        "'drawable_w','drawable_h','display_x','display_y','display_w','display_h','hr_scale','windowed',"
        "'hires_window_x','hires_window_w','hires_fbo_w','hires_fbo_h','hires_window_grows','hires_window_tiles',"
        "'hires_window_mib']";
    const std::vector<server_client::JsonCase> cases = {
        {"{\"cmd\":\"video_info\",\"id\":1}",
         std::string("list(d)==") + keys +
             " and d[\"preset\"]==720 and d[\"reference_lines\"]==240 and d[\"requested_scale\"]==3 and d[\"gl\"]==0 and "
             "d[\"alloc_scale\"]==0 and d[\"backend\"]==\"software\" and d[\"window_w\"]==0 and "
             "d[\"internal_lines\"]==d[\"display_h\"]*max(d[\"effective_scale\"],1)"},
        // Arguments are not read: junk still gets the full report.
        {"{\"cmd\":\"video_info\",\"id\":2,\"scale\":\"-99999999999999999999\"}", "d[\"ok\"] is True and d[\"id\"]==2 and len(d)==40"},
    };
    server_client::expect_json(cases, "video_info");
    g_video_internal_res = g_video_ref_lines = 0;
    g_video_scale = 1;
}

}  // namespace
