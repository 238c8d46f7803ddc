// The launcher's whole state for one window session: built from the host's records, changed by the
// pages only through these operations, copied back at the end. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_interface.h"

extern "C" {

struct LauncherSystemProfile {
    const char* key;
    const char* label;
    const char* media_word;
    int32_t button_count;
    int32_t max_players;
    int32_t verifies_discs;  // the game file is a disc checked by the host; no cache sidecar for it
    const struct LauncherPadKind* pad_kinds = nullptr;  // null: the console has one kind of pad
    int32_t pad_kind_count = 0;
    int32_t ws_cells_supported = 0;
    const char* const* screen_kind_labels = nullptr;  // null: the four built-in kinds
    int32_t screen_kind_count = 0;
    const char* const* renderer_default_labels = nullptr;  // renderers 0 and 1 when the host names none
    int32_t paks_on_all_ports = 0;                          // transfer paks on every port, not tpak_ports
    int32_t hotkey_mask = 0;  // bit i: hotkey i of launcher_hotkey_name is shown; 0: hotkeys 0..10
};

struct LauncherPadKind {
    int32_t id;
    const char* label;
    int32_t button_count;
};

// The copy of the host's disc check the verdict block shows.
struct LauncherDiscVerdict {
    char serial[16];
    char region[8];
    int32_t iso_header_ok;
    int32_t verdict;  // 1 verified, 2 with warnings, 3 failed, 0 not checked
    int32_t track_count;
    int32_t tracks_ok;
    char title[65];
    char message[160];
};

enum { LAUNCHER_VIEW_COUNT = 12 };
enum { LAUNCHER_ACTION_NONE = 0, LAUNCHER_ACTION_PLAY = 1, LAUNCHER_ACTION_QUIT = 2, LAUNCHER_ACTION_RELAUNCH = 3 };

struct LauncherModel {
    const LauncherSystemProfile* profile;
    const TessorLauncherCGameInfo* info;  // borrowed, may be null
    char title[128];
    char region[16];
    const char* media_word;
    const char* rom_cache_file;
    int32_t player_count;

    // Game file and discs.
    uint8_t has_game_file;
    char game_file[LAUNCHER_PATH_MAX];
    char effective_game_file[LAUNCHER_PATH_MAX];
    char game_file_display[128];
    char size_text[48];
    char sha1_text[41];
    uint8_t crc32_matched, sha256_matched, sha1_matched;
    int32_t disc_count;
    int32_t selected_disc;
    char disc_paths[LAUNCHER_MAX_DISCS][LAUNCHER_PATH_MAX];
    char disc_labels[LAUNCHER_MAX_DISCS][32];
    LauncherDiscVerdict disc;
    char notice[256];

    // Memory cards.
    uint16_t memcard_used_mask[2];
    uint8_t memcard_valid[2], memcard_inspected[2];
    uint8_t memcard_fresh[2];  // just created by the launcher: shown empty

    TessorLauncherCSettings settings;
    TessorLauncherCSettings defaults;
    uint8_t has_defaults;
    uint8_t restore_defaults_pending;
    TessorLauncherCSettings quality_snapshot;
    uint8_t quality_snapshot_valid;

    // BIOS choice and gates.
    uint8_t bios_ok, bios_crc_differs, bios_needs_build, bios_not_required, bios_unusable;
    char bios_message[256];
    uint8_t bios_confirm_open;
    char bios_pending_path[LAUNCHER_PATH_MAX];
    uint8_t bios_uncommitted;
    char bios_previous_path[LAUNCHER_PATH_MAX];
    uint8_t bios_play_prompt_open;

    // Setup wizard and jobs.
    uint8_t setup_wizard_open;
    int32_t setup_step;
    uint8_t setup_reopen, setup_generated;
    uint8_t toolchain_ready;
    uint8_t toolchain_update_available, toolchain_keep_current, toolchain_auto_download;
    char toolchain_zip[LAUNCHER_PATH_MAX];
    int32_t toolchain_mode;  // of the running install job: 0 from the zip, 1 download, 2 download update
    uint8_t job_running;
    float job_spinner;
    float job_progress;
    char job_title[96];
    char job_error[256];
    char relaunch_exe_path[LAUNCHER_PATH_MAX];
    uint8_t pgo_confirm_open, fmv_timing_confirm_open;  // the FMV rebuild questions

    // Page state.
    uint8_t settings_file_applies;
    int32_t view;
    int32_t action;
    int32_t config_player;
    uint8_t netplay_enabled, netplay_view_entered;
    int32_t room_max_players;
    char status[256];
    char key_labels[LAUNCHER_MAX_PLAYERS][LAUNCHER_MAX_BUTTONS][32];
    char pad_labels[LAUNCHER_MAX_PLAYERS][LAUNCHER_MAX_BUTTONS][32];

    // Players' gamepads: the SDL instance id and name of each player's pad (its GUID is in settings).
    int32_t pad_index[LAUNCHER_MAX_PLAYERS];
    char pad_name[LAUNCHER_MAX_PLAYERS][64];
    uint8_t skip_confirm_pending;
    // Binding capture: what the run loop is waiting for the player to press.
    uint8_t capturing, capture_pad, capture_mouse, assist_capture, map_all, capture_wait_release;
    int32_t capture_index, capture_slot, map_all_step;
    uint8_t hk_capture, camera_capture;
    int32_t hk_index, camera_index;
    // Label caches the bindings facade keeps (every label at most 31 characters).
    char key_labels_alt[LAUNCHER_MAX_PLAYERS][LAUNCHER_MAX_BUTTONS][32];
    char camera_labels[12][32];
    char hotkey_labels[18][32];
    uint8_t zapper_mouse, zapper_crosshair;  // the light-gun switches as shown
    uint8_t host_owned_bindings;             // the host keeps the NES switches in the settings
    int32_t host_zapper_mouse, host_zapper_crosshair;
    // Host shortcuts (assist bindings).
    int32_t shortcut_count;
    int32_t shortcut_direct_index;  // 0-based, -1 none
    int32_t shortcut_key_defaults[LAUNCHER_MAX_SHORTCUTS];
    int32_t shortcut_pad_defaults[LAUNCHER_MAX_SHORTCUTS];
    int32_t quality_recommended;

    // Other consoles' media.
    TessorLauncherCTpakInfo tpak_info[4];
    uint8_t tpak_info_valid[4];
    uint8_t msu1_patch_offered, msu1_patched;
    char password_text[128];
    uint8_t zapper_mouse_on, zapper_crosshair_on;
    char rom_patch_message[256];
    char rom_patch_prepared_sha1[41];
    // Launcher pages.
    char mod_status[256];  // the mods page's status line
    int32_t mod_tab;       // 0 features, 1 installed packages
    char mod_search[96];   // shared by both tabs
    int32_t mod_feature_selected, mod_package_selected;
    int32_t fast_forward_min, fast_forward_max;  // the assist speed range, normalised

    // Netplay page state.
    char player_display_name[64];
    char lobby_server[256];
    char lobby_title[96];
    char np_port[8];
    char np_advertised[64];
    char np_remembered[64];
    uint8_t np_join_flag;
    char np_join_code[96];
    char np_direct_address[64];
    char np_direct_port[8];
    int32_t np_selected_row;
    int32_t np_input_delay, np_prediction;
    uint8_t np_rollback;
    uint8_t np_opened_at_start;  // the netplay page was opened by the launcher at start
};

const LauncherSystemProfile* launcher_profile_for_label(const char* label, const TessorLauncherCGameInfo* info);
extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileGenesis;

void launcher_model_init(LauncherModel* model, const TessorLauncherCSettings* settings,
                         const TessorLauncherCGameInfo* info, const char* initial_game_file);
void launcher_model_commit(LauncherModel* model, TessorLauncherCSettings* out);
void launcher_model_set_view(LauncherModel* model, int view);
int launcher_model_netplay_room_max_players(const LauncherModel* model, int lan);

// Game file and discs.
void launcher_model_set_rom(LauncherModel* model, const char* path);
const char* launcher_model_rom_path(const LauncherModel* model);
const char* launcher_model_effective_rom_path(const LauncherModel* model);
int launcher_model_rom_verified(const LauncherModel* model);
int launcher_model_disc_count(const LauncherModel* model);
int launcher_model_disc_selected(const LauncherModel* model);
int launcher_model_disc_number(const LauncherModel* model, int index);
const char* launcher_model_disc_label(LauncherModel* model, int index);
const char* launcher_model_disc_path(const LauncherModel* model, int index);
void launcher_model_select_disc(LauncherModel* model, int index);
void launcher_model_set_disc_path(LauncherModel* model, int index, const char* path);
int launcher_model_disc_ready(const LauncherModel* model, int index);
// The file name (no folders) of the disc's default path, for the picker to suggest; "" when none.
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int index);
int launcher_model_discs_ready_count(const LauncherModel* model);
int launcher_model_autofill_sibling_discs(LauncherModel* model);

