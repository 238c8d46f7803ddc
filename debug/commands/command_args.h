// Argument readers shared by the command handlers (emulation thread only).
#pragma once

#include <cstddef>
#include <cstdint>

namespace debug_server {

// Past the quoted key, spaces, colons and one opening quote; null when the key is absent.
const char* value_start(const char* line, const char* key);
// An integer argument that is present and starts with a digit or '-' (base 0, as arg_long).
bool arg_int(const char* line, const char* key, long* out);
// The integer argument saturated to the int range (a huge value never wraps).
int int_arg(const char* line, const char* key, int fallback);
// A frame window of the inspection families: a negative bound means none.
bool frame_in(uint32_t frame, long lo, long hi);
// True when the quoted key occurs in the line at all.
bool has_key(const char* line, const char* key);

// A hexadecimal argument: text in base 16 after an optional 0x, at most 32 bits.
enum class AddrArg { kOk, kMissing, kBad };
AddrArg hex_arg(const char* line, const char* key, uint32_t* out);

// A file path named by a client. Paths are confined to the working directory: relative, without
// ".." components, at most `cap` - 1 characters, and inside the working directory still once its
// existing folders (and the file, when it is a link) are resolved. False (with the error reply
// sent) otherwise.
bool client_path(int id, const char* line, const char* key, const char* fallback, char* out, size_t cap);
bool path_is_confined(const char* path);

// The address argument of the inspection families: hexadecimal text, a bare number at its decimal
// value; `fallback` when absent or not a number.
uint32_t addr_arg(const char* line, const char* key, uint32_t fallback, bool* present = nullptr);
// A sequence argument: text read with strtoull base 0; false when the key is absent.
bool seq_arg(const char* line, const char* key, uint64_t* out);

// JSON text helpers.
const char* bool_text(bool v);

}  // namespace debug_server
