// Overlay autocapture: snapshots of interpreted code taken under interpreter pressure, written on
// a writer thread and handed to the code provider for compilation. Ticked once per presented frame.
#pragma once

#include <cstdint>

extern "C" {

void overlay_autocapture_set_enabled(int on);
void overlay_autocapture_tick(void);
void overlay_autocapture_shutdown(void);
void overlay_autocapture_finish_for_shutdown(void);
void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_dispatch_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
const char* overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int* capture_active, int* writer_state, int* snapshot_pending, uint32_t* retries,
                                   int* request_pending, uint32_t* attempts);
// The frame and time before which no new snapshot is taken.
void overlay_autocapture_next_allowed(uint64_t* frame, uint64_t* ms);
// Tests drive time with their own clock (milliseconds); null restores the monotonic clock.
void overlay_autocapture_set_clock(uint64_t (*clock_ms)(void));
// The presenter's once-per-frame work of the code store: the autocapture tick, then the code
// provider's collection of a finished compile run.
void overlay_code_store_frame(void);

}  // extern "C"
