/*
 * Stands in for stb_image's memory loader through the linker's symbol wrapping, counting calls and
 * optionally parking them. A test calls hold, starts its loads, uses wait_entered to learn that
 * they arrived, then calls release.
 */
#include "stb_load_spy.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <stb/stb_image.h>

namespace stb_spy {

std::atomic<int> calls{0};
std::atomic<int> width_delta{0};

namespace {
std::mutex lock;
std::condition_variable changed;
bool holding = false;
int entered = 0;
}  // namespace

void hold() {
    std::lock_guard<std::mutex> g(lock);
    holding = true;
}

void release() {
    {
        std::lock_guard<std::mutex> g(lock);
        holding = false;
    }
    changed.notify_all();
}

bool wait_entered(int n) {
    std::unique_lock<std::mutex> g(lock);
    // entered counts arrivals since the last reset, not threads still parked; the result is false
    // after ten seconds without enough of them.
    return changed.wait_for(g, std::chrono::seconds(10), [&] { return entered >= n; });
}

void reset() {
    // Parked loaders are let go before the counters are cleared.
    release();
    std::lock_guard<std::mutex> g(lock);
    entered = 0;
    calls = 0;
    width_delta = 0;
}

}  // namespace stb_spy

extern "C" stbi_uc* __real_stbi_load_from_memory(const stbi_uc*, int, int*, int*, int*, int);

extern "C" stbi_uc* __wrap_stbi_load_from_memory(const stbi_uc* data, int len, int* x, int* y, int* comp, int req) {
    using namespace stb_spy;
    ++calls;
    {
        std::unique_lock<std::mutex> g(lock);
        ++entered;
        changed.notify_all();
        // Waiting gives up the mutex, so further loaders can arrive and be counted.
        changed.wait(g, [] { return !holding; });
    }
    stbi_uc* pixels = __real_stbi_load_from_memory(data, len, x, y, comp, req);
    // Only the reported width changes: 64 with a delta of 1 reads as 65 over the same pixels.
    if (pixels) *x += width_delta;
    return pixels;
}
