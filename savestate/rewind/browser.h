// The rewind browser over the game: the 640x176 panel image with its thumbnail strip, the navigation
// input the presenter reads while the browser is open, and its pause loop.
#pragma once

#include <cstdint>

extern "C" {

enum : int32_t { REWIND_PANEL_W = 640, REWIND_PANEL_H = 176 };

bool psx_rewind_overlay_image(const uint32_t** out_pixels, int* out_width, int* out_height);
void rewind_host_pause_loop(void);
void rewind_pause_present(void);
void rewind_poll_nav(uint32_t now_ms);

}  // extern "C"

namespace savestate_detail {

// One pass of the browser loop: host events and navigation; false once the browser has closed.
bool rewind_loop_step(uint32_t now_ms);

}  // namespace savestate_detail
