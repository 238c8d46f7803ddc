// Frame pacing and display cadence: the guest's video standard (59.94 Hz NTSC, 50 Hz PAL), the panel
// refresh probe, who owns the cadence (driver vsync or the wall-clock pacer) and the pacer itself.
#pragma once

#include <cstdint>

extern "C" {

extern double g_guest_frame_period_ms;
extern double g_frame_period_ms;
extern int32_t g_video_vsync;  // 1 on, 0 off, -1 adaptive, 2 variable refresh
extern double g_host_refresh_hz;
extern double g_host_refresh_max_hz;
extern int32_t g_host_refresh_display_idx;
extern uint64_t g_host_refresh_last_probe_ms;
extern bool g_mod_native_vblank_rate;
extern int32_t g_present_vsync_disabled;
extern int32_t g_present_slow_count;
extern bool g_netplay_vsync_forced_off;
extern uint64_t s_frame_pacer;  // the pacer's deadline in counter ticks, 0 = none

// The clock the pacer reads: SDL's performance counter and psx_host_sleep_ms unless replaced.
struct PacerClock {
    uint64_t (*counter)(void);
    uint64_t (*frequency)(void);
    void (*sleep_ms)(uint32_t ms);
};
void frame_pacer_set_clock(const PacerClock* clock);  // null restores the default
uint64_t frame_pacer_counter(void);
uint64_t frame_pacer_frequency(void);

void sync_guest_cadence_to_video_standard(void);
void refresh_host_display_cadence(int apply, int probe);
int psx_present_vsync_owns_cadence(void);
int present_effective_swap_interval(void);
int host_driver_vsync_unreliable(void);
void log_present_cadence(void);
int present_should_wall_pace(void);
void frame_pacer_wait(uint64_t* deadline, double period_ms);
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max_ticks);

// The driver-trust rule for the given environment values and /proc/version text (nulls: absent).
int frame_pacing_vsync_unreliable_for(const char* trust, const char* wsl_interop, const char* wsl_distro,
                                      const char* proc_version);
// Forgets the cached driver-trust answer (tests).
void frame_pacing_reset_vsync_trust(void);

}  // extern "C"
