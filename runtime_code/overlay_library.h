// Native libraries shared by the overlay loader and BIOS modules: opening them, finding their
// exports, the platform tag used in cache paths, and the callback table handed to each library.
// Declared for the core in core/native_library_hooks.h.
#pragma once

#include "core/native_library_hooks.h"
