// The OpenXR bridge without a runtime: what enabling answers, the record size checks, the surface
// descriptor's limits, the desktop mirror setting and the pose conversion into the GTE's fixed point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render_gl/passes/openxr.h"

namespace {

// The stage is state of the whole process, so the null check holds only while nothing has asked to
// enable the bridge before it.
TEST(OpenXr, EnablingIsRefusedAndTheStageSaysNotCompiled) {
    PSXOpenXRStats st{};
    psx_openxr_stats(&st);
    EXPECT_EQ(st.stage, nullptr) << "no request yet";
    EXPECT_EQ(psx_mod_openxr_enable(1), 0);
    psx_openxr_stats(&st);
    ASSERT_NE(st.stage, nullptr);
    EXPECT_STREQ(st.stage, "not_compiled");
    EXPECT_EQ(psx_openxr_session_active(), 0);
    // Switching off succeeds even though switching on was refused.
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    EXPECT_EQ(psx_openxr_begin(512, 240, 1000.0), 0);
    EXPECT_EQ(psx_mod_openxr_native_surface(1.0, 2.0, 1000.0), 0) << "needs a compiled bridge";
}

TEST(OpenXr, RecordsCheckTheirSizeField) {
    PSXOpenXRInput in{};
    // The caller states the record's size; one byte short of 96 is refused.
    in.size = 95;
    EXPECT_EQ(psx_openxr_input(&in), 0);
    in.size = 96;
    ASSERT_EQ(psx_openxr_input(&in), 1);
    // Kept aside because the next call overwrites the record. Each accepted call moves the
    // sequence on by one, while the snapshot reports the last number without advancing it.
    const uint64_t first = in.sequence;
    ASSERT_EQ(psx_openxr_input(&in), 1);
    EXPECT_EQ(in.sequence, first + 1);
    PSXOpenXRInput snap{};
    psx_openxr_input_snapshot(&snap);
    EXPECT_EQ(snap.sequence, in.sequence);
    PSXOpenXRHands hands{};
    hands.size = 239;
    EXPECT_EQ(psx_openxr_hands(&hands), 0);
    hands.size = 240;
    ASSERT_EQ(psx_openxr_hands(&hands), 1);
    EXPECT_EQ(hands.age_ms, 0xFFFFFFFFu);
    // Ties the sizes used above to the real layouts: adding a field that changes one stops the
    // build here.
    static_assert(sizeof(PSXOpenXRInput) == 96 && sizeof(PSXOpenXRHands) == 240 && sizeof(PSXOpenXRSurface) == 64 &&
                  sizeof(PSXOpenXRView) == 76);
}

TEST(OpenXr, SurfaceDescriptorsAreChecked) {
    static const uint8_t px[4] = {1, 2, 3, 4};
    // The accepted baseline: one pixel of four bytes with a unit quaternion. Each case below bends
    // a single field of it, so a refusal can only come from that field.
    const PSXOpenXRSurface good{64, 0, 1, 1, 0, {0, 1, -2}, {0, 0, 0, 1}, 1.0f, 0.5f, px};
    EXPECT_EQ(psx_openxr_surface_valid(&good), 1);
    struct Case {
        const char* what;
        void (*bend)(PSXOpenXRSurface&);
    };
    const Case cases[] = {
        {"width 1025", [](PSXOpenXRSurface& s) { s.width = 1025; }},
        {"position 100.5", [](PSXOpenXRSurface& s) { s.position[1] = 100.5f; }},
        {"quaternion 1.02", [](PSXOpenXRSurface& s) { s.orientation[3] = std::sqrt(1.02f); }},
        {"index 2", [](PSXOpenXRSurface& s) { s.index = 2; }},
        {"size 63", [](PSXOpenXRSurface& s) { s.size = 63; }},
        {"no pixels", [](PSXOpenXRSurface& s) { s.pixels = nullptr; }},
        {"2.5 m wide", [](PSXOpenXRSurface& s) { s.width_m = 2.5f; }},
        {"NaN height", [](PSXOpenXRSurface& s) { s.height_m = NAN; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the bends from adding up.
        PSXOpenXRSurface s = good;
        c.bend(s);
        EXPECT_EQ(psx_openxr_surface_valid(&s), 0) << c.what;
    }
    EXPECT_EQ(psx_openxr_surface(&good), 0) << "no frame is ever open";
}

TEST(OpenXr, TheMirrorSettingIsReadOnce) {
    // The first read fixes the mode for the whole process, so this needs to be the first call that
    // reads it. "0abc" would parse as 0, yet the mode stays 3 afterwards.
    setenv("PSX_VR_DESKTOP_MIRROR", "r", 1);
    EXPECT_EQ(xr_mirror_mode(), 3);
    setenv("PSX_VR_DESKTOP_MIRROR", "0abc", 1);
    EXPECT_EQ(xr_mirror_mode(), 3);
    EXPECT_EQ(xr_mirror_active(), 0);
    EXPECT_EQ(xr_mirror_eye(), -1) << "no session runs, so the desktop shows both eyes";
    unsetenv("PSX_VR_DESKTOP_MIRROR");
}

TEST(OpenXr, TheMirrorValuesSelectOffBothOrOneEye) {
    struct Case {
        const char* value;
        int mode;
    };
    // A leading 0 is enough for off, whatever follows. The other words must match whole and in
    // lower case, so "rx", "22" and "RIGHT" fall back to mode 1, as an unset variable does.
    for (const Case& c : {Case{nullptr, 1}, Case{"", 1}, Case{"0abc", 0}, Case{"0", 0}, Case{"sbs", 2}, Case{"both", 2},
                          Case{"2", 2}, Case{"r", 3}, Case{"right", 3}, Case{"3", 3}, Case{"rx", 1}, Case{"left", 1},
                          Case{"RIGHT", 1}, Case{"22", 1}})
        EXPECT_EQ(xr_mirror_parse(c.value), c.mode) << (c.value ? c.value : "(unset)");
}

TEST(OpenXr, TheMirrorShowsOneEyeOnlyForAnActiveLeftOrRightMode) {
    struct Case {
        int active, mode, eye;
    };
    for (const Case& c : {Case{1, 1, 0}, Case{1, 3, 1}, Case{1, 2, -1}, Case{1, 0, -1}, Case{0, 1, -1}, Case{0, 3, -1}})
        EXPECT_EQ(xr_mirror_eye_for(c.active, c.mode), c.eye) << "active " << c.active << " mode " << c.mode;
}

TEST(OpenXr, PoseToViewGivesTheGuestsFixedPoint) {
    const double id[4] = {0, 0, 0, 1}, origin[3] = {0.5, 1.6, -0.2};
    const double q45 = std::atan(1.0);  // 45 degrees
    // Left, right, up and down angles in radians.
    const double fov[4] = {-q45, q45, q45, -q45};
    PSXOpenXRView v{};
    ASSERT_EQ(vr_pose_to_view(id, origin, id, origin, fov, 512, 1000.0, 240, &v), 1);
    // Indices 0, 4 and 8 are the diagonal, and 4096 stands for 1.0.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(v.rotation[i], i % 4 == 0 ? 4096 : 0) << i;
    EXPECT_EQ(v.translation[0], 0);
    // The tangents run from -1 to 1, so 512 pixels over a span of 2 give 256, and 256 * 65536 =
    // 16777216. The height works alike: 240 / 2 = 120.
    EXPECT_EQ(v.projection[0], 16777216) << "x scale 256 in 16.16";
    EXPECT_EQ(v.projection[2], 0) << "x offset";
    EXPECT_EQ(v.projection[1], 120 * 65536);
    EXPECT_EQ(v.valid, 1u);
    // An eye 32 mm right of and 10 mm above the origin: the guest's y points down.
    const double eye[3] = {0.532, 1.61, -0.2};
    // At 1000 units a metre, 0.532 - 0.5 gives 32 and 1.61 - 1.6 gives 10, negated for the
    // downward y.
    ASSERT_EQ(vr_pose_to_view(id, origin, id, eye, fov, 512, 1000.0, 240, &v), 1);
    EXPECT_EQ(v.translation[0], 32);
    EXPECT_EQ(v.translation[1], -10);
    // Failed checks leave the view as it was.
    PSXOpenXRView before = v;
    EXPECT_EQ(vr_pose_to_view(id, origin, id, eye, fov, 1025, 1000.0, 240, &v), 0);
    // Only 0.01 radians lie between left and right; 512 pixels over that would be a scale of about
    // 51200.
    const double narrow[4] = {0.0, 0.01, 0.5, -0.5};
    EXPECT_EQ(vr_pose_to_view(id, origin, id, eye, narrow, 512, 1000.0, 240, &v), 0);
    // Squared length 4, passed as the eye's orientation while the origin's stays valid.
    const double bad_q[4] = {0, 0, 0, 2};
    EXPECT_EQ(vr_pose_to_view(id, origin, bad_q, eye, fov, 512, 1000.0, 240, &v), 0);
    EXPECT_EQ(std::memcmp(&before, &v, sizeof v), 0);
}

}  // namespace
