// The ARGB8888 frame blend and flash guard, against per-byte arithmetic written here.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render_gl/post/frame_filters.h"

namespace {

uint32_t byte_average(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) out |= (((a >> (8 * i) & 0xFF) + (b >> (8 * i) & 0xFF)) / 2) << (8 * i);
    return out;
}

std::vector<uint32_t> solid(int n, uint32_t v) { return std::vector<uint32_t>((size_t)n, v); }

}  // namespace

TEST(FrameBlend, AveragesWithThePreviousFrameByteByByte) {
    FrameBlendState* s = tessor_frame_blend_create();
    ASSERT_NE(s, nullptr);
    std::vector<uint32_t> a = solid(16, 0x00000000u), b = solid(16, 0xFFFFFFFFu);
    EXPECT_EQ(tessor_frame_blend_apply(s, a.data(), 4, 4, 16), 0) << "the first frame only primes";
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(tessor_frame_blend_apply(s, b.data(), 4, 4, 16), 1);
    EXPECT_EQ(b[5], 0x7F7F7F7Fu);

    // Random words over a padded pitch: each pixel is the byte average of itself and the frame before.
    std::mt19937 rng(125);
    const int w = 7, h = 5, stride = 9;
    std::vector<uint32_t> f1((size_t)stride * h), f2((size_t)stride * h);
    for (auto& v : f1) v = rng();
    for (auto& v : f2) v = rng();
    const std::vector<uint32_t> raw1 = f1, raw2 = f2;
    tessor_frame_blend_reset(s);
    EXPECT_EQ(tessor_frame_blend_apply(s, f1.data(), w, h, stride * 4), 0);
    EXPECT_EQ(tessor_frame_blend_apply(s, f2.data(), w, h, stride * 4), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < stride; ++x) {
            const size_t i = (size_t)y * stride + x;
            EXPECT_EQ(f2[i], x < w ? byte_average(raw2[i], raw1[i]) : raw2[i]) << x << "," << y;
        }
    // Holding blends with the stored (unblended) second frame and keeps it.
    std::vector<uint32_t> f3 = raw1;
    EXPECT_EQ(tessor_frame_blend_apply_holding(s, f3.data(), w, h, stride * 4), 1);
    EXPECT_EQ(f3[0], byte_average(raw1[0], raw2[0]));
    f3 = raw1;
    EXPECT_EQ(tessor_frame_blend_apply_holding(s, f3.data(), w, h, stride * 4), 1);
    EXPECT_EQ(f3[0], byte_average(raw1[0], raw2[0]));

    // Refused arguments and a new size.
    EXPECT_EQ(tessor_frame_blend_apply(s, f3.data(), w, h, w * 4 - 1), 0);
    EXPECT_EQ(tessor_frame_blend_apply(s, f3.data(), 0, h, w * 4), 0);
    EXPECT_EQ(tessor_frame_blend_apply(nullptr, f3.data(), w, h, w * 4), 0);
    EXPECT_EQ(tessor_frame_blend_apply_holding(s, b.data(), 4, 4, 16), 0) << "a new size primes nothing and blends nothing";
    EXPECT_EQ(b[0], 0x7F7F7F7Fu);
    tessor_frame_blend_destroy(s);
    tessor_frame_blend_destroy(nullptr);
}

