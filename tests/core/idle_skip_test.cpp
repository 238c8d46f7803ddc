// The idle skip's detector driven check by check, the way block-end interrupt checks drive it: a loop
// at one pc whose iterations take a fixed number of cycles and count a register (or a RAM word) down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/idle/idle_skip.h"
#include "core/generated/code_modes.h"
#include "core/device_service.h"
#include "core/timing/clock.h"
#include "core/irq/interrupts.h"
#include "core/bus/io_decode.h"
#include "core/bus/memory.h"
#include "core_test_support.h"

using core_test::FakeDevices;

extern "C" {
extern int32_t g_ls_replay_active;
extern int32_t g_ls_mode;
extern int32_t g_selfcheck_on;
}

namespace {

constexpr uint32_t kLoopPc = 0x80010100;

class IdleSkip : public ::testing::Test {
protected:
    CPUState cpu{};
    const PsxDeviceTable* saved = nullptr;

    void SetUp() override {
        core_test::reset_clock();
        FakeDevices::reset();
        // The loops below touch no device: the devices stay at the cycle they were synced to.
        FakeDevices::answer_from_sync = true;
        saved = psx_devices_table();
        psx_devices_set_table(FakeDevices::table());
        cpu = core_test::fresh_cpu();
        g_idle_skip_enabled = 1;
        g_idle_skip_ext = 0;
        g_idle_skip_count = 0;
        g_idle_skip_polls = 0;
        g_idle_skip_cycles = 0;
        psx_idle_skip_reset_detector();
    }
    void TearDown() override {
        psx_devices_set_table(saved);
        g_idle_skip_enabled = 0;
        g_idle_skip_ext = 0;
        psx_idle_skip_set_store_counter_sites(nullptr, 0);
        psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        psx_idle_skip_set_host_writer(nullptr);
    }

