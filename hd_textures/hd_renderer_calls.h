// The OpenGL renderer's side of the session (render_gl/gl_renderer.h), referenced weakly: a program
// built without the renderer links, and the session then has no GL textures to drop or reuse.
#pragma once

#include <cstdint>

extern "C" {
void gl_renderer_clear_hd_texture_cache(void) __attribute__((weak));
int gl_renderer_hd_texture_cached(uint64_t key_a, uint64_t key_b, int* width, int* height) __attribute__((weak));
void gl_renderer_set_hd_texture_mode(int on) __attribute__((weak));
void gl_renderer_render_thread_sync(const char* reason) __attribute__((weak));
}

namespace hd_session {

inline void renderer_clear_cache() {
    if (gl_renderer_clear_hd_texture_cache) gl_renderer_clear_hd_texture_cache();
}
inline bool renderer_cached(uint64_t key, uint64_t generation, int* width, int* height) {
    return gl_renderer_hd_texture_cached && gl_renderer_hd_texture_cached(key, generation, width, height);
}
inline void renderer_set_mode(int on) {
    if (gl_renderer_set_hd_texture_mode) gl_renderer_set_hd_texture_mode(on);
}
inline void renderer_sync(const char* reason) {
    if (gl_renderer_render_thread_sync) gl_renderer_render_thread_sync(reason);
}

}  // namespace hd_session
