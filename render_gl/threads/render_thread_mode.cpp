// The OpenGL renderer's render-thread mode: when it may run, the public and private VRAM copies, the
// context callback, the acquire guard (the emulation thread takes the renderer over), the VBlank
// boundary where it is handed back, stop, the recorded presents and the status report.
#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/hooks/netplay_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "gpu/hd_texture_hooks.h"
#include "render_gl/hd/hooks.h"
#include "gpu/software/renderer.h"
#include "render_gl/frame_gen/frame_gen.h"
#include "render_gl/gl_host_hooks.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/interp.h"
#include "render_gl/threads/present_thread.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"
#include "render_gl/threads/pt_queue.h"
#include "render_gl/threads/rt_ring.h"

extern "C" {
uint8_t s_rth_on = 0;
// Being weak, these are null when the program does not define them, so each is tested before it is
// called.
bool psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) __attribute__((weak));
bool psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) __attribute__((weak));
float psx_rewind_slide(void) __attribute__((weak));
}

namespace glr {

uint64_t s_rth_presents = 0, s_rth_presents_stale = 0;
RthOverlay s_rth_ov{};

namespace {

enum { RING_BYTES = 0x2000000, VRAM_PIXELS = VRAM_W * VRAM_H, JSON_EVENTS = 16 };

// The public array belongs to the GPU core and is never freed here. The private one is allocated
// at start and freed at stop or when the start fails.
uint16_t* s_rth_vram_pub = nullptr;
uint16_t* s_rth_vram_priv = nullptr;

void copy_vram(uint16_t* dst, const uint16_t* src) {
    if (dst && src && dst != src) std::memcpy(dst, src, (size_t)VRAM_PIXELS * 2);
}

// Asked at each frame boundary: while it is false the emulation thread keeps the renderer, or
// takes it over. A start tests the same conditions and also refuses while interpolation is
// enabled.
bool eligible(void) {
    return s_ctx && s_raster_ok == 1 && !s_cpu_auth_dual && !s_depth24_skip_up &&
           !(s_hd_native_authority && s_rth_a0_open) && !gpu_display_is_depth24() && !s_pass_active &&
           !psx_netplay_active() && gr_backend() == GR_KIND_OPENGL;
}

void ctx_callback(void*, int take) {
    if (take) {
        SDL_GL_MakeCurrent(s_win, (SDL_GLContext)s_ctx);
        return;
    }
    if (rt_on_render_thread()) fg_note_break();
    // Commands issued so far are sent off before the context is released, since the other thread's
    // commands must come after them.
    glFlush();
    SDL_GL_MakeCurrent(s_win, nullptr);
    // The frame being timed now spans a change of owner, so its cost is dropped. This only sets a
    // flag and needs no context.
    if (rt_on_render_thread()) rthf_taint();
}

void exec_callback(void*, const RenderThreadRecord* h, const void* payload) { rth_exec(h, payload); }

// Appends to a report while the text so far is shorter than the buffer, never past it.
struct Appender {
    char* buf;
    int size;
    int len = 0;
    void operator()(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!buf || size <= 0 || len >= size - 1) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, (size_t)(size - len), fmt, ap);
        va_end(ap);
        // vsnprintf returns the length the whole text would have had, so the step is cut to what
        // fitted. With size 10, len 4 and n 20, len grows by 5 to 9, and later calls return at the
        // first test.
        if (n > 0) len += n < size - len ? n : size - len - 1;
    }
};

double ms(uint64_t ns) { return (double)ns / 1000000.0; }

// Turns every way of having no image (no getter, a refusal, null pixels, an empty size) into null
// and zeros, so callers test one result.
bool image(bool (*get)(const uint32_t**, int*, int*), const uint32_t** px, int* w, int* h) {
    *px = nullptr;
    *w = *h = 0;
    if (!get || !get(px, w, h) || !*px || *w <= 0 || *h <= 0) {
        *px = nullptr;
        *w = *h = 0;
        return false;
    }
    return true;
}

}  // namespace

void rth_set_public_vram(uint16_t* vram) { s_rth_vram_pub = vram; }
uint16_t* rth_private_vram(void) { return s_rth_vram_priv; }

void rth_bind_vram(uint16_t* vram) {
    s_vram = vram;
    sw_renderer_rebind_vram(vram);
    gpu_hd_textures_bind_vram(vram);
}

void rth_load_mirrors(void) {
    s_rthm.scale = s_out_scale;
    // No native-wide surface exists in the live state yet: the wide mirrors start empty.
    s_rthm.wide_w = s_rthm.wide_off = s_rthm.cur = 0;
    for (int& b : s_rthm.base) b = -1;
    s_rthm.area[0] = s_area_x1, s_rthm.area[1] = s_area_y1, s_rthm.area[2] = s_area_x2, s_rthm.area[3] = s_area_y2;
}

