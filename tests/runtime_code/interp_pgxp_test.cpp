// Interpreted code carries precise geometry: a vertex word the GTE projected, moved by SWC2, LW,
// ADDIU and SW, is still precise where the display list holds it; with precise geometry off the
// same code leaves no shadow behind.
#include "tests/runtime_code/machine_fixture.h"

#include "gte/pgxp.h"

namespace {

using Interp = rc_test::Machine;
using namespace rc_test;

constexpr uint32_t T0 = 8, T1 = 9, A0 = 4, A1 = 5;
constexpr uint32_t kSxy2 = 14;
constexpr uint32_t swc2(uint32_t reg, uint32_t base, int32_t off) { return i_type(0x3A, base, reg, uint32_t(off)); }
constexpr uint32_t mfc2(uint32_t rt, uint32_t rd) { return (0x12u << 26) | (0u << 21) | (rt << 16) | (rd << 11); }

TEST_F(Interp, PreciseVertexSurvivesInterpretedMoves) {
    struct Case {
        bool enabled;
        int want;  // the query's answer for the display-list words
    } cases[] = {{true, 2}, {false, 0}};
    const uint32_t value = (uint32_t(uint16_t(-20)) << 16) | 37u;  // SX 37, SY -20
    const int32_t px = 37 * 65536 + 0x4000, py = -20 * 65536 + 0x3000;
    for (const Case& c : cases) {
        pgxp_set_enabled(1);
        pgxp_set_position_fallback(0);
        pgxp_invalidate_all();
        code(0x80020000u, {swc2(kSxy2, A0, 0), lw(T0, A0, 0), addiu(T1, T0, 0), sw(T1, A1, 16), mfc2(T0, kSxy2),
                           sw(T0, A1, 20)});
        cpu.gte_data[kSxy2] = value;
        pgxp_test_seed_gte_sxy(2, value, px, py, 900, 1);
        if (!c.enabled) pgxp_set_enabled(0);
        cpu.gpr[A0] = 0x80060000u;
        cpu.gpr[A1] = 0x80070000u;
        for (uint32_t pc = 0x80020000u; pc < 0x80020018u; pc += 4) ASSERT_EQ(step(pc), 0);
        ASSERT_EQ(word(0x80070010u), value);
        ASSERT_EQ(word(0x80070014u), value);
        pgxp_set_enabled(1);
        for (uint32_t addr : {0x80070010u, 0x80070014u}) {
            int32_t x = 0, y = 0;
            uint16_t z = 0;
            EXPECT_EQ(pgxp_get_precise_vertex(addr, value, 37, -20, &x, &y, &z), c.want) << std::hex << addr;
            if (c.want == 2) {
                EXPECT_EQ(x, px);
                EXPECT_EQ(y, py);
                EXPECT_EQ(z, 900);
            }
        }
    }
    pgxp_set_position_fallback(1);
    pgxp_set_enabled(0);
}

}  // namespace
