// VRAM dirty-row mask.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/vram_dirty.h"

namespace {

// Marks, clears and counts rows of a 512-row mask stored as 64-bit words, one bit per row. The
// mask and its tracking switch are global, so teardown turns tracking off, and the tests that need
// exact counts switch it on and clear first.
class VramDirty : public ::testing::Test {
protected:
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }
};

TEST_F(VramDirty, TrackingOffReportsEverythingDirty) {
    gpu_vram_dirty_set_tracking(0);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(0, 5, 1, 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
}

TEST_F(VramDirty, RectRowsWrapAndClearResets) {
    EXPECT_EQ(gpu_vram_dirty_set_tracking(1), 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512) << "switching on marks everything";
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    // Rows 510 to 513 wrap modulo 512 to 510, 511, 0 and 1. Row 510 is 7 * 64 + 62, hence the top
    // two bits of word 7.
    gpu_vram_dirty_mark_rect(0, 510, 16, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    const uint64_t* m = gpu_vram_dirty_mask();
    EXPECT_EQ(m[0], 0x3ull) << "rows 0 and 1";
    EXPECT_EQ(m[7], 0xC000000000000000ull) << "rows 510 and 511";
    gpu_vram_dirty_mark_rect(0, 100, 0, 4);  // zero width marks nothing
    gpu_vram_dirty_mark_rect(0, 100, 4, 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
}

TEST_F(VramDirty, LongRunsMarkEverythingUntilTheNextClear) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rows(0, 600);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    // Row 512 wraps to row 0; a count of 2 also shows that the clear ended the full state.
    gpu_vram_dirty_mark_rows(511, 2);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    gpu_vram_dirty_mark_all();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST(VramDirtyVerify, EnvironmentIsReadOnce) {
    // Must be the process's first query, because a later one would return the cached answer.
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "0abc", 1);
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0);
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "1", 1);
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0) << "cached after the first query";
    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
}

}  // namespace
