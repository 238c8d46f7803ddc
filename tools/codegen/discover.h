// Function discovery: follows code from every entry point through branches, jumps, calls, return
// addresses, constant register jumps and jump tables. An image without symbols is searched further:
// code addresses held in data words or formed by LUI pairs in code, code behind a function's return
// and the usual prologue shapes; each such candidate is validated by decoding forward first. All
// addresses are canonical (see image.h).
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "common/mips.h"
#include "tools/codegen/addr_set.h"
#include "tools/codegen/image.h"

namespace QuenvarV4::codegen {

struct Function {
    uint32_t entry = 0;
    AddrSet insns;                // addresses translated into this function (delay slots included)
    AddrSet blocks;               // block starts (entry included): every one is a resume point
    std::map<uint32_t, std::vector<uint32_t>> jr_targets;  // JR address -> resolved in-function targets
    uint32_t lo = 0, hi = 0;      // code range [lo, hi)
};

// Entries a few instructions apart whose code runs straight into the next one share one body: the
// body is translated once, each entry becomes a small wrapper around it.
struct SharedBody {
    std::vector<uint32_t> entries;  // ascending; entries.front() names the body
    Function code;                  // the joined code (entry = entries.front())
};

// How a function entry was found, as the report names it.
enum class Origin : uint8_t { Entry, Seed, Call, Jump, Pointer, Table, Address, AfterReturn, Prologue };
const char* origin_name(Origin origin);

// An indirect jump or call whose targets could not be worked out at translation time.
struct Unresolved {
    uint32_t at = 0;
    bool call = false;  // jalr (a call), else jr
    bool operator<(const Unresolved& o) const { return at < o.at; }
    bool operator==(const Unresolved& o) const = default;
};

struct Program {
    std::map<uint32_t, Function> functions;  // by entry
    std::set<uint32_t> skipped;   // targets that could not be translated (outside the image, bad code)
    uint64_t instruction_count = 0;
    std::map<uint32_t, SharedBody> shared;     // by first entry
    std::map<uint32_t, uint32_t> shared_of;    // entry -> first entry of its shared body
    std::set<uint32_t> untranslated_calls;     // call targets outside the image
    std::map<uint32_t, Origin> origin;         // entry -> how it was found
    std::set<Unresolved> unresolved;           // indirect jumps and calls left to the run time
};

// Groups entries into shared bodies (game images); run after discover().
void find_shared_bodies(const GuestImage& image, Program& prog);

// `extra_entries` come from seed and symbol lists; they are taken as they are, ahead of any search.
Program discover(const GuestImage& image, const std::vector<uint32_t>& extra_entries);

}  // namespace QuenvarV4::codegen
