// The software present path without a window: letterbox rectangles, the present ring, the staging
// buffer, the environment blend switch, and a headless presenter call.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/scheduler.h"
#include "debug/reports/fatal_halt.h"
#include "gpu/gpu.h"
#include "host/host_services.h"
#include "host/present/pacing/frame_counter.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/paths/path.h"
#include "host/present/pacing/present_smoothing.h"
#include "host/present/presenter.h"
#include "host/present/video_state.h"

namespace {

// Calls the present path's functions directly and compares their results and the globals they
// change. The ring and the frame counters live as long as the process, so their tests take a
// starting value and compare against that. The blend, headless and state-load tests put their
// switches back, since later tests read the same globals. The stop-signal test runs in a forked
// child, which reports through its exit code.
TEST(PresentPath, LetterboxDestination) {
    struct Case {
        int logical_w, scale;
        bool pillarbox;
        int h;
        PresentDest d;
    } cases[] = {
        {640, 1, true, 224, {0, 16, 640, 448}},    // a 224-line game keeps its share of 240 lines
        {640, 1, false, 224, {0, 0, 640, 480}},    // without P it fills the logical height
        {853, 1, true, 240, {106, 0, 640, 480}},   // 4:3 centred in a 16:9 logical width
        {853, 1, false, 240, {0, 0, 853, 480}},
        {1280, 2, true, 1, {0, 478, 1280, 4}},     // one line keeps its 1/240 share at scale 2
        {640, 1, true, 480, {0, 0, 640, 480}},     // interlaced heights are not scaled
    };
    // At scale 1 the output has 480 rows, so 224 lines get 224 * 480 / 240 = 448 rows, and the 32
    // left over are split into bars of 16 above and below. For width 853 the spare 213 columns
    // halve to 106, rounded down.
    for (const auto& c : cases) {
        const PresentDest d = present_sdl_dest(c.logical_w, c.scale, c.pillarbox, c.h);
        EXPECT_EQ(d.x, c.d.x) << c.logical_w << " " << c.h;
        EXPECT_EQ(d.y, c.d.y) << c.logical_w << " " << c.h;
        EXPECT_EQ(d.w, c.d.w) << c.logical_w << " " << c.h;
        EXPECT_EQ(d.h, c.d.h) << c.logical_w << " " << c.h;
    }
}

TEST(PresentPath, PresentRingKeepsTheLast4096Records) {
    const uint64_t base = present_ring_total();
    PresentRingRecord* r = present_ring_commit(PRESENT_KIND_WIDE, 320, 240, 400);
    ASSERT_NE(r, nullptr);
    // 400 presented columns less 320 leave 80 extra; further down, 200 against 320 would be -120
    // and is stored as 0.
    EXPECT_EQ(r->wide_extra, 80);
    r->flags = 1;  // the caller may rewrite the record
    PresentRingRecord out{};
    ASSERT_TRUE(present_ring_get(base, &out));
    EXPECT_EQ(out.kind, PRESENT_KIND_WIDE);
    EXPECT_EQ(out.flags, 1);
    EXPECT_EQ(out.present_width, 400);
    EXPECT_EQ(present_ring_commit(PRESENT_KIND_PLAIN, 320, 240, 200)->wide_extra, 0) << "never negative";
    EXPECT_FALSE(present_ring_get(base + 2, &out));
    // Two records exist since base, so 4096 more bring the total to base + 4098 and make base + 2
    // the oldest one kept.
    for (int i = 0; i < PRESENT_RING_RECORDS; ++i) present_ring_commit(PRESENT_KIND_NONE, 0, 0, 0);
    EXPECT_FALSE(present_ring_get(base, &out)) << "overwritten";
    EXPECT_TRUE(present_ring_get(base + 2, &out));
}

TEST(PresentPath, StagingBufferOnlyGrows) {
    ASSERT_TRUE(ensure_sdl_pixel_buf_capacity(1000));
    const uint64_t cap = sdl_pixel_buf_capacity;
    // Only a lower bound, because an earlier caller in this process may have left the buffer
    // larger.
    EXPECT_GE(cap, 1000u);
    ASSERT_TRUE(ensure_sdl_pixel_buf_capacity(10));
    EXPECT_EQ(sdl_pixel_buf_capacity, cap);
    ASSERT_TRUE(ensure_sdl_pixel_buf_capacity(640 * 576));
    EXPECT_EQ(sdl_pixel_buf_capacity, 640u * 576u);
    sdl_pixel_buf[640 * 576 - 1] = 1;
    EXPECT_EQ(ensure_sdl_present_texture(320, 240), -1) << "no renderer: no texture";
}

TEST(PresentPath, FrameBlendSwitchReadsALeadingOne) {
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{"1", true}, {"10", true}, {"0", false}, {"2", false}, {"", false}};
    for (const auto& c : cases) {
        setenv("PSX_FRAME_BLEND", c.value, 1);
        // -1 takes the setting from the environment, so the variable has to be set before this
        // call.
        frame_blend_set_enabled(-1);
        std::vector<uint32_t> a(16, 0xFF000000u), b(16, 0xFFFEFEFEu);
        // The first picture fills the history and the second is averaged with it: (0xFE + 0x00) /
        // 2 = 0x7F in each colour channel, while alpha stays 0xFF.
        frame_blend_apply(a.data(), 16);
        EXPECT_EQ(frame_blend_apply(b.data(), 16), c.on) << c.value;
        EXPECT_EQ(b[0], c.on ? 0xFF7F7F7Fu : 0xFFFEFEFEu) << c.value;
    }
    unsetenv("PSX_FRAME_BLEND");
    frame_blend_set_enabled(0);
}

