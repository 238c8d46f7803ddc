// The post-load probe: which VBlanks print a line, stall reports, and the closing line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/hooks/code_store_hooks.h"
#include "core/hooks/debug_hooks.h"
#include "core/device_service.h"
#include "core/idle/idle_skip.h"
#include "core/bus/memory.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/io_decode.h"
#include "core/timing/video_timing.h"
#include "gpu/gpu.h"
#include "host/present/pacing/frame_counter.h"
#include "host/present/post_load_probe.h"
#include "tests/host/present/probe_line.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/interpreter.h"

namespace {

// Runs the probe without a game: the tests arm it, move the global counters it watches, call it
// once per VBlank and then search the text it printed. Whether a VBlank counts as stalled depends
// on GP0 words arriving since the previous one, so the tests steer it by writing a word or leaving
// it out. Output goes to a memory stream that is read once, at the end. The counters, the CPU
// pointer and the probe's switch are global, so a test that changes them has to think of the ones
// after it.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Turns the probe on for the test whatever the environment says, and hands the choice back to the
// environment with -1 afterwards.
struct Probe : ::testing::Test {
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = nullptr;
    void SetUp() override {
        gpu_init();
        // buf and len are filled in by the stream and are current only after a flush or close. The
        // buffer has to be freed by its user.
        out = open_memstream(&buf, &len);
        post_load_probe_configure(1, out);
    }
    void TearDown() override {
        post_load_probe_configure(-1, nullptr);
        std::free(buf);
    }
    // Closes the stream, so it can be called once per test and nothing may be printed afterwards.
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
    for (int i = 0; i < 300; ++i) {
        // Word 0 is a GPU no-op: it draws nothing but counts as a GP0 word, which keeps this
        // VBlank from being a stall. The 300 of them make up gp0_tot.
        gpu_write_gp0(0x00000000u);
        post_load_probe_vblank(0, 1);
    }
    EXPECT_FALSE(post_load_probe_active());
    post_load_probe_vblank(0, 1);  // nothing after the last
    const std::string t = text();
    EXPECT_EQ(t.rfind("savestate: post_load_probe armed (300 vblanks;", 0), 0u);
    // 32 lines from the start and (300 - 45) / 15 + 1 = 18 later ones.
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
    for (int i = 0; i < 40; ++i) {
        gpu_write_gp0(0x00000000u);
        post_load_probe_vblank(0, 1);
    }
    // These are VBlanks 41 to 43. The word that follows makes 44 the one that ends the stall, and
    // the 256 after it reach exactly 300, so the run finishes while stalled.
    for (int i = 0; i < 3; ++i) post_load_probe_vblank(0, 0);  // no GP0 word: stalled
    gpu_write_gp0(0x00000000u);
    post_load_probe_vblank(0, 1);
    for (int i = 0; i < 256; ++i) post_load_probe_vblank(0, 0);  // stalled until the end
    const std::string t = text();
    // 41 is past the first 32 and not a multiple of 15, so only the stall can have printed it.
    EXPECT_NE(t.find("post_load_probe #41: "), std::string::npos) << "a stalled VBlank always prints";
    EXPECT_NE(t.find("post_load_probe STALL_END at #44 after 3 vblanks"), std::string::npos) << t.substr(0, 400);
    EXPECT_NE(t.find("post_load_probe stall_pcs (end):"), std::string::npos);
    EXPECT_NE(t.find("post_load_probe stall_pcs (done-still-stalled):"), std::string::npos);
    EXPECT_NE(t.find("post_load_probe DONE: n=300 "), std::string::npos);
}

TEST_F(Probe, LinesCarryTheLiveRegistersAndCounters) {
    CPUState cpu{};
    cpu.pc = 0x80012340u;
    cpu.gpr[PSX_REG_RA] = 0x80011110u;
    cpu.cop0[PSX_COP0_SR] = 0x40000401u;
    cpu.cop0[PSX_COP0_CAUSE] = 0x00000400u;
    debug_server_set_cpu(&cpu);
    // These registers are globals shared with other tests, so they are saved here and put back
    // below.
    const uint32_t stat = i_stat, mask = i_mask, store = g_debug_last_store_pc;
    i_stat = 0x1;
    i_mask = 0x5;
    g_debug_last_store_pc = 0x80015550u;
    post_load_probe_arm();
    // Raised after arming: the line shows the change since then, so r=2 d=1 a=1 holds whatever the
    // totals were.
    g_vblank_raise_count += 2;
    g_vblank_deliver_count += 1;
    g_vblank_ack_count += 1;
    post_load_probe_vblank(0, 1);  // no GP0 word: a stall, whose live PC is the CPU's
    gpu_write_gp0(0x00000000u);
    post_load_probe_vblank(0, 1);
    // cpu is a local, so the pointer to it must be withdrawn before the test returns.
    debug_server_set_cpu(nullptr);
    i_stat = stat;
    i_mask = mask;
    g_debug_last_store_pc = store;
    // Still armed after two VBlanks, so the probe is switched off before text() closes its stream.
    post_load_probe_configure(0, out);
    const std::string t = text();
    EXPECT_NE(t.find("post_load_probe #1: live=0x80012340 ra=0x80011110 "), std::string::npos) << t;
    EXPECT_NE(t.find(" store=0x80015550 "), std::string::npos);
    EXPECT_NE(t.find(" istat=0x1 imask=0x5 vb(r=2 d=1 a=1) "), std::string::npos);
    // iec is bit 0 of sr and im2 is bit 10, and 0x40000401 has both set.
    EXPECT_NE(t.find(" sr=0x40000401 iec=1 im2=1 cause=0x00000400 "), std::string::npos);
    EXPECT_NE(t.find("post_load_probe STALL_END at #2 after 1 vblanks (irq_pc="), std::string::npos);
    EXPECT_NE(t.find(" live=0x80012340 ra=0x80011110 unit=0 disp=0)"), std::string::npos);
    EXPECT_NE(t.find("post_load_probe live_pcs (end): 0x80012340"), std::string::npos);
}

// The words a guest would hold: the kernel's current-thread cell at 0x108 and the two gp words.
uint32_t probe_guest_word(uint32_t addr) {
    switch (addr) {
        // The tcb field takes two reads: 0x108 gives the block at 0x80000400, whose first word is
        // 0x80000E00.
        case 0x108u: return 0x80000400u;     // the process block
        case 0x80000400u: return 0x80000E00u;  // its first word: the current thread
        case 0x80010000u + 0x9F8u: return 1234u;
        case 0x80010000u + 0xA48u: return 5678u;
        default: return 0;
    }
}

// Every counter the line reports moves between two probes by a known amount, and the current values
// come from their owners: the fields are the owners' answers, not zeros.
TEST_F(Probe, FieldsComeFromTheirOwnersQueries) {
    CPUState cpu{};
    // Register 28 is gp. The two words are read at 0x9F8 and 0xA48 above it, where
    // probe_guest_word has its answers.
    cpu.gpr[28] = 0x80010000u;
    cpu.read_word = probe_guest_word;
    debug_server_set_cpu(&cpu);
    post_load_probe_arm();
    gpu_write_gp0(0x00000000u);
    g_dirty_ram_blocks_run += 7;
    g_dirty_ram_insns_run += 70;
    g_dirty_pump_count += 3;
    g_guest_store_count += 11;
    g_idle_skip_count += 2;
    g_idle_skip_cycles += 900;
    g_idle_skip_last_pc = 0x80033330u;
    // The unit field shows the depth at the moment of the probe, not a difference, so the value is
    // set and later restored.
    const int32_t unit = g_call_unit_depth;
    g_call_unit_depth = 2;
    // Two unequal steps keep the fields apart: the count is 2, the sum 140 and the largest 100.
    psx_devices_step(40);  // counted: the probe has switched the advance diagnostics on
    psx_devices_step(100);
    post_load_probe_vblank(1, 0);
    g_call_unit_depth = unit;
    debug_server_set_cpu(nullptr);
    post_load_probe_configure(0, out);
    const auto f = probe_test::probe_fields(text(), 1);
    ASSERT_FALSE(f.empty());
    const std::map<std::string, std::string> want = {
        {"idle", "0x80033330"}, {"unit", "2"}, {"turbo", "1"}, {"reached", "0"}, {"tcb", "0x80000E00"},
        {"gp9f8", "1234"}, {"gpA48", "5678"}, {"dirty_blks", "7"}, {"dins", "70"}, {"dpump", "3"},
        {"stores", "11"}, {"adv.n", "2"}, {"adv.sum", "140"}, {"adv.max", "100"}, {"idle_skip.n", "2"},
        {"idle_skip.cyc", "900"}, {"gp0", "1"}, {"cyc", "140"}, {"rect_dirty", "0"}};
    // Looks the key up first, so an absent field fails with its name instead of throwing and
    // hiding the rest.
    for (const auto& [key, value] : want) EXPECT_EQ(f.count(key) ? f.at(key) : "(missing)", value) << key;
    // For these two only the presence is checked, not the value.
    EXPECT_EQ(f.count("cd.boost"), 1u);
    EXPECT_EQ(f.count("hz.n"), 1u);
    EXPECT_EQ(g_plp_adv_max_chunk, 0u) << "the largest step is cleared once read";
    // The run ended after one VBlank, so the flag that arming set is cleared here for later tests.
    g_plp_cycle_diag = 0;
}

TEST(ProbeSwitch, OffUnlessTheSwitchStartsWithOne) {
    for (const char* v : {"0", "", "yes"}) {
        setenv("PSX_POST_LOAD_PROBE", v, 1);
        // -1 makes the probe read the environment variable again, so the variable has to be set
        // before this call.
        post_load_probe_configure(-1, nullptr);
        post_load_probe_arm();
        EXPECT_FALSE(post_load_probe_active()) << v;
    }
    // Only the first character counts, so "1x" switches the probe on.
    setenv("PSX_POST_LOAD_PROBE", "1x", 1);
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    post_load_probe_configure(-1, out);
    post_load_probe_arm();
    EXPECT_TRUE(post_load_probe_active());
    // Detaches the stream before it is closed and its buffer freed.
    post_load_probe_configure(-1, nullptr);
    std::fclose(out);
    std::free(buf);
    unsetenv("PSX_POST_LOAD_PROBE");
    g_plp_cycle_diag = 0;
}

}  // namespace
