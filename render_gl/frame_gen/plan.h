// How many frames to generate between two guest flips and when to show them: refresh slots per
// flip, the plan that fits generated frames into the time the real one leaves, their spacing and due
// times, and the tracker that notices a late guest frame. Pure functions; times in seconds unless
// named nanoseconds.
#pragma once

#include <cstdint>

extern "C" {

// Share of a flip's time that real and generated frames may use together.
#define FG_PLAN_SHARE 0.85

// Display refreshes one flip covers (1..64), 0 for a rate or period that is not positive.
int fg_slots(double period, double refresh_hz);
// Output rate giving a whole number of slots per flip.
double fg_plan_hz(double period, double refresh_hz);
// Frames to generate between two real ones; gen_cost <= 0 means not yet known.
int fg_plan(int max_n, double interval, double rate, double real_cost, double gen_cost, double share);
double fg_step_s(int n, double interval, double rate);
uint64_t fg_next_due(uint64_t previous_due_ns, uint64_t now_ns, uint64_t step_ns);
double fg_clock_phase(uint64_t a_ns, uint64_t b_ns, uint64_t period_ns);

struct FgPace {
    double expected;
    int32_t started;
};
static_assert(sizeof(FgPace) == 16, "pace layout");

// 1 when the guest frame arrives more than `tolerance` after it was expected.
int fg_pace_note(FgPace* pace, double now, double period, double tolerance);

}  // extern "C"
