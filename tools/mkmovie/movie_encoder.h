// Encodes pictures into MDEC streams and movie files: colour to Y/Cb/Cr with 2x2 chroma, a
// fixed-point 8x8 DCT, quantisation by the standard table, zigzag order and the MDEC's 16-bit
// run-length words; macroblocks go in columns (top to bottom, then left to right), the order a
// player uploads them in 16-pixel-wide strips.
//
// A movie file is little-endian 32-bit words:
//   "QMOV", width | height << 16, frame count, VBlanks each frame is shown,
//   32 words of quantisation tables (64 bytes luminance, 64 bytes colour, zigzag order),
//   then per frame: its word count N (a multiple of 32, for DMA blocks) and N words of run-length
//   data padded with end-of-block words,
//   then a check word over every word before it (see `movie_check_word`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QuenvarV4::mkmovie {

constexpr uint32_t kMovieMagic = 0x564F4D51u;  // "QMOV"
constexpr int kMacroblock = 16;
constexpr int kMaxDimension = 1024;   // the widest and tallest picture the MDEC output fits in VRAM
constexpr uint16_t kEndOfBlock = 0xFE00;
constexpr uint32_t kDmaBlockWords = 32;

// Zigzag position -> row * 8 + column.
extern const uint8_t kZigzag[64];
// The quantisation table movies use, in zigzag order: the MPEG intra matrix with 2 for DC.
extern const uint8_t kStandardQuant[64];

// A picture of 8-bit R, G, B pixels, row-major; width and height multiples of 16.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Forward 8x8 DCT, orthonormal, in fixed point: samples (row-major, -256..255) in, coefficients
// times 8 out (row = vertical frequency).
void forward_dct(const int16_t samples[64], int32_t coefficients[64]);

// One block's run-length words (DC word with the quantiser scale `q`, AC words, end of block).
void encode_block(const int16_t samples[64], const uint8_t quant[64], int q, std::vector<uint16_t>& out);

// A picture's colour macroblocks as run-length words (not padded). `q` is 1..63.
std::vector<uint16_t> encode_picture(const Picture& picture, const uint8_t quant[64], int q);

// The check word the movie file ends with.
uint32_t movie_check_word(const uint32_t* words, size_t count);

struct MovieOptions {
    int q = 2;                 // quantiser scale of every block
    uint32_t vblanks_per_frame = 4;
};

// The whole movie file's words; false with a message when the pictures do not fit the format.
bool encode_movie(const std::vector<Picture>& frames, const MovieOptions& options, std::vector<uint32_t>* words,
                  std::string* error);

}  // namespace QuenvarV4::mkmovie
