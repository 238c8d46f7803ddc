// GPU diagnostics read-outs: GP0 traffic, upload/read histories, the shaded-quad capture and the
// perspective-texture correction switch.
#pragma once

#include <cstdint>

extern "C" {

struct GpuShadedQuadRecord {
    int32_t x[4];
    int32_t y[4];
    uint32_t color[4];  // 24-bit command colours
};

uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);
uint32_t gpu_get_opcode_count(uint32_t opcode);
void gpu_get_draw_area(int* left, int* top, int* right, int* bottom, int* off_x, int* off_y);

int gpu_get_a0_count(void);
int gpu_get_a0_history(int i, int* x, int* y, int* w, int* h, uint32_t* word0, uint32_t* word1, uint32_t* count);
int gpu_get_a0_extra(int i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t* stack10);
int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);

uint64_t gpu_get_c0_total(void);
int gpu_get_c0_count(void);
int gpu_get_c0_history(int i, int* x, int* y, int* w, int* h, uint32_t* func, uint32_t* sp, uint32_t* s1,
                       uint32_t* value0, uint32_t* value1, uint32_t* count);
uint32_t gpu_get_c0_frame(int i);

void gpu_arm_shaded_quad_capture(void);
int gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** records);

void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled(void);
uint64_t gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t* attempts, uint64_t* corrected, uint64_t* off, uint64_t* no_source,
                                  uint64_t* no_depth);
int psx_mod_texture_banks_supported(void);

// Drawing-offset y statistics of the last frame that set an offset: minimum, maximum, E5 count.
void gpu_get_draw_offset_stats(int32_t* min_y, int32_t* max_y, int32_t* count);
// Split-screen detection: VBlanks since each half was last drawn (255 = not seen) and the display size.
void gpu_get_split_screen(uint8_t* left_age, uint8_t* right_age, uint16_t* width, uint16_t* height);

// GPUSTAT poll-hack VBlanks forced so far.
uint64_t gpu_pollhack_raise_count(void);

}  // extern "C"
