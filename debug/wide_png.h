// The widened game picture of native widescreen, written as a PNG.
#pragma once

extern "C" {

// Null on success (the size through the non-null outputs), else the reason.
const char* write_wide_png(const char* path, unsigned* out_width, unsigned* out_height);

}  // extern "C"
