// The scene decision over scripted frames: gameplay evidence, the overhang sustain, world geometry
// extending it, the frame counter going back, and movies under a retained-scene predicate.
#include <vector>

#include "ws_fixture.h"

namespace {

class WsScene : public WsEngine {
protected:
    // Squash 16:9; gameplay is signalled by a sprite tag in every frame.
    void SetUp() override {
        WsEngine::SetUp();
        gpu_ws_configure(16, 9, 0, 0, 1);
    }
    static void at_frame(uint32_t f) {
        s_frame_count = f;
        ws_last_tag_stamp = f;
    }
};

TEST_F(WsScene, OffModeIsNeverNativeFourThreeAndNoGameplayIs) {
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "no gameplay evidence";
    EXPECT_EQ(psx_ws_x_margin(), 0);
}

TEST_F(WsScene, OverhangStartsASevenFrameSustain) {
    // Overhang evidence in frame 100 counts 7 frames; the sustain then lasts 7 frames past the
    // last frame it was renewed (106), so 113 is the first 4:3 frame.
    ws_sust_ovh_stamp = 100;
    std::vector<int> got;
    for (uint32_t f = 98; f <= 114; ++f) {
        at_frame(f);
        got.push_back(gpu_ws_present_native_43());
    }
    const std::vector<int> want = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(got, want);
}

TEST_F(WsScene, FourOverhangingPolygonsInTwoFramesInARowStartTheSustain) {
    const int32_t overhang[3] = {-100, 50, 60}, right[3] = {200, 344, 345}, inside[3] = {-24, 100, 344};
    at_frame(1000);
    for (int i = 0; i < 3; ++i) ws_note_polygon_extent(overhang, 3);
    for (int i = 0; i < 5; ++i) ws_note_polygon_extent(inside, 3);
    EXPECT_NE(ws_last_ovh_stamp, 1000u) << "three overhanging polygons are not enough";
    ws_note_polygon_extent(right, 3);
    EXPECT_EQ(ws_last_ovh_stamp, 1000u);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "one overhang frame alone does not widen";
    at_frame(1001);
    for (int i = 0; i < 4; ++i) ws_note_polygon_extent(overhang, 3);
    EXPECT_EQ(ws_sust_ovh_stamp, 1001u);
    EXPECT_EQ(ws_ovh_prev, 4u);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsScene, WorldGeometryExtendsOnlyARunningSustain) {
    ws_last_world3d_stamp = 200;
    at_frame(201);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "world geometry alone does not start a sustain";
    ws_sust_ovh_stamp = 202;
    at_frame(202);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    for (uint32_t f = 203; f <= 240; ++f) {
        ws_last_world3d_stamp = f;
        at_frame(f);
        ASSERT_EQ(gpu_ws_present_native_43(), 0) << "frame " << f;
    }
    at_frame(247);  // world geometry stopped at 240: sustain frame 240 + 7
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsScene, FrameCounterGoingBackClearsTheSustain) {
    ws_sust_ovh_stamp = 300;
    at_frame(300);
    ASSERT_EQ(gpu_ws_present_native_43(), 0);
    // A state load rewinds the counter to 150, where world geometry would otherwise extend it.
    ws_last_world3d_stamp = 149;
    at_frame(150);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsScene, GteGameModeCountsProjectionsAsGameplay) {
    gpu_ws_set_gte_game_mode(1);
    s_frame_count = 400;
    EXPECT_EQ(ws_game_mode(), 0);
    psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_game_mode(), 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    s_frame_count = 445;
    EXPECT_EQ(ws_game_mode(), 1) << "45 frames after the last projection";
    s_frame_count = 446;
    EXPECT_EQ(ws_game_mode(), 0);
}

TEST_F(WsScene, FortyEightVerticesInConsecutiveFramesStampSustainedWorld) {
    s_frame_count = 500;
    for (int i = 0; i < 16; ++i) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_last_world3d_stamp, 500u);
    EXPECT_NE(ws_sust_world3d_stamp, 500u);
    s_frame_count = 501;
    for (int i = 0; i < 16; ++i) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_sust_world3d_stamp, 501u);
    EXPECT_EQ(ws_gte_prev_verts, 48u);
    s_frame_count = 503;
    psx_ws_note_gte_project(1);
    EXPECT_EQ(ws_gte_prev_verts, 0u) << "frame 502 had no projections";
}

// Once a frame's stamps are set its notes only count; turning GTE game mode on or a GPU reset in
// the same frame makes the next notes stamp and count as they would from the start.
TEST_F(WsScene, NotesAfterTheFramesStampsFollowSettingsAndResets) {
    s_frame_count = 600;
    for (int i = 0; i < 17; ++i) psx_ws_note_gte_project(3);
    ASSERT_EQ(ws_last_world3d_stamp, 600u);
    EXPECT_NE(ws_last_gte_stamp, 600u) << "game mode off";
    gpu_ws_set_gte_game_mode(1);
    psx_ws_note_gte_project(1);
    EXPECT_EQ(ws_last_gte_stamp, 600u);
    gpu_init();   // every stamp into the past, the count from 0
    for (int i = 0; i < 15; ++i) psx_ws_note_gte_project(3);
    EXPECT_NE(ws_last_world3d_stamp, 600u) << "45 vertices since the reset";
    psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_last_world3d_stamp, 600u);
    s_frame_count = 601;
    psx_ws_note_gte_project(1);
    EXPECT_EQ(ws_gte_prev_verts, 48u);
}

TEST_F(WsScene, GameplayGateDecidesOnTheGuestWord) {
    // The gate word lives in guest RAM, which this fixture gives nothing but zeros.
    const uint32_t zero = 0, seven = 7;
    gpu_ws_set_gameplay_state_gate(0x80001000u, &seven, 1);
    at_frame(600);
    EXPECT_EQ(ws_game_mode(), 0) << "a recent tag does not beat the gate";
    gpu_ws_set_gameplay_state_gate(0x80001000u, &zero, 1);
    EXPECT_EQ(ws_game_mode(), 1);
}

int s_retained_answer = 0;
int retained() { return s_retained_answer; }
int always() { return 1; }

TEST_F(WsScene, NativeScenePredicateForcesFourThree) {
    widened(16, 9, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_ws_set_native_scene_predicate(always);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsScene, MovieUnderRetainedPredicateGivesFourThreeAndSetsTheHold) {
    widened(16, 9, 2);
    psx_mod_set_retained_scene_predicate(retained);
    s_retained_answer = 0;
    s_frame_count = 700;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_write_gp1(0x08000011u);  // 24-bit display: a movie
    s_frame_count = 701;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(s_ws_scene_hold[0], 1u) << "hold valid";
    EXPECT_EQ(s_ws_scene_hold[1], 1u) << "held as 4:3";
    // After the movie, a predicate answer of 1 keeps what the hold says for this display area.
    gpu_write_gp1(0x08000001u);
    s_retained_answer = 1;
    s_frame_count = 702;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // Any other answer takes the live decision again.
    s_retained_answer = 0;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsScene, GpuResetMovesStampsIntoThePast) {
    ws_sust_ovh_stamp = 800;
    at_frame(800);
    ASSERT_EQ(gpu_ws_present_native_43(), 0);
    gpu_reset_state(0);
    EXPECT_EQ(ws_sust_ovh_stamp, 800u - 1000u);
    ws_last_tag_stamp = 800;
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "sustain gone with the latch";
}

}  // namespace
