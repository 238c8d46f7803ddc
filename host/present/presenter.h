// The VBlank presenter: the host's whole per-frame work, called by the GPU core at every guest
// vertical blank (gpu_set_vblank_callback(sdl_vblank_present)), on the main thread, inside the run.
#pragma once

#include <cstdint>

#include "host/present/paths/path.h"

extern "C" {

enum : uint64_t { PRESENT_RESULT_SKIPPED = 1ull << 32 };

enum { STACK_PROF_RECORDS = 512, STACK_PROF_EVERY = 128 };

// Every 128th frame the presenter appends {frame, 0}; the stack profiler fills the second word.
struct StackProfRecord {
    uint32_t frame;
    uint32_t depth;
};
extern StackProfRecord g_stack_prof[STACK_PROF_RECORDS];
extern uint64_t g_stack_prof_seq;
extern uint32_t g_stack_frame_now;

extern uint32_t s_presentation_fast_forward;
extern uint64_t g_frame_report_wait_ticks;

void sdl_vblank_present(void);
// Low 32 bits: the netplay-active flag sampled before input; bit 32: this VBlank was not presented.
uint64_t sdl_vblank_present_body(void);
uint32_t psx_presentation_fast_forward(void);
// At the end of a run: one line when PSX_SHOT_FRAME asked for a screenshot that was never taken.
void presenter_report_missed_shot(void);
// A machine state was loaded: the next present is forced and the pacing, smoothing and cut-over start
// afresh.
void presenter_on_state_loaded(void);
// The next present is forced even over a disabled display (an in-memory snapshot was replayed).
void presenter_force_present_after_load(void);
// Per-session presenter state back to its start (session set-up).
void presenter_reset_session_state(void);
// Frames presented with a picture (not counting skipped or blank VBlanks).
uint64_t presenter_presented_frames(void);
// Number of blank frames shown for "no display" stretches (diagnostics and tests).
uint64_t presenter_blank_frames(void);

}  // extern "C"
