// SPU arithmetic against rules written here from the console's published tables: the ADPCM
// prediction filters, one reverb step over a work area filled with noise, and the point where the
// envelope leaves its decay. Each check is exact, so a constant or a formula off by one fails.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "spu/spu_internal.h"
#include "spu_fixture.h"

namespace {

using namespace spu_test;
using SpuReference = Fixture;

int16_t sat16(int32_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// ---- ADPCM -------------------------------------------------------------------------------------

// The published filter pairs: the weight of the previous sample and of the one before, in 64ths.
constexpr int kWeights[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// Decodes one 16-byte block; `h1` and `h2` are the last and the next-to-last sample before it.
void ref_adpcm(const uint8_t* blk, int& h1, int& h2, int16_t out[28]) {
    const int shift = blk[0] & 0x0F;  // the checks use shifts 0-12
    const int filter = (blk[0] >> 4) & 7;
    const int w0 = filter < 5 ? kWeights[filter][0] : 0, w1 = filter < 5 ? kWeights[filter][1] : 0;
    for (int i = 0; i < 28; ++i) {
        int n = (blk[2 + i / 2] >> (4 * (i % 2))) & 0xF;
        if (n >= 8) n -= 16;
        const int sample = (n << 12) >> shift;
        const int v = sat16(sample + ((h1 * w0 + h2 * w1 + 32) >> 6));
        h2 = h1;
        h1 = v;
        out[i] = int16_t(v);
    }
}

TEST_F(SpuReference, AdpcmFiltersMatchThePublishedWeights) {
    std::mt19937 rng(5);
    for (int filter = 0; filter < 5; ++filter)
        for (int shift : {0, 1, 4, 8, 12}) {
            // A loud first block (filter 0, shift 0, random nibbles) gives the history; the block under
            // test follows, then a third so the voice never reaches an end.
            std::vector<uint8_t> ram(48);
            ram[0] = 0x00;
            ram[16] = uint8_t(filter << 4 | shift);
            for (int b = 0; b < 3; ++b)
                for (int i = 2; i < 16; ++i) ram[size_t(b) * 16 + i] = uint8_t(rng());
            ram[32] = 0x00;
            spu_init();
            spu_catch_up();
            upload(0x1000, ram);
            w(0x1AA, 0x8000);
            voice(1, 0x1000);
            key_on(2);
            frames(40);  // one sample a frame: inside the second block
            int h1 = 0, h2 = 0;
            int16_t first[28], second[28];
            ref_adpcm(ram.data(), h1, h2, first);
            ref_adpcm(ram.data() + 16, h1, h2, second);
            const spu_detail::Voice& vc = spu_detail::s.voices[1];
            for (int i = 0; i < 3; ++i) ASSERT_EQ(vc.samples[i], first[25 + i]) << "history " << i;
            for (int i = 0; i < 28; ++i)
                ASSERT_EQ(vc.samples[3 + i], second[i]) << "filter " << filter << " shift " << shift << " sample " << i;
        }
}

// ---- reverb ------------------------------------------------------------------------------------

constexpr uint32_t kWorkBase = 0x60000;

struct RefReverb {
    std::vector<uint8_t> ram;
    uint16_t reg[32];  // 0x1F801DC0 onwards
    uint32_t base, cur;

    int32_t vol(int i) const { return int16_t(reg[i]); }
    // Addresses in the work area: an offset register in units of 8 bytes from the current address,
    // plus extra bytes, wrapped to the work area.
    uint32_t addr(int offset_reg, int32_t extra) const {
        const int64_t size = 0x80000 - int64_t(base);
        int64_t a = int64_t(cur) - base + int64_t(reg[offset_reg]) * 8 + extra;
        a = ((a % size) + size) % size;
        return uint32_t(base + a) & 0x7FFFE;
    }
    int32_t rd(int r, int32_t extra = 0) const {
        const uint32_t a = addr(r, extra);
        return int16_t(ram[a] | ram[a + 1] << 8);
    }
    void wr(int r, int32_t v) {
        const uint32_t a = addr(r, 0);
        const uint16_t h = uint16_t(sat16(v));
        ram[a] = uint8_t(h);
        ram[a + 1] = uint8_t(h >> 8);
    }
    // The product is taken whole: a filter's sum times its volume can pass 32 bits.
    static int32_t m(int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 15); }

    // Register order at 0x1F801DC0: dAPF1 dAPF2 vIIR vCOMB1-4 vWALL vAPF1 vAPF2, then mLSAME mRSAME
    // mLCOMB1 mRCOMB1 mLCOMB2 mRCOMB2 dLSAME dRSAME mLDIFF mRDIFF mLCOMB3 mRCOMB3 mLCOMB4 mRCOMB4 dLDIFF
    // dRDIFF mLAPF1 mRAPF1 mLAPF2 mRAPF2 vLIN vRIN.
    enum { dAPF1, dAPF2, vIIR, vC1, vC2, vC3, vC4, vWALL, vAPF1, vAPF2, mLS, mRS, mLC1, mRC1, mLC2, mRC2,
           dLS, dRS, mLD, mRD, mLC3, mRC3, mLC4, mRC4, dLD, dRD, mLA1, mRA1, mLA2, mRA2, vLIN, vRIN };

    // One step, the published formulas in their published order, every product scaled by 1/0x8000.
    void step(int32_t left, int32_t right, int32_t vlout, int32_t vrout, int32_t& lo, int32_t& ro) {
        const int32_t lin = m(vol(vLIN), left), rin = m(vol(vRIN), right);
        wr(mLS, m(lin + m(rd(dLS), vol(vWALL)) - rd(mLS, -2), vol(vIIR)) + rd(mLS, -2));
        wr(mRS, m(rin + m(rd(dRS), vol(vWALL)) - rd(mRS, -2), vol(vIIR)) + rd(mRS, -2));
        wr(mLD, m(lin + m(rd(dRD), vol(vWALL)) - rd(mLD, -2), vol(vIIR)) + rd(mLD, -2));
        wr(mRD, m(rin + m(rd(dLD), vol(vWALL)) - rd(mRD, -2), vol(vIIR)) + rd(mRD, -2));
        int32_t l = m(vol(vC1), rd(mLC1)) + m(vol(vC2), rd(mLC2)) + m(vol(vC3), rd(mLC3)) + m(vol(vC4), rd(mLC4));
        int32_t r = m(vol(vC1), rd(mRC1)) + m(vol(vC2), rd(mRC2)) + m(vol(vC3), rd(mRC3)) + m(vol(vC4), rd(mRC4));
        const int32_t a1 = -int32_t(reg[dAPF1]) * 8, a2 = -int32_t(reg[dAPF2]) * 8;
        // All-pass 1 on both sides, then all-pass 2 on each, which reads the all-pass 1 delay cells again
        // (after both all-pass 1 writes) and goes on from the clamped all-pass 1 values.
        const int32_t l1 = l - m(vol(vAPF1), rd(mLA1, a1));
        wr(mLA1, l1);
        const int32_t r1 = r - m(vol(vAPF1), rd(mRA1, a1));
        wr(mRA1, r1);
        const int32_t l2 = rd(mLA1, a1) + m(sat16(l1), vol(vAPF1)) - m(vol(vAPF2), rd(mLA2, a2));
        wr(mLA2, l2);
        l = rd(mLA2, a2) + m(sat16(l2), vol(vAPF2));
        const int32_t r2 = rd(mRA1, a1) + m(sat16(r1), vol(vAPF1)) - m(vol(vAPF2), rd(mRA2, a2));
        wr(mRA2, r2);
        r = rd(mRA2, a2) + m(sat16(r2), vol(vAPF2));
        lo = m(sat16(l), vlout);
        ro = m(sat16(r), vrout);
        cur += 2;
        if (cur >= 0x80000) cur = base;
    }
};

// A reference over a work area from `base` to the end of RAM filled with noise (the SPU's RAM the
// same), with the output volumes and the work area's start written to the SPU.
RefReverb reverb_over_noise(std::mt19937& rng, uint32_t base, int32_t vlout, int32_t vrout) {
    RefReverb ref;
    ref.base = ref.cur = base;
    uint8_t* ram = spu_get_ram_ptr();
    for (uint32_t a = base; a < 0x80000; ++a) ram[a] = uint8_t(rng());
    ref.ram.assign(ram, ram + 0x80000);
    w(0x184, uint16_t(vlout));
    w(0x186, uint16_t(vrout));
    w(0x1A2, uint16_t(base / 8));
    return ref;
}

TEST_F(SpuReference, ReverbStepsMatchThePublishedFormulas) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 6; ++trial) {
        RefReverb ref;
        ref.base = kWorkBase;
        ref.cur = kWorkBase;
        // Offsets spread over the work area, all different, so no two taps share a cell; the all-pass
        // delays are shorter than the taps they are taken from.
        const uint32_t units = (0x80000 - kWorkBase) / 8;
        for (int i = 0; i < 32; ++i) ref.reg[i] = uint16_t(rng());
        for (int i = RefReverb::mLS; i <= RefReverb::mRA2; ++i)
            if (i != RefReverb::vLIN && i != RefReverb::vRIN) ref.reg[i] = uint16_t(64 + (i - RefReverb::mLS) * (units / 24) + rng() % 16);
        ref.reg[RefReverb::dAPF1] = uint16_t(8 + rng() % 32);
        ref.reg[RefReverb::dAPF2] = uint16_t(8 + rng() % 32);
        for (int i = 0; i < 32; ++i) w(0x1C0 + 2 * uint32_t(i), ref.reg[i]);
        const int32_t vlout = int16_t(rng()), vrout = int16_t(rng());
        w(0x184, uint16_t(vlout));
        w(0x186, uint16_t(vrout));
        w(0x1A2, uint16_t(kWorkBase / 8));
        uint8_t* ram = spu_get_ram_ptr();
        for (uint32_t a = kWorkBase; a < 0x80000; ++a) ram[a] = uint8_t(rng());
        spu_detail::s.rev_cur = kWorkBase;
        ref.ram.assign(ram, ram + 0x80000);
        for (int n = 0; n < 200; ++n) {
            const int32_t left = int16_t(rng()), right = int16_t(rng());
            int32_t lo, ro;
            ref.step(left, right, vlout, vrout, lo, ro);
            spu_detail::reverb_step(left, right, true);
            ASSERT_EQ(spu_detail::s.rev_out_l, lo) << "trial " << trial << " step " << n;
            ASSERT_EQ(spu_detail::s.rev_out_r, ro) << "trial " << trial << " step " << n;
            ASSERT_EQ(spu_detail::s.rev_cur, ref.cur);
        }
        EXPECT_TRUE(std::equal(ref.ram.begin() + kWorkBase, ref.ram.end(), ram + kWorkBase)) << "trial " << trial;
    }
}

