// The runtime side of generated code's short roads: the mode word's bits, the rare paths as one call
// each, and block ends counted in locals. Each must leave the machine exactly as the long road does.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/generated/code_modes.h"
#include "core/generated/code_modes_live.h"
#include "core/core_test_support.h"
#include "core/generated/dispatch.h"
#include "core/generated/step.h"
#include "core/idle/idle_skip.h"
#include "core/irq/interrupts.h"
#include "core/bus/io_decode.h"
#include "core/bus/memory.h"
#include "savestate/savestate_polls.h"
#include "tests/core/written_out_store_call.h"
// The handed-over ends' state in the BIOS units' form, whose idle room stays behind the call (the
// game's form is QG_ENDS_NONE's, whose every value the flushes' cases here check).
#define QG_ENDS_HANDED_CONSTANT 1
#include "tools/codegen/guest_abi.h"

namespace {

using core_test::FakeBios;
using core_test::FakeDevices;
using core_test::GuestRam;

// Everything a block end may change, and the devices' view of the clock.
struct Seen {
    uint64_t count, next;
    uint32_t batch, limit, maintenance;
    uint64_t fast_none, entry, total;
    std::vector<uint32_t> advances;
    std::vector<uint64_t> services;
    std::vector<uint64_t> polls;  // the count at each run of the pollers
    CPUState* last_cpu;
    bool operator==(const Seen& o) const {
        return count == o.count && next == o.next && batch == o.batch && limit == o.limit &&
               maintenance == o.maintenance && fast_none == o.fast_none && entry == o.entry && total == o.total &&
               advances == o.advances && services == o.services && polls == o.polls && last_cpu == o.last_cpu;
    }
};

// The interrupt check's path counters only ever grow: a case compares what it added.
struct PathCounts {
    uint64_t entry = 0, fast_sr = 0, fast_none = 0, total = 0, eval = 0, delivered = 0;
};
PathCounts path_counts() {
    PathCounts p;
    psx_interrupt_check_path_diag(&p.entry, &p.fast_sr, &p.fast_none, &p.total, &p.eval, &p.delivered);
    return p;
}
PathCounts g_counts_at_start;
std::vector<uint64_t> g_polls;

Seen seen() {
    const PathCounts p = path_counts();
    return Seen{psx_cycle_count, psx_next_service_cycle, g_psx_cyc_batch, g_psx_cyc_batch_limit,
                g_psx_irq_fast_maintenance, p.fast_none - g_counts_at_start.fast_none,
                p.entry - g_counts_at_start.entry, p.total - g_counts_at_start.total, FakeDevices::advances,
                FakeDevices::scheduled_at, g_polls, g_psx_irq_last_cpu};
}

// The block ends as generated code made them before counting: one full end each.
void run_full(CPUState* cpu, const std::vector<uint32_t>& charges) {
    uint32_t modes = psx_generated_modes(cpu);
    for (uint32_t n : charges) modes = psx_block_end_inline(cpu, n, 0x80010000u, modes);
}

// The same ends through the generated code's own macros; returns how many ends were counted.
uint32_t run_counted(CPUState* cpu, const std::vector<uint32_t>& charges) {
    uint32_t n_ = 0, d_ = 0, m_ = 0, counted = 0;
    QG_ENDS_LOCALS;
    uint32_t ok_ = psx_generated_modes(cpu);
    for (uint32_t n : charges) {
        n_ = n;
        QG_END_TAKE();
        if (QG_END_COUNTED()) counted += 1;
        else QG_END_FULL(0x80010000u);
    }
    QG_ENDS_FLUSH();
    (void)e_iroom_;
    return counted;
}

class GeneratedPaths : public ::testing::Test {
protected:
    void SetUp() override {
        core_test::reset_clock();
        psx_devices_set_table(FakeDevices::table());
        FakeDevices::reset();
        GuestRam::clear();
        FakeBios::reset();
        FakeBios::activate();
        interrupts_init();
        cpu = core_test::fresh_cpu();
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        g_psx_cyc_bb_defer = 1;  // inside a generated body: charges only batch
        g_rewind_poll_impl = [](CPUState*, uint32_t) { g_polls.push_back(psx_get_cycle_count()); };
    }
    void TearDown() override {
        g_rewind_poll_impl = nullptr;
        g_psx_cyc_bb_defer = 0;
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_deactivate();
        psx_devices_set_table(nullptr);
    }
    // The machine at the start of a case: a device event `event_in` cycles ahead (0: none), the
    // fast exits `before_poll` short of the pollers' turn, `batch` cycles not yet applied.
    void start(uint64_t event_in, uint32_t before_poll, uint32_t batch) {
        core_test::reset_clock();
        FakeDevices::reset();
        interrupts_init();
        g_psx_cyc_bb_defer = 1;
        psx_advance_cycles(1000);
        FakeDevices::event_at = event_in ? psx_cycle_count + event_in : 0;
        psx_next_service_cycle = event_in ? psx_cycle_count + event_in : ~0ull;
        g_psx_irq_fast_maintenance = PSX_IRQ_POLLER_PERIOD * 3 - before_poll;
        g_psx_cyc_batch = batch;
        g_psx_irq_last_cpu = nullptr;
        g_counts_at_start = path_counts();
        g_polls.clear();
    }
    CPUState cpu;
};

TEST_F(GeneratedPaths, CountedBlockEndsLeaveTheMachineAsTheFullEndsDo) {
    struct Case {
        const char* what;
        uint64_t event_in;
        uint32_t before_poll, batch;
        std::vector<uint32_t> charges;
    };
    std::vector<uint32_t> long_run(40, 7);
    const Case cases[] = {
        {"no event near, pollers far", 0, 5000, 0, long_run},
        {"a batch left by a call is taken by the first end", 0, 5000, 33, {4, 0, 9, 3, 0, 0, 12}},
        {"ends that charge nothing", 0, 5000, 0, {0, 0, 0, 5, 0}},
        {"the pollers' turn falls inside the run", 0, 6, 0, long_run},
        {"the pollers' turn is the very next end", 0, 1, 0, long_run},
        {"the pollers' turn is the first counted end", 0, 2, 0, long_run},
        {"a device event inside the run", 100, 5000, 0, long_run},
        {"a device event met exactly", 21, 5000, 0, {7, 7, 7, 7, 7}},
        {"a device event due before the first end", 3, 5000, 10, long_run},
        {"event and pollers both inside", 150, 9, 2, long_run},
        // The cycles' room and the ends' room are tested as one: each limit alone, both on one end.
        {"a device event one cycle past an end", 22, 5000, 0, long_run},
        {"the event and the pollers' turn met by the same end", 35, 5, 0, long_run},
        {"a batch that leaves the room short of the batch's own limit", 0, 5000, 0x7FFFFF00u, long_run},
    };
    for (const Case& c : cases) {
        start(c.event_in, c.before_poll, c.batch);
        run_full(&cpu, c.charges);
        const Seen full = seen();
        start(c.event_in, c.before_poll, c.batch);
        const uint32_t counted = run_counted(&cpu, c.charges);
        const Seen mine = seen();
        EXPECT_TRUE(mine == full) << c.what << ": count " << mine.count << " / " << full.count << ", maintenance "
                                  << mine.maintenance << " / " << full.maintenance << ", services "
                                  << mine.services.size() << " / " << full.services.size();
        EXPECT_GT(counted, 0u) << c.what << ": nothing was counted";
        EXPECT_EQ(mine.polls.size(), full.polls.size()) << c.what;
    }
}

// The counted ends' one test stands for two limits, the next device event and the pollers' turn:
// at every distance of each from the start of a run of uneven ends (some charging nothing, so that
// the number of ends and their cycles part ways), the run hands over at the end the full ends meet
// it, and the pollers run where they would.
TEST_F(GeneratedPaths, CountedEndsMeetEveryDistanceOfTheEventAndThePollersAsTheFullEndsDo) {
    std::vector<uint32_t> charges = {3, 0, 5, 1, 0, 0, 7, 2, 4, 0, 6, 1, 3, 3, 0, 5, 2, 8, 0, 1};
    charges.insert(charges.end(), charges.begin(), charges.end());
    for (uint64_t event_in = 0; event_in <= 110; ++event_in)
        for (const uint32_t before_poll : {1u, 2u, 3u, 4u, 9u, 17u, 26u, 39u, 5000u}) {
            start(event_in, before_poll, 0);
            run_full(&cpu, charges);
            const Seen full = seen();
            start(event_in, before_poll, 0);
            run_counted(&cpu, charges);
            const Seen mine = seen();
            ASSERT_TRUE(mine == full) << "event in " << event_in << ", pollers in " << before_poll << ": count " << mine.count
                                      << " / " << full.count << ", maintenance " << mine.maintenance << " / "
                                      << full.maintenance << ", services " << mine.services.size() << " / "
                                      << full.services.size() << ", polls " << mine.polls.size() << " / " << full.polls.size();
        }
}

TEST_F(GeneratedPaths, EndsThatMustRunInFullAreNotCounted) {
    // A pending interrupt (masked by SR), frozen time, charges that do not only batch: every end runs
    // in full. A lockstep record still to lower keeps the ends full until it reaches 0. The result
    // matches the full ends throughout.
    struct Case {
        const char* what;
        void (*arrange)(CPUState*);
        void (*undo)(CPUState*);
        uint32_t counted;
    };
    const Case cases[] = {
        {"interrupt pending",
         [](CPUState* c) { interrupts_write_mask(1); psx_irq_raise(PSX_IRQ_VBLANK, 0); c->cop0[PSX_COP0_SR] = 0x400; },
         [](CPUState*) { interrupts_init(); }, 0},
        {"guest time frozen", [](CPUState*) { g_psx_guest_time_frozen = 1; }, [](CPUState*) { g_psx_guest_time_frozen = 0; }, 0},
        {"outside a body", [](CPUState*) { g_psx_cyc_bb_defer = 0; }, [](CPUState*) { g_psx_cyc_bb_defer = 1; }, 0},
        {"lockstep record to lower for three ends", [](CPUState*) { g_ls_suppress_record = 3; },
         [](CPUState*) { g_ls_suppress_record = 0; }, 9},
    };
    const std::vector<uint32_t> charges(12, 5);
    for (const Case& c : cases) {
        start(0, 5000, 0);
        c.arrange(&cpu);
        run_full(&cpu, charges);
        const Seen full = seen();
        const int32_t suppress_full = g_ls_suppress_record;
        c.undo(&cpu);
        start(0, 5000, 0);
        c.arrange(&cpu);
        EXPECT_EQ(run_counted(&cpu, charges), c.counted) << c.what;
        EXPECT_TRUE(seen() == full) << c.what;
        EXPECT_EQ(g_ls_suppress_record, suppress_full) << c.what;
        c.undo(&cpu);
    }
}

// Under the idle skip every check is noted to the detector, so a full end runs the whole check; the
// body still counts the ends at which the detector would only start watching afresh. A script of block
// ends (each at its pc, with its charge, behind a counter step, a store or a quiet I/O read) runs as
// full ends and through the body's macros; each script ends in a countdown loop, whose skip comes at
// the same iteration only if the detector was left the same. The clock, the skip, the counter and the
// interrupt check's last check point must match.
TEST_F(GeneratedPaths, UnderTheIdleSkipCountedEndsLeaveTheDetectorAsFullEndsDo) {
    enum Kind { kPlain, kCount, kStore, kRead };
    struct End {
        uint32_t pc;
        uint32_t n;
        Kind kind;
    };
    constexpr uint32_t kLoop = 0x80010100u;
    auto countdown = [](std::vector<End> s, int iterations) {
        for (int i = 0; i < iterations; ++i) s.push_back({kLoop, 20, kCount});
        return s;
    };
    std::vector<End> straight, two_blocks, storing, to_zero, polled, still;
    for (uint32_t i = 0; i < 10; ++i) straight.push_back({0x80020000u + 8 * i, 3 + i, i % 3 ? kPlain : kStore});
    for (int i = 0; i < 12; ++i) {
        two_blocks.push_back({0x80030000u, 6, kPlain});
        two_blocks.push_back({0x80030010u, 9, kCount});
    }
    for (int i = 0; i < 8; ++i) storing.push_back({kLoop, 20, kStore});
    to_zero = {{0x80040000u, 4, kPlain}, {0, 5, kPlain}, {0, 5, kStore}, {0, 5, kPlain}, {0x80040020u, 2, kPlain}};
    for (int i = 0; i < 10; ++i) {
        polled.push_back({0x80050000u, 7, kRead});
        polled.push_back({0x80050010u, 5, kCount});
    }
    still = {{0x80060000u, 3, kPlain}, {0x80060008u, 4, kPlain}};
    for (int i = 0; i < 8; ++i) still.push_back({kLoop, 20, kPlain});
    struct Case {
        const char* what;
        std::vector<End> ends;
        bool skips;
        uint32_t before_poll = 5000;
    };
    const Case cases[] = {
        {"straight code, then a countdown", countdown(straight, 12), true},
        {"a loop of two blocks", countdown(two_blocks, 12), true},
        {"a loop that stores, then counts down at the same pc", countdown(storing, 12), true},
        {"ends that name pc 0", countdown(to_zero, 12), true},
        {"a poll over two blocks", countdown(polled, 12), true},
        {"a loop that changes nothing, then counts down", countdown(still, 12), true},
        {"a countdown too short to skip", countdown(straight, 4), false},
        {"the pollers' turn among the straight ends", countdown(straight, 12), true, 4},
        {"the pollers' turn inside the countdown", countdown(straight, 12), true, 14},
    };
    struct Outcome {
        Seen seen;
        uint64_t skips, skipped;
        uint32_t counter, check_pc;
        uint64_t check_cycle;
    };
    auto outcome = [&] {
        return Outcome{seen(), g_idle_skip_count, g_idle_skip_cycles, cpu.gpr[2], psx_last_irq_check_pc(),
                       psx_last_irq_check_cycle()};
    };
    auto arrange = [&](const Case& c) {
        start(60000, c.before_poll, 0);
        g_idle_skip_count = 0;
        g_idle_skip_cycles = 0;
        psx_idle_skip_reset_detector();
        psx_irq_clear_resume_latches();
        cpu.gpr[2] = 50000;
    };
    // What the body's code does before an end: the counter step and the store are inline; a read is
    // a call, which hands over the counted ends first and reads the mode word back.
    auto before = [&](const End& e) {
        if (e.kind == kCount) cpu.gpr[2] -= 1;
        if (e.kind == kStore) g_guest_store_count += 1;
        if (e.kind == kRead) g_mmio_access_count += 1, g_mmio_quiet_reads += 1;
    };
    const int32_t old_idle = g_idle_skip_enabled, old_ext = g_idle_skip_ext;
    g_idle_skip_enabled = 1;
    g_idle_skip_ext = 0;
    for (const Case& c : cases) {
        arrange(c);
        uint32_t modes = psx_generated_modes(&cpu);
        for (const End& e : c.ends) {
            before(e);
            if (e.kind == kRead) modes = psx_gen_modes(&cpu);
            modes = psx_block_end_inline(&cpu, e.n, e.pc, modes);
        }
        const Outcome full = outcome();

        arrange(c);
        uint32_t n_ = 0, d_ = 0, m_ = 0, counted = 0;
        QG_ENDS_LOCALS;
        uint32_t ok_ = psx_generated_modes(&cpu);
        CPUState* const cpu_ = &cpu;
        {
            CPUState* cpu = cpu_;
            for (const End& e : c.ends) {
                if (e.kind == kRead) QG_ENDS_FLUSH();
                before(e);
                if (e.kind == kRead) ok_ = psx_gen_modes(cpu);
                n_ = e.n;
                QG_END_TAKE();
                if (QG_END_COUNTED() || QG_END_IDLE(e.pc)) counted += 1;
                else QG_END_FULL(e.pc);
            }
            QG_ENDS_FLUSH();
        }
            (void)e_iroom_;
        const Outcome mine = outcome();
        EXPECT_TRUE(mine.seen == full.seen) << c.what << ": count " << mine.seen.count << " / " << full.seen.count;
        EXPECT_EQ(mine.skips, full.skips) << c.what;
        EXPECT_EQ(mine.skipped, full.skipped) << c.what;
        EXPECT_EQ(mine.counter, full.counter) << c.what;
        EXPECT_EQ(mine.check_pc, full.check_pc) << c.what;
        EXPECT_EQ(mine.check_cycle, full.check_cycle) << c.what;
        EXPECT_EQ(full.skips != 0, c.skips) << c.what;
        EXPECT_GT(counted, 0u) << c.what << ": nothing was counted";
        EXPECT_EQ(mine.seen.polls.size(), c.before_poll < 100 ? 1u : 0u) << c.what << ": the pollers ran";
    }
    g_idle_skip_enabled = old_idle;
    g_idle_skip_ext = old_ext;
}

// Under the idle skip the full end behind a call (no ends to hand over) hands out the room itself
// from behind the detector's note. A run of ends at their own pcs, some charging nothing, with a
// call before every third (the counted ends handed over, the mode word read back), meets the next
// device event and the pollers' turn at every distance from its start: the room must end the
// counting at the end the full ends meet them. In some runs an interrupt line goes up and down again
// behind two of the calls, masked by SR, so that the ends between are not quiet.
TEST_F(GeneratedPaths, UnderTheIdleSkipEndsBehindACallMeetEveryDistanceOfTheEventAndThePollers) {
    struct End {
        uint32_t pc, n;
        bool call;
    };
    std::vector<End> ends;
    const uint32_t charges[] = {3, 0, 5, 1, 0, 0, 7, 2, 4, 0, 6, 1, 3, 3, 0, 5, 2, 8, 0, 1};
    for (uint32_t i = 0; i < 40; ++i) ends.push_back({0x80020000u + 8 * (i % 13), charges[i % 20], i % 3 == 0});
    struct Outcome {
        Seen seen;
        uint32_t check_pc;
        uint64_t check_cycle;
        uint32_t cause;
    };
    auto outcome = [&] { return Outcome{seen(), psx_last_irq_check_pc(), psx_last_irq_check_cycle(), cpu.cop0[PSX_COP0_CAUSE]}; };
    // The call before end i: a line up before end 12, down again before end 30.
    auto call = [&](uint32_t i, bool line) {
        if (!line) return;
        if (i == 12) psx_irq_raise(PSX_IRQ_TIMER1, 0);
        if (i == 30) interrupts_write_stat(0);
    };
    const int32_t old_idle = g_idle_skip_enabled, old_ext = g_idle_skip_ext;
    g_idle_skip_enabled = 1;
    g_idle_skip_ext = 0;
    for (const bool line : {false, true})
        for (uint64_t event_in = 0; event_in <= 110; ++event_in)
            for (const uint32_t before_poll : {1u, 2u, 3u, 4u, 9u, 17u, 26u, 5000u}) {
                auto arrange = [&] {
                    start(event_in, before_poll, 0);
                    interrupts_write_mask(1u << PSX_IRQ_TIMER1);
                    psx_idle_skip_reset_detector();
                    psx_irq_clear_resume_latches();
                };
                arrange();
                uint32_t modes = psx_generated_modes(&cpu);
                for (uint32_t i = 0; i < ends.size(); ++i) {
                    if (ends[i].call) call(i, line), modes = psx_gen_modes(&cpu);
                    modes = psx_block_end_inline(&cpu, ends[i].n, ends[i].pc, modes);
                }
                const Outcome full = outcome();

                arrange();
                uint32_t n_ = 0, d_ = 0, m_ = 0, counted = 0;
                QG_ENDS_LOCALS;
                uint32_t ok_ = psx_generated_modes(&cpu);
                CPUState* const cpu_ = &cpu;
                {
                    CPUState* cpu = cpu_;
                    for (uint32_t i = 0; i < ends.size(); ++i) {
                        if (ends[i].call) {
                            QG_ENDS_FLUSH();
                            call(i, line);
                            ok_ = psx_gen_modes(cpu);
                        }
                        n_ = ends[i].n;
                        QG_END_TAKE();
                        if (QG_END_COUNTED() || QG_END_IDLE(ends[i].pc)) counted += 1;
                        else QG_END_FULL(ends[i].pc);
                    }
                    QG_ENDS_FLUSH();
                }
                (void)e_iroom_;
                const Outcome mine = outcome();
                const std::string where = fmt::format("line {}, event in {}, pollers in {}", line, event_in, before_poll);
                ASSERT_TRUE(mine.seen == full.seen) << where << ": count " << mine.seen.count << " / " << full.seen.count
                                                    << ", maintenance " << mine.seen.maintenance << " / " << full.seen.maintenance
                                                    << ", services " << mine.seen.services.size() << " / "
                                                    << full.seen.services.size() << ", polls " << mine.seen.polls.size() << " / "
                                                    << full.seen.polls.size();
                ASSERT_EQ(mine.check_pc, full.check_pc) << where;
                ASSERT_EQ(mine.check_cycle, full.check_cycle) << where;
                ASSERT_EQ(mine.cause, full.cause) << where;
                if (event_in == 0 && before_poll == 5000) {
                    ASSERT_GT(counted, 0u) << where << ": nothing was counted";
                }
            }
    interrupts_init();
    g_idle_skip_enabled = old_idle;
    g_idle_skip_ext = old_ext;
}

// A body's entry hands out the rooms that a full end at its first end would hand out behind it, so
// that the first end is counted too. Entered again and again (a function called from a loop, its
// ends at their own pcs, some charging nothing, the last one counting a register down at one pc) at
// every distance of the next device event and of the pollers' turn, under the idle skip and not,
// from a body (a batch left) and from the interpreter (no defer depth), with an interrupt pending
// (a line up, or a software interrupt, both masked) and in a handler: the entries and their ends
// leave the clock, the pollers, the check's counters, the detector (its skip) and the check's last
// check point as full ends from each entry on do.
TEST_F(GeneratedPaths, EntryRoomsLeaveTheMachineAsFullEndsFromTheEntryOn) {
    struct End {
        uint32_t pc, n;
        bool count;
    };
    constexpr uint32_t kLoop = 0x80010100u;
    const std::vector<End> body = {{0x80020000u, 3, false}, {0x80020008u, 0, false}, {0x80020010u, 5, false},
                                   {0x80020018u, 1, false}, {kLoop, 4, true}};
    constexpr int kEntries = 14;
    struct Setting {
        const char* what;
        bool idle;
        int32_t depth;  // the defer depth the entry finds: 0 from the interpreter
        uint32_t batch;
        int pending;  // 0 none, 1 a masked line up, 2 a masked software interrupt, 3 in a handler
    };
    const Setting settings[] = {
        {"from a body", false, 1, 0, 0},
        {"from a body, a batch left", false, 1, 13, 0},
        {"from the interpreter", false, 0, 0, 0},
        {"under the idle skip", true, 1, 0, 0},
        {"under the idle skip, a batch left", true, 1, 13, 0},
        {"under the idle skip, from the interpreter", true, 0, 0, 0},
        {"a line pending", false, 1, 0, 1},
        {"under the idle skip, a line pending", true, 1, 0, 1},
        {"under the idle skip, a software interrupt pending", true, 1, 0, 2},
        {"under the idle skip, in a handler", true, 1, 0, 3},
    };
    struct Outcome {
        Seen seen;
        uint64_t skips;
        uint32_t counter, check_pc;
        uint64_t check_cycle;
    };
    auto outcome = [&] {
        return Outcome{seen(), g_idle_skip_count, cpu.gpr[2], psx_last_irq_check_pc(), psx_last_irq_check_cycle()};
    };
    const int32_t old_idle = g_idle_skip_enabled, old_ext = g_idle_skip_ext;
    g_idle_skip_ext = 0;
    for (const Setting& s : settings)
        for (uint64_t event_in = 0; event_in <= 90; ++event_in)
            for (const uint32_t before_poll : {1u, 2u, 3u, 5u, 6u, 9u, 26u, 5000u}) {
                auto arrange = [&] {
                    g_idle_skip_enabled = s.idle ? 1 : 0;
                    start(event_in, before_poll, s.batch);
                    g_idle_skip_count = 0;
                    psx_idle_skip_reset_detector();
                    psx_irq_clear_resume_latches();
                    cpu.gpr[2] = 50000;
                    cpu.cop0[PSX_COP0_SR] = 0;
                    cpu.cop0[PSX_COP0_CAUSE] = 0;
                    if (s.pending == 1) interrupts_write_mask(1u << PSX_IRQ_TIMER1), psx_irq_raise(PSX_IRQ_TIMER1, 0), cpu.cop0[PSX_COP0_SR] = 0x400;
                    if (s.pending == 2) cpu.cop0[PSX_COP0_SR] = 0x100, cpu.cop0[PSX_COP0_CAUSE] = 0x100;
                    if (s.pending == 3) in_exception = 1;
                    psx_modes_changed();
                };
                arrange();
                for (int entry = 0; entry < kEntries; ++entry) {
                    g_psx_cyc_bb_defer = s.depth;
                    uint32_t modes = uint32_t(psx_gen_enter(&cpu)) & PSX_MODE_BITS;
                    for (const End& e : body) {
                        if (e.count) cpu.gpr[2] -= 1;
                        modes = psx_block_end_inline(&cpu, e.n, e.pc, modes);
                    }
                }
                const Outcome full = outcome();

                arrange();
                uint32_t first_counted = 0;
                CPUState* const cpu_ = &cpu;
                for (int entry = 0; entry < kEntries; ++entry) {
                    CPUState* cpu = cpu_;
                    g_psx_cyc_bb_defer = s.depth;
                    uint32_t n_ = 0, d_ = 0, m_ = 0;
                    QG_ENDS_LOCALS;
                    uint32_t ok_;
                    QG_ENTER(psx_gen_enter(cpu));
                    for (size_t i = 0; i < body.size(); ++i) {
                        if (body[i].count) cpu->gpr[2] -= 1;
                        n_ = body[i].n;
                        QG_END_TAKE();
                        if (QG_END_COUNTED() || QG_END_IDLE(body[i].pc)) first_counted += i == 0;
                        else QG_END_FULL(body[i].pc);
                    }
                    QG_ENDS_FLUSH();  // the body's return syncs
                    (void)d_;
                }
                const Outcome mine = outcome();
                in_exception = 0;
                interrupts_init();
                psx_modes_changed();
                const std::string where = fmt::format("{}, event in {}, pollers in {}", s.what, event_in, before_poll);
                ASSERT_TRUE(mine.seen == full.seen) << where << ": count " << mine.seen.count << " / " << full.seen.count
                                                    << ", maintenance " << mine.seen.maintenance << " / " << full.seen.maintenance
                                                    << ", services " << mine.seen.services.size() << " / "
                                                    << full.seen.services.size() << ", polls " << mine.seen.polls.size() << " / "
                                                    << full.seen.polls.size();
                ASSERT_EQ(mine.skips, full.skips) << where;
                ASSERT_EQ(mine.counter, full.counter) << where;
                ASSERT_EQ(mine.check_pc, full.check_pc) << where;
                ASSERT_EQ(mine.check_cycle, full.check_cycle) << where;
                // The entry's road is taken where nothing stands in its way, and never where something does.
                if (s.pending != 0) {
                    ASSERT_EQ(first_counted, 0u) << where;
                } else if (event_in == 0 && before_poll == 5000) {
                    ASSERT_EQ(first_counted, uint32_t(kEntries)) << where;
                }
            }
    g_psx_cyc_bb_defer = 1;
    g_idle_skip_enabled = old_idle;
    g_idle_skip_ext = old_ext;
}

// Inside a handler with interrupts off the check only notes the end to the detector, which takes
// device polls alone there but keeps watching every loop. A countdown begun in a handler and carried on
// behind it skips at the iteration the handler's notes led up to: the body's full ends (and the check
// with interrupts on, which services) must leave the clock, the check's counters and the detector as
// the full check does.
TEST_F(GeneratedPaths, InsideAHandlerTheEndsNoteTheDetectorAsTheFullCheckDoes) {
    constexpr uint32_t kLoop = 0x80010200u;
    struct End {
        uint32_t pc, n;
        bool count, in_handler;
    };
    auto script = [&](int inside, int outside) {
        std::vector<End> s;
        for (uint32_t i = 0; i < 5; ++i) s.push_back({0x80070000u + 8 * i, 2 + i, false, true});
        for (int i = 0; i < inside; ++i) s.push_back({kLoop, 20, true, true});
        for (int i = 0; i < outside; ++i) s.push_back({kLoop, 20, true, false});
        return s;
    };
    struct Case {
        const char* what;
        std::vector<End> ends;
        uint32_t sr;
        bool skips;
    };
    const Case cases[] = {
        {"a countdown begun in the handler", script(6, 10), 0, true},
        {"a countdown wholly in the handler", script(16, 0), 0, false},
        {"interrupts on in the handler", script(6, 10), 1, true},
    };
    struct Outcome {
        Seen seen;
        uint64_t skips, skipped;
        uint32_t counter;
    };
    const int32_t old_idle = g_idle_skip_enabled, old_ext = g_idle_skip_ext;
    g_idle_skip_enabled = 1;
    g_idle_skip_ext = 0;
    auto arrange = [&](const Case& c) {
        start(60000, 5000, 0);
        g_idle_skip_count = 0;
        g_idle_skip_cycles = 0;
        psx_idle_skip_reset_detector();
        psx_irq_clear_resume_latches();
        cpu.gpr[2] = 50000;
        cpu.cop0[PSX_COP0_SR] = c.sr;
        in_exception = 1;
        psx_modes_changed();
    };
    auto leave = [&] {
        in_exception = 0;
        psx_modes_changed();
    };
    for (const Case& c : cases) {
        arrange(c);
        uint32_t modes = psx_generated_modes(&cpu);
        for (const End& e : c.ends) {
            if (!e.in_handler && in_exception) leave(), modes = psx_gen_modes(&cpu);
            if (e.count) cpu.gpr[2] -= 1;
            modes = psx_block_end_inline(&cpu, e.n, e.pc, modes);
        }
        leave();
        const Outcome full{seen(), g_idle_skip_count, g_idle_skip_cycles, cpu.gpr[2]};

        arrange(c);
        uint32_t n_ = 0, d_ = 0, m_ = 0;
        QG_ENDS_LOCALS;
        uint32_t ok_ = psx_generated_modes(&cpu);
        CPUState* const cpu_ = &cpu;
        {
            CPUState* cpu = cpu_;
            for (const End& e : c.ends) {
                if (!e.in_handler && in_exception) {
                    QG_ENDS_FLUSH();
                    leave();
                    ok_ = psx_gen_modes(cpu);
                }
                if (e.count) cpu->gpr[2] -= 1;
                n_ = e.n;
                QG_END_TAKE();
                if (!QG_END_COUNTED() && !QG_END_IDLE(e.pc)) QG_END_FULL(e.pc);
            }
            QG_ENDS_FLUSH();
        }
        (void)e_iroom_;
        leave();
        const Outcome mine{seen(), g_idle_skip_count, g_idle_skip_cycles, cpu.gpr[2]};
        EXPECT_TRUE(mine.seen == full.seen) << c.what << ": count " << mine.seen.count << " / " << full.seen.count
                                            << ", checks " << mine.seen.entry << " / " << full.seen.entry;
        EXPECT_EQ(mine.skips, full.skips) << c.what;
        EXPECT_EQ(mine.skipped, full.skipped) << c.what;
        EXPECT_EQ(mine.counter, full.counter) << c.what;
        EXPECT_EQ(full.skips != 0, c.skips) << c.what;
    }
    cpu.cop0[PSX_COP0_SR] = 0;
    g_idle_skip_enabled = old_idle;
    g_idle_skip_ext = old_ext;
}

// The same over long mixed scripts, a fixed seed each: loops of one to ten blocks, each block
// counting a register down, reading a quiet or a loud I/O register, storing, or doing nothing, some
// at pc 0, some run inside a handler, in any order. So every pass of the note (a fresh start, an edge
// of a poll, more edges than it keeps, a loud read, the comparison and a skip) comes behind every
// other, and the block ends' short passes must leave all of it as the full check does.
TEST_F(GeneratedPaths, UnderTheIdleSkipMixedScriptsLeaveTheDetectorAsFullEndsDo) {
    enum Kind { kPlain, kCount, kStore, kQuiet, kLoud };
    struct End {
        uint32_t pc, n;
        Kind kind;
        bool in_handler;
    };
    auto script = [](uint32_t seed) {
        uint32_t x = seed * 2654435761u + 1;
        auto next = [&](uint32_t below) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            return x % below;
        };
        std::vector<End> s;
        while (s.size() < 400) {
            const uint32_t blocks = 1 + next(10), iterations = 3 + next(12);
            const bool handler = next(5) == 0, at_zero = next(12) == 0;
            const uint32_t base = 0x80010000u + 0x100u * next(6);
            std::vector<End> body;
            for (uint32_t b = 0; b < blocks; ++b) {
                const uint32_t r = next(10);
                const Kind kind = b + 1 == blocks && r < 6 ? kCount : r < 3 ? kPlain : r < 6 ? kQuiet : r < 8 ? kStore : r < 9 ? kLoud : kCount;
                body.push_back({at_zero && b == 0 ? 0u : base + 8 * b, 2 + next(20), kind, handler});
            }
            for (uint32_t i = 0; i < iterations; ++i)
                for (const End& e : body) {
                    End step = e;
                    if (next(16) == 0) step.kind = Kind(next(5));  // a stray pass through another path
                    s.push_back(step);
                }
        }
        return s;
    };
    struct Outcome {
        Seen seen;
        uint64_t skips, skipped, polls;
        uint32_t counter, check_pc;
        uint64_t check_cycle;
    };
    auto outcome = [&] {
        return Outcome{seen(), g_idle_skip_count, g_idle_skip_cycles, g_idle_skip_polls, cpu.gpr[2],
                       psx_last_irq_check_pc(), psx_last_irq_check_cycle()};
    };
    // A drive that only counts down, so that quiet reads hold until the service's deadline, which
    // the service sets.
    static PsxDeviceTable table;
    table = *FakeDevices::table();
    table.cdrom_event_counts_down = [] { return 1; };
    psx_devices_set_table(&table);
    auto arrange = [&] {
        start(60000, 5000, 0);
        psx_devices_service_to_now();
        g_idle_skip_count = 0;
        g_idle_skip_cycles = 0;
        g_idle_skip_polls = 0;
        psx_idle_skip_reset_detector();
        psx_irq_clear_resume_latches();
        cpu.gpr[2] = 5000;
        in_exception = 0;
        psx_modes_changed();
    };
    auto before = [&](const End& e) {
        if (e.kind == kCount) cpu.gpr[2] -= 1;
        if (e.kind == kStore) g_guest_store_count += 1;
        if (e.kind == kQuiet) g_mmio_access_count += 1, g_mmio_quiet_reads += 1;
        if (e.kind == kLoud) g_mmio_access_count += 1;
    };
    auto handler = [&](bool inside) {
        in_exception = inside ? 1 : 0;
        psx_modes_changed();
    };
    const int32_t old_idle = g_idle_skip_enabled, old_ext = g_idle_skip_ext;
    g_idle_skip_enabled = 1;
    g_idle_skip_ext = 0;
    uint64_t skips = 0, polls = 0;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        const std::vector<End> ends = script(seed);
        arrange();
        uint32_t modes = psx_generated_modes(&cpu);
        for (const End& e : ends) {
            if (e.in_handler != (in_exception != 0)) handler(e.in_handler), modes = psx_gen_modes(&cpu);
            before(e);
            if (e.kind == kQuiet || e.kind == kLoud) modes = psx_gen_modes(&cpu);
            modes = psx_block_end_inline(&cpu, e.n, e.pc, modes);
        }
        handler(false);
        const Outcome full = outcome();

