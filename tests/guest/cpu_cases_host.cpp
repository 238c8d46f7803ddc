// Translated guest program of CPU edge cases (cpu_cases.S), run against the core.
#include <pthread.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "core/bios/backend.h"
#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/generated/dispatch.h"
#include "core/generated/dispatch_loop.h"
#include "guest_harness.h"

using guest_harness::Machine;
using guest_harness::symbol;

namespace {

constexpr uint32_t kResults = 0x80100000;

uint32_t sym(const char* name) { return symbol(CPU_CASES_SYMBOLS, name); }

class CpuCases : public ::testing::Test {
protected:
    void SetUp() override { m.boot(CPU_CASES_EXE); }
    uint32_t res(unsigned n) const { return m.ram_word(kResults + 4 * n); }
    Machine m;
};

struct Expect {
    unsigned slot;
    uint32_t value;
    const char* what;
};

// 5 = delay slot and target ran (taken), 7 = delay slot, fall-through and target ran (not taken).
const Expect kResultsTable[] = {
    {0, 5, "beq taken"}, {1, 7, "beq not taken"}, {2, 5, "bne taken"}, {3, 7, "bne not taken"},
    {4, 5, "blez zero"}, {5, 7, "blez positive"}, {6, 5, "blez INT_MIN"}, {7, 5, "bgtz positive"},
    {8, 7, "bgtz zero"}, {9, 5, "bltz negative"}, {10, 7, "bltz zero"}, {11, 5, "bgez zero"},
    {12, 7, "bgez negative"}, {13, 4, "beq reads rs before its delay slot"}, {14, 2, "delay slot ran"},
    {15, 10, "loop counter in the delay slot"},
    {16, 5, "j skips the fall-through"}, {17, 1, "jal callee sees the delay slot"}, {18, 3, "jal returns behind it"},
    {19, 4, "jr target read before the delay slot"}, {20, 1, "jalr callee sees the delay slot"},
    {21, 1, "jalr returns"}, {22, 1, "jalr rd callee"}, {25, 5, "bltzal taken"}, {28, 7, "bgezal not taken"},
    {32, 1, "chain 1"}, {33, 2, "chain 2"}, {34, 3, "chain 3"}, {35, 4, "chain 4"}, {36, 5, "chain 5"},
    {40, 0x11BBCCDD, "lwl +0"}, {41, 0x2211CCDD, "lwl +1"}, {42, 0x332211DD, "lwl +2"}, {43, 0x44332211, "lwl +3"},
    {44, 0x44332211, "lwr +0"}, {45, 0xAA443322, "lwr +1"}, {46, 0xAABB4433, "lwr +2"}, {47, 0xAABBCC44, "lwr +3"},
    {48, 0x55443322, "lwr/lwl pair at +1"},
    {50, 0xEEEEEEA1, "swl +0"}, {51, 0xEEEEA1B2, "swl +1"}, {52, 0xEEA1B2C3, "swl +2"}, {53, 0xA1B2C3D4, "swl +3"},
    {54, 0xA1B2C3D4, "swr +0"}, {55, 0xB2C3D4EE, "swr +1"}, {56, 0xC3D4EEEE, "swr +2"}, {57, 0xD4EEEEEE, "swr +3"},
    {60, 1, "slt INT_MIN < 1"}, {61, 0, "sltu 0x80000000 < 1"}, {62, 0, "slt 1 < INT_MIN"}, {63, 1, "sltu 1 < 0x80000000"},
    {64, 1, "slti -5 < -4"}, {65, 1, "sltiu sign-extended immediate"}, {66, 0, "sltiu -1 < -1"},
    {67, 0xFFFFFFFF, "sra 31"}, {68, 1, "srl 31"}, {69, 0x80000000, "sll 31"}, {70, 0xC0000000, "srav by 33"},
    {71, 0x80000000, "srlv by 32"}, {72, 0x80000000, "sllv by 63"}, {73, 0xFFFFFFFF, "add"}, {74, 0xFFFFFFF9, "addi"},
    {75, 7, "sub"}, {76, 0, "nor"},
    {80, 0, "div INT_MIN/-1 hi"}, {81, 0x80000000, "div INT_MIN/-1 lo"},
    {82, 7, "div 7/0 hi"}, {83, 0xFFFFFFFF, "div 7/0 lo"},
    {84, 0xFFFFFFF9, "div -7/0 hi"}, {85, 1, "div -7/0 lo"},
    {86, 7, "divu 7/0 hi"}, {87, 0xFFFFFFFF, "divu 7/0 lo"},
    {88, 0xFFFFFFFF, "div -7/2 hi"}, {89, 0xFFFFFFFD, "div -7/2 lo"},
    {90, 1, "divu 0xFFFFFFF9/2 hi"}, {91, 0x7FFFFFFC, "divu 0xFFFFFFF9/2 lo"},
    {92, 0xFFFFFFFF, "mult -1*1 hi"}, {93, 0xFFFFFFFF, "mult -1*1 lo"},
    {94, 0xFFFFFFFE, "multu max*max hi"}, {95, 1, "multu max*max lo"},
    {96, 0x3FFFFFFF, "mult INT_MAX^2 hi"}, {97, 1, "mult INT_MAX^2 lo"},
    {130, 1 | 8 | 2, "bgezal ra=0 is taken: rs read before the link"},
    {131, 1 | 2, "bltzal ra=1 is not taken: rs read before the link"},
    {132, 0x40000400, "mtc0/mfc0 SR"}, {133, 0x300, "mtc0 CAUSE keeps only the software bits"},
    {134, 0x3F, "rfe pops the mode stack, the old pair stays"}, {135, 0x40000029, "rfe: old pair stays, upper bits untouched"},
    {136, 0x12345678, "mtc2/mfc2 VXY0"}, {137, 0xFFFF8000, "mtc2 IR1 sign-extends 16 bits"},
    {138, 0x00018000, "ctc2/cfc2 RT11RT12"}, {139, 0x2211, "lwc2 IR1"}, {140, 0x12345678, "swc2 VXY0"},
    {141, 0x66552211, "lwl merges into the word a pending lw loaded"},
    {142, 0x88774433, "lwr merges into the word a pending lw loaded"},
    {143, 7, "branch into a j's delay slot runs on behind it"},
    {144, 7, "branch into a beq's delay slot runs on behind it"},
    {160, 0x44332211, "lwc2 VXY0 back to back"}, {161, 0x6655, "lwc2 VZ0 behind lwc2"},
    {162, 0x1234, "mfc2 IR0 behind mtc2"}, {163, 0xFFFFF00D, "mfc2 IR1 back to back"},
    {164, 0x11223344, "cfc2 TRX behind ctc2"}, {165, 0x55667788, "cfc2 TRY back to back"},
    {166, 0xFFFFFE00, "mfc2 in jr's delay slot"}, {167, 0x11223344, "cfc2 in a taken branch's delay slot"},
    {168, 0x88776655, "lwc2 and swc2 in delay slots"}, {169, 0x7777, "mtc2 in a not-taken branch's delay slot"},
    {170, 0x0ABCDEF0, "ctc2 in jal's delay slot, cfc2 at the callee's entry"},
    {171, 0x88776655, "an address through mtc2/mfc2"}, {172, 0x44332211, "an address through ctc2/cfc2"},
    {173, 0x13572468, "mfc2 in lw's delay slot wins"}, {174, 0x44332211, "lw in mfc2's delay slot wins"},
    {175, 0x6655, "lw, then mtc2 behind its delay"},
    {176, 0x00010002, "SXY0 after three pushes"}, {177, 0x00030004, "SXY1"}, {178, 0x44332211, "SXY2 from lwc2 SXYP"},
    {179, 0x44332211, "SXYP reads SXY2"},
    {180, 0xF80, "IRGB to IR1"}, {181, 0xF80, "IRGB to IR3"}, {182, 0x7FFF, "ORGB"}, {183, 16, "LZCR of 0x0000FFFF"},
    {184, 0x8001, "OTZ reads 16 bits unsigned"}, {185, 0x2469, "mfc2 in jalr's delay slot, used by the callee"},
    {100, 0, "addiu r0"}, {101, 0, "lui/ori r0"}, {102, 0, "lw r0"}, {103, 0, "jalr r0 link"}, {104, 0, "mfhi r0"},
};

TEST_F(CpuCases, ResultsMatchTheProcessor) {
    m.call(sym("_start"));
    for (const Expect& e : kResultsTable) EXPECT_EQ(res(e.slot), e.value) << e.what << " (slot " << e.slot << ")";
    // Link registers: jalr rd and the linking branches link to the instruction after the delay slot.
    EXPECT_EQ(res(23), res(24)) << "jalr t3 link";
    EXPECT_EQ(res(26), res(27)) << "bltzal link";
    EXPECT_EQ(res(29), res(30)) << "bgezal (not taken) still links";
    EXPECT_EQ(m.cpu.gpr[0], 0u);
}

// The same program through the interpreter: every result slot and the cycle count are those of the
// translated run.
TEST_F(CpuCases, InterpretedRunMatchesTheTranslatedOne) {
    const uint64_t c0 = psx_get_cycle_count();
    m.call(sym("_start"));
    const uint64_t translated_cycles = psx_get_cycle_count() - c0;
    std::vector<uint32_t> translated(190);
    for (unsigned i = 0; i < translated.size(); ++i) translated[i] = res(i);

    Machine interp;
    interp.boot(CPU_CASES_EXE, false);
    const uint64_t insns0 = g_dirty_ram_insns_run;
    const uint64_t c1 = psx_get_cycle_count();
    interp.interpret(sym("_start"));
    EXPECT_EQ(psx_get_cycle_count() - c1, translated_cycles);
    EXPECT_GT(g_dirty_ram_insns_run - insns0, 400u) << "the run was interpreted";
    for (unsigned i = 0; i < translated.size(); ++i)
        EXPECT_EQ(interp.ram_word(kResults + 4 * i), translated[i]) << "slot " << i;
    for (const Expect& e : kResultsTable) EXPECT_EQ(interp.ram_word(kResults + 4 * e.slot), e.value) << e.what;
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(interp.cpu.gpr[r], m.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(interp.cpu.hi, m.cpu.hi);
    EXPECT_EQ(interp.cpu.lo, m.cpu.lo);
}

// With every charge applied as its own device step, charges do not batch: generated code takes none
// of its short roads, and every block start, line fetch and block end goes through the function's
// shared tails (taken and not-taken branches, calls, jumps by table). Results, registers and the
// cycle count are those of the common run.
TEST_F(CpuCases, RunOffEveryShortRoadMatchesTheCommonOne) {
    const uint64_t c0 = psx_get_cycle_count();
    m.call(sym("_start"));
    const uint64_t common_cycles = psx_get_cycle_count() - c0;

    Machine rare;
    rare.boot(CPU_CASES_EXE);
    struct Conservative {
        Conservative() { g_event_step_conservative = 1; }
        ~Conservative() { g_event_step_conservative = 0; }
    };
    uint64_t rare_cycles = 0;
    {
        const Conservative on;
        ASSERT_EQ(psx_generated_modes(&rare.cpu), 0u) << "the short roads are closed";
        const uint64_t c1 = psx_get_cycle_count();
        rare.call(sym("_start"));
        rare_cycles = psx_get_cycle_count() - c1;
    }
    EXPECT_EQ(rare_cycles, common_cycles);
    for (unsigned i = 0; i < 190; ++i) EXPECT_EQ(rare.ram_word(kResults + 4 * i), res(i)) << "slot " << i;
    for (const Expect& e : kResultsTable) EXPECT_EQ(rare.ram_word(kResults + 4 * e.slot), e.value) << e.what;
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(rare.cpu.gpr[r], m.cpu.gpr[r]) << "r" << r;
}

// The handler's address as the exception entry reads it from the RAM vector: lui k0 / addiu k0.
void install_vector(Machine& mm, uint32_t handler) {
    mm.set_ram_word(0x80000080u, 0x3C1A0000u | ((handler + 0x8000u) >> 16));
    mm.set_ram_word(0x80000084u, 0x275A0000u | (handler & 0xFFFFu));
}

TEST_F(CpuCases, SoftwareInterruptIsTakenTranslatedAndInterpretedAlike) {
    ASSERT_TRUE(psx_bios_activate(&guest_harness::kNoBios));
    uint64_t cycles[2] = {};
    for (int interpreted = 0; interpreted < 2; ++interpreted) {
        Machine mm;
        mm.boot(CPU_CASES_EXE, interpreted == 0);
        install_vector(mm, sym("swi_handler"));
        memory_set_sr_ptr(&mm.cpu.cop0[PSX_COP0_SR]);
        psx_irq_set_cause_ptr(&mm.cpu.cop0[PSX_COP0_CAUSE]);
        mm.cpu.cop0[PSX_COP0_SR] = 0;
        const uint64_t insns = g_dirty_ram_insns_run, c0 = psx_get_cycle_count();
        if (interpreted) mm.interpret(sym("swi_cases"));
        else mm.call(sym("swi_cases"));
        cycles[interpreted] = psx_get_cycle_count() - c0;
        const char* how = interpreted ? "interpreted" : "translated";
        EXPECT_EQ(interpreted != 0, g_dirty_ram_insns_run > insns) << how;
        EXPECT_EQ(mm.ram_word(kResults + 4 * 150), 0x100u) << how << ": the handler saw the request";
        EXPECT_EQ(mm.ram_word(kResults + 4 * 151), 0x100u) << how << ": taken before the code after the block";
        EXPECT_EQ(mm.ram_word(kResults + 4 * 152), 0u) << how << ": acknowledged";
        memory_set_sr_ptr(nullptr);
        psx_irq_set_cause_ptr(nullptr);
    }
    EXPECT_EQ(cycles[1], cycles[0]);
    psx_bios_deactivate();
}

TEST_F(CpuCases, CleanTextRunsCompiledAndChangedTextIsInterpreted) {
    const uint32_t fn = sym("straight_line");
    const uint64_t insns = g_dirty_ram_insns_run;
    m.interpret(fn);
    EXPECT_EQ(g_dirty_ram_insns_run, insns) << "unchanged text runs compiled";
    EXPECT_EQ(m.cpu.gpr[15], 14u);  // t7 of straight_line
    // A guest store of other bytes into the function: its next entry is interpreted, with the new code.
    psx_write_word(fn, 0x24080005u);  // addiu t0, zero, 5
    m.interpret(fn);
    EXPECT_EQ(g_dirty_ram_insns_run - insns, 10u) << "ten instructions interpreted";
    EXPECT_EQ(m.cpu.gpr[10], 7u) << "t2 = 5 + 2 from the new first instruction";
    uint64_t mismatches = 0;
    dirty_ram_text_exact_mismatch_stats(&mismatches, nullptr);
    EXPECT_EQ(mismatches, 1u) << "the function's range was compared and refused";
}

// Through the dispatch loop, where every call and return between functions goes back to the
// dispatcher: once the chain has run there, its entries come from the dispatcher's memo, which must
// give way to each change that decides whether chain_c's compiled form may still run.
TEST_F(CpuCases, TheDispatchMemoGivesWayToNewCodeInAFunctionItKnows) {
    ASSERT_TRUE(psx_bios_activate(&guest_harness::kNoBios));
    constexpr uint32_t kLi9 = 0x24080009u;  // li t0, 9 in place of chain_c's li t0, 3
    struct Change {
        const char* what;
        void (*make)(Machine& mm, uint32_t at);
    };
    const Change changes[] = {
        {"a guest store", [](Machine&, uint32_t at) { psx_write_word(at, kLi9); }},
        {"an overlay transferred over it",
         [](Machine& mm, uint32_t at) {
             mm.set_ram_word(at, kLi9);  // as a DMA writes RAM, then tells the tracker
             dirty_ram_mark_executable_range(at & 0x1FFFFFu, 4);
         }},
        {"a snapshot loaded with other code there",
         [](Machine& mm, uint32_t at) {
             mm.set_ram_word(at, kLi9);  // the restored RAM, then the loader's resync
             overlay_watch_invalidate_after_ram_restore();
         }},
    };
    const uint32_t chain = sym("chain_a"), changed = sym("chain_c");
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        Machine mm;
        mm.boot(CPU_CASES_EXE);
        auto run = [&] {
            mm.cpu.gpr[23] = kResults;  // s7
            mm.cpu.gpr[PSX_REG_RA] = 0;
            for (unsigned i = 32; i < 37; ++i) mm.set_ram_word(kResults + 4 * i, 0);
            psx_dispatch(&mm.cpu, chain);
        };
        const uint64_t insns = g_dirty_ram_insns_run;
        for (int pass = 0; pass < 3; ++pass) {
            const uint64_t dispatches = g_disp_tail_seq;
            run();
            EXPECT_EQ(g_disp_tail_seq - dispatches, 5u) << "three entries and two returns, each traced (pass " << pass << ")";
        }
        EXPECT_EQ(g_dirty_ram_insns_run, insns) << "compiled throughout";
        for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(mm.ram_word(kResults + 4 * (32 + i)), i + 1);

        c.make(mm, changed);
        run();
        EXPECT_GT(g_dirty_ram_insns_run, insns) << "the changed function is interpreted";
        const uint32_t want[5] = {1, 2, 9, 4, 5};
        for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(mm.ram_word(kResults + 4 * (32 + i)), want[i]) << "step " << i + 1;
        // Its own instruction back: the compiled function runs again.
        psx_write_word(changed, 0x24080003u);
        run();
        EXPECT_EQ(mm.ram_word(kResults + 4 * 34), 3u);
    }
    psx_bios_deactivate();
}

uint32_t g_memo_store_count = 0;
void counting_store(uint32_t addr, uint32_t value) {
    g_memo_store_count += 1;
    psx_write_word(addr, value);
}

// The memo keeps where a function is and that its text holds, not how it runs: a store callback set
// between two entries it knows is taken by the next one, and an address that is no function entry
// (the middle of one it knows) is interpreted from there.
TEST_F(CpuCases, TheDispatchMemoKeepsNoModesAndNoNeighbours) {
    ASSERT_TRUE(psx_bios_activate(&guest_harness::kNoBios));
    const uint32_t fn = sym("store_looks");
    auto run = [&](uint32_t at) {
        m.cpu.gpr[23] = kResults;  // s7
        m.cpu.gpr[PSX_REG_RA] = 0;
        psx_dispatch(&m.cpu, at);
    };
    run(fn);
    run(fn);
    g_memo_store_count = 0;
    m.cpu.write_word = counting_store;
    run(fn);
    m.cpu.write_word = psx_write_word;
    EXPECT_EQ(g_memo_store_count, 4u) << "the four stores went through the callback";
    run(fn);
    EXPECT_EQ(g_memo_store_count, 4u) << "and no longer once it is gone";

    const uint32_t line = sym("straight_line");
    const uint64_t insns = g_dirty_ram_insns_run;
    run(line);
    run(line);
    EXPECT_EQ(g_dirty_ram_insns_run, insns);
    m.cpu.gpr[8] = 40;  // t0, which the skipped first instruction would have set to 1
    run(line + 8);
    EXPECT_EQ(g_dirty_ram_insns_run - insns, 8u) << "from the third instruction on, interpreted";
    EXPECT_EQ(m.cpu.gpr[10], 42u) << "t2 = t0 + t1 with the t0 given";
    psx_bios_deactivate();
}

// A BIOS table whose records a test changes in place: the same table, read as it is at each dispatch.
int g_road_record_hits = 0;
int road_record(CPUState* c) {
    g_road_record_hits += 1;
    c->pc = c->gpr[PSX_REG_RA];
    return 0;
}
std::vector<PsxBiosDispatchRecord> g_road_table;
void road_dispatch(CPUState* c, uint32_t a) {
    psx_bios_dispatch_loop(c, a, 0, g_road_table.data(), uint32_t(g_road_table.size()), guest_harness::kNoLayout);
}
void road_dispatch_call(CPUState* c, uint32_t a, uint32_t r) {
    psx_bios_dispatch_loop(c, a, r, g_road_table.data(), uint32_t(g_road_table.size()), guest_harness::kNoLayout);
}
const PsxBiosBackend kRoadBios = {&guest_harness::kNoBiosImage, road_dispatch, road_dispatch_call, nullptr, 0, nullptr, 0, 0};

// An address whose compiled entry the dispatcher knows, once the table holds a record of its key,
// runs the record: the memo's road is taken only while the table still has none.
TEST_F(CpuCases, ARecordTheTableNowHoldsTakesAnAddressTheDispatchMemoKnows) {
    const uint32_t line = sym("straight_line");
    g_road_table = {{0x00000100u, 0, road_record}};
    ASSERT_TRUE(psx_bios_activate(&kRoadBios));
    g_road_record_hits = 0;
    const uint64_t insns = g_dirty_ram_insns_run;
    for (int pass = 0; pass < 2; ++pass) {
        m.cpu.gpr[PSX_REG_RA] = 0;
        m.cpu.gpr[15] = 0;
        psx_dispatch(&m.cpu, line);
        EXPECT_EQ(m.cpu.gpr[15], 14u) << "compiled straight_line ran (pass " << pass << ")";
    }
    g_road_table[0].key = (line & 0x1FFFFFFFu) & g_psx_ram_mask;
    m.cpu.gpr[PSX_REG_RA] = 0;
    m.cpu.gpr[15] = 0;
    psx_dispatch(&m.cpu, line);
    EXPECT_EQ(g_road_record_hits, 1);
    EXPECT_EQ(m.cpu.gpr[15], 0u) << "the function did not run";
    EXPECT_EQ(g_dirty_ram_insns_run, insns);
    psx_bios_deactivate();
}

TEST_F(CpuCases, AStoreIntoRunningCompiledCodeLetsTheCallFinishAndInterpretsTheNextEntry) {
    const uint32_t fn = sym("selfmod");
    const uint64_t insns = g_dirty_ram_insns_run;
    m.interpret(fn);
    EXPECT_EQ(m.cpu.gpr[2], 1u) << "the running compiled call finished with the code it was translated from";
    EXPECT_EQ(g_dirty_ram_insns_run, insns);
    m.interpret(fn);
    EXPECT_EQ(m.cpu.gpr[2], 2u) << "the next entry runs the stored instruction";
    EXPECT_GT(g_dirty_ram_insns_run, insns);
}

TEST_F(CpuCases, AChangedFunctionCallingCompiledCodeGetsItsStackBack) {
    // Overlay space (above the game's text): push ra, call the compiled mark_t1, pop, return.
    const uint32_t ov = 0x80180000u, mark = sym("mark_t1");
    const uint32_t words[] = {0x27BDFFF8u, 0xAFBF0000u, 0x0C000000u | ((mark >> 2) & 0x03FFFFFFu), 0x24090077u,
                              0x8FBF0000u, 0x27BD0008u, 0x03E00008u, 0x00000000u};
    for (uint32_t i = 0; i < 8; ++i) m.set_ram_word(ov + 4 * i, words[i]);
    m.cpu.gpr[23] = kResults;   // s7
    m.cpu.gpr[20] = 5;          // s4: result slot
    const uint32_t sp = m.cpu.gpr[PSX_REG_SP];
    const uint64_t insns = g_dirty_ram_insns_run;
    m.interpret(ov);
    EXPECT_EQ(res(5), 0x77u) << "mark_t1 stored t1 from the delay slot";
    EXPECT_EQ(m.cpu.gpr[PSX_REG_SP], sp);
    EXPECT_EQ(g_dirty_ram_insns_run - insns, 8u) << "only the overlay's own instructions were interpreted";
    EXPECT_EQ(g_psx_call_bail, 0u);
}

void* run_recursion(void* arg) {
    auto* mm = static_cast<Machine*>(arg);
    mm->call(sym("recurse_entry"));
    return nullptr;
}

TEST_F(CpuCases, DeepRecursionRunsOnAFlatHostStack) {
    // 100,000 nested guest calls on a 256 KiB host stack: every call and return goes through the
    // dispatch loop, so the host stack does not grow with the guest's.
    m.set_ram_word(kResults + 4 * 110, 100000);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, run_recursion, &m), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(res(111), uint32_t(100000ull * 100001ull / 2));
    EXPECT_EQ(m.cpu.gpr[PSX_REG_SP], 0x801FFF00u);
}