TEST(Presenter, HeadlessFramesAreCountedButNeitherPresentedNorPaced) {
    g_headless = true;
    gpu_init();
    const uint64_t frames = s_frame_count, ring = present_ring_total(), shown = presenter_presented_frames();
    for (int i = 0; i < 3; ++i) {
        const uint64_t r = sdl_vblank_present_body();
        EXPECT_EQ(r & PRESENT_RESULT_SKIPPED, PRESENT_RESULT_SKIPPED);
        EXPECT_EQ(r & 0xFFFFFFFFu, 0u) << "netplay is never active here";
    }
    EXPECT_EQ(s_frame_count, frames + 3);
    EXPECT_EQ(g_stack_frame_now, (uint32_t)s_frame_count);
    // Every 128th frame leaves a stack-profile record.
    const uint64_t seq = g_stack_prof_seq;
    while ((s_frame_count + 1) % STACK_PROF_EVERY != 0) sdl_vblank_present_body();
    // From a count of 3, the loop above runs 124 frames and stops at 127, so no record may have
    // been added yet; the next call is the 128th frame.
    EXPECT_EQ(g_stack_prof_seq, seq);
    sdl_vblank_present_body();
    ASSERT_EQ(g_stack_prof_seq, seq + 1);
    EXPECT_EQ(g_stack_prof[seq % STACK_PROF_RECORDS].frame, (uint32_t)s_frame_count);
    EXPECT_EQ(present_ring_total(), ring) << "nothing presented";
    EXPECT_EQ(presenter_presented_frames(), shown);
    g_headless = false;
}

// A stop signal during a pause (a menu, the debugger) ends the pause and asks the run to end at
// this VBlank, long before the watchdog's grace runs out. In a child: the handlers stay its own.
TEST(Presenter, StopSignalEndsAPauseAndTheRunAtThisVblank) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        g_headless = true;
        gpu_init();
        psx_crash_trace_install_handlers();
        // Exit code 3 means that the pause could not be started, 4 that the frame returned without
        // both stop flags as expected.
        if (!psx_host_pause_push("test")) ::_exit(3);
        // The signal has to arrive while the main thread waits inside the present call, so another
        // thread sends it after 200 ms.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::kill(::getpid(), SIGTERM);
        }).detach();
        sdl_vblank_present();
        ::_exit(psx_return_to_lobby_requested() == 1 && psx_stop_requested() == SIGTERM ? 0 : 4);
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    // waitpid returns 0 while the child still runs. Polling lets the parent give up after 2
    // seconds, and it then kills and reaps the child so that no process is left behind.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "the pause went on after the stop signal";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child that SIGTERM itself had killed, as happens with no handler installed, has not exited
    // normally and fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Presenter, StateLoadResetsSmoothingPacerAndCutover) {
    gpu_init();
    gpu_write_gp1(0x08000010u);  // a 24-bit display at the time of the load
    g_smooth_60fps = 1;
    std::vector<uint32_t> px(16, 0xFF101010u);
    smooth_60_present(px.data(), 4, 4, true);
    ASSERT_TRUE(g_smooth_60_state.valid);
    // These three values differ from the ones expected after the load, so the checks below cannot
    // pass on leftovers.
    s_frame_pacer = 12345;
    s_d24_cutover_blank = 2;
    s_d24_prev_mdec = 0;
    presenter_on_state_loaded();
    EXPECT_FALSE(g_smooth_60_state.valid);
    EXPECT_EQ(s_frame_pacer, 0u) << "the next wait re-bases";
    EXPECT_EQ(s_d24_cutover_blank, 0);
    EXPECT_EQ(s_d24_prev_mdec, 1) << "a movie already playing at the load is not blanked";
    g_smooth_60fps = 0;
    presenter_reset_session_state();
    gpu_init();
}

}  // namespace
