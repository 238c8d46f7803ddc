// GPU timeline ring and the screen colour model's first form.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "host/gpu_timeline.h"
#include "host/screen_color.h"

namespace {

// Entries are indexed by a running total, so the test takes the current total as its base and does
// not assume an empty ring. The last loop's GPU_TIMELINE_ENTRIES notes take indexes base + 1 to
// base + GPU_TIMELINE_ENTRIES, which pushes out just the entry at base.
TEST(GpuTimeline, RingKeepsTheLastEntriesWithTheirCycle) {
    const uint64_t base = gpu_timeline_total();
    psx_cycle_count = 1234;
    gpu_timeline_note(GPU_TL_FILL, 7, 8);
    ASSERT_EQ(gpu_timeline_total(), base + 1);
    const GpuTimelineEntry* e = gpu_timeline_get(base);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cycle, 1234u);
    EXPECT_EQ(e->kind, GPU_TL_FILL);
    EXPECT_EQ(e->a, 7);
    EXPECT_EQ(e->b, 8);
    EXPECT_EQ(gpu_timeline_get(base + 1), nullptr);
    gpu_timeline_set_frozen(1);
    gpu_timeline_note(GPU_TL_VBLANK, 1, 0);
    EXPECT_EQ(gpu_timeline_total(), base + 1) << "frozen: nothing noted";
    // Without this unfreeze the loop below would note nothing and the entry at base would stay
    // readable.
    gpu_timeline_set_frozen(0);
    for (int i = 0; i < GPU_TIMELINE_ENTRIES; ++i) gpu_timeline_note(GPU_TL_VBLANK, i, 0);
    EXPECT_EQ(gpu_timeline_get(base), nullptr) << "overwritten";
    ASSERT_NE(gpu_timeline_get(base + 1), nullptr);
    EXPECT_EQ(gpu_timeline_get(base + 1)->a, 0);
    psx_cycle_count = 0;
}

TEST(ScreenColor, KindNamesAndIdentityTables) {
    struct Case {
        const char* name;
        int kind;
        int ok;
    } cases[] = {{"raw", 0, 1}, {"crt", 1, 1}, {"composite", 2, 1}, {"trinitron", 3, 1}, {"CRT", -1, 0}, {"", -1, 0}};
    for (const auto& c : cases) {
        // Starts at the value the refused names expect, so a refusal must leave no valid kind
        // behind.
        int k = -1;
        EXPECT_EQ(screen_kind_from_name(c.name, &k), c.ok) << c.name;
        EXPECT_EQ(k, c.kind) << c.name;
    }
    EXPECT_EQ(screen_kind_from_name(nullptr, nullptr), 0);
    ColorLutParams p{SCREEN_CRT, -1.0f, 0};
    ColorLut* lut = color_lut_create(&p);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(lut), 1);
    uint8_t r, g, b;
    // 0x7C1F holds red 31, green 0 and blue 31. Passthrough gives 31 << 3 = 0xF8, so full
    // intensity stays below 0xFF.
    color_lut_map555(lut, 0x7C1F, &r, &g, &b);
    EXPECT_EQ(r, 0xF8);
    EXPECT_EQ(g, 0x00);
    EXPECT_EQ(b, 0xF8);
    color_lut_destroy(lut);
}

}  // namespace
