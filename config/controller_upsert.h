// Sets one boolean key of game.toml's [controller] table in place, keeping every other line.
#pragma once

#include <filesystem>

namespace QuenvarV4 {

bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

}  // namespace QuenvarV4
