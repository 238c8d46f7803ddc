// Pictures the diagnostics write as PNG files: the widened game picture of native widescreen, and
// any RGB picture a client asked for.
#pragma once

#include <cstdint>

extern "C" {

// Null on success (the size through the non-null outputs), else the reason.
const char* write_wide_png(const char* path, unsigned* out_width, unsigned* out_height);

}  // extern "C"

namespace debug_server {

// Writes an RGB picture (temporary, then rename) to a file a client named; null on success, else
// the reply's text.
const char* write_png_file(const char* path, const uint8_t* rgb, unsigned w, unsigned h);

}  // namespace debug_server
