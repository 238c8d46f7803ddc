// In-between generations: the images that render passes drew for one guest frame interval, kept in
// three slots, promoted at the next source interval and shown by temporal blending at each present;
// and the planner's ledger of host time (presenter idle, pass and present costs).
#pragma once

#include <cstdint>

#include "render_gl/passes/plan.h"
#include "render_gl/passes/txn.h"

extern "C" {

struct PassGenDiag {
    uint64_t promotions, pass_presents, blended_presents, expired, unmatched, early_presents, cost_us, frame_images,
        late_presents, cost_rewarms;
};

struct RenderPassPlanDiag {
    uint64_t plans, frame, zero_credit_refusals;
    double idle_ms, present_ms, prior_pass_ms, present_reserve_ms, spare_ms, frame_ms, cost_ms, budget_ms;
    uint32_t wanted, planned;
};

uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases_out, uint32_t capacity,
                               uint32_t* wanted_out);
void gl_renderer_pass_note_cost(double ticks);
void gl_renderer_pass_service_presents(void);
int gl_renderer_pass_set_flip_shown(int on);
void gl_renderer_pass_diag(PassGenDiag* out);
uint32_t gl_renderer_pass_image_textures(uint64_t* bytes_out);
void gl_renderer_pass_plan_diag(RenderPassPlanDiag* out);
int gl_renderer_pass_flip_shown(void);

}  // extern "C"

namespace glr {

// ---- the surfaces' side (a pass that opens or adds to a generation) ----
void pass_gen_choose_slot(int new_generation, RenderPassBeginDiag* diag);
bool pass_gen_prepare(int new_generation, const int rect[4], const int source[4], int wide, int req_w, int req_h,
                      int cap_w, int cap_h, int plan_period, RenderPassBeginDiag* diag);
void pass_gen_add_image(uint32_t alpha_q16);

// ---- temporal blending's side ----
// A new guest frame was captured: match a generation to it and drop the stale ones.
void pass_gen_on_new_frame(int origin_x, int origin_y, int path, int cap_w, int cap_h);
// A source interval begins: the chosen generation is promoted over it. current_texture: the capture
// just taken (image 0 of a generation that is refreshed at promotion).
void pass_gen_interval_begins(double start, double interval, unsigned current_texture, int cap_w, int cap_h);
// One present from the shown generation at the given time; false leaves it to the pair present.
bool pass_gen_present(double time, int path, int cap_w, int cap_h, int hold, int blend_mode);
// Time ledgers: presenter waits, blended presents (their cost average), source intervals begun.
void pass_ledger_idle(double ticks);
void pass_ledger_present(double ticks);
void pass_ledger_interval(void);
// Dynamic resolution measures frames (its module owns the switch).
bool dyn_measuring(void);
// The host ledger's six counters (performance-counter ticks or counts), read by dynamic resolution.
enum HostLedgerIndex {
    HOST_LEDGER_IDLE,
    HOST_LEDGER_PASS,
    HOST_LEDGER_PRESENT_TICKS,  // blended presents' durations
    HOST_LEDGER_SWAP_TICKS,
    HOST_LEDGER_PRESENTS,       // blended presents
    HOST_LEDGER_SWAPS,
    HOST_LEDGER_COUNTERS
};
// Adds to one counter; the render thread's swaps add while the main thread reads.
void pass_host_ledger_add(int index, uint64_t amount);
// Every generation is dropped (its textures are kept); nothing is promoted.
void pass_gen_empty(void);
// The context is gone: forget the generation textures.
void pass_gen_forget_gl(void);

}  // namespace glr
