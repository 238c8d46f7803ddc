/*
 * Draws the rewind panel and runs the loop that keeps the game paused while it is open. Each pass
 * of the loop serves host events, turns pad and keyboard state into held flags for
 * psx_rewind_nav_held, and presents a frame. Presenting advances the slide, and the overlay query
 * redraws the cached panel image only when the browser state has been marked dirty. Selection and
 * open state live in the rewind module; this side keeps just the image and its valid flag.
 */
#include "savestate/rewind/browser.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <vector>

#include "savestate/overlay_draw.h"
#include "savestate/pause_loop.h"
#include "savestate/rewind/rewind.h"
#include "savestate/savestate_host_hooks.h"
#include "savestate/savestate_neighbours.h"

using namespace savestate_detail;

namespace {

constexpr uint32_t kBackground = 0xE0101218u, kGold = 0xFFFFD24Du, kLabel = 0xFFE2E5EBu;
constexpr int kStickThreshold = 16000;

std::vector<uint32_t> s_panel;  // allocated when first shown
bool s_panel_valid = false;

void draw_strip(Canvas& c) {
    const int count = int(psx_rewind_snap_count());
    const int s = psx_rewind_selected();
    for (int d = 0; d < count; ++d) {
        const bool sel = d == s;
        const int w = sel ? 120 : 96, h = sel ? 90 : 72, y = sel ? 20 : 28;
        // The selected thumbnail fills 260 to 380, centred on the 640-pixel panel. Its neighbours
        // start at 154 and 390, which leaves a gap of 10 on both sides; the two offsets make up
        // for the larger middle picture.
        const int x = (d - s) * 106 + (d <= s ? 260 : 284);
        // Skips thumbnails wholly off the panel, which saves scaling them in a long strip.
        if (x > REWIND_PANEL_W - 1 || x + w < 0) continue;
        const int frame = sel ? 3 : 1;
        // Frames grow outwards, so they do not cover the picture.
        for (int i = 1; i <= frame; ++i) c.stroke_rect(x - i, y - i, w + 2 * i, h + 2 * i, sel ? kGold : 0xFF3A3A3Au);
        c.draw_thumbnail(x, y, w, h, rewind_thumb_at(d));
    }
}

void redraw_panel() {
    s_panel.resize(size_t(REWIND_PANEL_W) * REWIND_PANEL_H);
    Canvas c{s_panel.data(), REWIND_PANEL_W, REWIND_PANEL_H};
    c.fill_rect(0, 0, REWIND_PANEL_W, REWIND_PANEL_H, kBackground);
    draw_strip(c);
    c.draw_text(12, 8, "REWIND", kGold);
    char text[64];
    const uint32_t count = psx_rewind_snap_count();
    if (count) {
        const int s = psx_rewind_selected();
        std::snprintf(text, sizeof text, "%d / %u   F%u", s + 1, count, psx_rewind_tick_at(s));
        c.draw_text(120, 8, text, 0xFFE8E8E8u);
    } else {
        c.draw_text(120, 8, "NO SNAPSHOTS YET", 0xFF888888u);
    }
    static const struct {
        int x;
        char glyph;
        const char* label;
    } kHints[] = {{12, '+', "SEEK"}, {116, 'x', "LOAD"}, {216, 'o', "CLOSE"}};
    for (const auto& h : kHints) {
        c.draw_button(h.x, 156, h.glyph, kBackground);
        c.draw_text(h.x + 24, 159, h.label, kLabel);
    }
    char key[32];
    const char* label = host_keymap_label(SAVESTATE_KEY_REWIND, key, sizeof key);
    // F8 stands in when the key map gives no label.
    std::snprintf(text, sizeof text, "%s MENU", label && label[0] ? label : "F8");
    c.draw_text(512, 159, text, 0xFFAAAAAAu);
    s_panel_valid = true;
}

}  // namespace

