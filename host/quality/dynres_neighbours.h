// The renderer calls of dynamic resolution, through the replaceable table of dynres_host.h, with
// every missing function reading as off.
#pragma once

#include <cstdint>

#include "host/quality/dynres_host.h"
#include "render_gl/scale/dynres.h"

extern "C" {
int autocompile_busy(void) __attribute__((weak));
int psx_mod_internal_resolution_request(void) __attribute__((weak));
int psx_netplay_is_resimulating(void) __attribute__((weak));
}

namespace dynres_neighbours {

const DynresRendererOps& ops();

// The renderer's statistics, zeroed when there is no renderer.
inline GlDynresStats stats() {
    GlDynresStats s{};
    if (ops().stats) ops().stats(&s);
    return s;
}

inline int ceiling() { return ops().ceiling ? ops().ceiling() : 0; }
inline bool step_now(int level) { return ops().step_now && ops().step_now(level); }
inline bool render_thread_active() { return ops().render_thread_active && ops().render_thread_active() != 0; }

inline void render_thread_costs(uint64_t* out) {
    for (int i = 0; i < DYNRES_RT_COUNTERS; ++i) out[i] = 0;
    if (ops().render_thread_costs) ops().render_thread_costs(out);
}

inline void host_ledger(uint64_t* out) {
    for (int i = 0; i < DYNRES_LEDGER_COUNTERS; ++i) out[i] = 0;
    if (ops().host_ledger) ops().host_ledger(out);
}

inline uint64_t ring_waits() { return ops().ring_waits ? ops().ring_waits() : 0; }

}  // namespace dynres_neighbours