TEST_F(CpuCases, ResumeSwitchAndRecords) {
    m.call(sym("_start"));
    const uint32_t probe = sym("resume_probe");
    const uint32_t block = res(120);
    ASSERT_NE(block, 0u);
    const PsxGameDispatchRecord* fn = guest_harness::find_record(probe);
    ASSERT_NE(fn, nullptr);
    struct Case {
        uint32_t pc;
        uint32_t v0;
        const char* what;
    } cases[] = {
        {0, 1, "fresh entry"},
        {block, 0xDEAD, "resume point skips the entry block"},
        {0x12345678, 1, "unknown resume value runs from the entry"},
        {probe + 4, 1, "an address inside a block is not a resume point"},
    };
    for (const Case& c : cases) {
        m.cpu.gpr[2] = 0xDEAD;
        m.cpu.gpr[3] = 0;
        m.cpu.gpr[PSX_REG_RA] = 0;
        m.cpu.pc = c.pc;
        fn->fn(&m.cpu);
        EXPECT_EQ(m.cpu.gpr[2], c.v0) << c.what;
        EXPECT_EQ(m.cpu.gpr[3], 2u) << c.what;
        EXPECT_EQ(m.cpu.pc, 0u) << c.what;  // returned to r31 = 0
    }
    EXPECT_TRUE(psx_game_is_function_entry(probe));
    EXPECT_TRUE(psx_game_is_function_entry(block));  // resume points count as well
    EXPECT_FALSE(psx_game_is_function_entry(probe + 4));
    EXPECT_FALSE(psx_game_is_function_entry(probe | 0x20000000u));  // KSEG1 alias
    // Every call's return address is a resume record of its caller.
    for (uint32_t ret : {sym("_start") + 0x1C, res(24), res(27)}) {
        const PsxGameDispatchRecord* r = guest_harness::find_record(ret);
        ASSERT_NE(r, nullptr) << std::hex << ret;
        EXPECT_EQ(r->resume, ret);
    }
}

