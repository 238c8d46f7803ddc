// From a loaded image to the generated units on disk: discovery, emission and the write of every unit
// (all or nothing), shared by the translator and the game build.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/codegen/image.h"

namespace QuenvarV4::codegen {

// Translated functions per source file: a compile of one stays well under 1 GB of memory.
constexpr uint64_t kUnitInstructions = 10000;

struct TranslateRequest {
    std::string stem;
    std::string out_dir;
    std::vector<uint32_t> extra_entries;  // seeds and symbols
    // Source files of functions: exactly this many are written (<stem>_full.cpp, then _full_p1 ...).
    // Functions fill as few of them as keep each under kUnitInstructions; the rest are empty.
    int parts = 1;
};

struct TranslateResult {
    size_t functions = 0;
    uint64_t instructions = 0;
    size_t skipped = 0;
    int parts_used = 0;
};

// False with a message; nothing is written then.
bool translate_and_write(const GuestImage& image, const TranslateRequest& request, TranslateResult& result,
                         std::string& err);

}  // namespace QuenvarV4::codegen
