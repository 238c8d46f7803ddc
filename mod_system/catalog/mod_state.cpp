// "state.toml": the player's package, feature, option and resource choices and the shared sources.
#include "mod_system/catalog/mod_state.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <toml.hpp>

#include "config/safe_file.h"
#include "config/toml_reader.h"
#include "mod_system/packages/mod_values.h"

namespace QuenvarV4 {

namespace fs = std::filesystem;

namespace {

// Turns the player's choices into TOML text and back. load_state clears the maps, parses the file
// and fills selections and shared_sources; an exception on the way ends in its false result.
// save_state first looks for text that is not UTF-8, then has state_text build the document and
// publishes it through a temporary file. Both use keep_unreadable_state_, which a failed load sets
// so that the next save puts the unread file aside. What state_text writes for a package also
// depends on what the catalogue holds at that moment.
struct StateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown inside the try block of load_state, which puts the file's path in front of the message.
[[noreturn]] void state_fail(const char* message) { throw StateError(message); }

// Keys in byte order, so a load that fails part-way has stored the same records every time.
std::vector<std::pair<std::string, const toml::value*>> sorted_entries(const toml::value& table) {
    // The result points into the table, so the parsed document must outlive it. A value that is
    // not a table makes as_table throw, which fails the load.
    std::vector<std::pair<std::string, const toml::value*>> out;
    for (const auto& [key, value] : table.as_table()) out.push_back({key, &value});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// Scalars are reduced to text: true gives "true" and 5 gives "5". state_text writes them back as
// quoted strings, so the TOML type is gone after one save. A float, date, array or table ends the
// load with the caller's message.
std::map<std::string, std::string> read_values(const toml::value& entry, const char* non_scalar) {
    std::map<std::string, std::string> values;
    if (!entry.contains("values")) return values;
    for (const auto& [key, v] : sorted_entries(entry.at("values"))) {
        if (v->is_boolean()) values[key] = v->as_boolean() ? "true" : "false";
        else if (v->is_integer()) values[key] = std::to_string(v->as_integer());
        else if (v->is_string()) values[key] = v->as_string().str;
        else state_fail(non_scalar);
    }
    return values;
}

// A text for messages, quoted: control bytes and bytes that are not UTF-8 shown as \xNN, so the
// message itself is UTF-8 whatever the text held.
std::string describe(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length to try: 0xC3 means 2 and 0xE2 means 3, while a lone
        // continuation byte such as 0xA9 gets 1 and is escaped. A sequence cut off by the end of
        // the text fails the i + len test, so its lead byte is escaped and the scan goes on with
        // the next byte.
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (c >= 0x80 && len > 1 && i + len <= text.size() && toml_text_is_utf8(text.substr(i, len))) {
            out.append(text.substr(i, len));
            i += len - 1;
        } else if (c >= 0x80 || c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The first text of the state that is not UTF-8, named by where it stands; empty when all are.
std::string first_text_not_utf8(const ModPackageManager& m) {
    // Each message carries a fixed label, so even an empty or odd text gives a result that is not
    // empty, and save_state can test for trouble with empty() alone.
    auto bad = [](std::string_view t) { return !toml_text_is_utf8(t); };
    for (const auto& [name, path] : m.shared_sources) {
        if (bad(name)) return "source name " + describe(name);
        if (bad(path.string())) return "path of source " + describe(name);
    }
    for (const auto& [id, sel] : m.selections) {
        const std::string in_package = " of package " + describe(id);
        if (bad(id)) return "package id " + describe(id);
        if (bad(sel.version)) return "version" + in_package;
        for (const auto& [key, value] : sel.values) {
            if (bad(key)) return "option id " + describe(key) + in_package;
            if (bad(value)) return "value of option " + describe(key) + in_package;
        }
        for (const auto& [fid, fsel] : sel.features) {
            const std::string in_feature = " of feature " + describe(fid) + in_package;
            if (bad(fid)) return "feature id " + describe(fid) + in_package;
            for (const auto& [key, value] : fsel.values) {
                if (bad(key)) return "option id " + describe(key) + in_feature;
                if (bad(value)) return "value of option " + describe(key) + in_feature;
            }
            for (const auto& [key, value] : fsel.resources) {
                if (bad(key)) return "resource id " + describe(key) + in_feature;
                if (bad(value)) return "path of resource " + describe(key) + in_feature;
            }
        }
    }
    return {};
}

std::string state_text(const ModPackageManager& m) {
    // This key has to stand before the first table header, because TOML gives a key after a header
    // to that table.
    std::string out = "format_version = 2\n";
    if (!m.shared_sources.empty()) {
        out += "\n[sources]\n";
        for (const auto& [name, path] : m.shared_sources) out += quote_toml(name) + " = " + quote_toml(path.string()) + "\n";
    }
    for (const auto& [id, sel] : m.selections) {
        out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        if (!sel.version.empty()) out += "version = " + quote_toml(sel.version) + "\n";
        const ModPackage* p = find_selected(m.catalog, id, sel);
        // True for the shape read_features builds when a manifest declares no features. A
        // catalogued package with declared features gets neither switch nor values here; its
        // choices stand in the [[feature]] entries.
        const bool legacy_only = p && p->features.size() == 1 && p->features[0].implicit;
        // A package missing from the catalogue keeps its switch and values for when it comes back.
        if (legacy_only || !p) {
            // The switch must precede [package.values], or it would be read back as one of the
            // option values.
            out += std::string("enabled = ") + (sel.enabled ? "true" : "false") + "\n";
            if (!sel.values.empty()) {
                out += "[package.values]\n";
                for (const auto& [key, value] : sel.values) out += quote_toml(key) + " = " + quote_toml(value) + "\n";
            }
        }
    }
    for (const auto& [id, sel] : m.selections) {
        const ModPackage* p = find_selected(m.catalog, id, sel);
        for (const auto& [fid, fsel] : sel.features) {
            // An entry may exist without the switch ever being set, for instance with only a
            // resource path. The manifest's default is then written: enabled false, enabled_set
            // false and default_enabled true give "enabled = true". load_state marks the switch as
            // set, so from then on the saved value counts.
            bool enabled = fsel.enabled;
            if (!fsel.enabled_set && p)
                if (const ModFeature* f = find_feature(*p, fid)) enabled = f->default_enabled;
            out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(fid) + "\nenabled = " +
                   (enabled ? "true" : "false") + "\n";
            // The two subtables attach to the last [[feature]] opened, so they must follow their
            // own entry before the next one starts.
            if (!fsel.values.empty()) {
                out += "[feature.values]\n";
                for (const auto& [key, value] : fsel.values) out += quote_toml(key) + " = " + quote_toml(value) + "\n";
            }
            if (!fsel.resources.empty()) {
                out += "[feature.resources]\n";
                for (const auto& [key, value] : fsel.resources) out += quote_toml(key) + " = " + quote_toml(value) + "\n";
            }
        }
    }
    return out;
}

}  // namespace

std::string quote_toml(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative without this cast and
        // would be escaped as a control byte.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The result points into the catalogue and is good only until that version is erased from it.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& id, const ModSelection& selection) {
    const auto it = catalog.find(id);
    if (it == catalog.end() || it->second.empty()) return nullptr;
    if (!selection.version.empty()) {
        const auto v = it->second.find(selection.version);
        // A named version that is not installed gives null and never falls back to another one.
        return v == it->second.end() ? nullptr : &v->second;
    }
    const ModPackage* best = nullptr;
    const std::string* best_version = nullptr;
    // All versions are compared because byte order is not version order: "1.10.0" sorts before
    // "1.9.0" as text but is the higher version.
    for (const auto& [version, package] : it->second)
        if (!best || compare_semver(version, *best_version) > 0) {
            best = &package;
            best_version = &version;
        }
    return best;
}

bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    shared_sources.clear();
    keep_unreadable_state_ = false;
    const fs::path path = root / "state.toml";
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A missing file is a first run, not a failure: the load succeeds with no choices.
    if (ec || !fs::exists(status)) return true;
    try {
        const toml::value doc = parse_toml_file(path);
        const int64_t format = toml::find<int64_t>(doc, "format_version");
        if (format != 1 && format != 2) state_fail("unsupported state format_version");
        if (doc.contains("sources"))
            for (const auto& [name, value] : sorted_entries(doc.at("sources"))) {
                if (!valid_mod_id(name) || !value->is_string()) state_fail("invalid shared source binding");
                shared_sources[name] = fs::path(value->as_string().str);
            }
        if (doc.contains("package"))
            for (const toml::value& entry : doc.at("package").as_array()) {
                const std::string id = toml::find<std::string>(entry, "id");
                if (!valid_mod_id(id)) state_fail("invalid state package id");
                ModSelection sel;
                // A switch or version of the wrong type is passed over and the default stays,
                // while a bad id or option value fails the load.
                if (entry.contains("enabled") && entry.at("enabled").is_boolean()) sel.enabled = entry.at("enabled").as_boolean();
                if (entry.contains("version") && entry.at("version").is_string()) sel.version = entry.at("version").as_string().str;
                sel.values = read_values(entry, "state option values must be scalar");
                // Replaces the whole selection, features included, so this loop must run before
                // the feature loop. Of two entries with one id the later wins.
                selections[id] = std::move(sel);
            }
        // Format 1 files have any feature entries ignored. state_text writes format 2, so the next
        // save moves such a file to the newer form.
        if (format == 2 && doc.contains("feature"))
            for (const toml::value& entry : doc.at("feature").as_array()) {
                const std::string package_id = toml::find<std::string>(entry, "package_id");
                const std::string id = toml::find<std::string>(entry, "id");
                if (!valid_mod_id(package_id) || !valid_mod_id(id)) state_fail("invalid state feature identity");
                ModFeatureSelection fsel;
                fsel.enabled = toml::find<bool>(entry, "enabled");
                fsel.enabled_set = true;
                fsel.values = read_values(entry, "state feature option values must be scalar");
                if (entry.contains("resources"))
                    for (const auto& [rid, value] : sorted_entries(entry.at("resources"))) {
                        if (!valid_mod_id(rid)) state_fail("invalid state feature resource id");
                        if (!value->is_string()) state_fail("state feature resource paths must be strings");
                        fsel.resources[rid] = value->as_string().str;
                    }
                // Creates the package's selection when no [[package]] entry did, so a feature
                // choice does not need one.
                selections[package_id].features[id] = std::move(fsel);
            }
        return true;
    } catch (const std::exception& e) {
        if (error) *error = path.string() + ": " + e.what();
    } catch (...) {
        if (error) *error = path.string() + ": unreadable state";
    }
    // Records stored before the failure stay in the maps; the flag makes save_state keep the file
    // they came from.
    keep_unreadable_state_ = true;
    return false;
}

bool ModPackageManager::save_state(std::string* error) const {
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    // Checked before anything is written: a text TOML cannot hold would make the file unreadable.
    const std::string bad_text = first_text_not_utf8(*this);
    if (!bad_text.empty()) return fail("cannot save state: " + bad_text + " is not valid UTF-8");
    std::error_code ec;
    const fs::path path = root / "state.toml";
    // No choice made and none on disk: there is nothing to keep, and no folder is made for it.
    if (selections.empty() && shared_sources.empty() && !keep_unreadable_state_ &&
        fs::symlink_status(path, ec).type() == fs::file_type::not_found)
        return true;
    fs::create_directories(root, ec);
    if (ec) return fail("cannot create mods directory: " + ec.message());
    if (keep_unreadable_state_ && fs::exists(fs::symlink_status(path, ec))) {
        // What the last load could not read is kept beside, not replaced by what it left unread.
        const fs::path bad = root / "state.toml.bad";
        // The old copy goes first because a hard link cannot be made over an existing name. The
        // link keeps the old content reachable once the new file takes the name state.toml; where
        // linking fails, a copy does the same.
        fs::remove(bad, ec);
        fs::create_hard_link(path, bad, ec);
        if (ec) fs::copy_file(path, bad, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail("cannot keep unreadable state as " + bad.string() + ": " + ec.message());
    }
    // Two runs may save at once (the same program started twice): each writes its own temporary,
    // or one's rename would take the other's file away mid-write.
    const fs::path tmp = root / ("state.toml." + std::to_string(getpid()) + ".tmp");
    SafeWriteStep step = SafeWriteStep::none;
    if (!write_file_through(path, tmp, state_text(*this), &step)) {
        // Taken at once, before later calls can change errno.
        const std::string reason = std::strerror(errno);
        if (step == SafeWriteStep::open) return fail("cannot write " + tmp.string());
        if (step == SafeWriteStep::write) return fail("cannot finish " + tmp.string());
        return fail("cannot publish state: " + reason);
    }
    // Cleared only after the new file is in place, so a failed save leaves the next one to keep
    // the unread file again.
    keep_unreadable_state_ = false;
    return true;
}

}  // namespace QuenvarV4
