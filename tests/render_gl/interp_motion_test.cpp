// Motion blending of guest transforms: the quaternion blend against 4096 cos 45 degrees, handedness
// and turn limits, the element fallback, and tracking guest RAM over two frames (pairing rules,
// duplicates, the angle wrap and what is written back).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../core/bus_fixture.h"
#include "core/bus/memory.h"
#include "render_gl/passes/interp_motion.h"

namespace {

PSXMotionMatrix mat(std::initializer_list<int> m, int tx = 0, int ty = 0, int tz = 0) {
    PSXMotionMatrix r{};
    int i = 0;
    for (int v : m) r.m[i++] = (int16_t)v;
    r.t[0] = tx, r.t[1] = ty, r.t[2] = tz;
    return r;
}
const PSXMotionMatrix kIdentity = mat({4096, 0, 0, 0, 4096, 0, 0, 0, 4096});
const PSXMotionMatrix kRotZ90 = mat({0, -4096, 0, 4096, 0, 0, 0, 0, 4096});

TEST(MotionBlend, RotationsBlendAsQuaternions) {
    const int c45 = (int)std::lround(4096.0 * std::cos(M_PI / 4));  // 2896
    PSXMotionMatrix out{};
    ASSERT_EQ(psx_motion_blend_matrix(&kIdentity, &kRotZ90, &out, 0.5, 0), 1);
    const int want[9] = {c45, -c45, 0, c45, c45, 0, 0, 0, 4096};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out.m[i], want[i]) << "element " << i;
    EXPECT_EQ(out.m[0], 2896);
    // Both reflected (third row negated): the blend stays reflected.
    PSXMotionMatrix ra = kIdentity, rb = kRotZ90;
    ra.m[8] = rb.m[8] = -4096;
    ASSERT_EQ(psx_motion_blend_matrix(&ra, &rb, &out, 0.5, 0), 1);
    EXPECT_EQ(out.m[8], -4096);
    EXPECT_EQ(out.m[0], c45);
    // One reflected, one proper: not blended, the newer one stands.
    EXPECT_EQ(psx_motion_blend_matrix(&kIdentity, &rb, &out, 0.5, 0), 0);
    EXPECT_EQ(std::memcmp(&out, &rb, sizeof out), 0);
    // A quarter turn over a 1.2 rad limit: not blended.
    EXPECT_EQ(psx_motion_blend_matrix(&kIdentity, &kRotZ90, &out, 0.5, 1.2), 0);
    EXPECT_EQ(out.m[1], -4096);
}

TEST(MotionBlend, TranslationsRoundHalfAwayAndSkewedMatricesBlendByElement) {
    PSXMotionMatrix out{};
    const PSXMotionMatrix a = mat({4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 0, 100);
    const PSXMotionMatrix b = mat({4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 3, -3, 101);
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, &out, 0.5, 0), 1);
    EXPECT_EQ(out.t[0], 2);
    EXPECT_EQ(out.t[1], -2);
    EXPECT_EQ(out.t[2], 101);  // 100.5
    // A row of length 4300 (5 % long) is not a rotation: blended element by element while no element
    // moves more than 4096.
    const PSXMotionMatrix skew = mat({4300, 0, 0, 0, 4096, 0, 0, 0, 4096});
    const PSXMotionMatrix near = mat({4000, 100, 0, 0, 4096, 0, 0, 0, 4096});
    ASSERT_EQ(psx_motion_blend_matrix(&skew, &near, &out, 0.5, 0), 1);
    EXPECT_EQ(out.m[0], 4150);
    EXPECT_EQ(out.m[1], 50);
    const PSXMotionMatrix far = mat({-4096, 0, 0, 0, 4096, 0, 0, 0, 4096});
    EXPECT_EQ(psx_motion_blend_matrix(&skew, &far, &out, 0.5, 0), 0);
    EXPECT_EQ(out.m[0], -4096);
}

TEST(MotionBlend, IdentityIsFnv1aOverTheTwelveBytes) {
    EXPECT_EQ(psx_motion_identity(1, 2, 3), 0x794671b5u);
    EXPECT_EQ(psx_motion_identity(0, 0, 0), 0xe23c62b5u);
}