        arrange();
        uint32_t n_ = 0, d_ = 0, m_ = 0;
        QG_ENDS_LOCALS;
        uint32_t ok_ = psx_generated_modes(&cpu);
        CPUState* const cpu_ = &cpu;
        {
            CPUState* cpu = cpu_;
            for (const End& e : ends) {
                // Entering or leaving a handler, and an I/O access, are calls: the counted ends go first.
                const bool call = e.in_handler != (in_exception != 0) || e.kind == kQuiet || e.kind == kLoud;
                if (call) QG_ENDS_FLUSH();
                if (e.in_handler != (in_exception != 0)) handler(e.in_handler);
                before(e);
                if (call) ok_ = psx_gen_modes(cpu);
                n_ = e.n;
                QG_END_TAKE();
                if (!QG_END_COUNTED() && !QG_END_IDLE(e.pc)) QG_END_FULL(e.pc);
            }
            QG_ENDS_FLUSH();
        }
        (void)e_iroom_;
        handler(false);
        const Outcome mine = outcome();
        EXPECT_TRUE(mine.seen == full.seen) << "seed " << seed << ": count " << mine.seen.count << " / " << full.seen.count
                                            << ", checks " << mine.seen.entry << " / " << full.seen.entry;
        EXPECT_EQ(mine.skips, full.skips) << "seed " << seed;
        EXPECT_EQ(mine.skipped, full.skipped) << "seed " << seed;
        EXPECT_EQ(mine.polls, full.polls) << "seed " << seed;
        EXPECT_EQ(mine.counter, full.counter) << "seed " << seed;
        EXPECT_EQ(mine.check_pc, full.check_pc) << "seed " << seed;
        EXPECT_EQ(mine.check_cycle, full.check_cycle) << "seed " << seed;
        skips += full.skips;
        polls += full.polls;
    }
    // The scripts reach the detector's skips, polls among them, or they prove little.
    EXPECT_GT(skips, 0u);
    EXPECT_GT(polls, 0u);
    g_idle_skip_enabled = old_idle;
    g_idle_skip_ext = old_ext;
}

