// Mesa's software rasterizer starts a thread per core and splits each frame's drawing among them. When
// other programs keep some cores busy, a frame waits on a drawing thread that is not running: measured
// in the demo's window with 6 of 15 cores busy, swaps of 11 ms in place of 2 made a frame or two of 600
// late, in nearly every run; with 7 or 8 threads none were in 11 runs (with 9 of 15 cores busy, 7 still
// lost one now and then). Half the cores leaves the rest of the machine its room, at a cost of 0.2 ms
// per present on an idle one; machines of 4 cores or fewer keep a thread per core.
#include "host/present/raster_threads.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int software_raster_threads_for(long cores) {
    if (cores <= 4) return 0;
    const long half = cores / 2;
    return int(half < 4 ? 4 : half > 16 ? 16 : half);
}

void present_limit_software_raster_threads(void) {
    if (std::getenv("LP_NUM_THREADS")) return;  // the player's choice
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const int threads = software_raster_threads_for(cores);
    if (threads <= 0) return;
    char value[16];
    std::snprintf(value, sizeof value, "%d", threads);
    setenv("LP_NUM_THREADS", value, 0);
    std::printf("quenvar: a software OpenGL driver, if that is what the system has, draws with %d threads "
                "(of %ld cores; LP_NUM_THREADS sets another)\n",
                threads, cores);
}
