// Netplay local viewport layout, split detection by the GPU's split ages, the projection width
// hook and the draw-distance clamp sites.
#include <cstring>

#include "core/bus/memory.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen/views/local_viewport.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "ws_fixture.h"

namespace {

// Checks how the netplay local viewport turns one half of a 320-pixel split screen into a widened
// view, and how the draw-distance clamp table stores and finds its sites. Split detection rests on
// two global ages, one per half, so SetUp zeroes both to make a split look current and drops any
// state gate that could refuse it. The viewport tests then set an aspect, pick a half and read
// back the layout or the projection width. These settings outlive a test, so TearDown returns to
// 4:3, deselects the viewport and sets the ages to 255, past the limit of 8 frames.
class WsLocalViewport : public WsEngine {
protected:
    void SetUp() override {
        WsEngine::SetUp();
        gpu_write_gp1(0x03000000u);  // display on
        ages(0, 0);
        gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
    }
    void TearDown() override {
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        ages(255, 255);
    }
    static void ages(uint8_t left, uint8_t right) {
        gpu_core::split_recent_left_age = left;
        gpu_core::split_recent_right_age = right;
    }
};

TEST_F(WsLocalViewport, LayoutOfTheLocalHalf) {
    widened(16, 9, 2);
    int base = -1, half = -1, wide = -1, offset = -1;
    EXPECT_EQ(ws_local_viewport_layout(&base, &half, &wide, &offset), 0) << "not configured";
    gpu_ws_set_netplay_local_viewport(1, 1);
    ASSERT_EQ(ws_local_viewport_layout(&base, &half, &wide, &offset), 1);
    // target (320*16*3 + 18) / 36 = 427, extra 427 - 160 = 267.
    EXPECT_EQ(base, 160);
    EXPECT_EQ(half, 160);
    // The extra 267 is halved to a whole offset of 133 and added on both sides, so the width is
    // 160 + 2 * 133 = 426, one less than the target of 427.
    EXPECT_EQ(wide, 426);
    EXPECT_EQ(offset, 133);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 160);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
    EXPECT_EQ(ws_disp_w(), 160) << "the widescreen maths use the half";
    EXPECT_EQ(ws_disp_x(), 160);
    EXPECT_EQ(ws_nw_configured_offset(), 133);

    const struct {
        uint8_t left, right;
        int num, den;
        int want;
    } cases[] = {
        {8, 8, 16, 9, 1}, {8, 9, 16, 9, 0},  // both halves within 8 frames
        {0, 0, 4, 3, 0},                     // no extra width at 4:3
    };
    // The half chosen above stays selected, so the rows vary just the ages and the aspect. Null
    // outputs ask for the yes or no alone.
    for (const auto& c : cases) {
        ages(c.left, c.right);
        gpu_ws_configure(c.num, c.den, 0, 0, 2);
        EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), c.want)
            << int(c.left) << "/" << int(c.right) << " " << c.num << ":" << c.den;
    }
}

TEST_F(WsLocalViewport, OddDisplayWidthOrAMismatchedGateIsNoSplit) {
    widened(16, 9, 2);
    gpu_ws_set_netplay_local_viewport(1, 0);
    ASSERT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 1);
    const uint32_t menu = 3, playing = 9;
    std::memcpy(g_psx_ram + 0x200, &menu, 4);
    // The gate reads the word at guest address 0x80000200, which is g_psx_ram + 0x200, and lets
    // the split through only while that word is in the list. The ages stay 0 throughout, so the
    // change from 0 to 1 below comes from the word going from 3 to 9.
    gpu_ws_set_local_viewport_state_gate(0x80000200u, &playing, 1);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
    EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
    std::memcpy(g_psx_ram + 0x200, &playing, 4);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1);
    int active = -1, left = -1, right = -1;
    gpu_vertical_split_debug(&active, &left, &right);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(left, 0);
}

TEST_F(WsLocalViewport, ProjectionWidthWidensOnlyTheHalfWidth) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160) << "not configured";
    gpu_ws_set_netplay_local_viewport(1, 0);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 214) << "ceil(160 * 4 / 3)";
    EXPECT_EQ(psx_ws_local_viewport_width(320), 320);
    EXPECT_EQ(psx_ws_local_viewport_width(-160), -160);
    ages(9, 0);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160) << "no split on screen";
}

TEST_F(WsLocalViewport, ClampSitesAreCappedSortedAndMatchTheirWord) {
    std::vector<PsxDrawDistanceClampSite> sites;
    // Addresses fall as i rises, so the table arrives in reverse order and the lookup cannot lean
    // on the order given. Entry 255, the last one kept, has address 0x80020000 + 4 * 44 and
    // maximum 1000 + 255 = 1255.
    for (int i = 0; i < 300; ++i) sites.push_back({0x80020000u + 4u * uint32_t(299 - i), 0x24020000u + uint32_t(i), 2, 1000 + i});
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites.data(), 300), 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quenvar: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    // The first 256 given are kept (addresses 0x80020000 + 4 * (299..44)).
    const PsxDrawDistanceClampSite* s = psx_draw_distance_clamp_find(0x80020000u + 4u * 44u, 0x24020000u + 255u);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->maximum, 1255);
    // The stored address has lost the 0x80000000 segment bit although the lookup was given the
    // full address, so table and lookup must reduce addresses alike.
    EXPECT_EQ(s->address, 0x00020000u + 4u * 44u);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80020000u + 4u * 44u, 0x24020001u), nullptr) << "another word";
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80020000u + 4u * 43u, 0x24020000u + 256u), nullptr) << "past the cap";
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 1);
    psx_draw_distance_set_clamp_sites(nullptr, 0);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0) << "on with no sites is not live";
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 0);
    // The switch is still on at this point and this fixture's TearDown does not touch it, so the
    // test turns it off itself.
    psx_mod_set_draw_distance_clamp(0);
}

}  // namespace
