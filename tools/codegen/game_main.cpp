// quenvar-game-translate: the first stage of a game's build. Reads game.toml as the program does, takes
// the EXE it names (or the one its first disc boots), and translates it into the generated units.
//
//   quenvar-game-translate GAME_TOML --stem NAME --out DIR [--parts N] [--depfile FILE]
//
// The depfile lists what the units were made from (game.toml, the EXE or the disc's files, seeds and
// symbols), so the build translates again when one of them changes.
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cdrom/disc/cue_sheet.h"
#include "common/paths.h"
#include "config/game_config.h"
#include "config/toml_reader.h"
#include "config/value_readers.h"
#include "tools/codegen/emit.h"
#include "tools/codegen/image.h"
#include "tools/codegen/translate.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;
using namespace QuenvarV4::codegen;

namespace {

constexpr int kBadInput = 2;

int fail(const std::string& stage, const std::string& msg) {
    std::fprintf(stderr, "quenvar-game-translate: %s: %s\n", stage.c_str(), msg.c_str());
    return kBadInput;
}

bool read_text(const fs::path& path, const char* what, std::string& out, std::string& err) {
    std::vector<uint8_t> bytes;
    if (!read_file(path.string(), bytes, err)) {
        err = fmt::format("{} {} cannot be read", what, path.string());
        return false;
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// [recompiler] symbols: an `nm` listing of the EXE's text symbols, when the player has one.
fs::path symbols_path(const GameConfig& cfg) {
    const toml::value doc = parse_toml_file(cfg.config_path);
    if (!doc.contains("recompiler")) return {};
    const toml::value& t = toml::find(doc, "recompiler");
    if (!t.is_table() || !t.contains("symbols")) return {};
    return host_resolve(cfg.project_root, toml::find<std::string>(t, "symbols"));
}

// Make syntax: spaces and '#' escaped, '$' doubled.
std::string dep_escape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

bool write_depfile(const std::string& depfile, const std::string& target, const std::vector<fs::path>& inputs,
                   std::string& err) {
    std::string text = dep_escape(target) + ":";
    for (const fs::path& p : inputs) text += " \\\n  " + dep_escape(p.string());
    text += "\n";
    const std::string tmp = depfile + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f.flush()) {
            err = "cannot write " + tmp;
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, depfile, ec);
    if (ec) err = "cannot rename " + tmp + ": " + ec.message();
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    std::string game_toml, stem, out, depfile, parts_text = "1";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& dst) {
            if (i + 1 >= argc) return false;
            dst = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--stem") ok = value(stem);
        else if (a == "--out") ok = value(out);
        else if (a == "--parts") ok = value(parts_text);
        else if (a == "--depfile") ok = value(depfile);
        else if (!a.empty() && a[0] != '-' && game_toml.empty()) game_toml = a;
        else return fail("arguments", "unknown argument '" + a + "'");
        if (!ok) return fail("arguments", "missing value for " + a);
    }
    if (game_toml.empty() || stem.empty() || out.empty())
        return fail("arguments", "usage: quenvar-game-translate GAME_TOML --stem NAME --out DIR [--parts N] [--depfile FILE]");
    int parts = 0;
    for (char c : parts_text) parts = (std::isdigit(static_cast<unsigned char>(c)) && parts <= kMaxParts) ? parts * 10 + (c - '0') : -1;
    if (parts_text.empty() || parts < 1 || parts > kMaxParts)
        return fail("arguments", "--parts must be a number from 1 to " + std::to_string(kMaxParts));

    GameConfig cfg;
    fs::path symbols;
    try {
        cfg = load_game_config(game_toml);
        symbols = symbols_path(cfg);
    } catch (const std::exception& e) {
        return fail("reading game.toml", e.what());
    }

    std::vector<fs::path> inputs = {cfg.config_path};
    std::vector<uint8_t> exe_bytes;
    std::string exe_name, err;
    if (!cfg.exe_on_disc.empty()) {
        const fs::path& disc = cfg.discs.front();
        exe_bytes = cfg.exe_on_disc_bytes;
        exe_name = cfg.exe_on_disc;
        const size_t sep = exe_name.find_last_of("/\\");
        if (sep != std::string::npos) exe_name = exe_name.substr(sep + 1);
        inputs.push_back(disc);
        if (path_has_extension_ci(disc.string(), ".cue"))
            for (const CueFileRef& f : parse_cue_sheet(disc.string()).files) inputs.push_back(f.path);
        std::printf("quenvar: disc read: %s boots %s (%zu bytes)\n", disc.string().c_str(), cfg.exe_on_disc.c_str(),
                    exe_bytes.size());
    } else {
        if (!read_file(cfg.exe_path.string(), exe_bytes, err))
            return fail("reading the EXE", fmt::format("{} (named by [game] in {}) cannot be read", cfg.exe_path.string(),
                                                       cfg.config_path.string()));
        exe_name = cfg.exe_path.filename().string();
        inputs.push_back(cfg.exe_path);
        std::printf("quenvar: EXE read: %s (%zu bytes)\n", cfg.exe_path.string().c_str(), exe_bytes.size());
    }
    std::fflush(stdout);

    std::optional<GuestImage> image = exe_from_bytes(std::move(exe_bytes), err);
    if (!image) return fail("translating", exe_name + ": " + err);
    image->source_name = exe_name;

    TranslateRequest req;
    req.stem = stem;
    req.out_dir = out;
    req.parts = parts;
    // Both lists are optional; one that game.toml names must be there.
    std::string text;
    auto named_in = [&](const char* key) { return std::string(" (named by [recompiler] ") + key + " in " + cfg.config_path.string() + ")"; };
    if (!cfg.seeds.empty()) {
        if (!read_text(cfg.seeds, "the seed list", text, err))
            return fail("reading seeds", err + named_in("seeds"));
        if (!parse_seed_text(text, req.extra_entries, err)) return fail("reading seeds", cfg.seeds.string() + ": " + err);
        inputs.push_back(cfg.seeds);
    }
    if (!symbols.empty()) {
        if (!read_text(symbols, "the symbol list", text, err))
            return fail("reading symbols", err + named_in("symbols"));
        if (!parse_symbol_text(text, req.extra_entries, err)) return fail("reading symbols", symbols.string() + ": " + err);
        inputs.push_back(symbols);
    }

    TranslateResult result;
    if (!translate_and_write(*image, req, result, err)) return fail("translating", exe_name + ": " + err);
    std::printf("quenvar: translated %zu functions, %llu instructions (skipped %zu) into %d of %d units\n",
                result.functions, static_cast<unsigned long long>(result.instructions), result.skipped,
                result.parts_used, parts);
    if (!depfile.empty() && !write_depfile(depfile, (fs::path(out) / (stem + "_full.cpp")).string(), inputs, err))
        return fail("writing the depfile", err);
    return 0;
}
