// GP0 port: command assembly, transfers, fills, environment commands and the fatal texts.
#include <gtest/gtest.h>

#include <vector>

#include "core/irq/interrupts.h"

#include "recording_backend.h"
#include "gpu/vram_dirty.h"

namespace {

// Feeds the GP0 port word by word and checks the result in three places: pixels in VRAM, the
// GPUSTAT and GPUREAD registers, and the text lines the recording backend keeps of the calls it
// gets. The fixture installs that backend before each test, and rec::with_prefix picks out its
// lines by their first word. Several tests end with an E1 word whose low bits must show up in
// GPUSTAT, which proves that the port took it as a command and not as leftover data.
class Gp0 : public ::testing::Test {
protected:
    void SetUp() override { rec::install(); }
    static uint16_t px(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }
};

TEST_F(Gp0, CommandWordCounts) {
    // The counts include the command word. 0x2C is 1 + 4 vertices of 2 words = 9; 0x3C is 4
    // vertices of 3 words = 12, because the first colour travels in the command word. -1 stands
    // for the polylines, which have no fixed length and run until a terminator.
    struct Case {
        uint8_t cmd;
        int words;
    } cases[] = {{0x00, 1}, {0x02, 3}, {0x1F, 1}, {0x20, 4}, {0x24, 7}, {0x28, 5}, {0x2C, 9}, {0x30, 6},
                 {0x34, 9}, {0x38, 8}, {0x3C, 12}, {0x40, 3}, {0x48, -1}, {0x50, 4}, {0x58, -1}, {0x60, 3},
                 {0x64, 4}, {0x68, 2}, {0x6C, 3}, {0x70, 2}, {0x74, 3}, {0x78, 2}, {0x7C, 3}, {0x80, 4},
                 {0xA0, 3}, {0xC0, 3}, {0xE1, 1}, {0xEF, 1}, {0xF0, 1}, {0xFE, 1}, {0xFF, 1}};
    for (const auto& c : cases) EXPECT_EQ(gp0_command_word_count(c.cmd), c.words) << std::hex << (int)c.cmd;
}

TEST_F(Gp0, UploadOfThreeByOneTakesTwoWordsAndIgnoresTheLastHighHalf) {
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x00020010u);  // x 16, y 2
    gpu_write_gp0(0x00010003u);  // 3 x 1
    // The low half is the left pixel, so this word fills x 16 and 17. Three pixels need (3 + 1) /
    // 2 = 2 words.
    gpu_write_gp0(0x22221111u);
    EXPECT_TRUE(rec::with_prefix("transfer_in").empty()) << "not committed after 2 of 3 pixels";
    gpu_write_gp0(0x44443333u);
    ASSERT_EQ(rec::with_prefix("transfer_in").size(), 1u);
    EXPECT_EQ(rec::with_prefix("transfer_in")[0], "transfer_in 16 2 3 1 first 1111");
    EXPECT_EQ(px(16, 2), 0x1111);
    EXPECT_EQ(px(17, 2), 0x2222);
    EXPECT_EQ(px(18, 2), 0x3333);
    EXPECT_EQ(px(19, 2), 0x0000) << "high half of the last word is ignored";
    // The port is idle again: the next word is a command.
    gpu_write_gp0(0xE1000005u);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 5u);
}

TEST_F(Gp0, UploadWidthZeroIsFullRowAndWraps) {
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x01FF0200u);  // x 512, y 511
    gpu_write_gp0(0x00020000u);  // width 0 -> 1024, height 2
    // 1024 x 2 pixels are 1024 words, and both halves of word i hold i + 1, so pixel n of the
    // stream holds n / 2 + 1. Pixel 511 lands on x 1023 (256), pixel 512 on x 0 (257), and pixel
    // 1024 starts the second row (513).
    for (int i = 0; i < 1024; ++i) gpu_write_gp0(0x00010001u * (uint32_t)(i + 1));
    EXPECT_EQ(rec::with_prefix("transfer_in").size(), 1u);
    EXPECT_EQ(px(512, 511), 1);
    EXPECT_EQ(px(1023, 511), 256);
    EXPECT_EQ(px(0, 511), 257) << "x wraps at 1024";
    EXPECT_EQ(px(512, 0), 513) << "y wraps at 512";
}