TEST_F(CpuCases, EntriesThatRunIntoEachOtherShareOneBody) {
    const uint32_t a = sym("alias_a"), b = sym("alias_b");
    struct Case {
        uint32_t entry;
        uint32_t v0_in, v0_out;
    } cases[] = {{a, 0, 11}, {b, 5, 15}};
    for (const Case& c : cases) {
        m.cpu.gpr[2] = c.v0_in;
        m.call(c.entry);
        EXPECT_EQ(m.cpu.gpr[2], c.v0_out) << std::hex << c.entry;
        EXPECT_EQ(g_psx_last_fn_entry, c.entry);
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    }
    std::ifstream report(QUENVAR_BINARY_DIR "/generated/CpuCases/CpuCases_report.txt");
    std::stringstream text;
    text << report.rdbuf();
    char line[64];
    std::snprintf(line, sizeof line, "shared body %08X entries 2", a);
    EXPECT_NE(text.str().find(line), std::string::npos) << text.str();
}

class CpuCasesBothWays : public CpuCases, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { m.boot(CPU_CASES_EXE, !GetParam()); }
    void run(uint32_t addr) {
        if (GetParam()) m.interpret(addr);
        else m.call(addr);
    }
};

TEST_P(CpuCasesBothWays, StraightLineCyclesFollowTheStepRules) {
    struct Case {
        const char* fn;
        uint64_t cold_cycles, warm_cycles;
        const char* why;
    } cases[] = {
        // 10 instructions over three cache lines, no loads: one cycle each, plus three line fills
        // of 7 cycles when the cache is cold.
        {"straight_line", 10 + 3 * 7, 10, "one cycle per instruction"},
        // lw: 1 + 7; next: 1 (commits 5 credits); two free; addu names t0: spends one credit, then
        // clears them; the last three cost 1 each. Cold, the fill at the second line ends the
        // absorption, so addu pays its cycle.
        {"load_credits", 14 + 3 * 7, 8 + 1 + 0 + 0 + 0 + 1 + 1 + 1 + 1, "load-delay credits"},
    };
    for (const Case& c : cases) {
        const uint32_t addr = sym(c.fn);
        m.cpu.gpr[23] = kResults;
        for (int i = 0; i < 3; ++i) {
            if (i == 0) psx_icache_reset();
            std::memset(m.cpu.read_absorb, 0, sizeof m.cpu.read_absorb);
            m.cpu.read_absorb_which = 0;
            m.cpu.load_which = 32;
            m.cpu.load_absorb = 0;
            m.cpu.read_fudge = 32;
            const uint64_t before = psx_get_cycle_count();
            run(addr);
            EXPECT_EQ(psx_get_cycle_count() - before, i == 0 ? c.cold_cycles : c.warm_cycles)
                << c.fn << (i == 0 ? " cold: " : " warm: ") << c.why;
        }
    }
}

