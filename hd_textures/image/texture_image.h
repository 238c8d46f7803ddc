// Replacement image front: recognise PNG, JPEG or WebP from the first bytes, check the header's size
// against fixed limits and the caller's budget, and decode to tightly packed RGBA8. Re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kTextureImageMaxEncodedBytes = 64u << 20;
constexpr uint32_t kTextureImageMaxSide = 8192;
constexpr uint64_t kTextureImageMaxPixels = 16777216;

enum TextureImageFormat : uint32_t { kTextureImagePng = 0, kTextureImageJpeg = 1, kTextureImageWebp = 2 };

struct TextureImageProbe {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t image_format = 0;
};

struct DecodedTextureImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, rows top to bottom, R G B A
};

// Header only: fills `probe` on success; on failure `probe` is zero and `error` holds one message.
bool texture_image_probe(const uint8_t* data, size_t size, size_t max_decoded_bytes, TextureImageProbe& probe,
                         std::string& error);
// Probe, then decode. On failure `image` is empty and `error` holds one message.
bool texture_image_decode(const uint8_t* data, size_t size, size_t max_decoded_bytes, DecodedTextureImage& image,
                          std::string& error);

// The whole file, or nothing when it cannot be opened or read or its size is outside 1 byte .. 64 MiB.
std::vector<uint8_t> texture_image_read_file(const std::string& path);
