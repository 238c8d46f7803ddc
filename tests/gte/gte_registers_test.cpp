// Register file: conversions on writes, derived registers on reads, canonical words in the record.
#include <random>

#include "gte_fixture.h"

using namespace gte_test;

TEST(GteRegisters, ScreenFifoPushThroughSxyp) {
    Gte g;
    // Each SXYP write moves SXY1 to SXY0 and SXY2 to SXY1, then stores the new point in SXY2.
    // Three pushes therefore replace all the earlier contents.
    g.d(SXYP, xy(1, 2));
    g.d(SXYP, xy(3, 4));
    g.d(SXYP, xy(-5, 6));
    EXPECT_EQ(g.d(SXY0), xy(1, 2));
    EXPECT_EQ(g.d(SXY1), xy(3, 4));
    EXPECT_EQ(g.d(SXY2), xy(-5, 6));
    EXPECT_EQ(g.d(SXYP), xy(-5, 6));
    // The record itself must hold the copy of SXY2, so code that reads gte_data directly sees the
    // same value as a register read.
    EXPECT_EQ(g.cpu.gte_data[SXYP], xy(-5, 6));

    // SXY2 written directly also shows through SXYP, without moving the FIFO.
    g.d(SXY2, xy(7, 8));
    EXPECT_EQ(g.d(SXY1), xy(3, 4));
    EXPECT_EQ(g.d(SXYP), xy(7, 8));
}

TEST(GteRegisters, ColourConversionRegisters) {
    Gte g;
    g.d(IRGB, 0x7FFF);
    // Each 5-bit field is shifted left by 7 on its way to an IR register: 31 << 7 is 0xF80.
    EXPECT_EQ(g.d(IR1), 0xF80u);
    EXPECT_EQ(g.d(IR2), 0xF80u);
    EXPECT_EQ(g.d(IR3), 0xF80u);
    EXPECT_EQ(g.d(IRGB), 0x7FFFu);
    EXPECT_EQ(g.d(ORGB), 0x7FFFu);

    g.d(ORGB, 0);   // ignored
    EXPECT_EQ(g.d(ORGB), 0x7FFFu);
    // An ORGB write treated like an IRGB write would have set IR1 to 0 here.
    EXPECT_EQ(g.d(IR1), 0xF80u);

    // Separate fields: R = 1, G = 2, B = 3; bits above 14 are dropped.
    g.d(IRGB, 0xFFFF0000u | (3u << 10) | (2u << 5) | 1u);
    EXPECT_EQ(g.d(IR1), 1u << 7);
    EXPECT_EQ(g.d(IR2), 2u << 7);
    EXPECT_EQ(g.d(IR3), 3u << 7);
    EXPECT_EQ(g.cpu.gte_data[IRGB], (3u << 10) | (2u << 5) | 1u);

    // ORGB follows IR writes: negative gives 0, >= 0xF80 gives 31.
    g.d(IR1, 0xFFFF8000u);
    EXPECT_EQ(g.d(IR1), 0xFFFF8000u);
    // The mask picks out the IR1 field, since IR2 and IR3 still hold values from the IRGB write
    // above. -0x8000 / 128 is -256, which clamps to 0.
    EXPECT_EQ(g.d(ORGB) & 0x1F, 0u);
    g.d(IR1, 0x0F80);
    EXPECT_EQ(g.d(ORGB) & 0x1F, 31u);
    g.d(IR1, 0x7FFF);
    EXPECT_EQ(g.d(ORGB) & 0x1F, 31u);
    EXPECT_EQ(g.cpu.gte_data[IRGB], g.cpu.gte_data[ORGB]);
}

