// TOML files read with limits: the parser recurses per nesting level and per dotted-key part, so a
// hostile or damaged file could exhaust the stack; such files are refused before parsing.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <toml.hpp>

namespace QuenvarV4 {

inline constexpr int kTomlMaxNesting = 64;     // arrays and inline tables inside one another
inline constexpr int kTomlMaxKeyParts = 64;    // parts of one dotted key or table header

struct TomlLimitError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws TomlLimitError for a text beyond the limits (the message names the line).
void check_toml_limits(const std::string& text);

// Reads and parses a file; the library's own errors pass through, std::runtime_error when it cannot be read.
toml::value parse_toml_file(const std::filesystem::path& path);

}  // namespace QuenvarV4
