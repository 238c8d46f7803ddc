// Test images written here from the file-format rules (zlib for deflate and CRC), independent of the
// program's own writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hd_fixture {

using Bytes = std::vector<uint8_t>;

// RGBA8 pattern that differs per pixel, so a shifted or swapped channel shows.
Bytes pattern_rgba(uint32_t w, uint32_t h, uint32_t seed = 0);
// Colour type 6, 8 bits, filter 0 on every row.
Bytes png_rgba(uint32_t w, uint32_t h, const Bytes& rgba);
// A PNG whose header declares w x h over one row of data only: enough for any header reader.
Bytes png_header_only(uint32_t w, uint32_t h);
// A complete header followed by an image stream that inflates to nonsense.
Bytes png_corrupt_payload(uint32_t w, uint32_t h);
// Lossless still WebP through libwebp's encoder.
Bytes webp_lossless(uint32_t w, uint32_t h, const Bytes& rgba);
// Extended container with the animation flag, one frame.
Bytes webp_animated(uint32_t w, uint32_t h);

void write_file(const std::string& path, const Bytes& bytes);

}  // namespace hd_fixture
