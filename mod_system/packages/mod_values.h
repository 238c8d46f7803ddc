// The value forms manifests and the selection state share, and lookups over a parsed package. Used by
// the manifest reader, the catalogue, the state file and resolution; none keeps state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mod_system/packages/mod_package.h"

namespace QuenvarV4 {

inline constexpr size_t kModIdMaxLength = 96;
inline constexpr size_t kModSafePathMaxLength = 512;
inline constexpr uint64_t kModReadFileMaxBytes = 0x10000000;  // 256 MiB

// 1..96 of a-z 0-9 - . _, not beginning or ending with ".": packages, features, options, resources, plugins.
bool valid_mod_id(std::string_view text);

struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
};
// Three "."-separated digit runs, each within int64, then optionally "-" and any prerelease text.
std::optional<SemanticVersion> parse_semver(std::string_view text);
// Below, equal to or above 0: versions by number then prerelease; any invalid text orders bytewise.
int compare_semver(std::string_view a, std::string_view b);

// Only the canonical decimal form: no "+", no leading zeros, no blanks, no "-0".
bool parse_canonical_int64(std::string_view text, int64_t& out);

bool valid_web_url(std::string_view text);      // "https://" or "http://", lower case
bool valid_sha256_text(std::string_view text);  // 64 of 0-9 a-f
// The value of one hexadecimal digit (either case), or -1.
int hex_digit(char c);
// "_" and white space dropped; pairs of hex digits. An empty text is an empty, well-formed list.
bool parse_hex_bytes(std::string_view text, std::vector<uint8_t>& bytes);
std::string hex_bytes(const std::vector<uint8_t>& bytes);  // lower case, no separators
// 1..512 characters, relative, no drive letter, no empty, "." or ".." element once normalised.
bool safe_relative_path(std::string_view text);
// `relative` (already a safe relative path) joined to `folder` resolves, links followed, inside it.
bool resolves_inside(const std::filesystem::path& folder, const std::string& relative);

bool parse_value_encoding(std::string_view text, ModValueEncoding& encoding);
int value_encoding_width(ModValueEncoding encoding);
uint64_t value_encoding_max(ModValueEncoding encoding);
// min + addend and max + addend without overflow, the first not negative, the second within the encoding.
bool encoded_range_fits(int64_t min, int64_t max, int64_t addend, ModValueEncoding encoding);
// 8 little-endian bytes: LUI rt (rs 0, rt not 0) then ORI rt, rt.
bool linked_lui_ori_pair(const uint8_t* bytes);
bool parse_integer_predicate(std::string_view text, ModIntegerPredicateOp& op);

// A whole file of at most 256 MiB; texts "cannot open <path>", "archive is too large", "cannot read <path>".
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error);
// SHA-256 of the text's bytes as 64 lower-case hex digits.
std::string fingerprint_text(std::string_view text);
std::string sha256_text(const void* data, size_t size);

const ModFeature* find_feature(const ModPackage& package, std::string_view id);
const ModOption* find_option(const ModPackage& package, std::string_view feature, std::string_view id);
const ModResource* find_resource(const ModPackage& package, std::string_view feature, std::string_view id);

}  // namespace QuenvarV4
