/*
 * Decodes image files with stb_image, optionally keys out a background colour, and uploads the
 * result as a linearly filtered OpenGL texture. Both texture loaders share one path and differ
 * only in the tolerance they pass; the pixels are freed once uploaded. Loading and freeing
 * textures need the launcher's context to be current.
 */
#include "launcher/platform/launcher_texture.h"

#include <SDL2/SDL_opengl.h>
#include <stb/stb_image.h>

#include <cstdlib>

namespace {

LauncherTexture load_impl(const char* path, int tolerance) {
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return LauncherTexture{0, 0, 0};
    // A negative tolerance means no keying, while 0 still clears exact matches.
    if (tolerance >= 0) launcher_image_colorkey(px, w, h, tolerance);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindTexture(GL_TEXTURE_2D, 0);
    launcher_image_free(px);
    return LauncherTexture{id, w, h};
}

}  // namespace

extern "C" {

unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height) {
    if (!path || !path[0]) return nullptr;
    int w = 0, h = 0, n = 0;
    // The final 4 forces RGBA output, whatever channel count the file has.
    unsigned char* px = stbi_load(path, &w, &h, &n, 4);
    if (!px) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(px);
        return nullptr;
    }
    if (width) *width = w;
    if (height) *height = h;
    return px;
}

void launcher_image_free(unsigned char* pixels) {
    if (pixels) stbi_image_free(pixels);
}

void launcher_image_colorkey(unsigned char* px, int w, int h, int t) {
    if (!px || w <= 0 || h <= 0 || t < 0) return;
    // The key is copied first, and only alpha is changed below. With a key of 250 and a tolerance
    // of 10, a channel of 240 matches and 239 does not.
    const int kr = px[0], kg = px[1], kb = px[2];
    for (long i = 0; i < long(w) * h; ++i) {
        unsigned char* p = px + 4 * i;
        if (std::abs(p[0] - kr) <= t && std::abs(p[1] - kg) <= t && std::abs(p[2] - kb) <= t) p[3] = 0;
    }
}

LauncherTexture launcher_texture_load(const char* path) { return load_impl(path, -1); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
    // Raised to at least 0, because a negative value would switch keying off.
    return load_impl(path, tolerance <= 0 ? 0 : tolerance);
}

void launcher_texture_free(LauncherTexture* t) {
    if (!t || !t->id) return;
    GLuint id = t->id;
    glDeleteTextures(1, &id);
    // Makes a second call do nothing; width and height keep their values.
    t->id = 0;
}

}  // extern "C"
