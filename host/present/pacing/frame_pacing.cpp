// Frame pacing: one deadline on the performance counter, a panel probe at most once a second per
// display, and the rule for when driver vsync may own the cadence (within 2 percent of the guest rate).
#include "host/present/pacing/frame_pacing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/timing/video_timing.h"
#include "host/present/pacing/latency_ring.h"
#include "host/present/presenter_neighbours.h"
#include "host/present/video_state.h"
#include "host/sdl_compat.h"
#include "netplay/core/netplay_core.h"

namespace {

// 1000 / 59.94, so guest_hz() gives back 59.94 for this period.
constexpr double kNtscPeriodMs = 16.683350016683352;
constexpr double kPalPeriodMs = 20.0;
// The margin is a share of the guest rate. At 59.94 Hz it is about 1.2 Hz, so a 60 Hz panel
// matches and a 75 Hz one does not; at 50 Hz it is exactly 1 Hz.
constexpr double kPanelMatchFraction = 0.02;
constexpr uint64_t kProbeIntervalMs = 1000;
constexpr double kRefreshChangeHz = 0.05;
// How late a frame may be before the schedule is dropped: twelve NTSC periods are about 200 ms.
constexpr uint64_t kRebasePeriods = 12;

uint64_t default_counter() { return SDL_GetPerformanceCounter(); }
uint64_t default_frequency() { return SDL_GetPerformanceFrequency(); }
void default_sleep(uint32_t ms) { psx_host_sleep_ms(ms); }

PacerClock s_clock{default_counter, default_frequency, default_sleep};
// -1 means not worked out yet; 0 and 1 are the cached answer of host_driver_vsync_unreliable.
int s_vsync_unreliable = -1;
uint32_t s_timing_generation_seen = 0;

bool gl_active() { return g_gl_active; }

bool interpolation_on() { return g_frame_interpolation != 0; }

double guest_hz() { return g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0; }

bool panel_matches(double refresh) {
    // Written as !(x > 0) so that a NaN is refused along with zero and negative values, which also
    // keeps the division in guest_hz() meaningful.
    if (!(refresh > 0) || !(g_guest_frame_period_ms > 0)) return false;
    const double hz = guest_hz();
    return std::fabs(refresh - hz) <= kPanelMatchFraction * hz;
}

// Only the first character decides: unset, empty or starting with 0 is off, anything else is on.
bool env_on(const char* v) { return v && v[0] && v[0] != '0'; }

}  // namespace

