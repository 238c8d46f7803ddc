// The MDEC's arithmetic kernels: the inverse DCT of one 8x8 block and the conversion of one row of
// eight pixels to colour, each in a plain form that states the definition and a vector form that
// runs it, plus the start-up check that the two agree bit for bit.
#pragma once

#include <cstdint>

namespace mdec_kernels {

// The scale table as the decoder stores it: the guest's 16-bit words transposed, so entry n * 8 + k
// is the guest's word k * 8 + n (basis k at sample n).
struct ScaleTable {
    alignas(16) int16_t s[64];
};

// In place: coefficients (-0x400..0x3FF, row = vertical frequency) in, samples (-128..127,
// row-major) out. Both passes sum exactly; the second's sum is rounded once, at bit 31 of its
// 32 fractional bits, and the result wraps to 9 bits before the clamp.
void idct_plain(int16_t block[64], const ScaleTable& t);
void idct_dc_only(int16_t block[64], const ScaleTable& t);  // when all AC coefficients are zero
void idct_vector(int16_t block[64], const ScaleTable& t);

// One row of eight pixels: luminance and the chroma of each pixel (already spread over pixel pairs)
// to R, G, B bytes, three per pixel: the clamped value + 128, or the value itself when `is_signed`.
void color_row_plain(const int16_t y[8], const int16_t cb[8], const int16_t cr[8], bool is_signed, uint8_t rgb[24]);
void color_row_vector(const int16_t y[8], const int16_t cb[8], const int16_t cr[8], bool is_signed, uint8_t rgb[24]);

// The check run at start-up; the kernels under test are parameters so a test can hand in a faulty
// one. Aborts the process on the first difference.
using IdctFn = void (*)(int16_t block[64], const ScaleTable& t);
using ColorRowFn = void (*)(const int16_t*, const int16_t*, const int16_t*, bool, uint8_t*);
void self_check(IdctFn idct, ColorRowFn color_row);

}  // namespace mdec_kernels
