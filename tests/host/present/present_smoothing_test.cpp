// 60 FPS smoothing, the environment blend and the 24-bit cut-over of the software present path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gpu/gpu.h"
#include "host/present/pacing/present_smoothing.h"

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

TEST_F(Smoothing, CutNeedsThreeQuartersOfBigChangesAndAMeanAbove360) {
    // Each case: the repeated picture, then a new one whose first `changed` quarter-parts move to `to`.
    // Deltas are |dR| + |dG| + |dB| from grey 0x000000.
    struct Case {
        uint32_t to;
        int changed_quarters;  // of 4 equal horizontal bands
        bool cut;
    } cases[] = {
        {0x6B6B6B, 4, false},  // 321 per sample, above 320, but the mean 321 is not above 360
        {0x787878, 4, false},  // 360 per sample: the mean must exceed 360
        {0x797979, 4, true},   // 363 everywhere: a cut
        {0xFFFFFF, 3, false},  // exactly three quarters big: not more than three quarters
        {0x606060, 4, false},  // 288: no sample is big
    };
    for (const Case& c : cases) {
        smooth_60_reset();
        std::vector<uint32_t> a = picture(0x000000);
        std::vector<uint32_t> a2 = a;
        smooth_60_present(a.data(), kW, kH, true);
        smooth_60_present(a2.data(), kW, kH, true);
        std::vector<uint32_t> b = picture(0x000000);
        const uint32_t rows = kH * c.changed_quarters / 4;
        for (uint32_t i = 0; i < rows * kW; ++i) b[i] = 0xFF000000u | c.to;
        smooth_60_present(b.data(), kW, kH, true);
        const uint32_t expect = c.cut ? (0xFF000000u | c.to) : blend_halves(0xFF000000u | c.to, 0xFF000000u);
        EXPECT_EQ(b[0], expect) << std::hex << c.to << " quarters " << c.changed_quarters;
    }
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

TEST(Depth24Cutover, StagingPaintsExactlyTheArmedFramesBlack) {
    gpu_init();
    gpu_write_gp1(0x08000010u);                      // 320 wide, 24-bit, NTSC
    gpu_write_gp1(0x07000000u | 256u << 10 | 16u);  // 240 lines
    gpu_write_gp1(0x03000000u);
    uint16_t* vram = gpu_get_vram();
    for (uint32_t i = 0; i < 1024u * 512u; ++i) vram[i] = 0xFFFF;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.depth24, 1);
    ASSERT_GT(info.frame_height, 20);
    const uint32_t w = (uint32_t)info.width;
    std::vector<uint32_t> buf((size_t)w * info.frame_height);
    const size_t probe = (size_t)(info.pad_top + 10) * w + 10;

    depth24_cutover_reset(0);
    s_ms_since_decode = 1e9;
    depth24_cutover_tick(1);  // quiet for over 305 ms: a gap
    s_ms_since_decode = 10;
    depth24_cutover_tick(1);  // the movie starts
    ASSERT_EQ(s_d24_cutover_blank, 2);
    for (int frame = 0; frame < 3; ++frame) {
        std::fill(buf.begin(), buf.end(), 0x12345678u);
        depth24_stage_scanout(&info, buf.data(), w);
        depth24_cutover_tick(1);
        EXPECT_EQ(buf[probe], frame < 2 ? 0xFF000000u : 0xFFFFFFFFu) << "frame " << frame;
        EXPECT_EQ(buf.back(), 0xFF000000u) << "frame " << frame;
    }
    EXPECT_EQ(s_d24_cutover_blank, 0);
    depth24_cutover_reset(0);
}

}  // namespace
