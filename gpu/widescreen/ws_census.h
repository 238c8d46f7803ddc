// The widescreen primitive census: one record per primitive the GP0 path executes while the engine
// is on, kept in a ring of the newest 2,097,152 and dumped to CSV for offline tuning.
#pragma once

#include <cstdint>

extern "C" {

// Recording switch (on at start); switching on does not allocate, the first record does.
int gpu_ws_census_set(int on);
uint64_t gpu_ws_census_seq(void);
// Writes the records whose frame lies in [first_frame, last_frame], oldest first, to path (created
// or truncated): the line count, 0 when no census was ever allocated (nothing written), -1 when
// the file cannot be written.
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);

}  // extern "C"
