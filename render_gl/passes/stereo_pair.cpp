// Stereo pairs, pass captures and netplay local views. Both eyes of a pair run as render
// transactions from the same checkpoint; the staged eye images are published together, double
// buffered, so that what is shown is always a complete pair.
#include "render_gl/passes/stereo.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/hooks/bus_hooks.h"
#include "core/timing/clock.h"
#include "core/bus/memory.h"
#include "core/timing/video_timing.h"
#include "render_gl/gl_host_hooks.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/dump.h"
#include "render_gl/passes/openxr.h"
#include "render_gl/passes/surface.h"
#include "render_gl/threads/render_thread.h"

namespace glr {
namespace {

// Runs a mod's eye callback twice through render_transaction and turns the two results into one
// pair for the presenter. Each eye is captured into the staging slot, the one s_stereo_current
// does not name; publishing checks that both eyes are in and flips the index, so drawing and
// filling use different slots. s_pair_busy keeps the stereo and RGBA capture entry points from
// overlapping, because they share the staging slot. Outcomes and timings collect in s_stereo,
// whose running average decides when later pairs are skipped. Local views go through the same
// transaction call but use neither slot.
constexpr double kGuestCyclesPerMs = 33868.8;

// Images and identity of one pair. Sizes are in high-resolution pixels while rect is in VRAM
// pixels: a rect 320 wide at scale 4 gives w of 1280. The GL objects outlive the pair and are
// reused while the size stays the same.
struct PairSlot {
    GLuint tex[2] = {0, 0}, fbo[2] = {0, 0};
    int w[2] = {0, 0}, h[2] = {0, 0};
    int rect[4] = {0, 0, 0, 0};
    // One bit per captured eye: 1 after eye 0, 2 after eye 1, 3 when both are in.
    uint32_t staged = 0;
    uint64_t pair_id = 0, guest_cycle = 0;
    int32_t view[2][3] = {};
};

PairSlot s_stereo_pair[2];
// Index of the shown slot; staging() gives the other one. Only gl_renderer_stereo_publish changes
// it.
int s_stereo_current = 0;
// Nonzero while the current slot holds a published pair. Clearing it hides the pair but keeps its
// textures for reuse.
int s_stereo_valid = 0;
int s_stereo_mode = 0;
uint64_t s_stereo_presents = 0;
StereoCaptureRecord s_records[STEREO_CAPTURE_RECORDS];
uint32_t s_record_count = 0;
// Scratch target at 1x size for gl_renderer_stereo_stage_readback, kept between calls so that
// repeated captures of one size allocate once.
struct Readback {
    GLuint tex = 0, fbo = 0;
    int w = 0, h = 0;
} s_readback;

StereoStats s_stereo{};
// Set while a stereo or RGBA capture runs, so a callback that asks for another one gets 0 instead
// of overwriting the staging slot.
int s_pair_busy = 0;
// Consecutive requests seen while the average pair time was over budget.
uint32_t s_pair_retry = 0;
int s_local_scope_flag = 0;

PairSlot& staging(void) { return s_stereo_pair[1 - s_stereo_current]; }

// Drops only the mask. Textures and sizes stay, so the next capture of the same size allocates
// nothing.
void clear_staged(void) { staging().staged = 0; }

// Reads a whole framebuffer through rgba, a scratch buffer of w * h * 4 bytes, and copies three of
// every four bytes into rgb, which needs w * h * 3. Alpha is dropped.
void read_rgb(GLuint fbo, int w, int h, uint8_t* rgb, uint8_t* rgba) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int y = 0; y < h; ++y)  // framebuffers are bottom-up, PNG rows top-down
        for (int x = 0; x < w; ++x) std::memcpy(rgb + (size_t(y) * w + x) * 3, rgba + (size_t(h - 1 - y) * w + x) * 4, 3);
}