    // One iteration: its cycles pass, the counter register drops by one, the block-end check notes it.
    void iterate(uint32_t cycles, int reg = 2) {
        psx_cycle_count += cycles;
        cpu.gpr[reg] -= 1;
        psx_idle_note_check(&cpu, kLoopPc);
    }
};

TEST_F(IdleSkip, RegisterCountdownSkipsToTheNextEventOnTheSixthCheck) {
    cpu.gpr[2] = 50000;
    FakeDevices::event_at = 6 * 20 + 10000;  // the next event is 10,000 cycles after the sixth check
    for (int i = 0; i < 5; ++i) iterate(20);
    EXPECT_EQ(g_idle_skip_count, 0u);
    EXPECT_EQ(cpu.gpr[2], 50000u - 5);
    iterate(20);
    EXPECT_EQ(g_idle_skip_count, 1u);
    EXPECT_EQ(g_idle_skip_cycles, 10000u);
    EXPECT_EQ(cpu.gpr[2], 50000u - 6 - 500);
    EXPECT_EQ(psx_cycle_count, 6u * 20 + 10000);
    EXPECT_EQ(g_idle_skip_last_pc, kLoopPc);
    EXPECT_EQ(g_idle_skip_last_quantum, 20u);
    // After a skip the fourth matching comparison skips again.
    FakeDevices::event_at = psx_cycle_count + 4 * 20 + 2000;
    for (int i = 0; i < 3; ++i) iterate(20);
    EXPECT_EQ(g_idle_skip_count, 1u);
    iterate(20);
    EXPECT_EQ(g_idle_skip_count, 2u);
}

TEST_F(IdleSkip, TheCounterBoundsTheSkip) {
    cpu.gpr[2] = 106;  // 100 left at the sixth check
    FakeDevices::event_at = 6 * 20 + 10000;
    for (int i = 0; i < 6; ++i) iterate(20);
    EXPECT_EQ(g_idle_skip_cycles, 99u * 20);
    EXPECT_EQ(cpu.gpr[2], 1u);
}

// The counter may be any register, in any of the groups the snapshot is compared in; a loop where a
// second register moves otherwise is no countdown.
TEST_F(IdleSkip, TheCountdownIsFoundInEveryRegister) {
    struct Case {
        int reg;
        int other;  // a register that grows by 2 each iteration, 0 for none
        bool skips;
    } cases[] = {
        {1, 0, true}, {3, 0, true}, {4, 0, true}, {16, 0, true}, {30, 0, true}, {31, 0, true},
        {2, 31, false}, {31, 1, false}, {5, 6, false},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.gpr[c.reg] = 50000;
        FakeDevices::event_at = 6 * 20 + 10000;
        for (int i = 0; i < 6; ++i) {
            if (c.other) cpu.gpr[c.other] += 2;
            iterate(20, c.reg);
        }
        EXPECT_EQ(g_idle_skip_count, c.skips ? 1u : 0u) << "r" << c.reg << " with r" << c.other;
        EXPECT_EQ(cpu.gpr[c.reg], c.skips ? 50000u - 6 - 500 : 50000u - 6) << "r" << c.reg << " with r" << c.other;
        for (int r = 1; r < 32; ++r) {
            if (r == c.reg || r == c.other) continue;
            EXPECT_EQ(cpu.gpr[r], core_test::fresh_cpu().gpr[r]) << "r" << r << " untouched";
        }
    }
}

TEST_F(IdleSkip, LoopsThatCannotBeSkipped) {
    struct Case {
        const char* what;
        uint64_t event_after;
        bool touch_io;
        bool alternate;
        bool enabled;
        bool in_handler;
    } cases[] = {
        {"I/O register read each iteration", 10000, true, false, true, false},
        {"quantum alternating 20 and 24", 10000, false, true, true, false},
        {"skip of 1,500,000 cycles", 1500000, false, false, true, false},
        {"switch off", 10000, false, false, false, false},
        {"inside an exception handler, polling nothing", 10000, false, false, true, true},
    };
    for (const Case& c : cases) {
        SetUp();
        g_idle_skip_enabled = c.enabled ? 1 : 0;
        in_exception = c.in_handler ? 1 : 0;
        cpu.gpr[2] = 5000000;
        FakeDevices::event_at = 12 * 24 + c.event_after;
        for (int i = 0; i < 12; ++i) {
            if (c.touch_io) g_mmio_access_count += 1;
            iterate(c.alternate && (i & 1) ? 24 : 20);
        }
        in_exception = 0;
        EXPECT_EQ(g_idle_skip_count, 0u) << c.what;
        EXPECT_EQ(cpu.gpr[2], 5000000u - 12) << c.what;
    }
}

// The notes keep what they found of lockstep and the self-check until the mode generation moves: a
// switch that comes on mid-loop, its writer moving the generation, stands the skip aside from the next
// note on, and the common pass of generated code's ends leaves those notes to the full one.
TEST_F(IdleSkip, ASwitchThatComesOnMidLoopStandsTheSkipAside) {
    struct Case {
        const char* what;
        int32_t* flag;
    } cases[] = {
        {"lockstep replay", &g_ls_replay_active},
        {"lockstep record", &g_ls_mode},
        {"self-check", &g_selfcheck_on},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.gpr[2] = 5000000;
        FakeDevices::event_at = 12 * 20 + 10000;
        for (int i = 0; i < 3; ++i) iterate(20);  // the notes' switches read with everything off
        EXPECT_EQ(psx_idle_note_common(kLoopPc + 8, psx_get_cycle_count(), 0), PSX_IDLE_NOTE_RESTARTED) << c.what;
        *c.flag = 1;
        psx_modes_changed();
        EXPECT_EQ(psx_idle_note_common(kLoopPc + 16, psx_get_cycle_count(), 0), PSX_IDLE_NOTE_FULL) << c.what;
        for (int i = 0; i < 9; ++i) iterate(20);
        *c.flag = 0;
        psx_modes_changed();
        EXPECT_EQ(g_idle_skip_count, 0u) << c.what;
        EXPECT_EQ(cpu.gpr[2], 5000000u - 12) << c.what;
        // Off again: the loop is watched afresh and skipped.
        for (int i = 0; i < 7; ++i) iterate(20);
        EXPECT_EQ(g_idle_skip_count, 1u) << c.what << " off again";
    }
}

// Fresh starts a caller kept behind a note that started afresh, handed over as the last of them
// (psx_idle_note_restarted_at), leave the detector as those notes taken one by one: a countdown
// watched from the last one skips on the same check, at the same cycle, by the same count; also
// where a store came between the kept notes, or the last one is not at the loop.
TEST_F(IdleSkip, KeptFreshStartsHandedOverLeaveTheDetectorAsNotesOneByOne) {
    const struct {
        const char* what;
        bool store_between;
        uint32_t last;  // the last kept note's pc
    } cases[] = {
        {"the last at the loop", false, kLoopPc},
        {"a store between", true, kLoopPc},
        {"the last elsewhere", false, kLoopPc + 40},
    };
    for (const auto& c : cases) {
        struct Result {
            uint64_t skips, skipped, cycles;
            uint32_t counter;
            int checks_to_skip;
            bool operator==(const Result&) const = default;
        } results[2];
        for (int kept = 0; kept < 2; ++kept) {
            SetUp();
            cpu.gpr[2] = 50000;
            FakeDevices::event_at = 40 * 20 + 10000;
            const uint32_t pcs[] = {kLoopPc + 8, kLoopPc + 24, kLoopPc + 8, c.last};
            ASSERT_EQ(psx_idle_note_common(pcs[0], psx_get_cycle_count(), 0), PSX_IDLE_NOTE_RESTARTED) << c.what;
            uint64_t now = 0;
            for (size_t i = 1; i < 4; ++i) {
                psx_cycle_count += 7;
                if (c.store_between && i == 2) g_guest_store_count += 1;
                now = psx_get_cycle_count();
                if (!kept) {
                    EXPECT_EQ(psx_idle_note_common(pcs[i], now, 0), PSX_IDLE_NOTE_RESTARTED) << c.what;
                }
            }
            if (kept) psx_idle_note_restarted_at(c.last, now, g_guest_store_count);
            int checks = 0;
            while (g_idle_skip_count == 0 && checks < 30) {
                iterate(20);
                checks += 1;
            }
            results[kept] = {g_idle_skip_count, g_idle_skip_cycles, psx_cycle_count, cpu.gpr[2], checks};
        }
        EXPECT_EQ(results[0].skips, 1u) << c.what << ": the countdown is skipped";
        EXPECT_TRUE(results[1] == results[0]) << c.what << ": skipped after " << results[1].checks_to_skip << "/"
                                              << results[0].checks_to_skip << " checks, cycles " << results[1].cycles
                                              << "/" << results[0].cycles;
    }
}

// A spin that counts up to a limit in its code is skipped to just before its exiting pass. The
// game may rewrite that code by a store, an overlay may load other code over it, or a snapshot of
// before may come back mid-loop: each skip after that must end where the code now in RAM exits.
TEST_F(IdleSkip, ACountingSpinsSkipFollowsItsCodeAsItIsNow) {
    constexpr uint32_t v1 = 3, t0 = 8;
    auto i_type = [](uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu); };
    auto spin = [&](uint32_t limit) {
        return std::vector<uint32_t>{
            i_type(9, v1, v1, 1),           // addiu v1, v1, 1
            i_type(11, v1, t0, limit),      // sltiu t0, v1, limit
            i_type(5, t0, 0, uint32_t(-3)), // bne t0, zero, back to the addiu
            0,                              // nop
        };
    };
    std::vector<uint8_t> ram(2 * 1024 * 1024);
    struct RamGuard {
        uint8_t* ram = g_psx_ram;
        uint32_t mask = g_psx_ram_mask;
        ~RamGuard() { g_psx_ram = ram, g_psx_ram_mask = mask; }
    } guard;
    g_psx_ram = ram.data();
    g_psx_ram_mask = uint32_t(ram.size() - 1);
    auto put = [&](const std::vector<uint32_t>& code) {
        std::memcpy(&ram[kLoopPc & g_psx_ram_mask], code.data(), code.size() * 4);
    };
    // Passes of 10 cycles until the first skip (at most `passes`); the counter then.
    auto run = [&](int passes) {
        const uint64_t skips = g_idle_skip_count;
        for (int i = 0; i < passes && g_idle_skip_count == skips; ++i) {
            psx_cycle_count += 10;
            cpu.gpr[v1] += 1;
            cpu.gpr[t0] = 1;
            psx_idle_note_check(&cpu, kLoopPc);
        }
        return g_idle_skip_count != skips;
    };
    auto start = [&] {
        cpu.gpr[v1] = 0x100;
        psx_cycle_count += 3;  // the loop is entered from elsewhere
        psx_idle_note_check(&cpu, kLoopPc - 0x40);
    };

