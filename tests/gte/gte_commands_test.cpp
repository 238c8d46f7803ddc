// Command arithmetic: a table of worked cases (inputs, command word, expected registers), then the
// cases that need more than one command or a closer look.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gte_fixture.h"

using namespace gte_test;

namespace {

// Runs GTE commands on a register file set up by hand and compares the registers they leave with
// values worked out beforehand. Each row of the table pairs a setup function and a command word
// with expected registers, and one test walks all rows, checking only the registers a row names.
// Separate tests cover what a row can't express: flag clearing, one command against a sequence of
// others, and the perspective quotient over every nonzero 16-bit depth against an integer model of
// the division.
struct Expect {
    // Data and control registers are numbered separately, so the number alone does not identify a
    // register; true reads the control set.
    bool ctrl;
    uint32_t reg;
    uint32_t value;
};
Expect D(uint32_t reg, uint32_t v) { return {false, reg, v}; }
Expect F(uint32_t v) { return {true, FLAG, v}; }

struct Case {
    std::string name;
    // Called on a newly made Gte before the command. Shared setups such as lighting are passed
    // directly, and lambdas call them first when a row changes a few registers.
    std::function<void(Gte&)> setup;
    uint32_t command;
    std::vector<Expect> expect;
};

// These are the low six bits of a command word. Rows OR in kSf, which shifts results right by 12,
// and kLm, which clamps IR1..IR3 at 0 instead of -0x8000.
constexpr uint32_t kRtps = 0x01, kNclip = 0x06, kOp = 0x0C, kDpcs = 0x10, kIntpl = 0x11, kNcds = 0x13,
                   kCdp = 0x14, kNcdt = 0x16, kNccs = 0x1B, kCc = 0x1C, kNcs = 0x1E, kNct = 0x20, kSqr = 0x28,
                   kDcpl = 0x29, kDpct = 0x2A, kAvsz3 = 0x2D, kAvsz4 = 0x2E, kRtpt = 0x30, kGpf = 0x3D,
                   kGpl = 0x3E, kNcct = 0x3F;

// Identity rotation, screen centre (160, 120), H = 1000.
void camera(Gte& g) {
    // 0x1000 is 1.0 with 12 fraction bits, while the screen offsets carry 16. At depth 1000 the
    // quotient H / SZ3 is 1.0, so x = 100 lands at 160 + 100 = 260.
    g.diagonal(RT11RT12, 0x1000);
    g.c(OFX, 160u << 16);
    g.c(OFY, 120u << 16);
    g.c(H, 1000);
}

// Identity light and light-colour matrices, background colour (0x100, 0x200, 0x300), RGBC
// (0x80, 0x40, 0x20, code 0x30), far colour 0x800 on all channels, IR0 one half.
void lighting(Gte& g) {
    // Red through the table's rows: V0 gives 0x800, the background makes it 0x900, and NCS stores
    // 0x900 >> 4 = 0x90. NCCS scales by the colour 0x80 to 0x480, stored as 0x48. NCDS then goes
    // halfway to the far colour, 0x480 + (0x800 - 0x480) / 2 = 0x640, stored as 0x64.
    g.diagonal(L11L12, 0x1000);
    g.diagonal(LR1LR2, 0x1000);
    g.triple(RBK, 0x100, 0x200, 0x300);
    g.triple(RFC, 0x800, 0x800, 0x800);
    g.d(RGBC, 0x30204080u);
    g.d(IR0, 0x800);
    g.vec(0, 0x800, 0x400, 0x200);
}

// Matrices RT = 1, L = 2, LCM = 3 (times 0x1000), distinct vectors and translations.
void selectors(Gte& g) {
    // The scales 1, 2 and 3 and the distinct vectors make a result name its sources: L x V1 + BK
    // gives 2 * 40 + 11 = 91 in MAC1, which a wrong matrix, vector or translation would change.
    g.diagonal(RT11RT12, 0x1000);
    g.diagonal(L11L12, 0x2000);
    g.diagonal(LR1LR2, 0x3000);
    g.vec(0, 10, 20, 30);
    g.vec(1, 40, 50, 60);
    g.vec(2, 70, 80, 90);
    g.ir(100, 200, 300);
    g.triple(TRX, 1, 2, 3);
    g.triple(RBK, 11, 12, 13);
    g.triple(RFC, 21, 22, 23);
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        // --- perspective transformation ---
        {"RTPS projects through the screen offset", [](Gte& g) { camera(g); g.vec(0, 100, 50, 1000);
             // MAC0 is DQA times the quotient 0x10000 plus DQB: 0x1000000 + 0x100000 = 0x1100000.
             // Shifted right by 12 that is 0x1100, over the limit, so IR0 stops at 0x1000 and flag
             // bit 12 is set. That bit does not raise the summary bit 31.
             g.c(DQA, 0x100); g.c(DQB, 0x100000); },
         kRtps | kSf,
         {D(MAC1, 100), D(MAC2, 50), D(MAC3, 1000), D(IR1, 100), D(IR2, 50), D(IR3, 1000), D(SZ3, 1000),
          D(SXY2, xy(260, 170)), D(SXYP, xy(260, 170)), D(MAC0, 0x1100000), D(IR0, 0x1000), F(0x1000)}},
        {"RTPS division overflow: H 0x1000 over SZ3 0x800", [](Gte& g) { camera(g); g.c(OFX, 0); g.c(OFY, 0);
             // H is exactly twice the depth, the smallest H that overflows: the test is "at least
             // twice", not "more than twice". Bit 17 reports it and also sets bit 31.
             g.c(H, 0x1000); g.vec(0, 0, 0, 0x800); },
         kRtps | kSf, {D(SZ3, 0x800), D(SXY2, 0), D(IR0, 0), F(0x80020000u)}},
        {"RTPS uses H unsigned (0x8000)", [](Gte& g) { camera(g); g.c(OFX, 0); g.c(OFY, 0); g.c(H, 0x8000);
             // Depth is 0x7FFF + 1 = 0x8000, equal to H, so the quotient is 1.0 and x and y come
             // through unchanged. Read as signed, H would be negative. IR3 saturates with bit 22,
             // which is not part of the summary bit.
             g.c(TRZ, 1); g.vec(0, 100, -50, 0x7FFF); },
         kRtps | kSf, {D(SZ3, 0x8000), D(SXY2, xy(100, -50)), D(IR3, 0x7FFF), F(0x00400000u)}},
        {"RTPS sf=0: depth 0x8000 saturates IR3 with flag 22", [](Gte& g) { camera(g); g.c(H, 0); g.c(OFX, 0);
             // Without the shift, IR3 saturates from the full MAC3, but flag 22 is judged on MAC3
             // >> 12. That is 0x8000 here and sets the flag; the next row has 0x7FFF, and IR3
             // saturates with FLAG left at 0.
             g.c(OFY, 0); g.c(TRZ, 1); g.vec(0, 0, 0, 0x7FFF); },
         kRtps, {D(MAC3, 0x8000000), D(IR3, 0x7FFF), D(SZ3, 0x8000), F(0x00400000u)}},
        {"RTPS sf=0: depth 0x7FFF saturates IR3 without flag 22", [](Gte& g) { camera(g); g.c(H, 0);
             g.c(OFX, 0); g.c(OFY, 0); g.vec(0, 0, 0, 0x7FFF); },
         kRtps, {D(MAC3, 0x7FFF000), D(IR3, 0x7FFF), D(SZ3, 0x7FFF), F(0)}},
        {"RTPS lm clamps IR1 at 0 and projects the clamped value", [](Gte& g) { camera(g); g.vec(0, -100, 0, 1000); },
         kRtps | kSf | kLm, {D(MAC1, static_cast<uint32_t>(-100)), D(IR1, 0), D(SXY2, xy(160, 120)),
                             F(0x81000000u)}},
        {"RTPS behind the camera: SZ3 0 with flag 18", [](Gte& g) { camera(g); g.vec(0, 0, 0, -10); },
         kRtps | kSf, {D(SZ3, 0), D(IR3, static_cast<uint32_t>(-10)), F(0x80060000u)}},
        {"RTPS screen saturation flags 14 and 13", [](Gte& g) { camera(g); g.vec(0, 2000, -2000, 1000); },
         kRtps | kSf, {D(SXY2, xy(0x3FF, -0x400)), F(0x80006000u)}},
        {"RTPS 44-bit overflow of MAC1", [](Gte& g) { camera(g); g.c(TRX, 0x7FFFFFFF); g.vec(0, 0x7FFF, 0, 1000); },
         kRtps | kSf, {F(0xC1004000u)}},
        {"RTPT projects three vertices and fills both FIFOs", [](Gte& g) { camera(g); g.d(SZ3, 7);
             // The depth queue holds four entries and three are pushed, so the 7 placed in SZ3
             // ends up in SZ0. IR1 and IR3 keep the last vertex's values.
             g.vec(0, 100, 50, 1000); g.vec(1, -100, -50, 1000); g.vec(2, 0, 0, 2000); },
         kRtpt | kSf,
         {D(SZ0, 7), D(SZ1, 1000), D(SZ2, 1000), D(SZ3, 2000), D(SXY0, xy(260, 170)), D(SXY1, xy(60, 70)),
          D(SXY2, xy(160, 120)), D(IR1, 0), D(IR3, 2000), F(0)}},

        // --- NCLIP, averages ---
        {"NCLIP counter-clockwise", [](Gte& g) { g.d(SXY0, xy(0, 0)); g.d(SXY1, xy(10, 0)); g.d(SXY2, xy(0, 10)); },
         kNclip, {D(MAC0, 100), F(0)}},
        {"NCLIP clockwise", [](Gte& g) { g.d(SXY0, xy(0, 0)); g.d(SXY1, xy(0, 10)); g.d(SXY2, xy(10, 0)); },
         kNclip, {D(MAC0, static_cast<uint32_t>(-100)), F(0)}},
        {"NCLIP overflow of MAC0", [](Gte& g) { g.d(SXY0, xy(-32768, -32768)); g.d(SXY1, xy(32767, -32768));
             // The product is 65535 * 65535 = 0xFFFE0001, too large for a signed 32-bit value.
             // MAC0 keeps the low 32 bits, and bit 16 marks the positive overflow.
             g.d(SXY2, xy(-32768, 32767)); },
         kNclip, {D(MAC0, 0xFFFE0001u), F(0x80010000u)}},
        {"AVSZ3 averages SZ1..SZ3", [](Gte& g) { g.c(ZSF3, 0x155); g.d(SZ0, 5000); g.d(SZ1, 300); g.d(SZ2, 600);
             // SZ0 holds 5000 to show that it is left out: 0x155 * (300 + 600 + 900) = 613800, and
             // 613800 >> 12 = 149, rounded down.
             g.d(SZ3, 900); },
         kAvsz3, {D(MAC0, 613800), D(OTZ, 149), F(0)}},
        {"AVSZ3 overflow gives OTZ 0xFFFF", [](Gte& g) { g.c(ZSF3, 0x7FFF); g.d(SZ1, 0xFFFF); g.d(SZ2, 0xFFFF);
             g.d(SZ3, 0xFFFF); },
         kAvsz3, {D(MAC0, 0x7FFB8003u), D(OTZ, 0xFFFF), F(0x80050000u)}},
        {"AVSZ3 negative scale gives OTZ 0", [](Gte& g) { g.c(ZSF3, 0xFFFF); g.d(SZ1, 1); g.d(SZ2, 2);
             // ZSF3 is signed, so 0xFFFF is -1 and the sum 6 becomes -6. OTZ can't be negative: it
             // stops at 0 and sets bit 18.
             g.d(SZ3, 3); },
         kAvsz3, {D(MAC0, static_cast<uint32_t>(-6)), D(OTZ, 0), F(0x80040000u)}},
        {"AVSZ4 averages SZ0..SZ3", [](Gte& g) { g.c(ZSF4, 0x100); g.d(SZ0, 100); g.d(SZ1, 200); g.d(SZ2, 300);
             g.d(SZ3, 400); },
         kAvsz4, {D(MAC0, 256000), D(OTZ, 62), F(0)}},
        {"AVSZ4 overflow gives OTZ 0xFFFF", [](Gte& g) { g.c(ZSF4, 0x7FFF); g.d(SZ0, 0xFFFF); g.d(SZ1, 0xFFFF);
             g.d(SZ2, 0xFFFF); g.d(SZ3, 0xFFFF); },
         kAvsz4, {D(OTZ, 0xFFFF), F(0x80050000u)}},

        // --- MVMVA selections ---
        {"MVMVA RT x V0 + TR", selectors, mvmva(0, 0, 0, kSf), {D(MAC1, 11), D(MAC2, 22), D(MAC3, 33), D(IR1, 11)}},
        {"MVMVA L x V1 + BK", selectors, mvmva(1, 1, 1, kSf), {D(MAC1, 91), D(MAC2, 112), D(MAC3, 133)}},
        {"MVMVA LCM x V2, no translation", selectors, mvmva(2, 2, 3, kSf), {D(MAC1, 210), D(MAC2, 240), D(MAC3, 270)}},
        {"MVMVA RT x IR + TR", selectors, mvmva(0, 3, 0, kSf), {D(MAC1, 101), D(MAC2, 202), D(MAC3, 303)}},
        {"MVMVA sf=0 keeps the fraction", selectors, mvmva(0, 0, 3, 0),
         {D(MAC1, 10 << 12), D(IR1, 0x7FFF), F(0x81C00000u)}},
        {"MVMVA far colour drops the first column and FC", selectors, mvmva(0, 0, 2, kSf),
         {D(MAC1, 0), D(MAC2, 20), D(MAC3, 30), F(0)}},
        {"MVMVA far colour: the dropped column still raises flags", [](Gte& g) { selectors(g);
             // The far-colour term plus the first column passes the 44-bit limit and saturates
             // IR1, which sets bits 30 and 24. Both come from the discarded part; MAC1 holds only
             // the other two columns, which are 0 here.
             g.triple(RFC, 0x7FFFFFFF, 0, 0); g.vec(0, 0x7FFF, 20, 30); },
         mvmva(0, 0, 2, kSf), {D(MAC1, 0), D(MAC2, 20), F(0xC1000000u)}},
        {"MVMVA fourth matrix reads R, IR0, RT13 and RT22", [](Gte& g) {
             // The first row is built as (-R << 4, R << 4, IR0): (-0x100 * 0x1000 + 0x100 * 0x2000
             // + 0x100 * 0x3000) >> 12 = 1024. The second repeats RT13 three times, 0x80 * 0x6000
             // >> 12 = 768, and the third does the same with RT22.
             g.matrix(RT11RT12, 0x1000, 0, 0x80, 0, 0x1000, 0, 0, 0, 0x1000);
             g.d(RGBC, 0x10); g.d(IR0, 0x100); g.vec(0, 0x1000, 0x2000, 0x3000); },
         mvmva(3, 0, 3, kSf), {D(MAC1, 1024), D(MAC2, 768), D(MAC3, 24576), D(IR3, 24576)}},
        {"MVMVA lm clamps negative results", [](Gte& g) { selectors(g); g.vec(0, -10, 20, -30); },
         mvmva(0, 0, 3, kSf | kLm), {D(MAC1, static_cast<uint32_t>(-10)), D(IR1, 0), D(IR2, 20), D(IR3, 0),
                                     F(0x81400000u)}},

        // --- lighting and colour ---
        {"NCS", lighting, kNcs | kSf | kLm, {D(RGB2, 0x30506090u), D(IR1, 0x900), D(IR2, 0x600), D(IR3, 0x500), F(0)}},
        {"NCCS", lighting, kNccs | kSf | kLm, {D(RGB2, 0x300A1848u), D(IR1, 0x480), D(MAC2, 0x180), D(IR3, 0xA0)}},
        {"NCDS", lighting, kNcds | kSf | kLm, {D(RGB2, 0x30454C64u), D(MAC1, 0x640), D(IR2, 0x4C0), D(MAC3, 0x450)}},
        {"NCT runs V0, V1, V2 into the colour FIFO", [](Gte& g) { lighting(g); g.vec(1, 0, 0, 0);
             // V1 is zero, so its colour is the background alone, 0x10, 0x20, 0x30. V2 takes each
             // channel past 0xFF, which sets the three colour saturation bits 21..19.
             g.vec(2, 0x1000, 0x1000, 0x1000); },
         kNct | kSf | kLm, {D(RGB0, 0x30506090u), D(RGB1, 0x30302010u), D(RGB2, 0x30FFFFFFu), F(0x00380000u)}},
        {"NCCT", [](Gte& g) { lighting(g); g.vec(1, 0x800, 0x400, 0x200); g.vec(2, 0x800, 0x400, 0x200); },
         kNcct | kSf | kLm, {D(RGB0, 0x300A1848u), D(RGB1, 0x300A1848u), D(RGB2, 0x300A1848u)}},
        {"NCDT", [](Gte& g) { lighting(g); g.vec(1, 0x800, 0x400, 0x200); g.vec(2, 0x800, 0x400, 0x200); },
         kNcdt | kSf | kLm, {D(RGB0, 0x30454C64u), D(RGB1, 0x30454C64u), D(RGB2, 0x30454C64u)}},
        {"CC", [](Gte& g) { lighting(g); g.ir(0x800, 0x400, 0x200); }, kCc | kSf | kLm, {D(RGB2, 0x300A1848u)}},
        {"CDP", [](Gte& g) { lighting(g); g.ir(0x800, 0x400, 0x200); }, kCdp | kSf | kLm, {D(RGB2, 0x30454C64u)}},
        {"DCPL", [](Gte& g) { lighting(g); g.ir(0x900, 0x600, 0x500); }, kDcpl | kSf | kLm, {D(RGB2, 0x30454C64u)}},
        {"DPCS halfway to the far colour", lighting, kDpcs | kSf,
         {D(RGB2, 0x30506080u), D(MAC1, 0x800), D(MAC2, 0x600), D(MAC3, 0x500), F(0)}},
        {"DPCT runs the three FIFO colours", [](Gte& g) { lighting(g); g.d(RGB0, 0); g.d(RGB1, 0x808080);
             // Each channel goes halfway to 0x800: 0 becomes 0x40, 0x80 stays, and 0xFF becomes
             // 0xBF. The top byte 0x30 comes from RGBC, not from the queued colours.
             g.d(RGB2, 0xFF); },
         kDpct | kSf, {D(RGB0, 0x30404040u), D(RGB1, 0x30808080u), D(RGB2, 0x304040BFu)}},
        {"DPCS far colour overflow: 44-bit flags and saturated IR", [](Gte& g) { lighting(g);
             // The far colour shifted up by 12 is -2^43, the lowest 44-bit value, so subtracting
             // the red term underflows and sets bit 27. Saturated IR1 and red add bits 24 and 21.
             g.triple(RFC, static_cast<int32_t>(0x80000000u), 0, 0); g.d(RGBC, 0xFF); },
         kDpcs | kSf, {F(0x89000000u | 0x00200000u)}},
        {"INTPL", [](Gte& g) { lighting(g); g.ir(0x800, 0x400, 0x200); }, kIntpl | kSf, {D(RGB2, 0x30506080u)}},

        // --- small vector operations ---
        {"SQR sf=0 saturates", [](Gte& g) { g.ir(0x100, -0x200, 0x7FFF); }, kSqr,
         {D(MAC1, 0x10000), D(MAC2, 0x40000), D(MAC3, 0x3FFF0001), D(IR1, 0x7FFF), F(0x81C00000u)}},
        {"SQR sf=1", [](Gte& g) { g.ir(0x100, -0x200, 0x1000); }, kSqr | kSf,
         {D(MAC1, 0x10), D(MAC2, 0x40), D(MAC3, 0x1000), D(IR2, 0x40), F(0)}},
        {"OP outer product with lm", [](Gte& g) { g.diagonal(RT11RT12, 0); g.matrix(RT11RT12, 0x1000, 0, 0, 0,
             0x2000, 0, 0, 0, 0x3000); g.ir(0x100, 0x200, 0x400); },
         kOp | kSf | kLm, {D(MAC1, 0x200), D(MAC2, static_cast<uint32_t>(-0x100)), D(MAC3, 0), D(IR2, 0),
                           F(0x80800000u)}},
        {"GPF", [](Gte& g) { g.d(RGBC, 0x7F000000u); g.d(IR0, 0x800); g.ir(0x1000, 0x800, -0x100); }, kGpf | kSf,
         {D(MAC1, 0x800), D(MAC2, 0x400), D(MAC3, static_cast<uint32_t>(-0x80)), D(RGB2, 0x7F004080u),
          F(0x00080000u)}},
        {"GPL adds to MAC", [](Gte& g) { g.d(RGBC, 0x01000000u); g.d(MAC1, 0x100); g.d(MAC2, 0x200); g.d(MAC3, 0x300);
             // MAC is an input as well as a result: 0x100 + 0x10 = 0x110, stored as 0x11 in red.
             g.d(IR0, 0x1000); g.ir(0x10, 0x20, 0x30); },
         kGpl | kSf, {D(MAC1, 0x110), D(MAC2, 0x220), D(MAC3, 0x330), D(RGB2, 0x01332211u), F(0)}},
    };
    return all;
}

}  // namespace