void write_png(const char* path, const uint8_t* rgb, int w, int h) {
    if (FILE* f = std::fopen(path, "wb")) {
        png_write_rgb(f, rgb, uint32_t(w), uint32_t(h));
        std::fclose(f);
    }
}

// Writes the left, right and side-by-side images while a dump folder and a positive count are set.
// Both eyes are read at eye 0's size, which holds because publishing refuses pairs of unequal
// size.
void dump_pair(const PairSlot& p) {
    int count = 0;
    const char* folder = stereo_dump_folder(&count);
    if (!folder || count <= 0) return;
    const int w = p.w[0], h = p.h[0];
    uint8_t* rgba = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 4));
    uint8_t* eye[2] = {static_cast<uint8_t*>(std::malloc(size_t(w) * h * 3)),
                       static_cast<uint8_t*>(std::malloc(size_t(w) * h * 3))};
    uint8_t* sbs = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 6));
    if (rgba && eye[0] && eye[1] && sbs) {
        char path[512];
        for (int e = 0; e < 2; ++e) {
            read_rgb(p.fbo[e], w, h, eye[e], rgba);
            std::snprintf(path, sizeof path, "%s/p%06llu_%s.png", folder, (unsigned long long)p.pair_id,
                          e ? "right" : "left");
            write_png(path, eye[e], w, h);
        }
        // A combined row is 6 * w bytes: the left eye's 3 * w, then the right eye's. With w = 320
        // the right half starts at byte 960 of each 1920-byte row.
        for (int y = 0; y < h; ++y) {
            std::memcpy(sbs + size_t(y) * w * 6, eye[0] + size_t(y) * w * 3, size_t(w) * 3);
            std::memcpy(sbs + size_t(y) * w * 6 + size_t(w) * 3, eye[1] + size_t(y) * w * 3, size_t(w) * 3);
        }
        std::snprintf(path, sizeof path, "%s/p%06llu_sbs.png", folder, (unsigned long long)p.pair_id);
        write_png(path, sbs, 2 * w, h);
        // Once the table is full, images are still written but no further record is kept.
        if (s_record_count < STEREO_CAPTURE_RECORDS) {
            StereoCaptureRecord& r = s_records[s_record_count++];
            r.pair_id = p.pair_id;
            r.guest_cycle = p.guest_cycle;
            r.width = uint32_t(w), r.height = uint32_t(h);
            std::memcpy(r.view, p.view, sizeof r.view);
        }
        // Reached only when all buffers were allocated, so a failed allocation does not use up a
        // requested dump.
        stereo_dump_consume();
    }
    std::free(rgba);
    std::free(eye[0]);
    std::free(eye[1]);
    std::free(sbs);
}

struct EyeCall {
    PsxRenderPassFn fn;
    void* user;
};
// Adapts the transaction callback to the mod's: user carries an EyeCall on the caller's stack,
// which stays alive because both eyes run before psx_mod_render_stereo returns.
int eye_trampoline(CPUState* cpu, void* user, uint32_t eye) {
    const EyeCall* call = static_cast<const EyeCall*>(user);
    return call->fn(cpu, call->user, eye);
}

// Requires a non-empty rectangle inside 1024 x 512. The ends are exclusive, so x = 704 with w =
// 320 fits exactly and x = 705 does not.
bool rect_fits(const PsxRenderPassRequest* r) {
    return r->struct_size >= 16 && r->w != 0 && r->h != 0 && uint32_t(r->x) + r->w <= 1024 && uint32_t(r->y) + r->h <= 512;
}

}  // namespace

// Records the state an eye started from. psx_mod_render_stereo compares the two entries
// afterwards; a differing cycle or digest fails the pair.
void stereo_note_eye_checkpoint(int eye, uint64_t guest_cycle, uint64_t digest) {
    if (eye < 0 || eye > 1) return;
    s_stereo.eye_cycles[eye] = guest_cycle;
    s_stereo.eye_hashes[eye] = digest;
}

