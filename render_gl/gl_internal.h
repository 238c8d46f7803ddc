// State shared by the files of the OpenGL renderer. Everything here is touched only by the thread that
// owns the GL context (the emulation thread in this build); nothing outside render_gl/ includes it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "render_gl/gl_api.h"
#include "render_gl/gl_ring.h"

struct SDL_Window;

namespace glr {

enum {
    VRAM_W = 1024,
    VRAM_H = 512,
    MAX_SCALE = 32,
    UPLOAD_LIST_MAX = 16,
    COH_RING_ENTRIES = 65536,
    FLAT_BATCH_SLOTS = 10920,
    TEX_BATCH_SLOTS = 8190,
    TEX_FLOATS = 29,  // the last two: row table on/off and origin
    FLAT_FLOATS = 8,  // position, colour and code, row table on/off and origin
    BATCH_SITE_SLOTS = 128,
};

// Coherence ring kinds.
enum { COH_UPLOAD = 1, COH_FILL, COH_COPY_SRC, COH_COPY_DST, COH_DRAW, COH_PACK, COH_READBACK, COH_PRESENT,
       COH_TRANSFER, COH_PEEK, COH_DIFF };

struct DirtyRect {
    int x0, y0, x1, y1;
    int valid;
};

struct UploadRect {
    int x0, y0, x1, y1, kind;
};

// ---- context and surfaces ----
extern SDL_Window* s_win;
extern void* s_ctx;
extern uint8_t s_raster_ok;
extern int s_present_w, s_present_h;
extern int s_req_scale, s_hr_scale, s_out_scale, s_hr_alloc, s_gl_max_dim;
extern uint64_t s_vram_budget;
extern int s_scale_clamp_reason, s_scale_alloc_retries;
extern uint8_t s_hiw;
extern float s_shift_hr, s_shift_hi;
extern int s_swap_interval_applied;
extern GLuint s_hr_tex, s_hr_rb, s_hr_fbo, s_scratch_tex, s_scratch_fbo;
extern int s_scratch_w, s_scratch_h;
extern GLuint s_up_tex, s_raw_tex, s_raw_fbo, s_present_tex, s_interp_tex[3];
extern uint32_t* s_conv;
extern GLuint s_blit_vao, s_blit_vbo, s_present_vao, s_empty_vao;
// The batches' vertices: a ring of buffers each (gl_ring.h), one vertex array per slot.
extern GlRing s_geo_ring, s_tex_ring;
extern GLuint s_geo_vao[GL_RING_SLOTS], s_tex_vao[GL_RING_SLOTS];
extern GLenum s_last_fbo_status;

// ---- programs and their uniform locations ----
struct DrawUniforms {  // the vertex-stage uniforms common to the geometry and textured programs
    GLint shift, xoff, xhalf, xscale, xcenter, zbias, dither, accurate, bcls;
};
extern GLuint s_geo_prog, s_tex_prog, s_blit_prog, s_blit_hi_prog, s_pack_prog, s_stencil_prog, s_present_prog,
    s_interp_prog;
// The present program's plain variant (one sample), used where the full program would compute nothing more.
extern GLuint s_present_plain_prog;
extern GLint s_present_plain_uTex, s_present_plain_uUvRect;
extern DrawUniforms s_geo_u, s_tex_u;
extern GLint s_geo_uBadd;
extern GLint s_tex_uHd, s_tex_uVram, s_tex_uPalette, s_tex_uSemipass, s_tex_uSemimode, s_tex_uMaskset, s_tex_uAniso;
extern GLint s_uBlitShift, s_uBlitSrc, s_uBlitStpPass, s_uBlitMaskset, s_uBlitSrcDiv, s_uBlitSrcOff;
extern GLint s_uPackHr, s_uPackScale, s_uStencilSrc, s_uStencilOff;
extern GLint s_present_uTex, s_present_uUvRect, s_present_uTexSize, s_present_uSharpScale, s_present_uSharp,
    s_present_uGamma, s_present_uChroma, s_present_uScanline, s_present_uScanStrength, s_present_uScanLines,
    s_present_uScanScale;

// ---- settings (gl_settings.cpp) ----
extern int s_wide_fast, s_pgxp_depth, s_pgxp_cpersp, s_pgxp_seam, s_pgxp_render_wanted, s_twin_batching, s_tex_lod,
    s_tex_aniso, s_accurate_blend, s_dither_mode, s_fmv_chroma, s_fmv_filter_cfg, s_aspect_num, s_aspect_den,
    s_scanline_on, s_integer_scale, s_swap_interval, s_ws_ablate, s_bcls_on;
extern float s_pgxp_depth_threshold, s_scanline_strength, s_present_gamma;
extern GLuint s_selected_bank_tex;
extern int s_selected_bank_live_clut;
void accurate_apply_uniforms(void);
void dither_apply_uniforms(void);
void settings_reset_uniform_cache(void);

// ---- mirrored draw state (gl_backend.cpp) ----
extern uint16_t* s_vram;
extern int s_tex_filter;
extern int s_area_x1, s_area_y1, s_area_x2, s_area_y2, s_off_x, s_off_y;
extern int s_semi_enabled, s_semi_mode, s_mask_set, s_mask_check, s_dither_bit;
extern uint32_t s_twin_word;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int s_prim_shaded, s_prim_rect;
// Whether a primitive under the GP0 dither bit is dithered. At 1x the surface is the console's VRAM
// itself, read back as the CPU copy, and must equal the software rasterizer's, which never dithers.
inline bool dither_allowed() { return s_dither_mode && s_dither_bit && s_hr_scale > 1; }
// Precise data of the next primitive.
extern float s_pc_x[3], s_pc_y[3], s_pq[3], s_projected_u[3], s_projected_v[3], s_pz[3];
extern int s_pc_valid, s_pq_valid, s_projected_uv_valid, s_pz_valid;
void clear_precise_data(void);
int current_semi(void);  // -1 opaque, else the kept mode

// ---- coherence (gl_coherence.cpp) ----
extern DirtyRect s_pack_dirty, s_cpu_dirty, s_stencil_stale, s_d24_skip_fb;
extern int s_gpu_dirty;
extern int s_cpu_auth_dual, s_hd_native_authority, s_depth24_skip_up, s_present_d24;
extern uint8_t s_hd_authority_pending;
extern UploadRect s_up_rects[UPLOAD_LIST_MAX];
extern int s_up_nrects;
extern uint64_t s_present_dirty[32];
extern uint64_t s_probe_dirty_marks, s_probe_skip, s_probe_swap;
extern int s_force_present_remaining;
extern int s_last_present_path;
extern uint64_t s_coh_seq;
extern uint64_t s_rt_up_diag[6];
extern int s_pass_active, s_fg_drawing;

void rect_add(DirtyRect* r, int x0, int y0, int x1, int y1);
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload(void);
void pack_flush(void);
void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y);
void ensure_cpu(void);
void coh_add(int kind, int x0, int y0, int x1, int y1);
void present_dirty_rect(int x0, int y0, int x1, int y1, int mark);
void present_dirty_all(void);
void depth24_upload_policy(void);
void depth24_mark_scanout_band(void);
void coherence_reset(void);
void coherence_release(void);
// True while the software rasterizer must draw as well (authority modes, 24-bit skip, no pipeline).
bool sw_must_draw(void);
// True while the CPU-dirty rectangle is grown by GPU draws (GPU authority).
bool gpu_authority(void);