TEST(GteCommands, WorkedCases) {
    for (const auto& c : cases()) {
        // A new register file for each row keeps queues and flags of one row out of the next.
        Gte g;
        c.setup(g);
        g.run(c.command);
        for (const auto& e : c.expect) {
            const uint32_t got = e.ctrl ? g.c(e.reg) : g.d(e.reg);
            EXPECT_EQ(got, e.value) << c.name << ": " << (e.ctrl ? "control " : "data ") << e.reg << std::hex
                                    << " got 0x" << got << " want 0x" << e.value;
        }
    }
}

TEST(GteCommands, GplRaisesNoMacOverflow) {
    Gte g;
    // Shifted up by 12, this is 0x1000 below 2^43, and the product 0x1000 * 0x100 carries the sum
    // past that limit. The six overflow bits must stay clear all the same; the mask leaves other
    // flags unchecked.
    g.d(MAC1, 0x7FFFFFFF);
    g.d(IR0, 0x1000);
    g.ir(0x100, 0, 0);
    g.run(kGpl | kSf);
    EXPECT_EQ(g.c(FLAG) & (0x3Fu << 25), 0u);   // no MAC1..MAC3 overflow bits (30..25)
}

TEST(GteCommands, EveryCommandStartsWithFlagCleared) {
    Gte g;
    // This sets all the writable flag bits. The NCLIP below raises none of its own, so a zero
    // afterwards shows that the old ones were dropped.
    g.c(FLAG, 0x7FFFF000u);
    g.d(SXY1, xy(10, 0));
    g.d(SXY2, xy(0, 10));
    g.run(kNclip);
    EXPECT_EQ(g.c(FLAG), 0u);
}