TEST_F(Gp0, UploadMarksTheRowsItWritesDirty) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x01FF0000u);  // y 511
    gpu_write_gp0(0x00020002u);  // 2 x 2: rows 511 and 0
    // At two pixels a row, each data word completes exactly one row, so the dirty count can be
    // checked row by row.
    gpu_write_gp0(0x00010001u);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 1) << "row 511 written so far";
    gpu_write_gp0(0x00010001u);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    EXPECT_EQ(gpu_vram_dirty_mask()[0] & 1u, 1u) << "the second row wrapped to row 0";
    gpu_init();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512) << "clearing VRAM marks every row";
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(Gp0, UploadHonoursMaskBits) {
    gpu_get_vram()[0] = 0x8000;  // protected
    // Bit 0 sets bit 15 on the pixels written; bit 1 keeps pixels that already have it.
    gpu_write_gp0(0xE6000003u);  // set and check
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0(0x00010002u);
    // The 4 is aimed at the protected pixel and is dropped; the 5 goes to its neighbour and
    // becomes 0x8005. A skipped pixel still uses up its half of the word.
    gpu_write_gp0(0x00050004u);
    EXPECT_EQ(px(0, 0), 0x8000) << "masked pixel kept";
    EXPECT_EQ(px(1, 0), 0x8005) << "written pixel gets the mask bit";
}

TEST_F(Gp0, FillAlignsXAndWidensWidth) {
    gpu_write_gp0(0x020000FFu);  // red 255 -> 0x001F
    gpu_write_gp0(0x001003F5u);              // x 0x3F5, y 16
    gpu_write_gp0(0x00080001u);              // w 1, h 8
    ASSERT_EQ(rec::with_prefix("fill").size(), 1u);
    // x is rounded down to a multiple of 16 (1013 to 1008) and the width up to one (1 to 16); y
    // and height pass unchanged.
    EXPECT_EQ(rec::with_prefix("fill")[0], "fill 1008 16 16 8 001F");
}

TEST_F(Gp0, CopyTreatsZeroSizeAsFull) {
    gpu_write_gp0(0x80000000u);
    // Source first (32, 16), then destination (1023, 511), then size. A zero size becomes 1024 x
    // 512.
    gpu_write_gp0(0x00100020u);
    gpu_write_gp0(0x01FF03FFu);
    gpu_write_gp0(0x00000000u);
    ASSERT_EQ(rec::with_prefix("copy").size(), 1u);
    EXPECT_EQ(rec::with_prefix("copy")[0], "copy 32 16 1023 511 1024 512");
}

TEST_F(Gp0, EnvironmentCommandsKeepTheirBits) {
    gpu_write_gp0(0xE3000000u | 600u << 10 | 5u);  // top 600 stays 600 (10 bits)
    gpu_write_gp0(0xE4000000u | 700u << 10 | 1000u);
    gpu_write_gp0(0xE5000000u | (0x7FFu << 11) | 0x400u);  // y -1, x -1024
    gpu_write_gp0(0xE2012345u);
    // GP1 10 puts the register named by the low bits into the GPUREAD latch: 2 texture window, 3
    // and 4 the drawing area's corners, 5 the offset. The value comes back as the raw bits
    // written, while the backend gets the offset sign-extended.
    gpu_write_gp1(0x10000003u);
    EXPECT_EQ(gpu_read_gpuread(), 600u << 10 | 5u);
    gpu_write_gp1(0x10000004u);
    EXPECT_EQ(gpu_read_gpuread(), 700u << 10 | 1000u);
    gpu_write_gp1(0x10000005u);
    EXPECT_EQ(gpu_read_gpuread(), 0x3FF800u | 0x400u);
    gpu_write_gp1(0x10000002u);
    EXPECT_EQ(gpu_read_gpuread(), 0x12345u);
    EXPECT_EQ(rec::with_prefix("draw_offset")[0], "draw_offset -1024 -1");
    EXPECT_EQ(rec::with_prefix("draw_area").back(), "draw_area 5 600 1000 700");
}

TEST_F(Gp0, FlatPolylineTerminatorAsSecondVertexIsAVertex) {
    gpu_write_gp0(0x48000000u);
    gpu_write_gp0(0x00000000u);  // (0, 0)
    // The low 11 bits of both halves are zero, so as a vertex this is (0, 0) again and gives a
    // line of one point. Taken as a terminator it would leave no line at all.
    gpu_write_gp0(0x50005000u);  // second vertex, terminator form: drawn
    gpu_write_gp0(0x55555555u);  // ends the polyline
    const auto lines = rec::with_prefix("line");
    ASSERT_EQ(lines.size(), 1u);
    gpu_write_gp0(0xE1000003u);  // port idle again
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 3u);
}

