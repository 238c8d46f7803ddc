// Host state of the software present path and the window beyond the live video settings: the window
// width asked for, the screen colour model, the streaming texture, the staging buffer, the audio device.
#pragma once
#include <cstdint>

#include "host/present/video_state.h"

extern "C" {

extern int32_t g_video_win_w;            // configured window width in points
extern int32_t g_video_screen;           // screen colour model 0..3
extern int32_t g_video_requested_scale;  // the scale asked for before the backend clamps it
extern bool g_vk_active;

extern SDL_Texture* sdl_texture;  // the one streaming ARGB8888 texture; only grows
extern int32_t sdl_texture_width;
extern int32_t sdl_texture_height;
extern uint32_t* sdl_pixel_buf;  // CPU staging, one ARGB pixel per entry; only grows
extern uint64_t sdl_pixel_buf_capacity;
extern uint32_t sdl_audio_device;

}  // extern "C"
