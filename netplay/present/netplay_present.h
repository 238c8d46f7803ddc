// The host's presentation while netplay runs: the renderer set-up that keeps VRAM identical on every
// peer (software at 1x, optionally shown through a second OpenGL rendering), vsync uncapping, the
// re-shown picture while the simulation waits, present-gap timing, and the split-screen local view.
// Without a netplay core every function that asks whether netplay is active does nothing.
#pragma once

#include <cstdint>

#include "gpu/gpu.h"

extern "C" {

extern bool s_netplay_sw_gpu_locked;      // the netplay renderer set-up is in force
extern bool s_netplay_gl_present;         // OpenGL presents the dual-raster image
extern bool s_netplay_sim_native_scale;   // the simulation renders at scale 1
extern int32_t g_netplay_local_viewport;         // 1: the title uses a vertical split screen
extern int32_t g_netplay_local_viewport_aspect;  // 0 none, 1 16:9, 2 21:9, 3 adaptive, 4 fixed
extern int32_t g_netplay_local_viewport_projection;  // 1: the local view is drawn by projection

// Puts the renderer into the netplay state (exported for a netplay core; nothing calls it here).
void psx_frontend_netplay_force_sw_gpu(void);
int netplay_gl_dual_quality(void);
// Turns vsync off for lockstep and applies the swap interval everywhere.
void netplay_host_present_uncap(void);
// Applies the presenter's effective swap interval to every present path (uncap and the soft exit).
void netplay_apply_swap_interval(void);
// Re-shows the last picture, at most once per guest frame period (8..33 ms).
void netplay_hold_last_present_tick(void);
// Called after every successful present: the gap since the last one, while netplay timing is on.
void netplay_note_present(void);
// The 95th percentile and the largest of the recorded gaps, emptying the list; 0 when it was empty.
int netplay_present_gaps_take(uint32_t* p95_ms, uint32_t* max_ms);
int netplay_replay_catchup_should_live_present(uint32_t frontier_rem);
void apply_netplay_local_viewport_aspect(bool netplay_on);
int netplay_local_viewport_slot(void);
// Crops a packed 32-bit picture in place to this player's half of a vertical split screen.
int crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int rows);

}  // extern "C"

bool netplay_game_local_view(const GpuDisplayInfo& info, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d);

// What the glue asks of the netplay core, the GPU and the clock; the defaults are this build's inert
// core and the real GPU and SDL clock. A test build swaps in a fake.
struct NetplayPresentOps {
    int (*active)();
    int (*local_port)();
    int (*split_seen)();        // the GPU saw a vertical split screen in the last frame
    uint64_t (*now_ms)();
    uint32_t (*sim_tick)();
    uint32_t (*episode_target)();
};
// Replaces the ops (null restores the defaults) and forgets the timing state.
void netplay_set_present_ops(const NetplayPresentOps* ops);
