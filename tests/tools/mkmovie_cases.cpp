// The movie encoder: its fixed-point DCT against the textbook floating-point sum, and whole movies
// decoded by our MDEC (DMA in, DMA out, 24- and 15-bit) compared with the pictures they came from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mdec/mdec.h"
#include "tools/mkmovie/movie_encoder.h"

namespace {

using namespace QuenvarV4::mkmovie;

// The orthonormal 8x8 DCT, summed directly from its definition; v is the vertical frequency and u
// the horizontal one. The two DC factors multiply to 1/8, so a flat block of 100 gives 64 x 100 /
// 8 = 800.
double reference_coefficient(const int16_t* f, int v, int u) {
    auto basis = [](int k, int n) { return (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * M_PI / 16); };
    double s = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s += basis(v, y) * basis(u, x) * f[y * 8 + x];
    return s;
}

TEST(MovieEncoder, FixedPointDctMatchesTheFloatingPointSum) {
    std::vector<std::vector<int16_t>> blocks;
    // The flat blocks push the DC term to its ends for 8-bit samples: 127 gives 1016 and -128
    // gives -1024.
    blocks.push_back(std::vector<int16_t>(64, 127));
    blocks.push_back(std::vector<int16_t>(64, -128));
    std::vector<int16_t> checker(64), ramp(64), noise(64);
    uint32_t seed = 12345;
    for (int i = 0; i < 64; ++i) {
        checker[size_t(i)] = ((i / 8 + i % 8) & 1) ? 127 : -128;
        ramp[size_t(i)] = int16_t(i * 4 - 128);
    }
    blocks.push_back(checker);
    blocks.push_back(ramp);
    for (int n = 0; n < 200; ++n) {
        for (auto& s : noise) {
            // A fixed seed and wrapping unsigned arithmetic give the same blocks on every run. The
            // shift drops the low bits, which repeat quickly in such a generator. Samples run from
            // -255 to 255, wider than the -128 to 127 of the blocks above.
            seed = seed * 1103515245u + 12345u;
            s = int16_t(int32_t((seed >> 8) % 511) - 255);
        }
        blocks.push_back(noise);
    }
    double worst = 0, total = 0;
    int count = 0;
    for (const auto& b : blocks) {
        int32_t got[64];
        forward_dct(b.data(), got);
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                // forward_dct returns eighths, so its result is divided by 8 before the
                // comparison: a coefficient of 800 comes back as about 6400.
                const double e = std::fabs(got[v * 8 + u] / 8.0 - reference_coefficient(b.data(), v, u));
                worst = std::max(worst, e);
                total += e;
                ++count;
            }
    }
    // The two limits catch different errors: the first a single bad coefficient, the second a
    // small bias spread over all 204 blocks.
    EXPECT_LT(worst, 0.5) << "no coefficient is off by half a step";
    EXPECT_LT(total / count, 0.08) << "on average far closer";
}

// A picture with smooth colour, sharp edges and fine detail, moving with `t`.
Picture test_picture(int w, int h, int t) {
    Picture p{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* c = &p.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            // The disc's centre moves 3 pixels to the right per frame; its radius is a quarter of
            // the height.
            const double d = std::hypot(x - w / 2.0 - t * 3, y - h / 2.0);
            const bool disc = d < h / 4.0;
            // Red stays within 28 to 228 and green within 30 to 150 outside the disc, so the
            // conversion to a byte cannot overflow. Blue is a diagonal ramp that wraps at 256.
            c[0] = uint8_t(disc ? 240 : 128 + 100 * std::sin(x * 0.05 + t * 0.3));
            c[1] = uint8_t(disc ? 220 : 90 + 60 * std::cos(y * 0.07));
            c[2] = uint8_t(disc ? 40 : (x + y + t) % 256);
        }
    return p;
}

// `samples` counts colour components, not pixels, to match how the callers sum the error. A mean
// squared error of about 65 is 30 dB, and each tenfold drop in error adds 10 dB.
double psnr(double squared_error, size_t samples) { return 10 * std::log10(255.0 * 255.0 * double(samples) / squared_error); }