TEST_F(Gp0, ShadedPolylineTerminatorOnlyWhereAColourMayStand) {
    gpu_write_gp0(0x580000FFu);  // first colour
    gpu_write_gp0(0x05A805A8u);  // vertex 1 (-600, -600)
    gpu_write_gp0(0x0000FF00u);  // colour 2
    // A shaded polyline alternates colour and vertex, and the terminator is looked for only in the
    // colour's place. Here a vertex is due, so the word is a coordinate: 0x555 is 1365, less 2048
    // is -683.
    gpu_write_gp0(0x55555555u);  // vertex 2 (-683, -683), not a terminator here
    EXPECT_EQ(rec::with_prefix("shaded_line").size(), 1u);
    gpu_write_gp0(0x55555555u);  // now it ends the polyline
    gpu_write_gp0(0xE1000007u);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 7u);
    EXPECT_EQ(rec::with_prefix("shaded_line").size(), 1u);
}

TEST_F(Gp0, PolylineSkipsOverlongSegments) {
    gpu_write_gp0(0x48000000u);
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0(0x000003FFu | 0u);  // x 1023: span 1023 drawn
    gpu_write_gp0(0x00000400u);       // x -1024: span 2047 skipped
    gpu_write_gp0(0x50005000u);
    EXPECT_EQ(rec::with_prefix("line").size(), 1u);
}

TEST_F(Gp0, ResetCommandBufferAbandonsUploadAndClosesItInTheBackend) {
    // Replaces the table from SetUp with one that also records upload_open.
    rec::install(rec::table_with_upload_open());
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0(0x00020002u);
    // The 2 x 2 upload needs two words; stopping after one leaves it open for the reset to
    // abandon.
    gpu_write_gp0(0x11111111u);
    gpu_write_gp1(0x01000000u);
    gpu_write_gp0(0xE1000009u);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 9u) << "the word after GP1 01 is a command";
    const auto opens = rec::with_prefix("upload_open");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0], "upload_open 1");
    EXPECT_EQ(opens[1], "upload_open 0");
}

// The console's no-op bytes take their one word and change nothing; none stops the GPU.
TEST_F(Gp0, IgnoredCommandsLeaveThePortIdle) {
    gpu_write_gp0(0xE1000123u);
    const uint32_t status = gpu_read_gpustat();
    // 02 (fill), 1F (interrupt request) and E1 to E6 (environment) are left out because they do
    // have an effect.
    std::vector<uint32_t> ignored = {0x00, 0x01, 0xE0};
    for (uint32_t c = 0x03; c <= 0x1E; ++c) ignored.push_back(c);
    for (uint32_t c = 0xE7; c <= 0xFF; ++c) ignored.push_back(c);
    for (uint32_t c : ignored) {
        // The payload is not zero, so a byte wrongly decoded as a command that sets state has bits
        // to show in GPUSTAT.
        gpu_write_gp0(c << 24 | 0x123456u);
        EXPECT_EQ(gpu_read_gpustat(), status) << std::hex << c;
    }
    gpu_write_gp0(0xE100000Au);
    EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0xAu) << "the next word is a command";
}

// GP0 1F raises the GPU interrupt once: GPUSTAT bit 24 and I_STAT bit 1, until GP1 02.
TEST_F(Gp0, InterruptRequestRaisesTheGpuInterruptUntilAcknowledged) {
    i_stat = 0;
    gpu_write_gp0(0x1F000001u);
    EXPECT_NE(gpu_read_gpustat() & (1u << 24), 0u);
    EXPECT_EQ(i_stat & 2u, 2u);
    // Clears only I_STAT. The flag in GPUSTAT still stands, so the next 1F finds it set and raises
    // nothing; GP1 02 has to clear it before a new request counts.
    i_stat = 0;
    gpu_write_gp0(0x1F000000u);
    EXPECT_EQ(i_stat & 2u, 0u) << "no new edge while the flag stands";
    gpu_write_gp1(0x02000000u);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 24), 0u);
    gpu_write_gp0(0x1F000000u);
    EXPECT_EQ(i_stat & 2u, 2u);
    // i_stat is a global outside the GPU, so the test leaves both it and the GPU's flag clear for
    // whatever runs next.
    i_stat = 0;
    gpu_write_gp1(0x02000000u);
}

}  // namespace
