// The OpenGL renderer: a renderer backend (GL_BACKEND) that draws into a high-resolution copy of VRAM,
// keeps it coherent with the GPU core's 1x CPU copy, and presents into the game window.
#pragma once

#include <cstdint>

struct SDL_Window;

extern "C" {

// ---- context ----
int gl_renderer_init_context(SDL_Window* window);  // 1 ready, 0 use the software renderer
void gl_renderer_shutdown(void);

// ---- coherence ----
void gl_renderer_flush_cpu_uploads(void);
void gl_renderer_sync_cpu(void);
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* out);
void gl_renderer_invalidate_present(void);
void gl_renderer_restage_vram_after_savestate(void);
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
void gl_renderer_set_hd_texture_mode(int on);
void gl_renderer_note_present_depth24(int on);
int gl_renderer_vram_diff(int* out_count, int* out_box, int* out_positions, uint16_t* out_values);

// ---- settings ----
void gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
void gl_renderer_set_pgxp_depth(int on);
int gl_renderer_get_pgxp_depth(void);
void gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_get_pgxp_color_perspective(void);
void gl_renderer_set_pgxp_seam(int mode);
int gl_renderer_get_pgxp_seam(void);
void gl_renderer_set_pgxp_depth_threshold(float value);
int gl_renderer_pgxp_render_wanted(void);
void gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);
void gl_renderer_set_texture_lod(int lod, int aniso);
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
void gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending(void);
void gl_renderer_set_dithering(int mode);
int gl_renderer_dithering(void);
void gl_renderer_set_fmv_chroma_smoothing(int on);
int gl_renderer_fmv_chroma_smoothing(void);
void gl_renderer_set_fmv_filter(int mode);
void gl_renderer_set_display_aspect(int num, int den);
int gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float* strength);
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);
void gl_renderer_set_integer_scale(int on);
int gl_renderer_get_integer_scale(void);
void gl_renderer_set_swap_interval(int interval);
int gl_renderer_get_swap_interval(void);
void gl_renderer_set_ws_ablate(int mode);
int gl_renderer_get_ws_ablate(void);
int gl_renderer_select_texture_bank(uint32_t idx);
int gl_renderer_select_texture_bank_live_clut(uint32_t idx);
int gl_renderer_texture_banks_supported(void);
void gl_renderer_clear_hd_texture_cache(void);
int gl_renderer_hd_texture_cached(uint64_t key_a, uint64_t key_b, int* width, int* height);

// ---- diagnostics ----
// One record of the presentation ring, as gl_renderer_pres_get copies it.
struct GlPresentRecord {
    uint32_t frame;
    uint32_t ticks;  // milliseconds
    uint8_t path;    // 0 vram, 1 wide, 2 cpu, 3 blank, 4 interp, 5 stereo
    uint8_t r, g, b;  // probed destination centre
    uint16_t gl_error;
    int16_t sx, sy, sw, sh;  // source rectangle
    int16_t vx, vy, vw, vh;  // destination rectangle
    uint8_t hr_r, hr_g, hr_b;  // probed source centre
    uint8_t source_probe;
};
uint64_t gl_renderer_coh_total(void);
int gl_renderer_coh_get(uint64_t index, uint8_t* out16);
uint64_t gl_renderer_pres_total(void);
int gl_renderer_pres_get(uint64_t index, uint8_t* out36);
void gl_renderer_runtime_diag(uint64_t* out6);
void gl_renderer_note_wide_triangle_recovery(int flag);
uint64_t gl_renderer_wide_triangle_recovery_count(void);
void gl_renderer_batch_diag(uint64_t* out9);
int gl_renderer_batch_sites(int untextured, uint32_t* ids, uint64_t* counts, int max);
void gl_renderer_pgxp_depth_clear_reasons(uint64_t* out5);
void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears, uint64_t* seam_tris);
uint64_t gl_renderer_fmv_chroma_frames(void);
void gl_renderer_diag(int* gpu_dirty, int32_t* upload_summary5, int32_t* pack_rect5);
uint64_t gl_renderer_perf_prim_split(double* textured_fraction);
int gl_renderer_perf_aggregate(int selector, uint8_t* out144);
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);
void gl_renderer_host_ledger(uint64_t* out6);
int gl_renderer_scale_info(int32_t* record21);
int gl_renderer_fit_wide_aspect(int width, int* num, int* den);
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* dst, int max_pixels, int* out_w, int* out_h);
int gl_renderer_capture_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);
int gl_read_display_argb(int x, int y, int w, int h, uint32_t* dst, int pitch, int max_pixels, int* out_w, int* out_h);

