// The presenter's frame counter and post-load diagnostic flag, declared for the core in
// core/hooks/frame_hooks.h and defined here.
#pragma once

#include "core/hooks/frame_hooks.h"
