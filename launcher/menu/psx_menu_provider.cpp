/*
 * Connects the PlayStation runtime's menu hooks to a menu model drawn with ImGui. p_attach builds
 * the model from the host's callbacks and from rows the title supplies, and the cb_ functions then
 * read, change and run those rows. Keys and pad buttons steer the model directly, while mouse
 * input is collected until draw hands it to a private ImGui context. Opening takes a copy of the
 * video settings and pauses the game; closing resumes it and sends any pending restart. Most entry
 * points take tui_psx::lock(), and the model's callbacks run with it held.
 */
#include "launcher/menu/psx_menu_provider.h"

#include "launcher/menu/runtime_ui_imgui.h"
#include "launcher/menu/runtime_ui_standard.h"
#include "launcher/model/launcher_interface.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// `button` is ImGui's index (0 left, 1 right, 2 for the others) and is used directly as an array
// index in draw, so it must stay below 3.
struct MouseButton {
    uint32_t button;
    bool down;
};

// All guarded by tui_psx::lock().
TessorRuntimeUi* g_ui = nullptr;
// The pointer is kept and not copied, so the host's table must live until detach.
const PsxMenuHost* g_host = nullptr;
const TessorLauncherCTitleOps* g_title_cb = nullptr;  // the title's row callbacks; none: no title rows
std::string g_title_name;
// The rows are copied, but the strings they point to still belong to the title. The model is given
// this vector's storage, so it must not grow while that model exists.
std::vector<TessorRuntimeUiItem> g_items;  // the title's extra items
// A working copy, refreshed from the host when the menu opens; a change edits one field and sends
// the whole structure back.
PsxHostVideoSettings g_video{};
int g_pause_in_menu = 1;
// Set when the host accepted a pause from this menu, so closing does not resume a game that it did
// not stop.
int g_paused = 0;
// The restart bits of the last settings change; non-zero makes closing the menu ask for a restart.
uint32_t g_restart = 0;
// The disc picked in the menu, counted from 1. It is not mounted until the insert action runs.
int g_disc = 1;
char g_subtitle[96] = "";
char g_status[160] = "";
char g_notice[48] = "";  // outlives the "Saved" of the change that raised it

// -FLT_MAX stands for no known pointer position.
float g_mouse_x = -FLT_MAX, g_mouse_y = -FLT_MAX;
// Presses and releases in order of arrival, waiting for a frame to take them.
std::vector<MouseButton> g_mouse_buttons;
float g_wheel = 0.0f;
// Window size in the units of SDL's mouse events, needed to scale the pointer to the drawn size.
float g_win_w = 0.0f, g_win_h = 0.0f;
// One bit for each button held down, kept up to date while the menu is closed too, so the opening
// chord can be recognised.
uint32_t g_pad_held = 0;

ImGuiContext* g_ctx = nullptr;
bool g_gl_ready = false;
// Holds performance-counter ticks, which draw divides by the counter's frequency.
uint64_t g_last_ns = 0;

const char* const kTextureLabels[] = {"Nearest", "Bilinear"};
const int32_t kTextureValues[] = {0, 1};
const char* const kTitleSubtitle = "PLAYSTATION";