// The network follows its registers from the step after they are written: new offsets, new all-pass
// delays and a new work area each take effect at once, and the old ones are gone.
TEST_F(SpuReference, ReverbFollowsRegistersWrittenBetweenSteps) {
    std::mt19937 rng(11);
    RefReverb ref;
    ref.base = ref.cur = kWorkBase;
    uint8_t* ram = spu_get_ram_ptr();
    for (uint32_t a = 0x40000; a < 0x80000; ++a) ram[a] = uint8_t(rng());
    ref.ram.assign(ram, ram + 0x80000);
    const int32_t vlout = 0x5000, vrout = -0x3000;
    w(0x184, uint16_t(vlout));
    w(0x186, uint16_t(vrout));
    w(0x1A2, uint16_t(kWorkBase / 8));
    // Three configurations: random offsets, offsets past the work area's end (they wrap), and a
    // larger work area further down.
    for (int config = 0; config < 3; ++config) {
        if (config == 2) {
            ref.base = ref.cur = 0x40000;
            w(0x1A2, uint16_t(ref.base / 8));
        }
        for (int i = 0; i < 32; ++i) ref.reg[i] = uint16_t(rng());
        const uint32_t units = (0x80000 - ref.base) / 8;
        for (int i = RefReverb::mLS; i <= RefReverb::mRA2; ++i)
            ref.reg[i] = uint16_t(config == 1 ? units + rng() % (2 * units) : rng() % units);
        ref.reg[RefReverb::dAPF1] = uint16_t(rng() % 64);
        ref.reg[RefReverb::dAPF2] = uint16_t(config == 1 ? 3 * units + 5 : rng() % 64);
        for (int i = 0; i < 32; ++i) w(0x1C0 + 2 * uint32_t(i), ref.reg[i]);
        for (int n = 0; n < 120; ++n) {
            const int32_t left = int16_t(rng()), right = int16_t(rng());
            int32_t lo, ro;
            ref.step(left, right, vlout, vrout, lo, ro);
            spu_detail::reverb_step(left, right, true);
            ASSERT_EQ(spu_detail::s.rev_out_l, lo) << "config " << config << " step " << n;
            ASSERT_EQ(spu_detail::s.rev_out_r, ro) << "config " << config << " step " << n;
            ASSERT_EQ(spu_detail::s.rev_cur, ref.cur);
        }
        EXPECT_TRUE(std::equal(ref.ram.begin(), ref.ram.end(), ram)) << "config " << config;
    }
}