void stereo_note_eye_view(int eye, int32_t x, int32_t y, int32_t z) {
    if (eye < 0 || eye > 1) return;
    s_stereo.eye_view[eye][0] = x, s_stereo.eye_view[eye][1] = y, s_stereo.eye_view[eye][2] = z;
}

// Keeps the pointer, not a copy, so the string must outlive the statistics, as a literal does.
void stereo_set_reason(const char* reason) { s_stereo.last_failure = reason; }

// Forgets statistics, the time average and the busy flag, then resets the GL side. last_eye goes
// to -1 because 0 would name the left eye.
void stereo_reset_session(void) {
    s_stereo = StereoStats{};
    s_stereo.last_eye = -1;
    s_pair_busy = 0;
    s_pair_retry = 0;
    gl_renderer_stereo_reset();
}

void stereo_records_clear(void) { s_record_count = 0; }

void stereo_invalidate(void) { s_stereo_valid = 0; }

// Needs the GL context that made the objects. Resetting each slot to its defaults zeroes the
// stored sizes too, which makes the next capture allocate afresh.
void stereo_release_gl(void) {
    for (PairSlot& p : s_stereo_pair) {
        for (int e = 0; e < 2; ++e) {
            if (p.fbo[e]) p_glDeleteFramebuffers(1, &p.fbo[e]);
            if (p.tex[e]) glDeleteTextures(1, &p.tex[e]);
        }
        p = PairSlot{};
    }
    if (s_readback.fbo) p_glDeleteFramebuffers(1, &s_readback.fbo);
    if (s_readback.tex) glDeleteTextures(1, &s_readback.tex);
    s_readback = Readback{};
    s_stereo_valid = 0;
}

// Decides whether the pair may stand in for the display rectangle the presenter is about to show.
// An open pass, an old pair or any difference in the rectangle sends the presenter back to the
// ordinary picture.
bool stereo_pair_shown(int x, int y, int w, int h) {
    if (!s_stereo_valid || s_stereo_mode != 1 || s_pass_active) return false;
    const PairSlot& p = s_stereo_pair[s_stereo_current];
    if (!render_pass_stereo_pair_fresh(p.guest_cycle, psx_get_cycle_count(), g_psx_vblank_cycles)) return false;
    // The width test also catches a scale change since the capture: 320 at scale 4 stored 1280,
    // which no longer matches once the scale is 2.
    if (p.rect[0] != x || p.rect[1] != y || p.rect[2] != w || p.rect[3] != h || p.w[0] != w * s_hr_scale) return false;
    return gl_renderer_stereo_unavailable() == 0;
}

// Draws the current slot without checking it, so stereo_pair_shown must have returned true first.
void stereo_present_pair(void) {
    const PairSlot& p = s_stereo_pair[s_stereo_current];
    int W = 0, H = 0;
    window_size(&W, &H);
    // A headset's desktop mirror may show one eye alone, fitted at that eye's own aspect.
    const int eye = xr_mirror_eye();
    // Two eyes side by side need twice the width at the same height: a 4:3 picture is fitted as
    // 8:3.
    const PictureRect pic = eye >= 0 ? picture_fit(W, H, p.w[eye], p.h[eye], s_integer_scale)
                                     : picture_fit(W, H, 2 * s_aspect_num, s_aspect_den, s_integer_scale);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (eye >= 0) {
        present_target_quad(p.tex[eye], 0, 0, p.w[eye], p.h[eye], 0, float(p.w[eye]), float(p.h[eye]), pic.x, pic.y,
                            pic.w, pic.h, 1, 1, 1);
    } else {
        // The right eye takes the remainder, so an odd width leaves no gap: 1281 splits into 640
        // and 641.
        const int half = pic.w / 2;
        present_target_quad(p.tex[0], 0, 0, p.w[0], p.h[0], 0, float(p.w[0]), float(p.h[0]), pic.x, pic.y, half, pic.h,
                            1, 1, 1);
        present_target_quad(p.tex[1], 0, 0, p.w[1], p.h[1], 0, float(p.w[1]), float(p.h[1]), pic.x + half, pic.y,
                            pic.w - half, pic.h, 1, 1, 1);
    }
    present_swap_tail(5, p.rect[0], p.rect[1], p.rect[2], p.rect[3], pic);
    ++s_stereo_presents;
}