// Memory cards and players.
void launcher_model_inspect_memcards(LauncherModel* model);
// Bit i: block i + 1 in use.
int launcher_model_memcard_blocks_used(const LauncherModel* model, int slot);
void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* model, int slot);
// Writes a freshly formatted card at path; the slot takes it only when that worked.
void launcher_model_new_memcard(LauncherModel* model, int slot, const char* path);
int launcher_model_visible_player_count(const LauncherModel* model);
int launcher_model_multitap_available(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int launcher_model_multitap_analog_available(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);

int launcher_model_multitap_enabled(const LauncherModel* model);
int launcher_model_multitap_analog_enabled(const LauncherModel* model);
int launcher_model_pak_ports(const LauncherModel* model);
// Other consoles' media; each tests the game information's flag for it.
int launcher_model_virtual_stylus_available(const LauncherModel* model);
int launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);
void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int port);
int launcher_model_tpak_enabled(const LauncherModel* model, int port);
void launcher_model_toggle_tpak(LauncherModel* model, int port);
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* model);
void launcher_model_import_sram(LauncherModel* model, const char* path);
void launcher_model_clear_sram(LauncherModel* model);
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* path);
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);
void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int v);
void launcher_model_set_solar_manual_step(LauncherModel* model, int n);
void launcher_model_set_solar_full_sun(LauncherModel* model, int w);
void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* path);
void launcher_model_password_reload(LauncherModel* model);
void launcher_model_password_commit(LauncherModel* model, const char* text);
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);
void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
// 1 ready (also with no patch in use), 0 failed with the reason in rom_patch_message.
int launcher_model_prepare_rom_patch(LauncherModel* model);