// The order matters: p_attach changes entries 0 and 2 by index and offers either the first two or
// all four, so the disc rows must stay last.
TessorRuntimeUiItem g_extra[4] = {
    {"graphics.texture_filter", "Graphics", "Texture filtering", "Nearest, bilinear, or xBR sampling of game textures.",
     TESSOR_RUNTIME_UI_CHOICE, 0, 1, 1, nullptr, 0, nullptr},
    {"graphics.render_thread", "Graphics", "Render thread", "Use a second CPU thread; restarts when this menu closes.",
     TESSOR_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", TESSOR_RUNTIME_UI_RANGE, 1, 1,
     1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.",
     TESSOR_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

constexpr uint64_t kPlainSelection = TESSOR_STD_FULLSCREEN | TESSOR_STD_LINEAR_FILTER | TESSOR_STD_RESUME |
                                     TESSOR_STD_FMV_FILTER | TESSOR_STD_RETURN_TO_LAUNCHER | TESSOR_STD_QUIT |
                                     TESSOR_STD_PAUSE_IN_MENU;

// Unlike the plain menu, this one has integer scaling, volume, save states and reset, rows the
// title answers for; it has no return to the launcher and no pause switch.
constexpr uint64_t kTitleSelection = TESSOR_STD_FULLSCREEN | TESSOR_STD_INTEGER_SCALE | TESSOR_STD_LINEAR_FILTER |
                                     TESSOR_STD_VOLUME | TESSOR_STD_RESUME | TESSOR_STD_SAVE_STATE |
                                     TESSOR_STD_LOAD_STATE | TESSOR_STD_RESET | TESSOR_STD_FMV_FILTER | TESSOR_STD_QUIT |
                                     TESSOR_STD_STATE_SLOT;

bool is(const TessorRuntimeUiItem* item, const char* key) { return item && item->key && std::strcmp(item->key, key) == 0; }

bool starts(const char* key, const char* prefix) { return std::strncmp(key, prefix, std::strlen(prefix)) == 0; }

// Whether the title answers for an item: the standard rows it owns, and its own rows.
bool title_row(const TessorRuntimeUiItem* item) {
    if (!g_title_cb || !item || !item->key) return false;
    for (const char* k : {"graphics.integer_scale", "audio.volume", "system.state_slot", "system.save_state",
                          "system.load_state", "system.reset"})
        if (std::strcmp(item->key, k) == 0) return true;
    // With a title attached, g_items also holds the g_extra rows, and these prefixes keep them
    // from being sent to the title's callbacks.
    if (starts(item->key, "graphics.") || starts(item->key, "media.")) return false;
    for (const TessorRuntimeUiItem& own : g_items)
        if (own.key && std::strcmp(own.key, item->key) == 0) return true;
    return false;
}

int disc_count() { return g_host && g_host->disc_count ? g_host->disc_count() : 0; }

void show_status(const char* text) {
    // The text is copied into static storage, so the caller's string need not outlive the call.
    std::snprintf(g_status, sizeof g_status, "%s", text);
    tessor_runtime_ui_set_status(g_ui, g_status);
}

// A notice raised inside a value change replaces the model's "Saved" once the change has returned.
void flush_notice() {
    if (!g_notice[0] || !g_ui) return;
    show_status(g_notice);
    // Cleared after use, so a notice is shown once.
    g_notice[0] = '\0';
}

// Returns 1 with *out filled in, or 0 for a row that nobody answers for.
int cb_get(void*, const TessorRuntimeUiItem* item, int* out) {
    if (is(item, "display.fullscreen")) *out = g_video.fullscreen;
    else if (is(item, "graphics.linear_filter")) *out = g_video.antialiasing;
    else if (is(item, "graphics.fmv_filter")) *out = g_video.fmv_filter;
    else if (is(item, "graphics.texture_filter")) *out = g_video.texture_filter;
    else if (is(item, "graphics.render_thread")) *out = g_video.render_thread;
    else if (is(item, "system.pause_in_menu")) *out = g_pause_in_menu;
    else if (is(item, "media.disc")) *out = g_disc;
    else if (title_row(item) && g_title_cb->get_value) return g_title_cb->get_value(g_title_cb->user, item, out);
    else return 0;
    return 1;
}

void apply_pause_switch() {
    if (!g_host || !g_host->set_paused) return;
    // Brings the pause in line with the switch while the menu is open: turning it on pauses at
    // once, turning it off resumes.
    if (g_pause_in_menu && tessor_runtime_ui_is_open(g_ui) && !g_paused) {
        // The host may refuse, so its answer is recorded and not the wish.
        g_paused = g_host->set_paused(1) != 0;
    } else if ((!g_pause_in_menu || !tessor_runtime_ui_is_open(g_ui)) && g_paused) {
        g_host->set_paused(0);
        g_paused = 0;
    }
}

int cb_set(void*, const TessorRuntimeUiItem* item, int value, int) {
    // Points at the member of g_video that the row edits; `flag` reduces the value to 0 or 1 for
    // the on/off rows.
    int32_t* field = nullptr;
    bool flag = false;
    if (is(item, "display.fullscreen")) field = &g_video.fullscreen;
    else if (is(item, "graphics.linear_filter")) field = &g_video.antialiasing, flag = true;
    else if (is(item, "graphics.fmv_filter")) field = &g_video.fmv_filter;
    else if (is(item, "graphics.texture_filter")) field = &g_video.texture_filter;
    else if (is(item, "graphics.render_thread")) field = &g_video.render_thread, flag = true;
    if (field) {
        *field = flag ? value != 0 : value;
        if (g_host && g_host->video_apply) {
            // A negative answer means the change waits until the match is over; otherwise the low
            // three bits say whether a restart is needed.
            const int r = g_host->video_apply(&g_video);
            if (r < 0) {
                std::snprintf(g_notice, sizeof g_notice, "Applies after the match");
            } else {
                // Replaces the earlier answer and does not add to it: when a setting is put back
                // and the host answers 0, the pending restart is dropped.
                g_restart = uint32_t(r) & 7u;
                if (g_restart) std::snprintf(g_notice, sizeof g_notice, "Restarts when you close the menu");
            }
        }
        return 1;
    }
    if (is(item, "system.pause_in_menu")) {
        g_pause_in_menu = value != 0;
        apply_pause_switch();
        return 1;
    }
    if (is(item, "media.disc")) {
        const int n = disc_count();
        // Accepts 1 to the disc count, so with no discs every value is refused.
        if (value < 1 || n < 1 || value > n) return 0;
        g_disc = value;
        return 1;
    }
    if (title_row(item) && g_title_cb->set_value) return g_title_cb->set_value(g_title_cb->user, item, value);
    return 0;
}

int cb_action(void*, const TessorRuntimeUiItem* item) {
    if (!g_host) return 0;
    if (is(item, "system.resume")) {
        tessor_runtime_ui_close(g_ui);
    } else if (is(item, "system.return_to_launcher") || is(item, "system.quit")) {
        // Closing first runs cb_visibility, which resumes the game and may send its restart
        // request (2); the choice made here, 0 for quit or 1 for the launcher, follows it.
        tessor_runtime_ui_close(g_ui);
        if (g_host->request_exit) g_host->request_exit(is(item, "system.quit") ? 0 : 1);
    } else if (is(item, "media.insert")) {
        // 0 means inserted and 3 that the game mode forbids it; a host without the callback is
        // treated as a failure. The menu stays open with a message unless the insert worked.
        const int r = g_host->disc_insert ? g_host->disc_insert(g_disc) : -1;
        if (r == 0) tessor_runtime_ui_close(g_ui);
        else if (r == 3) show_status("Disc changes are unavailable in this game mode.");
        else show_status("That disc could not be inserted.");
    } else if (title_row(item) && g_title_cb->run_action) {
        return g_title_cb->run_action(g_title_cb->user, item);
    }
    return 0;
}

int cb_enabled(void*, const TessorRuntimeUiItem* item) {
    // The disc rows need at least two discs and no running netplay match.
    if (item && item->key && std::strncmp(item->key, "media.", 6) == 0)
        return g_host && disc_count() >= 2 && !(g_host->netplay_active && g_host->netplay_active());
    if (title_row(item) && g_title_cb->is_enabled) return g_title_cb->is_enabled(g_title_cb->user, item);
    return 1;
}

// Runs inside the open and close calls on the model, so it must not take the lock again.
void cb_visibility(void*, int open) {
    if (!g_host) return;
    if (open) {
        // Each opening starts at the first section.
        g_ui->section = 0;
        g_ui->in_section = 0;
        // The settings may have changed outside the menu, so the copy is refreshed before the rows
        // are used.
        if (g_host->video_get) g_host->video_get(&g_video);
        g_restart = 0;
        const int mounted = g_host->disc_mounted ? g_host->disc_mounted() : 0;
        // With nothing mounted the choice starts at disc 1, the lowest value the row accepts.
        g_disc = mounted >= 2 ? mounted : 1;
        if (disc_count() >= 2) std::snprintf(g_subtitle, sizeof g_subtitle, "Mounted: Disc %d", mounted);
        else g_subtitle[0] = '\0';
        g_paused = 0;
        if (g_pause_in_menu && g_host->set_paused) {
            g_paused = g_host->set_paused(1) != 0;
            if (!g_paused) show_status("Online: the game keeps running");
        }
        return;
    }
    if (g_paused && g_host->set_paused) g_host->set_paused(0);
    g_paused = 0;
    if (g_restart) {
        // Cleared before the request, so one pending restart is sent once.
        g_restart = 0;
        if (g_host->request_exit) g_host->request_exit(2);
    }
}

// Can be called again: the title's rows are rebuilt from nothing and an existing model is
// replaced. Returns 0 for a host of another version, when the host's own menu will do, or when no
// model could be made.
int p_attach(void*, SDL_Window*, void*, const PsxMenuHost* host) {
    std::lock_guard<std::mutex> hold(tui_psx::lock());
    if (!host || host->version != 1) return 0;
    g_title_cb = nullptr;
    g_title_name.clear();
    g_items.clear();
    if (host->launcher_game_info) {
        TessorLauncherCGameInfo info{};
        host->launcher_game_info(&info);
        const int32_t hints = info.menu_hint_items ? info.menu_hint_count : 0;
        const int32_t rows = info.title_items ? info.title_item_count : 0;
        // Title rows need the callbacks as well as at least one row; otherwise the plain menu is
        // built.
        if (info.title_item_ops && (hints > 0 || rows > 0)) {
            g_title_cb = info.title_item_ops;
            g_title_name = info.title ? info.title : "";
            for (int32_t i = 0; i < hints; ++i) g_items.push_back(info.menu_hint_items[i]);
            for (int32_t i = 0; i < rows; ++i) g_items.push_back(info.title_items[i]);
        }
    }
    const int discs = host->disc_count ? host->disc_count() : 0;
    // A host with its own menu keeps it unless this one adds title rows or a choice of discs.
    if (host->builtin_provider && !g_title_cb && discs < 2) return 0;
    g_host = host;
    if (g_ui) {
        TessorRuntimeUi* old = g_ui;
        // The global is cleared before the old model is destroyed, so it does not point at an
        // object being torn down.
        g_ui = nullptr;
        tessor_runtime_ui_destroy(old);
    }
    g_extra[2].max = discs > 1 ? discs : 1;
    // The host's texture-filter list when its game information gives a whole one.
    TessorRuntimeUiItem& filter = g_extra[0];
    filter.choices = kTextureLabels;
    filter.choice_values = kTextureValues;
    filter.choice_count = 2;
    if (host->launcher_game_info) {
        TessorLauncherCGameInfo info{};
        host->launcher_game_info(&info);
        if (info.texture_filter_labels && info.texture_filter_values && info.texture_filter_count > 0) {
            // The host's arrays are used in place, so they must stay valid as long as the menu.
            filter.choices = info.texture_filter_labels;
            filter.choice_values = info.texture_filter_values;
            filter.choice_count = size_t(info.texture_filter_count);
        }
    }
    filter.min = 0;
    // The row's range is an index into the choices: two of them give 0 to 1.
    filter.max = int32_t(filter.choice_count) - 1;

    TessorRuntimeUiStandardDesc d{};
    d.base.title = "Game menu";
    d.base.subtitle = g_subtitle;
    d.base.get_value = cb_get;
    d.base.set_value = cb_set;
    d.base.run_action = cb_action;
    d.base.is_enabled = cb_enabled;
    d.base.on_open_changed = cb_visibility;
    d.base.theme = "psx";
    d.base.accept_label = "Enter / Cross";
    d.base.back_label = "Esc / Circle";
    // The two graphics rows, and the two disc rows as well when there is more than one disc.
    const size_t own = discs >= 2 ? 4 : 2;
    if (g_title_cb) {
        // Must come before data() is taken below, as the insertion can move the vector's storage.
        g_items.insert(g_items.begin(), g_extra, g_extra + own);
        d.selection = kTitleSelection;
        d.extra_items = g_items.data();
        d.extra_count = g_items.size();
        d.state_slot_max = 10;
        if (!g_subtitle[0]) d.base.subtitle = kTitleSubtitle;
    } else {
        d.selection = kPlainSelection;
        d.extra_items = g_extra;
        d.extra_count = own;
    }
    g_ui = tessor_runtime_ui_create_standard(&d);
    if (!g_ui) {
        // Without a model the host is forgotten too, so the callbacks and disc_count have nothing
        // to call.
        g_host = nullptr;
        return 0;
    }
    return 1;
}

// Takes no lock here because sdl_event does; the mutex is not recursive, so locking twice would
// hang.
int p_event(void*, const SDL_Event* event) { return tui_psx::sdl_event(event); }

int p_is_open(void*) {
    std::lock_guard<std::mutex> hold(tui_psx::lock());
    return tessor_runtime_ui_is_open(g_ui);
}

// Opening and closing call cb_visibility under this lock, so the host's set_paused and
// request_exit must not come back through a function that takes it.
void p_set_open(void*, int open) {
    std::lock_guard<std::mutex> hold(tui_psx::lock());
    if (open) tessor_runtime_ui_open(g_ui);
    else tessor_runtime_ui_close(g_ui);
}

void p_draw(void*, int width, int height) { tui_psx::draw(width, height); }

void p_detach(void*) {
    // Comes before the lock and takes none itself; the OpenGL context that draw used must be
    // current.
    tui_psx::release_gl();
    std::lock_guard<std::mutex> hold(tui_psx::lock());
    TessorRuntimeUi* ui = g_ui;
    if (ui) tessor_runtime_ui_close(ui);  // resumes the game, asks for a pending quick restart
    // Cleared after the close and not before, as cb_visibility still uses the model and the host.
    g_ui = nullptr;
    tessor_runtime_ui_destroy(ui);
    g_host = nullptr;
}

const PsxMenuProvider g_provider = {1, "tessor-ui", nullptr, p_attach, p_event, p_is_open, p_set_open, p_draw,
                                    p_detach, nullptr};

void note_window(uint32_t window_id) {
    SDL_Window* w = SDL_GetWindowFromID(window_id);
    int ww = 0, wh = 0;
    if (w) SDL_GetWindowSize(w, &ww, &wh);
    // If the window is gone, the last known size is kept.
    if (ww > 0 && wh > 0) {
        g_win_w = float(ww);
        g_win_h = float(wh);
    }
}

void forget_pointer() {
    g_mouse_x = g_mouse_y = -FLT_MAX;
    g_mouse_buttons.clear();
    g_wheel = 0.0f;
}

int pad_event(const SDL_ControllerButtonEvent& b, bool down) {
    constexpr uint32_t kBack = 1u << SDL_CONTROLLER_BUTTON_BACK, kStick = 1u << SDL_CONTROLLER_BUTTON_LEFTSTICK;
    const uint32_t before = g_pad_held;
    // Button numbers from 32 up get no bit, since shifting that far would be undefined.
    const uint32_t bit = b.button < 32 ? 1u << b.button : 0u;
    if (down) g_pad_held |= bit;
    else g_pad_held &= ~bit;
    const bool open = tessor_runtime_ui_is_open(g_ui);
    // Fires when the second of the two buttons goes down, in whichever order they come. Testing
    // `before` stops a third button from toggling the menu again while both are held.
    if (down && (g_pad_held & (kBack | kStick)) == (kBack | kStick) && (before & (kBack | kStick)) != (kBack | kStick)) {
        tui_psx::input(TESSOR_RUNTIME_UI_INPUT_MENU);
        return 1;
    }
    // While the menu is open, releases are consumed like presses.
    if (!down) return open ? 1 : 0;
    if (b.button == SDL_CONTROLLER_BUTTON_GUIDE && tui_psx::title_menu()) {
        tui_psx::input(TESSOR_RUNTIME_UI_INPUT_MENU);
        return 1;
    }
    if (!open) return 0;
    int code = -1;
    switch (b.button) {
    case SDL_CONTROLLER_BUTTON_A: code = TESSOR_RUNTIME_UI_INPUT_ACCEPT; break;
    case SDL_CONTROLLER_BUTTON_B: code = TESSOR_RUNTIME_UI_INPUT_BACK; break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: code = TESSOR_RUNTIME_UI_INPUT_UP; break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: code = TESSOR_RUNTIME_UI_INPUT_DOWN; break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: code = TESSOR_RUNTIME_UI_INPUT_LEFT; break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: code = TESSOR_RUNTIME_UI_INPUT_RIGHT; break;
    default: break;
    }
    if (code >= 0) {
        tessor_runtime_ui_handle_input(g_ui, code, 1, 0);
        flush_notice();
    }
    // Buttons without a function are consumed as well, so the game does not react to them behind
    // the menu.
    return 1;
}

int key_event(const SDL_KeyboardEvent& k) {
    const SDL_Keycode sym = k.keysym.sym;
    const bool repeat = k.repeat != 0;
    // Repeats are left out; otherwise holding the key would open and close the menu over and over.
    if (!repeat && (sym == SDLK_F10 || (sym == SDLK_l && (k.keysym.mod & KMOD_CTRL)))) {
        tui_psx::input(TESSOR_RUNTIME_UI_INPUT_MENU);
        return 1;
    }
    if (!tessor_runtime_ui_is_open(g_ui)) {
        // Escape opens the menu if a title is attached; in the plain menu it is left for the game.
        if (!repeat && sym == SDLK_ESCAPE && tui_psx::title_menu()) {
            tui_psx::input(TESSOR_RUNTIME_UI_INPUT_MENU);
            return 1;
        }
        return 0;
    }
    int code = -1;
    switch (sym) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE: code = TESSOR_RUNTIME_UI_INPUT_BACK; break;
    case SDLK_RETURN:
    case SDLK_SPACE:
    case SDLK_KP_ENTER: code = TESSOR_RUNTIME_UI_INPUT_ACCEPT; break;
    case SDLK_UP: code = TESSOR_RUNTIME_UI_INPUT_UP; break;
    case SDLK_DOWN: code = TESSOR_RUNTIME_UI_INPUT_DOWN; break;
    case SDLK_LEFT: code = TESSOR_RUNTIME_UI_INPUT_LEFT; break;
    case SDLK_RIGHT: code = TESSOR_RUNTIME_UI_INPUT_RIGHT; break;
    default: break;
    }
    if (code >= 0) {
        // The repeat flag is passed on, so the model can tell a held key from a new press.
        tessor_runtime_ui_handle_input(g_ui, code, 1, repeat ? 1 : 0);
        flush_notice();
    }
    return 1;
}

uint64_t now_ticks() { return SDL_GetPerformanceCounter(); }

}  // namespace