// Returns 0 and leaves width and height untouched when there is no published image. Presentation
// mode and age are not considered here.
GLuint stereo_shown_eye(int eye, int* width, int* height) {
    const PairSlot& p = s_stereo_pair[s_stereo_current];
    if (!s_stereo_valid || eye < 0 || eye > 1 || !p.tex[eye]) return 0;
    *width = p.w[eye];
    *height = p.h[eye];
    return p.tex[eye];
}

void pass_stereo_stage_rect(int x, int y, int w, int h) {
    PairSlot& p = staging();
    p.rect[0] = x, p.rect[1] = y, p.rect[2] = w, p.rect[3] = h;
}

// Copies one eye out of the high-resolution surface into the staging slot. It must run before the
// transaction is restored, since restoring overwrites the eye's drawing.
bool pass_stereo_capture_eye(int eye, int x, int y, int w, int h) {
    if (eye < 0 || eye > 1) return false;
    const int S = s_hr_scale;
    // Caps an eye at 2^24 pixels, computed in 64 bits. 320 x 240 at scale 8 is 4,915,200 pixels
    // and passes; at scale 16 it is 19,660,800 and is refused.
    if (int64_t(S) * h * int64_t(S) * w * 16 > (int64_t(1) << 28)) return false;
    PairSlot& p = staging();
    if (!pass_make_color_fbo(&p.tex[eye], nullptr, &p.fbo[eye], &p.w[eye], &p.h[eye], S * w, S * h, GL_RGBA8, GL_RGBA,
                             GL_UNSIGNED_BYTE))
        return false;
    // Older errors are drained first, so that the check after the copy reports the copy alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    pass_capture_rect(p.tex[eye], x, y, w, h);
    if (glGetError() != GL_NO_ERROR) return false;
    // Marked last: an eye whose allocation or copy failed never counts towards a complete pair.
    p.staged |= 1u << eye;
    return true;
}

}  // namespace glr

using namespace glr;

