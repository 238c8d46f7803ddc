// "config.yaml" of a replacements-folder pack: flat "key: value" lines, an indented "Aliases" block,
// comments, optional quotes and four block markers. Nothing in the file fails the pack: every problem
// is a note and the line is passed over.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "hd_textures/duck_pack/internal.h"

namespace fs = std::filesystem;

namespace duck_pack {

DuckTexturePackConfig default_config() {
    DuckTexturePackConfig c{};
    c.dump_texture_width_threshold = 16;
    c.dump_texture_height_threshold = 16;
    c.dump_vram_write_width_threshold = 128;
    c.dump_vram_write_height_threshold = 128;
    c.dump_vram_write_force_alpha_channel = true;
    c.reduce_palette_range = true;
    return c;
}

namespace {

constexpr uint64_t kMaxConfigBytes = 1048576;
constexpr size_t kMaxLineBytes = 4096;

// Ties a key to the 16-bit field it sets; a new integer option needs just a row in the table
// below.
struct IntegerSetting {
    const char* key;
    uint16_t DuckTexturePackConfig::*field;
};
const IntegerSetting kIntegers[] = {
    {"MaxVRAMWriteSplits", &DuckTexturePackConfig::max_vram_write_splits},
    {"MaxVRAMWriteCoalesceWidth", &DuckTexturePackConfig::max_vram_write_coalesce_width},
    {"MaxVRAMWriteCoalesceHeight", &DuckTexturePackConfig::max_vram_write_coalesce_height},
    {"DumpTextureWidthThreshold", &DuckTexturePackConfig::dump_texture_width_threshold},
    {"DumpTextureHeightThreshold", &DuckTexturePackConfig::dump_texture_height_threshold},
    {"DumpVRAMWriteWidthThreshold", &DuckTexturePackConfig::dump_vram_write_width_threshold},
    {"DumpVRAMWriteHeightThreshold", &DuckTexturePackConfig::dump_vram_write_height_threshold},
};

// The same pairing for on/off options.
struct BoolSetting {
    const char* key;
    bool DuckTexturePackConfig::*field;
};
const BoolSetting kBools[] = {
    {"DumpTexturePages", &DuckTexturePackConfig::dump_texture_pages},
    {"DumpFullTexturePages", &DuckTexturePackConfig::dump_full_texture_pages},
    {"DumpTextureForceAlphaChannel", &DuckTexturePackConfig::dump_texture_force_alpha_channel},
    {"DumpVRAMWriteForceAlphaChannel", &DuckTexturePackConfig::dump_vram_write_force_alpha_channel},
    {"DumpC16Textures", &DuckTexturePackConfig::dump_c16_textures},
    {"ReducePaletteRange", &DuckTexturePackConfig::reduce_palette_range},
    {"ConvertCopiesToWrites", &DuckTexturePackConfig::convert_copies_to_writes},
    {"ReplacementScaleLinearFilter", &DuckTexturePackConfig::replacement_scale_linear_filter},
};

// Cache limits: a 32-bit count (of entries, or of MiB), capped.
uint64_t* cache_limit(DuckTexturePack& pack, std::string_view key, uint64_t& scale, uint64_t& cap) {
    if (key == "MaxHashCacheEntries") {
        scale = 1, cap = kMaxHashCacheEntries;
        return &pack.max_hash_cache_entries;
    }
    // Given in MiB, kept in bytes: 256 becomes 268435456 before the cap. For an unknown key the
    // null result tells the caller to disregard scale and cap.
    scale = 1048576, cap = kCacheByteCap;
    if (key == "MaxHashCacheVRAMUsageMB") return &pack.max_source_bytes;
    if (key == "MaxReplacementCacheVRAMUsage") return &pack.worker.budget;
    return nullptr;
}

// Counting '\r' as blank removes the line ending left over from CRLF files, which are split at
// '\n'.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view t) {
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    return t;
}

// Quotes are tried first, so a '#' inside a fully quoted value is kept. The result is a view into
// the given text and lives as long as that text does.
std::string_view unquote(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
        return t.substr(1, t.size() - 2);
    // A comment needs a space before the '#': "5 # note" gives "5", while "a#b" stays whole.
    const size_t comment = t.find(" #");
    if (comment != std::string_view::npos) return trim(t.substr(0, comment));
    return t;
}

// Tries the integer table, the on/off table and the cache limits in turn, and notes a key found in
// none. A bad value leaves the field as it was; when a key is repeated, the last valid line wins.
void top_level(DuckTexturePack& pack, std::string_view key, std::string_view value) {
    for (const IntegerSetting& s : kIntegers)
        if (key == s.key) {
            if (const auto v = number16(value)) pack.config.*s.field = *v;
            else note(pack, std::string("invalid config.yaml integer: ").append(key));
            return;
        }
    for (const BoolSetting& s : kBools)
        if (key == s.key) {
            // Lower case first, so "Yes" and "TRUE" are accepted as well.
            const std::string v = lower_ascii(value);
            if (v == "1" || v == "on" || v == "yes" || v == "true") pack.config.*s.field = true;
            else if (v == "0" || v == "no" || v == "off" || v == "false") pack.config.*s.field = false;
            else note(pack, std::string("invalid config.yaml boolean: ").append(key));
            return;
        }
    uint64_t scale = 1, cap = 0;
    if (uint64_t* field = cache_limit(pack, key, scale, cap)) {
        // The product is formed in 64 bits: a 32-bit count times 2^20 stays below 2^52, so it
        // cannot overflow before the cap applies.
        if (const auto v = number32(value)) *field = std::min(uint64_t(*v) * scale, cap);
        else note(pack, std::string("invalid config.yaml cache limit: ").append(key));
        return;
    }
    note(pack, std::string("unsupported config.yaml option: ").append(key));
}

// Relative, inside the replacements folder by its words alone, an image: checked before any file
// system query. A NUL would end the path early for the system, past the extension check.
bool alias_path_allowed(std::string_view target) {
    if (target.empty() || target.find('\0') != std::string_view::npos || !image_extension(target)) return false;
    const fs::path p{std::string(target)};
    // Joining a rooted path to the replacements folder would discard the folder, so such targets
    // are turned down.
    if (p.has_root_name() || p.has_root_directory()) return false;
    // Compares whole path parts: "a..b.png" passes, while "x/../y.png" is refused even though it
    // would stay inside.
    for (const fs::path& part : p)
        if (part == "..") return false;
    return true;
}

// One alias line; may take the next line as its target (then i advances past it).
void alias_line(DuckTexturePack& pack, std::string_view key, std::string_view value,
                const std::vector<std::string_view>& lines, size_t& i) {
    DuckTextureKey parsed;
    // The parser takes a C string, and a view into the config text has no terminator, hence the
    // copy.
    if (!duck_texture_parse_name(std::string(key).c_str(), &parsed)) {
        note(pack, "invalid alias key");
        return;
    }
    std::string_view target = value;
    // After a block marker the target stands on the following line.
    if (value == "|" || value == "|-" || value == ">" || value == ">-") {
        if (i + 1 >= lines.size()) {
            note(pack, "unsupported alias block");
            return;
        }
        // i belongs to the loop in read_config; moving it here keeps the target line from being
        // read as a setting of its own, even when its indent is refused below.
        const std::string_view next = lines[++i];
        const size_t indent = next.find_first_not_of(" \t");
        // Indent is counted in characters, a tab being one, and has to be at least four. A blank
        // line passes here but yields an empty target, which alias_path_allowed refuses.
        if (indent != std::string_view::npos && indent < 4) {
            note(pack, "unsupported alias block");
            return;
        }
        target = indent == std::string_view::npos ? std::string_view() : trim(next);
    }
    if (!alias_path_allowed(target)) {
        note(pack, "unsupported alias path");
        return;
    }
    const fs::path file = fs::path(pack.replacements_dir) / std::string(target);
    std::error_code ec;
    // The error_code form does not throw; a missing file, a folder and a failed query all end in
    // the same note.
    const bool regular = fs::is_regular_file(file, ec);
    if (ec || !regular) {
        note(pack, "alias target missing");
        return;
    }
    if (pack.names.count(stem(parsed))) return;  // a scanned file or an earlier alias wins
    // Stores the joined path, so an alias names its image the way the replacements folder does,
    // prefix included.
    add_entry(pack, parsed, file.string());
}

}  // namespace

