// What a game's build is made from (game.toml, its discs, the EXE they boot or it names, the seed and
// symbol lists), read and checked in one pass before anything is translated or compiled, so that a
// typo in any of them costs seconds and names the file at fault.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "tools/codegen/image.h"

namespace QuenvarV4::codegen {

struct GameInputs {
    GameConfig config;
    GuestImage image;                          // the EXE, header checked
    std::string exe_name;                      // its file name (the BOOT file's, for a disc's EXE)
    std::string exe_origin;                    // the disc it is on, or the file itself
    std::vector<uint32_t> extra_entries;       // seeds, then symbols
    size_t seed_count = 0, symbol_count = 0;
    std::vector<std::filesystem::path> files;  // every file read: the build's dependencies
};

// The stage that found the fault ("reading game.toml", "reading the EXE", "reading seeds", ...) and a
// message that names the file and what is wrong with it.
struct InputFault {
    std::string stage;
    std::string message;
};

std::optional<GameInputs> read_game_inputs(const std::filesystem::path& game_toml, InputFault& fault);

// The one line a check prints: the game, its discs, its EXE and the lists.
std::string describe_game_inputs(const GameInputs& in);

}  // namespace QuenvarV4::codegen
