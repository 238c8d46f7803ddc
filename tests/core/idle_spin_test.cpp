// The exit bound of counting spins, read from real loop code in RAM. Each case's loop is also run
// here as plain C++ (its counter stepped until the loop's own exit test holds), and the bound must be
// exactly the number of passes before the exiting one: one more and a skip would run past the exit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/idle/idle_spin.h"
#include "core/bus/memory.h"

namespace {

enum Reg : uint32_t { zero = 0, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, t0 = 8, t1 = 9 };

uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu); }
uint32_t r_type(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd) { return rs << 21 | rt << 16 | rd << 11 | funct; }
uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(9, rs, rt, uint32_t(imm)); }
uint32_t sltiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(11, rs, rt, uint32_t(imm)); }
uint32_t slti(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(10, rs, rt, uint32_t(imm)); }
uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(43, rs, rt, rd); }
uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(12, rs, rt, imm); }
uint32_t lbu(uint32_t rt, uint32_t base, int32_t off) { return i_type(36, base, rt, uint32_t(off)); }
uint32_t lw(uint32_t rt, uint32_t base, int32_t off) { return i_type(35, base, rt, uint32_t(off)); }
uint32_t sw(uint32_t rt, uint32_t base, int32_t off) { return i_type(43, base, rt, uint32_t(off)); }
uint32_t move(uint32_t rd, uint32_t rs) { return r_type(37, rs, zero, rd); }
uint32_t mflo(uint32_t rd) { return r_type(18, 0, 0, rd); }
constexpr uint32_t nop = 0;
// Branches to word `to` of the loop from word `at`.
uint32_t beq(uint32_t rs, uint32_t rt, int at, int to) { return i_type(4, rs, rt, uint32_t(to - at - 1)); }
uint32_t bne(uint32_t rs, uint32_t rt, int at, int to) { return i_type(5, rs, rt, uint32_t(to - at - 1)); }
uint32_t bgtz(uint32_t rs, int at, int to) { return i_type(7, rs, 0, uint32_t(to - at - 1)); }
uint32_t jal(uint32_t target) { return 3u << 26 | ((target >> 2) & 0x03FFFFFFu); }
constexpr int kOut = 40;  // a word past every loop: its exit

constexpr uint32_t kBase = 0x80004000u;

struct Case {
    const char* what;
    std::vector<uint32_t> code;  // word 0 at kBase
    int head, first, last;       // word indices of the watched check point and the span's ends
    uint32_t mask;
    int32_t delta;
    std::function<void(uint32_t*)> set;  // registers at the check point
    // The loop as C++: passes before the one that leaves; -1 when the analysis must refuse it.
    std::function<int64_t(const uint32_t*)> passes;
};

class IdleSpin : public ::testing::Test {
protected:
    std::vector<uint8_t> ram = std::vector<uint8_t>(2 * 1024 * 1024);
    uint8_t* saved_ram = nullptr;
    uint32_t saved_mask = 0;
    void SetUp() override {
        saved_ram = g_psx_ram;
        saved_mask = g_psx_ram_mask;
        g_psx_ram = ram.data();
        g_psx_ram_mask = uint32_t(ram.size() - 1);
    }
    void TearDown() override {
        g_psx_ram = saved_ram;
        g_psx_ram_mask = saved_mask;
    }
    void place(const std::vector<uint32_t>& code) {
        std::fill(ram.begin(), ram.end(), 0);
        for (size_t i = 0; i < code.size(); ++i) std::memcpy(&ram[(kBase & 0x1FFFFFu) + 4 * i], &code[i], 4);
    }
};

