/*
 * Sizes, creates, switches and destroys the game window, and turns resolution settings into an
 * integer render scale. present_create_window picks the shape, clamps it to the usable desktop,
 * creates the window and then applies the configured fullscreen mode;
 * present_create_software_renderer needs that window and adds the SDL renderer. The functions
 * share the globals of the video state, and s_window_fullscreen keeps the windowed geometry to
 * return to. psx_video_current gathers the values in force into one record and freezes the first
 * one as the boot snapshot.
 */
#include "host/present/window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "config/value_readers.h"
#include "gpu/gpu.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/pacing/latency_ring.h"
#include "host/present/paths/path.h"
#include "host/present/presenter_neighbours.h"
#include "host/present/video_state.h"
#include "host/sdl_compat.h"

namespace {

// Rounds up, for a of 0 or more and b above 0: 1080 over 240 gives 1319 / 240 = 5.
int ceil_div(long long a, long long b) { return (int)((a + b - 1) / b); }

}  // namespace

extern "C" {

// Windowed, with border, resizing and cursor on. Width and height of 0 mean that no size has been
// saved yet.
PsxWindowFullscreen s_window_fullscreen{0, 0, 0, 0, 0, 0, 1, 1, 1};
PsxHostVideoSettings g_video_boot{};
// Turns true at the first psx_video_current and stays so, which fixes the baseline for the restart
// bits.
bool g_video_boot_valid = false;


// The incoming height is ignored: it is derived from the final width, so the aspect holds up to
// integer rounding. A width of 0 or less asks for an automatic size.
void clamp_window_aspect_in(int* width, int* height, int aspect_w, int aspect_h, bool known, int usable_w,
                            int usable_h) {
    // Besides giving a default shape, this keeps the divisions below from dividing by zero.
    if (aspect_w <= 0 || aspect_h <= 0) aspect_w = 4, aspect_h = 3;
    int w;
    const bool bounded = known && usable_h > 0;
    if (*width > 0) {
        w = std::max(*width, (int)WINDOW_MIN_WIDTH);
    } else if (bounded) {
        // Each full 360 usable lines give 240 lines of window, with two steps at least. With 1400
        // usable lines k is 3, so a 4:3 window becomes 960x720.
        const int k = std::max(usable_h / 360, 2);
        w = std::max(k * 240 * aspect_w / aspect_h, (int)WINDOW_MIN_WIDTH);
    } else {
        w = std::max(480 * aspect_w / aspect_h, (int)WINDOW_MIN_WIDTH);
    }
    if (bounded) {
        // The bounds come after the minimum width, so a small desktop wins over WINDOW_MIN_WIDTH.
        // In 600x400 usable at 4:3, 640 drops to 600, whose 450 lines are too tall, so the width
        // becomes 533 and the height 399.
        w = std::min(w, usable_w);
        if ((long long)w * aspect_h / aspect_w > usable_h) w = usable_h * aspect_w / aspect_h;
    }
    *width = w;
    *height = w * aspect_h / aspect_w;
}

void clamp_window_aspect(int* width, int* height, int aspect_w, int aspect_h) {
    SDL_Rect r{};
    // Asks about display 0 whichever display the window will open on. On failure the bounds count
    // as unknown and the clamp is skipped.
    const bool known = SDL_GetDisplayUsableBounds(0, &r) == 0 && r.w > 0;
    clamp_window_aspect_in(width, height, aspect_w, aspect_h, known, r.w, r.h);
}

// Must run before the window is created, because SDL reads these attributes when it makes an
// OpenGL window and its context.
void configure_core_gl_context_attributes(void) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// Returns 0 when the mode is reached or already in force, and -1 for bad arguments or an SDL
// refusal. state->mode changes only once the switch has succeeded.
int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* state, int mode) {
    if (!window || !state || mode < 0 || mode > 2) return -1;
    if (mode == state->mode) return 0;
    // The window is recorded only when leaving windowed mode, so going from mode 1 to 2 does not
    // overwrite the windowed geometry with fullscreen values.
    if (state->mode == 0) {
        const uint32_t flags = SDL_GetWindowFlags(window);
        state->bordered = (flags & SDL_WINDOW_BORDERLESS) ? 0 : 1;
        state->maximised = (flags & SDL_WINDOW_MAXIMIZED) ? 1 : 0;
        state->resizable = (flags & SDL_WINDOW_RESIZABLE) ? 1 : 0;
        // The window is restored before it is measured because the saved geometry should be the
        // unmaximised one; the flag brings the maximised state back on return to mode 0.
        if (state->maximised) SDL_RestoreWindow(window);
        SDL_GetWindowPosition(window, &state->x, &state->y);
        SDL_GetWindowSize(window, &state->width, &state->height);
        state->cursor_visible = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE ? 1 : 0;
    }
    // The display queries come before any change of fullscreen state, so a failure among them
    // leaves the present mode in place.
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) return -1;
    SDL_DisplayMode exclusive{};
    if (mode == 1) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(display, &b) != 0) return -1;
    } else if (mode == 2) {
        SDL_DisplayMode desk;
        if (SDL_GetDesktopDisplayMode(display, &desk) != 0) return -1;
        if (!SDL_GetClosestDisplayMode(display, &desk, &exclusive)) return -1;
    }
    // Each switch passes through windowed state, since SDL does not change the border or
    // resizability of a fullscreen window.
    if (SDL_SetWindowFullscreen(window, 0) != 0) return -1;
    // The display mode has to be chosen before SDL_WINDOW_FULLSCREEN is set, as that is the mode
    // SDL switches to.
    if (mode == 2 && SDL_SetWindowDisplayMode(window, &exclusive) != 0) return -1;
    SDL_RestoreWindow(window);
    if (mode == 1) {
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return -1;
        state->mode = 1;
        SDL_ShowCursor(SDL_DISABLE);
        return 0;
    }
    // Reached for modes 0 and 2; desktop fullscreen has returned by now and leaves the saved
    // geometry for later.
    SDL_SetWindowBordered(window, state->bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window, state->resizable ? SDL_TRUE : SDL_FALSE);
    if (state->width > 0 && state->height > 0) SDL_SetWindowSize(window, state->width, state->height);
    SDL_SetWindowPosition(window, state->x, state->y);
    if (mode == 2) {
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) return -1;
    } else if (state->maximised) {
        SDL_MaximizeWindow(window);
    }
    state->mode = mode;
    // The cursor comes back only in windowed mode, and only if it was visible when that mode was
    // left.
    SDL_ShowCursor(mode == 0 && state->cursor_visible ? SDL_ENABLE : SDL_DISABLE);
    return 0;
}