// The MDEC's quantisation tables from the movie file, the scale table games load, then each frame
// decoded by DMA in (the run-length words) and DMA out (the pixels).
class MovieThroughMdec : public ::testing::Test {
protected:
    // The decoder is reached through free functions and keeps its state between calls, so each
    // test starts it afresh. Bit 31 of the control register resets it; bits 30 and 29 then enable
    // the input and output DMA requests.
    void SetUp() override {
        mdec_init();
        mdec_write(0x1F801824u, 0x80000000u);
        mdec_write(0x1F801824u, 0x60000000u);
    }
    // Must run before decode, which relies on the tables left in the decoder. `quant_words` must
    // point at 32 words: 64 bytes for luma, then 64 for chroma.
    void load_tables(const uint32_t* quant_words) {
        // Command 2 sets the quantisation tables; bit 0 says that the chroma table follows the
        // luma one.
        mdec_write(0x1F801820u, 0x40000001u);
        for (int i = 0; i < 32; ++i) mdec_write(0x1F801820u, quant_words[i]);
        // Command 3 takes the 64 scale entries, two to a word.
        mdec_write(0x1F801820u, 0x60000000u);
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; n += 2) {
                auto entry = [&](int m) {
                    const double c = k == 0 ? std::sqrt(0.5) : 1.0;
                    // Entries are signed with 15 fraction bits. The k = 0 row is sqrt(0.5) x 32768
                    // = 23170, and the largest cosine in the other rows gives 32138, so none
                    // overflows. The cast through uint16_t keeps a negative entry from spreading
                    // its sign into the other half of the word.
                    return uint32_t(uint16_t(int16_t(std::lround(c * std::cos((2 * m + 1) * k * M_PI / 16) * 32768.0))));
                };
                mdec_write(0x1F801820u, entry(n) | entry(n + 1) << 16);
            }
    }
    // One frame's words in, its 16-pixel columns of macroblocks out, as R, G, B bytes.
    std::vector<uint8_t> decode(const uint32_t* words, uint32_t count, int w, int h, bool rgb24) {
        // Command 1 decodes macroblocks: bits 28 and 27 choose the depth, 2 for 24-bit and 3 for
        // 15-bit. The word count sits in the low 16 bits, so a frame must stay below 65536 words.
        mdec_write(0x1F801820u, 0x20000000u | (rgb24 ? 0x10000000u : 0x18000000u) | count);
        // A 96 x 64 frame is 4608 words at 24 bits and 3072 at 15 bits.
        const uint32_t out_words = uint32_t(w * h) * (rgb24 ? 3u : 2u) / 4u;
        std::vector<uint32_t> out(out_words);
        // Input and output side by side: the decoder takes input while its output is read.
        uint32_t in = 0, got = 0;
        while (in < count || mdec_dma_read_ready()) {
            const uint32_t taken = mdec_dma_write_words(words + in, count - in);
            const uint32_t read = mdec_dma_read_words(out.data() + got, out_words - got);
            in += taken;
            got += read;
            // A pass that moves nothing in either direction means the decoder is stuck or the
            // output is full. Leaving here lets the checks below report it instead of looping for
            // ever.
            if (!taken && !read) break;
        }
        EXPECT_EQ(in, count);
        EXPECT_EQ(got, out_words);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(out.data());
        std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
        size_t at = 0;
        // Macroblocks come out top to bottom, then left to right, so each column is one unbroken
        // strip 16 pixels wide. At 24 bits and height 64, pixel (16, 0) starts at byte 16 x 64 x 3
        // = 3072. The width must be a multiple of 16, or the last strip would run past the row.
        for (int mx = 0; mx < w; mx += 16)
            for (int y = 0; y < h; ++y)
                for (int x = mx; x < mx + 16; ++x) {
                    uint8_t* c = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
                    if (rgb24) {
                        for (int i = 0; i < 3; ++i) c[i] = bytes[at++];
                    } else {
                        const uint16_t p = uint16_t(bytes[at] | bytes[at + 1] << 8);
                        at += 2;
                        // Red is in the lowest five bits, then green, then blue; the top bit is
                        // ignored. Scaling maps 31 to 255 and 16 to 131.
                        for (int i = 0; i < 3; ++i) c[i] = uint8_t(((p >> (5 * i)) & 31) * 255 / 31);
                    }
                }
        return rgb;
    }
};

TEST_F(MovieThroughMdec, DecodedFramesMatchTheirSourceIn24And15Bits) {
    constexpr int kW = 96, kH = 64;
    std::vector<Picture> frames;
    for (int t = 0; t < 3; ++t) frames.push_back(test_picture(kW, kH, t));
    std::vector<uint32_t> file;
    std::string error;
    ASSERT_TRUE(encode_movie(frames, MovieOptions{}, &file, &error)) << error;
    ASSERT_EQ(file[0], kMovieMagic);
    EXPECT_EQ(file[1], uint32_t(kW) | uint32_t(kH) << 16);
    ASSERT_EQ(file[2], 3u);
    // The last word checks all the words before it.
    EXPECT_EQ(file.back(), movie_check_word(file.data(), file.size() - 1));
    for (bool rgb24 : {true, false}) {
        SCOPED_TRACE(rgb24 ? "24-bit" : "15-bit");
        // The 32 table words are words 4 to 35, so the first frame's length is word 36.
        load_tables(&file[4]);
        size_t at = 36;
        for (int f = 0; f < 3; ++f) {
            const uint32_t count = file[at++];
            ASSERT_EQ(count % kDmaBlockWords, 0u) << "whole DMA blocks";
            // Tested before decoding, so that a wrong length cannot make decode read past the
            // frames or take in the check word.
            ASSERT_LE(at + count, file.size() - 1);
            const std::vector<uint8_t> got = decode(&file[at], count, kW, kH, rgb24);
            at += count;
            double se = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                const double e = double(got[i]) - double(frames[size_t(f)].rgb[i]);
                se += e * e;
            }
            // The 15-bit limit is lower because five bits per channel lose detail whatever the
            // encoder does.
            EXPECT_GT(psnr(se, got.size()), rgb24 ? 30.0 : 28.0) << "frame " << f;
        }
        EXPECT_EQ(at, file.size() - 1) << "the frames fill the file up to its check word";
    }
}