// The same through the frame mix: blocks of frames with no voice (one step every two frames, silent
// inputs), new offsets and delays written between blocks taking effect in the next one.
TEST_F(SpuReference, ReverbInRenderedBlocksFollowsRegistersWrittenBetweenThem) {
    std::mt19937 rng(17);
    const int32_t vlout = 0x6000, vrout = -0x5000;
    RefReverb ref = reverb_over_noise(rng, kWorkBase, vlout, vrout);
    uint8_t* ram = spu_get_ram_ptr();
    w(0x1AA, 0x8080);
    const uint32_t units = (0x80000 - kWorkBase) / 8;
    for (int config = 0; config < 4; ++config) {
        for (int i = 0; i < 32; ++i) ref.reg[i] = uint16_t(rng());
        for (int i = RefReverb::mLS; i <= RefReverb::mRA2; ++i) ref.reg[i] = uint16_t(rng() % units);
        ref.reg[RefReverb::dAPF1] = uint16_t(rng() % 64);
        ref.reg[RefReverb::dAPF2] = uint16_t(rng() % 64);
        if (config == 1) ref.reg[RefReverb::dRD] = ref.reg[RefReverb::mLS];  // the filters share a cell
        for (int i = 0; i < 32; ++i) w(0x1C0 + 2 * uint32_t(i), ref.reg[i]);
        int32_t lo = 0, ro = 0;
        for (int n = 0; n < 150; ++n) ref.step(0, 0, vlout, vrout, lo, ro);
        frames(300);
        ASSERT_EQ(spu_detail::s.rev_out_l, lo) << "config " << config;
        ASSERT_EQ(spu_detail::s.rev_out_r, ro) << "config " << config;
        ASSERT_EQ(spu_detail::s.rev_cur, ref.cur) << "config " << config;
        EXPECT_TRUE(std::equal(ref.ram.begin() + kWorkBase, ref.ram.end(), ram + kWorkBase)) << "config " << config;
    }
}

