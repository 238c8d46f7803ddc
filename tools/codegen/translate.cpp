/*
 * Turns a loaded guest image into generated text and puts it on disk. translate_and_write checks
 * the part count, discovers the program, picks how many parts to fill and has emit_units build all
 * text in memory before the output folder is touched. write_units works on pointers into that
 * text, so units must outlive the call. The result is filled in last, once all files are in place.
 */
#include "tools/codegen/translate.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tools/codegen/discover.h"
#include "tools/codegen/emit.h"

namespace QuenvarV4::codegen {

namespace {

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
        // Recorded before the open, so drop also removes a file that was only partly written.
        temps.push_back(tmp);
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << *text;
        // Flushing before the test brings out a late failure such as a full disk, which the
        // destructor would swallow.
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

const std::string kEmptyPart = "// This part holds no translated functions: the game needs fewer parts.\n";

}  // namespace

bool translate_and_write(const GuestImage& image, const TranslateRequest& req, TranslateResult& result,
                         std::string& err) {
    if (req.parts < 1 || req.parts > kMaxParts) {
        err = "parts must be 1 to " + std::to_string(kMaxParts);
        return false;
    }
    Program prog = discover(image, req.extra_entries);
    if (image.kind == GuestImage::Kind::Exe) find_shared_bodies(image, prog);
    // Rounds up: 25000 instructions at 10000 a unit want 3 parts. The clamp lifts 0 to 1 and caps
    // the count, so with req.parts = 2 the same program uses 2.
    const uint64_t wanted = (prog.instruction_count + kUnitInstructions - 1) / kUnitInstructions;
    const int used = int(std::clamp<uint64_t>(wanted, 1, uint64_t(req.parts)));
    EmitResult units;
    if (!emit_units(image, prog, req.stem, units, err, used)) return false;

    std::error_code ec;
    std::filesystem::create_directories(req.out_dir, ec);
    if (ec) {
        err = "cannot create " + req.out_dir + ": " + ec.message();
        return false;
    }
    const std::filesystem::path dir(req.out_dir);
    std::vector<std::pair<std::filesystem::path, const std::string*>> files = {
        {dir / (req.stem + "_full.cpp"), &units.full},
        {dir / (req.stem + "_dispatch.cpp"), &units.dispatch},
        {dir / (req.stem + "_report.txt"), &units.report}};
    for (int i = 1; i < req.parts; ++i) {
        // Part 0 is units.full, so part i sits at index i - 1. The set of file names depends on
        // req.parts alone, not on the program's size.
        const std::string* text = size_t(i) <= units.full_parts.size() ? &units.full_parts[size_t(i) - 1] : &kEmptyPart;
        files.push_back({dir / (req.stem + "_full_p" + std::to_string(i) + ".cpp"), text});
    }
    if (!write_units(files, err)) return false;
    result.functions = prog.functions.size();
    result.instructions = prog.instruction_count;
    result.skipped = prog.skipped.size();
    result.parts_used = used;
    return true;
}

}  // namespace QuenvarV4::codegen
