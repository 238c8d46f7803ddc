/*
 * Passes one screenshot path at a time to the presenter under a mutex, while the result and the
 * served count are atomics read without it.
 */
#include "debug/recorders/present_shot.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>


namespace {
std::mutex s_mu;
char s_path[PRESENT_SHOT_PATH_MAX];
bool s_pending = false;
std::atomic<uint32_t> s_seq{0};
std::atomic<int> s_ok{0};

}  // namespace

extern "C" {

int present_shot_request(const char* path) {
    if (!path || !*path || std::strlen(path) >= PRESENT_SHOT_PATH_MAX) return 0;
    std::lock_guard<std::mutex> lock(s_mu);
    // A request not yet taken is replaced by the newer one.
    std::snprintf(s_path, sizeof s_path, "%s", path);
    s_pending = true;
    return 1;
}

int present_shot_take(char* path, size_t capacity) {
    std::lock_guard<std::mutex> lock(s_mu);
    // A path too long for the caller's buffer stays pending.
    if (!s_pending || !path || capacity == 0 || std::strlen(s_path) >= capacity) return 0;
    std::snprintf(path, capacity, "%s", s_path);
    s_pending = false;
    return 1;
}

void present_shot_done(int ok) {
    // Stored before the counter moves, so whoever sees the new sequence does not read the older
    // result.
    s_ok.store(ok);
    s_seq.fetch_add(1);
}

uint32_t present_shot_seq(void) { return s_seq.load(); }
int present_shot_last_ok(void) { return s_ok.load(); }

}  // extern "C"
