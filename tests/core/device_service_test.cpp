#include "core/device_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_test_support.h"

namespace {

using core_test::FakeDevices;

class DeviceService : public ::testing::Test {
protected:
    void SetUp() override {
        core_test::reset_clock();
        FakeDevices::reset();
        psx_devices_set_table(FakeDevices::table());
    }
    void TearDown() override {
        psx_devices_set_table(nullptr);
        psx_cycle_sample_period = 0;
        psx_cycle_sample_hook = nullptr;
        core_test::reset_clock();
    }
};

TEST_F(DeviceService, StepsEndExactlyAtTheEvent) {
    s_devices_synced_cycle = 1000;
    psx_cycle_count = 1200;
    FakeDevices::event_at = 1050;
    psx_devices_service_to_now();
    // 49 up to one cycle before the event, 1 onto it, then the rest with fresh horizons.
    EXPECT_EQ(FakeDevices::advances, (std::vector<uint32_t>{49, 1, 150}));
    // Scheduled events before the first step and after every step except the split's first half.
    EXPECT_EQ(FakeDevices::scheduled_at, (std::vector<uint64_t>{1000, 1050, 1200}));
    EXPECT_EQ(s_devices_synced_cycle, 1200u);
    EXPECT_EQ(psx_cycle_count, 1200u);
}

TEST_F(DeviceService, NearAndDueEventsGiveSingleSteps) {
    struct { uint64_t event_at; std::vector<uint32_t> steps; } cases[] = {
        {101, {1, 99}},   // one cycle away: a single step of 1, no split
        {100, {1, 99}},   // already due (horizon 0 counts as 1)
    };
    for (auto& c : cases) {
        core_test::reset_clock();
        FakeDevices::reset();
        s_devices_synced_cycle = 100;
        psx_cycle_count = 200;
        FakeDevices::event_at = c.event_at;
        psx_devices_service_to_now();
        EXPECT_EQ(FakeDevices::advances, c.steps) << "event at " << c.event_at;
    }
}

TEST_F(DeviceService, WithoutEventsOneStepAndTheDeadlineCap) {
    s_devices_synced_cycle = 0;
    psx_cycle_count = 50000;
    psx_devices_service_to_now();
    EXPECT_EQ(FakeDevices::advances, (std::vector<uint32_t>{50000}));
    EXPECT_EQ(psx_next_service_cycle, 50000u + 16384u);
}

TEST_F(DeviceService, DeadlineIsTheNearestEvent) {
    psx_cycle_count = 10;
    s_devices_synced_cycle = 10;
    FakeDevices::event_at = 300;
    psx_devices_recompute_deadline();
    EXPECT_EQ(psx_next_service_cycle, 300u);
}

// A port read every few cycles services the devices each time: a span that ends before a deadline
// reckoned from the synced cycle is one step without asking the devices for their horizons first.
TEST_F(DeviceService, SpansBeforeTheDeadlineStepAtOnceAndOthersSplitAtTheEvent) {
    struct Case {
        const char* what;
        uint64_t event, synced, target;
        std::vector<uint32_t> steps;
        int queries;  // horizons asked by the service, the new deadline's included
    } cases[] = {
        {"before the deadline", 5000, 1000, 1300, {300}, 1},
        {"onto the deadline", 1100, 1000, 1100, {99, 1}, 2},
        {"past the deadline", 1100, 1000, 1200, {99, 1, 100}, 3},
    };
    for (const Case& c : cases) {
        core_test::reset_clock();
        FakeDevices::reset();
        psx_cycle_count = s_devices_synced_cycle = c.synced;
        FakeDevices::event_at = c.event;
        psx_devices_recompute_deadline();
        FakeDevices::horizon_queries = 0;
        psx_cycle_count = c.target;
        psx_devices_service_to_now();
        EXPECT_EQ(FakeDevices::advances, c.steps) << c.what;
        EXPECT_EQ(FakeDevices::horizon_queries, c.queries) << c.what;
        EXPECT_EQ(s_devices_synced_cycle, c.target) << c.what;
    }
    // A deadline reckoned from another cycle is not trusted: the devices are asked and the step
    // splits at the event.
    core_test::reset_clock();
    FakeDevices::reset();
    psx_cycle_count = s_devices_synced_cycle = 1000;
    FakeDevices::event_at = 5000;
    psx_devices_recompute_deadline();
    s_devices_synced_cycle = 800;
    FakeDevices::event_at = 900;
    psx_cycle_count = 1200;
    psx_devices_service_to_now();
    EXPECT_EQ(FakeDevices::advances, (std::vector<uint32_t>{99, 1, 300}));
}

// A drive whose next interrupt is at `event_at` and that says whether it only counts down to it.
struct CountingDrive {
    static inline uint64_t event_at = 0;
    static inline int queries = 0, counts_down = 1;
    static uint32_t to_irq(uint32_t) {
        ++queries;
        return static_cast<uint32_t>(event_at - psx_cycle_count);
    }
    static int counting_down() { return counts_down; }
};

// The clock and the fake devices reset, and their table with a drive that only counts down: the
// caller changes what it needs and installs it.
PsxDeviceTable& counting_drive_devices() {
    static PsxDeviceTable t;
    core_test::reset_clock();
    FakeDevices::reset();
    t = *FakeDevices::table();
    t.cdrom_event_counts_down = CountingDrive::counting_down;
    return t;
}

// A polling guest reads the interrupt status between services. While the drive says its event only
// counts down, its earlier answer names the same cycle and it is not asked again; any other access,
// a drive that does not say so, or a service that no poll preceded asks it afresh.
TEST_F(DeviceService, APolledDriveThatCountsDownIsNotAskedAgain) {
    struct Case {
        const char* what;
        int counts_down;
        bool poll;
        uint32_t access;
        int queries;
    } cases[] = {
        {"status poll", 1, true, 0x1F801070u, 1},
        {"drive register read", 1, true, 0x1F801800u, 2},
        {"drive that does not count down", 0, true, 0x1F801070u, 2},
        {"no poll since the reckoning", 1, false, 0x1F801070u, 2},
    };
    for (const Case& c : cases) {
        core_test::reset_clock();
        FakeDevices::reset();
        PsxDeviceTable t = *FakeDevices::table();
        t.cdrom_cycles_to_irq = CountingDrive::to_irq;
        t.cdrom_event_counts_down = CountingDrive::counting_down;
        psx_devices_set_table(&t);
        CountingDrive::event_at = 5000;
        CountingDrive::queries = 0;
        CountingDrive::counts_down = c.counts_down;
        psx_cycle_count = s_devices_synced_cycle = 1000;
        psx_devices_recompute_deadline();
        if (c.poll) psx_devices_note_io_access(c.access, 0);
        psx_cycle_count = 1300;
        psx_devices_service_to_now();
        EXPECT_EQ(CountingDrive::queries, c.queries) << c.what;
        EXPECT_EQ(FakeDevices::advances, (std::vector<uint32_t>{300})) << c.what;
        EXPECT_EQ(psx_next_service_cycle, 5000u) << c.what;
        psx_devices_set_table(FakeDevices::table());
    }
}

// Fake devices with an event at 5000 and a drive that says whether it counts down, synced by an
// access at 1000.
void settle_at_1000_with_an_event_at_5000(int counts_down) {
    PsxDeviceTable& t = counting_drive_devices();
    psx_devices_set_table(&t);
    CountingDrive::counts_down = counts_down;
    FakeDevices::event_at = 5000;
    psx_cycle_count = s_devices_synced_cycle = 1000;
    psx_devices_mmio_sync();
}

// A guest polling the interrupt status or the drive's status and interrupt registers between
// device events sees nothing there that a step could change: before the deadline such a read skips
// the sync, as long as only such reads came since the last access sync and the drive counts down.
TEST_F(DeviceService, ReadsOfEventOnlyRegistersSkipTheSyncBeforeTheDeadline) {
    constexpr uint32_t kNone = 0;
    struct Case {
        const char* what;
        uint32_t addr;
        uint64_t target;
        int counts_down;
        uint32_t between;  // an access after the sync (0 = none)
        int between_write;
        bool skips;
    } cases[] = {
        {"interrupt status", 0x1F801070u, 4000, 1, kNone, 0, true},
        {"interrupt mask", 0x1F801074u, 4000, 1, kNone, 0, true},
        {"drive status", 0x1F801800u, 4000, 1, kNone, 0, true},
        {"drive interrupt flag or enable", 0x1F801803u, 4000, 1, kNone, 0, true},
        {"pad port status", 0x1F801044u, 4000, 1, kNone, 0, true},
        {"pad port data: its read moves only the port", 0x1F801040u, 4000, 1, kNone, 0, true},
        {"pad port control", 0x1F80104Au, 4000, 1, kNone, 0, true},
        {"pad port status, upper byte", 0x1F801045u, 4000, 1, kNone, 0, true},
        {"the second serial port is no pad port", 0x1F801054u, 4000, 1, kNone, 0, false},
        {"pad port data at the deadline", 0x1F801040u, 5000, 1, kNone, 0, false},
        {"a DMA channel's CHCR", 0x1F801098u, 4000, 1, kNone, 0, true},
        {"a DMA channel's MADR, halfword", 0x1F8010A2u, 4000, 1, kNone, 0, true},
        {"DICR", 0x1F8010F4u, 4000, 1, kNone, 0, true},
        {"GPUSTAT moves with the beam", 0x1F801814u, 4000, 1, kNone, 0, false},
        {"after other such reads", 0x1F801070u, 4000, 1, 0x1F801803u, 0, true},
        {"drive response bytes move its FIFO", 0x1F801801u, 4000, 1, kNone, 0, false},
        {"a root counter moves with time", 0x1F801100u, 4000, 1, kNone, 0, false},
        {"at the deadline", 0x1F801070u, 5000, 1, kNone, 0, false},
        {"a drive that does not count down", 0x1F801070u, 4000, 0, kNone, 0, false},
        {"after a write", 0x1F801070u, 4000, 1, 0x1F801803u, 1, false},
        {"after a read that changes the drive", 0x1F801070u, 4000, 1, 0x1F801801u, 0, false},
    };
    for (const Case& c : cases) {
        settle_at_1000_with_an_event_at_5000(c.counts_down);
        if (c.between) psx_devices_note_io_access(c.between, c.between_write);
        psx_cycle_count = c.target;
        EXPECT_EQ(psx_devices_read_needs_no_sync(c.addr) != 0, c.skips) << c.what;
        EXPECT_TRUE(FakeDevices::advances.empty()) << c.what << ": the query itself steps nothing";
    }
    // A deadline that the service did not reckon from its synced cycle is not trusted.
    settle_at_1000_with_an_event_at_5000(1);
    psx_cycle_count = 1200;
    psx_devices_recompute_deadline();  // a device's own refresh, from an unsynced cycle
    EXPECT_EQ(psx_devices_read_needs_no_sync(0x1F801070u), 0);
    EXPECT_EQ(psx_devices_read_needs_no_sync(0x1F801070u), 0) << "a refusal is not a sync";
}

// A pad exchange writes a byte, then polls the port's status for its answer. The write's sync and
// the deadline reckoned behind it (with the shift's event) leave the devices settled, so the polls
// before that event skip the sync, and the one at it does not; a read of the port's data keeps them
// settled too. A write elsewhere, or one in frozen time (no deadline behind it), does not.
TEST_F(DeviceService, APadPortAccessLeavesTheDevicesSettledForTheNextPoll) {
    struct Case {
        const char* what;
        uint32_t addr;
        int is_write;
        int frozen;
        bool skips;
    } cases[] = {
        {"pad data write", 0x1F801040u, 1, 0, true},
        {"pad control write", 0x1F80104Au, 1, 0, true},
        {"pad data read", 0x1F801040u, 0, 0, true},
        {"timer target write", 0x1F801108u, 1, 0, false},
        {"interrupt acknowledge", 0x1F801070u, 1, 0, false},
        {"pad data write in frozen time", 0x1F801040u, 1, 1, false},
    };
    for (const Case& c : cases) {
        settle_at_1000_with_an_event_at_5000(1);
        psx_cycle_count = 1200;
        g_psx_guest_time_frozen = c.frozen;
        psx_devices_mmio_sync();
        psx_devices_note_io_access(c.addr, c.is_write);
        // A write brings its own event, nearer than the old deadline; a read brings none.
        const uint64_t event = c.is_write ? 2288 : 5000;
        FakeDevices::event_at = event;
        if (c.is_write && !c.frozen) psx_devices_recompute_deadline();
        g_psx_guest_time_frozen = 0;
        const size_t steps = FakeDevices::advances.size();
        psx_cycle_count = 1300;
        EXPECT_EQ(psx_devices_read_needs_no_sync(0x1F801044u) != 0, c.skips) << c.what;
        if (!c.skips) continue;
        psx_cycle_count = event - 1;
        EXPECT_NE(psx_devices_read_needs_no_sync(0x1F801044u), 0) << c.what << ": short of the event";
        psx_cycle_count = event;
        EXPECT_EQ(psx_devices_read_needs_no_sync(0x1F801044u), 0) << c.what << ": at the event";
        EXPECT_EQ(FakeDevices::advances.size(), steps) << c.what << ": the skipped polls step nothing";
    }
}

// A running transfer's next event bounds the deadline. An MDEC or GPU transfer leaves the drive
// alone, so polling its CHCR (or the drive) before that event needs no sync; one that takes the
// drive's data moves the drive's buffer and status inside the service, and so does one the device
// table cannot tell about.
TEST_F(DeviceService, ReadsDuringATransferSkipTheSyncUnlessItTakesTheDrivesData) {
    static int reads_drive = 0;
    struct Case {
        const char* what;
        int reads_drive;  // -1: the table has no answer
        uint32_t addr;
        uint64_t target;
        bool skips;
    } cases[] = {
        {"CHCR of a transfer that leaves the drive alone", 0, 0x1F801098u, 1900, true},
        {"the drive's status beside it", 0, 0x1F801800u, 1900, true},
        {"at the transfer's event", 0, 0x1F801098u, 2000, false},
        {"a transfer that takes the drive's data", 1, 0x1F8010B8u, 1900, false},
        {"a table that cannot tell", -1, 0x1F801098u, 1900, false},
    };
    for (const Case& c : cases) {
        PsxDeviceTable& t = counting_drive_devices();
        t.dma_cycles_to_internal_event = [] { return 1000u; };
        t.dma_cdrom_transfer_active = nullptr;
        if (c.reads_drive >= 0) t.dma_cdrom_transfer_active = [] { return reads_drive != 0; };
        reads_drive = c.reads_drive;
        psx_devices_set_table(&t);
        CountingDrive::counts_down = 1;
        FakeDevices::event_at = 5000;
        psx_cycle_count = s_devices_synced_cycle = 1000;
        psx_devices_mmio_sync();
        ASSERT_EQ(psx_next_service_cycle, 2000u) << c.what;
        psx_cycle_count = c.target;
        EXPECT_EQ(psx_devices_read_needs_no_sync(c.addr) != 0, c.skips) << c.what;
    }
    psx_devices_set_table(FakeDevices::table());
}

// A drive that plays audio moves at every step, but only at its sector boundaries does a step
// change it: short of the next boundary a pad poll skips the sync, and the poll skip's hold ends there.
TEST_F(DeviceService, APlayingDriveLetsReadsSkipTheSyncUpToItsNextSector) {
    static uint32_t still = 0;
    struct Case {
        const char* what;
        uint32_t still;  // what the drive answers at the sync at 1000
        uint64_t target;
        uint32_t between;  // an access after the sync (0 = none)
        int between_write;
        bool skips;
        uint32_t hold;  // psx_devices_quiet_reads_hold at the target
    } cases[] = {
        {"short of the sector", 2000, 2500, 0, 0, true, 500},
        {"on the sector", 2000, 3000, 0, 0, false, 0},
        {"the deadline before the sector", 8000, 4000, 0, 0, true, 1000},
        {"a drive that steps alike throughout", PSX_NO_EVENT, 4000, 0, 0, true, 1000},
        {"a drive that moves at every step", 0, 1500, 0, 0, false, 0},
        {"after other event-only reads", 2000, 2500, 0x1F801070u, 0, true, 500},
        {"after a write", 2000, 2500, 0x1F801803u, 1, false, 0},
        {"after a read that changes the drive", 2000, 2500, 0x1F801801u, 0, false, 0},
    };
    for (const Case& c : cases) {
        PsxDeviceTable& t = counting_drive_devices();
        t.cdrom_cycles_counting_down = [] { return still; };
        psx_devices_set_table(&t);
        CountingDrive::counts_down = 0;
        still = c.still;
        FakeDevices::event_at = 5000;
        psx_cycle_count = s_devices_synced_cycle = 1000;
        psx_devices_mmio_sync();
        if (c.between) psx_devices_note_io_access(c.between, c.between_write);
        psx_cycle_count = c.target;
        // Unstepped since the sync at 1000, the drive answers from there.
        EXPECT_EQ(psx_devices_read_needs_no_sync(0x1F801044u) != 0, c.skips) << c.what;
        EXPECT_TRUE(FakeDevices::advances.empty()) << c.what;
        if (!c.between) {
            EXPECT_EQ(psx_devices_quiet_reads_hold(), c.hold) << c.what;
        }
    }
    psx_devices_set_table(FakeDevices::table());
}

// The deadline stops at the service's reach, but the devices' nearest event as it was reckoned
// bounds what quiet reads see: the hold runs to that event (or to the next cycle sample, which the
// deadline also stops at), counted from where the clock stands now.
TEST_F(DeviceService, QuietReadsHoldPastTheServiceReachUpToTheNearestEvent) {
    const uint64_t N = 0;
    struct Case {
        const char* what;
        uint64_t event_at;  // FakeDevices' one event (0 = none)
        uint64_t sample_at;  // the next cycle sample (0 = no sampling)
        uint64_t target;
        uint64_t deadline;
        uint32_t hold;
    } cases[] = {
        {"an event inside the reach", 5000, N, 2500, 5000, 2500},
        {"an event past the reach", 40000, N, 2500, 1000 + PSX_SERVICE_MAX_AHEAD, 37500},
        {"no event at all", N, N, 2500, 1000 + PSX_SERVICE_MAX_AHEAD, PSX_NO_EVENT - 1},
        {"a sample before the event", 40000, 30000, 2500, 1000 + PSX_SERVICE_MAX_AHEAD, 27500},
        {"a sample inside the reach", 40000, 9000, 2500, 9000, 6500},
    };
    for (const Case& c : cases) {
        PsxDeviceTable& t = counting_drive_devices();
        psx_devices_set_table(&t);
        CountingDrive::counts_down = 1;
        FakeDevices::event_at = c.event_at;
        psx_cycle_sample_period = c.sample_at ? 100000 : 0;
        s_next_cycle_sample = c.sample_at;
        psx_cycle_count = s_devices_synced_cycle = 1000;
        psx_devices_recompute_deadline();
        EXPECT_EQ(psx_next_service_cycle, c.deadline) << c.what;
        psx_cycle_count = c.target;
        EXPECT_EQ(psx_devices_quiet_reads_hold(), c.hold) << c.what;
        // A deadline the service did not set says nothing of the events.
        psx_next_service_cycle += 1;
        EXPECT_EQ(psx_devices_quiet_reads_hold(), 0u) << c.what;
    }
    psx_cycle_sample_period = 0;
    s_next_cycle_sample = 0;
    psx_devices_set_table(FakeDevices::table());
}

// Skipped reads leave the whole span to the next sync, which still ends a step exactly at the event.
TEST_F(DeviceService, SkippedReadsLeaveTheStepsToTheNextSync) {
    settle_at_1000_with_an_event_at_5000(1);
    for (uint64_t at : {1200u, 2500u, 4999u}) {
        psx_cycle_count = at;
        ASSERT_EQ(psx_devices_read_needs_no_sync(0x1F801070u), 1) << at;
    }
    psx_cycle_count = 6000;
    EXPECT_EQ(psx_devices_read_needs_no_sync(0x1F801070u), 0);
    psx_devices_mmio_sync();
    EXPECT_EQ(FakeDevices::advances, (std::vector<uint32_t>{3999, 1, 1000}));
    EXPECT_EQ(s_devices_synced_cycle, 6000u);
}

TEST_F(DeviceService, ClockChargesLandOnEveryVBlank) {
    FakeDevices::vblank_period = 564480;
    for (int i = 0; i < 2 * 564480 / 50 + 100; ++i) psx_cyc_charge(50);
    psx_cyc_batch_flush();
    EXPECT_EQ(FakeDevices::vblanks, 2);
    // Each VBlank was serviced exactly on its cycle.
    int on_cycle = 0;
    for (uint64_t at : FakeDevices::scheduled_at) on_cycle += (at == 564480 || at == 2 * 564480);
    EXPECT_EQ(on_cycle, 2);
}

TEST_F(DeviceService, MmioSyncWithNothingToStepOnlySetsTheDeadline) {
    psx_cycle_count = 500;
    s_devices_synced_cycle = 500;
    FakeDevices::event_at = 600;
    psx_devices_mmio_sync();
    EXPECT_TRUE(FakeDevices::advances.empty());
    EXPECT_TRUE(FakeDevices::scheduled_at.empty());
    EXPECT_EQ(psx_next_service_cycle, 600u);
}

// A read whose own charge has just run the service finds the deadline reckoned at its cycle: the
// sync asks no device again. Anything in between (an access, a step, a moved deadline) asks again.
TEST_F(DeviceService, MmioSyncRightBehindTheServiceAsksTheDevicesOnlyWhenSomethingCameBetween) {
    struct Case {
        const char* what;
        int between;  // 0 nothing, 1 an I/O access, 2 a device step, 3 the deadline moved elsewhere
        bool asks;
    } cases[] = {
        {"nothing between", 0, false},
        {"an access between", 1, true},
        {"a step between", 2, true},
        {"the deadline moved", 3, true},
    };
    for (const Case& c : cases) {
        core_test::reset_clock();
        FakeDevices::reset();
        psx_devices_reset_deadlines();
        FakeDevices::event_at = 5000;
        psx_cycle_count = 1000;
        psx_devices_service_to_now();
        if (c.between == 1) psx_devices_note_io_access(0x1F801801u, 0);
        if (c.between == 2) {
            psx_devices_step(10);  // as conservative stepping does, the devices kept at the count
            s_devices_synced_cycle = psx_cycle_count;
        }
        if (c.between == 3) psx_next_service_cycle = 1500;
        const int queries = FakeDevices::horizon_queries;
        psx_devices_mmio_sync();
        EXPECT_EQ(FakeDevices::horizon_queries != queries, c.asks) << c.what;
        EXPECT_EQ(psx_next_service_cycle, 5000u) << c.what;
    }
}

// A guest polls a port between syncs: each read syncs, and the timers' event (like the DMA's, VBlank's
// and the SPU's) is kept from the last reckoning only while nothing but event-only reads came. Any
// access that may have moved it, or a step from elsewhere, has it asked again: a kept answer there
// would leave the deadline past the event.
TEST_F(DeviceService, PollingReadsKeepTheTimersEventOnlyWhileNoAccessCanHaveMovedIt) {
    struct Case {
        const char* what;
        uint32_t addr;
        int is_write;  // -1: no access, a device step from the clock instead
        bool asks;
    } cases[] = {
        {"I_STAT read", 0x1F801070u, 0, false},
        {"pad status read", 0x1F801044u, 0, false},
        {"drive status read", 0x1F801800u, 0, false},
        {"DICR read", 0x1F8010F4u, 0, false},
        {"GPU channel control read", 0x1F8010A8u, 0, false},
        {"drive channel address read", 0x1F8010B0u, 0, true},
        {"timer counter read", 0x1F801100u, 0, true},
        {"GPUSTAT read", 0x1F801814u, 0, true},
        {"I_STAT acknowledge", 0x1F801070u, 1, true},
        {"timer target write", 0x1F801108u, 1, true},
        {"a step from the clock", 0, -1, true},
    };
    for (const Case& c : cases) {
        core_test::reset_clock();
        FakeDevices::reset();
        psx_devices_reset_deadlines();
        FakeDevices::event_at = 5000;
        psx_cycle_count = 1000;
        psx_devices_service_to_now();
        ASSERT_EQ(psx_next_service_cycle, 5000u) << c.what;
        // A first poll settles the devices at 1100 with the timers' answer kept.
        psx_cycle_count = 1100;
        psx_devices_mmio_sync();
        psx_devices_note_io_access(0x1F801070u, 0);
        psx_cycle_count = 1150;
        if (c.is_write < 0) {
            psx_devices_step(50);  // as conservative stepping does, the devices kept at the count
            s_devices_synced_cycle = psx_cycle_count;
        } else {
            psx_devices_mmio_sync();
            psx_devices_note_io_access(c.addr, c.is_write);
        }
        // What may have moved the timers' event moves it to 3000.
        if (c.asks) FakeDevices::event_at = 3000;
        const int queries = FakeDevices::horizon_queries;
        psx_cycle_count = 1200;
        psx_devices_mmio_sync();
        EXPECT_EQ(FakeDevices::horizon_queries != queries, c.asks) << c.what;
        EXPECT_EQ(psx_next_service_cycle, c.asks ? 3000u : 5000u) << c.what;
        EXPECT_EQ(s_devices_synced_cycle, 1200u) << c.what;
        // The deadline kept is what asking every device afresh gives.
        const uint64_t kept = psx_next_service_cycle;
        psx_devices_recompute_deadline();
        EXPECT_EQ(psx_next_service_cycle, kept) << c.what;
    }
}

TEST_F(DeviceService, ReentryReturnsAtOnce) {
    s_devices_synced_cycle = 0;
    psx_cycle_count = 100;
    psx_in_device_service = 1;
    psx_devices_service_to_now();
    EXPECT_TRUE(FakeDevices::advances.empty());
    psx_in_device_service = 0;
}

TEST_F(DeviceService, CycleSampleHookCountsPeriodsPassed) {
    static uint64_t hook_cycle;
    static uint32_t hook_periods;
    hook_cycle = 0;
    hook_periods = 0;
    psx_cycle_sample_period = 4096;
    psx_cycle_sample_hook = [](uint64_t c, uint32_t k) {
        hook_cycle = c;
        hook_periods = k;
    };
    s_next_cycle_sample = 4096;
    s_devices_synced_cycle = 10000;
    psx_cycle_count = 10000;
    psx_devices_service_to_now();
    EXPECT_EQ(hook_cycle, 10000u);
    EXPECT_EQ(hook_periods, 2u);
    EXPECT_EQ(s_next_cycle_sample, 12288u);
    EXPECT_EQ(psx_next_service_cycle, 12288u) << "the deadline stops at the next sample";
}

}  // namespace

