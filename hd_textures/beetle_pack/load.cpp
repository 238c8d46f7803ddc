// Opening a first-layout pack: root and layout, "Hashes.ini" aliases, the table of numeric PNGs and
// the pack identity.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <utility>

#include "hd_textures/beetle_pack/internal.h"

namespace fs = std::filesystem;
using namespace beetle_pack;

namespace {

constexpr const char* kRootVariable = "QUENVAR_HD_TEXTURE_ROOT";
constexpr const char* kReplacementSuffix = "-texture-replacements";

// Text too long for the buffer is cut and still terminated; a null buffer or zero size is skipped.
void write_error(char* error, size_t error_size, const char* text) {
    if (error && error_size) std::snprintf(error, error_size, "%s", text);
}

// The early return covers empty and all-blank input, so the second search is sure to find a
// character.
std::string trim(const std::string& s) {
    const char* space = " \t\n\v\f\r";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Accepts one to eight hex digits without prefix or sign. The length limit keeps the shifts from
// pushing digits out of 32 bits. For 1f the value goes from 0 to 1 to 0x1F.
std::optional<uint32_t> parse_hex32(const std::string& s) {
    if (s.empty() || s.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        // A character that passed isxdigit and is not above '9' must be a digit, since the letters
        // come later in ASCII.
        const int d = c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        v = v << 4 | uint32_t(d);
    }
    return v;
}

// Needs exactly one dash with a valid number on both sides: 1a2b-3c4d gives 0x1A2B and 0x3C4D,
// while 1-2-3 and -5 are rejected.
std::optional<std::pair<uint32_t, uint32_t>> parse_key_text(const std::string& text) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos) return std::nullopt;
    const auto first = parse_hex32(text.substr(0, dash)), second = parse_hex32(text.substr(dash + 1));
    if (!first || !second) return std::nullopt;
    return std::make_pair(*first, *second);
}

// Letter case does not matter, in the extension or in the digits. Leading zeros do not either, so
// 1-2.png and 01-02.png name the same key.
std::optional<std::pair<uint32_t, uint32_t>> parse_png_filename(const fs::path& name) {
    std::string ext = name.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext != ".png") return std::nullopt;
    return parse_key_text(name.stem().string());
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Stops at the first match. A directory that cannot be read counts as having none, without an
// exception.
bool has_numeric_png(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && parse_png_filename(it->path().filename())) return true;
    }
    return false;
}

// Only the name is lowered before comparing, so kReplacementSuffix itself must stay in lower case.
bool ends_with_replacement_suffix(const std::string& name) {
    const size_t n = std::char_traits<char>::length(kReplacementSuffix);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != kReplacementSuffix[i]) return false;
    return true;
}

// A missing file yields an empty table, and lines that do not parse are skipped without an error.
// If a key is repeated, the last line wins.
std::map<uint64_t, std::string> read_aliases(const fs::path& file) {
    std::map<uint64_t, std::string> aliases;
    std::ifstream in(file);
    if (!in) return aliases;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;
        // Splits at the first equals sign, so the value may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const auto key = parse_key_text(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        if (!key || value.empty()) continue;
        aliases[key_of(key->first, key->second)] = value;
    }
    return aliases;
}

uint32_t pack_identity(const std::unordered_map<uint64_t, Entry>& entries) {
    std::vector<uint64_t> keys;
    keys.reserve(entries.size());
    for (const auto& kv : entries) keys.push_back(kv.first);
    // The hash map has no defined order; sorting gives the same set of keys the same identity on
    // each load. Paths, aliases and image contents do not enter the hash.
    std::sort(keys.begin(), keys.end());
    uint32_t h = 0x811C9DC5u;
    for (uint64_t key : keys)
        for (int i = 0; i < 8; ++i) h = (h ^ uint8_t(key >> (8 * i))) * 0x01000193u;
    // 0 is what hd_texture_pack_identity() returns for a null pack, so a hash of 0 becomes 1.
    return h ? h : 1;
}

