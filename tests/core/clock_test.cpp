/*
 * Checks how guest cycles travel from a charge to the applied clock and on to the device service.
 * A charge gathers in g_psx_cyc_batch, or in a body's registered accumulator, until a limit, a
 * flush or an immediate charge moves it into psx_cycle_count; reaching psx_next_service_cycle then
 * runs the devices. psx_get_cycle_count includes what is still waiting. A positive
 * g_psx_cyc_bb_defer marks the inside of a body, where charges wait for the flush. These are
 * globals, so tests set them by hand after a reset, with FakeDevices recording what the service
 * does.
 */
#include "core/timing/clock.h"

#include <gtest/gtest.h>

#include "core/generated/code_modes.h"
#include "core/generated/code_modes_live.h"
#include "core/core_test_support.h"
#include "core/device_service.h"
#include "core/timing/cpu_timing.h"
#include "core/timing/guest_cycle_scale.h"

namespace {

using core_test::FakeDevices;

// Some tests end with globals still changed, such as the clock scale, the body depth or
// conservative stepping. The reset on both sides of a test keeps that from reaching the next one.
class Clock : public ::testing::Test {
protected:
    void SetUp() override {
        core_test::reset_clock();
        FakeDevices::reset();
        psx_devices_set_table(FakeDevices::table());
    }
    void TearDown() override {
        psx_devices_set_table(nullptr);
        core_test::reset_clock();
    }
};

// Both vectors are indexed by charge number, so they need at least as many entries as there are
// charges.
struct BatchCase {
    uint32_t service_ahead;
    uint32_t charge;
    int charges;
    std::vector<uint32_t> batch_after;   // the batch after each charge
    std::vector<uint64_t> count_after;   // the applied count after each charge
};

TEST_F(Clock, ChargesOutsideBodiesBatchUnderTheLimit) {
    const BatchCase cases[] = {
        // Limit 64: batches 10..60, the seventh charge applies 70 at once.
        {100, 10, 7, {10, 20, 30, 40, 50, 60, 0}, {0, 0, 0, 0, 0, 0, 70}},
        // Limit 25 (the service point is nearer than 64): the third charge applies 30.
        {25, 10, 3, {10, 20, 0}, {0, 0, 30}},
    };
    for (const BatchCase& c : cases) {
        core_test::reset_clock();
        // The expected counts start at 0, so this distance is also the absolute cycle of the
        // service point.
        psx_next_service_cycle = c.service_ahead;
        for (int i = 0; i < c.charges; ++i) {
            psx_cyc_charge(c.charge);
            EXPECT_EQ(g_psx_cyc_batch, c.batch_after[i]) << "ahead " << c.service_ahead << " charge " << i;
            EXPECT_EQ(psx_cycle_count, c.count_after[i]) << "ahead " << c.service_ahead << " charge " << i;
            // The total must not depend on when the batch is applied: in the first case it is 60 +
            // 0 after six charges and 0 + 70 after seven.
            EXPECT_EQ(psx_get_cycle_count(), uint64_t(c.charge) * (i + 1));
        }
    }
}

// The batch-only road inside a body, its switches written between two charges as their writers
// write them: the charge right after each change leaves the batch as that switch has it (scaled,
// dropped or applied, counted elsewhere), a flush then folds an accumulator, and the charge after
// the undo takes the road again.
TEST_F(Clock, ASwitchWrittenBetweenTwoChargesIsSeenByTheSecond) {
    // Static so that the captureless lambdas below, which must convert to plain function pointers,
    // can name it.
    static uint32_t acc = 0;
    // A flag or pointer written directly is followed by its change call: psx_modes_changed for
    // replay and stepping, psx_modes_live_changed for the device service and the accumulator. The
    // scale goes through its setter alone.
    struct Case {
        const char* what;
        void (*on)();
        void (*off)();
    } cases[] = {
        {"the guest clock scaled", [] { psx_guest_cycle_scale_set(2); }, [] { psx_guest_cycle_scale_set(1); }},
        {"a replay running", [] { g_ls_replay_active = 1; psx_modes_changed(); }, [] { g_ls_replay_active = 0; psx_modes_changed(); }},
        {"conservative stepping", [] { g_event_step_conservative = 1; psx_modes_changed(); },
         [] { g_event_step_conservative = 0; psx_modes_changed(); }},
        {"the device service running", [] { psx_in_device_service = 1; psx_modes_live_changed(); },
         [] { psx_in_device_service = 0; psx_modes_live_changed(); }},
        {"a body's accumulator open", [] { g_psx_cyc_local_acc = &acc; psx_modes_live_changed(); },
         [] { g_psx_cyc_local_acc = nullptr; psx_modes_live_changed(); }},
    };
    for (const Case& c : cases) {
        core_test::reset_clock();
        // Far enough away that a charge leaving the batch does so because of the switch, not
        // because service fell due.
        psx_next_service_cycle = 100000;
        g_psx_cyc_bb_defer = 1;
        psx_cyc_charge(5);
        ASSERT_EQ(g_psx_cyc_batch, 5u) << c.what << ": the road open";
        c.on();
        psx_cyc_charge(5);
        // 10 is what the open road would give, 5 + 5. The switches lead to different values, so
        // the test asks only that the result is not that one.
        EXPECT_NE(g_psx_cyc_batch, 10u) << c.what;
        psx_cyc_batch_flush();
        if (g_psx_cyc_local_acc) {
            EXPECT_EQ(acc, 0u) << c.what << ": the flush folds the accumulator";
        }
        c.off();
        // What the flush leaves behind differs by switch, so the last charge is measured from here
        // and not from zero.
        const uint32_t before = g_psx_cyc_batch;
        psx_cyc_charge(5);
        EXPECT_EQ(g_psx_cyc_batch, before + 5u) << c.what << ": undone";
        g_psx_cyc_bb_defer = 0;
    }
    core_test::reset_clock();
}

TEST_F(Clock, FirstChargeWithServiceDueAppliesAndServices) {
    psx_next_service_cycle = 0;
    psx_cyc_charge(3);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 3u);
    EXPECT_FALSE(FakeDevices::scheduled_at.empty()) << "the device service ran";
    // The new service point is measured from the count after the charge, 3, not from the missed
    // point at 0.
    EXPECT_EQ(psx_next_service_cycle, 3u + PSX_SERVICE_MAX_AHEAD);
}