TEST(GteCommands, RtptMatchesThreeRtps) {
    // RTPT is RTPS on V0, V1, V2 with the depth cue only for the last.
    auto setup = [](Gte& g) {
        g.matrix(RT11RT12, 0xF00, 0x100, -0x80, -0x100, 0xF00, 0x40, 0x80, -0x40, 0xF00);
        g.triple(TRX, 30, -20, 2000);
        g.c(OFX, 160u << 16);
        g.c(OFY, 120u << 16);
        g.c(H, 300);
        // A nonzero depth cue makes MAC0 and IR0 depend on the depth, so a cue taken from the
        // wrong vertex would show in the comparison.
        g.c(DQA, static_cast<uint32_t>(-0x80));
        g.c(DQB, 0x1400000);
        g.vec(0, 100, -200, 300);
        g.vec(1, -300, 50, -150);
        g.vec(2, 700, 700, 900);
    };
    Gte t;
    setup(t);
    t.run(kRtpt | kSf);

    Gte s;
    setup(s);
    for (int i = 0; i < 3; ++i) {
        // A vertex takes two data registers, hence the step of 2. RTPS reads only V0, so each
        // vertex is copied there in turn; V1 and V2 stay intact until their own pass.
        const uint32_t v = s.d(VXY0 + 2 * i), z = s.d(VZ0 + 2 * i);
        s.d(VXY0, v);
        s.d(VZ0, z);
        s.run(kRtps | kSf);
    }
    // FLAG is not compared: every RTPS clears it, so the sequence ends with the last vertex's
    // flags alone, while RTPT gathers those of all three.
    for (uint32_t r : {SXY0, SXY1, SXY2, SZ1, SZ2, SZ3, MAC0, MAC1, MAC2, MAC3, IR0, IR1, IR2, IR3})
        EXPECT_EQ(t.d(r), s.d(r)) << "data " << r;
}

