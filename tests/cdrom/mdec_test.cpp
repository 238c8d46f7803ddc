// The MDEC: commands and tables, run-length decoding, the IDCT and colour kernels against their
// plain definitions, output in every depth, DMA decoding of encoded pictures, the status word, bad
// input, and the snapshot section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "mdec/mdec.h"
#include "mdec/internal.h"
#include "mdec/kernels.h"
#include "core/timing/clock.h"
#include "gpu/dma_fixture.h"
#include "mdec_encoder.h"

namespace {

using mdec_kernels::ScaleTable;
constexpr uint32_t kData = 0x1F801820, kCtrl = 0x1F801824;

void send(uint32_t w) { mdec_write(kData, w); }

void send_halfwords(const std::vector<uint16_t>& h) {
    for (size_t i = 0; i < h.size(); i += 2) send(h[i] | uint32_t(i + 1 < h.size() ? h[i + 1] : 0) << 16);
}

void load_tables(const std::vector<uint8_t>& quant) {
    send(0x40000001u);  // both quantisation tables
    std::vector<uint8_t> both(quant);
    both.insert(both.end(), quant.begin(), quant.end());
    for (size_t i = 0; i < 128; i += 4) send(both[i] | both[i + 1] << 8 | both[i + 2] << 16 | uint32_t(both[i + 3]) << 24);
    send(0x60000000u);
    send_halfwords(mdec_test::scale_table_halfwords());
}

std::vector<uint32_t> drain() {
    std::vector<uint32_t> out;
    while (mdec_dma_read_ready()) out.push_back(mdec_read(kData));
    return out;
}

uint32_t decode_cmd(uint32_t depth, size_t halfwords, bool is_signed = false, bool bit15 = false) {
    return 0x20000000u | depth << 27 | uint32_t(is_signed) << 26 | uint32_t(bit15) << 25 | uint32_t((halfwords + 1) / 2);
}

class Mdec : public ::testing::Test {
protected:
    void SetUp() override {
        mdec_init();
        psx_cycles_reset_for_boot();
    }
};

TEST_F(Mdec, AfterInitAndResetTheStatusAndAGreyBlock) {
    EXPECT_EQ(mdec_read(kCtrl), 0x8604FFFFu);
    mdec_write(kCtrl, 0x80000000u);
    EXPECT_EQ(mdec_read(kCtrl), 0x8604FFFFu);
    mdec_write(kCtrl, 0x60000000u);
    EXPECT_EQ(mdec_read(kCtrl), 0x9604FFFFu) << "DMA-in enabled and input acceptable";

    // The scale table is all zero after init: every block decodes to zero samples.
    const uint32_t decodes = mdec_get_decode_count();
    const std::vector<uint16_t> mb = {0x0123, 0xFE00, 0x0456, 0xFE00, 0x1111, 0xFE00,
                                      0x0001, 0xFE00, 0x03FF, 0xFE00, 0x0200, 0xFE00};
    send(decode_cmd(3, mb.size()));
    EXPECT_EQ(mdec_read(kCtrl) & 0xFFFFu, 5u) << "six words still needed, minus one";
    EXPECT_NE(mdec_read(kCtrl) & (1u << 29), 0u);
    send_halfwords(mb);
    EXPECT_EQ(mdec_get_decode_count(), decodes + 1);
    EXPECT_EQ(mdec_read(kCtrl) & 0xF8000000u, 0x18000000u) << "output waiting and asked for, the decode done";
    std::vector<uint32_t> out(100);
    ASSERT_EQ(mdec_dma_read_words(out.data(), 100), 100u) << "the bulk read stops at its count";
    const std::vector<uint32_t> rest = drain();
    out.insert(out.end(), rest.begin(), rest.end());
    ASSERT_EQ(out.size(), 128u);
    for (uint32_t w : out) ASSERT_EQ(w, 0x42104210u);
    EXPECT_EQ(mdec_read(kData), 0u) << "past the output";
    MdecDebugState d;
    mdec_debug_get_state(&d);
    EXPECT_EQ(d.underflows, 1u);
    EXPECT_EQ(d.macroblocks, 1u);
    EXPECT_EQ(d.end_reason, 1u);
}

TEST_F(Mdec, CommandsAndTables) {
    const uint32_t decodes = mdec_get_decode_count();
    send(0x20000000u);  // decode of 0 words
    EXPECT_EQ(mdec_read(kCtrl) & (1u << 29), 0u) << "nothing to do, not busy";
    EXPECT_EQ(mdec_get_decode_count(), decodes);

    // Quantisation without bit 0: the colour table copies the luminance table.
    send(0x40000000u);
    for (int i = 0; i < 16; ++i) send(0x04030201u + 0x04040404u * uint32_t(i));
    EXPECT_EQ(std::memcmp(mdec_internal::mdec.quant_y, mdec_internal::mdec.quant_c, 64), 0);
    EXPECT_EQ(mdec_internal::mdec.quant_y[0], 1);
    EXPECT_EQ(mdec_internal::mdec.quant_y[63], 64);

    // Scale table: stored transposed, each word whole.
    send(0x60000000u);
    std::vector<uint16_t> s(64);
    for (int i = 0; i < 64; ++i) s[i] = uint16_t(i * 8 + 3);
    s[1] = 0x8000;
    send_halfwords(s);
    EXPECT_EQ(mdec_internal::mdec.scale.s[1 * 8 + 0], -32768);
    EXPECT_EQ(mdec_internal::mdec.scale.s[0 * 8 + 1], 67);
    EXPECT_EQ(mdec_internal::mdec.scale.s[7 * 8 + 7], 507);

    // Unknown commands end at once and keep their flags.
    send(0xE6000000u);
    EXPECT_EQ(mdec_read(kCtrl) & 0x3F800000u, 0x01800000u) << std::hex << mdec_read(kCtrl);
}

TEST_F(Mdec, RunLengthCoefficients) {
    struct Case {
        std::vector<uint16_t> in;
        uint8_t q0, qk;
        int index;
        int16_t value;
    } cases[] = {
        {{0x0401, 0xFE00}, 2, 1, 0, 2},              // DC 1 x entry 2
        {{0x07FF, 0xFE00}, 2, 1, 0, -2},             // -1
        {{0x05FF, 0xFE00}, 255, 1, 0, 0x3FF},        // clamped
        {{0x0600, 0xFE00}, 255, 1, 0, -0x400},
        {{0x0405, 0xFE00}, 0, 1, 0, 0},              // entry 0 of 0: no DC
        {{0x0001, 0xFE00}, 2, 1, 0, 2},              // scale 0: the DC unquantised, v x 2
        {{0x0800, 0x0003, 0xFE00}, 1, 3, 1, 2},      // q 2, run 0 -> position 1 (row 0, column 1): (3 x 6 + 4) / 8
        {{0x0800, 0x0403, 0xFE00}, 1, 3, 8, 2},      // run 1 -> position 2 (row 1, column 0)
        {{0x0800, 0x03FD, 0xFE00}, 1, 3, 1, -1},     // -3: (-18 + 4) / 8, toward zero
        {{0x0800, 0x03FF, 0xFE00}, 1, 3, 1, 0},      // -1: (-6 + 4) / 8 is 0
        {{0x0C00, 0x01FF, 0xFE00}, 1, 255, 1, 0x3FF},  // an AC term clamps too
        {{0x0000, 0x0007, 0xFE00}, 1, 3, 1, 14},     // q 0: v x 2
        {{0x0000, 0x0407, 0xFE00}, 1, 3, 2, 14},     // q 0, position 2: its own index (row 0, column 2), no zigzag
        {{0x0800, 0xF801}, 1, 3, 63, 1},             // run 62 -> position 63: (6 + 4) / 8
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> quant(64, c.qk);
        quant[0] = c.q0;
        int16_t block[64];
        bool ac = false;
        uint32_t pos = 0;
        ASSERT_TRUE(mdec_internal::rle_decode_block(c.in.data(), uint32_t(c.in.size()), pos, quant.data(), block, ac));
        EXPECT_EQ(block[c.index], c.value) << std::hex << c.in[0] << " " << c.in[1];
        EXPECT_EQ(pos, c.in.size());
    }
    // A run past position 63 ends the block and consumes the halfword; after position 63 the next
    // halfword always ends the block, whatever it holds.
    const uint16_t at63[] = {0x0800, 0xF801, 0x0405, 0x0002};
    {
        const std::vector<uint8_t> q(64, 1);
        int16_t block[64];
        bool ac = false;
        uint32_t pos = 0;
        ASSERT_TRUE(mdec_internal::rle_decode_block(at63, 4, pos, q.data(), block, ac));
        EXPECT_EQ(pos, 3u);
    }
    const uint16_t over[] = {0x0001, 0xFC05, 0x0002, 0xFE00};
    const std::vector<uint8_t> q(64, 1);
    int16_t block[64];
    bool ac = false;
    uint32_t pos = 0;
    ASSERT_TRUE(mdec_internal::rle_decode_block(over, 4, pos, q.data(), block, ac));
    EXPECT_EQ(pos, 2u);
    ASSERT_TRUE(mdec_internal::rle_decode_block(over, 4, pos, q.data(), block, ac));
    EXPECT_EQ(pos, 4u);
    EXPECT_FALSE(mdec_internal::rle_decode_block(over, 4, pos, q.data(), block, ac)) << "no input left";
    const uint16_t pad[] = {0xFE00, 0xFE00};
    pos = 0;
    EXPECT_FALSE(mdec_internal::rle_decode_block(pad, 2, pos, q.data(), block, ac));
}

TEST(MdecKernels, VectorFormsEqualThePlainDefinitions) {
    std::mt19937 rng(7);
    for (int table = 0; table < 20; ++table) {
        ScaleTable t{};
        for (int16_t& v : t.s) v = int16_t(rng());
        if (table == 0) std::fill(std::begin(t.s), std::end(t.s), int16_t(-32768));
        for (int n = 0; n < 1000; ++n) {
            alignas(16) int16_t a[64] = {}, b[64];
            const int count = n % 3 == 0 ? 64 : int(rng() % 10);
            for (int c = 0; c < count; ++c) a[rng() % 64] = int16_t(int32_t(rng() % 2048) - 1024);
            if (n % 50 == 0) std::fill(std::begin(a), std::end(a), int16_t(n % 100 ? 0x3FF : -0x400));
            std::memcpy(b, a, sizeof a);
            mdec_kernels::idct_vector(a, t);
            mdec_kernels::idct_plain(b, t);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "table " << table << " block " << n;
        }
        alignas(16) int16_t a[64] = {}, b[64] = {};
        a[0] = b[0] = int16_t(int32_t(rng() % 2048) - 1024);
        mdec_kernels::idct_dc_only(a, t);
        mdec_kernels::idct_plain(b, t);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0);
    }
    for (int n = 0; n < 20000; ++n) {
        int16_t y[8], cb[8], cr[8];
        for (int p = 0; p < 8; ++p) {
            y[p] = int16_t(int32_t(rng() % 256) - 128);
            cb[p] = int16_t(int32_t(rng() % 256) - 128);
            cr[p] = int16_t(int32_t(rng() % 256) - 128);
        }
        uint8_t a[24], b[24];
        mdec_kernels::color_row_vector(y, cb, cr, n & 1, a);
        mdec_kernels::color_row_plain(y, cb, cr, n & 1, b);
        ASSERT_EQ(std::memcmp(a, b, 24), 0) << n;
    }
}