TEST(GteRegisters, LeadingCount) {
    // LZCR counts the leading bits equal to bit 31, ones as well as zeros, so 0x00FFFFFF and
    // 0xFF000000 both give 8. The result runs from 1 to 32.
    struct Case {
        uint32_t lzcs, lzcr;
    } cases[] = {
        {0, 32}, {0xFFFFFFFFu, 32}, {1, 31}, {0x80000000u, 1}, {0x7FFFFFFFu, 1},
        {0x00FFFFFFu, 8}, {0xFF000000u, 8}, {0xFFFF0000u, 16},
    };
    for (const auto& c : cases) {
        Gte g;
        g.d(LZCS, c.lzcs);
        EXPECT_EQ(g.d(LZCR), c.lzcr) << std::hex << c.lzcs;
        EXPECT_EQ(g.cpu.gte_data[LZCR], c.lzcr) << std::hex << c.lzcs;
        g.d(LZCR, 5);   // ignored
        EXPECT_EQ(g.d(LZCR), c.lzcr);
    }
}

TEST(GteRegisters, DataWriteConversions) {
    // VZ and IR registers keep the low 16 bits sign-extended, OTZ and SZ keep them zero-extended,
    // and the remaining registers listed keep the full word. Thus 0x8000 in the low half reads as
    // 0xFFFF8000 from VZ0 but as 0x8000 from OTZ.
    struct Case {
        uint32_t reg, written, read;
    } cases[] = {
        {VZ0, 0x12348000u, 0xFFFF8000u}, {VZ1, 0x00017FFFu, 0x7FFFu}, {VZ2, 0xFFFFu, 0xFFFFFFFFu},
        {OTZ, 0xFFFF8000u, 0x8000u},     {IR0, 0x0000F000u, 0xFFFFF000u}, {SZ0, 0x12345678u, 0x5678u},
        {SZ3, 0xFFFFFFFFu, 0xFFFFu},     {RGBC, 0x12345678u, 0x12345678u}, {MAC0, 0x80000000u, 0x80000000u},
        {VXY0, 0x80007FFFu, 0x80007FFFu}, {RES1, 0xDEADBEEFu, 0xDEADBEEFu},
    };
    for (const auto& c : cases) {
        Gte g;
        g.d(c.reg, c.written);
        EXPECT_EQ(g.d(c.reg), c.read) << "register " << c.reg;
        // The stored word is checked too, because the conversion has to happen on the write and
        // not just on the read.
        EXPECT_EQ(g.cpu.gte_data[c.reg], c.read) << "register " << c.reg;
    }
}