namespace {

// The console's perspective division, from its published description: the divisor normalised to
// bit 15, a reciprocal seed from a 257-entry table, two Newton-Raphson steps, the rounded product,
// at most 0x1FFFF; H of twice the divisor or more overflows.
uint32_t reference_quotient(uint32_t h, uint32_t sz3, bool* overflow) {
    *overflow = h >= sz3 * 2;
    // Depth 0 always leaves here, since any h is at least 0. The loop below would never end for
    // it, as no shift of 0 sets bit 15.
    if (*overflow) return 0x1FFFF;
    int z = 0;
    while (((sz3 << z) & 0x8000) == 0) ++z;
    // Shifting h by the same amount keeps the ratio. For h = sz3 = 1000, z is 6 and both become
    // 64000.
    const uint64_t n = static_cast<uint64_t>(h) << z;
    int64_t d = static_cast<int64_t>(sz3) << z;
    // With d in 0x8000..0xFFFF the index runs from 0 to 256; 64000 gives 244.
    const int64_t i = (d - 0x7FC0) >> 7;
    // The lower bound matters only for index 256, where the formula gives 256 - 257 = -1.
    const int64_t seed = std::max<int64_t>(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101);
    const int64_t u = seed + 0x101;
    // The second step uses the d of the first, so the order matters. With 64000 the seed is 5 and
    // u is 262; d becomes 65572, then 67109.
    d = (0x2000080 - d * u) >> 8;
    d = (0x0000080 + d * u) >> 8;
    // The product needs 64 bits: 64000 * 67109 already exceeds 32. Adding 0x8000 rounds it, and
    // the shift gives 65536, a quotient of 1.0.
    return static_cast<uint32_t>(std::min<uint64_t>(0x1FFFF, (n * static_cast<uint64_t>(d) + 0x8000) >> 16));
}

}  // namespace