void faulty_idct(int16_t block[64], const ScaleTable& t) {
    mdec_kernels::idct_vector(block, t);
    if (block[9] != 0) block[9] ^= 1;
}

TEST(MdecKernelsDeathTest, AMismatchAbortsAtStartUp) {
    EXPECT_DEATH(mdec_kernels::self_check(faulty_idct, mdec_kernels::color_row_vector),
                 "MDEC self-check failed: the vector IDCT");
    auto faulty_row = [](const int16_t* y, const int16_t* cb, const int16_t* cr, bool s, uint8_t* rgb) {
        mdec_kernels::color_row_vector(y, cb, cr, s, rgb);
        rgb[23] ^= 0x10;
    };
    EXPECT_DEATH(mdec_kernels::self_check(mdec_kernels::idct_vector, faulty_row), "colour conversion");
}

mdec_test::Picture test_picture(int w, int h) {
    mdec_test::Picture p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.px.push_back({40 + (x * 160) / w, 200 - (y * 150) / h, 60 + ((x + y) * 120) / (w + h)});
    return p;
}

// Decodes a whole stream through DMA channels 0 and 1 as a movie player does: the output channel
// runs beside the input, which waits whenever a macroblock's output has not been read.
std::vector<uint8_t> decode_by_dma(uint32_t cmd, const std::vector<uint16_t>& stream, uint32_t out_bytes) {
    dmat::reset();
    dma_write(kDpcr, 0x0FFFFFFFu);
    mdec_write(kCtrl, 0x60000000u);
    send(cmd);
    const uint32_t in_words = uint32_t(stream.size() / 2);
    std::memcpy(memory_get_ram_ptr() + 0x10000, stream.data(), stream.size() * 2);
    dma_write(dma_madr(1), 0x80000);
    dma_write(dma_bcr(1), 0x00010000u | (out_bytes / 4));
    dma_write(dma_chcr(1), 0x01000200u);
    dma_write(dma_madr(0), 0x10000);
    dma_write(dma_bcr(0), 0x00010000u | in_words);  // one block of all words
    dma_write(dma_chcr(0), 0x01000201u);
    dmat::run(in_words + out_bytes / 4 * 14 + 100);
    EXPECT_EQ(dma_read(dma_chcr(0)) & (1u << 24), 0u) << "input moved";
    EXPECT_EQ(dma_read(dma_chcr(1)) & (1u << 24), 0u) << "output moved";
    const uint8_t* ram = memory_get_ram_ptr() + 0x80000;
    return std::vector<uint8_t>(ram, ram + out_bytes);
}