extern "C" {

// Returns 1 only when a new pair was published. When it is busy, refused, shed or failed it
// returns 0, and the slot index has not moved, so an earlier pair can stay on screen.
int psx_mod_render_stereo(CPUState* cpu, const PsxRenderPassRequest* request, PsxRenderPassFn eye_fn, void* user) {
    if (s_pair_busy) return 0;
    ++s_stereo.attempts;
    s_stereo.last_eye = -1;
    // alpha_q16 is used here as the number of vblanks the pair may span, from 1 to
    // STEREO_MAX_VBLANKS.
    if (!cpu || !request || !eye_fn || !rect_fits(request) || request->alpha_q16 < 1 ||
        request->alpha_q16 > STEREO_MAX_VBLANKS) {
        ++s_stereo.refused;
        s_stereo.last_failure = "arguments";
        return 0;
    }
    if (render_pass_status_of_class(1) != 0) {
        ++s_stereo.refused;
        s_stereo.last_failure = "status";
        return 0;
    }
    // Allows 80 percent of the time span. With 564480 cycles per vblank and a count of 2, that is
    // 33.3 ms * 0.8, about 26.7 ms.
    const double limit_ms = request->alpha_q16 * double(g_psx_vblank_cycles) / kGuestCyclesPerMs * 0.8;
    if (s_stereo.avg_pair_ms > limit_ms) {
        ++s_pair_retry;
        // Sheds STEREO_SHED_RUN requests and lets the next one through. That run updates the
        // average; without it the average could never fall and stereo would stay off.
        if (s_pair_retry <= STEREO_SHED_RUN) {
            ++s_stereo.shed;
            return 0;
        }
    }
    s_pair_retry = 0;
    // Pending cycles are flushed before c0 is read; otherwise they could be added between the eyes
    // and look like a changed checkpoint.
    if (&g_overlay_flush_pending_cycles && g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    const uint64_t c0 = psx_get_cycle_count(), stores0 = g_guest_store_count;
    RenderPassStats before{};
    render_pass_get_stats(&before);
    s_stereo.last_failure = nullptr;
    std::memset(s_stereo.eye_cycles, 0, sizeof s_stereo.eye_cycles);
    std::memset(s_stereo.eye_hashes, 0, sizeof s_stereo.eye_hashes);
    // Needed even after a successful pair: the slot that publishing retires from display still
    // carries its old mask of 3.
    clear_staged();
    s_pair_busy = 1;
    render_pass_bump_plan_serial();  // the second eye may reuse the first eye's backups
    const uint64_t t0 = SDL_GetPerformanceCounter();
    EyeCall call{eye_fn, user};
    bool failed = false;
    for (int eye = 0; eye < 2 && !failed; ++eye) {
        s_stereo.last_eye = eye;
        // The right eye may start only if the left one left the guest clock and the store count as
        // they were; otherwise the two images would show different moments.
        if (psx_get_cycle_count() != c0 || g_guest_store_count != stores0) {
            s_stereo.last_failure = "checkpoint_changed";
            failed = true;
            break;
        }
        // Only the rectangle is passed on; the vblank count served the budget above.
        const PsxRenderPassRequest r{16, 0, request->x, request->y, request->w, request->h};
        s_stereo.last_failure = nullptr;
        if (!render_transaction(cpu, &r, eye_trampoline, &call, eye)) {
            // A reason noted during the transaction wins. Otherwise a change in the abort counter
            // separates an aborted eye from a refused or discarded one.
            if (!s_stereo.last_failure) {
                RenderPassStats now{};
                render_pass_get_stats(&now);
                s_stereo.last_failure = now.aborted != before.aborted ? "eye_abort" : "eye_refused_or_discarded";
            }
            failed = true;
        }
    }
    RenderPassStats after{};
    render_pass_get_stats(&after);
    const char* mismatch = nullptr;
    // The verify counter is compared even after a failed eye. Cycles and digests are compared only
    // when both eyes ran, since one entry would otherwise still be zero.
    if (after.verify_mismatch != before.verify_mismatch ||
        (!failed && s_stereo.eye_cycles[0] != s_stereo.eye_cycles[1]) ||
        (!failed && s_stereo.eye_hashes[0] != s_stereo.eye_hashes[1]))
        mismatch = "eye_checkpoint_mismatch";
    if (mismatch) {
        if (!s_stereo.last_failure) s_stereo.last_failure = mismatch;
        failed = true;
    }
    const uint64_t freq = SDL_GetPerformanceFrequency();
    s_stereo.last_pair_ms = freq ? double(SDL_GetPerformanceCounter() - t0) * 1000.0 / double(freq) : 0.0;
    // Smoothed with weight 0.1: an average of 10 ms followed by a 20 ms pair becomes 11 ms. The
    // first measured pair sets the average directly, and failed pairs count too.
    s_stereo.avg_pair_ms =
        s_stereo.avg_pair_ms > 0 ? 0.9 * s_stereo.avg_pair_ms + 0.1 * s_stereo.last_pair_ms : s_stereo.last_pair_ms;
    if (!failed) {
        // The attempt number serves as pair id, so ids rise but skip the attempts that failed,
        // were refused or were shed.
        if (gl_renderer_stereo_publish(s_stereo.attempts, c0, s_stereo.eye_view)) {
            ++s_stereo.pairs;
            s_stereo.last_pair_id = s_stereo.attempts;
            s_stereo.last_guest_cycle = c0;
            s_pair_busy = 0;
            return 1;
        }
        s_stereo.last_failure = "pair_publish";
    }
    // The last_failed fields are separate from last_failure because the latter is cleared when the
    // next attempt starts.
    ++s_stereo.failed;
    s_stereo.last_failed_attempt = s_stereo.attempts;
    s_stereo.last_failed_eye = s_stereo.last_eye;
    s_stereo.last_failed_reason = s_stereo.last_failure;
    s_stereo.retained_pair_id = s_stereo.last_pair_id;
    clear_staged();
    s_pair_busy = 0;
    return 0;
}

uint32_t psx_mod_render_stereo_status(void) { return s_pair_busy ? RENDER_PASS_BUSY : render_pass_status_of_class(1); }

int psx_mod_set_stereo_presentation(uint32_t mode) {
    if (mode > 1) return 0;
    gl_renderer_stereo_set_presentation(int(mode));
    return 1;
}

// Renders one view as eye 0 and reads it back at 1x into out. Nothing is published: the staging
// mask is cleared before and after, so this image cannot become half of a pair.
int psx_mod_render_capture_rgba(CPUState* cpu, const PsxRenderPassRequest* request, PsxRenderPassFn fn, void* user,
                                uint8_t* out, uint32_t out_size) {
    if (!out || !fn || !request || !cpu || s_pair_busy || !rect_fits(request)) return 0;
    // Four bytes per pixel, multiplied in 64 bits: 320 x 240 needs 307200 bytes.
    if (uint64_t(out_size) < uint64_t(request->w) * request->h * 4) return 0;
    if (render_pass_status_of_class(1) != 0) return 0;
    if (&g_overlay_flush_pending_cycles && g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    s_pair_busy = 1;
    render_pass_bump_plan_serial();
    clear_staged();
    const PsxRenderPassRequest r{16, 0, request->x, request->y, request->w, request->h};
    int ok = render_transaction(cpu, &r, fn, user, RENDER_TXN_LEFT_EYE);
    if (ok) ok = gl_renderer_stereo_stage_readback(0, request->w, request->h, out);
    clear_staged();
    s_pair_busy = 0;
    return ok;
}

// Runs a single transaction whose drawing may stay on the surface. It does not take s_pair_busy,
// as it uses neither pair slot.
int psx_mod_render_local_view(CPUState* cpu, const PsxRenderPassRequest* request, PsxRenderPassFn fn, void* user) {
    if (!request || !rect_fits(request)) {
        // Counted by the transaction's statistics as an argument refusal.
        return render_transaction(cpu, nullptr, fn, user, RENDER_TXN_LOCAL_VIEW);
    }
    const PsxRenderPassRequest r{16, 0, request->x, request->y, request->w, request->h};
    s_local_scope_flag = 1;
    const int ok = render_transaction(cpu, &r, fn, user, RENDER_TXN_LOCAL_VIEW);
    s_local_scope_flag = 0;
    return ok;
}

uint32_t psx_mod_render_local_view_status(void) { return render_pass_status_of_class(2); }

// True only inside the callback's transaction: the flag alone is already set before the
// transaction opens, and a transaction alone may be a pass or an eye.
int psx_mod_local_view_scope(void) { return s_local_scope_flag && render_pass_in_transaction() ? 1 : 0; }

void render_stereo_get_stats(StereoStats* out) {
    if (out) *out = s_stereo;
}

// The order test comes first because the subtraction is unsigned: a pair from cycle 1000 seen at
// cycle 900, after the clock went back, would otherwise wrap to a huge age.
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now, uint64_t vblank_cycles) {
    return now >= pair_cycle && now - pair_cycle <= STEREO_FRESH_VBLANKS * vblank_cycles ? 1 : 0;
}

void gl_renderer_stereo_stage_reset(void) {
    rth_guard("stereo_stage_reset");
    clear_staged();
}

// Scales a staged eye down to width x height and reads it as tightly packed RGBA, so out must hold
// width * height * 4 bytes. Returns 0 if that eye is not staged.
int gl_renderer_stereo_stage_readback(uint32_t eye, int width, int height, uint8_t* out) {
    rth_guard("capture_readback");
    if (height <= 0 || height > 512 || width <= 0 || width > 1024 || eye >= 2 || !out) return 0;
    PairSlot& p = staging();
    if (!(p.staged >> eye & 1u)) return 0;
    GLint read_fbo = 0, draw_fbo = 0, tex = 0, align = 0, row = 0, skip_rows = 0, skip_px = 0, pbo = 0;
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_px);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pbo);
    if (!pass_make_color_fbo(&s_readback.tex, nullptr, &s_readback.fbo, &s_readback.w, &s_readback.h, width, height,
                             GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE))
        return 0;
    // The scissor would clip the blit, and sRGB conversion could alter the stored values.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.fbo[eye]);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_readback.fbo);
    p_glBlitFramebuffer(0, 0, p.w[eye], p.h[eye], 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_readback.fbo);
    // With a pack buffer bound, glReadPixels would take out as an offset into it. Zero row length
    // and skips give rows without gaps.
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // Rows from the rectangle's top: the surface keeps VRAM row 0 at its first row.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glPixelStorei(GL_PACK_ROW_LENGTH, row);
    glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skip_px);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pbo));
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fbo));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_fbo));
    glBindTexture(GL_TEXTURE_2D, GLuint(tex));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    return 1;
}

