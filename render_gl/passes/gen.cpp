// In-between generations of render passes and the planner that decides how many passes a guest frame
// gets: the images live in three slots of textures; a plan spends the host time the presenter idled
// plus what passes took before, less a reserve of two presents.
#include "render_gl/passes/gen.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/clock.h"
#include "core/hooks/frame_hooks.h"
#include "core/timing/video_timing.h"
#include "render_gl/gl_host_hooks.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/interp.h"
#include "render_gl/passes/dump.h"
#include "render_gl/passes/surface.h"
#include "render_gl/threads/render_thread.h"

namespace glr {
namespace {

// A valid generation that is not promoted is still waiting and may gain images; once promoted it
// is the one on show and takes no more. The first count entries of phases ascend and run parallel
// to the slot's row in s_pgen_tex.
struct Generation {
    int valid, promoted;
    uint64_t sequence, guest_cycle;
    int source[4], rect[4], size[2], wide;
    uint32_t count;
    uint32_t phases[RENDER_PASS_GEN_IMAGES];
    uint32_t vblanks;
    int flip_shown;
    double start, span;
};

Generation s_pgen[RENDER_PASS_GEN_SLOTS];
GLuint s_pgen_tex[RENDER_PASS_GEN_SLOTS][RENDER_PASS_GEN_IMAGES];
uint32_t s_pgen_alloc_n[RENDER_PASS_GEN_SLOTS];
int s_pgen_alloc_w[RENDER_PASS_GEN_SLOTS], s_pgen_alloc_h[RENDER_PASS_GEN_SLOTS];
// The slot on show, the slot being filled (negative when none could be chosen), and the slot
// picked for the next interval, -1 when there is none.
int s_pgen_cur = 0, s_pgen_write = 1, s_pgen_promote = -1;
uint64_t s_pgen_order = 0;
int s_pass_flip_shown = 0;
PassGenDiag s_counts{};
uint64_t s_dump_number = 0;
GLuint s_copy_fbo[2] = {0, 0};  // read and draw sides of a texture copy

RenderPassCostModel s_pass_cost{};
int s_pass_cost_w = 0, s_pass_cost_h = 0;
double s_idle_ticks_accum = 0, s_pass_ticks_accum = 0, s_present_ticks_accum = 0;
double s_idle_last = 0, s_pass_last = 0, s_present_last = 0;
double s_present_cost_ema = 0;
uint64_t s_host_ledger[HOST_LEDGER_COUNTERS];
uint32_t s_intervals_since_plan = 0;
// -1 until budget_pct has read the environment; the answer is then kept for the rest of the run.
int s_pass_budget_pct = -1;
RenderPassPlanDiag s_plan_diag{};

// Takes only a whole number from 5 to 100. "45" gives 45, while "45x", "3", an empty value or an
// unset variable gives 80.
int budget_pct(void) {
    if (s_pass_budget_pct < 0) {
        const char* v = std::getenv("PSX_RENDER_PASS_BUDGET");
        char* end = nullptr;
        const long n = v && v[0] ? std::strtol(v, &end, 10) : -1;
        s_pass_budget_pct = end && *end == '\0' && n >= 5 && n <= 100 ? int(n) : 80;
    }
    return s_pass_budget_pct;
}

// One bit per slot: with slots 0 and 2 valid the result is 5.
uint32_t valid_mask(void) {
    uint32_t m = 0;
    for (int i = 0; i < RENDER_PASS_GEN_SLOTS; ++i)
        if (s_pgen[i].valid) m |= 1u << i;
    return m;
}

void sequences(uint64_t out[RENDER_PASS_GEN_SLOTS]) {
    for (int i = 0; i < RENDER_PASS_GEN_SLOTS; ++i) out[i] = s_pgen[i].sequence;
}

// Grows a slot to at least n textures and never shrinks it, so later generations of the same size
// reuse them. On failure, textures made so far stay counted in s_pgen_alloc_n.
bool reserve(int slot, uint32_t n, int w, int h, RenderPassBeginDiag* diag) {
    if (n > RENDER_PASS_GEN_IMAGES || n > render_pass_image_cap(w, h)) {
        if (diag) diag->resource = "generation_slot_cap";
        return false;
    }
    // All textures of a slot share one size, so a new size drops the whole set before any is made.
    if (s_pgen_alloc_w[slot] != w || s_pgen_alloc_h[slot] != h) {
        for (uint32_t i = 0; i < s_pgen_alloc_n[slot]; ++i)
            if (s_pgen_tex[slot][i] && s_ctx) glDeleteTextures(1, &s_pgen_tex[slot][i]);
        std::memset(s_pgen_tex[slot], 0, sizeof s_pgen_tex[slot]);
        s_pgen_alloc_n[slot] = 0;
        s_pgen_alloc_w[slot] = w;
        s_pgen_alloc_h[slot] = h;
    }
    while (s_pgen_alloc_n[slot] < n) {
        const GLuint t = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        if (!t) {
            if (diag) diag->resource = "generation_texture";
            return false;
        }
        s_pgen_tex[slot][s_pgen_alloc_n[slot]++] = t;
        pass_note_alloc();
    }
    return true;
}

// Copies a texture of the capture size into another (image 0 refreshed from the capture).
void copy_texture(GLuint from, GLuint to, int w, int h) {
    // The two framebuffers are made at first use and kept until pass_gen_forget_gl clears their
    // names.
    GLuint* fbo = s_copy_fbo;
    if (!fbo[0]) p_glGenFramebuffers(2, fbo);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo[0]);
    p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo[1]);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to, 0);
    // A blit is clipped by the scissor box, so a test left on would copy only part of the image.
    // It stays off afterwards.
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Writes every image of a promoted generation while dumps are armed.
void dump_promoted(const Generation& g, int slot) {
    int count = 0;
    const char* folder = pass_dump_folder(&count);
    if (!folder || count <= 0) return;
    const int w = g.size[0], h = g.size[1];
    uint8_t* rgba = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 4));
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 3));
    if (rgba && rgb) {
        for (uint32_t i = 0; i < g.count; ++i) {
            glBindTexture(GL_TEXTURE_2D, s_pgen_tex[slot][i]);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            // Rows are flipped and alpha is dropped on the way: at a height of 240, output row 0
            // comes from texture row 239.
            for (int y = 0; y < h; ++y)  // textures are bottom-up
                for (int x = 0; x < w; ++x)
                    std::memcpy(rgb + (size_t(y) * w + x) * 3, rgba + (size_t(h - 1 - y) * w + x) * 4, 3);
            char path[512];
            // The name holds the dump number, the image's place and its phase: dump 2, image 1,
            // phase 32768 gives g002_01_a32768.png.
            std::snprintf(path, sizeof path, "%s/g%03llu_%02u_a%05u.png", folder, (unsigned long long)s_dump_number, i,
                          g.phases[i]);
            if (FILE* f = std::fopen(path, "wb")) {
                png_write_rgb(f, rgb, uint32_t(w), uint32_t(h));
                std::fclose(f);
            }
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        // Number and armed count move once per generation, not per image, and not at all when a
        // buffer could not be allocated.
        ++s_dump_number;
        pass_dump_consume();
    }
    std::free(rgba);
    std::free(rgb);
}

}  // namespace

