// A widescreen engine at rest: GPU reset with a 320-wide display, engine off, every switch and
// guard cleared, the frame counter at a known frame.
#pragma once

#include <gtest/gtest.h>

#include "core/hooks/frame_hooks.h"
#include "gpu/gpu.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/sites/sites.h"
#include "gpu/widescreen/ws_debug_record.h"
#include "gpu/widescreen/ws_state.h"

class WsEngine : public ::testing::Test {
protected:
    void SetUp() override {
        s_frame_count = 5000;
        gpu_init();
        gpu_write_gp1(0x08000001u);  // 320 pixels wide
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        ASSERT_EQ(info.width, 320);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_cull_guard_pixels(0);
        gpu_ws_set_activation_guard_pixels(0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_gte_game_mode(0);
        gpu_ws_set_local_view_only(0);
        gpu_ws_set_local_view_scope(0);
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        gpu_ws_set_native_scene_predicate(nullptr);
        psx_mod_set_world_scene_predicate(nullptr);
        psx_mod_set_retained_scene_predicate(nullptr);
    }

    // Squash or native-wide at num:den with the scene widened (the whole game counted as 2D).
    static void widened(int num, int den, int mode) {
        gpu_ws_configure(num, den, 0, 0, mode);
        gpu_ws_set_full_2d(1);
    }
};