// Long blocks over a small work area: within each block every tap passes the area's end and starts
// again at its base, at its own step (the offsets and delays spread over the whole area).
TEST_F(SpuReference, ReverbInLongBlocksWrapsEveryTapAtTheWorkAreaEnd) {
    std::mt19937 rng(29);
    constexpr uint32_t kSmallBase = 0x7E000;  // 8 KiB: a lap of 4096 steps
    const int32_t vlout = 0x7000, vrout = -0x6000;
    RefReverb ref = reverb_over_noise(rng, kSmallBase, vlout, vrout);
    uint8_t* ram = spu_get_ram_ptr();
    w(0x1AA, 0x8080);
    const uint32_t units = (0x80000 - kSmallBase) / 8;
    for (int i = 0; i < 32; ++i) ref.reg[i] = uint16_t(rng());
    for (int i = RefReverb::mLS; i <= RefReverb::mRA2; ++i) ref.reg[i] = uint16_t(rng() % units);
    ref.reg[RefReverb::dAPF1] = uint16_t(rng() % units);
    ref.reg[RefReverb::dAPF2] = uint16_t(rng() % units);
    for (int i = 0; i < 32; ++i) w(0x1C0 + 2 * uint32_t(i), ref.reg[i]);
    for (uint32_t block : {2048u, 2048u, 1000u, 2048u, 2048u, 906u}) {
        int32_t lo = 0, ro = 0;
        for (uint32_t n = 0; n < block / 2; ++n) ref.step(0, 0, vlout, vrout, lo, ro);
        frames(block);
        ASSERT_EQ(spu_detail::s.rev_out_l, lo) << "block of " << block;
        ASSERT_EQ(spu_detail::s.rev_out_r, ro) << "block of " << block;
        ASSERT_EQ(spu_detail::s.rev_cur, ref.cur) << "block of " << block;
        ASSERT_TRUE(std::equal(ref.ram.begin() + kSmallBase, ref.ram.end(), ram + kSmallBase)) << "block of " << block;
    }
}

// Blocks of odd lengths, so that blocks start and end between a frame that holds its input and the
// one that steps, over a configuration with the difference filters off the usual way (every offset
// of theirs 0: both write one cell, and the right one's wall tap reads what the left one wrote).
TEST_F(SpuReference, ReverbAcrossOddBlocksWithTheDifferenceFiltersOnOneCell) {
    std::mt19937 rng(43);
    const int32_t vlout = 0x2800, vrout = -0x2800;
    RefReverb ref = reverb_over_noise(rng, kWorkBase, vlout, vrout);
    uint8_t* ram = spu_get_ram_ptr();
    const uint32_t units = (0x80000 - kWorkBase) / 8;
    for (int i = 0; i < 32; ++i) ref.reg[i] = uint16_t(rng());
    for (int i = RefReverb::mLS; i <= RefReverb::mRA2; ++i) ref.reg[i] = uint16_t(64 + rng() % (units - 64));
    ref.reg[RefReverb::dAPF1] = uint16_t(1 + rng() % 63);
    ref.reg[RefReverb::dAPF2] = uint16_t(1 + rng() % 63);
    for (int i : {RefReverb::mLD, RefReverb::mRD, RefReverb::dLD, RefReverb::dRD}) ref.reg[i] = 0;
    for (int i = 0; i < 32; ++i) w(0x1C0 + 2 * uint32_t(i), ref.reg[i]);
    w(0x1AA, 0x8080);
    uint32_t total = 0, steps = 0;
    int32_t lo = 0, ro = 0;
    for (uint32_t block : {1u, 3u, 367u, 368u, 2047u, 5u, 1u}) {
        frames(block);
        total += block;
        for (; steps < total / 2; ++steps) ref.step(0, 0, vlout, vrout, lo, ro);
        ASSERT_EQ(spu_detail::s.rev_out_l, lo) << "after " << total << " frames";
        ASSERT_EQ(spu_detail::s.rev_out_r, ro) << "after " << total << " frames";
        ASSERT_EQ(spu_detail::s.rev_cur, ref.cur) << "after " << total << " frames";
        ASSERT_TRUE(std::equal(ref.ram.begin() + kWorkBase, ref.ram.end(), ram + kWorkBase)) << "after " << total << " frames";
    }
}

