/*
 * Builds PNG and WebP files in memory as byte vectors and writes byte vectors to disk. The PNG
 * builders differ only in the IDAT payload they hand to png_with_stream, which adds the signature,
 * the header and the checksummed chunks. The animated WebP wraps the bitstream of a still one in a
 * hand-built container. Failures to deflate, encode or open a file throw std::runtime_error.
 */
#include "image_fixtures.h"

#include <cstdio>
#include <stdexcept>

#include <webp/encode.h>
#include <zlib.h>

namespace hd_fixture {
namespace {

void put_be32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void put_le(Bytes& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
    put_be32(out, uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so those two are joined first.
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put_be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

Bytes deflate(const Bytes& raw) {
    // The buffer starts at zlib's worst-case size; compress2 then overwrites size with the real
    // length, and the buffer is cut to it.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 1) != Z_OK) throw std::runtime_error("deflate");
    out.resize(size);
    return out;
}

Bytes png_with_stream(uint32_t w, uint32_t h, const Bytes& idat) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", idat);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace

Bytes pattern_rgba(uint32_t w, uint32_t h, uint32_t seed) {
    Bytes px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            // Channels wrap modulo 256: with seed 0, pixel (40, 2) gives 24, 26, 42, 213.
            p[0] = uint8_t(x * 7 + seed), p[1] = uint8_t(y * 13 + seed * 3), p[2] = uint8_t(x ^ y), p[3] = uint8_t(255 - x - y);
        }
    return px;
}

Bytes png_rgba(uint32_t w, uint32_t h, const Bytes& rgba) {
    Bytes raw;
    raw.reserve((size_t(w) * 4 + 1) * h);
    for (uint32_t y = 0; y < h; ++y) {
        // Every row starts with its filter byte, so a 2x2 image becomes 18 raw bytes. rgba must
        // hold at least w * h * 4 bytes.
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + size_t(y) * w * 4, rgba.begin() + size_t(y + 1) * w * 4);
    }
    return png_with_stream(w, h, deflate(raw));
}

Bytes png_header_only(uint32_t w, uint32_t h) {
    // A width of 16 gives 65 zero bytes; 2048 would give 8193 and is capped at 4096.
    return png_with_stream(w, h, deflate(Bytes(size_t(w) * 4 + 1 > 4096 ? 4096 : size_t(w) * 4 + 1, 0)));
}

Bytes png_corrupt_payload(uint32_t w, uint32_t h) {
    Bytes junk = {0x78, 0x01};  // a zlib header, then bytes no inflater accepts as a block
    for (int i = 0; i < 64; ++i) junk.push_back(0xFF);
    // The chunk CRC is computed over the junk itself, so it matches and the failure comes only on
    // inflating.
    return png_with_stream(w, h, junk);
}

Bytes webp_lossless(uint32_t w, uint32_t h, const Bytes& rgba) {
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), int(w), int(h), int(w * 4), &out);
    if (!size) throw std::runtime_error("webp encode");
    Bytes file(out, out + size);
    WebPFree(out);
    return file;
}

Bytes webp_animated(uint32_t w, uint32_t h) {
    // The frame's bitstream chunk is taken from a still image; the container around it is built here.
    const Bytes still = webp_lossless(w, h, pattern_rgba(w, h));
    // Drops the 12-byte RIFF header (tag, size, WEBP) and keeps the chunks after it.
    const Bytes frame_chunk(still.begin() + 12, still.end());
    Bytes body = {'W', 'E', 'B', 'P'};
    Bytes vp8x = {0x02, 0, 0, 0};  // animation flag
    // Dimensions are stored minus one in 24 bits: a width of 256 is written as 255.
    put_le(vp8x, w - 1, 3);
    put_le(vp8x, h - 1, 3);
    body.insert(body.end(), {'V', 'P', '8', 'X'});
    put_le(body, uint32_t(vp8x.size()), 4);
    body.insert(body.end(), vp8x.begin(), vp8x.end());
    body.insert(body.end(), {'A', 'N', 'I', 'M'});
    put_le(body, 6, 4);
    put_le(body, 0, 4);  // background colour
    put_le(body, 0, 2);  // loop forever
    Bytes anmf;
    put_le(anmf, 0, 3), put_le(anmf, 0, 3);  // frame offset
    put_le(anmf, w - 1, 3), put_le(anmf, h - 1, 3);
    put_le(anmf, 100, 3);  // duration
    anmf.push_back(0);
    anmf.insert(anmf.end(), frame_chunk.begin(), frame_chunk.end());
    body.insert(body.end(), {'A', 'N', 'M', 'F'});
    put_le(body, uint32_t(anmf.size()), 4);
    body.insert(body.end(), anmf.begin(), anmf.end());
    // RIFF chunks are padded to an even length. The pad byte is left out of the ANMF size but
    // counted in the RIFF size below.
    if (anmf.size() & 1) body.push_back(0);
    Bytes file = {'R', 'I', 'F', 'F'};
    put_le(file, uint32_t(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void write_file(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace hd_fixture
