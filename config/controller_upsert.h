// Sets one boolean key of game.toml's [controller] table in place, keeping every other line. A file
// that cannot take it and still parse (its controller entry an array of tables or a dotted key, a
// second [controller]) is left as it is and false returned.
#pragma once

#include <filesystem>

namespace QuenvarV4 {

bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

}  // namespace QuenvarV4
