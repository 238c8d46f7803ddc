// Disc services of the mod runtime that the disc C interface consults: appended disc extents,
// mod CD-DA tracks and sector patches. The disc interface declares them (cdrom/mod_disc_hooks.h).
#pragma once

#include "cdrom/mod_disc_hooks.h"
