// The post-load probe: which VBlanks print a line, stall reports, and the closing line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gpu/gpu.h"
#include "host/frame_counter.h"
#include "host/post_load_probe.h"

namespace {

// Each search restarts one character after the last match, so overlapping matches count too.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Sends the probe's output into a memory stream; buf and len are valid only once that stream has
// been flushed or closed, which text does.
struct Probe : ::testing::Test {
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = nullptr;
    void SetUp() override {
        gpu_init();
        out = open_memstream(&buf, &len);
        post_load_probe_configure(1, out);
    }
    void TearDown() override {
        post_load_probe_configure(-1, nullptr);
        std::free(buf);
    }
    // Closes the stream the probe writes to, so call it once, after the test's last VBlank.
    std::string text() {
        std::fflush(out);
        std::fclose(out);
        out = nullptr;
        return std::string(buf, len);
    }
};

TEST_F(Probe, WithoutStallsPrintsFiftyLinesAndTheSummary) {
    post_load_probe_arm();
    EXPECT_EQ(g_plp_cycle_diag, 1);
    // One GP0 word per VBlank keeps the GPU moving, so no stall adds lines: 32 from #1 to #32 plus
    // (300 - 45) / 15 + 1 = 18 makes 50.
    for (int i = 0; i < 300; ++i) {
        gpu_write_gp0(0x00000000u);
        post_load_probe_vblank(0, 1);
    }
    EXPECT_FALSE(post_load_probe_active());
    post_load_probe_vblank(0, 1);  // nothing after the last
    const std::string t = text();
    EXPECT_EQ(t.rfind("savestate: post_load_probe armed (300 vblanks;", 0), 0u);
    EXPECT_EQ(count(t, "post_load_probe #"), 50) << "1..32 and every 15th from 45 to 300";
    EXPECT_NE(t.find("post_load_probe #45: "), std::string::npos);
    EXPECT_EQ(t.find("post_load_probe #33: "), std::string::npos);
    EXPECT_NE(t.find("post_load_probe #300: "), std::string::npos);
    EXPECT_NE(t.find(" turbo=0 reached=1 "), std::string::npos);
    EXPECT_NE(t.find("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=300\n"), std::string::npos) << t;
    EXPECT_EQ(g_plp_cycle_diag, 0);
}

TEST_F(Probe, StallsAreReportedWhenTheGpuMovesAgain) {
    post_load_probe_arm();
    // VBlanks 1 to 40 move, 41 to 43 stall, 44 moves and closes that stall, and 45 to 300 stall
    // until the run ends: 40 + 3 + 1 + 256 = 300.
    for (int i = 0; i < 40; ++i) {
        gpu_write_gp0(0x00000000u);
        post_load_probe_vblank(0, 1);
    }
    for (int i = 0; i < 3; ++i) post_load_probe_vblank(0, 0);  // no GP0 word: stalled
    gpu_write_gp0(0x00000000u);
    post_load_probe_vblank(0, 1);
    for (int i = 0; i < 256; ++i) post_load_probe_vblank(0, 0);  // stalled until the end
    const std::string t = text();
    // #41 is neither within 1..32 nor on the 15 step, so only the stall can have printed it.
    EXPECT_NE(t.find("post_load_probe #41: "), std::string::npos) << "a stalled VBlank always prints";
    EXPECT_NE(t.find("post_load_probe STALL_END at #44 after 3 vblanks"), std::string::npos) << t.substr(0, 400);
    EXPECT_NE(t.find("post_load_probe stall_pcs (end):"), std::string::npos);
    EXPECT_NE(t.find("post_load_probe stall_pcs (done-still-stalled):"), std::string::npos);
    EXPECT_NE(t.find("post_load_probe DONE: n=300 "), std::string::npos);
}

// Passing -1 leaves the decision to the environment variable, where the first character counts: 1x
// switches the probe on, 0 and yes do not.
TEST(ProbeSwitch, OffUnlessTheSwitchStartsWithOne) {
    for (const char* v : {"0", "", "yes"}) {
        setenv("PSX_POST_LOAD_PROBE", v, 1);
        post_load_probe_configure(-1, nullptr);
        post_load_probe_arm();
        EXPECT_FALSE(post_load_probe_active()) << v;
    }
    setenv("PSX_POST_LOAD_PROBE", "1x", 1);
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    post_load_probe_configure(-1, out);
    post_load_probe_arm();
    EXPECT_TRUE(post_load_probe_active());
    // Takes the stream away from the probe before it is closed.
    post_load_probe_configure(-1, nullptr);
    std::fclose(out);
    std::free(buf);
    unsetenv("PSX_POST_LOAD_PROBE");
    // This run never reaches its 300th VBlank, so the flag that arming sets is cleared by hand.
    g_plp_cycle_diag = 0;
}

}  // namespace
