// The two configuration passes of start-up: the game description into the runtime and the session
// values, then the player's settings over it, the environment last.
#pragma once
#include <filesystem>
#include <string>

#include "host/command_line.h"
#include "host/session.h"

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
};

// Loads game.toml and copies what the title fixes; throws with the loader's message on any error.
void apply_game_description(StartupState& state, const std::filesystem::path& path);
// The settings pass; returns 1 when start-up must end (an uncreatable --memcard-dir), else 0.
int apply_player_settings(StartupState& state);

}  // namespace QuenvarV4
