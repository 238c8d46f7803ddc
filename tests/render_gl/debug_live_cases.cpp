// The debug server's renderer families answer live while their subsystems run, on a real OpenGL
// window (under the test's own Xvfb), through a real socket: "render_thread" with the render thread
// on, "frame_gen" once frame generation is switched on with PSX_FRAME_GEN_FORCE=1, and "bloom" after
// presents with bloom on. Commands run where the game's thread runs them, inside its polls: here the
// test's main thread, which owns the GL context, polls while a client thread asks.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "../debug/server_client.h"
#include "booted_machine.h"
#include "core/fntrace.h"
#include "core/bus/memory.h"
#include "debug/server/debug_server.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "host/host_main.h"
#include "host/present/presenter.h"
#include "host/present/video_state.h"
#include "render_gl/passes/interp.h"
#include "render_gl/passes/txn.h"
#include "render_gl/post/post_fx.h"

namespace {

class DebugLive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(open_game_window("Quenvar debug live test", 1));
        for (int i = 0; i < 50; ++i) {
            debug_server_init(20000 + (getpid() * 13 + i * 139) % 30000);
            int listening = 0;
            debug_server_get_status(&listening, &server_client::port(), nullptr);
            if (listening) break;
        }
    }
    void TearDown() override {
        debug_server_shutdown();
        gl_renderer_render_thread_stop();
        gl_renderer_set_frame_generation(0);
        gl_renderer_set_bloom(0.0f);
        unsetenv("PSX_FRAME_GEN_FORCE");
        close_game_window();
    }
    // One request, answered on this thread's polls.
    std::string ask(const std::string& line) {
        auto reply = std::async(std::launch::async, [line] { return server_client::request(line + "\n"); });
        while (reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) debug_server_poll();
        return reply.get();
    }
    // A frame of the game: a lit triangle on a dark screen, then the VBlank's present.
    void frame() {
        gpu_write_gp0(0xE1000400u);
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
        gpu_write_gp0(0x02101010u);
        gpu_write_gp0(0);
        gpu_write_gp0(240u << 16 | 320u);
        gpu_write_gp0(0x20F0F0F0u);
        gpu_write_gp0(20u << 16 | 40u);
        gpu_write_gp0(200u << 16 | 160u);
        gpu_write_gp0(40u << 16 | 280u);
        sdl_vblank_present();
    }
    void expect(const std::string& reply, const std::string& check) {
        EXPECT_EQ(server_client::python_failures({reply}, {check}, "debug_live"), "") << check << "\n" << reply;
    }
};

TEST_F(DebugLive, RenderThreadFrameGenerationAndBloomAnswerTheirLiveState) {
    if (!server_client::have_python()) GTEST_SKIP() << "no python3";
    const std::string off = ask(R"({"cmd":"render_thread","id":1})");
    expect(off, "d['active']==0");
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    for (int i = 0; i < 3; ++i) frame();
    expect(ask(R"({"cmd":"render_thread","id":2})"), "list(d)[:3]==['id','ok','active'] and d['active']==1 and d['records']>0");

    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_set_frame_generation(1);
    for (int i = 0; i < 3; ++i) frame();
    expect(ask(R"({"cmd":"frame_gen","id":3})"), "d['enabled']==1 and d['forced']==1");

    gl_renderer_set_bloom(1.0f);
    for (int i = 0; i < 3; ++i) frame();
    expect(ask(R"({"cmd":"bloom","id":4})"), "d['strength']==1.0 and d['passes']>0");
}

// The guest's render routine as a console program writes it: a GP0 fill of the 320x240 frame by word
// stores to the port, red. A pass runs it as a guest span.
constexpr uint32_t kRender = 0x80040000u;
constexpr uint32_t kRenderCode[] = {
    0x3C081F80u,  // lui  t0, 0x1F80
    0x3C090200u,  // lui  t1, 0x0200      fill, colour 0x0000FF
    0x352900FFu,  // ori  t1, t1, 0x00FF
    0xAD091810u,  // sw   t1, 0x1810(t0)
    0xAD001810u,  // sw   zero, 0x1810(t0) at 0,0
    0x3C0A00F0u,  // lui  t2, 0x00F0
    0x354A0140u,  // ori  t2, t2, 0x0140
    0xAD0A1810u,  // sw   t2, 0x1810(t0)  320x240
};
constexpr uint32_t kRenderEnd = kRender + sizeof kRenderCode;

int render_span(CPUState* cpu, void*, uint32_t) { return psx_mod_run_guest_span(cpu, kRender, kRenderEnd); }

// Render passes on a booted machine: a frame driver plans passes over blended presents and each pass
// runs the guest's render routine; "render_pass_stats" then reports them live.
class DebugLivePasses : public DebugLive {
protected:
    CPUState cpu{};
    void SetUp() override {
        ASSERT_TRUE(boot_machine(cpu));
        std::memcpy(memory_get_ram_ptr() + (kRender & 0x1FFFFF), kRenderCode, sizeof kRenderCode);
        DebugLive::SetUp();
        render_pass_reset_session();
        fntrace_set_game_started(1);  // the game proper runs: the presenter leaves the shell's 4:3
    }
    void TearDown() override {
        fntrace_set_game_started(0);
        gl_renderer_set_interpolation(0, 0, 60.0, 0, 60.0);
        gl_renderer_set_interpolation_source(0);
        DebugLive::TearDown();
    }
};

TEST_F(DebugLivePasses, RenderPassStatsReportThePassesOfTheRunningFrames) {
    if (!server_client::have_python()) GTEST_SKIP() << "no python3";
    expect(ask(R"({"cmd":"render_pass_stats","id":1})"), "d['passes']==0 and d['status']!=0");
    gl_renderer_set_swap_interval(0);
    // Passes are planned from the presenter's spare time, which 120 presents a second on a software
    // driver do not leave while a whole test suite runs (every present then takes its whole interval
    // and the planner rightly refuses). Ten guest frames a second, each shown twice, leave the
    // presenter idle for most of each interval unless a present takes tens of milliseconds.
    gl_renderer_set_interpolation(1, 2, 120.0, 20, 10.0);
    gl_renderer_set_interpolation_source(1);
    const PsxRenderPassFrameRequest request{20, 1, 0, 0, 0, 320, 240};
    RenderPassStats st{};
    // Two passes within a few frames; a minute is the bound for a machine that stalls the presenter.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (st.passes < 2 && std::chrono::steady_clock::now() < give_up) {
        frame();
        psx_mod_render_pass_frame(&cpu, &request, render_span, nullptr);
        render_pass_get_stats(&st);
    }
    ASSERT_GE(st.passes, 2u) << "plans " << st.plans << ", wanted " << st.wanted << ", refused " << st.refused
                             << ", attempts " << st.pass_attempts << ", status " << psx_mod_render_pass_status();
    expect(ask(R"({"cmd":"render_pass_stats","id":2})"),
           "d['plans']>0 and d['passes']>=2 and d['spans']>=2 and d['span_failures']==0 and d['aborted']==0 "
           "and d['vram_leaks']==0 and d['last_pass_ms']>0 and d['image_textures']>=2");
}

}  // namespace
