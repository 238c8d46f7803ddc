// The mod runtime's hooks into the execution core, declared by the core in core/mod_hooks.h.
#pragma once

#include "core/mod_hooks.h"
