// Display scan-out description, the VBlank field flip and 24-bit row staging.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recording_backend.h"

namespace {

// Writes GP1 display settings and checks the scan-out description, status bits and staged pixels
// that follow from them. Each call to info() takes a fresh snapshot, so it has to come after the
// register writes it is meant to reflect. The 24-bit tests also write VRAM, either directly or
// through GP0 uploads, because the upload width limits which pixels count as visible.
GpuDisplayInfo info() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d;
}

// Several tests read reset values straight after SetUp, such as the nominal widths and a clear bit
// 31 in the status, so rec::install has to leave the GPU in that state.
class GpuDisplay : public ::testing::Test {
protected:
    void SetUp() override { rec::install(); }
};

// No horizontal range is written here, so the width comes from the mode alone. Bit 6 selects 364
// whatever the low two bits say, which is why 0x40 and 0x43 agree.
TEST_F(GpuDisplay, ResetHorizontalRangeGivesNominalWidths) {
    struct Case {
        uint32_t mode;
        int width;
    } cases[] = {{0x00, 256}, {0x01, 320}, {0x02, 512}, {0x03, 640}, {0x40, 364}, {0x43, 364}};
    for (const auto& c : cases) {
        gpu_write_gp1(0x08000000u | c.mode);
        EXPECT_EQ(info().width, c.width) << "mode " << c.mode;
    }
}

TEST_F(GpuDisplay, EmptyOrTinyHorizontalRange) {
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | (0x200u << 12) | 0x200u);  // x2 == x1: nominal
    EXPECT_EQ(info().width, 320);
    gpu_write_gp1(0x06000000u | (0x201u << 12) | 0x200u);  // 1 clock: (0 + 2) & ~3 = 0 -> 4
    EXPECT_EQ(info().width, 4);
    gpu_write_gp1(0x08000003u);
    // At 4 clocks per dot, 4095 clocks give 1023 dots, which rounds to 1024 before the cap.
    gpu_write_gp1(0x06000000u | (0xFFFu << 12) | 0x000u);  // wider than 640 is capped
    EXPECT_EQ(info().width, 640);
}

TEST_F(GpuDisplay, VerticalRangeHeightPadAndOffset) {
    struct Case {
        uint32_t mode;
        int y1, y2;
        int height, offset;
    } cases[] = {
        {0x00, 16, 256, 240, 0},    // NTSC reset range
        {0x00, 24, 264, 232, 4},    // end capped at 256
        {0x08, 20, 308, 288, 1},    // PAL: (20 + 308 - 326) / 2
        {0x00, 100, 50, 240, 0},    // y2 <= y1: standard
        {0x00, 300, 400, 0, 0},     // wholly below the last usable line
        {0x04, 16, 256, 480, 0},    // interlaced doubles
        {0x04, 24, 264, 464, 8},
    };
    for (const auto& c : cases) {
        gpu_write_gp1(0x08000000u | c.mode);
        gpu_write_gp1(0x07000000u | (uint32_t)c.y2 << 10 | (uint32_t)c.y1);
        const GpuDisplayInfo d = info();
        EXPECT_EQ(d.height, c.height) << c.y1 << ".." << c.y2 << " mode " << c.mode;
        EXPECT_EQ(d.frame_height, c.height);
        EXPECT_EQ(d.y_offset, c.offset) << c.y1 << ".." << c.y2;
        EXPECT_EQ(d.pad_top, 0);
    }
}

// In 24-bit mode the frame keeps its standard height, and the range is placed in it relative to
// the standard first line, 16 for NTSC and 20 for PAL. Starting at 24 gives 8 padding rows;
// starting at 10 skips 6 rows and leaves 200 - 16 = 184. Interlace doubles these: PAL 30 to 300
// gives a pad of 2 * 10 and a height of 2 * 270.
TEST_F(GpuDisplay, Depth24FrameHeightPadAndSkip) {
    struct Case {
        uint32_t mode;
        int y1, y2;
        int frame, height, pad, skip;
    } cases[] = {
        {0x10, 24, 264, 240, 232, 8, 0},
        {0x10, 10, 200, 240, 184, 0, 6},
        {0x14, 24, 264, 480, 464, 16, 0},  // NTSC interlaced
        {0x1C, 30, 300, 576, 540, 20, 0},  // PAL interlaced
    };
    for (const auto& c : cases) {
        gpu_write_gp1(0x08000000u | c.mode);
        gpu_write_gp1(0x07000000u | (uint32_t)c.y2 << 10 | (uint32_t)c.y1);
        const GpuDisplayInfo d = info();
        EXPECT_EQ(d.depth24, 1);
        EXPECT_EQ(d.frame_height, c.frame) << c.mode;
        EXPECT_EQ(d.height, c.height) << c.mode;
        EXPECT_EQ(d.pad_top, c.pad) << c.mode;
        EXPECT_EQ(d.skip_top, c.skip) << c.mode;
    }
}

