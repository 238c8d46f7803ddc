// Planning of in-between render passes: which phases of a guest frame interval get a pass within the
// host time left over, the cost model of one pass, and the choice of generation slots and images at
// present time. Pure arithmetic: no GL, no state.
#pragma once

#include <cstdint>

extern "C" {

enum { RENDER_PASS_GEN_SLOTS = 3, RENDER_PASS_GEN_IMAGES = 17, RENDER_PASS_PLAN_MAX = 16, RENDER_PASS_CANDIDATES = 64 };

// One plan's inputs, in performance-counter ticks (cost 0: unknown; budget < 0: unlimited).
struct RenderPassPlanRecord {
    double next_present, present_interval, window_start, span, cost, budget;
    uint32_t max_count;
};

struct RenderPassCostModel {
    double estimate;
    double cold[3];
    uint32_t samples, skipped, plans_since_sample, rewarm_interval;
    double estimate_at_rewarm;
};

// Phases (16.16, ascending) written; the candidate count goes to wanted_out.
uint32_t render_pass_plan_phases(const RenderPassPlanRecord* record, uint32_t* phases_out, uint32_t* wanted_out);
double render_pass_budget(double spare, double prior, double span, double fraction);
// Images one generation may hold for a capture size: three generations of RGBA8 within 256 MiB, at
// most 17.
uint32_t render_pass_image_cap(int width, int height);
void render_pass_cost_add(RenderPassCostModel* model, int allocated, double ticks);
double render_pass_cost_estimate(const RenderPassCostModel* model);
// 1 when the stale estimate was dropped for a re-measure.
int render_pass_cost_note_plan(RenderPassCostModel* model);
double render_pass_ema(double average, double sample);

int render_pass_generation_write(int shown, uint32_t valid_mask, const uint64_t* sequences, int count);
int render_pass_generation_oldest(uint32_t mask, const uint64_t* sequences, int count);
int render_pass_gen_flip_matches(int flip_shown, int slot_x, int slot_y, int slot_wide, int slot_w, int slot_h,
                                 int origin_x, int origin_y, int path, int capture_w, int capture_h);
int render_pass_gen_select_mode(const uint32_t* phases, uint32_t count, int hold, uint32_t* lo_out, uint32_t* hi_out,
                                float* weight_out, double f);
int render_pass_gen_select(const uint32_t* phases, uint32_t count, uint32_t* lo_out, uint32_t* hi_out,
                           float* weight_out, double f);
int render_pass_select(const uint32_t* phases, uint32_t count, uint32_t* lo_out, uint32_t* hi_out, float* weight_out,
                       double f);

}  // extern "C"