// Returns 0 when the height is unknown. A null window or a failed lookup falls back to display 0.
int psx_sdl_display_pixel_height(SDL_Window* window) {
    int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (display < 0) display = 0;
    if (SDL_GetNumVideoDisplays() <= display) return 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.h <= 0) return 0;
    // SDL2 reports display modes in pixels already.
    return (int)(mode.h * 1.0 + 0.5);
}

// The search runs once and its result is kept for the whole run, including an empty string when no
// icon was found, so argv0 matters only on the first call. The pointer stays valid and must not be
// freed.
const char* psx_window_icon_path(const char* argv0) {
    static std::string* s_answer = nullptr;
    if (s_answer) return s_answer->c_str();
    static std::string answer;
    s_answer = &answer;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path base;
    // APPIMAGE names the image file itself, so this looks beside it and not in the mounted program
    // directory.
    if (const char* app = std::getenv("APPIMAGE"); app && *app) base = fs::absolute(app, ec).parent_path();
    if (base.empty() && argv0 && *argv0) base = fs::absolute(argv0, ec).parent_path();
    if (base.empty()) {
        if (char* b = SDL_GetBasePath()) {
            base = b;
            SDL_free(b);
        }
    }
    if (base.empty()) base = ".";
    // The first regular file wins; the error_code overload makes an unreadable path count as
    // absent without throwing.
    for (const fs::path& c : {base / "assets" / "quenvar.png", base / "quenvar.png", base / ".." / "assets" / "quenvar.png"})
        if (fs::is_regular_file(c, ec)) {
            answer = c.string();
            break;
        }
    return s_answer->c_str();
}

