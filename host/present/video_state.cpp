/*
 * Holds the storage and start values of the shared video state, as plain globals with C linkage
 * that the window code and the live settings read and write directly. Nothing here checks a value
 * or announces a change, so a writer must also call whatever consumes it, as psx_video_apply_live
 * does for the texture filter.
 */
#include "host/present/video_state.h"

extern "C" {

bool g_headless = false;
bool g_headless_opengl = false;
bool g_hidden_window = false;

bool g_gl_active = false;
bool g_gl_fbo_present = false;

int32_t g_video_renderer = 1;
int32_t g_video_internal_res = 0;
// A non-zero value wins over g_video_internal_res in apply_internal_resolution; with both at 0 the
// scale is left alone.
int32_t g_video_internal_res_env = 0;
int32_t g_video_scale = 1;
int32_t g_video_ref_lines = 240;
// 1000 means no supersampling; 1500 would be 1.5 times the lines.
int32_t g_video_ss_milli = 1000;
int32_t g_video_texfilter = 0;
int32_t g_video_fmv_filter = 0;
int32_t g_video_scanlines = 0;
float g_video_scanline_strength = 0.5f;
int32_t g_video_aa = 1;
int32_t g_video_post_aa = 0;
float g_video_bloom = 0.0f;
char g_video_post_shader[1024] = "";
int32_t g_video_dynres = 0;
int32_t g_video_dynres_min = 720;
int32_t g_video_geometry_correction = 0;
int32_t g_video_perspective_texturing = 0;
int32_t g_video_pgxp_cpu_mode = 0;
float g_video_pgxp_tolerance = 0.5f;
int32_t g_video_pgxp_tolerance_set = 0;
int32_t g_video_pgxp_position_fallback = 1;
int32_t g_video_pgxp_position_fallback_set = 0;
int32_t g_video_pgxp_preserve_projection = 0;
int32_t g_video_pgxp_mod_only = 0;
int32_t g_video_pgxp_depth_buffer = 0;
int32_t g_video_pgxp_color_correction = 0;
int32_t g_video_pgxp_seam = 0;
float g_video_pgxp_depth_threshold = 4096.0f;
int32_t g_frame_generation = 0;
int32_t g_frame_generation_method = 0;
int32_t g_render_thread = 0;
int32_t g_render_thread_frames = 1;
int32_t g_present_thread = 0;
int32_t g_present_thread_slots = 2;
// Negative means that no mod forces a filter, since 0 is itself a valid filter.
int32_t g_mod_texfilter = -1;
int32_t g_fullscreen = 0;

int32_t g_frame_interpolation = 0;
int32_t g_frame_interpolation_fps = 0;
int32_t g_frame_interpolation_blend = 0;
int32_t g_frame_interpolation_source = 0;
int32_t g_low_latency_input = 1;

int32_t g_video_aspect_num = 4;
int32_t g_video_aspect_den = 3;
int32_t g_logical_w = 640;

int32_t g_ws_adaptive_view = 0;
int32_t g_ws_adaptive_max_num = 16;
int32_t g_ws_adaptive_max_den = 9;
int32_t g_ws_native_wide = 0;
int32_t g_ws_engaged = 0;
int32_t g_ws_projection_mode = 0;

SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;

}  // extern "C"
