// Runs of zero words, translated as one call each: they run as no-ops with the cycles the interpreter
// charges for the same words, cold and warm, behind a load and from a line start.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "guest_harness.h"

namespace {

using guest_harness::Machine;

uint32_t sym(const char* name) { return guest_harness::symbol(ZERO_RUN_SYMBOLS, name); }

void clear_load_state(CPUState& cpu) {
    std::memset(cpu.read_absorb, 0, sizeof cpu.read_absorb);
    cpu.read_absorb_which = 0;
    cpu.load_which = 32;
    cpu.load_absorb = 0;
    cpu.read_fudge = 32;
}

TEST(ZeroRun, NoOpsWithTheInterpretersCyclesColdAndWarm) {
    for (const char* fn : {"behind_load", "plain_run", "_start"}) {
        SCOPED_TRACE(fn);
        uint64_t cycles[2][2] = {};
        uint32_t v0[2] = {}, v1[2] = {};
        for (int interpreted = 0; interpreted < 2; ++interpreted) {
            Machine m;
            m.boot(ZERO_RUN_EXE, interpreted == 0);
            for (int warm = 0; warm < 2; ++warm) {
                if (!warm) psx_icache_reset();
                clear_load_state(m.cpu);
                m.cpu.gpr[2] = m.cpu.gpr[3] = 0;
                const uint64_t insns = g_dirty_ram_insns_run, c0 = psx_get_cycle_count();
                if (interpreted) m.interpret(sym(fn));
                else m.call(sym(fn));
                cycles[interpreted][warm] = psx_get_cycle_count() - c0;
                if (interpreted) EXPECT_GT(g_dirty_ram_insns_run - insns, 1000u) << "the run was interpreted";
                else EXPECT_EQ(g_dirty_ram_insns_run, insns) << "the run was translated";
            }
            v0[interpreted] = m.cpu.gpr[2];
            v1[interpreted] = m.cpu.gpr[3];
        }
        EXPECT_EQ(cycles[0][0], cycles[1][0]) << "cold";
        EXPECT_EQ(cycles[0][1], cycles[1][1]) << "warm";
        EXPECT_EQ(v0[0], v0[1]);
        EXPECT_EQ(v1[0], v1[1]);
    }
    // A cycle a word (4,096 + 9 zeros and three more words), and a 7-cycle fill for each of its 1,027
    // lines: the function is four times the 4 KiB cache, so a second run misses as the first did.
    Machine m;
    m.boot(ZERO_RUN_EXE);
    m.call(sym("plain_run"));
    clear_load_state(m.cpu);
    const uint64_t c0 = psx_get_cycle_count();
    m.call(sym("plain_run"));
    EXPECT_EQ(psx_get_cycle_count() - c0, 4108u + 7u * 1027u);
    EXPECT_EQ(m.cpu.gpr[3], 8u);
    m.call(sym("behind_load"));
    EXPECT_EQ(m.cpu.gpr[2], 0x2468u);
}

// The runs are one call each in the unit, not code per word.
TEST(ZeroRun, EachRunIsOneCallInTheUnit) {
    std::ifstream in(ZERO_RUN_UNIT);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string unit = ss.str();
    size_t calls = 0;
    for (size_t p = 0; (p = unit.find("psx_gen_zero_run(cpu, ", p)) != std::string::npos; ++p) ++calls;
    EXPECT_EQ(calls, 4u) << "1,000 + 40 behind the load, 4,095 + 9 from the line start";
    EXPECT_LT(unit.size(), 200000u);
}

}  // namespace
