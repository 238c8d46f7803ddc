// quenvar-codegen: translates a BIOS ROM image or a PS-X EXE into generated guest units.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/codegen/discover.h"
#include "tools/codegen/emit.h"
#include "tools/codegen/image.h"

using namespace QuenvarV4::codegen;

namespace {

constexpr int kBadInput = 2;

int fail(const std::string& msg) {
    std::fprintf(stderr, "quenvar-codegen: %s\n", msg.c_str());
    return kBadInput;
}

void usage() {
    std::fprintf(stderr,
                 "usage: quenvar-codegen (--rom | --exe) IMAGE --stem NAME --out DIR [--seeds FILE] "
                 "[--symbols FILE] [--image-desc FILE] [--parts N] [--module]\n"
                 "  --module: a ROM translated into a run-time BIOS module (image id = stem, not built in)\n");
}

bool valid_stem(const std::string& s) {
    if (s.empty() || s.size() > 64 || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Every unit is written to a temporary beside its target first; only when all are written are they
// renamed into place, so a failed run leaves no half-written set of units.
bool write_units(const std::vector<std::pair<std::filesystem::path, const std::string*>>& files, std::string& err) {
    std::vector<std::string> temps;
    auto drop = [&] {
        std::error_code ec;
        for (const auto& t : temps) std::filesystem::remove(t, ec);
    };
    for (const auto& [path, text] : files) {
        const std::string tmp = path.string() + ".tmp";
        temps.push_back(tmp);
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << *text;
        f.flush();
        if (!f) {
            err = "cannot write " + tmp;
            drop();
            return false;
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        std::filesystem::rename(temps[i], files[i].first, ec);
        if (ec) {
            err = "cannot rename " + temps[i] + ": " + ec.message();
            drop();
            return false;
        }
    }
    return true;
}

bool read_text(const std::string& path, std::string& out, std::string& err) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes, err)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string rom, exe, stem, out, seeds, symbols, desc, parts_text = "1";
    bool module = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--module") {
            module = true;
            continue;
        }
        auto value = [&](std::string& dst) {
            if (i + 1 >= argc) return false;
            dst = argv[++i];
            return true;
        };
        bool ok;
        if (a == "--rom") ok = value(rom);
        else if (a == "--exe") ok = value(exe);
        else if (a == "--stem") ok = value(stem);
        else if (a == "--out") ok = value(out);
        else if (a == "--seeds") ok = value(seeds);
        else if (a == "--symbols") ok = value(symbols);
        else if (a == "--image-desc") ok = value(desc);
        else if (a == "--parts") ok = value(parts_text);
        else {
            usage();
            return fail("unknown argument '" + a + "'");
        }
        if (!ok) {
            usage();
            return fail("missing value for " + a);
        }
    }
    if (rom.empty() == exe.empty()) {
        usage();
        return fail("give exactly one of --rom and --exe");
    }
    if (!valid_stem(stem)) return fail("--stem must be a C identifier (letters, digits, '_')");
    if (out.empty()) return fail("--out is required");
    if (!exe.empty() && !desc.empty()) return fail("--image-desc applies to --rom images only");
    if (!exe.empty() && module) return fail("--module applies to --rom images only");
    int parts = 0;
    for (char c : parts_text) parts = (std::isdigit(static_cast<unsigned char>(c)) && parts <= kMaxParts) ? parts * 10 + (c - '0') : -1;
    if (parts_text.empty() || parts < 1 || parts > kMaxParts)
        return fail("--parts must be a number from 1 to " + std::to_string(kMaxParts));

    std::string err;
    std::optional<GuestImage> image = rom.empty() ? load_exe(exe, err) : load_rom(rom, desc, err);
    if (!image) return fail((rom.empty() ? exe : rom) + ": " + err);
    if (module) {
        image->layout.module = true;
        image->layout.image_id = stem;
    }

    std::vector<uint32_t> extra;
    if (!seeds.empty()) {
        std::string text;
        if (!read_text(seeds, text, err) || !parse_seed_text(text, extra, err)) return fail(seeds + ": " + err);
    }
    if (!symbols.empty()) {
        std::string text;
        if (!read_text(symbols, text, err) || !parse_symbol_text(text, extra, err)) return fail(symbols + ": " + err);
    }

    Program prog = discover(*image, extra);
    if (image->kind == GuestImage::Kind::Exe) find_shared_bodies(*image, prog);
    EmitResult units;
    if (!emit_units(*image, prog, stem, units, err, parts)) return fail(err);

    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) return fail("cannot create " + out + ": " + ec.message());
    const std::filesystem::path dir(out);
    std::vector<std::pair<std::filesystem::path, const std::string*>> files = {
        {dir / (stem + "_full.cpp"), &units.full},
        {dir / (stem + "_dispatch.cpp"), &units.dispatch},
        {dir / (stem + "_report.txt"), &units.report}};
    for (size_t i = 0; i < units.full_parts.size(); ++i)
        files.push_back({dir / (stem + "_full_p" + std::to_string(i + 1) + ".cpp"), &units.full_parts[i]});
    if (!write_units(files, err)) {
        std::fprintf(stderr, "quenvar-codegen: %s\n", err.c_str());
        return 1;
    }
    std::printf("translated %zu functions, %llu instructions, skipped %zu\n", prog.functions.size(),
                static_cast<unsigned long long>(prog.instruction_count), prog.skipped.size());
    return 0;
}
