// quenvar-game-translate: the first stage of a game's build. Reads game.toml as the program does, takes
// the EXE it names (or the one its first disc boots), and translates it into the generated units.
//
//   quenvar-game-translate GAME_TOML --stem NAME --out DIR [--parts N] [--depfile FILE]
//   quenvar-game-translate GAME_TOML --check
//
// --check reads and checks every input (game.toml, the discs, SYSTEM.CNF, the EXE's header, the seed
// and symbol lists) and writes nothing: a game's build runs it before it compiles anything.
// The depfile lists what the units were made from (game.toml, the EXE or the disc's files, seeds and
// symbols), so the build translates again when one of them changes. Beside the units go NAME_title.cpp
// (the game's name, the program's window title) and NAME_units (how many units hold code, for the
// build's progress lines).
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/codegen/emit.h"
#include "tools/codegen/game_inputs.h"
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

// Through a temporary beside it, so that a stopped run leaves the old file or the new one.
bool write_text(const std::string& path, const std::string& text, std::string& err) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f.flush()) {
            err = "cannot write " + tmp;
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) err = "cannot rename " + tmp + ": " + ec.message();
    return !ec;
}

bool write_depfile(const std::string& depfile, const std::string& target, const std::vector<fs::path>& inputs,
                   std::string& err) {
    std::string text = dep_escape(target) + ":";
    for (const fs::path& p : inputs) text += " \\\n  " + dep_escape(p.string());
    text += "\n";
    return write_text(depfile, text, err);
}

// A C string literal of any text: every byte outside plain letters, digits and spaces as an octal escape.
std::string c_literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == ' ') out += char(c);
        else out += fmt::format("\\{:03o}", c);
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    std::string game_toml, stem, out, depfile, parts_text = "1";
    bool check = false;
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
        else if (a == "--check") check = true;
        else if (!a.empty() && a[0] != '-' && game_toml.empty()) game_toml = a;
        else return fail("arguments", "unknown argument '" + a + "'");
        if (!ok) return fail("arguments", "missing value for " + a);
    }
    if (game_toml.empty() || (!check && (stem.empty() || out.empty())))
        return fail("arguments", "usage: quenvar-game-translate GAME_TOML (--check | --stem NAME --out DIR [--parts N] "
                                 "[--depfile FILE])");
    int parts = 0;
    for (char c : parts_text) parts = (std::isdigit(static_cast<unsigned char>(c)) && parts <= kMaxParts) ? parts * 10 + (c - '0') : -1;
    if (parts_text.empty() || parts < 1 || parts > kMaxParts)
        return fail("arguments", "--parts must be a number from 1 to " + std::to_string(kMaxParts));

    InputFault fault;
    std::optional<GameInputs> in = read_game_inputs(game_toml, fault);
    if (!in) return fail(fault.stage, fault.message);
    if (check) {
        std::printf("quenvar: checked %s: %s\n", in->config.config_path.string().c_str(), describe_game_inputs(*in).c_str());
        return 0;
    }
    if (!in->config.exe_on_disc.empty())
        std::printf("quenvar: disc read: %s boots %s (%zu bytes)\n", in->exe_origin.c_str(), in->config.exe_on_disc.c_str(),
                    in->image.bytes.size());
    else
        std::printf("quenvar: EXE read: %s (%zu bytes)\n", in->exe_origin.c_str(), in->image.bytes.size());
    std::fflush(stdout);

    TranslateRequest req;
    req.stem = stem;
    req.out_dir = out;
    req.parts = parts;
    req.extra_entries = in->extra_entries;
    TranslateResult result;
    std::string err;
    if (!translate_and_write(in->image, req, result, err)) return fail("translating", in->exe_name + ": " + err);
    std::printf("quenvar: translated %zu functions, %llu instructions (skipped %zu) into %d of %d units\n",
                result.functions, static_cast<unsigned long long>(result.instructions), result.skipped,
                result.parts_used, parts);
    const fs::path dir(out);
    const std::string title = "// The game's name: the program's window title.\nextern \"C\" const char psx_game_units_title[] = " +
                              c_literal(in->config.name) + ";\n";
    if (!write_text((dir / (stem + "_title.cpp")).string(), title, err) ||
        !write_text((dir / (stem + "_units")).string(), std::to_string(result.parts_used) + "\n", err))
        return fail("writing the units", err);
    if (!depfile.empty() && !write_depfile(depfile, (dir / (stem + "_full.cpp")).string(), in->files, err))
        return fail("writing the depfile", err);
    return 0;
}
