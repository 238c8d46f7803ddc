// Diagnostic rings: the GPU timeline, the latency ring and the present-image ring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/timing/clock.h"
#include "host/present/pacing/gpu_timeline.h"
#include "host/present/pacing/latency_ring.h"
#include "host/present/paths/image_ring.h"

namespace {

// Feeds known events, times and pictures to three diagnostic rings and reads them back, checking
// both what is kept and what has been overwritten. The GPU timeline and the image ring are not
// emptied first, so their tests index from a running total or span, or push until older entries
// are gone. The latency ring is reset by its fixture, which also installs a clock that moves only
// when a test moves it, so the expected microsecond figures are exact. State outlives a test: a
// ring that was frozen is unfrozen again, and the fake clock is withdrawn.
TEST(GpuTimeline, RingKeepsTheLastEventsWithTheirCycle) {
    const uint64_t base = gpu_timeline_total();
    psx_cycle_count = 1234;
    gpu_timeline_note(GPU_TL_FILL, 7, 8);
    ASSERT_EQ(gpu_timeline_total(), base + 1);
    GpuTimelineEvent e{};
    ASSERT_TRUE(gpu_timeline_get(base, &e));
    EXPECT_EQ(e.cycle, 1234u);
    EXPECT_EQ(e.kind, GPU_TL_FILL);
    EXPECT_EQ(e.value1, 7);
    EXPECT_EQ(e.value2, 8);
    // Valid indices stop below the total, so the index the next event will get reads as absent.
    EXPECT_FALSE(gpu_timeline_get(base + 1, &e));
    gpu_timeline_set_frozen(1);
    gpu_timeline_note(GPU_TL_VBLANK, 1, 0);
    EXPECT_EQ(gpu_timeline_total(), base + 1) << "frozen: nothing noted";
    gpu_timeline_set_frozen(0);
    // More events than the ring holds, numbered by value1. The newest index, total - 1, then
    // carries 39999, and going back GPU_TIMELINE_ENTRIES from the total lands on value 40000 -
    // GPU_TIMELINE_ENTRIES.
    for (int i = 0; i < 40000; ++i) gpu_timeline_note(GPU_TL_VBLANK, i, 0);
    const uint64_t total = gpu_timeline_total();
    EXPECT_FALSE(gpu_timeline_get(total - 40000, &e)) << "overwritten";
    ASSERT_TRUE(gpu_timeline_get(total - 1, &e));
    EXPECT_EQ(e.value1, 39999);
    ASSERT_TRUE(gpu_timeline_get(total - GPU_TIMELINE_ENTRIES, &e)) << "the oldest kept event";
    EXPECT_EQ(e.value1, 40000 - GPU_TIMELINE_ENTRIES);
    psx_cycle_count = 0;
}

TEST(GpuTimeline, KindNames) {
    EXPECT_STREQ(gpu_timeline_kind_name(1), "vblank");
    EXPECT_STREQ(gpu_timeline_kind_name(6), "present");
    EXPECT_STREQ(gpu_timeline_kind_name(9), "fill");
    // 0 and 10 lie just outside the named kinds and give a printable placeholder, not a null
    // pointer.
    EXPECT_STREQ(gpu_timeline_kind_name(0), "?");
    EXPECT_STREQ(gpu_timeline_kind_name(10), "?");
}

uint64_t g_fake_now = 0;
uint64_t fake_counter() { return g_fake_now; }
uint64_t fake_freq() { return 1000000; }  // ticks are microseconds

// Starts each test with an empty ring and the clock at 1000. The start is not zero on purpose of
// the checks: a dump still prints the first frame's input as 0.0, so its times are relative to
// that frame.
struct LatencyRingTest : ::testing::Test {
    void SetUp() override {
        latency_ring_reset();
        latency_ring_set_clock(fake_counter, fake_freq);
        g_fake_now = 1000;
    }
    void TearDown() override { latency_ring_set_clock(nullptr, nullptr); }
    // One frame: input at now, paced +a, swap +b..+c, then the clock moves to the next frame.
    void frame(uint64_t paced, uint64_t swap_begin, uint64_t swap_end, bool swap = true) {
        // The offsets all count from this frame's input, not from the previous mark: frame(2000,
        // 3000, 3500) gives input_to_paced 2000 and swap_block 3500 - 3000 = 500.
        const uint64_t t0 = g_fake_now;
        latency_ring_frame_begin();
        g_fake_now = t0 + paced;
        latency_ring_mark(1);
        if (swap) {
            g_fake_now = t0 + swap_begin;
            latency_ring_mark(2);
            g_fake_now = t0 + swap_end;
            latency_ring_mark(3);
        }
        // Set from t0, not from the last mark, so inputs are exactly 16000 apart however long the
        // marks took.
        g_fake_now = t0 + 16000;
    }
    std::string summary(int window) {
        char buf[2048];
        latency_ring_summary_json(buf, sizeof buf, window);
        return buf;
    }
};

TEST_F(LatencyRingTest, MarksBeforeTheFirstFrameOrOfUnknownPhasesChangeNothing) {
    latency_ring_mark(1);
    latency_ring_restamp_input();
    char buf[256];
    latency_ring_dump_json(buf, sizeof buf, 0);
    EXPECT_STREQ(buf, "[]");
    latency_ring_frame_begin();
    // The phases are 1 to 3. With 0 and 4 ignored, the three stamps keep -1.0, the value that
    // means not reached.
    latency_ring_mark(0);
    latency_ring_mark(4);
    latency_ring_dump_json(buf, sizeof buf, 0);
    EXPECT_STREQ(buf, "[{\"f\":0,\"input\":0.0,\"paced\":-1.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
}

TEST_F(LatencyRingTest, SummaryStatisticsAndOneSample) {
    latency_ring_set_backend("software-renderer-long-name");
    latency_ring_set_present_mode(0);
    frame(2000, 3000, 3500);
    const std::string s = summary(0);
    // The backend name is cut to its first 15 characters, which ends it at "software-render".
    EXPECT_EQ(s.rfind("{\"backend\":\"software-render\",\"present_mode\":0,\"frames\":1,", 0), 0u) << s;
    // A period needs two frames. With one there are no samples, and the statistics print as 0.0
    // with n 0.
    EXPECT_NE(s.find("\"frame_period\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0}"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\"swap_block\":{\"mean_us\":500.0,\"min_us\":500.0,\"max_us\":500.0,\"p50_us\":500.0,\"p95_us\":500.0,\"n\":1}"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\"input_to_paced\":{\"mean_us\":2000.0"), std::string::npos) << s;
    EXPECT_EQ(s.back(), '}');
}

TEST_F(LatencyRingTest, WindowsAndReusedSlots) {
    // The paced offset cycles through 1000 to 1009. The last 240 frames hold 24 whole cycles, so
    // their mean is 1004.5. All 240 have a period as well, because the frame before the window is
    // still in the ring.
    for (int i = 0; i < 5000; ++i) frame(1000 + (uint64_t)i % 10, 2000, 2100);
    std::string s = summary(240);
    EXPECT_NE(s.find("\"frames\":5000,"), std::string::npos);
    EXPECT_NE(s.find("\"input_to_paced\":{\"mean_us\":1004.5,\"min_us\":1000.0,\"max_us\":1009.0"), std::string::npos)
        << s;
    EXPECT_NE(s.find("\"frame_period\":{\"mean_us\":16000.0,\"min_us\":16000.0,\"max_us\":16000.0,\"p50_us\":16000.0,\"p95_us\":16000.0,\"n\":240}"),
              std::string::npos)
        << s;
    // The window is larger than the ring. Of frames 0 to 4999 the last 4096 remain, so the oldest
    // one is 5000 - 4096 = 904.
    s = summary(10000);
    EXPECT_NE(s.find("\"n\":4096}"), std::string::npos) << "reused slots are skipped: " << s;
    char buf[16384];
    // 4096 objects of some 70 characters cannot fit in 16384 bytes. The dump has to stop early and
    // still close the array and leave room for the terminator.
    latency_ring_dump_json(buf, sizeof buf, 10000);
    EXPECT_EQ(std::string(buf).rfind("[{\"f\":904,\"input\":0.0,", 0), 0u) << "no comma before the first object";
    EXPECT_EQ(buf[std::strlen(buf) - 1], ']');
    EXPECT_LT(std::strlen(buf), sizeof buf);
}

TEST_F(LatencyRingTest, UnswappedFrameAddsNoSwapSample) {
    frame(1000, 0, 0, false);
    const std::string s = summary(0);
    EXPECT_NE(s.find("\"input_to_swap\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0}"),
              std::string::npos);
    char buf[512];
    latency_ring_dump_json(buf, sizeof buf, 0);
    EXPECT_NE(std::string(buf).find("\"swap_begin\":-1.0,\"swap_end\":-1.0"), std::string::npos) << buf;
}

TEST(PresentImageRing, ThumbnailWidths) {
    // Thumbnails are 120 rows high and w * 120 / h wide, held within 1 to 720: 256x240 gives 128,
    // 10000x100 would give 12000 and is cut to 720, 1x1000 would give 0 and is raised to 1. A size
    // that is zero or negative gives 0.
    struct Case {
        int w, h, tw;
    } cases[] = {{320, 240, 160}, {640, 480, 160}, {256, 240, 128}, {10000, 100, 720},
                 {1, 1000, 1},    {0, 240, 0},     {320, -1, 0}};
    for (const auto& c : cases) EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.tw) << c.w << "x" << c.h;
}

TEST(PresentImageRing, PushReadBackAndOverwrite) {
    ASSERT_TRUE(present_image_ring_accepting());
    // A 2 x 240 image: left column red, right column blue; the thumbnail is 1 wide and averages them.
    std::vector<uint32_t> img(2 * 240);
    for (int y = 0; y < 240; ++y) img[y * 2] = 0xFFF80000u, img[y * 2 + 1] = 0xFF0000F8u;
    present_image_ring_push_argb(7, img.data(), 2, 240, 2);
    uint8_t* rgb = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(present_image_ring_get_rgb(7, &rgb, &w, &h));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(rgb[0], 0x78);  // (248 / 2) / 8 << 3
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0x78);
    // The reader receives a buffer of its own and has to release it with free.
    std::free(rgb);
    // The raw push keeps rows in order, or flips them with bottom_up.
    std::vector<uint8_t> raw(4 * 120 * 4, 0);
    raw[0] = 255;  // top-left pixel red
    // Rows are 16 bytes apart, 4 pixels of 4 bytes. The last argument is bottom_up.
    present_image_ring_push(8, raw.data(), 4, 16, 1);
    int32_t frame = 0;
    uint32_t lo = 0, hi = 0;
    // Sequence numbers count pushes and are separate from frame numbers. The upper end is
    // inclusive, so hi names the push just made, whose frame is 8.
    present_image_ring_sequence_span(&lo, &hi);
    ASSERT_TRUE(present_image_ring_get_sequence_rgb(hi, &rgb, &w, &h, &frame));
    EXPECT_EQ(frame, 8);
    EXPECT_EQ(rgb[0], 0);
    // 255 comes back as 0xF8 because a channel keeps its top 5 bits: 255 >> 3 is 31, and 31 << 3
    // is 248.
    EXPECT_EQ(rgb[(119 * 4) * 3], 0xF8) << "bottom-up: the first row in memory is the last row";
    std::free(rgb);
    // One push per slot replaces everything older, frames 7 and 8 included. The span then runs
    // over frame numbers 1000 to 1599.
    for (int i = 0; i < PRESENT_IMAGE_SLOTS; ++i) present_image_ring_push(1000 + i, raw.data(), 4, 16, 0);
    int count = 0;
    present_image_ring_span(&lo, &hi, &count);
    EXPECT_EQ(count, PRESENT_IMAGE_SLOTS);
    EXPECT_EQ(lo, 1000u);
    EXPECT_EQ(hi, 1599u);
    EXPECT_FALSE(present_image_ring_get_rgb(7, &rgb, &w, &h)) << "overwritten";
    present_image_ring_set_frozen(1);
    EXPECT_FALSE(present_image_ring_accepting());
    // A push while frozen is dropped, so frame 5 is never found, even after the freeze ends.
    present_image_ring_push(5, raw.data(), 4, 16, 0);
    EXPECT_FALSE(present_image_ring_get_rgb(5, &rgb, &w, &h));
    present_image_ring_set_frozen(0);
}

}  // namespace
