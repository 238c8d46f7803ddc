// Applying game.toml and settings.toml to the runtime before any device exists.
#include "host/session/startup/startup_config.h"

#include "launcher/mod_provider.h"
#include "mod_system/runtime/mod_runtime.h"

#include "config/overlay_config_hash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <cstring>
#include <system_error>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "core/generated/code_modes.h"
#include "core/guest_threads.h"
#include "core/idle/idle_skip.h"
#include "core/bus/memory.h"
#include "core/timing/guest_cycle_scale.h"
#include "gpu/widescreen/settings/game_description.h"
#include "gpu/widescreen/views/local_viewport.h"
#include "gte/gte.h"
#include "runtime_code/code/tracking.h"
#include "sio/sio.h"
#include "host/session/parts/guest_ram_reader.h"
#include "host/input/controller_outputs.h"
#include "host/input/input_config.h"
#include "host/input/input_sampling.h"
#include "host/session/media/disc_resolve.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/host_message.h"
#include "common/paths.h"
#include "host/session/startup/runtime_dir.h"
#include "host/present/pacing/present_smoothing.h"
#include "host/present/video_live.h"
#include "host/present/paths/state.h"
#include "host/present/presenter_accel.h"
#include "netplay/present/netplay_present.h"
#include "host/quality/quality_state.h"
#include "host/present/video_state.h"
#include "host/present/window.h"

#include <SDL.h>

namespace fs = std::filesystem;