void pass_host_ledger_add(int index, uint64_t amount) {
    // The relaxed atomics pair with the loads in gl_renderer_host_ledger, which has no thread
    // guard. Each counter is whole by itself, but a set of them need not come from one moment.
    if (index >= 0 && index < HOST_LEDGER_COUNTERS) __atomic_fetch_add(&s_host_ledger[index], amount, __ATOMIC_RELAXED);
}

void pass_host_ledger_note(int index, double ticks) {
    if (dyn_measuring() && ticks > 0) pass_host_ledger_add(index, uint64_t(ticks));
}

// Must run before pass_gen_prepare, which works on the slot chosen here. Without new_generation
// the earlier slot stays, so further passes add to the same generation. diag may not be null.
void pass_gen_choose_slot(int new_generation, RenderPassBeginDiag* diag) {
    if (new_generation) {
        uint64_t seq[RENDER_PASS_GEN_SLOTS];
        sequences(seq);
        s_pgen_write = render_pass_generation_write(s_pgen_cur, valid_mask(), seq, RENDER_PASS_GEN_SLOTS);
    }
    diag->generation = s_pgen_write;
    if (s_pgen_write >= 0) {
        const Generation& g = s_pgen[s_pgen_write];
        diag->valid = g.valid;
        diag->promoted = g.promoted;
        std::memcpy(diag->generation_rect, g.source, sizeof g.source);
    }
}