    put(spin(0x2000));
    start();
    ASSERT_TRUE(run(20));
    EXPECT_EQ(cpu.gpr[v1], 0x2000u - 1) << "the pass that reaches the limit is left to run";

    // A store of the game's own rewrites the limit.
    put(spin(0x1800));
    g_guest_store_count += 1;
    start();
    ASSERT_TRUE(run(20));
    EXPECT_EQ(cpu.gpr[v1], 0x1800u - 1) << "after a store";

    // An overlay loads the old code back: a transfer, no store of the guest's.
    put(spin(0x2000));
    start();
    ASSERT_TRUE(run(20));
    EXPECT_EQ(cpu.gpr[v1], 0x2000u - 1) << "after an overlay";

    // A snapshot taken mid-loop, the code changed behind it, then the snapshot restored.
    start();
    ASSERT_FALSE(run(2));
    const std::vector<uint8_t> kept_ram = ram;
    const CPUState kept_cpu = cpu;
    const uint64_t kept_cycle = psx_cycle_count;
    put(spin(0x1000));
    ASSERT_TRUE(run(20));
    EXPECT_EQ(cpu.gpr[v1], 0x1000u - 1) << "the changed code";
    ram = kept_ram;
    cpu = kept_cpu;
    psx_cycle_count = kept_cycle;
    psx_idle_skip_reset_detector();
    ASSERT_TRUE(run(20));
    EXPECT_EQ(cpu.gpr[v1], 0x2000u - 1) << "after the snapshot came back";
}