// Taps that share a cell: a step reads what the same step wrote before the read. Comb and filter taps
// on the cells the filters write; all-pass delays of zero; every offset zero (all taps on one cell);
// the right all-pass 1 writing the cell the left all-pass 2 reads again.
TEST_F(SpuReference, ReverbTapsSharingACellReadWhatTheStepWrote) {
    std::mt19937 rng(5);
    for (int config = 0; config < 4; ++config) {
        RefReverb ref;
        ref.base = ref.cur = kWorkBase;
        for (int i = 0; i < 32; ++i) ref.reg[i] = uint16_t(rng());
        const uint32_t units = (0x80000 - kWorkBase) / 8;
        for (int i = RefReverb::mLS; i <= RefReverb::mRA2; ++i)
            ref.reg[i] = uint16_t(64 + (i - RefReverb::mLS) * (units / 24) + rng() % 16);
        if (config == 0) {
            ref.reg[RefReverb::mLC1] = ref.reg[RefReverb::mLS];
            ref.reg[RefReverb::mRC2] = ref.reg[RefReverb::mRD];
            ref.reg[RefReverb::dRD] = ref.reg[RefReverb::mLS];
            ref.reg[RefReverb::dLS] = ref.reg[RefReverb::mRS];
            ref.reg[RefReverb::mLA2] = ref.reg[RefReverb::mRC4];
        }
        ref.reg[RefReverb::dAPF1] = uint16_t(config == 0 || config == 3 ? 8 + rng() % 32 : 0);
        ref.reg[RefReverb::dAPF2] = uint16_t(config == 0 || config == 3 ? 8 + rng() % 32 : 0);
        if (config == 2)
            for (int i = RefReverb::mLS; i <= RefReverb::mRA2; ++i) ref.reg[i] = 0;
        if (config == 3) ref.reg[RefReverb::mRA1] = uint16_t(ref.reg[RefReverb::mLA1] - ref.reg[RefReverb::dAPF1]);
        for (int i = 0; i < 32; ++i) w(0x1C0 + 2 * uint32_t(i), ref.reg[i]);
        const int32_t vlout = int16_t(rng()), vrout = int16_t(rng());
        w(0x184, uint16_t(vlout));
        w(0x186, uint16_t(vrout));
        w(0x1A2, uint16_t(kWorkBase / 8));
        uint8_t* ram = spu_get_ram_ptr();
        for (uint32_t a = kWorkBase; a < 0x80000; ++a) ram[a] = uint8_t(rng());
        spu_detail::s.rev_cur = kWorkBase;
        ref.ram.assign(ram, ram + 0x80000);
        for (int n = 0; n < 150; ++n) {
            const int32_t left = int16_t(rng()), right = int16_t(rng());
            int32_t lo, ro;
            ref.step(left, right, vlout, vrout, lo, ro);
            spu_detail::reverb_step(left, right, true);
            ASSERT_EQ(spu_detail::s.rev_out_l, lo) << "config " << config << " step " << n;
            ASSERT_EQ(spu_detail::s.rev_out_r, ro) << "config " << config << " step " << n;
        }
        EXPECT_TRUE(std::equal(ref.ram.begin() + kWorkBase, ref.ram.end(), ram + kWorkBase)) << "config " << config;
    }
}

// Loud work areas and extreme volumes, where the filters' product (input + wall term - previous
// sample, up to three 16-bit terms, times vIIR) passes 32 bits, the comb and all-pass products reach
// their largest (-32768 x -32768) and their sums pass 16 bits before they are clamped. Each case runs
// the step three ways: taps apart, the IRQ test live (every access one by one), and taps sharing the
// filters' cells with all-pass delays of zero.
TEST_F(SpuReference, ReverbProductsPastThirtyTwoBitsAreExact) {
    struct Case {
        const char* name;
        int16_t cell, prev_cell;  // every aligned cell, and the last halfword of each 8-byte unit
        int16_t vin, wall, iir, comb, apf1, apf2;
        int16_t left, right;
    };
    const Case cases[] = {
        // (32766 + 32766 + 32768) x 32767: above 2^31
        {"filters above", 32767, -32768, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767},
        // (-32767 - 32768 - 32767) x 32767: below -2^31
        {"filters below", -32768, 32767, 32767, 32767, 32767, 32767, 32767, 32767, -32768, -32768},
        // the same sum times -32768: above 2^31 again, the sign from the volume
        {"filters by a negative volume", -32768, 32767, 32767, 32767, -32768, 32767, 32767, 32767, -32768, -32768},
        // -32768 x -32768 in every comb, all-pass and input product; the comb sums reach 2^17
        {"combs and all-pass at their largest", -32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768,
         -32768, -32768},
        {"mixed signs", 32767, -32768, -32768, 32767, -32768, -32768, 32767, -32768, 32767, -32768},
    };
    const uint32_t units = (0x80000 - kWorkBase) / 8;
    for (const Case& c : cases)
        for (int path = 0; path < 3; ++path) {
            SCOPED_TRACE(std::string(c.name) + " path " + std::to_string(path));
            spu_init();
            spu_catch_up();
            RefReverb ref;
            ref.base = ref.cur = kWorkBase;
            ref.reg[RefReverb::vIIR] = uint16_t(c.iir);
            for (int i = RefReverb::vC1; i <= RefReverb::vC4; ++i) ref.reg[i] = uint16_t(c.comb);
            ref.reg[RefReverb::vWALL] = uint16_t(c.wall);
            ref.reg[RefReverb::vAPF1] = uint16_t(c.apf1);
            ref.reg[RefReverb::vAPF2] = uint16_t(c.apf2);
            ref.reg[RefReverb::vLIN] = ref.reg[RefReverb::vRIN] = uint16_t(c.vin);
            for (int i = RefReverb::mLS; i <= RefReverb::mRA2; ++i) ref.reg[i] = uint16_t(64 + (i - RefReverb::mLS) * (units / 24));
            ref.reg[RefReverb::dAPF1] = ref.reg[RefReverb::dAPF2] = 16;
            if (path == 1) {
                w(0x1A4, 0x100);  // the IRQ unit lies below the work area: live, never raised
                w(0x1AA, 0x8040);
            }
            if (path == 2) {
                ref.reg[RefReverb::mLC1] = ref.reg[RefReverb::dRD] = ref.reg[RefReverb::mLS];
                ref.reg[RefReverb::dLS] = ref.reg[RefReverb::mRS];
                ref.reg[RefReverb::dAPF1] = ref.reg[RefReverb::dAPF2] = 0;
            }
            for (int i = 0; i < 32; ++i) w(0x1C0 + 2 * uint32_t(i), ref.reg[i]);
            w(0x184, 0x7FFF);
            w(0x186, 0x8000);
            w(0x1A2, uint16_t(kWorkBase / 8));
            uint8_t* ram = spu_get_ram_ptr();
            for (uint32_t a = kWorkBase; a < 0x80000; a += 2) {
                const uint16_t v = uint16_t(a % 8 == 6 ? c.prev_cell : c.cell);
                ram[a] = uint8_t(v);
                ram[a + 1] = uint8_t(v >> 8);
            }
            ref.ram.assign(ram, ram + 0x80000);
            for (int n = 0; n < 40; ++n) {
                int32_t lo, ro;
                ref.step(c.left, c.right, 0x7FFF, -0x8000, lo, ro);
                spu_detail::reverb_step(c.left, c.right, true);
                ASSERT_EQ(spu_detail::s.rev_out_l, lo) << "step " << n;
                ASSERT_EQ(spu_detail::s.rev_out_r, ro) << "step " << n;
            }
            EXPECT_TRUE(std::equal(ref.ram.begin() + kWorkBase, ref.ram.end(), ram + kWorkBase));
            EXPECT_EQ(0, spu_detail::s.irq_flag);
        }
}

