// The save-state, rewind and self-check polls, declared by the core in core/hooks/savestate_hooks.h.
// The core reaches them at every interrupt check point, so this file stays light: each poll goes on
// to its module only once that module has switched itself on (configured, armed or enabled), and a
// run that never uses save states links none of them.
#pragma once

#include "core/hooks/savestate_hooks.h"

extern "C" {

typedef void (*SavestatePollFn)(CPUState* cpu, uint32_t pc);

extern SavestatePollFn g_savestate_poll_impl;
extern SavestatePollFn g_rewind_poll_impl;
extern SavestatePollFn g_selfcheck_poll_impl;
extern void (*g_boot_state_capture_impl)(CPUState* cpu);
extern int32_t g_selfcheck_on;

}  // extern "C"