// ---- batches (gl_batch.cpp, gl_textured.cpp) ----
extern uint64_t s_batch_reason[8], s_batch_total, s_flat_flushes, s_scene_prims, s_scene_prims_tex, s_cw_batches,
    s_cw_flush_ticks;
void flush_flat_batch_impl(void);
void flush_line_batch(void);
void flush_tex_batch_impl(void);
void flush_batches(int site_flat, int site_tex);
void batch_site_note(int table, uint32_t key);
extern uint32_t s_batch_site_key[2][BATCH_SITE_SLOTS];
extern uint64_t s_batch_site_count[2][BATCH_SITE_SLOTS];
void gpu_geometry(int kind, const int* xs, const int* ys, const uint16_t* colours, int count, int semi);
void gpu_textured_triangle(const int* xs, const int* ys, const int* us, const int* vs, const float colours[3][3],
                           uint16_t page, uint16_t clut_x, uint16_t clut_y, int raw, int semi, const int* limits);
void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                       uint16_t page, int semi);
void mark_prim_dirty(const int* xs, const int* ys, int count);
void hr_begin(int scissor);
void blend_for_semi(int mode);
// The bloom-source marks (stencil bit 1) of a primitive or batch just drawn, when marking is on: an
// opaque one that is not all 3D (b3d not 1) clears them under itself, a semi-transparent one or one not
// all 2D (b3d not 0) marks its 3D and additive fragments. Draws `count` vertices as `primitive` (and a
// point at vertex `point_at` when not negative) per pass; leaves blending off and the stencil writing
// bit 0 again. Returns 0 when marking is off (nothing done).
int bloom_source_marks(int textured, int semi, int b3d, int count, GLenum primitive, int point_at);
// Whether a flat batch whose fragments all get the same mark writes it in its colour draw (1, the
// default) or always in a draw of its own (0; the two give the same stencil).
extern int s_bcls_fold;
// Re-derives whether the precise render path is wanted after s_bcls_on or a PGXP switch changed.
void settings_refresh_render_wanted(void);
void gl_leave_clean(void);
void batches_reset(void);
int flat_batch_count(void);
int tex_batch_count(void);
void tex_batch_reset(void);
void flat_batch_depth_clear_quad(float l, float t, float r, float b);
// A batch of one empty triangle through the flat or textured batch's own state changes (`semi` -1
// opaque, else the mode; `cls` the textured class, 4 mixed), so that the driver compiles that state
// now: no pixel, stencil value or mark changes.
void flat_batch_warm(int semi, int mask, int mask_check);
void tex_batch_warm(int64_t cls, int mask, int mask_check, bool full, bool colour_pass_only = false);
// The CPU upload's draw into the surface (gl_coherence.cpp), scissored to no pixel.
void upload_warm(void);
// Moves per-vertex attributes so that their interpolated value at the rasterizer's sample point (1/64
// pixel right of the pixel's own point) is the value at the pixel's own point, where the console
// evaluates them, plus `bias` so that exact values do not fall below an integer by rounding.
// `stride` floats apart, `count` consecutive attributes from `first`.
void attributes_to_pixel_points(float* verts, int stride, int first, int count, float bias);
// Colour of a 5-bit component in the surface's basis.
float colour_basis(int k);

