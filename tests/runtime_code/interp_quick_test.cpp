// The interpreter's quick path against its general one: random guest programs run unit by unit both
// ways must leave the same registers, timing bytes, clock, RAM, executed-word bits and cache tags;
// run through the dispatcher, whose transfers the quick path also takes, the same besides in every
// count of its interrupt check points.
#include <algorithm>
#include <random>
#include <vector>

#include "core/generated/code_modes.h"
#include "core/generated/code_modes_live.h"
#include "core/device_service.h"
#include "core/generated/dispatch.h"
#include "core/idle/idle_skip.h"
#include "runtime_code/interpreter/sites.h"
#include "tests/runtime_code/machine_fixture.h"

namespace {

using namespace rc_test;

// Code straddles a page end so that the quick path meets its page rule; the data it stores to shares
// the second code page (a store into executed words) or has a page of its own.
constexpr uint32_t kCode = 0x80030F00u, kCodeWords = 256;
constexpr uint32_t kSharedData = 0x80031800u, kOwnData = 0x80040000u;
// Base registers the programs never overwrite: two aligned data bases, two misaligned ones, an aligned
// and a misaligned jump target.
constexpr uint32_t kBase = 8, kBase2 = 9, kOdd = 10, kHalf = 11, kTarget = 12, kBadTarget = 13;
constexpr uint32_t kFree[] = {1, 2, 3, 4, 5, 6, 7, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 31};

uint32_t random_word(std::mt19937& rng, uint32_t index, bool in_delay_slot) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto free_reg = [&] { return kFree[pick(sizeof kFree / sizeof kFree[0])]; };
    auto any_reg = [&] { return pick(32); };
    auto base_reg = [&] {
        const uint32_t k = pick(100);
        return k == 0 ? kOdd : k == 1 ? kHalf : k < 50 ? kBase : kBase2;
    };
    const uint32_t code_target = kCode + 4 * pick(kCodeWords);
    // Control transfers one word in ten, never in a delay slot (the refusal would end the program).
    const uint32_t kind = pick(10) == 0 && !in_delay_slot ? 11 + pick(4) : pick(11);
    switch (kind == 10 ? 15 : kind) {
    case 0: case 1: {  // SPECIAL: shifts, ALU, HI/LO moves, multiply and divide, an unassigned function
        static constexpr uint32_t fns[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x18, 0x19, 0x1A,
                                           0x1B, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
        return r_type(any_reg(), any_reg(), free_reg(), pick(32), fns[pick(sizeof fns / sizeof fns[0])]);
    }
    case 2: case 3: case 4:  // ALU immediates
        return i_type(8 + pick(8), any_reg(), free_reg(), rng());
    case 5: case 6: case 7: {  // loads, LWL and LWR included
        static constexpr uint32_t ops[] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26};
        return i_type(ops[pick(7)], base_reg(), free_reg(), 4 * (pick(33) - 16) + (pick(128) == 0 ? pick(4) : 0));
    }
    case 8: case 9: {  // stores, SWL and SWR included
        static constexpr uint32_t ops[] = {0x28, 0x29, 0x2A, 0x2B, 0x2E};
        return i_type(ops[pick(5)], base_reg(), any_reg(), 4 * (pick(33) - 16) + (pick(128) == 0 ? pick(4) : 0));
    }
    case 11: case 12: {  // conditional branches, the linking ones included, within the code
        static constexpr uint32_t regimm[] = {0, 1, 16, 17};
        const int32_t off = int32_t(pick(kCodeWords)) - int32_t(index) - 1;
        if (pick(3) == 0) return i_type(1, any_reg(), regimm[pick(4)], uint32_t(off));
        return i_type(4 + pick(4), any_reg(), any_reg(), uint32_t(off));
    }
    case 13:  // jumps and calls within the code
        return pick(2) ? j(code_target) : jal(code_target);
    case 14: {  // jumps and calls through a register, now and then a misaligned one
        const uint32_t rs = pick(40) == 0 ? kBadTarget : kTarget;
        return pick(2) ? jr(rs) : jalr(pick(4) == 0 ? 0 : free_reg(), rs);
    }
    default:  // what the quick path leaves to the general one: coprocessor moves
        return pick(2) ? mfc0(free_reg(), PSX_COP0_SR) : (0x12u << 26 | free_reg() << 16 | pick(32) << 11);
    }
}

// The state after a unit: the CPU record, the clock as applied and as batched (with the batch's
// threshold), the instruction count, the RAM the programs use, their executed-word bits and the cache
// tags.
struct Unit {
    CPUState cpu;
    uint64_t cycle_count, insns;
    uint32_t batch, batch_limit, memory_hash, exec_bits_hash, icache_hash;
};

uint32_t fnv(const uint32_t* words, size_t n, uint32_t h = 2166136261u) {
    for (size_t i = 0; i < n; ++i) h = (h ^ words[i]) * 16777619u;
    return h;
}

// What the programs can reach: the words around the data bases, the code's executed-word bits and
// page bits, and the cache lines of the code.
Unit observe(const CPUState& cpu, uint64_t insns0) {
    Unit u{};
    u.cpu = cpu;
    u.cycle_count = psx_cycle_count;
    u.batch = g_psx_cyc_batch;
    u.batch_limit = g_psx_cyc_batch_limit;
    u.insns = g_dirty_ram_insns_run - insns0;
    const uint32_t* ram = reinterpret_cast<const uint32_t*>(g_psx_ram);
    u.memory_hash = fnv(ram + ((kSharedData + 0x3A0) & 0x1FFFFF) / 4, 0xC0 / 4, fnv(ram + ((kOwnData + 0x7A0) & 0x1FFFFF) / 4, 0xC0 / 4));
    u.exec_bits_hash = fnv(g_dirty_ram_exec_pc_bitmap + (0x30000 >> 7), 64, fnv(g_dirty_ram_exec_page_bitmap, 64));
    u.icache_hash = fnv(g_psx_icache_tv + 0x3C0, 0x40, fnv(g_psx_icache_tv, 0xC0));
    return u;
}

bool in_code(uint32_t pc) { return pc >= kCode && pc < kCode + 4 * kCodeWords; }

// What differs between two states after a unit, named; empty when nothing does.
std::string unit_difference(const Unit& a, const Unit& b) {
    std::string d;
    auto note = [&](bool differs, const char* what) {
        if (differs) d += std::string(d.empty() ? "" : ", ") + what;
    };
    if (std::memcmp(&a.cpu, &b.cpu, sizeof(CPUState)) != 0) {
        char pcs[64];
        std::snprintf(pcs, sizeof pcs, "CPU record (pc %08X / %08X)", a.cpu.pc, b.cpu.pc);
        d = pcs;
    }
    note(a.cycle_count != b.cycle_count, "cycle count");
    note(a.batch != b.batch, "batch");
    note(a.batch_limit != b.batch_limit, "batch threshold");
    note(a.insns != b.insns, "instruction count");
    note(a.memory_hash != b.memory_hash, "RAM");
    note(a.exec_bits_hash != b.exec_bits_hash, "executed-word bits");
    note(a.icache_hash != b.icache_hash, "cache tags");
    return d;
}

// A random program (control transfers never in a delay slot) and the data it starts with.
struct Program {
    std::vector<uint32_t> code, data;
};

Program random_program(std::mt19937& rng) {
    Program p{std::vector<uint32_t>(kCodeWords), std::vector<uint32_t>(0x800 / 4 + 0x1000 / 4)};
    for (uint32_t i = 0; i < kCodeWords; ++i) {
        const uint32_t before = i ? p.code[i - 1] : 0, op = before >> 26;
        const bool slot = (op >= 1 && op <= 7) || (op == 0 && ((before & 63) == 8 || (before & 63) == 9));
        p.code[i] = random_word(rng, i, slot);
    }
    for (uint32_t& w : p.data) w = rng();
    return p;
}

class InterpQuick : public rc_test::Machine {
public:
    using Machine::code;
    using Machine::put;
    using Machine::word;
    using Machine::cpu;
    // One dispatched block from `pc` up to `stop`.
    void dispatch(uint32_t pc, uint32_t stop) { ASSERT_TRUE(dirty_ram_dispatch(&cpu, pc, stop)) << std::hex << pc; }

    // The clock and the counts an idle-skipped run moves: taken at its start, then `moved()` since.
    struct IdleMarks {
        uint64_t cycles = psx_get_cycle_count(), pumps = g_dirty_pump_count, checks = psx_interrupt_total_checks(),
                 skips = g_idle_skip_count, skipped = g_idle_skip_cycles;
        IdleMarks moved() const {
            const IdleMarks now;
            return {now.cycles - cycles, now.pumps - pumps, now.checks - checks, now.skips - skips, now.skipped - skipped};
        }
        bool operator==(const IdleMarks&) const = default;
    };
    // A run on one path (quick or general) with the idle skip on and the detector fresh; then the
    // defaults back.
    void start_idle_run(int quick) {
        SetUp();
        g_dirty_quick_path = quick;
        g_idle_skip_enabled = 1;
        psx_modes_changed();
        psx_idle_skip_reset_detector();
    }
    // A straight run's words at `at` on one path (quick or general) with the cache on, a data word
    // 0x1234 at at + 0x800 and r8 pointing at the run, as the straight-run tests load it.
    void start_straight_run(const std::vector<uint32_t>& run, uint32_t at, int quick) {
        SetUp();
        g_psx_icache_active = 1;
        g_dirty_quick_path = quick;
        for (size_t i = 0; i < run.size(); ++i) put(at + 4 * uint32_t(i), run[i]);
        put(at + 0x800, 0x1234);
        dirty_ram_mark_executable_range(at & 0x1FFFFFFFu, 0x1000);
        cpu.gpr[8] = at;
    }
    void end_idle_run() {
        g_dirty_quick_path = 1;
        g_idle_skip_enabled = 0;
        psx_modes_changed();
    }

protected:
    // The program in RAM, its code marked executed, the registers seeded and the bases set.
    void load(const Program& p, uint32_t seed) {
        for (uint32_t i = 0; i < kCodeWords; ++i) put(kCode + 4 * i, p.code[i]);
        for (uint32_t i = 0; i < 0x800 / 4; ++i) put(kSharedData + 4 * i, p.data[i]);
        for (uint32_t i = 0; i < 0x1000 / 4; ++i) put(kOwnData + 4 * i, p.data[0x800 / 4 + i]);
        dirty_ram_mark_executable_range(kCode & 0x1FFFFFFFu, 0x2000);
        std::mt19937 regs(seed * 7919u);
        for (uint32_t r = 1; r < 32; ++r) cpu.gpr[r] = regs() % 4 == 0 ? regs() % 8 : regs();
        cpu.gpr[kBase] = kSharedData + 0x400;
        cpu.gpr[kBase2] = kOwnData + 0x800;
        cpu.gpr[kOdd] = kSharedData + 0x401;
        cpu.gpr[kHalf] = kSharedData + 0x402;
        cpu.gpr[kTarget] = kCode + 0x40;
        cpu.gpr[kBadTarget] = kCode + 0x42;
    }
};

// With the cache model on (the tag test) and off (fetches cost nothing): each mode has its own run.
TEST_F(InterpQuick, RandomProgramsRunAsTheGeneralPathRunsThem) {
    uint64_t compared = 0;
    for (const int32_t icache : {1, 0})
    for (uint32_t seed = 1; seed <= (icache ? 60u : 20u); ++seed) {
        std::mt19937 rng(seed);
        const Program prog = random_program(rng);
        std::vector<uint32_t> budgets(4000);
        for (uint32_t& b : budgets) b = 1 + rng() % (rng() % 4 == 0 ? 200 : 3);

        // Each way from the same machine. The general path's trace holds the state after every unit;
        // the quick path's the state after every call, with the units it has run so far.
        auto run = [&](bool quick, std::vector<std::pair<uint32_t, Unit>>& trace) {
            SetUp();
            g_psx_icache_active = icache;
            load(prog, seed);
            g_unsupported_seen = 0;
            const uint64_t insns0 = g_dirty_ram_insns_run;
            uint32_t pc = kCode, done = 0;
            for (uint32_t call = 0; call < budgets.size() && in_code(pc) && !g_unsupported_seen; ++call) {
                uint32_t next = pc + 4, units = 0;
                int ended = 0;
                if (quick) units = dirty_ram_run_quick(&cpu, pc, budgets[call], 0, &ended, &next);
                if (units == 0) {
                    ended = exec_one_fetched(&cpu, pc, fetch_word(pc), &next);
                    units = 1;
                }
                pc = ended ? cpu.pc : next;
                done += units;
                trace.emplace_back(done, observe(cpu, insns0));
            }
        };
        // A first run reads the switches that paths read lazily (the slow paths differ the first time).
        std::vector<std::pair<uint32_t, Unit>> warm_up, general, fast;
        if (seed == 1) run(false, warm_up);
        run(false, general);
        run(true, fast);
        ASSERT_FALSE(fast.empty());
        compared += general.back().first;
        for (const auto& [units, u] : fast) {
            if (units > general.size()) break;
            const Unit& g = general[units - 1].second;
            const std::string where = "seed " + std::to_string(seed) + " cache model " + std::to_string(icache) +
                                      " after " + std::to_string(units) + " units";
            ASSERT_EQ(unit_difference(u, g), "") << where;
        }
    }
    EXPECT_GT(compared, 80000u) << "the programs ran long enough to say something";
}

// The dispatcher's state besides a unit's: its check points and what the interrupt check counted.
struct Block {
    Unit unit;
    uint64_t pumps, max_gap, blocks, total_checks, last_check_cycle, idle_skips, idle_cycles;
    uint32_t fast_exits, last_check_pc;
};

// Pumps find nothing to do, find a software interrupt or a device interrupt that the disabled
// interrupts keep back (the full check runs and then leaves them), or meet the poller's turn; with
// the idle skip on, every pump takes the detector's note (which the quick run takes as a call).
TEST_F(InterpQuick, DispatchedProgramsPumpAsTheGeneralPathPumps) {
    uint64_t compared = 0, pumps = 0, idle_pumps = 0;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        std::mt19937 rng(seed * 31u);
        const Program prog = random_program(rng);
        // The machine of a run; `mode` 0 steps the general path alone, 1 dispatches with the quick path
        // off, 2 with it on.
        auto start = [&](int mode) {
            SetUp();
            g_dirty_quick_path = mode == 2 ? 1 : 0;
            load(prog, seed);
            if (seed % 3 == 1) {  // a software interrupt pending, interrupts disabled
                cpu.cop0[PSX_COP0_SR] = 0x300u;
                cpu.cop0[PSX_COP0_CAUSE] = 0x100u;
            } else if (seed % 3 == 2) {  // a device interrupt pending, interrupts disabled
                interrupts_write_mask(1u << PSX_IRQ_TIMER1);
                psx_irq_raise(PSX_IRQ_TIMER1, 0);
            }
            g_psx_irq_fast_maintenance = PSX_IRQ_POLLER_PERIOD - 1 - seed * 97;  // the poller's turn comes
            g_idle_skip_enabled = seed % 4 == 0 ? 1 : 0;
            psx_modes_changed();
            psx_idle_skip_reset_detector();
            g_unsupported_seen = 0;
        };
        // Where units start, stepped: stops picked among these in their order are all reached, so every
        // block ends at its stop (or where the program leaves its code).
        std::vector<uint32_t> starts;
        start(0);
        for (uint32_t pc = kCode; starts.size() < 20000 && in_code(pc) && !g_unsupported_seen;) {
            starts.push_back(pc);
            uint32_t next = pc + 4;
            pc = exec_one_fetched(&cpu, pc, fetch_word(pc), &next) ? cpu.pc : next;
        }
        std::vector<uint32_t> stops;
        for (size_t i = 1 + rng() % 40; i < starts.size(); i += 1 + rng() % (rng() % 8 == 0 ? 2000 : 60))
            stops.push_back(starts[i]);

        auto run = [&](bool quick, std::vector<Block>& trace) {
            start(quick ? 2 : 1);
            const uint64_t insns0 = g_dirty_ram_insns_run, pumps0 = g_dirty_pump_count, blocks0 = g_dirty_ram_blocks_run;
            const uint64_t checks0 = psx_interrupt_total_checks();
            const uint64_t skips0 = g_idle_skip_count, skipped0 = g_idle_skip_cycles;
            g_dirty_pump_max_gap_insns = 0;
            dirty_ram_irq_ambient_resync_after_restore();  // the gaps count from here
            uint32_t pc = kCode;
            for (uint32_t call = 0; call < stops.size() && in_code(pc) && !g_unsupported_seen; ++call) {
                if (!dirty_ram_dispatch(&cpu, pc, stops[call])) break;
                pc = cpu.pc;
                trace.push_back({observe(cpu, insns0), g_dirty_pump_count - pumps0, g_dirty_pump_max_gap_insns,
                                 g_dirty_ram_blocks_run - blocks0, psx_interrupt_total_checks() - checks0,
                                 psx_last_irq_check_cycle(), g_idle_skip_count - skips0, g_idle_skip_cycles - skipped0,
                                 g_psx_irq_fast_maintenance, psx_last_irq_check_pc()});
            }
            g_dirty_quick_path = 1;
            g_idle_skip_enabled = 0;
            psx_modes_changed();
        };
        std::vector<Block> general, fast;
        run(false, general);
        run(true, fast);
        ASSERT_EQ(fast.size(), general.size()) << "seed " << seed;
        for (size_t i = 0; i < fast.size(); ++i) {
            const Block &f = fast[i], &g = general[i];
            const std::string where = "seed " + std::to_string(seed) + " after block " + std::to_string(i);
            ASSERT_EQ(unit_difference(f.unit, g.unit), "") << where;
            ASSERT_EQ(f.pumps, g.pumps) << where << ": check points";
            ASSERT_EQ(f.max_gap, g.max_gap) << where;
            ASSERT_EQ(f.blocks, g.blocks) << where;
            ASSERT_EQ(f.total_checks, g.total_checks) << where << ": full interrupt checks";
            ASSERT_EQ(f.fast_exits, g.fast_exits) << where << ": quiet interrupt checks";
            ASSERT_EQ(f.last_check_cycle, g.last_check_cycle) << where;
            ASSERT_EQ(f.last_check_pc, g.last_check_pc) << where;
            ASSERT_EQ(f.idle_skips, g.idle_skips) << where << ": idle skips";
            ASSERT_EQ(f.idle_cycles, g.idle_cycles) << where;
        }
        if (!fast.empty()) {
            compared += fast.back().unit.insns;
            pumps += fast.back().pumps;
            if (seed % 4 == 0) idle_pumps += fast.back().pumps;
        }
    }
    EXPECT_GT(compared, 100000u) << "the programs ran long enough to say something";
    EXPECT_GT(pumps, 10000u);
    EXPECT_GT(idle_pumps, 2000u) << "pumps under the idle skip";
}

