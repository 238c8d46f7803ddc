// The software OpenGL driver's thread count: small machines keep the driver's own, larger ones half
// their cores within bounds, and a count the player set is never overridden.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/present/raster_threads.h"

TEST(RasterThreads, HalfTheCoresOfALargerMachineWithinBounds) {
    struct Case {
        long cores;
        int threads;  // 0: the driver's own choice
    } const cases[] = {{-1, 0}, {0, 0}, {1, 0}, {4, 0}, {5, 4}, {8, 4}, {9, 4}, {10, 5}, {15, 7}, {16, 8},
                       {32, 16}, {33, 16}, {128, 16}};
    for (const Case& c : cases) EXPECT_EQ(software_raster_threads_for(c.cores), c.threads) << c.cores << " cores";
}

TEST(RasterThreads, ThePlayersCountIsKept) {
    setenv("LP_NUM_THREADS", "3", 1);
    present_limit_software_raster_threads();
    EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "3");
    unsetenv("LP_NUM_THREADS");
    present_limit_software_raster_threads();
    const char* set = std::getenv("LP_NUM_THREADS");
    const int expected = software_raster_threads_for(sysconf(_SC_NPROCESSORS_ONLN));
    if (expected == 0)
        EXPECT_EQ(set, nullptr) << "a small machine keeps the driver's own count";
    else
        EXPECT_EQ(set ? std::string(set) : std::string(), std::to_string(expected));
    unsetenv("LP_NUM_THREADS");
}
