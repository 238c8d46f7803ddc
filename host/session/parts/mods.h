// The mod session of a launch: the runtime set up for the game, the selection committed, the
// plugins activated and the disc to mount chosen.
#pragma once

#include <cstdint>
#include <string>

#include "host/session/startup/startup_config.h"

struct PsxLobbyMatchCaps;

namespace QuenvarV4 {

// The netplay aspect mode of a title profile's session: 1 for 16:9, 2 for 21:9, else 0, from the
// agreed match's aspect when there is one, else from this display's.
int netplay_aspect_mode(const PsxLobbyMatchCaps* caps, uint32_t display_num, uint32_t display_den);

// Sets the mod runtime up for the game (a failure leaves the game without mods); start_session_mods
// then keeps it instead of setting it up again.
void initialize_session_mods(const StartupState& st);

// False when the commit failed: the launch ends. `disc` becomes the derived disc when the plan has one.
bool start_session_mods(const StartupState& st, std::string& disc);

// Once the OpenGL context is up: the plugins' presentation requests that need it (the interpolation
// source, the bezel artwork resolved against the runtime directory). False when a bezel was asked
// for and could not be loaded (reported; the session goes on without it).
bool apply_session_mod_presentation(const char* argv0);

}  // namespace QuenvarV4
