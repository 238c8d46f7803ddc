// Guest threads on host fibers and the choice of scheduler: the switches' parsing, fiber round trips,
// the host-thread table's limit, and a change-thread call that runs a guest thread on its own fiber
// and comes back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/crash_report.h"
#include "core/guest_threads.h"

namespace {

TEST(GuestThreadSwitches, SchedulerValueAndFiberStackSize) {
    struct Case { const char* value; int default_mode; int mode; };
    const Case cases[] = {{nullptr, 1, 1}, {"", 1, 1}, {"", 0, 0}, {"0", 1, 0}, {"00", 1, 0}, {"1", 0, 1}, {"yes", 0, 1}};
    for (const Case& c : cases) EXPECT_EQ(psx_hle_scheduler_parse(c.value, c.default_mode), c.mode) << (c.value ? c.value : "unset");
    EXPECT_EQ(psx_fiber_stack_bytes_of(nullptr), 1024u * 1024u);
    EXPECT_EQ(psx_fiber_stack_bytes_of(""), 1024u * 1024u);
    EXPECT_EQ(psx_fiber_stack_bytes_of("100"), 256u * 1024u);
    EXPECT_EQ(psx_fiber_stack_bytes_of("2048"), 2048u * 1024u);
    EXPECT_EQ(psx_fiber_stack_bytes_of("lots"), 1024u * 1024u);
}

std::vector<int> s_steps;
void* s_back = nullptr;
void fiber_body(void* arg) {
    for (int i = 0;; ++i) {
        s_steps.push_back(*static_cast<int*>(arg) + i);
        psx_fiber_switch(s_back);
    }
}

TEST(GuestFibers, SwitchRoundTripsKeepEachStack) {
    s_back = psx_fiber_convert_thread();
    ASSERT_NE(s_back, nullptr);
    EXPECT_EQ(psx_fiber_convert_thread(), s_back) << "made once";
    EXPECT_EQ(psx_fiber_current(), s_back);
    int base = 100;
    PsxFiber* f = psx_fiber_create(4096, fiber_body, &base);  // below the floor: 128 KiB are given
    ASSERT_NE(f, nullptr);
    psx_fiber_switch(f);
    psx_fiber_switch(f);
    psx_fiber_switch(nullptr);     // nothing
    psx_fiber_switch(s_back);      // the current one: nothing
    EXPECT_EQ(s_steps, (std::vector<int>{100, 101}));
    EXPECT_EQ(psx_fiber_current(), s_back);
    psx_fiber_destroy(f);
}

class GuestFiberTable : public core_test::InTempDir {};

TEST_F(GuestFiberTable, TheThirtyThirdHostThreadHalts) {
    EXPECT_EXIT(
        {
            for (int i = 0; i < 33; ++i) psx_alloc_host_thread();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(crash_text().find("BIOS thread fiber table full"), std::string::npos) << crash_text();
}

}  // namespace