// Opens a generation with the current capture as image 0, or confirms that the open one can take
// another pass. That needs a valid, unpromoted generation with the same rect. On refusal,
// diag->reason names the check that failed.
bool pass_gen_prepare(int new_generation, const int rect[4], const int source[4], int wide, int req_w, int req_h,
                      int cap_w, int cap_h, int plan_period, RenderPassBeginDiag* diag) {
    const int slot = s_pgen_write;
    if (slot < 0) return diag->reason = "generation_state", false;
    Generation& g = s_pgen[slot];
    if (!new_generation) {
        if (!g.valid || g.promoted || std::memcmp(g.rect, rect, sizeof g.rect) != 0)
            return diag->reason = "generation_state", false;
        return true;
    }
    if (req_w != cap_w || req_h != cap_h) return diag->reason = "capture_size", false;
    if (!reserve(slot, 1, req_w, req_h, diag)) return diag->reason = "generation_reserve", false;
    // Clears only the record. The texture names and sizes live in arrays of their own, so what was
    // just reserved survives.
    g = Generation{};
    g.sequence = ++s_pgen_order;
    g.guest_cycle = psx_get_cycle_count();
    std::memcpy(g.source, source, sizeof g.source);
    std::memcpy(g.rect, rect, sizeof g.rect);
    g.size[0] = req_w, g.size[1] = req_h;
    g.wide = wide;
    // At least one vblank, so that neither the span nor the age limit derived from it becomes zero
    // through the period.
    g.vblanks = uint32_t(std::max(plan_period, 1));
    // Stored per generation, because the global setting may change while this one waits.
    g.flip_shown = s_pass_flip_shown;
    pass_capture_into(s_pgen_tex[slot][0], source, wide);
    g.count = 1;
    g.phases[0] = 0;
    // Set last, once image 0 and its phase are in place.
    g.valid = 1;
    return true;
}

// Captures the finished pass as one more image and keeps phases and textures sorted together. With
// no open generation, no room or no texture, the image is dropped without a report.
void pass_gen_add_image(uint32_t alpha_q16) {
    const int slot = s_pgen_write;
    if (slot < 0) return;
    Generation& g = s_pgen[slot];
    if (!g.valid || g.promoted || g.count > 16 || g.count + 1 > render_pass_image_cap(g.size[0], g.size[1])) return;
    if (!reserve(slot, g.count + 1, g.size[0], g.size[1], nullptr)) return;
    // The spare texture at the end takes the image, then moves to its place by phase.
    const GLuint tex = s_pgen_tex[slot][g.count];
    pass_capture_into(tex, g.source, g.wide);
    uint32_t at = g.count;
    // With phases 0, 16384, 49152 and a new 32768, 49152 moves to index 3 and the new image lands
    // at 2. An equal phase goes after the existing one. Image 0 has phase 0 and so never moves,
    // which the refresh in pass_gen_interval_begins relies on.
    while (at > 0 && g.phases[at - 1] > alpha_q16) {
        g.phases[at] = g.phases[at - 1];
        s_pgen_tex[slot][at] = s_pgen_tex[slot][at - 1];
        --at;
    }
    g.phases[at] = alpha_q16;
    s_pgen_tex[slot][at] = tex;
    ++g.count;
}

// Matches the waiting generations against the frame just flipped to and notes one in
// s_pgen_promote. It is not shown yet: pass_gen_interval_begins promotes it.
void pass_gen_on_new_frame(int origin_x, int origin_y, int path, int cap_w, int cap_h) {
    const uint64_t now = psx_get_cycle_count();
    uint32_t mask = 0;
    bool any_valid = false;
    for (int i = 0; i < RENDER_PASS_GEN_SLOTS; ++i) {
        Generation& g = s_pgen[i];
        if (!g.valid || g.promoted) continue;
        const uint64_t limit = uint64_t(4) * g.vblanks * (g_psx_vblank_cycles ? g_psx_vblank_cycles : 1);
        // The first test guards the unsigned subtraction in case the cycle counter has gone back.
        // For a generation of 2 vblanks the limit is 8 vblanks of guest cycles.
        if (now > g.guest_cycle && now - g.guest_cycle > limit) {
            g.valid = 0;  // never shown: its frame is long gone
            continue;
        }
        any_valid = true;
        if (render_pass_gen_flip_matches(g.flip_shown, g.source[0], g.source[1], g.wide, g.size[0], g.size[1], origin_x,
                                         origin_y, path, cap_w, cap_h))
            mask |= 1u << i;
    }
    uint64_t seq[RENDER_PASS_GEN_SLOTS];
    sequences(seq);
    s_pgen_promote = render_pass_generation_oldest(mask, seq, RENDER_PASS_GEN_SLOTS);
    // Generations wait but none belongs to this flip, so the one on show is retired as well rather
    // than presented over a frame it does not match. If none were waiting, it stays until its
    // phases run out.
    if (s_pgen_promote < 0 && any_valid) {
        ++s_counts.unmatched;
        if (s_pgen[s_pgen_cur].valid && s_pgen[s_pgen_cur].promoted) s_pgen[s_pgen_cur].valid = 0;
    }
}