// A loop that stores into its own code page clears the page's executed-word bits at every store (the
// code-change notes); the words it runs again behind the store must be noted again, as the general
// path notes them, also where the quick path runs the loop's iterations as one run.
TEST_F(InterpQuick, ALoopStoringIntoItsOwnPageNotesItsWordsAgain) {
    constexpr uint32_t kLoop = 0x80032000u, kStop = kLoop + 16;
    const uint32_t loop[] = {
        i_type(0x09, 1, 1, 0xFFFF),  // addiu r1, r1, -1
        i_type(0x2B, 8, 0, 0x800),   // sw r0, 0x800(r8): the same page
        i_type(0x05, 1, 0, 0xFFFD),  // bne r1, r0, back to the addiu
        0,                           // nop
    };
    uint32_t bits[2][32] = {};
    uint64_t cycles[2] = {};
    for (int quick = 0; quick < 2; ++quick) {
        SetUp();
        g_dirty_quick_path = quick;
        for (uint32_t i = 0; i < 4; ++i) put(kLoop + 4 * i, loop[i]);
        put(kStop, 0);
        dirty_ram_mark_executable_range(kLoop & 0x1FFFFFFFu, 0x1000);
        cpu.gpr[1] = 6;
        cpu.gpr[8] = kLoop;
        const uint64_t c0 = psx_get_cycle_count();
        ASSERT_TRUE(dirty_ram_dispatch(&cpu, kLoop, kStop));
        cycles[quick] = psx_get_cycle_count() - c0;
        EXPECT_EQ(cpu.gpr[1], 0u);
        std::memcpy(bits[quick], g_dirty_ram_exec_pc_bitmap + ((kLoop & 0x1FFFFFFFu) >> 7), sizeof bits[quick]);
        g_dirty_quick_path = 1;
    }
    EXPECT_EQ(cycles[1], cycles[0]);
    // The words behind the last store: the branch and its delay slot.
    EXPECT_EQ(bits[0][0] & 0xFu, 0xCu);
    EXPECT_EQ(std::memcmp(bits[1], bits[0], sizeof bits[0]), 0);
}

// A store into the page of the running code goes through the bus's observers, between the steps of
// the run. Here it comes while a load's credits are still pending or being absorbed, and the loaded
// register is used before, by or after the store: the timing record, the clock and the executed-word
// bits must come out as the general path leaves them.
TEST_F(InterpQuick, AStoreIntoRunningCodeAmidALoadsAbsorptionKeepsItsTiming) {
    constexpr uint32_t kLoop = 0x80032000u;
    struct Case {
        const char* name;
        std::vector<uint32_t> loop;  // ends in its branch back to the start and the delay slot
    };
    const Case cases[] = {
        {"the store retires the load", {lw(2, 8, 0x800), sw(0, 8, 0x804), addu(3, 3, 2), addiu(1, 1, -1),
                                         i_type(0x05, 1, 0, uint32_t(-5)), kNop}},
        {"the store names the loaded register", {lw(2, 8, 0x800), addiu(4, 4, 1), sw(2, 8, 0x808), addiu(1, 1, -1),
                                                  i_type(0x05, 1, 0, uint32_t(-5)), kNop}},
        {"the store comes while credits are absorbed", {lw(2, 8, 0x800), addiu(4, 4, 1), addiu(5, 5, 1),
                                                         i_type(0x28, 8, 4, 0x80C), addu(3, 3, 2), addiu(1, 1, -1),
                                                         i_type(0x05, 1, 0, uint32_t(-7)), kNop}},
        {"the store is the delay slot after a load", {addiu(1, 1, -1), lw(2, 8, 0x800), i_type(0x05, 1, 0, uint32_t(-3)),
                                                       sw(2, 8, 0x810)}},
    };
    for (const Case& c : cases) {
        CPUState after[2];
        uint32_t bits[2][32] = {};
        uint64_t cycles[2] = {};
        const uint32_t stop = kLoop + 4 * uint32_t(c.loop.size());
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_dirty_quick_path = quick;
            for (size_t i = 0; i < c.loop.size(); ++i) put(kLoop + 4 * uint32_t(i), c.loop[i]);
            put(stop, 0);
            put(kLoop + 0x800, 7);
            dirty_ram_mark_executable_range(kLoop & 0x1FFFFFFFu, 0x1000);
            cpu.gpr[1] = 5;
            cpu.gpr[8] = kLoop;
            const uint64_t c0 = psx_get_cycle_count();
            dispatch(kLoop, stop);
            cycles[quick] = psx_get_cycle_count() - c0;
            after[quick] = cpu;
            std::memcpy(bits[quick], g_dirty_ram_exec_pc_bitmap + ((kLoop & 0x1FFFFFFFu) >> 7), sizeof bits[quick]);
            g_dirty_quick_path = 1;
        }
        EXPECT_EQ(after[1].gpr[1], 0u) << c.name;
        EXPECT_EQ(cycles[1], cycles[0]) << c.name << ": cycles";
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << c.name << ": CPU record";
        EXPECT_EQ(std::memcmp(bits[1], bits[0], sizeof bits[0]), 0) << c.name << ": executed-word bits";
    }
}

// Loads followed by every kind of word while their credits are still being spent: words reading
// the loaded register or another, writing it, a second load, a store of it, a branch on it, a wait
// for the multiplier, a load into r0, and a load in the branch's delay slot whose credit is spent
// across the branch back; then, one to three words behind the load (the credit given, being spent),
// calls and calls through a loaded pointer, GTE moves and a command, and loads and stores of the
// scratchpad and an I/O register, which leave the run's own record. Each loop runs both ways: the
// same clock and CPU record.
TEST_F(InterpQuick, StepsAfterALoadSpendItsCreditsAsTheGeneralPathDoes) {
    constexpr uint32_t kLoop = 0x80032000u, kCallee = kLoop + 0x200;
    constexpr uint32_t kScratch = 9, kIo = 10, kPointer = 12;  // bases: the scratchpad, I_STAT, a loaded callee
    auto mult = [](uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x18); };
    auto mflo = [](uint32_t rd) { return r_type(0, 0, rd, 0, 0x12); };
    auto lb = [](uint32_t rt, uint32_t base, int32_t off) { return i_type(0x20, base, rt, uint32_t(off)); };
    auto mfc2 = [](uint32_t rt, uint32_t rd) { return 0x12u << 26 | rt << 16 | rd << 11; };
    auto mtc2 = [](uint32_t rt, uint32_t rd) { return 0x12u << 26 | 4u << 21 | rt << 16 | rd << 11; };
    constexpr uint32_t kGteCommand = 0x4A000000u | 0x28;  // SQR: one the GTE runs on any registers
    struct Case {
        const char* name;
        std::vector<uint32_t> body;  // the words before the branch back
        uint32_t slot;               // the branch's delay slot
    };
    const Case cases[] = {
        {"the next word reads it", {lw(2, 8, 0x800), addu(3, 2, 4), addiu(5, 5, 1)}, kNop},
        {"a later word reads it as rt", {lw(2, 8, 0x800), addiu(4, 4, 1), addiu(5, 5, 1), addu(3, 4, 2)}, kNop},
        {"a later word reads and writes it", {lw(2, 8, 0x800), addiu(4, 4, 1), addiu(2, 2, 1), addiu(5, 5, 1)}, kNop},
        {"a later word writes it as rd", {lw(2, 8, 0x800), kNop, addu(2, 4, 5), addiu(6, 6, 1)}, kNop},
        {"only other registers behind it", {lw(2, 8, 0x800), addiu(4, 4, 1), addiu(5, 5, 1), addiu(6, 6, 1),
                                            addiu(7, 7, 1), addiu(14, 14, 1), addu(3, 3, 2)}, kNop},
        {"a load of another register behind it", {lw(2, 8, 0x800), lb(3, 8, 0x804), addu(4, 2, 3), addiu(5, 5, 1)}, kNop},
        {"loads one word apart", {lw(2, 8, 0x800), addiu(4, 4, 1), lw(3, 8, 0x804), addiu(5, 5, 1), addu(6, 2, 3)}, kNop},
        {"the same register loaded twice", {lw(2, 8, 0x800), lw(2, 8, 0x804), addu(3, 3, 2)}, kNop},
        {"a store of it", {lw(2, 8, 0x800), addiu(4, 4, 1), sw(2, 8, 0x808), addiu(5, 5, 1)}, kNop},
        {"a branch on it", {lw(31, 8, 0x800), addiu(4, 4, 1), beq(31, 31, 1), addiu(5, 5, 1), addiu(6, 6, 1)}, kNop},
        {"a wait for the multiplier", {mult(4, 5), lw(2, 8, 0x800), mflo(3), addu(6, 6, 2)}, kNop},
        {"a load into r0", {lw(0, 8, 0x800), addu(3, 3, 0), addiu(4, 4, 1)}, kNop},
        {"a load in the delay slot", {addu(3, 3, 2), addiu(4, 4, 1)}, lw(2, 8, 0x800)},
        {"a call behind it", {lw(2, 8, 0x800), jal(kCallee), kNop, addiu(5, 5, 1)}, kNop},
        {"a call as its credit is given", {lw(2, 8, 0x800), addiu(4, 4, 1), jal(kCallee), kNop}, kNop},
        {"a call while the link register's credit is given", {lw(31, 8, 0x800), addiu(4, 4, 1), jal(kCallee), kNop}, kNop},
        {"a call while the link register's credit is spent", {lw(31, 8, 0x800), addiu(4, 4, 1), addiu(5, 5, 1),
                                                              jal(kCallee), kNop}, kNop},
        {"a call through the loaded pointer", {lw(kPointer, 8, 0x810), addiu(4, 4, 1), jalr(31, kPointer), kNop}, kNop},
        {"a call through the pointer as its credit is spent", {lw(kPointer, 8, 0x810), addiu(4, 4, 1), addiu(5, 5, 1),
                                                               jalr(31, kPointer), kNop}, kNop},
        {"a wait for the multiplier while the credit is spent", {mult(4, 5), lw(2, 8, 0x800), addiu(6, 6, 1),
                                                                 mflo(3), addu(7, 7, 2)}, kNop},
        {"a GTE read as the credit is given", {lw(2, 8, 0x800), addiu(4, 4, 1), mfc2(3, 9), addu(6, 6, 2)}, kNop},
        {"a GTE read with the credits spent", {addiu(4, 4, 1), mfc2(3, 9), addu(6, 6, 3), addiu(5, 5, 1)}, kNop},
        {"a load, its credit spent, then a GTE read", {lw(2, 8, 0x800), addiu(4, 4, 1), addiu(5, 5, 1), addiu(6, 6, 1),
                                                       addiu(7, 7, 1), addiu(14, 14, 1), mfc2(3, 9), addu(6, 6, 3),
                                                       addiu(15, 15, 1)}, kNop},
        {"a GTE read, then a load", {addiu(4, 4, 1), mfc2(3, 9), lw(2, 8, 0x800), addu(6, 6, 2)}, kNop},
        {"a GTE read, then a load a word behind", {addiu(4, 4, 1), mfc2(3, 9), addiu(5, 5, 1), lw(2, 8, 0x800),
                                                   addu(6, 6, 2)}, kNop},
        {"a GTE read, then a call", {addiu(4, 4, 1), mfc2(31, 9), jal(kCallee), kNop}, kNop},
        {"a GTE read into r0, then a read of another register", {addiu(4, 4, 1), mfc2(0, 9), mfc2(3, 10), addu(6, 6, 3)}, kNop},
        {"a GTE write of it while spent", {lw(2, 8, 0x800), addiu(4, 4, 1), addiu(5, 5, 1), mtc2(2, 9),
                                            addiu(6, 6, 1)}, kNop},
        {"a GTE command while spent", {lw(2, 8, 0x800), addiu(4, 4, 1), kGteCommand, addu(6, 6, 2)}, kNop},
        {"a GTE command as the credit is given", {lw(2, 8, 0x800), kGteCommand, addu(6, 6, 2), addiu(5, 5, 1)}, kNop},
        {"GTE commands back to back, then a read of the result", {addiu(4, 4, 1), kGteCommand, kGteCommand,
                                                                  mfc2(3, 25), addu(6, 6, 3)}, kNop},
        {"a GTE command a few words behind another", {kGteCommand, addiu(4, 4, 1), addiu(5, 5, 1), kGteCommand,
                                                      addu(6, 6, 2)}, kNop},
        {"a scratchpad store of it", {lw(2, 8, 0x800), addiu(4, 4, 1), sw(2, kScratch, 0x10), addiu(5, 5, 1)}, kNop},
        {"a scratchpad load behind it", {lw(2, 8, 0x800), addiu(4, 4, 1), lw(3, kScratch, 0x10), addu(6, 2, 3)}, kNop},
        {"an I/O load behind it", {lw(2, 8, 0x800), addiu(4, 4, 1), addiu(5, 5, 1), lw(3, kIo, 0), addu(6, 6, 2)}, kNop},
        {"a load of the scratchpad, then of RAM", {lw(3, kScratch, 0x10), addiu(4, 4, 1), lw(2, 8, 0x800),
                                                   addiu(5, 5, 1), addu(6, 2, 3)}, kNop},
        {"loads two words apart, a byte load last", {lw(2, 8, 0x800), addiu(4, 4, 1), addiu(5, 5, 1), lb(3, 8, 0x804),
                                                     addu(6, 6, 2), addiu(7, 7, 1)}, kNop},
    };
    // A device service falling due a few cycles in (or none), so that a charge meets it at every
    // word of a pass.
    for (uint32_t deadline = 0; deadline < 48; ++deadline)
    for (const Case& c : cases) {
        const std::string name = std::string(c.name) + ", deadline " + std::to_string(deadline);
        std::vector<uint32_t> loop = c.body;
        loop.push_back(addiu(1, 1, -1));
        loop.push_back(i_type(0x05, 1, 0, uint32_t(-int32_t(loop.size()) - 1)));
        loop.push_back(c.slot);
        CPUState after[2];
        uint64_t cycles[2] = {};
        const uint32_t stop = kLoop + 4 * uint32_t(loop.size());
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_dirty_quick_path = quick;
            for (size_t i = 0; i < loop.size(); ++i) put(kLoop + 4 * uint32_t(i), loop[i]);
            put(stop, 0);
            put(kLoop + 0x800, 7);
            put(kLoop + 0x804, 0x1234);
            put(kLoop + 0x810, kCallee);
            put(kCallee, addu(14, 14, 2));
            put(kCallee + 4, jr(31));
            put(kCallee + 8, addiu(15, 15, 1));
            dirty_ram_mark_executable_range(kLoop & 0x1FFFFFFFu, 0x1000);
            cpu.gpr[1] = 6;
            cpu.gpr[4] = 3;
            cpu.gpr[5] = 11;
            cpu.gpr[8] = kLoop;
            cpu.gpr[kScratch] = 0x1F800000u;
            cpu.gpr[kIo] = 0x1F801070u;
            const uint64_t c0 = psx_get_cycle_count();
            dirty_ram_irq_ambient_resync_after_restore();
            if (deadline) psx_next_service_cycle = psx_cycle_count + g_psx_cyc_batch + deadline;
            dispatch(kLoop, stop);
            cycles[quick] = psx_get_cycle_count() - c0;
            after[quick] = cpu;
            g_dirty_quick_path = 1;
        }
        EXPECT_EQ(after[1].gpr[1], 0u) << name << ": the loop ran out";
        EXPECT_EQ(cycles[1], cycles[0]) << name << ": cycles";
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << name << ": CPU record";
    }
}

