/*
 * Puts the renderer into a state where the software raster at scale 1 owns VRAM, and helps the
 * host pace, time and crop its pictures during netplay. The force function chooses between OpenGL
 * dual raster and SDL software presentation and records the choice in the exported flags, which
 * its later calls test to take a shorter path. Time, port and simulation number come through
 * s_ops, so the pacing and cropping can run on replaced functions. Noted and held presents feed
 * one list of gaps, which is summarised and emptied on request.
 */
#include "netplay/present/netplay_present.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/hooks/netplay_hooks.h"
#include "gpu/gr_backend.h"
#include "gpu/software/renderer.h"
#include "gpu/widescreen/views/local_viewport.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/pacing/latency_ring.h"
#include "host/present/paths/path.h"
#include "host/present/paths/state.h"
#include "host/present/presenter_neighbours.h"
#include "host/present/video_state.h"
#include "host/session/parts/debug_endpoints.h"
#include "host/sdl_compat.h"
#include "mod_system/mod_display.h"
#include "netplay/core/netplay_core.h"
#include "render_gl/gl_renderer.h"

extern "C" {
bool s_netplay_sw_gpu_locked = false;
bool s_netplay_gl_present = false;
bool s_netplay_sim_native_scale = false;
int32_t g_netplay_local_viewport = 0;
int32_t g_netplay_local_viewport_aspect = 0;
int32_t g_netplay_local_viewport_projection = 0;
}

namespace {

uint64_t sdl_now_ms() { return SDL_GetTicks64(); }

const NetplayPresentOps kDefaultOps = {psx_netplay_active, psx_netplay_local_port, gpu_last_frame_vertical_split_screen,
                                       sdl_now_ms, psx_netplay_sim_tick, psx_netplay_rb_episode_target};
const NetplayPresentOps* s_ops = &kDefaultOps;

enum { kGapCapacity = 128 };
int32_t s_np_timing_enabled = -1;
uint32_t s_present_gaps_ms[kGapCapacity];
uint32_t s_present_gaps_n = 0;
uint64_t s_present_last_ms = 0;
uint64_t s_hold_last_ms = 0;
uint64_t s_catchup_present_ms = 0;
uint32_t s_log_sim = 0;

// A stored time of 0 means "never"; a real time of 0 is kept as 1.
uint64_t stamp(uint64_t t) { return t ? t : 1; }

// A non-empty value that does not start with 0 turns timing on: "1" and "yes" do, "0" and "01" do
// not. The answer is kept until the ops are replaced.
bool timing_on() {
    if (s_np_timing_enabled < 0) {
        const char* v = std::getenv("PSX_NETPLAY_TIMING");
        s_np_timing_enabled = v && v[0] && v[0] != '0' ? 1 : 0;
    }
    return s_np_timing_enabled == 1;
}

void record_gap(uint64_t now) {
    if (!timing_on()) return;
    // The first present has no predecessor and records no gap. When the list is full new gaps are
    // dropped, but the time below still moves on, so the first gap after emptying is not
    // stretched.
    if (s_present_last_ms && s_present_gaps_n < kGapCapacity)
        s_present_gaps_ms[s_present_gaps_n++] = (uint32_t)std::min<uint64_t>(now - s_present_last_ms, UINT32_MAX);
    s_present_last_ms = stamp(now);
}

// The crop and the slot query both rest on this test, so they agree on whether a local half
// exists.
bool split_view_applies() {
    const int port = s_ops->local_port();
    return g_netplay_local_viewport == 1 && s_ops->active() && s_ops->split_seen() && (port == 0 || port == 1);
}

bool gl_dual(void) { return gl_renderer_cpu_auth_dual() != 0; }

void select_gl_dual(void) {
    gl_renderer_set_cpu_auth_dual(1);
    gr_set_backend(GR_KIND_OPENGL);
    // The clamp turns a video scale of 0 into 1 and one of 40 into 32.
    gr_set_scale(std::clamp((int)g_video_scale, 1, 32));
}

void fixed_aspect(unsigned num, unsigned den) { psx_debug_display_aspect(num, den, 0); }

}  // namespace

void netplay_set_present_ops(const NetplayPresentOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
    s_np_timing_enabled = -1;
    s_present_gaps_n = 0;
    // The old times must go with the old clock: if the new one reads lower, the unsigned
    // subtraction would give a huge gap.
    s_present_last_ms = s_hold_last_ms = s_catchup_present_ms = 0;
    s_log_sim = 0;
}

