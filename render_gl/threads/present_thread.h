// The OpenGL side of the present thread: its settings, start and end around the render thread, the
// render thread's slot targets and its report.
#pragma once

#include <cstdint>

extern "C" {
void gl_renderer_set_present_thread(int want, int slots);
int gl_renderer_present_thread_active(void);
int gl_renderer_present_thread_json(char* buffer, int size);
}

namespace glr {

// Starts the present thread when wanted and possible (the render thread is starting); messages say why not.
void pt_begin_if_wanted(void);
// Stops it (the render thread has stopped or failed to start); the main context is current afterwards.
void pt_end(void);
// The framebuffer that stands for the window: a stand-in set for a while (pt_window_standin), else on the
// render thread the present thread's slot while it runs (0: the window itself).
unsigned pt_window_target(void);
// Makes binds of the window go to `fbo` until it is set back to 0.
void pt_window_standin(unsigned fbo);
// On the render thread, instead of the swap: hands the drawn slot over. False when the present thread is off.
bool pt_swap(void);
// Copies the bound read framebuffer (a slot of sw x sh) into the window of W x H: exact when the sizes
// match, otherwise fitted with its aspect kept and black margins.
void pt_blit_to_window(int sw, int sh, int W, int H);

}  // namespace glr
