#include "launcher/services/memcard_format.h"

#include "sio/memcard.h"

// The card files' own formatter: the same image, written through a temporary and a rename.
extern "C" int vozovido_memcard_format_file(const char* path) { return memcard_format_file(path); }
