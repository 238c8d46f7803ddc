// The leak checker's suppressions, built into every program of the sanitizer build: a program the
// tests start as a player would (the launcher's PLAY starts the game afresh) may run without the
// suppression file the test run names in LSAN_OPTIONS.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" const char* __lsan_default_suppressions() {
    // SDL keeps its error text in a per-thread buffer it frees only for threads it started itself;
    // SDL opens libdbus for the screen saver and input methods, and libdbus keeps a connection's
    // buffers until the process ends.
    return "leak:libSDL2\n"
           "leak:libdbus-1.so\n";
}

// The system's libraries stay mapped to the end: a leak inside one that was closed (a GL driver, an
// audio plugin) would otherwise be reported as the program's own, with no module to suppress it by.
// Our own modules (a BIOS module rebuilt and loaded again) are closed as ever.
extern "C" int dlclose(void* handle) {
    static const auto real = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name &&
        (std::strncmp(map->l_name, "/usr/", 5) == 0 || std::strncmp(map->l_name, "/lib", 4) == 0))
        return 0;
    return real ? real(handle) : 0;
}
