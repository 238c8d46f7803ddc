// Save-state slots, rewind and the self-check for one session: configured from the settings once the
// game's entry PC is known, and the title's blocks lifted before any plugin runs.
#pragma once

#include <string>

#include "core/cpu_state.h"
#include "host/session/session.h"

namespace QuenvarV4 {

// A previous session's title or mod blocks on save states and rewind are lifted.
void reset_title_save_blocks();
// Disc scope, slot folder, rewind settings and a PSX_LOAD_SLOT request; nothing without an entry PC.
// `mounted` is the disc image in the drive (empty for none).
void configure_session_save_states(const SessionValues& v, const std::string& mounted);
// The BIOS token of the slot folder and the word sum of our own BIOS (0 when it is not linked).
const char* session_bios_token();
uint32_t session_own_bios_word_sum();
// The slot PSX_LOAD_SLOT names (0..11), or -1 for anything else.
int load_slot_from_env(const char* value);

}  // namespace QuenvarV4
