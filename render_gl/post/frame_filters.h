// Two filters for software-rendered ARGB8888 frames, in place on the caller's pixels: a two-frame
// blend and a photosensitive flash guard that limits sudden jumps of the picture's mean colour.
#pragma once

#include <cstdint>

extern "C" {

struct FrameBlendState;
struct FlashGuardState;

struct FlashGuardStats {
    uint64_t frames_seen, frames_limited, reversals;
    uint32_t largest_change;
    uint32_t hold_off_active;
};

FrameBlendState* tessor_frame_blend_create(void);
void tessor_frame_blend_destroy(FrameBlendState* state);
void tessor_frame_blend_reset(FrameBlendState* state);
// 1 when blended with the stored frame (which then becomes this frame), 0 when it only primed.
int tessor_frame_blend_apply(FrameBlendState* state, uint32_t* pixels, int width, int height, uint64_t pitch);
// Blends with the stored frame and keeps it.
int tessor_frame_blend_apply_holding(FrameBlendState* state, uint32_t* pixels, int width, int height, uint64_t pitch);

FlashGuardState* tessor_flash_guard_create(void);
void tessor_flash_guard_destroy(FlashGuardState* state);
void tessor_flash_guard_set_limit(FlashGuardState* state, int limit);
int tessor_flash_guard_get_limit(const FlashGuardState* state);
void tessor_flash_guard_reset(FlashGuardState* state);
// 1 when the frame was pulled toward the previous shown frame.
int tessor_flash_guard_apply(FlashGuardState* state, uint32_t* pixels, int width, int height, uint64_t pitch);
void tessor_flash_guard_get_stats(const FlashGuardState* state, FlashGuardStats* stats);

}  // extern "C"
