// What the OpenGL renderer asks of HD texture replacement: a replacement image for a textured draw,
// the counters of its use, and the VRAM copy to read. hd_textures/ defines these calls.
#pragma once

#include <cstdint>

extern "C" {

// One replacement image for a draw. It spans page texels origin_u .. origin_u + tex_width - 1 and
// origin_v .. origin_v + tex_height - 1 over its width x height pixels. pixels is null when the
// renderer already holds the image as a GL texture made for the same key and generation.
struct GpuHdTextureImage {
    const uint8_t* pixels;  // RGBA8, rows top to bottom
    uint32_t width;
    uint32_t height;
    uint32_t stride;  // bytes per row
    uint64_t key;
    uint64_t generation;
    int32_t origin_u;
    int32_t origin_v;
    int32_t tex_width;
    int32_t tex_height;
    int32_t kind;  // 1 first layout, 2 replacements folder, 3 the same marked semi-transparent, 4 composed
    void* lease;   // keeps pixels alive until gpu_hd_textures_release_image
};

// bounds: the draw's sampled texels, left u, top v, right u, bottom v (inclusive). window: the texture
// window word (mask x, mask y, offset x, offset y in bits 0-4, 5-9, 10-14, 15-19). 1 with an image
// that must be released, else 0 with the record zeroed.
int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int* bounds,
                                    uint32_t window, int semi_transparent, GpuHdTextureImage* image);
void gpu_hd_textures_release_image(GpuHdTextureImage* image);
void gpu_hd_textures_note_applied(void);
// 0 after a replacement was uploaded as a GL texture, 1 after one was evicted.
void gpu_hd_textures_note_gl_cache(int evicted);
// The VRAM copy of the thread that now owns the renderer; changes nothing else.
void gpu_hd_textures_bind_vram(uint16_t* vram);
// After a state load put VRAM back: tracking is rebuilt from it.
void gpu_hd_textures_restage(void);

}  // extern "C"