// The quick path keeps a decoded entry per word of code. Each case changes code the way a program
// or the machine does, after the old words were run and decoded, and then runs the changed code: the
// quick path must run the words as they stand now, exactly as the general path does (the same CPU
// record and clock), and the result must be the one worked out here from the new words.
TEST_F(InterpQuick, ChangedCodeRunsAsItNowStandsAfterItsOldWordsWereDecoded) {
    constexpr uint32_t kB = 0x80032000u, kC = 0x80036000u, kCross = 0x80033FF8u, kMid = 0x80037000u;
    constexpr uint32_t kIsc = 0x10000u;  // SR: stores go to the instruction cache, not to RAM
    struct Case {
        const char* name;
        // Writes the code, runs it at least once so its words are decoded, changes it and runs again.
        void (*run)(InterpQuick& m);
        uint32_t r2;  // r2 afterwards, from the words as changed
    };
    static const Case cases[] = {
        {"a store into the block being run, ahead of the pc", [](InterpQuick& m) {
             // Each pass stores an ADDIU with the next immediate over a word further on and runs it.
             m.code(kB, {sw(6, 8, 8), addiu(6, 6, 1), addiu(2, 2, 0), addiu(1, 1, -1), i_type(5, 1, 0, uint32_t(-5)),
                         kNop, kNop});
             m.cpu.gpr[1] = 4;
             m.cpu.gpr[8] = kB;
             m.cpu.gpr[6] = addiu(2, 2, 10);
             m.dispatch(kB, kB + 24);
         }, 10 + 11 + 12 + 13},
        {"a store into a later block", [](InterpQuick& m) {
             m.code(kC, {addiu(2, 2, 1), kNop, kNop});
             m.dispatch(kC, kC + 8);
             m.code(kB, {sw(6, 9, 0), j(kC), kNop});
             m.cpu.gpr[9] = kC;
             m.cpu.gpr[6] = addiu(2, 2, 100);
             m.dispatch(kB, kC + 8);
         }, 1 + 100},
        {"a DMA write into code", [](InterpQuick& m) {
             m.code(kC, {addiu(2, 2, 1), addiu(2, 2, 2), kNop});
             m.dispatch(kC, kC + 8);
             m.code(kC + 4, {addiu(2, 2, 40)});  // what a DMA into RAM does: the words, then the range noted
             m.dispatch(kC, kC + 8);
         }, 3 + 41},
        {"a write into code that no hook sees", [](InterpQuick& m) {
             m.code(kC, {addiu(2, 2, 1), addiu(2, 2, 2), kNop});
             m.dispatch(kC, kC + 8);
             m.put(kC, addiu(2, 2, 50));
             m.dispatch(kC, kC + 8);
         }, 3 + 52},
        {"an instruction-cache isolate write leaves the code as it was", [](InterpQuick& m) {
             m.code(kC, {addiu(2, 2, 1), kNop, kNop});
             m.dispatch(kC, kC + 8);
             m.code(kB, {mtc0(7, PSX_COP0_SR), sw(6, 9, 0), mtc0(0, PSX_COP0_SR), j(kC), kNop});
             m.cpu.gpr[7] = kIsc;
             m.cpu.gpr[9] = kC;
             m.cpu.gpr[6] = addiu(2, 2, 100);
             m.dispatch(kB, kC + 8);
             EXPECT_EQ(m.word(kC), addiu(2, 2, 1));
         }, 1 + 1},
        {"a branch whose delay slot is in the next page", [](InterpQuick& m) {
             // beq at the page's last word, its slot the next page's first, the target past a skipped word.
             m.code(kCross, {addiu(3, 3, 1), beq(0, 0, 2), addiu(2, 2, 1), addiu(2, 2, 1000), kNop});
             m.dispatch(kCross, kCross + 16);
             m.code(kCross + 8, {addiu(2, 2, 7)});
             m.dispatch(kCross, kCross + 16);
             m.put(kCross + 8, addiu(2, 2, 20));  // no hook sees this one
             m.dispatch(kCross, kCross + 16);
         }, 1 + 7 + 20},
        {"a branch rewritten into other transfers", [](InterpQuick& m) {
             // The word at kC + 4 changes between runs into branches of other conditions and offsets and
             // a jump; the last one's target is the block's stop.
             m.code(kC, {addiu(2, 2, 1), beq(0, 0, 2), kNop, addiu(2, 2, 10), addiu(2, 2, 100), addiu(2, 2, 1000),
                         kNop, kNop});
             m.dispatch(kC, kC + 24);                       // taken to kC + 16: 1101
             m.put(kC + 4, i_type(5, 0, 0, 2));             // BNE, not taken: 1111
             m.dispatch(kC, kC + 24);
             m.put(kC + 4, i_type(1, 0, 1, 3));             // BGEZ r0, taken to kC + 20: 1001
             m.dispatch(kC, kC + 24);
             m.put(kC + 4, i_type(1, 0, 0, 3));             // BLTZ r0, not taken: 1111
             m.dispatch(kC, kC + 24);
             m.put(kC + 4, j(kC + 16));                     // 1101
             m.dispatch(kC, kC + 24);
             m.put(kC + 4, beq(0, 0, 4));                   // taken to the stop: 1
             m.dispatch(kC, kC + 24);
             EXPECT_EQ(m.cpu.pc, kC + 24);
         }, 1101 + 1111 + 1001 + 1111 + 1101 + 1},
        {"a straight run over a page end", [](InterpQuick& m) {
             m.code(kCross, {addiu(2, 2, 1), addiu(2, 2, 2), addiu(2, 2, 4), kNop});
             m.dispatch(kCross, kCross + 12);
             m.put(kCross + 8, addiu(2, 2, 8));
             m.dispatch(kCross, kCross + 12);
         }, 7 + 11},
        {"a jump into the middle of a decoded block", [](InterpQuick& m) {
             m.code(kMid, {addiu(2, 2, 1), addiu(2, 2, 2), addiu(2, 2, 4), kNop});
             m.dispatch(kMid, kMid + 12);
             m.dispatch(kMid + 4, kMid + 12);
             m.code(kB, {jr(9), kNop});
             m.cpu.gpr[9] = kMid + 8;
             m.dispatch(kB, kMid + 12);
         }, 7 + 6 + 4},
        {"the same physical words through another segment", [](InterpQuick& m) {
             // Run at KSEG0, changed through KSEG1, run at the RAM mirror in KUSEG.
             m.code(kC, {addiu(2, 2, 1), kNop, kNop});
             m.dispatch(kC, kC + 8);
             m.code(kB, {sw(6, 9, 0), j(kB + 12), kNop, kNop});
             m.cpu.gpr[9] = kC + 0x20000000u;
             m.cpu.gpr[6] = addiu(2, 2, 30);
             m.dispatch(kB, kB + 12);
             m.dispatch((kC & 0x1FFFFFFFu) + 0x200000u, (kC & 0x1FFFFFFFu) + 0x200008u);
         }, 1 + 30},
        {"new code after the tracking generation moved on", [](InterpQuick& m) {
             m.code(kC, {addiu(2, 2, 1), kNop, kNop});
             m.dispatch(kC, kC + 8);
             const uint32_t gen = g_dirty_ram_code_gen;
             dirty_ram_tracker_reset();
             EXPECT_NE(g_dirty_ram_code_gen, gen);
             m.code(kC, {addiu(2, 2, 5), kNop, kNop});
             m.dispatch(kC, kC + 8);
         }, 1 + 5},
    };
    for (const Case& c : cases) {
        CPUState after[2];
        uint64_t cycles[2];
        uint32_t exec_bits[2];
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_dirty_quick_path = quick;
            const uint64_t c0 = psx_get_cycle_count();
            c.run(*this);
            cycles[quick] = psx_get_cycle_count() - c0;
            after[quick] = cpu;
            // The executed words of all RAM, their pages and the pages whose stores are noted.
            exec_bits[quick] = fnv(g_dirty_ram_exec_pc_bitmap, DIRTY_RAM_WORD_BITMAP_WORDS,
                                   fnv(g_dirty_ram_exec_page_bitmap, DIRTY_RAM_PAGE_WORDS,
                                       fnv(reinterpret_cast<const uint32_t*>(g_code_change_note_map), DIRTY_RAM_PAGES / 4)));
            g_dirty_quick_path = 1;
            EXPECT_EQ(cpu.gpr[2], c.r2) << c.name << (quick ? " (quick path)" : " (general path)");
        }
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << c.name << ": CPU record";
        EXPECT_EQ(cycles[1], cycles[0]) << c.name << ": cycles";
        EXPECT_EQ(exec_bits[1], exec_bits[0]) << c.name << ": executed-word bits";
    }
}

// A dropped or never-decoded entry holds the word 0xFFFFFFFF, so a word that really is 0xFFFFFFFF (a
// reserved instruction) must still raise its exception where it stands: on a page the quick path
// never decoded, and on one it did whose word was then changed, with or without a hook seeing it.
// The dispatched block ends at the vector.
TEST_F(InterpQuick, ARealAllOnesWordRaisesItsExceptionAsTheGeneralPathRaisesIt) {
    constexpr uint32_t kAllOnes = 0xFFFFFFFFu, kVector = 0x80000080u, kStop = 0x80000100u;  // a stop never reached
    constexpr uint32_t kFresh = 0x8003A000u, kOld = 0x8003C000u, kCross = 0x8003DFF8u;
    struct Case {
        const char* name;
        void (*run)(InterpQuick& m);
        uint32_t r2, epc;  // r2 afterwards and where the exception was taken
    };
    static const Case cases[] = {
        {"on a page never decoded", [](InterpQuick& m) {
             m.code(kFresh, {addiu(2, 2, 1), addiu(2, 2, 2), kAllOnes, addiu(2, 2, 100), kNop});
             m.dispatch(kFresh, kStop);
         }, 3, kFresh + 8},
        {"at a never-decoded page's first word, reached by a jump", [](InterpQuick& m) {
             m.code(kFresh + 0x1000, {kAllOnes, addiu(2, 2, 100), kNop});
             m.code(kOld, {addiu(2, 2, 1), j(kFresh + 0x1000), kNop});
             m.dispatch(kOld, kStop);
         }, 1, kFresh + 0x1000},
        {"in a taken branch's slot on a page never decoded", [](InterpQuick& m) {
             m.code(kFresh, {addiu(2, 2, 1), beq(0, 0, 2), kAllOnes, addiu(2, 2, 100), kNop});
             m.dispatch(kFresh, kStop);
         }, 1, kFresh + 4},
        {"over a decoded word changed by a write no hook sees", [](InterpQuick& m) {
             m.code(kOld, {addiu(2, 2, 1), addiu(2, 2, 2), addiu(2, 2, 4), kNop});
             m.dispatch(kOld, kOld + 12);
             m.put(kOld + 4, kAllOnes);
             m.dispatch(kOld, kStop);
         }, 7 + 1, kOld + 4},
        {"over a decoded word changed by a noted write", [](InterpQuick& m) {
             m.code(kOld, {addiu(2, 2, 1), addiu(2, 2, 2), addiu(2, 2, 4), kNop});
             m.dispatch(kOld, kOld + 12);
             m.code(kOld + 8, {kAllOnes});
             m.dispatch(kOld, kStop);
         }, 7 + 3, kOld + 8},
        {"over a decoded word changed by the run's own store", [](InterpQuick& m) {
             // The first pass runs the loop's words; the second stores all ones over the last ADDIU.
             m.code(kOld, {addiu(2, 2, 1), sw(6, 8, 12), addiu(1, 1, -1), addiu(2, 2, 10), i_type(5, 1, 0, uint32_t(-5)),
                           kNop, kNop});
             m.cpu.gpr[1] = 2;
             m.cpu.gpr[8] = kOld;
             m.cpu.gpr[6] = addiu(2, 2, 10);
             m.dispatch(kOld, kOld + 24);
             m.cpu.gpr[1] = 2;
             m.cpu.gpr[6] = kAllOnes;
             m.dispatch(kOld, kStop);
         }, 22 + 1, kOld + 12},
        {"over a decoded slot in the next page", [](InterpQuick& m) {
             m.code(kCross, {addiu(2, 2, 1), beq(0, 0, 2), addiu(2, 2, 2), addiu(2, 2, 100), kNop});
             m.dispatch(kCross, kCross + 16);
             m.put(kCross + 8, kAllOnes);
             m.dispatch(kCross, kStop);
         }, 3 + 1, kCross + 4},
    };
    for (const Case& c : cases) {
        CPUState after[2];
        uint64_t cycles[2];
        uint32_t exec_bits[2], memory[2];
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_dirty_quick_path = quick;
            cpu.cop0[PSX_COP0_SR] = 0x401u;
            const uint64_t c0 = psx_get_cycle_count();
            c.run(*this);
            cycles[quick] = psx_get_cycle_count() - c0;
            after[quick] = cpu;
            exec_bits[quick] = fnv(g_dirty_ram_exec_pc_bitmap, DIRTY_RAM_WORD_BITMAP_WORDS,
                                   fnv(g_dirty_ram_exec_page_bitmap, DIRTY_RAM_PAGE_WORDS));
            memory[quick] = fnv(reinterpret_cast<const uint32_t*>(g_psx_ram) + 0x30000 / 4, 0x10000 / 4);
            g_dirty_quick_path = 1;
            const std::string path = quick ? " (quick path)" : " (general path)";
            EXPECT_EQ(cpu.gpr[2], c.r2) << c.name << path;
            EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], c.epc) << c.name << path;
            EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x7Cu, 10u << 2) << c.name << path << ": a reserved instruction";
            EXPECT_EQ(cpu.pc, kVector) << c.name << path;
        }
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << c.name << ": CPU record";
        EXPECT_EQ(cycles[1], cycles[0]) << c.name << ": cycles";
        EXPECT_EQ(exec_bits[1], exec_bits[0]) << c.name << ": executed-word bits";
        EXPECT_EQ(memory[1], memory[0]) << c.name << ": RAM";
    }
}

// ALU words whose result goes to r0 leave r0 0 for the words behind them to read, on both paths: in
// a straight run, in a loop whose passes repeat, and as a branch's slot. r3 sums what r0 reads.
TEST_F(InterpQuick, AluResultsIntoR0LeaveItZero) {
    constexpr uint32_t kAt = 0x80034000u;
    // Each word writes r0 (with r1 = 5, r2 = 9); each is followed by an ADDU that adds r0 into r3.
    static const uint32_t into_r0[] = {
        addiu(0, 1, 5), i_type(0x0D, 2, 0, 0x70), lui(0, 0x1234), i_type(0x0A, 1, 0, 100), i_type(0x0E, 1, 0, 3),
        r_type(1, 2, 0, 0, 0x21), r_type(1, 2, 0, 0, 0x25), r_type(1, 2, 0, 0, 0x27), r_type(1, 2, 0, 0, 0x2B),
        r_type(0, 2, 0, 4, 0x00), r_type(0, 2, 0, 1, 0x03), r_type(1, 2, 0, 0, 0x04), r_type(1, 2, 0, 0, 0x23),
    };
    struct Case {
        const char* name;
        void (*run)(InterpQuick& m, const std::vector<uint32_t>& body);
    };
    static const Case cases[] = {
        {"a straight run", [](InterpQuick& m, const std::vector<uint32_t>& body) {
             m.code(kAt, body);
             m.dispatch(kAt, kAt + 4 * uint32_t(body.size()));
         }},
        {"a loop run again and again", [](InterpQuick& m, const std::vector<uint32_t>& body) {
             std::vector<uint32_t> loop = body;
             loop.push_back(addiu(4, 4, -1));
             loop.push_back(i_type(5, 4, 0, uint32_t(-int32_t(loop.size()) - 1)));  // BNE r4, r0 back
             loop.push_back(kNop);
             m.cpu.gpr[4] = 40;
             m.code(kAt, loop);
             m.dispatch(kAt, kAt + 4 * uint32_t(loop.size()));
         }},
        {"a branch's slot", [](InterpQuick& m, const std::vector<uint32_t>& body) {
             // beq r0, r0 over a word into the ADDU; its slot writes r0.
             m.code(kAt, {beq(0, 0, 2), body[0], addiu(3, 3, 1000), body[1], kNop});
             m.dispatch(kAt, kAt + 16);
         }},
    };
    std::vector<uint32_t> body;
    for (uint32_t w : into_r0) {
        body.push_back(w);
        body.push_back(addu(3, 3, 0));
    }
    for (const Case& c : cases) {
        CPUState after[2];
        uint64_t cycles[2];
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_dirty_quick_path = quick;
            cpu.gpr[1] = 5;
            cpu.gpr[2] = 9;
            cpu.gpr[3] = 0;
            const uint64_t c0 = psx_get_cycle_count();
            c.run(*this, body);
            cycles[quick] = psx_get_cycle_count() - c0;
            after[quick] = cpu;
            g_dirty_quick_path = 1;
            EXPECT_EQ(cpu.gpr[0], 0u) << c.name << (quick ? " (quick path)" : " (general path)");
            EXPECT_EQ(cpu.gpr[3], 0u) << c.name << (quick ? " (quick path)" : " (general path)");
        }
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << c.name << ": CPU record";
        EXPECT_EQ(cycles[1], cycles[0]) << c.name << ": cycles";
    }
}

// The quick path decides once per decoded word whether it may be a listed site, and leaves such words
// to the general path, which re-decides them. Each case runs code so that its words are decoded, then
// changes the sites (a list replaced in the same bitmap, a site at another address of the same word,
// the opcode set, a change made by a store the run itself makes) and runs again: the rewritten words
// must be the ones listed now, on both paths alike.
namespace sites {
uint64_t bits[kInterpSiteSpan / 4 / 64];
uint32_t rewrites = 0;
constexpr uint32_t kAddOne = addiu(2, 2, 1), kTimes = addiu(2, 2, 1000);
// ADDIU r2, r2, 1 at a site adds 1000; SLTI r3 at a site gives 7.
uint32_t rewrite(CPUState*, uint32_t, uint32_t insn) {
    rewrites += 1;
    if (insn == kAddOne) return kTimes;
    if (insn >> 26 == 0x0A && ((insn >> 16) & 31) == 3) return ori(3, 0, 7);
    return insn;
}
void mark(uint32_t addr) {
    const uint32_t p = addr & (kInterpSiteSpan - 4u);
    bits[p >> 8] |= uint64_t(1) << ((p >> 2) & 63u);
}
// The sites from scratch in the same bitmap, as the widescreen engine lists them.
void list(std::initializer_list<uint32_t> addrs, uint64_t ops = 0) {
    std::memset(bits, 0, sizeof bits);
    for (uint32_t a : addrs) mark(a);
    const bool on = addrs.size() || ops;
    g_interp_site_ops = 0;
    g_interp_site_rewrite = on ? rewrite : nullptr;
    g_interp_site_bits = on ? bits : nullptr;
    g_interp_site_ops = ops;
}
// A word store that also lists the code word whose address it stores (the run's own store changes
// the sites).
void listing_store(uint32_t addr, uint32_t value) {
    psx_write_word(addr, value);
    list({value});
}
// Code at `at` whose word store to `to` lists the word two on, unchanged since it was decoded: run
// once as it stands, then with the listing store, the run must not go on as decoded. (A block's
// first word runs on the general path.)
void run_listing_store(InterpQuick& m, uint32_t at, uint32_t to) {
    m.code(at, {kNop, sw(6, 8, 0), kAddOne, kAddOne, kNop, kNop});
    m.cpu.gpr[8] = to;
    m.cpu.gpr[6] = at + 12;
    m.dispatch(at, at + 20);
    m.cpu.write_word = listing_store;
    m.dispatch(at, at + 20);
    m.cpu.write_word = psx_write_word;
}
}  // namespace sites

