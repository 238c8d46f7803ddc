/*
 * Connects the in-game menu to the running game through a snapshot going out and requests coming
 * in. The provider's callbacks answer from the snapshot and leave video, mod, disc, binding, pause
 * and exit requests in shared variables. host_pause_service refreshes the snapshot, carries the
 * requests out and refreshes it again, with the exit request last because it may end the process.
 * host_pause_loop keeps calling that service while the game stands still, so a menu that holds the
 * pause can also give it up. Setup must succeed before the service does anything, and teardown
 * undoes the connection.
 */
#include "host/session/parts/menu_host.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/hooks/netplay_hooks.h"
#include "core/scheduler.h"
#include "debug/reports/fatal_halt.h"
#include "host/audio/audio_output.h"
#include "host/audio/sdl_audio.h"
#include "host/host_main.h"
#include "host/input/input_config.h"
#include "host/input/input_keybinds.h"
#include "host/input/local_mouse.h"
#include "host/present/paths/state.h"
#include "host/present/presenter.h"
#include "host/present/video_live.h"
#include "host/present/video_state.h"
#include "host/present/window.h"
#include "host/session/startup/runtime_dir.h"
#include "host/session/parts/title_hook.h"
#include "launcher/mod_provider.h"
#include "launcher/menu/psx_menu_provider.h"
#include "mod_system/services/title_hooks.h"
#include "netplay/match/match_control.h"
#include "savestate/pause_loop.h"

extern "C" {
// Owned by the mod runtime and the reports; their calls are skipped while they are absent.
int psx_mod_option_live_capable(const char* package, const char* feature) __attribute__((weak));
int psx_mod_feature_set_option(const char* package, const char* feature, const char* value, const char* text)
    __attribute__((weak));
int psx_mod_set_option_live(const char* package, const char* feature, const char* value, const char* text)
    __attribute__((weak));
int psx_mod_feature_enable(const char* package, const char* feature, int enabled) __attribute__((weak));
int psx_mod_save_selection(void) __attribute__((weak));
void netplay_soft_exit(const char* reason) __attribute__((weak));
void psx_crash_trace_set_exit_origin(const char* origin) __attribute__((weak));
void shutdown_runtime(void) __attribute__((weak));
}

