// 60 FPS smoothing, the environment blend and the 24-bit cut-over of the software present path.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/present_smoothing.h"

namespace {

// Guest milliseconds since the last MDEC colour decode, as the fake decoder reports it.
double s_ms_since_decode = 1e9;

}  // namespace

// The fake MDEC: recently active within n x 10 ms + 5 ms.
extern "C" int mdec_recently_active(int tenths) { return s_ms_since_decode <= tenths * 10.0 + 5.0 ? 1 : 0; }

namespace {

constexpr uint32_t kW = 64, kH = 48;

std::vector<uint32_t> picture(uint32_t rgb) { return std::vector<uint32_t>(kW * kH, 0xFF000000u | rgb); }

// Runs the smoother over a sequence and returns what each frame showed (first pixel).
std::vector<uint32_t> shown(const std::vector<uint32_t>& sequence) {
    std::vector<uint32_t> out;
    for (uint32_t rgb : sequence) {
        std::vector<uint32_t> px = picture(rgb);
        smooth_60_present(px.data(), kW, kH, true);
        out.push_back(px[0]);
    }
    return out;
}

class Smoothing : public ::testing::Test {
protected:
    void SetUp() override {
        smooth_60_reset();
        g_smooth_60fps = 1;
    }
    void TearDown() override { g_smooth_60fps = 0; }
};

TEST_F(Smoothing, ThirtyFpsPairsGetABlendOnTheFirstNewFrame) {
    const uint32_t a = 0x404040, b = 0x606060, c = 0x808080;
    const uint32_t ab = blend_halves(0xFF000000u | b, 0xFF000000u | a);
    const uint32_t bc = blend_halves(0xFF000000u | c, 0xFF000000u | b);
    EXPECT_EQ(ab, 0xFF505050u);
    const std::vector<uint32_t> expect = {0xFF000000u | a, 0xFF000000u | a, ab, 0xFF000000u | b, bc, 0xFF000000u | c};
    EXPECT_EQ(shown({a, a, b, b, c, c}), expect);
}

TEST_F(Smoothing, StaticAndSixtyFpsSequencesAreNeverBlended) {
    EXPECT_EQ(shown({0x101010, 0x101010, 0x101010}),
              (std::vector<uint32_t>{0xFF101010u, 0xFF101010u, 0xFF101010u}));
    smooth_60_reset();
    EXPECT_EQ(shown({0x101010, 0x202020, 0x303030, 0x404040}),
              (std::vector<uint32_t>{0xFF101010u, 0xFF202020u, 0xFF303030u, 0xFF404040u}));
}

TEST_F(Smoothing, HardCutIsShownUnblended) {
    // Black to white changes every sample by 765 > 320, the mean is above 360.
    EXPECT_EQ(shown({0x000000, 0x000000, 0xFFFFFF}),
              (std::vector<uint32_t>{0xFF000000u, 0xFF000000u, 0xFFFFFFFFu}));
}

TEST_F(Smoothing, NotAllowedOrSwitchedOffLeavesPicturesAlone) {
    std::vector<uint32_t> a = picture(0x404040), b = picture(0x606060);
    smooth_60_present(a.data(), kW, kH, true);
    smooth_60_present(a.data(), kW, kH, true);
    smooth_60_present(b.data(), kW, kH, false);  // a 24-bit frame, say: state reset, picture untouched
    EXPECT_EQ(b[0], 0xFF606060u);
    EXPECT_FALSE(g_smooth_60_state.valid);
    g_smooth_60fps = 0;
    std::vector<uint32_t> c = picture(0x202020);
    smooth_60_present(c.data(), kW, kH, true);
    EXPECT_EQ(c[0], 0xFF202020u);
}

TEST(FrameBlend, BlendsEveryFrameWithThePreviousUpToItsSize) {
    frame_blend_set_enabled(1);
    std::vector<uint32_t> a(100, 0xFF000000u), b(100, 0xFF808080u);
    EXPECT_FALSE(frame_blend_apply(a.data(), 100));  // first frame of this size is stored
    EXPECT_TRUE(frame_blend_apply(b.data(), 100));
    EXPECT_EQ(b[0], 0xFF404040u);
    std::vector<uint32_t> big(640 * 576, 0xFF808080u);  // 368,640 pixels: too large
    EXPECT_FALSE(frame_blend_apply(big.data(), uint32_t(big.size())));
    EXPECT_FALSE(frame_blend_apply(big.data(), uint32_t(big.size())));
    frame_blend_set_enabled(0);
    EXPECT_FALSE(frame_blend_apply(a.data(), 100));
}

TEST(Depth24Cutover, FirstTwoMovieFramesAfterAQuietStretchAreBlanked) {
    depth24_cutover_reset(0);
    s_ms_since_decode = 1e9;
    depth24_cutover_tick(0);  // a 15-bit display: a gap is seen
    struct Step {
        double ms_since_decode;
        int is24;
        int blank_after;
    };
    // A movie starts: the first decode arms two black frames; they are consumed by the staging.
    const Step movie[] = {{400, 1, 0}, {10, 1, 2}, {10, 1, 2}};
    for (const Step& s : movie) {
        s_ms_since_decode = s.ms_since_decode;
        depth24_cutover_tick(s.is24);
        EXPECT_EQ(s_d24_cutover_blank, s.blank_after) << s.ms_since_decode;
    }
    // A second movie within 305 ms of the first one's end is not blanked.
    depth24_cutover_reset(0);
    s_d24_saw_gap = false;
    s_ms_since_decode = 200;
    depth24_cutover_tick(1);
    s_ms_since_decode = 10;
    depth24_cutover_tick(1);
    EXPECT_EQ(s_d24_cutover_blank, 0);
}

}  // namespace
