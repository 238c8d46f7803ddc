// TOML files read with limits: the parser recurses per nesting level and per dotted-key part, so a
// hostile or damaged file could exhaust the stack; it takes several times a file's size in memory;
// and it reads past its buffer on some invalid UTF-8. Such files are refused before parsing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <toml.hpp>

namespace QuenvarV4 {

inline constexpr int kTomlMaxNesting = 64;     // arrays and inline tables inside one another
inline constexpr int kTomlMaxKeyParts = 64;    // parts of one dotted key or table header
inline constexpr std::uintmax_t kTomlMaxFileBytes = 8u << 20;  // far beyond any settings or game file

struct TomlLimitError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws TomlLimitError for a text beyond the limits or not valid UTF-8 (the message names the line).
void check_toml_limits(const std::string& text);

// Throws TomlLimitError naming the line of the first byte sequence that is not UTF-8.
void check_toml_utf8(const std::string& text);
bool toml_text_is_utf8(std::string_view text);

// Reads and parses a regular file of at most kTomlMaxFileBytes; the library's own errors pass through,
// TomlLimitError for a file past the limits, std::runtime_error when it cannot be read.
toml::value parse_toml_file(const std::filesystem::path& path);

}  // namespace QuenvarV4
