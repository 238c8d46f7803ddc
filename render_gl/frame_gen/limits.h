// When to stop trying to generate frames: a breaker that holds generation off after trouble (holds
// grow while trouble repeats), a cost model of one generated frame that probes again now and then
// while it is over the limit, and a ceiling on the frames per flip that drops after a failure and
// recovers slowly. Render thread only; times in seconds.
#pragma once

#include <cstdint>

extern "C" {

struct FgBreaker {
    double held_until;  // -1e30: never tripped
    double hold;
    double released_at;
    double base_hold;
    double max_hold;
    double window;  // a trip this soon after a hold ended doubles the hold
    uint32_t trips;
    const char* reason;
};
static_assert(sizeof(FgBreaker) == 64, "breaker layout");

void fg_breaker_init(FgBreaker* b, double base_hold, double max_hold, double window);
void fg_breaker_trip(FgBreaker* b, double now, const char* reason);
// 1 while generation may run.
int fg_breaker_open(const FgBreaker* b, double now);

struct FgCostModel {
    double estimate;  // 0: unknown
    uint32_t samples;
    uint32_t cold_skipped;
    uint32_t probes;
    int32_t cold_left;
    int32_t probing;  // the next sample replaces the estimate
    double over_since;  // -1: not over the limit
    double probe_at;
    double back_off;
    double back_off_first;
    double back_off_max;
    int32_t clamp_outliers;
};
static_assert(sizeof(FgCostModel) == 80, "cost model layout");

void fg_cost_init(FgCostModel* m, double back_off_first, double back_off_max);
// The next n samples come from first use of new GL objects and are left out.
void fg_cost_cold(FgCostModel* m, int n);
void fg_cost_add(FgCostModel* m, double cost, double limit);
// The cost to plan with; 0 asks the planner to try one frame (unknown, or a probe).
double fg_cost_estimate(FgCostModel* m, double now, double limit);

struct FgCeiling {
    int32_t current;
    int32_t maximum;
    double last_trip;
    double interval;  // one step back up per interval without trips
};
static_assert(sizeof(FgCeiling) == 24, "ceiling layout");

void fg_ceiling_init(FgCeiling* c, int n, double interval);
void fg_ceiling_trip(FgCeiling* c, int failed_n, double now);
int fg_ceiling_get(FgCeiling* c, double now);

}  // extern "C"