// A starting state of the timing record: the spend slot and its credits, the pending load.
struct TimingStart {
    const char* what;
    uint8_t which, load_which, load_absorb, fudge, slot_credit;
    void arrange(CPUState& c) const {
        std::memset(c.read_absorb, 0, sizeof c.read_absorb);
        c.read_absorb_which = which;
        c.read_absorb[which] = slot_credit;
        c.load_which = load_which;
        c.load_absorb = load_absorb;
        c.read_fudge = fudge;
    }
};

// The records a store may find: the two tests of the stores' view of the record start from these.
const TimingStart kStoreStarts[] = {
    {"nothing pending", 0, 32, 0, 32, 0},
    {"a load pending to another register", 0, 5, 5, 32, 0},
    {"credits live in the spend slot, a coprocessor read pending", 9, 8, 2, 9, 3},
};

// Loads whose timing the translated body keeps on the record (load_shapes, and load_runs: loads right
// behind loads), loops into warm entries with credits left in the spend slot (warm_spare), and loads
// on the credit cache that run the step behind them (cached_fused): from
// every starting state of the timing record that a run can leave, the translated and the interpreted
// run charge the same cycles and leave the same record, cold and warm; so do stores between plain
// steps in a loop (store_runs), on the plain road and off it, a loop's warm entry whose step
// empties a slot that one of its ways in left with credits (warm_clears), and the loads and stores
// of a leaf that a loop calls, on their inline roads and off them, with the loop's cold entry behind
// each call (hot_calls).
TEST_F(CpuCases, LoadTimingOnTheRecordMatchesTheInterpreter) {
    for (const char* fn : {"load_shapes", "load_runs", "warm_spare", "cached_fused", "store_runs", "warm_clears", "hot_calls"}) {
        SCOPED_TRACE(fn);
        const TimingStart starts[] = {
            {"nothing pending", 0, 32, 0, 32, 0},
            {"a load pending to another register", 0, 5, 5, 32, 0},
            {"a load pending to the first target", 0, 8, 5, 32, 0},
            {"credits live in the spend slot", 9, 32, 5, 9, 3},
            {"credits in slot 0", 0, 32, 5, 0, 2},
            {"a coprocessor read pending to the first target, credits in the spend slot", 9, 8, 2, 9, 3},
            {"the same with more credits", 9, 8, 5, 9, 3},
        };
        constexpr size_t kStarts = sizeof starts / sizeof starts[0];
        uint64_t cycles[2][kStarts][2] = {};
        CPUState after[2][kStarts];
        for (int interpreted = 0; interpreted < 2; ++interpreted) {
            Machine mm;  // booting resets the machine's globals: one road after the other
            mm.boot(CPU_CASES_EXE, !interpreted);
            for (size_t k = 0; k < kStarts; ++k) {
                const TimingStart& st = starts[k];
                for (int i = 0; i < 2; ++i) {
                    if (i == 0) psx_icache_reset();
                    mm.cpu.gpr[23] = kResults;
                    st.arrange(mm.cpu);
                    const uint64_t before = psx_get_cycle_count();
                    if (interpreted) mm.interpret(sym(fn));
                    else mm.call(sym(fn));
                    cycles[interpreted][k][i] = psx_get_cycle_count() - before;
                }
                after[interpreted][k] = mm.cpu;
            }
        }
        for (size_t k = 0; k < kStarts; ++k) {
            const char* what = starts[k].what;
            const CPUState& t = after[0][k];
            const CPUState& n = after[1][k];
            for (int i = 0; i < 2; ++i) EXPECT_EQ(cycles[0][k][i], cycles[1][k][i]) << what << (i ? ", warm" : ", cold");
            EXPECT_EQ(std::memcmp(t.read_absorb, n.read_absorb, sizeof t.read_absorb), 0) << what;
            EXPECT_EQ(t.read_absorb_which, n.read_absorb_which) << what;
            EXPECT_EQ(t.load_which, n.load_which) << what;
            EXPECT_EQ(t.load_absorb, n.load_absorb) << what;
            EXPECT_EQ(t.read_fudge, n.read_fudge) << what;
            for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(t.gpr[r], n.gpr[r]) << what << ": r" << r;
        }
    }
}

