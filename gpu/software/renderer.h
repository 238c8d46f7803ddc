// Software rasterizer: draws the GPU's primitives into 1x VRAM exactly as the console does, and again
// into a high-resolution copy (internal scale 2-4) and the current wide surface when those exist.
// Emulation thread (or whichever thread owns VRAM) only; no locks.
#pragma once
#include <cstdint>

extern "C" {

// ---- State, scale, faithful mode ----
void sw_renderer_init(uint16_t* vram);
void sw_renderer_rebind_vram(uint16_t* vram);
void sw_renderer_set_scale(int n);
int sw_renderer_scale(void);
void sw_set_faithful_authority(int on);
int sw_faithful_authority(void);
void sw_set_texture_filter(int on);
int sw_texture_filter(void);
void sw_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
int sw_perspective_triangle_count(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_bit, int check_bit);
void sw_set_texture_window(uint32_t word);
void sw_set_color_modulation(int r, int g, int b, int raw);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);

// ---- Display output (32-bit 0xFFRRGGBB, rows `stride` bytes apart); return pixels written ----
int sw_render_display(uint32_t* out, int stride, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h);

// ---- Triangles (coordinates after the drawing offset) ----
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw_texture);

// ---- Rectangles, lines, fills, copies ----
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

// ---- VRAM transfers (coordinates wrap; mask flags do not apply) ----
void sw_vram_write(int x, int y, uint16_t colour);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);

// ---- Wide surfaces (widescreen) ----
void sw_wide_configure(int w, int off);
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
uint16_t* sw_wide_set_target(int fb_x);
void sw_wide_disable_target(void);
void sw_wide_clear(int fb_x, int y, int h, uint16_t colour);
void sw_wide_clear_margins(int fb_x, int y, int h, uint16_t colour, int flags);
int sw_render_wide_display(uint32_t* out, int stride, int fb_x, int y, int h);
int sw_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int fb_x);
int sw_wide_width(void);
void sw_wide_emit_tile(int band_y, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                       uint32_t colour24, int semi, int mode, int raw);

// Wide background stretch settings (written only by the diagnostics server).
extern int g_ws_bd_stretch_on;
extern int g_ws_bd_stretch_pct;
// The stretch percentage of a backdrop's textured edges (0: automatic), set with the native-wide switch.
extern int g_ws_tex_edge_pct;

}  // extern "C"
