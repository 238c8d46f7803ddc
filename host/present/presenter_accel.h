// The presenter's accelerations and their sound: the loading boost through disc loads (with a ring
// of load transitions), the FMV auto-skip, and the audio gate that pumps audio, sinks it during a
// boost and fades it out and back in around a skip. Main thread only, once per VBlank.
#pragma once

#include <cstdint>

extern "C" {

enum { LOAD_TRANSITION_RING = 512, LOAD_RUN_MAX = 0x100000, ACCEL_PRESENT_EVERY = 30, AUDIO_GATE_HANGOVER = 8 };

struct LoadTransition {
    uint32_t frame;     // low 32 bits of the host frame number
    uint32_t host_ms;   // SDL ticks
    uint16_t load_run;  // saturated at 65535
    uint8_t data_read;
    uint8_t loading;
    uint8_t boost;
};

// Settings: the loading boost comes from a mod's load-acceleration request at session set-up.
extern int32_t g_turbo_loads_enabled;
extern int32_t g_turbo_load_release_frames;   // [6]
extern int32_t g_turbo_load_wall_multiplier;  // 0 uncapped
extern uint64_t g_turbo_loads_frames;
extern int32_t g_turbo_audio_sink_active;

// FMV auto-skip settings, from the runtime block's [video] keys.
extern int32_t g_auto_skip_fmv;
extern int32_t g_fmv_skip_no_xa;
extern int32_t g_fmv_skip_no_xa_hold;   // [4]
extern uint32_t g_fmv_skip_movie_id;     // guest address of the current movie's number
extern uint32_t g_fmv_skip_total_table;  // guest address of the 16-bit movie lengths, 0 none
extern uint16_t g_fmv_skip_end_total;    // [3]

// The loading boost of this VBlank (with the BIOS start-up acceleration); records load transitions.
int loading_boost_vblank(void);
// The boost's present divider: paces a fraction of the period when asked; 1 drops this VBlank.
int loading_boost_present_divider(void);
// The FMV auto-skip of this VBlank: 1 while engaged (the movie is ended this VBlank).
int fmv_skip_vblank(void);
// The skip's present divider: 1 drops this VBlank.
int fmv_skip_present_divider(void);
// The audio gate and pump of this VBlank.
void audio_gate_vblank(int boost, int fmv_skip);

uint64_t load_transition_total(void);
// Record `index` (0 is the oldest kept); false once it has been overwritten or not yet written.
int load_transition_get(uint64_t index, LoadTransition* out);

// The drive's state as the accelerations see it: the CD-ROM controller's own answers unless a test
// installs its own.
struct AccelDriveView {
    int (*load_in_progress)(void);
    int (*savestate_cd_wait)(void);
    int (*data_read)(void);
    int (*xa_stream)(void);
};
void presenter_accel_set_drive_view(const AccelDriveView* view);  // null restores the drive's own
const AccelDriveView& presenter_accel_drive(void);

// Every acceleration state back to its start (tests).
void presenter_accel_reset(void);

}  // extern "C"