TEST_F(GeneratedPaths, ModeWordCarriesTheCacheModelAndTheSlice) {
    struct Case {
        int32_t icache_active;
        uint32_t slice;
        uint32_t bits;  // of PSX_MODE_ICACHE | PSX_MODE_GAME_START
    };
    const Case cases[] = {
        {1, 0, PSX_MODE_ICACHE | PSX_MODE_GAME_START},
        {1, 1, PSX_MODE_ICACHE},
        {0, 0, 0},
        {-1, 1, 0},  // the switch not read yet: the full test reads it
    };
    const int32_t old_active = g_psx_icache_active;
    for (const Case& c : cases) {
        g_psx_icache_active = c.icache_active;
        g_psx_precise_slice = c.slice;
        EXPECT_EQ(psx_generated_modes(&cpu) & (PSX_MODE_ICACHE | PSX_MODE_GAME_START), c.bits)
            << "active " << c.icache_active << " slice " << c.slice;
    }
    g_psx_precise_slice = 0;
    g_psx_icache_active = old_active;
    g_psx_cyc_bb_defer = 0;
    EXPECT_EQ(psx_generated_modes(&cpu), 0u) << "outside a body every inline road is closed";
}

// The word a body's calls read back keeps the rarely changing inputs from the last full reckoning:
// each case changes one input as the runtime does and the next word read must already say so, as a
// full reckoning would.
TEST_F(GeneratedPaths, ModeWordReadBackSeesEveryChangeAtOnce) {
    const int32_t old_idle = g_idle_skip_enabled;
    g_idle_skip_enabled = 0;
    CPUState other = cpu;
    other.cop0[PSX_COP0_SR] |= 0x200u;
    other.cop0[PSX_COP0_CAUSE] |= 0x200u;
    PsxCycleSave save{};
    struct Case {
        const char* what;
        void (*change)(CPUState* cpu, PsxCycleSave* save);
        void (*undo)(CPUState* cpu, PsxCycleSave* save);
        const CPUState* reader;  // null: the fixture's CPU
    };
    const Case cases[] = {
        {"an interrupt pending and enabled", [](CPUState*, PsxCycleSave*) { psx_irq_raise(0, 0); },
         // Acknowledged as the register's writer does it: the live inputs moved.
         [](CPUState*, PsxCycleSave*) { i_stat = 0; psx_modes_live_changed(); }, nullptr},
        {"a software interrupt armed",
         [](CPUState* c, PsxCycleSave*) { c->cop0[PSX_COP0_SR] |= 0x100u; c->cop0[PSX_COP0_CAUSE] |= 0x100u; },
         [](CPUState* c, PsxCycleSave*) { c->cop0[PSX_COP0_SR] &= ~0x100u; c->cop0[PSX_COP0_CAUSE] &= ~0x100u; }, nullptr},
        {"a render pass begun", [](CPUState*, PsxCycleSave* sv) { ASSERT_TRUE(psx_cycle_freeze_begin(sv, 1000, nullptr)); },
         [](CPUState*, PsxCycleSave* sv) { psx_cycle_freeze_end(sv); }, nullptr},
        {"another CPU, with a software interrupt armed", [](CPUState*, PsxCycleSave*) {}, [](CPUState*, PsxCycleSave*) {},
         &other},
        // The cache model's switch is kept until the generation moves: its writers move it.
        {"the cache model off", [](CPUState*, PsxCycleSave*) { g_psx_icache_active = 0; psx_modes_changed(); },
         [](CPUState*, PsxCycleSave*) { g_psx_icache_active = 1; psx_modes_changed(); }, nullptr},
    };
    i_mask = 1;
    g_psx_icache_active = 1;
    for (const Case& c : cases) {
        const uint32_t before = psx_generated_modes(&cpu);
        c.change(&cpu, &save);
        const CPUState* reader = c.reader ? c.reader : &cpu;
        const uint32_t read_back = psx_gen_modes(reader);
        const uint32_t full = psx_generated_modes(reader);
        EXPECT_EQ(read_back, full) << c.what;
        EXPECT_NE(full, before) << c.what << ": the case changes the word";
        EXPECT_EQ(psx_gen_modes(reader), full) << c.what << ": read back again";
        c.undo(&cpu, &save);
        EXPECT_EQ(psx_gen_modes(&cpu), psx_generated_modes(&cpu)) << c.what << ": undone";
        EXPECT_EQ(psx_gen_modes(&cpu), before) << c.what << ": undone";
    }
    i_mask = 0;
    g_idle_skip_enabled = old_idle;
}

