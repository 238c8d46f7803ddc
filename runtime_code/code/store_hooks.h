// The run-time code store's hooks into the execution core, declared by the core in
// core/hooks/code_store_hooks.h.
#pragma once

#include "core/hooks/code_store_hooks.h"
