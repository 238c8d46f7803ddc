// Dynamic resolution on the OpenGL renderer, the host side: one controller of each kind, their
// set-up at session start and after a live switch-on, applying a chosen level with its cost, forcing
// a level from outside, the per-VBlank sampling that feeds them, the trace and the status reports.
// Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/quality/dynres_controllers.h"

extern "C" {

enum { DYNRES_LEDGER_COUNTERS = 6, DYNRES_RT_COUNTERS = 6 };
inline constexpr int kDynresStatusMax = 2048;
inline constexpr int kDynresUpBlockedMax = 256;
inline constexpr int kDynresUpBlockedStop = 232;

// The last resolution step, as applying it noted it.
struct DynresStepNote {
    int32_t old_level, new_level;
    double cost_ms;
    double interval_ms;  // the frame interval around it, filled by the sampling
    bool noted;
};

// Main-thread sampling state.
struct DynresSampling {
    uint64_t last_sample;  // performance-counter ticks, 0 until the first sample
    uint64_t ledger[DYNRES_LEDGER_COUNTERS];
    uint64_t pacer_wait;       // every wall-clock wait of the presenter, in ticks
    uint64_t pacer_wait_last;  // its value at the last sample
    const char* hold_reason;   // the current hold reason, "" for none
    uint64_t step_cost;        // ticks spent applying steps since the last sample
    DynresStepNote step;
    int32_t win_w, win_h;  // the last window size in pixels, 0 x 0 before the first
    bool game_started;
    double pending_load_hold;  // seconds, set by a state load
    uint64_t trace_windows;    // closed windows at the last trace line
};

// Render-thread sampling state.
struct DynrtSampling {
    uint64_t costs[DYNRES_RT_COUNTERS];
    uint64_t waits;  // the main thread's two ring-wait counters, summed (ns)
    uint64_t fg_generated, fg_timed, fg_time_ns;
    double fg_cost_per_frame;  // seconds
    double fg_pending;         // seconds not yet handed to the controller
    double sum_cpu_ms, sum_gpu_ms;
    uint64_t sum_frames, sum_gpu_frames;
    double cpu_ms, gpu_ms;  // the last trace averages
    uint64_t trace_windows;
    bool header_written;
};

struct DynresHost {
    bool enabled;  // first: the presenter reads this byte
    DynresController ctl;
    DynresSampling sampling;
    FILE* trace;
    double trace_start;
    bool rt_active;  // the render thread was on at the last sample: the render-time controller is in use
    DynrtController rt;
    DynrtSampling rt_sampling;
};

extern DynresHost g_dynres;
extern int32_t g_video_dynres_env;      // PSX_DYNRES: -1 not given, else 0/1
extern int32_t g_video_dynres_min_env;  // PSX_DYNRES_MIN: 0 not given

// Whether dynamic resolution is wanted: PSX_DYNRES when given, else the configuration.
int dynres_wanted(void);
void dynres_setup(void);
void dynres_apply_level(int level);
int psx_dynres_force(int level);
void psx_dynres_summary(int* enabled, int* scale, int* floor, int* ceiling);
void psx_dynres_status_json(char* buf, int size);

// What dynamic resolution needs of the OpenGL renderer; the renderer's own functions by default, a
// fake in tests. A missing function reads as off: no ceiling, no render thread, zero counters.
struct GlDynresStats;
struct DynresRendererOps {
    int (*ceiling)(void);
    bool (*step_now)(int level);
    void (*stats)(GlDynresStats* out);
    int (*render_thread_active)(void);
    void (*render_thread_measure)(bool on);
    void (*render_thread_costs)(uint64_t* out);  // six counters
    void (*host_ledger)(uint64_t* out);          // six counters
    uint64_t (*ring_waits)(void);                // the main thread's two ring waits, summed (ns)
    void (*frame_gen_costs)(uint64_t* generated, uint64_t* timed, uint64_t* time_ns);
    void (*frame_gen_hold)(int on, double seconds);
};
void dynres_set_renderer_ops(const DynresRendererOps* ops);  // null restores the renderer's own

// The live switch: off clears `enabled` only (the renderer keeps its level).
void dynres_host_controller_enable(int on);
int dynres_host_controller_enabled(void);

// Once per VBlank from the presenter, after the frame was presented and paced.
void dynres_vblank_sample(void);
// The presenter's wall-clock waits, in performance-counter ticks.
void dynres_note_pacer_wait(uint64_t ticks);
// A machine state was loaded: the next sample holds for 2 seconds.
void dynres_note_state_loaded(void);

}  // extern "C"
