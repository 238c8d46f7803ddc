// Loading of the OpenGL entry points through SDL.
#include "render_gl/gl_api.h"

#include <SDL.h>

#include <cstdio>
#include <string>

namespace glr {

// Expands the two entry point lists once to define the pointers as null and again to look each one
// up, with a test hook that makes one name come back null.
#define GLR_DEFINE_POINTER(type, name) type p_##name = nullptr;
GLR_REQUIRED_ENTRY_POINTS(GLR_DEFINE_POINTER)
GLR_OPTIONAL_ENTRY_POINTS(GLR_DEFINE_POINTER)
#undef GLR_DEFINE_POINTER

PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw = nullptr;

namespace {
std::string s_forced_missing;

void* lookup(const char* name) {
    if (!s_forced_missing.empty() && s_forced_missing == name) return nullptr;
    return SDL_GL_GetProcAddress(name);
}
}  // namespace

void gl_api_force_missing(const char* name) { s_forced_missing = name ? name : ""; }

bool gl_api_load(void) {
    bool ok = true;
    const char* missing = nullptr;
// Testing ok keeps the first missing name for the message. Nothing returns early, so the pointers
// after it are still loaded.
#define GLR_LOAD_REQUIRED(type, name)                  \
    p_##name = reinterpret_cast<type>(lookup(#name)); \
    if (!p_##name && ok) {                             \
        ok = false;                                    \
        missing = #name;                               \
    }
    GLR_REQUIRED_ENTRY_POINTS(GLR_LOAD_REQUIRED)
#undef GLR_LOAD_REQUIRED
#define GLR_LOAD_OPTIONAL(type, name) p_##name = reinterpret_cast<type>(lookup(#name));
    GLR_OPTIONAL_ENTRY_POINTS(GLR_LOAD_OPTIONAL)
#undef GLR_LOAD_OPTIONAL
    if (!ok) std::printf("quenvar: GL entry point %s missing\n", missing);
    return ok;
}

}  // namespace glr
