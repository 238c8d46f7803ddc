// The note pages that generated code's plain store reads (core/bus/plain_store.h).
#include "core/bus/plain_store.h"

namespace {
// Page 0 only: its lowest words are for the store filters to see (psx_bus_plain_ram_store_with).
const uint8_t kNoNotePages[2048] = {1u};
}

extern "C" const uint8_t* const g_psx_store_note_pages =
    &g_code_change_note_map != nullptr ? g_code_change_note_map : kNoNotePages;
