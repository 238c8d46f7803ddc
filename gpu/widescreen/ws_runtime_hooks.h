// What the widescreen engine needs of the run-time code layer above it: the interpreter's site
// table, which the engine fills, and the code generation, which tells its caches that guest code
// changed. Declared here, defined by runtime_code/ (the engine never includes that layer).
#pragma once

#include <cstdint>

struct CPUState;

// Words of the first 8 MiB of physical memory can be sites: one bit per word.
constexpr uint32_t kWsSiteSpan = 0x800000u;

extern "C" {

using WsSiteRewrite = uint32_t (*)(CPUState* ctx, uint32_t pc, uint32_t insn);
using WsSiteAfter = void (*)(CPUState* ctx, uint32_t pc, uint32_t insn);

// Hands the interpreter the listed words (kWsSiteSpan / 4 bits), the rewrite run in place of a
// listed word, the hook run after it, and the primary opcodes sent to the rewrite at any pc. All
// null and 0 turn the sites off.
void ws_hook_set_interp_sites(const uint64_t* bits, WsSiteRewrite rewrite, WsSiteAfter after, uint64_t ops);

// Moves on whenever guest code may have changed.
uint32_t ws_hook_code_generation(void);

}  // extern "C"