// Settings operations.
void launcher_model_cycle_deadzone_pct(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
int launcher_model_toggle_texture_filter(LauncherModel* model);
void launcher_model_apply_renderer_settings(LauncherModel* model);
const char* launcher_model_quality_label(int tier);
void launcher_model_quality_select(LauncherModel* model, int tier);
void launcher_model_quality_track(LauncherModel* model);
void launcher_model_restore_defaults(LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
// Window, picture and sound controls. Labels are static text or a buffer the next call of the same
// operation overwrites.
void launcher_model_cycle_scale(LauncherModel* model);
void launcher_model_set_scale(LauncherModel* model, int n);
const char* launcher_model_scale_label(const LauncherModel* model);
void launcher_model_cycle_fullscreen(LauncherModel* model);
void launcher_model_set_fullscreen(LauncherModel* model, int n);
const char* launcher_model_fullscreen_label(const LauncherModel* model);
void launcher_model_cycle_window_size(LauncherModel* model);
const char* launcher_model_window_size_label(const LauncherModel* model);
void launcher_model_cycle_supersampling(LauncherModel* model);
const char* launcher_model_supersampling_label(const LauncherModel* model);
void launcher_model_cycle_aa(LauncherModel* model);
const char* launcher_model_aa_label(const LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
void launcher_model_toggle_scanlines(LauncherModel* model);
void launcher_model_set_scanline_strength_pct(LauncherModel* model, int n);
int launcher_model_scanline_strength_pct(const LauncherModel* model);
int launcher_model_cycle_interp_fps(LauncherModel* model);
const char* launcher_model_interp_fps_label(const LauncherModel* model);
void launcher_model_cycle_vsync(LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);
int launcher_model_cycle_freq(LauncherModel* model);
const char* launcher_model_freq_label(const LauncherModel* model);
void launcher_model_volume_delta(LauncherModel* model, int d);
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
const char* launcher_model_rewind_interval_label(const LauncherModel* model);
void launcher_model_cycle_language(LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);
void launcher_model_open_config(LauncherModel* model, int player);
// View mode (aspect, fixed widescreen, adaptive view), layouts and widescreen cells.
void launcher_model_toggle_fullscreen(LauncherModel* model);
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
int launcher_model_aspect_offered(const LauncherModel* model, int kind);
void launcher_model_cycle_view_mode(LauncherModel* model);
const char* launcher_model_view_mode_label(const LauncherModel* model);
void launcher_model_cycle_aspect(LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
const char* launcher_model_display_layout_label(const LauncherModel* model);
void launcher_model_ws_cells_delta(LauncherModel* model, int d);
const char* launcher_model_ws_cells_label(const LauncherModel* model);
// Filters and picture.
int launcher_model_toggle_filter(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
const char* launcher_model_scaling_filter_label(const LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);
void launcher_model_set_run_ahead(LauncherModel* model, int n);
int launcher_model_normalize_texture_filter(const LauncherModel* model, int v);
int launcher_model_toggle_geometry_correction(LauncherModel* model);
int launcher_model_toggle_perspective_texturing(LauncherModel* model);
int launcher_model_geometry_correction_inert(const LauncherModel* model);
void launcher_model_cycle_screen_kind(LauncherModel* model);
const char* launcher_model_screen_kind_label(const LauncherModel* model);
int launcher_model_toggle_frame_interp(LauncherModel* model);
// A non-empty shader path also selects the OpenGL renderer.
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
// Renderer and presentation.
int launcher_model_renderer_offered(const LauncherModel* model);
int launcher_model_renderer_count(const LauncherModel* model);
void launcher_model_toggle_renderer(LauncherModel* model);
void launcher_model_set_renderer(LauncherModel* model, int index);
void launcher_model_set_renderer_id(LauncherModel* model, const char* id);
const char* launcher_model_renderer_id(const LauncherModel* model);
const char* launcher_model_renderer_label_at(const LauncherModel* model, int index);
const char* launcher_model_renderer_label(const LauncherModel* model);
const char* launcher_model_renderer_note(const LauncherModel* model);
void launcher_model_set_vsync(LauncherModel* model, int v);
void launcher_model_toggle_vsync(LauncherModel* model);
int launcher_model_render_pipeline_offered(const LauncherModel* model);
int launcher_model_render_pipeline_children_enabled(const LauncherModel* model);
// Internal resolution (offered with labels, values and a count).
int launcher_model_internal_resolution_offered(const LauncherModel* model);
int launcher_model_internal_resolution_count(const LauncherModel* model);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* model, int index);
int launcher_model_internal_resolution_index(const LauncherModel* model);
const char* launcher_model_internal_resolution_label(const LauncherModel* model);
void launcher_model_set_internal_resolution(LauncherModel* model, int index);
const char* launcher_model_internal_resolution_note(const LauncherModel* model);
void launcher_model_apply_internal_resolution_settings(LauncherModel* model);
int launcher_model_quality_offered(const LauncherModel* model);
void launcher_model_quality_redetect(LauncherModel* model);
// Audio and system switches.
int launcher_model_toggle_spu_hq(LauncherModel* model);
void launcher_model_toggle_rewind_enabled(LauncherModel* model);
int launcher_model_toggle_skip_fmv(LauncherModel* model);
int launcher_model_toggle_turbo_loads(LauncherModel* model);
int launcher_model_can_restore_defaults(const LauncherModel* model);

// BIOS choice and the gates of Play and setup.
void launcher_model_refresh_bios_status(LauncherModel* model);
int launcher_model_bios_missing(const LauncherModel* model);
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
int launcher_model_bios_blocks_play(const LauncherModel* model);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
int launcher_model_can_launch(const LauncherModel* model);
// The "BIOS not ready to Play" choice.
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
int launcher_model_setup_media_confirm_only(const LauncherModel* model);
int launcher_model_setup_needs_bios_regen(const LauncherModel* model);
int launcher_model_can_start_bios_regen(const LauncherModel* model);
// A BIOS prepare (a backend built from the player's image, no disc needed) and its texts.
int launcher_model_bios_prepare_available(const LauncherModel* model);
const char* launcher_model_bios_prepare_title(const LauncherModel* model);
const char* launcher_model_bios_prepare_note(const LauncherModel* model);
const char* launcher_model_bios_prepare_button(const LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);
int launcher_model_netplay_disc_ok(const LauncherModel* model);
int launcher_model_can_finish_setup(const LauncherModel* model);
// Called by the setup jobs.
void lm_bios_revert_uncommitted(LauncherModel* model);
void lm_bios_commit_uncommitted(LauncherModel* model);
void lm_persist_setup_sidecars(LauncherModel* model);
// Asks the host about the card in slot port (0, 1).
void lm_inspect_memcard(LauncherModel* model, int port);

// Input sources, pad modes and options. Players are 0-based here, clamped to 0..7.
void launcher_model_set_source(LauncherModel* model, int player, int type, int pad, const char* name, const char* guid);
void launcher_model_cycle_player_src(LauncherModel* model, int player);
void launcher_model_set_pad_mode(LauncherModel* model, int player, int mode);
int launcher_model_active_button_count(const LauncherModel* model, int player);
void launcher_model_deadzone_delta(LauncherModel* model, int player, int d);
void launcher_model_set_deadzone(LauncherModel* model, int player, int v);
void launcher_model_set_mouse_source(LauncherModel* model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float v);
int launcher_model_toggle_mouse_invert_x(LauncherModel* model);
int launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, int i, int button);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float v);
// Skip launcher: turning it off is immediate, turning it on asks first.
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);
const char* launcher_model_player_src_label(const LauncherModel* model, int player);
// Binding capture.
void launcher_model_begin_capture(LauncherModel* model, int i);
void launcher_model_begin_capture_slot(LauncherModel* model, int i, int slot);
void launcher_model_begin_pad_capture(LauncherModel* model, int i);
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);
void launcher_model_begin_assist_capture(LauncherModel* model, int i, int pad);
void launcher_model_set_captured_key(LauncherModel* model, int code);
void launcher_model_set_captured_pad(LauncherModel* model, int code);
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* model, int i, int button);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int h);
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int c);
void launcher_model_cancel_camera_capture(LauncherModel* model);
void launcher_model_reset_player_bindings(LauncherModel* model, int player);
void launcher_model_reset_assist_bindings(LauncherModel* model);
const char* launcher_button_name(int i);
const char* launcher_hotkey_name(int i);
const char* launcher_view_name(int i);
const char* launcher_model_relay_error_text(const char* code, int guest_unconnected);
int lps_streq_ci(const char* a, const char* b);
extern const int kPsxGamepadBindOrder[24];

// Fixed text fields: at most dst_size - 1 bytes, always terminated; null src gives "".
void copy_str(char* dst, size_t dst_size, const char* src);

}  // extern "C"
