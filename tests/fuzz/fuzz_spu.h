// Shared by the SPU fuzz targets: guest time for `n` output frames, the SPU caught up to it and its
// output taken, as the audio thread would.
#pragma once

#include <cstdint>

#include "core/timing/clock.h"
#include "spu/spu.h"

namespace fuzz_support {

inline void spu_frames(uint32_t n) {
    psx_cycle_count += uint64_t(n) * SPU_CYCLES_PER_SAMPLE;
    spu_catch_up();
    spu_output_drop(spu_output_available());
}

}  // namespace fuzz_support
