// The frame report (PSX_FRAME_REPORT_MS: frames, fps and busy shares every interval) and the FPS
// read-out (PSX_FPS_TELEMETRY or the toggle: window title, on-screen status and a console line).
#pragma once

#include <cstdint>

extern "C" {

void frame_report_tick(uint64_t frame);
void frame_report_on_state_loaded(void);
void fps_telemetry_toggle(void);

}  // extern "C"
