// The fatal stop and the crash traces, declared for the core in core/debug_hooks.h.
#pragma once

#include "core/debug_hooks.h"
