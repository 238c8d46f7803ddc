// PNG writer: files decode back exactly with stb_image; the stored-block layout of the zlib stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image.h>
#include <zlib.h>

#include "host/present/png_writer.h"

namespace {

// Writes pictures to a temporary file, reads the bytes back and checks them at three levels. One
// helper walks the stored blocks inside the zlib stream, one decodes the file with stb_image, and
// one verifies the chunk CRCs and the stream checksum with zlib. They overlap on purpose of
// coverage: the decoder proves the pixels, the others the framing that a lenient decoder lets
// pass. The helpers that use fatal assertions return void, as GoogleTest requires, and hand
// results back through pointers.
std::vector<uint8_t> encode(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int* ok) {
    FILE* f = std::tmpfile();
    *ok = png_write_rgb(f, rgb.data(), w, h);
    // The stream began empty, so the position after writing is the file's size.
    std::vector<uint8_t> out((size_t)std::ftell(f));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// The IDAT chunk's data (signature 8 bytes, IHDR 25 bytes, then IDAT).
std::vector<uint8_t> idat(const std::vector<uint8_t>& file) {
    // p is at the chunk's length field; the type follows at + 4 and the data at + 8.
    const uint8_t* p = file.data() + 33;
    EXPECT_EQ(std::string((const char*)p + 4, 4), "IDAT");
    return std::vector<uint8_t>(p + 8, p + 8 + be32(p));
}

// Walks the stored blocks: their lengths and final-block bytes.
void blocks(const std::vector<uint8_t>& z, std::vector<uint32_t>* lens, std::vector<int>* finals) {
    // Skips the two-byte zlib header. A stored block is then one flag byte, a 16-bit length, its
    // complement and the raw bytes.
    size_t o = 2;
    for (;;) {
        // A failure here leaves only this helper, so the caller sees short lists and its own
        // comparison fails too.
        ASSERT_LT(o + 5, z.size());
        // Deflate stores these lengths low byte first, unlike the big-endian fields of PNG itself.
        const uint32_t len = z[o + 1] | z[o + 2] << 8, nlen = z[o + 3] | z[o + 4] << 8;
        EXPECT_EQ(len ^ 0xFFFF, nlen);
        lens->push_back(len);
        finals->push_back(z[o]);
        const bool last = z[o] == 1;
        o += 5 + len;
        if (last) break;
    }
    EXPECT_EQ(o + 4, z.size()) << "Adler-32 closes the stream";
}

void expect_decodes(const std::vector<uint8_t>& file, const std::vector<uint8_t>& rgb, int w, int h) {
    int dw = 0, dh = 0, n = 0;
    // The 3 asks for RGB output, while n reports the channels in the file, so checking n shows
    // that no alpha was written.
    uint8_t* px = stbi_load_from_memory(file.data(), (int)file.size(), &dw, &dh, &n, 3);
    ASSERT_NE(px, nullptr) << stbi_failure_reason();
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::memcmp(px, rgb.data(), rgb.size()), 0);
    stbi_image_free(px);
}


// The decoder above skips chunk CRCs and the zlib checksum; check both with zlib itself.
void expect_checksums(const std::vector<uint8_t>& file, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
    size_t o = 8;
    std::vector<std::string> types;
    // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each.
    while (o + 12 <= file.size()) {
        const uint32_t len = be32(&file[o]);
        ASSERT_LE(o + 12 + len, file.size());
        types.emplace_back((const char*)&file[o + 4], 4);
        // The CRC covers the type and the data but not the length, hence the start at + 4 and the
        // size 4 + len.
        const uLong crc = crc32(0L, &file[o + 4], 4 + len);
        EXPECT_EQ(be32(&file[o + 8 + len]), (uint32_t)crc) << types.back();
        o += 12 + len;
    }
    EXPECT_EQ(o, file.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    const std::vector<uint8_t> z = idat(file);
    // A row is one filter byte and 3 bytes per pixel. The spare byte at the end lets a stream that
    // is one byte too long unpack, so the size check below reports it.
    std::vector<uint8_t> raw((size_t)h * (1 + 3 * (size_t)w) + 1);
    uLongf raw_len = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_len, z.data(), z.size()), Z_OK) << "Adler-32 or block framing is wrong";
    ASSERT_EQ(raw_len, (uLongf)h * (1 + 3 * w));
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = &raw[(size_t)y * (1 + 3 * w)];
        EXPECT_EQ(row[0], 0) << "filter byte of row " << y;
        EXPECT_EQ(std::memcmp(row + 1, &rgb[(size_t)y * 3 * w], 3 * (size_t)w), 0) << "row " << y;
    }
}

