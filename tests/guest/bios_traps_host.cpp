// BIOS code that traps: the overflow and misaligned-access reports carry the faulting
// instruction's address, and the faulting instruction writes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/cpu_boot.h"
#include "core/bios/backend.h"
#include "core/timing/clock.h"
#include "core/cpu_state.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/hooks/code_store_hooks.h"
#include "tests/guest/tail_cases.h"

extern "C" const PsxBiosBackend TrapRom_psx_bios_backend;

namespace {

CPUState g_cpu;

void report_registers() {
    uint32_t ram0;
    std::memcpy(&ram0, g_psx_ram, 4);
    std::fprintf(stderr, "t1=%08X t2=%08X ram0=%08X\n", g_cpu.gpr[9], g_cpu.gpr[10], ram0);
}

// The machine booted with the trap ROM's units as its BIOS, t1 holding a value the traps must keep.
void boot_trap_rom() {
    memory_init(TRAP_ROM);
    psx_cpu_state_boot_on_bus(&g_cpu);
    psx_cycles_reset_for_boot();
    psx_icache_reset();
    interrupts_init();
    if (!psx_bios_activate(&TrapRom_psx_bios_backend)) std::exit(3);
    g_cpu.gpr[9] = 0x5555;
}

void run_rom_at(uint32_t addr) {
    boot_trap_rom();
    std::atexit(report_registers);
    psx_dispatch(&g_cpu, addr);
    std::exit(4);  // not reached: the trap halts
}

// A jump by address into the ROM where no translated function starts: the code runs interpreted
// and comes back.
void jump_into_rom(uint32_t addr) {
    boot_trap_rom();
    g_cpu.gpr[10] = 0x10;
    g_cpu.gpr[31] = 0;
    std::atexit(report_registers);
    psx_dispatch(&g_cpu, addr);
    std::exit(0);
}

// The ROM's code at `addr` run translated (the ROM's units) or by the interpreter's dispatch, then
// its cycles, registers and first RAM word written to `out`.
void run_and_record(uint32_t addr, bool translated, const char* out) {
    boot_trap_rom();
    g_cpu.gpr[31] = 0;
    const uint64_t c0 = psx_get_cycle_count();
    if (translated) psx_dispatch(&g_cpu, addr);
    else
        for (uint32_t a = addr; a != 0; a = g_cpu.pc)
            if (dirty_ram_dispatch(&g_cpu, a, 0) != 1) std::exit(5);
    const uint64_t cycles = psx_get_cycle_count() - c0;
    uint32_t ram0;
    std::memcpy(&ram0, g_psx_ram, 4);
    std::ofstream f(out);
    f << "cycles " << cycles << "\nram0 " << ram0 << "\n";
    for (unsigned r = 1; r < 32; ++r) f << "r" << r << " " << g_cpu.gpr[r] << "\n";
    f.close();
    std::exit(0);
}

std::string file_text(const char* path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Each test writes its report in a folder of its own: the test processes run side by side.
class BiosTraps : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() /
               ("quenvar_bios_traps_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path old_, dir_;
};

std::string crash_report() {
    std::ifstream f("psx_crash.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(BiosTraps, OverflowReportsItsAddressAndKeepsTheDestination) {
    struct Case {
        uint32_t entry;
        const char* report;
        const char* what;
    } cases[] = {
        {0xBFC00000, "OVERFLOW @ PC=0xBFC00010\n", "add 0x7FFFFFFF + 1"},
        {0xBFC00080, "OVERFLOW @ PC=0xBFC0008C\n", "addi 0x7FFFFFF0 + 0x10"},
        {0xBFC000C0, "OVERFLOW @ PC=0xBFC000CC\n", "sub 0x80000000 - 1"},
    };
    for (const Case& c : cases) {
        std::remove("psx_crash.txt");
        const std::string pattern = std::string(c.report, std::strlen(c.report) - 1) + "(.|\n)*t2=00001234";
        EXPECT_EXIT(run_rom_at(c.entry), ::testing::ExitedWithCode(1), pattern) << c.what;
        EXPECT_EQ(crash_report(), c.report) << c.what;
    }
}

TEST_F(BiosTraps, MisalignedAccessReportsAddressAndPcAndChangesNothing) {
    struct Case {
        uint32_t entry;
        const char* report;  // start of the report line
        const char* what;
    } cases[] = {
        {0xBFC00040, "ADEL: addr=0x80000001 PC=0xBFC00048 ", "lw"},
        {0xBFC00200, "ADEL: addr=0x80000001 PC=0xBFC00208 ", "lh"},
        {0xBFC00240, "ADEL: addr=0x80000002 PC=0xBFC00248 ", "sw"},
        {0xBFC00280, "ADEL: addr=0x80000003 PC=0xBFC00288 ", "sh"},
        // Stores whose step, behind a pending load, is one call with the store.
        {0xBFC00A00, "ADEL: addr=0x80000002 PC=0xBFC00A0C ", "sw behind a load"},
        {0xBFC00A40, "ADEL: addr=0x80000001 PC=0xBFC00A4C ", "sh behind a load"},
        // Loads whose rare roads share their function's load tail.
        {0xBFC00580, "ADEL: addr=0x80000001 PC=0xBFC00594 ", "lw through the load tail"},
        {0xBFC005C0, "ADEL: addr=0x80000001 PC=0xBFC005D4 ", "lh through the load tail"},
        {0xBFC00600, "ADEL: addr=0x80000001 PC=0xBFC00614 ", "lw in a loop, timed on the record"},
        {0xBFC00640, "ADEL: addr=0x80000001 PC=0xBFC00654 ", "lh in a loop, timed on the record"},
    };
    for (const Case& c : cases) {
        std::remove("psx_crash.txt");
        // The load target keeps its value, the store leaves RAM as it was.
        EXPECT_EXIT(run_rom_at(c.entry), ::testing::ExitedWithCode(1),
                    std::string(c.report) + "(.|\n)*t1=00005555 t2=[0-9A-F]+ ram0=00000000")
            << c.what;
        EXPECT_EQ(crash_report().rfind(c.report, 0), 0u) << c.what << ": " << crash_report();
    }
}

TEST_F(BiosTraps, JumpIntoRomWhereNoFunctionStartsRunsInterpreted) {
    struct Case {
        uint32_t entry;
        const char* registers;
        const char* what;
    } cases[] = {
        {0xBFC00300, "t1=00005556 t2=00000023 ram0=00000023", "the routine's start: translated"},
        {0xBFC00304, "t1=00005556 t2=00000033 ram0=00000033", "past its first instruction: interpreted"},
    };
    for (const Case& c : cases) {
        std::remove("psx_crash.txt");
        EXPECT_EXIT(jump_into_rom(c.entry), ::testing::ExitedWithCode(0), c.registers) << c.what;
        EXPECT_FALSE(std::filesystem::exists("psx_crash.txt")) << c.what << ": " << crash_report();
    }
}

TEST_F(BiosTraps, ALongLoopBehindItsLoadsLeavesWhatTheInterpreterLeaves) {
    EXPECT_EXIT(run_and_record(0xBFC00400, true, "translated.txt"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_and_record(0xBFC00400, false, "interpreted.txt"), ::testing::ExitedWithCode(0), "");
    // Cycles are left out: for code that runs from the ROM itself the two count them apart.
    const auto state = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
    const std::string t = state(file_text("translated.txt")), i = state(file_text("interpreted.txt"));
    EXPECT_EQ(t, i);
    // The loop ran its six passes: $t0 at 0, $t1 counted the return's slot.
    EXPECT_NE(t.find("\nr8 0\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\nr9 21846\n"), std::string::npos) << t;
}

TEST_F(BiosTraps, LoadsThroughTheLoadTailLeaveWhatTheInterpreterLeaves) {
    EXPECT_EXIT(run_and_record(0xBFC00500, true, "translated.txt"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_and_record(0xBFC00500, false, "interpreted.txt"), ::testing::ExitedWithCode(0), "");
    const auto state = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
    const std::string t = state(file_text("translated.txt")), i = state(file_text("interpreted.txt"));
    EXPECT_EQ(t, i);
    // The word 0x80FF8081 read back: signed bytes and halfwords take the sign, unsigned ones do not.
    for (const char* reg : {"\nr11 2164228225\n", "\nr15 4294967169\n", "\nr24 4294934783\n", "\nr25 4294967169\n",
                            "\nr16 4294934783\n", "\nr17 128\n", "\nr18 33023\n", "\nr9 21846\n"})
        EXPECT_NE(t.find(reg), std::string::npos) << reg << t;
}

// Loop-free ROM code whose steps are each the step's call on the record, the credit cache unused:
// translated, it leaves the registers and RAM that the interpreter leaves.
TEST_F(BiosTraps, StraightWorkWithItsStepsOnTheRecordLeavesWhatTheInterpreterLeaves) {
    EXPECT_EXIT(run_and_record(0xBFC00680, true, "translated.txt"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_and_record(0xBFC00680, false, "interpreted.txt"), ::testing::ExitedWithCode(0), "");
    const auto state = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
    const std::string t = state(file_text("translated.txt")), i = state(file_text("interpreted.txt"));
    EXPECT_EQ(t, i);
    // (0x0F0F + 0x3C3C) ^ its times four, its low byte added back, ored with 0x55; t1 the loaded word.
    const uint32_t sum = 0x0F0Fu + 0x3C3Cu, mixed = sum ^ (sum << 2), low = mixed & 0xFFu;
    EXPECT_EQ(t.find("ram0 " + std::to_string(0x55u + low) + "\n"), 0u) << t;
    EXPECT_NE(t.find("\nr9 " + std::to_string(0x0F0Fu) + "\n"), std::string::npos) << t;
    // The unit holds the routine's steps as calls, no spend from the cache.
    const std::string unit = file_text(TRAP_ROM_UNIT);
    const size_t from = unit.find("/* BFC00680: ");
    ASSERT_NE(from, std::string::npos);
    const std::string body = unit.substr(from, unit.find("\n}\n", from) - from);
    EXPECT_NE(body.find("QG_STEP_COMMIT_CALL("), std::string::npos);
    EXPECT_EQ(body.find("QG_CREDIT_LEFT()"), std::string::npos);
}

// A function with a loop, large enough that its steps off the loop are the step's calls on the record
// while the loop spends from the credit cache: translated, it leaves what the interpreter leaves.
TEST_F(BiosTraps, WorkAroundALoopWithItsStepsOnTheRecordLeavesWhatTheInterpreterLeaves) {
    EXPECT_EXIT(run_and_record(0xBFC00700, true, "translated.txt"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_and_record(0xBFC00700, false, "interpreted.txt"), ::testing::ExitedWithCode(0), "");
    const auto state = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
    const std::string t = state(file_text("translated.txt")), i = state(file_text("interpreted.txt"));
    EXPECT_EQ(t, i);
    // Twice 0x1111, the loop's three passes and the exit's add of the loaded 0x1111: 0x6666, stored
    // and read back; its low byte added back; $t1 the word loaded in the return's slot.
    EXPECT_EQ(t.find("ram0 " + std::to_string(0x6666u + 0x66u) + "\n"), 0u) << t;
    EXPECT_NE(t.find("\nr9 " + std::to_string(0x6666u) + "\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\nr11 " + std::to_string(0x6666u) + "\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\nr8 0\n"), std::string::npos) << t;
    // The steps before the loop are the step's calls.
    const std::string unit = file_text(TRAP_ROM_UNIT);
    const size_t from = unit.find("/* BFC00700: ");
    ASSERT_NE(from, std::string::npos);
    const size_t to = unit.find("/* BFC00740: ", from);
    ASSERT_NE(to, std::string::npos);
    EXPECT_NE(unit.substr(from, to - from).find("QG_STEP_COMMIT_CALL("), std::string::npos);
}

// Plain work between steps on the record, whose steps run as one call a line's work: translated,
// it leaves the registers and RAM that the interpreter leaves.
TEST_F(BiosTraps, RunsOfStepsOnTheRecordLeaveWhatTheInterpreterLeaves) {
    EXPECT_EXIT(run_and_record(0xBFC00900, true, "translated.txt"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_and_record(0xBFC00900, false, "interpreted.txt"), ::testing::ExitedWithCode(0), "");
    const auto state = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
    const std::string t = state(file_text("translated.txt")), i = state(file_text("interpreted.txt"));
    EXPECT_EQ(t, i);
    // 0x2468 stored and loaded back, plus itself, doubled and xored with 0x2468: its halfword, less
    // its quarter, a byte; then the byte's NOR with 2 ($s4, 1 when the branch was taken, its slot
    // xored with 3).
    const uint32_t h = (((0x2468u + 0x2468u) << 1) ^ 0x2468u) & 0xFFFFu, b = (h - (h >> 2)) & 0xFFu;
    const uint32_t nor = ~(b | 2u), last = nor + (nor < b ? 1u : 0u);
    EXPECT_EQ(t.find("ram0 " + std::to_string(last) + "\n"), 0u) << t;
    EXPECT_NE(t.find("\nr20 2\n"), std::string::npos) << t;
    // The unit runs the routine's steps as runs.
    const std::string unit = file_text(TRAP_ROM_UNIT);
    const size_t from = unit.find("/* BFC00900: ");
    ASSERT_NE(from, std::string::npos);
    const std::string body = unit.substr(from, unit.find("\n}\n", from) - from);
    EXPECT_NE(body.find("QG_STEP_RUN_CALL("), std::string::npos);
}

// The BIOS's tails: every site number that a jump to a tail passes has its case in the tail's switch
// back and its row in the gap road's table.
TEST(BiosTrapsUnit, EveryTailHasTheCaseOfEverySiteThatJumpsToIt) {
    const tail_cases::Report r = tail_cases::check(file_text(TRAP_ROM_UNIT));
    EXPECT_TRUE(r.missing.empty()) << r.missing.front();
    EXPECT_GT(r.switches, 0u);
}

}  // namespace