TEST(GteRegisters, ControlWriteConversions) {
    // H, DQA, ZSF3, ZSF4 and the last element of each matrix are sign-extended from 16 bits.
    // Packed pairs, translation, offsets and DQB keep all 32 bits.
    struct Case {
        uint32_t reg, written, read;
    } cases[] = {
        {H, 0x00008000u, 0xFFFF8000u},    {RT33, 0x0001FFFFu, 0xFFFFFFFFu}, {L33, 0x7FFFu, 0x7FFFu},
        {LB3, 0x8001u, 0xFFFF8001u},      {DQA, 0xABCD8000u, 0xFFFF8000u}, {ZSF3, 0x10155u, 0x155u},
        {ZSF4, 0xF000u, 0xFFFFF000u},     {DQB, 0x80000000u, 0x80000000u}, {TRX, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {RT11RT12, 0x80017FFFu, 0x80017FFFu}, {OFX, 0x01400000u, 0x01400000u},
        // FLAG keeps bits 12..30; bit 31 is the OR of the error bits.
        {FLAG, 0x00001000u, 0x00001000u}, {FLAG, 0x00002000u, 0x80002000u}, {FLAG, 0x80000000u, 0u},
        {FLAG, 0x00000FFFu, 0u},          {FLAG, 0x00400000u, 0x00400000u}, {FLAG, 0x00800000u, 0x80800000u},
        {FLAG, 0x00040000u, 0x80040000u}, {FLAG, 0x00780000u, 0x00780000u}, {FLAG, 0x40000000u, 0xC0000000u},
    };
    for (const auto& c : cases) {
        Gte g;
        g.c(c.reg, c.written);
        EXPECT_EQ(g.c(c.reg), c.read) << "control " << c.reg << " <- " << std::hex << c.written;
        EXPECT_EQ(g.cpu.gte_ctrl[c.reg], c.read) << "control " << c.reg;
    }
}

TEST(GteRegisters, OutOfRangeNumbersAndModulo) {
    Gte g;
    g.d(VXY1, 0x11112222u);
    // Numbers 32..255 name no register: reads give 0 and writes change nothing.
    EXPECT_EQ(g.d(32), 0u);
    EXPECT_EQ(g.c(40), 0u);
    EXPECT_EQ(g.d(256 + VXY1), 0x11112222u);   // register numbers wrap at 256
    // Comparing the whole record also catches a stray write that lands outside the register
    // arrays.
    CPUState before = g.cpu;
    g.d(33, 0xFFFFFFFFu);
    g.c(255, 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(&before, &g.cpu, sizeof(CPUState)), 0);
    // 256 + TRZ is 263, which wraps to 7.
    g.c(256 + TRZ, 77);
    EXPECT_EQ(g.c(TRZ), 77u);
}

TEST(GteRegisters, WritesCanonicaliseWordsLeftByOtherWriters) {
    Gte g;
    // A loader (or an LWC2 stored as a plain word) leaves non-canonical words behind.
    g.cpu.gte_data[VZ0] = 0x12348000u;
    g.cpu.gte_data[SZ1] = 0xFFFF0010u;
    g.cpu.gte_data[IR2] = 0x0001FFFFu;
    g.cpu.gte_data[SXYP] = 0x55555555u;
    g.cpu.gte_data[LZCS] = 0x0000FFFFu;
    g.cpu.gte_ctrl[H] = 0x00018000u;
    g.cpu.gte_ctrl[FLAG] = 0xFFFFFFFFu;
    // One write to an unrelated register is enough to bring the whole record, data and control
    // words alike, into canonical form.
    g.d(RES1, 1);
    EXPECT_EQ(g.cpu.gte_data[VZ0], 0xFFFF8000u);
    EXPECT_EQ(g.cpu.gte_data[SZ1], 0x10u);
    EXPECT_EQ(g.cpu.gte_data[IR2], 0xFFFFFFFFu);
    // The word planted in SXYP is dropped, because that slot always follows SXY2.
    EXPECT_EQ(g.cpu.gte_data[SXYP], g.cpu.gte_data[SXY2]);
    // 0x0000FFFF starts with 16 zero bits.
    EXPECT_EQ(g.cpu.gte_data[LZCR], 16u);
    EXPECT_EQ(g.cpu.gte_data[ORGB], 0u);   // IR2 = -1
    EXPECT_EQ(g.cpu.gte_ctrl[H], 0xFFFF8000u);
    // Bits 0..11 are cleared, and bit 31 stays set because error bits below it are set.
    EXPECT_EQ(g.cpu.gte_ctrl[FLAG], 0xFFFFF000u);

    g.cpu.gte_data[OTZ] = 0xABCD1234u;
    // The explicit call does the same work without a register write.
    gte_canonicalize_cpu_state(&g.cpu);
    EXPECT_EQ(g.cpu.gte_data[OTZ], 0x1234u);
}

// Random words everywhere, left by a loader: one canonicalisation gives each register the form its
// read rule says, written here word by word.
TEST(GteRegisters, CanonicalFormOfRandomRecords) {
    // The fixed seed gives the same records on each run, so a reported case number can be
    // reproduced.
    std::mt19937 rng(7);
    auto sx = [](uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFF))); };
    auto field = [&](uint32_t v) {   // one ORGB field from an IR word
        // Integer division rounds toward zero, so 1 is taken off when the remainder is negative.
        // For -1 the quotient is 0 and the remainder -1, which gives the floor of -1.
        const int32_t f = static_cast<int32_t>(sx(v)) / 128 - (static_cast<int32_t>(sx(v)) % 128 < 0 ? 1 : 0);
        return static_cast<uint32_t>(f < 0 ? 0 : f > 31 ? 31 : f);
    };
    auto leading = [](uint32_t v) {
        uint32_t n = 0;
        // Bit 31 always matches itself, so the count is at least 1, and the loop ends at 32 when
        // all bits are equal.
        for (int b = 31; b >= 0 && ((v >> b) & 1) == (v >> 31); --b) ++n;
        return n;
    };
    for (int i = 0; i < 500; ++i) {
        Gte g;
        // The random words are kept apart from the record because canonicalisation overwrites it
        // in place, and the expected values must come from the originals.
        uint32_t d[32], c[32];
        for (uint32_t r = 0; r < 32; ++r) {
            // Some IR words small enough that ORGB takes fields between the clamps.
            d[r] = (r >= 9 && r <= 11 && (rng() & 1)) ? static_cast<uint32_t>(rng() & 0xFFF) : static_cast<uint32_t>(rng());
            c[r] = static_cast<uint32_t>(rng());
            g.cpu.gte_data[r] = d[r];
            g.cpu.gte_ctrl[r] = c[r];
        }
        gte_canonicalize_cpu_state(&g.cpu);
        for (uint32_t r = 0; r < 32; ++r) {
            // Registers matched by none of the conditions below must come through unchanged.
            uint32_t want = d[r];
            if (r == 1 || r == 3 || r == 5 || (r >= 8 && r <= 11)) want = sx(d[r]);
            if (r == 7 || (r >= 16 && r <= 19)) want = d[r] & 0xFFFF;
            // The expected value is the full word of register 14, whatever was planted in 15.
            if (r == 15) want = d[14];
            // IRGB and ORGB are both rebuilt from IR1..IR3, so their own random words must vanish.
            if (r == 28 || r == 29) want = field(d[9]) | field(d[10]) << 5 | field(d[11]) << 10;
            if (r == 31) want = leading(d[30]);
            EXPECT_EQ(g.cpu.gte_data[r], want) << "data " << r << " case " << i;
        }
        for (uint32_t r = 0; r < 32; ++r) {
            uint32_t want = c[r];
            if (r == 4 || r == 12 || r == 20 || r == 26 || r == 27 || r == 29 || r == 30) want = sx(c[r]);
            // The first mask drops the random bit 31 along with bits 0..11. Bit 31 is then set
            // again only if one of bits 13..18 or 23..30 is set; bit 12 and bits 19..22 do not
            // count.
            if (r == 31) want = (c[r] & 0x7FFFF000u) | ((c[r] & 0x7F87E000u) ? 0x80000000u : 0u);
            EXPECT_EQ(g.cpu.gte_ctrl[r], want) << "control " << r << " case " << i;
        }
    }
}