// A block start off its common path hands over the block ends the body counted before anything
// else: the machine is then as after those ends in full, the body's charge and the line fill, in
// that order, also when a device event falls between them. A first word that hits after all fetches
// nothing, and the charge stays with the body.
TEST_F(GeneratedPaths, BlockStartHandsOverTheCountedEndsFirst) {
    struct Case {
        const char* what;
        uint64_t event_in;
        uint32_t n;  // the body's charge at the start
        bool hit;    // the first word is in the cache
    };
    const Case cases[] = {
        {"no event near", 0, 9, false},
        {"the event falls in the body's charge", 60, 30, false},
        {"the event falls in the fill", 54, 3, false},
        {"nothing to charge", 0, 0, false},
        {"the word hits: the charge stays held", 0, 9, true},
        {"the word hits, an event near", 20, 30, true},
    };
    const int32_t old_active = g_psx_icache_active;
    const std::vector<uint32_t> ends(8, 6);
    constexpr uint32_t pc = 0x80010040u;
    for (const Case& c : cases) {
        auto tags = [&] {
            for (uint32_t& t : g_psx_icache_tv) t = 1;
            if (c.hit) g_psx_icache_tv[(pc & 0xFFCu) >> 2] = pc;
        };
        g_psx_icache_active = 1;
        tags();
        start(c.event_in, 5000, 0);
        run_full(&cpu, ends);
        if (!c.hit) {
            if (c.n) psx_cyc_charge(c.n);
            psx_icache_fetch_miss(&cpu, pc);
        }
        const Seen full = seen();
        const uint32_t tag_full = g_psx_icache_tv[(pc & 0xFFCu) >> 2];

        tags();
        start(c.event_in, 5000, 0);
        // The body: the ends counted in its locals, then the start's full road as generated code has it.
        uint32_t counted = 0, held = 0, modes = 0;
        bool left = false;
        auto body = [&](CPUState* cpu) {
            uint32_t n_ = 0, d_ = 0, m_ = 0;
            QG_ENDS_LOCALS;
            (void)e_iroom_;
            uint32_t ok_ = psx_generated_modes(cpu);
            for (uint32_t n : ends) {
                n_ = n;
                QG_END_TAKE();
                if (!QG_END_COUNTED()) QG_END_FULL(0x80010000u);
            }
            counted = QG_E_K();
            d_ = c.n;
            // The full start as the finisher makes it (core/generated/finish.cpp).
            const uint64_t s_ = psx_rare_block_start(cpu, uint64_t(4u | PSX_RARE_GAME) << 32 | pc, d_, ok_, QG_E_ACC(), QG_E_K());
            QG_ENDS_HANDED();
            d_ &= uint32_t(s_ >> 32);
            ok_ = uint32_t(s_);
            if (ok_ & PSX_RARE_LEAVE) goto epilogue;
            held = d_;
            modes = ok_;
            EXPECT_EQ(QG_E_ACC() | QG_E_K(), 0u) << c.what << ": the counted ends were handed over";
            EXPECT_EQ(e_a0_, ~0u) << c.what << ": counting goes on after the ends were handed over";
            return;
        epilogue:
            left = true;
        };
        body(&cpu);
        EXPECT_GT(counted, 0u) << c.what << ": no end was counted";
        EXPECT_TRUE(seen() == full) << c.what << ": count " << psx_cycle_count << " / " << full.count;
        EXPECT_EQ(g_psx_icache_tv[(pc & 0xFFCu) >> 2], tag_full) << c.what;
        EXPECT_FALSE(left) << c.what;
        EXPECT_EQ(held, c.hit ? c.n : 0u) << c.what << ": the charge the body still holds";
        EXPECT_EQ(modes, psx_generated_modes(&cpu)) << c.what;
    }
    g_psx_icache_active = old_active;
}

TEST_F(GeneratedPaths, StoreTailCallTestsTheGapAsTheTailDid) {
    // The stores' tail called psx_rare_store_named, then tested the gap mark of the next word where
    // its row says the store fetched it (PSX_RARE_STORE_NEXT). psx_rare_store_tail must store, charge
    // and answer the same, with PSX_RARE_GAP exactly where that test held.
    const int32_t old_active = g_psx_icache_active;
    const uint32_t pc = 0x80001238u, next = pc + 4u, at = (next & 0xFFCu) >> 2;
    struct Case {
        const char* what;
        bool next;
        uint32_t tag;  // the next word's cache entry before the store
    };
    const Case cases[] = {
        {"the next word's gap mark", true, next | PSX_ICACHE_GAP},
        {"the next word held", true, next},
        {"another line's gap mark at the next word's entry", true, (next + 0x1000u) | PSX_ICACHE_GAP},
        {"the next word's entry empty", true, 0xFFFFFFFFu},
        {"a gap mark the row does not ask about", false, next | PSX_ICACHE_GAP},
        {"a row without the next word", false, next},
    };
    for (const int32_t active : {0, 1})
        for (const Case& c : cases)
            for (const uint32_t credits : {PSX_RARE_NO_CREDITS, 7u | 3u << 8}) {
                g_psx_icache_active = active;
                psx_modes_changed();
                auto arrange = [&](CPUState& x) {
                    start(0, 5000, 0);
                    GuestRam::clear();
                    for (unsigned r = 0; r < 33; ++r) x.read_absorb[r] = uint8_t(r + 1);
                    x.read_absorb_which = 7;
                    x.load_which = 32;
                    x.gpr[4] = 0x80002000u;
                    x.gpr[5] = 0xCAFEBEEFu;
                    g_psx_icache_tv[at] = c.tag;
                    g_psx_icache_tv[at - 1] = pc;
                };
                const uint64_t row[2] = {uint64_t(0x30u) << 32 | 4u | 5u << PSX_RARE_STORE_VALUE_SHIFT | 8u << PSX_RARE_STORE_OFFSET_SHIFT |
                                             (credits == PSX_RARE_NO_CREDITS ? PSX_RARE_STORE_NO_CREDITS : 0u) |
                                             (c.next ? PSX_RARE_STORE_NEXT : 0u),
                                         pc};
                CPUState a = cpu, b = cpu;
                arrange(a);
                uint32_t want = psx_rare_store_named(&a, row, 3, credits, 0, 0);
                if ((row[0] & PSX_RARE_STORE_NEXT) && QG_LINE_GAP(next)) want |= PSX_RARE_GAP;
                const std::string what = fmt::format("{}, cache model {}, credits {:X}", c.what, active, credits);
                const uint32_t tag_a = g_psx_icache_tv[at];
                const uint64_t count_a = psx_get_cycle_count();
                const std::vector<uint8_t> ram_a = GuestRam::ram;
                arrange(b);
                EXPECT_EQ(psx_rare_store_tail(&b, row, 3, credits, 0, 0), want) << what;
                EXPECT_EQ((want & PSX_RARE_GAP) != 0, c.next && c.tag == (next | PSX_ICACHE_GAP) && tag_a == c.tag) << what << ": the case";
                EXPECT_EQ(g_psx_icache_tv[at], tag_a) << what << ": the next word's entry";
                EXPECT_EQ(psx_get_cycle_count(), count_a) << what;
                EXPECT_TRUE(GuestRam::ram == ram_a) << what << ": RAM";
                EXPECT_EQ(GuestRam::rw(0x80002008u), 0xCAFEBEEFu) << what << ": the store";
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what << ": the record";
            }
    g_psx_icache_active = old_active;
    psx_modes_changed();
}

TEST_F(GeneratedPaths, RarePathsDoWhatTheBodyDidInline) {
    // The body's inline text before these calls: hand over the counted block ends, write back its
    // credits, charge, call, re-read the mode word. Stores go through the record's callbacks; loads
    // return the value and the word.
    // A store reads its address (base register plus the signed offset) and its value from the record.
    struct Case {
        const char* what;
        uint32_t n, cleared, credits, ends_cycles, ends_k;
        uint32_t base, source;
        uint16_t offset;
    };
    const Case cases[] = {
        {"no credits held, nothing to charge", 0, 0, PSX_RARE_NO_CREDITS, 0, 0, 4, 5, 0xFFFEu},
        {"credits held, cleared slots, a charge", 9, 0x30u, 7u | 3u << 8, 0, 0, 4, 5, 0xFFFEu},
        {"spend slot among the cleared", 2, 0x80u, 7u | 0u << 8, 0, 0, 31, 5, 0x7FFEu},
        {"counted block ends handed over first", 4, 0x30u, 7u | 3u << 8, 61, 3, 0, 5, 0x1002u},
        {"counted ends and nothing else, register 0 stored", 0, 0, PSX_RARE_NO_CREDITS, 12, 1, 4, 0, 0xFFFEu},
    };
    for (const Case& c : cases) {
        auto arrange = [&](CPUState& cpu_) {
            start(0, 5000, c.ends_k ? 7 : 0);  // counted ends: the first took a batch with it
            GuestRam::clear();
            for (unsigned r = 0; r < 33; ++r) cpu_.read_absorb[r] = uint8_t(r + 1);
            cpu_.read_absorb_which = 7;
            cpu_.load_which = 32;
            cpu_.load_absorb = 2;
            cpu_.gpr[4] = 0x80001004u;
            cpu_.gpr[31] = 0x7FFF9004u;  // plus 0x7FFE: 0x80001002
            cpu_.gpr[5] = 0xCAFEBEEFu;
        };
        auto inline_settle = [&](CPUState& cpu_) {
            psx_gen_ends_flush(&cpu_, c.ends_cycles, c.ends_k);
            if (c.credits != PSX_RARE_NO_CREDITS) psx_cyc_write_credits(&cpu_, c.cleared, c.credits & 0xFF, c.credits >> 8);
            if (c.n) psx_cyc_charge(c.n);
        };
        auto same = [&](const CPUState& a, const CPUState& b, const char* road) {
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << c.what << ": record after " << road;
        };

        CPUState a = cpu, b = cpu;
        arrange(a);
        inline_settle(a);
        a.write_half(0x80001002u, c.source ? 0xCAFEBEEFu : 0u);
        const uint32_t modes_a = psx_generated_modes(&a);
        const uint64_t count_a = psx_get_cycle_count();
        Seen seen_a = seen();
        if (seen_a.last_cpu == &a) seen_a.last_cpu = &b;  // the same CPU on the other road
        const std::vector<uint8_t> ram_a = GuestRam::ram;
        arrange(b);
        const uint64_t site = uint64_t(c.cleared) << 32 | c.base | c.source << PSX_RARE_STORE_VALUE_SHIFT |
                              uint32_t(c.offset) << PSX_RARE_STORE_OFFSET_SHIFT;
        EXPECT_EQ(psx_rare_store_half(&b, site, c.n, c.credits, c.ends_cycles, c.ends_k), modes_a)
            << c.what;
        EXPECT_EQ(psx_get_cycle_count(), count_a) << c.what;
        EXPECT_TRUE(seen() == seen_a) << c.what << ": the clock and the check's counters after a store";
        EXPECT_TRUE(GuestRam::ram == ram_a) << c.what;
        same(a, b, "a store");
        {
            // The call of a finished store, which takes the width from the site and, where the body held no
            // credits, leaves the credits it is handed unread.
            // A BIOS site's store (strict) that is aligned does the same.
            for (const uint32_t strict : {0u, PSX_RARE_STORE_STRICT}) {
                CPUState e = cpu;
                arrange(e);
                const bool none = c.credits == PSX_RARE_NO_CREDITS;
                const uint64_t at_site[2] = {site | uint64_t(1u) << PSX_RARE_STORE_WIDTH_SHIFT | (none ? PSX_RARE_STORE_NO_CREDITS : 0u) | strict,
                                             0xBFC01234u};
                EXPECT_EQ(psx_rare_store_at(&e, at_site, c.n, none ? 0x0503u : c.credits, c.ends_cycles, c.ends_k), modes_a) << c.what;
                EXPECT_EQ(psx_get_cycle_count(), count_a) << c.what;
                EXPECT_TRUE(GuestRam::ram == ram_a) << c.what;
                same(a, e, "the finished store's call");
            }
        }

        const uint32_t word = 0x12345678u;
        arrange(a);
        std::memcpy(g_psx_ram + 0x2000, &word, 4);
        inline_settle(a);
        const uint32_t v_a = psx_cyc_load_word_fn(&a, 0x80002000u, 9, 0x200u);
        const uint32_t m_a = psx_generated_modes(&a);
        const uint64_t lc_a = psx_get_cycle_count();
        Seen lseen_a = seen();
        if (lseen_a.last_cpu == &a) lseen_a.last_cpu = &b;
        arrange(b);
        const uint64_t r = psx_rare_load_word(&b, 0x80002000u, c.n,
                                              uint64_t(c.cleared) << 32 | (c.credits & 0xFFFFu) | 9u << 16 | 9u << PSX_RARE_LOAD_BASE_SHIFT,
                                              c.ends_cycles, c.ends_k);
        EXPECT_TRUE(seen() == lseen_a) << c.what << ": the clock and the check's counters after a load";
        EXPECT_EQ(v_a, word) << c.what;
        EXPECT_EQ(uint32_t(r), v_a) << c.what;
        EXPECT_EQ(uint32_t(r >> 32), m_a) << c.what;
        EXPECT_EQ(psx_get_cycle_count(), lc_a) << c.what;
        same(a, b, "a load");
        if (c.credits == PSX_RARE_NO_CREDITS) {
            // The form for bodies that hold no credits does the same.
            CPUState d = cpu;
            arrange(d);
            const uint64_t rd = psx_rare_load_word_record(&d, 0x80002000u, c.n, PSX_RARE_NO_CREDITS | 9u << 16 | 9u << PSX_RARE_LOAD_BASE_SHIFT,
                                                          c.ends_cycles, c.ends_k);
            EXPECT_EQ(rd, r) << c.what;
            EXPECT_EQ(psx_get_cycle_count(), lc_a) << c.what;
            same(b, d, "a load on the record");
            // The load tail's call, named by its site, writes the register as the body would: the
            // word as it is, halfwords and bytes extended by their sign where the load is signed
            // (the word 0x92345678), nothing on $zero.
            std::memcpy(g_psx_ram + 0x2000, &word, 4);
            struct Named {
                uint32_t form, addr, target, value;
            };
            const Named named[] = {
                {4u, 0x80002000u, 9, 0x92345678u},
                {2u | PSX_PLAIN_LOAD_SIGNED, 0x80002000u, 9, 0x5678u},
                {1u | PSX_PLAIN_LOAD_SIGNED | PSX_PLAIN_LOAD_STRICT, 0x80002000u, 9, 0x78u},
                {2u | PSX_PLAIN_LOAD_SIGNED | PSX_PLAIN_LOAD_STRICT, 0x80002002u, 9, 0xFFFF9234u},
                {1u | PSX_PLAIN_LOAD_SIGNED, 0x80002003u, 9, 0xFFFFFF92u},
                {1u, 0x80002003u, 9, 0x92u},
                {4u | PSX_PLAIN_LOAD_STRICT, 0x80002000u, 0, 0u},
            };
            for (const Named& l : named) {
                g_psx_ram[0x2003] = 0x92;
                const uint32_t how = PSX_RARE_NO_CREDITS | l.target << 16 | 9u << PSX_RARE_LOAD_BASE_SHIFT;
                CPUState f = cpu;
                arrange(f);
                const unsigned size = l.form & PSX_PLAIN_LOAD_SIZE;
                const uint64_t rf = size == 4   ? psx_rare_load_word_record(&f, l.addr, c.n, how, c.ends_cycles, c.ends_k)
                                    : size == 2 ? psx_rare_load_half_record(&f, l.addr, c.n, how, c.ends_cycles, c.ends_k)
                                                : psx_rare_load_byte_record(&f, l.addr, c.n, how, c.ends_cycles, c.ends_k);
                if (l.target) f.gpr[l.target] = l.value;
                const uint64_t fc = psx_get_cycle_count();
                CPUState e = cpu;
                arrange(e);
                const uint64_t site[2] = {how | uint64_t(l.form) << 32, 0x80001234u};
                EXPECT_EQ(psx_rare_load_named(&e, l.addr, c.n, site, c.ends_cycles, c.ends_k), uint32_t(rf >> 32)) << c.what;
                EXPECT_EQ(psx_get_cycle_count(), fc) << c.what;
                same(f, e, "a load through the load tail");
                EXPECT_EQ(e.gpr[0], 0u) << c.what;
            }
            g_psx_ram[0x2003] = 0x12;
        }
    }
}

