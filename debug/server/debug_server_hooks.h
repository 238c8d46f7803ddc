// Hooks of the local debug command server. The server is never started in this build, so they find
// nothing to do; the CPU binding is kept for diagnostics. The core declares them (core/hooks/debug_hooks.h).
#pragma once

#include "core/hooks/debug_hooks.h"
