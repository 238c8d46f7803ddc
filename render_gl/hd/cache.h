// The textured draw path's HD replacement textures (gl_hd_cache.cpp).
#pragma once

#include <cstdint>

#include "render_gl/gl_api.h"

namespace glr {

// Under native HD authority: the GL texture of the draw's replacement (0 for none) with the page
// texels it spans (origin u, origin v, width, height) and its kind, the shader's HD mode.
GLuint hd_replacement_texture(uint16_t page, uint16_t clut_x, uint16_t clut_y, const int* bounds, int semi,
                              float source[4], int* kind);
// The table forgets its textures (they went with the context).
void hd_cache_forget(void);

}  // namespace glr