bool netplay_game_local_view(const GpuDisplayInfo& info, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) {
    // Empty sizes are refused before the casts below, which would turn -1 into 4294967295.
    if (info.depth24 || info.disabled || info.width <= 0 || info.height <= 0) return false;
    return psx_netplay_local_view((uint32_t)info.width, (uint32_t)info.height, a, b, c, d) != 0;
}

extern "C" {

void psx_frontend_netplay_force_sw_gpu(void) {
    sw_set_faithful_authority(1);
    // With the set-up already in force, only scale and backend are reapplied, provided that its
    // present path still stands. If none of the three cases fits, the whole set-up runs again.
    if (s_netplay_sw_gpu_locked) {
        if (g_gl_active && s_netplay_gl_present && !g_gl_fbo_present && gl_dual()) {
            select_gl_dual();
            s_netplay_sim_native_scale = true;
            return;
        }
        if (g_gl_active && g_gl_fbo_present) {
            gr_set_scale(1);
            s_netplay_sim_native_scale = true;
            return;
        }
        if (!g_gl_active && !g_vk_active && sdl_renderer && sdl_texture && sdl_pixel_buf) {
            gr_set_scale(1);
            s_netplay_sim_native_scale = true;
            return;
        }
    }
    // The software raster becomes the authority: what OpenGL drew so far must reach the CPU copy.
    if (g_gl_active && !gl_dual() && gl_renderer_sync_cpu) gl_renderer_sync_cpu();
    // Vulkan presentation is given up here; g_gl_active alone then decides which of the two
    // set-ups follows.
    if (g_vk_active) {
        g_vk_active = false;
        s_netplay_gl_present = false;
    }
    if (g_gl_active) {
        select_gl_dual();
        g_gl_fbo_present = false;
        // The native-scale flag speaks of the software raster; the OpenGL drawing keeps the
        // clamped video scale.
        s_netplay_gl_present = s_netplay_sim_native_scale = s_netplay_sw_gpu_locked = true;
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
        latency_ring_set_backend("opengl");
        std::fprintf(stderr, "quenvar: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n",
                     std::clamp((int)g_video_scale, 1, 32));
        std::fflush(stderr);
        return;
    }
    g_gl_fbo_present = true;
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(GR_KIND_SOFTWARE);
    gr_set_scale(1);
    s_netplay_sim_native_scale = true;
    s_netplay_gl_present = false;
    // The lock is set only when the present path came up, so after a failure the next call goes
    // through the full set-up again.
    if (ensure_sw_sdl_present()) {
        s_netplay_sw_gpu_locked = true;
        latency_ring_set_backend("software");
        std::fprintf(stderr, "quenvar: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    } else {
        s_netplay_sw_gpu_locked = false;
        std::fprintf(stderr, "quenvar: netplay SW GPU forced but present path failed (expect black/empty window \xE2\x80\x94 "
                             "will retry)\n");
    }
    std::fflush(stderr);
}

int netplay_gl_dual_quality(void) { return s_netplay_gl_present && g_gl_active && !g_gl_fbo_present && gl_dual(); }

void netplay_apply_swap_interval(void) {
    // Asked once, so that OpenGL, SDL and the latency ring get the same value. SDL is told only on
    // or off: -1 and 1 both switch it on.
    const int s = present_effective_swap_interval();
    if (g_gl_active && gl_renderer_set_swap_interval) gl_renderer_set_swap_interval(s);
    if (sdl_renderer) sdlc::set_render_vsync(sdl_renderer, s != 0);
    latency_ring_set_present_mode(s);
}

void netplay_host_present_uncap(void) {
    g_netplay_vsync_forced_off = true;
    netplay_apply_swap_interval();
}

void netplay_hold_last_present_tick(void) {
    // Without a guest period, 1000 / 59.94 = 16.68 rounds to an interval of 17 ms; a period of 20
    // ms stays 20.
    const double period = g_guest_frame_period_ms > 0 ? g_guest_frame_period_ms : 1000.0 / 59.94;
    const uint64_t interval = (uint64_t)std::clamp((long)std::lround(period), 8L, 33L);
    if (g_gl_active && gl_renderer_set_interpolation_suspended) gl_renderer_set_interpolation_suspended(1);
    const uint64_t now = s_ops->now_ms();
    if (s_hold_last_ms && now - s_hold_last_ms < interval) return;
    if (g_gl_active) {
        // A failed re-show leaves before the time is stamped, so the next call may try again at
        // once.
        if (!gl_renderer_present_hold_last()) return;
    } else if (g_vk_active || !present_sdl_held()) {
        return;
    }
    // Held pictures count as presents too, so the gaps measure how often the window was refreshed,
    // not how often a new frame came.
    if (s_ops->active()) record_gap(now);
    s_hold_last_ms = stamp(now);
}

void netplay_note_present(void) {
    if (!s_ops->active()) return;
    record_gap(s_ops->now_ms());
}

// Taking empties the list even when both pointers are null; with an empty list the outputs stay
// unwritten.
int netplay_present_gaps_take(uint32_t* p95_ms, uint32_t* max_ms) {
    const uint32_t n = s_present_gaps_n;
    s_present_gaps_n = 0;
    if (n == 0) return 0;
    uint32_t sorted[kGapCapacity];
    std::memcpy(sorted, s_present_gaps_ms, n * sizeof sorted[0]);
    std::sort(sorted, sorted + n);
    // The rank is 95% of n - 1, rounded down: 20 gaps give 1805 / 100 = 18, the second largest,
    // and a single gap gives 0.
    if (p95_ms) *p95_ms = sorted[(n * 95 - 95) / 100];
    if (max_ms) *max_ms = sorted[n - 1];
    return 1;
}

// Says yes at most once per 150 ms, and only with 25 or more left to catch up. A yes stamps the
// time, so asking uses up the turn: the caller should present when it gets 1.
int netplay_replay_catchup_should_live_present(uint32_t frontier_rem) {
    if (frontier_rem < 25) return 0;
    const uint64_t now = s_ops->now_ms();
    if (s_catchup_present_ms && now - s_catchup_present_ms < 150) return 0;
    s_catchup_present_ms = stamp(now);
    const uint32_t sim = s_ops->sim_tick();
    if (sim != s_log_sim) {
        std::printf("quenvar: rb catchup frontier_rem=%u sim=%u target=%u present=live\n", frontier_rem, sim,
                    s_ops->episode_target());
        std::fflush(stdout);
        s_log_sim = sim;
    }
    return 1;
}

void apply_netplay_local_viewport_aspect(bool netplay_on) {
    const int code = g_netplay_local_viewport_aspect;
    if (!netplay_on || g_netplay_local_viewport != 1 || code == 0) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, s_ops->local_port());
    switch (code) {
    case 1: fixed_aspect(16, 9); break;
    case 2: fixed_aspect(21, 9); break;
    // Cross-multiplied to stay exact: 42:18 passes with 378 = 378, while 2560:1080 gives 23040
    // against 22680 and becomes 16:9.
    case 4:
        // Only an exact 21:9 keeps the wide class; anything else settles on 16:9.
        if ((int64_t)g_video_aspect_num * 9 == (int64_t)g_video_aspect_den * 21) fixed_aspect(21, 9);
        else fixed_aspect(16, 9);
        break;
    case 3:
        fixed_aspect(16, 9);
        if (psx_mod_set_adaptive_display_aspect(21, 9))
            std::printf("quenvar: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n", 16,
                        9, 21u, 9u);
        break;
    default: break;
    }
    std::fflush(stdout);
}

int netplay_local_viewport_slot(void) { return split_view_applies() ? s_ops->local_port() : -1; }

int crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int rows) {
    if (!pixels || !width || rows <= 0 || *width < 2 || !split_view_applies()) return 0;
    // An odd width loses its middle column: 641 gives halves of 320, columns 0 to 319 for port 0
    // and 321 to 640 for port 1.
    const int w = *width, h = w / 2;
    const int first = s_ops->local_port() == 0 ? 0 : w - h;
    // Row r moves to r * h, never after its source at r * w + first: memmove keeps overlaps safe.
    for (int r = 0; r < rows; ++r)
        std::memmove(pixels + (size_t)r * h, pixels + (size_t)r * w + first, (size_t)h * sizeof(uint32_t));
    *width = h;
    return 1;
}

}  // extern "C"
