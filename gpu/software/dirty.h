// The VRAM dirty-row tracker the rasterizer reports to (it lives in the GPU core).
#pragma once

#include "gpu/vram_dirty.h"