TEST_F(IdleSkip, RamCounterAtAListedSiteSkipsAtMostOneIterationFromTwo) {
    static uint32_t written_addr = 0, written_value = 0;
    static int32_t track = 0;
    static uint32_t last_addr = 0, last_value = 0;
    psx_idle_skip_set_host_writer([](uint32_t a, uint32_t v) { written_addr = a, written_value = v; });
    psx_idle_skip_set_store_tracker(&track, &last_addr, &last_value);
    const uint32_t site = kLoopPc;
    psx_idle_skip_set_store_counter_sites(&site, 1);
    g_idle_skip_ext = 1;
    FakeDevices::event_at = 100000;
    const uint32_t counter = 0x80050000;
    // The loop stores the counter once per iteration and keeps no register changing.
    uint32_t value = 7;
    auto store_iteration = [&] {
        psx_cycle_count += 20;
        value -= 1;
        g_guest_store_count += 1;
        last_addr = counter;
        last_value = value;
        psx_idle_note_check(&cpu, kLoopPc);
    };
    for (int i = 0; i < 5; ++i) store_iteration();  // 7 -> 2
    EXPECT_EQ(track, 1);  // the bus is asked to record the last store
    EXPECT_EQ(g_idle_skip_count, 0u);
    store_iteration();  // value 1: below 2, not a counter any more
    EXPECT_EQ(g_idle_skip_count, 0u);

    SetUp();
    psx_idle_skip_set_host_writer([](uint32_t a, uint32_t v) { written_addr = a, written_value = v; });
    psx_idle_skip_set_store_tracker(&track, &last_addr, &last_value);
    psx_idle_skip_set_store_counter_sites(&site, 1);
    g_idle_skip_ext = 1;
    FakeDevices::event_at = 100000;
    value = 8;  // the sixth check sees 2
    for (int i = 0; i < 6; ++i) store_iteration();
    EXPECT_EQ(g_idle_skip_count, 1u);
    EXPECT_EQ(g_idle_skip_cycles, 20u);  // one iteration only
    EXPECT_EQ(written_addr, counter);
    EXPECT_EQ(written_value, 1u);
}