TEST_F(MovieThroughMdec, CoarserQuantisationGivesSmallerFramesAndLowerQuality) {
    const std::vector<Picture> frames{test_picture(32, 32, 0)};
    double quality[2];
    size_t size[2];
    for (int i = 0; i < 2; ++i) {
        std::vector<uint32_t> file;
        std::string error;
        MovieOptions o;
        o.q = i == 0 ? 1 : 12;
        ASSERT_TRUE(encode_movie(frames, o, &file, &error)) << error;
        size[i] = file.size();
        load_tables(&file[4]);
        // With a single frame, word 36 is its length and its data starts at word 37.
        const std::vector<uint8_t> got = decode(&file[37], file[36], 32, 32, true);
        double se = 0;
        for (size_t k = 0; k < got.size(); ++k) se += std::pow(double(got[k]) - frames[0].rgb[k], 2);
        quality[i] = psnr(se, got.size());
    }
    // Both files carry the same header and tables, so the difference in size comes from the frame
    // data.
    EXPECT_LT(size[1], size[0]);
    EXPECT_LT(quality[1], quality[0]);
    // A floor, so that coarse quantisation may cost quality but not wreck the picture.
    EXPECT_GT(quality[1], 20.0);
}

TEST(MovieEncoder, RejectsPicturesTheFormatCannotHold) {
    struct Case {
        const char* what;
        std::vector<Picture> frames;
        int q;
    };
    // Each case breaks one rule. 1040 is 65 macroblocks, on the grid but wider than the 1024
    // pixels of VRAM; a 16 x 16 picture needs 768 bytes, not 100. The quantiser scale is a six-bit
    // field, so 64 does not fit.
    const std::vector<Case> cases{
        {"no frames", {}, 2},
        {"a width off the macroblock grid", {test_picture(24, 16, 0)}, 2},
        {"wider than VRAM", {Picture{1040, 16, std::vector<uint8_t>(1040 * 16 * 3)}}, 2},
        {"frames of two sizes", {test_picture(16, 16, 0), test_picture(32, 16, 0)}, 2},
        {"pixels missing", {Picture{16, 16, std::vector<uint8_t>(100)}}, 2},
        {"quantiser scale 0", {test_picture(16, 16, 0)}, 0},
        {"quantiser scale 64", {test_picture(16, 16, 0)}, 64},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> file;
        std::string error;
        MovieOptions o;
        o.q = c.q;
        EXPECT_FALSE(encode_movie(c.frames, o, &file, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(MovieEncoder, BlockWordsFollowTheMdecFormat) {
    // A flat block is its DC word alone: the quantiser scale in the top six bits, then end of block.
    const int16_t flat[64] = {};
    std::vector<uint16_t> out;
    int16_t bright[64];
    for (auto& s : bright) s = 100;
    // encode_block appends, so the two calls leave their blocks one after the other, two words
    // each.
    encode_block(flat, kStandardQuant, 5, out);
    encode_block(bright, kStandardQuant, 5, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 5u << 10);
    EXPECT_EQ(out[1], kEndOfBlock);
    // DC = 8 x 100 = 800 with entry 2: code 400.
    EXPECT_EQ(out[2], (5u << 10) | 400u);
    EXPECT_EQ(out[3], kEndOfBlock);
    // A horizontal cosine of frequency 1 is zigzag position 1 with no run before it.
    int16_t wave[64];
    // The rows are identical and each sums to about zero, so the one sizeable coefficient is the
    // first horizontal one, about 80 x 2 x 2.83 = 452.
    for (int i = 0; i < 64; ++i) wave[i] = int16_t(std::lround(80 * std::cos((2 * (i % 8) + 1) * M_PI / 16)));
    out.clear();
    encode_block(wave, kStandardQuant, 1, out);
    // Checked first because the lines below index into the block: DC word, at least one
    // coefficient, end of block.
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0] & 0x3FFu, 0u) << "no DC";
    // The top six bits count the zero coefficients skipped before this one; the low ten hold its
    // level.
    EXPECT_EQ(out[1] >> 10, 0u) << "run 0 to position 1";
    EXPECT_GT(int(out[1] & 0x3FFu), 0);
    EXPECT_EQ(out.back(), kEndOfBlock);
}

}  // namespace
