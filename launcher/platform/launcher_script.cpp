/*
 * Splits VKT_SCRIPT into commands once, then performs at most one per step by changing the model,
 * resizing the window, queueing synthetic SDL events or saving a screenshot. Initialisation has to
 * come before stepping. The command index and wait counter are file-wide and shared by the steps
 * with and without a model, so a script carries on from one to the other. Queued input takes
 * effect only when the event loop next reads it.
 */
#include "launcher/platform/launcher_script.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/present/png_writer.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_platform.h"

namespace {

bool g_active = false;
// The entries of g_cmds point into this buffer, so it must stay unchanged while a script runs.
char g_script[LAUNCHER_SCRIPT_BYTES];
const char* g_cmds[LAUNCHER_SCRIPT_MAX_COMMANDS];
int g_cmd_count = 0;
int g_cmd_index = 0;
int g_wait_frames = 0;
char s_text[256];

bool starts(const char* cmd, const char* prefix) { return std::strncmp(cmd, prefix, std::strlen(prefix)) == 0; }

Uint32 window_id(LauncherPlatform* p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

// Returns 1 once the script has ended or reached quit. While the model has an action pending
// nothing advances, not even a wait.
int step(LauncherPlatform* p, LauncherModel* m) {
    if (!g_active || (m && m->action)) return 0;
    if (g_wait_frames > 0) {
        --g_wait_frames;
        return 0;
    }
    if (g_cmd_index >= g_cmd_count) return 1;
    const char* cmd = g_cmds[g_cmd_index];
    static const char* const kWithoutModel[] = {"size:", "click:", "key:", "text:", "wait:", "shot:"};
    if (!m) {
        bool allowed = std::strcmp(cmd, "quit") == 0;
        for (const char* k : kWithoutModel) allowed |= starts(cmd, k);
        if (!allowed) return 0;  // waits for a step with a model
    }
    // Moves on only after the check above, so a command held back for lack of a model is tried
    // again on the next step.
    ++g_cmd_index;
    if (starts(cmd, "view:")) {
        static const struct {
            const char* name;
            int view;
        } kViews[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"netplay", 3}, {"assist_tools", 5},
                      {"credits", 6},   {"lobby", 7},    {"netplay_mode", 8}, {"game", 10}, {"about", 11}};
        // A name that is not in the table leaves the view as it was, without a message.
        for (const auto& v : kViews)
            if (std::strcmp(cmd + 5, v.name) == 0) launcher_model_set_view(m, v.view);
    } else if (starts(cmd, "player:")) {
        const int n = std::atoi(cmd + 7);
        m->config_player = n < 0 ? 0 : n > 7 ? 7 : n;
    } else if (starts(cmd, "capbtn:") || starts(cmd, "caphk:")) {
        const bool hotkey = starts(cmd, "caphk:");
        // The function is a weak symbol, so its address is null when no page defines it.
        if (launcher_script_begin_capture) launcher_script_begin_capture(m, hotkey, std::atoi(cmd + (hotkey ? 6 : 7)));
    } else if (starts(cmd, "size:")) {
        int w = 0, h = 0;
        // Both numbers must be positive; the metrics are then refreshed so that drawing and
        // screenshots use the new size.
        if (std::sscanf(cmd + 5, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && p->window) {
            SDL_SetWindowSize(p->window, w, h);
            launcher_platform_refresh_metrics(p);
        }
    } else if (starts(cmd, "click:")) {
        float x, y;
        if (std::sscanf(cmd + 6, "%f,%f", &x, &y) == 2) synth_click(p, x, y);
    } else if (starts(cmd, "key:")) {
        const char* name = cmd + 4;
        if (std::strcmp(name, "escape") == 0) {
            synth_key(p, SDLK_ESCAPE);
        } else {
            const SDL_Keycode k = SDL_GetKeyFromName(name);
            if (k == SDLK_UNKNOWN) std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
            else synth_key(p, k);
        }
    } else if (starts(cmd, "text:")) {
        copy_str(s_text, sizeof s_text, cmd + 5);
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_id(p);
        copy_str(e.text.text, sizeof e.text.text, s_text);
        SDL_PushEvent(&e);
    } else if (starts(cmd, "wait:")) {
        const int n = std::atoi(cmd + 5);
        // The step that reads the command counts as the first frame: "wait:3" stores 2, so the
        // next command runs three steps later. "wait:0" and "wait:1" add no delay.
        g_wait_frames = n > 1 ? n - 1 : 0;
    } else if (starts(cmd, "shot:")) {
        if (p) launcher_capture_png(cmd + 5, p->pixel_width, p->pixel_height);
    } else if (std::strcmp(cmd, "quit") == 0) {
        return 1;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
    return 0;
}

}  // namespace

extern "C" {

void launcher_debug_init(void) {
    // Resetting everything first lets a repeated call start over, and leaves the script inactive
    // when the variable is unset.
    g_active = false;
    g_cmd_count = g_cmd_index = g_wait_frames = 0;
    const char* v = std::getenv("VKT_SCRIPT");
    if (!v || !v[0]) return;
    copy_str(g_script, sizeof g_script, v);
    for (char* c = g_script; c && *c;) {
        char* end = std::strchr(c, ';');
        // Cuts the text in place. Leading spaces and empty pieces are dropped, so "size:800x600;;
        // quit" gives two commands, and those beyond the table's size are ignored. Trailing spaces
        // stay, so "quit " would not match quit.
        if (end) *end = 0;
        while (*c == ' ') ++c;
        if (*c && g_cmd_count < LAUNCHER_SCRIPT_MAX_COMMANDS) g_cmds[g_cmd_count++] = c;
        c = end ? end + 1 : nullptr;
    }
    g_active = g_cmd_count > 0;
    if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

int launcher_debug_active(void) { return g_active; }

int launcher_debug_step(LauncherPlatform* p, LauncherModel* m) {
    const int over = step(p, m);
    // The action set here also makes later steps return 0, so the end is reported once for this
    // model.
    if (over && m) m->action = LAUNCHER_ACTION_QUIT;
    return over;
}

// With no model to carry a quit action, the caller must act on the returned 1 itself.
int launcher_debug_step_pending(LauncherPlatform* p) { return step(p, nullptr); }

// Reads the current framebuffer, so the launcher's context must be current and the frame drawn.
int launcher_capture_png(const char* path, int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    std::vector<unsigned char> px(size_t(w) * size_t(h) * 4);
    // The copy below expects rows of exactly w * 4 bytes, whatever alignment was set earlier.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    // OpenGL returns the bottom row first, so rows are flipped while alpha is dropped: at height
    // 600, output row 0 comes from row 599.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(&rgb[(size_t(y) * w + x) * 3], &px[(size_t(h - 1 - y) * w + x) * 4], 3);
    FILE* f = std::fopen(path, "wb");
    const bool written = f && png_write_rgb(f, rgb.data(), uint32_t(w), uint32_t(h));
    // Closing comes before the test of written, so an opened file is closed even after a failed
    // write. A failed close counts as failure too, since buffered data may reach the disk only
    // then.
    if (f && std::fclose(f) == 0 && written) {
        std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, w, h);
        return 1;
    }
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
    return 0;
}

// Moves the real pointer as well as queueing a motion event, so both polled position and events
// agree before the press. Coordinates are window units and lose their fraction.
void synth_click(LauncherPlatform* p, float x, float y) {
    if (!p || !p->window) return;
    SDL_WarpMouseInWindow(p->window, int(x), int(y));
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id(p);
    e.motion.x = int(x);
    e.motion.y = int(y);
    SDL_PushEvent(&e);
    // Runs twice, press and then release, so both are queued within the same step.
    for (int down = 1; down >= 0; --down) {
        SDL_Event b{};
        b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        b.button.windowID = window_id(p);
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = int(x);
        b.button.y = int(y);
        SDL_PushEvent(&b);
    }
}

void synth_key(LauncherPlatform* p, int key) {
    for (int down = 1; down >= 0; --down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window_id(p);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        // Derived from the current keyboard layout, so handlers that look at scancodes see a
        // matching key.
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SDL_PushEvent(&e);
    }
}

}  // extern "C"
