/*
 * C entry points that let debug tools and mods steer the host and read its state: the debug
 * server's start, display aspect, window size, synthetic input and status reports. Input is not
 * applied here but queued as SDL events, so it takes effect when the host next handles its event
 * queue. The requests that return a value answer 1 when accepted and 0 when refused, while the
 * reports write into storage the caller owns. They share the host's window, which may not exist
 * yet, and the global video settings.
 */
#include "host/session/parts/debug_endpoints.h"

#include <SDL.h>

#include <climits>
#include <cstdio>

#include "core/hooks/netplay_hooks.h"
#include "debug/server/debug_server.h"
#include "host/host_services.h"
#include "host/present/presenter_neighbours.h"
#include "host/present/video_state.h"
#include "host/present/window.h"
#include "host/quality/dynres_neighbours.h"
#include "host/session/parts/menu_host.h"
#include "host/sdl_compat.h"
#include "mod_system/mod_display.h"

namespace {

// Bounds for width and height alike, both inclusive.
constexpr int kWindowMin = 64, kWindowMax = 16384;

// Without a window the events carry id 0, which belongs to no SDL window.
uint32_t window_id() { return sdl_window ? SDL_GetWindowID(sdl_window) : 0; }

bool push(SDL_Event& e) {
    e.common.timestamp = SDL_GetTicks();
    // SDL answers 1 only for a queued event; 0 means that an event filter dropped it and a
    // negative value is an error, so both count as failure.
    return SDL_PushEvent(&e) == 1;
}

}  // namespace

