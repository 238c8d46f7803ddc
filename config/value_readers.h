// Small readers shared by the game description, the runtime block and the player settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <toml.hpp>

namespace QuenvarV4 {

// Hexadecimal TOML string (with or without "0x"); the key names the field in the error message.
uint64_t parse_hex(const std::string& text, const std::string& key);

// "MAIN.EXE" -> "MAIN", "track.Bin" -> "track"; only one suffix is removed.
std::string derive_out_stem(const std::string& file_name);

// Pad modes: 1 analog, 2 digital.
inline constexpr int kPadModeAnalog = 1;
inline constexpr int kPadModeDigital = 2;
int pad_mode_from_string(const std::string& text, int default_mode);           // game.toml: "hybrid" throws
int pad_mode_from_settings_string(const std::string& text, int default_mode);  // settings.toml: "hybrid" is analog
const char* pad_mode_to_string(int mode);

// Folder that relative paths of a configuration file are resolved against.
std::filesystem::path find_project_root(const std::filesystem::path& config_file);
inline constexpr int kProjectRootSearchDepth = 8;

// A TOML float as it is, a TOML integer converted; any other type is the library's type error.
double toml_number(const toml::value& table, const std::string& key);

// "16:9" and the like: 1..99 each, from 4:3 to 32:9 inclusive.
bool parse_aspect_ratio(const std::string& text, int& width, int& height);

// "nearest" 0, "bilinear" 1, "sharp" 2, "bicubic" 3 (exact).
bool video_fmv_filter_parse(const std::string& text, int& out);

std::string ascii_lower(std::string_view text);

}  // namespace QuenvarV4

// Resolution words ("native", "1080p", "4k", "display", ...) or a line count 2..8640.
extern "C" int psx_ir_parse(const char* text, int* out);

struct PsxIrPreset {
    const char* key;
    const char* label;
    int value;
};
extern "C" const PsxIrPreset k_psx_ir_presets[8];
