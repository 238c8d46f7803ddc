// Function discovery: follows code from every entry point through branches, jumps, calls, return
// addresses, constant register jumps and jump tables. All addresses are canonical (see image.h).
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "tools/codegen/image.h"
#include "tools/codegen/mips.h"

namespace QuenvarV4::codegen {

struct Function {
    uint32_t entry = 0;
    std::set<uint32_t> insns;     // addresses translated into this function (delay slots included)
    std::set<uint32_t> blocks;    // block starts (entry included): every one is a resume point
    std::map<uint32_t, std::vector<uint32_t>> jr_targets;  // JR address -> resolved in-function targets
    uint32_t lo = 0, hi = 0;      // code range [lo, hi)
};

// Entries a few instructions apart whose code runs straight into the next one share one body: the
// body is translated once, each entry becomes a small wrapper around it.
struct SharedBody {
    std::vector<uint32_t> entries;  // ascending; entries.front() names the body
    Function code;                  // the joined code (entry = entries.front())
};

struct Program {
    std::map<uint32_t, Function> functions;  // by entry
    std::set<uint32_t> skipped;   // targets that could not be translated (outside the image, bad code)
    uint64_t instruction_count = 0;
    std::map<uint32_t, SharedBody> shared;     // by first entry
    std::map<uint32_t, uint32_t> shared_of;    // entry -> first entry of its shared body
    std::set<uint32_t> untranslated_calls;     // call targets outside the image
};

// Groups entries into shared bodies (game images); run after discover().
void find_shared_bodies(const GuestImage& image, Program& prog);

Program discover(const GuestImage& image, const std::vector<uint32_t>& extra_entries);

}  // namespace QuenvarV4::codegen
