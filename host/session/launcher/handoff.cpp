/*
 * Translates between three forms of the same settings: the host's globals and session values, the
 * launcher's C struct, and the optional entries of settings.toml. One function fills the struct
 * from the session, another puts the struct into force, and a third copies the differences from an
 * earlier snapshot into the user's settings. Saving uses that third step, records a pending
 * quality edit and leaves the writing to quality_save_user_settings. The launcher counts several
 * choices from 1 or in another order, so both directions must change together.
 */
#include "host/session/launcher/handoff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/input/input_sampling.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/paths/state.h"
#include "host/present/presenter_accel.h"
#include "host/present/video_state.h"
#include "host/quality/quality_state.h"
#include "host/session/launcher/stage.h"

namespace QuenvarV4 {

namespace {

// Clamping suits amounts, where the nearest limit still makes sense; the two helpers below suit
// lists, where a neighbour would be a different choice.
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// A choice the window hands back outside its list leaves the previous one.
int pick(int v, int lo, int hi, int previous) { return v < lo || v > hi ? previous : v; }
// The accepted values have a gap: 2 is refused and leaves the previous filter, so a plain range
// test would not do.
int pick_filter(int v, int previous) { return v == 0 || v == 1 || v == 3 ? v : previous; }

// The position in this table is the shortcut number. It must agree with kHotkeyDefaults, with
// shortcut_pads and with the two pad tables in launcher_settings_into_user, or a chord lands on
// the wrong action.
int32_t* const kHotkeyCodes[] = {&g_hotkey_pad_rewind, &g_hotkey_pad_save_state_menu, &g_hotkey_pad_fast_forward,
                                 &g_hotkey_pad_fast_forward_toggle};
// A chord code is 1000 plus the bits of its buttons: 1272 is 1000 + 256 + 16, 2040 is 1000 + 1024
// + 16 and 1528 is 1000 + 512 + 16.
constexpr int32_t kHotkeyDefaults[] = {1272, 2040, 1528, 0};

// The launcher's aspect choices: 0 4:3, 1 16:9, 2 21:9 (7:3 is the same shape).
int aspect_index(int num, int den) {
    // Cross-multiplying avoids fractions: 7:3 gives 9 * 7 = 63 and 21 * 3 = 63, so it counts as
    // 21:9. A shape that fits neither test shows as 4:3.
    if (9 * num == 21 * den) return 2;
    return 9 * num == 16 * den ? 1 : 0;
}
// The inverse gives one fixed pair for an index, so a 7:3 setting sent through the launcher comes
// back as 21:9.
void aspect_of_index(int index, int32_t& num, int32_t& den) {
    num = index == 1 ? 16 : index == 2 ? 21 : 4;
    den = index == 1 ? 9 : index == 2 ? 9 : 3;
}

// settings.toml's vsync (1 on, 0 off, -1 adaptive, 2 variable) and the launcher's (1 on, 2 off, 3 adaptive).
int vsync_to_launcher(int v) { return v == 0 ? 2 : v < 0 ? 3 : 1; }
// The previous value is in settings.toml's numbering, not the launcher's. Variable refresh (2) is
// shown as on (1) and returns as 2; choosing off or adaptive gives it up.
int vsync_from_launcher(int v, int previous) {
    if (v == 2) return 0;
    if (v == 3) return -1;
    return previous == 2 ? 2 : 1;  // "on" keeps a variable-refresh choice the launcher cannot show
}

// Anything but an empty name, "none" or "keyboard" counts as a gamepad, so both the plain word
// "gamepad" and a specific device give 2.
int source_of(const std::string& device) {
    if (device.empty() || device == "none") return 0;
    return device == "keyboard" ? 1 : 2;
}

// Stick dead zones: the launcher shows percent, the host keeps 0..32767.
int deadzone_pct(int raw) { return (clampi(raw, 0, 32767) * 100 + 16383) / 32767; }
// A percentage survives the round trip: 15 becomes 491505 / 100 = 4915, which deadzone_pct rounds
// back to 15. A raw value between two steps does not: 8000 shows as 24 and returns as 7864.
int deadzone_raw(int pct) { return clampi(pct, 0, 100) * 32767 / 100; }

}  // namespace

// Fills the struct from what is in force now, after the game's defaults and the user's file have
// been combined. List choices are clamped so that the launcher gets an index it can show. Fields
// not assigned here keep what the caller put in.
void launcher_settings_from_session(const StartupState& st, TessorLauncherCSettings& s) {
    const SessionValues& v = st.values;
    s.renderer_index = clampi(g_video_renderer, 0, 2);
    s.render_scale = clampi(g_video_scale, 1, 4);
    s.internal_resolution = g_video_internal_res;
    s.dynamic_resolution = g_video_dynres ? 1 : 0;
    s.dynamic_resolution_min = g_video_dynres_min;
    s.antialiasing = g_video_aa ? 1 : 0;
    s.texture_filter = g_video_texfilter;
    // The host counts movie filters 0..3 and the launcher 1..4, hence the added one; both
    // write-back functions subtract it again.
    s.fmv_filter = clampi(g_video_fmv_filter, 0, 3) + 1;
    s.geometry_correction = g_video_geometry_correction ? 1 : 0;
    s.perspective_texturing = g_video_perspective_texturing ? 1 : 0;
    s.screen_model = clampi(g_video_screen, 0, 3);
    s.scanlines = g_video_scanlines ? 1 : 0;
    // Rounded rather than cut, since a float such as 0.29 times 100 can fall just short of 29. The
    // lower limit is 1, so a strength of zero shows as 1 percent.
    s.scanline_strength_pct = clampi(int(std::lround(g_video_scanline_strength * 100.0f)), 1, 100);
    s.fullscreen = clampi(g_fullscreen, 0, 2);
    s.window_size = g_video_win_w;
    s.render_thread = g_render_thread ? 1 : 0;
    s.present_thread = g_present_thread ? 1 : 0;
    s.frame_generation = g_frame_generation ? 1 : 0;
    s.vsync = vsync_to_launcher(g_video_vsync);
    s.frame_interpolation = g_frame_interpolation ? 1 : 0;
    s.interp_fps = g_frame_interpolation_fps;
    s.skip_fmv = g_auto_skip_fmv ? 1 : 0;
    s.spu_hq = v.spu_hq ? 1 : 0;
    // Derived from the window width in steps of 320: 960 gives 3, a width below 320 is raised to
    // 1, and 1280 or more gives 4.
    s.window_scale = g_video_win_w < 1280 ? std::max(1, g_video_win_w / 320) : 4;
    s.linear_filtering = g_video_texfilter != 0 ? 1 : 0;
    s.display_aspect = aspect_index(g_video_aspect_num, g_video_aspect_den);
    s.widescreen = s.display_aspect == 1 ? 1 : 0;
    for (int i = 0; i < 4; ++i) s.shortcut_pads[i] = repaired_hotkey(*kHotkeyCodes[i], kHotkeyDefaults[i]);
    // Launcher tiers are one higher, so low to ultra become 1..4 and custom becomes 5. The base is
    // shifted likewise, with 0 for none. If the game offers no presets or no tier is in force,
    // both fields stay as they were.
    if (g_quality_offered && g_quality.tier >= 0) {
        s.quality_tier = g_quality.tier <= 3 ? g_quality.tier + 1 : 5;
        s.quality_custom = g_quality.base >= 0 ? g_quality.base + 1 : 0;
    }
    s.source[0] = launcher_source_from_device(v.p1_device);
    s.pad_mode[0] = v.p1_mode;
    s.deadzone[0] = deadzone_pct(v.p1_deadzone);
    // Ports 2..5 as settings.toml has them (player 1 comes from the session's own values).
    const UserSettings us = load_user_settings(st.settings_path);
    // Starts at 1 because port 0 was filled above from the session, which may differ from the
    // file.
    for (int p = 1; p < kSettingsPorts; ++p) {
        s.source[p] = source_of(us.pad_device[size_t(p)]);
        s.pad_mode[p] = us.pad_mode[size_t(p)];
        s.deadzone[p] = deadzone_pct(us.pad_deadzone[size_t(p)]);
        // The plain word "gamepad" names no particular device, so it leaves pad_guid alone. Names
        // of 40 characters or more are left out whole, since a cut name would not match its
        // device.
        if (s.source[p] == 2 && us.pad_device[size_t(p)] != "gamepad" && us.pad_device[size_t(p)].size() < 40)
            std::snprintf(s.pad_guid[p], sizeof s.pad_guid[p], "%s", us.pad_device[size_t(p)].c_str());
    }
}

// Each stored value is paired with a has_ flag, which marks it as the player's own. A choice
// changed and then changed back equals the snapshot and is not stored. The snapshot must therefore
// be taken before the player can edit the struct.
void launcher_settings_into_user(const TessorLauncherCSettings& s, const TessorLauncherCSettings& before,
                                 UserSettings& us) {
    // Only what the player changed: values left alone keep following the game's own defaults.
    auto diff = [&](int32_t TessorLauncherCSettings::*f) { return s.*f != before.*f; };
    // Texts are compared by content; comparing the arrays themselves would compare addresses and
    // always differ.
    auto diff_text = [](const char* a, const char* b) { return std::strcmp(a, b) != 0; };
    if (diff(&TessorLauncherCSettings::renderer_index))
        us.has_renderer = true, us.renderer = pick(s.renderer_index, 0, 2, us.renderer);
    if (diff(&TessorLauncherCSettings::render_scale))
        us.has_supersampling = true, us.supersampling = clampi(s.render_scale, 1, 4);
    if (diff(&TessorLauncherCSettings::internal_resolution))
        us.has_internal_resolution = true, us.internal_resolution = s.internal_resolution;
    if (diff(&TessorLauncherCSettings::dynamic_resolution))
        us.has_dynamic_resolution = true, us.dynamic_resolution = s.dynamic_resolution != 0;
    if (diff(&TessorLauncherCSettings::dynamic_resolution_min))
        us.has_dynamic_resolution_min = true, us.dynamic_resolution_min = s.dynamic_resolution_min;
    if (diff(&TessorLauncherCSettings::antialiasing)) us.has_antialiasing = true, us.antialiasing = s.antialiasing != 0;
    if (diff(&TessorLauncherCSettings::texture_filter))
        us.has_texture_filtering = true, us.texture_filtering = pick_filter(s.texture_filter, us.texture_filtering);
    // The range test works in the launcher's 1..4, so the stored value is raised by one for it and
    // the result lowered again. A 3 is stored as 2; a 9 with 1 stored keeps the 1.
    if (diff(&TessorLauncherCSettings::fmv_filter))
        us.has_fmv_filter = true, us.fmv_filter = pick(s.fmv_filter, 1, 4, us.fmv_filter + 1) - 1;
    if (diff(&TessorLauncherCSettings::geometry_correction))
        us.has_geometry_correction = true, us.geometry_correction = s.geometry_correction != 0;
    if (diff(&TessorLauncherCSettings::perspective_texturing))
        us.has_perspective_texturing = true, us.perspective_texturing = s.perspective_texturing != 0;
    if (diff(&TessorLauncherCSettings::screen_model))
        us.has_crt_filter = true, us.crt_filter = pick(s.screen_model, 0, 3, us.crt_filter);
    if (diff(&TessorLauncherCSettings::scanlines)) us.has_scanlines = true, us.scanlines = s.scanlines != 0;
    if (diff(&TessorLauncherCSettings::scanline_strength_pct))
        us.has_scanline_strength = true, us.scanline_strength = clampi(s.scanline_strength_pct, 1, 100) / 100.0;
    if (diff(&TessorLauncherCSettings::fullscreen))
        us.has_fullscreen = true, us.fullscreen = pick(s.fullscreen, 0, 2, us.fullscreen);
    // A width of zero or less is not a size, so it does not replace the stored one.
    if (s.window_size > 0 && diff(&TessorLauncherCSettings::window_size))
        us.has_window_width = true, us.window_width = s.window_size;
    if (diff(&TessorLauncherCSettings::render_thread))
        us.has_render_thread = true, us.render_thread = s.render_thread != 0;
    if (diff(&TessorLauncherCSettings::present_thread))
        us.has_present_thread = true, us.present_thread = s.present_thread != 0;
    if (diff(&TessorLauncherCSettings::frame_generation))
        us.has_frame_generation = true, us.frame_generation = s.frame_generation != 0;
    // The index is tested first because aspect_of_index turns any unknown index into 4:3.
    if (diff(&TessorLauncherCSettings::display_aspect) && s.display_aspect >= 0 && s.display_aspect <= 2) {
        us.has_aspect_ratio = true;
        aspect_of_index(s.display_aspect, us.aspect_w, us.aspect_h);
    }
    // Same order as kHotkeyCodes, with the flags in step, so that index i means one shortcut
    // throughout.
    int32_t* const pads[] = {&us.rewind_pad, &us.save_state_menu_pad, &us.fast_forward_pad, &us.fast_forward_toggle_pad};
    bool* const has_pads[] = {&us.has_rewind_pad, &us.has_save_state_menu_pad, &us.has_fast_forward_pad,
                              &us.has_fast_forward_toggle_pad};
    for (int i = 0; i < 4; ++i)
        if (s.shortcut_pads[i] != before.shortcut_pads[i])
            *has_pads[i] = true, *pads[i] = repaired_hotkey(s.shortcut_pads[i], kHotkeyDefaults[i]);
    if (diff(&TessorLauncherCSettings::vsync) && s.vsync >= 1 && s.vsync <= 3) {
        // The old value is read before has_vsync is set on the next line. In the other order an
        // entry missing from the file would look present, and the fallback of 1 would not be used.
        us.vsync = vsync_from_launcher(s.vsync, us.has_vsync ? us.vsync : 1);
        us.has_vsync = true;
    }
    // Skipping movies and frame interpolation belong to mods on this console: not the launcher's to store.
    if (diff(&TessorLauncherCSettings::spu_hq)) us.has_spu_hq = true, us.spu_hq = s.spu_hq != 0;
    if (diff(&TessorLauncherCSettings::skip_launcher))
        us.has_skip_launcher = true, us.skip_launcher = s.skip_launcher != 0;
    if (diff(&TessorLauncherCSettings::rewind_enabled)) us.has_rewind = true, us.rewind = s.rewind_enabled != 0;
    if (diff(&TessorLauncherCSettings::rewind_depth)) us.has_rewind_depth = true, us.rewind_depth = s.rewind_depth;
    if (diff(&TessorLauncherCSettings::rewind_interval))
        us.has_rewind_interval = true, us.rewind_interval = s.rewind_interval;
    if (diff(&TessorLauncherCSettings::multitap)) us.has_multitap = true, us.multitap = s.multitap != 0;
    if (diff(&TessorLauncherCSettings::multitap_analog))
        us.has_multitap_analog = true, us.multitap_analog = s.multitap_analog != 0;
    // Only values of 1 and up mean enabled, so a negative value is stored as off.
    if (s.memcard_enabled[0] != before.memcard_enabled[0])
        us.has_memcard_enable1 = true, us.memcard_enable1 = s.memcard_enabled[0] >= 1;
    if (s.memcard_enabled[1] != before.memcard_enabled[1])
        us.has_memcard_enable2 = true, us.memcard_enable2 = s.memcard_enabled[1] >= 1;
    // An empty path does not count as a change, so the stored card path stays.
    if (s.memcard_path[0][0] && diff_text(s.memcard_path[0], before.memcard_path[0]))
        us.has_memcard_card1 = true, us.memcard_card1 = s.memcard_path[0];
    if (s.memcard_path[1][0] && diff_text(s.memcard_path[1], before.memcard_path[1]))
        us.has_memcard_card2 = true, us.memcard_card2 = s.memcard_path[1];
    if (s.bios_path[0] && diff_text(s.bios_path, before.bios_path)) us.has_bios_path = true, us.bios_path = s.bios_path;
    if (s.disc_number > 0 && diff(&TessorLauncherCSettings::disc_number))
        us.has_disc_selected = true, us.disc_selected = s.disc_number;
    for (int p = 0; p < kSettingsPorts; ++p) {
        const size_t i = size_t(p);
        // An unknown source falls back to the one in the snapshot, itself clamped, so src is sure
        // to be 0, 1 or 2 below.
        const int src = pick(s.source[p], 0, 2, clampi(before.source[p], 0, 2));
        // The device text is compared too, because swapping one gamepad for another leaves the
        // source at 2.
        if (s.source[p] != before.source[p] || diff_text(s.pad_guid[p], before.pad_guid[p])) {
            us.has_pad_device[i] = true;
            // A named gamepad is stored by its own name; the general word is used when the
            // launcher gave none.
            us.pad_device[i] = src == 0 ? "none" : src == 1 ? "keyboard" : s.pad_guid[p][0] ? s.pad_guid[p] : "gamepad";
        }
        if ((s.pad_mode[p] == 1 || s.pad_mode[p] == 2) && s.pad_mode[p] != before.pad_mode[p])
            us.has_pad_mode[i] = true, us.pad_mode[i] = s.pad_mode[p];
        // Stored only when the percentage changed, so an exact raw value in the file is not
        // rounded just because the launcher was opened.
        if (s.deadzone[p] != before.deadzone[p]) us.has_pad_deadzone[i] = true, us.pad_deadzone[i] = deadzone_raw(s.deadzone[p]);
    }
}

// Puts the whole struct into force for this run, with no comparison against a snapshot. It writes
// globals and session values and leaves settings.toml alone. Of the controller ports it handles
// the first.
void launcher_settings_apply(const TessorLauncherCSettings& s, StartupState& st) {
    SessionValues& v = st.values;
    // Vulkan is offered only where the game has it; otherwise OpenGL stands in, as at start-up.
    const int renderer = pick(s.renderer_index, 0, 2, g_video_renderer);
    g_video_renderer = renderer == 2 && !v.offer_vulkan ? 1 : renderer;
    // Must run before g_video_scale is overwritten, as it compares against the old scale. Going
    // from scale 2 to 3 with internal_resolution 0 clears the line count; with 720 given, the
    // later test sets it to 720. With the scale unchanged and no count given, the current one
    // stays.
    if (s.render_scale != g_video_scale) g_video_internal_res = 0;  // supersampling alone drops a line count
    g_video_scale = clampi(s.render_scale, 1, 4);
    if (s.internal_resolution > 0) g_video_internal_res = s.internal_resolution;
    g_video_dynres = s.dynamic_resolution ? 1 : 0;
    g_video_dynres_min = s.dynamic_resolution_min;
    g_video_aa = s.antialiasing ? 1 : 0;
    g_video_texfilter = pick_filter(s.texture_filter, g_video_texfilter);
    g_video_fmv_filter = pick(s.fmv_filter, 1, 4, g_video_fmv_filter + 1) - 1;
    g_video_geometry_correction = s.geometry_correction ? 1 : 0;
    g_video_perspective_texturing = s.perspective_texturing ? 1 : 0;
    g_video_screen = pick(s.screen_model, 0, 3, g_video_screen);
    g_video_scanlines = s.scanlines ? 1 : 0;
    g_video_scanline_strength = float(clampi(s.scanline_strength_pct, 1, 100)) / 100.0f;
    g_fullscreen = pick(s.fullscreen, 0, 2, g_fullscreen);
    if (s.window_size > 0) g_video_win_w = s.window_size;
    g_render_thread = s.render_thread ? 1 : 0;
    g_present_thread = s.present_thread ? 1 : 0;
    g_frame_generation = s.frame_generation ? 1 : 0;
    // The current mode is passed along so that a variable-refresh setting survives "on"; a value
    // outside 1..3 changes nothing.
    if (s.vsync >= 1 && s.vsync <= 3) g_video_vsync = vsync_from_launcher(s.vsync, g_video_vsync);
    if (s.display_aspect >= 0 && s.display_aspect <= 2) aspect_of_index(s.display_aspect, g_video_aspect_num, g_video_aspect_den);
    for (int i = 0; i < 4; ++i) *kHotkeyCodes[i] = repaired_hotkey(s.shortcut_pads[i], kHotkeyDefaults[i]);
    v.spu_hq = s.spu_hq != 0;
    const int src = pick(s.source[0], 0, 2, launcher_source_from_device(v.p1_device));
    // A gamepad without a named device keeps the one in force when that was a gamepad too.
    const bool had_pad = launcher_source_from_device(v.p1_device) == 2;
    // Tested in order: no device, keyboard, a gamepad named by the launcher, the gamepad already
    // in use, then any gamepad. The fourth case keeps a specific device from being replaced by the
    // general word when the launcher sends no name.
    v.p1_device = src == 0   ? "none"
                  : src == 1 ? "keyboard"
                  : s.pad_guid[0][0] ? std::string(s.pad_guid[0])
                  : had_pad  ? v.p1_device
                             : "gamepad";
    // The choice goes to the effective mode and p1_mode stays unchanged. If the game locks the
    // mode, p1_mode wins over the launcher.
    if (s.pad_mode[0] == 1 || s.pad_mode[0] == 2) v.p1_mode_effective = v.pad_mode_locked ? v.p1_mode : s.pad_mode[0];
    v.p1_deadzone = deadzone_raw(s.deadzone[0]);
}

// Fills the whole array, which must hold LAUNCHER_MAX_SHORTCUTS entries, before checking the
// request, so the caller has the defaults even when 0 is returned. A valid request replaces one
// entry: shortcut 2 with button 4 stores 1000 + 16 = 1016 and returns 3.
int launcher_shortcut_defaults(int shortcut, int button, int32_t pads[LAUNCHER_MAX_SHORTCUTS]) {
    for (int i = 0; i < LAUNCHER_MAX_SHORTCUTS; ++i) pads[i] = i < 4 ? kHotkeyDefaults[i] : 0;
    if (shortcut < 0 || shortcut > 3 || button < 0) return 0;
    // A chord code is 1000 plus the button's bit.
    pads[shortcut] = int32_t(1000u + (1u << (unsigned(button) % 32u)));
    return shortcut + 1;
}

// Loads the file afresh and lays the player's changes over it, so entries the launcher did not
// touch keep their stored values. Without a settings path there is nowhere to save, and it returns
// at once.
void launcher_save_choices(const StartupState& st, const TessorLauncherCSettings& s,
                           const TessorLauncherCSettings& before) {
    if (st.settings_path.empty()) return;
    UserSettings us = load_user_settings(st.settings_path);
    if (us.parse_failed) return;  // the player's file to mend: never written over
    launcher_settings_into_user(s, before, us);
    // The edit must be set before quality_save_user_settings, which settles it and then clears it.
    // Launcher tier 3 means tier 2, and it counts as picked if g_quality.tier is something else.
    // Choosing the tier already in force records nothing, and neither does 0.
    if (g_quality_offered && s.quality_tier == 5) {
        g_quality_edit = psxq::kEditCustom;
    } else if (g_quality_offered && s.quality_tier >= 1 && s.quality_tier <= 4 && s.quality_tier - 1 != g_quality.tier) {
        g_quality_edit = psxq::kEditPicked;
        g_quality_picked = s.quality_tier - 1;
    }
    if (!quality_save_user_settings(st.settings_path, us))
        std::fprintf(stderr, "quenvar: settings.toml could not be written; the launcher's choices apply to this run only\n");
}

}  // namespace QuenvarV4