// Every depth with a few H values, on the charging entry (its short road for plain projections) and
// on the general body: with DQA 1 and DQB 0 the depth cue leaves the quotient in MAC0.
TEST(GteCommands, RtpsQuotientFollowsTheConsolesDivision) {
    // The values lie on both sides of the signed limit. H 1 never overflows here, while 0xFFFF
    // does for depths up to 0x7FFF.
    for (uint32_t h : {1u, 0x155u, 0x7FFFu, 0x8000u, 0xFFFFu}) {
        for (uint32_t sz3 = 1; sz3 <= 0xFFFF; ++sz3) {
            bool overflow = false;
            const uint32_t want = reference_quotient(h, sz3, &overflow);
            for (int entry = 0; entry < 2; ++entry) {
                Gte g;
                g.diagonal(RT11RT12, 0x1000);
                // The vertex is left at zero, so the translation alone sets the depth.
                g.c(TRZ, sz3);
                g.c(H, h);
                g.c(DQA, 1);
                if (entry == 0) gte_execute(&g.cpu, kRtps | kSf);
                else g.run(kRtps | kSf);
                // ASSERT stops at the first mismatch; the loops make 655,350 passes, and one wrong
                // step could otherwise flood the log.
                ASSERT_EQ(g.d(MAC0), want) << "H " << h << " SZ3 " << sz3 << " entry " << entry;
                ASSERT_EQ((g.c(FLAG) >> 17) & 1, overflow ? 1u : 0u) << "H " << h << " SZ3 " << sz3;
            }
        }
    }
}
