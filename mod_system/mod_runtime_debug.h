// What the mod runtime and the text translator report to the diagnostics: named mod counters,
// resident packs and their events, and the translator's state.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Copies up to `max` counters (name, count, frame of the last hit); returns how many exist.
int psx_mod_counters_snapshot(const char** names, uint64_t* counts, uint64_t* last_frames, int max, uint64_t* overflow);
// The resident packs' status as a JSON array; 0 when it does not fit.
int psx_resident_status_json(char* buffer, int size);
// One JSON object of resident-pack events in the frame window (at most `count`); 0 when it does not fit.
int psx_resident_events_json(char* buffer, int size, uint32_t frame_lo, int frame_hi, uint32_t count);
// The translator's state for a sub-command (null means "stats") as one JSON value; returns the
// length it wanted to write (0 for a bad buffer).
int text_xlate_debug_json(const char* sub, char* buffer, size_t size);

}  // extern "C"