TEST(FlashGuard, LimitsAWhiteFlashAndStaysEngagedAfterAReversal) {
    FlashGuardState* g = tessor_flash_guard_create();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(tessor_flash_guard_get_limit(g), 12);
    tessor_flash_guard_set_limit(g, 300);
    EXPECT_EQ(tessor_flash_guard_get_limit(g), 255);
    tessor_flash_guard_set_limit(g, -5);
    EXPECT_EQ(tessor_flash_guard_get_limit(g), 0);
    std::vector<uint32_t> px = solid(64, 0xFFFFFFFFu);
    EXPECT_EQ(tessor_flash_guard_apply(g, px.data(), 8, 8, 32), 0);
    EXPECT_EQ(px[0], 0xFFFFFFFFu) << "limit 0 leaves the frame alone";
    FlashGuardStats st{};
    tessor_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.frames_seen, 0u);

    // A jump of 4 x the limit is pulled a quarter of the way (k = 64); alpha is the new frame's.
    tessor_flash_guard_set_limit(g, 12);
    px = solid(64, 0x00000000u);
    EXPECT_EQ(tessor_flash_guard_apply(g, px.data(), 8, 8, 32), 0);
    px = solid(64, 0xFF303030u);  // 48 in each colour byte
    EXPECT_EQ(tessor_flash_guard_apply(g, px.data(), 8, 8, 32), 1);
    EXPECT_EQ(px[9], 0xFF0C0C0Cu);

    // Black, then white held: limited on two consecutive frames, then allowed through.
    tessor_flash_guard_reset(g);
    const uint32_t black = 0xFF000000u, white = 0xFFFFFFFFu;
    struct Step {
        uint32_t in;
        int limited;
    };
    const Step flash[] = {{black, 0}, {white, 1}, {white, 1}, {white, 0}, {white, 0}};
    int i = 0;
    for (const Step& s : flash) {
        px = solid(64, s.in);
        EXPECT_EQ(tessor_flash_guard_apply(g, px.data(), 8, 8, 32), s.limited) << "frame " << i++;
    }
    // Back to black: the direction reverses with a change of at least the limit, so the guard holds
    // for more than two frames.
    int limited_run = 0;
    for (int f = 0; f < 6; ++f) {
        px = solid(64, black);
        limited_run += tessor_flash_guard_apply(g, px.data(), 8, 8, 32);
    }
    EXPECT_EQ(limited_run, 6);
    tessor_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.reversals, 1u);
    EXPECT_EQ(st.hold_off_active, 1u);
    EXPECT_EQ(st.largest_change, 255u);
    EXPECT_EQ(tessor_flash_guard_apply(g, px.data(), 8, 8, 8 * 4 - 1), 0);
    tessor_flash_guard_destroy(g);
    tessor_flash_guard_get_stats(nullptr, &st);
    EXPECT_EQ(st.frames_seen, 0u);
}

// The pull over frames of random pixels, at odd widths over a padded pitch: each colour byte moves
// from the shown value toward the new one by floor((new - shown) * k / 256) and alpha is the new
// frame's. The sampled pixels (every fourth of every second row) are set so the means, and with
// them k, are known: colour means 0, then 48, against limits 12 (k 64) and 10 (k 53).
TEST(FlashGuard, PullsEveryPixelOfARandomFrameByTheRule) {
    struct Case {
        int width, height, stride, limit, k;
    };
    const Case cases[] = {{13, 6, 17, 12, 64}, {13, 6, 17, 10, 53}, {4, 2, 4, 10, 53}, {37, 9, 40, 10, 53}};
    std::mt19937 rng(59);
    for (const Case& c : cases) {
        FlashGuardState* g = tessor_flash_guard_create();
        ASSERT_NE(g, nullptr);
        tessor_flash_guard_set_limit(g, c.limit);
        auto frame = [&](uint32_t sampled) {
            std::vector<uint32_t> f((size_t)c.stride * c.height);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.stride; ++x)
                    f[(size_t)y * c.stride + x] = (y % 2 == 0 && x % 4 == 0 && x < c.width) ? sampled : (uint32_t)rng();
            return f;
        };
        std::vector<uint32_t> shown = frame(0x5A000000u), next = frame(0xA5303030u);
        const std::vector<uint32_t> was = shown, raw = next;
        ASSERT_EQ(tessor_flash_guard_apply(g, shown.data(), c.width, c.height, c.stride * 4), 0);
        ASSERT_EQ(tessor_flash_guard_apply(g, next.data(), c.width, c.height, c.stride * 4), 1) << c.width;
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.stride; ++x) {
                const size_t i = (size_t)y * c.stride + x;
                uint32_t want = raw[i];
                if (x < c.width) {
                    want = raw[i] & 0xFF000000u;
                    for (int b = 0; b < 3; ++b) {
                        const int now = (int)(raw[i] >> (8 * b) & 0xFF), before = (int)(was[i] >> (8 * b) & 0xFF);
                        const int diff = now - before;
                        // floor of diff * k / 256, written without a shift of a negative number
                        const int step = diff >= 0 ? diff * c.k / 256 : -((-diff * c.k + 255) / 256);
                        want |= (uint32_t)(before + step) << (8 * b);
                    }
                }
                if (next[i] != want && wrong++ < 4)
                    ADD_FAILURE() << "width " << c.width << " k " << c.k << " at (" << x << "," << y << "): " << std::hex
                                  << next[i] << " want " << want;
            }
        EXPECT_EQ(wrong, 0) << "width " << c.width << " k " << c.k;
        tessor_flash_guard_destroy(g);
    }
}