namespace QuenvarV4 {

extern "C" {
// Weak, so a strong definition in another object replaces these at link time; without one, these
// zeros keep the program linking.
__attribute__((weak)) int32_t g_turbo_audio_sink_config_enabled = 0;
__attribute__((weak)) int32_t g_turbo_audio_sink_enabled = 0;
}

namespace {

// The split-screen local view of the game description's netplay block.
void apply_netplay_local_viewport_settings(const GameConfig& cfg) {
    const bool split = cfg.local_viewport == "vertical_split";
    g_netplay_local_viewport = split ? 1 : 0;
    const std::string& a = cfg.local_viewport_aspect;
    // An unknown aspect word ends as 0, the same as an absent one.
    g_netplay_local_viewport_aspect = a == "16:9" ? 1 : a == "21:9" ? 2 : a == "adaptive" ? 3 : a == "fixed" ? 4 : 0;
    gpu_ws_set_local_viewport_width_sites(cfg.local_viewport_width_sites.data(),
                                          (int)cfg.local_viewport_width_sites.size());
    g_netplay_local_viewport_projection = cfg.local_viewport_renderer == "projection" ? 1 : 0;
    // Reads the projection flag set on the line before, so the order matters: native wide is on
    // only for a vertical split whose renderer is not "projection".
    gpu_ws_set_local_viewport_native_wide(split && !g_netplay_local_viewport_projection);
    gpu_ws_set_local_viewport_state_gate(cfg.local_viewport_state_addr, cfg.local_viewport_state_values.data(),
                                         (int)cfg.local_viewport_state_values.size());
}

constexpr double kFovScaleMax = 8.0;
constexpr int kFovScaleDen = 1000;
// Used for the first player when neither the title nor the player names a dead zone.
constexpr int32_t kDefaultDeadzone = 3277;
constexpr int kPadButtons = 26;  // a title shortcut names one of the gamepad's buttons 0..25

// The order must match the array in hotkey_code_of, because an index found here selects the
// variable there. The search loop in check_title_shortcut has the length 4 written out, so a new
// name means changing all three places.
const char* const kShortcutNames[] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};

// Returns the address of the live hotkey variable, so the caller can assign through it. shortcut
// must be 0 to 3, which check_title_shortcut has established before it calls.
int32_t* hotkey_code_of(int shortcut) {
    int32_t* const codes[] = {&g_hotkey_pad_rewind, &g_hotkey_pad_save_state_menu, &g_hotkey_pad_fast_forward,
                              &g_hotkey_pad_fast_forward_toggle};
    return codes[shortcut];
}

// The title's one-button shortcut: an index into kShortcutNames and a gamepad button, else reported.
void check_title_shortcut(const RuntimeConfig& rc) {
    if (rc.direct_shortcut.empty()) return;
    int index = -1;
    for (int i = 0; i < 4; ++i)
        if (rc.direct_shortcut == kShortcutNames[i]) index = i;
    // SDL gives -1 for a button name it does not know, which the test below turns away together
    // with an unknown shortcut name.
    const int button = SDL_GameControllerGetButtonFromString(rc.direct_shortcut_button.c_str());
    // The stored code is 1000 plus a bit mask of buttons: "rewind" on "back", which is SDL button
    // 4, gives 1000 + 16 = 1016. The limit of 26 buttons keeps the shifted bit well inside
    // int32_t.
    if (index >= 0 && button >= 0 && button < kPadButtons) {
        g_title_direct_shortcut = index;
        g_title_direct_button = button;
        *hotkey_code_of(index) = 1000 + (int32_t(1) << button);
        return;
    }
    std::fprintf(stderr, "quenvar: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                 rc.direct_shortcut.c_str(), rc.direct_shortcut_button.c_str());
}

// Load-acceleration and idle-skip switches of [runtime], with their start-up lines.
void apply_runtime_switches(const RuntimeConfig& rc) {
    // Only reports the old keys; neither value is used.
    if (rc.has_turbo_loads || rc.has_offer_turbo_loads)
        std::printf("quenvar: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the "
                    "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                    rc.has_turbo_loads ? "turbo_loads" : "", rc.has_turbo_loads && rc.has_offer_turbo_loads ? " / " : "",
                    rc.has_offer_turbo_loads ? "offer_turbo_loads" : "");
    // This can only switch the sink on; a false value leaves both flags as they stand.
    if (rc.turbo_audio_sink) {
        g_turbo_audio_sink_config_enabled = 1;
        g_turbo_audio_sink_enabled = 1;
        std::printf("quenvar: turbo_audio_sink enabled (opt-in)\n");
    }
    const HostEnvSwitches& env = host_env_switches();
    // An environment value wins in both directions, so it can also turn off what the game asks
    // for. psx_modes_changed comes after the write so that it runs with the new flag in place.
    g_idle_skip_enabled = (env.idle_skip ? *env.idle_skip : rc.idle_skip) ? 1 : 0; psx_modes_changed();
    std::printf("quenvar: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled",
                env.idle_skip ? " (environment override)" : "");
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    // Kept apart from idle skipping itself: this flag can be 1 while g_idle_skip_enabled is 0,
    // which is why the report below tests both.
    g_idle_skip_ext = (env.idle_skip_ext ? *env.idle_skip_ext : rc.idle_skip_store_counters) ? 1 : 0;
    psx_idle_skip_set_store_counter_sites(rc.idle_skip_store_counter_sites.data(),
                                          int(rc.idle_skip_store_counter_sites.size()));
    if (g_idle_skip_enabled && g_idle_skip_ext)
        std::printf("quenvar: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                    env.idle_skip_ext ? " (environment override)" : "", rc.idle_skip_store_counter_sites.size(),
                    rc.idle_skip_store_counter_sites.empty() ? " -- none listed, so nothing is skipped" : "");
}

// The video values of the runtime block into the live settings.
void apply_runtime_video(const RuntimeConfig& rc) {
    // These writes are the lower layer; apply_player_settings later overwrites the ones the player
    // has set.
    g_video_scale = rc.supersampling;
    g_video_internal_res = rc.internal_resolution;
    g_video_ref_lines = rc.resolution_reference_lines;
    g_video_dynres = rc.dynamic_resolution ? 1 : 0;
    g_video_dynres_min = rc.dynamic_resolution_min;
    // A width of 0 or less means the game gives none, so the current window width stays.
    if (rc.window_width > 0) g_video_win_w = rc.window_width;
    g_video_aa = rc.antialiasing ? 1 : 0;
    g_video_post_aa = rc.antialiasing_mode;
    g_video_bloom = rc.bloom;
    // A name longer than the buffer is cut and still terminated. Passing it through "%s" keeps a
    // percent sign in the name from being read as a format.
    std::snprintf(g_video_post_shader, sizeof g_video_post_shader, "%s", rc.post_shader.c_str());
    g_video_ss_milli = rc.supersample_milli;
    g_video_texfilter = rc.texture_filtering;
    g_video_fmv_filter = rc.fmv_filter;
    g_video_renderer = rc.renderer;
    g_video_geometry_correction = rc.geometry_correction ? 1 : 0;
    g_video_perspective_texturing = rc.perspective_texturing ? 1 : 0;
    g_video_pgxp_cpu_mode = rc.pgxp_cpu_mode ? 1 : 0;
    g_video_pgxp_tolerance = float(rc.pgxp_tolerance);
    // The flag tells a tolerance written by the game from a default one, which the number alone
    // cannot show.
    g_video_pgxp_tolerance_set = rc.has_pgxp_tolerance ? 1 : 0;
    g_video_pgxp_position_fallback_set = rc.has_pgxp_position_fallback ? 1 : 0;
    g_video_pgxp_position_fallback = rc.pgxp_position_fallback ? 1 : 0;
    g_video_pgxp_preserve_projection = rc.pgxp_preserve_projection ? 1 : 0;
    g_video_pgxp_mod_only = rc.pgxp_mod_only ? 1 : 0;
    g_video_pgxp_depth_buffer = rc.pgxp_depth_buffer ? 1 : 0;
    g_video_pgxp_color_correction = rc.pgxp_color_correction ? 1 : 0;
    g_video_pgxp_seam = rc.pgxp_seam;
    g_video_pgxp_depth_threshold = float(rc.pgxp_depth_threshold);
    g_video_screen = rc.crt_filter;
    g_video_scanlines = rc.scanlines ? 1 : 0;
    g_video_scanline_strength = float(rc.scanline_strength);
    g_video_aspect_num = rc.aspect_w;
    g_video_aspect_den = rc.aspect_h;
    g_low_latency_input = rc.low_latency_input ? 1 : 0;
    g_render_thread = rc.render_thread ? 1 : 0;
    g_frame_generation = rc.frame_generation ? 1 : 0;
    g_frame_generation_method = rc.frame_generation_method;
    g_present_thread = rc.present_thread ? 1 : 0;
    g_video_vsync = rc.vsync;
    g_frame_interpolation = rc.frame_interpolation ? 1 : 0;
    g_frame_interpolation_fps = rc.frame_interpolation_fps;
    g_fmv_skip_total_table = rc.fmv_skip_total_table;
    g_fmv_skip_movie_id = rc.fmv_skip_movie_id;
    // 0 means not given and keeps the current total; other values are narrowed to 16 bits.
    if (rc.fmv_skip_end_total != 0) g_fmv_skip_end_total = uint16_t(rc.fmv_skip_end_total);
    g_fmv_skip_no_xa = rc.fmv_skip_no_xa ? 1 : 0;
    g_fmv_skip_no_xa_hold = rc.fmv_skip_no_xa_hold;
    g_auto_skip_fmv = rc.auto_skip_fmv ? 1 : 0;
}

// The title's controller values: pad mode, device, dead zone, locks and the multitap.
void apply_runtime_controller(const RuntimeConfig& rc, SessionValues& v) {
    // The has_ flags separate a missing key from false or zero: with no key the multitap is on and
    // the pad mode is 1.
    v.multitap = rc.has_multitap ? rc.multitap : true;
    v.p1_mode = rc.has_pad_modes ? rc.p1_mode : 1;
    // The effective mode starts as the title's. apply_player_settings may replace it but leaves
    // p1_mode alone, so that a pad lock can go back to it.
    v.p1_mode_effective = v.p1_mode;
    if (rc.has_p1_device) v.p1_device = rc.p1_device;
    // The two fields treat a missing key differently: deadzone_setting records -1, so the absence
    // stays visible, while p1_deadzone gets the default number.
    v.deadzone_setting = rc.has_deadzone ? rc.deadzone : -1;
    v.p1_deadzone = rc.has_deadzone ? rc.deadzone : kDefaultDeadzone;
    v.lock_mode = rc.lock_mode;
    v.lock_device = rc.lock_device;
    // The key counts ports from 1 and the call from 0; anything but 2 selects the first port.
    if (rc.has_multitap_port) sio_set_multitap_port(rc.multitap_port == 2 ? 1 : 0);
    v.multitap_analog = true;
    // Without the key the session value is true, but sio_set_multitap_analog is not called.
    if (rc.has_multitap_analog) {
        v.multitap_analog = rc.multitap_analog;
        sio_set_multitap_analog(rc.multitap_analog ? 1 : 0);
    }
    sio_set_legacy_cfg(rc.legacy_pad_config ? 1 : 0);
    if (rc.has_anti_deadzone) controller_anti_deadzone = rc.anti_deadzone;
}

// The title's force-feedback defaults and its direct shortcut.
void apply_runtime_pad_extras(const RuntimeConfig& rc) {
    g_jogcon_ffb = rc.experimental_jogcon_force_feedback;
    g_jogcon_ffb_invert = rc.experimental_jogcon_force_feedback_invert;
    if (g_jogcon_ffb)
        std::printf("quenvar: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player "
                    "setting overrides)\n");
    // Writes into the hotkey variables, so this has to run before the player's settings, whose
    // codes win.
    check_title_shortcut(rc);
}

}  // namespace

// A settings hotkey code is kept when it means something (none, Back plus a button or an axis direction,
// a chord); anything else falls back to that hotkey's default.
int32_t repaired_hotkey(int32_t code, int32_t fallback) {
    // Code 1272 is kept as a chord, while 27, 99, 1000 and negative numbers give the fallback;
    // 1000 would be a chord with an empty button mask.
    const bool meaningful = code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000;
    return meaningful ? code : fallback;
}

// Spreads the game description over the session values, the code store inputs and the global
// switches. It has to run before apply_player_settings, which treats the values left here as
// defaults and reads offer_vulkan, the disc roster and the pad lock from them.
void apply_game_description(StartupState& st, const fs::path& path) {
    GameConfig cfg = load_game_config(path);
    // A graphics preset's runtime block stands in for the game's own from here on.
    if (!cfg.quality_presets.empty()) {
        // quality_startup may return null, and then the game's own runtime block stays. The swap
        // has to come before rc is bound to cfg.runtime and before the overlay floor is read, so
        // that the later steps work from one and the same block.
        QualityStartupInputs q;
        q.settings_path = st.settings_path;
        q.redetect = host_env_switches().quality_redetect;
        q.forced = host_env_switches().quality.value_or("");
        // Headless and hidden-window runs ask for no detection.
        q.skip_detection = g_headless || g_hidden_window;
        q.probe = quality_gl_probe;
        psx_quality_probe_host(&q.host);
        if (const QualityPreset* preset = quality_startup(cfg, q)) cfg.runtime = preset->config;
    }
    SessionValues& v = st.values;
    v.game_name = cfg.name;
    v.game_id = cfg.id;
    v.game_region = cfg.region;
    v.players = cfg.players;
    v.exe_image_path = cfg.exe_path;
    v.load_address = cfg.load_address;
    v.entry_pc = cfg.entry_pc;
    const std::optional<uint32_t>& env_floor = host_env_switches().overlay_region_floor;
    // The floor comes from the environment, else from the game, else it is 0. An environment floor
    // of 0 still counts as given, because the optional is tested and not its value.
    dirty_ram_configure_text_window(cfg.load_address, cfg.text_size,
                                    env_floor ? *env_floor
                                    : cfg.runtime.has_overlay_region_floor ? cfg.runtime.overlay_region_floor
                                                                           : 0);
    v.has_disc_crc = cfg.has_disc_crc;
    v.disc_crc = cfg.disc_crc;
    st.game_serial = cfg.id;

    mod_runtime_set_netplay_content_negotiation(cfg.content_negotiation);
    // The values are matched by position, so their order must follow the members of
    // NetplayDiscExpect.
    g_netplay_disc_expect = NetplayDiscExpect{cfg.require_cue, cfg.required_tracks, cfg.has_required_leadout_lba,
                                              cfg.required_leadout_lba, cfg.required_disc_fp};
    apply_netplay_local_viewport_settings(cfg);
    v.disc_roster = cfg.discs;
    // Cleared first, so that no serial of an earlier description remains. disc_serials runs
    // parallel to discs, the loop stops at the shorter list and blank serials get no key: three
    // discs with the serials "A" and "" give a single entry, for the first disc.
    g_disc_serials.clear();
    for (size_t i = 0; i < cfg.discs.size() && i < cfg.disc_serials.size(); ++i)
        if (!cfg.disc_serials[i].empty()) g_disc_serials[disc_key(cfg.discs[i])] = cfg.disc_serials[i];
    // Paired with the discs by position in the same way, but against the length of its own list.
    g_disc_netplay_fps.clear();
    for (size_t i = 0; i < cfg.discs.size() && i < cfg.required_disc_fps.size(); ++i)
        if (!cfg.required_disc_fps[i].empty()) g_disc_netplay_fps[disc_key(cfg.discs[i])] = cfg.required_disc_fps[i];
    // The first disc is only a starting choice; the player's stored path or disc number may
    // replace it.
    if (!v.disc_roster.empty()) v.chosen_disc = v.disc_roster.front().string();

    const RuntimeConfig& rc = cfg.runtime;
    if (rc.has_memcard_dir) v.memcard_dir = rc.memcard_dir;
    // A title given by the game wins, even an empty one; after it comes the game's name, and with
    // neither the earlier title stays.
    if (rc.has_window_title) v.window_title = rc.window_title;
    else if (!cfg.name.empty()) v.window_title = cfg.name;
    v.language = rc.language;
    if (rc.has_disc_speed) v.disc_speed = rc.disc_speed;
    v.has_instant_max_per_frame = rc.has_instant_max_per_frame;
    v.instant_max_per_frame = rc.instant_max_per_frame;
    // Emptied first, since push_back would otherwise add to routes already there.
    v.warm_cd_routes.clear();
    for (const auto& r : rc.warm_cd_routes) v.warm_cd_routes.push_back({r.arm_lba, r.lbas, r.instant_max_per_frame});
    v.fast_boot = rc.fast_boot;
    v.bios_hle = rc.bios_hle;
    v.bios_hle_keep_intro = rc.bios_hle_keep_intro;
    v.offer_vulkan = rc.offer_vulkan;
    v.overlay_cache = rc.overlay_cache;
    v.debug_port = rc.has_debug_port ? rc.debug_port : 0;
    // cs refers into st, so these values outlast the call. The configuration hash is taken from
    // cfg with a preset's runtime block already in place.
    CodeStoreStartup& cs = st.code_store;
    cs.runtime_dir = st.runtime_dir;
    cs.out_dir = cfg.out_dir;
    cs.game_id = cfg.id;
    cs.capture_history = rc.overlay_capture_history;
    cs.capture_persist_dir = rc.overlay_capture_persist_dir;
    cs.config_hash = overlay_codegen_config_hash(cfg);
    cs.native_block = rc.overlay_native_block;
    cs.backend = rc.overlay_backend;
    cs.game_toml = path.string();
    cs.has_command = rc.has_overlay_autocompile_cmd;
    cs.command = rc.overlay_autocompile_cmd;
    cs.has_command_tcc = rc.has_overlay_autocompile_cmd_tcc;
    cs.command_tcc = rc.overlay_autocompile_cmd_tcc;
    v.audio_buffer_ms = rc.audio_buffer_ms;
    v.spu_hq = rc.spu_hq;
    st.openbios_allowed = rc.openbios;
    apply_runtime_switches(rc);
    mod_runtime_set_hide_hidden_features(rc.hide_hidden_mod_features);

    // Guest cycle scale: instructions charge 1/d of their cycles; device timing is unchanged.
    psx_guest_cycle_scale_set_gated(rc.guest_cycle_scale_gated ? 1 : 0);
    // Cleared before the adds below, so that conditions of an earlier description do not stay in
    // the gate.
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const auto& p : rc.guest_cycle_scale_gate) psx_guest_cycle_scale_ram_gate_add(p.addr, p.size, p.mask, p.value);
    // A scale of 0 or less becomes 1, the full cost. The environment may then replace it, but only
    // with a positive number: for a game scale of 2, an environment value of 3 gives 3 and a value
    // of 0 leaves 2.
    psx_guest_cycle_scale_set(uint32_t(rc.guest_cycle_scale > 0 ? rc.guest_cycle_scale : 1));
    if (const auto& env = host_env_switches().guest_cycle_scale; env && *env > 0) psx_guest_cycle_scale_set(uint32_t(*env));
    // Reads the scale back, so the message shows the configured value whichever source it came
    // from; a scale of 1 prints nothing.
    if (const uint32_t scale = psx_guest_cycle_scale_config(); scale != 1)
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                     "VBlank/timers/CD/SPU/DMA unchanged)\n",
                     scale, rc.guest_cycle_scale_gate.empty() ? "" : ", RAM gate", rc.guest_cycle_scale_gated ? ", mod gate" : "",
                     scale);

    apply_runtime_video(rc);
    apply_widescreen_tables(cfg);
    apply_runtime_pad_extras(rc);
    apply_runtime_controller(rc, v);
    psx_hle_scheduler_set_default(rc.hle_scheduler ? 1 : 0);
    std::printf("quenvar: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);
    // Joins what is known: name and id with a comma between them, either one alone, or an empty
    // string that drops the brackets from the message.
    std::string identity = v.game_name;
    if (!v.game_id.empty()) identity += (identity.empty() ? "" : ", ") + v.game_id;
    // The bracketed temporary string lives until printf returns, so the pointer from c_str stays
    // valid for the call.
    std::printf("quenvar: loaded game config %s%s\n", path.string().c_str(),
                identity.empty() ? "" : (" (" + identity + ")").c_str());
}

