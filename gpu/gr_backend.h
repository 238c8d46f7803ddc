// Renderer backend table and the gr_* forwards.
//
// Every drawing, VRAM and display operation of the GPU core reaches the active renderer through one
// table of operations. A null slot means the backend lacks that operation; callers always go through
// the gr_* forwards below, never through a table directly. The slot order is fixed: backends built
// outside this file (software, OpenGL, render-thread OpenGL) fill the same record.
#pragma once

#include <cstdint>

#include "gpu/hd_texture_hooks.h"

extern "C" {

struct GrBackend {
    const char* name;
    // 1-5: set-up and scale
    void (*init)(uint16_t* vram);
    void (*set_scale)(int factor);
    int (*scale)(void);
    void (*set_texture_filter)(int on);
    int (*texture_filter)(void);
    // 6-12: render state
    void (*set_semi_transparency)(int enabled, int mode);
    void (*set_mask_bits)(int set_bit, int check_bit);
    void (*set_texture_window)(uint32_t word);
    void (*set_color_modulation)(int r, int g, int b, int raw_texture);
    void (*set_precise_triangle)(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
    void (*set_perspective_triangle)(int valid, float w0, float w1, float w2);
    void (*set_dither)(int on);
    // 13-23: fills, copies and primitives (16-bit colours unless noted)
    void (*fill_rect)(int x, int y, int w, int h, uint16_t color);
    void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                  uint16_t c2);
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                   int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
    // c0..c2 are 24-bit command colour words (red bits 0-7, green 8-15, blue 16-23)
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                          int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                          uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw_texture);
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t color);
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage);
    // u1, v1: texture end, exclusive
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t color);
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
    // 24-25: display output; stride in bytes; return pixels written
    int (*render_display)(uint32_t* out, int stride_bytes, int x, int y, int w, int h);
    int (*render_display_hires)(uint32_t* out, int stride_bytes, int x, int y, int w, int h);
    // 26-32: VRAM access and drawing area
    void (*vram_write)(int x, int y, uint16_t color);
    uint16_t (*vram_read)(int x, int y);
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* src);
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* dst);
    void (*set_draw_area)(int x1, int y1, int x2, int y2);
    void (*get_draw_area)(int* x1, int* y1, int* x2, int* y2);
    void (*set_draw_offset)(int x, int y);
    // 33-40: wide surfaces
    void (*wide_configure)(int wide_width, int wide_offset);
    void (*wide_set_view)(int enabled, int shift, int pad_left, int pad_right);
    void (*wide_set_target)(int fb_x);
    void (*wide_disable_target)(void);
    void (*wide_clear)(int fb_x, int y, int h, uint16_t color);
    void (*wide_clear_margins)(int fb_x, int y, int h, uint16_t color, int flags);
    int (*render_wide_display)(uint32_t* out, int stride_bytes, int fb_x, int y, int h);
    int (*wide_dump_full)(uint32_t* out, int capacity_pixels, int* out_w, int* out_h, int fb_x);
    // 41-43
    void (*set_depth_triangle)(int valid, float z0, float z1, float z2);
    void (*hd_texture_note)(int kind, int x, int y, int w, int h, int a, int b);
    void (*vram_upload_open)(int open);
};

// Number of operation slots after the name.
enum { GR_BACKEND_OPERATION_COUNT = 43 };

// hd_texture_note kinds
enum {
    GR_HD_NOTE_OVERWRITE = 0,
    GR_HD_NOTE_UPLOAD_DONE = 1,
    GR_HD_NOTE_UPLOAD_BEGIN = 2,
    GR_HD_NOTE_COPY_BEGIN = 3,
    GR_HD_NOTE_COPY_END = 4,
};

// Backend kinds for gr_set_backend / gr_backend.
enum { GR_KIND_SOFTWARE = 0, GR_KIND_OPENGL = 1, GR_KIND_VULKAN = 2 };

// The tables. SW_BACKEND lives with the software rasterizer (gpu/sw_*), the OpenGL pair with the
// OpenGL renderer (render_gl/).
extern const GrBackend SW_BACKEND;
extern const GrBackend GL_BACKEND;
extern const GrBackend GL_RT_BACKEND;

// Selection.
void gr_set_backend(int kind);
int gr_backend(void);
void gr_refresh_backend(void);
const GrBackend* gl_backend_get(void);
const GrBackend* vk_backend_get(void);
// The table currently in use (for diagnostics and tests; draw through the forwards).
const GrBackend* gr_current_table(void);
// Makes an outside table current under the given kind (recording and replay tools, tests); null
// returns to the software table.
void gr_install_table(const GrBackend* table, int kind);

// Forwards, in slot order.
void gr_init(uint16_t* vram);
void gr_set_scale(int factor);
int gr_scale(void);
void gr_set_texture_filter(int on);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_bit, int check_bit);
void gr_set_texture_window(uint32_t word);
void gr_set_color_modulation(int r, int g, int b, int raw_texture);
void gr_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
void gr_set_perspective_triangle(int valid, float w0, float w1, float w2);
void gr_set_dither(int on);
void gr_fill_rect(int x, int y, int w, int h, uint16_t color);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                      int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw_texture);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t color);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int gr_render_display(uint32_t* out, int stride_bytes, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* out, int stride_bytes, int x, int y, int w, int h);
void gr_vram_write(int x, int y, uint16_t color);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
void gr_set_draw_area(int x1, int y1, int x2, int y2);
void gr_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void gr_set_draw_offset(int x, int y);
int gr_wide_supported(void);
void gr_wide_configure(int wide_width, int wide_offset);
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void gr_wide_set_target(int fb_x);
void gr_wide_disable_target(void);
void gr_wide_clear(int fb_x, int y, int h, uint32_t color);
void gr_wide_clear_margins(int fb_x, int y, int h, uint32_t color, int flags);
int gr_render_wide_display(uint32_t* out, int stride_bytes, int fb_x, int y, int h);
int gr_wide_dump_full(uint32_t* out, int capacity_pixels, int* out_w, int* out_h, int fb_x);
void gr_set_depth_triangle(int valid, float z0, float z1, float z2);
// CPU-to-VRAM streaming: begin opens the upload in the backend, commit hands over the finished rectangle.
void gr_vram_upload_begin(int x, int y, int w, int h);
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* src);
void gr_vram_upload_set_open(int on);

// Texel footprint of a textured draw as the HD texture layer is told it (inclusive, 0..255 per axis).
void gr_hd_footprint_triangle(const int* xs, const int* ys, const int* us, const int* vs, int perspective,
                              HdTexFootprint* out);
void gr_hd_footprint_rect(int u0, int v0, int u1, int v1, HdTexFootprint* out);

// Inert entry points of the Vulkan renderer (there is none in this build).
int vk_renderer_init_context(void* window);
void vk_renderer_shutdown(void);
void vk_renderer_present_cpu(void);
void vk_renderer_present_blank(void);
void vk_renderer_sync_cpu(void);
void vk_renderer_restage_vram_after_savestate(void);
void vk_renderer_set_present_mode(int mode);
void vk_renderer_set_display_aspect(float aspect);
int vk_renderer_present_vram(void);
int vk_renderer_present_wide(void);
int vk_perf_json(char* buffer, int size);

}  // extern "C"
