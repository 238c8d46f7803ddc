// The VBlank presenter. One call handles one guest frame in a fixed order: events and the pause stack,
// input, audio, accelerations, pacing to the guest's video standard, then the present. Headless runs
// sample input and pump audio but present and pace nothing.
#include "host/present/presenter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/fntrace.h"
#include "core/scheduler.h"
#include "debug/reports/fatal_halt.h"
#include "debug/recorders/present_shot.h"
#include "core/timing/video_timing.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "gpu/widescreen/widescreen.h"
#include "host/quality/dynres_host.h"
#include "host/present/pacing/frame_counter.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/pacing/gpu_timeline.h"
#include "host/input/input_mod_hooks.h"
#include "host/input/input_sampling.h"
#include "host/host_services.h"
#include "host/present/pacing/latency_ring.h"
#include "host/present/osd/osd.h"
#include "host/present/png_writer.h"
#include "host/present/post_load_probe.h"
#include "host/present/paths/path.h"
#include "host/present/pacing/present_smoothing.h"
#include "host/input/savestate_hotkeys.h"
#include "host/present/pacing/frame_report.h"
#include "host/input/controller_outputs.h"
#include "host/input/host_events.h"
#include "host/input/local_mouse.h"
#include "host/present/presenter_diag.h"
#include "host/present/presenter_accel.h"
#include "host/present/presenter_neighbours.h"
#include "host/sdl_compat.h"
#include "host/present/video_state.h"
#include "savestate/selfcheck.h"
#include "netplay/match/match_control.h"
#include "netplay/core/netplay_core.h"
#include "netplay/present/netplay_present.h"
#include "mod_system/services/presentation_setters.h"

namespace {

// Scripted runs: PSX_EXIT_AFTER_FRAMES ends the run after that VBlank; PSX_SHOT_FRAME with
// PSX_SHOT_PATH takes one screenshot through the presenter at that VBlank and writes the rasterizer's
// own display output beside it (".display.png") for comparison.
struct ScriptSwitches {
    // Set at the first reading; the environment is not consulted again.
    bool read = false;
    uint64_t exit_after_frames = 0;
    // 0 stands for "no shot asked", so frame 0 itself cannot be chosen.
    uint64_t shot_frame = 0;
    std::string shot_path;
    bool shot_taken = false;
};
ScriptSwitches s_script;

// Reads the switches on first use and hands out the shared record, so a later change to s_script
// shows through references already taken.
const ScriptSwitches& script_switches() {
    if (!s_script.read) {
        s_script.read = true;
        // Text that is not a number parses to 0, which leaves the switch off.
        if (const char* v = std::getenv("PSX_EXIT_AFTER_FRAMES")) s_script.exit_after_frames = std::strtoull(v, nullptr, 10);
        const char* f = std::getenv("PSX_SHOT_FRAME");
        const char* p = std::getenv("PSX_SHOT_PATH");
        // Frame and path are only taken together; an empty path counts as missing.
        if (f && p && p[0]) {
            s_script.shot_frame = std::strtoull(f, nullptr, 10);
            s_script.shot_path = p;
        }
    }
    return s_script;
}

// Reads the display pixel by pixel through the GPU core, independently of the present paths, and
// stores it as RGB. A file that cannot be opened is skipped without a message.
void write_display_reference(const std::string& path, const GpuDisplayInfo& info) {
    if (info.width <= 0 || info.height <= 0) return;
    std::vector<uint32_t> argb((size_t)info.width * info.height);
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) argb[(size_t)y * info.width + x] = gpu_display_pixel_argb(&info, x, y);
    std::vector<uint8_t> rgb(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        // Alpha is dropped and the bytes are reordered: 0xFF112233 becomes 0x11, 0x22, 0x33.
        rgb[i * 3] = (uint8_t)(argb[i] >> 16);
        rgb[i * 3 + 1] = (uint8_t)(argb[i] >> 8);
        rgb[i * 3 + 2] = (uint8_t)argb[i];
    }
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        png_write_rgb(f, rgb.data(), (uint32_t)info.width, (uint32_t)info.height);
        std::fclose(f);
    }
}

