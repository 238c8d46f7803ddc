// Display requests a mod may make of the host.
#pragma once

extern "C" {

// 0:0 selects an adaptive aspect fitted to the window without upper limit; otherwise terms 1..99
// of at least 4:3 select an adaptive aspect from 4:3 up to the given one. 1 when applied.
int psx_mod_set_adaptive_display_aspect(unsigned max_num, unsigned max_den);

}  // extern "C"
