// Named event counters that the runtime and plugins keep for the diagnostics.
#pragma once

#include <cstdint>

namespace QuenvarV4 {

inline constexpr int kModCounterCapacity = 128;

// Copies up to `max` counters in insertion order; returns how many exist.
int mod_counters_snapshot(const char** names, uint64_t* counts, uint64_t* stamps, int max, uint64_t* overflow);
uint64_t mod_vblank_count();

}  // namespace QuenvarV4