// Returns the message of the failure, or null with the pack filled.
const char* load_pack(const char* root_arg, HdTexturePack& pack) {
    std::string root = root_arg ? root_arg : "";
    // A non-empty argument takes precedence over the environment variable.
    if (root.empty()) {
        const char* env = std::getenv(kRootVariable);
        if (env) root = env;
    }
    if (root.empty()) return "HD asset root is unset (QUENVAR_HD_TEXTURE_ROOT)";

    std::error_code ec;
    const fs::path r = fs::absolute(fs::path(root), ec).lexically_normal();
    if (ec || !fs::is_directory(r, ec)) return "HD asset root is not a directory";
    // A trailing separator normalises to an empty file name; the parent must be the real one.
    const fs::path rd = r.has_filename() ? r : r.parent_path();

    fs::path replacement_dir, alias_file;
    // Two layouts are accepted: the given directory holds the PNGs itself, or it is a pack root
    // with the replacement directory inside.
    if (has_numeric_png(rd)) {
        replacement_dir = rd;
        // Here the alias file is optional. One beside the PNGs is preferred to one in the parent
        // directory.
        alias_file = is_regular(rd / "Hashes.ini") ? rd / "Hashes.ini" : rd.parent_path() / "Hashes.ini";
    } else {
        if (!is_regular(rd / "Hashes.ini")) return "no numeric PNGs or Hashes.ini + replacement directory found";
        std::vector<fs::path> found;
        fs::directory_iterator it(rd, ec), end;
        // A failed open sets ec, so the loop does not start and the count test below reports the
        // failure.
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            if (it->is_directory(type_ec) && ends_with_replacement_suffix(it->path().filename().string()))
                found.push_back(it->path());
        }
        // With two or more candidates there is no rule for choosing, so the pack is refused just
        // as with none.
        if (found.size() != 1) return "pack root must contain exactly one *-texture-replacements directory";
        replacement_dir = found[0];
        alias_file = rd / "Hashes.ini";
    }

    pack.root = rd.string();
    pack.replacement_dir = replacement_dir.lexically_normal().string();
    const std::map<uint64_t, std::string> aliases = read_aliases(alias_file);
    pack.hashes_aliases = aliases.size();

    std::vector<fs::path> pngs;
    fs::directory_iterator it(replacement_dir, ec), end;
    if (ec) return "failed to scan replacement directory";
    for (; it != end; it.increment(ec)) {
        if (ec) return "failed to scan replacement directory";
        std::error_code type_ec;
        const bool regular = it->is_regular_file(type_ec);
        // An entry that vanished during the scan, or a link to nothing, is skipped; other type
        // errors end the load.
        if (type_ec && type_ec != std::errc::no_such_file_or_directory) return "failed to scan replacement directory";
        if (regular && parse_png_filename(it->path().filename())) pngs.push_back(it->path());
    }
    // A failed increment turns the iterator into the end iterator, so the loop finishes as if
    // complete. Without this test a partial list would be accepted.
    if (ec) return "failed to scan replacement directory";
    if (pngs.empty()) return "replacement directory has no numeric PNGs";

    // Directory order is unspecified; sorting fixes which file supplies the entry when several
    // share a key.
    std::sort(pngs.begin(), pngs.end());
    for (const fs::path& p : pngs) {
        // Dereferencing is valid because only names that parsed were put in the list.
        const auto key = *parse_png_filename(p.filename());
        ++pack.png_files;
        const uint64_t k = key_of(key.first, key.second);
        const auto at = pack.entries.find(k);
        if (at != pack.entries.end()) {
            // The key is counted once however many files repeat it. Three files give png_files 3,
            // ambiguous_keys 1 and no usable replacement.
            if (!at->second.ambiguous) {
                at->second.ambiguous = 1;
                ++pack.ambiguous_keys;
            }
            continue;
        }
        const auto alias = aliases.find(k);
        pack.entries.emplace(k, Entry{key.first, key.second, p.lexically_normal().string(),
                                      alias == aliases.end() ? std::string() : alias->second, 0});
        // Stays in the set if the key later turns out ambiguous, so hd_texture_pack_has_texture()
        // can answer 1 where the lookup answers 2.
        pack.upload_crcs.insert(key.first);
    }
    pack.identity = pack_identity(pack.entries);
    return nullptr;
}

}  // namespace

extern "C" {

// Returns 1 with *out owned by the caller, to be freed with hd_texture_pack_destroy(), or 0 with
// *out null and a message. The unique_ptr frees a half-loaded pack on each failure path.
int hd_texture_pack_create(const char* root, HdTexturePack** out, char* error, size_t error_size) {
    if (out) *out = nullptr;
    if (error && error_size) error[0] = 0;
    if (!out) {
        write_error(error, error_size, "out_pack is null");
        return 0;
    }
    try {
        std::unique_ptr<HdTexturePack> pack(new HdTexturePack());
        if (const char* message = load_pack(root, *pack)) {
            write_error(error, error_size, message);
            return 0;
        }
        *out = pack.release();
        return 1;
    } catch (const std::exception& e) {
        write_error(error, error_size, e.what());
        return 0;
    }
}

// Deleting waits for a decode in progress, as the destructor joins the worker. Null is allowed.
void hd_texture_pack_destroy(HdTexturePack* pack) { delete pack; }

void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out) {
    if (!out) return;
    *out = {};
    if (!pack) return;
    // Borrowed from the pack's own strings, so these pointers end with the pack.
    out->root = pack->root.c_str();
    out->replacement_dir = pack->replacement_dir.c_str();
    out->png_files = pack->png_files;
    // Each ambiguous key still has an entry, so it is subtracted to leave the usable ones.
    out->replacements = pack->entries.size() - pack->ambiguous_keys;
    out->ambiguous = pack->ambiguous_keys;
    out->aliases = pack->hashes_aliases;
}

uint32_t hd_texture_pack_identity(const HdTexturePack* pack) { return pack ? pack->identity : 0; }

// Answers for the upload CRC alone, whatever the palette, so a caller can rule out an upload
// before trying palettes.
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t crc) {
    return pack && pack->upload_crcs.count(crc) ? 1 : 0;
}

// Returns -1 for a null pack, 0 for an unknown key, 2 for an ambiguous one and 1 for a match. Only
// a match fills out, with string pointers borrowed from the pack; otherwise it is left cleared.
int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t crc, uint32_t palette_crc, HdTextureEntryView* out) {
    if (out) *out = {};
    if (!pack) return -1;
    const auto at = pack->entries.find(key_of(crc, palette_crc));
    if (at == pack->entries.end()) return 0;
    if (at->second.ambiguous) return 2;
    if (out) *out = {at->second.crc, at->second.palette_crc, at->second.path.c_str(), at->second.alias.c_str()};
    return 1;
}

}  // extern "C"