// The line tail's call, named by its site's row: where the line's entry holds a gap mark it must
// change nothing and say so; otherwise it must leave what the tail's inline text left (the counted
// ends handed over, then the fetch with the row's cleared slots, or no credits where the row says
// the body holds none), whatever bits of its own the body keeps above the mode word's.
TEST_F(GeneratedPaths, LineSiteCallDoesWhatTheTailDidInline) {
    struct Case {
        const char* what;
        uint32_t n, ends_cycles, ends_k;
        bool credits, gap, hit;
    };
    const Case cases[] = {
        {"a miss, nothing counted, no credits", 3, 0, 0, false, false, false},
        {"a miss with credits held and a charge", 9, 0, 0, true, false, false},
        {"a miss behind counted ends", 4, 61, 3, true, false, false},
        {"the entry holds the word: the fetch takes it as a hit", 2, 12, 1, false, false, true},
        {"a gap mark: nothing done", 5, 40, 2, true, true, false},
    };
    const int32_t old_active = g_psx_icache_active;
    constexpr uint32_t pc = 0x80010040u;
    for (const Case& c : cases) {
        const uint32_t cleared = c.credits ? 0x30u : 0u, credits = 7u | 3u << 8;
        const uint32_t row[2] = {pc | (c.credits ? 2u : 0xFu), cleared};
        auto arrange = [&](CPUState& cpu_) {
            g_psx_icache_active = 1;
            for (uint32_t& t : g_psx_icache_tv) t = 1;
            if (c.gap) g_psx_icache_tv[(pc & 0xFFCu) >> 2] = pc | PSX_ICACHE_GAP;
            if (c.hit) g_psx_icache_tv[(pc & 0xFFCu) >> 2] = pc;
            start(0, 5000, c.ends_k ? 7 : 0);
            for (unsigned r = 0; r < 33; ++r) cpu_.read_absorb[r] = uint8_t(r + 1);
            cpu_.read_absorb_which = 7;
            cpu_.load_which = 32;
            cpu_.load_absorb = 2;
        };
        CPUState a = cpu, b = cpu;
        arrange(a);
        const uint32_t modes = psx_generated_modes(&a);
        uint32_t got_a = modes | PSX_RARE_GAP;
        if (!c.gap) {
            if (c.ends_k) psx_gen_ends_flush(&a, c.ends_cycles, c.ends_k);
            got_a = psx_rare_line_fetch(&a, pc, c.n, cleared, c.credits ? credits : PSX_RARE_NO_CREDITS, modes);
        }
        Seen seen_a = seen();
        if (seen_a.last_cpu == &a) seen_a.last_cpu = &b;
        const std::array<uint32_t, 4> tags_a = {g_psx_icache_tv[(pc & 0xFF0u) >> 2], g_psx_icache_tv[((pc & 0xFF0u) >> 2) + 1],
                                                g_psx_icache_tv[((pc & 0xFF0u) >> 2) + 2], g_psx_icache_tv[((pc & 0xFF0u) >> 2) + 3]};
        arrange(b);
        // A seen bit of the body's above the mode word's, which the call must drop.
        const uint32_t got_b = psx_rare_line_named(&b, row, c.n, credits, modes | 1u << 12,
                                                   c.ends_cycles | uint64_t(c.ends_k) << 32);
        EXPECT_EQ(got_b, got_a) << c.what;
        EXPECT_TRUE(seen() == seen_a) << c.what << ": count " << psx_cycle_count << " / " << seen_a.count;
        const std::array<uint32_t, 4> tags_b = {g_psx_icache_tv[(pc & 0xFF0u) >> 2], g_psx_icache_tv[((pc & 0xFF0u) >> 2) + 1],
                                                g_psx_icache_tv[((pc & 0xFF0u) >> 2) + 2], g_psx_icache_tv[((pc & 0xFF0u) >> 2) + 3]};
        EXPECT_TRUE(tags_b == tags_a) << c.what << ": the line's tags";
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << c.what << ": the record";
    }
    g_psx_icache_active = old_active;
}

// Generated jumps by key (resume points, jump tables) switch on the index found: a key that is not
// there must give n, whatever its place among the keys, and every present key its own index.
TEST(GeneratedKeyTable, FindsEveryKeyAndNothingElse) {
    const std::vector<uint32_t> keys = {0x80010004u, 0x80010010u, 0x8001001Cu, 0x80010100u, 0x80012000u,
                                        0xBFC01004u, 0xBFC01008u, 0xBFC0100Cu, 0xFFFFFFFCu};
    for (uint32_t n = 0; n <= keys.size(); ++n) {
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(psx_gen_key_index(keys.data(), n, keys[i]), i) << n << " keys, key " << i;
        // Below the first, between two, above the last, a neighbour one byte off, and keys of the
        // full list that lie past the first n.
        for (uint32_t absent : {0u, 0x80010000u, 0x80010008u, 0x80010005u, 0x8001000Fu, 0x80011FFCu, 0xBFC01000u, 0xFFFFFFFFu})
            EXPECT_EQ(psx_gen_key_index(keys.data(), n, absent), n) << n << " keys, absent 0x" << std::hex << absent;
        for (uint32_t i = n; i < keys.size(); ++i) EXPECT_EQ(psx_gen_key_index(keys.data(), n, keys[i]), n) << n << " keys";
    }
    // Tables of every size around the powers of two a function's resume points reach: each key found
    // at its place, each gap between two keys and both ends not.
    for (uint32_t n = 1; n <= 130; ++n) {
        std::vector<uint32_t> table(n);
        for (uint32_t i = 0; i < n; ++i) table[i] = 0x80020000u + 12u * i + (i % 3) * 4u;
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(psx_gen_key_index(table.data(), n, table[i]), i) << n << " keys, key " << i;
            EXPECT_EQ(psx_gen_key_index(table.data(), n, table[i] + 1u), n) << n << " keys, past key " << i;
        }
        EXPECT_EQ(psx_gen_key_index(table.data(), n, table[0] - 4u), n) << n << " keys, below the first";
    }
}

#if defined(__x86_64__) && defined(__ELF__)
// A step call (psx_gen_step_commit, psx_gen_step_run, psx_gen_step_run3) as generated code makes it
// (tools/codegen/guest_abi.h), stepping past the red zone as plain_load_call below does, through a
// pointer held in rax, which the call's result takes back, the record in rbx. Checks that the call
// keeps every register it promises to: all but its three results (eax, esi, edx); rdi, which holds
// no argument, too.
uint32_t step_call_keeping(const void* fn, CPUState* c, uint64_t arg, bool& kept) {
    constexpr uint64_t k8 = 0x0808080808080808u, k9 = 0x0909090909090909u, k10 = 0x1010101010101010u,
                       k11 = 0x1111111111111111u, kc = 0x0C0C0C0C0C0C0C0Cu, kd = 0x0D0D0D0D0D0D0D0Du,
                       kdi = 0x0E0E0E0E0E0E0E0Eu;
    register uint64_t r8 asm("r8") = k8;
    register uint64_t r9 asm("r9") = k9;
    register uint64_t r10 asm("r10") = k10;
    register uint64_t r11 asm("r11") = k11;
    CPUState* d = c;
    uint64_t a = reinterpret_cast<uint64_t>(fn), m = arg, rc = kc, rd = kd, rdi = kdi;
    asm volatile("lea -128(%%rsp), %%rsp\n\tcall *%%rax\n\tlea 128(%%rsp), %%rsp"
                 : "+a"(a), "+b"(d), "+D"(rdi), "+S"(m), "+c"(rc), "+d"(rd), "+r"(r8), "+r"(r9), "+r"(r10), "+r"(r11)
                 :
                 : "memory", "cc");
    // The credit comes back in eax, the spend slot in esi and the charge in edx: the word of the C
    // form, which the tests compare, put together from them.
    kept = d == c && rdi == kdi && rc == kc && a < 0x100u && m < 0x100u && rd < 0x100u && r8 == k8 && r9 == k9 &&
           r10 == k10 && r11 == k11;
    return uint32_t(a) | uint32_t(m) << 8 | uint32_t(rd) << 16;
}
#endif

// The step's call; on x86-64 also checks the registers it keeps (step_call_keeping).
uint32_t step_commit_call(CPUState* c, uint32_t mask, bool& kept) {
#if defined(__x86_64__) && defined(__ELF__)
    return step_call_keeping(reinterpret_cast<const void*>(&psx_gen_step_commit_rbx), c, mask, kept);
#else
    kept = true;
    return psx_gen_step_commit(c, mask);
#endif
}

