// The presenter's frame counter and post-load diagnostic flag, read by the execution core and defined
// by the host presenter.
#pragma once

#include <cstdint>

extern "C" {

extern uint64_t s_frame_count;     // presenter calls so far (one per guest VBlank)
extern int32_t g_plp_cycle_diag;   // set while the post-load probe measures

}  // extern "C"