// A loop that polls a quiet register (the drive's status) and counts a register down, with its read
// and its counter in two blocks: two checks an iteration, 14 cycles. The fake devices stand in for
// a drive that only counts down (or not), and the service's deadline is set as the service sets it.
class PollSkip : public IdleSkip {
protected:
    static inline bool counts_down = true;
    // A running DMA transfer: its next event this far from any reckoning, and whether it reads the
    // drive's data (-1: the device table cannot tell).
    static inline uint32_t dma_event = PSX_NO_EVENT;
    static inline int reads_drive = 0;
    PsxDeviceTable table{};
    static constexpr uint32_t kReadPc = kLoopPc + 8;

    void SetUp() override {
        const PsxDeviceTable* outer = saved;  // the cases below set up again: keep the first one's table
        IdleSkip::SetUp();
        if (outer) saved = outer;
        table = *FakeDevices::table();
        table.cdrom_event_counts_down = [] { return counts_down ? 1 : 0; };
        table.dma_cycles_to_internal_event = [] { return dma_event; };
        if (reads_drive >= 0) table.dma_cdrom_transfer_active = [] { return reads_drive != 0; };
        psx_devices_set_table(&table);
        counts_down = true;
        dma_event = PSX_NO_EVENT;
        reads_drive = 0;
        FakeDevices::event_at = 1000000;  // far off: the deadline stops at the service's reach
        psx_devices_service_to_now();
        g_psx_cyc_batch = 0;
        cpu.gpr[2] = 100000;
    }
    // What an iteration does besides its quiet read: nothing, a read of another register instead, a store.
    enum Extra { kNone, kLoudRead, kStore };
    void iterate_polled(Extra extra = kNone) {
        psx_cycle_count += 6;
        g_mmio_access_count += 1;
        if (extra != kLoudRead) g_mmio_quiet_reads += 1;
        if (extra == kStore) g_guest_store_count += 1;
        psx_idle_note_check(&cpu, kReadPc);
        psx_cycle_count += 8;
        cpu.gpr[2] -= 1;
        psx_idle_note_check(&cpu, kLoopPc);
    }
};