TEST_F(GeneratedPaths, StepCommitCallDoesWhatTheInlineStepDid) {
    // The body's text before the call: QG_SPEND, the clears, QG_COMMIT, then the credit cache read
    // back. The call, or the step in line where no load is pending, must leave the record, the
    // charge and the cache exactly so. With bit 0 of the mask it also runs the next step's commit,
    // QG_COMMIT_NONE (nothing is pending by then).
    struct Case {
        const char* what;
        uint8_t which, credit, load_which, load_absorb;
        uint32_t mask;
    };
    const Case cases[] = {
        {"no credit, nothing pending", 4, 0, 32, 5, 0x10u},
        {"a credit spent, a load pending to another register", 4, 3, 9, 5, 0x100u},
        {"the spend slot among the cleared", 4, 2, 9, 5, 0x10u},
        {"the pending load's register among the cleared", 0, 1, 9, 5, 0x200u},
        {"a pending load to $zero", 0, 0, 0, 5, 0x6u},
        {"the spend slot 0 behind a load", 0, 2, 12, 7, 0x1000u},
        {"the next step's commit too", 4, 3, 9, 5, 0x101u},
        {"the next step's commit too, nothing pending", 4, 0, 32, 6, 0x11u},
        {"the next step's commit too, the spend slot 0 behind a load", 0, 2, 12, 7, 0x1001u},
        {"spend slot and target ORed", 3, 1, 12, 5, 0x8u},
        {"credits of a pending load to the spend slot's register", 6, 0, 6, 4, 0u},
        // Nothing pending: the step runs in line, without the call.
        {"a credit spent, nothing pending", 4, 3, 32, 5, 0x100u},
        {"the spend slot among the cleared, nothing pending", 4, 2, 32, 5, 0x90u},
        {"$ra cleared, the spend slot 31, nothing pending", 31, 2, 32, 5, 0x80000000u},
        {"the spare slot spent, nothing pending", 32, 2, 32, 6, 0x10u},
        {"the spare slot without credit, nothing pending", 32, 0, 32, 6, 0x80000001u},
        // The charge carried beside the slot's index (slot 31, bit 0 and the top bit of the mask).
        {"no clears, the last credit spent, nothing pending", 31, 1, 32, 4, 0u},
        {"no credit, clears and the next step's commit, nothing pending", 7, 0, 32, 3, 0x80000181u},
        {"the spend slot cleared behind its spend, the next step's commit, nothing pending", 7, 3, 32, 3, 0x81u},
    };
    for (const Case& c : cases) {
        auto arrange = [&](CPUState& x) {
            for (unsigned r = 0; r < 33; ++r) x.read_absorb[r] = uint8_t(r % 3);
            x.read_absorb_which = c.which;
            x.read_absorb[c.which] = c.credit;
            x.load_which = c.load_which;
            x.load_absorb = c.load_absorb;
            x.read_fudge = 17;
        };
        CPUState a = cpu;
        arrange(a);
        uint32_t n_ = 5, w_ = 0, cr_ = 0;
        QG_SPEND(&a);
        for (unsigned r = 1; r < 32; ++r)
            if (c.mask & (1u << r)) a.read_absorb[r] = 0;
        QG_COMMIT(&a);
        if (c.mask & 1u) QG_COMMIT_NONE(&a);
        w_ = a.read_absorb_which;
        cr_ = a.read_absorb[w_];
        // A step as the body's text takes it apart (`step` runs one of its forms on the names the
        // body has), from the same record: the same charge, spend slot, credit and record.
        const auto expect_step = [&](const char* form, auto step) {
            CPUState x = cpu;
            arrange(x);
            uint32_t n = 5, w = 0, cr = 0;
            step(&x, n, w, cr);
            EXPECT_EQ(n, n_) << c.what << ": the charge" << form;
            EXPECT_EQ(w, w_) << c.what << ": the spend slot" << form;
            EXPECT_EQ(cr, cr_) << c.what << ": its credit" << form;
            EXPECT_EQ(std::memcmp(&a, &x, sizeof a), 0) << c.what << ": the record" << form;
        };
        expect_step("", [&](CPUState* cpu, uint32_t& n_, uint32_t& w_, uint32_t& cr_) { QG_STEP_COMMIT(c.mask); });
        // The call alone (rare roads write it so), pending load or not: the same step.
        expect_step(", the call alone",
                    [&](CPUState* cpu, uint32_t& n_, uint32_t& w_, uint32_t& cr_) { QG_STEP_COMMIT_CALL(c.mask); });
        // The call itself, as generated code writes it out, against the inline step: the same word
        // back, the same record, and every register but eax kept.
        CPUState e = cpu, f = cpu;
        arrange(e);
        arrange(f);
        const uint32_t expected = psx_gen_step_commit_here(&e, c.mask);
        bool kept = false;
        EXPECT_EQ(step_commit_call(&f, c.mask, kept), expected) << c.what << ": the call's word";
        EXPECT_EQ(std::memcmp(&e, &f, sizeof e), 0) << c.what << ": the call's record";
        EXPECT_TRUE(kept) << c.what << ": the registers";
    }
}

// psx_gen_step_run (or, with three registers a step, psx_gen_step_run3) as generated code calls it;
// on x86-64 also checks the registers it keeps (step_call_keeping).
uint32_t step_run_call(CPUState* c, uint64_t code, bool three, bool& kept) {
#if defined(__x86_64__) && defined(__ELF__)
    return step_call_keeping(three ? reinterpret_cast<const void*>(&psx_gen_step_run3_rbx)
                                   : reinterpret_cast<const void*>(&psx_gen_step_run_rbx),
                             c, code, kept);
#else
    kept = true;
    return three ? psx_gen_step_run3(c, code) : psx_gen_step_run(c, code);
#endif
}

