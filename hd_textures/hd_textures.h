// HD texture replacement: what the renderer forwards tell it about VRAM traffic. The GPU declares
// these calls (gpu/hd_texture_hooks.h); this subsystem defines them.
#pragma once

#include "gpu/hd_texture_hooks.h"