TEST_F(InterpQuick, ChangedSitesAreDecidedAgainForWordsAlreadyDecoded) {
    using sites::kAddOne;
    constexpr uint32_t kB = 0x80032000u, kCross = 0x80033FF8u;
    struct Case {
        const char* name;
        void (*run)(InterpQuick& m);
        uint32_t r2, r3;
    };
    static const Case cases[] = {
        {"a word listed after it was decoded", [](InterpQuick& m) {
             m.code(kB, {kAddOne, kAddOne, kAddOne, kNop, kNop});
             m.dispatch(kB, kB + 16);
             sites::list({kB + 4});
             m.dispatch(kB, kB + 16);
         }, 3 + 1 + 1000 + 1, 0},
        {"a list replaced in the same bitmap", [](InterpQuick& m) {
             m.code(kB, {kAddOne, kAddOne, kAddOne, kNop, kNop});
             sites::list({kB});
             m.dispatch(kB, kB + 16);
             sites::list({kB + 8});
             m.dispatch(kB, kB + 16);
             sites::list({});
             m.dispatch(kB, kB + 16);
         }, 1000 + 1 + 1 + 1 + 1 + 1000 + 3, 0},
        {"a site listed through the RAM mirror", [](InterpQuick& m) {
             // The words run at KSEG0, the site is listed at the 2 MiB mirror, then run there.
             m.code(kB, {kAddOne, kAddOne, kNop, kNop});
             m.dispatch(kB, kB + 12);
             sites::list({kB + 0x200004u});
             m.dispatch(kB, kB + 12);
             m.dispatch(kB + 0x200000u, kB + 0x20000Cu);
         }, 2 + 2 + 1 + 1000, 0},
        {"an opcode set that takes every SLTI", [](InterpQuick& m) {
             m.code(kB, {i_type(0x0A, 0, 3, 5), kAddOne, kNop, kNop});
             m.dispatch(kB, kB + 12);
             sites::list({}, uint64_t(1) << 0x0A);
             m.dispatch(kB, kB + 12);
         }, 2, 7},
        {"a branch and its delay slot in the next page", [](InterpQuick& m) {
             m.code(kCross, {kAddOne, beq(0, 0, 2), kAddOne, kAddOne, kNop, kNop});
             m.dispatch(kCross, kCross + 16);
             sites::list({kCross + 8});
             m.dispatch(kCross, kCross + 16);
         }, 2 + 1 + 1000, 0},
        {"sites changed by a store of the running code", [](InterpQuick& m) {
             sites::run_listing_store(m, kB, kB + 0x800u);
         }, 2 + 1 + 1000, 0},
        // Outside the code's page the store clears no executed word, so only the changed sites can
        // stop the straight words behind it.
        {"sites changed by a store into a page of data", [](InterpQuick& m) {
             sites::run_listing_store(m, kB, kB + 0x4000u);
         }, 2 + 1 + 1000, 0},
    };
    for (const Case& c : cases) {
        CPUState after[2];
        uint64_t cycles[2];
        uint32_t rewrites[2];
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            sites::list({});
            sites::rewrites = 0;
            g_dirty_quick_path = quick;
            const uint64_t c0 = psx_get_cycle_count();
            c.run(*this);
            cycles[quick] = psx_get_cycle_count() - c0;
            rewrites[quick] = sites::rewrites;
            after[quick] = cpu;
            g_dirty_quick_path = 1;
            sites::list({});
            EXPECT_EQ(cpu.gpr[2], c.r2) << c.name << (quick ? " (quick path)" : " (general path)");
            EXPECT_EQ(cpu.gpr[3], c.r3) << c.name << (quick ? " (quick path)" : " (general path)");
        }
        EXPECT_EQ(rewrites[1], rewrites[0]) << c.name << ": words re-decided";
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << c.name << ": CPU record";
        EXPECT_EQ(cycles[1], cycles[0]) << c.name << ": cycles";
    }
}

}  // namespace

// Calls from interpreted code: one into changed code goes on there inside the run (the callee's
// work done, its return back to the caller); one the call path must hand to the dispatcher (into the
// kernel area, which is no local target) still leaves through it. Both ways must give the same
// record and clock.
TEST_F(InterpQuick, CallsGoWhereTheCallPathSendsThem) {
    constexpr uint32_t kCaller = 0x80032000u, kCallee = 0x80036000u, kKernel = 0x80001000u;
    struct Case {
        const char* name;
        uint32_t target;
        uint32_t call;  // the calling instruction
        uint32_t link;  // the register the callee returns through
        bool leaves;    // the call path dispatches the call elsewhere
    };
    const Case cases[] = {
        {"JAL into changed code", kCallee, jal(kCallee), 31, false},
        {"JALR into changed code", kCallee, jalr(31, 9), 31, false},
        {"JALR linking another register", kCallee, jalr(5, 9), 5, false},
        {"JAL into the kernel area", kKernel, jal(kKernel), 31, true},
    };
    for (const Case& c : cases) {
        CPUState after[2];
        uint64_t cycles[2];
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_dirty_quick_path = quick;
            g_nl_exit_code = 0;
            code(c.target, {addiu(2, 2, 5), jr(c.link), kNop});
            code(kCaller, {addiu(2, 2, 1), c.call, kNop, addiu(2, 2, 10), kNop});
            cpu.gpr[9] = c.target;
            const uint64_t c0 = psx_get_cycle_count();
            dispatch(kCaller, kCaller + 16);
            cycles[quick] = psx_get_cycle_count() - c0;
            after[quick] = cpu;
            g_dirty_quick_path = 1;
            const char* way = quick ? " (quick path)" : " (general path)";
            EXPECT_EQ(g_nl_exit_code != 0, c.leaves) << c.name << way;
            EXPECT_EQ(cpu.gpr[c.link], kCaller + 12) << c.name << way;
            if (!c.leaves) {
                EXPECT_EQ(cpu.gpr[2], 16u) << c.name << way;
            }
        }
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << c.name << ": CPU record";
        EXPECT_EQ(cycles[1], cycles[0]) << c.name << ": cycles";
    }
}

namespace {

// A word store that, at its `clean_at`th call, takes the page at kCleanedPage out of dirty RAM, as
// a loader restoring the tracker's pages does.
constexpr uint32_t kCleanedPage = 0x80036000u;
uint32_t s_cleaning_stores = 0, s_clean_at = 0;
bool s_cleaned_page_in_text = false;  // the page then stands in the game's translated text
void cleaning_store(uint32_t addr, uint32_t value) {
    psx_write_word(addr, value);
    if (++s_cleaning_stores != s_clean_at) return;
    std::vector<uint32_t> words(dirty_ram_get_bitmap_word_count());
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = dirty_ram_get_bitmap_word(i);
    const uint32_t page = (kCleanedPage & 0x1FFFFFFFu) >> 12;
    words[page >> 5] &= ~(1u << (page & 31));
    dirty_ram_set_bitmap_words(words.data(), uint32_t(words.size()));
}

}  // namespace

// The game's text as the dispatcher asks for it: the cleaned page alone, while a test says so.
extern "C" int psx_game_address_in_text(uint32_t addr) {
    return s_cleaned_page_in_text && ((addr ^ kCleanedPage) & 0x1FFFF000u) == 0;
}

// Jumps, or calls and their returns, back and forth between two pages of changed code inside one
// run, the second page (within the game's text) taken out of dirty RAM by a store's call out after
// some passes: from then on the transfer into it leaves the run and the dispatcher's block as on the
// general path, however many passes found it dirty before. Both ways must give the same record,
// clock and passes.
TEST_F(InterpQuick, ATransferIntoAPageNoLongerDirtyLeavesTheRunThere) {
    constexpr uint32_t kHome = 0x80032000u, kAway = kCleanedPage, kStop = kHome + 0x40;
    struct Case {
        std::string name;
        uint32_t away, back;  // the transfer into the page and the one out of it
        uint32_t clean_at;    // the store that cleans the page (0: none)
    };
    std::vector<Case> cases;
    for (uint32_t k : {0u, 1u, 2u, 5u}) {
        const std::string at = ", cleaned at store " + std::to_string(k);
        cases.push_back({"jumps" + at, j(kAway), j(kHome + 0x1C), k});
        cases.push_back({"calls" + at, jal(kAway), jr(31), k});
    }
    for (const Case& c : cases) {
        const std::string& name = c.name;
        CPUState after[2];
        uint64_t cycles[2];
        uint32_t stores[2];
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_dirty_quick_path = quick;
            g_nl_exit_code = 0;
            s_cleaning_stores = 0;
            s_clean_at = c.clean_at;
            s_cleaned_page_in_text = true;
            // r1 counts the passes down; each stores, counts in r2, and goes away and back (r3).
            code(kHome, {addiu(1, 1, -1), i_type(0x04, 1, 0, 14), kNop, sw(2, 8, 0), addiu(2, 2, 1), c.away, kNop,
                         j(kHome), kNop});
            put(kStop, kNop);
            code(kAway, {addiu(3, 3, 1), addiu(3, 3, 1), c.back, kNop});
            cpu.gpr[1] = 8;
            cpu.gpr[8] = kHome + 0x800;
            cpu.write_word = cleaning_store;
            psx_modes_changed();
            const uint64_t c0 = psx_get_cycle_count();
            dispatch(kHome, kStop);
            cycles[quick] = psx_get_cycle_count() - c0;
            after[quick] = cpu;
            stores[quick] = s_cleaning_stores;
            s_cleaned_page_in_text = false;
            cpu.write_word = psx_write_word;
            psx_modes_changed();
            g_dirty_quick_path = 1;
        }
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0)
            << name << ": CPU record (r2 " << after[1].gpr[2] << " / " << after[0].gpr[2] << ", r3 " << after[1].gpr[3]
            << " / " << after[0].gpr[3] << ")";
        EXPECT_EQ(cycles[1], cycles[0]) << name << ": cycles";
        EXPECT_EQ(stores[1], stores[0]) << name << ": stores";
    }
}

// An instruction whose destination is also its source (or a load whose base is its target) reads
// the register before it writes it. Each case runs one instruction on both paths; the result is the
// one the processor's rule gives, worked out here from the starting values.
TEST_F(InterpQuick, AnInstructionNamingOneRegisterTwiceReadsItBeforeWritingIt) {
    constexpr uint32_t kB = 0x80032000u, kData = 0x80034000u;
    constexpr uint32_t kR = 5;
    struct Case {
        const char* name;
        uint32_t insn;
        uint32_t start;  // r5 before
        uint32_t r5, lo, hi;  // after (lo and hi where the instruction sets them)
    };
    const uint32_t v = 0x80000013u;
    const Case cases[] = {
        {"addu r5, r5, r5", addu(kR, kR, kR), v, v + v, 0, 0},
        {"subu r5, r5, r5", r_type(kR, kR, kR, 0, 0x23), v, 0, 0, 0},
        {"sllv r5, r5, r5 (by its own low five bits, 19)", r_type(kR, kR, kR, 0, 0x04), v, v << 19, 0, 0},
        {"srav r5, r5, r5", r_type(kR, kR, kR, 0, 0x07), v, 0xFFFFF000u, 0, 0},
        {"slt r5, r5, r5", r_type(kR, kR, kR, 0, 0x2A), v, 0, 0, 0},
        {"nor r5, r5, r5", r_type(kR, kR, kR, 0, 0x27), v, ~v, 0, 0},
        {"addiu r5, r5, -0x14", addiu(kR, kR, -0x14), v, v - 0x14, 0, 0},
        {"sltiu r5, r5, -1 (as unsigned, 0xFFFFFFFF)", i_type(0x0B, kR, kR, 0xFFFF), v, 1, 0, 0},
        {"lw r5, 8(r5)", lw(kR, kR, 8), kData, 0xCAFEF00Du, 0, 0},
        {"lbu r5, 9(r5)", i_type(0x24, kR, kR, 9), kData, 0xF0u, 0, 0},
        {"lh r5, 10(r5)", i_type(0x21, kR, kR, 10), kData, 0xFFFFCAFEu, 0, 0},
        // (-0x7FFFFFED)^2 = 0x3FFFFFED_00000169
        {"mult r5, r5", r_type(kR, kR, 0, 0, 0x18), v, v, 0x00000169u, 0x3FFFFFEDu},
        {"divu r5, r5", r_type(kR, kR, 0, 0, 0x1B), v, v, 1, 0},
    };
    for (const Case& c : cases) {
        CPUState after[2];
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_dirty_quick_path = quick;
            code(kB, {c.insn, addiu(3, 3, 1), kNop});
            put(kData + 8, 0xCAFEF00Du);
            cpu.gpr[kR] = c.start;
            cpu.lo = cpu.hi = 0;
            ASSERT_TRUE(dirty_ram_dispatch(&cpu, kB, kB + 8)) << c.name;
            after[quick] = cpu;
            g_dirty_quick_path = 1;
            const char* path = quick ? " (quick path)" : " (general path)";
            EXPECT_EQ(cpu.gpr[kR], c.r5) << c.name << path;
            EXPECT_EQ(cpu.lo, c.lo) << c.name << path;
            EXPECT_EQ(cpu.hi, c.hi) << c.name << path;
        }
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << c.name << ": CPU record";
    }
}

// A transfer and its delay slot are noted executed together where their bits share a bitmap word.
// Each case puts a loop's branch elsewhere in a row of 32 words: at its end (the slot's bit in the
// next row), at a page end (the slot in the next page), within it. The loop's store into its own page
// clears the page's bits on every pass, so that each pass notes its words again behind it: both paths
// must leave the words after the store, and only those, executed, with the same cycles.
TEST_F(InterpQuick, ATransferAndItsSlotAreNotedWhereverTheirBitsFall) {
    struct Case {
        const char* name;
        uint32_t branch;  // the branch's address
    };
    const Case cases[] = {
        {"the branch at a row's end", 0x8003207Cu},
        {"the branch at a page's end", 0x80032FFCu},
        {"the branch within a row", 0x80032040u},
    };
    for (const Case& c : cases) {
        const uint32_t start = c.branch - 8, stop = c.branch + 8;
        uint32_t rows[2][4] = {};
        uint64_t cycles[2] = {};
        CPUState after[2];
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_dirty_quick_path = quick;
            // r1 counts down; the slot counts the passes in r2.
            code(start, {sw(0, 8, 0), addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-3)), addiu(2, 2, 1), kNop});
            cpu.gpr[1] = 5;
            cpu.gpr[8] = (start & ~0xFFFu) + 0x800;
            const uint64_t c0 = psx_get_cycle_count();
            ASSERT_TRUE(dirty_ram_dispatch(&cpu, start, stop)) << c.name;
            cycles[quick] = psx_get_cycle_count() - c0;
            after[quick] = cpu;
            std::memcpy(rows[quick], g_dirty_ram_exec_pc_bitmap + (((start & 0x1FFFFFFFu) >> 7) & ~1u), sizeof rows[quick]);
            g_dirty_quick_path = 1;
            EXPECT_EQ(cpu.gpr[2], 5u) << c.name;
            // The words after the last store executed; the store's own bit was cleared by it.
            for (uint32_t a = start; a <= stop; a += 4) {
                const uint32_t w = (a & 0x1FFFFFFFu) >> 2;
                const bool set = (g_dirty_ram_exec_pc_bitmap[w >> 5] >> (w & 31)) & 1u;
                EXPECT_EQ(set, a > start && a < stop) << c.name << (quick ? " (quick path)" : " (general path)")
                                                      << " word " << std::hex << a;
            }
        }
        EXPECT_EQ(cycles[1], cycles[0]) << c.name << ": cycles";
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << c.name << ": CPU record";
        EXPECT_EQ(std::memcmp(rows[0], rows[1], sizeof rows[0]), 0) << c.name << ": executed-word bits";
    }
}

// Words whose executed bits a run has seen set are passed over by the notes that follow, until a
// store into their page clears the bits: the words behind it must be noted again. Each block runs
// twice, the second time (the one compared) over the bits the first one left set behind its store.
TEST_F(InterpQuick, WordsSeenNotedAreNotedAgainBehindAStoreIntoTheirPage) {
    struct Case {
        const char* name;
        uint32_t start;
        std::vector<uint32_t> words;  // from start, then the stop
    };
    const Case cases[] = {
        {"a straight run", 0x80032040u,
         {addiu(3, 3, 1), sw(0, 8, 0), addiu(4, 4, 1), addiu(5, 5, 1), addiu(6, 6, 1), addiu(7, 7, 1)}},
        {"a store at a row's end", 0x80032070u,
         {addiu(3, 3, 1), addiu(4, 4, 1), addiu(5, 5, 1), sw(0, 8, 0), addiu(6, 6, 1), addiu(7, 7, 1)}},
        {"a loop storing into the page", 0x80032100u,
         {addiu(1, 1, -1), sw(0, 8, 0), i_type(0x05, 1, 0, uint32_t(-3)), kNop, addiu(4, 4, 1), addiu(5, 5, 1)}},
    };
    for (const Case& c : cases) {
        const uint32_t stop = c.start + 4 * uint32_t(c.words.size());
        uint32_t rows[2][64] = {};
        uint64_t cycles[2] = {};
        CPUState after[2];
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_dirty_quick_path = quick;
            code(c.start, c.words);
            put(stop, kNop);
            cpu.gpr[8] = (c.start & ~0xFFFu) + 0x800;
            // The first run leaves the words behind its store noted.
            cpu.gpr[1] = 4;
            ASSERT_TRUE(dirty_ram_dispatch(&cpu, c.start, stop)) << c.name;
            const uint64_t c0 = psx_get_cycle_count();
            cpu.gpr[1] = 4;
            ASSERT_TRUE(dirty_ram_dispatch(&cpu, c.start, stop)) << c.name;
            cycles[quick] = psx_get_cycle_count() - c0;
            after[quick] = cpu;
            std::memcpy(rows[quick], g_dirty_ram_exec_pc_bitmap + ((c.start & 0x1FFFF000u) >> 7), sizeof rows[quick]);
            g_dirty_quick_path = 1;
            // The words behind the last store ran after it cleared the page's bits.
            const uint32_t store = c.start + 4 * uint32_t(std::find(c.words.begin(), c.words.end(), sw(0, 8, 0)) - c.words.begin());
            for (uint32_t a = c.start; a < stop; a += 4) {
                const uint32_t w = (a & 0x1FFFFFFFu) >> 2;
                const bool set = (g_dirty_ram_exec_pc_bitmap[w >> 5] >> (w & 31)) & 1u;
                EXPECT_EQ(set, a > store) << c.name << (quick ? " (quick path)" : " (general path)") << " word " << std::hex << a;
            }
        }
        EXPECT_EQ(cycles[1], cycles[0]) << c.name << ": cycles";
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << c.name << ": CPU record";
        EXPECT_EQ(std::memcmp(rows[0], rows[1], sizeof rows[0]), 0) << c.name << ": executed-word bits";
    }
}