TEST_F(GeneratedPaths, StepRunCallDoesWhatItsStepsOneByOneDid) {
    // A run's code: its steps less 2 in bits 0..1, then each step's registers (0: none), two in 10
    // bits or, for psx_gen_step_run3, three in 15. Either form must leave the record, the charge, the spend slot and its credit as its steps'
    // calls one behind the other leave them, each clearing the slots of its registers.
    struct Case {
        const char* what;
        uint8_t which, credit, load_which, load_absorb;
        std::vector<std::array<unsigned, 3>> steps;  // each step's registers
    };
    const Case cases[] = {
        {"two steps, credits spent by both", 4, 3, 32, 5, {{8, 9, 10}, {0, 0, 0}}},
        {"the last credit spent, the next step charged", 4, 1, 32, 5, {{1, 2, 0}, {3, 0, 0}}},
        {"a pending load retired by the first step, its register named by the second", 5, 2, 12, 7, {{8, 0, 0}, {12, 13, 14}}},
        {"a pending load whose credits go to the spend slot's register", 6, 0, 6, 4, {{0, 0, 0}, {6, 0, 0}, {7, 8, 9}}},
        {"the spend slot cleared by the first of four", 9, 3, 32, 6, {{9, 10, 11}, {0, 0, 0}, {11, 0, 0}, {31, 30, 29}}},
        {"four steps, no credit", 31, 0, 32, 2, {{31, 30, 1}, {29, 0, 0}, {0, 0, 0}, {1, 2, 3}}},
        {"four steps behind a load pending to $zero", 0, 2, 0, 5, {{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {5, 6, 7}}},
        {"the spare slot spent", 32, 3, 32, 6, {{4, 0, 0}, {5, 0, 0}, {6, 0, 0}}},
    };
    for (const Case& c : cases) {
        auto arrange = [&](CPUState& x) {
            for (unsigned r = 0; r < 33; ++r) x.read_absorb[r] = uint8_t(r % 3);
            x.read_absorb_which = c.which;
            x.read_absorb[c.which] = c.credit;
            x.load_which = c.load_which;
            x.load_absorb = c.load_absorb;
            x.read_fudge = 17;
        };
        bool two = true;
        for (const auto& regs : c.steps) two = two && regs[2] == 0;
        for (const bool three : {false, true}) {
            if (!three && !two) continue;
            const std::string form = three ? " (three a step)" : " (two a step)";
            uint64_t code = c.steps.size() - 2;
            for (size_t i = 0; i < c.steps.size(); ++i)
                code |= uint64_t(c.steps[i][0] | c.steps[i][1] << 5 | (three ? c.steps[i][2] << 10 : 0u)) << (2 + (three ? 15 : 10) * i);
            // The steps one by one, each the call's inline form with its registers' mask.
            CPUState e = cpu;
            arrange(e);
            uint32_t last = 0, charge = 0;
            const auto mask_of = [](const std::array<unsigned, 3>& r) { return ((1u << r[0]) | (1u << r[1]) | (1u << r[2])) & ~1u; };
            for (const auto& regs : c.steps) {
                last = psx_gen_step_commit_here(&e, mask_of(regs));
                charge += last >> 16;
            }
            CPUState f = cpu;
            arrange(f);
            bool kept = false;
            const uint32_t r = step_run_call(&f, code, three, kept);
            EXPECT_EQ(r & 0xFFFFu, last & 0xFFFFu) << c.what << form << ": the spend slot and its credit";
            EXPECT_EQ(r >> 16, charge) << c.what << form << ": the charge";
            EXPECT_EQ(std::memcmp(&e, &f, sizeof e), 0) << c.what << form << ": the record";
            EXPECT_TRUE(kept) << c.what << form << ": the registers";
            // The body's form (QG_STEP_RUN_CALL) against the steps' calls alone.
            CPUState g = cpu, h = cpu;
            arrange(g);
            arrange(h);
            uint32_t n1 = 5, w1 = 0, cr1 = 0, n2 = 5, w2 = 0, cr2 = 0;
            {
                CPUState* cpu = &g;
                uint32_t &n_ = n1, &w_ = w1, &cr_ = cr1;
                for (const auto& regs : c.steps) QG_STEP_COMMIT_CALL(mask_of(regs));
            }
            {
                CPUState* cpu = &h;
                uint32_t &n_ = n2, &w_ = w2, &cr_ = cr2;
                if (three) QG_STEP_RUN3_CALL(code);
                else QG_STEP_RUN_CALL(code);
            }
            EXPECT_EQ(n2, n1) << c.what << form << ": the body's charge";
            EXPECT_EQ(w2, w1) << c.what << form << ": the body's spend slot";
            EXPECT_EQ(cr2, cr1) << c.what << form << ": the body's credit";
            EXPECT_EQ(std::memcmp(&g, &h, sizeof g), 0) << c.what << form << ": the body's record";
        }
    }
}

#if defined(__x86_64__) && defined(__ELF__)
// The idle skip's note at a counted end as generated code calls it (QG_END_IDLE_OUT), the pc in
// eax, past the red zone: its answer is ZF, and every register but eax must be kept.
bool idle_end_call(uint32_t pc, bool& kept) {
    constexpr uint64_t k = 0x0707070707070707u;
    register uint64_t r8 asm("r8") = k;
    register uint64_t r9 asm("r9") = k + 1;
    register uint64_t r10 asm("r10") = k + 2;
    register uint64_t r11 asm("r11") = k + 3;
    uint64_t a = pc, b = k + 4, c = k + 5, d = k + 6, si = k + 7, di = k + 8;
    bool restarts;
    asm volatile("lea -128(%%rsp), %%rsp\n\tcall psx_gen_idle_end_restarts@PLT\n\tlea 128(%%rsp), %%rsp"
                 : "=@ccnz"(restarts), "+a"(a), "+b"(b), "+c"(c), "+d"(d), "+S"(si), "+D"(di), "+r"(r8), "+r"(r9),
                   "+r"(r10), "+r"(r11)
                 :
                 : "memory");
    kept = b == k + 4 && c == k + 5 && d == k + 6 && si == k + 7 && di == k + 8 && r8 == k && r9 == k + 1 &&
           r10 == k + 2 && r11 == k + 3;
    return restarts;
}

TEST_F(GeneratedPaths, IdleEndCallNotesAsTheInlineNoteDid) {
    // The detector's two words (the watched pc, the store count) against the end's pc and the
    // stores since: the same answer and the same words as psx_idle_end_restarts leaves.
    struct Case {
        const char* what;
        uint32_t watched_pc;
        uint64_t watched_stores, stores;
        uint32_t pc;
    };
    const Case cases[] = {
        {"the same end, no store since", 0x80010040u, 17u, 17u, 0x80010040u},
        {"the same end, a store since", 0x80010040u, 17u, 18u, 0x80010040u},
        {"another end, no store since", 0x80010040u, 17u, 17u, 0x80010048u},
        {"another end and a store", 0x80010040u, 17u, 18u, 0xBFC00180u},
        {"the stores apart in the high word only", 0x80010040u, 0x100000011u, 0x11u, 0x80010040u},
        {"the pc apart in its top bit only", 0x00010040u, 5u, 5u, 0x80010040u},
    };
    const uint32_t old_pc = g_idle_end_pc;
    const uint64_t old_watched = g_idle_end_stores, old_stores = g_guest_store_count;
    for (const Case& c : cases) {
        g_idle_end_pc = c.watched_pc;
        g_idle_end_stores = c.watched_stores;
        g_guest_store_count = c.stores;
        const bool expected = psx_idle_end_restarts(c.pc);
        const uint32_t pc_after = g_idle_end_pc;
        const uint64_t stores_after = g_idle_end_stores;
        g_idle_end_pc = c.watched_pc;
        g_idle_end_stores = c.watched_stores;
        bool kept = false;
        EXPECT_EQ(idle_end_call(c.pc, kept), expected) << c.what;
        EXPECT_EQ(g_idle_end_pc, pc_after) << c.what << ": the watched pc";
        EXPECT_EQ(g_idle_end_stores, stores_after) << c.what << ": the watched stores";
        EXPECT_EQ(g_guest_store_count, c.stores) << c.what << ": the store count";
        EXPECT_TRUE(kept) << c.what << ": the registers";
    }
    g_idle_end_pc = old_pc;
    g_idle_end_stores = old_watched;
    g_guest_store_count = old_stores;
}
#endif

#if defined(__x86_64__) && defined(__ELF__)
// The rooms' call as generated code makes it (QG_MODES_ROOMS), the word in rax, past the red zone:
// its six results in their registers, every other register kept.
struct Rooms {
    uint32_t ok, b0, nb, iroom, a0, na;
    bool operator==(const Rooms& o) const {
        return ok == o.ok && b0 == o.b0 && nb == o.nb && iroom == o.iroom && a0 == o.a0 && na == o.na;
    }
};
Rooms rooms_call(uint64_t q, bool& kept) {
    constexpr uint64_t k = 0x0909090909090909u;
    register uint64_t r8 asm("r8");
    register uint64_t r9 asm("r9") = k;
    register uint64_t r10 asm("r10") = k + 1;
    register uint64_t r11 asm("r11") = k + 2;
    register uint64_t r12 asm("r12") = k + 3;
    register uint64_t r13 asm("r13") = k + 4;
    register uint64_t r14 asm("r14") = k + 5;
    register uint64_t r15 asm("r15") = k + 6;
    uint64_t a = q, b = k + 7, d, c, si, di;
    asm volatile("lea -128(%%rsp), %%rsp\n\tcall psx_gen_rooms@PLT\n\tlea 128(%%rsp), %%rsp"
                 : "+a"(a), "+b"(b), "=c"(c), "=d"(d), "=S"(si), "=D"(di), "=r"(r8), "+r"(r9), "+r"(r10), "+r"(r11),
                   "+r"(r12), "+r"(r13), "+r"(r14), "+r"(r15)
                 :
                 : "memory", "cc");
    kept = b == k + 7 && r9 == k && r10 == k + 1 && r11 == k + 2 && r12 == k + 3 && r13 == k + 4 && r14 == k + 5 &&
           r15 == k + 6;
    // The results are 32-bit words, written whole: nothing above them in their registers.
    kept = kept && (a | c | d | si | di | r8) >> 32 == 0;
    return {uint32_t(a), uint32_t(d), uint32_t(c), uint32_t(si), uint32_t(di), uint32_t(r8)};
}

TEST_F(GeneratedPaths, RoomsCallTakesTheWordApartAsTheBodiesDid) {
    // Words as psx_gen_block_end, the entries and the finisher hand them back: the mode word with
    // and without the idle skip's bit, the ends' room at its edges, the cycles' room from none to
    // the batch's limit, and bits above the room's 32 (which the bodies drop).
    struct Case {
        const char* what;
        uint64_t modes, kroom, room;
    };
    const Case cases[] = {
        {"no room at all", PSX_MODE_END, 0u, 0u},
        {"one end, one cycle", PSX_MODE_END, 1u, 1u},
        {"the pollers' period, a frame's cycles", PSX_MODE_END | PSX_MODE_QUIET, PSX_IRQ_POLLER_PERIOD, 564480u},
        {"under the idle skip", PSX_MODE_END | PSX_MODE_IDLE_END, 7u, 1000u},
        {"under the idle skip with no cycles' room", PSX_MODE_IDLE_END, 3u, 0u},
        {"every mode bit, the widest rooms", PSX_MODE_BITS, PSX_GEN_KROOM_MASK, 0x7FFFFFFFu},
        {"a room with its top bit", PSX_MODE_END, 2u, 0x80000001u},
        {"bits above the room", PSX_MODE_END, 5u, 0xFF00000123ull},
    };
    for (const Case& c : cases) {
        const uint64_t q = c.modes | c.kroom << PSX_GEN_KROOM_SHIFT | c.room << PSX_GEN_ROOM_SHIFT;
        Rooms want{};
        {
            uint32_t ok_ = 0, e_b0_ = 0, e_nb_ = 0, e_iroom_ = 0, e_a0_ = 0, e_na_ = 0;
            ok_ = (uint32_t)q & PSX_MODE_BITS;
            QG_ENDS_ROOM(q);
            want = {ok_, e_b0_, e_nb_, e_iroom_, e_a0_, e_na_};
        }
        bool kept = false;
        const Rooms got = rooms_call(q, kept);
        EXPECT_TRUE(got == want) << c.what << fmt::format(": ok {:x} b0 {:x} nb {:x} iroom {:x} a0 {:x} na {:x}", got.ok, got.b0,
                                                            got.nb, got.iroom, got.a0, got.na);
        EXPECT_TRUE(kept) << c.what << ": the registers";
    }
}
#endif

// Behind a rare call that took the counted ends (QG_ENDS_HANDED) nothing more may be counted, under
// the idle skip too, whose room the state keeps, until a full end hands out new rooms; the next end
// then names itself alone to the full end, with its own cycles.
TEST_F(GeneratedPaths, EndsHandedOverLeaveTheNextEndToTheFullRoad) {
    struct Case {
        const char* what;
        uint64_t modes;
        uint32_t counted;  // ends counted before the call
    };
    const Case cases[] = {
        {"rooms to spare, ends counted", PSX_MODE_END, 3},
        {"rooms to spare, none counted", PSX_MODE_END, 0},
        {"under the idle skip, ends counted", PSX_MODE_END | PSX_MODE_IDLE_END, 3},
    };
    for (const Case& c : cases) {
        uint32_t n_ = 0, d_ = 0, m_ = 0, ok_ = 0;
        QG_ENDS_LOCALS;
        QG_MODES_ROOMS_INLINE(c.modes | uint64_t(50u) << PSX_GEN_KROOM_SHIFT | uint64_t(100000u) << PSX_GEN_ROOM_SHIFT);
        for (uint32_t i = 0; i < c.counted; ++i) {
            n_ = 6;
            QG_END_TAKE();
            const bool counted = QG_END_COUNTED() || ((ok_ & PSX_MODE_IDLE_END) && (int32_t)e_nb_ < 0 && QG_E_ACC() < e_iroom_);
            ASSERT_TRUE(counted) << c.what << ": end " << i << " before the call";
        }
        QG_ENDS_HANDED();
        EXPECT_EQ(QG_E_ACC(), 0u) << c.what;
        EXPECT_EQ(QG_E_K(), 0u) << c.what;
        n_ = 9;
        QG_END_TAKE();
        EXPECT_FALSE(QG_END_COUNTED()) << c.what << ": an end counted behind the call";
        EXPECT_FALSE((ok_ & PSX_MODE_IDLE_END) && (int32_t)e_nb_ < 0 && QG_E_ACC() < e_iroom_)
            << c.what << ": an end counted under the idle skip behind the call";
        EXPECT_EQ(QG_E_K(), 1u) << c.what << ": the ends the full end is handed";
        EXPECT_EQ(QG_E_ACC(), 9u) << c.what << ": the cycles the full end is handed";
        (void)d_;
    }
}

// The plain load's call as generated code makes it (tools/codegen/guest_abi.h), from code that has a
// red zone: the call steps past it, the record in rbx. On x86-64 also checks that the call keeps
// every register it promises to (all but eax: rdi, which holds no argument, too).
uint32_t plain_load_call(CPUState* c, uint32_t addr, uint32_t how, uint32_t modes, uint32_t step_mask, bool& kept) {
#if defined(__x86_64__) && defined(__ELF__)
    constexpr uint64_t k9 = 0x0909090909090909u, k10 = 0x1010101010101010u, k11 = 0x1111111111111111u;
    register uint64_t r8 asm("r8") = step_mask;
    register uint64_t r9 asm("r9") = k9;
    register uint64_t r10 asm("r10") = k10;
    register uint64_t r11 asm("r11") = k11;
    CPUState* d = c;
    uint64_t rdi = 0x0E0E0E0E0E0E0E0Eu;
    uint32_t a = addr, h = how, m = modes, r;
    bool loaded;
    asm volatile("lea -128(%%rsp), %%rsp\n\tcall psx_gen_plain_load_rbx@PLT\n\tlea 128(%%rsp), %%rsp"
                 : "=@ccnz"(loaded), "=a"(r), "+b"(d), "+D"(rdi), "+S"(a), "+d"(h), "+c"(m), "+r"(r8), "+r"(r9), "+r"(r10),
                   "+r"(r11)
                 :
                 : "memory");
    // The cycles come back in eax, the step's charge alone in edx (both 0 off the fast road), ZF
    // clear exactly when it loaded.
    kept = d == c && rdi == 0x0E0E0E0E0E0E0E0Eu && a == addr && m == modes && r8 == step_mask && r9 == k9 &&
           r10 == k10 && r11 == k11 && r < 0x100u && h < 2u && loaded == (r != 0) && (r != 0 || h == 0);
    // The word of the C form (the charge above the cycles), which the test compares.
    return r | h << 8;
#else
    kept = true;
    return psx_gen_plain_load(c, addr, how, modes, step_mask);
#endif
}

// The credit cache as the load and store calls' cases arrange it: every slot's credit, the spend
// slot with its credit, a load pending.
struct CreditTiming {
    uint8_t which, credit, load_which;
};
static void arrange_credits(CPUState& x, const CreditTiming& t) {
    for (unsigned r = 0; r < 33; ++r) x.read_absorb[r] = uint8_t(r % 4);
    x.read_absorb_which = t.which;
    x.read_absorb[t.which] = t.credit;
    x.load_which = t.load_which;
    x.load_absorb = 5;
    x.read_fudge = 17;
}

TEST_F(GeneratedPaths, PlainLoadCallDoesWhatTheInlineLoadDid) {
    // The body's text before the call: the mode word's and the address's test, the load's timing
    // (psx_cyc_ram_load_timing_by), with a step behind it that step's commit on the record
    // (psx_gen_step_commit), the read and the register's write. The call must leave the record, RAM
    // and the registers exactly so, hand back the charges, and change nothing where the load must
    // take its rare path.
    std::vector<uint8_t> ram(2 * 1024 * 1024);
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(i * 7 + 0x83);
    uint8_t* const saved_ram = g_psx_ram;
    const uint32_t saved_mask = g_psx_ram_mask;
    g_psx_ram = ram.data();
    g_psx_ram_mask = 0x1FFFFFu;
    const uint32_t addrs[] = {0x00001234u, 0x80012346u, 0xA01FFFFFu, 0x801FFFFCu, 0x807FFFFEu, 0xBF001000u,
                              0x00800000u, 0x1F800010u, 0x1F801070u, 0xC0001000u, 0xE0000004u};
    const uint32_t all_modes = PSX_MODE_LOAD | PSX_MODE_LOAD_BYTE;
    using Timing = CreditTiming;
    const Timing timings[] = {{0, 0, 32}, {4, 3, 32}, {0, 2, 9}, {5, 1, 7}, {0, 0, 7}};
    for (const uint32_t size : {4u, 2u, 1u})
        for (const bool sign : {false, true})
            for (const uint32_t addr : addrs)
                for (const uint32_t modes : {all_modes, uint32_t(PSX_MODE_LOAD), uint32_t(PSX_MODE_LOAD_BYTE), 0u})
                    for (const Timing& t : timings)
                        for (const int64_t step : {int64_t(-1), int64_t(0), int64_t(0x880u), int64_t(0x200u)})
                            for (const uint32_t rt : {7u, 0u})
                            for (const bool strict : {false, true}) {
                                // The strict form (BIOS code) refuses a misaligned address; the
                                // plain one is given aligned addresses here.
                                if (strict && size == 1) continue;
                                const uint32_t base = 11, at = strict ? addr : addr & ~(size - 1u);
                                auto arrange = [&](CPUState& x) {
                                    arrange_credits(x, t);
                                    for (unsigned r = 1; r < 32; ++r) x.gpr[r] = 0x1000u * r;
                                };
                                CPUState a = cpu, b = cpu;
                                arrange(a);
                                arrange(b);
                                const bool ram_ok = (at & 0x1FFFFFFFu) < 0x800000u;
                                const bool fast = !(at & (size - 1u)) &&
                                                  (size == 1 ? (modes & PSX_MODE_LOAD_BYTE) && ram_ok && at <= 0xBFFFFFFFu
                                                             : (modes & PSX_MODE_LOAD) && ram_ok);
                                uint32_t d_inline = 0, n_inline = 0;
                                if (fast) {
                                    psx_cyc_ram_load_timing_by(&a, rt, 1u << base, [&](uint32_t c) { d_inline += c; });
                                    if (step >= 0) n_inline = psx_gen_step_commit_here(&a, uint32_t(step)) >> 16;
                                    uint32_t v = size == 1 ? g_psx_ram[(at & 0x1FFFFFFFu) & g_psx_ram_mask] : psx_cyc_ram_read(at, size);
                                    if (sign) v = size == 1 ? uint32_t(int32_t(int8_t(v))) : size == 2 ? uint32_t(int32_t(int16_t(v))) : v;
                                    if (rt) a.gpr[rt] = v;
                                }
                                const uint32_t how = size | (sign ? PSX_PLAIN_LOAD_SIGNED : 0u) | (step >= 0 ? PSX_PLAIN_LOAD_STEP : 0u) |
                                                     (strict ? PSX_PLAIN_LOAD_STRICT : 0u) | rt << 16 | base << PSX_RARE_LOAD_BASE_SHIFT;
                                bool kept = false;
                                const uint32_t r = plain_load_call(&b, at, how, modes, step >= 0 ? uint32_t(step) : 0xFFFFFFFFu, kept);
                                const std::string what = fmt::format("{:08X} size {} signed {} modes {:X} which {} credit {} pending {} step {} rt {} strict {}",
                                                                     at, size, sign, modes, t.which, t.credit, t.load_which, step, rt, strict);
                                EXPECT_EQ(r != 0, fast) << what;
                                EXPECT_EQ(r & 0xFFu, d_inline) << what << ": the load's cycles";
                                EXPECT_EQ(r >> 8, n_inline) << what << ": the step's charge";
                                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what << ": the record";
                                EXPECT_TRUE(kept) << what << ": the registers";
                                // The C entry (the record from rdi, the word whole) from the same record.
                                CPUState e = cpu;
                                arrange(e);
                                EXPECT_EQ(psx_gen_plain_load(&e, at, how, modes, step >= 0 ? uint32_t(step) : 0xFFFFFFFFu), r)
                                    << what << ": the C entry's word";
                                EXPECT_EQ(std::memcmp(&a, &e, sizeof a), 0) << what << ": the C entry's record";
                            }
    g_psx_ram = saved_ram;
    g_psx_ram_mask = saved_mask;
}

#if defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
// The credit run as the bodies call it (QG_CREDIT_RUN): past the red zone, its three arguments in
// edi, rsi and edx, and every register but eax kept.
uint32_t credit_run_call(uint32_t slot_credit, const uint32_t* masks, uint32_t k, bool& kept) {
    constexpr uint64_t q = 0x0707070707070707u;
    register uint64_t r8 asm("r8") = q;
    register uint64_t r9 asm("r9") = q + 1;
    register uint64_t r10 asm("r10") = q + 2;
    register uint64_t r11 asm("r11") = q + 3;
    uint64_t a = q + 9, b = q + 4, c = q + 5, d = k, si = reinterpret_cast<uint64_t>(masks), di = slot_credit;
    asm volatile("lea -128(%%rsp), %%rsp\n\tcall psx_gen_credit_run@PLT\n\tlea 128(%%rsp), %%rsp"
                 : "+a"(a), "+b"(b), "+c"(c), "+d"(d), "+S"(si), "+D"(di), "+r"(r8), "+r"(r9), "+r"(r10), "+r"(r11)
                 :
                 : "memory", "cc");
    kept = b == q + 4 && c == q + 5 && d == k && si == reinterpret_cast<uint64_t>(masks) && di == slot_credit && r8 == q &&
           r9 == q + 1 && r10 == q + 2 && r11 == q + 3 && (a >> 32) == 0;
    return uint32_t(a);
}
#else
uint32_t credit_run_call(uint32_t slot_credit, const uint32_t* masks, uint32_t k, bool& kept) {
    kept = true;
    return psx_gen_credit_run(slot_credit, masks, k);
}
#endif

#if defined(__x86_64__) && defined(__ELF__)
// A store's step and plain store as one call (psx_gen_step_store_*), as generated code makes it
// (tools/codegen/guest_abi.h) from code with a red zone, the record in rbx. Hands back the spend
// slot's credit, its index and the charge, and whether it stored; `kept` says whether it kept every
// register but eax, edx, esi and edi.
bool step_store_call(const void* fn, CPUState* c, uint32_t addr, uint32_t value, uint32_t code, uint32_t modes,
                     uint32_t& credit, uint32_t& slot, uint32_t& charge, bool& kept) {
    constexpr uint64_t k8 = 0x0808080808080808u, k9 = 0x0909090909090909u, k10 = 0x1010101010101010u,
                       k11 = 0x1111111111111111u;
    register uint64_t r8 asm("r8") = k8;
    register uint64_t r9 asm("r9") = k9;
    register uint64_t r10 asm("r10") = k10;
    register uint64_t r11 asm("r11") = k11;
    register uint64_t r12 asm("r12") = reinterpret_cast<uint64_t>(fn);
    CPUState* d = c;
    // The upper halves of the arguments' registers are noise, as a body may leave them.
    uint64_t a = 0xA5A5A5A500000000u | value, s = 0x5A5A5A5A00000000u | addr, dx = 0x3C3C3C3C00000000u | code,
             cx = 0x7E7E7E7E00000000u | modes;
    bool stored;
    asm volatile("lea -128(%%rsp), %%rsp\n\tcall *%%r12\n\tlea 128(%%rsp), %%rsp"
                 : "=@ccnz"(stored), "+a"(a), "+b"(d), "+S"(s), "+c"(cx), "+d"(dx), "+r"(r8), "+r"(r9), "+r"(r10),
                   "+r"(r11), "+r"(r12)
                 :
                 : "rdi", "memory");
    kept = d == c && cx == (0x7E7E7E7E00000000u | modes) && r8 == k8 && r9 == k9 && r10 == k10 && r11 == k11 &&
           r12 == reinterpret_cast<uint64_t>(fn) && a < 0x100u && s < 0x100u && dx < 2u;
    credit = uint32_t(a);
    slot = uint32_t(s);
    charge = uint32_t(dx);
    return stored;
}

TEST_F(GeneratedPaths, StepStoreCallDoesWhatTheStepAndThePlainStoreDid) {
    // The C form of the site: the step's call (QG_STEP_COMMIT_CALL with the two registers' mask),
    // then the plain store (QG_PLAIN_STORE_INLINE, or for BIOS code QG_PLAIN_STORE_STRICT, which
    // refuses a misaligned address before anything is written). The one call must leave the record,
    // RAM, the store count and the store's pc exactly so, and hand back the same credit, spend slot,
    // charge and answer.
    std::vector<uint8_t> ram_a(2 * 1024 * 1024);
    for (size_t i = 0; i < ram_a.size(); ++i) ram_a[i] = uint8_t(i * 5 + 0x31);
    std::vector<uint8_t> ram_b = ram_a;
    uint8_t* const saved_ram = g_psx_ram;
    const uint32_t saved_mask = g_psx_ram_mask;
    g_psx_ram_mask = 0x1FFFFFu;
    struct Form {
        const void* fn;
        const void* plain;  // the plain store's call alone
        uint32_t size;
        bool strict;
    };
    const auto entry = [](auto* f) { return reinterpret_cast<const void*>(f); };
    const Form forms[] = {
        {entry(&psx_gen_step_store_word), entry(&psx_gen_plain_store_word), 4, false},
        {entry(&psx_gen_step_store_half), entry(&psx_gen_plain_store_half), 2, false},
        {entry(&psx_gen_step_store_byte), entry(&psx_gen_plain_store_byte), 1, false},
        {entry(&psx_gen_step_store_word_strict), entry(&psx_gen_plain_store_word_strict), 4, true},
        {entry(&psx_gen_step_store_half_strict), entry(&psx_gen_plain_store_half_strict), 2, true},
    };
    // RAM through kseg0, kseg1 and kuseg, misaligned, the watched word, the kernel's page (noted),
    // past RAM, the user-segment mirror, the scratchpad and I/O.
    const uint32_t addrs[] = {0x80012344u, 0xA01FFFFCu, 0x00104000u, 0x80012346u, 0x80012347u, 0x80079D44u,
                              0x80000100u, 0x80800000u, 0x40012344u, 0x1F800010u, 0x1F801070u};
    using Timing = CreditTiming;
    // Nothing pending (with and without credit, the spare slot), a load pending to another register,
    // to one the step clears, to the spend slot's.
    const Timing timings[] = {{0, 0, 32}, {4, 3, 32}, {32, 2, 32}, {5, 1, 7}, {6, 0, 9}, {9, 2, 9}};
    // The step's two registers (0: none).
    const std::array<uint32_t, 2> regs[] = {{0, 0}, {9, 0}, {4, 31}, {5, 6}};
    // RAM's and the ROM's, at their first and last words.
    const uint32_t pcs[] = {0x80012000u, 0xBFC01230u, 0x807FFFFCu, 0xBFFFFFFCu};
    for (const Form& f : forms)
        for (const uint32_t addr : addrs)
            for (const uint32_t modes : {uint32_t(PSX_MODE_STORE | PSX_MODE_LOAD), uint32_t(PSX_MODE_LOAD), 0u})
                for (const Timing& t : timings)
                    for (const auto& r : regs)
                        for (const uint32_t pc : pcs) {
                            const bool rom = pc >= 0xBFC00000u;
                            const uint32_t code = (rom ? 0x80000000u : 0u) | ((pc - (rom ? 0xBFC00000u : 0x80000000u)) >> 2) << 10 |
                                                  r[1] << 5 | r[0];
                            const uint32_t mask = (1u << r[0] | 1u << r[1]) & ~1u;
                            const uint32_t v = f.size == 4 ? 0xC3B2A190u : f.size == 2 ? 0xA190u : 0x90u;
                            CPUState a = cpu, b = cpu;
                            arrange_credits(a, t);
                            arrange_credits(b, t);
                            // A store lands in the 16 bytes around its address or nowhere.
                            const size_t o = addr & 0x1FFFF0u;
                            uint8_t before[16];
                            std::memcpy(before, &ram_a[o], 16);
                            const uint64_t count0 = g_guest_store_count;
                            g_debug_last_store_pc = 0x12345678u;
                            g_psx_ram = ram_a.data();
                            uint32_t n_ = 3, w_ = 0, cr_ = 0;
                            bool expect_stored;
                            {
                                CPUState* const cpu = &a;
                                const uint32_t ok_ = modes;
                                QG_STEP_COMMIT_CALL(mask);
                                expect_stored = f.strict ? QG_PLAIN_STORE_STRICT(addr, v, f.size, pc)
                                                         : QG_PLAIN_STORE_INLINE(addr, v, f.size, pc);
                            }
                            const uint32_t pc_a = g_debug_last_store_pc;
                            const uint64_t count_a = g_guest_store_count - count0;
                            g_debug_last_store_pc = 0x12345678u;
                            g_psx_ram = ram_b.data();
                            uint32_t credit = 0, slot = 0, charge = 0;
                            bool kept = false;
                            const bool stored = step_store_call(f.fn, &b, addr, v, code, modes, credit, slot, charge, kept);
                            const std::string what = fmt::format("{:08X} size {} strict {} modes {:X} which {} credit {} pending {} regs {},{} pc {:08X}",
                                                                 addr, f.size, f.strict, modes, t.which, t.credit, t.load_which,
                                                                 r[0], r[1], pc);
                            EXPECT_EQ(stored, expect_stored) << what;
                            EXPECT_EQ(credit, cr_) << what << ": the credit";
                            EXPECT_EQ(slot, w_) << what << ": the spend slot";
                            EXPECT_EQ(charge + 3u, n_) << what << ": the charge";
                            EXPECT_TRUE(kept) << what << ": the registers";
                            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what << ": the record";
                            EXPECT_EQ(g_debug_last_store_pc, pc_a) << what << ": the store's pc";
                            EXPECT_EQ(g_guest_store_count - count0 - count_a, count_a) << what << ": the store count";
                            EXPECT_EQ(std::memcmp(&ram_a[o], &ram_b[o], 16), 0) << what << ": RAM";
                            // The plain store's call alone, as the sites without a step make it.
                            std::memcpy(&ram_b[o], before, 16);
                            if (t.which || r[0] || pc != pcs[0]) {
                                std::memcpy(&ram_b[o], &ram_a[o], 16);
                                continue;
                            }
                            g_debug_last_store_pc = 0x12345678u;
                            const uint64_t count1 = g_guest_store_count;
                            EXPECT_EQ(plain_store_call(f.plain, addr, v, pc, modes, kept), expect_stored) << what << ", the plain call";
                            EXPECT_TRUE(kept) << what << ": the plain call's registers";
                            EXPECT_EQ(g_debug_last_store_pc, pc_a) << what << ": the plain call's pc";
                            EXPECT_EQ(g_guest_store_count - count1, count_a) << what << ": the plain call's count";
                            EXPECT_EQ(std::memcmp(&ram_a[o], &ram_b[o], 16), 0) << what << ": the plain call's RAM";
                            std::memcpy(&ram_b[o], &ram_a[o], 16);
                        }
    EXPECT_TRUE(ram_a == ram_b) << "RAM outside the stores' words";
    g_psx_ram = saved_ram;
    g_psx_ram_mask = saved_mask;
}
#endif

TEST_F(GeneratedPaths, CreditRunSpendsAndChargesAsItsStepsDo) {
    // QG_CREDIT_RUN against the steps it stands for, one spend after the other: from every credit
    // and spend slot, with kills at each place of a run and runs of every length. Credits past a
    // byte stand where a line miss took a run back from a high credit.
    const uint32_t masks[][4] = {
        {0x10u, 0x20u, 0x40u, 0x80u},      // names no slot below
        {0x200u, 0x4u, 0x8u, 0x10u},       // $t1 first
        {0x4u, 0x200u, 0x10u, 0x20u},      // $t1 second
        {0x4u, 0x8u, 0x10u, 0x200u},       // $t1 last
        {0x80000000u, 0x1u, 0x200u, 0x0u}, // $ra, bit 0 (never a kill here), $t1
    };
    for (const auto& m : masks)
        for (uint32_t k = 1; k <= 4; ++k)
            for (uint32_t w : {0u, 9u, 31u})
                for (uint32_t credit : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 255u, 258u, 263u}) {
                    uint32_t n_ = 3, cr_ = credit, w_ = w;
                    for (uint32_t i = 0; i < k; ++i) {
                        if (cr_) cr_ = (cr_ - 1u) * !(((m[i] & ~1u) >> w_) & 1u);
                        else n_ += 1;
                    }
                    const uint32_t n_steps = n_, cr_steps = cr_;
                    n_ = 3;
                    cr_ = credit;
                    uint32_t run[4];
                    for (uint32_t i = 0; i < 4; ++i) run[i] = m[i] & ~1u;
                    QG_CREDIT_RUN(k, run);
                    EXPECT_EQ(n_, n_steps) << "k " << k << " slot " << w << " credit " << credit << " masks " << m[0];
                    EXPECT_EQ(cr_, cr_steps) << "k " << k << " slot " << w << " credit " << credit << " masks " << m[0];
                    // The call itself, as the bodies make it: the charge in the low byte, the credit above.
                    bool kept = false;
                    const uint32_t r = credit_run_call(w | credit << 8, run, k, kept);
                    EXPECT_EQ(r, (n_steps - 3u) | cr_steps << 8) << "k " << k << " slot " << w << " credit " << credit;
                    EXPECT_TRUE(kept) << "k " << k << " slot " << w << " credit " << credit << ": the registers";
                }
}

}  // namespace