uint64_t fnv(const std::vector<uint8_t>& v) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : v) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

TEST_F(Mdec, EncodedPictureDecodesThroughDmaIn24And15Bits) {
    const mdec_test::Encoder enc;
    const auto pic = test_picture(32, 32);
    const auto stream = enc.color(pic);
    load_tables(enc.quant_table());
    const auto rgb24 = decode_by_dma(decode_cmd(2, stream.size()), stream, 4 * 768);
    int worst = 0;
    double total = 0;
    for (int m = 0; m < 4; ++m)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int mx = (m / 2) * 16, my = (m % 2) * 16;
                const uint8_t* p = &rgb24[m * 768 + (y * 16 + x) * 3];
                const mdec_test::Rgb want = mdec_test::Encoder::subsampled(pic, mx + x, my + y);
                const int e[3] = {std::abs(p[0] - want.r), std::abs(p[1] - want.g), std::abs(p[2] - want.b)};
                worst = std::max({worst, e[0], e[1], e[2]});
                total += e[0] + e[1] + e[2];
            }
    // Rounding of the coefficients, the transform and the colour conversion: a few levels at most,
    // under one on average.
    EXPECT_LE(worst, 3);
    EXPECT_LE(total / (32 * 32 * 3), 1.0);
    EXPECT_EQ(decode_by_dma(decode_cmd(2, stream.size()), stream, 4 * 768), rgb24) << "the same bytes every run";

    const auto rgb15 = decode_by_dma(decode_cmd(3, stream.size(), false, true), stream, 4 * 512);
    for (int i = 0; i < 4 * 256; ++i) {
        const uint16_t w = uint16_t(rgb15[2 * i] | rgb15[2 * i + 1] << 8);
        const uint8_t* c = &rgb24[i * 3];
        ASSERT_EQ(w & 0x8000, 0x8000) << "bit 15 set on request";
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ((w >> (5 * k)) & 31, std::min(31, ((c[k] & 0xFC) + 4) >> 3)) << i;
    }
    EXPECT_EQ(fnv(rgb24), fnv(decode_by_dma(decode_cmd(2, stream.size()), stream, 4 * 768)));

    // Signed output: 24-bit components are the values themselves, 15-bit words flip bit 4 of each.
    const auto s24 = decode_by_dma(decode_cmd(2, stream.size(), true), stream, 4 * 768);
    for (size_t i = 0; i < s24.size(); ++i) ASSERT_EQ(uint8_t(s24[i] ^ 0x80), rgb24[i]);
    const auto s15 = decode_by_dma(decode_cmd(3, stream.size(), true), stream, 4 * 512);
    for (size_t i = 0; i < s15.size(); i += 2) {
        const uint16_t a = uint16_t(s15[i] | s15[i + 1] << 8), b = uint16_t(rgb15[i] | rgb15[i + 1] << 8);
        ASSERT_EQ(a, (b & 0x7FFF) ^ 0x4210);
    }
}

