// Shadow comparison of native overlay code against the interpreter: not running until the overlay
// pipeline is built.
#include "gte/gte_hooks.h"

extern "C" {
int psx_overlay_shadow_diff_active(void) { return 0; }
}
