// The launcher's window and OpenGL context, sized to the screen it opens on. Main thread only.
#pragma once
#include <cstdint>

struct SDL_Window;

extern "C" {

struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;
    int32_t logical_width, logical_height;  // launcher layout units
    int32_t pixel_width, pixel_height;      // drawable size
    float display_scale;
    float window_factor;  // window units per layout unit
    uint8_t flags[2];
    uint8_t quit_requested;
    // What opening decided, kept for the diagnostics line and the tests.
    int32_t created_width, created_height;
    int32_t placed_x, placed_y, placed_width, placed_height;
    uint8_t maximized;
};

// A width x height screen area.
struct LauncherBounds {
    int32_t x, y, w, h;
};

void launcher_platform_set_quit_sdl(int quit_sdl);
int launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* platform);
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);
void launcher_platform_present(LauncherPlatform* platform);
void launcher_platform_close(LauncherPlatform* platform);

// The size to create a window of the requested size with on these usable bounds.
void launcher_platform_fit_request(int width, int height, const LauncherBounds* bounds, int* out_w, int* out_h);
// Size and position of the window on its display; returns 1 when it did not fit (maximise it).
int launcher_platform_place(int target_w, int target_h, const LauncherBounds* bounds, int top, int left, int bottom,
                            int right, float factor, LauncherBounds* out);
// VKT_FORCE_USABLE_BOUNDS as "WxH" with both positive; 0 when unset or unreadable.
int launcher_platform_forced_bounds(LauncherBounds* out);

}  // extern "C"