// The icon is optional: on any failure the function returns quietly and the window keeps the icon
// it had.
void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
    if (!window) return;
    const char* path = psx_window_icon_path(argv0);
    if (!path || !*path) return;
    FILE* f = std::fopen(path, "rb");
    if (!f) return;
    std::vector<uint8_t> bytes;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long n = std::ftell(f);
        if (n > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
            bytes.resize((size_t)n);
            if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        }
    }
    std::fclose(f);
    if (bytes.empty()) return;
    int w = 0, h = 0, n = 0;
    // Asking for 4 channels gives RGBA whatever the file holds, which matches the 32-bit surface
    // and its row length of w * 4.
    uint8_t* px = stbi_load_from_memory(bytes.data(), (int)bytes.size(), &w, &h, &n, 4);
    if (!px) return;
    // The surface borrows px without copying it, so the pixels may be freed only after the
    // surface.
    if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888)) {
        SDL_SetWindowIcon(window, s);
        SDL_FreeSurface(s);
    }
    stbi_image_free(px);
}

const char* psx_ir_label_for(int lines) {
    for (const auto& p : k_psx_ir_presets)
        if (p.value == lines) return p.label;
    return nullptr;
}

// Reads a factor such as "1.5x" into thousandths, here 1500. Digits after the third decimal are
// dropped, so "1.2345" gives 1234. Trailing text or a result outside 1000..4000 returns 0, which
// therefore means invalid.
int psx_ss_parse_milli(const char* text) {
    if (!text || *text < '0' || *text > '9') return 0;
    const char* p = text;
    int whole = 0;
    while (*p >= '0' && *p <= '9') {
        whole = whole * 10 + (*p - '0');
        // Stopping here keeps a long run of digits from overflowing the int.
        if (whole > 100) return 0;
        ++p;
    }
    int frac = 0;
    if (*p == '.') {
        ++p;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            if (digits < 3) frac = frac * 10 + (*p - '0'), ++digits;
            ++p;
        }
        while (digits < 3) frac *= 10, ++digits;
    }
    if (*p == 'x' || *p == 'X') ++p;
    if (*p) return 0;
    const int v = whole * 1000 + frac;
    return v >= SS_MILLI_MIN && v <= SS_MILLI_MAX ? v : 0;
}

// Returns the smallest whole scale that covers the wanted lines, within 1..max_scale. Lines of -1
// mean the display's height. For 1080 lines, reference 240 and 1500 thousandths, the target is
// 1620 and 1620 / 240 rounds up to 7.
int psx_resolve_internal_scale_ss(int lines, int ref_lines, int display_px, int max_scale, int ss_milli) {
    const int R = ref_lines <= 0 ? 240 : ref_lines;
    const int S = std::clamp(ss_milli, (int)SS_MILLI_MIN, (int)SS_MILLI_MAX);
    long long target;
    // Values of 1000 or less mean no supersampling, and larger ones are capped by S. Line counts
    // of 0 or 1 pass through unscaled and end at scale 1.
    if (ss_milli > 1000) {
        if (lines == -1) target = display_px <= 0 ? display_px : ceil_div((long long)display_px * S, 1000);
        else if (lines >= 2) target = (long long)lines * S > 34560000LL ? 34560 : ceil_div((long long)lines * S, 1000);
        else target = lines;
    } else {
        target = lines == -1 ? display_px : lines;
    }
    int scale = 1;
    if (target >= 2 && target > R) scale = ceil_div(target, R);
    // The lower limit is applied last, so even a max_scale below 1 yields 1.
    scale = std::min(scale, max_scale);
    return std::max(scale, 1);
}