TEST(PngWriter, OnePixel) {
    std::vector<uint8_t> rgb = {12, 200, 7};
    int ok = 0;
    auto file = encode(rgb, 1, 1, &ok);
    ASSERT_EQ(ok, 1);
    const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(file.data(), sig, 8), 0);
    EXPECT_EQ(be32(file.data() + 8), 13u);
    auto z = idat(file);
    // 2 bytes of header, 5 of block framing, 4 of row data (filter byte and one pixel) and 4 of
    // Adler-32.
    ASSERT_EQ(z.size(), 15u);
    // 04 00 is the block length, FB FF its complement, and the next 00 the row's filter byte.
    const uint8_t head[] = {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 12, 200, 7};
    EXPECT_EQ(std::memcmp(z.data(), head, sizeof head), 0);
    // IEND has no data, so its type lies 8 bytes from the end, before the 4-byte CRC.
    EXPECT_EQ(std::string((const char*)file.data() + file.size() - 8, 4), "IEND");
    expect_decodes(file, rgb, 1, 1);
    expect_checksums(file, rgb, 1, 1);
}

TEST(PngWriter, LargeImageStoredBlocks) {
    std::vector<uint8_t> rgb(256 * 256 * 3);
    // i * 7 alone repeats every 256 bytes; adding i >> 9 varies the pattern further down the
    // picture.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (uint8_t)(i * 7 + (i >> 9));
    int ok = 0;
    auto file = encode(rgb, 256, 256, &ok);
    ASSERT_EQ(ok, 1);
    auto z = idat(file);
    std::vector<uint32_t> lens;
    std::vector<int> finals;
    blocks(z, &lens, &finals);
    // 256 rows of 1 + 768 bytes make 196864. Three full blocks take 196605 and leave 259.
    EXPECT_EQ(lens, (std::vector<uint32_t>{65535, 65535, 65535, 259}));
    EXPECT_EQ(finals, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(z.size(), 2 + 196864 + 5 * 4 + 4u);
    expect_decodes(file, rgb, 256, 256);
    expect_checksums(file, rgb, 256, 256);
}

TEST(PngWriter, BlockBoundary) {
    // 65,535 filtered bytes (15 rows of 1 + 3 x 1456) fit one block; 65,536 (one row of 21,845) spill one byte.
    struct Case {
        uint32_t w, h;
        std::vector<uint32_t> lens;
    } cases[] = {{1456, 15, {65535}}, {21845, 1, {65535, 1}}};
    for (const auto& c : cases) {
        std::vector<uint8_t> rgb((size_t)c.w * c.h * 3, 0x5A);
        int ok = 0;
        auto file = encode(rgb, c.w, c.h, &ok);
        ASSERT_EQ(ok, 1);
        std::vector<uint32_t> lens;
        std::vector<int> finals;
        blocks(idat(file), &lens, &finals);
        // A stream that fills its block exactly must end there, with no empty block after it.
        EXPECT_EQ(lens, c.lens) << c.w;
        expect_decodes(file, rgb, (int)c.w, (int)c.h);
        expect_checksums(file, rgb, c.w, c.h);
    }
}

TEST(PngWriter, StreamErrorIsReported) {
    std::vector<uint8_t> rgb(3 * 4);
    // Linux opens this device normally and fails writes to it with a disk-full error.
    FILE* f = std::fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    // Without buffering the error arises during the write. A buffered stream could hold these few
    // bytes until fclose, after the result was returned.
    std::setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_EQ(png_write_rgb(f, rgb.data(), 2, 2), 0);
    std::fclose(f);
}

}  // namespace