TEST_F(IdleSpin, TheBoundIsThePassesBeforeTheExitingOne) {
    const Case cases[] = {
        // The kernel's drive wait: the counter and its copy both move, beq against the limit.
        {"counter and copy, equal to a limit register",
         {beq(v1, a0, 0, kOut), move(v1, a1), lbu(v0, a2, 0x1803), nop, andi(v0, v0, 7), beq(v0, zero, 5, 0),
          addiu(a1, v1, 1)},
         2, 0, 2, 1u << v1 | 1u << a1, 1,
         [](uint32_t* r) { r[v1] = r[a1] = 10, r[a0] = 100, r[a2] = 0x1F800000u; },
         [](const uint32_t* r) { int64_t n = 0; for (uint32_t c = r[v1]; c != r[a0]; ++c) ++n; return n; }},
        // if (++spin > 0x800) break;
        {"counted up to an immediate, unsigned",
         {lw(v0, a0, 0x1044), nop, andi(v0, v0, 2), bne(v0, zero, 3, kOut), nop, addiu(v1, v1, 1),
          sltiu(t0, v1, 0x801), bne(t0, zero, 7, 0), nop},
         0, 0, 0, 1u << v1, 1, [](uint32_t* r) { r[v1] = 0x700, r[t0] = 1, r[a0] = 0x1F800000u; },
         [](const uint32_t* r) { int64_t n = 0; for (uint32_t c = r[v1]; c + 1 < 0x801u; ++c) ++n; return n; }},
        {"counted up from below zero to a signed immediate",
         {addiu(v1, v1, 1), slti(t0, v1, 100), bne(t0, zero, 2, 0), lbu(v0, a2, 0x1800)},
         0, 0, 0, 1u << v1, 1, [](uint32_t* r) { r[v1] = uint32_t(-5), r[t0] = 1, r[a2] = 0x1F800000u; },
         [](const uint32_t* r) { int64_t n = 0; for (int32_t c = int32_t(r[v1]); c + 1 < 100; ++c) ++n; return n; }},
        {"counted up against a limit register, sltu",
         {addiu(v1, v1, 1), sltu(t0, v1, a1), bne(t0, zero, 2, 0), nop},
         0, 0, 0, 1u << v1, 1, [](uint32_t* r) { r[v1] = 3, r[a1] = 4000, r[t0] = 1; },
         [](const uint32_t* r) { int64_t n = 0; for (uint32_t c = r[v1]; c + 1 < r[a1]; ++c) ++n; return n; }},
        {"counted down to a limit that is not zero",
         {addiu(v1, v1, -1), bne(v1, a1, 1, 0), nop}, 0, 0, 0, 1u << v1, -1, [](uint32_t* r) { r[v1] = 500, r[a1] = 7; },
         [](const uint32_t* r) { int64_t n = 0; for (uint32_t c = r[v1]; c - 1 != r[a1]; --c) ++n; return n; }},
        {"counted down while above zero, bgtz",
         {addiu(v1, v1, -1), bgtz(v1, 1, 0), nop}, 0, 0, 0, 1u << v1, -1, [](uint32_t* r) { r[v1] = 500; },
         [](const uint32_t* r) { int64_t n = 0; for (int32_t c = int32_t(r[v1]); c - 1 > 0; --c) ++n; return n; }},
        {"counted up past the top of the unsigned range",
         {addiu(v1, v1, 1), sltu(t0, a1, v1), bne(t0, zero, 2, 0), nop},
         0, 0, 0, 1u << v1, 1, [](uint32_t* r) { r[v1] = 0xFFFFFF00u, r[a1] = 7, r[t0] = 1; },
         [](const uint32_t* r) { int64_t n = 0; for (uint32_t c = r[v1]; r[a1] < c + 1; ++c) ++n; return n; }},
        // What cannot be told apart: nothing is skipped.
        {"a store", {addiu(v1, v1, 1), sw(v1, a2, 0), bne(v1, a1, 2, 0), nop}, 0, 0, 0, 1u << v1, 1,
         [](uint32_t* r) { r[v1] = 0, r[a1] = 50; }, [](const uint32_t*) { return int64_t(-1); }},
        {"a call", {addiu(v1, v1, 1), jal(0x80001000u), nop, bne(v1, a1, 3, 0), nop}, 0, 0, 0, 1u << v1, 1,
         [](uint32_t* r) { r[v1] = 0, r[a1] = 50; }, [](const uint32_t*) { return int64_t(-1); }},
        {"a load through the counter", {addiu(v1, v1, 1), lw(v0, v1, 0), bne(v1, a1, 2, 0), nop}, 0, 0, 0,
         1u << v1, 1, [](uint32_t* r) { r[v1] = 0x80010000u, r[a1] = 0x80010100u; },
         [](const uint32_t*) { return int64_t(-1); }},
        {"HI/LO", {addiu(v1, v1, 1), mflo(t1), bne(v1, a1, 2, 0), nop}, 0, 0, 0, 1u << v1, 1,
         [](uint32_t* r) { r[v1] = 0, r[a1] = 50; }, [](const uint32_t*) { return int64_t(-1); }},
        {"a branch into the span", {addiu(v1, v1, 1), beq(v0, zero, 1, 3), nop, bne(v1, a1, 3, 0), nop}, 0, 0, 0,
         1u << v1, 1, [](uint32_t* r) { r[v1] = 0, r[a1] = 50; }, [](const uint32_t*) { return int64_t(-1); }},
        {"a limit the loop loads", {lw(a1, a2, 0), addiu(v1, v1, 1), bne(v1, a1, 2, 0), nop}, 0, 0, 0, 1u << v1,
         1, [](uint32_t* r) { r[v1] = 0, r[a2] = 0x80010000u; }, [](const uint32_t*) { return int64_t(-1); }},
        {"a register that moves but is not named a counter", {addiu(v1, v1, 1), addiu(t1, t1, 1), bne(v1, a1, 2, 0), nop},
         0, 0, 0, 1u << v1, 1, [](uint32_t* r) { r[v1] = 0, r[a1] = 50; },
         [](const uint32_t*) { return int64_t(-1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(c.code);
        uint32_t gpr[32] = {};
        c.set(gpr);
        uint64_t got = 0;
        const bool told = psx_idle_spin_iterations_alike(gpr, kBase + 4 * c.head, kBase + 4 * c.first,
                                                         kBase + 4 * c.last, c.mask, c.delta, &got);
        const int64_t want = c.passes(gpr);
        EXPECT_EQ(told, want >= 0);
        if (told && want >= 0) {
            EXPECT_EQ(got, uint64_t(want));
        }
    }
}

TEST_F(IdleSpin, CodeOutsideRamOrWithoutABackEdgeIsRefused) {
    place({addiu(v1, v1, 1), bne(v1, a1, 1, kOut), nop});  // its only branch leaves
    uint32_t gpr[32] = {};
    gpr[a1] = 50;
    uint64_t alike = 0;
    EXPECT_FALSE(psx_idle_spin_iterations_alike(gpr, kBase, kBase, kBase, 1u << v1, 1, &alike));
    place({addiu(v1, v1, 1), bne(v1, a1, 1, 0), nop});
    ASSERT_TRUE(psx_idle_spin_iterations_alike(gpr, kBase, kBase, kBase, 1u << v1, 1, &alike));
    EXPECT_EQ(alike, 49u);
    EXPECT_FALSE(psx_idle_spin_iterations_alike(gpr, 0xBFC00000u, 0xBFC00000u, 0xBFC00000u, 1u << v1, 1, &alike))
        << "the ROM is not read";
    EXPECT_FALSE(psx_idle_spin_iterations_alike(gpr, kBase, kBase, kBase, 1u << v1, 2, &alike)) << "a step of two";
    EXPECT_FALSE(psx_idle_spin_iterations_alike(gpr, kBase, kBase, kBase, 1u << v1 | 1u << v0, 1, &alike))
        << "a named counter that does not move";
}

// The same loop is asked about at every skip: each answer must follow the loop's words and the
// registers it reads as they are at that ask, whatever was answered before at the same place.
TEST_F(IdleSpin, AnAnswerAskedAgainFollowsTheCodeAndTheRegistersNow) {
    const std::vector<uint32_t> immediate = {addiu(v1, v1, 1), sltiu(t0, v1, 0x801), bne(t0, zero, 2, 0), nop};
    const std::vector<uint32_t> against_a1 = {addiu(v1, v1, 1), sltu(t0, v1, a1), bne(t0, zero, 2, 0), nop};
    constexpr uint32_t kOther = kBase + 0x100;  // a second loop, asked about in between
    const auto put = [&](uint32_t at, const std::vector<uint32_t>& code) {
        for (size_t i = 0; i < code.size(); ++i) std::memcpy(&ram[(at & 0x1FFFFFu) + 4 * i], &code[i], 4);
    };
    const auto up_to = [](uint32_t c, uint32_t limit) {
        int64_t n = 0;
        for (; c + 1 < limit; ++c) ++n;
        return n;
    };
    uint32_t gpr[32] = {};
    std::vector<uint8_t> kept_ram;
    uint32_t kept_gpr[32] = {};
    struct Step {
        const char* what;
        std::function<void()> change;
        uint32_t at;
        std::function<int64_t()> passes;  // -1: refused
    };
    const Step steps[] = {
        {"the first ask", [&] { place(immediate); put(kOther, against_a1); gpr[v1] = 0x700, gpr[t0] = 1, gpr[a1] = 4000; },
         kBase, [&] { return up_to(gpr[v1], 0x801); }},
        {"asked again", [] {}, kBase, [&] { return up_to(gpr[v1], 0x801); }},
        {"the counter moved on", [&] { gpr[v1] += 0x40; }, kBase, [&] { return up_to(gpr[v1], 0x801); }},
        {"a register the loop does not read changed", [&] { gpr[v0] = 12345; }, kBase,
         [&] { return up_to(gpr[v1], 0x801); }},
        {"a store rewrote the limit", [&] { put(kBase + 4, {sltiu(t0, v1, 0x7C0)}); }, kBase,
         [&] { return up_to(gpr[v1], 0x7C0); }},
        {"the other loop", [] {}, kOther, [&] { return up_to(gpr[v1], gpr[a1]); }},
        {"the other loop's limit register changed", [&] { gpr[a1] = 5000; }, kOther, [&] { return up_to(gpr[v1], gpr[a1]); }},
        {"an overlay put a store into the loop", [&] {
             kept_ram = ram;
             std::memcpy(kept_gpr, gpr, sizeof gpr);
             put(kBase + 4, {sw(v1, a2, 0)});
         }, kBase, [] { return int64_t(-1); }},
        {"the other loop still", [] {}, kOther, [&] { return up_to(gpr[v1], gpr[a1]); }},
        {"an overlay put the first loop back", [&] { put(kBase, immediate); }, kBase, [&] { return up_to(gpr[v1], 0x801); }},
        {"the overlay's store put back, a snapshot of before it restored", [&] {
             put(kBase + 4, {sw(v1, a2, 0)});
             ram = kept_ram;
             g_psx_ram = ram.data();
             std::memcpy(gpr, kept_gpr, sizeof gpr);
         }, kBase, [&] { return up_to(gpr[v1], 0x7C0); }},
        {"the branch of the other loop now leaves", [&] { put(kOther + 8, {bne(t0, zero, 2, kOut)}); }, kOther,
         [] { return int64_t(-1); }},
        // A pass that sets a1 to 5 runs alike only from where a1 already holds 5.
        {"a loop that sets a register, asked where it holds another value", [&] {
             put(kBase, {addiu(v1, v1, 1), i_type(13, zero, a1, 5), sltu(t0, v1, a2), bne(t0, zero, 3, 0), nop});
             gpr[v1] = 100, gpr[a1] = 7, gpr[a2] = 900, gpr[t0] = 1;
         }, kBase, [] { return int64_t(-1); }},
        {"the same loop where the register holds what the pass sets", [&] { gpr[a1] = 5; }, kBase,
         [&] { return up_to(gpr[v1], gpr[a2]); }},
        {"and where it holds another again", [&] { gpr[a1] = 6; }, kBase, [] { return int64_t(-1); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        uint64_t got = 0;
        const bool told = psx_idle_spin_iterations_alike(gpr, step.at, step.at, step.at, 1u << v1, 1, &got);
        const int64_t want = step.passes();
        EXPECT_EQ(told, want >= 0);
        if (told && want >= 0) {
            EXPECT_EQ(got, uint64_t(want));
        }
    }
    // A loop that runs off the end of RAM's first mirror into the next: its last words are RAM's first.
    {
        constexpr uint32_t kEdge = 0x801FFFF8u;
        const uint32_t words[] = {addiu(v1, v1, 1), sltiu(t0, v1, 0x801), bne(t0, zero, 2, 0), nop};
        std::memcpy(&ram[0x1FFFF8], words, 8);
        std::memcpy(&ram[0], words + 2, 8);
        gpr[v1] = 0x700, gpr[t0] = 1;
        uint64_t got = 0;
        ASSERT_TRUE(psx_idle_spin_iterations_alike(gpr, kEdge, kEdge, kEdge, 1u << v1, 1, &got));
        EXPECT_EQ(got, uint64_t(up_to(gpr[v1], 0x801)));
        const uint32_t leaves = bne(t0, zero, 2, kOut);
        std::memcpy(&ram[0], &leaves, 4);
        EXPECT_FALSE(psx_idle_spin_iterations_alike(gpr, kEdge, kEdge, kEdge, 1u << v1, 1, &got))
            << "its branch, in the next mirror, now leaves";
    }
    // More loops asked about in turn than answers are kept: each answer still its own.
    for (int round = 0; round < 3; ++round)
        for (uint32_t n = 0; n < 8; ++n) {
            SCOPED_TRACE(n);
            const uint32_t at = kBase + 0x200 + 0x40 * n;
            if (round == 0) put(at, {addiu(v1, v1, 1), sltiu(t0, v1, int32_t(0x900 + n)), bne(t0, zero, 2, 0), nop});
            gpr[v1] = 0x700 + n;
            uint64_t got = 0;
            ASSERT_TRUE(psx_idle_spin_iterations_alike(gpr, at, at, at, 1u << v1, 1, &got));
            EXPECT_EQ(got, uint64_t(up_to(gpr[v1], 0x900 + n)));
        }
}

}  // namespace