// The timing record as a store's callback sees it (the record at a call out): with a callback of
// its own the body takes every store that way, and from each starting state the translated and the
// interpreted run show it the same record at every store (store_looks).
struct TimingSeen {
    uint8_t slots[33], which, load_which, fudge;
    uint32_t load_absorb;
};
CPUState* g_looked_at = nullptr;
std::vector<TimingSeen>* g_seen = nullptr;
void looking_store(uint32_t addr, uint32_t value) {
    TimingSeen t{};
    std::memcpy(t.slots, g_looked_at->read_absorb, sizeof t.slots);
    t.which = g_looked_at->read_absorb_which;
    t.load_which = g_looked_at->load_which;
    t.fudge = g_looked_at->read_fudge;
    t.load_absorb = g_looked_at->load_absorb;
    g_seen->push_back(t);
    psx_write_word(addr, value);
}

// The records the stores saw, translated (seen[0]) and interpreted (seen[1]): `per` stores from each
// of kStoreStarts in turn, alike store by store.
void expect_same_records(const std::vector<TimingSeen> (&seen)[2], size_t per) {
    ASSERT_EQ(seen[0].size(), per * (sizeof kStoreStarts / sizeof kStoreStarts[0]));
    ASSERT_EQ(seen[0].size(), seen[1].size());
    for (size_t i = 0; i < seen[0].size(); ++i) {
        const TimingSeen &t = seen[0][i], &n = seen[1][i];
        SCOPED_TRACE(::testing::Message() << kStoreStarts[i / per].what << ", store " << i % per);
        EXPECT_EQ(std::memcmp(t.slots, n.slots, sizeof t.slots), 0);
        EXPECT_EQ(t.which, n.which);
        EXPECT_EQ(t.load_which, n.load_which);
        EXPECT_EQ(t.fudge, n.fudge);
        EXPECT_EQ(t.load_absorb, n.load_absorb);
    }
}

