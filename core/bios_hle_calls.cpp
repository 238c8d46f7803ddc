// High-level BIOS calls: a first form that only keeps the configured tiers (all calls stay in the
// translated BIOS).
#include <cstdint>

namespace {
int s_call_tier = 0;
int s_keep_intro = 0;
}

extern "C" {

void psx_bios_hle_configure(int call_tier, int keep_intro) {
    s_call_tier = call_tier;
    s_keep_intro = keep_intro;
}

int psx_bios_hle_call_tier(void) { return s_call_tier; }

}  // extern "C"