TEST_F(Mdec, MonochromeDepthsZeroAndOne) {
    const mdec_test::Encoder enc;
    std::vector<int> grey(16 * 8);
    for (int i = 0; i < 16 * 8; ++i) grey[i] = 30 + (i % 16) * 10 + (i / 16) * 3;
    const auto stream = enc.mono(grey, 16, 8);
    load_tables(enc.quant_table());
    const auto out = decode_by_dma(decode_cmd(1, stream.size()), stream, 128);
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 64; ++i)
            ASSERT_LE(std::abs(out[b * 64 + i] - grey[(i / 8) * 16 + b * 8 + i % 8]), 3) << i;
    // Depth 0: the top four bits of two pixels a byte, the left one low; half the words by DMA.
    const auto packed = decode_by_dma(decode_cmd(0, stream.size()), stream, 64);
    for (int i = 0; i < 128; ++i) ASSERT_EQ((packed[i / 2] >> (4 * (i & 1))) & 0xF, out[i] >> 4) << i;
    EXPECT_FALSE(mdec_dma_read_ready()) << "nothing left after 32 bytes a block";
}

// A movie player's frame through DMA: the guest writes the channels in its own order, then polls
// CHCR, MADR, DICR and the decoder's status, starting each output slice when the last one ends.
// Run once with the devices stepped a cycle at a time and once by the DMA's own horizons, every
// observable at every poll must match: the runs between horizons move exactly the words single
// cycles do, and readiness changes, decodes and completions land on the same cycles.
struct MovieCase {
    const char* name;
    uint32_t depth;          // 2: 24 bits, 3: 15 bits
    bool output_first;       // the first output slice is started before the input
    bool enable_last;        // CHCR is written before DPCR enables the channels
    uint32_t slice_words;    // output words per channel 1 transfer
    uint32_t pictures;       // decode commands back to back in one channel 0 transfer
    bool cpu_reads;          // every other slice is read through the data port instead
};