TEST_F(CpuCases, StoreCallbacksSeeTheTimingRecordAsTheInterpreterLeavesIt) {
    const auto& starts = kStoreStarts;
    std::vector<TimingSeen> seen[2];
    for (int interpreted = 0; interpreted < 2; ++interpreted) {
        Machine mm;
        mm.boot(CPU_CASES_EXE, !interpreted);
        g_looked_at = &mm.cpu;
        g_seen = &seen[interpreted];
        mm.cpu.write_word = looking_store;
        for (const TimingStart& st : starts) {
            mm.cpu.gpr[23] = kResults;
            st.arrange(mm.cpu);
            if (interpreted) mm.interpret(sym("store_looks"));
            else mm.call(sym("store_looks"));
        }
        mm.cpu.write_word = psx_write_word;
    }
    g_looked_at = nullptr;
    g_seen = nullptr;
    expect_same_records(seen, 4);
}

// The same for stores between plain steps in a loop (store_runs: four iterations of four word
// stores) and for the stores of a leaf that a loop calls (hot_calls: three calls of two word stores,
// one of them into the scratchpad), every word store through a callback of its own: the record at
// each store, the cycles and the record left behind.
TEST_F(CpuCases, StoresBetweenPlainStepsSeeTheTimingRecordAsTheInterpreterLeavesIt) {
    const auto& starts = kStoreStarts;
    constexpr size_t kStarts = sizeof starts / sizeof starts[0];
    struct Run {
        const char* fn;
        size_t stores;  // word stores a run makes
    };
    for (const Run& run : {Run{"store_runs", 16}, Run{"hot_calls", 6}}) {
        SCOPED_TRACE(run.fn);
        std::vector<TimingSeen> seen[2];
        uint64_t cycles[2][kStarts] = {};
        CPUState after[2][kStarts];
        for (int interpreted = 0; interpreted < 2; ++interpreted) {
            Machine mm;
            mm.boot(CPU_CASES_EXE, !interpreted);
            g_looked_at = &mm.cpu;
            g_seen = &seen[interpreted];
            mm.cpu.write_word = looking_store;
            for (size_t k = 0; k < kStarts; ++k) {
                psx_icache_reset();
                mm.cpu.gpr[23] = kResults;
                starts[k].arrange(mm.cpu);
                const uint64_t before = psx_get_cycle_count();
                if (interpreted) mm.interpret(sym(run.fn));
                else mm.call(sym(run.fn));
                cycles[interpreted][k] = psx_get_cycle_count() - before;
                after[interpreted][k] = mm.cpu;
            }
            mm.cpu.write_word = psx_write_word;
        }
        g_looked_at = nullptr;
        g_seen = nullptr;
        expect_same_records(seen, run.stores);
        for (size_t k = 0; k < kStarts; ++k) {
            const CPUState &t = after[0][k], &n = after[1][k];
            EXPECT_EQ(cycles[0][k], cycles[1][k]) << starts[k].what;
            EXPECT_EQ(std::memcmp(t.read_absorb, n.read_absorb, sizeof t.read_absorb), 0) << starts[k].what;
            EXPECT_EQ(t.read_absorb_which, n.read_absorb_which) << starts[k].what;
            EXPECT_EQ(t.read_fudge, n.read_fudge) << starts[k].what;
            for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(t.gpr[r], n.gpr[r]) << starts[k].what << ": r" << r;
        }
    }
}