// True only says that the replayed copy answers. *present tells whether it holds this overlay, so
// true with *present false means there is nothing to draw and no reason to ask the host.
bool rth_overlay_image(int which, const uint32_t** px, int* w, int* h, bool* present) {
    if (!s_rth_ov.active || !rt_on_render_thread() || which < 0 || which > 3) return false;
    *px = s_rth_ov.px[which];
    *w = s_rth_ov.w[which];
    *h = s_rth_ov.h[which];
    *present = *px && *w > 0 && *h > 0;
    return true;
}

bool rth_record_present(uint16_t opcode, int count, const int* args) {
    const int needs = host_osd_needs_present() ? 1 : 0;
    const uint32_t* px[4];
    int w[4], h[4];
    int flags = 0;
    const bool have[4] = {image(host_osd_image, &px[0], &w[0], &h[0]), image(host_osd_volume_image, &px[1], &w[1], &h[1]),
                          image(psx_rewind_overlay_image, &px[2], &w[2], &h[2]),
                          image(psx_savestate_menu_overlay_image, &px[3], &w[3], &h[3])};
    uint64_t bytes = 0;
    for (int i = 0; i < 4; ++i)
        if (have[i]) {
            // Bit i marks overlay i, and the pixels follow in the same order without gaps:
            // overlays 0 and 2 give flags 5, with the pixels of 2 right behind those of 0.
            flags |= 1 << i;
            bytes += 4ull * (uint64_t)w[i] * (uint64_t)h[i];
        }
    const float slide = psx_rewind_slide ? psx_rewind_slide() : 1.0f;
    int32_t a[RTH_PRESENT_ARGS] = {};
    count = count < 0 ? 0 : count > RTH_PRESENT_ARGS ? RTH_PRESENT_ARGS : count;
    for (int i = 0; i < count; ++i) a[i] = args[i];
    const uint64_t len = RTH_PRESENT_HEADER + bytes;
    uint8_t* p = len <= 0xFFFFFFFFu ? static_cast<uint8_t*>(rt_cmd_begin(opcode, 0, (uint32_t)len)) : nullptr;
    // Returning here leaves the host's OSD state alone, because host_osd_present_done runs only
    // for a present that was recorded.
    if (!p) return false;
    int32_t head[11] = {needs, flags, w[0], w[1], w[2], w[3], h[0], h[1], h[2], h[3], 0};
    // The layout must match rth_overlay_arm and present_payload: ten ints up to byte 40, the slide
    // at 40, eight arguments at 44, their count at 76, and the pixels from 80.
    std::memcpy(p, head, 40);
    std::memcpy(p + 40, &slide, 4);
    std::memcpy(p + 44, a, sizeof a);
    std::memcpy(p + 76, &count, 4);
    uint8_t* at = p + RTH_PRESENT_HEADER;
    for (int i = 0; i < 4; ++i)
        if (have[i]) {
            const size_t n = 4u * (size_t)w[i] * (size_t)h[i];
            // The pixels are copied into the record, so the host may redraw its images before the
            // render thread replays the present.
            std::memcpy(at, px[i], n);
            at += n;
        }
    rt_cmd_commit();
    host_osd_present_done();
    ++s_rth_presents;
    return true;
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_rth_acquire(const char* reason) {
    // Does nothing when the mode is off, on the render thread itself, or when the renderer is
    // already held, so entry points can call it freely.
    if (!s_rth_on || rt_on_render_thread() || rt_held()) return;
    rt_acquire(reason);
    // Frames the render thread handed to the present thread are still being shown into the window:
    // they go out first, or one of them lands on the window after (or over) what this thread draws next.
    pt_drain();
    // This must follow rt_acquire, as until then the render thread may still be writing its
    // private copy.
    if (s_hd_native_authority) copy_vram(s_rth_vram_pub, s_rth_vram_priv);
    rth_bind_vram(s_rth_vram_pub);
}

void gl_renderer_render_thread_sync(const char* reason) { gl_rth_acquire(reason); }

void gl_rth_ctx(void* user, int take) { ctx_callback(user, take); }

int gl_renderer_render_thread_active(void) { return s_rth_on; }

int gl_renderer_render_thread_start(int frames) {
    if (s_rth_on) return 1;
    if (!s_ctx || s_raster_ok != 1 || !s_vram) return 0;
    if (s_cpu_auth_dual || s_depth24_skip_up || (s_hd_native_authority && s_rth_a0_open) || gpu_display_is_depth24() ||
        s_pass_active || psx_netplay_active() || gr_backend() != GR_KIND_OPENGL || interp_enabled())
        return 0;  // blending presents on the main thread
    uint16_t* priv = static_cast<uint16_t*>(std::malloc((size_t)VRAM_PIXELS * 2));
    if (!priv) return 0;
    // On macOS this lets a thread that updates the GL context go on without waiting for the main
    // thread.
    SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
    // Pending work is flushed while this thread still has the context, and before the private copy
    // is taken from s_vram.
    flush_batches(13992, 13993);
    flush_cpu_upload();
    std::memcpy(priv, s_vram, (size_t)VRAM_PIXELS * 2);
    s_rth_vram_pub = s_vram;
    s_rth_vram_priv = priv;
    s_rthe_flat_bd = s_rthe_vp_w = s_rthe_bg_full = -1;
    rth_load_mirrors();
    rth_bind_vram(priv);
    s_rth_on = 1;
    RenderThreadConfig cfg{};
    cfg.ring_size = RING_BYTES;
    // The limit is kept within 1 to 8: a request for 0 gives 1, and 12 gives 8.
    cfg.frames_ahead = frames < 1 ? 1 : frames > 8 ? 8 : frames;
    cfg.exec = exec_callback;
    cfg.context = ctx_callback;
    cfg.user = nullptr;
    cfg.tick = fg_tick;
    pt_begin_if_wanted();
    if (rt_start(&cfg)) {
        gr_refresh_backend();
        return 1;
    }
    // The render thread did not start, so the steps above are undone and the renderer stays on
    // this thread with the public VRAM.
    pt_end();
    s_rth_on = 0;
    rth_bind_vram(s_rth_vram_pub);
    std::free(s_rth_vram_priv);
    s_rth_vram_priv = nullptr;
    return 0;
}

void gl_renderer_render_thread_stop(void) {
    if (!s_rth_on) return;
    // Read before rt_stop, because the copy below depends on who owned the renderer until then.
    const bool held = rt_held() != 0;
    rt_stop();
    pt_end();
    // When held, gl_rth_acquire has already brought the copy back and this thread may have written
    // to the public array since. Copying again would overwrite those writes with older pixels.
    if (!held && s_hd_native_authority) copy_vram(s_rth_vram_pub, s_rth_vram_priv);
    s_rth_on = 0;
    // The pointers go back to the public array before the private one is freed, so none is left on
    // freed memory.
    rth_bind_vram(s_rth_vram_pub);
    std::free(s_rth_vram_priv);
    s_rth_vram_priv = nullptr;
    gr_refresh_backend();
}

void gl_renderer_render_thread_frame_boundary(void) {
    if (!s_rth_on) return;
    fg_pace_frame();
    const bool ok = eligible();
    if (rt_held() && ok) {
        // The public array took this thread's writes while it held the renderer, so the private
        // copy is refreshed first. All of this has to be done before rt_release, after which the
        // render thread may use the copy and the live state that the mirrors are read from.
        copy_vram(s_rth_vram_priv, s_rth_vram_pub);
        rth_bind_vram(s_rth_vram_priv);
        rth_load_mirrors();
        rt_release();
    } else if (!rt_held() && !ok) {
        gl_rth_acquire("ineligible");
    }
    // Marks the end of a frame for the cost measurement. It is recorded only when the render
    // thread owns the renderer, and before rt_frame_end closes the frame.
    if (!rt_held() && rthf_wanted()) rth_record_word(RTH_FRAME_BOUNDARY, 0);
    rt_frame_end();
}

// Writes JSON members without the enclosing braces and returns the length of the text kept. A null
// or empty buffer gives 0.
int gl_renderer_render_thread_json(char* buffer, int size) {
    Appender out{buffer, size};
    if (buffer && size > 0) buffer[0] = 0;
    RenderThreadStats s{};
    rt_get_stats(&s);
    out("\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,"
        "\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,"
        "\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
        "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,"
        "\"ring_high_water\":%llu,",
        s_rth_on, s.held, s.frames_ahead_limit, (unsigned long long)s.records, (unsigned long long)s.bytes,
        (unsigned long long)s.frames_produced, (unsigned long long)s.frames_consumed,
        (unsigned long long)s_rth_presents, (unsigned long long)s_rth_presents_stale, (unsigned long long)s.acquires,
        (unsigned long long)s.releases, (unsigned long long)s.oversize, (unsigned long long)s.frames_ahead_waits,
        ms(s.frames_ahead_wait_ns), (unsigned long long)s.ring_full_waits, ms(s.ring_full_wait_ns), ms(s.acquire_ns),
        ms(s.render_busy_ns), ms(s.render_idle_ns), (unsigned long long)s.high_water);
    RenderThreadAcquireEvent ev[JSON_EVENTS];
    const int n = rt_acquire_events(ev, JSON_EVENTS);
    out("\"recent_acquires\":[");
    for (int i = 0; i < n; ++i)
        out("%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}", i ? "," : "", (unsigned long long)ev[i].frame,
            (double)ev[i].wait_ns / 1000.0, ev[i].reason);
    out("],");
    char pt[512];
    gl_renderer_present_thread_json(pt, (int)sizeof pt);
    out("%s", pt);
    return out.len;
}

}  // extern "C"
