/*
 * Collects what one game's translation needs into a GameInputs, or fills an InputFault with the
 * stage and message of the first failure. The disc list is read straight from the TOML and checked
 * before the full config loader runs; the EXE bytes then come from the loaded config, and the seed
 * and symbol lists follow. The file list grows along the way, so by the end it names the config,
 * the discs with their track files, a separate EXE and both lists. Seeds and symbols share one
 * address vector, seeds first, with a count for each.
 */
#include "tools/codegen/game_inputs.h"

#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "cdrom/disc/cue_sheet.h"
#include "cdrom/disc/disc_boot_exe.h"
#include "common/paths.h"
#include "config/toml_reader.h"
#include "config/value_readers.h"

namespace fs = std::filesystem;

namespace QuenvarV4::codegen {

namespace {

// The error_code overload keeps a failed lookup from throwing, so a missing path, a directory and
// a path that cannot be examined all come back as false.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// A disc's image and, for a cue sheet, the files its tracks are in.
bool check_disc(const fs::path& disc, const std::string& named_by, std::vector<fs::path>& files, std::string& err) {
    if (!is_file(disc)) {
        err = fmt::format("{}: no such disc image{}", disc.string(), named_by);
        return false;
    }
    files.push_back(disc);
    // Only a cue sheet refers to further files; any other image stands alone and is done here.
    if (!path_has_extension_ci(disc, ".cue")) return true;
    const CueSheet sheet = parse_cue_sheet(disc.string());
    if (!sheet.ok) {
        err = fmt::format("{}: {}", disc.string(), sheet.error.empty() ? "not a usable cue sheet" : sheet.error);
        return false;
    }
    // Each track file is recorded as a dependency too, since a change to one changes the disc even
    // when the cue sheet stays the same.
    for (const CueFileRef& f : sheet.files) {
        if (!is_file(f.path)) {
            err = fmt::format("{}: its track file {} is not there", disc.string(), f.path);
            return false;
        }
        files.push_back(f.path);
    }
    return true;
}

// The [game] table's own disc list, read ahead of the full reader so that a missing or broken disc is
// named as such rather than as the EXE it would have given.
std::vector<std::string> named_discs(const toml::value& doc, bool& names_exe) {
    names_exe = false;
    std::vector<std::string> out;
    for (const char* key : {"game", "program"}) {
        if (!doc.contains(key) || !toml::find(doc, key).is_table()) continue;
        const toml::value& t = toml::find(doc, key);
        names_exe = t.contains("exe") || t.contains("rom");
        // An array under "discs" wins over a single "disc", even when it holds no strings. Entries
        // that are not strings are skipped.
        if (t.contains("discs") && t.at("discs").is_array()) {
            for (const toml::value& d : t.at("discs").as_array())
                if (d.is_string()) out.push_back(toml::get<std::string>(d));
        } else if (t.contains("disc") && t.at("disc").is_string()) {
            out.push_back(t.at("disc").as_string());
        }
        // The first of the two tables that exists decides alone: with both [game] and [program]
        // present, [program] is not looked at.
        break;
    }
    return out;
}

// Appends to `out`, which may already hold the other list, and sets `count` to this list's share.
// On failure `err` names the list's path, and `count` and `files` stay as they were.
bool read_list(const fs::path& path, bool symbols, const fs::path& toml_path,
               std::vector<uint32_t>& out, size_t& count, std::vector<fs::path>& files, std::string& err) {
    const char* what = symbols ? "the symbol list" : "the seed list";
    const char* key = symbols ? "symbols" : "seeds";
    std::vector<uint8_t> bytes;
    std::string ignored;
    if (!is_file(path) || !read_file(path.string(), bytes, ignored)) {
        err = fmt::format("{} {} cannot be read (named by [recompiler] {} in {})", what, path.string(), key,
                          toml_path.string());
        return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    const size_t before = out.size();
    const bool ok = symbols ? parse_symbol_text(text, out, err) : parse_seed_text(text, out, err);
    if (!ok) {
        err = path.string() + ": " + err;
        return false;
    }
    // With 3 seeds already in `out` and 8 entries after the symbols are parsed, the count is 8 - 3
    // = 5.
    count = out.size() - before;
    files.push_back(path);
    return true;
}

}  // namespace

std::optional<GameInputs> read_game_inputs(const fs::path& game_toml, InputFault& fault) {
    // Returning nullopt from here lets each failing step record its fault and leave in one
    // statement; the half-filled GameInputs is dropped with it.
    auto fail = [&](const char* stage, std::string message) {
        fault = {stage, std::move(message)};
        return std::nullopt;
    };
    std::error_code ec;
    const fs::path toml_path = host_absolute(game_toml, ec);
    if (ec || !is_file(toml_path)) return fail("reading game.toml", game_toml.string() + ": no such file");

    GameInputs in;
    std::string err;
    try {
        // The discs first: the reader would take a missing one for an EXE it cannot find.
        const toml::value doc = parse_toml_file(toml_path);
        bool names_exe = false;
        const std::vector<std::string> discs = named_discs(doc, names_exe);
        const fs::path root = find_project_root(toml_path);
        for (size_t i = 0; i < discs.size(); ++i) {
            const std::string named_by = fmt::format(" (disc {} of [game] in {})", i + 1, toml_path.string());
            if (!check_disc(host_resolve(root, discs[i]), named_by, in.files, err)) return fail("reading game.toml", err);
        }
        // The disc's own EXE, header checked before the reader falls back on what game.toml says.
        if (!names_exe && !discs.empty()) {
            const fs::path disc = host_resolve(root, discs.front());
            DiscBootExe boot;
            if (!read_disc_boot_exe(disc.string(), boot, err)) return fail("reading game.toml", err);
            // This image only proves that the header parses and is then discarded; the one that is
            // kept is built further down from the loaded config's bytes.
            std::optional<GuestImage> image = exe_from_bytes(boot.bytes, err);
            if (!image) return fail("reading the EXE", fmt::format("{}: the boot file {}: {}", disc.string(), boot.name, err));
        }
    } catch (const std::exception&) {
        // A file the reader below refuses with its own message.
    }
    try {
        in.config = load_game_config(toml_path);
    } catch (const std::exception& e) {
        return fail("reading game.toml", e.what());
    }
    const GameConfig& cfg = in.config;
    // Goes to the front because the discs and their tracks were already added above.
    in.files.insert(in.files.begin(), cfg.config_path);

    std::vector<uint8_t> bytes;
    // The config already holds the bytes of an EXE found on a disc, so nothing is read again and
    // no separate file joins the dependencies.
    if (!cfg.exe_on_disc.empty()) {
        bytes = cfg.exe_on_disc_bytes;
        in.exe_name = cfg.exe_on_disc;
        // Keeps what follows the last slash or backslash: "DIR\MAIN.EXE" has its separator at 3,
        // so the name starts at 4 and is "MAIN.EXE". A name without either stays whole.
        const size_t sep = in.exe_name.find_last_of("/\\");
        if (sep != std::string::npos) in.exe_name = in.exe_name.substr(sep + 1);
        in.exe_origin = cfg.discs.front().string();
    } else {
        if (!is_file(cfg.exe_path) || !read_file(cfg.exe_path.string(), bytes, err))
            return fail("reading the EXE", fmt::format("{} (named by [game] in {}) cannot be read", cfg.exe_path.string(),
                                                        cfg.config_path.string()));
        in.exe_name = cfg.exe_path.filename().string();
        in.exe_origin = cfg.exe_path.string();
        in.files.push_back(cfg.exe_path);
    }
    std::optional<GuestImage> image = exe_from_bytes(std::move(bytes), err);
    if (!image) {
        const std::string where = cfg.exe_on_disc.empty() ? in.exe_origin : in.exe_origin + ": the boot file " + cfg.exe_on_disc;
        return fail("reading the EXE", where + ": " + err);
    }
    in.image = std::move(*image);
    in.image.source_name = in.exe_name;

    // Both lists are optional; one that game.toml names must be there.
    if (!cfg.seeds.empty() &&
        !read_list(cfg.seeds, false, cfg.config_path, in.extra_entries, in.seed_count, in.files, err))
        return fail("reading seeds", err);
    // The file is parsed a second time to reach the "symbols" key. The try also covers a value
    // that is not a string, for which toml::find throws; a list that cannot be read returns
    // through its own stage instead.
    try {
        const toml::value doc = parse_toml_file(cfg.config_path);
        if (doc.contains("recompiler") && toml::find(doc, "recompiler").is_table()) {
            const toml::value& t = toml::find(doc, "recompiler");
            if (t.contains("symbols")) {
                const fs::path symbols = host_resolve(cfg.project_root, toml::find<std::string>(t, "symbols"));
                if (!read_list(symbols, true, cfg.config_path, in.extra_entries, in.symbol_count,
                               in.files, err))
                    return fail("reading symbols", err);
            }
        }
    } catch (const std::exception& e) {
        return fail("reading game.toml", cfg.config_path.string() + ": [recompiler] symbols: " + e.what());
    }
    return in;
}

std::string describe_game_inputs(const GameInputs& in) {
    const GameConfig& cfg = in.config;
    std::string discs;
    // One disc is shown by file name and several by number, as in ", 2 discs"; with none the part
    // is left out.
    if (cfg.discs.size() == 1) discs = ", disc " + cfg.discs.front().filename().string();
    else if (cfg.discs.size() > 1) discs = fmt::format(", {} discs", cfg.discs.size());
    return fmt::format("\"{}\"{}{}, {} {} ({} bytes, entry 0x{:08X}), {} seed{}, {} symbol{}", cfg.name,
                       cfg.id.empty() ? "" : " (" + cfg.id + ")", discs,
                       cfg.exe_on_disc.empty() ? "EXE" : "boots", in.exe_name, in.image.bytes.size(),
                       in.image.exe_entry, in.seed_count, in.seed_count == 1 ? "" : "s", in.symbol_count,
                       in.symbol_count == 1 ? "" : "s");
}

}  // namespace QuenvarV4::codegen
