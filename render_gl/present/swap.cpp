// The tail of every shown frame: on-screen overlays in their fixed order, screenshots (single or
// burst), then the swap.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render_gl/frame_gen/draw.h"
#include "render_gl/gl_host_hooks.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/gen.h"
#include "render_gl/threads/present_thread.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/gl_warm.h"
#include "render_gl/threads/rt_ring.h"

extern "C" {
// Finishes a frame that is already drawn in the window: overlays go on top, a requested screenshot
// is read back, and the buffers are swapped. gl_swap_with_osd runs these steps in that order, so
// screenshots contain the overlays and are read before the swap gives up the back buffer.
// gl_swap_now can also be called alone and does the timing that dynamic resolution and frame
// generation use. The overlays share one texture, which is uploaded again for each image, and a
// burst of screenshots stays in memory across calls until it is written out.
bool psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) __attribute__((weak));
bool psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) __attribute__((weak));
float psx_rewind_slide(void) __attribute__((weak));
}

namespace glr {

uint64_t s_swaps_total = 0;
uint64_t s_dyn_last_swap_ticks = 0;

namespace {

enum { BURST_MAX = 240, SHOT_PATH_MAX = 512 };

// The size beside the texture tells gl_draw_osd_image whether its storage can be reused.
GLuint s_osd_tex = 0;
int s_osd_tw = 0, s_osd_th = 0;
// Here and in s_burst_len, -1 means the environment has not been read yet.
int s_shot_generated_only = -1;
int s_burst_len = -1;
// One captured window; kind and flips end up in its file name, with g for a generated frame and r
// for any other.
struct BurstFrame {
    std::vector<uint8_t> rgb;
    char kind = 'r';
    unsigned long long flips = 0;
};
std::vector<BurstFrame> s_burst;
// s_burst_next is the slot to fill next, and 0 also means that no burst is running.
int s_burst_next = 0, s_burst_w = 0, s_burst_h = 0;
std::string s_burst_path;

void read_switches(void) {
    if (s_shot_generated_only < 0) {
        const char* v = std::getenv("PSX_PRESENT_SHOT_GENERATED");
        s_shot_generated_only = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    if (s_burst_len < 0) {
        const char* v = std::getenv("PSX_PRESENT_SHOT_BURST");
        long n = v ? std::strtol(v, nullptr, 10) : 0;
        // The length is held within 0 to 240, so 300 becomes 240 and a negative number 0. Zero
        // selects single screenshots.
        n = n < 0 ? 0 : n > (long)BURST_MAX ? (long)BURST_MAX : n;
        s_burst_len = (int)n;
        if (s_burst_len > 0) s_burst.resize((size_t)s_burst_len);
    }
}

// The window as RGB rows, top row first.
bool capture_window(int W, int H, std::vector<uint8_t>& out) {
    if (W <= 0 || H <= 0) return false;
    std::vector<uint8_t> raw((size_t)W * H * 3);
    out.assign((size_t)W * H * 3, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // RGB rows are packed without padding. With the default alignment of 4, a 1366-pixel row of
    // 4098 bytes would be padded to 4100 and the read would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const size_t row = (size_t)W * 3;
    // GL returns the bottom row first, so output row 0 is taken from row H - 1.
    for (int y = 0; y < H; ++y) std::memcpy(out.data() + (size_t)y * row, raw.data() + (size_t)(H - 1 - y) * row, row);
    return true;
}

bool write_png(const char* path, const std::vector<uint8_t>& rgb, int W, int H) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const int ok = png_write_rgb(f, rgb.data(), (uint32_t)W, (uint32_t)H);
    // fclose comes first in the condition so that the file is closed even after a failed write;
    // its result counts because buffered data may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// Writes the captured frames and reports once for the whole burst. Slots never filled make the
// result a failure, but the frames before them are still saved. For path shot, slot 3 and flip
// count 120 the name is shot_03_r_f120.png.
void finish_burst(void) {
    bool ok = true;
    for (int i = 0; i < s_burst_len; ++i) {
        BurstFrame& b = s_burst[(size_t)i];
        if (i >= s_burst_next || b.rgb.empty()) {
            ok = false;
            continue;
        }
        char name[SHOT_PATH_MAX + 64];
        std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_burst_path.c_str(), i, b.kind, b.flips);
        // write_png stands before ok, so one failed file does not keep the rest from being
        // written.
        ok = write_png(name, b.rgb, s_burst_w, s_burst_h) && ok;
        // Swapping with an empty vector releases the memory, which clear() would keep.
        std::vector<uint8_t>().swap(b.rgb);
    }
    s_burst_next = 0;
    present_shot_done(ok ? 1 : 0);
}

// Serves one request at a time. Each request taken from present_shot_take is answered by one
// present_shot_done, at once for a single shot and at the end for a burst.
void screenshot_step(int W, int H) {
    read_switches();
    if (s_burst_len == 0) {
        // Checked before the request is taken, so the request stays waiting until a generated
        // frame is presented.
        if (s_shot_generated_only && !fg_presenting()) return;
        char path[SHOT_PATH_MAX];
        if (!present_shot_take(path, sizeof path)) return;
        std::vector<uint8_t> rgb;
        const bool ok = capture_window(W, H, rgb) && write_png(path, rgb, W, H);
        present_shot_done(ok ? 1 : 0);
        return;
    }
    // The first frame takes the request and fixes the path and size for the whole burst. If its
    // capture fails, s_burst_next is still 0 and a later request can start again.
    if (s_burst_next == 0) {
        char path[SHOT_PATH_MAX];
        if (!present_shot_take(path, sizeof path)) return;
        s_burst_path = path;
        s_burst_w = W;
        s_burst_h = H;
        if (!capture_window(W, H, s_burst[0].rgb)) {
            present_shot_done(0);
            return;
        }
        s_burst[0].kind = fg_presenting() ? 'g' : 'r';
        s_burst[0].flips = fg_flip_count();
        s_burst_next = 1;
    } else if (W == s_burst_w && H == s_burst_h) {
        BurstFrame& b = s_burst[(size_t)s_burst_next];
        if (capture_window(W, H, b.rgb)) {
            b.kind = fg_presenting() ? 'g' : 'r';
            b.flips = fg_flip_count();
            ++s_burst_next;
        } else {
            finish_burst();
            return;
        }
    } else {
        // A changed window size ends the burst early, because the frames are all written with the
        // size of the first.
        finish_burst();
        return;
    }
    if (s_burst_next >= s_burst_len) finish_burst();
}

// An overlay image: from the replayed present's copy on the render thread, else from its owner.
bool overlay(int which, bool (*get)(const uint32_t**, int*, int*), const uint32_t** px, int* tw, int* th) {
    bool present = false;
    if (rth_overlay_image(which, px, tw, th, &present)) return present;
    *px = nullptr;
    // The getter may be a weak function that was not linked, in which case its address is null.
    return get && get(px, tw, th) && *px && *tw > 0 && *th > 0;
}

// Later images cover earlier ones, so the order matters: message, volume, rewind strip, the menu
// over the full window, and the host's own overlay last.
void draw_overlays(int W, int H) {
    const uint32_t* px = nullptr;
    int tw = 0, th = 0;
    auto draw = [&](const OverlayRect& r) { gl_draw_osd_image(px, tw, th, r.w, r.h, r.x, r.y, W, H); };
    if (overlay(0, host_osd_image, &px, &tw, &th)) draw(overlay_message_rect(W, H, tw, th));
    if (overlay(1, host_osd_volume_image, &px, &tw, &th)) draw(overlay_volume_rect(W, H, tw, th));
    if (overlay(2, psx_rewind_overlay_image, &px, &tw, &th))
        draw(overlay_rewind_rect(W, H, th, s_rth_ov.active ? s_rth_ov.slide : psx_rewind_slide ? psx_rewind_slide() : 1.0f));
    if (overlay(3, psx_savestate_menu_overlay_image, &px, &tw, &th)) draw(OverlayRect{0, 0, W, H});
    psx_host_overlay_draw(W, H);
}

// A whole factor of one per 480 lines, kept within 1 to 8: 1080 lines give 2, 2160 give 4.
int overlay_scale(int H) {
    const int k = H / 480;
    return k < 1 ? 1 : k > 8 ? 8 : k;
}

}  // namespace

OverlayRect overlay_message_rect(int, int H, int tw, int th) {
    const int k = overlay_scale(H);
    return OverlayRect{8 * k, 8 * k, tw * k, th * k};
}

// Sits at the right edge, centred vertically. A 40x200 image in 1920x1080 is drawn at 80x400 with
// x = 1920 - 80 - 16 = 1824 and y = 340. If it does not fit, the margin is used as position.
OverlayRect overlay_volume_rect(int W, int H, int tw, int th) {
    const int k = overlay_scale(H), m = 8 * k;
    const int x = W - tw * k - m > 0 ? W - tw * k - m : m;
    const int y = H > th * k ? (H - th * k) / 2 : m;
    return OverlayRect{x, y, tw * k, th * k};
}

OverlayRect overlay_rewind_rect(int W, int H, int th, float slide) {
    // The strip's height grows with the window once that makes it at least 8 lines (3840 = 8 *
    // 480). With th = 64 and H = 1080 it is 144 lines, and at slide 0.5 it starts at 1008. Slide 0
    // puts it just below the window, slide 1 fully inside.
    const int d = th * H >= 3840 ? th * H / 480 : th;
    return OverlayRect{0, H - (int)(slide * (float)d + 0.5f), W, d};
}

// Trims the right and bottom edges only. A rectangle that starts beyond them gets a size of zero
// or less, which the caller has to test.
OverlayRect overlay_cut(OverlayRect r, int W, int H) {
    if (r.y + r.h > H) r.h = H - r.y;
    if (r.x + r.w > W) r.w = W - r.x;
    return r;
}

namespace {
std::atomic<uint64_t> s_swap_wall_ns{0};  // every swap's wall time, whichever thread swapped
}  // namespace

// A frame that frame generation keeps back leaves before any counter or clock is touched, so the
// totals cover real swaps.
void gl_swap_now(void) {
    if (fg_swap_capture()) return;  // frame generation keeps this real frame back
    ++s_swaps_total;
    const uint64_t wall0 = rt_now_ns();
    // Dynamic resolution takes the swap's wait out of the frame's busy time.
    const bool measuring = dyn_measuring();
    const uint64_t ticks0 = measuring ? SDL_GetPerformanceCounter() : 0;
    const bool render_thread = rt_on_render_thread() != 0;
    const uint64_t t0 = render_thread ? rt_now_ns() : 0;
    // SDL swaps the window only when pt_swap reports that it has not handled the swap.
    if (!pt_swap() && s_win) SDL_GL_SwapWindow(s_win);
    // Relaxed order is enough: the total stands alone and no other data is published through it.
    s_swap_wall_ns.fetch_add(rt_now_ns() - wall0, std::memory_order_relaxed);
    if (render_thread) {
        const uint64_t spent = rt_now_ns() - t0;
        s_rthf_swap_ns += spent;
        fg_note_swap(spent);
    }
    if (measuring) {
        const uint64_t now = SDL_GetPerformanceCounter();
        s_dyn_last_swap_ticks = now > ticks0 ? now - ticks0 : 0;
        pass_host_ledger_add(HOST_LEDGER_SWAP_TICKS, s_dyn_last_swap_ticks);
        pass_host_ledger_add(HOST_LEDGER_SWAPS, 1);
    }
    warm_sampler_reset();  // the frame's present left its own sampler in the batches' row-table slot
}

void gl_swap_with_osd(void) {
    int W = 0, H = 0;
    window_size(&W, &H);
    if (s_present_prog && s_ctx && W > 0 && H > 0) draw_overlays(W, H);
    if (!s_rth_ov.active) host_osd_present_done();  // a recorded present told the OSD when it was recorded
    screenshot_step(W, H);
    gl_swap_now();
}

// Forgets the texture without deleting it. The zero size makes the next draw allocate storage
// again instead of updating a texture that has none.
void swap_state_release(void) {
    s_osd_tex = 0;
    s_osd_tw = s_osd_th = 0;
}

}  // namespace glr

using namespace glr;

extern "C" uint64_t gl_renderer_swap_wall_ns(void) { return s_swap_wall_ns.load(std::memory_order_relaxed); }

extern "C" void gl_draw_osd_image(const uint32_t* pixels, int tw, int th, int dw, int dh, int x, int y, int W, int H) {
    if (W <= 0 || H <= 0 || tw <= 0 || th <= 0 || dw <= 0 || dh <= 0 || !pixels || !s_present_prog) return;
    p_glActiveTexture(GL_TEXTURE0);
    if (!s_osd_tex) {
        glGenTextures(1, &s_osd_tex);
        glBindTexture(GL_TEXTURE_2D, s_osd_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, s_osd_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // An image of the same size overwrites the existing storage; any other size allocates it anew.
    if (tw == s_osd_tw && th == s_osd_th) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tw, th, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_osd_tw = tw;
        s_osd_th = th;
    }
    const OverlayRect cut = overlay_cut(OverlayRect{x, y, dw, dh}, W, H);
    dw = cut.w;
    dh = cut.h;
    if (dw <= 0 || dh <= 0) {
        glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // The rectangle counts from the top and GL from the bottom: y = 16 with height 40 in a
    // 1080-line window becomes 1024.
    glViewport(x, H - y - dh, dw, dh);
    p_glUseProgram(s_present_prog);
    p_glUniform1i(s_present_uTex, 0);
    // The present program is shared, so the gamma, sharpening and scanlines of the picture are
    // switched off for the overlay.
    p_glUniform1f(s_present_uGamma, 1.0f);
    p_glUniform1i(s_present_uSharp, 0);
    p_glUniform1i(s_present_uScanline, 0);
    p_glUniform4f(s_present_uUvRect, 0.0f, 0.0f, 1.0f, 1.0f);
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
}
