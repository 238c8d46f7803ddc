#include "runtime_code/overlay_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

// What native overlay libraries receive; no overlay service is offered yet.
struct OverlayCallbacks {
    uint32_t size;
    uint32_t reserved;
} const s_overlay_callbacks = {sizeof(OverlayCallbacks), 0};

bool executable_on_path(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty()) {
            struct stat st;
            const std::string full = dir + "/" + name;
            if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111)) return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" {

void* psx_overlay_posix_library_open(const char* path, char* message, size_t capacity) {
    void* h = path ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!h && message && capacity) {
        const char* e = ::dlerror();
        std::snprintf(message, capacity, "%s", e ? e : "unknown dlopen error");
    }
    return h;
}

void* psx_overlay_posix_library_symbol(void* handle, const char* name) {
    return handle && name ? ::dlsym(handle, name) : nullptr;
}

void psx_overlay_posix_library_close(void* handle) {
    if (handle) ::dlclose(handle);
}

const char* overlay_loader_arch_abi(void) { return "linux-x64"; }

const void* overlay_loader_callbacks(void) { return &s_overlay_callbacks; }

int autocompile_toolchain_available(void) {
    static int v = executable_on_path("gcc") ? 1 : 0;
    return v;
}

}  // extern "C"
