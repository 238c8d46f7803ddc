/*
 * Opens the launcher's window with an OpenGL 3.3 core context, fits it to the screen in two passes
 * and tears it down again. The first pass shrinks the requested size before a window exists; the
 * second runs once the window's own display, borders and scale can be queried, then resizes and
 * moves it. Metrics are read again after each of these resizes, because layout size and window
 * factor derive from the current window and drawable sizes. State lives in the caller's
 * LauncherPlatform, apart from one file-wide flag that decides whether SDL as a whole is shut
 * down.
 */
#include "launcher/platform/launcher_platform.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/platform/launcher_texture.h"

namespace {

// Starts at 1, so SDL goes down with the launcher unless the setter is called first. A host that
// keeps using SDL afterwards has to clear it before opening, since late failures in opening
// consult it too.
uint8_t s_quit_sdl = 1;

void shut_sdl_if_asked() {
    if (s_quit_sdl == 1) SDL_Quit();
}

}  // namespace

extern "C" {

// Only exactly 1 keeps the shutdown on; 2 or -1 turns it off.
void launcher_platform_set_quit_sdl(int quit_sdl) { s_quit_sdl = quit_sdl == 1 ? 1 : 0; }

int launcher_platform_forced_bounds(LauncherBounds* out) {
    const char* v = std::getenv("VKT_FORCE_USABLE_BOUNDS");
    int w = 0, h = 0;
    char tail = 0;
    // The trailing %c catches leftover text: "1280x720" converts two items and passes, "1280x720p"
    // converts three and is refused. On refusal out is not written.
    if (!v || !v[0] || std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0) return 0;
    *out = LauncherBounds{0, 0, w, h};
    return 1;
}

// Scales the request down, keeping its shape, until it leaves 64 units free each way; a request
// that already fits comes back unchanged. With 1280x720 on 900x700 the area is 836x636, the scale
// 0.653 and the result 836x470; the height is then raised to 600, giving up the shape for a usable
// page.
void launcher_platform_fit_request(int width, int height, const LauncherBounds* b, int* out_w, int* out_h) {
    *out_w = width;
    *out_h = height;
    if (!b || width <= 0 || height <= 0 || b->w < 65 || b->h < 65) return;
    const int aw = b->w - 64, ah = b->h - 64;
    if (width <= aw && height <= ah) return;
    const float sw = float(aw) / float(width), sh = float(ah) / float(height);
    const float s = sw < sh ? sw : sh;
    if (!(s > 0 && s < 1)) return;
    int w = int(float(width) * s), h = int(float(height) * s);
    // The limits 884 and 664 are the minimum sizes plus the 64-unit margin, so a raised side still
    // lies within aw and ah.
    if (w < 820 && b->w >= 884) w = 820;
    if (h < 600 && b->h >= 664) h = 600;
    if (w > aw) w = aw;
    if (h > ah) h = ah;
    if (w <= 0 || h <= 0) return;
    *out_w = w;
    *out_h = h;
}

// Centres the window with its borders inside the bounds. A 1280x720 target on 1920x1040 at the
// origin, with a 30-unit top border and factor 1, has 1888x978 of room, so it fits and lands at
// 320,175. A target that does not fit is cut to the room on each side that exceeds it.
int launcher_platform_place(int target_w, int target_h, const LauncherBounds* b, int top, int left, int bottom, int right,
                            float factor, LauncherBounds* out) {
    const int margin = 2 * int(16 * factor);
    const int room_w = b->w - margin - left - right;
    const int room_h = b->h - margin - top - bottom;
    // When borders and margin leave no room at all, the target passes as fitting, because cutting
    // it to the room would give a zero or negative size.
    const bool fits = room_w <= 0 || room_h <= 0 || (target_w <= room_w && target_h <= room_h);
    const int w = fits ? target_w : (target_w < room_w ? target_w : room_w);
    const int h = fits ? target_h : (target_h < room_h ? target_h : room_h);
    // Negative free space counts as zero below, so an oversized window starts at the top-left of
    // the bounds instead of before it.
    const int free_w = (b->w - left - w - right) / 2;
    const int free_h = (b->h - top - h - bottom) / 2;
    *out = LauncherBounds{b->x + left + (free_w > 0 ? free_w : 0), b->y + top + (free_h > 0 ? free_h : 0), w, h};
    return fits ? 0 : 1;
}

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
    if (!p) return 0;
    // Drops whatever p held, so a platform that is still open must be closed first or its window
    // and context handles are lost.
    std::memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("tui:platform_open:begin");
    SDL_SetMainReady();
    // Set before the subsystems start, so that it is in force when controllers are first scanned.
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    // Read before the init call, so the no-display exit below shuts video down only if it was not
    // already running.
    const bool video_was_up = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    // Without a display SDL falls back to a driver whose windows nobody sees: a launcher there
    // would wait for a player forever. Only an explicit SDL_VIDEODRIVER asks for one.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && std::strcmp(asked, driver) == 0)) {
        std::fprintf(stderr, "[launcher] no display (SDL video driver \"%s\")\n", driver);
        if (!video_was_up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    // SDL applies these attributes when it creates the window and context, so they have to come
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (std::getenv("VKT_SCRIPT") && std::getenv("VKT_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;

    int cw = width, ch = height;
    // No window exists yet, so display 0 stands in for the one it will open on; forced bounds take
    // precedence. A request that is not positive skips both sizing passes.
    if (width > 0 && height > 0) {
        LauncherBounds b{};
        SDL_Rect r;
        if (launcher_platform_forced_bounds(&b) ||
            (SDL_GetNumVideoDisplays() > 0 && SDL_GetDisplayUsableBounds(0, &r) == 0 && (b = {r.x, r.y, r.w, r.h}, true)))
            launcher_platform_fit_request(width, height, &b, &cw, &ch);
    }
    p->created_width = cw;
    p->created_height = ch;
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cw, ch, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        shut_sdl_if_asked();
        return 0;
    }
    // From here a failure must destroy the window as well, and clears the pointer so that a later
    // close does not destroy it twice.
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        shut_sdl_if_asked();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    launcher_platform_refresh_metrics(p);

    if (width > 0 && height > 0) {
        const float f = p->window_factor > 0 ? p->window_factor : 1.0f;
        // The request is in layout units; the factor turns it into window units, so 800 at factor
        // 1.5 becomes 1200.
        const int tw = int(float(width) * f), th = int(float(height) * f);
        LauncherBounds b{};
        SDL_Rect r;
        bool have = launcher_platform_forced_bounds(&b) != 0;
        if (!have) {
            const int d = SDL_GetWindowDisplayIndex(p->window);
            have = d >= 0 && SDL_GetDisplayUsableBounds(d, &r) == 0 && r.w > 0 && r.h > 0;
            if (have) b = {r.x, r.y, r.w, r.h};
        }
        // Without usable bounds only the scale can be applied, and at factor 1 the created size
        // already stands.
        if (!have) {
            if (f != 1.0f) {
                SDL_SetWindowSize(p->window, tw, th);
                SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
                launcher_platform_refresh_metrics(p);
            }
        } else {
            int top = 0, left = 0, bottom = 0, right = 0;
            if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
            LauncherBounds placed;
            const int maximise = launcher_platform_place(tw, th, &b, top, left, bottom, right, f, &placed);
            SDL_SetWindowSize(p->window, placed.w, placed.h);
            SDL_SetWindowPosition(p->window, placed.x, placed.y);
            p->placed_x = placed.x;
            p->placed_y = placed.y;
            p->placed_width = placed.w;
            p->placed_height = placed.h;
            if (maximise) {
                SDL_MaximizeWindow(p->window);
                p->maximized = 1;
            }
            launcher_platform_refresh_metrics(p);
        }
    }
    launcher_boot_timing_mark("tui:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GL_GetDrawableSize(p->window, &pw, &ph);
    p->pixel_width = pw;
    p->pixel_height = ph;
    float scale = 1.0f;
    const char* forced = std::getenv("VKT_FORCE_SCALE");
    if (forced && forced[0]) {
        char* end = nullptr;
        const float v = std::strtof(forced, &end);
        // Values outside the range, or text with no leading number, leave the scale at 1.
        if (end != forced && v > 1.0f && v <= 4.0f) scale = v;
    }
    p->logical_width = w;
    p->logical_height = h;
    p->display_scale = scale;
    p->window_factor = 1.0f;
    // The scale is divided out here only when drawable and window widths match, meaning the system
    // does no scaling of its own. A 1920x1080 window at 1.5 then gets a 1280x720 layout and a
    // factor of 1.5; otherwise the layout keeps the window's size.
    if (scale > 1.0f && w > 0 && pw == w) {
        p->logical_width = int(float(pw) / scale);
        p->logical_height = int(float(ph) / scale);
        if (p->logical_width >= 1) p->window_factor = float(w) / float(p->logical_width);
    }
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window || !path || !path[0]) return;
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return;
    // The surface borrows px instead of copying it, so the pixels may be freed only after the
    // surface.
    if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    launcher_image_free(px);
}

void launcher_platform_present(LauncherPlatform* p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

// The context goes before the window it was made for. Cleared pointers let a second call skip
// both, though the SDL shutdown is still reached if asked for.
void launcher_platform_close(LauncherPlatform* p) {
    if (!p) return;
    if (p->gl_context) {
        SDL_GL_DeleteContext(p->gl_context);
        p->gl_context = nullptr;
    }
    if (p->window) {
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
    }
    shut_sdl_if_asked();
}

}  // extern "C"