// Reads the whole file, cuts it into lines and hands them to top_level or alias_line, depending on
// indent and the last unindented key. Aliases yield to names already in the pack, so the folder
// scan has to come before this.
void read_config(DuckTexturePack& pack) {
    const fs::path file = fs::path(pack.root) / "config.yaml";
    std::error_code ec;
    // A pack without the file is normal: the settings keep their values and no note is made.
    if (!fs::exists(fs::status(file, ec)) || ec) return;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxConfigBytes) {
        note(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    std::string text;
    if (std::ifstream in{file, std::ios::binary}) {
        // No more than the size taken above, even when the file grew since.
        text.resize(size_t(size));
        in.read(text.data(), std::streamsize(text.size()));
        // Cuts the text to what was really read, in case the file shrank or a read failed;
        // otherwise zero bytes would trail it.
        text.resize(size_t(in.gcount()));
    }

    std::vector<std::string_view> lines;
    // The <= lets a last line without '\n' through, and start then becomes size + 1 and ends the
    // loop. "a\n" gives "a" and an empty line. The lines are views into text, which must not
    // change from here on.
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }

    bool in_aliases = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view raw = lines[i];
        const std::string_view t = trim(raw);
        // Blank and comment lines are passed over before the length check, and they do not end the
        // alias block.
        if (t.empty() || t.front() == '#') continue;
        if (raw.size() > kMaxLineBytes) {
            note(pack, "oversized config.yaml line");
            continue;
        }
        // Splits at the first colon, so a value may contain more of them.
        const size_t colon = t.find(':');
        if (colon == std::string_view::npos) {
            note(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string_view key = unquote(t.substr(0, colon)), value = unquote(t.substr(colon + 1));
        // A leading space or tab marks a nested line, accepted only below "Aliases".
        if (raw.front() == ' ' || raw.front() == '\t') {
            if (in_aliases) {
                alias_line(pack, key, value, lines, i);
            } else {
                note(pack, std::string("unsupported nested config.yaml option: ").append(key));
            }
            continue;
        }
        // Each unindented key opens or closes the alias block; a line without a colon never gets
        // here and leaves it as it was.
        in_aliases = key == "Aliases";
        if (!in_aliases) top_level(pack, key, value);
    }
}

}  // namespace duck_pack
