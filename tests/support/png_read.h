// A PNG read as 8-bit RGB through stb_image, the reader written apart from ours: what a test compares
// a window shot or a screenshot file with. The including file defines STB_IMAGE_IMPLEMENTATION once.
#pragma once

#include <stb/stb_image.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace png_read {

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // empty when the file could not be read
};

inline Image rgb(const std::filesystem::path& p) {
    Image img;
    int n = 0;
    unsigned char* data = stbi_load(p.c_str(), &img.w, &img.h, &n, 3);
    if (!data) return img;
    img.rgb.assign(data, data + size_t(img.w) * size_t(img.h) * 3);
    stbi_image_free(data);
    return img;
}

}  // namespace png_read
