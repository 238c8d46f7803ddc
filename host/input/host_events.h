// The window's event pump and the host's own hotkeys: keyboard actions of the host key map, player 1's
// gamepad toggles, and fast-forward with its speed, latch and present divider.
#pragma once

#include <stdint.h>

extern "C" {

// Drains SDL's queue; false when a netplay soft exit was started (the caller stops its frame).
int drain_host_events(void);
void fast_forward_toggle_flip(void);
// -1 uncapped, else 2..16 (PSX_FAST_FORWARD_SPEED, read once).
int32_t manual_fast_forward_multiplier(void);
// The presenter's gamepad toggle of the fast-forward latch, on its press edge (the save-state menu and
// rewind toggles are the save-state hotkeys').
void host_gamepad_toggles(void);

enum FastForwardResult { FAST_FORWARD_OFF = 0, FAST_FORWARD_PRESENT = 1, FAST_FORWARD_SKIP = 2 };
// The presenter's fast-forward hold: OFF when inactive; PRESENT when this VBlank is presented (already
// paced); SKIP when it is dropped.
int host_fast_forward_step(void);

extern int32_t g_manual_turbo_latched;

}  // extern "C"

namespace QuenvarV4 {
// Forget the cached fast-forward speed and the hold and edge memory (tests).
void host_events_reset_for_test();
}  // namespace QuenvarV4