namespace {

// The values stored in g_ovl_exit. Zero must stay "no request", because the service clears the
// variable by exchanging it with 0.
enum : int { kExitNone = 0, kExitQuit = 1, kExitFrontEnd = 2, kExitRelaunch = 3 };
constexpr uint32_t kNetplayLive = 1u << 0 | 1u << 3 | 1u << 4;  // fullscreen, scanlines, antialiasing
// The top bit, so the int that mh_video_apply returns is negative when it is set.
constexpr uint32_t kNetplayRefused = 1u << 31;

// One queued mod change. An empty `value` marks a switch of the whole feature, with `text` "true"
// for on; otherwise `value` names the option and `text` is its new setting.
struct ModPost {
    std::string package, feature, value, text;
};

// Guards the video and netplay snapshot and the video and mod posts. It is not recursive, so code
// that holds it must not call a function that locks it again, such as snapshot_netplay.
std::mutex g_ovl_mu;
const PsxMenuProvider* g_ovl = nullptr;
bool g_ovl_on = false;
bool g_ovl_pause_held = false;  // main thread only
std::string g_ovl_name, g_ovl_argv0, g_ovl_keybinds, g_ovl_config, g_ovl_assets;
PsxHostVideoSettings g_ovl_video_current{}, g_ovl_video_boot{};
bool g_ovl_netplay = false;
// A single slot, not a queue: a second post before the next service replaces the first.
PsxHostVideoSettings g_ovl_video_post{};
bool g_ovl_video_pending = false;
std::vector<ModPost> g_ovl_mod_posts;
int g_force_netplay = -1;  // tests: -1 asks the netplay layer
// Single-number requests that need no lock. Zero means none, and a newer disc or exit request
// replaces one not yet served.
std::atomic<int> g_ovl_pause_wanted{0}, g_ovl_reload_binds{0}, g_ovl_disc_req{0}, g_ovl_exit{0};

// The host is queried before the lock is taken, so the mutex is held only for the copies.
// Callbacks see these values until the next refresh, even if the host's state changes in between.
void mh_refresh_snapshot() {
    PsxHostVideoSettings now{};
    psx_video_current(&now);  // its first call also records the boot settings
    const bool netplay = g_force_netplay >= 0 ? g_force_netplay != 0 : psx_netplay_active() != 0;
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    g_ovl_video_current = now;
    g_ovl_video_boot = g_video_boot;
    g_ovl_netplay = netplay;
}

bool snapshot_netplay() {
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    return g_ovl_netplay;
}

// Records a wish only; the service takes the hold once the menu is also open. Clearing the wish is
// accepted in netplay too, while setting it is refused there with 0.
int mh_set_paused(int on) {
    if (!on) {
        g_ovl_pause_wanted = 0;
        return 1;
    }
    if (snapshot_netplay()) return 0;
    g_ovl_pause_wanted = 1;
    return 1;
}

int mh_netplay_active() { return snapshot_netplay() ? 1 : 0; }

void mh_video_get(PsxHostVideoSettings* out) {
    if (!out) return;
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    *out = g_ovl_video_current;
}

// Stores the wanted settings for the next service and answers at once with bits that tell the menu
// what to expect.
int mh_video_apply(const PsxHostVideoSettings* wanted) {
    if (!wanted) return 0;
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    g_ovl_video_post = *wanted;
    g_ovl_video_pending = true;
    // A restart bit survives only if both comparisons raise it, the one with the boot settings and
    // the one with the current settings.
    uint32_t bits = psx_host_video_restart_bits(&g_ovl_video_boot, wanted) &
                    psx_host_video_restart_bits(&g_ovl_video_current, wanted);
    // kNetplayLive is 0x19. A change mask of 0x0A leaves 0x02 after the masking, so the refused
    // bit is set; a mask of 0x08, scanlines alone, leaves 0 and does not set it.
    if (g_ovl_netplay && (psx_host_video_live_changes(&g_ovl_video_current, wanted) & ~kNetplayLive)) bits |= kNetplayRefused;
    return int(bits);
}

// Queues the change in order of arrival. Only an option that reports itself live-capable returns
// 1, so 0 can mean refused, or queued without that capability; a feature switch, with a null
// `value`, also returns 0 when queued.
int mh_mod_set(const char* package, const char* feature, const char* value, const char* text) {
    if (!package || !feature || !text) return 0;
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    if (g_ovl_netplay) return 0;
    g_ovl_mod_posts.push_back({package, feature, value ? value : "", text});
    return value && psx_mod_option_live_capable ? (psx_mod_option_live_capable(package, feature) ? 1 : 0) : 0;
}

void mh_reload_bindings() { g_ovl_reload_binds = 1; }

// The menu's numbers differ from the kExit values: 1 becomes kExitFrontEnd (2), 2 becomes
// kExitRelaunch (3), and everything else becomes quit.
void mh_request_exit(int kind) {
    g_ovl_exit = kind == 1 ? kExitFrontEnd : kind == 2 ? kExitRelaunch : kExitQuit;
}

// The disc table is looked up on each call, so a table registered later is picked up. Without a
// table or its callback the count is 0.
int mh_disc_count() {
    const PsxMenuDiscOps* t = psx_menu_disc_ops();
    return t && t->count ? t->count() : 0;
}

int mh_disc_mounted() {
    const PsxMenuDiscOps* t = psx_menu_disc_ops();
    return t && t->mounted ? t->mounted() : 0;
}

const char* mh_disc_path(int number) {
    const PsxMenuDiscOps* t = psx_menu_disc_ops();
    return t && t->path ? t->path(number) : nullptr;
}

// Disc numbers start at 1, which keeps 0 free for "no request". With two discs, number 3 returns
// -1. During netplay a valid number returns 3 and nothing is queued; 0 means queued, not yet
// inserted.
int mh_disc_insert(int number) {
    const PsxMenuDiscOps* t = psx_menu_disc_ops();
    if (number < 1 || !t || !t->count || number > t->count()) return -1;
    if (snapshot_netplay()) return 3;
    g_ovl_disc_req = number;
    return 0;
}

const char* const kMenuTextureFilterLabels[] = {"Nearest", "Bilinear", "xBR"};
// Runs parallel to the labels, and the values are not indexes: the third label, xBR, stands for 3.
// The count set in mh_launcher_game_info must match both arrays.
const int32_t kMenuTextureFilterValues[] = {0, 1, 3};
const char* const kMenuRendererLabels[] = {"Software", "OpenGL"};

// The game information the menu's settings pages read; the title's hook adds its rows to it.
void mh_launcher_game_info(TessorLauncherCGameInfo* out) {
    if (!out) return;
    // These two fields are inputs as well as outputs: they are kept across the reset of the record
    // below and put back before the title hook runs.
    const int32_t shortcuts = out->shortcuts_offered;
    const int32_t perspective = out->geometry_correction_supported;
    *out = TessorLauncherCGameInfo{};
    // The record borrows the text of the g_ovl strings, so its pointers hold only until those
    // strings are changed.
    out->title = g_ovl_name.c_str();
    out->console_key = "psx";
    out->console_label = "PLAYSTATION";
    out->media_word = "Disc";
    out->config_ini_path = g_ovl_config.c_str();
    out->keybinds_path = g_ovl_keybinds.c_str();
    out->player_count = 1;
    out->texture_filter_labels = kMenuTextureFilterLabels;
    out->texture_filter_values = kMenuTextureFilterValues;
    out->texture_filter_count = 3;
    out->renderer_labels = kMenuRendererLabels;
    out->renderer_count = 2;
    out->mod_provider = QuenvarV4::mod_runtime_launcher_provider();
    out->pad_modes_offered = out->pad_mode_per_player = 1;
    out->display_aspect_supported = 0;
    out->window_size_supported = out->renderer_supported = 1;
    out->internal_resolution_supported = 0;
    out->antialiasing_supported = out->texture_filter_supported = out->screen_model_supported = 1;
    out->frame_interpolation_supported = 0;
    out->spu_hq_supported = 1;
    out->skip_fmv_supported = 0;
    out->bios_selectable = 1;
    out->deadzone_steps = 1;
    out->rewind_supported = out->vsync_supported = 0;
    out->fmv_filter_supported = out->scanlines_supported = 1;
    out->dynamic_resolution_supported = out->render_pipeline_offered = 1;
    out->shortcuts_offered = shortcuts;
    out->geometry_correction_supported = perspective;
    // Runs last so that the title's hook sees the filled record and can override the defaults.
    QuenvarV4::apply_title_launcher_hook(*out);
}

// The launcher settings records arrive with the launcher hand-off; until then the menu has none.
PsxMenuHost g_menu_host = {1,
                           mh_set_paused,
                           mh_netplay_active,
                           mh_video_get,
                           mh_video_apply,
                           mh_mod_set,
                           mh_reload_bindings,
                           mh_request_exit,
                           mh_disc_count,
                           mh_disc_mounted,
                           mh_disc_path,
                           mh_disc_insert,
                           mh_launcher_game_info,
                           nullptr,
                           nullptr,
                           "",
                           0};

// The game description's disc list, as the menu's disc table when it names two or more discs.
int roster_count() { return cdrom_disc_roster_count(); }
int roster_mounted() { return cdrom_disc_selected(); }
const char* roster_path(int n) { return cdrom_disc_roster_path(n); }
// Translates the drive's answer, nonzero for success, into the table's convention of 0 for success
// and -1 for failure.
int roster_insert(int n) { return cdrom_disc_select(n) ? 0 : -1; }
// Its address also serves as identity: teardown compares against it to recognise the table
// installed here.
const PsxMenuDiscOps kRosterDiscOps = {roster_count, roster_mounted, roster_path, roster_insert};

int ovl_sink(const SDL_Event* event, void*) {
    const PsxMenuProvider* p = g_ovl;
    return p && p->event ? p->event(p->user, event) : 0;
}

void ovl_draw(int width, int height, void*) {
    const PsxMenuProvider* p = g_ovl;
    if (p && p->draw) p->draw(p->user, width, height);
}

// A provider without an is_open callback counts as closed, so it never gets the pause hold.
bool provider_open() { return g_ovl && g_ovl->is_open && g_ovl->is_open(g_ovl->user) != 0; }

// Pops only the hold this menu pushed, and only once. A second pop would take away a hold that
// belongs to someone else on the same pause stack.
void release_pause_hold() {
    if (!g_ovl_pause_held) return;
    psx_host_pause_pop();
    g_ovl_pause_held = false;
}

// Does not return. The exit origin is recorded before the runtime shuts down.
void exit_after_shutdown(const char* origin) {
    if (psx_crash_trace_set_exit_origin) psx_crash_trace_set_exit_origin(origin);
    if (shutdown_runtime) shutdown_runtime();
    std::exit(0);
}

// In netplay, quitting and going to the front end are handed to the netplay layer's soft exit, and
// the function returns with the process still running. A relaunch makes no such distinction.
void run_exit_request(int request) {
    if (request == kExitQuit) {
        if (psx_netplay_active()) {
            if (netplay_soft_exit) netplay_soft_exit("menu_quit");
            return;
        }
        exit_after_shutdown("menu_quit");
    }
    if (request == kExitFrontEnd) {
        // The wish and the hold are both dropped first. With the hold left on the stack,
        // host_pause_loop would not see the depth reach 0 and the return to the front end would
        // wait behind the pause.
        g_ovl_pause_wanted = 0;
        release_pause_hold();
        if (g_ovl && g_ovl->set_open) g_ovl->set_open(g_ovl->user, 0);
        if (psx_netplay_active()) {
            if (netplay_soft_exit) netplay_soft_exit("menu_to_frontend");
            return;
        }
        std::printf("quenvar: in-game menu -> frontend loop%s\n", "");
        g_netplay_from_lobby = 1;
        psx_request_return_to_lobby();
        return;
    }
    if (request == kExitRelaunch) {
        std::printf("quenvar: in-game menu -> relaunch for restart-only settings\n");
        std::fflush(stdout);
        if (psx_crash_trace_set_exit_origin) psx_crash_trace_set_exit_origin("menu_relaunch");
        if (shutdown_runtime) shutdown_runtime();
        std::fprintf(stderr, "quenvar: relaunching\n");
        // A title reset starts the game again without the launcher, once.
        if (g_psx_title_reset) ::setenv("PSX_TITLE_RESET", "1", 1);
        // Control comes back here only if the relaunch failed. The runtime is already shut down by
        // then, so the process can only report the error and exit.
        psx_relaunch_self(g_main_argc, g_main_argv);
        std::fprintf(stderr, "quenvar: relaunch failed (%s)\n", std::strerror(errno));
        std::exit(0);
    }
}

}  // namespace

