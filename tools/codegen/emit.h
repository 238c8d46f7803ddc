// Writes the generated units of one image: "<stem>_full" (translated functions) and
// "<stem>_dispatch" (dispatch tables, lookups or the dispatch loop, descriptors, mark constructor).
#pragma once
#include <string>
#include <vector>

#include "tools/codegen/discover.h"
#include "tools/codegen/image.h"

namespace QuenvarV4::codegen {

struct EmitResult {
    std::string full;                     // C++ source of <stem>_full.cpp
    std::vector<std::string> full_parts;  // <stem>_full_p1.cpp ... when the unit is split
    std::string dispatch;                 // C++ source of <stem>_dispatch.cpp
    std::string report;                   // what was translated and what was skipped
};

constexpr int kMaxParts = 64;

// Fails (false with a message) only when the image exceeds a table format's limits. With parts > 1
// the translated functions are spread over that many sources of similar size (big images compile
// in parallel); <stem>_full.cpp is always the first.
bool emit_units(const GuestImage& image, const Program& prog, const std::string& stem, EmitResult& out,
                std::string& err, int parts = 1);

// The interface version a native overlay library declares.
constexpr uint32_t kOverlayAbi = 30;

// The C++ source of a native overlay library: one exported func_XXXXXXXX per function, the
// interface version, the table hand-over and the cycle flush.
bool emit_overlay_library(const GuestImage& image, const Program& prog, std::string& out, std::string& err);

// Naming and keys, exposed for tests.
uint32_t bios_key(const GuestImage& image, uint32_t canonical_addr);
uint32_t bios_resume_value(const GuestImage& image, uint32_t canonical_addr);

}  // namespace QuenvarV4::codegen