TEST_F(Clock, InsideABodyChargesWaitForTheBlockEndFlush) {
    psx_next_service_cycle = 10;  // would be crossed many times over outside a body
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 1000; ++i) psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 0u);
    // Code inside a body still reads the true time, although nothing has been applied yet.
    EXPECT_EQ(psx_get_cycle_count(), 1000u);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 1000u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_get_cycle_count(), psx_cycle_count);
}

TEST_F(Clock, EpilogueLowersDepthAndFlushesAtZero) {
    psx_next_service_cycle = 1000;
    // Leaving a nested body (2 to 1) keeps the batch for the outer one, and reaching 0 flushes it.
    // A depth already at 0 flushes too and stays at 0 rather than going negative; a negative depth
    // is left alone, with no flush.
    struct { int32_t depth; int32_t after; bool flushes; } cases[] = {
        {2, 1, false}, {1, 0, true}, {0, 0, true}, {-1, -1, false}};
    for (auto c : cases) {
        g_psx_cyc_batch = 5;
        g_psx_cyc_bb_defer = c.depth;
        // The applied count carries over from case to case, so the flush is seen as a difference.
        const uint64_t before = psx_cycle_count;
        EXPECT_EQ(psx_cyc_bb_defer_cleanup(), c.after);
        EXPECT_EQ(g_psx_cyc_bb_defer, c.after);
        EXPECT_EQ(psx_cycle_count - before, c.flushes ? 5u : 0u) << "depth " << c.depth;
        g_psx_cyc_batch = 0;
    }
}

