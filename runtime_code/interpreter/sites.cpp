// The interpreter's site hook slots; the subsystem that lists sites fills them.
#include "runtime_code/interpreter/sites.h"

extern "C" {

uint32_t g_interp_site_gen = 0;
InterpSiteSlot<const uint64_t*> g_interp_site_bits = {nullptr};
uint32_t (*g_interp_site_rewrite)(CPUState* ctx, uint32_t pc, uint32_t insn) = nullptr;
void (*g_interp_site_after)(CPUState* ctx, uint32_t pc, uint32_t insn) = nullptr;
InterpSiteSlot<uint64_t> g_interp_site_ops = {0};

}  // extern "C"
