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

    // Launcher pages.
    uint8_t skip_confirm_pending;
    char mod_status[256];  // the mods page's status line
};

const LauncherSystemProfile* launcher_profile_for_label(const char* label, const TessorLauncherCGameInfo* info);
extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;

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
int launcher_model_can_restore_defaults(const LauncherModel* model);
// Skip launcher: turning it off is immediate, turning it on asks first.
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);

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

// Fixed text fields: at most dst_size - 1 bytes, always terminated; null src gives "".
void copy_str(char* dst, size_t dst_size, const char* src);

}  // extern "C"