namespace QuenvarV4 {

const PsxMenuHost* menu_host_table() { return &g_menu_host; }

void menu_host_set_game_name(const std::string& name) {
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    g_ovl_name = name;
}

// Takes effect at the next snapshot refresh. run_exit_request asks the netplay layer directly and
// does not see this value.
void menu_host_force_netplay_for_test(int on) { g_force_netplay = on; }

// Leaves a netplay answer forced by menu_host_force_netplay_for_test in place.
void menu_host_reset_for_test() {
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    g_ovl = nullptr;
    g_ovl_on = false;
    g_ovl_pause_held = false;
    g_ovl_video_pending = false;
    g_ovl_mod_posts.clear();
    g_ovl_netplay = false;
    g_ovl_pause_wanted = 0;
    g_ovl_reload_binds = 0;
    g_ovl_disc_req = 0;
    g_ovl_exit = 0;
}

}  // namespace QuenvarV4

extern "C" {

// Prepares everything the provider can reach through the host table, then attaches it. The sink,
// the draw callback and g_ovl_on are set only after a successful attach, so a failed one leaves
// the service and teardown idle.
void tessor_overlay_setup(const char* argv0) {
    const char* env = std::getenv("PSX_OVERLAY");
    const PsxMenuProvider* provider = psx_menu_provider();
    // Recorded before the fallback below, while a missing registered provider can still be told
    // from the built-in one.
    g_menu_host.builtin_provider = provider ? 0 : 1;
    if (!provider) provider = tessor_ui_psx_menu_provider();
    if (!provider || g_ovl_on || !g_gl_active || g_headless || (env && env[0] == '0')) return;
    g_ovl_argv0 = argv0 ? argv0 : "";
    const std::filesystem::path dir = QuenvarV4::exe_dir_from_argv(argv0);
    g_ovl_keybinds = (dir / "keybinds.ini").string();
    g_ovl_config = (dir / "config.ini").string();
    g_ovl_assets = (dir / "assets").string();
    g_menu_host.assets_dir = g_ovl_assets.c_str();
    // A disc table that is already registered wins, and a single disc gets no table since there is
    // nothing to swap.
    if (!psx_menu_disc_ops() && cdrom_disc_roster_count() >= 2) psx_menu_set_disc_ops(&kRosterDiscOps);
    // Filled before the attach, so that a provider calling back from inside it reads real settings
    // rather than zeros.
    mh_refresh_snapshot();
    if (!provider->attach || !provider->attach(provider->user, sdl_window, SDL_GL_GetCurrentContext(), &g_menu_host))
        return;
    g_ovl = provider;
    psx_host_set_input_sink(ovl_sink, nullptr);
    psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
    g_ovl_on = true;
    std::printf("quenvar: in-game menu ready (%s)\n", provider->name ? provider->name : "provider");
}

// Does nothing when no menu is attached, so a repeated call is harmless.
void tessor_overlay_teardown(void) {
    if (!g_ovl_on) return;
    // Events and drawing are cut off before the detach; otherwise they could still reach a
    // provider that has let go of its resources.
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    if (g_ovl->detach) g_ovl->detach(g_ovl->user);
    release_pause_hold();
    psx_host_set_ui_capture(0);
    g_ovl = nullptr;
    g_ovl_on = false;
    // Removes only the table setup installed; one registered by other code stays.
    if (psx_menu_disc_ops() == &kRosterDiscOps) psx_menu_set_disc_ops(nullptr);
}

// Runs on the main thread, both between frames and from inside host_pause_loop.
void host_pause_service(void) {
    if (!g_ovl_on) return;
    mh_refresh_snapshot();
    const bool open = provider_open();
    psx_host_set_ui_capture(open ? 1 : 0);
    // The hold needs both the wish and an open menu. Closing the menu therefore resumes the game
    // even if the wish was never cleared, and opening it again takes the hold back.
    if (g_ovl_pause_wanted && open) {
        // Pushed once per hold. If the push is refused the flag stays false and the next service
        // tries again.
        if (!g_ovl_pause_held) g_ovl_pause_held = psx_host_pause_push("overlay") != 0;
    } else {
        release_pause_hold();
    }

    PsxHostVideoSettings video{};
    bool video_pending = false;
    std::vector<ModPost> mods;
    {
        // The posts are moved out under the lock and applied after it is released, so slow work
        // does not block the callbacks. A change posted meanwhile stays for the next service.
        std::lock_guard<std::mutex> hold(g_ovl_mu);
        video_pending = g_ovl_video_pending;
        video = g_ovl_video_post;
        g_ovl_video_pending = false;
        mods.swap(g_ovl_mod_posts);
    }
    if (video_pending) psx_video_apply_live(&video);
    for (const ModPost& m : mods) {
        // An option goes to both the stored selection and the live setter, each skipped when
        // absent. An empty value switches the feature instead, and only the exact text "true"
        // turns it on.
        if (!m.value.empty()) {
            if (psx_mod_feature_set_option)
                psx_mod_feature_set_option(m.package.c_str(), m.feature.c_str(), m.value.c_str(), m.text.c_str());
            if (psx_mod_set_option_live)
                psx_mod_set_option_live(m.package.c_str(), m.feature.c_str(), m.value.c_str(), m.text.c_str());
        } else if (psx_mod_feature_enable) {
            psx_mod_feature_enable(m.package.c_str(), m.feature.c_str(), m.text == "true" ? 1 : 0);
        }
    }
    // Saved once per batch, after the last change, rather than once per change.
    if (!mods.empty() && psx_mod_save_selection) psx_mod_save_selection();

    // Reading and clearing in one step means a request posted just afterwards is kept for the next
    // service instead of being wiped.
    if (const int disc = g_ovl_disc_req.exchange(0)) {
        const PsxMenuDiscOps* t = psx_menu_disc_ops();
        const int answer = t && t->insert ? t->insert(disc) : -1;
        std::printf("quenvar: in-game menu disc %d -> %d\n", disc, answer);
    }
    if (g_ovl_reload_binds.exchange(0)) {
        psx_keybinds_init(g_ovl_argv0.c_str());
        QuenvarV4::load_input_config(g_ovl_argv0.c_str());
    }
    // Lets the menu read the settings just applied instead of those from the start of this pass.
    mh_refresh_snapshot();
    // Last, because quit and relaunch may not return: changes posted together with the exit are
    // applied and saved first.
    if (const int request = g_ovl_exit.exchange(0)) run_exit_request(request);
}

// Blocks the caller until the pause depth falls to 0 or a stop is requested. The enter and leave
// calls, and stopping and restarting the audio device, must stay paired around the loop.
void host_pause_loop(void) {
    savestate_detail::pause_loop_enter();
    if (sdl_audio_device) psx_sdl_audio_set_paused(sdl_audio_device, 1);
    // A stop signal ends the pause too: the run then ends through its normal end.
    while (psx_host_pause_depth() > 0 && !psx_stop_requested()) {
        if (!g_headless) {
            SDL_Event ev;
            while (SDL_PollEvent(&ev)) {
                // The local mouse gets each event first, then the menu. Only an event neither
                // takes reaches the pause loop's common handling.
                if (psx_local_mouse_event(&ev) || psx_host_input_sink_dispatch(&ev)) continue;
                savestate_detail::pause_loop_common_event(ev);
            }
        }
        // Must run on every pass: it is what pops the menu's hold, and without it a pause held by
        // the menu would not end when the menu closes.
        host_pause_service();
        if (!g_headless) savestate_detail::pause_loop_present();
        // Keeps the loop from spinning: 8 ms allows at most about 125 passes a second, and
        // headless runs poll faster.
        SDL_Delay(g_headless ? 1 : 8);
    }
    if (sdl_audio_device) psx_sdl_audio_set_paused(sdl_audio_device, 0);
    // Real time passed while the game stood still, so presentation state and audio timing start
    // afresh instead of carrying on from before the pause.
    presenter_reset_session_state();
    g_audio_cycle_resync = true;
    savestate_detail::pause_loop_leave();
}

// Takes the kExit values directly, unlike mh_request_exit. A number outside 1..3 is ignored and
// leaves a pending request untouched.
void menu_host_post_exit_request(int request) {
    if (request >= kExitQuit && request <= kExitRelaunch) g_ovl_exit.exchange(request);
}

// Reads the live provider and hold rather than the snapshot. `paused` covers only the menu's own
// hold, so it is 0 when something else pauses the game.
void psx_menu_host_state(PsxMenuHostState* out) {
    if (!out) return;
    *out = PsxMenuHostState{};
    out->provider = g_ovl && g_ovl->name ? g_ovl->name : "";
    out->attached = g_ovl_on ? 1 : 0;
    out->open = g_ovl_on && provider_open() ? 1 : 0;
    out->paused = g_ovl_pause_held ? 1 : 0;
    out->disc_count = mh_disc_count();
    out->disc_mounted = mh_disc_mounted();
}

}  // extern "C"
