// The frame report (PSX_FRAME_REPORT_MS) and the FPS read-out (PSX_FPS_TELEMETRY) of the presenter.
#include "host/present/pacing/frame_report.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL2/SDL.h>

#include "core/timing/video_timing.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/osd/osd.h"
#include "host/present/presenter.h"
#include "host/present/video_state.h"
#include "netplay/core/netplay_core.h"

namespace {

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

// -1 means the environment has not been read, 0 means off, and a positive value is the interval.
int s_report_interval_ms = -1;
uint64_t s_report_first_ticks = 0, s_report_last_ticks = 0, s_report_last_frames = 0, s_report_last_pc = 0,
         s_report_last_wait = 0;

int s_fps_telemetry_enabled = -1;
uint64_t s_fps_last_time = 0, s_fps_last_frame = 0;
std::string s_fps_base_title;

void report_tick(uint64_t frame) {
    const uint64_t now_ms = SDL_GetTicks64();
    // The first call only reads the setting and takes the baselines, so the first report covers a
    // full interval. Text that is not a number becomes 0 through atoi and turns the report off.
    if (s_report_interval_ms == -1) {
        const char* v = std::getenv("PSX_FRAME_REPORT_MS");
        s_report_interval_ms = v ? std::atoi(v) : 0;
        if (s_report_interval_ms < 1) s_report_interval_ms = 0;
        s_report_first_ticks = s_report_last_ticks = now_ms;
        s_report_last_frames = frame;
        s_report_last_pc = SDL_GetPerformanceCounter();
        s_report_last_wait = g_frame_report_wait_ticks;
        if (s_report_interval_ms) std::printf("quenvar: frame report every %d ms\n", s_report_interval_ms);
        return;
    }
    if (!s_report_interval_ms || now_ms - s_report_last_ticks < (uint64_t)s_report_interval_ms) return;
    const uint64_t pc = SDL_GetPerformanceCounter();
    const uint64_t f = SDL_GetPerformanceFrequency();
    const double dt = f ? (double)(pc - s_report_last_pc) / (double)f : 0;
    const double waits = f ? (double)(g_frame_report_wait_ticks - s_report_last_wait) / (double)f : 0;
    // Whatever was not spent waiting counts as busy: 0.25 s of waits in a 1 s window gives 75
    // percent. Both times come from the performance counter, so the ratio does not suffer from
    // millisecond rounding.
    const double emu_busy = dt > 0 ? (1 - waits / dt) * 100 : 0;
    const uint64_t dms = now_ms - s_report_last_ticks, elapsed = now_ms - s_report_first_ticks;
    const double fps = dms ? (double)(frame - s_report_last_frames) / ((double)dms / 1000) : 0;
    const double avg = elapsed ? (double)frame / ((double)elapsed / 1000) : 0;
    std::printf(
        "quenvar: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% dynres=%d "
        "load=%.2f gen_fps=%.1f real_fps=%.1f\n",
        (unsigned long long)frame, (unsigned long long)elapsed, fps, avg, emu_busy, 0.0, 0, 0.0, 0.0, 0.0);
    std::fflush(stdout);
    // The four baselines move together; if one lagged behind, the next report would mix windows of
    // different lengths.
    s_report_last_ticks = now_ms;
    s_report_last_frames = frame;
    s_report_last_pc = pc;
    s_report_last_wait = g_frame_report_wait_ticks;
}

void fps_tick(uint64_t frame) {
    if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = env_on("PSX_FPS_TELEMETRY") ? 1 : 0;
    if (!s_fps_telemetry_enabled) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    // A zero time asks for a new baseline, so this call measures nothing. The title is saved only
    // while the saved copy is empty, because by a later restart the window may already show the
    // read-out, which would then be nested in itself.
    if (!s_fps_last_time) {
        s_fps_last_time = now;
        s_fps_last_frame = frame;
        if (sdl_window && s_fps_base_title.empty()) s_fps_base_title = SDL_GetWindowTitle(sdl_window);
        return;
    }
    const uint64_t f = SDL_GetPerformanceFrequency();
    // Updates at most once a second; a zero frequency would make the division below meaningless.
    if (!f || now - s_fps_last_time < f) return;
    const double sec = (double)(now - s_fps_last_time) / (double)f;
    const double fps = (double)(frame - s_fps_last_frame) / sec;
    // Speed is relative to the guest's own standard: 30 fps is 0.60x for PAL but about 0.50x for
    // NTSC.
    const double speed = fps / (psx_video_timing_is_pal() ? 50.0 : 59.94);
    // 0 means no separate display rate and picks the shorter texts. With interpolation on GL, a
    // target of 0 falls back to the panel's refresh rate.
    const double display = (g_frame_interpolation && g_gl_active)
                               ? (g_frame_interpolation_fps > 0 ? g_frame_interpolation_fps : g_host_refresh_hz)
                               : 0.0;
    // Without a display the title and on-screen status are skipped, but the console line below is
    // still written.
    if (!g_headless) {
        char text[256];
        if (sdl_window) {
            if (display > 0)
                std::snprintf(text, sizeof text, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", s_fps_base_title.c_str(),
                              fps, speed, display);
            else
                std::snprintf(text, sizeof text, "%s  [Game %.0f fps %.2fx]", s_fps_base_title.c_str(), fps, speed);
            SDL_SetWindowTitle(sdl_window, text);
        }
        if (display > 0) std::snprintf(text, sizeof text, "Game %.0f FPS  %.2fx | Display %.0f FPS", fps, speed, display);
        else std::snprintf(text, sizeof text, "Game %.0f FPS  %.2fx", fps, speed);
        host_osd_set_status(text);
    }
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", fps, speed, (unsigned long long)frame);
    std::fflush(stderr);
    s_fps_last_time = now;
    s_fps_last_frame = frame;
}

}  // namespace

extern "C" {

void frame_report_tick(uint64_t frame) {
    report_tick(frame);
    if (!psx_netplay_active()) fps_tick(frame);
}

// A loaded state may bring another frame number. The difference in fps_tick is unsigned, so a step
// backwards would wrap to a huge rate; clearing the time makes the next tick take a new baseline
// instead.
void frame_report_on_state_loaded(void) { s_fps_last_time = 0; }

void fps_telemetry_toggle(void) {
    // The unread state has to be settled before the flip, since negating -1 gives 0 and the first
    // toggle would then switch off a read-out that was never on.
    if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = env_on("PSX_FPS_TELEMETRY") ? 1 : 0;
    s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
    // Time spent switched off must not count towards the first rate after switching on again.
    s_fps_last_time = 0;
    if (!s_fps_telemetry_enabled) {
        // The saved title is empty if no tick ever took a baseline, and then the window still has
        // its own title.
        if (sdl_window && !s_fps_base_title.empty()) SDL_SetWindowTitle(sdl_window, s_fps_base_title.c_str());
        host_osd_set_status(nullptr);
    }
}

}  // extern "C"
