// Translation tables: the TOML files of the translations folder, the language and the reload.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/toml_reader.h"
#include "mod_system/packages/mod_values.h"
#include "mod_system/translate/text_xlate.h"
#include "mod_system/translate/xlate_state.h"

namespace QuenvarV4::xlate {

namespace {

uint8_t term_of(const std::string& text) {
    if (text == "none") return kTermNone;
    if (text == "ffff" || text == "FFFF") return kTermFfff;
    return kTermNul;
}

// A key whose value has another type than asked counts as absent.
const toml::value* find_key(const toml::value& table, const std::string& key) {
    // The test comes before at(), which throws for a missing key, so a null return covers both an
    // absent key and a value that is not a table.
    if (!table.is_table() || !table.contains(key)) return nullptr;
    return &table.at(key);
}
std::string string_or(const toml::value& table, const std::string& key, const std::string& fallback = {}) {
    const toml::value* v = find_key(table, key);
    return v && v->is_string() ? toml::get<std::string>(*v) : fallback;
}
// On failure out keeps its value, so callers load their default into it first: read_glyph_labels
// presets the source length as the width, read_vram_patches presets values its range check
// refuses.
bool integer_at(const toml::value& table, const std::string& key, int64_t& out) {
    const toml::value* v = find_key(table, key);
    if (!v || !v->is_integer()) return false;
    out = v->as_integer();
    return true;
}
// The text in the current language, else the English one.
std::string text_for(const toml::value& table, const std::string& lang) {
    const toml::value* v = find_key(table, lang);
    // A string that is present but empty is returned as it is, without falling back to English;
    // the callers then skip the entry.
    if (v && v->is_string()) return toml::get<std::string>(*v);
    return string_or(table, "en");
}

const std::vector<toml::value>* array_of(const toml::value& root, const std::string& key) {
    const toml::value* v = find_key(root, key);
    return v && v->is_array() ? &v->as_array() : nullptr;
}

struct Loaded {
    size_t entries = 0;
    size_t files = 0;
};

// Runs for every language setting, even one that disables applying, because the inventory's xl
// marks are computed from this table.
void read_entries(State& s, const toml::value& root, Loaded& n) {
    const auto* list = array_of(root, "entry");
    if (!list) return;
    for (const toml::value& e : *list) {
        if (!e.is_table()) continue;
        const std::vector<uint8_t> src = hex_to_bytes(string_or(e, "src_hex"));
        const std::string text = text_for(e, s.lang);
        if (src.empty() || text.empty()) continue;
        const uint8_t term = term_of(string_or(e, "term", "nul"));
        // A repeated source message replaces the earlier text, yet still counts in n.entries, so
        // that total can exceed the table's size.
        s.table[message_hash(src.data(), src.size())] = TableEntry{text, term};
        if (src.size() >= 2) {
            // The first byte is the high half of the bit number: bytes 82 60 give 0x8260 = 33376,
            // which is bit 32 of word 521. Bits are only added here; load_tables_locked clears
            // them before a reload.
            const uint32_t pair = uint32_t(src[0]) << 8 | src[1];
            s.lead_pairs[pair / 64].fetch_or(uint64_t(1) << (pair % 64), std::memory_order_relaxed);
        }
        ++n.entries;
        int64_t addr = 0;
        // Without ram_addr the address stays 0 and the message is served by the table alone. The
        // test looks at the low 32 bits, the part that is stored.
        if (integer_at(e, "ram_addr", addr) && uint32_t(addr) != 0)
            s.msg_inplace.push_back(MsgInplace{uint32_t(addr), src, text, term, false});
    }
}

void read_glyph_labels(State& s, const toml::value& root) {
    const auto* list = array_of(root, "glyph_label");
    if (!list) return;
    for (const toml::value& e : *list) {
        int64_t addr = 0;
        if (!e.is_table() || !integer_at(e, "addr", addr) || uint32_t(addr) == 0) continue;
        const std::vector<uint8_t> src = hex_to_bytes(string_or(e, "src_hex"));
        const std::string text = text_for(e, s.lang);
        if (src.empty() || text.empty()) continue;
        // Width defaults to the source length and may not be smaller: with 6 source bytes, a width
        // of 10 is kept and a width of 4 drops the label.
        int64_t width = int64_t(src.size());
        integer_at(e, "width", width);
        if (uint32_t(width) == 0 || uint32_t(width) < src.size()) continue;
        s.glyph_labels.push_back(GlyphLabel{uint32_t(addr), uint32_t(width), src, text, false});
    }
}

void read_vram_patches(State& s, const toml::value& root) {
    const auto* list = array_of(root, "vram_patch");
    if (!list) return;
    for (const toml::value& e : *list) {
        if (!e.is_table()) continue;
        // These starting values fail the range check below, so a patch lacking any of its four
        // numbers is skipped.
        int64_t x = -1, y = -1, w = 0, h = 0;
        integer_at(e, "x", x);
        integer_at(e, "y", y);
        integer_at(e, "w", w);
        integer_at(e, "h", h);
        // The rectangle must lie wholly inside the 1024 by 512 VRAM: x 1000 with w 24 ends exactly
        // at the edge and passes, w 25 does not.
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) continue;
        std::vector<uint16_t> src = hex_to_halfwords(string_or(e, "src_hex"));
        // English pixels stand in only when the language's own key is absent or not a string. If
        // that key holds malformed hex, the result is empty and the size check drops the whole
        // patch.
        const toml::value* own = find_key(e, s.lang + "_hex");
        std::vector<uint16_t> en = hex_to_halfwords(own && own->is_string() ? toml::get<std::string>(*own) : string_or(e, "en_hex"));
        const size_t pixels = size_t(w) * size_t(h);
        // vram_patches_apply_locked indexes both vectors by row and column without a bounds check,
        // so each must hold exactly w * h pixels.
        if (src.size() != pixels || en.size() != pixels) continue;
        s.vram_patches.push_back(VramPatch{int32_t(x), int32_t(y), int32_t(w), int32_t(h), std::move(src), std::move(en), 0});
    }
}

void read_msg_seps(State& s, const toml::value& root) {
    const auto* list = array_of(root, "msg_sep");
    if (!list) return;
    for (const toml::value& e : *list) {
        int64_t addr = 0;
        if (e.is_table() && integer_at(e, "addr", addr) && uint32_t(addr) != 0)
            s.msg_seps.push_back(NulSep{uint32_t(addr), false});
    }
}

// Sorted by name: the directory's own order differs between file systems and runs, and the last
// file read wins a shared source message.
std::vector<std::filesystem::path> translation_files(const std::filesystem::path& dir) {
    // Errors go to ec instead of being thrown: a folder that cannot be opened gives an empty list,
    // and a failure midway keeps the files found so far. Subfolders are not entered, and the
    // extension must be lower case.
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->path().extension() == ".toml" && it->is_regular_file(type_ec)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// An unset variable and an empty one give the same empty string, so callers treat both as not set.
std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

// The object is never deleted, so its mutex and tables stay usable while static destructors run.
State& state() {
    static State* s = new State();  // the debug server may ask while the process ends
    return *s;
}

// Each byte is XORed in before the multiplication, which wraps at 64 bits. Table keys are made
// here and inventory keys are looked up among them, so both sides must use the same start value
// and multiplier.
uint64_t message_hash(const uint8_t* bytes, size_t n) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

// One character that is not a hex digit empties the whole result, which callers treat as a missing
// source. A single digit left at the end is dropped: "82604" gives 82 60.
std::vector<uint8_t> hex_to_bytes(const std::string& text) {
    std::vector<uint8_t> out;
    for (char c : text)
        if (hex_digit(c) < 0) return {};
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(uint8_t(hex_digit(text[i]) << 4 | hex_digit(text[i + 1])));
    return out;
}

// The low byte comes first, so "1f7c" becomes 0x7c1f. An odd number of bytes gives an empty
// result.
std::vector<uint16_t> hex_to_halfwords(const std::string& text) {
    const std::vector<uint8_t> bytes = hex_to_bytes(text);
    if (bytes.size() % 2) return {};
    std::vector<uint16_t> out;
    for (size_t i = 0; i < bytes.size(); i += 2) out.push_back(uint16_t(bytes[i] | bytes[i + 1] << 8));
    return out;
}

// Everything is emptied before reading, so patched flags, done flags and applied counts start
// again on each reload. The captured inventory survives; only its xl marks are recomputed.
void load_tables_locked() {
    State& s = state();
    s.table.clear();
    for (auto& bits : s.lead_pairs) bits.store(0, std::memory_order_relaxed);
    s.glyph_labels.clear();
    s.vram_patches.clear();
    s.msg_inplace.clear();
    s.msg_seps.clear();
    s.glyph_pending = s.msg_inplace_pending = s.msg_sep_pending = s.vram_patch_n = 0;
    for (auto& [hash, m] : s.inv) m.xl = false;
    std::error_code ec;
    // With no folder the tables stay empty and the gate goes off; the dispatch bit must still be
    // refreshed, since capturing alone can keep it on.
    if (s.dir.empty() || !std::filesystem::exists(s.dir, ec)) {
        s.apply_armed = false;
        refresh_dispatch_work(s);
        return;
    }
    // These settings still load the messages, so the untranslated list stays meaningful, but they
    // skip the other three kinds and leave apply_armed off.
    const bool apply_disabled = s.lang.empty() || s.lang == "off" || s.lang == "jp";
    Loaded n;
    for (const std::filesystem::path& file : translation_files(s.dir)) {
        toml::value root;
        try {
            root = parse_toml_file(file);
        } catch (const std::exception&) {
            continue;  // a file that cannot be read or parsed takes no part
        }
        read_entries(s, root, n);
        if (!apply_disabled) {
            read_glyph_labels(s, root);
            read_vram_patches(s, root);
            read_msg_seps(s, root);
        }
        ++n.files;
    }
    // The counts are published after the vectors are complete, because text_xlate_vram_upload
    // reads vram_patch_n before it takes the mutex.
    s.glyph_pending = int32_t(s.glyph_labels.size());
    s.vram_patch_n = int32_t(s.vram_patches.size());
    s.msg_inplace_pending = int32_t(s.msg_inplace.size());
    s.msg_sep_pending = int32_t(s.msg_seps.size());
    s.apply_armed = !apply_disabled && (!s.table.empty() || !s.glyph_labels.empty() || !s.vram_patches.empty() ||
                                        !s.msg_inplace.empty() || !s.msg_seps.empty());
    refresh_dispatch_work(s);
    for (auto& [hash, m] : s.inv) m.xl = s.table.count(hash) != 0;
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) "
                 "in %s (lang=%s apply=%s)\n",
                 n.entries, s.glyph_labels.size(), s.vram_patches.size(), s.msg_inplace.size(), n.files,
                 s.dir.string().c_str(), s.lang.c_str(), s.apply_armed ? "on" : "off");
}

}  // namespace QuenvarV4::xlate

