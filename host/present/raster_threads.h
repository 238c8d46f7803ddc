// How many threads the software OpenGL driver draws with (raster_threads.cpp).
#pragma once

// The driver's thread count for a machine of `cores` online cores: 0 leaves the driver's own choice (a
// thread per core), else half the cores, 4 to 16.
int software_raster_threads_for(long cores);
// Sets the driver's thread count for this machine before any window opens, unless the player set one
// (LP_NUM_THREADS); a hardware driver ignores it.
void present_limit_software_raster_threads(void);
