// What the renderer forwards tell HD texture replacement about VRAM traffic and textured draws.
// hd_textures/ defines them.
#pragma once

#include <cstdint>

extern "C" {

// Inclusive texel footprint of a textured draw, 0..255 on each axis.
struct HdTexFootprint {
    int u_lo, v_lo, u_hi, v_hi;
};

void gpu_hd_textures_set_vram(uint16_t* vram);
int gpu_hd_textures_active(void);
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t* pixels);
void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                                  const HdTexFootprint* footprint, uint32_t texture_window, int semi);

}  // extern "C"