// With interlace on, the field bit is the inverse of bit 31 after each tick; without it the field
// stays 0 while bit 31 still toggles.
TEST_F(GpuDisplay, VblankFlipsFieldAndInterlace) {
    const uint32_t lcf_bit = 1u << 31, field_bit = 1u << 13;
    EXPECT_EQ(gpu_read_gpustat() & lcf_bit, 0u);
    gpu_vblank_tick();
    EXPECT_NE(gpu_read_gpustat() & lcf_bit, 0u);
    EXPECT_EQ(gpu_read_gpustat() & field_bit, 0u) << "no interlace: field stays 0";
    gpu_write_gp1(0x08000024u);  // vres + vertical interlace
    gpu_vblank_tick();           // lcf 0 -> field 1
    EXPECT_EQ(gpu_read_gpustat() & lcf_bit, 0u);
    EXPECT_NE(gpu_read_gpustat() & field_bit, 0u);
    gpu_vblank_tick();
    EXPECT_EQ(gpu_read_gpustat() & field_bit, 0u);
    // This fourth tick brings the field back to 1, so the mode write below has something to clear.
    gpu_vblank_tick();
    gpu_write_gp1(0x08000000u);  // interlace off clears the field
    EXPECT_EQ(gpu_read_gpustat() & field_bit, 0u);
}

TEST_F(GpuDisplay, VideoModeShowsInStatusAndInfo) {
    gpu_write_gp1(0x08000008u);
    EXPECT_NE(gpu_read_gpustat() & (1u << 20), 0u);
    gpu_write_gp1(0x07000000u | 308u << 10 | 20u);
    EXPECT_EQ(info().height, 288);
    // GP1 command 0 resets the display state, including the video standard set above.
    gpu_write_gp1(0x00000000u);  // reset returns to NTSC
    EXPECT_EQ(gpu_read_gpustat() & (1u << 20), 0u);
}

TEST_F(GpuDisplay, Depth24RowReadsPackedBytesAndStopsAtRowEnd) {
    uint16_t* v = gpu_get_vram();
    // A VRAM row is 1024 halfwords, or 2048 bytes, and d.x counts halfwords, so a pixel row starts
    // at byte 2 * d.x.
    uint8_t* row = reinterpret_cast<uint8_t*>(v + 5 * 1024);
    for (int i = 0; i < 2048; ++i) row[i] = (uint8_t)(i * 7);
    GpuDisplayInfo d{};
    d.x = 0;
    d.y = 5;
    uint32_t out[4];
    gpu_depth24_present_row(&d, 0, out, 4);
    // The first byte of each packed triple is red and lands in bits 16 to 23. Pixel 0 reads bytes
    // 0, 7 and 14, and pixel 1 starts three bytes later at 21.
    EXPECT_EQ(out[0], 0xFF000000u | (0u << 16) | (7u << 8) | 14u);
    EXPECT_EQ(out[1], 0xFF000000u | (21u << 16) | (28u << 8) | 35u);
    d.x = 1023;  // byte 2046: no whole pixel left
    gpu_depth24_present_row(&d, 0, out, 4);
    for (uint32_t p : out) EXPECT_EQ(p, 0xFF000000u);
    d.x = 1021;  // byte 2042: two whole pixels (2042..2044, 2045..2047), then black
    gpu_depth24_present_row(&d, 0, out, 3);
    EXPECT_EQ(out[0], 0xFF000000u | (uint32_t)row[2042] << 16 | (uint32_t)row[2043] << 8 | row[2044]);
    EXPECT_EQ(out[1], 0xFF000000u | (uint32_t)row[2045] << 16 | (uint32_t)row[2046] << 8 | row[2047]);
    EXPECT_EQ(out[2], 0xFF000000u);
}

TEST_F(GpuDisplay, Depth24StagingPadsAndRejectsBadArguments) {
    gpu_write_gp1(0x08000010u);
    gpu_write_gp1(0x07000000u | 264u << 10 | 24u);
    GpuDisplayInfo d = info();
    // The buffer needs all 240 frame rows although the call returns 232, because the 8 padding
    // rows are written as well. The fill value shows that row 0 was really overwritten with black.
    std::vector<uint32_t> out(16 * 240, 0x12345678u);
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), 16, 0), 232);
    EXPECT_EQ(out[0], 0xFF000000u) << "padding rows are black";
    EXPECT_EQ(gpu_depth24_stage_scanout(nullptr, out.data(), 16, 0), 0);
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), 0, 0), 0);
}