extern "C" {

double g_guest_frame_period_ms = kNtscPeriodMs;
double g_frame_period_ms = kNtscPeriodMs;
int32_t g_video_vsync = 1;
double g_host_refresh_hz = 0;
double g_host_refresh_max_hz = 0;
// -2 is neither a display index nor SDL's error value -1, so the first refresh cannot be mistaken
// for an unchanged display.
int32_t g_host_refresh_display_idx = -2;
uint64_t g_host_refresh_last_probe_ms = 0;
bool g_mod_native_vblank_rate = false;
int32_t g_present_vsync_disabled = 0;
int32_t g_present_slow_count = 0;
bool g_netplay_vsync_forced_off = false;
uint64_t s_frame_pacer = 0;

void frame_pacer_set_clock(const PacerClock* clock) {
    // The structure is copied, so the caller's may go away afterwards. Its pointers are called
    // without a check and must all be set.
    s_clock = clock ? *clock : PacerClock{default_counter, default_frequency, default_sleep};
}
uint64_t frame_pacer_counter(void) { return s_clock.counter(); }
uint64_t frame_pacer_frequency(void) { return s_clock.frequency(); }

// Cheap enough to call often: unless the timing generation has moved, it returns at once. The
// generation is marked as seen before the other checks, so a change is looked at once even when
// one of them ends the call.
void sync_guest_cadence_to_video_standard(void) {
    const uint32_t gen = psx_video_timing_generation();
    if (gen == s_timing_generation_seen) return;
    s_timing_generation_seen = gen;
    if (g_mod_native_vblank_rate) return;
    const bool pal = psx_video_timing_is_pal() != 0;
    const double period = pal ? kPalPeriodMs : kNtscPeriodMs;
    // With the standard unchanged, g_frame_period_ms must stay as it is, because it may already
    // have been matched to the panel.
    if (period == g_guest_frame_period_ms) return;
    g_guest_frame_period_ms = period;
    // Set here as well because refresh_host_display_cadence does nothing without a window, and the
    // pacer would otherwise keep the old standard's period.
    g_frame_period_ms = period;
    std::printf("quenvar: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", 1000.0 / period);
    if (sdl_window) refresh_host_display_cadence(1, 0);
    // Comes after the display refresh so that the renderer is handed the updated g_host_refresh_hz
    // and g_frame_period_ms.
    if (interpolation_on() && gl_active() && gl_renderer_set_interpolation)
        gl_renderer_set_interpolation(g_frame_interpolation, g_frame_interpolation_blend, g_host_refresh_hz,
                                      g_frame_interpolation_fps, 1000.0 / g_frame_period_ms);
}

// The two arguments open different gates: probe gets past the once-a-second limit, while apply
// gets past the later test for an unchanged refresh rate. Moving the window to another display
// passes both.
void refresh_host_display_cadence(int apply, int probe) {
    if (!sdl_window) return;
    uint64_t now = sdlc::ticks_ms();
    const int display = sdlc::display_for_window(sdl_window);
    if (!probe && display == g_host_refresh_display_idx) {
        const uint64_t last = g_host_refresh_last_probe_ms;
        if (last != 0 && now >= last && now - last < kProbeIntervalMs) return;
    }
    // 0 is kept for "never probed", so a tick value of 0 is stored as 1.
    g_host_refresh_last_probe_ms = now ? now : 1;
    double refresh = 0, maximum = 0;
    if (display >= 0) {
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
            refresh = maximum = mode.refresh_rate;
            const int n = SDL_GetNumDisplayModes(display);
            for (int i = 0; i < n; ++i) {
                SDL_DisplayMode m;
                // Only modes with the current resolution count towards the maximum, since a higher
                // rate at another size is not reachable without a mode change.
                if (SDL_GetDisplayMode(display, i, &m) == 0 && m.w == mode.w && m.h == mode.h &&
                    m.refresh_rate > maximum)
                    maximum = m.refresh_rate;
            }
        }
    }
    // The overrides come after the probe, so they win over what SDL reports and also supply a rate
    // when the display could not be read.
    if (const char* v = std::getenv("PSX_HOST_REFRESH_HZ"); v && std::atof(v) > 0) refresh = std::atof(v);
    if (const char* v = std::getenv("PSX_HOST_REFRESH_MAX_HZ"); v && std::atof(v) > 0) maximum = std::atof(v);
    g_host_refresh_max_hz = refresh > maximum ? refresh : maximum;
    // A drift of up to 0.05 Hz on the same display is treated as noise; without this each probe
    // would print the log line again and set the swap interval anew.
    if (!apply && display == g_host_refresh_display_idx && std::fabs(refresh - g_host_refresh_hz) <= kRefreshChangeHz)
        return;
    g_host_refresh_display_idx = display;
    g_host_refresh_hz = refresh;
    g_frame_period_ms = g_guest_frame_period_ms;
    // Example: a 60 Hz panel with an NTSC guest differs by 0.06 Hz, so the period becomes 16.6667
    // ms instead of 16.6834. With no match, the guest period set just above stands.
    if (panel_matches(refresh)) {
        g_frame_period_ms = 1000.0 / refresh;
        std::printf("quenvar: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", refresh,
                    g_frame_period_ms);
    } else if (refresh > 0) {
        std::printf("quenvar: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", refresh,
                    guest_hz());
    } else {
        std::printf("quenvar: host refresh unknown; keeping %.2f Hz pacing\n", guest_hz());
    }
    // Must follow the updates of g_host_refresh_hz and g_frame_period_ms, because the ownership
    // rule reads both. The GL renderer, the SDL renderer and the latency ring then all get the
    // same decision.
    const int s = present_effective_swap_interval();
    if (gl_active() && gl_renderer_set_swap_interval) gl_renderer_set_swap_interval(s);
    if (sdl_renderer) sdlc::set_render_vsync(sdl_renderer, s != 0);
    latency_ring_set_present_mode(s);
}

int psx_present_vsync_owns_cadence(void) {
    // Only on (1) and adaptive (-1) may hand the cadence to the driver; variable refresh (2) stays
    // with the wall clock.
    if (g_video_vsync != 1 && g_video_vsync != -1) return 0;
    if (g_present_vsync_disabled) return 0;
    if (host_driver_vsync_unreliable()) return 0;
    if (!(g_frame_period_ms > 0)) return 0;
    // Interpolation presents at a rate other than the guest's, so a swap can no longer stand for
    // one guest frame.
    if (interpolation_on()) return 0;
    if (g_netplay_vsync_forced_off || psx_netplay_active()) return 0;
    return panel_matches(g_host_refresh_hz) ? 1 : 0;
}

int present_effective_swap_interval(void) { return psx_present_vsync_owns_cadence() ? g_video_vsync : 0; }

int frame_pacing_vsync_unreliable_for(const char* trust, const char* wsl_interop, const char* wsl_distro,
                                      const char* proc_version) {
    // The trust setting is tested first and therefore overrides every sign of WSL. Next come the
    // two environment values, where mere presence counts, even if empty. An absent version text
    // counts as reliable.
    if (env_on(trust)) return 0;
    if (wsl_interop || wsl_distro) return 1;
    if (!proc_version) return 0;
    for (const char* word : {"Microsoft", "microsoft", "WSL", "wsl"})
        if (std::strstr(proc_version, word)) return 1;
    return 0;
}

