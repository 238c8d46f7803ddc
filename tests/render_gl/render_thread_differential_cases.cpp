// The BIOS shell through OpenGL at 2x for 600 frames, with the render thread off and on (1 and 4
// frames ahead, with and without the present thread): at each checkpoint frame the guest RAM, the
// VRAM as a guest reads it back and the window's screenshot are the same in every run.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "booted_machine.h"
#include "core/bus/memory.h"
#include "core/scheduler.h"
#include "debug/recorders/present_shot.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "host/present/video_state.h"
#include "render_gl/threads/rt_ring.h"

namespace {

// Boots the guest once per mode and lets its vblank callback drive the run: the callback starts
// the render thread, hashes guest memory at the checkpoints, presents, and after the last frame
// asks the scheduler to return. run_shell builds machine, renderer and window around that loop and
// tears the renderer and window down again. The test then compares the threaded runs with the
// first, unthreaded one. The callback takes no arguments, so it finds the current run through a
// global pointer that must be set before the scheduler starts.
constexpr int kFrames = 600;
constexpr int kCheckpoints[] = {90, 300, 600};

struct Mode {
    const char* name;
    int render_thread, frames_ahead, present_slots;
};

struct Checkpoint {
    uint64_t ram, vram;
    std::string shot;
};

// Each byte is xored in before the multiplication, so the order of the bytes counts as well as
// their values.
uint64_t fnv(const void* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    return h;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Run {
    Mode mode{};
    int frame = 0;
    std::vector<Checkpoint> points;
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
};
// Points at a local of run_shell, so it is valid only until that function returns, which clears it
// first.
Run* g_run = nullptr;

void on_vblank() {
    Run& r = *g_run;
    // Counted before any test below, so the first callback is frame 1 and checkpoint 90 is the
    // 90th callback.
    ++r.frame;
    // The first frame is still presented without the render thread. A failed assertion leaves just
    // this callback, not the test.
    if (r.frame == 2 && r.mode.render_thread) {
        gl_renderer_set_present_thread(r.mode.present_slots > 0, r.mode.present_slots);
        ASSERT_EQ(gl_renderer_render_thread_start(r.mode.frames_ahead), 1);
    }
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    bool checkpoint = false;
    for (int f : kCheckpoints) checkpoint = checkpoint || f == r.frame;
    std::string path;
    if (checkpoint) {
        // Everything queued is shown first; this frame's present then serves the screenshot.
        gl_renderer_render_thread_sync("checkpoint");
        Checkpoint c{};
        c.ram = fnv(memory_get_ram_ptr(), 2u << 20);
        gr_vram_transfer_out(0, 0, 1024, 512, r.vram.data());
        c.vram = fnv(r.vram.data(), r.vram.size() * 2);
        path = ::testing::TempDir() + "quenvar_rth_diff_" + std::to_string(getpid()) + ".png";
        present_shot_request(path.c_str());
        // Pushed with an empty shot, which is filled in below once the present has written the
        // file.
        r.points.push_back(c);
    }
    gl_renderer_present_vram(info.x, info.y, info.width, info.height, 0, 0);
    if (checkpoint) {
        // Read straight after the present, so the file must be complete by then. A missing file
        // gives an empty string, which fails the test's size check or comparison.
        r.points.back().shot = read_file(path);
        std::remove(path.c_str());
    }
    gl_renderer_render_thread_frame_boundary();
    if (r.frame == kFrames) psx_request_return_to_lobby();
}

// Checks here are EXPECT because googletest's ASSERT macros need a function that returns void.
std::vector<Checkpoint> run_shell(const Mode& mode, std::string* report) {
    Run r;
    r.mode = mode;
    g_run = &r;
    CPUState cpu;
    EXPECT_TRUE(boot_machine(cpu));
    gr_set_backend(GR_KIND_OPENGL);
    gr_init(gpu_get_vram());
    gr_set_scale(2);
    gl_renderer_set_swap_interval(0);
    SDL_Window* window = gl_test_window(640, 480);
    EXPECT_NE(window, nullptr);
    EXPECT_EQ(gl_renderer_init_context(window), 1);
    gpu_set_vblank_callback(on_vblank);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    char text[4096] = {};
    // Taken before the shutdown, while the thread still runs, because the test looks for
    // "active":1 in it.
    gl_renderer_render_thread_json(text, (int)sizeof text);
    *report = text;
    gl_renderer_shutdown();
    SDL_DestroyWindow(window);
    gr_set_backend(GR_KIND_SOFTWARE);
    // Switches the present thread off again, so that this mode's setting is not left for whatever
    // runs next.
    gl_renderer_set_present_thread(0, 3);
    g_run = nullptr;
    return r.points;
}

TEST(RenderThreadDifferential, TheShellIsTheSameWithTheRenderThreadOffAndOn) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const Mode modes[] = {
        {"off", 0, 0, 0},
        {"on, 1 frame ahead", 1, 1, 0},
        {"on, 4 frames ahead", 1, 4, 0},
        {"on, 1 frame ahead, present thread with 2 slots", 1, 1, 2},
        {"on, 4 frames ahead, present thread with 4 slots", 1, 4, 4},
    };
    std::string report;
    testing::internal::CaptureStdout();
    const std::vector<Checkpoint> ref = run_shell(modes[0], &report);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ref.size(), std::size(kCheckpoints));
    for (const Checkpoint& c : ref) ASSERT_GT(c.shot.size(), 1000u) << "a screenshot was written";
    EXPECT_NE(ref.front().shot, ref.back().shot) << "the shell moves: the checkpoints see different frames";
    for (size_t m = 1; m < std::size(modes); ++m) {
        testing::internal::CaptureStdout();
        const std::vector<Checkpoint> got = run_shell(modes[m], &report);
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_EQ(got.size(), ref.size()) << modes[m].name;
        // Without this check a thread that never started would pass, since the comparison would be
        // between two unthreaded runs.
        EXPECT_NE(report.find("\"active\":1,"), std::string::npos) << modes[m].name << ": " << report;
        if (modes[m].present_slots) {
            EXPECT_NE(log.find("quenvar: present thread on (" + std::to_string(modes[m].present_slots) + " slots)"),
                      std::string::npos)
                << log;
        }
        for (size_t i = 0; i < ref.size(); ++i) {
            EXPECT_EQ(got[i].ram, ref[i].ram) << modes[m].name << ", frame " << kCheckpoints[i];
            EXPECT_EQ(got[i].vram, ref[i].vram) << modes[m].name << ", frame " << kCheckpoints[i];
            // Compared inside EXPECT_TRUE so that a mismatch does not print two whole PNG files.
            EXPECT_TRUE(got[i].shot == ref[i].shot) << modes[m].name << ", frame " << kCheckpoints[i];
        }
        // Three checkpoints: the only times the renderer was taken back in the whole run.
        EXPECT_NE(report.find("\"acquires\":3,"), std::string::npos) << modes[m].name << ": " << report;
    }
}

}  // namespace
