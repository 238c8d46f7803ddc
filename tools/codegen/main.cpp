// quenvar-codegen: translates a BIOS ROM image or a PS-X EXE into generated guest units.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/codegen/emit.h"
#include "tools/codegen/image.h"
#include "tools/codegen/translate.h"

using namespace QuenvarV4::codegen;

namespace {

// Walks the command line once, checks the options against each other, and only then opens a file,
// so a bad argument costs no image load. The chosen loader yields one GuestImage; the seed and
// symbol files fill a shared list of extra entry points, and both go to translate_and_write() with
// the stem, output folder and part count. Each refusal returns through fail(), which prints one
// line on stderr and gives exit code 2; 0 is returned only after the summary is printed.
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

// Accepts 1 to 64 letters, digits and underscores with no leading digit. The casts matter because
// the ctype functions are undefined for negative char values.
bool valid_stem(const std::string& s) {
    if (s.empty() || s.size() > 64 || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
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
        // Moves `i` onto the value it takes, so the loop's own ++i then steps past it. Returns
        // false when the option is the last argument.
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
    // Equal emptiness means both or neither were given; an option given an empty string counts as
    // not given.
    if (rom.empty() == exe.empty()) {
        usage();
        return fail("give exactly one of --rom and --exe");
    }
    if (!valid_stem(stem)) return fail("--stem must be a C identifier (letters, digits, '_')");
    if (out.empty()) return fail("--out is required");
    if (!exe.empty() && !desc.empty()) return fail("--image-desc applies to --rom images only");
    if (!exe.empty() && module) return fail("--module applies to --rom images only");
    int parts = 0;
    // Builds the number digit by digit: "12" goes 0, 1, 12, while "4x" ends at -1 and fails the
    // range test below.
    for (char c : parts_text) parts = (std::isdigit(static_cast<unsigned char>(c)) && parts <= kMaxParts) ? parts * 10 + (c - '0') : -1;
    if (parts_text.empty() || parts < 1 || parts > kMaxParts)
        return fail("--parts must be a number from 1 to " + std::to_string(kMaxParts));

    std::string err;
    std::optional<GuestImage> image = rom.empty() ? load_exe(exe, err) : load_rom(rom, desc, err);
    if (!image) return fail((rom.empty() ? exe : rom) + ": " + err);
    // Must come after loading, since the layout belongs to the loaded image. An EXE can't get here
    // with --module: that pair was refused above.
    if (module) {
        image->layout.module = true;
        image->layout.image_id = stem;
    }

    std::vector<uint32_t> extra;
    if (!seeds.empty()) {
        std::string text;
        // The || stops at the first failure, so `err` holds the reason of the step that failed,
        // reading or parsing.
        if (!read_text(seeds, text, err) || !parse_seed_text(text, extra, err)) return fail(seeds + ": " + err);
    }
    if (!symbols.empty()) {
        std::string text;
        if (!read_text(symbols, text, err) || !parse_symbol_text(text, extra, err)) return fail(symbols + ": " + err);
    }

    TranslateRequest req;
    req.stem = stem;
    req.out_dir = out;
    req.extra_entries = std::move(extra);
    req.parts = parts;
    TranslateResult result;
    if (!translate_and_write(*image, req, result, err)) return fail(err);
    std::printf("translated %zu functions, %llu instructions, skipped %zu\n", result.functions,
                static_cast<unsigned long long>(result.instructions), result.skipped);
    return 0;
}