// A check that passed in a loop passes again on what the body remembers only until a call out.
// evicted_loop's two lines each hold a store whose callback may empty the other line's words in
// the instruction cache, among them lines whose checks already passed in the same call, and the
// translated run must fetch again behind each, as the interpreted one does: the same cycles, cold
// and warm, and the same registers.
unsigned g_store_number = 0;
uint32_t g_evicting_stores = 0;  // bit n: the n-th store empties the other line
uint32_t g_loop_lines[2] = {};   // the loop's first line (its block start) and its second
void evicting_store(uint32_t addr, uint32_t value) {
    psx_write_word(addr, value);
    const unsigned n = g_store_number++;
    if (!((g_evicting_stores >> n) & 1u)) return;
    const uint32_t other = g_loop_lines[(n & 1u) ^ 1u];
    for (uint32_t w = 0; w < 4; ++w) g_psx_icache_tv[((other + 4 * w) & 0xFFCu) >> 2] = 0;
}

TEST_F(CpuCases, ACallOutThatEmptiesALineMakesTheLoopFetchItAgain) {
    const struct {
        const char* what;
        uint32_t stores;
    } cases[] = {{"no store evicts", 0x00},
                 {"the first iteration's stores", 0x03},
                 {"the third iteration's first line, after the second passed its checks", 0x10},
                 {"the second iteration's second line", 0x08},
                 {"every store", 0xFF},
                 {"the last store", 0x80}};
    g_loop_lines[0] = sym("evicted_loop") + 16;
    g_loop_lines[1] = g_loop_lines[0] + 16;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t cycles[2][2] = {};
        CPUState after[2];
        for (int interpreted = 0; interpreted < 2; ++interpreted) {
            Machine mm;
            mm.boot(CPU_CASES_EXE, !interpreted);
            mm.cpu.write_word = evicting_store;
            for (int warm = 0; warm < 2; ++warm) {
                if (!warm) psx_icache_reset();
                g_store_number = 0;
                g_evicting_stores = c.stores;
                mm.cpu.gpr[23] = kResults;
                const uint64_t before = psx_get_cycle_count();
                if (interpreted) mm.interpret(sym("evicted_loop"));
                else mm.call(sym("evicted_loop"));
                cycles[interpreted][warm] = psx_get_cycle_count() - before;
                EXPECT_EQ(g_store_number, 8u) << "every store took the callback";
            }
            mm.cpu.write_word = psx_write_word;
            after[interpreted] = mm.cpu;
        }
        for (int warm = 0; warm < 2; ++warm) EXPECT_EQ(cycles[0][warm], cycles[1][warm]) << (warm ? "warm" : "cold");
        for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(after[0].gpr[r], after[1].gpr[r]) << "r" << r;
    }
    g_evicting_stores = 0;
}

