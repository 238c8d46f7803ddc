// Netplay as the execution core sees it, declared by the core in core/netplay_hooks.h.
#pragma once

#include "core/netplay_hooks.h"