// ---- textured batch policy ----
int64_t gl_batch_policy_lle(int semi, int mask_check, int bank_batchable);
int64_t gl_batch_classify(int semi, int mask_check, int bank_batchable);
int64_t gl_batch_policy_hle(int semi, int mask_check, int bank_batchable);
const char* gl_batch_policy_name(void);

// ---- projected triangles ----
int gl_renderer_projective_supported(void);
void gl_renderer_draw_projected_triangle(const double* vertices24, uint16_t page, uint16_t clut_x, uint16_t clut_y,
                                         int raw, int semi, int perspective);

// ---- presentation ----
void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3);
// The wall time of every swap so far, in nanoseconds, whichever thread swapped.
uint64_t gl_renderer_swap_wall_ns(void);
int gl_renderer_present_wide_fbo(int x, int y, int h, int smooth);
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* marks, int* forced);
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
void gl_renderer_present(const uint32_t* pixels, int w, int h, int smooth, int force_4_3, int visible_w);
void gl_renderer_present_blank(void);
// Compiles one more of the draw states the renderer will use (the host calls it in frames that show
// nothing new, `smooth` as its present would pass). 1 while states remain, 0 when all are done or the
// renderer cannot (no context, or the render thread owns it).
int gl_renderer_warm_next_state(int smooth);
// Compiles every state left, one after another; `between` (when given) runs after each and stops the
// warm-up by returning 0. Stops too where gl_renderer_warm_next_state cannot go on (a batch waits for its
// flush: the frames take over). Returns the number of states drawn (not those the settings pass over).
int gl_renderer_warm_all(int smooth, int (*between)(void* arg), void* arg);
int gl_renderer_present_hold_last(void);
int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h);
int gl_renderer_has_bezel(void);
void gl_draw_osd_image(const uint32_t* pixels, int tw, int th, int dw, int dh, int x, int y, int win_w, int win_h);

// ---- render thread ----
// While it runs the GPU core gets GL_RT_BACKEND: operations are recorded into a ring that a render
// thread replays; frames ahead is clamped to 1..8.
int gl_renderer_render_thread_start(int frames_ahead);
void gl_renderer_render_thread_stop(void);
void gl_renderer_render_thread_frame_boundary(void);
// Takes the renderer back from the render thread (callers outside the renderer that read its state).
void gl_renderer_render_thread_sync(const char* reason);
int gl_renderer_render_thread_active(void);
int gl_renderer_render_thread_json(char* buffer, int size);
void gl_renderer_render_thread_measure(bool on);
void gl_renderer_render_thread_costs(uint64_t* out6);
void gl_renderer_set_present_thread(int want, int slots);
int gl_renderer_present_thread_active(void);
int gl_renderer_present_thread_json(char* buffer, int size);

// ---- frame generation (on the render thread only) ----
// PSX_FRAME_GEN_FORCE starting with "1" (read at each switch) plans in-between frames whatever the
// costs and fits say.
void gl_renderer_set_frame_generation(int on);
int gl_renderer_frame_generation(void);
// 1: depth reprojection, else primitive replay.
void gl_renderer_set_frame_generation_method(int method);
int gl_renderer_frame_generation_method(void);
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
// A pause of generation after a dynamic-resolution change (kind 1: over budget, else stepped down).
void gl_renderer_frame_gen_hold(int kind, double seconds);
void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real);
void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* measured, uint64_t* cost_ns);
double gl_renderer_frame_gen_real_share(void);
// GTE sources of a precisely projected triangle, sent ahead of its draw.
void gl_renderer_fg_source(const uint32_t* keys, const int32_t* view_xyz, const int32_t* proj_dist,
                           const int32_t* screen_x, const int32_t* screen_y);
// The live fields without braces; never writes past size, always terminated; the length written.
int gl_renderer_frame_gen_json(char* buffer, int size);

// Backdrop diagnostics of the last present.
extern int32_t g_bdg_applied, g_bdg_prims, g_bdg_clearx, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;

}  // extern "C"
