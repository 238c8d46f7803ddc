// What the mod runtime and the text translator report to the diagnostics: named mod counters,
// resident packs and their events, and the translator's state.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Copies up to `max` counters (name, count, frame of the last hit); returns how many exist.
int psx_mod_counters_snapshot(const char** names, uint64_t* counts, uint64_t* last_frames, int max, uint64_t* overflow);
// The resident packs' status as a JSON array; 1 when it fit whole (with its 0 byte), else 0 and the
// buffer is left as it was.
int psx_resident_status_json(char* buffer, uint32_t capacity);
// The newest `max_entries` resident-pack events whose frame lies in [frame_lo, frame_hi], oldest
// first, as one JSON object; same result rule.
int psx_resident_events_json(char* buffer, uint32_t capacity, uint64_t frame_lo, uint64_t frame_hi, uint32_t max_entries);
// The translator's state for a sub-command (null means "stats") as one JSON value; returns the
// length it wanted to write (0 for a bad buffer).
int text_xlate_debug_json(const char* sub, char* buffer, size_t size);

}  // extern "C"
