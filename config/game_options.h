// game_options.toml: the game's RAM-resident options whose values are kept from run to run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuenvarV4 {

struct GameOption {
    std::string name;
    uint32_t addr = 0;
    uint32_t size = 1;  // 1 or 2 bytes
    uint32_t init_store_pc = 0;
    bool has_range = false;
    int64_t min = 0;
    int64_t max = 0;
    bool operator==(const GameOption&) const = default;
};

struct GameOptions {
    std::vector<GameOption> options;
};

// A missing file gives an empty list; any malformed entry rejects the whole file with an exception.
GameOptions load_game_options(const std::filesystem::path& path);

// "<memory-card folder>/<game id, or "game" when empty>.options"; empty when the id could leave the
// folder (a separator or "..").
std::filesystem::path game_options_persist_path(const std::filesystem::path& memcard_dir, const std::string& game_id);

}  // namespace QuenvarV4
