// The game description's tables read after its runtime block: [widescreen] with its cull, bg2d,
// backdrop and dome sub-tables, [[draw_distance.clamp]] and the [quality.*] presets. The loader only
// reads and validates; the widescreen engine and the quality decision use the values.
#pragma once

#include <cstdint>
#include <string>

#include <toml.hpp>

#include "config/game_config.h"

namespace QuenvarV4 {

// Each reader throws std::runtime_error with the message of the first invalid value; `path` is the
// absolute path of game.toml, the prefix of most messages.
void read_widescreen_tables(const toml::value& doc, const std::string& path, GameConfig& cfg);
void read_draw_distance_clamps(const toml::value& doc, const std::string& path, GameConfig& cfg);
void read_quality_presets(const toml::value& doc, const std::string& path, GameConfig& cfg);

// True when `expected` is an ALU instruction that reads general register `reg` (1..31).
bool draw_distance_clamp_reads(uint32_t expected, uint32_t reg);

// [video] keys a quality preset may set, and those a player may still change on top of a preset.
bool quality_key_supported(const std::string& key);
bool quality_key_player_editable(const std::string& key);

inline constexpr size_t kMaxMaskedRejectSites = 256;

}  // namespace QuenvarV4
