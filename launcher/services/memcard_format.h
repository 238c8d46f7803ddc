// A new, empty memory card: the 131,072-byte image of a freshly formatted card in the raw layout the
// runtime's card files use.
#pragma once

extern "C" {

// 0, or -1 for a null or empty path or a file that could not be written whole (an existing card at the
// path is then left as it was).
int vozovido_memcard_format_file(const char* path);

}  // extern "C"
