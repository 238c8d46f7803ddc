/*
 * Writes a PNG after preparing the picture in two memory buffers: png_write_rgb() first puts a
 * filter byte before each row, then wraps the result in stored blocks with a checksum and emits it
 * as a single IDAT chunk between IHDR and IEND. Each chunk goes through png_chunk(), which builds
 * the shared CRC table on first use. Write errors are not looked at one by one but read from the
 * stream at the end.
 */
#include "host/present/png_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t s_crc_table[256];
bool s_crc_ready = false;

void build_crc_table() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_crc_table[n] = c;
    }
    s_crc_ready = true;
}

uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) crc = s_crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24), p[1] = (uint8_t)(v >> 16), p[2] = (uint8_t)(v >> 8), p[3] = (uint8_t)v;
}

// Takes the remainder only every 5,552 bytes, the longest run for which b cannot overflow 32 bits.
uint32_t adler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    while (n) {
        const size_t run = n < 5552 ? n : 5552;
        for (size_t i = 0; i < run; ++i) {
            a += p[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        p += run;
        n -= run;
    }
    return (b << 16) | a;
}

}  // namespace

extern "C" {

void png_chunk(FILE* stream, const char* type, const uint8_t* data, uint32_t length) {
    if (!s_crc_ready) build_crc_table();
    uint8_t head[8];
    put_be32(head, length);
    std::memcpy(head + 4, type, 4);
    std::fwrite(head, 1, 8, stream);
    if (length) std::fwrite(data, 1, length, stream);
    uint32_t crc = crc_update(0xFFFFFFFFu, head + 4, 4);
    if (length) crc = crc_update(crc, data, length);
    uint8_t tail[4];
    put_be32(tail, crc ^ 0xFFFFFFFFu);
    std::fwrite(tail, 1, 4, stream);
}

int png_write_rgb(FILE* stream, const uint8_t* pixels, uint32_t width, uint32_t height) {
    if (!stream || !pixels || width < 1 || height < 1) return 0;
    static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::fwrite(kSignature, 1, 8, stream);
    uint8_t ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    // 8 bits per channel, colour type 2 (RGB), no interlacing.
    ihdr[8] = 8, ihdr[9] = 2, ihdr[10] = 0, ihdr[11] = 0, ihdr[12] = 0;
    png_chunk(stream, "IHDR", ihdr, 13);

    const size_t row = 1 + (size_t)width * 3;
    const size_t filtered_size = row * height;
    uint8_t* filtered = (uint8_t*)std::malloc(filtered_size);
    if (!filtered) return 0;
    for (uint32_t y = 0; y < height; ++y) {
        // Filter type 0: the row is stored unchanged.
        filtered[y * row] = 0;
        std::memcpy(filtered + y * row + 1, pixels + (size_t)y * width * 3, (size_t)width * 3);
    }
    const size_t blocks = (filtered_size + PNG_STORED_BLOCK_MAX - 1) / PNG_STORED_BLOCK_MAX;
    // Two header bytes, five bytes for each block and four of checksum: 640 x 480 gives 922,080
    // filtered bytes, 15 blocks and 922,161 bytes in all.
    const size_t zsize = 2 + filtered_size + 5 * blocks + 4;
    uint8_t* z = (uint8_t*)std::malloc(zsize);
    if (!z) {
        std::free(filtered);
        return 0;
    }
    size_t o = 0;
    z[o++] = 0x78;
    z[o++] = 0x01;
    for (size_t done = 0; done < filtered_size;) {
        const size_t len = std::min(filtered_size - done, (size_t)PNG_STORED_BLOCK_MAX);
        // 1 marks the last block; the length follows low byte first, then its complement, as
        // deflate requires.
        z[o++] = done + len == filtered_size ? 1 : 0;
        z[o++] = (uint8_t)len;
        z[o++] = (uint8_t)(len >> 8);
        z[o++] = (uint8_t)~len;
        z[o++] = (uint8_t)(~len >> 8);
        std::memcpy(z + o, filtered + done, len);
        o += len;
        done += len;
    }
    put_be32(z + o, adler32(filtered, filtered_size));
    o += 4;
    png_chunk(stream, "IDAT", z, (uint32_t)o);
    png_chunk(stream, "IEND", nullptr, 0);
    std::free(z);
    std::free(filtered);
    return std::ferror(stream) ? 0 : 1;
}

}  // extern "C"
