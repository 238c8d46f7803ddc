// Temporal frame blending: each guest frame the presenter shows is captured into a two-texture
// history, and one source interval of blended frames between the previous and the current capture
// is presented over the performance counter. While it is on it owns the present cadence.
#include "render_gl/passes/interp.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/timing/video_timing.h"
#include "render_gl/gl_host_hooks.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/interp_schedule.h"
#include "render_gl/passes/gen.h"
#include "render_gl/passes/openxr.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"
#include "render_gl/post/post_fx.h"

namespace glr {
namespace {

// Turns captured guest frames into timed window presents, with all state in the single InterpState
// S. interp_capture decides whether a frame is new, blits it into the history texture that isn't
// current and swaps the roles of cur and prev. interp_present_source_interval then starts the
// schedule, waits for each present time and shows either a render-pass generation or the pair.
// Capture has to come first, because it sets the phases, sizes and textures that the interval
// reads. A change of rates, source, suspension or OpenXR session calls forget(), after which
// blending restarts from a single capture.
struct InterpState {
    int enabled, suspended, source, blend_mode, hold, diag;
    double host_hz, target_hz, source_hz;
    GLuint tex[2], fbo;
    int valid, cur, prev;
    int cap_w, cap_h, src_w, src_h, path, force_4_3, linear;
    int last_ox, last_oy;
    float phase_a, phase_b;
    int xr_seen;
    int build_mask;  // the next blended present rebuilds the post chain's mask from the noted surface
    FrameInterpolationSchedule sched;
    FrameFlipTracker flip;
    uint64_t captures, duplicates, presents;
    // cadence diagnostics
    uint64_t diag_t0, diag_captures, diag_presents;
};

// The values follow the field order of InterpState, so a field added in the middle shifts those
// after it. The path starts at -1, which is neither surface, and the phases span the whole
// interval, 0 to 1.
InterpState S{0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0}, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, -1, -1, 0.0f, 1.0f, 0, 0, {}, {0, 1, 0},
              0, 0, 0, 0, 0, 0};

// The locations belong to the program named in prog; lookup_uniforms replaces both together.
struct InterpUniforms {
    GLuint prog;
    GLint uv_rect, prev, curr, alpha, mode, gamma, scanline, strength, lines, scale;
};
InterpUniforms s_u{};

int xr_session_active(void) { return psx_openxr_session_active(); }

// Drops the history but keeps the texture names and the settings. The zeroed sizes make the next
// stored capture count as a change, and that is where the old textures are deleted and new ones
// made.
void forget(void) {
    S.valid = 0;
    S.cap_w = S.cap_h = S.src_w = S.src_h = 0;
    S.path = -1;
    frame_interpolation_schedule_reset(&S.sched);
    frame_flip_tracker_reset(&S.flip);
    S.last_ox = S.last_oy = -1;
    S.phase_a = 0.0f;
    S.phase_b = 1.0f;
}

// Forgets the state when the OpenXR session came or went since the last look; true when it did.
bool xr_changed(void) {
    const int now = xr_session_active();
    if (now == S.xr_seen) return false;
    S.xr_seen = now;
    forget();
    return true;
}

bool diag_env(void) {
    const char* v = std::getenv("PSX_GL_INTERP_DIAG");
    return v && v[0] && v[0] != '0';
}

// Asks GL again when the program's name differs from the cached one, so the string lookups aren't
// repeated at each present. The initialiser has to keep the field order of InterpUniforms.
void lookup_uniforms(void) {
    if (s_u.prog == s_interp_prog) return;
    const GLuint p = s_interp_prog;
    s_u = InterpUniforms{p,
                         p_glGetUniformLocation(p, "u_uv_rect"),
                         p_glGetUniformLocation(p, "u_prev"),
                         p_glGetUniformLocation(p, "u_curr"),
                         p_glGetUniformLocation(p, "u_alpha"),
                         p_glGetUniformLocation(p, "u_blend_mode"),
                         p_glGetUniformLocation(p, "u_gamma"),
                         p_glGetUniformLocation(p, "u_scanline"),
                         p_glGetUniformLocation(p, "u_scanline_strength"),
                         p_glGetUniformLocation(p, "u_scanline_lines"),
                         p_glGetUniformLocation(p, "u_scanline_scale")};
}

PictureRect fitted(int W, int H, int force_4_3) {
    return picture_fit(W, H, force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den, s_integer_scale);
}

// New textures have no defined content, so the caller sets S.valid to 0 along with this call. The
// framebuffer object is made once and outlives a resize, as each capture attaches its own target
// texture.
void reallocate_history(int w, int h) {
    for (GLuint& t : S.tex) {
        if (t) glDeleteTextures(1, &t);
        t = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    }
    if (!S.fbo) p_glGenFramebuffers(1, &S.fbo);
}

// Sleeps while far from the target, spins the last stretch.
void wait_until(uint64_t target) {
    const uint64_t f = SDL_GetPerformanceFrequency();
    const uint64_t begun = SDL_GetPerformanceCounter();
    for (;;) {
        const uint64_t now = SDL_GetPerformanceCounter();
        // A target already past returns in the first round, so a late present isn't delayed
        // further. A zero frequency returns too, before the division below.
        if (now >= target || f == 0) {
            // The planner of render passes spends what the presenter waited.
            if (now > begun) pass_ledger_idle(double(now - begun));
            return;
        }
        const uint64_t us = (target - now) * 1000000ull / f;
        // Waking 200 microseconds early leaves room for a sleep that overruns: with 1000 left it
        // sleeps 800 and looks again, and from 300 down it spins.
        if (us > 300) psx_host_sleep_micros((uint32_t)(us - 200));
    }
}

void diag_tick(void) {
    if (!S.diag) return;
    const uint64_t now = SDL_GetPerformanceCounter(), f = SDL_GetPerformanceFrequency();
    // The first call sets the baseline. Later ones print once 5 seconds have passed, so 300
    // captures in 5 seconds show as 60.00.
    if (!S.diag_t0) {
        S.diag_t0 = now;
        S.diag_captures = S.captures;
        S.diag_presents = S.presents;
        return;
    }
    if (f == 0 || now - S.diag_t0 < 5 * f) return;
    const double secs = (double)(now - S.diag_t0) / (double)f;
    std::printf("quenvar: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                (double)(S.captures - S.diag_captures) / secs, (double)(S.presents - S.diag_presents) / secs);
    S.diag_t0 = now;
    S.diag_captures = S.captures;
    S.diag_presents = S.presents;
}

}  // namespace

bool interp_enabled(void) { return S.enabled != 0; }

// The result is 1 for a duplicate frame too, although the textures then stay as they are.
int interp_capture(unsigned framebuffer, int x, int y, int width, int height, int linear, int force_4_3, int path,
                   int origin_x, int origin_y, int dirty) {
    if (!S.enabled) return 0;
    // Runs ahead of the refusals below, so that a session's start or end resets the history even
    // when this frame isn't captured.
    xr_changed();
    if (width <= 0 || height <= 0 || framebuffer == 0 || xr_session_active() || S.suspended) return 0;
    // The VRAM surface holds VRAM pixels at its own scale; window tiles and wide surfaces at the output's.
    const int surface_scale = framebuffer == s_hr_fbo ? s_hr_scale : s_out_scale;
    const int scale = surface_scale > 0 ? surface_scale : 1;
    const int src_w = width * scale, src_h = height * scale;
    int cap_w = src_w, cap_h = src_h;
    if (s_hiw) {
        // Window tiles serve large scales: keep no more than the window shows.
        int W = 0, H = 0;
        window_size(&W, &H);
        const PictureRect pic = fitted(W, H, force_4_3);
        // Areas are compared in 64 bits. A 320x240 frame at scale 8 is 2560x1920; with a picture
        // of 1440x1080 in the window, the capture shrinks to 1440x1080.
        if (pic.w > 0 && pic.h > 0 && (int64_t)pic.w * pic.h < (int64_t)cap_w * cap_h) cap_w = pic.w, cap_h = pic.h;
    }
    // The filter isn't compared, because it is set again at each present. The source size counts
    // even when the capped capture size stays the same, since the scanlines are derived from it.
    const int changed = cap_w != S.cap_w || cap_h != S.cap_h || src_w != S.src_w || src_h != S.src_h ||
                        path != S.path || (force_4_3 != 0) != (S.force_4_3 != 0);
    if (S.source == 1) {
        const int fresh = frame_flip_is_new_frame(changed, S.valid == 0, dirty, origin_x, origin_y, S.last_ox, S.last_oy);
        // The origin is noted for duplicates as well, so each frame is compared with the one just
        // before it and not with the last stored capture.
        S.last_ox = origin_x;
        S.last_oy = origin_y;
        frame_flip_tracker_vblank(&S.flip, fresh, &S.phase_a, &S.phase_b);
        if (!fresh) {
            ++S.duplicates;
            return 1;  // the interval goes on over the pair it has, at the advanced phases
        }
    } else {
        // When each VBlank is a source frame, the interval runs over the full pair.
        S.phase_a = 0.0f;
        S.phase_b = 1.0f;
    }
    if (changed) {
        S.valid = 0;
        S.cap_w = cap_w, S.cap_h = cap_h, S.src_w = src_w, S.src_h = src_h;
        reallocate_history(cap_w, cap_h);
        S.cur = S.prev = 0;
    }
    // The first capture goes to texture 0, later ones to the texture that isn't current: with cur
    // at 1 it writes 0. The current capture survives this way and becomes the previous one.
    const int into = S.valid == 0 ? 0 : 1 - S.cur;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, S.fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, S.tex[into], 0);
    // The scissor test would clip the blit to whatever rectangle was last set.
    glDisable(GL_SCISSOR_TEST);
    const int sx = x * scale, sy = y * scale;
    // Equal sizes copy pixel for pixel, so linear filtering matters just when the capture was
    // reduced to the picture's size.
    p_glBlitFramebuffer(sx, sy, sx + src_w, sy + src_h, 0, 0, cap_w, cap_h, GL_COLOR_BUFFER_BIT,
                        (cap_w == src_w && cap_h == src_h) || !linear ? GL_NEAREST : GL_LINEAR);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (S.valid == 0) {
        // With one capture both indices name the same texture, so a pair present blends the frame
        // with itself instead of with undefined content.
        S.cur = S.prev = into;
        S.valid = 1;
    } else {
        S.prev = S.cur;
        S.cur = into;
        S.valid = 2;
    }
    S.linear = linear;
    S.force_4_3 = force_4_3;
    S.path = path;
    S.build_mask = 1;
    ++S.captures;
    if (S.source == 1) pass_gen_on_new_frame(origin_x, origin_y, path, cap_w, cap_h);
    return 1;
}

