// An RGBA PNG (colour type 6, 8 bits) written with zlib from the format's rules, as an image tool
// would: test fixtures for readers that must take what the tools write.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace png_write {

inline void rgba(const std::filesystem::path& path, uint32_t w, uint32_t h, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + size_t(y) * w * 4, pixels.begin() + size_t(y + 1) * w * 4);
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(size);
    compress(z.data(), &size, raw.data(), uLong(raw.size()));
    z.resize(size);
    std::ofstream out(path, std::ios::binary);
    auto be32 = [&](uint32_t v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        out.write(b, 4);
    };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        be32(uint32_t(data.size()));
        std::vector<uint8_t> all(type, type + 4);
        all.insert(all.end(), data.begin(), data.end());
        out.write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size()));
        be32(uint32_t(crc32(0, all.data(), uInt(all.size()))));
    };
    out.write("\x89PNG\r\n\x1a\n", 8);
    chunk("IHDR", {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 24), uint8_t(h >> 16),
                   uint8_t(h >> 8), uint8_t(h), 8, 6, 0, 0, 0});
    chunk("IDAT", z);
    chunk("IEND", {});
}

}  // namespace png_write
