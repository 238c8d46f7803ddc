// Model construction, normalisation of the host's values, the view switch and the commit.
#include "launcher/model/launcher_model.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/model/launcher_files.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;

extern "C" {

// Turns what the host supplies (a settings struct, a game info struct and an optional game path)
// into one LauncherModel that later calls read and change. launcher_model_init picks a console
// profile first, because the player limit, the setting ranges and the pad modes depend on it, then
// repairs the settings, prepares netplay and chooses the game file. While the launcher runs, view
// changes go through launcher_model_set_view, which tells the host when netplay is entered or
// left. launcher_model_commit hands the settings back and may record the game path, which a later
// init can read again through pick_initial_game_file. The model keeps pointers into the host's
// info, so that info has to outlive it.
static const LauncherPadKind kGenesisPadKinds[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
// screen_model is clamped to 0 up to screen_kind_count - 1, so a profile's count has to change
// together with the length of its label table.
static const char* const kGbaScreenKinds[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
static const char* const kGbScreenKinds[] = {"DMG",          "Game Boy Pocket",  "Game Boy Light",
                                             "Black & White", "Amber (Phosphor)", "Super Game Boy",
                                             "Super Game Boy (No Border)"};
static const char* const kNesRendererNames[] = {"Accelerated", "Software"};

const LauncherSystemProfile kSystemProfilePsx = {.key = "psx", .label = "PLAYSTATION", .media_word = "Disc",
    .button_count = 24, .max_players = 8, .verifies_discs = 1,
    // Fullscreen, Fast-forward, Volume up and down, FPS readout, Rewind, Save states menu, Fast-forward toggle.
    .hotkey_mask = 1 << 0 | 1 << 4 | 1 << 7 | 1 << 8 | 1 << 9 | 1 << 14 | 1 << 15 | 1 << 17};
// Fields not named in these initialisers are zero or null, and the normalising code relies on
// that: a null pad_kinds or screen_kind_labels selects the generic handling, and a zero
// ws_cells_supported leaves ws_cells untouched.
const LauncherSystemProfile kSystemProfileSnes = {.key = "snes", .label = "SUPER NINTENDO", .media_word = "ROM",
    .button_count = 12, .max_players = 2, .verifies_discs = 0};
static const LauncherSystemProfile kSystemProfileN64 = {.key = "n64", .label = "NINTENDO 64", .media_word = "ROM",
    .button_count = 18, .max_players = 4, .verifies_discs = 0, .paks_on_all_ports = 1};
const LauncherSystemProfile kSystemProfileGenesis = {.key = "genesis", .label = "SEGA GENESIS", .media_word = "ROM",
    .button_count = 12, .max_players = 4, .verifies_discs = 0, .pad_kinds = kGenesisPadKinds, .pad_kind_count = 2,
    .ws_cells_supported = 1};
static const LauncherSystemProfile kSystemProfileGba = {.key = "gba", .label = "GAME BOY ADVANCE",
    .media_word = "ROM", .button_count = 10, .max_players = 1, .verifies_discs = 0,
    .screen_kind_labels = kGbaScreenKinds, .screen_kind_count = 5};
static const LauncherSystemProfile kSystemProfileNes = {.key = "nes", .label = "NINTENDO ENTERTAINMENT SYSTEM",
    .media_word = "ROM", .button_count = 8, .max_players = 4, .verifies_discs = 0,
    .renderer_default_labels = kNesRendererNames};
static const LauncherSystemProfile kSystemProfileGbc = {.key = "gbc", .label = "GAME BOY COLOR", .media_word = "ROM",
    .button_count = 8, .max_players = 1, .verifies_discs = 0, .screen_kind_labels = kGbScreenKinds,
    .screen_kind_count = 7};
static const LauncherSystemProfile kSystemProfileGb = {.key = "gb", .label = "GAME BOY", .media_word = "ROM",
    .button_count = 8, .max_players = 1, .verifies_discs = 0, .screen_kind_labels = kGbScreenKinds,
    .screen_kind_count = 7};
static const LauncherSystemProfile kSystemProfileNds = {.key = "nds", .label = "NINTENDO DS", .media_word = "ROM",
    .button_count = 12, .max_players = 1, .verifies_discs = 0};
static const LauncherSystemProfile kSystemProfileSmsgg = {.key = "smsgg", .label = "MASTER SYSTEM",
    .media_word = "ROM", .button_count = 12, .max_players = 2, .verifies_discs = 0};
static const LauncherSystemProfile kSystemProfileVb = {.key = "vb", .label = "VIRTUAL BOY", .media_word = "ROM",
    .button_count = 12, .max_players = 2, .verifies_discs = 0};

// Truncates instead of overflowing and terminates the result: with dst_size 4, "abcdef" becomes
// "abc". A null src gives an empty string. The two buffers must not overlap, since snprintf does
// not allow it.
void copy_str(char* dst, size_t dst_size, const char* src) {
    if (!dst || dst_size == 0) return;
    std::snprintf(dst, dst_size, "%s", src ? src : "");
}

// The result is never null, which lets launcher_model_init read the profile without a check. The
// label has to match as a whole, ignoring case, so "nintendo" gives the NES profile and "Super
// Nintendo" the SNES one. Without info the label is not looked at.
const LauncherSystemProfile* launcher_profile_for_label(const char* label, const TessorLauncherCGameInfo* info) {
    if (!info) return &kSystemProfileSnes;
    static const struct {
        const char* label;
        const LauncherSystemProfile* profile;
    } kByLabel[] = {
        {"GENESIS", &kSystemProfileGenesis},   {"SEGA GENESIS", &kSystemProfileGenesis},
        {"GAME BOY ADVANCE", &kSystemProfileGba}, {"NINTENDO 64", &kSystemProfileN64},
        {"PLAYSTATION", &kSystemProfilePsx},   {"SUPER NINTENDO", &kSystemProfileSnes},
        {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes}, {"NINTENDO", &kSystemProfileNes},
        {"FAMICOM", &kSystemProfileNes},       {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
        {"GAME BOY COLOR", &kSystemProfileGbc}, {"GAME BOY", &kSystemProfileGb},
        {"NINTENDO DS", &kSystemProfileNds},   {"MASTER SYSTEM", &kSystemProfileSmsgg},
        {"VIRTUAL BOY", &kSystemProfileVb},
    };
    if (label && label[0])
        for (const auto& e : kByLabel)
            if (strcasecmp(label, e.label) == 0) return e.profile;
    // With an empty or unlisted label, the options the host offers decide: any one of these five
    // selects the PlayStation profile, otherwise the SNES profile is used.
    const bool disc_like = info->pad_modes_offered || info->window_size_supported || info->renderer_supported ||
                           info->internal_resolution_supported || info->bios_selectable;
    return disc_like ? &kSystemProfilePsx : &kSystemProfileSnes;
}

}  // extern "C"

namespace {

template <size_t N>
bool one_of(int v, const int (&set)[N]) {
    for (int s : set)
        if (v == s) return true;
    return false;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The 12 generic buttons' default keys of player 1.
const char* const kDefaultKeyLabels[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};

void normalise_shortcuts(LauncherModel* m, const TessorLauncherCGameInfo* info) {
    TessorLauncherCSettings& s = m->settings;
    // The count bounds the loops over the fixed-size shortcut arrays, so it is limited before
    // anything uses it.
    m->shortcut_count = clampi(info->shortcut_count, 0, LAUNCHER_MAX_SHORTCUTS);
    // The host counts from 1 and the model from 0, with -1 for none. With four shortcuts, 3
    // becomes 2, while 0 and 5 both become -1. This needs the count clamped above.
    m->shortcut_direct_index = info->shortcut_direct_index >= 1 && info->shortcut_direct_index <= m->shortcut_count
                                   ? info->shortcut_direct_index - 1
                                   : -1;
    if (info->shortcut_key_defaults && info->shortcut_pad_defaults) {
        // Copies the model's whole array whatever shortcut_count says, so the host's two default
        // arrays must each be at least that long.
        std::memcpy(m->shortcut_key_defaults, info->shortcut_key_defaults, sizeof m->shortcut_key_defaults);
        std::memcpy(m->shortcut_pad_defaults, info->shortcut_pad_defaults, sizeof m->shortcut_pad_defaults);
        for (int i = 0; i < m->shortcut_count; ++i) {
            // Zero means that no binding was saved, so the default fills it. A binding of 0
            // therefore can't be kept when the host supplies defaults.
            if (s.shortcut_keys[i] == 0) s.shortcut_keys[i] = m->shortcut_key_defaults[i];
            if (s.shortcut_pads[i] == 0) s.shortcut_pads[i] = m->shortcut_pad_defaults[i];
        }
    } else {
        // Unless the host gives both default arrays, the bindings the launcher started with serve
        // as the defaults.
        std::memcpy(m->shortcut_key_defaults, s.shortcut_keys, sizeof m->shortcut_key_defaults);
        std::memcpy(m->shortcut_pad_defaults, s.shortcut_pads, sizeof m->shortcut_pad_defaults);
    }
}

// Aspect or view mode, the screen layout.
void normalise_view(LauncherModel* m, const TessorLauncherCGameInfo* info) {
    TessorLauncherCSettings& s = m->settings;
    // Named view modes take precedence over the aspect mask. If the host gives neither,
    // display_aspect stays as it came.
    if (info->view_mode_labels && info->view_mode_count > 0) {
        s.display_aspect = clampi(s.display_aspect, 0, info->view_mode_count - 1);
    } else if (info->aspect_mask) {
        s.display_aspect = clampi(s.display_aspect, 0, 2);
        const int mask = info->aspect_mask;
        // Aspect 1 needs mask bit 2 and aspect 2 needs bit 4; aspect 0 needs no bit and is the
        // last resort. With mask 2, a saved 2 falls back to 1; with mask 4, a saved 1 falls back
        // to 0.
        if (s.display_aspect == 1 && !(mask & 2)) s.display_aspect = 0;
        else if (s.display_aspect == 2 && !(mask & 4)) s.display_aspect = (mask & 2) ? 1 : 0;
    }
    s.display_layout = info->display_layout_labels && info->display_layout_count > 0
                           ? clampi(s.display_layout, 0, info->display_layout_count - 1)
                           : 0;
}

// Needs m->profile, m->disc_count and the copied settings in place. Most repairs run only when the
// host offers the feature, so values of features that are not offered generally pass through to
// the commit unchanged.
void normalise_settings(LauncherModel* m, const TessorLauncherCGameInfo* info) {
    TessorLauncherCSettings& s = m->settings;
    // disc_number counts from 1 and selected_disc from 0, with -1 when there are no discs. With
    // two discs, 0 and 1 both select index 0, and 5 selects index 1.
    m->selected_disc = m->disc_count <= 0 ? -1 : s.disc_number <= 0 ? 0 : clampi(s.disc_number - 1, 0, m->disc_count - 1);
    static const int kDepths[] = {50, 100, 150, 200};
    // The intervals the rewind control offers, settings.toml keeps and the rewind buffer runs.
    static const int kIntervals[] = {1, 4, 8, 12, 15, 30};
    // A value outside the list is replaced by the default, not by its nearest neighbour: a depth
    // of 120 becomes 50, not 100.
    if (!one_of(s.rewind_depth, kDepths)) s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, kIntervals)) s.rewind_interval = 15;
    // Drops any launch request that came in with the settings, so the commit can't return an old
    // one as if it had been made in this session.
    s.netplay_launch = TessorLauncherCNetplayLaunch{};
    // Zero counts as enabled, so a zero-filled settings struct starts with its cards on; a
    // negative value becomes 0.
    for (int& e : s.memcard_enabled) e = e >= 0 ? 1 : 0;
    if (!info) return;
    normalise_shortcuts(m, info);
    m->fast_forward_min = info->fast_forward_min < 1 ? 2 : info->fast_forward_min;
    // Keeps max at or above min, which the clamp of the speed below depends on. A host that leaves
    // both at 0 gets min 2 and max 2, so the speed is 2.
    m->fast_forward_max = info->fast_forward_max < m->fast_forward_min ? m->fast_forward_min : info->fast_forward_max;
    if (s.fast_forward_speed <= 0) s.fast_forward_speed = m->fast_forward_min;
    s.fast_forward_speed = clampi(s.fast_forward_speed, m->fast_forward_min, m->fast_forward_max);
    if (info->scaling_filter_supported) {
        s.linear_filtering = s.linear_filtering ? 1 : 0;
        // The two filters exclude each other, and linear filtering wins when both are set.
        if (s.linear_filtering) s.scaling_filter = 0;
    }
    if (info->defaults) {
        // The host's defaults are copied as supplied; the range checks in this function apply to
        // m->settings, not to this copy.
        m->defaults = *info->defaults;
        m->has_defaults = 1;
    }
    if (!info->adaptive_view_supported) s.adaptive_view = 0;
    normalise_view(m, info);
    if (info->frame_blend_supported) s.frame_blend = s.frame_blend ? 1 : 0;
    if (info->run_ahead_supported) s.run_ahead = clampi(s.run_ahead, 0, 4);
    if (info->window_size_supported) {
        static const int kWidths[] = {960, 1280, 1600, 1920};
        if (!one_of(s.window_size, kWidths)) s.window_size = 960;
    }
    if (info->internal_resolution_supported) {
        if (s.render_scale == 0) s.render_scale = 1;
        s.render_scale = clampi(s.render_scale, 1, 4);
        if (info->internal_resolution_values && info->internal_resolution_count > 0) {
            // The host's values need not be sorted or contiguous, so membership is tested instead
            // of a range. An unknown value takes the first entry, which makes the order of the
            // host's list matter.
            bool found = false;
            for (int i = 0; i < info->internal_resolution_count; ++i) found |= info->internal_resolution_values[i] == s.internal_resolution;
            if (!found) s.internal_resolution = info->internal_resolution_values[0];
        }
    }
    if (info->screen_model_supported) {
        // A profile with its own screen names sets the range, for instance 0 to 4 for the Game Boy
        // Advance. Other profiles have four kinds, 0 to 3.
        const int kinds = m->profile && m->profile->screen_kind_labels ? m->profile->screen_kind_count : 4;
        s.screen_model = clampi(s.screen_model, 0, kinds - 1);
    }
    if (info->texture_filter_supported) {
        if (info->texture_filter_values && info->texture_filter_labels && info->texture_filter_count > 0) {
            bool found = false;
            for (int i = 0; i < info->texture_filter_count; ++i) found |= info->texture_filter_values[i] == s.texture_filter;
            if (!found) s.texture_filter = info->texture_filter_values[0];
        } else {
            s.texture_filter = s.texture_filter ? 1 : 0;
        }
    }
    // Anything outside 1 to 4 goes to 4, so an unset 0 becomes 4 and not 1 as a clamp would give.
    if (info->fmv_filter_supported && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    launcher_model_apply_renderer_settings(m);
    if (info->frame_interpolation_supported) {
        static const int kFps[] = {0, 90, 120, 144, 165, 240};
        if (!one_of(s.interp_fps, kFps)) s.interp_fps = 0;
    }
    if (info->vsync_supported && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
    if (info->language_labels && info->language_count > 0) s.language = clampi(s.language, 0, info->language_count - 1);
    if (info->deadzone_steps) {
        // Integer division rounds down to a step of 5 before the clamp: 23 becomes 20, and 57
        // becomes 55 and then 50. The second entry copies the first, so a separately saved value
        // there is lost.
        s.deadzone[0] = clampi(s.deadzone[0] / 5 * 5, 0, 50);
        s.deadzone[1] = s.deadzone[0];
    }
    if (info->mouse_supported) {
        // Writing 0.06 also removes the mark of a first run. When these settings come back on a
        // later start, the else branch only limits the sensitivity to 0.01 to 0.5 and leaves the
        // source, inversion and binds alone.
        if (s.mouse_sensitivity <= 0) {
            // Never set: the mouse drives player 1's keyboard with the usual feel.
            s.source[0] = 1;
            s.mouse_source = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_binds[0] = 0;
            s.mouse_binds[1] = 2;
            s.mouse_binds[2] = -1;
        } else {
            s.mouse_sensitivity = s.mouse_sensitivity < 0.01f ? 0.01f : s.mouse_sensitivity > 0.5f ? 0.5f : s.mouse_sensitivity;
        }
    }
    // Zero or less counts as unset and gives 1.0, while a small positive value is raised to 0.25,
    // so 0 and 0.1 end up differently.
    if (info->gyro_supported)
        s.gyro_sensitivity = s.gyro_sensitivity > 0 ? (s.gyro_sensitivity < 0.25f ? 0.25f : s.gyro_sensitivity > 4 ? 4 : s.gyro_sensitivity) : 1.0f;
    // Zero means unset and gives 8. Other values are limited to 1 to 16, so 20 becomes 16 and -3
    // becomes 1.
    if (m->profile && m->profile->ws_cells_supported) s.ws_cells = s.ws_cells == 0 ? 8 : clampi(s.ws_cells, 1, 16);
}

// Has to run after normalise_settings, which may switch player 1 to source 1 on a first run with a
// mouse; the keyboard rule below looks at that source.
void apply_pad_modes(LauncherModel* m, const TessorLauncherCGameInfo* info) {
    if (!info || !info->pad_modes_offered) return;
    const LauncherSystemProfile* pr = m->profile;
    for (int p = 0; p < LAUNCHER_MAX_PLAYERS; ++p) {
        int& mode = m->settings.pad_mode[p];
        // Here 0 can be a real pad id, as with the Genesis 3-button pad, so the mode is checked
        // against the profile's list and not treated as unset. On Genesis a saved 2 matches
        // neither 0 nor 1 and becomes 0.
        if (info->pad_mode_per_player && pr && pr->pad_kinds && pr->pad_kind_count > 0) {
            bool known = false;
            for (int k = 0; k < pr->pad_kind_count; ++k) known |= pr->pad_kinds[k].id == mode;
            if (!known) mode = pr->pad_kinds[0].id;
        } else if (info->pad_mode_per_player) {
            // Every player's own choice stands; only an unset mode takes the default, and a
            // keyboard player gets the digital pad.
            if (mode == 0) mode = 1;
            if (m->settings.source[p] == 1) mode = 2;
        } else {
            // Without a choice per player, the host's fixed mode overwrites what was saved for
            // each player.
            mode = clampi(info->fixed_pad_mode, 0, 2);
        }
    }
}

// The player's name, the lobby server and the netplay pages' defaults; the room size and its rollback.
void init_netplay(LauncherModel* m) {
    TessorLauncherCSettings& s = m->settings;
    // Null when netplay is off, so the callbacks below are skipped while the page defaults are
    // still filled in. netplay_enabled implies that m->info is set.
    const TessorLauncherCNetplayCallbacks* np = m->netplay_enabled ? m->info->netplay : nullptr;
    // A saved name wins; the host is asked only when it is empty. This comes before the display
    // name and the lobby title, which are both built from the result.
    if (!s.player_name[0] && np && np->default_player_name) copy_str(s.player_name, 64, np->default_player_name(np->user));
    copy_str(m->player_display_name, sizeof m->player_display_name, s.player_name);
    if (np && np->lobby_url) copy_str(m->lobby_server, sizeof m->lobby_server, np->lobby_url(np->user));
    if (s.player_name[0]) std::snprintf(m->lobby_title, sizeof m->lobby_title, "%s's Lobby", s.player_name);
    copy_str(m->np_port, sizeof m->np_port, "7777");
    copy_str(m->np_advertised, sizeof m->np_advertised, "Detecting...");
    copy_str(m->np_direct_address, sizeof m->np_direct_address, "127.0.0.1");
    copy_str(m->np_direct_port, sizeof m->np_direct_port, "7777");
    m->np_selected_row = -1;
    m->np_input_delay = 6;
    m->np_prediction = 10;
    m->np_rollback = 1;
    // Falls back on m->player_count, so that must already be limited to the profile's maximum.
    m->room_max_players = launcher_model_netplay_room_max_players(m, 0);
    if (np && np->set_max_players) {
        // A negative answer means the host has no say and rollback stays on; 0 turns it off and a
        // positive value turns it on.
        const int rollback = np->set_max_players(np->user, m->room_max_players);
        if (rollback >= 0) m->np_rollback = rollback != 0;
    }
}

// Requires netplay_enabled, since m->info->netplay is used without a check.
void open_netplay_at_start(LauncherModel* m) {
    const TessorLauncherCNetplayCallbacks* np = m->info->netplay;
    const int in_lobby = np->in_lobby ? np->in_lobby(np->user) : 0;
    launcher_model_set_view(m, 3);
    // Stays set until launcher_model_set_view leaves view 3.
    m->np_opened_at_start = 1;
    m->np_join_flag = 0;
    m->np_join_code[0] = 0;
    // The join code, rollback and delay are taken from the host only if it is already in a lobby;
    // otherwise the values from init_netplay stand.
    if (!in_lobby) return;
    copy_str(m->np_join_code, sizeof m->np_join_code, m->info->netplay_join_code);
    m->np_join_flag = m->np_join_code[0] != 0;
    if (np->rollback_enabled) m->np_rollback = np->rollback_enabled(np->user) != 0;
    if (np->input_delay) {
        const int delay = np->input_delay(np->user);
        // A delay below 2 is replaced by the default 6, not raised to 2: 1 becomes 6, while 3
        // stays 3.
        m->np_input_delay = delay < 2 ? 6 : delay;
    }
}

std::string pick_initial_game_file(const LauncherModel* m, const char* initial) {
    if (initial && initial[0] && launcher_file_readable(initial)) return initial;
    const char* cache = m->rom_cache_file && m->rom_cache_file[0] ? m->rom_cache_file : "rom.cfg";
    std::string p = launcher_sidecar_read(cache);
    if (!p.empty()) return p;
    // The base name comparison avoids a second lookup of a name already tried: with the cache
    // "disc.cfg", only rom.cfg is read in addition.
    if (strcasecmp(launcher_base_name(cache), "rom.cfg") != 0 && !(p = launcher_sidecar_read("rom.cfg")).empty()) return p;
    if (strcasecmp(launcher_base_name(cache), "disc.cfg") != 0 && !(p = launcher_sidecar_read("disc.cfg")).empty()) return p;
    return initial ? initial : "";
}

}  // namespace

extern "C" {

// Clears the whole model first, so calling it again discards all earlier state. Null settings or
// info are accepted: settings then start from zero, and the title and media word get fallbacks.
void launcher_model_init(LauncherModel* m, const TessorLauncherCSettings* settings, const TessorLauncherCGameInfo* info,
                         const char* initial_game_file) {
    if (!m) return;
    std::memset(m, 0, sizeof *m);
    m->info = info;
    copy_str(m->title, sizeof m->title, info && info->title && info->title[0] ? info->title : "Unknown Game");
    copy_str(m->region, sizeof m->region, info ? info->region : nullptr);
    m->media_word = info && info->media_word && info->media_word[0] ? info->media_word : "ROM";
    m->player_count = 2;
    m->shortcut_direct_index = -1;
    if (info) {
        m->quality_recommended = info->quality_recommended;
        m->rom_cache_file = info->rom_cache_file;
        m->player_count = info->player_count == 0 ? 2 : clampi(info->player_count, 1, LAUNCHER_MAX_PLAYERS);
        if (info->discs && info->disc_count > 0) {
            const int limit = info->disc_count < LAUNCHER_MAX_DISCS ? info->disc_count : LAUNCHER_MAX_DISCS;
            // Counting stops at the first entry without a path, so with paths A, B, empty and D
            // the model has two discs.
            while (m->disc_count < limit && info->discs[m->disc_count].path && info->discs[m->disc_count].path[0])
                ++m->disc_count;
        }
        // Requires both the offer and the callback table. Other functions test this flag alone
        // before they use m->info->netplay, so it must not be set without the table.
        m->netplay_enabled = info->netplay_offered && info->netplay;
    }
    if (settings) m->settings = *settings;
    m->profile = launcher_profile_for_label(info ? info->console_label : nullptr, info);
    // The profile narrows the host's number further: a host that leaves player_count at 0 gets 2,
    // which becomes 1 on a Game Boy.
    if (m->profile->max_players > 0) m->player_count = clampi(m->player_count, 1, m->profile->max_players);
    normalise_settings(m, info);
    init_netplay(m);
    apply_pad_modes(m, info);

    // The string is a temporary, so its pointer is valid only during this call. The setup check
    // further down reads has_game_file and size_text, so the file has to be chosen before it.
    launcher_model_set_rom(m, pick_initial_game_file(m, initial_game_file).c_str());
    launcher_model_password_reload(m);
    launcher_model_inspect_memcards(m);
    m->view = 0;
    m->action = LAUNCHER_ACTION_NONE;
    m->job_progress = -1;
    // Ready unless setup mode offers a toolchain; then the host's callback decides, and a missing
    // callback counts as not ready.
    m->toolchain_ready = !(info && info->setup_mode && info->toolchain_offered) || (info->toolchain_ready && info->toolchain_ready());
    if (info) launcher_model_refresh_bios_status(m);
    // Comes after the view was reset to 0, which would otherwise undo the switch to view 3.
    if (info && info->netplay_autostart && m->netplay_enabled) open_netplay_at_start(m);
    if (info && info->setup_mode) {
        const bool no_file = !m->has_game_file || std::strcmp(m->size_text, "--") == 0;
        // The wizard opens when the host forces it, when there is no usable file, or when a
        // selectable BIOS is neither accepted nor marked as needing a build. This uses the BIOS
        // status refreshed above.
        m->setup_wizard_open = info->setup_force || no_file || (info->bios_selectable && !m->bios_ok && !m->bios_needs_build);
        m->setup_step = m->toolchain_ready ? 1 : 0;
    }
    const int buttons = clampi(m->profile ? m->profile->button_count : 12, 0, LAUNCHER_MAX_BUTTONS);
    for (int b = 0; b < buttons; ++b) {
        // The default key table has 12 entries, so later buttons must not index it. A PlayStation
        // profile has 24 buttons: 0 to 11 get key names and 12 to 23 start unbound.
        copy_str(m->key_labels[0][b], 32, b < 12 ? kDefaultKeyLabels[b] : "(unbound)");
        copy_str(m->key_labels[1][b], 32, "(unbound)");
        copy_str(m->pad_labels[0][b], 32, "(unbound)");
        copy_str(m->pad_labels[1][b], 32, "(unbound)");
    }
}

// The settings are copied out before any of the early returns, so the caller gets them even when
// no game path is recorded.
void launcher_model_commit(LauncherModel* m, TessorLauncherCSettings* out) {
    if (!m) return;
    if (out) *out = m->settings;
    const TessorLauncherCGameInfo* info = m->info;
    if ((info && info->setup_mode) || m->disc_count > 1 || (m->profile && m->profile->verifies_discs)) return;
    if (!m->has_game_file || !launcher_file_readable(m->game_file)) return;
    // If the host states expected checksums, a file that fails verification is not remembered for
    // the next start. Without them, a readable file is enough.
    if (info && (info->has_expected_crc32 || (info->expected_sha256 && info->expected_sha256_count > 0) ||
                 (info->expected_sha1_hex && info->expected_sha1_count > 0))) {
        if (!launcher_model_rom_verified(m)) return;
    }
    std::error_code ec;
    // An absolute path still leads to the file when the next start has a different working
    // directory. If it can't be resolved, ec is set and nothing is written.
    const std::string abs = fs::absolute(m->game_file, ec).string();
    if (ec || abs.empty() || abs.size() > 1023) return;
    const char* cache = m->rom_cache_file && m->rom_cache_file[0] ? m->rom_cache_file : "rom.cfg";
    launcher_sidecar_write("", cache, abs);
    const std::string exe_dir = launcher_exe_dir();
    // The second copy uses only the base name, so a cache of "cfg/rom.cfg" is also written as
    // rom.cfg in the program's directory.
    if (!exe_dir.empty()) launcher_sidecar_write(exe_dir, launcher_base_name(cache), abs);
}

// Out-of-range views are ignored. The host is told once on entering the netplay group and once on
// returning to view 0: going 0, 3, 7, 0 reports (1, 3) and then (0, 0). Moving to another view
// outside the group counts as still being in netplay.
void launcher_model_set_view(LauncherModel* m, int view) {
    if (!m || view < 0 || view >= LAUNCHER_VIEW_COUNT) return;
    const bool netplay_view = view == 3 || view == 7 || view == 8 || view == 9;
    void (*changed)(int, int) = m->info ? m->info->netplay_view_changed : nullptr;
    if (netplay_view && m->netplay_enabled && !m->netplay_view_entered) {
        // The flag changes before the callback runs, so a nested view change from the host does
        // not report the entry twice. m->view still holds the old view at that moment.
        m->netplay_view_entered = 1;
        if (changed) changed(1, view);
    } else if (view == 0 && m->netplay_view_entered) {
        m->netplay_view_entered = 0;
        if (changed) changed(0, view);
    }
    if (m->view == 3 && view != 3) m->np_opened_at_start = 0;
    m->view = view;
}

int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan) {
    if (!m) return 2;
    int n = m->player_count > 0 ? m->player_count : 2;
    if (m->netplay_enabled && m->info->netplay->suggested_players) {
        const int answer = m->info->netplay->suggested_players(m->info->netplay->user, lan ? 1 : 0);
        // An answer below 2 is ignored in favour of the model's player count. The final clamp
        // makes a one-player game a room of 2 and an answer of 12 a room of 8.
        if (answer >= 2) n = answer;
    }
    return clampi(n, 2, 8);
}

// The port is used as an index without a check, so callers must pass a valid one. After an early
// return the used mask keeps its old value and means something only while memcard_inspected is
// set.
void lm_inspect_memcard(LauncherModel* m, int port) {
    m->memcard_inspected[port] = 0;
    m->memcard_valid[port] = 0;
    const char* path = m->settings.memcard_path[port];
    if (!m->info || !m->info->memcard_inspect || !path[0]) return;
    TessorLauncherCMemcard card{};
    if (!m->info->memcard_inspect(path, &card)) return;
    m->memcard_used_mask[port] = 0;
    // Bit b stands for block b: if blocks 0 and 3 are in use, the mask is 1 + 8 = 9.
    for (int b = 0; b < LAUNCHER_MEMCARD_BLOCKS; ++b)
        if (card.block_used[b]) m->memcard_used_mask[port] |= uint16_t(1u << b);
    // Kept apart from memcard_inspected, so a card that was read but is not valid can be told from
    // one that could not be read.
    m->memcard_valid[port] = card.valid ? 1 : 0;
    m->memcard_inspected[port] = 1;
}

void launcher_model_inspect_memcards(LauncherModel* m) {
    if (!m) return;
    for (int port = 0; port < 2; ++port) lm_inspect_memcard(m, port);
}

}  // extern "C"