int host_driver_vsync_unreliable(void) {
    if (s_vsync_unreliable >= 0) return s_vsync_unreliable;
    char text[512] = {0};
    const char* version = nullptr;
    if (FILE* f = std::fopen("/proc/version", "rb")) {
        // One byte is held back for the terminator, as strstr needs a closed string; a longer text
        // is cut at 511 bytes.
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        text[n] = 0;
        std::fclose(f);
        version = text;
    }
    s_vsync_unreliable = frame_pacing_vsync_unreliable_for(std::getenv("PSX_TRUST_DRIVER_VSYNC"),
                                                           std::getenv("WSL_INTEROP"),
                                                           std::getenv("WSL_DISTRO_NAME"), version);
    return s_vsync_unreliable;
}

void frame_pacing_reset_vsync_trust(void) { s_vsync_unreliable = -1; }

// The branches repeat the order of causes rather than call for one reason code, so a new condition
// in psx_present_vsync_owns_cadence needs a matching branch here to be reported properly.
void log_present_cadence(void) {
    if (psx_present_vsync_owns_cadence()) {
        std::printf("quenvar: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                    g_host_refresh_hz, g_frame_period_ms);
    } else if (!(g_frame_period_ms > 0)) {
        std::printf("quenvar: present cadence: uncapped (no pacer, no vsync)\n");
    } else if (g_video_vsync == 0 || interpolation_on() || g_netplay_vsync_forced_off) {
        std::printf("quenvar: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
    } else if (host_driver_vsync_unreliable()) {
        std::printf("quenvar: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off under WSL\n",
                    g_frame_period_ms);
    } else if (g_host_refresh_hz > 0) {
        std::printf("quenvar: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                    g_frame_period_ms, g_host_refresh_hz);
    } else {
        std::printf(
            "quenvar: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh unknown)\n",
            g_frame_period_ms);
    }
}

// Wall pacing stays on even while driver vsync owns the cadence, where it acts as a cap. It is
// left out only when the GL renderer paces interpolated frames itself or when there is no positive
// period.
int present_should_wall_pace(void) {
    if (interpolation_on() && gl_active() && gl_renderer_interpolation_owns_cadence &&
        gl_renderer_interpolation_owns_cadence())
        return 0;
    return g_frame_period_ms > 0 ? 1 : 0;
}

uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max_ticks) {
    if (deadline <= now || freq == 0) return 0;
    uint64_t r = deadline - now;
    // The cap bounds a single sleep and keeps the multiplication by 1000 small even if the
    // deadline is far off.
    if (r > max_ticks) r = max_ticks;
    const uint64_t ms = r * 1000 / freq;
    // One millisecond is held back because a sleep may overrun. At 1,000,000 ticks a second,
    // 16,683 remaining ticks are 16 whole ms and give a sleep of 15; 1,900 ticks are 1 ms and give
    // 0, which tells the caller to spin.
    return ms >= 2 ? (uint32_t)(ms - 1) : 0;
}

// The caller keeps the deadline between calls and sets it to 0 to start afresh. Each call moves it
// forward from its old value, not from the present time, so small overruns do not add up to drift.
void frame_pacer_wait(uint64_t* deadline, double period_ms) {
    if (!deadline) return;
    const uint64_t f = s_clock.frequency();
    const uint64_t p = (uint64_t)(period_ms / 1000.0 * (double)f);
    uint64_t now = s_clock.counter();
    // On the first call, or after a long stall, the schedule restarts one period from now without
    // waiting. Otherwise a pause would be followed by a burst of unpaced frames.
    if (*deadline == 0 || now >= *deadline + kRebasePeriods * p) {
        *deadline = now + p;
        return;
    }
    // Slightly late: no wait, but the phase is kept. With a period of 100, a deadline of 1000 and
    // a time of 1030, the next deadline is 1100, so the next frame has 70 ticks and makes up the
    // delay.
    if (now >= *deadline) {
        *deadline += p;
        return;
    }
    for (;;) {
        now = s_clock.counter();
        // A zero frequency leaves no way to turn ticks into time, so both loops give up instead of
        // waiting.
        if (now >= *deadline || f == 0) break;
        const uint32_t ms = frame_pacing_sleep_ms(now, *deadline, f, p);
        if (ms == 0) break;
        s_clock.sleep_ms(ms);
    }
    // Spins through the last stretch of under 2 ms, which is too short to trust to a sleep.
    while (f != 0 && s_clock.counter() < *deadline) {
    }
    *deadline += p;
}

}  // extern "C"