TEST_F(GpuDisplay, Depth24StagingBlacksTheTrailingBandFromTheUploadLimit) {
    gpu_write_gp1(0x08000010u);
    gpu_write_gp1(0x07000000u | 256u << 10 | 16u);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(gpu_get_vram());
    // Takes the display description anew on each call, so only the stride, the trailing band and
    // the upload made in between change the result.
    auto stage = [](int stride, int trailing) {
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        std::vector<uint32_t> out((size_t)stride * d.frame_height);
        EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), stride, trailing), 240);
        return out;
    };
    std::memset(bytes, 0x11, 2048);  // row 0: every pixel 0xFF111111
    const uint32_t lit = 0xFF111111u, black = 0xFF000000u;
    auto row0 = stage(40, 8);
    // With stride 40 and a band of 8, columns 32 to 39 are black.
    EXPECT_EQ(row0[31], lit) << "nothing uploaded: the band starts at stride - trailing";
    EXPECT_EQ(row0[32], black);
    // An upload 300 columns wide (600 bytes = 200 pixels) tracks its right edge.
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0(0x00010000u | 300u);
    // 300 halfwords pack into 150 words. The data repeats the 0x11 bytes already in row 0, so the
    // upload moves the limit without changing a pixel.
    for (int i = 0; i < 150; ++i) gpu_write_gp0(0x11111111u);
    auto wide = stage(400, 16);
    // The band would start at 400 - 16 = 384, but the upload ends at pixel 200, so black starts
    // there.
    EXPECT_EQ(wide[199], lit);
    EXPECT_EQ(wide[200], black) << "the band starts at the upload limit when that is nearer";
    auto narrow = stage(100, 16);
    EXPECT_EQ(narrow[83], lit) << "limit beyond stride - trailing: the trailing band alone";
    EXPECT_EQ(narrow[84], black);
    // Pixel 300 lies past the upload limit and still shows the row's bytes, so the limit only
    // matters when a trailing band is requested.
    auto none = stage(400, 0);
    EXPECT_EQ(none[300], lit) << "no trailing band asked";
}

// The limit is the number of whole 3-byte pixels between the start column and the right edge of
// the tracked upload, and never more than the width asked for.
TEST_F(GpuDisplay, Depth24UploadSpanLimitsTheVisiblePixels) {
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 100u) << "15-bit display: everything";
    gpu_write_gp1(0x08000010u);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 0u) << "nothing uploaded yet";
    auto upload = [](uint32_t x, uint32_t w) {
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(x);
        gpu_write_gp0(0x00010000u | w);
        // Two halfwords go into each word, so an odd width needs its last word rounded up or the
        // transfer would stay open and swallow the next command.
        for (uint32_t i = 0; i < (w + 1) / 2; ++i) gpu_write_gp0(0);
    };
    upload(0, 200);  // narrower than 256: not tracked
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 0u);
    upload(0, 480);  // 480 columns = 960 bytes = 320 pixels
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 1000), 320u);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 100u);
    // Column 478 starts at byte 956 of 960.
    EXPECT_EQ(gpu_depth24_rgb_limit(478, 100), 1u) << "4 bytes left: one pixel";
    EXPECT_EQ(gpu_depth24_rgb_limit(479, 100), 0u) << "2 bytes left: none";
    EXPECT_EQ(gpu_depth24_rgb_limit(480 + 1024, 100), 0u) << "x taken modulo 1024";
    gpu_write_gp1(0x08000000u);  // a depth change forgets the span
    gpu_write_gp1(0x08000010u);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 0u);
}

TEST_F(GpuDisplay, Pixel15BitConversionWithoutColourTable) {
    uint16_t* v = gpu_get_vram();
    v[3 * 1024 + 10] = 0x7FFF;
    // Red sits in the low five bits of VRAM but in bits 16 to 23 of the result. Each channel is
    // only shifted left by 3: 1 becomes 0x08, 2 becomes 0x10 and 31 becomes 0xF8.
    v[3 * 1024 + 11] = 0x0001 | (0x02 << 5) | (0x1F << 10);
    GpuDisplayInfo d{};
    d.x = 10;
    d.y = 3;
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFFF8F8F8u) << "no low-bit replication";
    EXPECT_EQ(gpu_display_pixel_argb(&d, 1, 0), 0xFF0810F8u);
}

}  // namespace
