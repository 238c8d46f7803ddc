// The Start-button traces: exact switch values, one line per slot and frame, the edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "netplay/match/start_diagnostics.h"

namespace {

// Switches the two Start-button traces on through environment variables and checks the text they
// print to stderr. Counting matches shows that a line was printed just once or suppressed, which a
// plain search could not. The module keeps line numbers and earlier button states between calls,
// so each test resets it before setting its variable and expects numbering from 1.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(StartDiagnostics, OnlyTheExactValueOneSwitchesOn) {
    // "1 " must fail too, so the whole text is compared; reading it as a number would accept it.
    for (const char* v : {"1 ", "true", "0", ""}) {
        start_diagnostics_reset_for_test();
        setenv("PSX_START_BISECT", v, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_start_bisect_enabled(), 0) << v;
        psx_start_bisect_log("cap", 1, 1, 1, -1, -1, 0, 0, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << v;
    }
    start_diagnostics_reset_for_test();
    setenv("PSX_START_BISECT", "1", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_start_bisect_enabled(), 1);
    // A null path prints as "?" and -1 as "na". Other values shrink to 0 or 1, so the 5 appears as
    // deb=1 and the 2 as latch=1.
    psx_start_bisect_log(nullptr, 3, -1, 0, 5, -1, 2, 0, 1);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(out, "quenvar: start-bisect ON"), 1);
    EXPECT_NE(out.find("quenvar: start-bisect n=1 mode=offline path=? wall_ms="), std::string::npos) << out;
    EXPECT_NE(out.find(" sim=3 sdl=na cap=0 deb=1 sio=na latch=1 tip_hold=0 resim=1\n"), std::string::npos) << out;
    unsetenv("PSX_START_BISECT");
}

TEST(StartDiagnostics, ConsumerLinesAndEdges) {
    start_diagnostics_reset_for_test();
    setenv("PSX_START_CONSUMER", "1", 1);
    testing::internal::CaptureStderr();
    // Pad bits are active low: Start is bit 3, so holding it clears 0x0008 and 0xFFFF becomes
    // 0xFFF7.
    const uint16_t held = 0xFFF7, released = 0xFFFF;
    psx_start_consumer_note(2, 1, held);  // slot 2: nothing
    psx_start_consumer_note(0, 1, held);
    psx_start_consumer_note(0, 1, held);  // same frame, same state: nothing
    psx_start_consumer_note(0, 2, held);
    psx_start_consumer_note(0, 3, held);
    psx_start_consumer_note(0, 4, released);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(out, "quenvar: start-consumer n="), 4) << out;
    // The very first note has no earlier state to compare with, so a held button shows no edge.
    EXPECT_NE(out.find("n=1 mode=offline sim=1 slot=0 start=1 edge=- buttons=fff7"), std::string::npos) << out;
    EXPECT_NE(out.find("n=3 mode=offline sim=3 slot=0 start=1 edge=- "), std::string::npos) << out;
    // The three bytes are the UTF-8 form of an up arrow, which marks the release.
    EXPECT_NE(out.find("n=4 mode=offline sim=4 slot=0 start=0 edge=\xE2\x86\x91 buttons=ffff"), std::string::npos) << out;
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
    unsetenv("PSX_START_CONSUMER");
    start_diagnostics_reset_for_test();
    // With the variable gone and the module reset, the call returns 0 instead of counting.
    EXPECT_EQ(psx_start_consumer_offline_frame(), 0u);
}

}  // namespace
