// Shared by the two halves of the manifest reader (package, features and options; byte changes):
// the three ways a key is read, the failure that ends a read, and the conditions of an entry.
#pragma once

#include <stdexcept>
#include <string>

#include <toml.hpp>

#include "mod_system/packages/mod_package.h"

namespace QuenvarV4 {

// Ends a manifest read; read_manifest turns it, like the TOML library's own errors, into its false result.
struct ManifestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void manifest_fail(const std::string& message) { throw ManifestError(message); }

// Required: the library's key-not-found or type message when missing or of another type.
template <class T>
T manifest_required(const toml::value& table, const std::string& key) {
    return toml::find<T>(table, key);
}

// Optional: an absent key takes the default; another type is the library's type message.
template <class T>
T manifest_optional(const toml::value& table, const std::string& key, T fallback) {
    if (!table.contains(key)) return fallback;
    return toml::find<T>(table, key);
}

// Lenient: an absent key or one of another type both take the default.
inline std::string manifest_lenient_string(const toml::value& table, const std::string& key, std::string fallback) {
    if (!table.contains(key) || !table.at(key).is_string()) return fallback;
    return table.at(key).as_string().str;
}
inline bool manifest_lenient_bool(const toml::value& table, const std::string& key, bool fallback) {
    if (!table.contains(key) || !table.at(key).is_boolean()) return fallback;
    return table.at(key).as_boolean();
}
inline int64_t manifest_lenient_int(const toml::value& table, const std::string& key, int64_t fallback) {
    if (!table.contains(key) || !table.at(key).is_integer()) return fallback;
    return table.at(key).as_integer();
}

// The entries of an optional array of tables (none when absent; the library's type message otherwise).
inline const toml::array& manifest_array(const toml::value& table, const std::string& key) {
    static const toml::array none;
    if (!table.contains(key)) return none;
    return table.at(key).as_array();
}

// Keys of a table whose key set is closed, checked in byte order so the first stray key reported does
// not depend on hashing; `allowed` ends with a null.
void manifest_closed_keys(const toml::value& table, const char* const* allowed, const std::string& what);

// when_option / when_value / when of one entry, checked against the options of `feature` read so far.
void read_conditions(const toml::value& entry, const ModPackage& package, const std::string& feature,
                     ModConditions& conditions, const std::string& kind);

// Owning feature of an entry: its `feature` key in feature style, "legacy" otherwise.
std::string manifest_entry_feature(const toml::value& entry, bool feature_style);

// Patches and overlays (after the requirements) and derived discs (after the plugins).
void read_manifest_patches(const toml::value& root, ModPackage& package, bool feature_style);
void read_manifest_overlays(const toml::value& root, ModPackage& package, bool feature_style);
void read_manifest_derived_discs(const toml::value& root, ModPackage& package, bool feature_style);

}  // namespace QuenvarV4