// ORGB for every IR value in each of its three fields (the other two fields at other values), against
// floor(IR / 128) clamped to 0..31.
TEST(GteRegisters, OrgbFieldsForEveryIrValue) {
    auto field = [](int32_t ir) {
        // Subtracting the non-negative remainder first makes the division exact. For -1 the
        // remainder is 127, and -128 / 128 is -1, which clamps to 0.
        const int32_t f = (ir - ((ir % 128 + 128) % 128)) / 128;
        return static_cast<uint32_t>(f < 0 ? 0 : f > 31 ? 31 : f);
    };
    // One record serves the whole sweep, as each pass rewrites all three IR registers.
    Gte g;
    for (int32_t v = -0x8000; v <= 0x7FFF; ++v) {
        // The casts wrap to 16 bits. As 7 is odd, v * 7 + 3 takes each 16-bit value exactly once
        // over the sweep, and so does 0x1234 - v, so all three fields see the full range.
        const int32_t a = v, b = static_cast<int16_t>(v * 7 + 3), c = static_cast<int16_t>(0x1234 - v);
        g.d(IR1, static_cast<uint32_t>(a));
        g.d(IR2, static_cast<uint32_t>(b));
        g.d(IR3, static_cast<uint32_t>(c));
        const uint32_t want = field(a) | field(b) << 5 | field(c) << 10;
        // ASSERT stops at the first mismatch instead of reporting up to 65536 of them.
        ASSERT_EQ(g.d(ORGB), want) << v;
        ASSERT_EQ(g.cpu.gte_data[IRGB], want) << v;
    }
}
