// The save-state, rewind and self-check polls, declared by the core in core/savestate_hooks.h.
#pragma once

#include "core/savestate_hooks.h"
