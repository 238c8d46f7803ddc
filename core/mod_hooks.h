// What the execution core asks of the mod runtime: guest-function replacements at dispatch and the
// function-entry context around nested handlers. mod_system/ defines them; no mod is active in its
// first form.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

extern uint32_t g_psx_mod_guest_functions;
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t addr);
void mod_runtime_function_entry_context_save(uint32_t record[4]);
void mod_runtime_function_entry_context_restore(const uint32_t record[4]);
int psx_mod_function_entry_active(void);
// Per-dispatch hooks of the mod runtime and the text translator.
void mod_runtime_on_dispatch(uint32_t addr);
// Non-zero while a mod's host-output callback runs (a restricted scope).
int psx_mod_host_output_scope(void);
void text_xlate_on_dispatch(CPUState* cpu, uint32_t addr);

}  // extern "C"
