/*
 * Stands in for open, fwrite and link through the linker's wrap option: calls to those names land
 * in the __wrap_ functions, which fail with a chosen errno or pass on to the __real_ ones. The
 * atomics choose the failures. Holding links also uses the mutex and condition variable, so a test
 * can call hold_links, wait until a link has entered, change the files and then call
 * release_links.
 */
#include "fs_fault_spy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace fs_spy {

std::atomic<int> create_errno{0};
std::atomic<int> write_errno{0};
std::atomic<int> link_errno{0};
std::atomic<bool> target_first{false};
std::atomic<int> links{0};

namespace {
std::mutex lock;
std::condition_variable changed;
bool holding = false;
std::string last_source;
}  // namespace

std::string last_link_source() {
    std::lock_guard<std::mutex> g(lock);
    return last_source;
}

void hold_links() {
    std::lock_guard<std::mutex> g(lock);
    holding = true;
}

void release_links() {
    {
        std::lock_guard<std::mutex> g(lock);
        holding = false;
    }
    changed.notify_all();
}

bool wait_links_entered(int n) {
    std::unique_lock<std::mutex> g(lock);
    // links is raised under the same mutex, so a link cannot enter unseen between this check and
    // the sleep.
    return changed.wait_for(g, std::chrono::seconds(10), [&] { return links >= n; });
}

void reset() {
    // release_links locks the mutex itself, so it must run before reset takes the lock.
    release_links();
    create_errno = 0;
    write_errno = 0;
    link_errno = 0;
    target_first = false;
    links = 0;
    std::lock_guard<std::mutex> g(lock);
    last_source.clear();
}

}  // namespace fs_spy

namespace {

bool temporary(const char* path) { return path && std::strstr(path, ".partial-"); }

bool temporary_stream(FILE* file) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(file));
    // readlink adds no terminating zero; one byte of path is kept for it.
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = 0;
    return temporary(path);
}

}  // namespace

extern "C" {

int __real_open(const char* path, int flags, ...);
size_t __real_fwrite(const void* data, size_t size, size_t count, FILE* file);
int __real_link(const char* from, const char* to);

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
        if (fs_spy::create_errno && temporary(path)) {
            errno = fs_spy::create_errno;
            return -1;
        }
    }
    return __real_open(path, flags, mode);
}

size_t __wrap_fwrite(const void* data, size_t size, size_t count, FILE* file) {
    if (fs_spy::write_errno && temporary_stream(file)) {
        errno = fs_spy::write_errno;
        return 0;
    }
    return __real_fwrite(data, size, count, file);
}

int __wrap_link(const char* from, const char* to) {
    {
        std::unique_lock<std::mutex> g(fs_spy::lock);
        // Counting and notifying come before the wait, so wait_links_entered also sees a link that
        // is still held.
        ++fs_spy::links;
        fs_spy::last_source = from;
        fs_spy::changed.notify_all();
        fs_spy::changed.wait(g, [] { return !fs_spy::holding; });
    }
    if (fs_spy::target_first) {
        // The x makes fopen fail on an existing target, so its content is not emptied.
        if (FILE* f = std::fopen(to, "wx")) std::fclose(f);
    }
    if (fs_spy::link_errno) {
        errno = fs_spy::link_errno;
        return -1;
    }
    return __real_link(from, to);
}

}  // extern "C"
