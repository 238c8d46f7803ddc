// The post-load probe (PSX_POST_LOAD_PROBE starting with "1"): after a machine-state load it follows
// 300 VBlanks, prints a probe line for the first 32, every 15th, every stalled one (no GP0 word since
// the last) and the last, reports where stalls sat, and ends with a summary line.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

enum { POST_LOAD_PROBE_VBLANKS = 300, POST_LOAD_PROBE_PCS = 8 };

// Armed by the state-load notification; the switch is read once.
void post_load_probe_arm(void);
// End of one presenter body: turbo is the loading-boost flag, reached whether the present step ran.
void post_load_probe_vblank(int turbo, int reached);
int post_load_probe_active(void);
// Tests: force the switch (-1 reads the environment again) and the stream the lines go to.
void post_load_probe_configure(int enabled, FILE* out);

}  // extern "C"

// Runs the probe when the presenter body is left, whatever path it leaves by.
struct PostLoadProbeScope {
    int turbo = 0;
    int reached = 0;
    ~PostLoadProbeScope() { post_load_probe_vblank(turbo, reached); }
};