extern "C" {

// A port outside 1 to 65535 leaves the server off without a message.
void psx_session_start_debug_server(int port) {
    if (port < 1 || port > 65535) return;
    debug_server_init(port);
}

int psx_debug_display_aspect(unsigned num, unsigned den, int adaptive) {
    if (adaptive) return psx_mod_set_adaptive_display_aspect(num, den);
    // Shapes narrower than 4:3 are refused by cross-multiplying: 4:3 gives 12 < 12 and passes, 5:4
    // gives 15 < 16 and fails. The range tests come first and keep the products small, so the
    // unsigned arithmetic cannot wrap.
    if (num < 1 || num > 99 || den < 1 || den > 99 || num * 3 < den * 4) {
        std::fprintf(stderr, "quenvar: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_aspect_num = static_cast<int32_t>(num);
    g_video_aspect_den = static_cast<int32_t>(den);
    // A fixed aspect ends the adaptive view. The ratio and this flag are set before the presenter
    // is told to apply them.
    g_ws_adaptive_view = 0;
    std::printf("quenvar: mod selected fixed display aspect %u:%u\n", num, den);
    present_apply_display_aspect(0);
    return 1;
}

int psx_debug_window_size(int width, int height) {
    if (!sdl_window || width < kWindowMin || width > kWindowMax || height < kWindowMin || height > kWindowMax) return 0;
    // SDL gives no result for this call, so 1 means that the size was requested, not that the
    // window manager granted it.
    SDL_SetWindowSize(sdl_window, width, height);
    return 1;
}

int psx_debug_toggle_key(char, char* state, int size) {
    if (state && size > 0) std::snprintf(state, static_cast<size_t>(size), "unavailable (debug tools not built)");
    return 0;
}

// The name is SDL's scancode name, such as "Left Shift"; null or an unknown name answers 0. One
// call sends one edge, so a key pressed with down set stays held until a second call releases it.
int psx_debug_push_host_key(const char* name, int down) {
    const SDL_Scancode code = SDL_GetScancodeFromName(name ? name : "");
    if (code == SDL_SCANCODE_UNKNOWN) return 0;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    return push(e) ? 1 : 0;
}

int psx_debug_push_host_mouse(int wheel, float x, float y) {
    // A coordinate past the int range (or not a number) is clamped, never converted out of range.
    auto to_int = [](float v) {
        // NaN is the one value unequal to itself and becomes 0. The upper bound is 2^31 because
        // float cannot hold INT_MAX exactly. So 12.9 gives 12 and 3e9 gives INT_MAX.
        return v != v ? 0 : v <= -2147483648.0f ? INT_MIN : v >= 2147483648.0f ? INT_MAX : static_cast<int>(v);
    };
    const int ix = to_int(x), iy = to_int(y);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = window_id();
    motion.motion.x = ix;
    motion.motion.y = iy;
    // The motion goes first so that the pointer is already in place when the wheel or click event
    // is handled.
    if (!push(motion)) return 0;
    // A non-zero wheel replaces the click: -1 queues a motion and one wheel step, 0 a motion and a
    // left click.
    if (wheel != 0) {
        SDL_Event w{};
        w.type = SDL_MOUSEWHEEL;
        w.wheel.windowID = window_id();
        w.wheel.y = wheel;
        w.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        return push(w) ? 1 : 0;
    }
    // Press and release are both sent, so the button is not left held. On a 0 answer the events
    // before the failed one are already queued.
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event b{};
        b.type = type;
        b.button.windowID = window_id();
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = ix;
        b.button.y = iy;
        if (!push(b)) return 0;
    }
    return 1;
}

// Writes the members without enclosing braces, so the caller must supply them. The answer is
// snprintf's full length: a value of size or more means that the text was cut.
int psx_debug_menu_host_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    PsxHostVideoSettings video{};
    psx_video_current(&video);
    PsxMenuHostState menu{};
    psx_menu_host_state(&menu);
    const PsxMenuProvider* registered = psx_menu_provider();
    // The attached menu's name wins over a provider that is merely registered; with neither, the
    // name is empty.
    const char* provider = menu.attached ? menu.provider : registered && registered->name ? registered->name : "";
    return std::snprintf(buffer, static_cast<size_t>(size),
                         "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":0,\"open\":%d,\"paused\":%d,\"pause_depth\":%d,"
                         "\"ui_capture\":%d,\"netplay\":%d,\"texture_filter\":%d,\"fmv_filter\":%d,\"present_linear\":%d,"
                         "\"fullscreen\":%d,\"render_thread\":%d,\"frame_generation\":%d,\"disc_count\":%d,\"disc_mounted\":%d",
                         provider, menu.attached, menu.open, menu.paused, psx_host_pause_depth(),
                         psx_host_ui_capture_active(), psx_netplay_active(), video.texture_filter, video.fmv_filter,
                         video.antialiasing, video.fullscreen, video.render_thread, video.frame_generation,
                         menu.disc_count, menu.disc_mounted);
}

void psx_video_resolution_info(int* internal_resolution, int* reference_lines, int* requested_scale, int* hidpi_window,
                               int* window_w, int* window_h, int* drawable_w, int* drawable_h) {
    const int mod_request = psx_mod_internal_resolution_request ? psx_mod_internal_resolution_request() : 0;
    // Zero means not set, and the order is environment, mod, setting: with 0, 480 and 240 the
    // answer is 480. The mod hook is tested for null first because it may be absent.
    const int lines = g_video_internal_res_env ? g_video_internal_res_env : mod_request ? mod_request : g_video_internal_res;
    int pw = 0, ph = 0, dw = 0, dh = 0, hidpi = 0;
    if (sdl_window) {
        // Window units and pixels differ on a high-DPI display, where a 1280x720 window can have a
        // 2560x1440 drawable. Without a window all these values stay 0.
        SDL_GetWindowSize(sdl_window, &pw, &ph);
        SDL_GetWindowSizeInPixels(sdl_window, &dw, &dh);
        hidpi = (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_ALLOW_HIGHDPI) ? 1 : 0;
    }
    // Each pointer may be null, so a caller can ask for just the values it needs.
    if (internal_resolution) *internal_resolution = lines;
    if (reference_lines) *reference_lines = g_video_ref_lines > 0 ? g_video_ref_lines : 240;
    if (requested_scale) *requested_scale = g_video_scale;
    if (hidpi_window) *hidpi_window = hidpi;
    if (window_w) *window_w = pw;
    if (window_h) *window_h = ph;
    if (drawable_w) *drawable_w = dw;
    if (drawable_h) *drawable_h = dh;
}

}  // extern "C"
