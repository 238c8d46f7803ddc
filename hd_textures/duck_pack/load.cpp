// Opening a replacements-folder pack: the root and its "replacements" folder, the bounded recursive
// scan, the replacement index and the notes of what loading passed over.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "common/paths.h"
#include "hd_textures/duck_pack/internal.h"

namespace fs = std::filesystem;

namespace duck_pack {

namespace {

// Counts directory entries met, folders and unrelated files included, while kMaxCollected counts
// only the candidates kept. A pack buried in a huge unrelated tree therefore stops at the first
// limit.
constexpr size_t kMaxVisited = 1048576;
constexpr size_t kMaxCollected = 262144;
constexpr int kMaxDepth = 16;
constexpr size_t kNotesCap = 2048;

// Carries a message meant for the caller: duck_texture_pack_create catches it as std::exception
// and copies what() into the error buffer.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The four fields take 16 bits each, so different rectangles never share a value. For x 0, y 0,
// width 64 and height 256 the result is 64 * 65536 + 256 = 4194560.
uint64_t packed_rect(const DuckTextureKey& k) {
    return uint64_t(k.x) << 48 | uint64_t(k.y) << 32 | uint64_t(k.region_width) << 16 | k.region_height;
}

// Candidate files under dir: the replacement prefixes and an image extension. Throws LoadError.
std::vector<fs::path> scan(DuckTexturePack& pack, const fs::path& dir) {
    std::vector<fs::path> collected;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    size_t visited = 0;
    // A failed step sets ec and ends the loop, and the check after the loop turns that into an
    // exception. A half-read directory is thus not mistaken for a complete one.
    for (; !ec && it != end; it.increment(ec)) {
        if (visited >= kMaxVisited) throw LoadError("texture replacement directory scan limit exceeded");
        // Entries directly in dir have depth 0. Files at depth 16 can still be collected, but
        // folders found there are not entered.
        if (it.depth() >= kMaxDepth) {
            note(pack, "replacement nesting exceeds 16 levels");
            it.disable_recursion_pending();
        }
        ++visited;
        // Kept apart from ec so that an entry whose type can't be read, such as a dangling link,
        // is skipped without ending the whole scan.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;  // follows a link to a file; anything else is passed over
        const std::string name = it->path().filename().string();
        if (!starts_with(name, "texupload-") && !starts_with(name, "texpage-") && !starts_with(name, "vram-write-"))
            continue;
        if (!image_extension(name)) {
            note(pack, "unsupported replacement image format");
            continue;
        }
        if (collected.size() >= kMaxCollected) throw LoadError("texture replacement file limit (262144) exceeded");
        collected.push_back(it->path());
    }
    if (ec) throw LoadError("cannot scan replacement directory: " + ec.message());
    return collected;
}

// Throws with the message of a failure.
void load(DuckTexturePack& pack, const char* root_path) {
    std::error_code ec;
    fs::path root = QuenvarV4::host_absolute(fs::path(root_path), ec);
    if (ec) throw LoadError("texture pack root is not a directory");
    root = root.lexically_normal();
    // "/packs/duck/" has an empty filename, so the folder-name test below would fail; its parent
    // path is "/packs/duck". A bare "/" has no relative part and is left alone.
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();  // a trailing separator
    const fs::file_status root_status = fs::status(root, ec);
    // Only an existing non-directory is refused. A root that does not exist passes and gives a
    // pack without entries.
    if (fs::exists(root_status) && !fs::is_directory(root_status))
        throw LoadError("texture pack root is not a directory");

    fs::path replacements;
    // Given "/packs/duck/Replacements", that folder is scanned and root becomes "/packs/duck", so
    // dumps go to "/packs/duck/dumps" and not inside the replacements.
    if (lower_ascii(root.filename().string()) == "replacements") {
        replacements = root;
        root = root.parent_path();
    } else {
        replacements = root / "replacements";
    }
    pack.root = root.string();
    pack.replacements_dir = replacements.string();
    pack.dumps_dir = (root / "dumps").string();

    std::vector<fs::path> files;
    const fs::file_status status = fs::status(replacements, ec);
    // A missing replacements folder is a normal, empty pack; other errors in reading its status
    // stop the load.
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw LoadError("cannot inspect replacement directory: " + ec.message());
    if (!ec && fs::is_directory(status)) files = scan(pack, replacements);

    // Directory iteration has no defined order. Sorting fixes the entry indexes, which decide the
    // file kept for a duplicate name and break ties in ranks_before.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        DuckTextureKey key;
        // The scan lets "vram-write-" names through, but the parser knows only "texupload" and
        // "texpage", so those files end up as a note here.
        if (duck_texture_parse_name(file.filename().c_str(), &key)) add_entry(pack, key, file.string());
        else note(pack, "invalid or unsupported replacement filename");
    }
    read_config(pack);
}

}  // namespace

