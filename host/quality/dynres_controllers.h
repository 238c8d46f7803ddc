// The two dynamic-resolution controllers: pure state machines over timing numbers that choose the
// OpenGL renderer's internal scale (the level, 1..32). The level controller serves main-thread
// rendering (busy time and late frames), the render-time controller the render thread (measured render
// cost and queue waits). Both model the cost of a level a at level b as
// load * (b^2 / a^2 * s + (1 - s)), learn s from their own steps, step down fast, step up slowly and
// undo or block steps that do not help. Times are seconds of the caller's monotonic clock.
#pragma once

#include <cstdint>

extern "C" {

enum { DYNRES_MAX_LEVEL = 32, DYNRES_LEVEL_SLOTS = DYNRES_MAX_LEVEL + 1 };

struct DynresParams {
    double window_s;
    double late_factor;
    double gap_factor;
    double gap_hold_s;
    double busy_load;
    int32_t busy_late_frames;
    double busy_load_sustained;
    double down_target_load;
    double down_spacing_s;
    int32_t down_late_frames;
    double not_bound_factor;
    double undo_delay_s;
    double down_block_s;
    double down_block_max_s;
    double down_block_reset_s;
    double up_load;
    double up_headroom_s;
    double up_after_up_s;
    double up_after_down_s;
    double relapse_s;
    double up_block_s;
    double up_block_max_s;
    double up_block_expiry_s;
    double scaled_share;
    double share_rate;
    double step_cost_s;
};

struct DynresController {
    DynresParams p;
    int32_t floor, ceiling, level, forced;
    double scaled_share;
    // the open window
    double win_period, win_busy, win_interval;
    int32_t win_frames, win_late;
    // the last closed window
    double last_load, last_rate;
    int32_t last_late;
    int32_t closed;
    double prev_load;  // -1 for none
    double hold_until;
    double headroom;
    int32_t up_ready;
    double last_step_t, last_down_t;
    int32_t last_step_up;  // the last step was up (or an undo)
    double up_time[DYNRES_LEVEL_SLOTS];
    double up_blocked_until[DYNRES_LEVEL_SLOTS];
    double up_block_len[DYNRES_LEVEL_SLOTS];
    double down_blocked_until, down_block_len, last_not_bound_t;
    // the step being verified
    int32_t chk_active, chk_from, chk_to, chk_windows, chk_down;
    double chk_load_before, chk_predicted;
    int32_t undo_level;  // 0 for none
    double undo_at;
    double step_cost;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    const char* reason;
    double reason_t;
};

struct DynresSample {
    double period;    // the guest frame period
    double interval;  // time since the previous sample
    double busy;      // the host's busy time within the frame
    int32_t suppressed;
};

struct DynrtParams {
    double window_s;
    double headroom;
    int32_t over_windows;
    double over_load_now;
    double queue_share;
    double idle_share;
    double guest_interval_factor;
    double guest_cost_factor;
    double up_load;
    double up_headroom_s;
    double up_spacing_s;
    double not_bound_factor;
    double down_block_s;
    double down_block_max_s;
    double down_block_reset_s;
    double strike_expiry_s;
    double relapse_s;
    double up_block_s;
    double up_block_max_s;
    double up_block_expiry_s;
    double scaled_share;
    double share_rate;
    double gap_factor;
    double gap_hold_s;
    double min_frame_fraction;
    double descent_s;
    double descent_load;
};

struct DynrtController {
    DynrtParams p;
    int32_t floor, ceiling, level, forced;
    double scaled_share;
    // the open window
    double win_period, win_interval, win_cost, win_wait, win_fg;
    int32_t win_samples, win_frames;
    // the last closed window
    double load, bp_share, guest_hz, load_net_fg;
    int32_t closed, guest_bound, over, over_count;
    double hold_until;
    double headroom_s;
    double last_step_t, last_down_t;
    double up_time[DYNRES_LEVEL_SLOTS];
    double up_blocked_until[DYNRES_LEVEL_SLOTS];
    double up_block_len[DYNRES_LEVEL_SLOTS];
    double down_blocked_until, down_block_len, last_not_bound_t;
    // the step being verified
    int32_t chk_active, chk_from, chk_to, chk_windows, chk_down;
    double chk_load_before, chk_predicted, chk_wait_before;
    // a down step that removed less than predicted once
    int32_t strike, strike_level;
    double strike_t;
    // fast descent after a state load, game entry or a resize
    int32_t descent_armed, descent_used;
    double descent_deadline;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    const char* reason;
    double reason_t;
};

struct DynrtSample {
    double period;
    double interval;
    int32_t frames;  // render frames measured since the last sample
    double cost;     // their render cost, frame generation included
    double wait;     // main-thread wait on the render queue
    int32_t suppressed;
    double fg_cost;  // the frame-generation part of cost
};

void dynres_default_params(DynresParams* p);
void dynres_init(DynresController* c, const DynresParams* p, int floor, int ceiling, int start);
int dynres_sample(DynresController* c, const DynresSample* s, double now);
void dynres_hold(DynresController* c, double now, double seconds);
int dynres_force(DynresController* c, int level);
double dynres_predict(const DynresController* c, int from, int to, double load);
double dynres_up_blocked_s(const DynresController* c, unsigned level, double now);
void dynres_note_step_cost(DynresController* c, double seconds);

void dynrt_default_params(DynrtParams* p);
void dynrt_init(DynrtController* c, const DynrtParams* p, int floor, int ceiling, int start);
int dynrt_sample(DynrtController* c, const DynrtSample* s, double now);
void dynrt_hold(DynrtController* c, double now, double seconds);
int dynrt_force(DynrtController* c, int level);
double dynrt_predict(const DynrtController* c, int from, int to, double load);
double dynrt_up_blocked_s(const DynrtController* c, unsigned level, double now);
void dynrt_arm_descent(DynrtController* c);
int dynrt_descent_target(const DynrtController* c, int from, double load);

}  // extern "C"
