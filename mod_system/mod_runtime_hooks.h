// The mod runtime's hooks into the execution core, declared by the core in core/hooks/mod_hooks.h.
#pragma once

#include "core/hooks/mod_hooks.h"