void note(DuckTexturePack& pack, std::string_view text) {
    ++pack.note_count;
    // Tested before appending, so the text can pass the cap by one note and its separator.
    // note_count keeps rising after the text has stopped growing.
    if (pack.notes.size() >= kNotesCap) return;
    if (!pack.notes.empty()) pack.notes += "; ";
    pack.notes += text;
}

void error_text(char* buffer, size_t size, const char* text) {
    if (buffer && size) std::snprintf(buffer, size, "%s", text);
}

void add_entry(DuckTexturePack& pack, const DuckTextureKey& key, const std::string& path) {
    // The canonical name is the identity of a key, so a .png and a .jpg of one stem, or hashes in
    // different letter case, collide here. The first file stays and is marked ambiguous;
    // ambiguous_count counts such names, so three files of one name add 1.
    std::string name = stem(key);
    const auto known = pack.names.find(name);
    if (known != pack.names.end()) {
        Entry& first = pack.entries[known->second];
        if (!first.ambiguous) {
            first.ambiguous = true;
            ++pack.ambiguous_count;
        }
        return;
    }
    if (pack.entries.size() >= kMaxEntries) throw LoadError("texture replacement entry limit (262144) exceeded");
    // The position the entry takes in the push_back below. Nothing may be added to entries in
    // between, or names and the indexes would point at the wrong entry.
    const uint64_t index = pack.entries.size();
    pack.names.emplace(std::move(name), index);
    if (key.kind == 1) {
        // Page keys are grouped by rectangle so that matching hashes the VRAM of a rectangle once
        // and then looks up that hash among its entries.
        PageGroup& group = pack.page_index[key.mode][packed_rect(key)];
        group.rect = {key.x, key.y, key.region_width, key.region_height};
        group.by_hash[key.texture_hash].push_back(index);
    } else {
        pack.upload_index[key.mode][key.texture_hash].push_back(index);
    }
    pack.entries.push_back({key, path, false});
}

}  // namespace duck_pack

using namespace duck_pack;

extern "C" {

int duck_texture_pack_create(const char* root_path, DuckTexturePack** out, char* error_buffer, size_t error_size) {
    if (!out) {
        error_text(error_buffer, error_size, "texture pack root is unset");
        return 0;
    }
    *out = nullptr;
    if (!root_path || !*root_path) {
        error_text(error_buffer, error_size, "texture pack root is unset");
        return 0;
    }
    try {
        // Owns the pack until release, so an exception from load frees it and *out stays null.
        std::unique_ptr<DuckTexturePack> pack(new DuckTexturePack());
        load(*pack, root_path);
        *out = pack.release();
        return 1;
    } catch (const std::exception& e) {
        error_text(error_buffer, error_size, e.what());
    } catch (...) {
        error_text(error_buffer, error_size, "texture pack allocation failed");
    }
    return 0;
}

void duck_texture_pack_destroy(DuckTexturePack* pack) {
    if (!pack) return;
    // Must come before delete, since the flush works on the pack itself.
    duck_texture_pack_flush_dumps(pack, nullptr, 0);
    delete pack;
}

}  // extern "C"