void pass_gen_interval_begins(double start, double interval, unsigned current_texture, int cap_w, int cap_h) {
    // Comes before the early returns, since gl_renderer_pass_plan plans nothing unless an interval
    // was counted.
    pass_ledger_interval();
    const int slot = s_pgen_promote;
    if (slot < 0) return;
    // The pick is used up here, so a second interval without a new frame does not promote again.
    s_pgen_promote = -1;
    Generation& g = s_pgen[slot];
    if (!g.valid) return;
    // Retiring the old generation frees its slot for writing.
    if (slot != s_pgen_cur) s_pgen[s_pgen_cur].valid = 0;
    s_pgen_cur = slot;
    g.promoted = 1;
    g.start = start;
    g.span = g.vblanks * interval;
    // Only a generation begun with flip_shown off gets image 0 replaced by the current texture,
    // and only at equal size, since copy_texture does not scale.
    if (g.flip_shown == 0 && current_texture && cap_w == g.size[0] && cap_h == g.size[1])
        copy_texture(current_texture, s_pgen_tex[slot][0], cap_w, cap_h);
    ++s_counts.promotions;
    dump_promoted(g, slot);
}

// Presents the image or pair of images that fits the given time. False means nothing was presented
// from a generation, so the caller has to show the frame another way.
bool pass_gen_present(double time, int path, int cap_w, int cap_h, int hold, int blend_mode) {
    Generation& g = s_pgen[s_pgen_cur];
    if (!g.valid || !g.promoted || !(g.span > 0) || g.wide != path || g.size[0] != cap_w || g.size[1] != cap_h)
        return false;
    // Position within the span: start 1000, span 400 and time 1100 give 0.25. The check above has
    // ruled out a zero span.
    const double f = (time - g.start) / g.span;
    uint32_t lo = 0, hi = 0;
    float weight = 0.0f;
    if (!render_pass_gen_select_mode(g.phases, g.count, hold, &lo, &hi, &weight, f)) {
        // Past its usable phases, the generation is invalidated so that later presents fail at the
        // first check.
        g.valid = 0;
        ++s_counts.expired;
        return false;
    }
    if (!interp_present_pair(s_pgen_tex[s_pgen_cur][lo], s_pgen_tex[s_pgen_cur][hi], blend_mode, weight)) return false;
    ++s_counts.pass_presents;
    if (lo != hi) ++s_counts.blended_presents;
    if (f > 1.015625) ++s_counts.late_presents;
    return true;
}

void pass_ledger_idle(double ticks) {
    // Written this way round so that NaN is turned away along with zero and negative times.
    if (!(ticks > 0)) return;
    s_idle_ticks_accum += ticks;
    pass_host_ledger_note(HOST_LEDGER_IDLE, ticks);
}
void pass_ledger_present(double ticks) {
    if (!(ticks > 0)) return;
    s_present_ticks_accum += ticks;
    // The running average sets the reserve of two presents in gl_renderer_pass_plan; the sum
    // beside it is cleared at each plan.
    s_present_cost_ema = render_pass_ema(s_present_cost_ema, ticks);
    if (dyn_measuring()) {
        pass_host_ledger_add(HOST_LEDGER_PRESENT_TICKS, uint64_t(ticks));
        pass_host_ledger_add(HOST_LEDGER_PRESENTS, 1);
    }
}
void pass_ledger_interval(void) { ++s_intervals_since_plan; }