// Writes a preset into the launcher's struct, leaving the host's globals and the file alone. The
// tier uses the launcher's numbering, so 0 (none) and 5 (custom) find no preset and leave the
// struct as it is.
extern "C" void quality_launcher_apply(int tier, TessorLauncherCSettings* s) {
    const QuenvarV4::QualityPreset* preset = quality_preset_for(tier - 1);
    if (!s || !preset) return;
    const QuenvarV4::RuntimeConfig& c = preset->config;
    // Without a line count of its own, a preset gets one from its scale: 3 times 240 reference
    // lines gives 720. The count uses the full scale while render_scale stops at 4, so scale 6
    // gives 1440 lines and a render scale of 4.
    const int scale = c.supersampling > 0 ? c.supersampling : 1;
    const int ref = g_video_ref_lines <= 0 ? 240 : g_video_ref_lines;
    s->internal_resolution = c.internal_resolution > 0 ? c.internal_resolution : scale * ref;
    s->render_scale = scale < 4 ? scale : 4;
    // PSX_DYNRES and PSX_DYNRES_MIN stand over the preset, as they do at start-up.
    const char* env = std::getenv("PSX_DYNRES");
    // A non-empty variable decides by its first character: '0' turns the feature off and anything
    // else turns it on. If it is unset or empty, the preset decides.
    s->dynamic_resolution = env && env[0] ? (env[0] != '0' ? 1 : 0) : (c.dynamic_resolution ? 1 : 0);
    s->dynamic_resolution_min = c.dynamic_resolution_min;
    s->render_thread = c.render_thread ? 1 : 0;
    s->present_thread = c.present_thread ? 1 : 0;
    s->frame_generation = c.frame_generation ? 1 : 0;
    s->antialiasing = c.antialiasing ? 1 : 0;
    s->texture_filter = c.texture_filtering;
    // Clamped in the host's 0..3 first and then raised by one, so the launcher receives 1..4.
    s->fmv_filter = (c.fmv_filter < 0 ? 0 : c.fmv_filter > 3 ? 3 : c.fmv_filter) + 1;
    s->geometry_correction = c.geometry_correction ? 1 : 0;
    s->perspective_texturing = c.perspective_texturing ? 1 : 0;
    s->frame_interpolation = c.frame_interpolation ? 1 : 0;
    s->interp_fps = c.frame_interpolation_fps;
}
