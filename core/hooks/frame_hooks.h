// The presenter's frame counter and post-load diagnostic flag, read by the execution core and defined
// by the host presenter.
#pragma once

#include <cstdint>

extern "C" {

extern uint64_t s_frame_count;     // presenter calls so far (one per guest VBlank)
extern int32_t g_plp_cycle_diag;   // set while the post-load probe measures
// The diagnostics' frame recorder, called by the presenter once per guest VBlank when set. A recorder
// that records advances s_frame_count itself; otherwise the presenter does.
extern void (*psx_frame_record_hook)(void);

}  // extern "C"
