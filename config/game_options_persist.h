// Persistent game options: RAM-resident game settings kept from one run to the next in a small text
// file ("<game id>.options" in the memory-card folder).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GAME_OPTIONS_MAX 32
#define GAME_OPTIONS_NAME_BYTES 32
#define GAME_OPTIONS_PATH_BYTES 1024
#define GAME_OPTIONS_FORMAT_VERSION 1

// Registers min(count, 32) options and loads the values saved last time. Null mins/maxs mean the full
// signed 32-bit range. A null path or a count of 0 or less registers nothing.
void game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes, const char* const* names,
                            const int32_t* mins, const int32_t* maxs, int count);

// The value to store at a registered option's initial store: the saved one when there is one.
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);

// Reads the options' current values from guest RAM and rewrites the file.
void game_options_save_now(void);

// The state as JSON; returns the length the complete text needs (snprintf rules).
int game_options_debug_json(char* buf, size_t capacity);

#ifdef __cplusplus
}
#endif