// ---- envelope ----------------------------------------------------------------------------------

// The decay falls until the level is below (sustain level + 1) x 0x800, and the sustain phase starts
// from there. With a fast rising sustain the first rise shows the change; the level it rises from must
// be the first decay level below the threshold. The pairs include decays that land exactly on the
// threshold on their way down.
TEST_F(SpuReference, DecayEndsAtTheFirstLevelBelowTheSustainLevel) {
    struct Case {
        int decay, sustain;
    } cases[] = {{7, 4}, {9, 14}, {9, 6}, {10, 9}, {10, 4}, {10, 1}, {10, 0}, {11, 3}, {0, 7}, {3, 15}, {12, 3}};
    for (const Case& c : cases) {
        spu_init();
        spu_catch_up();
        upload(0x1000, block(0x00, kLoopSelf, 0x11));
        w(0x1AA, 0x8000);
        voice(1, 0x1000, 0x1000, uint16_t(c.decay << 4 | c.sustain), 0x0000);  // sustain: linear rise, rate 0
        key_on(2);
        const int threshold = (c.sustain + 1) * 0x800;
        std::vector<int> levels;
        int prev = -1;
        bool peaked = false;
        for (int f = 0; f < 200000; ++f) {
            frames(1);
            const int lv = env_level(1);
            if (peaked && lv > prev) break;  // the sustain rises
            if (lv == 0x7FFF) peaked = true;
            if (peaked && lv != prev) levels.push_back(lv);
            prev = lv;
        }
        ASSERT_GE(levels.size(), 2u) << "decay " << c.decay;
        EXPECT_LT(levels.back(), threshold) << "decay " << c.decay << " sustain " << c.sustain;
        for (size_t i = 1; i + 1 < levels.size(); ++i)  // after the peak
            ASSERT_GE(levels[i], threshold) << "decay " << c.decay << " sustain " << c.sustain << " went on past "
                                            << levels[i];
    }
}

// The envelope frame by frame through a whole note, against the counter rules written out here:
// a rate r steps the level by (7 - r % 4) rising or (r % 4 - 8) falling, scaled by 2^(11 - r / 4)
// when r / 4 < 11; the counter gains 0x8000 >> (r / 4 - 11) (at least 1, except at rate 127), or
// 0x8000 below that, and the step lands when the counter reaches 0x8000. Exponential rises above
// 0x6000 go at rate r + 8; exponential falls scale the step by level / 0x8000. The notes change
// their sustain register and key off part-way, so each phase runs at levels the others left.
struct RefEnvelope {
    int level = 0, counter = 0, phase = 0;  // attack, decay, sustain, release

    static void rate(int r, bool fall, bool expo, int level, int* step, int* inc) {
        const int eff = expo && !fall && level >= 0x6000 ? r + 8 : r;
        int st = fall ? (eff % 4) - 8 : 7 - (eff % 4);
        int in;
        if (eff / 4 < 11) {
            st *= 1 << (11 - eff / 4);
            in = 0x8000;
        } else {
            in = 0x8000 >> (eff / 4 - 11);
            if (in == 0 && r != 127) in = 1;
        }
        if (expo && fall) st = st * level >> 15;
        *step = st;
        *inc = in;
    }
    bool fire(int inc) {
        counter += inc;
        if (counter < 0x8000) return false;
        counter = 0;
        return true;
    }
    void frame(uint16_t adsr1, uint16_t adsr2) {
        int step, inc;
        if (phase == 0) {
            if (level < 0x7FFF) {
                rate((adsr1 >> 8) & 0x7F, false, adsr1 >> 15, level, &step, &inc);
                if (fire(inc)) level = std::min(0x7FFF, level + step);
                return;
            }
            phase = 1;
        }
        if (phase == 1) {
            rate(((adsr1 >> 4) & 15) * 4, true, true, level, &step, &inc);
            if (fire(inc)) {
                level = std::max(0, level + step);
                if (level < ((adsr1 & 15) + 1) * 0x800) phase = 2;
            }
        } else if (phase == 2) {
            const bool fall = adsr2 & 0x4000;
            rate((adsr2 >> 6) & 0x7F, fall, adsr2 >> 15, level, &step, &inc);
            if (fire(inc)) {
                level += step;
                if (level < 0 || level > 0x7FFF) level = fall ? 0 : 0x7FFF;
            }
        } else if ((adsr2 & 31) != 31) {
            rate((adsr2 & 31) * 4, true, adsr2 & 0x20, level, &step, &inc);
            if (fire(inc)) level = std::max(0, level + step);
        }
    }
};

