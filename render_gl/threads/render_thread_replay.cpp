// Replay on the render thread: each record's primitive classification, its dispatch to the GL_BACKEND
// operation, the recorded presents with their overlay images (and the skip of stale ones), and the
// per-frame cost measurement that dynamic resolution reads.
#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "gpu/gr_backend.h"
#include "render_gl/frame_gen/frame_gen.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/interp.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"
#include "render_gl/threads/rt_ring.h"

namespace glr {

// Replayed classification, read by the draw path for the record being replayed.
int s_rthx_prim = 0, s_rthx_tagged = 0, s_rthx_backdrop = 0;
// Widescreen mode values as the emulation thread last sent them.
int s_rths_flat_bd = 0, s_rths_vp_w = 0, s_rths_bg_full = 0;
// Running total of swap time. open_frame notes its value and close_frame takes off what was added
// since, so waiting in a swap does not count as CPU cost.
uint64_t s_rthf_swap_ns = 0;
// Frame generation plans with the real frame's cost (the larger of CPU and GPU time) and its GPU part.
double s_fg_real_ema = 0, s_fg_real_gpu_ema = 0;

namespace {

// Remembers that the last present was dropped, so that two in a row never are.
bool s_skipped_last = false;

// ---- cost measurement ----
enum { RTHF_SLOTS = 8, RTHF_SEGMENTS = 4 };
// Atomic because rthf_wanted reads it on both the emulation thread and the render thread.
std::atomic<int> s_rthf_want{0};
bool s_rthf_open = false, s_rthf_tainted = false, s_rthf_paused = false, s_rthf_has_q = false;
// -1 means not decided yet, 0 CPU time only, 1 timer queries in use.
int s_rthf_qok = -1;
GLuint s_rthf_q[RTHF_SLOTS * RTHF_SEGMENTS];
int s_rthf_nseg[RTHF_SLOTS];
// Both count frames without being wrapped by hand: head is the frame being timed, tail the oldest
// one whose queries are unread, and the remainder by RTHF_SLOTS is the slot. Their difference is
// the number of frames in flight.
uint32_t s_rthf_head = 0, s_rthf_tail = 0;
uint64_t s_rthf_slot_cpu[RTHF_SLOTS];
uint64_t s_rthf_start = 0, s_rthf_idle0 = 0, s_rthf_swap0 = 0, s_rthf_excluded = 0, s_rthf_pause_at = 0,
         s_rthf_pause_swap = 0;
std::atomic<uint64_t> s_rthf_frames{0}, s_rthf_cost_ns{0}, s_rthf_cpu_ns{0}, s_rthf_gpu_ns{0}, s_rthf_gpu_frames{0},
    s_rthf_dropped{0};

uint64_t perf_ns(void) {
    static const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t c = SDL_GetPerformanceCounter();
    // The product needs 128 bits: with a 10 MHz counter, 64 bits would overflow after about 31
    // minutes of ticks.
    return (uint64_t)((unsigned __int128)c * 1000000000u / (freq ? freq : 1));
}

// The first sample is taken as it is, later ones weigh a tenth: 0.010 followed by 0.020 gives
// 0.011.
double ema(double old, double sample) { return old > 0 ? 0.9 * old + 0.1 * sample : sample; }

GLuint query(uint32_t frame, int seg) { return s_rthf_q[(frame % RTHF_SLOTS) * RTHF_SEGMENTS + seg]; }

// Runs on the first timed frame and again after rthf_release_gl, with the context current because
// it creates the queries. If a tested entry point is missing, or the variable starts with 0,
// frames are measured by CPU time alone.
void decide_timers(void) {
    if (s_rthf_qok >= 0) return;
    if (!p_glGenQueries || !p_glBeginQuery || !p_glEndQuery || !p_glGetQueryObjectui64v) {
        s_rthf_qok = 0;
        return;
    }
    const char* e = std::getenv("PSX_DYNRES_GPU_TIMER");
    s_rthf_qok = (e && e[0] == '0') ? 0 : 1;
    if (s_rthf_qok) p_glGenQueries(RTHF_SLOTS * RTHF_SEGMENTS, s_rthf_q);
}

void open_frame(void) {
    decide_timers();
    s_rthf_open = true;
    s_rthf_tainted = s_rthf_paused = false;
    s_rthf_excluded = 0;
    s_rthf_start = perf_ns();
    s_rthf_idle0 = rt_render_idle_ns();
    s_rthf_swap0 = s_rthf_swap_ns;
    // With all eight slots in flight the frame goes without a query, so results not yet read are
    // not overwritten. Head 10 and tail 2 means none, while head 9 would use slot 1.
    s_rthf_has_q = s_rthf_qok == 1 && s_rthf_head - s_rthf_tail < RTHF_SLOTS;
    if (s_rthf_has_q) {
        s_rthf_nseg[s_rthf_head % RTHF_SLOTS] = 1;
        p_glBeginQuery(GL_TIME_ELAPSED, query(s_rthf_head, 0));
    }
}

void harvest(void) {
    while (s_rthf_tail != s_rthf_head) {
        const int slot = (int)(s_rthf_tail % RTHF_SLOTS), n = s_rthf_nseg[slot];
        GLint ready = 0;
        // Only the last segment is asked, as the earlier ones were ended before it. The first
        // frame that is not ready ends the pass, so reading never waits for the GPU.
        p_glGetQueryObjectiv(query(s_rthf_tail, n - 1), GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) return;
        uint64_t gpu = 0;
        for (int i = 0; i < n; ++i) {
            GLuint64 v = 0;
            p_glGetQueryObjectui64v(query(s_rthf_tail, i), GL_QUERY_RESULT, &v);
            gpu += v;
        }
        const uint64_t cpu = s_rthf_slot_cpu[slot];
        s_rthf_cpu_ns += cpu;
        s_rthf_gpu_ns += gpu;
        ++s_rthf_gpu_frames;
        // CPU and GPU work side by side, so the slower one sets the cost: 6 ms of CPU and 9 ms of
        // GPU count as 9 ms.
        s_rthf_cost_ns += cpu > gpu ? cpu : gpu;
        ++s_rthf_frames;
        s_fg_real_ema = ema(s_fg_real_ema, (double)(cpu > gpu ? cpu : gpu) / 1e9);
        s_fg_real_gpu_ema = ema(s_fg_real_gpu_ema, (double)gpu / 1e9);
        ++s_rthf_tail;
    }
}

void close_frame(void) {
    if (!s_rthf_open) return;
    // A pause still open is ended first, so its time is excluded and a query is running for the
    // glEndQuery below. This comes before the taint test because resuming can itself taint the
    // frame.
    if (s_rthf_paused) rthf_resume();
    s_rthf_open = false;
    if (s_rthf_tainted) {
        if (s_rthf_has_q) {
            p_glEndQuery(GL_TIME_ELAPSED);
            ++s_rthf_head;
            // Moving the tail up to the head frees all slots, and results of earlier frames not
            // yet read are lost with this one.
            s_rthf_tail = s_rthf_head;  // every frame in flight is abandoned
        }
        ++s_rthf_dropped;
        return;
    }
    const uint64_t now = perf_ns();
    const uint64_t spent = now - s_rthf_start;
    // Time that was not work: idle and swap time added since open_frame, plus the pauses. Of 16 ms
    // with 5 idle, 4 in swaps and 1 paused, 6 ms remain as CPU cost.
    const uint64_t other = (rt_render_idle_ns() + s_rthf_swap_ns) - (s_rthf_idle0 + s_rthf_swap0) + s_rthf_excluded;
    const uint64_t cpu = spent > other ? spent - other : 0;
    if (s_rthf_has_q) {
        p_glEndQuery(GL_TIME_ELAPSED);
        s_rthf_slot_cpu[s_rthf_head % RTHF_SLOTS] = cpu;
        ++s_rthf_head;
    } else {
        // Without a query the CPU time stands for the whole cost, and the GPU totals and average
        // stay as they were.
        s_rthf_cpu_ns += cpu;
        s_rthf_cost_ns += cpu;
        ++s_rthf_frames;
        s_fg_real_ema = ema(s_fg_real_ema, (double)cpu / 1e9);
    }
    if (s_rthf_qok == 1) harvest();
}

// ---- payload readers ----
struct In {
    // The payload is read as 32-bit words and k counts words. h() keeps the low 16 bits, and f()
    // takes the word's bits as a float.
    const uint32_t* p;
    int i(int k) const { return (int32_t)p[k]; }
    uint16_t h(int k) const { return (uint16_t)p[k]; }
    uint32_t u(int k) const { return p[k]; }
    float f(int k) const {
        float v;
        std::memcpy(&v, p + k, 4);
        return v;
    }
};

void present_payload(uint16_t op, const uint8_t* p) {
    rth_overlay_arm(p);
    int32_t a[RTH_PRESENT_ARGS];
    std::memcpy(a, p + 44, sizeof a);
    if (op == RTH_PRESENT_VRAM)
        gl_renderer_present_vram(a[0], a[1], a[2], a[3], a[4], a[5]);
    else
        gl_renderer_present_wide_fbo(a[0], a[1], a[2], a[3]);
    // The overlay pointers lead into the record's payload, so the copy is switched off as soon as
    // the present has returned.
    s_rth_ov.active = 0;
}

void present_replay(uint16_t op, const uint8_t* p) {
    // A present is dropped when the render thread is two or more frames behind, but at most every
    // other one: under a lasting backlog they go skipped, shown, skipped, shown.
    const bool skip = rt_frames_ahead() >= 2 && !s_skipped_last;
    if (skip) {
        ++s_rth_presents_stale;
        s_skipped_last = true;
        return;
    }
    s_skipped_last = false;
    present_payload(op, p);
}

}  // namespace

void rth_overlay_arm(const void* payload) {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    int32_t head[10];
    std::memcpy(head, p, 40);
    // Starts from zeros, so an overlay whose flag is not set keeps null pixels and
    // rth_overlay_image reports it as absent.
    s_rth_ov = RthOverlay{};
    s_rth_ov.active = 1;
    s_rth_ov.osd_needs = head[0];
    std::memcpy(&s_rth_ov.slide, p + 40, 4);
    const uint8_t* at = p + RTH_PRESENT_HEADER;
    for (int k = 0; k < 4; ++k)
        if (head[1] & (1 << k)) {
            // Points into the payload without copying, so the overlays are valid only as long as
            // the payload is.
            s_rth_ov.px[k] = reinterpret_cast<const uint32_t*>(at);
            s_rth_ov.w[k] = head[2 + k];
            s_rth_ov.h[k] = head[6 + k];
            at += 4u * (size_t)head[2 + k] * (size_t)head[6 + k];
        }
}

bool rthf_wanted(void) { return s_rthf_want.load() != 0 || s_fg_on.load(std::memory_order_relaxed) != 0; }

void rthf_taint(void) {
    // Only sets a flag; close_frame later drops the frame and counts it.
    if (s_rthf_open) s_rthf_tainted = true;
}

void rthf_pause(void) {
    if (!s_rthf_open || s_rthf_paused) return;
    s_rthf_paused = true;
    // The query ends here and rthf_resume begins another, so GPU work done during the pause is not
    // counted.
    if (s_rthf_has_q) p_glEndQuery(GL_TIME_ELAPSED);
    s_rthf_pause_at = perf_ns();
    s_rthf_pause_swap = s_rthf_swap_ns;
}

void rthf_resume(void) {
    if (!s_rthf_open || !s_rthf_paused) return;
    s_rthf_paused = false;
    s_rthf_excluded += perf_ns() - s_rthf_pause_at;
    s_rthf_swap_ns = s_rthf_pause_swap;  // swaps in between do not count
    if (!s_rthf_has_q) return;
    const int slot = (int)(s_rthf_head % RTHF_SLOTS);
    int seg = s_rthf_nseg[slot];
    // A frame has four segments, enough for three pauses. A fourth resume uses the last query
    // again, so that close_frame still has one to end, and taints the frame because that segment's
    // first result is lost.
    if (seg >= RTHF_SEGMENTS) {
        s_rthf_tainted = true;
        seg = RTHF_SEGMENTS - 1;
    } else {
        s_rthf_nseg[slot] = seg + 1;
    }
    p_glBeginQuery(GL_TIME_ELAPSED, query(s_rthf_head, seg));
}

void rthf_release_gl(void) {
    // A query still running when its context is destroyed is freed at once, while the software
    // driver's drawing threads may yet write its result: ended, it is kept until they are done.
    if (s_rthf_open && s_rthf_has_q && !s_rthf_paused) p_glEndQuery(GL_TIME_ELAPSED);
    if (s_rthf_qok == 1 && p_glDeleteQueries) p_glDeleteQueries(RTHF_SLOTS * RTHF_SEGMENTS, s_rthf_q);
    // Back to undecided, so the next timed frame creates queries in whatever context is current
    // then.
    s_rthf_qok = -1;
    s_rthf_open = s_rthf_paused = s_rthf_tainted = s_rthf_has_q = false;
    s_rthf_head = s_rthf_tail = 0;
}

void rth_exec(const RenderThreadRecord* h, const void* payload) {
    if (h->opcode == RTH_FRAME_BOUNDARY) {
        close_frame();
        return;
    }
    // The first record after a boundary opens the next frame, so the wait for that record is
    // outside the measurement.
    if (!s_rthf_open && rthf_wanted()) open_frame();
    // When fg_record returns true the record is not carried out here.
    if (s_fg_on.load(std::memory_order_relaxed) && fg_record(h, payload)) return;
    rth_dispatch(h, payload);
}

void rth_dispatch(const RenderThreadRecord* h, const void* payload) {
    // Bit 0 is the primitive flag, bit 1 the tag, and bits 2 and 3 the backdrop value: flags 11
    // gives 1, 1 and 2.
    s_rthx_prim = h->flags & 1;
    s_rthx_tagged = (h->flags >> 1) & 1;
    s_rthx_backdrop = (h->flags >> 2) & 3;
    const In a{static_cast<const uint32_t*>(payload)};
    const GrBackend& g = GL_BACKEND;
    switch (h->opcode) {
    case RTH_SEMI: g.set_semi_transparency(a.i(0), a.i(1)); break;
    case RTH_MASK: g.set_mask_bits(a.i(0), a.i(1)); break;
    case RTH_TWIN: g.set_texture_window(a.u(0)); break;
    case RTH_MOD: g.set_color_modulation(a.i(0), a.i(1), a.i(2), a.i(3)); break;
    case RTH_PRECISE: g.set_precise_triangle(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6)); break;
    case RTH_PERSP: g.set_perspective_triangle(a.i(0), a.f(1), a.f(2), a.f(3)); break;
    case RTH_FILL: g.fill_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.h(4)); break;
    case RTH_COPY: g.copy_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5)); break;
    case RTH_FLAT_TRI: g.draw_flat_triangle(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.h(6)); break;
    case RTH_GOURAUD_TRI:
        g.draw_gouraud_triangle(a.i(0), a.i(1), a.h(2), a.i(3), a.i(4), a.h(5), a.i(6), a.i(7), a.h(8));
        break;
    case RTH_TEX_TRI:
        g.draw_textured_triangle(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.i(8), a.i(9),
                                 a.i(10), a.i(11), a.h(12), a.h(13), a.h(14));
        break;
    case RTH_SHADED_TEX_TRI:
        g.draw_shaded_textured_triangle(a.i(0), a.i(1), a.i(2), a.i(3), a.u(4), a.i(5), a.i(6), a.i(7), a.i(8), a.u(9),
                                        a.i(10), a.i(11), a.i(12), a.i(13), a.u(14), a.h(15), a.h(16), a.h(17),
                                        a.i(18));
        break;
    case RTH_FLAT_RECT: g.draw_flat_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.h(4)); break;
    case RTH_TEX_RECT:
        g.draw_textured_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.h(6), a.h(7), a.h(8));
        break;
    case RTH_TEX_RECT_SCALED:
        g.draw_textured_rect_scaled(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.h(8), a.h(9),
                                    a.h(10));
        break;
    case RTH_LINE: g.draw_line(a.i(0), a.i(1), a.i(2), a.i(3), a.h(4)); break;
    case RTH_SHADED_LINE: g.draw_shaded_line(a.i(0), a.i(1), a.h(2), a.i(3), a.i(4), a.h(5)); break;
    case RTH_VRAM_WRITE: g.vram_write(a.i(0), a.i(1), a.h(2)); break;
    case RTH_TRANSFER_IN:
        // The first four words are the rectangle, and the 16-bit pixels start right after them.
        g.vram_transfer_in(a.i(0), a.i(1), a.i(2), a.i(3), reinterpret_cast<const uint16_t*>(a.p + 4));
        break;
    case RTH_DRAW_AREA: g.set_draw_area(a.i(0), a.i(1), a.i(2), a.i(3)); break;
    case RTH_DRAW_OFFSET: g.set_draw_offset(a.i(0), a.i(1)); break;
    case RTH_WIDE_CONFIGURE:
        // The wide operations are optional in the backend table, so a null entry skips the record.
        if (g.wide_configure) g.wide_configure(a.i(0), a.i(1));
        break;
    case RTH_WIDE_VIEW:
        if (g.wide_set_view) g.wide_set_view(a.i(0), a.i(1), a.i(2), a.i(3));
        break;
    case RTH_WIDE_TARGET:
        if (g.wide_set_target) g.wide_set_target(a.i(0));
        break;
    case RTH_WIDE_DISABLE:
        if (g.wide_disable_target) g.wide_disable_target();
        break;
    case RTH_WIDE_CLEAR:
        if (g.wide_clear) g.wide_clear(a.i(0), a.i(1), a.i(2), a.h(3));
        break;
    case RTH_WIDE_CLEAR_MARGINS:
        if (g.wide_clear_margins) g.wide_clear_margins(a.i(0), a.i(1), a.i(2), a.h(3), a.i(4));
        break;
    case RTH_PROJECTED: {
        double v[24];
        // The 24 doubles fill 192 bytes, or 48 words, so the other arguments start at word 48.
        // They are copied out because the payload is only read as 32-bit words.
        std::memcpy(v, a.p, sizeof v);
        gl_renderer_draw_projected_triangle(v, a.h(48), a.h(49), a.h(50), a.i(51), a.i(52), a.i(53));
        break;
    }
    case RTH_WIDE_RECOVERY: gl_renderer_note_wide_triangle_recovery(a.i(0)); break;
    case RTH_PRESENT_VRAM:
    case RTH_PRESENT_WIDE: present_replay(h->opcode, static_cast<const uint8_t*>(payload)); break;
    case RTH_WS_MODE:
        s_rths_flat_bd = a.i(0), s_rths_vp_w = a.i(1), s_rths_bg_full = a.i(2);
        break;
    case RTH_DEPTH: g.set_depth_triangle(a.i(0), a.f(1), a.f(2), a.f(3)); break;
    case RTH_HD_NOTE: hd_note_exec(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6)); break;
    case RTH_DITHER: g.set_dither(a.i(0)); break;
    case RTH_INTERP_SUSPENDED: gl_renderer_set_interpolation_suspended(a.i(0)); break;
    default: break;  // 34 and 36 belong to parts not in this program; unknown opcodes are ignored
    }
    // Cleared so that drawing outside a replayed record does not see the last record's primitive
    // flag.
    s_rthx_prim = 0;
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_rth_exec(void*, const RenderThreadRecord* h, const void* payload) { rth_exec(h, payload); }

void gl_renderer_render_thread_measure(bool on) { s_rthf_want.store(on ? 1 : 0); }

// Writes six values, so out needs room for them. They are running totals that are never reset, and
// each is loaded on its own, so a frame finishing meanwhile may show in some and not in others.
void gl_renderer_render_thread_costs(uint64_t* out) {
    if (!out) return;
    out[0] = s_rthf_frames.load();
    out[1] = s_rthf_cost_ns.load();
    out[2] = s_rthf_cpu_ns.load();
    out[3] = s_rthf_gpu_ns.load();
    out[4] = s_rthf_gpu_frames.load();
    out[5] = s_rthf_dropped.load();
}

// Presents the payload at once, without the stale test of present_replay.
void rth_present_payload(uint16_t opcode, const void* payload) {
    present_payload(opcode, static_cast<const uint8_t*>(payload));
}

}  // extern "C"
