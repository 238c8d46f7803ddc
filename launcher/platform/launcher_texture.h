// Images for the launcher's pages: decoded to RGBA (PNG, JPEG, TGA) and uploaded as OpenGL textures
// in the launcher window's context. Failures are silent: a null buffer or a texture with id 0.
#pragma once
#include <cstdint>

extern "C" {

struct LauncherTexture {
    uint32_t id;  // 0 when the load failed
    int32_t width, height;
};

// 4 bytes a pixel, rows top first; null on failure (out values written only on success).
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(unsigned char* pixels);
// Makes every pixel whose red, green and blue are each within tolerance of the top-left pixel's
// transparent.
void launcher_image_colorkey(unsigned char* pixels, int width, int height, int tolerance);
LauncherTexture launcher_texture_load(const char* path);
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
void launcher_texture_free(LauncherTexture* texture);

}  // extern "C"