// held_regs: every store's callback reads t0..t2 from the register file and changes t2 at every
// seventh store; at store 1000 it requests a software interrupt, whose handler reads t0 and t1. A
// body that keeps registers in host locals must hand them to every such call out and take them
// back behind it. The loop is worked out here from the guest's arithmetic, and the translated and
// the interpreted run must agree on it, on every callback's view, on where the interrupt was taken
// and on the cycles.
struct HeldView {
    uint32_t t0, t1, t2, value;
    bool operator==(const HeldView&) const = default;
};
CPUState* g_held_cpu = nullptr;
std::vector<HeldView>* g_held_views = nullptr;
void held_store(uint32_t addr, uint32_t value) {
    CPUState& c = *g_held_cpu;
    const size_t n = g_held_views->size();
    g_held_views->push_back({c.gpr[8], c.gpr[9], c.gpr[10], value});
    psx_write_word(addr, value);
    if (n < 2000 && n % 7 == 3) c.gpr[10] += 5;
    if (n == 1000) c.cop0[PSX_COP0_CAUSE] |= 0x100u;
}

TEST_F(CpuCases, CallOutsSeeAndChangeTheRegistersALoopHolds) {
    ASSERT_TRUE(psx_bios_activate(&guest_harness::kNoBios));
    std::vector<HeldView> views[2];
    uint64_t cycles[2] = {};
    uint32_t results[2][5] = {};
    for (int interpreted = 0; interpreted < 2; ++interpreted) {
        SCOPED_TRACE(interpreted ? "interpreted" : "translated");
        Machine mm;
        mm.boot(CPU_CASES_EXE, interpreted == 0);
        install_vector(mm, sym("held_handler"));
        memory_set_sr_ptr(&mm.cpu.cop0[PSX_COP0_SR]);
        psx_irq_set_cause_ptr(&mm.cpu.cop0[PSX_COP0_CAUSE]);
        mm.cpu.cop0[PSX_COP0_SR] = 0x101u;
        g_held_cpu = &mm.cpu;
        g_held_views = &views[interpreted];
        mm.cpu.write_word = held_store;
        const uint64_t c0 = psx_get_cycle_count();
        if (interpreted) mm.interpret(sym("held_regs"));
        else mm.call(sym("held_regs"));
        cycles[interpreted] = psx_get_cycle_count() - c0;
        mm.cpu.write_word = psx_write_word;
        for (unsigned i = 0; i < 5; ++i) results[interpreted][i] = mm.ram_word(kResults + 800 + 4 * i);
        memory_set_sr_ptr(nullptr);
        psx_irq_set_cause_ptr(nullptr);
        mm.cpu.cop0[PSX_COP0_SR] = 0;

        // Taken at the block end of store 1000's iteration or one after it: the handler's two
        // stores come before the next iteration's.
        const uint32_t taken = results[interpreted][4];
        ASSERT_GE(taken, 1001u);
        ASSERT_LE(taken, 1002u);
        std::vector<HeldView> want;
        uint32_t t0 = 0, t2 = 7, seen_t0 = 0;
        auto store = [&](uint32_t t1, uint32_t value) {  // what the callback sees, then what it changes
            want.push_back({t0, t1, t2, value});
            const size_t n = want.size() - 1;
            if (n < 2000 && n % 7 == 3) t2 += 5;
        };
        for (uint32_t i = 0; i < 2000; ++i) {
            if (i == taken) {
                seen_t0 = t0;
                store(i, t0);
                store(i, i);
            }
            t0 = (t0 + i) ^ t2;
            store(i, t0);
            t0 += 3;
        }
        store(2000, t0);
        store(2000, t2);
        ASSERT_EQ(views[interpreted].size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const HeldView &g = views[interpreted][i], &w = want[i];
            ASSERT_TRUE(g == w) << "store " << i << ": t0 " << g.t0 << "/" << w.t0 << " t1 " << g.t1 << "/" << w.t1
                                << " t2 " << g.t2 << "/" << w.t2 << " value " << g.value << "/" << w.value;
        }
        EXPECT_EQ(results[interpreted][1], t0);
        EXPECT_EQ(results[interpreted][2], want.back().t2);
        EXPECT_EQ(results[interpreted][3], seen_t0);
    }
    g_held_cpu = nullptr;
    g_held_views = nullptr;
    EXPECT_EQ(results[0][4], results[1][4]) << "the interrupt is taken at the same block end";
    EXPECT_EQ(cycles[0], cycles[1]);
    psx_bios_deactivate();
}

INSTANTIATE_TEST_SUITE_P(TranslatedAndInterpreted, CpuCasesBothWays, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Interpreted" : "Translated"; });

}  // namespace