class MotionTrack : public BusTest {
protected:
    static constexpr uint32_t kBase = 0x80010000u;
    PSXMotionSet* set = nullptr;
    void SetUp() override {
        BusTest::SetUp();
        set = psx_motion_set_create(8);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override {
        psx_motion_set_destroy(set);
        BusTest::TearDown();
    }
    void put_matrix(uint32_t at, const PSXMotionMatrix& m) { psx_motion_write_matrix(at, &m, 1); }
    void put_angles(uint32_t at, int a, int b, int c) {
        psx_write_half(at, (uint32_t)a);
        psx_write_half(at + 2, (uint32_t)b);
        psx_write_half(at + 4, (uint32_t)c);
    }
    // One frame: a matrix, angles and a word, each tracked.
    void frame(int32_t tag, const PSXMotionMatrix& m, int angle, uint32_t word) {
        put_matrix(kBase, m);
        put_angles(kBase + 0x40, angle, 0, 0);
        psx_write_word(kBase + 0x80, word);
        psx_motion_begin(set, tag);
        ASSERT_EQ(psx_motion_track(set, PSX_MOTION_MATRIX, kBase, 1), 1);
        ASSERT_EQ(psx_motion_track(set, PSX_MOTION_ANGLES, kBase + 0x40, 2), 1);
        ASSERT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase + 0x80, 3), 1);
    }
};

TEST_F(MotionTrack, TwoFramesPairAndApplyWritesTheBlendBack) {
    frame(10, kIdentity, 4090, 100);
    PSXMotionStats st{};
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &st), 0u) << "no previous frame yet";
    EXPECT_EQ(st.unmatched, 3u);
    frame(11, kRotZ90, 10, 200);
    ASSERT_EQ(psx_motion_prepare(set, nullptr, &st), 3u);
    EXPECT_EQ(st.entries, 3u);
    EXPECT_EQ(st.distance, 1u);
    psx_motion_apply(set, 0.5);
    PSXMotionMatrix m{};
    psx_motion_read_matrix(kBase, &m);
    EXPECT_EQ(m.m[0], 2896);
    EXPECT_EQ(m.m[3], 2896);
    // 4090 to 10 goes through 0 (+16), not through 2048; the written angle is masked to 12 bits.
    EXPECT_EQ(psx_read_half(kBase + 0x40), 2u);
    EXPECT_EQ(psx_read_word(kBase + 0x80), 150u);
    uint32_t word = 0;
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kBase + 0x80, 0.25, &word), 1);
    EXPECT_EQ(word, 125u);
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kBase + 0x84, 0.25, &word), -1) << "not tracked";
}

TEST_F(MotionTrack, FramesTooFarApartOrEqualDoNotPair) {
    for (int32_t gap : {9, 0, -1}) {
        psx_motion_invalidate(set);
        frame(100, kIdentity, 0, 1);
        psx_motion_prepare(set, nullptr, nullptr);
        frame(100 + gap, kIdentity, 0, 2);
        PSXMotionStats st{};
        EXPECT_EQ(psx_motion_prepare(set, nullptr, &st), 0u) << gap;
        EXPECT_EQ(st.unmatched, 3u) << gap;
        uint32_t word = 0;
        EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kBase + 0x80, 0.5, &word), 0) << "its own value";
        EXPECT_EQ(word, 2u);
    }
}

TEST_F(MotionTrack, LimitsRejectAndDuplicatesKeepTheLaterValue) {
    frame(1, kIdentity, 0, 0);
    psx_motion_prepare(set, nullptr, nullptr);
    frame(2, kRotZ90, 0, 1000);
    // The word tracked again later in the frame: its later value stands.
    psx_write_word(kBase + 0x80, 10);
    ASSERT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase + 0x80, 3), 1);
    const PSXMotionLimits lim{50.0, 1.2};
    PSXMotionStats st{};
    // The angles and the word pair (the word moved 10, within 50; its first value would have moved
    // 1000); the matrix turned a quarter turn, over 1.2 rad.
    EXPECT_EQ(psx_motion_prepare(set, &lim, &st), 2u);
    EXPECT_EQ(st.entries, 3u);
    EXPECT_EQ(st.rejected, 1u);
}

TEST_F(MotionTrack, BadKindsAndAFullFrameAreRefused) {
    EXPECT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase, 0), 0) << "no frame begun";
    psx_motion_begin(set, 1);
    EXPECT_EQ(psx_motion_track(set, 8, kBase, 0), 0);
    EXPECT_EQ(psx_motion_track(set, 0, kBase, 0), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase + 4 * i, i), 1);
    EXPECT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase + 64, 9), 0) << "capacity 8";
    EXPECT_EQ(psx_motion_set_create(0), nullptr);
    EXPECT_EQ(psx_motion_track(nullptr, PSX_MOTION_WORD, kBase, 0), 0);
    EXPECT_EQ(psx_motion_prepare(nullptr, nullptr, nullptr), 0u);
    uint32_t out = 0;
    EXPECT_EQ(psx_motion_blend_at(nullptr, PSX_MOTION_WORD, kBase, 0.5, &out), -1);
}

}  // namespace
