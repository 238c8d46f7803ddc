// The two configuration passes of start-up: the game description into the runtime and the session
// values, then the player's settings over it, the environment last.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "host/session/startup/command_line.h"
#include "host/session/session.h"
#include "runtime_code/code/store_startup.h"

// Load-acceleration audio switches set from the game description; the presenter's loading boost
// reads them when it is linked.
extern "C" {
extern int32_t g_turbo_audio_sink_config_enabled;
extern int32_t g_turbo_audio_sink_enabled;
}

namespace QuenvarV4 {

struct StartupState {
    LaunchValues launch;
    SessionValues values;
    std::filesystem::path runtime_dir;
    std::filesystem::path settings_path;
    std::string argv0;
    std::string game_path;  // empty without a game description
    bool openbios_allowed = true;
    std::string game_serial;
    CodeStoreStartup code_store;  // what the start-up worker of the run-time code store is given
};

// Loads game.toml and copies what the title fixes; throws with the loader's message on any error.
void apply_game_description(StartupState& state, const std::filesystem::path& path);
// The settings pass; returns 1 when start-up must end (an uncreatable --memcard-dir), else 0.
int apply_player_settings(StartupState& state);
// A gamepad hotkey code that means something (none, Back plus a button or an axis direction, a chord),
// else the hotkey's default.
int32_t repaired_hotkey(int32_t code, int32_t fallback);
// Session set-up of the internal scale once the renderer is chosen: the supersampling factor, the
// internal resolution worked out against the display's pixel height (0 when unknown), the clamp to
// `max_scale`, and their start-up lines. Returns the scale to ask the backend for.
int choose_session_scale(int display_px, int max_scale, const char* renderer_word);

}  // namespace QuenvarV4