// ---- all six devices, each with its own horizon, recording the order and the masks they see ----
extern "C" uint32_t i_mask;  // the interrupt controller's mask register

namespace {

struct SixDevices {
    static inline std::vector<std::string> log;
    static inline std::vector<uint32_t> masks;
    static inline uint32_t sio = PSX_NO_EVENT, cdrom = PSX_NO_EVENT, dma_internal = PSX_NO_EVENT,
                           dma_deliverable = PSX_NO_EVENT, timers = PSX_NO_EVENT, vblank = PSX_NO_EVENT,
                           spu = PSX_NO_EVENT;
    static void reset() {
        log.clear();
        masks.clear();
        sio = cdrom = dma_internal = dma_deliverable = timers = vblank = spu = PSX_NO_EVENT;
    }
    static uint32_t with_mask(uint32_t h, uint32_t mask) {
        masks.push_back(mask);
        return h;
    }
    static const PsxDeviceTable* table() {
        static PsxDeviceTable t = [] {
            PsxDeviceTable d{};
            d.sio_advance = [](uint32_t k) { log.push_back("sio " + std::to_string(k)); };
            d.sio_cycles_to_irq = [](uint32_t m) { return with_mask(sio, m); };
            d.cdrom_advance = [](uint32_t k) { log.push_back("cdrom " + std::to_string(k)); };
            d.cdrom_cycles_to_irq = [](uint32_t m) { return with_mask(cdrom, m); };
            d.dma_advance = [](uint32_t k) { log.push_back("dma " + std::to_string(k)); };
            d.dma_cycles_to_internal_event = [] { return dma_internal; };
            d.dma_cycles_to_deliverable_irq = [](uint32_t m) { return with_mask(dma_deliverable, m); };
            d.timers_advance = [](uint32_t k) { log.push_back("timers " + std::to_string(k)); };
            d.timers_cycles_to_irq = [](uint32_t m) { return with_mask(timers, m); };
            d.interrupts_advance_cycles = [](uint32_t k) { log.push_back("vblank " + std::to_string(k)); };
            d.interrupts_cycles_to_vblank = [] { return vblank; };
            d.interrupts_service_scheduled_events = [] { log.push_back("scheduled"); };
            d.psx_spu_sample_event_service = [] { log.push_back("spu"); };
            d.psx_spu_sample_event_cycles_to_next = [] { return spu; };
            return d;
        }();
        return &t;
    }
};

class DeviceHorizons : public ::testing::Test {
protected:
    void SetUp() override {
        core_test::reset_clock();
        SixDevices::reset();
        psx_devices_set_table(SixDevices::table());
        saved_mask_ = i_mask;
    }
    void TearDown() override {
        i_mask = saved_mask_;
        psx_devices_set_table(nullptr);
        core_test::reset_clock();
    }
    uint32_t saved_mask_ = 0;
};

TEST_F(DeviceHorizons, EveryStepAdvancesTheDevicesInOrderThenTheSpuEvents) {
    psx_cycle_count = 10;
    psx_devices_service_to_now();
    const std::vector<std::string> want = {"scheduled", "sio 10",    "cdrom 10", "dma 10", "timers 10",
                                           "vblank 10", "spu",       "scheduled"};
    EXPECT_EQ(SixDevices::log, want);
}

TEST_F(DeviceHorizons, ServiceTakesEveryDeviceUnmaskedIdleQueriesOnlyWhatIMaskLetsThrough) {
    // Each case makes one device the nearest; `service` is the next deadline's distance, `idle` the
    // answer of the idle query under `imask`.
    struct Case {
        const char* name;
        uint32_t sio, cdrom, dma_internal, dma_deliverable, timers, vblank, spu, imask;
        uint32_t service, idle;
    };
    const uint32_t N = PSX_NO_EVENT;
    const Case cases[] = {
        {"nothing anywhere", N, N, N, N, N, N, N, 0x7FF, PSX_SERVICE_MAX_AHEAD, N},
        {"sio", 300, N, N, N, N, N, N, 0x7FF, 300, 300},
        {"cdrom", N, 250, N, N, N, N, N, 0x7FF, 250, 250},
        {"dma: internal event for the service, deliverable irq for idle", N, N, 120, 900, N, N, N, 0x7FF, 120, 900},
        {"timers", N, N, N, N, 77, N, N, 0x7FF, 77, 77},
        {"vblank counts for idle whatever the mask", N, N, N, N, N, 5000, N, 0, 5000, 5000},
        {"spu with its interrupt enabled", N, N, N, N, N, 5000, 768, 0x200, 768, 768},
        {"spu with its interrupt masked", N, N, N, N, N, 5000, 768, 0x1FF, 768, 5000},
        {"cap at 16384", 40000, N, N, N, N, N, N, 0x7FF, PSX_SERVICE_MAX_AHEAD, 40000},
        {"a due event", N, N, N, N, 0, N, N, 0x7FF, 1, 1},
    };
    for (const Case& c : cases) {
        SixDevices::reset();
        SixDevices::sio = c.sio;
        SixDevices::cdrom = c.cdrom;
        SixDevices::dma_internal = c.dma_internal;
        SixDevices::dma_deliverable = c.dma_deliverable;
        SixDevices::timers = c.timers;
        SixDevices::vblank = c.vblank;
        SixDevices::spu = c.spu;
        i_mask = c.imask;
        psx_cycle_count = 1000;
        psx_devices_recompute_deadline();
        EXPECT_EQ(psx_next_service_cycle - 1000, c.service) << c.name;
        for (uint32_t m : SixDevices::masks) EXPECT_EQ(m, 0xFFFFFFFFu) << c.name << ": the service asks unmasked";
        SixDevices::masks.clear();
        EXPECT_EQ(devices_cycles_to_next_idle_event(), c.idle) << c.name;
        EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), c.idle) << c.name;
        ASSERT_FALSE(SixDevices::masks.empty());
        for (uint32_t m : SixDevices::masks) EXPECT_EQ(m, c.imask) << c.name << ": idle queries pass I_MASK";
    }
}

}  // namespace