namespace savestate_detail {

bool rewind_loop_step(uint32_t now_ms) {
    SDL_Event ev;
    // The open state is tested before each poll because a toggle can close the browser partway
    // through; the remaining events then stay queued for the game's own loop.
    while (psx_rewind_is_open() && SDL_PollEvent(&ev)) {
        if (pause_loop_common_event(ev)) continue;
        if (ev.type == SDL_KEYDOWN && !ev.key.repeat &&
            host_keymap_match_event(SAVESTATE_KEY_REWIND, ev.key.keysym.sym, ev.key.keysym.scancode, ev.key.keysym.mod))
            psx_rewind_toggle();
    }
    if (psx_rewind_is_open()) rewind_poll_nav(now_ms);
    return psx_rewind_is_open() != 0;
}

}  // namespace savestate_detail

extern "C" {

bool psx_rewind_overlay_image(const uint32_t** out_pixels, int* out_width, int* out_height) {
    // Taking the flag clears it, so the change is kept in s_panel_valid. A change made while the
    // panel is hidden is thus still drawn when it next shows.
    if (rewind_take_panel_dirty()) s_panel_valid = false;
    const bool show = psx_rewind_slide() > 0.01f;
    if (show && !s_panel_valid) redraw_panel();
    // The pointer refers to s_panel and holds only until the next redraw.
    if (out_pixels) *out_pixels = show ? s_panel.data() : nullptr;
    if (out_width) *out_width = show ? REWIND_PANEL_W : 0;
    if (out_height) *out_height = show ? REWIND_PANEL_H : 0;
    return show;
}

void rewind_poll_nav(uint32_t now_ms) {
    SDL_GameController* pad = player1_gamepad();
    const uint16_t word = host_player1_pad_word(pad);
    // The pad word is active low: a 0 bit means the button is held.
    auto pressed = [word](int bit) { return (word & (1u << bit)) == 0; };
    const uint8_t* keys = QuenvarV4::input_keyboard_state();
    auto key = [keys](SDL_Scancode sc) { return keys && keys[sc] != 0; };
    bool left = pressed(7) || key(SDL_SCANCODE_LEFT);
    bool right = pressed(5) || key(SDL_SCANCODE_RIGHT);
    bool accept = pressed(14) || key(SDL_SCANCODE_RETURN) || key(SDL_SCANCODE_SPACE);
    bool cancel = pressed(0) || pressed(2) || pressed(13) || key(SDL_SCANCODE_ESCAPE) || key(SDL_SCANCODE_BACKSPACE);
    // The controller is also read directly, in addition to the pad word. The stick counts as left
    // or right only beyond 16000 either way.
    if (pad) {
        auto down = [pad](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(pad, b) != 0; };
        const int x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
        left = left || down(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || x < -kStickThreshold;
        right = right || down(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || x > kStickThreshold;
        accept = accept || down(SDL_CONTROLLER_BUTTON_A);
        cancel = cancel || down(SDL_CONTROLLER_BUTTON_B) || down(SDL_CONTROLLER_BUTTON_BACK) ||
                 down(SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    }
    psx_rewind_nav_held(left, right, accept, cancel, now_ms);
}

void rewind_pause_present(void) {
    // The slide moves first, so the frame presented below shows its new position.
    psx_rewind_present_tick(SDL_GetTicks());
    if (g_gl_active && gl_renderer_present_hold_last) {
        if (gl_renderer_set_interpolation_suspended) gl_renderer_set_interpolation_suspended(1);
        // If the last frame cannot be held, a blank one is presented instead, where the renderer
        // offers it.
        if (!gl_renderer_present_hold_last() && gl_renderer_present_blank) gl_renderer_present_blank();
        return;
    }
    present_sdl_held();
}

void rewind_host_pause_loop(void) {
    pause_loop_enter();
    while (psx_rewind_is_open() && !psx_stop_requested()) {
        // Without a window there are no host events to serve and nothing to present, so only
        // navigation is polled.
        if (g_headless) {
            rewind_poll_nav(SDL_GetTicks());
            SDL_Delay(1);
            continue;
        }
        if (!rewind_loop_step(SDL_GetTicks())) break;
        pause_loop_present();
        SDL_Delay(8);
    }
    // Reached on every way out of the loop, including a stop request with the browser still open.
    pause_loop_leave();
}

}  // extern "C"