// Draws the two given textures, which need not be the history's own, with the filter, aspect and
// source size noted at the last capture. On 0 nothing was drawn or swapped.
int interp_present_pair(unsigned previous_texture, unsigned current_texture, int blend_mode, float weight) {
    if (!s_ctx || !S.enabled || xr_session_active()) return 0;
    // The first look after a session has ended forgets the history, so this present is refused and
    // blending waits for a new capture.
    if (xr_changed() || S.suspended || S.valid == 0 || !s_interp_prog) return 0;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    int W = 0, H = 0;
    window_size(&W, &H);
    const PictureRect pic = fitted(W, H, S.force_4_3);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, W, H);
    // Clearing is needed when the picture leaves part of the window uncovered; otherwise the draw
    // below covers it all.
    if (!(pic.x == 0 && pic.y == 0 && pic.w == W && pic.h == H)) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    present_bezel(W, H, pic.x, pic.y, pic.w, pic.h);
    lookup_uniforms();
    glViewport(pic.x, pic.y, pic.w, pic.h);
    // Set on the textures at each present, because a change of S.linear alone doesn't rebuild
    // them.
    const GLint filter = S.linear ? GL_LINEAR : GL_NEAREST;
    const GLuint texs[2] = {previous_texture, current_texture};
    for (int unit = 0; unit < 2; ++unit) {
        p_glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, texs[unit]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    p_glUseProgram(s_interp_prog);
    p_glUniform1i(s_u.prev, 0);
    p_glUniform1i(s_u.curr, 1);
    p_glUniform1f(s_u.alpha, weight);
    p_glUniform1i(s_u.mode, blend_mode);
    p_glUniform1f(s_u.gamma, s_present_gamma);
    p_glUniform4f(s_u.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    const int scan = S.src_h > 0 && s_scanline_on && pic.h > 0;
    if (s_u.scanline >= 0) p_glUniform1i(s_u.scanline, scan);
    if (scan) {
        p_glUniform1f(s_u.strength, s_scanline_strength);
        // The shader gets the rows of the captured surface and the window pixels per row: 480 rows
        // shown 1080 pixels high give a scale of 2.25.
        p_glUniform1f(s_u.lines, (float)S.src_h);
        p_glUniform1f(s_u.scale, (float)pic.h / (float)S.src_h);
    }
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    // The loop above left unit 1 active, so this unbinds unit 1 first and then unit 0, which stays
    // active for code that binds without choosing a unit.
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Blended presents would never build the mask, which only real presents do, and bloom would stay
    // dark while blending is on: the first one after a capture builds it from the captured surface.
    if (postfx_wanted()) postfx_present(S.build_mask, 1, pic.x, pic.y, pic.w, pic.h);
    S.build_mask = 0;
    present_swap_tail(4, 0, 0, S.src_w, S.src_h, pic);
    ++S.presents;
    // The cost includes post-processing and present_swap_tail, so a wait inside them counts too.
    pass_ledger_present(double(SDL_GetPerformanceCounter() - t0));
    return 1;
}

// Blocks the calling thread for the whole interval: it waits for each scheduled present and then
// for the interval's end. If the schedule doesn't begin, it returns at once with nothing shown.
void interp_present_source_interval(void) {
    const uint64_t f = SDL_GetPerformanceFrequency();
    if (!frame_interpolation_schedule_begin_phase(&S.sched, SDL_GetPerformanceCounter(), f, S.source_hz, S.target_hz,
                                                  S.phase_a, S.phase_b))
        return;
    // Has to follow the start of the schedule, because the generation is given the new interval's
    // start and length.
    pass_gen_interval_begins(S.sched.interval_start, S.sched.interval_end - S.sched.interval_start,
                             S.valid ? S.tex[S.cur] : 0, S.cap_w, S.cap_h);
    uint64_t at = 0;
    float phase = 0.0f;
    // The counter is read anew in each round, so the schedule sees how long the previous present
    // took.
    while (frame_interpolation_schedule_next(&S.sched, SDL_GetPerformanceCounter(), &at, &phase)) {
        wait_until(at);
        latency_ring_mark(1);
        // A generation of render passes shows a real image at this moment; else the pair is blended.
        if (S.hold && pass_gen_present(double(at), S.path, S.cap_w, S.cap_h, S.hold, S.blend_mode)) continue;
        // Hold passes the same weight at each present instead of the moving phase, so the pair's
        // picture stays still through the interval.
        const float weight = S.hold ? 1.0f : phase;
        interp_present_pair(S.tex[S.prev], S.tex[S.cur], S.blend_mode, weight);
    }
    wait_until(frame_interpolation_schedule_end(&S.sched));
    diag_tick();
}

// Without a valid capture both names are 0, even though S.tex may still hold textures that
// forget() kept.
void interp_history(unsigned* previous, unsigned* current) {
    if (previous) *previous = S.valid ? S.tex[S.prev] : 0;
    if (current) *current = S.valid ? S.tex[S.cur] : 0;
}

void interp_pass_facts(InterpPassFacts* out) {
    if (!out) return;
    *out = InterpPassFacts{S.enabled, S.suspended, S.source, S.valid, S.hold, S.cap_w, S.cap_h, S.path, S.source_hz};
}

void interp_schedule_facts(double* next_present, double* present_interval, double* source_end) {
    if (next_present) *next_present = S.sched.next_present;
    if (present_interval) *present_interval = S.sched.present_interval;
    if (source_end) *source_end = S.sched.source_end;
}

// A time is consumed after its present succeeded, so a refusal ends the loop with that time still
// unconsumed. Unlike the interval loop, this one doesn't wait and doesn't fall back to the pair.
int interp_service_due_presents(void) {
    if (!S.enabled || !S.hold || S.valid == 0) return 0;
    // One guest frame in counter ticks: a 10 MHz counter and 60 frames/s give about 166667. A rate
    // of 0 adds nothing to the limit.
    const double source = S.source_hz > 0 ? double(SDL_GetPerformanceFrequency()) / S.source_hz : 0.0;
    const uint64_t limit = uint64_t(S.sched.interval_end + source);
    int shown = 0;
    uint64_t at = 0;
    while (frame_interpolation_schedule_due(&S.sched, SDL_GetPerformanceCounter(), &at, limit)) {
        latency_ring_mark(2);
        const bool ok = pass_gen_present(double(at), S.path, S.cap_w, S.cap_h, S.hold, S.blend_mode);
        latency_ring_mark(3);
        if (!ok) break;
        frame_interpolation_schedule_consume(&S.sched);
        ++shown;
    }
    return shown;
}

// The names are dropped without being deleted, since they died with the context. The uniform cache
// has to go as well: a new context can hand out the same program number with other locations.
void interp_forget_gl(void) {
    pass_gen_forget_gl();
    S.tex[0] = S.tex[1] = S.fbo = 0;
    s_u = InterpUniforms{};
    forget();
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_set_interpolation(int enable, int blend, double host_hz, int present_hz, double guest_hz) {
    rth_guard("set_interpolation");
    S.diag = diag_env() ? 1 : 0;
    double target = present_hz > 0 ? (double)present_hz : host_hz;
    // Raising the target to the guest's rate gives at least as many presents as guest frames: a 60
    // Hz guest on a 50 Hz host gets 60.
    if (target < guest_hz) target = guest_hz;
    const bool on = enable != 0 && std::isfinite(guest_hz) && std::isfinite(target) && guest_hz >= 1.0 &&
                    guest_hz <= 1000.0 && guest_hz <= target && target <= 1000.0;
    // Rates are stored as 0 while off, so repeated calls that leave blending off compare equal.
    // Calling again with the same rates keeps the history, and so does a new blend mode alone.
    const double g = on ? guest_hz : 0.0, t = on ? target : 0.0;
    if ((on ? 1 : 0) != S.enabled || g != S.source_hz || t != S.target_hz) forget();
    S.enabled = on ? 1 : 0;
    S.host_hz = host_hz;
    S.source_hz = g;
    S.target_hz = t;
    S.blend_mode = blend == 1;
    S.hold = blend == 2;
    if (on)
        std::printf("quenvar: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the render "
                    "thread (%s; no motion vectors)\n",
                    t, g,
                    S.hold ? "hold, in-between frames from render passes"
                    : S.blend_mode ? "change-adaptive blend"
                                   : "linear blend");
    else
        std::printf("quenvar: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
}

// Switches the mode without forget(), so the captures stay and later presents use the new mode.
void gl_renderer_set_interpolation_blend(int blend) {
    rth_guard("set_interpolation_blend");
    S.blend_mode = blend == 1;
    S.hold = blend == 2;
}

// In record mode S isn't touched here; the request is recorded as a word instead. Otherwise a real
// change resets the history, so that the first pair after a pause doesn't reach across it.
void gl_renderer_set_interpolation_suspended(int suspended) {
    if (rth_record_mode()) {
        rth_record_word(RTH_INTERP_SUSPENDED, suspended ? 1 : 0);
        return;
    }
    const int v = suspended ? 1 : 0;
    if (v != S.suspended) forget();
    S.suspended = v;
}

void gl_renderer_set_interpolation_source(int source) {
    rth_guard("set_interpolation_source");
    const int v = source == 1 ? 1 : 0;
    // Flip tracking and phases of one source don't fit the other, so a switch starts over; setting
    // the same source again keeps the history.
    if (v != S.source) forget();
    S.source = v;
    if (v == 1 && S.enabled) std::printf("quenvar: GL temporal blending follows guest frame flips (flip-aware source)\n");
}

// A query with a side effect: it can reset the history when the OpenXR session came or went.
// S.valid isn't consulted, so the answer can be 1 before the first capture.
int gl_renderer_interpolation_owns_cadence(void) {
    xr_changed();
    return s_ctx && S.enabled && !xr_session_active() && !S.suspended ? 1 : 0;
}

// The counters run on across forget(), so a span is measured by differences. Duplicates grow just
// with the flip-aware source.
void gl_renderer_interpolation_source_diag(int32_t* source, uint32_t* flip_period, uint64_t* captures,
                                           uint64_t* duplicates) {
    rth_guard("interpolation_source_diag");
    if (source) *source = S.source;
    if (flip_period) *flip_period = S.flip.flip_period;
    if (captures) *captures = S.captures;
    if (duplicates) *duplicates = S.duplicates;
}

// While blending is off target_hz reads 0, but host_hz still gives the value last passed in.
void gl_renderer_interpolation_diag(int32_t* enabled, int32_t* suspended, int32_t* valid, double* host_hz,
                                    double* target_hz, uint64_t* presents) {
    rth_guard("interpolation_diag");
    if (enabled) *enabled = S.enabled;
    if (suspended) *suspended = S.suspended;
    if (valid) *valid = S.valid;
    if (host_hz) *host_hz = S.host_hz;
    if (target_hz) *target_hz = S.target_hz;
    if (presents) *presents = S.presents;
}

}  // extern "C"