// Drops the images from use but keeps the textures allocated for the next generations.
void pass_gen_empty(void) {
    for (Generation& g : s_pgen) g.valid = 0, g.promoted = 0, g.count = 0;
    s_pgen_promote = -1;
}

// Zeroes the GL names without deleting anything, so it fits only when the objects are already gone
// with their context. With a live context, use pass_gen_empty.
void pass_gen_forget_gl(void) {
    std::memset(s_pgen_tex, 0, sizeof s_pgen_tex);
    std::memset(s_pgen_alloc_n, 0, sizeof s_pgen_alloc_n);
    std::memset(s_pgen_alloc_w, 0, sizeof s_pgen_alloc_w);
    std::memset(s_pgen_alloc_h, 0, sizeof s_pgen_alloc_h);
    for (Generation& g : s_pgen) g = Generation{};
    s_pgen_cur = 0, s_pgen_write = 1, s_pgen_promote = -1;
    s_copy_fbo[0] = s_copy_fbo[1] = 0;
}

}  // namespace glr

using namespace glr;

extern "C" {

// Fills phases_out with the phases to render for the coming window and returns how many.
// wanted_out gets the number wanted before any replanning, and 0 when no plan was made.
uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases_out, uint32_t capacity,
                               uint32_t* wanted_out) {
    rth_guard("pass_plan");
    if (wanted_out) *wanted_out = 0;
    // The sums are taken and cleared before any early return, so every call starts a new measuring
    // window even if it plans nothing.
    s_idle_last = s_idle_ticks_accum, s_pass_last = s_pass_ticks_accum, s_present_last = s_present_ticks_accum;
    s_idle_ticks_accum = s_pass_ticks_accum = s_present_ticks_accum = 0;
    const uint32_t intervals = s_intervals_since_plan;
    s_intervals_since_plan = 0;
    double next_present = 0, present_interval = 0, source_end = 0;
    interp_schedule_facts(&next_present, &present_interval, &source_end);
    if (capacity == 0 || !phases_out || !gl_renderer_pass_ready() || intervals == 0 || !(present_interval > 0) ||
        !(source_end > 0))
        return 0;
    InterpPassFacts f{};
    interp_pass_facts(&f);
    const uint32_t cap = render_pass_image_cap(f.cap_w, f.cap_h);
    // Image 0 always takes one place, so a cap below 2 leaves no room for a pass; max_count drops
    // by one for the same reason.
    if (cap < 2) return 0;
    const double freq = double(SDL_GetPerformanceFrequency());
    // Host ticks per source frame. At 10,000,000 ticks per second and 50 Hz this is 200,000, so
    // offset 1 and period 2 open the window 200,000 ticks after source_end and make it 400,000
    // long.
    const double S = freq / f.source_hz;
    // Costs measured at another capture size say nothing about this one, so the plan then uses a
    // cost of 0.
    const bool model_fits = s_pass_cost_w == f.cap_w && s_pass_cost_h == f.cap_h;
    // Idle time of 6 ms plus 3 ms of presents, less twice an average present of 1 ms, leaves 7 ms.
    // It never goes below zero.
    const double spare = std::max(0.0, s_idle_last + s_present_last - 2.0 * s_present_cost_ema);
    RenderPassPlanRecord r{};
    r.next_present = next_present;
    r.present_interval = present_interval;
    r.window_start = source_end + offset * S;
    r.span = period * S;
    r.cost = model_fits ? render_pass_cost_estimate(&s_pass_cost) : 0.0;
    r.budget = render_pass_budget(spare, s_pass_last, r.span, budget_pct() / 100.0);
    r.max_count = std::min(capacity, cap - 1);
    uint32_t wanted = 0;
    uint32_t planned = render_pass_plan_phases(&r, phases_out, &wanted);
    // When the cost model asks for it, the plan is made again at zero cost and overwrites
    // phases_out. The second wanted count goes to a variable of its own, so the first is the one
    // reported.
    if (wanted > 0 && model_fits && render_pass_cost_note_plan(&s_pass_cost)) {
        ++s_counts.cost_rewarms;
        r.cost = 0.0;
        uint32_t again = 0;
        planned = render_pass_plan_phases(&r, phases_out, &again);
    }
    if (wanted_out) *wanted_out = wanted;
    const double ms = freq > 0 ? 1000.0 / freq : 0.0;
    ++s_plan_diag.plans;
    s_plan_diag.frame = s_frame_count;
    s_plan_diag.idle_ms = s_idle_last * ms;
    s_plan_diag.present_ms = s_present_last * ms;
    s_plan_diag.prior_pass_ms = s_pass_last * ms;
    s_plan_diag.present_reserve_ms = 2.0 * s_present_cost_ema * ms;
    s_plan_diag.spare_ms = spare * ms;
    s_plan_diag.frame_ms = r.span * ms;
    s_plan_diag.cost_ms = r.cost * ms;
    s_plan_diag.budget_ms = r.budget * ms;
    s_plan_diag.wanted = wanted;
    s_plan_diag.planned = planned;
    // Counts plans that came to nothing because the budget was used up, apart from those that
    // wanted no passes.
    if (wanted > 0 && planned == 0 && r.budget <= 0) ++s_plan_diag.zero_credit_refusals;
    return planned;
}

