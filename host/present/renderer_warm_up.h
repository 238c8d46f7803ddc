// The renderer's draw states compiled while the window first opens, before the session's first frame.
#pragma once

// The window shows a blank while every state of the renderer's warm-up table compiles, its events pumped
// between states; a close of the window or a stop signal ends it early (the frames that show nothing
// new warm the rest). Does nothing without the OpenGL renderer. Returns the milliseconds it took.
double present_warm_renderer_before_first_frame(void);