// The words a note finds already noted around a run's word, and passes over from then on, are those
// whose bits are set: in its row before it and up to the next row's end after it. Each case leaves
// one word's bit clear among set ones (the page's other words noted, as by an earlier run) where a
// run reaches it last: straight on across a row's end, or back behind the word it started at, in its
// row or the row before. Both paths must note that word, with the same cycles.
TEST_F(InterpQuick, ANoteFindsNotedOnlyTheWordsAroundItWhoseBitsAreSet) {
    struct Case {
        const char* name;
        uint32_t start, clear;  // where the run starts; the word whose bit is clear
        std::vector<uint32_t> words;  // from start, then the stop
    };
    const uint32_t add = addiu(3, 3, 1);
    // bne r1, r0 from `at` back to `to`, its slot counting r1 down.
    const auto back = [](uint32_t at, uint32_t to) { return i_type(0x05, 1, 0, uint32_t(int32_t(to - (at + 4)) / 4)); };
    const Case cases[] = {
        {"in the next row, straight on", 0x80032070u, 0x80032088u, {add, add, add, add, add, add, add, add, add, add}},
        {"behind the start in its row", 0x80032060u, 0x80032058u,
         {add, add, back(0x80032068u, 0x80032058u), addiu(1, 1, -1), add}},
        {"the last word of the row before", 0x80032084u, 0x8003207Cu,
         {add, back(0x80032088u, 0x8003207Cu), addiu(1, 1, -1), add}},
    };
    for (const Case& c : cases) {
        const uint32_t stop = c.start + 4 * uint32_t(c.words.size());
        uint32_t rows[2][32] = {};
        uint64_t cycles[2] = {};
        CPUState after[2];
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_dirty_quick_path = quick;
            code(c.start, c.words);
            put(stop, kNop);
            // Words behind the start run as the slot's loop comes back: the back words run their own.
            for (uint32_t a = c.clear; a < c.start; a += 4) put(a, add);
            uint32_t* const page = g_dirty_ram_exec_pc_bitmap + ((c.start & 0x1FFFF000u) >> 7);
            std::fill(page, page + 32, ~0u);
            const uint32_t w = (c.clear & 0x1FFFFFFFu) >> 2;
            g_dirty_ram_exec_pc_bitmap[w >> 5] &= ~(1u << (w & 31));
            cpu.gpr[1] = 1;
            const uint64_t c0 = psx_get_cycle_count();
            ASSERT_TRUE(dirty_ram_dispatch(&cpu, c.start, stop)) << c.name;
            cycles[quick] = psx_get_cycle_count() - c0;
            after[quick] = cpu;
            std::memcpy(rows[quick], page, sizeof rows[quick]);
            g_dirty_quick_path = 1;
            EXPECT_TRUE((g_dirty_ram_exec_pc_bitmap[w >> 5] >> (w & 31)) & 1u)
                << c.name << (quick ? " (quick path)" : " (general path)");
        }
        EXPECT_EQ(cycles[1], cycles[0]) << c.name << ": cycles";
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << c.name << ": CPU record";
        EXPECT_EQ(std::memcmp(rows[0], rows[1], sizeof rows[0]), 0) << c.name << ": executed-word bits";
    }
}

// A branch reached after its delay slot was noted on its own (the run entered at the slot, and came
// back through a jump in another page, which no loop takes) is noted itself: the words seen noted from
// its slot on do not include it. The cache model runs, so the transfers take the pair's road.
TEST_F(InterpQuick, ABranchReachedAfterItsSlotWasNotedIsNotedItself) {
    constexpr uint32_t kBranch = 0x80032400u, kFar = 0x80031100u, kStop = kBranch + 16;
    uint32_t rows[2][64] = {};
    uint64_t cycles[2] = {};
    CPUState after[2];
    for (int quick = 0; quick < 2; ++quick) {
        SetUp();
        g_psx_icache_active = 1;
        g_dirty_quick_path = quick;
        code(kBranch, {i_type(0x04, 0, 0, 3),                                   // beq r0, r0, to the stop
                       addiu(2, 2, 1),                                          // its slot
                       i_type(0x05, 1, 0, uint32_t(int32_t(kFar - (kBranch + 12)) / 4)),  // bne r1, r0, far back
                       kNop});
        put(kStop, kNop);
        code(kFar, {j(kBranch), kNop});
        // Every word runs once, filling the cache; a store into the branch's page then clears its bits.
        cpu.gpr[1] = 1;
        ASSERT_TRUE(dirty_ram_dispatch(&cpu, kBranch + 4, kStop));
        psx_write_word((kBranch & ~0xFFFu) + 0x800, 0);
        cpu.gpr[1] = 0;
        // From the slot, r1 clear: the words behind the branch are noted, the branch is not.
        ASSERT_TRUE(dirty_ram_dispatch(&cpu, kBranch + 4, kStop));
        // From the slot again, r1 set: far back, and forward to the branch.
        cpu.gpr[1] = 1;
        const uint64_t c0 = psx_get_cycle_count();
        ASSERT_TRUE(dirty_ram_dispatch(&cpu, kBranch + 4, kStop));
        cycles[quick] = psx_get_cycle_count() - c0;
        after[quick] = cpu;
        std::memcpy(rows[quick], g_dirty_ram_exec_pc_bitmap + ((kBranch & 0x1FFFF000u) >> 7), sizeof rows[quick]);
        g_dirty_quick_path = 1;
        const uint32_t w = (kBranch & 0x1FFFFFFFu) >> 2;
        EXPECT_TRUE((g_dirty_ram_exec_pc_bitmap[w >> 5] >> (w & 31)) & 1u) << (quick ? "quick path" : "general path");
    }
    EXPECT_EQ(cycles[1], cycles[0]);
    EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << "CPU record";
    EXPECT_EQ(std::memcmp(rows[0], rows[1], sizeof rows[0]), 0) << "executed-word bits";
}

namespace {

// A countdown that waits for an interrupt, with the idle skip on: every pass's pump takes the
// detector's note, which the quick path takes as a call without leaving its run, until the detector
// skips the passes left. Both paths must skip alike and leave the clock, the counts and the CPU
// record alike, whether the countdown is too short to skip or long enough to.
TEST_F(InterpQuick, AnIdleCountdownIsSkippedAsTheDispatcherSkipsIt) {
    constexpr uint32_t kLoop = 0x80034000u, kStop = kLoop + 12;
    struct Counts {
        IdleMarks moved;
        uint32_t fast_maintenance;
        bool operator==(const Counts&) const = default;
    };
    // The pollers' turn (a full check) falls `ahead` checks from the start: on the first pump, on
    // one among the notes, or past the end.
    for (const uint32_t passes : {2u, 5u, 400u, 20000u}) {
        for (const uint32_t ahead : {0u, 1u, 3u, 37u, 900u}) {
            Counts counts[2];
            CPUState after[2];
            for (int quick = 0; quick < 2; ++quick) {
                start_idle_run(quick);
                code(kLoop, {addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-2)), kNop, kNop});
                cpu.gpr[1] = passes;
                g_psx_irq_fast_maintenance = 3 * PSX_IRQ_POLLER_PERIOD - 1 - ahead;
                const IdleMarks start;
                dirty_ram_irq_ambient_resync_after_restore();
                dispatch(kLoop, kStop);
                counts[quick] = {start.moved(), g_psx_irq_fast_maintenance};
                after[quick] = cpu;
                end_idle_run();
                EXPECT_EQ(cpu.gpr[1], 0u) << passes << " passes";
            }
            const std::string where = std::to_string(passes) + " passes, the pollers " + std::to_string(ahead) + " ahead";
            const IdleMarks &f = counts[1].moved, &g = counts[0].moved;
            if (passes >= 400) {
                EXPECT_GT(f.skips, 0u) << where << ": the detector skipped";
            }
            EXPECT_TRUE(counts[1] == counts[0]) << where << ": cycles " << f.cycles << "/" << g.cycles << ", pumps " << f.pumps
                                                << "/" << g.pumps << ", checks " << f.checks << "/" << g.checks << ", skips "
                                                << f.skips << "/" << g.skips << ", maintenance "
                                                << counts[1].fast_maintenance << "/" << counts[0].fast_maintenance;
            EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << where << ": CPU record";
        }
    }
}

// A polling loop with three transfers a pass (two branches over a word, and the branch back), with
// the idle skip on: its notes go round three check points, so each starts the detector afresh,
// and the quick path keeps them until it writes back. The detector must then stand where the
// general path leaves it (asked by the notes taken behind either run), with the clock and every
// count alike; with a store in each pass, or a read of the interrupt status (an I/O access, a call
// out of the run) in it, as well. The loop runs to its end in one dispatch (the budget then ends the
// runs in its middle), or one dispatch a pass, each stopping at the branch back, where the next
// dispatch's first note asks the detector what the last one's kept notes left.
TEST_F(InterpQuick, APollingLoopsAlternatingNotesLeaveTheDetectorAsTheGeneralPath) {
    constexpr uint32_t kLoop = 0x80035000u;
    struct Counts {
        IdleMarks moved;
        uint32_t fast_maintenance, last_check_pc;
        uint64_t last_check_cycle;
        int answers[3];  // psx_idle_note_common behind the run at the loop's head and its branches' targets
        bool operator==(const Counts&) const = default;
    };
    const struct {
        const char* name;
        uint32_t word;
    } bodies[] = {{"nothing", kNop}, {"a store", sw(1, 8, 0x100)}, {"an I/O read", lw(5, 9, 0x1070)}};
    for (const auto& body : bodies) {
      for (const uint32_t fillers : {0u, 1u, 2u}) {  // words in the pass besides: the budget ends it at any transfer
        // Two branches over a word each, the body, the fillers, the branch back.
        std::vector<uint32_t> words = {addiu(1, 1, -1), i_type(0x04, 0, 0, 1), kNop, i_type(0x04, 0, 0, 1), kNop, body.word};
        for (uint32_t k = 0; k < fillers; ++k) words.push_back(addiu(6, 6, 1));
        const uint32_t kBack = kLoop + 4 * uint32_t(words.size());
        words.push_back(i_type(0x05, 1, 0, uint32_t(-int32_t(words.size()) - 1)));
        const uint32_t kStop = kLoop + 4 * uint32_t(words.size() + 1);
        words.insert(words.end(), {kNop, kNop, kNop});
        for (const int32_t passes : {3, 700, 9001, -1, -2, -7, -60}) {  // below 0: that many dispatches
            Counts counts[2];
            CPUState after[2];
            for (int quick = 0; quick < 2; ++quick) {
                start_idle_run(quick);
                code(kLoop, words);
                cpu.gpr[1] = passes > 0 ? uint32_t(passes) : uint32_t(100 - passes);
                cpu.gpr[8] = 0x80036000u;
                cpu.gpr[9] = 0x1F800000u;
                const IdleMarks start;
                dirty_ram_irq_ambient_resync_after_restore();
                if (passes > 0) {
                    dispatch(kLoop, kStop);
                } else {
                    dispatch(kLoop, kBack);
                    for (int32_t k = 1; k < -passes; ++k) dispatch(kBack, kBack);
                }
                Counts& c = counts[quick];
                c = {start.moved(), g_psx_irq_fast_maintenance, psx_last_irq_check_pc(), psx_last_irq_check_cycle(), {}};
                int k = 0;
                for (const uint32_t at : {kLoop, kLoop + 12, kLoop + 20})
                    c.answers[k++] = psx_idle_note_common(at, psx_get_cycle_count(), 0);
                after[quick] = cpu;
                end_idle_run();
                EXPECT_EQ(cpu.gpr[1], passes > 0 ? 0u : 100u) << passes << " passes";
            }
            const std::string where = std::string(body.name) + " in the loop, " + std::to_string(fillers) + " fillers, " +
                                      std::to_string(passes) + " passes";
            const Counts &f = counts[1], &g = counts[0];
            EXPECT_EQ(f.moved.cycles, g.moved.cycles) << where;
            EXPECT_EQ(f.moved.pumps, g.moved.pumps) << where;
            EXPECT_EQ(f.moved.checks, g.moved.checks) << where << ": full interrupt checks";
            EXPECT_EQ(f.moved.skips, g.moved.skips) << where << ": idle skips";
            EXPECT_EQ(f.moved.skipped, g.moved.skipped) << where;
            EXPECT_EQ(f.fast_maintenance, g.fast_maintenance) << where;
            EXPECT_EQ(f.last_check_pc, g.last_check_pc) << where;
            EXPECT_EQ(f.last_check_cycle, g.last_check_cycle) << where;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(f.answers[k], g.answers[k]) << where << ": the note behind, " << k;
            EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << where << ": CPU record";
        }
      }
    }
}

// A wait on a device's status, as a game waits on a port: a status read, a test of its bit and a
// branch out, a countdown bounding the wait, and the branch back, so that a pass passes two check
// points and each of its notes is the detector's full note (at the head, the same pc with no store
// since) or an edge. With the idle skip on, the quick path takes those notes from its run; the
// detector must start watching, note the edges, skip to the next event where the passes run alike
// and give up where the pass's store moves every time or its read is no quiet one (the interrupt
// status), with VBlank falling due in the middle of a long wait (the notes stop there: the status
// stands pending with interrupts off) or past the end of a short one. Both paths must leave the
// clock, every count, the detector's last check point, the status and the CPU record alike.
TEST_F(InterpQuick, AStatusWaitsNotesSkipAndGiveUpAsTheGeneralPath) {
    constexpr uint32_t kLoop = 0x80037000u;
    struct Counts {
        IdleMarks moved;
        uint32_t fast_maintenance, last_check_pc, stat;
        uint64_t last_check_cycle, max_gap;
        bool operator==(const Counts&) const = default;
    };
    const struct {
        const char* name;
        uint32_t word;
        bool skips;  // the detector must skip some of the wait
    } bodies[] = {{"nothing", kNop, true},
                  {"a store of the same word", sw(0, 8, 0x100), false},
                  {"a store of the countdown", sw(1, 8, 0x100), false},
                  {"a read of the interrupt status", lw(7, 9, 0x1070), false}};
    // The linked devices, with a drive that counts down to its next change: the status reads then
    // hold as they are up to the devices' next event, and a polling loop may be skipped.
    PsxDeviceTable drive_busy = psx_devices_linked_table();
    drive_busy.cdrom_event_counts_down = [] { return 1; };
    for (const auto& body : bodies) {
        // The status read, its bit, the branch out, the body, the countdown and the branch back.
        const std::vector<uint32_t> words = {i_type(0x24, 9, 5, 0x1800), kNop, i_type(0x0C, 5, 5, 0x80), i_type(0x05, 5, 0, 5), kNop,
                                             body.word, addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-8)), kNop,
                                             kNop, kNop, kNop};
        const uint32_t kOut = kLoop + 4 * 9, kStop = kOut + 4;
        for (const uint32_t passes : {6u, 3000u, 400000u}) {
            for (const uint32_t ahead : {1u, 2u, 900u}) {  // the pollers' turn: on the first notes, or past them
                Counts counts[2];
                CPUState after[2];
                for (int quick = 0; quick < 2; ++quick) {
                    start_idle_run(quick);
                    psx_devices_set_table(&drive_busy);
                    psx_devices_service_to_now();
                    code(kLoop, words);
                    interrupts_write_mask(1u << PSX_IRQ_VBLANK);
                    cpu.gpr[1] = passes;
                    cpu.gpr[8] = 0x80036000u;
                    cpu.gpr[9] = 0x1F800000u;
                    g_psx_irq_fast_maintenance = 3 * PSX_IRQ_POLLER_PERIOD - 1 - ahead;
                    g_dirty_pump_max_gap_insns = 0;
                    const IdleMarks start;
                    dirty_ram_irq_ambient_resync_after_restore();
                    dispatch(kLoop, kStop);
                    counts[quick] = {start.moved(), g_psx_irq_fast_maintenance, psx_last_irq_check_pc(), i_stat,
                                     psx_last_irq_check_cycle(), g_dirty_pump_max_gap_insns};
                    after[quick] = cpu;
                    psx_devices_set_table(nullptr);
                    end_idle_run();
                }
                const std::string where = std::string(body.name) + " in the wait, " + std::to_string(passes) +
                                          " passes, the pollers " + std::to_string(ahead) + " ahead";
                const Counts &f = counts[1], &g = counts[0];
                EXPECT_EQ(f.moved.cycles, g.moved.cycles) << where;
                EXPECT_EQ(f.moved.pumps, g.moved.pumps) << where;
                EXPECT_EQ(f.max_gap, g.max_gap) << where << ": the longest gap between pumps";
                EXPECT_EQ(f.moved.checks, g.moved.checks) << where << ": full interrupt checks";
                EXPECT_EQ(f.moved.skips, g.moved.skips) << where << ": idle skips";
                EXPECT_EQ(f.moved.skipped, g.moved.skipped) << where;
                EXPECT_EQ(f.fast_maintenance, g.fast_maintenance) << where;
                EXPECT_EQ(f.last_check_pc, g.last_check_pc) << where;
                EXPECT_EQ(f.last_check_cycle, g.last_check_cycle) << where;
                EXPECT_EQ(f.stat, g.stat) << where << ": the interrupt status";
                EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << where << ": CPU record";
                if (body.skips && passes >= 3000) {
                    EXPECT_GT(f.moved.skips, 0u) << where << ": the detector skipped";
                } else if (!body.skips) {
                    EXPECT_EQ(f.moved.skips, 0u) << where << ": the detector gave up";
                }
            }
        }
    }
}