void apply_internal_resolution(int display_px) {
    // The environment's value has priority. When neither is set, g_video_scale keeps its value.
    int L = g_video_internal_res_env ? g_video_internal_res_env : g_video_internal_res;
    if (!L) return;
    g_video_scale = psx_resolve_internal_scale_ss(L, g_video_ref_lines, display_px, g_video_renderer == 1 ? 32 : 4,
                                                  g_video_ss_milli);
}

// A negative setting cast to unsigned becomes large and so also falls back to 0.
int psx_texture_filter_from_ui(unsigned index) { return index < 4 ? (int)index : 0; }

// Sources are tried in falling priority and the first that answers decides. The optional reason
// receives a string literal, which the caller must not free.
int psx_game_mode_detect(const PsxGameModeInputs* in, const char** reason) {
    auto say = [&](const char* r, int v) {
        if (reason) *reason = r;
        return v;
    };
    if (!in) return say("no environment", 0);
    if (in->command_line == 0 || in->command_line == 1)
        return say(in->command_line ? "--game-mode" : "--no-game-mode", in->command_line);
    // Any non-empty text other than exactly "0" switches the mode on, and the desktop checks are
    // then skipped.
    if (in->psx_game_mode && *in->psx_game_mode)
        return say("PSX_GAME_MODE", std::strcmp(in->psx_game_mode, "0") != 0 ? 1 : 0);
    if ((in->xdg_current_desktop && std::strstr(in->xdg_current_desktop, "gamescope")) ||
        (in->gamescope_wayland_display && *in->gamescope_wayland_display))
        return say("gamescope session", 1);
    if (in->steam_gamepad_ui && std::strcmp(in->steam_gamepad_ui, "1") == 0) return say("Steam gamepad session", 1);
    return say("desktop", 0);
}

void psx_video_current(PsxHostVideoSettings* out) {
    if (!out) return;
    PsxHostVideoSettings v{};
    // Takes the mode the window really reached, which differs from g_fullscreen after a refused
    // switch.
    v.fullscreen = s_window_fullscreen.mode;
    v.texture_filter = g_video_texfilter;
    v.fmv_filter = g_video_fmv_filter;
    v.scanlines = g_video_scanlines ? 1 : 0;
    // Rounding to the nearest percent undoes the division by 100, so a stored 0.29 reads as 29 and
    // not as a change.
    v.scanline_strength = (int32_t)(g_video_scanline_strength * 100.0f + 0.5f);
    v.antialiasing = g_video_aa ? 1 : 0;
    v.dynamic_resolution = g_video_dynres ? 1 : 0;
    v.frame_generation = g_frame_generation ? 1 : 0;
    v.renderer = g_video_renderer;
    v.internal_resolution = g_video_internal_res;
    v.scale = g_video_scale;
    v.render_thread = g_render_thread ? 1 : 0;
    v.present_thread = g_present_thread ? 1 : 0;
    *out = v;
    if (!g_video_boot_valid) {
        g_video_boot = v;
        g_video_boot_valid = true;
    }
}

// A strength outside 0..1 is ignored and the previous one kept, while on or off still applies.
// Returns the renderer's answer, or 0 where its function is not linked in.
int psx_video_set_scanlines(int on, float strength) {
    g_video_scanlines = on != 0;
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    return gl_renderer_set_scanlines ? gl_renderer_set_scanlines(on != 0, g_video_scanline_strength) : 0;
}

int psx_video_get_scanlines(float* strength_out) {
    if (strength_out) *strength_out = g_video_scanline_strength;
    return g_video_scanlines ? 1 : 0;
}

// Compares by cross-multiplying: 16:9 gives 48 >= 36 and is used, 5:4 gives 15 >= 16 and falls
// back to 4:3.
void present_window_aspect(int num, int den, int adaptive, int* aspect_w, int* aspect_h) {
    // A fixed aspect of 4:3 or wider shapes the window; an adaptive view follows the window instead.
    const bool fixed = !adaptive && num > 0 && den > 0 && 3LL * num >= 4LL * den;
    *aspect_w = fixed ? num : 4;
    *aspect_h = fixed ? den : 3;
}