// ---- depth and mask stencil (gl_depth.cpp) ----
extern int s_stencil_valid, s_depth_used;
void mask_stencil_state(int set_mask, int check_mask);
void rebuild_mask_stencils(void);
void depth_request_clear(int reason);
int depth_mode_for_triangle(int semi);
void depth_before_tri(void);
void depth_apply_ex(int mode, int textured);
void depth_restore_ex(int mode, int textured, int count, GLenum primitive);
void depth_reset(void);
extern uint64_t s_depth_tris, s_depth_clears, s_depth_clear_reason[5], s_seam_tris;

// ---- seams and the triangle log (gl_seams.cpp) ----
// Seam width in VRAM pixels for the current output scale and seam mode (0: no seams).
float seam_width(void);
// Grows a screen triangle by `width` in place; 1 with each new corner's barycentric weights in the old
// triangle (weights[3 * corner + old vertex]), 0 when it left the triangle unchanged.
int seam_expand(float width, float* xs, float* ys, float* weights);
// Re-derives `count` floats of three vertices (`stride` floats apart) at the new corners, perspective-
// correct with the per-vertex weights `w` when given.
void seam_attr(const float* weights, float* first, int stride, int count, const float* w);
// New depths (1 / interpolated 1/z, clamped to 1..65535) and perspective weights at the new corners.
void seam_depths(const float* weights, float* z, float* q, int q_valid);
// Seams for a depth-tested triangle whose three vertices (flat or textured layout) are in a batch:
// positions, attributes, depths and perspective weights taken at the grown corners. `flat_code` is the
// flat vertex code without its depth.
void seam_triangle(float* v, int stride, int textured, float flat_code);
// The triangle log (PSX_PGXP_TRI_LOG): the open file while "<path>.on" exists, else null.
std::FILE* pgxp_tri_log(void);
void pgxp_tri_log_tri(char kind, int depth, int semi, const float* vertices, int stride);
void pgxp_tri_log_clear(void);
void seams_forget_environment(void);

// ---- presentation (gl_present*.cpp, gl_swap.cpp) ----
struct PictureRect {
    int x, y, w, h;
};
PictureRect picture_fit(int win_w, int win_h, int num, int den, int integer_scale);
void window_size(int* w, int* h);
void present_target_quad(GLuint tex, int x, int y, int w, int h, int linear, float tex_w, float tex_h, int vx, int vy,
                         int vw, int vh, int top_first, int gamma_on, int scale);
// The same quad drawn into `framebuffer` (the warm-up's own target) instead of the window.
void present_quad_into(GLuint framebuffer, GLuint tex, int x, int y, int w, int h, int linear, float tex_w, float tex_h,
                       int vx, int vy, int vw, int vh, int top_first, int gamma_on, int scale);
