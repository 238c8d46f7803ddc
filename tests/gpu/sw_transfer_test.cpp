// Software rasterizer VRAM transfers: single pixels, rectangle uploads and downloads, scale upkeep.
#include "sw_fixture.h"

using SwTransfer = SwRaster;

TEST_F(SwTransfer, UploadWrapsAndMarksRows) {
    const uint16_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    // Columns 1022, 1023, 0, 1 on rows 511 and 0: both axes wrap inside one rectangle, and the
    // source stays row-major, so src[4] starts the wrapped row.
    sw_vram_transfer_in(1022, 511, 4, 2, src);
    const int cols[4] = {1022, 1023, 0, 1};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(px(cols[c], 511), src[c]);
        EXPECT_EQ(px(cols[c], 0), src[4 + c]);
    }
    EXPECT_EQ(lit_count(), 8);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    EXPECT_TRUE(row_dirty(511));
    EXPECT_TRUE(row_dirty(0));

    gpu_vram_dirty_clear();
    sw_vram_transfer_in(10, 20, 2, 3, src);  // the plain path
    // Row 2, column 1 of a source two texels wide: src[2 * 2 + 1] = 6.
    EXPECT_EQ(px(11, 22), 6);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
}

TEST_F(SwTransfer, UploadIgnoresMaskFlags) {
    // Bit 15 is set beforehand so that an upload honouring the mask check would leave this pixel
    // alone.
    px(5, 5) = 0x8000;
    sw_set_mask_bits(1, 1);
    const uint16_t src[2] = {0x0123, 0x8456};
    sw_vram_transfer_in(5, 5, 2, 1, src);
    EXPECT_EQ(px(5, 5), 0x0123);  // overwritten despite the check, and no bit 15 added
    EXPECT_EQ(px(6, 5), 0x8456);
    // The pixel now has bit 15 clear, so this write turns on the set flag: an added bit would read
    // back as 0x8001.
    sw_vram_write(5, 5, 0x0001);
    EXPECT_EQ(px(5, 5), 0x0001);
}

TEST_F(SwTransfer, EmptyOrMissingArgumentsDoNothing) {
    const uint16_t src[4] = {9, 9, 9, 9};
    sw_vram_transfer_in(0, 0, 0, 4, src);
    sw_vram_transfer_in(0, 0, 4, -1, src);
    sw_vram_transfer_in(0, 0, 2, 2, nullptr);
    EXPECT_EQ(lit_count(), 0);
    // The sevens show whether a download that should do nothing has touched its destination.
    uint16_t dst[4] = {7, 7, 7, 7};
    sw_vram_transfer_out(0, 0, 0, 1, dst);
    sw_vram_transfer_out(0, 0, 2, 2, nullptr);
    EXPECT_EQ(dst[0], 7);
    // With no VRAM bound, uploads and downloads do nothing and a read returns 0.
    sw_renderer_rebind_vram(nullptr);
    sw_vram_transfer_in(0, 0, 2, 2, src);
    sw_vram_transfer_out(0, 0, 2, 2, dst);
    EXPECT_EQ(sw_vram_read(0, 0), 0);
    EXPECT_EQ(dst[0], 7);
    sw_renderer_rebind_vram(vram.data());
    EXPECT_EQ(lit_count(), 0);
}

TEST_F(SwTransfer, ReadAndDownloadWrap) {
    px(5, 7) = 0x4242;
    // 1029 & 1023 = 5 and 519 & 511 = 7.
    EXPECT_EQ(sw_vram_read(1024 + 5, 512 + 7), 0x4242);
    px(1023, 511) = 1;
    px(0, 511) = 2;
    px(1023, 0) = 3;
    px(0, 0) = 4;
    uint16_t dst[4] = {};
    // A 2x2 read from the last pixel takes in all four corners of VRAM, row by row.
    sw_vram_transfer_out(1023, 511, 2, 2, dst);
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[1], 2);
    EXPECT_EQ(dst[2], 3);
    EXPECT_EQ(dst[3], 4);
}

TEST_F(SwTransfer, UploadsKeepHighResolutionBlocksInStep) {
    sw_renderer_set_scale(2);
    const uint16_t src[4] = {0x11, 0x22, 0x33, 0x44};
    sw_vram_transfer_in(1023, 511, 2, 2, src);
    // At scale 2 pixel (x, y) fills columns 2x to 2x + 1 and rows 2y to 2y + 1, so (1023, 511)
    // covers (2046, 1022) to (2047, 1023).
    EXPECT_EQ(hr(2046, 1022), 0x11);
    EXPECT_EQ(hr(2047, 1023), 0x11);
    EXPECT_EQ(hr(0, 1022), 0x22);
    EXPECT_EQ(hr(2047, 0), 0x33);
    EXPECT_EQ(hr(1, 1), 0x44);
    sw_vram_write(100, 100, 0x55);
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 2; ++k) EXPECT_EQ(hr(200 + k, 200 + t), 0x55);
}

TEST_F(SwTransfer, WholeVramUploadRebuildsHighResolution) {
    sw_renderer_set_scale(2);
    sw_draw_flat_rect(0, 0, 4, 4, 0x7FFF);  // high-resolution content that the upload replaces
    std::vector<uint16_t> img(1024 * 512);
    // Bits 16 to 31 of the product: 0, 0x9E37, 0x3C6E and so on, so neighbours differ and a
    // shifted copy shows.
    for (size_t i = 0; i < img.size(); ++i) img[i] = (uint16_t)(i * 2654435761u >> 16);
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_vram_transfer_in(0, 0, 1024, 512, img.data());
    EXPECT_TRUE(vram == img);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    // ASSERT stops at the first mismatch instead of reporting up to two million.
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 2048; ++x) ASSERT_EQ(hr(x, y), img[(size_t)(y / 2) * 1024 + x / 2]) << x << "," << y;
}