TEST_F(Clock, ImmediateChargesEmptyTheBatchFirst) {
    psx_next_service_cycle = 1000;
    psx_cyc_charge(10);
    ASSERT_EQ(g_psx_cyc_batch, 10u);
    // The waiting 10 go in ahead of the 5, giving 15 with nothing left behind.
    psx_cpu_charge(5);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 15u);
    psx_cyc_charge(7);
    // Advancing by zero still empties the batch: 15 + 7 = 22.
    psx_advance_cycles(0);
    EXPECT_EQ(psx_cycle_count, 22u);
    psx_advance_cycles(0);  // nothing to empty, nothing to apply
    EXPECT_EQ(psx_cycle_count, 22u);
}

TEST_F(Clock, BatchOverflowAppliesTheOldBatchFirst) {
    // The furthest possible service point, so that no service interferes with the huge count.
    psx_next_service_cycle = ~0ull;
    g_psx_cyc_bb_defer = 1;
    g_psx_cyc_batch = 0xFFFFFFF0u;
    // In 32 bits the sum would wrap to 0x10 and lose 2^32 cycles. Both parts have to reach the
    // 64-bit count instead.
    psx_cyc_charge(0x20);
    EXPECT_EQ(psx_cycle_count, 0xFFFFFFF0ull + 0x20);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(Clock, ScaledChargesKeepTheirRemainderExactly) {
    psx_next_service_cycle = 1000;
    g_psx_gcs_recip_q16 = 21845;  // 1/3
    g_psx_gcs_batch = 0;
    // The fraction is kept in 1/65536 cycles. Three charges add up to 65535, one short of a whole
    // cycle; the fourth makes 87380, which yields one cycle and leaves 21844.
    const uint32_t remainders[] = {21845, 43690, 65535, 21844};
    const uint64_t counts[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        psx_cyc_charge(1);
        EXPECT_EQ(g_psx_gcs_frac, remainders[i]) << "charge " << i;
        EXPECT_EQ(psx_get_cycle_count(), counts[i]) << "charge " << i;
    }
}

TEST_F(Clock, ScaledBatchedChargesUseTheSameLimit) {
    psx_next_service_cycle = 100;
    g_psx_gcs_recip_q16 = 0x8000;  // 1/2
    g_psx_gcs_batch = 1;
    // The limit applies to scaled cycles: twelve charges are 120 raw but 60 scaled, still under
    // 64. The thirteenth makes 65 and is applied.
    for (int i = 0; i < 12; ++i) psx_cyc_charge(10);  // 5 scaled cycles each
    EXPECT_EQ(psx_get_cycle_count(), 60u);
    EXPECT_EQ(psx_cycle_count, 0u) << "60 < 64 stays batched";
    psx_cyc_charge(10);
    EXPECT_EQ(psx_cycle_count, 65u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(Clock, LocalAccumulatorIsCountedAndFolded) {
    psx_next_service_cycle = 1000;
    uint32_t acc = 0;
    g_psx_cyc_local_acc = &acc;
    // With an accumulator registered the charge goes there and not into the batch, so the total
    // below has to count it as well.
    psx_cyc_charge(9);
    EXPECT_EQ(acc, 9u);
    EXPECT_EQ(psx_get_cycle_count(), 9u);
    psx_cyc_batch_flush();
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(psx_cycle_count, 9u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc) << "registered again after the flush";
    // The pointer refers to a local variable of this test and must not outlive it.
    g_psx_cyc_local_acc = nullptr;
}

TEST_F(Clock, RenderPassOverrunCallsItsCallbackOnce) {
    static int overruns;
    // Cleared by hand because a static keeps its value if the test is run again in the same
    // process.
    overruns = 0;
    psx_next_service_cycle = 50;
    PsxCycleSave save{};
    ASSERT_EQ(psx_cycle_freeze_begin(&save, 100, [] { overruns += 1; }), 1);
    PsxCycleSave nested{};
    // The refusal leaves the outer freeze in force, and only the save that began it is handed to
    // the end call.
    EXPECT_EQ(psx_cycle_freeze_begin(&nested, 0, nullptr), 0) << "nested freezes are refused";
    EXPECT_EQ(g_psx_render_pass_active, 1);
    // Charges 100000 cycles against a limit of 100, so the overrun lasts through many charges
    // while the callback must still fire once.
    for (int i = 0; i < 100; ++i) psx_cpu_charge(1000);
    EXPECT_EQ(overruns, 1);
    EXPECT_TRUE(FakeDevices::advances.empty()) << "devices do not move in frozen time";
    psx_cycle_freeze_end(&save);
    // Ending the freeze restores both the count and the service point from the save, so the frozen
    // cycles vanish.
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_next_service_cycle, 50u);
    EXPECT_EQ(g_psx_guest_time_frozen, 0);
}

TEST_F(Clock, UnchargedRegionPastItsLimitThawsAndKeepsItsCycles) {
    psx_next_service_cycle = 1000;
    PsxCycleSave save{};
    ASSERT_EQ(psx_cycle_uncharged_begin(&save, 500), 1);
    psx_cpu_charge(300);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 300u);
    // The limit of 500 is looked at when service falls due, so the region can run well past it
    // before it thaws.
    for (int i = 0; i < 40; ++i) psx_cpu_charge(1000);  // crosses the limit at a service point
    EXPECT_EQ(g_psx_guest_time_frozen, 0) << "thawed";
    // 0 reports that the region had already thawed: its cycles stay in the clock and the saved
    // count is not put back.
    EXPECT_EQ(psx_cycle_uncharged_end(&save), 0);
    EXPECT_GE(psx_cycle_count, 16384u);
    psx_devices_service_to_now();
    // The device steps must add up to the clock exactly. A smaller sum would mean cycles lost at
    // the thaw, a larger one cycles delivered twice.
    uint64_t stepped = 0;
    for (uint32_t k : FakeDevices::advances) stepped += k;
    EXPECT_EQ(stepped, psx_cycle_count) << "devices caught up on every cycle since the region began";
}

TEST_F(Clock, UnchargedRegionWithinItsLimitLeavesNoTrace) {
    psx_next_service_cycle = 1000;
    psx_cpu_charge(10);
    PsxCycleSave save{};
    // A limit argument of 0 does not mean zero cycles: the 5000 charged below still end as within
    // the limit, and the count returns to 10.
    ASSERT_EQ(psx_cycle_uncharged_begin(&save, 0), 1);
    psx_cpu_charge(5000);
    EXPECT_EQ(psx_cycle_uncharged_end(&save), 1);
    EXPECT_EQ(psx_cycle_count, 10u);
}

TEST_F(Clock, ReplayClockIsOnlyTakenDuringALockstepReplay) {
    // Refused while no replay is running.
    EXPECT_EQ(psx_cycle_replay_begin(500), 0);
    psx_cpu_charge(20);
    g_ls_replay_active = 1;
    psx_cpu_charge(7);  // no replay clock in place: dropped
    EXPECT_EQ(psx_cycle_count, 20u);
    ASSERT_EQ(psx_cycle_replay_begin(500), 1);
    psx_cpu_charge(7);
    // The replay clock runs on its own from the given start, 500 + 7, and the real count of 20 is
    // back in place afterwards.
    EXPECT_EQ(psx_cycle_replay_end(), 507u);
    EXPECT_EQ(psx_cycle_count, 20u);
    g_ls_replay_active = 0;
}

TEST_F(Clock, ConservativeSteppingAppliesEveryCycleAsAStep) {
    g_event_step_conservative = 1;
    psx_cyc_charge(5);
    // A charge of 5 reaches the devices as five steps of one cycle, not as one step of 5.
    EXPECT_EQ(FakeDevices::advances, (std::vector<uint32_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(psx_cycle_count, 5u);
    EXPECT_EQ(s_devices_synced_cycle, 5u);
    // A service point of 0 is already due, so the next charge is not left waiting in a batch
    // either.
    EXPECT_EQ(psx_next_service_cycle, 0u);
}

TEST_F(Clock, ResyncAfterRestoreResetsTimingWhenTheStateCarriedNone) {
    CPUState cpu;
    psx_cpu_state_reset(&cpu);
    cpu.read_absorb[3] = 4;
    cpu.load_which = 7;
    psx_cycle_count = 12345;
    g_psx_cyc_batch = 9;
    g_psx_cyc_bb_defer = 3;
    psx_cycles_resync_after_restore(&cpu);
    // The 9 waiting cycles are dropped rather than applied, as the stamps below stay at 12345.
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(s_devices_synced_cycle, 12345u);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    // Ready times equal to the current count mean that no result is pending and nothing has to be
    // waited for.
    EXPECT_EQ(cpu.muldiv_ready, 12345u);
    EXPECT_EQ(cpu.gte_ready, 12345u);
    EXPECT_EQ(cpu.read_absorb[3], 0);
    // 32 lies past the last register number, 31, and stands for no load pending.
    EXPECT_EQ(cpu.load_which, 32);
}

TEST_F(Clock, StepSpendsACreditBeforeCharging) {
    CPUState cpu;
    psx_cpu_state_reset(&cpu);
    psx_next_service_cycle = 1000;
    cpu.read_absorb[0] = 2;       // the credit the next step consumes
    cpu.read_absorb[9] = 5;
    cpu.load_which = 4;           // a pending load of r4 with 5 credits
    cpu.load_absorb = 5;
    // The step is paid from slot 0, whose credit falls from 2 to 1, so no cycle is charged. It
    // also delivers the pending load: r4 receives its 5 credits and becomes the slot that the next
    // step spends from.
    psx_cyc_step(&cpu, 1u << 9);  // names r9: its credit is cleared
    EXPECT_EQ(psx_get_cycle_count(), 0u);
    EXPECT_EQ(cpu.read_absorb[0], 1);
    EXPECT_EQ(cpu.read_absorb[9], 0);
    EXPECT_EQ(cpu.read_absorb[4], 5);
    EXPECT_EQ(cpu.read_fudge, 4);
    EXPECT_EQ(cpu.read_absorb_which, 4);
    EXPECT_EQ(cpu.load_which, 32);
    // Emptying r4's credit by hand leaves the next step nothing to spend, so it has to charge.
    cpu.read_absorb[4] = 0;
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(psx_get_cycle_count(), 1u) << "no credit left: one cycle charged";
}

// The multiply/divide and GTE helpers flush a body's batch in place while the charge's batch-only
// road stands: each leaves what the block end's flush followed by the same helper leaves, with the
// service falling due or not, nothing batched, and a body accumulator open (the road closed).
TEST_F(Clock, LatencyHelpersFlushABodysBatchAsTheBlockEndDoes) {
    struct Helper {
        const char* name;
        void (*run)(CPUState*);
        // 0 means that the helper does not wait, so the expected count is just the batch. The
        // waiting helpers end at an absolute cycle, which is why one number serves for a batch of
        // 12 and for none.
        uint64_t count_after;  // results ready at 20, a batch of 12 or none before
    };
    const Helper helpers[] = {
        {"multiply start", [](CPUState* c) { psx_muldiv_set(c, 9); }, 0},
        {"multiply wait", [](CPUState* c) { psx_muldiv_stall(c); }, 20},
        {"GTE read", [](CPUState* c) { psx_gte_read(c, 7); }, 20 + PSX_GTE_INTERLOCK_CYCLES + PSX_GTE_TRANSFER_CYCLES + 1},
        {"GTE wait", [](CPUState* c) { psx_gte_stall(c); }, 20},
    };
    struct Case {
        const char* what;
        uint32_t service_ahead, batch;
        bool accumulator;
    };
    // A batch of 12 with service 12 ahead tests the boundary: reaching the service point exactly
    // already counts as due.
    const Case cases[] = {
        {"service far ahead", 1000, 12, false},
        {"the batch reaches the service", 12, 12, false},
        {"nothing batched", 1000, 0, false},
        {"a body accumulator open", 12, 12, true},
    };
    // The state compared between the two runs, including the register credit and pending load that
    // a helper might change on its way.
    struct After {
        uint64_t count, next_service, muldiv_ready, gte_ready;
        uint32_t batch, acc;
        size_t services;
        uint8_t credit, load_which;
    };
    static uint32_t acc = 0;
    // With flush_first the block end's order is followed and gives the reference; without it the
    // helper has to flush by itself. Both runs start from a full reset, so a difference can come
    // only from that order.
    auto run = [](const Helper& h, const Case& c, bool flush_first) {
        core_test::reset_clock();
        FakeDevices::reset();
        psx_next_service_cycle = c.service_ahead;
        CPUState cpu;
        psx_cpu_state_reset(&cpu);
        cpu.muldiv_ready = 20;
        cpu.gte_ready = 20;
        cpu.read_absorb_which = 3;
        cpu.read_absorb[3] = 30;
        g_psx_cyc_bb_defer = 1;
        acc = 0;
        // Registered before the charge, so that the cycles land in the accumulator and the helper
        // has to fold them from there.
        if (c.accumulator) {
            g_psx_cyc_local_acc = &acc;
            psx_modes_live_changed();
        }
        psx_cyc_charge(c.batch);
        if (flush_first) psx_cyc_batch_flush();
        h.run(&cpu);
        const After a{psx_cycle_count, psx_next_service_cycle, cpu.muldiv_ready, cpu.gte_ready, g_psx_cyc_batch, acc,
                      FakeDevices::scheduled_at.size(), cpu.read_absorb[3], cpu.load_which};
        // The depth and the accumulator are put back before the next run, and the change call
        // makes the closed accumulator known.
        g_psx_cyc_bb_defer = 0;
        g_psx_cyc_local_acc = nullptr;
        psx_modes_live_changed();
        return a;
    };
    for (const Helper& h : helpers) {
        for (const Case& c : cases) {
            const After flushed = run(h, c, true), direct = run(h, c, false);
            const std::string what = std::string(h.name) + ", " + c.what;
            EXPECT_EQ(direct.count, flushed.count) << what;
            // Comparing the two runs would not notice the same error in both, so the count is also
            // held against a fixed value: for the multiply start, 12 with a batch and 0 without.
            EXPECT_EQ(direct.count, h.count_after ? h.count_after : c.batch) << what;
            EXPECT_EQ(direct.next_service, flushed.next_service) << what;
            EXPECT_EQ(direct.muldiv_ready, flushed.muldiv_ready) << what;
            EXPECT_EQ(direct.gte_ready, flushed.gte_ready) << what;
            // Neither holder may keep cycles, whichever of the two the charge went into.
            EXPECT_EQ(direct.batch, 0u) << what;
            EXPECT_EQ(direct.acc, 0u) << what;
            EXPECT_EQ(direct.services, flushed.services) << what;
            // Equality with the batch counts as due, so the service must run in the two cases with
            // 12 ahead and stay quiet in the two with 1000.
            EXPECT_EQ(direct.services != 0, c.service_ahead <= c.batch) << what << ": the service ran where it fell due";
            EXPECT_EQ(direct.credit, flushed.credit) << what;
            EXPECT_EQ(direct.load_which, flushed.load_which) << what;
        }
    }
}

}  // namespace