// True while the window already shows the blank of the current display-off stretch; the next
// picture clears it.
bool s_disabled_frame_presented = false;
// Makes the next present draw even if a blank is already up; the first blank or picture after it
// uses it up.
bool s_force_present_after_load = false;
// The render thread gets one start attempt per process, successful or not.
bool s_render_thread_tried = false;
uint64_t s_blank_frames = 0;
uint64_t s_presented_frames = 0;

// False means the VBlank body should leave at once; its callers there return 0.
bool drain_events() { return drain_host_events() != 0; }

// Whether host input may reach the game this frame; the mouse layer is told.
void local_mouse_frame() {
    PadLiveBlockers blockers{};
    psx_local_mouse_begin(sdl_window, local_mouse_live(&blockers));
}

// Holds the VBlank service, and with it the guest, until the pause depth falls to 0. An installed
// host_pause_loop takes over the waiting entirely.
void pause_loops() {
    if (psx_host_pause_depth() <= 0) return;
    // Force feedback and the mouse layer are quieted before blocking, since the per-frame code
    // that normally updates them does not run during a pause.
    psx_jogcon_ffb_stop_playing();
    psx_local_mouse_begin(sdl_window, 0);
    if (host_pause_loop) {
        host_pause_loop();
        return;
    }
    // A stop signal ends the pause: the run ends at the end of this VBlank service.
    while (psx_host_pause_depth() > 0 && !psx_stop_requested()) {
        // Events are still handled while paused, because otherwise no key press could end the
        // pause and the window would stop responding.
        if (!g_headless) drain_events();
        psx_host_sleep_ms(16);
    }
}

// Picks one source for the pads: replayed input, the real devices, or for headless runs the
// self-check's override or idle pads.
void sample_input() {
    mod_controller_source_begin_frame();
    // While the self-check replays a window, the pads get its recorded input instead.
    if (!psx_selfcheck_replay_input()) {
        // Pad bits are active low, so 0xFFFF means no button pressed.
        uint16_t mashed = 0xFFFF;
        if (!g_headless) {
            sample_pad_into_sio();
        } else if (psx_selfcheck_mash_override(&mashed)) {
            apply_input_override_to_sio(mashed);
        } else if (sio_set_pad_state_slot) {
            sio_set_pad_state_slot(0, 0xFFFF);
            sio_set_pad_state_slot(1, 0xFFFF);
        }
        // Runs after the source has written the pads; applied earlier, its effect would be
        // overwritten.
        env_pad_hold_apply();
    }
    // Called in both cases, replayed or sampled.
    psx_selfcheck_finish_frame(0);
}