// GTE moves and commands inside a loop (the quick path runs each in place and goes on behind it, at
// a page's end and at the stop as well; a move that finds a command running waits, as MFLO behind
// MULT does), with the next device service far off or falling inside such a wait: both paths must
// leave the clock, the counts and the CPU record, the GTE's registers in it, alike.
TEST_F(InterpQuick, GteWordsInALoopRunAsTheGeneralPathRunsThem) {
    constexpr uint32_t kCop2 = 0x12u << 26;
    auto mtc2 = [](uint32_t rt, uint32_t rd) { return kCop2 | 4u << 21 | rt << 16 | rd << 11; };
    auto mfc2 = [](uint32_t rt, uint32_t rd) { return kCop2 | rt << 16 | rd << 11; };
    auto ctc2 = [](uint32_t rt, uint32_t rd) { return kCop2 | 6u << 21 | rt << 16 | rd << 11; };
    auto cfc2 = [](uint32_t rt, uint32_t rd) { return kCop2 | 2u << 21 | rt << 16 | rd << 11; };
    constexpr uint32_t kNclip = kCop2 | 1u << 25 | 0x1400006u, kAvsz3 = kCop2 | 1u << 25 | 0x158002Du;
    const std::vector<uint32_t> body = {
        mtc2(1, 12), mtc2(2, 13), mtc2(3, 14), kNclip, mfc2(4, 24), addu(5, 5, 4),  // the winding of three points
        ctc2(7, 29), mtc2(1, 17), mtc2(2, 18), mtc2(3, 19), kAvsz3, mfc2(8, 7), cfc2(9, 31), addu(10, 10, 8),
        r_type(1, 2, 0, 0, 0x18), r_type(0, 0, 13, 0, 0x12),  // MULT, and MFLO waiting for it
        addiu(1, 1, 0x10003), addiu(6, 6, -1), i_type(0x05, 6, 0, uint32_t(-19)), addu(11, 11, 9)};
    // The loop at a page's start, and across a page's end.
    for (const uint32_t at : {0x80036000u, 0x80037FD0u}) {
        for (const uint32_t stop_after : {0u, 3u}) {  // no stop in the loop, or one behind its third word
            for (const uint32_t deadline : {0u, 23u, 61u, 140u}) {  // the next device service, 0 for far off
                CPUState after[2];
                uint64_t cycles[2], pumps[2], insns[2], next_service[2];
                for (int quick = 0; quick < 2; ++quick) {
                    SetUp();
                    g_dirty_quick_path = quick;
                    code(at, body);
                    code(at + 4 * uint32_t(body.size()), {kNop, kNop});
                    cpu.gpr[1] = 0x00200010u;
                    cpu.gpr[2] = 0x00050300u;
                    cpu.gpr[3] = 0x01000020u;
                    cpu.gpr[6] = 40;
                    cpu.gpr[7] = 0x555;
                    const uint32_t stop = stop_after ? at + 4 * stop_after : at + 4 * uint32_t(body.size()) + 4;
                    const uint64_t c0 = psx_get_cycle_count(), p0 = g_dirty_pump_count, i0 = g_dirty_ram_insns_run;
                    dirty_ram_irq_ambient_resync_after_restore();
                    if (deadline) psx_next_service_cycle = psx_cycle_count + g_psx_cyc_batch + deadline;
                    dispatch(at, stop);
                    cycles[quick] = psx_get_cycle_count() - c0;
                    pumps[quick] = g_dirty_pump_count - p0;
                    insns[quick] = g_dirty_ram_insns_run - i0;
                    // The service a wait reaches sets the next one from the count as it runs.
                    next_service[quick] = psx_next_service_cycle - c0;
                    after[quick] = cpu;
                    g_dirty_quick_path = 1;
                }
                const std::string where = "loop at " + std::to_string(at) + ", stop " + std::to_string(stop_after) +
                                          ", service in " + std::to_string(deadline);
                if (!stop_after) {
                    EXPECT_EQ(after[1].gpr[6], 0u) << where << ": the loop ran out";
                    EXPECT_NE(after[1].gpr[10], 0u) << where << ": the commands gave results";
                    EXPECT_EQ(after[1].gpr[13], after[1].lo) << where << ": MFLO read the product";
                }
                EXPECT_EQ(cycles[1], cycles[0]) << where << ": cycles";
                EXPECT_EQ(pumps[1], pumps[0]) << where << ": pumps";
                EXPECT_EQ(insns[1], insns[0]) << where << ": instructions";
                EXPECT_EQ(next_service[1], next_service[0]) << where << ": the next device service";
                EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << where << ": CPU record";
            }
        }
    }
}

// A loop whose every pass ends in a transfer, each a pump the quick path takes as the dispatcher's
// quiet check, with the pollers' turn (every PSX_IRQ_POLLER_PERIOD-th quiet check) falling at its
// first pump, its second, inside the loop or not at all. At that pump the dispatcher's check runs
// in full: both paths must leave the clock, the pump and check counts and the CPU record alike.
TEST_F(InterpQuick, ThePollersTurnFallsOnTheSamePumpAsInTheDispatcher) {
    constexpr uint32_t kLoop = 0x80032000u, kStop = kLoop + 12;
    struct Counts {
        uint64_t cycles, pumps, max_gap, checks, inline_nones;
        uint32_t fast_maintenance;
        bool operator==(const Counts&) const = default;
    };
    for (const uint32_t ahead : {0u, 1u, 2u, 37u, 150u, 400u}) {
        Counts counts[2];
        CPUState after[2];
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_dirty_quick_path = quick;
            code(kLoop, {addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-2)), addiu(2, 2, 3), kNop});
            cpu.gpr[1] = 300;
            // The pollers' turn comes at the quiet check `ahead` from now.
            g_psx_irq_fast_maintenance = 3 * PSX_IRQ_POLLER_PERIOD - 1 - ahead;
            const uint64_t c0 = psx_get_cycle_count(), p0 = g_dirty_pump_count, k0 = psx_interrupt_total_checks();
            const uint64_t n0 = g_psx_irq_inline_fast_none;
            g_dirty_pump_max_gap_insns = 0;
            dirty_ram_irq_ambient_resync_after_restore();
            dispatch(kLoop, kStop);
            counts[quick] = {psx_get_cycle_count() - c0, g_dirty_pump_count - p0, g_dirty_pump_max_gap_insns,
                             psx_interrupt_total_checks() - k0, g_psx_irq_inline_fast_none - n0,
                             g_psx_irq_fast_maintenance};
            after[quick] = cpu;
            g_dirty_quick_path = 1;
            EXPECT_EQ(cpu.gpr[2], 900u) << "ahead " << ahead << (quick ? " (quick path)" : " (general path)");
        }
        EXPECT_TRUE(counts[1] == counts[0]) << "ahead " << ahead << ": pumps " << counts[1].pumps << "/"
                                            << counts[0].pumps << ", checks " << counts[1].checks << "/"
                                            << counts[0].checks << ", maintenance " << counts[1].fast_maintenance
                                            << "/" << counts[0].fast_maintenance;
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << "ahead " << ahead;
        EXPECT_EQ(counts[0].pumps, 300u) << "ahead " << ahead << ": a pump at each pass";
    }
}