struct Observed {
    uint64_t cycle;
    uint32_t madr0, chcr0, madr1, chcr1, dicr, istat, status;
    int64_t decode_age;
    uint64_t ram;
    MdecDebugState mdec;
};

class MovieRun {
public:
    MovieRun(const MovieCase& c, const std::vector<uint16_t>& stream, bool single_cycles)
        : c_(c), single_(single_cycles) {
        dmat::reset();
        mdec_init();
        load_tables(mdec_test::Encoder().quant_table());
        std::vector<uint32_t> in;
        for (uint32_t p = 0; p < c.pictures; ++p) {
            in.push_back(decode_cmd(c.depth, stream.size()));
            for (size_t i = 0; i < stream.size(); i += 2)
                in.push_back(stream[i] | uint32_t(i + 1 < stream.size() ? stream[i + 1] : 0) << 16);
        }
        in_words_ = uint32_t(in.size());
        std::memcpy(memory_get_ram_ptr() + kIn, in.data(), in.size() * 4);
        out_words_ = c.pictures * 4 * (c.depth == 2 ? 192 : 128);
    }

    std::vector<Observed> run() {
        write(kCtrl, 0x60000000u);
        write(kDicr, 0x00830000u);  // channel 0 and 1 flags on, master enable
        if (!c_.enable_last) write(kDpcr, 0x000000BBu);
        if (c_.output_first) next_slice();
        write(dma_madr(0), kIn);
        write(dma_bcr(0), 0x00010000u | in_words_);
        write(dma_chcr(0), 0x01000201u);
        if (!c_.output_first) next_slice();
        if (c_.enable_last) write(kDpcr, 0x000000BBu);
        std::mt19937 rng(7);
        std::vector<Observed> seen;
        while (psx_cycle_count < 400000 && (out_done_ < out_words_ || (dma_read(dma_chcr(1)) & (1u << 24)))) {
            // Dense polls near events and long waits between them (always after the CPU drained).
            const uint32_t gap = rng() % 4 == 0 || drained_ ? 1 + rng() % 3000 : 1 + rng() % 40;
            drained_ = false;
            advance(gap);
            seen.push_back(observe());
            if (seen.back().dicr & 0x7F000000u) write(kDicr, 0x00830000u | (seen.back().dicr & 0x7F000000u));
            if (!(dma_read(dma_chcr(1)) & (1u << 24)) && out_done_ < out_words_) {
                if (c_.cpu_reads && (slices_ & 1))
                    read_slice();
                else
                    next_slice();
            }
        }
        advance(100);
        seen.push_back(observe());
        return seen;
    }

private:
    static constexpr uint32_t kIn = 0x10000, kOut = 0x80000;

