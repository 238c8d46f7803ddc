// The host's live video state and run modes: how the picture is made and shown, read by the presenter,
// the window code and the in-game menu. Main thread only.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

extern "C" {

// Run modes: headless has no window at all; headless OpenGL keeps an invisible context; a hidden
// window is created but never shown.
extern bool g_headless;
extern bool g_headless_opengl;
extern bool g_hidden_window;

extern bool g_gl_active;       // the OpenGL renderer is the active backend
extern bool g_gl_fbo_present;  // the OpenGL renderer must present CPU-staged pixels

extern int32_t g_video_renderer;       // 0 software, 1 OpenGL, 2 Vulkan (mapped to OpenGL)
extern int32_t g_video_internal_res;   // line count from configuration, 0 not set
extern int32_t g_video_internal_res_env;
extern int32_t g_video_scale;          // integer internal scale in force
extern int32_t g_video_ref_lines;      // <= 0 counts as 240
extern int32_t g_video_ss_milli;       // supersampling in thousandths
extern int32_t g_video_texfilter;
extern int32_t g_video_fmv_filter;
extern int32_t g_video_scanlines;
extern float g_video_scanline_strength;
extern int32_t g_video_aa;
extern int32_t g_video_post_aa;          // 0 off, 1 fxaa, 2 fxaa_hq
extern float g_video_bloom;              // 0 off .. 2
extern char g_video_post_shader[1024];  // the player's post-processing preset, empty for none
extern int32_t g_video_dynres;
extern int32_t g_video_dynres_min;     // lowest line count of dynamic resolution
// Precise geometry as configured; the session arm writes the environment's replacements back.
extern int32_t g_video_geometry_correction;
extern int32_t g_video_perspective_texturing;
extern int32_t g_video_pgxp_cpu_mode;
extern float g_video_pgxp_tolerance;
extern int32_t g_video_pgxp_tolerance_set;
extern int32_t g_video_pgxp_position_fallback;
extern int32_t g_video_pgxp_position_fallback_set;
extern int32_t g_video_pgxp_preserve_projection;
extern int32_t g_video_pgxp_mod_only;  // the precise-geometry switches belong to mods
extern int32_t g_video_pgxp_depth_buffer;       // the OpenGL renderer's precise-depth buffer
extern int32_t g_video_pgxp_color_correction;   // perspective-correct shading colours
extern int32_t g_video_pgxp_seam;               // 0 off, 1 fine, 2 wide
extern float g_video_pgxp_depth_threshold;
extern int32_t g_frame_generation;
extern int32_t g_frame_generation_method;
extern int32_t g_render_thread;
extern int32_t g_render_thread_frames;
extern int32_t g_present_thread;
extern int32_t g_present_thread_slots;
extern int32_t g_mod_texfilter;  // >= 0: a mod forces this filter
extern int32_t g_fullscreen;     // configured fullscreen mode 0/1/2

extern int32_t g_frame_interpolation;
extern int32_t g_frame_interpolation_fps;
extern int32_t g_frame_interpolation_blend;
extern int32_t g_frame_interpolation_source;  // 0 every guest VBlank, 1 guest frame flips
extern int32_t g_low_latency_input;

// Display aspect and the SDL renderer's logical width.
extern int32_t g_video_aspect_num;
extern int32_t g_video_aspect_den;
extern int32_t g_logical_w;

// Widescreen settings read by the presenter.
extern int32_t g_ws_adaptive_view;
extern int32_t g_ws_adaptive_max_num;
extern int32_t g_ws_adaptive_max_den;
extern int32_t g_ws_native_wide;
extern int32_t g_ws_engaged;
extern int32_t g_ws_projection_mode;

// The game window and, for software output, its SDL renderer.
extern SDL_Window* sdl_window;
extern SDL_Renderer* sdl_renderer;

}  // extern "C"
