/*
 * Drives the native VSync query through its C entry points and reads the outcome back from the
 * statistics text. The tests compare exact totals, such as one handled query, so they depend on no
 * earlier call in the same process having raised those counters.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/irq/interrupts.h"
#include "core/timing/vsync_query.h"
#include "core_test_support.h"

namespace {

std::string stats() {
    char buf[1024];
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    return buf;
}

TEST(VsyncQuery, UnconfiguredDeclinesEveryOffer) {
    CPUState cpu = core_test::fresh_cpu();
    for (uint32_t a : {0u, 0x80010000u, 0x80012345u, 0xBFC00000u}) EXPECT_EQ(psx_vsync_query_hle_try(&cpu, a), 0);
    EXPECT_NE(stats().find("\"calls\":0,"), std::string::npos) << stats();
}

// Zero is not stored and a repeated address counts once, so three calls leave one site. Sixty
// distinct addresses leave 48 in the extra list.
TEST(VsyncQuery, SiteListsKeepDistinctAddressesUpToTheirLimit) {
    psx_vsync_query_hle_add_event_horizon_site(0);
    psx_vsync_query_hle_add_event_horizon_site(0x80010008);
    psx_vsync_query_hle_add_event_horizon_site(0x80010008);
    EXPECT_NE(stats().find("\"horizon_sites\":1,"), std::string::npos) << stats();
    for (uint32_t i = 0; i < 60; ++i) psx_vsync_query_hle_add_extra_event_horizon_site(0x80020000 + 8 * i);
    EXPECT_NE(stats().find("\"extra_horizon_sites\":48,"), std::string::npos) << stats();
    EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(7), 1);
    EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(0), 0);
}

// Each refusal has its own counter: a wrong port word counts as layout, a zero in register 4 as
// mode. The accepted call puts the counter word in register 2 and returns through register 31.
TEST(VsyncQuery, TheNativeBodyAnswersOnlyTheQueryWithTheExpectedLayout) {
    core_test::reset_clock();
    core_test::GuestRam::clear();
    CPUState cpu = core_test::fresh_cpu();
    constexpr uint32_t counter = 0x80040000, gpustat_ptr = 0x80040004, timer1_ptr = 0x80040008;
    core_test::GuestRam::ww(counter, 1234);
    core_test::GuestRam::ww(gpustat_ptr, PSX_VSYNC_QUERY_GPUSTAT_PORT);
    core_test::GuestRam::ww(timer1_ptr, 0x1F801100);  // not the counter-1 port: the layout is refused
    cpu.gpr[4] = 0xFFFFFFFF;
    cpu.gpr[31] = 0x80010123;
    EXPECT_EQ(psx_vsync_query_hle_enter(&cpu, 0x80030000, counter, gpustat_ptr, timer1_ptr, 0), 0);
    EXPECT_NE(stats().find("\"fallback_layout\":1,"), std::string::npos) << stats();
    core_test::GuestRam::ww(timer1_ptr, PSX_VSYNC_QUERY_TIMER1_PORT);
    cpu.gpr[4] = 0;  // not the query mode
    EXPECT_EQ(psx_vsync_query_hle_enter(&cpu, 0x80030000, counter, gpustat_ptr, timer1_ptr, 0), 0);
    EXPECT_NE(stats().find("\"fallback_mode\":1,"), std::string::npos) << stats();
    cpu.gpr[4] = 0xFFFFFFFF;
    EXPECT_EQ(psx_vsync_query_hle_enter(&cpu, 0x80030000, counter, gpustat_ptr, timer1_ptr, 0), 1);
    EXPECT_EQ(cpu.gpr[2], 1234u);
    EXPECT_EQ(cpu.pc, 0x80010123u);
    EXPECT_NE(stats().find("\"handled\":1,"), std::string::npos) << stats();
}

}  // namespace
