#include "mod_system/mod_runtime_hooks.h"

namespace {
uint32_t s_function_entry_depth = 0;
}

extern "C" {

uint32_t g_psx_mod_guest_functions = 0;

int psx_mod_dispatch_guest_function(CPUState*, uint32_t) { return 0; }

void mod_runtime_function_entry_context_save(uint32_t record[4]) {
    record[0] = s_function_entry_depth;
    record[1] = record[2] = record[3] = 0;
}

void mod_runtime_function_entry_context_restore(const uint32_t record[4]) { s_function_entry_depth = record[0]; }

int psx_mod_function_entry_active(void) { return s_function_entry_depth != 0; }

// No mod plan waits for a trigger and no translation is armed.
void mod_runtime_on_dispatch(uint32_t) {}
int psx_mod_host_output_scope(void) { return 0; }
void text_xlate_on_dispatch(CPUState*, uint32_t) {}

}  // extern "C"