// The service's deadline stops at its reach (16,384 cycles) when the devices' next event lies
// further: the poll's reads hold up to that event all the same, so the skip goes past the deadline to
// just short of it (a transfer's completion, or the event that is an interrupt as well). The same
// inside an exception handler: the kernel polls the pads from its VBlank handler.
TEST_F(PollSkip, AQuietPollSkipsPastTheServiceReachToJustShortOfTheDevicesNextEvent) {
    const struct Case {
        const char* what;
        uint32_t dma_event;  // PSX_NO_EVENT: none; FakeDevices' event (an interrupt) is at 1,000,000
        uint64_t event;
    } cases[] = {
        {"an interrupt far off", PSX_NO_EVENT, 1000000},
        {"a transfer's completion past the reach", 40000, 40000},
    };
    for (const Case& c : cases) {
        for (const bool in_handler : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (in_handler ? ", in a handler" : ", outside handlers"));
            SetUp();
            dma_event = c.dma_event;
            psx_devices_recompute_deadline();
            in_exception = in_handler ? 1 : 0;
            ASSERT_EQ(psx_next_service_cycle, uint64_t(PSX_SERVICE_MAX_AHEAD));
            int i = 0;
            while (g_idle_skip_count == 0 && i < 12) iterate_polled(), ++i;
            in_exception = 0;
            ASSERT_EQ(g_idle_skip_polls, 1u);
            const uint64_t checked = uint64_t(i) * 14;  // where the skipping check stood
            const uint64_t k = (c.event - checked - 1) / 14;
            EXPECT_EQ(g_idle_skip_cycles, k * 14);
            EXPECT_EQ(psx_cycle_count, checked + k * 14);
            EXPECT_GT(psx_cycle_count, uint64_t(PSX_SERVICE_MAX_AHEAD)) << "past the deadline it stood behind";
            EXPECT_LT(psx_cycle_count, c.event) << "every skipped read comes before the device event";
            EXPECT_GE(psx_cycle_count + 14, c.event) << "and no whole iteration is left before it";
            EXPECT_EQ(cpu.gpr[2], 100000u - uint32_t(i) - uint32_t(k));
        }
    }
}

// A loop polling a channel's CHCR while its transfer runs: the transfer's next event bounds the
// deadline, and every skipped read comes before it.
TEST_F(PollSkip, DuringATransferThatLeavesTheDriveAloneThePollSkipsToItsHorizon) {
    dma_event = 3000;
    psx_devices_recompute_deadline();
    const uint64_t deadline = psx_next_service_cycle;
    ASSERT_EQ(deadline, 3000u);
    int i = 0;
    while (g_idle_skip_count == 0 && i < 12) iterate_polled(), ++i;
    ASSERT_EQ(g_idle_skip_polls, 1u);
    const uint64_t checked = uint64_t(i) * 14;
    EXPECT_EQ(psx_cycle_count, checked + (deadline - checked - 1) / 14 * 14);
    EXPECT_LT(psx_cycle_count, deadline);
    EXPECT_GE(psx_cycle_count + 14, deadline);
}

