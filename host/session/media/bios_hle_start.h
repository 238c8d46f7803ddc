// The BIOS shortcuts of a run (the kernel-call tier and the boot skip): the player's wishes, the
// environment's and a netplay profile's, checked against what the active BIOS image provides.
#pragma once

#include <cstdio>

#include "core/bios/hle.h"
#include "host/session/startup/command_line.h"

namespace QuenvarV4 {

struct BiosHleWishes {
    bool call_tier = false;   // [runtime] bios_hle
    bool keep_intro = false;  // [runtime] bios_hle_keep_intro
    bool boot_skip = false;   // fast_boot
};

// Applies PSX_BIOS_HLE and PSX_BIOS_HLE_KEEP_INTRO (from `env`), then a netplay profile that demands
// the boot skip; plans with the active image's anchors and whether the game's entry is known, prints
// the "unavailable" lines on `out` and configures the shortcuts. Answers the plan.
PsxBiosHlePlan start_bios_hle(BiosHleWishes wishes, const HostEnvSwitches& env, bool netplay_demands_boot_skip,
                              bool game_known, const char* image_id, FILE* out);

// "quenvar: bios_backend=...  bios_boot=...  image=...": the shortcuts as configured.
void print_bios_backend_line(const char* image_id, FILE* out);

}  // namespace QuenvarV4
