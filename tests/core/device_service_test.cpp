#include "core/device_service.h"

#include <gtest/gtest.h>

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