// Euclid's method: for 1920 and 1080 the remainders run 840, 240, 120, 0, giving 120.
int gcd(int a, int b) {
    while (b) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Follows the window's shape: 4:3 for narrow windows, the window's own ratio for wider ones, up to
// an optional limit. The renderer and projection are only told when the ratio changes.
void adaptive_aspect() {
    if (!sdl_window || !g_ws_adaptive_view) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    if (w <= 0 || h <= 0) return;
    int num = 4, den = 3;
    // One pixel of slack keeps rounding from leaving 4:3: 641x480 compares 1920 with 1920 and
    // stays, 642x480 compares 1923 with 1920 and widens.
    if (3 * (w - 1) > 4 * h) {
        // Cross-multiplied in 64 bits to avoid division and overflow. With a limit of 21:9,
        // 3440x1440 gives 30960 against 30240 and is held at 21:9; a limit with a zero part is
        // ignored.
        if (g_ws_adaptive_max_num > 0 && g_ws_adaptive_max_den > 0 &&
            (long long)w * g_ws_adaptive_max_den >= (long long)h * g_ws_adaptive_max_num) {
            num = g_ws_adaptive_max_num, den = g_ws_adaptive_max_den;
        } else {
            // Reduced to lowest terms, so windows of the same shape compare equal below: 1920x1080
            // and 1280x720 both give 16:9.
            int g = gcd(w, h);
            if (g < 2) g = 1;
            num = w / g, den = h / g;
        }
    }
    if (num == g_video_aspect_num && den == g_video_aspect_den) return;
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    if (gl_renderer_set_display_aspect) gl_renderer_set_display_aspect(num, den);
    if (sdl_renderer) {
        const int s = g_video_scale > 0 ? g_video_scale : 1;
        // The height is fixed at 480 per scale step and the width follows, rounded down: 16:9 at
        // scale 2 gives 1706x960.
        g_logical_w = num * s * 480 / den;
        sdlc::set_logical_presentation(sdl_renderer, g_logical_w, s * 480);
    }
    if (refresh_widescreen_projection) refresh_widescreen_projection();
}

// Whether this VBlank's present will leave the window as it is: the display is off and its blank was
// already shown (present_frame then returns without drawing).
bool blank_held() {
    // Must stay in step with the early return for a disabled display in present_frame; if the two
    // differ, warming could run on a frame that does draw.
    if (!s_disabled_frame_presented || s_force_present_after_load) return false;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.disabled || info.width <= 0 || info.height <= 0;
}

// Shows one frame, or a blank when the display is off. Pictures try the wide OpenGL path, then the
// plain VRAM path, then the staged CPU path, and the first that succeeds ends the search.
void present_frame(PostLoadProbeScope& probe) {
    // Set before any return, so a held blank also counts as reached; VBlanks dropped by the body
    // do not.
    probe.reached = 1;
    // Once per VBlank the renderer draws what is pending and uploads what the CPU wrote to VRAM, so a
    // frame that shows nothing (a blank) still leaves the surface current.
    if (g_gl_active && gl_renderer_flush_cpu_uploads) gl_renderer_flush_cpu_uploads();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    depth24_cutover_tick(info.depth24);
    // In 24-bit mode the frame height replaces the display height when it is known.
    const int h = (info.depth24 && info.frame_height) ? info.frame_height : info.height;
    if (info.disabled || info.width <= 0 || info.height <= 0) {
        // Smoothing must not carry on across a gap in the picture.
        smooth_60_reset();
        // Recorded before the return below, so held blanks leave a ring entry too.
        present_ring_commit(PRESENT_KIND_NONE, (uint16_t)info.width, (uint16_t)h, 0);
        // The blank is drawn once per display-off stretch, unless a load forces another.
        if (s_disabled_frame_presented && !s_force_present_after_load) return;
        s_disabled_frame_presented = true;
        s_force_present_after_load = false;
        // Counts blanks drawn, not VBlanks spent without a display.
        ++s_blank_frames;
        if (g_gl_active && gl_renderer_present_blank) gl_renderer_present_blank();
        else present_sdl_blank();
        return;
    }
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    const ScriptSwitches& sw = script_switches();
    // Tested only past the display-off return, and on the exact frame, so a blank at that VBlank
    // gives no shot.
    if (sw.shot_frame != 0 && s_frame_count == sw.shot_frame) {
        s_script.shot_taken = true;
        // OpenGL may hold newer pixels; a render thread also shows the frames it still has queued first,
        // so that the shot is this frame's.
        if (g_gl_active && gl_renderer_sync_cpu) gl_renderer_sync_cpu();
        // Requested before the present paths below run, since the shot is taken through this
        // frame's present.
        present_shot_request(sw.shot_path.c_str());
        write_display_reference(sw.shot_path + ".display.png", info);
    }
    const bool native43 = info.depth24 || g_ws_engaged;
    // Suspended for frames held at 4:3 and while the video decoder was recently active.
    if (g_gl_active && gl_renderer_set_interpolation_suspended)
        gl_renderer_set_interpolation_suspended(native43 || (mdec_recently_active && mdec_recently_active(2)));
    // Native-wide: the backend draws a surface wider than the display by the revealed strips.
    const bool wide = !info.depth24 && !native43 && ws_native_wide_active() && gr_wide_supported();
    const int present_width = wide ? info.width + ws_nw_extra() : info.width;
    // The larger of the two scales sizes the staging buffer, limited to 1 to 4.
    const int s = std::clamp(std::max(gr_scale(), (int)g_video_scale), 1, 4);
    // Counted in pixels at full scale: 320x240 at scale 2 needs 307200. The taller of the two
    // heights is used, because h may be the frame height rather than the display height.
    const uint64_t need = (uint64_t)present_width * (uint64_t)std::max(h, info.height) * (uint64_t)(s * s);
    // If the buffer cannot grow, this frame's present is dropped and the window keeps what it
    // shows.
    if (!ensure_sdl_pixel_buf_capacity(need)) return;
    const bool pillarbox = g_ws_engaged ? false : (g_ws_native_wide != 0);
    PresentRingRecord* rec = present_ring_commit(native43 ? PRESENT_KIND_NATIVE43 : wide ? PRESENT_KIND_WIDE : PRESENT_KIND_PLAIN,
                                                 (uint16_t)info.width, (uint16_t)h, (uint16_t)present_width);
    // A false result from the wide call falls through to the staged path, because the next test
    // excludes wide frames.
    if (g_gl_active && !g_gl_fbo_present && wide && gl_renderer_present_wide_fbo &&
        gl_renderer_present_wide_fbo(info.x, info.y, info.height, g_video_aa)) {
        // The origin is packed with y in the high half and x in the low half: x 320, y 240 gives
        // 0x00F00140.
        gpu_timeline_note(GPU_TL_PRESENT, 2, (info.y << 16) | (info.x & 0xFFFF));
        ++s_presented_frames;
        return;
    }
    if (g_gl_active && !g_gl_fbo_present && !wide && gl_renderer_present_vram) {
        gl_renderer_present_vram(info.x, info.y, info.width, info.height, g_video_aa, native43 || pillarbox);
        gpu_timeline_note(GPU_TL_PRESENT, 2, (info.y << 16) | (info.x & 0xFFFF));
        ++s_presented_frames;
        netplay_note_present();
        return;
    }
    // The fallback for SDL rendering, FBO presents and refused wide frames. It can fail, so the
    // frame counts as presented only on success.
    if (present_cpu_staged(&info, h, wide, present_width, native43, pillarbox, rec)) {
        ++s_presented_frames;
        netplay_note_present();
    }
}

}  // namespace