    // As the bus does: a register write brings the next service point to the event it may start.
    static void write(uint32_t addr, uint32_t v) {
        if (addr == kCtrl || addr == kData)
            mdec_write(addr, v);
        else
            dma_write(addr, v);
        psx_devices_recompute_deadline();
    }

    void next_slice() {
        const uint32_t n = std::min(c_.slice_words, out_words_ - out_done_);
        write(dma_madr(1), kOut + out_done_ * 4);
        write(dma_bcr(1), 0x00010000u | n);
        write(dma_chcr(1), 0x01000200u);
        out_done_ += n;
        ++slices_;
    }

    // The CPU drains a slice through the data port, as far as output waits now.
    void read_slice() {
        uint32_t n = std::min(c_.slice_words, out_words_ - out_done_);
        uint32_t got = 0;
        while (got < n && mdec_dma_read_ready()) {
            psx_write_word(kOut + (out_done_ + got) * 4, mdec_read(kData));
            ++got;
        }
        out_done_ += got;
        if (got == n) ++slices_;
        drained_ = !mdec_dma_read_ready();
    }

    void advance(uint32_t cycles) {
        if (!single_) {
            dmat::run(cycles);
            return;
        }
        for (uint32_t i = 0; i < cycles; ++i) dmat::run(1);
    }

    Observed observe() const {
        Observed o{};
        o.cycle = psx_cycle_count;
        o.madr0 = dma_read(dma_madr(0));
        o.chcr0 = dma_read(dma_chcr(0));
        o.madr1 = dma_read(dma_madr(1));
        o.chcr1 = dma_read(dma_chcr(1));
        o.dicr = dma_read(kDicr);
        o.istat = i_stat;
        o.status = mdec_read(kCtrl);
        o.decode_age = mdec_color_age_cycles();
        const uint8_t* ram = memory_get_ram_ptr();
        o.ram = fnv(std::vector<uint8_t>(ram + kOut, ram + kOut + out_words_ * 4));
        mdec_debug_get_state(&o.mdec);
        return o;
    }

    MovieCase c_;
    bool single_;
    uint32_t in_words_ = 0, out_words_ = 0, out_done_ = 0, slices_ = 0;
    bool drained_ = false;
};

TEST_F(Mdec, DmaRunsBetweenHorizonsEqualSingleCycles) {
    const MovieCase cases[] = {
        {"input first, 24 bits, one macroblock per slice", 2, false, false, 192, 1, false},
        {"output first, 15 bits, slices across macroblocks", 3, true, false, 100, 2, false},
        {"channels enabled last, slices larger than a picture", 2, false, true, 1000, 2, false},
        {"output first and enabled last, one slice of all", 3, true, true, 2048, 3, false},
        {"the CPU drains every other slice while input waits", 2, false, false, 384, 4, true},
    };
    const mdec_test::Encoder enc;
    const auto stream = enc.color(test_picture(32, 32));
    for (const MovieCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Observed> ref = MovieRun(c, stream, true).run();
        const std::vector<Observed> fast = MovieRun(c, stream, false).run();
        ASSERT_EQ(fast.size(), ref.size());
        ASSERT_GT(ref.size(), 20u);
        EXPECT_EQ(ref.back().chcr1 & (1u << 24), 0u) << "the frame was drained";
        for (size_t i = 0; i < ref.size(); ++i) {
            const Observed &a = ref[i], &b = fast[i];
            SCOPED_TRACE(testing::Message() << "poll " << i << " at cycle " << a.cycle);
            ASSERT_EQ(b.cycle, a.cycle);
            ASSERT_EQ(b.madr0, a.madr0);
            ASSERT_EQ(b.chcr0, a.chcr0);
            ASSERT_EQ(b.madr1, a.madr1);
            ASSERT_EQ(b.chcr1, a.chcr1);
            ASSERT_EQ(b.dicr, a.dicr);
            ASSERT_EQ(b.istat, a.istat);
            ASSERT_EQ(b.status, a.status);
            ASSERT_EQ(b.decode_age, a.decode_age);
            ASSERT_EQ(b.ram, a.ram);
            ASSERT_EQ(std::memcmp(&b.mdec, &a.mdec, sizeof a.mdec), 0);
        }
    }
}

