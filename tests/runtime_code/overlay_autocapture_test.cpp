// Autocapture: a quiet game never writes a snapshot; under pressure a snapshot is written and handed
// to the code provider; compiling the same snapshot again with nothing new registered backs off.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/fntrace.h"
#include "core/hooks/frame_hooks.h"
#include "runtime_code/overlays/autocompile.h"
#include "runtime_code/overlays/autocapture.h"
#include "runtime_code/overlays/capture.h"
#include "tests/runtime_code/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

// Drives autocapture with a fake millisecond clock, a frame counter and a dispatch counter that
// the tests move by hand, and a shell script in place of the compiler. Each call of
// overlay_code_store_frame() lets autocapture look at those counters; settle() then keeps calling
// it until the writer and the compile run are idle, after which the status can be read. The clock
// is never set back, so time also rises from one test to the next.
uint64_t g_ms = 1000000;
uint64_t clock_ms() { return g_ms; }

class Autocapture : public rc_test::Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        dir = fs::path(::testing::TempDir()) / ("acap_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_EQ(overlay_capture_set_path((dir / "overlay_captures.json").c_str()), 1);
        overlay_capture_set_enabled(1);
        fntrace_set_game_started(1);
        const uint8_t b[4] = {};
        overlay_capture_on_dma(0x80300000u, 4, b);
        const fs::path tool = dir / "tool.sh";
        // The temporary stream closes the script at the end of this statement, before it is made
        // executable and run. Its result line reports zero in all three counts, so no run brings
        // new code.
        std::ofstream(tool) << "#!/bin/sh\necho PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n";
        fs::permissions(tool, fs::perms::owner_all);
        autocompile_configure(tool.c_str(), nullptr);
        overlay_autocapture_set_clock(clock_ms);
        overlay_autocapture_set_enabled(1);
        s_frame_count = 1000;
    }
    void TearDown() override {
        // The compile run and autocapture are stopped and pending writes awaited before the
        // directory goes, so that nothing is still using it.
        autocompile_shutdown();
        overlay_autocapture_shutdown();
        overlay_capture_wait_pending();
        overlay_autocapture_set_clock(nullptr);
        fs::remove_all(dir);
        Machine::TearDown();
    }
    // Frames pass until the writer and the compile run it started are done.
    void settle() {
        // Up to 2000 rounds of 2 ms, at least 4 seconds in all. Neither s_frame_count nor g_ms
        // moves here, so waiting does not use up a back-off.
        for (int i = 0; i < 2000; ++i) {
            int writer = 0, request = 0;
            overlay_autocapture_get_gates(nullptr, &writer, nullptr, nullptr, &request, nullptr);
            if (writer == 0 && !request && !autocompile_busy()) return;
            overlay_code_store_frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        FAIL() << "autocapture did not settle";
    }
    uint32_t triggers() {
        uint32_t t = 0;
        overlay_autocapture_get_status(nullptr, &t, nullptr);
        return t;
    }
    fs::path dir;
};

TEST_F(Autocapture, AQuietGameNeverWritesASnapshot) {
    for (int i = 0; i < 10; ++i) {
        s_frame_count += 200;
        g_ms += 3000;
        // Ten rounds add up to 1000 dispatches, the amount that triggers at once in the next test,
        // so pressure has to be judged per sample and not by the total.
        g_dirty_window_dispatches += 100;  // below 128 dispatches and 100,000 instructions a sample
        overlay_code_store_frame();
    }
    settle();
    EXPECT_EQ(triggers(), 0u);
    EXPECT_FALSE(fs::exists(dir / "overlay_captures.json"));
}

TEST_F(Autocapture, TheSameSnapshotAgainDoublesTheBackOff) {
    g_dirty_window_dispatches += 1000;
    overlay_code_store_frame();
    settle();
    ASSERT_EQ(triggers(), 1u) << overlay_autocapture_gate_name();
    EXPECT_TRUE(fs::exists(dir / "overlay_captures.json"));
    uint32_t backoff = 0, futile = 0;
    for (uint32_t expect : {2u, 4u, 8u}) {
        uint64_t frame = 0, ms = 0;
        overlay_autocapture_next_allowed(&frame, &ms);
        // Jumps straight to the first frame at which another snapshot is allowed.
        s_frame_count = frame;
        g_ms += 3000;
        g_dirty_window_dispatches += 1000;
        const uint64_t at = s_frame_count;
        overlay_code_store_frame();
        settle();
        overlay_autocapture_get_futility(&backoff, &futile);
        EXPECT_EQ(backoff, expect);
        overlay_autocapture_next_allowed(&frame, &ms);
        // Measured from the frame of this attempt, the wait is at least 600, then 1200, then 2400
        // frames.
        EXPECT_GE(frame, at + 300ull * expect) << "the next snapshot waits 300 frames times the factor";
    }
    EXPECT_EQ(futile, 3u);
    // The three repeats count as futile and leave the trigger count at the first snapshot.
    EXPECT_EQ(triggers(), 1u);
}

}  // namespace