namespace tui_psx {

// A local static, created on first use, so it is ready whatever the order of static construction.
// It is not recursive.
std::mutex& lock() {
    static std::mutex m;
    return m;
}

TessorRuntimeUi* model() { return g_ui; }
bool title_menu() { return g_title_cb != nullptr; }

// The caller must hold the lock. The menu code toggles between open and closed; other codes go to
// the model as a press.
void input(int code) {
    if (!g_ui) return;
    if (code == TESSOR_RUNTIME_UI_INPUT_MENU) {
        if (tessor_runtime_ui_is_open(g_ui)) tessor_runtime_ui_close(g_ui);
        else tessor_runtime_ui_open(g_ui);
    } else {
        tessor_runtime_ui_handle_input(g_ui, code, 1, 0);
    }
    flush_notice();
}

// Returns 1 when the menu has used the event and the game should not see it, else 0.
int sdl_event(const SDL_Event* ev) {
    std::lock_guard<std::mutex> hold(lock());
    if (!g_ui || !ev) return 0;
    // Keys and pad buttons are handled before the open check, because they can open the menu.
    switch (ev->type) {
    case SDL_CONTROLLERBUTTONDOWN: return pad_event(ev->cbutton, true);
    case SDL_CONTROLLERBUTTONUP: return pad_event(ev->cbutton, false);
    case SDL_KEYDOWN: return key_event(ev->key);
    default: break;
    }
    if (!tessor_runtime_ui_is_open(g_ui)) return 0;
    switch (ev->type) {
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    // Unused by the menu, but consumed while it is open.
    case SDL_CONTROLLERAXISMOTION: return 1;
    case SDL_MOUSEMOTION:
        note_window(ev->motion.windowID);
        g_mouse_x = float(ev->motion.x);
        g_mouse_y = float(ev->motion.y);
        return 1;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        note_window(ev->button.windowID);
        g_mouse_x = float(ev->button.x);
        g_mouse_y = float(ev->button.y);
        g_mouse_buttons.push_back({ev->button.button == SDL_BUTTON_LEFT    ? 0u
                                   : ev->button.button == SDL_BUTTON_RIGHT ? 1u
                                                                           : 2u,
                                   ev->type == SDL_MOUSEBUTTONDOWN});
        return 1;
    // Adds up the steps that arrive between two frames; draw takes the sum and resets it.
    case SDL_MOUSEWHEEL: g_wheel += float(ev->wheel.y); return 1;
    default: return 0;
    }
}

void draw(int width, int height) {
    std::lock_guard<std::mutex> hold(lock());
    if (!g_ui || width <= 0 || height <= 0 || !tessor_runtime_ui_is_open(g_ui)) {
        // Drops input collected earlier, so an old click cannot hit a row when the menu opens
        // next.
        forget_pointer();
        return;
    }
    // The host may use ImGui with a context of its own, so the current one is put back on each way
    // out.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    if (!g_ctx) {
        g_ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(g_ctx);
        // Stops ImGui from writing its own settings file.
        ImGui::GetIO().IniFilename = nullptr;
    }
    ImGui::SetCurrentContext(g_ctx);
    if (!g_gl_ready) {
        // On failure g_gl_ready stays false, so the next frame tries again.
        if (!ImGui_ImplOpenGL3_Init(nullptr)) {
            ImGui::SetCurrentContext(previous);
            return;
        }
        g_gl_ready = true;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    if (g_mouse_x == -FLT_MAX || g_win_w <= 0.0f || g_win_h <= 0.0f)
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    else
        io.MousePos = ImVec2(g_mouse_x * float(width) / g_win_w, g_mouse_y * float(height) / g_win_h);
    // This ImGui reads button states once per frame: a press and its release queued in one frame are
    // spread over two, so the click is seen.
    bool touched[3] = {false, false, false};
    size_t used = 0;
    for (; used < g_mouse_buttons.size(); ++used) {
        const MouseButton& b = g_mouse_buttons[used];
        // Stops at the second event of the same button. With a left press and release queued, this
        // frame takes the press and the next one the release.
        if (touched[b.button]) break;
        touched[b.button] = true;
        io.MouseDown[b.button] = b.down;
    }
    g_mouse_buttons.erase(g_mouse_buttons.begin(), g_mouse_buttons.begin() + long(used));
    io.MouseWheel = g_wheel;
    g_wheel = 0.0f;
    const uint64_t t = now_ticks(), freq = SDL_GetPerformanceFrequency();
    // On the first frame, or if the counter did not advance, a sixtieth of a second is used, as
    // ImGui needs a positive time step.
    io.DeltaTime = g_last_ns && t > g_last_ns && freq ? float(double(t - g_last_ns) / double(freq)) : 1.0f / 60.0f;
    g_last_ns = t;

    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    tessor_runtime_ui_render_imgui(g_ui);
    // Drawing can change values through the mouse, so notices raised there are shown now.
    flush_notice();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(previous);
}

void release_gl() {
    if (!g_ctx) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g_ctx);
    // The backend must shut down while its context still exists, and it frees OpenGL objects in
    // doing so.
    if (g_gl_ready) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(g_ctx);
    // If the private context was the current one, restoring it would leave a pointer to a
    // destroyed object.
    ImGui::SetCurrentContext(previous == g_ctx ? nullptr : previous);
    g_ctx = nullptr;
    g_gl_ready = false;
    // The next context starts with the default time step and not with the time that passed in
    // between.
    g_last_ns = 0;
}

}  // namespace tui_psx

extern "C" {

const PsxMenuProvider* tessor_ui_psx_menu_provider(void) { return &g_provider; }

// The locked way in for code outside the event path; tui_psx::input itself expects the lock to be
// held.
void tessor_ui_psx_menu_input(int code) {
    std::lock_guard<std::mutex> hold(tui_psx::lock());
    tui_psx::input(code);
}

}  // extern "C"