void gl_renderer_pass_note_cost(double ticks) {
    rth_guard("pass_note_cost");
    InterpPassFacts f{};
    interp_pass_facts(&f);
    // A new capture size restarts the model, as old samples would distort the estimate.
    if (s_pass_cost_w != f.cap_w || s_pass_cost_h != f.cap_h) {
        s_pass_cost = RenderPassCostModel{};
        s_pass_cost_w = f.cap_w, s_pass_cost_h = f.cap_h;
    }
    // The model is told whether the pass allocated textures, so it can tell such a pass from an
    // ordinary one.
    render_pass_cost_add(&s_pass_cost, pass_allocated_since_begin() ? 1 : 0, ticks);
    // This sum returns to the next plan as s_pass_last, part of what its budget is worked out
    // from.
    if (ticks > 0) s_pass_ticks_accum += ticks;
    pass_host_ledger_note(HOST_LEDGER_PASS, ticks);
}

void gl_renderer_pass_service_presents(void) {
    rth_guard("pass_service_presents");
    // Due presents are left alone while a pass is active.
    if (!gl_renderer_pass_ready() || s_pass_active) return;
    s_counts.early_presents += uint64_t(interp_service_due_presents());
}

int gl_renderer_pass_set_flip_shown(int on) {
    rth_guard("pass_set_flip_shown");
    // Affects only generations begun afterwards; those already open keep their own copy.
    s_pass_flip_shown = on != 0 ? 1 : 0;
    return s_pass_flip_shown;
}
int gl_renderer_pass_flip_shown(void) { return s_pass_flip_shown; }

void gl_renderer_pass_diag(PassGenDiag* out) {
    rth_guard("pass_diag");
    if (!out) return;
    *out = s_counts;
    const double est = render_pass_cost_estimate(&s_pass_cost);
    const double freq = double(SDL_GetPerformanceFrequency());
    // Ticks to microseconds: 20,000 ticks at 10,000,000 per second are 2000. Without an estimate
    // it is 0.
    out->cost_us = est > 0 && freq > 0 ? uint64_t(est * 1e6 / freq) : 0;
    const Generation& g = s_pgen[s_pgen_cur];
    out->frame_images = g.valid && g.promoted ? g.count : 0;
}

uint32_t gl_renderer_pass_image_textures(uint64_t* bytes_out) {
    rth_guard("pass_image_textures");
    uint32_t n = 0;
    uint64_t bytes = 0;
    for (int i = 0; i < RENDER_PASS_GEN_SLOTS; ++i) {
        n += s_pgen_alloc_n[i];
        // Four bytes per RGBA8 texel, counting every allocated texture whether or not a generation
        // uses it: three of 640 by 480 make 3,686,400 bytes.
        bytes += uint64_t(s_pgen_alloc_n[i]) * uint64_t(s_pgen_alloc_w[i]) * uint64_t(s_pgen_alloc_h[i]) * 4u;
    }
    if (bytes_out) *bytes_out = bytes;
    return n;
}

void gl_renderer_host_ledger(uint64_t* out6) {
    if (!out6) return;
    // out6 must have room for HOST_LEDGER_COUNTERS values. Reading does not reset them.
    for (int i = 0; i < HOST_LEDGER_COUNTERS; ++i) out6[i] = __atomic_load_n(&s_host_ledger[i], __ATOMIC_RELAXED);
}

void gl_renderer_pass_plan_diag(RenderPassPlanDiag* out) {
    if (out) *out = s_plan_diag;
}

}  // extern "C"
