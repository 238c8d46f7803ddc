// Leak checking of runs that draw through the system's OpenGL driver. The driver is unloaded when the
// program ends, before the leak check, so its own never-freed start-up allocations are reported with
// no module to name or suppress. Those runs skip the leak check (every other check stays on); the
// same code paths without a window are leak-checked by the rest of the suite.
#pragma once
#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define QUENVAR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENVAR_TEST_ASAN 1
#endif
#endif

namespace gl_driver_leaks {

// The ASAN_OPTIONS value for a child that opens a GL window ("" when not built with ASan).
inline std::string asan_options_for_gl_child() {
#ifdef QUENVAR_TEST_ASAN
    const char* cur = std::getenv("ASAN_OPTIONS");
    return std::string(cur && *cur ? std::string(cur) + ":" : "") + "detect_leaks=0";
#else
    return {};
#endif
}

}  // namespace gl_driver_leaks
