// Shared by the machine-state fuzz target and its seed writer: the machine the savestate tests boot
// (our BIOS shell, headless, no disc) and a way to run it for some frames.
#pragma once

#include <cstdint>

#include "booted_machine.h"
#include "core/scheduler.h"
#include "gpu/gpu.h"

namespace fuzz_machine {

// The header fields the seeds are written with and the target loads with.
constexpr uint32_t kBios = 0x1234, kEntry = 0x80010000u;

inline int& frames_left() {
    static int n = 0;
    return n;
}
inline void on_vblank() {
    if (--frames_left() == 0) psx_request_return_to_lobby();
}

inline void run_frames(CPUState& cpu, int frames) {
    frames_left() = frames;
    gpu_set_vblank_callback(on_vblank);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    psx_clear_return_to_lobby();
}

}  // namespace fuzz_machine
