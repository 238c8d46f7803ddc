/*
 * Decides whether the launcher window opens at start-up and, when it does, carries the start-up
 * state into it and back. run_launcher_stage fills the shared verify context, then a settings
 * record and a game information record, and hands both to the window. The window's result picks
 * between going on, exiting and relaunching; the no-window, closed and relaunch results return
 * before anything is copied back into the state. Strings the information record points to are kept
 * in file-level variables, so a second run replaces those of the first.
 */
#include "host/session/launcher/stage.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bios/backend.h"
#include "host/audio/audio_output.h"
#include "host/input/input_sampling.h"
#include "host/quality/quality_state.h"
#include "host/session/startup/command_line.h"
#include "host/session/launcher/game_pages.h"
#include "host/session/launcher/handoff.h"
#include "host/session/launcher/verify.h"
#include "host/session/parts/title_hook.h"
#include "launcher/mod_provider.h"
#include "launcher/launcher_entry.h"

// Weak, so the program links without a definition. The symbol's address is then null, which is why
// the caller tests it before calling.
extern "C" void psx_game_codegen_relaunch_or_exit(const char* text) __attribute__((weak));

namespace QuenvarV4 {

namespace {

// Vulkan stays last so that passing a count of 2 instead of 3 hides it without a second table.
const char* const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
const char* const kPsxTextureFilterLabels[] = {"Nearest", "Bilinear", "xBR"};
// Paired by position with the labels above. The values skip 2, so a list position is not the
// stored value: position 2, "xBR", stands for 3.
const int32_t kPsxTextureFilterValues[] = {0, 1, 3};
const char* const kPsxHostShortcutLabels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};


// Texts the game information points to; they must outlive the window.
std::string g_tui_config_ini_path, g_tui_keybinds_path, g_title, g_region;
std::vector<std::string> g_disc_paths;

// Cuts a string that is too long to size - 1 characters and still terminates it, so the fixed-size
// record fields cannot overrun.
void copy_text(char* dst, size_t size, const std::string& s) { std::snprintf(dst, size, "%s", s.c_str()); }

// The rate the game's audio asks of the device, or 0 when there is no device to play on (the
// launcher then says so instead of a rate).
int output_rate_with_a_device() {
    // Remembers whether audio was already up, so the probe below shuts down only what it started
    // itself.
    const bool was = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    if (!was && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    // The argument 0 asks for playback devices. SDL may answer -1 when it cannot list them, and
    // the test for more than 0 treats that as no device.
    const int devices = SDL_GetNumAudioDevices(0);
    if (!was) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return devices > 0 ? g_audio_freq : 0;
}

}  // namespace

int launcher_source_from_device(const std::string& device) {
    // [a, b) is the part kept: both ends move inwards past blanks, and an all-blank string ends
    // with a == b, which gives 0. For example "  KeyBoard " becomes "keyboard" and returns 1. The
    // casts to unsigned char are needed because isspace and tolower are undefined for negative
    // char values.
    size_t a = 0, b = device.size();
    while (a < b && std::isspace(static_cast<unsigned char>(device[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(device[b - 1]))) --b;
    std::string d = device.substr(a, b - a);
    std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (d.empty() || d == "none") return 0;
    return d == "keyboard" ? 1 : 2;
}

bool launcher_stage_wanted(const StartupState& st, const HostEnvSwitches& env) {
    // Asked for, it wins over every way of skipping it (a headless run then plays after PLAY).
    if (st.launch.force_launcher) return true;
    // Any one of the three is enough to skip the launcher.
    return !env.no_launcher && !st.launch.no_launcher && !st.values.skip_launcher;
}

bool launcher_stage_wanted(const StartupState& st) { return launcher_stage_wanted(st, host_env_switches()); }

int run_launcher_stage(StartupState& st) {
    SessionValues& v = st.values;
    tessor_launcher_set_preserve_sdl(1);
    // The verify callbacks receive only a path and a result record, so whatever else they compare
    // against has to be in this shared context before the window runs.
    LauncherVerifyContext& ctx = launcher_verify_context();
    ctx.expected_serial = st.game_serial;
    ctx.expected_region = v.game_region;
    ctx.expected_crc = v.disc_crc;
    ctx.has_crc = v.has_disc_crc;
    ctx.argv0 = st.argv0;
    ctx.openbios_allowed = st.openbios_allowed;

    TessorLauncherCSettings s{};
    launcher_settings_from_session(st, s);
    // Set after the seeding above, so these values replace whatever it put in the same fields.
    s.output_method = 2;
    s.enable_audio = 1;
    s.volume = 100;
    s.audio_freq = output_rate_with_a_device();
    s.skip_launcher = v.skip_launcher;
    // Only a BIOS that was asked for explicitly is copied into the field; otherwise the field
    // stays as the seeding left it.
    if (st.launch.bios_explicit) copy_text(s.bios_path, sizeof s.bios_path, st.launch.bios_image);
    // A configured card path wins; without one the card is card1.mcd or card2.mcd in the card
    // directory.
    const std::filesystem::path card1 = v.memcard_card1.empty() ? v.memcard_dir / "card1.mcd" : v.memcard_card1;
    const std::filesystem::path card2 = v.memcard_card2.empty() ? v.memcard_dir / "card2.mcd" : v.memcard_card2;
    copy_text(s.memcard_path[0], sizeof s.memcard_path[0], card1.string());
    copy_text(s.memcard_path[1], sizeof s.memcard_path[1], card2.string());
    // The record uses 1 for on and -1 for off. On the way back anything below 1 counts as off, so
    // 0 also disables the card.
    s.memcard_enabled[0] = v.memcard_enable1 ? 1 : -1;
    s.memcard_enabled[1] = v.memcard_enable2 ? 1 : -1;
    s.multitap = v.multitap;
    s.multitap_analog = v.multitap_analog;
    s.rewind_enabled = v.rewind;
    // Zero or negative values are replaced here, and the record is copied back after play. A depth
    // of 0 therefore goes in as 50 and, if the player leaves it alone, the run uses 50.
    s.rewind_depth = v.rewind_depth > 0 ? v.rewind_depth : 50;
    s.rewind_interval = v.rewind_interval > 0 ? v.rewind_interval : 15;
    s.disc_number = v.disc_index;
    s.vsync = 1;
    s.fmv_filter = 1;
    s.fast_forward_speed = 4;  // the runtime's own fast-forward speed
    if (v.has_player_name) copy_text(s.player_name, sizeof s.player_name, v.player_name);

    // The information record takes raw pointers to these strings, so they must be assigned before
    // c_str() is called and not changed while the window is open.
    g_tui_config_ini_path = (st.runtime_dir / "config.ini").string();
    g_tui_keybinds_path = (st.runtime_dir / "keybinds.ini").string();
    g_title = v.game_name;
    g_region = v.game_region;
    TessorLauncherCGameInfo info{};
    info.title = g_title.empty() ? nullptr : g_title.c_str();
    info.region = g_region.empty() ? nullptr : g_region.c_str();
    info.player_count = v.players;
    info.console_label = "PLAYSTATION";
    info.console_key = "psx";
    info.media_word = "Disc";
    info.config_ini_path = g_tui_config_ini_path.c_str();
    info.keybinds_path = g_tui_keybinds_path.c_str();
    info.pad_modes_offered = 1;
    // With the pad mode locked, the per-player choice is off and player one's mode is passed as
    // the fixed one.
    info.pad_mode_per_player = v.pad_mode_locked ? 0 : 1;
    info.fixed_pad_mode = v.p1_mode;
    info.window_size_supported = info.renderer_supported = info.internal_resolution_supported = 1;
    info.texture_filter_supported = info.screen_model_supported = 1;
    info.bios_selectable = psx_bios_has_selectable();
    info.deadzone_steps = 1;
    info.rewind_supported = info.vsync_supported = info.fmv_filter_supported = 1;
    info.disc_verify = ae_disc_verify;
    info.memcard_inspect = ae_memcard_inspect;
    info.bios_verify = ae_bios_verify;
    info.renderer_labels = kPsxRendererLabels;
    info.renderer_count = v.offer_vulkan ? 3 : 2;
    info.texture_filter_labels = kPsxTextureFilterLabels;
    info.texture_filter_values = kPsxTextureFilterValues;
    info.texture_filter_count = 3;
    info.spu_hq_supported = info.antialiasing_supported = info.scanlines_supported = 1;
    info.geometry_correction_supported = info.dynamic_resolution_supported = info.render_pipeline_offered = 1;
    info.shortcuts_offered = 1;
    info.shortcut_labels = kPsxHostShortcutLabels;
    info.shortcut_count = 4;
    static int32_t key_defaults[LAUNCHER_MAX_SHORTCUTS], pad_defaults[LAUNCHER_MAX_SHORTCUTS];
    const int direct = launcher_shortcut_defaults(g_title_direct_shortcut, g_title_direct_button, pad_defaults);
    // The result is 1-based, with 0 for no direct binding; only a bound shortcut makes the record
    // point to the default tables.
    if (direct) {
        info.shortcut_key_defaults = key_defaults;
        info.shortcut_pad_defaults = pad_defaults;
        info.shortcut_direct_index = direct;
    }
    if (g_quality_offered) {
        // Presets the game describes: the launcher offers them and asks the host to apply one.
        info.quality_offered = int32_t(g_quality_offered & 0xF);
        // The detected tier counts from 0 while the launcher's tiers count from 1: a detected 2 is
        // recommended as 3. Anything outside 0..3 becomes 0, no recommendation.
        info.quality_recommended = g_quality.detected >= 0 && g_quality.detected <= 3 ? g_quality.detected + 1 : 0;
        info.quality_apply = quality_launcher_apply;
        info.quality_redetect = quality_launcher_redetect;
        info.quality_summary = g_quality_summary_s.c_str();
        info.quality_reason = g_quality_reason_s.c_str();
    }
    std::vector<TessorLauncherCDisc> discs;
    g_disc_paths.clear();
    // A list is offered only from two discs up. All paths are stored before the next loop takes
    // their c_str() pointers, because a growing vector moves its strings and would leave earlier
    // pointers dangling.
    if (v.disc_roster.size() >= 2) {
        for (const auto& p : v.disc_roster) g_disc_paths.push_back(p.string());
        for (size_t i = 0; i < g_disc_paths.size(); ++i)
            discs.push_back(TessorLauncherCDisc{int32_t(i + 1), nullptr, g_disc_paths[i].c_str()});
        info.discs = discs.data();
        info.disc_count = int32_t(discs.size());
    }
    info.mod_provider = mod_runtime_launcher_provider();
    apply_title_launcher_hook(info);
    fill_launcher_game_pages(info, v.game_id);
    launcher_boot_timing_mark("host:setup_checks_done");
    const std::string title = (v.game_name.empty() ? std::string("PSX") : v.game_name) + " - Launcher";
    // A disc given on the command line takes precedence over the chosen one.
    const std::string current = st.launch.disc_arg ? *st.launch.disc_arg : v.chosen_disc;
    // Zeroed so that an empty first character after the window means no disc path was returned.
    char out[1024] = {};
    launcher_boot_timing_mark("host:before_run_window");
    // Must be copied after the last change to s and before the window runs. Saving compares the
    // two records, so a host default filled in later would look like a choice the player made.
    const TessorLauncherCSettings given = s;
    const int result = tessor_launcher_run_window(title.c_str(), &s, &info, st.runtime_dir.string().c_str(),
                                                  current.c_str(), out, sizeof out);
    launcher_boot_timing_mark("host:after_run_window");
    if (result == LAUNCHER_RESULT_NO_WINDOW) return -1;
    // Closing the window also keeps the changed settings; a relaunch result saves nothing here.
    if (result == LAUNCHER_RESULT_PLAY || result == LAUNCHER_RESULT_CLOSED) launcher_save_choices(st, s, given);
    if (result == LAUNCHER_RESULT_CLOSED) {
        std::printf("quenvar: launcher closed; exiting.\n");
        std::fflush(stdout);
        return 0;
    }
    if (result == LAUNCHER_RESULT_RELAUNCH) {
        std::printf("quenvar: relaunch after generate/rebuild\n");
        std::fflush(stdout);
        // Status 1 is returned when the function is not linked in, or when it comes back.
        if (psx_game_codegen_relaunch_or_exit) psx_game_codegen_relaunch_or_exit("");
        return 1;
    }
    // Play: the disc, BIOS and cards the player settled on.
    if (out[0]) st.launch.disc_arg = std::string(out);
    if (s.disc_number > 0) v.disc_index = s.disc_number;
    // An emptied BIOS field keeps the earlier image path but clears the explicit flag on the next
    // line, so the flag and not the path tells whether the player picked one.
    st.launch.bios_image = s.bios_path[0] ? s.bios_path : st.launch.bios_image;
    st.launch.bios_explicit = s.bios_path[0] != 0;
    // An empty card path leaves the session's earlier value in place.
    if (s.memcard_path[0][0]) v.memcard_card1 = s.memcard_path[0];
    if (s.memcard_path[1][0]) v.memcard_card2 = s.memcard_path[1];
    v.memcard_enable1 = s.memcard_enabled[0] >= 1;
    v.memcard_enable2 = s.memcard_enabled[1] >= 1;
    v.multitap = s.multitap;
    v.multitap_analog = s.multitap_analog;
    v.rewind = s.rewind_enabled;
    v.rewind_depth = s.rewind_depth;
    v.rewind_interval = s.rewind_interval;
    v.skip_launcher = s.skip_launcher;
    launcher_settings_apply(s, st);
    apply_launcher_fast_forward(s);
    // -1 tells the caller to go on into the session, the same answer as when no window could open.
    return -1;
}

}  // namespace QuenvarV4
