// The launcher's small INI files (config.ini, keybinds.ini, input.ini) edited one line at a time, so the
// game's runtime and the player's own lines are never regenerated away.
#pragma once

#include <cstddef>

// Sets "key = value" in the first section named `section` (case-insensitive), creating the file, the
// section or the key when missing; a commented-out "# key =" line is reactivated. Every other line
// stays. The file is replaced through a temporary; a file that exists but cannot be read whole is left
// alone (one log line).
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
// The whole file, NUL-terminated, in a buffer from the C heap (the caller frees it); null and size 0
// when it cannot be opened.
char* read_whole(const char* path, size_t* out_size);
// Same length and equal ignoring ASCII case.
bool token_eq(const char* a, const char* b);

#include <string>

// `s` without the white space (space, tab, line ends, vertical tab, form feed) at either end; bytes
// above 127 are never white space.
std::string ini_trim(const std::string& s);
// ASCII letters lowered.
std::string ini_lower(std::string s);