// Loops whose passes the quick path repeats without their steps once two passes leave the timing as
// they found it. Each shape runs some hundred passes through the dispatcher with the quick path off
// and on, with a device service falling due somewhere in the run or not, and with the pollers' turn
// coming at a quiet check inside it or not: the clock, the batch and its threshold, the pump and
// check counts, the CPU record, the RAM and the executed-word bits must come out alike. Among the
// shapes are a pass that rewrites one of the loop's own words, one whose pointer leaves RAM for the
// scratchpad on one pass, loads whose credits the next words spend, and stores into the loop's page.
TEST_F(InterpQuick, RepeatedLoopPassesEndAsTheirStepsWould) {
    constexpr uint32_t kLoop = 0x80032078u;  // the loop's words straddle a row of 32 executed-word bits
    constexpr uint32_t kData = 0x80036000u, kTable = 0x80037000u, kScratch = 0x1F800010u;
    constexpr uint32_t kPasses = 300;
    struct Shape {
        const char* name;
        std::vector<uint32_t> loop;       // its branch back to the first word, then the delay slot
        std::vector<uint32_t> side = {};  // words from two past the loop's end, which a branch of it reaches
        uint32_t r1_after = 0;            // the count register as the loop leaves it
        uint32_t noted = 0;               // a word outside the loop's page marked executed before it runs
    };
    // A branch at word 1 of a loop of n words to its side words, and one from word i of them back to
    // the loop's word 3, behind that branch's slot.
    const auto to_side = [](uint32_t rs, uint32_t n) { return i_type(0x05, rs, 0, n); };
    const auto side_back = [](uint32_t op, uint32_t rs, uint32_t n, uint32_t i) {
        return i_type(op, rs, 0, uint32_t(int32_t(3) - int32_t(n + 2 + i + 1)));
    };
    const uint32_t rewritten = addiu(2, 2, 1);
    const Shape shapes[] = {
        {"ALU words", {addiu(1, 1, -1), addu(3, 3, 1), r_type(0, 3, 4, 3, 0x00), i_type(0x05, 1, 0, uint32_t(-4)),
                       addiu(2, 2, 3)}},
        {"a load whose credit the next words spend", {lw(4, 8, 0), addiu(1, 1, -1), addu(3, 3, 4),
                                                      i_type(0x05, 1, 0, uint32_t(-4)), addiu(8, 8, 4)}},
        {"a store into the loop's page", {sw(1, 9, 0x400), addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-3)),
                                          addiu(2, 2, 1)}},
        {"a byte copy", {i_type(0x24, 8, 4, 0), addiu(8, 8, 1), i_type(0x28, 10, 4, 0), addiu(1, 1, -1),
                         i_type(0x05, 1, 0, uint32_t(-5)), addiu(10, 10, 1)}},
        {"a compare ends it", {addu(5, 5, 6), i_type(0x0B, 5, 7, 2000), i_type(0x28, 10, 0, 0),
                               i_type(0x05, 7, 0, uint32_t(-4)), addu(10, 10, 6)}},
        {"a pointer that reaches the scratchpad", {lw(8, 11, 0), addiu(11, 11, 4), lw(4, 8, 0), addu(3, 3, 4),
                                                   addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-6)), kNop}},
        {"a store into the loop's own words", {addiu(1, 1, -1), sw(13, 9, 0x80), rewritten,
                                               i_type(0x05, 1, 0, uint32_t(-4)), addiu(13, 13, 1)}},
        {"a halfword store in the slot", {addiu(1, 1, -1), addu(3, 3, 1), i_type(0x05, 1, 0, uint32_t(-3)),
                                          i_type(0x29, 10, 3, 0)}},
        // The bytes of the pointer table are now and then zero: the branch inside skips a word.
        {"a branch inside the loop", {i_type(0x24, 11, 4, 0), addiu(11, 11, 1), beq(4, 0, 1), addiu(1, 1, -1),
                                      addu(3, 3, 4), i_type(0x05, 1, 0, uint32_t(-6)), kNop}},
        // An inner loop entered again on every pass of the outer one.
        {"an inner loop", {addiu(5, 0, 7), addiu(5, 5, -1), addu(3, 3, 5), i_type(0x05, 5, 0, uint32_t(-3)),
                           addu(4, 4, 3), addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-7)), kNop}},
        // Two inner loops taking turns on every pass of the outer one: the first calls a function on
        // every pass, so that none of its passes settles (it is left to the steps after enough of
        // them), the second repeats.
        {"an inner loop that calls, then one that repeats",
         {addiu(5, 0, 3), jal(kLoop + 68), kNop, addiu(5, 5, -1), i_type(0x05, 5, 0, uint32_t(-4)), addu(3, 3, 5),
          addiu(6, 0, 7), addiu(6, 6, -1), addu(4, 4, 6), i_type(0x05, 6, 0, uint32_t(-3)), kNop, addu(3, 3, 4),
          addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-14)), kNop},
         {jr(31), addiu(7, 7, 1)}},
        // Every load, store, shift and ALU operation a repeated pass runs, on words from the data (signs
        // and widths vary), each result folded into r3, which the pass stores. The second loop is the
        // longest whose passes repeat: 32 words with the branch and slot.
        {"every load, store and shift",
         {lw(4, 8, 0), i_type(0x21, 8, 7, 2), i_type(0x20, 8, 5, 1), addiu(8, 8, 4),
          r_type(0, 4, 13, 3, 0x00), addu(3, 3, 13), r_type(0, 7, 13, 5, 0x02), r_type(3, 13, 3, 0, 0x26),
          r_type(0, 7, 13, 2, 0x03), r_type(3, 13, 3, 0, 0x23), r_type(7, 4, 13, 0, 0x04), addu(3, 3, 13),
          r_type(4, 7, 13, 0, 0x06), r_type(3, 13, 3, 0, 0x26), r_type(4, 5, 13, 0, 0x07), r_type(3, 13, 3, 0, 0x23),
          i_type(0x24, 8, 6, 0), addu(3, 3, 6), i_type(0x25, 8, 12, 2), r_type(3, 12, 3, 0, 0x26),
          i_type(0x28, 10, 3, 0), i_type(0x29, 10, 3, 2), addiu(10, 10, 4), addiu(1, 1, -1),
          i_type(0x05, 1, 0, uint32_t(-25)), sw(3, 10, 0x400)}},
        {"every comparison and logic operation, in the longest loop",
         {lw(4, 8, 0), i_type(0x21, 8, 7, 0), addiu(8, 8, 4),
          r_type(4, 7, 13, 0, 0x24), addu(3, 3, 13), r_type(4, 7, 13, 0, 0x25), r_type(3, 13, 3, 0, 0x26),
          r_type(4, 7, 13, 0, 0x27), r_type(3, 13, 3, 0, 0x23), r_type(4, 7, 13, 0, 0x2A), addu(3, 3, 13),
          r_type(4, 7, 13, 0, 0x2B), addu(3, 3, 13), i_type(0x0A, 7, 13, uint32_t(-5)), addu(3, 3, 13),
          i_type(0x0B, 4, 13, uint32_t(-100)), addu(3, 3, 13), i_type(0x0C, 4, 13, 0xF0F0), r_type(3, 13, 3, 0, 0x26),
          i_type(0x0D, 7, 13, 0x1234), addu(3, 3, 13), i_type(0x0E, 4, 13, 0x8001), r_type(3, 13, 3, 0, 0x23),
          i_type(0x0F, 0, 13, 0x1357), addu(3, 3, 13), sw(3, 10, 0), r_type(0, 3, 3, 1, 0x00), addiu(10, 10, 4),
          addu(3, 3, 7), addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-31)), addu(3, 3, 4)}},
        // One word longer: its passes are left to the steps.
        {"a loop too long to repeat", [] {
             std::vector<uint32_t> loop;
             for (uint32_t i = 0; i < 30; ++i) loop.push_back(addiu(3 + i % 4, 3 + i % 4, int32_t(i)));
             for (uint32_t w : {addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-32)), kNop}) loop.push_back(w);
             return loop;
         }()},
        // Branches of each condition inside the loop, each taken on one pass of its own (the value it
        // tests is then at the edge of its condition) and skipping a word then; one with a store in
        // its slot.
        {"branches of each kind inside the loop",
         {i_type(0x0E, 1, 5, 150), i_type(0x06, 5, 0, 2), kNop, addiu(3, 3, 1),
          i_type(0x0E, 1, 6, 120), addiu(6, 6, -1), i_type(0x01, 6, 0, 2), i_type(0x28, 10, 1, 0), addiu(3, 3, 2),
          i_type(0x0E, 1, 7, 90), r_type(0, 7, 7, 0, 0x23), i_type(0x01, 7, 1, 2), kNop, addiu(3, 3, 4),
          i_type(0x0E, 1, 12, 60), r_type(0, 12, 12, 0, 0x23), addiu(12, 12, 1), i_type(0x07, 12, 0, 2), kNop, addiu(3, 3, 8),
          i_type(0x0E, 1, 13, 30), i_type(0x0B, 13, 13, 1), i_type(0x05, 13, 0, 2), kNop, addiu(3, 3, 16),
          addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-27)), kNop}},
        // A store into the loop's page on every pass, the last pass leaving the loop by a branch
        // inside it: the words behind that branch have not run since the store.
        {"a store into the loop's page, then a branch out", {sw(1, 9, 0x400), addiu(1, 1, -1), beq(1, 0, 4), kNop,
                                                               addu(3, 3, 1), (2u << 26) | ((kLoop >> 2) & 0x03FFFFFFu),
                                                               addiu(3, 3, 1)}},
        // The same with the store in the jump back's slot: the last pass is left before its store.
        {"a store into the loop's page in the slot, then a branch out", {addiu(1, 1, -1), beq(1, 0, 4), kNop, addu(3, 3, 1),
                                                                           (2u << 26) | ((kLoop >> 2) & 0x03FFFFFFu),
                                                                           sw(1, 9, 0x400)}},
        // A load in the branch back's slot whose pointer reaches the scratchpad on one pass.
        {"a load in the slot that reaches the scratchpad", {lw(8, 11, 0), addiu(11, 11, 4), addu(3, 3, 4), addiu(1, 1, -1),
                                                             i_type(0x05, 1, 0, uint32_t(-5)), lw(4, 8, 0)}},
        // A jump back, left by a branch inside the loop as the count runs out.
        {"a jump back", {addiu(1, 1, -1), beq(1, 0, 3), kNop, (2u << 26) | ((kLoop >> 2) & 0x03FFFFFFu), addu(3, 3, 1)}},
        // A store into the loop's page in the slot of the branch back, the run ending just after the
        // last one: no word has run since it.
        {"a store into the loop's page in the slot", {addiu(1, 1, -1), addu(3, 3, 1), i_type(0x05, 1, 0, uint32_t(-3)),
                                                      sw(1, 9, 0x400)}},
        // An inner loop storing into its page, entered by a jump on every pass of the outer one: its
        // passes repeat from the first, the outer words that ran before it still marked executed.
        {"an inner loop entered by a jump, storing into its page",
         {addiu(5, 0, 7), (2u << 26) | (((kLoop + 12) >> 2) & 0x03FFFFFFu), kNop, sw(5, 9, 0x400), addiu(5, 5, -1),
          i_type(0x05, 5, 0, uint32_t(-3)), kNop, addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-9)), kNop}},
        // A branch inside the loop taken every sixteenth pass, behind one never taken: the passes
        // stop there again and again, the words before it stepped each time with a check point
        // among them.
        {"a branch taken every sixteenth pass, behind one never taken",
         {i_type(0x0C, 1, 5, 15), i_type(0x05, 0, 0, 1), addu(3, 3, 1), beq(5, 0, 2), addiu(3, 3, 1), addu(3, 3, 5),
          addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-8)), kNop}},
        // A store walking down the loop's page, into the loop's own slot on the last pass: every pass
        // before stores beside the loop, and the words the last pass runs after its store are the
        // page's only executed ones.
        {"a store walking down its page into the loop's slot",
         {addiu(1, 1, -1), sw(13, 9, int32_t(0x78 + 16 + 4 * (kPasses - 1))), addiu(9, 9, -4), i_type(0x05, 1, 0, uint32_t(-4)),
          kNop}},
        // A branch inside the loop, taken on three passes in four, to words elsewhere in the page that
        // branch back behind its slot, as a compiler lays out an if's rare arm (longer than the
        // loop's own stretches between branches).
        {"a branch to words that come back behind its slot",
         {i_type(0x0C, 1, 5, 3), to_side(5, 7), addiu(3, 3, 1), addu(4, 4, 3), addiu(1, 1, -1),
          i_type(0x05, 1, 0, uint32_t(-6)), kNop},
         {addiu(6, 6, 5), r_type(6, 3, 12, 0, 0x26), addu(7, 7, 12), r_type(0, 7, 12, 3, 0x00), side_back(0x04, 0, 7, 4),
          addu(7, 7, 6)}},
        // The same, the way back not taken on one pass in four: those go on past it and jump back.
        {"a branch to words that come back behind its slot, but not always",
         {i_type(0x0C, 1, 5, 3), to_side(5, 7), addiu(3, 3, 1), addu(4, 4, 3), addiu(1, 1, -1),
          i_type(0x05, 1, 0, uint32_t(-6)), kNop},
         {i_type(0x0C, 1, 12, 12), side_back(0x05, 12, 7, 1), addiu(6, 6, 1), addiu(7, 7, 1),
          (2u << 26) | (((kLoop + 12) >> 2) & 0x03FFFFFFu), kNop}},
        // A load behind the way back whose pointer reaches the scratchpad on a pass that took it.
        {"a branch to words that come back behind its slot, then a load that stops",
         {i_type(0x0C, 1, 5, 4), to_side(5, 10), addiu(3, 3, 1), lw(8, 11, 0), addiu(11, 11, 4), lw(4, 8, 0),
          addu(3, 3, 4), addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-9)), kNop},
         {addiu(6, 6, 3), side_back(0x04, 0, 10, 1), addu(7, 7, 6)}},
        // The branch back's slot writes the register the branch compares (r6, the count left one
        // pass behind): the branch must compare it as it was before the slot, one pass more.
        {"a slot that writes the register its branch compares",
         {addiu(1, 1, -1), addu(3, 3, 1), i_type(0x05, 6, 0, uint32_t(-3)), addu(6, 1, 0)}, {}, uint32_t(-1)},
        // A store in the branch back's slot walking down the page beside the loop, into the slot
        // itself on the 250th pass, the branch taken then: the passes go on with the slot as stored.
        // Or on the last pass, the branch not taken.
        {"a store in the slot walking down into it",
         {addiu(1, 1, -1), addiu(9, 9, -4), i_type(0x05, 1, 0, uint32_t(-3)), sw(13, 9, 0x46C)}},
        {"a store in the slot walking down into it on the last pass",
         {addiu(1, 1, -1), addiu(9, 9, -4), i_type(0x05, 1, 0, uint32_t(-3)), sw(13, 9, 0x534)}},
        // A store beside the loop on every pass, and one whose pointer enters a page with executed
        // code on the 101st: that page's store goes through the tracker between two of the loop's.
        {"stores beside the loop and into another page of code",
         {sw(1, 9, 0x400), sw(1, 10, 0xE70), addiu(10, 10, 4), addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-5)), kNop},
         {}, 0, kData + 0x2000 + 0x100},
    };
    struct Result {
        CPUState cpu;
        uint64_t cycles, count, pumps, max_gap, checks, insns;
        uint64_t stores;
        uint32_t batch, limit, fast_maintenance, data_hash, code_hash, bits[64], last_store_pc;
        uint32_t page_bits, dispatch_hash;  // the loop page's executed and dispatched marks
        uint8_t note;                       // and its code-change note
        // With the idle skip on: the last check point, the skips, and the detector's answer to a note
        // there and at the loop's head behind the run (a fresh start or its full note).
        uint32_t last_check_pc;
        uint64_t last_check_cycle, skips;
        int answers[2];
    };
    // With the idle skip on, every check point of the loop is the detector's note: at another pc
    // than the one before it, or behind a store, a fresh start the quick path keeps.
    for (const bool idle : {false, true})
    for (const Shape& shape : shapes)
    for (const uint32_t deadline : {0u, 29u, 1500u})
    for (const uint32_t poll_ahead : {0u, 40u}) {
        const std::string name = std::string(shape.name) + ", deadline " + std::to_string(deadline) + ", pollers' turn " +
                                 (poll_ahead ? "after " + std::to_string(poll_ahead) + " checks" : "far off") +
                                 (idle ? ", the idle skip on" : "");
        const uint32_t stop = kLoop + 4 * uint32_t(shape.loop.size());
        Result res[2];
        for (int quick = 0; quick < 2; ++quick) {
            if (idle) start_idle_run(quick);
            else SetUp();
            g_psx_icache_active = 1;
            g_dirty_quick_path = quick;
            g_debug_last_store_pc = 0;
            const uint64_t skips0 = g_idle_skip_count;
            for (size_t i = 0; i < shape.loop.size(); ++i) put(kLoop + 4 * uint32_t(i), shape.loop[i]);
            put(stop, 0);
            for (size_t i = 0; i < shape.side.size(); ++i) put(stop + 8 + 4 * uint32_t(i), shape.side[i]);
            for (uint32_t i = 0; i < 0x800; ++i) put(kData + 4 * i, i * 2654435761u);
            // The pointer table: every pointer into RAM but the 200th, into the scratchpad.
            for (uint32_t i = 0; i < kPasses + 4; ++i) put(kTable + 4 * i, i == 200 ? kScratch : kData + 8 * i);
            dirty_ram_mark_executable_range(kLoop & 0x1FFFFFFFu, 0x1000);
            cpu.gpr[1] = kPasses;
            cpu.gpr[6] = 7;
            cpu.gpr[8] = kData;
            cpu.gpr[9] = kLoop & ~0xFFFu;
            if (shape.loop[1] == sw(13, 9, 0x80)) cpu.gpr[9] = kLoop + 8 - 0x80;  // the store's target: word 2
            cpu.gpr[10] = kData + 0x1000;
            cpu.gpr[11] = kTable;
            cpu.gpr[13] = rewritten;
            if (poll_ahead) g_psx_irq_fast_maintenance = 3 * PSX_IRQ_POLLER_PERIOD - 1 - poll_ahead;
            const uint64_t c0 = psx_get_cycle_count(), p0 = g_dirty_pump_count, k0 = psx_interrupt_total_checks();
            const uint64_t i0 = g_dirty_ram_insns_run;
            g_dirty_pump_max_gap_insns = 0;
            dirty_ram_irq_ambient_resync_after_restore();
            if (deadline) psx_next_service_cycle = psx_cycle_count + g_psx_cyc_batch + deadline;
            // A word of the loop's page that ran before it: the first store into the page forgets it.
            dirty_ram_note_exec(kLoop - 0x40);
            if (shape.noted) dirty_ram_note_exec(shape.noted);
            const uint64_t s0 = g_guest_store_count;
            dispatch(kLoop, stop);
            Result& r = res[quick];
            r.cpu = cpu;
            r.cycles = psx_get_cycle_count() - c0;
            r.count = psx_cycle_count - c0;
            r.pumps = g_dirty_pump_count - p0;
            r.max_gap = g_dirty_pump_max_gap_insns;
            r.checks = psx_interrupt_total_checks() - k0;
            r.insns = g_dirty_ram_insns_run - i0;
            r.batch = g_psx_cyc_batch;
            r.limit = g_psx_cyc_batch_limit;
            r.fast_maintenance = g_psx_irq_fast_maintenance;
            const uint32_t* ram = reinterpret_cast<const uint32_t*>(g_psx_ram);
            r.data_hash = fnv(ram + ((kData & 0x1FFFFF) >> 2), 0x800);
            r.code_hash = fnv(ram + ((kLoop & 0x1FFFF000) >> 2), 0x400);
            std::memcpy(r.bits, g_dirty_ram_exec_pc_bitmap + ((kLoop & 0x1FFFF000u) >> 7), sizeof r.bits);
            r.last_store_pc = g_debug_last_store_pc;
            r.stores = g_guest_store_count - s0;
            const uint32_t page = (kLoop & 0x1FFFFFFFu) >> 12;
            r.page_bits = g_dirty_ram_exec_page_bitmap[page >> 5];
            r.dispatch_hash = fnv(g_dirty_ram_dispatch_pc_bitmap + page * 32, 32);
            r.note = g_code_change_note_map[page];
            r.last_check_pc = psx_last_irq_check_pc();
            r.last_check_cycle = psx_last_irq_check_cycle();
            r.skips = g_idle_skip_count - skips0;
            r.answers[0] = psx_idle_note_common(r.last_check_pc, psx_get_cycle_count(), 0);
            r.answers[1] = psx_idle_note_common(kLoop, psx_get_cycle_count(), 0);
            if (idle) end_idle_run();
            g_dirty_quick_path = 1;
        }
        const Result &f = res[1], &g = res[0];
        ASSERT_EQ(g.cpu.gpr[1] == shape.r1_after || shape.loop[1] == i_type(0x0B, 5, 7, 2000), true)
            << name << ": the loop ran out";
        EXPECT_EQ(std::memcmp(&f.cpu, &g.cpu, sizeof(CPUState)), 0) << name << ": CPU record (pc " << std::hex << f.cpu.pc
                                                                     << " / " << g.cpu.pc << ")";
        EXPECT_EQ(f.cycles, g.cycles) << name << ": cycles";
        EXPECT_EQ(f.count, g.count) << name << ": cycle count";
        EXPECT_EQ(f.batch, g.batch) << name << ": batch";
        EXPECT_EQ(f.limit, g.limit) << name << ": batch threshold";
        EXPECT_EQ(f.insns, g.insns) << name << ": instruction count";
        EXPECT_EQ(f.pumps, g.pumps) << name << ": check points";
        EXPECT_EQ(f.max_gap, g.max_gap) << name << ": longest gap";
        EXPECT_EQ(f.checks, g.checks) << name << ": full interrupt checks";
        EXPECT_EQ(f.fast_maintenance, g.fast_maintenance) << name << ": quiet check count";
        EXPECT_EQ(f.data_hash, g.data_hash) << name << ": RAM";
        EXPECT_EQ(f.code_hash, g.code_hash) << name << ": the loop's page";
        EXPECT_EQ(std::memcmp(f.bits, g.bits, sizeof f.bits), 0) << name << ": executed-word bits";
        EXPECT_EQ(f.last_store_pc, g.last_store_pc) << name << ": the last store's address";
        EXPECT_EQ(f.stores, g.stores) << name << ": store count";
        EXPECT_EQ(f.page_bits, g.page_bits) << name << ": executed pages";
        EXPECT_EQ(f.dispatch_hash, g.dispatch_hash) << name << ": dispatched words";
        EXPECT_EQ(f.note, g.note) << name << ": the page's code-change note";
        EXPECT_EQ(f.last_check_pc, g.last_check_pc) << name << ": the last check point";
        EXPECT_EQ(f.last_check_cycle, g.last_check_cycle) << name << ": the last check's cycle";
        EXPECT_EQ(f.skips, g.skips) << name << ": idle skips";
        EXPECT_EQ(f.answers[0], g.answers[0]) << name << ": the note behind at the last check point";
        EXPECT_EQ(f.answers[1], g.answers[1]) << name << ": the note behind at the loop's head";
    }
}

// Two loops in one page take turns, the second's passes repeated between two runs of the first. On
// its second run the first loop's store walks down its page into its own delay slot and branch:
// each pass after such a store must run the words as they now stand.
TEST_F(InterpQuick, ALoopRunAgainAfterAnotherSeesAStoreIntoItsOwnWords) {
    constexpr uint32_t kB = 0x80032100u, kTurn = kB + 0xC, kA = kTurn + 0x20, kEnd = kA + 0x64;
    constexpr uint32_t kData = 0x80036000u;
    struct Result {
        CPUState cpu;
        uint64_t cycles, insns, pumps;
        uint32_t page_hash, bits[32];
    };
    Result res[2];
    for (int quick = 0; quick < 2; ++quick) {
        SetUp();
        g_psx_icache_active = 1;
        g_dirty_quick_path = quick;
        code(kB, {// the second loop
                  addiu(5, 5, -1), i_type(0x05, 5, 0, uint32_t(-2)), addu(6, 6, 5),
                  // once: the first loop again, its store 20 words above its slot
                  beq(20, 0, 32), kNop, addiu(20, 0, 0), addiu(1, 0, 24), addu(9, 14, 0), addiu(5, 0, 40), j(kA), kNop,
                  // the first loop: r1 passes, each storing r13 at r9 and moving r9 down a word; then the second
                  addiu(1, 1, -1), sw(13, 9, 0), addiu(9, 9, -4), i_type(0x05, 1, 0, uint32_t(-4)), addiu(2, 2, 1),
                  j(kB), kNop});
        put(kEnd, 0);
        cpu.gpr[1] = 40;
        cpu.gpr[5] = 40;
        cpu.gpr[9] = kData;
        cpu.gpr[13] = addiu(2, 2, 100);
        cpu.gpr[14] = kA + 16 + 4 * 20;
        cpu.gpr[20] = 1;
        const uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run, p0 = g_dirty_pump_count;
        dirty_ram_irq_ambient_resync_after_restore();
        dispatch(kA, kEnd);
        Result& r = res[quick];
        r.cpu = cpu;
        r.cycles = psx_get_cycle_count() - c0;
        r.insns = g_dirty_ram_insns_run - i0;
        r.pumps = g_dirty_pump_count - p0;
        r.page_hash = fnv(reinterpret_cast<const uint32_t*>(g_psx_ram) + ((kA & 0x1FFFF000u) >> 2), 0x400);
        std::memcpy(r.bits, g_dirty_ram_exec_pc_bitmap + ((kA & 0x1FFFF000u) >> 7), sizeof r.bits);
        g_dirty_quick_path = 1;
    }
    const Result &f = res[1], &g = res[0];
    // 40 passes of +1; then 20 more, one with the new slot's +100 and one with the branch gone as well,
    // and the twenty words the stores left behind the loop.
    EXPECT_EQ(g.cpu.gpr[2], 40u + 20u + 100u + 200u + 2000u);
    EXPECT_EQ(std::memcmp(&f.cpu, &g.cpu, sizeof(CPUState)), 0) << "CPU record: r2 " << f.cpu.gpr[2] << " / " << g.cpu.gpr[2];
    EXPECT_EQ(f.cycles, g.cycles);
    EXPECT_EQ(f.insns, g.insns);
    EXPECT_EQ(f.pumps, g.pumps);
    EXPECT_EQ(f.page_hash, g.page_hash);
    EXPECT_EQ(std::memcmp(f.bits, g.bits, sizeof f.bits), 0) << "executed-word bits";
}

}  // namespace