TEST_F(SpuReference, EnvelopeFollowsTheCounterRulesThroughANote) {
    // ADSR1: attack exponential, attack rate, decay shift, sustain level; ADSR2: sustain exponential,
    // falling, rate, release exponential, release shift.
    auto adsr1 = [](int ae, int ar, int d, int sl) { return uint16_t(ae << 15 | ar << 8 | d << 4 | sl); };
    auto adsr2 = [](int se, int sf, int sr, int re, int rr) {
        return uint16_t(se << 15 | sf << 14 | sr << 6 | re << 5 | rr);
    };
    struct Note {
        uint16_t adsr1, adsr2, adsr2_later;  // the sustain register is rewritten at frame `change`
        int change, off, frames;
    };
    const Note notes[] = {
        // exponential attack (slower past 0x6000); exponential fall, then exponential rise; exp release
        {adsr1(1, 0x28, 10, 6), adsr2(1, 1, 0x30, 1, 12), adsr2(1, 0, 0x20, 1, 12), 3000, 6000, 12000},
        // linear attack; exponential fall, then linear rise; linear release
        {adsr1(0, 0x30, 5, 3), adsr2(1, 1, 0x38, 0, 10), adsr2(0, 0, 0x24, 0, 10), 1500, 4000, 9000},
        // the top sustain level (the first decay step ends the decay); linear fall to 0, then exponential
        {adsr1(0, 0x10, 2, 15), adsr2(0, 1, 0x2A, 1, 20), adsr2(1, 1, 0x2A, 1, 20), 2500, 3500, 6000},
        // rate 127 holds the sustain, then a slow linear fall; release shift 31 holds the level
        {adsr1(1, 0x14, 3, 8), adsr2(0, 0, 0x7F, 0, 31), adsr2(0, 1, 0x40, 0, 31), 500, 2000, 3000},
        // the fastest attack and decay; exponential release from near the top
        {adsr1(0, 0x00, 15, 15), adsr2(1, 0, 0x10, 1, 8), adsr2(1, 0, 0x10, 1, 3), 200, 300, 4000},
    };
    for (const Note& n : notes) {
        SCOPED_TRACE(n.adsr1);
        spu_init();
        spu_catch_up();
        upload(0x1000, block(0x00, kLoopSelf, 0x11));
        w(0x1AA, 0x8000);
        voice(1, 0x1000, 0x1000, n.adsr1, n.adsr2);
        key_on(2);
        RefEnvelope ref;
        uint16_t adsr2 = n.adsr2;
        for (int f = 0; f < n.frames; ++f) {
            if (f == n.change) {
                adsr2 = n.adsr2_later;
                w(1 * 16 + 0xA, adsr2);
            }
            if (f == n.off) {
                w(0x18C, 2);
                ref.phase = 3;
                ref.counter = 0;
            }
            frames(1);
            ref.frame(n.adsr1, adsr2);
            ASSERT_EQ(env_level(1), ref.level) << "frame " << f << " phase " << ref.phase;
            if (ref.phase == 3 && ref.level == 0) break;
        }
    }
}


// ---- one voice through a whole block --------------------------------------------------------

