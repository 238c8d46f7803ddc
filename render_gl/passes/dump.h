// Arming the image dumps of render passes: promoted in-between generations and stereo pairs. The
// folder is checked here as well as by whoever asks: it must stay inside the working directory.
#pragma once

extern "C" {

// A confined, non-empty folder and a positive count arm that many generation dumps; anything else
// disarms. The count armed (0: disarmed).
int gl_renderer_pass_dump_arm(const char* folder, int count);
// The same for stereo pairs, at most 100 at a time.
int gl_renderer_stereo_dump_arm(const char* folder, int count);

}  // extern "C"

namespace glr {

// The armed folder and count of generation dumps (null folder when disarmed).
const char* pass_dump_folder(int* count);
// One generation was dumped: one fewer to go.
void pass_dump_consume(void);
// The armed folder and count of stereo-pair dumps (null folder when disarmed), and one written.
const char* stereo_dump_folder(int* count);
void stereo_dump_consume(void);

}  // namespace glr