// The same poll with its code in RAM, a kernel's bounded wait: read the status, leave when its bit
// is set, else count down and go round (lw, andi, bne out, addiu, bne back). The code reads as a spin
// whose iterations run alike, so the skip comes as soon as one iteration repeated the last, two
// iterations before the loop without readable code, and lands where that loop's does. An iteration
// inside which a device event came (its read may have preceded the event) is not taken so.
TEST_F(PollSkip, ACountedPollWhoseCodeReadsAsASpinIsTakenOnceAnIterationRepeats) {
    constexpr uint32_t t0 = 8, v0 = 2, a0 = 4;
    auto i_type = [](uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu); };
    const uint32_t code[] = {
        i_type(35, a0, t0, 0x1044),           // lw t0, 0x1044(a0)
        i_type(12, t0, t0, 2),                // andi t0, t0, 2
        i_type(5, t0, 0, 37),                 // bne t0, zero, out
        0,                                    // nop
        i_type(9, v0, v0, 0xFFFF),            // addiu v0, v0, -1
        i_type(5, v0, 0, uint32_t(-6)),       // bne v0, zero, back to the lw
        0,                                    // nop
    };
    std::vector<uint8_t> ram(2 * 1024 * 1024);
    uint8_t* const saved_ram = g_psx_ram;
    const uint32_t saved_mask = g_psx_ram_mask;
    g_psx_ram_mask = uint32_t(ram.size() - 1);
    struct Run {
        int iterations;
        uint64_t cycle;
        uint32_t counter;
    };
    // `event_in` > 0: a device event lands inside that iteration, after its read.
    auto run = [&](bool code_in_ram, int event_in) {
        SetUp();
        std::fill(ram.begin(), ram.end(), 0);
        if (code_in_ram) std::memcpy(&ram[kLoopPc & g_psx_ram_mask], code, sizeof code);
        g_psx_ram = ram.data();
        cpu.gpr[a0] = 0x1F800000u;
        int i = 0;
        while (g_idle_skip_count == 0 && i < 12) {
            if (++i != event_in) {
                iterate_polled();
                continue;
            }
            // iterate_polled with the event 10 cycles in, past the read, stepped before the
            // counter's check (as a charge that reaches the deadline steps it).
            FakeDevices::event_at = psx_cycle_count + 10;
            psx_devices_recompute_deadline();
            psx_cycle_count += 6;
            g_mmio_access_count += 1;
            g_mmio_quiet_reads += 1;
            psx_idle_note_check(&cpu, kReadPc);
            psx_cycle_count += 8;
            psx_devices_service_to_now();
            FakeDevices::event_at = 1000000;
            psx_devices_recompute_deadline();
            cpu.gpr[2] -= 1;
            psx_idle_note_check(&cpu, kLoopPc);
        }
        g_psx_ram = saved_ram;
        return Run{i, psx_cycle_count, cpu.gpr[v0]};
    };
    const Run plain = run(false, 0);
    const Run spin = run(true, 0);
    g_psx_ram_mask = saved_mask;
    ASSERT_EQ(g_idle_skip_polls, 1u);
    EXPECT_EQ(spin.iterations + 2, plain.iterations);
    const uint64_t checked = uint64_t(spin.iterations) * 14;
    const uint64_t k = (1000000 - checked - 1) / 14;
    EXPECT_EQ(spin.cycle, checked + k * 14) << "just short of the event, as the loop without readable code";
    EXPECT_EQ(plain.cycle, uint64_t(plain.iterations) * 14 + (1000000 - uint64_t(plain.iterations) * 14 - 1) / 14 * 14);
    EXPECT_EQ(spin.counter, 100000u - uint32_t(spin.iterations) - uint32_t(k));

    g_psx_ram_mask = uint32_t(ram.size() - 1);
    const Run evented = run(true, spin.iterations);
    const Run plain_evented = run(false, plain.iterations);
    g_psx_ram_mask = saved_mask;
    EXPECT_EQ(evented.iterations, spin.iterations + 1) << "the iteration with the event is not taken early";
    EXPECT_EQ(plain_evented.iterations, plain.iterations + 1)
        << "nor after three repeats: its read came before the event";
}

TEST_F(PollSkip, PollsThatCannotBeSkipped) {
    struct Case {
        const char* what;
        Extra extra;
        bool counts_down;
        bool deadline_moved;
        int reads_drive;  // a transfer runs unless 0 (see dma_event)
    } cases[] = {
        {"a read that changes the device", kLoudRead, true, false, 0},
        {"a store each iteration", kStore, true, false, 0},
        {"a drive that moves between its events", kNone, false, false, 0},
        {"a deadline the service did not set", kNone, true, true, 0},
        {"a transfer that reads the drive's data", kNone, true, false, 1},
        {"a transfer the device table cannot tell about", kNone, true, false, -1},
    };
    for (const Case& c : cases) {
        reads_drive = c.reads_drive;
        SetUp();
        counts_down = c.counts_down;
        if (c.reads_drive != 0) {
            if (c.reads_drive > 0) reads_drive = c.reads_drive;
            dma_event = 3000;
            psx_devices_recompute_deadline();
        }
        if (c.deadline_moved) psx_next_service_cycle += 100;
        for (int i = 0; i < 12; ++i) iterate_polled(c.extra);
        EXPECT_EQ(g_idle_skip_count, 0u) << c.what;
        EXPECT_EQ(cpu.gpr[2], 100000u - 12) << c.what;
    }
}

}  // namespace