// A voice's samples over one long block against the rules: ADPCM decoded by ref_adpcm, the pitch
// counter stepping the sample position (the fraction's bits 4-11 picking the Gaussian weights of the
// four newest samples), the envelope by RefEnvelope, then the fixed volumes (register x 2, 16-bit
// signed) and the main volume. Rendered once stage by stage (the IRQ test off) and once frame by frame
// (the IRQ test live on an address nothing touches); both must match the rules frame for frame.
TEST_F(SpuReference, VoiceThroughALongBlockFollowsTheRules) {
    struct Case {
        uint16_t pitch, adsr1, adsr2, vol_l, vol_r;
    } cases[] = {
        {0x1000, 0x8A3F, 0x4A84, 0x3FFF, 0x2000},  // exponential attack, exponential fall
        {0x0C35, 0x00F7, 0x1FC0, 0x1234, 0x5A5A},  // the fastest attack; a negative right volume
        {0x0401, 0x1F00, 0xC000 | 0x20 << 6, 0x7FFF, 0x0800},  // slow pitch; decay to sustain 0
        {0x0FFF, 0x0A5A, 0x8000 | 0x10 << 6, 0x4000, 0x3FFF},  // rising exponential sustain
    };
    std::mt19937 rng(23);
    constexpr uint32_t kBlocks = 12, kStart = 0x2000, kFrames = 500;
    for (const Case& c : cases)
        for (int road = 0; road < 2; ++road) {
            SCOPED_TRACE(std::to_string(c.pitch) + (road ? " frame by frame" : " stage by stage"));
            spu_init();
            spu_catch_up();
            std::vector<uint8_t> bytes(16 * kBlocks);
            for (uint32_t k = 0; k < kBlocks; ++k) {
                for (int i = 2; i < 16; ++i) bytes[16 * k + i] = uint8_t(rng());
                bytes[16 * k] = uint8_t((rng() % 5) << 4 | rng() % 13);
                bytes[16 * k + 1] = k == 0 ? 0x04 : k == kBlocks - 1 ? 0x03 : 0x00;  // loops to block 0
            }
            upload(kStart, bytes);
            voice(1, kStart, c.pitch, c.adsr1, c.adsr2, 0);
            w(0x10, c.vol_l);
            w(0x12, c.vol_r);
            w(0x180, 0x3FFF);
            w(0x182, 0x3FFF);
            if (road == 1) {
                w(0x1A4, 0x3F000 / 8);
                w(0x1AA, 0x8040);
            } else {
                w(0x1AA, 0x8000);
            }
            key_on(2);
            frames(kFrames);
            const std::vector<int16_t> out = pop_all();
            ASSERT_EQ(out.size(), 2 * kFrames);

            std::vector<int16_t> stream(3, 0);  // three silent samples before the first
            int h1 = 0, h2 = 0;
            for (uint32_t k = 0; stream.size() < kFrames + 8; k = (k + 1) % kBlocks) {
                int16_t dec[28];
                ref_adpcm(&bytes[16 * k], h1, h2, dec);
                stream.insert(stream.end(), dec, dec + 28);
            }
            RefEnvelope env;
            uint32_t counter = 0, at = 3;  // the newest sample of the four
            const int32_t vl = int16_t(c.vol_l * 2), vr = int16_t(c.vol_r * 2), main = int16_t(0x3FFF * 2);
            const int16_t* g = spu_detail::kGaussTable;
            for (uint32_t f = 0; f < kFrames; ++f) {
                const uint32_t i = (counter >> 4) & 0xFF;
                const int32_t sum = g[0xFF - i] * stream[at - 3] + g[0x1FF - i] * stream[at - 2] +
                                    g[0x100 + i] * stream[at - 1] + g[i] * stream[at];
                const int32_t sample = sat16(int16_t(sum >> 15) * env.level >> 15);
                ASSERT_EQ(voice1_capture(f), sample) << "frame " << f;
                const int32_t l = std::min(32767, main * sat16(vl * sample >> 15) >> 15);
                const int32_t r = std::min(32767, main * sat16(vr * sample >> 15) >> 15);
                ASSERT_EQ(out[2 * f], l) << "left, frame " << f;
                ASSERT_EQ(out[2 * f + 1], r) << "right, frame " << f;
                env.frame(c.adsr1, c.adsr2);
                counter += c.pitch;
                at += counter >> 12;
                counter &= 0xFFF;
            }
            EXPECT_EQ(env_level(1), env.level);
        }
}

// ---- noise ---------------------------------------------------------------------------------------

// The noise generator, one sample at a time as published: the timer falls by 4 plus the step (SPUCNT
// bits 8-9) each sample; below zero the shift register takes in the inverted parity of its bits 15,
// 12, 11 and 10 and the timer gains 0x20000 >> shift (bits 10-13), a second time if still below zero.
struct RefNoise {
    uint16_t lfsr;
    int32_t timer;
    void sample(uint16_t ctrl) {
        timer -= 4 + (ctrl >> 8 & 3);
        if (timer >= 0) return;
        const int parity = (lfsr >> 15 ^ lfsr >> 12 ^ lfsr >> 11 ^ lfsr >> 10) & 1;
        lfsr = uint16_t(lfsr << 1 | (parity ^ 1));
        const int32_t period = 0x20000 >> (ctrl >> 10 & 15);
        timer += period;
        if (timer < 0) timer += period;
    }
};

// Runs of samples taken at once land where the samples one by one do, for every clock: the slowest,
// the fastest (a period shorter than the step, so the timer passes zero twice), and those between,
// from timers just above and below a step's edge.
TEST_F(SpuReference, NoiseRunsMatchThePublishedSteps) {
    std::mt19937 rng(41);
    for (uint32_t clock = 0; clock < 64; ++clock) {
        const uint16_t ctrl = uint16_t(0x8000 | clock << 8);
        for (int32_t start : {0, 1, 3, 4, 7, 0x1FFFF, 0x20000}) {
            RefNoise ref{uint16_t(rng()), start};
            spu_detail::s.noise_lfsr = ref.lfsr;
            spu_detail::s.noise_timer = start;
            for (uint32_t n : {1u, 2u, 5u, 31u, 368u, 2048u}) {
                for (uint32_t i = 0; i < n; ++i) ref.sample(ctrl);
                spu_detail::noise_run(ctrl, n);
                ASSERT_EQ(ref.lfsr, spu_detail::s.noise_lfsr) << "clock " << clock << " start " << start << " run " << n;
                ASSERT_EQ(ref.timer, spu_detail::s.noise_timer) << "clock " << clock << " start " << start << " run " << n;
            }
        }
    }
}

}  // namespace
