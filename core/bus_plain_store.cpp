// The note pages that generated code's plain store reads (core/bus_plain_store.h).
#include "core/bus_plain_store.h"

namespace {
const uint32_t kNoNotePages[64] = {};
}

extern "C" const uint32_t* const g_psx_store_note_pages =
    &g_code_change_note_pages != nullptr ? g_code_change_note_pages : kNoNotePages;
