// Drawing cases of the software rasterizer's tests that other renderers are compared on too.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace sw_cases {

constexpr uint16_t rgb(int r, int g, int b) { return (uint16_t)(r | g << 5 | b << 10); }

// Texture pages: x base in units of 64, colour depth in bits 7-8.
constexpr uint16_t kPage4 = 1;              // 4-bit CLUT, x base 64
constexpr uint16_t kPage8 = 1 | 1 << 7;     // 8-bit CLUT, x base 64
constexpr uint16_t kPage15 = 1 | 2 << 7;    // 15-bit, x base 64
constexpr uint16_t kPage15b = 16 | 2 << 7;  // 15-bit, y base 256

// One semi-transparent pixel: target, source and the blended result.
struct BlendCase {
    int mode;
    uint16_t dst, src, out;
};
inline const BlendCase kBlendCases[] = {
    {2, 0x7FFF, 0x0421, 0x7BDE}, {3, 0x0000, 0x7FFF, 0x1CE7}, {0, 0x001F, 0x0000, 0x000F},
    {0, rgb(3, 10, 31), rgb(4, 11, 31), rgb(3, 10, 31)},
    {1, rgb(20, 1, 0), rgb(20, 2, 0), rgb(31, 3, 0)},
    {2, rgb(5, 20, 0), rgb(9, 4, 0), rgb(0, 16, 0)},
    {3, rgb(30, 0, 1), rgb(31, 31, 3), rgb(31, 7, 1)},
    {1, (uint16_t)(0x8000 | rgb(1, 1, 1)), rgb(1, 1, 1), rgb(2, 2, 2)},  // the target's bit 15 is not kept
};

// A line and the points it plots.
struct LineCase {
    int x0, y0, x1, y1;
    std::vector<std::pair<int, int>> points;
};
inline const LineCase kLineCases[] = {
    {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
    {2, 2, 2, 2, {{2, 2}}},
    {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
    {5, 0, 5, 3, {{5, 0}, {5, 1}, {5, 2}, {5, 3}}},
    {0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
};

// Texture depths and windows a textured triangle fetches through.
struct WindowCase {
    const char* name;
    uint16_t page;
    uint32_t window;
};
inline const WindowCase kWindowCases[] = {{"4-bit", kPage4, 0},
                                          {"8-bit", kPage8, 0},
                                          {"15-bit", kPage15, 0},
                                          {"4-bit, window mask_x 1 off_x 1", kPage4, 1u | 1u << 10},
                                          {"8-bit, window mask_y 1 off_y 1", kPage8, 1u << 5 | 1u << 15},
                                          {"15-bit, window mask_x 3 off_x 2", kPage15, 3u | 2u << 10}};

}  // namespace sw_cases