SDL_Window* present_create_window(const char* title, int width, bool opengl, const char* argv0) {
    int w = width, h = 0, aw = 4, ah = 3;
    present_window_aspect(g_video_aspect_num, g_video_aspect_den, g_ws_adaptive_view, &aw, &ah);
    clamp_window_aspect(&w, &h, aw, ah);
    uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= g_hidden_window ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (opengl) {
        configure_core_gl_context_attributes();
        flags |= SDL_WINDOW_OPENGL;
    }
    SDL_Window* win = SDL_CreateWindow(title ? title : "Quenvar", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!win) return nullptr;
    sdl_window = win;
    psx_apply_window_icon(win, argv0);
    // A new window must not inherit the geometry saved from an earlier one. If fullscreen is then
    // refused, the window is still returned.
    s_window_fullscreen = PsxWindowFullscreen{0, 0, 0, 0, 0, 0, 1, 1, 1};
    if (g_fullscreen && psx_window_fullscreen_set(win, &s_window_fullscreen, g_fullscreen) != 0)
        std::fprintf(stderr, "quenvar: fullscreen mode %d refused: %s\n", g_fullscreen, SDL_GetError());
    return win;
}

bool present_create_software_renderer(void) {
    if (!sdl_window) return false;
    refresh_host_display_cadence(1, 1);
    if (!sdl_renderer) {
        sdl_renderer = psx_sdl_create_renderer(sdl_window, present_effective_swap_interval() ? 3 : 1, 0);
        // Second attempt, leaving the choice of driver to SDL.
        if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
    }
    if (!sdl_renderer) {
        std::fprintf(stderr, "quenvar: SDL_CreateRenderer failed: %s\n", SDL_GetError());
        return false;
    }
    // The logical picture is 480 lines times the scale: at 4:3 and scale 2 it is 1280x960.
    const int s = std::max(1, (int)g_video_scale);
    g_logical_w = g_video_aspect_num * s * 480 / std::max(1, (int)g_video_aspect_den);
    sdlc::set_logical_presentation(sdl_renderer, g_logical_w, s * 480);
    sdlc::set_render_vsync(sdl_renderer, present_effective_swap_interval() != 0);
    latency_ring_set_backend("software");
    latency_ring_set_present_mode(present_effective_swap_interval());
    // On failure here the renderer stays in sdl_renderer until present_destroy_window releases it.
    if (!ensure_sw_sdl_present()) return false;
    log_present_cadence();
    return true;
}

void present_apply_display_aspect(int reshape_window) {
    const int num = g_video_aspect_num, den = g_video_aspect_den > 0 ? g_video_aspect_den : 3;
    if (gl_renderer_set_display_aspect) gl_renderer_set_display_aspect(num, den);
    if (sdl_renderer) {
        const int scale = g_video_scale > 0 ? g_video_scale : 1;
        g_logical_w = num * scale * 480 / den;
        sdlc::set_logical_presentation(sdl_renderer, g_logical_w, scale * 480);
    }
    // A plain window takes the new shape at its height; full screen and maximised windows stay.
    if (reshape_window && sdl_window && !(SDL_GetWindowFlags(sdl_window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED))) {
        // The height stays and the width follows: 960 lines at 16:9 give 1706. WINDOW_MIN_WIDTH
        // can leave a low window wider than its aspect.
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl_window, &w, &h);
        if (h > 0) SDL_SetWindowSize(sdl_window, std::max(h * num / den, (int)WINDOW_MIN_WIDTH), h);
    }
    g_ws_projection_mode = -1;
    if (refresh_widescreen_projection) refresh_widescreen_projection();
}

// Goes from dependent to owner, texture, renderer, window, because SDL frees a renderer's textures
// along with it. Clearing each pointer makes a second call harmless.
void present_destroy_window(void) {
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    sdl_texture = nullptr;
    sdl_texture_width = sdl_texture_height = 0;
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    sdl_renderer = nullptr;
    std::free(sdl_pixel_buf);
    sdl_pixel_buf = nullptr;
    sdl_pixel_buf_capacity = 0;
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
}

}  // extern "C"
