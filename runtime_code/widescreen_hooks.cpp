// The run-time code layer's side of the widescreen engine's hooks: the engine's culling sites go into
// the interpreter's site table, and its caches follow the dirty-RAM code generation.
#include "gpu/widescreen/ws_runtime_hooks.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/sites.h"

static_assert(kWsSiteSpan == kInterpSiteSpan, "the engine's site bitmap covers the interpreter's span");

extern "C" void ws_hook_set_interp_sites(const uint64_t* bits, WsSiteRewrite rewrite, WsSiteAfter after,
                                         uint64_t ops) {
    // The opcode set goes last and is cleared first: the interpreter reads it before the others.
    g_interp_site_ops = 0;
    g_interp_site_rewrite = rewrite;
    g_interp_site_after = after;
    g_interp_site_bits = bits;
    g_interp_site_ops = ops;
}

extern "C" uint32_t ws_hook_code_generation(void) { return g_dirty_ram_code_gen; }