using namespace QuenvarV4::xlate;

extern "C" {

void text_xlate_init(const char* base_dir, const char* lang) {
    State& s = state();
    const std::string env = env_text("PSX_LANG");
    std::lock_guard<std::mutex> lock(s.mtx);
    // PSX_LANG wins over the argument; when both are empty, the language already in the state
    // stays.
    if (!env.empty()) s.lang = env;
    else if (lang && *lang) s.lang = lang;
    if (base_dir && *base_dir) s.dir = std::filesystem::path(base_dir) / "translations";
    const std::string capture = env_text("PSX_XLATE_CAPTURE");
    // Only the first character counts: 0 turns capturing off, 1 turns it on, and anything else
    // leaves the gate as it was.
    if (!capture.empty() && capture[0] == '0') s.capture_on = false;
    if (!capture.empty() && capture[0] == '1') s.capture_on = true;
    refresh_dispatch_work(s);
    load_tables_locked();
}

void text_xlate_set_language(const char* lang) {
    State& s = state();
    // The variable is read on every call, so while PSX_LANG is set the argument has no effect.
    // Null without the variable gives an empty language, which disables applying.
    std::string wanted = env_text("PSX_LANG");
    if (wanted.empty() && lang) wanted = lang;
    std::lock_guard<std::mutex> lock(s.mtx);
    // Choosing the current language does not read the files again; the debug command "reload"
    // does.
    if (wanted == s.lang) return;
    s.lang = wanted;
    load_tables_locked();
}

}  // extern "C"
