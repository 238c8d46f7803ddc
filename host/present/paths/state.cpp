/*
 * Defines the shared storage; the texture and staging buffer start out empty and are created on
 * demand elsewhere.
 */
#include "host/present/paths/state.h"

extern "C" {
int32_t g_video_win_w = 1280;
int32_t g_video_screen = 0;
int32_t g_video_requested_scale = 1;
bool g_vk_active = false;

SDL_Texture* sdl_texture = nullptr;
int32_t sdl_texture_width = 0;
int32_t sdl_texture_height = 0;
uint32_t* sdl_pixel_buf = nullptr;
uint64_t sdl_pixel_buf_capacity = 0;
uint32_t sdl_audio_device = 0;
}