// Makes the staged pair the shown one, or returns 0 and changes nothing. A null views keeps
// whatever the slot held before.
int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t views[2][3]) {
    rth_guard("stereo_publish");
    PairSlot& p = staging();
    if (p.staged != 3u || p.w[0] != p.w[1] || p.h[0] != p.h[1]) return 0;
    p.pair_id = pair_id;
    p.guest_cycle = guest_cycle;
    if (views) std::memcpy(p.view, views, sizeof p.view);
    // p still refers to the slot just completed, which is now the current one, so the dump below
    // reads the new pair.
    s_stereo_current = 1 - s_stereo_current;
    s_stereo_valid = 1;
    dump_pair(p);
    return 1;
}

// Hides the pair and returns to mode 0. Textures remain allocated; stereo_release_gl frees them.
void gl_renderer_stereo_reset(void) {
    rth_guard("stereo_reset");
    s_stereo_valid = 0;
    s_stereo_pair[0].staged = s_stereo_pair[1].staged = 0;
    s_stereo_mode = 0;
    gl_renderer_stereo_dump_arm(nullptr, 0);
    s_record_count = 0;
    s_stereo_presents = 0;
}

int gl_renderer_stereo_set_presentation(int mode) {
    rth_guard("stereo_set_presentation");
    if (mode != 0 && mode != 1) return 0;
    s_stereo_mode = mode;
    return 1;
}

void gl_renderer_stereo_diag(StereoDiag* out) {
    rth_guard("stereo_diag");
    if (!out) return;
    const PairSlot& shown = s_stereo_pair[s_stereo_current];
    *out = StereoDiag{shown.pair_id,           shown.guest_cycle, s_stereo_presents, uint32_t(s_stereo_valid),
                      staging().staged,        uint32_t(s_stereo_mode), uint32_t(shown.w[0]), uint32_t(shown.h[0])};
}

// Returns how many records were copied, the smaller of those kept and capacity. Records are not
// consumed.
uint32_t gl_renderer_stereo_capture_records(StereoCaptureRecord* out, uint32_t capacity) {
    rth_guard("stereo_capture_records");
    if (!out) return 0;
    const uint32_t n = s_record_count < capacity ? s_record_count : capacity;
    std::memcpy(out, s_records, sizeof(StereoCaptureRecord) * n);
    return n;
}

}  // extern "C"