// A loop that has run repeated, entered again by a jump to its head after code between has changed
// what it runs: its delay slot rewritten, or its cache lines evicted; for a loop whose branch inside
// goes to side words that come back behind its slot, those words' executed marks lost to a store into
// the page, one of them rewritten, or their cache lines evicted.
TEST_F(InterpQuick, AKnownLoopEnteredAgainSeesItsWordsRewrittenForgottenOrEvicted) {
    constexpr uint32_t kDriver = 0x80032200u, kLoop = 0x80032240u, kSide = 0x80032400u, kEnd = 0x80032300u;
    // Five words; and seven whose word 1 branches to the side words on three passes in four, which
    // come back to word 3. Each counts its passes in r2.
    const std::vector<uint32_t> plain = {addiu(1, 1, -1), addu(3, 3, 1), addiu(2, 2, 1), i_type(0x05, 1, 0, uint32_t(-4)),
                                         addu(4, 4, 2)};
    const std::vector<uint32_t> branching = {i_type(0x0C, 1, 5, 3), i_type(0x05, 5, 0, (kSide - kLoop - 8) / 4),
                                             addiu(2, 2, 1), addu(4, 4, 2), addiu(1, 1, -1),
                                             i_type(0x05, 1, 0, uint32_t(-6)), kNop};
    const std::vector<uint32_t> side = {addiu(6, 6, 5), r_type(6, 3, 7, 0, 0x26),
                                        beq(0, 0, -int32_t((kSide + 12 - kLoop - 12) / 4)), addu(7, 7, 6)};
    struct Case {
        const char* name;
        const std::vector<uint32_t>& loop;
        uint32_t between;  // the word run between the two entries
        uint32_t r13;      // the word it may store
        uint32_t evict;    // the page on from the lines it evicts
    };
    const Case cases[] = {
        {"the slot rewritten", plain, sw(13, 21, 16), addu(4, 4, 1), kLoop + 0x1000u},
        {"the loop's lines evicted", plain, j(kLoop + 0x1000u), 0, kLoop + 0x1000u},
        {"the side's words forgotten", branching, sw(13, 21, 0x100), addiu(6, 6, 9), kSide + 0x1000u},
        {"a side word rewritten", branching, sw(13, 22, 0), addiu(6, 6, 9), kSide + 0x1000u},
        {"the side's lines evicted", branching, j(kSide + 0x1000u), 0, kSide + 0x1000u},
    };
    for (const Case& c : cases) {
        struct Result {
            CPUState cpu;
            uint64_t cycles, insns, pumps;
            uint32_t bits[32], page_bits;
            uint8_t note;
        } res[2];
        const uint32_t after = kLoop + 4 * uint32_t(c.loop.size());
        for (int quick = 0; quick < 2; ++quick) {
            SetUp();
            g_psx_icache_active = 1;
            g_dirty_quick_path = quick;
            // (the second entry comes from below the loop: a jump back from above it would be a loop's own)
            code(kDriver, {addiu(1, 0, 40), j(kLoop), kNop, kNop, addiu(1, 0, 30), j(kLoop), kNop});
            code(kLoop, c.loop);
            if (&c.loop == &branching) code(kSide, side);
            code(after, {beq(20, 0, int32_t((kEnd - after - 4) / 4)), kNop, addiu(20, 0, 0), c.between, kNop,
                         j(kDriver + 16), kNop});
            code(c.evict, {kNop, kNop, kNop, kNop, kNop, kNop, j(kDriver + 16), kNop});
            put(kEnd, 0);
            cpu.gpr[13] = c.r13;
            cpu.gpr[20] = 1;
            cpu.gpr[21] = kLoop;
            cpu.gpr[22] = kSide;
            const uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run, p0 = g_dirty_pump_count;
            dirty_ram_irq_ambient_resync_after_restore();
            dispatch(kDriver, kEnd);
            Result& r = res[quick];
            r.cpu = cpu;
            r.cycles = psx_get_cycle_count() - c0;
            r.insns = g_dirty_ram_insns_run - i0;
            r.pumps = g_dirty_pump_count - p0;
            const uint32_t page = (kLoop & 0x1FFFFFFFu) >> 12;
            std::memcpy(r.bits, g_dirty_ram_exec_pc_bitmap + page * 32, sizeof r.bits);
            r.page_bits = g_dirty_ram_exec_page_bitmap[page >> 5];
            r.note = g_code_change_note_map[page];
            g_dirty_quick_path = 1;
        }
        const Result &f = res[1], &g = res[0];
        ASSERT_EQ(g.cpu.gpr[2], 70u) << c.name;
        EXPECT_EQ(std::memcmp(&f.cpu, &g.cpu, sizeof(CPUState)), 0) << c.name << ": CPU record (r4 " << f.cpu.gpr[4]
                                                                     << " / " << g.cpu.gpr[4] << ")";
        EXPECT_EQ(f.cycles, g.cycles) << c.name;
        EXPECT_EQ(f.insns, g.insns) << c.name;
        EXPECT_EQ(f.pumps, g.pumps) << c.name;
        EXPECT_EQ(std::memcmp(f.bits, g.bits, sizeof f.bits), 0) << c.name << ": executed-word bits";
        EXPECT_EQ(f.page_bits, g.page_bits) << c.name << ": executed pages";
        EXPECT_EQ(f.note, g.note) << c.name << ": the page's code-change note";
    }
}

namespace {

// The clock after a run begun at count c0: cycles as read, the count as applied, the next service
// point (which the service sets from the count as it runs), the batch and its threshold.
struct ClockSeen {
    uint64_t cycles, count, next_service;
    uint32_t batch, limit;
};

ClockSeen clock_seen(uint64_t c0) {
    return {psx_get_cycle_count() - c0, psx_cycle_count - c0, psx_next_service_cycle - c0, g_psx_cyc_batch,
            g_psx_cyc_batch_limit};
}

void expect_same_clock(const ClockSeen& quick, const ClockSeen& general, const std::string& name) {
    EXPECT_EQ(quick.cycles, general.cycles) << name << ": cycles";
    EXPECT_EQ(quick.count, general.count) << name << ": cycle count";
    EXPECT_EQ(quick.next_service, general.next_service) << name << ": next service point";
    EXPECT_EQ(quick.batch, general.batch) << name << ": batch";
    EXPECT_EQ(quick.limit, general.limit) << name << ": batch threshold";
}

}  // namespace

// A straight run of plain instructions (ALU steps, a load whose credit the next ones spend, a store
// into the run's own page) in a loop, run when a device service falls due somewhere inside it, and
// when cache tags of words in its middle or of its second line are gone: whatever the quick path
// charges or tests once for several words must come out as the general path's word by word (the
// same clock, CPU record, RAM and executed-word bits).
TEST_F(InterpQuick, AStraightRunMeetsADeadlineOrACacheMissInItsMiddle) {
    constexpr uint32_t kRun = 0x80032000u;
    const std::vector<uint32_t> run = {
        addiu(3, 3, 1), addiu(4, 4, 2), addu(5, 3, 4), r_type(0, 5, 6, 3, 0x00), r_type(6, 5, 7, 0, 0x26),
        addiu(3, 3, 3), lw(2, 8, 0x800), addiu(4, 4, 1), addu(5, 5, 4), addu(7, 7, 2), addiu(6, 6, -1),
        sw(7, 8, 0x804), addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-14)), addu(3, 3, 5), kNop,
    };
    // The same run uncached (through KSEG1): every fetch misses and pays its fixed cost.
    constexpr uint32_t kUncached = kRun | 0xA0000000u;
    struct Case {
        std::string name;
        uint32_t deadline;     // cycles from the start to the next device service, 0 for none set
        uint32_t cold_from;    // the first word (index) whose tag is dropped after the warm-up, or ~0
        uint32_t cold_count;
        uint32_t at = kRun;
    };
    std::vector<Case> cases;
    for (uint32_t d = 1; d <= 48; d += 1) cases.push_back({"deadline " + std::to_string(d), d, ~0u, 0});
    for (uint32_t w : {2u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u}) cases.push_back({"miss at word " + std::to_string(w), 0, w, 1});
    cases.push_back({"miss behind the load, deadline", 12, 7, 1});
    cases.push_back({"second line cold", 0, 4, 4});
    cases.push_back({"miss and deadline", 9, 3, 2});
    for (uint32_t d : {0u, 3u, 10u, 17u, 29u, 44u})
        cases.push_back({"uncached, deadline " + std::to_string(d), d, ~0u, 0, kUncached});
    for (const Case& c : cases) {
        const uint32_t at = c.at, stop = at + 4 * uint32_t(run.size() - 1);
        CPUState after[2];
        uint32_t bits[2][32] = {}, stored[2] = {};
        ClockSeen clock[2] = {};
        for (int quick = 0; quick < 2; ++quick) {
            start_straight_run(run, at, quick);
            cpu.gpr[1] = 1;
            dispatch(at, stop);  // the warm-up: the words decoded, the cache filled
            for (uint32_t i = 0; i < c.cold_count; ++i) g_psx_icache_tv[((at + 4 * (c.cold_from + i)) & 0xFFCu) >> 2] = 0;
            cpu.gpr[1] = 4;
            const uint64_t c0 = psx_get_cycle_count();
            if (c.deadline) psx_next_service_cycle = psx_cycle_count + g_psx_cyc_batch + c.deadline;
            dispatch(at, stop);
            clock[quick] = clock_seen(c0);  // a charge that goes past the deadline moves the service point
            after[quick] = cpu;
            stored[quick] = word(kRun + 0x804);
            std::memcpy(bits[quick], g_dirty_ram_exec_pc_bitmap + ((kRun & 0x1FFFFFFFu) >> 7), sizeof bits[quick]);
            g_dirty_quick_path = 1;
        }
        EXPECT_EQ(after[1].gpr[1], 0u) << c.name;
        expect_same_clock(clock[1], clock[0], c.name);
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << c.name << ": CPU record";
        EXPECT_EQ(stored[1], stored[0]) << c.name << ": RAM";
        EXPECT_EQ(std::memcmp(bits[1], bits[0], sizeof bits[0]), 0) << c.name << ": executed-word bits";
    }
}

// The inputs of a quick run's modes that come and go between two reckonings (a body's accumulator,
// a running transfer, the device service's flag) move the mode generation as live moves only: a run
// behind such a move reads them as they stand, not as the last reckoning left them. The loop runs
// once with all of them clear (the modes reckoned), then with one of them set, then with it clear
// again, and with a device service falling due inside each run: both paths must charge the
// accumulator or the clock alike and leave the same CPU record and RAM.
TEST_F(InterpQuick, ARunBehindALiveSwitchReadsItAsItNowStands) {
    constexpr uint32_t kRun = 0x80032000u;
    const std::vector<uint32_t> run = {
        addiu(3, 3, 1), i_type(0x20, 8, 5, 0x800), addu(4, 4, 5), lw(2, 8, 0x800), addu(7, 7, 2),
        sw(7, 8, 0x804), addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-8)), addu(3, 3, 4), kNop,
    };
    enum Live { kAccumulator, kTransfer, kService };
    const char* names[] = {"a body's accumulator open", "a transfer running", "the device service's flag"};
    for (const Live live : {kAccumulator, kTransfer, kService})
    for (const uint32_t deadline : {0u, 7u, 23u}) {
        const std::string name = std::string(names[live]) + ", deadline " + std::to_string(deadline);
        const uint32_t stop = kRun + 4 * uint32_t(run.size() - 1);
        CPUState after[2][3];
        ClockSeen clock[2][3] = {};
        uint32_t acc[2] = {}, stored[2][3] = {};
        for (int quick = 0; quick < 2; ++quick) {
            start_straight_run(run, kRun, quick);
            for (int step = 0; step < 3; ++step) {
                const bool set = step == 1;
                if (live == kAccumulator) g_psx_cyc_local_acc = set ? &acc[quick] : nullptr;
                else if (live == kTransfer) g_dma_exec_depth = set ? 1 : 0;
                else psx_in_device_service = set ? 1 : 0;
                psx_modes_live_changed();
                cpu.gpr[1] = 3;
                const uint64_t c0 = psx_get_cycle_count();
                if (deadline) psx_next_service_cycle = psx_cycle_count + g_psx_cyc_batch + deadline;
                dispatch(kRun, stop);
                clock[quick][step] = clock_seen(c0);
                after[quick][step] = cpu;
                stored[quick][step] = word(kRun + 0x804);
            }
            g_psx_cyc_local_acc = nullptr;
            g_dma_exec_depth = 0;
            psx_in_device_service = 0;
            psx_modes_live_changed();
            g_dirty_quick_path = 1;
        }
        for (int step = 0; step < 3; ++step) {
            const std::string where = name + (step == 1 ? ", set" : step == 0 ? ", before" : ", cleared again");
            EXPECT_EQ(after[1][step].gpr[1], 0u) << where;
            expect_same_clock(clock[1][step], clock[0][step], where);
            EXPECT_EQ(std::memcmp(&after[0][step], &after[1][step], sizeof(CPUState)), 0) << where << ": CPU record";
            EXPECT_EQ(stored[1][step], stored[0][step]) << where << ": RAM";
        }
        EXPECT_EQ(acc[1], acc[0]) << name << ": the accumulator";
    }
}

// A straight run long enough for its batch to reach the threshold again and again (each time the
// next batch opens at once, at the count then reached), with loads and multiplies or GTE commands
// whose waits move the count inline, and a device service falling due at each cycle of its first
// part.
TEST_F(InterpQuick, ALongStraightRunOpensEachBatchAsTheNextChargeWould) {
    constexpr uint32_t kRun = 0x80032000u;
    constexpr uint32_t kRtps = 0x4A180001u;
    constexpr uint32_t kCop2 = 0x12u << 26;
    // A wait and what starts it: the words come in this order every `waits` words.
    struct Wait {
        const char* name;
        std::vector<uint32_t> words;
    };
    const std::vector<Wait> kinds = {
        {"MULT, MFLO", {r_type(3, 4, 0, 0, 0x18), addiu(5, 5, 1), r_type(0, 0, 6, 0, 0x12)}},
        {"RTPS, MFC2 SXY2", {kRtps, addiu(5, 5, 1), kCop2 | 6u << 16 | 14u << 11}},
        {"RTPS, RTPS", {kRtps, kRtps}},
        {"RTPS, CFC2 FLAG", {kRtps, addiu(5, 5, 1), kCop2 | 2u << 21 | 6u << 16 | 31u << 11}},
        {"RTPS, LWC2 VXY0", {kRtps, addiu(5, 5, 1), i_type(0x32, 8, 0, 0x800)}},
        {"RTPS, SWC2 SXY2", {kRtps, addiu(5, 5, 1), i_type(0x3A, 8, 14, 0x1000)}},
    };
    struct Case {
        std::string name;
        const Wait* wait;
        uint32_t waits;     // every how many words the wait's words come (0: none)
        uint32_t deadline;  // cycles from the start to the next device service, 0 for none set
    };
    std::vector<Case> cases;
    for (const Wait& kind : kinds)
        for (const uint32_t waits : {0u, 23u, 61u}) {
            if (waits == 0 && &kind != &kinds[0]) continue;
            for (uint32_t d = 0; d <= 260; d += (d < 130 ? 1 : 7))
                cases.push_back({std::string(waits ? kind.name : "no wait") + " every " + std::to_string(waits) +
                                     " deadline " + std::to_string(d),
                                 &kind, waits, d});
        }
    for (const Case& c : cases) {
        // Straight words (a loop's passes may repeat without their steps): ALU words, a load now and
        // then, and the waits.
        std::vector<uint32_t> run;
        for (uint32_t i = 0; run.size() < 300; ++i) {
            if (c.waits && i % c.waits == c.waits - 1) {
                run.insert(run.end(), c.wait->words.begin(), c.wait->words.end());
            } else if (i % 17 == 5) {
                run.push_back(lw(2, 8, 0x800));
            } else {
                run.push_back(i % 3 ? addiu(7, 7, int32_t(i)) : addu(9, 9, 7));
            }
        }
        run.push_back(kNop);
        const uint32_t stop = kRun + 4 * uint32_t(run.size() - 1);
        CPUState after[2];
        ClockSeen clock[2] = {};
        uint32_t stored[2] = {};
        for (int quick = 0; quick < 2; ++quick) {
            start_straight_run(run, kRun, quick);
            cpu.gpr[3] = 0x12345678u;
            cpu.gpr[4] = 0x9ABCDEFu;
            cpu.cop0[PSX_COP0_SR] |= 1u << 30;  // the GTE usable
            dispatch(kRun, stop);  // the warm-up: the words decoded, the cache filled
            const uint64_t c0 = psx_get_cycle_count();
            if (c.deadline) psx_next_service_cycle = psx_cycle_count + g_psx_cyc_batch + c.deadline;
            dispatch(kRun, stop);
            clock[quick] = clock_seen(c0);
            after[quick] = cpu;
            stored[quick] = word(kRun + 0x1000);  // SWC2's
            g_dirty_quick_path = 1;
        }
        expect_same_clock(clock[1], clock[0], c.name);
        EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof(CPUState)), 0) << c.name << ": CPU record";
        EXPECT_EQ(stored[1], stored[0]) << c.name << ": RAM";
    }
}

// A loop in the program's text storing into its own page: the text reference sees each of its
// stores (the first that differs from the reference marks the page modified), also once its passes
// repeat. The loop's first passes store what the reference holds; from its 200th pass on they differ.
// Last in this file: the text reference stays registered (moved afterwards to a page no test uses).
TEST_F(InterpQuick, ALoopStoringIntoItsTextPageIsSeenByTheTextReference) {
    constexpr uint32_t kLoop = 0x80032078u, kStop = kLoop + 20, kPage = 0x80032000u;
    static uint8_t reference[0x1000];
    uint32_t modified[2] = {}, bits[2][32] = {};
    uint8_t note[2] = {};
    uint64_t cycles[2] = {};
    for (int quick = 0; quick < 2; ++quick) {
        SetUp();
        g_psx_icache_active = 1;
        g_dirty_quick_path = quick;
        // r3 is 0 while r1 >= 100, then 1: stored at the page's word 0x400, which the reference holds 0.
        code(kLoop, {i_type(0x0B, 1, 3, 100), sw(3, 9, 0x400), addiu(1, 1, -1), i_type(0x05, 1, 0, uint32_t(-4)), kNop});
        put(kStop, 0);
        std::memcpy(reference, g_psx_ram + (kPage & 0x1FFFFFu), sizeof reference);
        dirty_ram_register_text_image(kPage & 0x1FFFFFu, reference, sizeof reference);
        cpu.gpr[1] = 300;
        cpu.gpr[9] = kPage;
        const uint64_t c0 = psx_get_cycle_count();
        dirty_ram_irq_ambient_resync_after_restore();
        dispatch(kLoop, kStop);
        cycles[quick] = psx_get_cycle_count() - c0;
        const uint32_t page = (kPage & 0x1FFFFFFFu) >> 12;
        modified[quick] = (dirty_ram_text_modified_bitmap_word(page >> 5) >> (page & 31)) & 1u;
        note[quick] = g_code_change_note_map[page];
        std::memcpy(bits[quick], g_dirty_ram_exec_pc_bitmap + page * 32, sizeof bits[quick]);
        g_dirty_quick_path = 1;
        EXPECT_EQ(cpu.gpr[1], 0u);
    }
    static uint8_t elsewhere[4];
    dirty_ram_register_text_image(0x1FF000u, elsewhere, sizeof elsewhere);
    EXPECT_EQ(modified[0], 1u) << "the general path's stores";
    EXPECT_EQ(modified[1], 1u) << "the quick path's stores";
    EXPECT_EQ(note[1], note[0]) << "the page's code-change note";
    EXPECT_EQ(cycles[1], cycles[0]);
    EXPECT_EQ(std::memcmp(bits[1], bits[0], sizeof bits[0]), 0) << "executed-word bits";
}
