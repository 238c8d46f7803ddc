// Projection capture and replay: every RTPS/RTPT of a real guest frame is recorded with the transform
// it used and paired with the same call of the previous frame; while a render pass re-runs the frame
// for an in-between time, each paired projection gets the blend of the two transforms.
#pragma once

#include <cstdint>

struct CPUState;

extern "C" {

struct PSXProjectionHistory;

struct PSXProjectionStats {
    uint32_t records, paired, moving, unmatched, rejected, overflow, replaced;
};

// Capacity: records per frame, 1..262144.
PSXProjectionHistory* psx_projection_create(uint32_t capacity);
void psx_projection_destroy(PSXProjectionHistory* history);
void psx_projection_invalidate(PSXProjectionHistory* history);
// Every history starts over and the hook is cleared (after a state load, when plugins are activated).
void psx_projection_reset_session(void);
void psx_projection_capture_begin(PSXProjectionHistory* history);
void psx_projection_capture_end(PSXProjectionHistory* history, uint32_t frame_distance, double max_translation);
// Inside a render pass only; weight 65536 = the current frame.
void psx_projection_replay_begin(PSXProjectionHistory* history, uint32_t weight);
void psx_projection_replay_end(PSXProjectionHistory* history);
void psx_projection_stats(const PSXProjectionHistory* history, PSXProjectionStats* out);
// The GTE's hook before RTPS/RTPT: 1 when it replaced the transform in the CPU state.
int psx_projection_command(CPUState* cpu, uint32_t command);

}  // extern "C"