// Builds the layers from weakest to strongest: the game's values already in place, the player's
// file, the pad lock and the mod-owned resets, then the environment. Later blocks rely on that
// order. Returns 0, or 1 when the memory-card folder from the command line cannot be created; by
// then the other settings have already been applied.
int apply_player_settings(StartupState& st) {
    SessionValues& v = st.values;
    const char* argv0 = st.argv0.c_str();
    UserSettings s = load_user_settings(st.settings_path);
    // Live edits from the in-game menu are kept in the same file.
    psx_video_set_settings_path(st.settings_path.string().c_str());
    // A broken file does not stop the start. The player is told, and s is emptied so that no
    // half-read value gets through to the blocks below.
    if (s.parse_failed) {
        if (!s.parse_error.empty()) std::fprintf(stderr, "quenvar: settings.toml: %s\n", s.parse_error.c_str());
        const std::string text = set_aside_broken_settings(st.settings_path, s.too_large);
        host_message(HostMessageKind::warning, "Settings file ignored", text);
        s = UserSettings{};  // every player setting absent
    }
    // While a preset is in force its values stand over the player's own.
    if (g_quality.tier >= 0 && g_quality.tier <= 3) psxq::mask_user_settings(s, g_quality_keys);

    // S3
    v.skip_launcher = s.has_skip_launcher && s.skip_launcher;
    if (s.has_renderer) {
        // Renderer 2 is Vulkan and needs the game's consent in offer_vulkan; without it the
        // session uses 1, OpenGL.
        if (s.renderer != 2 || v.offer_vulkan) {
            g_video_renderer = s.renderer;
        } else {
            g_video_renderer = 1;
            std::printf("quenvar: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL.\n");
        }
    }
    if (s.has_player_name && !s.player_name.empty()) {
        v.player_name = s.player_name;
        v.has_player_name = true;
    }
    // S4, S5: supersampling alone drops a line count of the game's; with both, the line count wins.
    if (s.has_supersampling) {
        g_video_scale = s.supersampling;
        g_video_internal_res = 0;
    }
    // Must stay after the supersampling block, which zeroes the same variable. With a game value
    // of 1080 lines, a player who sets only supersampling 2 ends with scale 2 and no line count;
    // one who also sets 720 lines ends with 720.
    if (s.has_internal_resolution) g_video_internal_res = s.internal_resolution;
    // As with the other keys here, a missing entry keeps the game's value; the has_ flag is what
    // tells an explicit false from no entry.
    if (s.has_dynamic_resolution) g_video_dynres = s.dynamic_resolution ? 1 : 0;
    if (s.has_dynamic_resolution_min) g_video_dynres_min = s.dynamic_resolution_min;
    if (s.has_spu_hq) v.spu_hq = s.spu_hq;
    if (s.has_rewind) v.rewind = s.rewind;
    if (s.has_rewind_depth) v.rewind_depth = s.rewind_depth;
    if (s.has_rewind_interval) v.rewind_interval = s.rewind_interval;
    if (s.has_window_width) g_video_win_w = s.window_width;
    if (s.has_antialiasing) g_video_aa = s.antialiasing ? 1 : 0;
    if (s.has_texture_filtering) g_video_texfilter = s.texture_filtering;
    if (s.has_fmv_filter) g_video_fmv_filter = s.fmv_filter;
    if (s.has_geometry_correction) g_video_geometry_correction = s.geometry_correction ? 1 : 0;
    if (s.has_perspective_texturing) g_video_perspective_texturing = s.perspective_texturing ? 1 : 0;
    if (s.has_crt_filter) g_video_screen = s.crt_filter;
    if (s.has_scanlines) g_video_scanlines = s.scanlines ? 1 : 0;
    if (s.has_scanline_strength) g_video_scanline_strength = float(s.scanline_strength);
    // The projection scale: the player's value when it is sane, the environment over it.
    std::optional<double> fov_scale;
    if (s.has_fov_scale) {
        // 8 is accepted, while 0, -1, 8.5 and NaN are reported and leave fov_scale empty.
        if (std::isfinite(s.fov_scale) && s.fov_scale > 0 && s.fov_scale <= kFovScaleMax)
            fov_scale = s.fov_scale;
        else
            std::fprintf(stderr, "quenvar: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n", s.fov_scale);
    }
    // Replaces the player's value, and also supplies one when that was absent or rejected.
    if (const auto& env = host_env_switches().gte_fov_scale) fov_scale = *env;
    // With neither source the call is left out and the current scale stays. The scale is passed as
    // a fraction, so 1.25 becomes 1250 over 1000; rounding keeps a product just below a whole
    // number from losing a step.
    if (fov_scale) gte_set_fov_scale(int(std::lround(*fov_scale * kFovScaleDen)), kFovScaleDen);
    if (s.has_auto_skip_fmv) g_auto_skip_fmv = s.auto_skip_fmv ? 1 : 0;
    if (s.has_turbo_loads && s.turbo_loads)
        std::printf("quenvar: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast Loading "
                    "(host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
    if (s.has_fast_boot) v.fast_boot = s.fast_boot;
    if (s.has_bios_hle) v.bios_hle = s.bios_hle;
    if (s.has_fullscreen) g_fullscreen = s.fullscreen;
    if (s.has_aspect_ratio) {
        // Holds only until the aspect check further down, which resets any ratio other than 4:3.
        g_video_aspect_num = s.aspect_w;
        g_video_aspect_den = s.aspect_h;
    }
    // S6: gamepad hotkey codes
    if (s.has_rewind_pad) g_hotkey_pad_rewind = repaired_hotkey(s.rewind_pad, 1272);
    // The fallback is a chord in the same form of 1000 plus a mask: 2040 - 1000 = 1040 = 1024 +
    // 16, buttons 10 and 4. A missing key leaves the title's shortcut in place, whereas a
    // meaningless code is replaced by the fallback.
    if (s.has_save_state_menu_pad) g_hotkey_pad_save_state_menu = repaired_hotkey(s.save_state_menu_pad, 2040);
    if (s.has_fast_forward_pad) g_hotkey_pad_fast_forward = repaired_hotkey(s.fast_forward_pad, 1528);
    if (s.has_fast_forward_toggle_pad) g_hotkey_pad_fast_forward_toggle = repaired_hotkey(s.fast_forward_toggle_pad, 0);
    // S7: BIOS and disc
    if (s.has_bios_path && !s.bios_path.empty() && !st.launch.bios_from_command_line) {
        // A BIOS given on the command line outranks the file. An empty or absent entry leaves both
        // fields untouched, so bios_explicit is set here only together with a path.
        st.launch.bios_image = anchor_on_exe_dir(argv0, s.bios_path).string();
        st.launch.bios_explicit = true;
    }
    // Unlike the BIOS entry, an empty disc_path has a meaning: it clears the disc that the game
    // description chose. With a disc on the command line the entry is not used.
    if (!st.launch.disc_arg && s.has_disc_path)
        v.chosen_disc = s.disc_path.empty() ? std::string()
                                            : normalize_disc_path_for_launch(host_resolve(st.runtime_dir, s.disc_path).string());
    // disc_index counts from 1 and is clamped to the roster: with three discs, a stored 0 gives 1
    // and a stored 7 gives 3.
    v.disc_index = 1;
    if (!v.disc_roster.empty() && s.has_disc_selected)
        v.disc_index = std::max(1, std::min<int32_t>(s.disc_selected, int32_t(v.disc_roster.size())));
    // With several discs the number and the path have to agree. When no number is stored it is
    // derived from the chosen path, and a path outside the roster leaves it at 1.
    if (!st.launch.disc_arg && v.disc_roster.size() >= 2) {
        if (!s.has_disc_selected) {
            const int i = roster_index_for_disc(v.disc_roster, v.chosen_disc);
            if (i >= 0) v.disc_index = 1 + i;
        } else {
            // A stored number wins over the path: with disc_selected 2 and a path to disc 1, the
            // second roster entry is taken. When both have the same key, the player's own path is
            // kept. The clamp above keeps the subscript in range.
            const fs::path& entry = v.disc_roster[size_t(v.disc_index - 1)];
            if (v.chosen_disc.empty() || disc_key(v.chosen_disc) != disc_key(entry)) v.chosen_disc = entry.string();
            if (!v.chosen_disc.empty()) v.chosen_disc = normalize_disc_path_for_launch(v.chosen_disc);
        }
    }
    // S8: memory cards and controllers
    if (s.has_memcard_dir) v.memcard_dir = anchor_on_exe_dir(argv0, s.memcard_dir);
    if (s.has_memcard_card1) v.memcard_card1 = anchor_on_exe_dir(argv0, s.memcard_card1);
    if (s.has_memcard_card2) v.memcard_card2 = anchor_on_exe_dir(argv0, s.memcard_card2);
    // Assigned in either case: a missing key switches the card on instead of keeping an earlier
    // value.
    v.memcard_enable1 = s.has_memcard_enable1 ? s.memcard_enable1 : true;
    v.memcard_enable2 = s.has_memcard_enable2 ? s.memcard_enable2 : true;
    if (s.has_multitap) v.multitap = s.multitap;
    if (s.has_jogcon_force_feedback) psx_jogcon_ffb_set_player_enabled(s.jogcon_force_feedback ? 1 : 0);
    if (s.has_multitap_analog) v.multitap_analog = s.multitap_analog;
    if (s.has_language) v.language = s.language;
    // Element 0 belongs to the first player; the other elements of the pad arrays are not read
    // here.
    if (s.has_pad_device[0]) v.p1_device = s.pad_device[0];
    v.p1_mode_effective = s.has_pad_mode[0] ? s.pad_mode[0] : v.p1_mode;
    if (s.has_pad_deadzone[0]) v.p1_deadzone = s.pad_deadzone[0];
    if (s.has_deadzone) v.deadzone_setting = s.deadzone;
    // S9
    if (s.has_low_latency_input) g_low_latency_input = s.low_latency_input ? 1 : 0;
    if (s.has_render_thread) g_render_thread = s.render_thread ? 1 : 0;
    if (s.has_present_thread) g_present_thread = s.present_thread ? 1 : 0;
    if (s.has_frame_generation) g_frame_generation = s.frame_generation ? 1 : 0;
    if (s.has_vsync) g_video_vsync = s.vsync;
    if (s.has_frame_interpolation) g_frame_interpolation = s.frame_interpolation ? 1 : 0;
    if (s.has_frame_interpolation_fps) g_frame_interpolation_fps = s.frame_interpolation_fps;
    // S10: the title's pad lock, mod-owned values, then the environment
    v.pad_mode_locked = false;
    // The lock undoes the player's mode by going back to the title's, so it has to run after the
    // settings are read. pad_mode_locked is raised only for mode 2; with another locked mode it
    // stays false.
    if (v.lock_mode) {
        v.p1_mode_effective = v.p1_mode;
        if (v.p1_mode == 2) {  // a digital-only title: no analog pads on the multitap either
            v.pad_mode_locked = true;
            v.multitap_analog = false;
            // Passed to the setter as well as to v, since apply_runtime_controller may already
            // have switched analog pads on there.
            sio_set_multitap_analog(0);
        }
    }
    // This and the next three resets come after the game's and the player's values, so they
    // override both. Frame interpolation can still be turned on by the environment below; skipping
    // FMVs, turbo loads and the aspect have no such switch in this function.
    if (g_auto_skip_fmv) {
        std::printf("quenvar: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        g_auto_skip_fmv = 0;
    }
    if (g_turbo_loads_enabled) {
        std::printf("quenvar: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
        g_turbo_loads_enabled = 0;
    }
    // Either value alone clears both, so a rate without its switch does not linger.
    if (g_frame_interpolation || g_frame_interpolation_fps) {
        std::printf("quenvar: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
        g_frame_interpolation = 0;
        g_frame_interpolation_fps = 0;
    }
    // Cross-multiplying compares the ratios without a division: 16:9 gives 48 against 36 and is
    // reset, while 8:6 gives 24 against 24 and stays as written.
    if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
        std::printf("quenvar: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n", g_video_aspect_num,
                    g_video_aspect_den);
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
    }
    const HostEnvSwitches& env = host_env_switches();
    // A switch that is present applies whether it says on or off; an absent one leaves the value
    // reached so far.
    if (env.low_latency_input) g_low_latency_input = *env.low_latency_input ? 1 : 0;
    if (env.vsync) g_video_vsync = *env.vsync;
    if (env.smooth_60fps) g_smooth_60fps = *env.smooth_60fps ? 1 : 0;
    if (env.frame_interpolation) g_frame_interpolation = *env.frame_interpolation ? 1 : 0;
    if (env.frame_interpolation_fps) g_frame_interpolation_fps = *env.frame_interpolation_fps;
    // S11: the memory-card folder
    if (st.launch.memcard_dir_arg) {
        fs::path dir = *st.launch.memcard_dir_arg;
        // A relative argument counts from the runtime folder and not from the working directory.
        if (dir.is_relative()) dir = st.runtime_dir / dir;
        dir = dir.lexically_normal();
        v.memcard_dir = dir;
        // Card paths taken from the settings would otherwise stay in force beside the new folder.
        v.memcard_card1.clear();
        v.memcard_card2.clear();
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir)) {
            // The folder test can fail while ec is still clear; the message then needs a reason,
            // so one is filled in.
            if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
            std::fprintf(stderr, "quenvar: cannot create --memcard-dir %s: %s\n", dir.string().c_str(), ec.message().c_str());
            return 1;
        }
        std::printf("quenvar: CLI writable-state directory = %s\n", dir.string().c_str());
    }
    // Reached with an empty value when neither the game, the player nor the command line named a
    // folder.
    if (v.memcard_dir.empty()) v.memcard_dir = st.runtime_dir;
    return 0;
}

// Settles the render scale from the settings, the display size and the renderer's limit. The
// clamped result is only returned and not written back to g_video_scale here, so a caller has to
// use the return value.
int choose_session_scale(int display_px, int max_scale, const char* renderer_word) {
    // The factor is held in thousandths: 1500 prints as 1.5x, and the neutral 1000 prints nothing.
    if (g_video_ss_milli != 1000)
        std::printf("quenvar: supersample %.3gx on the internal-resolution target\n", g_video_ss_milli / 1000.0);
    apply_internal_resolution(display_px);
    // Read after apply_internal_resolution, so that a scale set by that call is taken up. Values
    // below 1 count as 1; with 8 here and a max_scale of 4 the result is 4.
    int scale = std::max(1, g_video_scale);
    if (scale > max_scale) {
        std::printf("quenvar: supersampling %dx clamped to %dx (%s maximum)\n", scale, max_scale, renderer_word);
        scale = max_scale;
    }
    // An environment line count of 0 means none and gives way to the setting.
    const int lines = g_video_internal_res_env ? g_video_internal_res_env : g_video_internal_res;
    if (lines != 0) {
        const char* preset = psx_ir_label_for(lines);
        char label[32];
        // A count without a preset label is shown as a plain number of lines.
        if (preset)
            std::snprintf(label, sizeof label, "%s", preset);
        else
            std::snprintf(label, sizeof label, "%d lines", lines);
        // A missing reference is shown as 240 lines; g_video_ref_lines itself is not changed.
        const int ref = g_video_ref_lines <= 0 ? 240 : g_video_ref_lines;
        // A count of -1 is still to be measured, so with a scale below 2 there is no factor to
        // report yet.
        if (lines == -1 && scale < 2)
            std::printf("quenvar: internal resolution %s (reference %d lines): measured when the game window opens\n", label,
                        ref);
        else
            std::printf("quenvar: internal resolution %s (reference %d lines): %dx requested\n", label, ref, scale);
    }
    // A scale of 1 with nearest filtering prints nothing.
    if (scale >= 2 || g_video_texfilter != 0)
        std::printf("quenvar: supersampling %dx (antialiasing %s, texture filter %s)\n", scale, g_video_aa ? "on" : "off",
                    g_video_texfilter ? "bilinear" : "nearest");
    return scale;
}

}  // namespace QuenvarV4
