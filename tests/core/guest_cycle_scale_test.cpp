#include "core/timing/guest_cycle_scale.h"

#include <gtest/gtest.h>

#include <map>

#include "core/core_test_support.h"

namespace {

std::map<uint32_t, uint32_t> g_ram;  // physical address -> value read there
uint32_t read_ram(uint32_t addr, uint32_t) { return g_ram[addr]; }

class GuestCycleScale : public ::testing::Test {
protected:
    void SetUp() override {
        core_test::reset_clock();
        psx_devices_set_table(core_test::FakeDevices::table());
        psx_guest_cycle_scale_set_gated(0);
        psx_guest_cycle_scale_gate_open(0);
        psx_guest_cycle_scale_ram_gate_clear();
        psx_guest_cycle_scale_set(1);
        psx_guest_cycle_scale_set_ram_reader(read_ram);
        g_ram.clear();
        psx_next_service_cycle = 1000;
    }
    void TearDown() override {
        psx_guest_cycle_scale_ram_gate_clear();
        psx_guest_cycle_scale_set(1);
        psx_devices_set_table(nullptr);
        core_test::reset_clock();
    }
};

TEST_F(GuestCycleScale, DivisorGivesTheRoundedFactor) {
    struct { uint32_t divisor; uint32_t live; uint32_t factor; } cases[] = {
        {1, 1, 0x10000}, {2, 2, 32768}, {3, 3, 21845}, {4, 4, 16384}, {64, 64, 1024}, {0, 1, 0x10000}, {65, 64, 1024}};
    for (auto c : cases) {
        psx_guest_cycle_scale_set(c.divisor);
        EXPECT_EQ(psx_guest_cycle_scale(), c.live) << c.divisor;
        EXPECT_EQ(g_psx_gcs_recip_q16, c.factor) << c.divisor;
    }
}

TEST_F(GuestCycleScale, FourChargesAtDivisorFourApplyOneCycle) {
    psx_guest_cycle_scale_set(4);
    for (int i = 0; i < 4; ++i) psx_cyc_charge(1);
    EXPECT_EQ(psx_get_cycle_count(), 1u);
}

TEST_F(GuestCycleScale, ModGateHoldsTheScaleUntilOpened) {
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_set(8);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x10000u);
    psx_guest_cycle_scale_gate_open(1);
    EXPECT_EQ(g_psx_gcs_recip_q16, 8192u);
    psx_guest_cycle_scale_gate_open(0);
    psx_guest_cycle_scale_ram_gate_clear();
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x10000u) << "clearing gates while gated and closed keeps 1.0";
    psx_mod_set_guest_cycle_scale_gate(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 8u);
}

TEST_F(GuestCycleScale, RamGatesAreCheckedAtVBlank) {
    psx_guest_cycle_scale_set(2);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x800F0001u, 2, 0xFFFF, 3), 0) << "odd address for a halfword";
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x800F0002u, 3, 0xFFFF, 3), 0) << "size 3";
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80800000u, 4, ~0u, 3), 0) << "outside the first 8 MiB";
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x800F0002u, 2, 0xFFFFFFFF, 0x10003), 1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "1 until the first VBlank check holds";
    g_ram[0x000F0002] = 2;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    g_ram[0x000F0002] = 0xAB0003;  // only the halfword counts
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80000000u + 4 * i, 4, ~0u, 0), 1);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80000040u, 4, ~0u, 0), 0) << "a ninth gate";
}

TEST_F(GuestCycleScale, RestoreKeepsTheLowRemainderUnlessTheFactorIsOne) {
    psx_guest_cycle_scale_set(3);
    psx_guest_cycle_scale_restore(0x1ABCD, 0, 0);
    EXPECT_EQ(g_psx_gcs_frac, 0xABCDu);
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_restore(0x1ABCD, 0, 0);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
}

TEST_F(GuestCycleScale, FreezeRestoresTheGateState) {
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_set(4);
    psx_guest_cycle_scale_gate_open(1);
    PsxCycleSave save{};
    ASSERT_EQ(psx_cycle_freeze_begin(&save, 0, nullptr), 1);
    psx_guest_cycle_scale_gate_open(0);  // a render pass closes it meanwhile
    psx_cycle_freeze_end(&save);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
}

}  // namespace
