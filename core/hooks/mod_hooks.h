// What the execution core asks of the mod runtime: guest-function replacements at dispatch and the
// function-entry context around nested handlers. mod_system/ defines them; the run-time tables decide.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

// The mod hooks' invocation context, saved before a non-local exit of guest execution and put back
// when it is taken.
struct ModFunctionEntryContext {
    int32_t depth;
    const void* plugin;
    CPUState* context;
    int32_t finish;
};

extern uint32_t g_psx_mod_guest_functions;
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t addr);
void mod_runtime_function_entry_context_save(struct ModFunctionEntryContext* out);
void mod_runtime_function_entry_context_restore(const struct ModFunctionEntryContext* saved);
int psx_mod_function_entry_active(void);
// Per-dispatch hooks of the mod runtime and the text translator.
void mod_runtime_on_dispatch(uint32_t addr);
// Which of them have work, one bit each, kept by the mod system wherever the state they look at
// changes: the dispatch calls a hook only while its bit is set. A table may load on another thread,
// so the word is read and written as a relaxed atomic.
enum : uint32_t { PSX_MOD_DISPATCH_EXE_WRITES = 1u, PSX_MOD_DISPATCH_XLATE = 2u };
extern uint32_t g_psx_mod_dispatch_work;
inline void psx_mod_dispatch_work_set(uint32_t bit, bool on) {
    if (on) __atomic_fetch_or(&g_psx_mod_dispatch_work, bit, __ATOMIC_RELAXED);
    else __atomic_fetch_and(&g_psx_mod_dispatch_work, ~bit, __ATOMIC_RELAXED);
}
// Non-zero while a mod's host-output callback runs (a restricted scope).
int psx_mod_host_output_scope(void);
void text_xlate_on_dispatch(CPUState* cpu, uint32_t addr);

}  // extern "C"