extern "C" {

// A ring of 512 samples, one per 128 frames, reaching back 65536 frames before the oldest is
// overwritten.
StackProfRecord g_stack_prof[STACK_PROF_RECORDS];
// Counts samples ever written and is not wrapped itself; the slot is this value modulo 512.
uint64_t g_stack_prof_seq = 0;
uint32_t g_stack_frame_now = 0;

uint32_t s_presentation_fast_forward = 0;
// Running total in performance-counter ticks, not milliseconds.
uint64_t g_frame_report_wait_ticks = 0;

uint32_t psx_presentation_fast_forward(void) { return s_presentation_fast_forward; }

// Explains a missing shot by the first reason that fits: a headless run, a run that ended too
// early, or a display that was off.
void presenter_report_missed_shot(void) {
    const ScriptSwitches& sw = script_switches();
    if (sw.shot_frame == 0 || sw.shot_taken) return;
    if (g_headless)
        std::fprintf(stderr, "quenvar: PSX_SHOT_FRAME=%llu: a headless run takes no screenshot; none was written to %s\n",
                     (unsigned long long)sw.shot_frame, sw.shot_path.c_str());
    else if (s_frame_count < sw.shot_frame)
        std::fprintf(stderr, "quenvar: PSX_SHOT_FRAME=%llu is past the run's end (%llu frames); no screenshot was written to %s\n",
                     (unsigned long long)sw.shot_frame, (unsigned long long)s_frame_count, sw.shot_path.c_str());
    else
        std::fprintf(stderr, "quenvar: PSX_SHOT_FRAME=%llu fell on a frame with the display off; no screenshot was written to %s\n",
                     (unsigned long long)sw.shot_frame, sw.shot_path.c_str());
}

// The order matters: events and pauses come before input, the boost and video-skip decisions
// before the audio gate that uses them, and pacing before the present. A return value with bit 32
// set marks a skipped present.
uint64_t sdl_vblank_present_body(void) {
    psx_scheduler_top_level_resume_clear();
    // The frame that just ended goes to the diagnostics' recorder, which advances the counter when it
    // records; either way the VBlank counts once.
    const uint64_t ended = s_frame_count;
    if (psx_frame_record_hook) psx_frame_record_hook();
    if (s_frame_count == ended) ++s_frame_count;
    // Closes the timing on every return path. It is declared before the probe, so it is destroyed
    // after it and the measured time includes the probe's printing.
    struct PerfScope {
        PerfScope() { runtime_perf_body_begin(); }
        ~PerfScope() { runtime_perf_body_end(); }
    } perf_scope;
    PostLoadProbeScope probe;
    frame_report_tick(s_frame_count);
    runtime_perf_tick(s_frame_count);
    // The mask works because 128 is a power of two: frames 128, 256 and so on pass.
    if ((s_frame_count & (STACK_PROF_EVERY - 1)) == 0)
        g_stack_prof[g_stack_prof_seq++ % STACK_PROF_RECORDS] = StackProfRecord{(uint32_t)s_frame_count, 0};
    g_stack_frame_now = (uint32_t)s_frame_count;
    local_mouse_frame();
    update_p1_claimed_buttons();
    if (!g_headless) {
        local_mouse_frame();
        // Leaves before input, audio and present; the result carries neither the netplay flag nor
        // the skipped bit.
        if (!drain_events()) return 0;
        if (host_pause_service) host_pause_service();
        QuenvarV4::host_savestate_frame_step();
        host_gamepad_toggles();
    }
    // Follows event handling, so a pause requested by an event of this frame takes hold before the
    // game gets more input.
    pause_loops();
    // Sampled once and used for the rest of this VBlank, so the steps below agree even if a match
    // starts or ends meanwhile.
    const uint64_t netplay = psx_netplay_active() ? 1 : 0;
    if (!netplay) sample_input();
    update_controller_rumble();
    latency_ring_frame_begin();
    // Frames the self-check re-simulates were already counted, heard and paced once.
    const bool resim = psx_selfcheck_resim_active() != 0;
    if (!netplay && !resim && cdrom_savestate_boost_vblank) cdrom_savestate_boost_vblank();
    const bool boost = loading_boost_vblank() != 0;
    probe.turbo = boost ? 1 : 0;
    // The conditions short-circuit, so fmv_skip_vblank is not called with the option off, in
    // netplay or during re-simulation.
    const bool fmv_skip = g_auto_skip_fmv && !netplay && !resim && fmv_skip_vblank();
    if (!netplay && !resim) audio_gate_vblank(boost, fmv_skip);
    mod_run_frame_hooks();
    if (overlay_code_store_frame) overlay_code_store_frame();
    s_presentation_fast_forward = (fmv_skip || boost) ? 1 : 0;
    adaptive_aspect();
    // Widescreen waits at 4:3 until the game proper runs; then the projection is applied afresh.
    if (g_ws_engaged && fntrace_is_game_started()) {
        g_ws_engaged = 0;
        g_ws_projection_mode = -1;
    }
    if (!g_ws_engaged && refresh_widescreen_projection) refresh_widescreen_projection();
    // Headless runs stop here, after input, audio and hooks, and before anything that needs a
    // display. With netplay active the result is 0x100000001.
    if (g_headless) return netplay | PRESENT_RESULT_SKIPPED;
    refresh_host_display_cadence(0, 0);
    const int fast_forward = host_fast_forward_step();
    if (fast_forward == FAST_FORWARD_SKIP) return netplay | PRESENT_RESULT_SKIPPED;
    // Each divider is asked only while its mode is on, and a true answer drops this present to
    // spare its cost.
    if (boost && loading_boost_present_divider()) return netplay | PRESENT_RESULT_SKIPPED;
    if (fmv_skip && fmv_skip_present_divider()) return netplay | PRESENT_RESULT_SKIPPED;
    if (!netplay && !resim) {
        // Fast-forward and loading boost run unpaced, as sleeping here would cancel their
        // speed-up.
        if (fast_forward == FAST_FORWARD_OFF && !boost && present_should_wall_pace()) {
            // The window shows nothing new while the display is off and its blank is shown: the renderer
            // compiles a draw state its next scene will use, in time the pacer would otherwise sleep. Only
            // on schedule: the frames after a long compile catch the deadline up before the next one.
            if (g_gl_active && gl_renderer_warm_next_state && s_frame_pacer != 0 &&
                frame_pacer_counter() < s_frame_pacer && blank_held()) {
                // Warming is timed apart from the pacer, so the reports do not mistake it for idle
                // waiting.
                const uint64_t w0 = frame_pacer_counter();
                gl_renderer_warm_next_state(g_video_aa);
                runtime_perf_add_warm(frame_pacer_counter() - w0);
            }
            const uint64_t t0 = frame_pacer_counter();
            // The deadline is passed by address so that it carries over between frames; 0 means
            // none is set.
            frame_pacer_wait(&s_frame_pacer, g_frame_period_ms);
            const uint64_t waited = frame_pacer_counter() - t0;
            g_frame_report_wait_ticks += waited;
            runtime_perf_add_pacer(waited);
            if (g_dynres.enabled) dynres_note_pacer_wait(waited);
        }
        latency_ring_mark(1);
        // Samples input again after the wait, so the game sees presses made while the pacer slept.
        // It is left out while the self-check has input locked, where a fresh sample would replace
        // the controlled one.
        if (g_low_latency_input && !psx_selfcheck_input_locked()) {
            sdlc::update_gamepads();
            if (psx_local_mouse_installed()) {
                // The mouse layer must see this frame's events before the pad is sampled again.
                local_mouse_frame();
                if (!drain_events()) return 0;
                if (host_pause_service) host_pause_service();
                // The second event drain can also open a pause, so it is served here before
                // sampling.
                pause_loops();
                local_mouse_frame();
            } else {
                SDL_PumpEvents();
            }
            sample_pad_into_sio();
            // The new sample has just overwritten the pads, so the held buttons must be applied
            // again.
            env_pad_hold_apply();
            latency_ring_restamp_input();
        }
    }
    // A held frame returns without the skipped bit and without marking the probe as reached.
    if (gpu_depth24_present_hold_tick()) return netplay;
    const uint64_t present0 = frame_pacer_counter();
    present_frame(probe);
    runtime_perf_add_present(frame_pacer_counter() - present0);
    return netplay;
}

// The GPU core's VBlank entry point: runs the body, then the steps due however the body returned,
// such as stop requests and the render thread's frame boundary.
void sdl_vblank_present(void) {
    // Comes before the body so that this frame is already paced to the current video standard.
    sync_guest_cadence_to_video_standard();
    const uint64_t result = sdl_vblank_present_body();
    netplay_barrier_admit(0);  // returns at once unless a netplay match runs
    const ScriptSwitches& sw = script_switches();
    // Only a request: the rest of this function still runs, and the test holds again on later
    // VBlanks.
    if (sw.exit_after_frames != 0 && s_frame_count >= sw.exit_after_frames) psx_request_return_to_lobby();
    if (psx_stop_requested()) psx_request_return_to_lobby();
    if (g_render_thread) {
        // Waits for the first VBlank with the option on, and a refused start is not retried.
        if (!s_render_thread_tried) {
            s_render_thread_tried = true;
            if (gl_renderer_set_present_thread) gl_renderer_set_present_thread(g_present_thread, g_present_thread_slots);
            if (g_gl_active && gr_backend() == GR_KIND_OPENGL && gl_renderer_render_thread_start &&
                gl_renderer_render_thread_start(g_render_thread_frames)) {
                std::printf("quenvar: render thread on (OpenGL, %d frame(s) in flight)\n", g_render_thread_frames);
                // Enabled only after the thread has started, with the method chosen before
                // generation is switched on.
                if (g_frame_generation) {
                    if (gl_renderer_set_frame_generation_method)
                        gl_renderer_set_frame_generation_method(g_frame_generation_method);
                    if (gl_renderer_set_frame_generation) gl_renderer_set_frame_generation(1);
                    std::printf("quenvar: Smooth motion (frame generation) on (render thread, from surplus only)\n");
                }
            } else {
                std::printf(
                    "quenvar: render thread requested but not started (needs the OpenGL backend without netplay, "
                    "frame interpolation or a 24-bit display)\n");
                if (g_frame_generation) std::printf("quenvar: Smooth motion (frame generation) needs the render thread; off\n");
            }
            std::fflush(stdout);
        }
        if (g_frame_generation && gl_renderer_frame_gen_configure) {
            // Vsync mode 2 uses the maximum refresh rate when it is known, otherwise the current
            // rate.
            const double display = (g_video_vsync == 2 && g_host_refresh_max_hz > 0) ? g_host_refresh_max_hz : g_host_refresh_hz;
            // Repeated every VBlank because both rates can change during a run. A period of 16.683
            // ms becomes about 59.94 Hz, and an unknown period is passed as 0.
            gl_renderer_frame_gen_configure(display, g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0);
        }
        if (gl_renderer_render_thread_frame_boundary) gl_renderer_render_thread_frame_boundary();
    }
    psx_selfcheck_flush_load();
    if (g_dynres.enabled && g_gl_active) dynres_vblank_sample();
    (void)result;
}

// Drops what belonged to the timeline before the load. The two flags work together: one forgets
// the blank on screen, the other forces the next draw.
void presenter_on_state_loaded(void) {
    s_disabled_frame_presented = false;
    s_force_present_after_load = true;
    smooth_60_reset();
    // The old deadline has no meaning for the loaded state; 0 also keeps the warm-up from running
    // on the next paced frame.
    s_frame_pacer = 0;
    frame_report_on_state_loaded();
    // Starts from the loaded display's depth, whereas a session reset starts from 0.
    depth24_cutover_reset(gpu_display_is_depth24());
    post_load_probe_arm();
}

// Touches neither pacing nor smoothing, unlike a full state load, so replaying a snapshot does not
// disturb the frame rhythm.
void presenter_force_present_after_load(void) {
    s_disabled_frame_presented = false;
    s_force_present_after_load = true;
}

uint64_t presenter_blank_frames(void) { return s_blank_frames; }

// Does not force a present. The frame totals, the script switches and the render-thread attempt
// are kept, as they belong to the process rather than the session.
void presenter_reset_session_state(void) {
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    smooth_60_reset();
    s_frame_pacer = 0;
    depth24_cutover_reset(0);
}

uint64_t presenter_presented_frames(void) { return s_presented_frames; }

}  // extern "C"