void present_bezel(int win_w, int win_h, int vx, int vy, int vw, int vh);
void pres_record(int path, int sx, int sy, int sw, int sh, int vx, int vy, int vw, int vh);
void hold_capture_drawable(void);
// The hold from the source surface of a frame temporal blending took: the rectangle (VRAM units) at
// the surface's scale, reduced to what the window shows.
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int smooth);
void hold_drop(void);
// A window picture that the hold can draw again from its source, for as long as the source is unchanged:
// the present of a VRAM rectangle (no post effects) as present_target_quad drew it, on a cleared window
// of W x H with the bezel around `pic`.
struct HoldRecipe {
    GLuint tex, fbo;
    int src_x, y, w, h, smooth;
    float tex_w, tex_h;
    int scale, W, H;
    PictureRect pic;
    int vram_x0, vram_y0, vram_x1, vram_y1;  // the source rectangle in VRAM pixels
};
// The next present's hold is drawn from `r` only when it is needed (hold_settle), in place of a copy
// of the window at every swap.
void hold_defer_next(const HoldRecipe& r);
// A deferred hold's source is about to change: its rectangle is copied aside (the window-sized
// drawing waits until the hold is shown, which draws it).
void hold_settle(void);
// VRAM pixels x0..x1, y0..y1 of the surface are about to change.
void hold_note_change(int x0, int y0, int x1, int y1);
// Binds of the surface between hold_known_writes(1) and (0) write only pixels already told to
// hold_note_change (or no colour); any other bind of the held source for drawing settles the hold first.
void hold_known_writes(int on);
void hold_watch_bind(GLenum target, GLuint framebuffer);
void present_state_release(void);
void gl_swap_with_osd(void);
// Where the swap stage draws its overlay images in a W x H window: scale k = H / 480 (1..8), margin 8k;
// rectangles are x, y (from the window's top-left), w, h.
struct OverlayRect {
    int x, y, w, h;
};
OverlayRect overlay_message_rect(int W, int H, int tw, int th);
OverlayRect overlay_volume_rect(int W, int H, int tw, int th);
OverlayRect overlay_rewind_rect(int W, int H, int th, float slide);
// An overlay rectangle cut to the window (squeezed, not cropped); w or h 0 or less: nothing to draw.
OverlayRect overlay_cut(OverlayRect r, int W, int H);
void present_swap_tail(int path, int sx, int sy, int sw, int sh, const PictureRect& pic);
void present_note_other_path(int path);
void gl_swap_now(void);
extern GLuint s_bezel_tex;
extern uint64_t s_pres_seq;
extern uint64_t s_fmv_chroma_frames;
extern uint64_t s_swaps_total;
extern uint64_t s_dyn_last_swap_ticks;  // the last swap measured for dynamic resolution, in counter ticks

// ---- scale and surfaces (gl_scale.cpp) ----
bool allocate_full_surface(void);
void release_full_surface(void);
bool stage_tex_grow(int w, int h);

// GL object helpers shared with the other parts of the renderer.
GLuint build_program_ex(const char* vertex_source, const char* fragment_source, int dual_source);
// The textured program's plain build (gl_tex_variant.cpp): made after the full one's uniforms are set,
// forgotten with the context; a flush picks the build its batch needs before it binds s_tex_prog.
const char* tex_plain_fs_source(void);
// The build for batches of replacement-textured primitives: no texture filters; the native texel's
// check only with native_check (a first-layout replacement in the batch).
const char* tex_hd_fs_source(bool native_check);
void tex_variants_create(void);
void tex_variants_forget(void);
enum TexBuild { TEX_BUILD_FULL = 0, TEX_BUILD_PLAIN = 1, TEX_BUILD_HD = 2, TEX_BUILD_HD_NATIVE = 3 };
void tex_variant_use_build(int build);
inline void tex_variant_use(bool plain) { tex_variant_use_build(plain ? TEX_BUILD_PLAIN : TEX_BUILD_FULL); }
GLuint make_tex(GLint internal_format, int width, int height, GLenum format, GLenum type);
int make_fbo(GLuint* fbo, GLuint colour_texture, GLuint depth_stencil_renderbuffer);
void drain_gl_errors(void);

// Shader sources (gl_shaders.cpp).
extern const char* const k_present_vs;
// The present program's fragment stage, full or plain (one sample and nothing else).
const char* present_fs_source(bool plain);
extern const char* const k_interp_fs;
extern const char* const k_geo_vs;
extern const char* const k_geo_fs;
extern const char* const k_tex_vs;
extern const char* const k_tex_fs;
extern const char* const k_blit_vs;
extern const char* const k_blit_hi_vs;
extern const char* const k_blit_fs;
extern const char* const k_fullscreen_vs;
extern const char* const k_pack_fs;
extern const char* const k_stencil_fs;

}  // namespace glr