TEST_F(Mdec, StreamsThatEndMidBlockOrRunPastTheBlock) {
    load_tables(mdec_test::Encoder().quant_table());
    // Input that ends inside the third block of a macroblock: nothing is output, end reason Y1.
    const std::vector<uint16_t> cut = {0x0010, 0xFE00, 0x0010, 0xFE00};
    send(decode_cmd(2, cut.size()));
    send_halfwords(cut);
    MdecDebugState d;
    mdec_debug_get_state(&d);
    EXPECT_EQ(d.end_reason, 4u);
    EXPECT_EQ(d.macroblocks, 0u);
    EXPECT_EQ(mdec_dma_read_ready(), 0);

    // Runs that run past position 63 over and over, and a maximal count of padding: bounded work
    // and bounded output.
    std::vector<uint16_t> wild;
    for (int i = 0; i < 6000; ++i) wild.push_back(i % 7 == 0 ? 0x0123 : 0xFFFF);
    send(decode_cmd(2, wild.size()));
    send_halfwords(wild);
    mdec_debug_get_state(&d);
    EXPECT_EQ(d.out_len, 768u) << "one macroblock waits; the decoder holds the rest of its input";
    const auto out = drain();
    mdec_debug_get_state(&d);
    EXPECT_EQ(d.consumed, wild.size());
    EXPECT_LE(d.macroblocks, uint32_t(wild.size() / 6));
    EXPECT_EQ(out.size() * 4, size_t(d.macroblocks) * 768u);

    // A stream the DMA cuts short leaves the decoder waiting for its parameters; a new command
    // after a reset starts cleanly.
    send(decode_cmd(2, 100));
    send(0x00010001u);
    EXPECT_NE(mdec_read(kCtrl) & (1u << 29), 0u);
    mdec_write(kCtrl, 0x80000000u);
    EXPECT_EQ(mdec_read(kCtrl), 0x8604FFFFu);
}

TEST_F(Mdec, RecentlyActiveAfterAColourDecode) {
    EXPECT_EQ(mdec_recently_active(0), 0);
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    send(decode_cmd(2, 12));
    for (int i = 0; i < 6; ++i) send(0xFE000000u);
    psx_cycle_count += 169344;
    EXPECT_EQ(mdec_recently_active(0), 1);
    psx_cycle_count += 1;
    EXPECT_EQ(mdec_recently_active(0), 0);
    EXPECT_EQ(mdec_recently_active(1), 1);
}

std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> b(mdec_snapshot_bytes());
    mdec_snapshot_write(b.data());
    return b;
}

inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

