// The render-pass VRAM write journal without GL: which writes outside the pass rectangle are
// allowed, journaled (clipped to VRAM) or refused, and the rollback of the saved CPU rows.
#include <gtest/gtest.h>

#include <vector>

#include "render_gl/passes/journal.h"

namespace {

constexpr int kW = RENDER_PASS_VRAM_W, kH = RENDER_PASS_VRAM_H;

// Each test gets its own empty journal and zeroed VRAM. The free sits in TearDown because that
// also runs after a failed ASSERT has left the test body early.
struct Journal : ::testing::Test {
    RenderPassJournal j{};
    std::vector<uint16_t> vram = std::vector<uint16_t>(size_t(kW) * kH);
    void TearDown() override { render_pass_journal_free(&j); }
    // The verdict on a write during a pass over (100, 100, 64, 32), journaling what it should.
    int write(int x, int y, int w, int h, int* cx = nullptr, int* cy = nullptr, int* cw = nullptr, int* ch = nullptr) {
        // The policy rewrites the rectangle it is given, so it works on copies. What gets
        // journaled is the rewritten one, which may be clipped or widened.
        int ox = x, oy = y, ow = w, oh = h;
        const int v = render_pass_vram_policy(&j, 100, 100, 64, 32, kW, kH, 1, &ox, &oy, &ow, &oh);
        if (v == RP_WRITE_JOURNAL) {
            // The rows are saved here, before the caller touches vram; a test that changed them
            // first would have its own values put back by the rollback.
            EXPECT_GE(render_pass_journal_add(&j, vram.data(), kW, ox, oy, ow, oh), 0);
        }
        // Only cx is tested for null, so a caller passes all four pointers or none.
        if (cx) *cx = ox, *cy = oy, *cw = ow, *ch = oh;
        return v;
    }
};

TEST_F(Journal, VerdictsAndClipping) {
    struct Case {
        const char* what;
        int x, y, w, h, verdict, cx, cy, cw, ch;
    };
    // The rows share one journal, so their order counts. "inside a journaled region" is allowed
    // only because the straddling write has already saved columns 150 to 189 of rows 110 to 113.
    const Case cases[] = {
        {"inside the pass rect", 100, 100, 64, 32, RP_WRITE_ALLOW, 100, 100, 64, 32},
        {"empty", 0, 0, 0, 5, RP_WRITE_ALLOW, 0, 0, 0, 5},
        {"straddles the right edge", 150, 110, 40, 4, RP_WRITE_JOURNAL, 150, 110, 40, 4},
        {"negative origin is clipped", -10, 0, 20, 2, RP_WRITE_JOURNAL, 0, 0, 10, 2},
        {"past the VRAM's end", 1020, 510, 10, 10, RP_WRITE_JOURNAL, 1020, 510, 4, 2},
        {"inside a journaled region", 160, 111, 10, 2, RP_WRITE_ALLOW, 160, 111, 10, 2},
        {"wholly outside VRAM", 2000, 0, 10, 10, RP_WRITE_ALLOW, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int x, y, w, h;
        EXPECT_EQ(write(c.x, c.y, c.w, c.h, &x, &y, &w, &h), c.verdict) << c.what;
        // For an allowed write only the verdict is compared, not the rectangle.
        if (c.verdict == RP_WRITE_JOURNAL) {
            EXPECT_EQ(x, c.cx) << c.what;
            EXPECT_EQ(y, c.cy) << c.what;
            EXPECT_EQ(w, c.cw) << c.what;
            EXPECT_EQ(h, c.ch) << c.what;
        }
    }
    EXPECT_EQ(j.count, 3) << "a write into a journaled region adds no entry";
    int x = 5, y = 5, w = 2, h = 2;
    EXPECT_EQ(render_pass_vram_policy(&j, 100, 100, 64, 32, kW, kH, 0, &x, &y, &w, &h), RP_WRITE_REFUSE)
        << "without journaling everything outside is refused";
}

TEST_F(Journal, TheSixtyFourthEntryCoversAllOfVram) {
    // Single pixels on separate rows, left of the pass rectangle and outside each other's regions,
    // so each takes an entry of its own.
    for (int i = 0; i < 63; ++i) ASSERT_EQ(write(0, 200 + i, 1, 1), RP_WRITE_JOURNAL);
    int x, y, w, h;
    ASSERT_EQ(write(500, 400, 2, 2, &x, &y, &w, &h), RP_WRITE_JOURNAL);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(j.count, 64);
    EXPECT_EQ(write(900, 10, 50, 50), RP_WRITE_ALLOW) << "every later write falls inside the last entry";
}

TEST_F(Journal, RollbackPutsTheOldestSavedRowsBack) {
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 7);
    const std::vector<uint16_t> before = vram;
    ASSERT_EQ(write(150, 110, 40, 4), RP_WRITE_JOURNAL);
    for (int r = 110; r < 114; ++r)
        for (int c = 150; c < 190; ++c) vram[size_t(r) * kW + c] = 0xAAAA;
    // A second, overlapping region saved after the first write changed the rows.
    ASSERT_EQ(write(180, 112, 30, 4), RP_WRITE_JOURNAL);
    for (int r = 112; r < 116; ++r)
        for (int c = 180; c < 210; ++c) vram[size_t(r) * kW + c] = 0x5555;
    // Columns 180 to 189 of rows 112 and 113 are in both entries, and the second one saved 0xAAAA
    // there. Restoring it last would leave that value in place of the original.
    render_pass_journal_rollback(&j, vram.data(), kW);
    EXPECT_EQ(j.count, 0);
    EXPECT_TRUE(vram == before) << "newest first, so the oldest saved rows win where entries overlap";
}

}  // namespace
