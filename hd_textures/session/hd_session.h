// The HD texture session: the one front through which the game uses a texture pack. It opens a pack
// folder in either layout, switches replacement and dumping, follows VRAM traffic (the GPU's calls of
// gpu/hd_texture_hooks.h), hands replacement images to the OpenGL draw path (render_gl/hd/hooks.h)
// and keeps the counters diagnostics report. Everything runs on the thread that owns the renderer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/hd_texture_hooks.h"
#include "render_gl/hd/hooks.h"

extern "C" {

struct GpuHdTextureDiag {
    const char* root;  // the session folder, "" without a session
    uint32_t active;   // replacement or dumping on
    uint32_t replacements;
    uint32_t dump;   // dumping on and not failed
    int32_t format;  // 1 first layout, 2 replacements folder, 0 no session
    uint64_t draw_queries;
    uint64_t matched_draws;
    uint64_t ready_draws;
    uint64_t applied_draws;
    uint64_t dumped_textures;
    uint64_t replacement_count;
    const char* diagnostic;  // valid for the session's life
    uint64_t pending_dump_sources;
    uint64_t composition_hits;
    uint64_t composition_builds;
    uint64_t composition_pixels;
    uint64_t gl_uploads;
    uint64_t gl_evictions;
    uint64_t decoded_images;
    uint64_t decode_evictions;
    uint64_t decoded_bytes;
};

// Opens a session on the folder (or replaces the open one); no folder and no flags closes it. 1, or 0
// with the message in the buffer and the previous session kept.
int gpu_hd_textures_configure(const char* directory, int replace, int dump, char* error, size_t error_size);
int gpu_hd_textures_reload(char* error, size_t error_size);
void gpu_hd_textures_shutdown(void);
void gpu_hd_textures_set_dump_enabled(int on);
void gpu_hd_textures_reset_tracking(void);
int gpu_hd_textures_replacements_enabled(void);
void gpu_hd_textures_get_diag(GpuHdTextureDiag* out);
void gpu_hd_textures_suppress_dumps(int on);
// The generation every image carries; bumped on each open, replacement and close.
uint64_t gpu_hd_textures_generation(void);

// The residency blob "PHDR" of a save state (first-layout tracking); the buffer is released with free.
int gpu_hd_textures_residency_save(uint8_t** out_blob, size_t* out_length);
int gpu_hd_textures_residency_load(const uint8_t* blob, size_t length);

// gpu_hd_textures_acquire_gl_draw without the renderer's GL texture cache.
int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int* bounds,
                                 uint32_t window, int semi_transparent, GpuHdTextureImage* image);

}  // extern "C"