TEST_F(Mdec, SnapshotSizesVersionsAndRefusals) {
    EXPECT_EQ(mdec_snapshot_bytes(), 340u);
    auto idle = snapshot();
    EXPECT_EQ(mdec_snapshot_validate(idle.data(), 340), 1);
    EXPECT_EQ(idle[0], 3);

    // A colour decode with output half drained, and a command waiting for parameters.
    load_tables(mdec_test::Encoder().quant_table());
    const auto stream = mdec_test::Encoder().color(test_picture(16, 16));
    send(decode_cmd(2, stream.size()));
    send_halfwords(stream);
    for (int i = 0; i < 50; ++i) mdec_read(kData);
    psx_cycle_count += 5000;
    auto busy = snapshot();
    EXPECT_EQ(busy.size(), 340u + 768u);
    const auto rest = drain();

    mdec_init();
    ASSERT_EQ(mdec_snapshot_read(busy.data(), uint32_t(busy.size())), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 5000);
    EXPECT_EQ(drain(), rest) << "the rest of the output comes back";

    // Refusals leave everything as it was.
    mdec_init();
    send(decode_cmd(2, 8));
    send(0x11112222u);
    const auto before = snapshot();
    auto bad = busy;
    put32(bad, 48, 800);  // read position past the output length
    EXPECT_EQ(mdec_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
    bad = busy;
    put32(bad, 0, 4);
    EXPECT_EQ(mdec_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
    EXPECT_EQ(mdec_snapshot_read(busy.data(), uint32_t(busy.size() - 1)), 0) << "shorter than its payload";
    EXPECT_EQ(mdec_snapshot_read(busy.data(), 339), 0);
    EXPECT_EQ(mdec_snapshot_read(nullptr, 340), 0);
    bad = busy;
    put32(bad, 324, 0x400001);
    EXPECT_EQ(mdec_snapshot_validate(bad.data(), uint32_t(bad.size())), 0);
    EXPECT_EQ(snapshot(), before);
    // Longer sections are accepted.
    busy.resize(busy.size() + 16, 0xEE);
    EXPECT_EQ(mdec_snapshot_validate(busy.data(), uint32_t(busy.size())), 1);

    // A version-1 section with age 1000 means no colour decode yet.
    auto v1 = idle;
    put32(v1, 0, 1);
    put32(v1, 332, 1000);
    put32(v1, 336, 0);
    psx_cycle_count += 1000000;
    ASSERT_EQ(mdec_snapshot_read(v1.data(), 340), 1);
    EXPECT_EQ(mdec_recently_active(100), 0);
    put32(v1, 0, 2);
    ASSERT_EQ(mdec_snapshot_read(v1.data(), 340), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 1000) << "in version 2 an age of 1000 is an age";
    // Versions 1 and 2 kept the scale table shifted right by 3; version 3 keeps the words whole.
    auto v2 = idle;
    put32(v2, 0, 2);
    v2[196] = 0x4F;  // 2895 = 23170 >> 3
    v2[197] = 0x0B;
    ASSERT_EQ(mdec_snapshot_read(v2.data(), 340), 1);
    EXPECT_EQ(mdec_internal::mdec.scale.s[0], 2895 * 8);
    put32(v2, 0, 3);
    ASSERT_EQ(mdec_snapshot_read(v2.data(), 340), 1);
    EXPECT_EQ(mdec_internal::mdec.scale.s[0], 2895);
}

// A section taken while a decode stands (a macroblock waiting to be read, the next one done, input
// in the FIFO) gives, once restored, the rest of the output an unbroken run gives.
TEST_F(Mdec, SnapshotOfAStandingDecodeResumesIt) {
    load_tables(mdec_test::Encoder().quant_table());
    const auto stream = mdec_test::Encoder().color(test_picture(48, 32));
    send(decode_cmd(3, stream.size()));
    send_halfwords(stream);
    const std::vector<uint32_t> whole = drain();
    ASSERT_EQ(whole.size(), 6u * 128u);

    send(decode_cmd(3, stream.size()));
    send_halfwords(stream);
    for (int i = 0; i < 200; ++i) mdec_read(kData);  // into the second macroblock
    const std::vector<uint8_t> mid = snapshot();
    std::vector<uint32_t> got(whole.begin(), whole.begin() + 200);
    mdec_init();
    ASSERT_EQ(mdec_snapshot_read(mid.data(), uint32_t(mid.size())), 1);
    EXPECT_EQ(snapshot(), mid) << "the same section again";
    const std::vector<uint32_t> rest = drain();
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, whole);
    MdecDebugState d;
    mdec_debug_get_state(&d);
    EXPECT_EQ(d.macroblocks, 6u);
    EXPECT_EQ(d.busy, 0u);
}

TEST_F(Mdec, RestoredCommandMidParametersFinishesSafely) {
    // A section taken while a decode still expects parameters restores with room for all of them.
    load_tables(mdec_test::Encoder().quant_table());
    const auto stream = mdec_test::Encoder().color(test_picture(16, 16));
    send(decode_cmd(2, stream.size()));
    for (size_t i = 0; i < 4; i += 2) send(stream[i] | uint32_t(stream[i + 1]) << 16);
    const auto mid = snapshot();
    mdec_init();
    ASSERT_EQ(mdec_snapshot_read(mid.data(), uint32_t(mid.size())), 1);
    for (size_t i = 4; i < stream.size(); i += 2) send(stream[i] | uint32_t(stream[i + 1]) << 16);
    EXPECT_EQ(drain().size(), 768u / 4);
    auto huge = mid;
    put32(huge, 8, 0x7FFFFFFF);  // expects more than any command can
    EXPECT_EQ(mdec_snapshot_validate(huge.data(), uint32_t(huge.size())), 0);
}

}  // namespace
