// The launcher's plain C interface: what the host hands over (the game information, read only) and
// the player's settings (read and written back). Borrowed texts: null and "" both mean none; fixed
// arrays hold NUL-terminated UTF-8 cut to their size - 1. Flags are ints, non-zero is yes.
#pragma once
#include <cstdint>

#include "launcher/launcher_records.h"

extern "C" {

enum {
    LAUNCHER_MAX_PLAYERS = 8,
    LAUNCHER_MAX_DISCS = 8,
    LAUNCHER_MAX_BUTTONS = 24,
    LAUNCHER_PATH_MAX = 512,
    LAUNCHER_MAX_SHORTCUTS = 8,
};

// Launcher results.
enum { LAUNCHER_RESULT_PLAY = 0, LAUNCHER_RESULT_CLOSED = 1, LAUNCHER_RESULT_NO_WINDOW = 2, LAUNCHER_RESULT_RELAUNCH = 3 };

struct TessorLauncherCDisc {
    int32_t number;     // shown to the player; 0 means position + 1
    const char* label;  // none means "Disc %d"
    const char* path;   // default image path
};

// The match hand-off a netplay table settles; the host copies it into its own netplay set-up.
struct TessorLauncherCNetplayLaunch {
    int32_t active;
    int32_t local_slot;
    int32_t input_player;
    char bind[64];
    char peer[64];
    uint32_t session_id;
    int32_t delay;
    int32_t prediction;
    int32_t slot_count;
    uint32_t slot_mask;
    int32_t match_flag_a;
    int32_t force_relay;
    int32_t rollback;
    int32_t match_flag_b;
    int32_t match_value;
    int32_t guest_memcard;
    int32_t host_spectates;
    int32_t has_caps;
    uint8_t caps[32];
    int32_t caps_extra;
    int32_t match_flag_c;
};

struct NetplayLobbyEntry;
struct TessorLauncherCSettings;
struct NetHostIp;
struct NetplayMemberInfo;
struct NetplayChatLine;
struct NetplayModPlanEntry;

// The host's netplay table: every slot may be null (the pages then do without it).
struct TessorLauncherCNetplayCallbacks {
    void* user;
    int (*parse_launch)(void* user, const char* text, char* error, int error_size);
    int (*launch_record)(void* user, TessorLauncherCNetplayLaunch* out);
    void (*launch_done)(void* user);
    const char* (*last_error)(void* user);
    int (*suggested_players)(void* user, int lan);
    int (*set_max_players)(void* user, int players);
    // The room's match timing and the moderation report (the lobby pages).
    void (*set_rollback)(void* user, int enabled);
    void (*set_input_delay)(void* user, int frames);
    void (*set_input_prediction)(void* user, int frames);
    int (*send_report)(void* user, const char* const* message_ids, int count, const char* reason, const char* note);
    // What the model reads when it starts.
    const char* (*lobby_url)(void* user);
    const char* (*default_player_name)(void* user);
    int (*in_lobby)(void* user);
    int (*rollback_enabled)(void* user);
    int (*input_delay)(void* user);
    // The lobby room and its list (the lobby pages). Records are in launcher/pages/lobby/records.h.
    const char* (*lobby_server_name)(void* user);
    void (*connect)(void* user);
    int (*connected)(void* user);
    int (*connecting)(void* user);
    void (*pump)(void* user);
    void (*set_player_name)(void* user, const char* name);
    void (*set_browse_kind)(void* user, int kind);  // 1 LAN / direct address, 2 online
    void (*list_lobbies)(void* user);
    int (*lobby_at)(void* user, int index, NetplayLobbyEntry* out);
    int (*host_address_at)(void* user, int index, NetHostIp* out);
    int (*local_address)(void* user, char* out, int capacity);
    int (*public_address)(void* user, char* out, int capacity);
    int (*join_lobby)(void* user, const NetplayLobbyEntry* lobby, const char* password, const char* bind);
    int (*is_host)(void* user);
    int (*room_max_players)(void* user);
    int (*member_count)(void* user);
    int (*member_at)(void* user, int index, NetplayMemberInfo* out);
    int (*move_member)(void* user, int from_slot, int to_slot);
    void (*kick_member)(void* user, int slot);
    int (*launch_ready)(void* user);
    void (*clear_last_error)(void* user);
    const char* (*cooldown_text)(void* user);
    int (*relay_direct)(void* user);
    void (*set_local_ready)(void* user, int ready);
    // Match settings of the room.
    int (*manual_delay)(void* user);
    int (*manual_prediction)(void* user);
    int (*input_prediction)(void* user);
    int (*multitap_analog)(void* user);
    void (*set_multitap_analog)(void* user, int on);
    int (*connection_type_count)(void* user);
    const char* (*connection_type_name)(void* user, int index, int* id);
    int (*connection_type_current)(void* user);
    void (*connection_type_set)(void* user, int id);
    int (*relay_server)(void* user, char* out, int capacity);
    // Linked consoles: the room's kind (1 linked), else the room's own flag.
    int (*linked_consoles_mode)(void* user);
    int (*linked_consoles)(void* user);
    // Seats, swaps and spectators.
    int (*request_seat)(void* user, int slot);
    int (*ask_swap)(void* user, int slot);
    int (*incoming_swap)(void* user, char* name, int name_capacity, int* slot);
    void (*answer_swap)(void* user, int accept);
    int (*swap_state)(void* user);  // 1 waiting, -1 declined, 2 finished
    void (*swap_clear)(void* user);
    int (*spectators_enabled)(void* user);
    int (*max_spectators)(void* user);
    int (*spectator_base)(void* user, int index);
    int (*host_may_spectate)(void* user);
    // Memory cards of guests.
    void (*memcard_offer)(void* user, int usable, int offer);  // offer -1 keeps it
    int (*guest_memcards_allowed)(void* user);
    void (*set_guest_memcards)(void* user, int allowed);
    // Room chat.
    int (*chat_send)(void* user, const char* text);
    int (*chat_count)(void* user);
    int (*chat_at)(void* user, int index, NetplayChatLine* out);
    // The room's mod plan and its transfers.
    void (*mods_changed)(void* user);
    int (*plan_count)(void* user);
    int (*plan_at)(void* user, int index, NetplayModPlanEntry* out);
    int (*missing_mod_count)(void* user);
    int (*downloads_supported)(void* user);
    int (*start_all_downloads)(void* user);
    int (*start_entry_download)(void* user, int index);  // -2 a transfer runs
    int (*entry_progress)(void* user, int index);        // -1 none, -2 failed, 0..99 percent
    int (*transfer_progress)(void* user);
    void (*cancel_transfer)(void* user);
    int (*transfer_error)(void* user, char* out, int capacity);
    // The room's action bar.
    void (*leave_lobby)(void* user);
    int (*start_match)(void* user, const TessorLauncherCSettings* settings);  // 0 started
    int (*pre_start_query)(void* user);
    void (*pre_start_toggle)(void* user, int on);
};

// The mod provider's records: fixed texts cut to their size - 1, flags 0 or 1.
struct TessorLauncherCModAuthorLink {
    char name[64];
    char url[256];
};

enum { LAUNCHER_MOD_AUTHOR_LINKS = 8 };

// One package id of the catalogue, showing its selected version.
struct TessorLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    TessorLauncherCModAuthorLink author_links[LAUNCHER_MOD_AUTHOR_LINKS];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char load_error[256];
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
    int32_t has_load_error;
};

// One option of a package or of a feature; type 0 bool, 1 choice, 2 integer.
struct TessorLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    int32_t type;
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t disabled;
};

struct TessorLauncherCModChoice {
    char value[128];
    char label[128];
};

struct TessorLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
};

// One feature of an installed mod package, as the provider reports it.
struct TessorLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    TessorLauncherCModAuthorLink author_links[LAUNCHER_MOD_AUTHOR_LINKS];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char note[256];  // the first diagnostic that concerns the feature
    int32_t enabled;
    int32_t option_count;
    int32_t has_problem;
    int32_t camera_input;
    int32_t hidden;
    int32_t channel;  // 0 stable, 1 experimental, 2 developer
};

// One diagnostic of a feature (also one package that failed to load); severity 2 is an error.
struct TessorLauncherCModDiagnostic {
    int32_t severity;
    char resource[192];
    char message[512];
    char other_package_id[96];
    char other_feature_id[96];
};

// One file or folder a feature uses.
struct TessorLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    int32_t required;
    int32_t present;
    char format[64];
};

// The mod catalogue's callback table. `user` is the context passed first to every slot; any slot may
// be null. Gets fill a caller-allocated record and answer 1, or answer 0 and leave it untouched.
struct TessorLauncherCModProvider {
    void* user;
    int (*package_count)(void* user);
    int (*package_get)(void* user, int index, TessorLauncherCModPackage* out);
    int (*option_get)(void* user, const char* package_id, int index, TessorLauncherCModOption* out);
    int (*choice_get)(void* user, const char* package_id, const char* option_id, int index, TessorLauncherCModChoice* out);
    int (*version_count)(void* user, const char* package_id);
    int (*version_get)(void* user, const char* package_id, int index, TessorLauncherCModVersion* out);
    int (*install)(void* user, const char* archive_path);
    int (*remove)(void* user, const char* package_id, const char* version);
    int (*enable)(void* user, const char* package_id, int enabled);
    int (*select)(void* user, const char* package_id, const char* version);
    int (*set_option)(void* user, const char* package_id, const char* option_id, const char* value);
    // Commits the player's mod selection for the game file (on the commit worker); 0 on failure.
    int (*commit)(void* user, const char* game_file);
    const char* (*error)(void* user);
    // The mods page's features; 0 from a slot means it failed (error() says why).
    int (*feature_count)(void* user);
    int (*feature_get)(void* user, int index, TessorLauncherCModFeature* out);
    int (*feature_option_get)(void* user, const char* package_id, const char* feature_id, int index,
                              TessorLauncherCModOption* out);
    int (*feature_choice_get)(void* user, const char* package_id, const char* feature_id, const char* option_id,
                              int index, TessorLauncherCModChoice* out);
    int (*feature_enable)(void* user, const char* package_id, const char* feature_id, int enabled);
    int (*feature_set_option)(void* user, const char* package_id, const char* feature_id, const char* option_id,
                              const char* value);
    int (*diagnostic_count)(void* user, const char* package_id, const char* feature_id);
    int (*diagnostic_get)(void* user, const char* package_id, const char* feature_id, int index,
                          TessorLauncherCModDiagnostic* out);
    const char* package_extension;   // none: the launcher's default
    const char* package_file_label;  // none: the launcher's default
    int (*commit_netplay)(void* user, const char* game_file);
    int (*feature_resource_count)(void* user, const char* package_id, const char* feature_id);
    int (*feature_resource_get)(void* user, const char* package_id, const char* feature_id, int index,
                                TessorLauncherCModResource* out);
    int (*feature_resource_set_path)(void* user, const char* package_id, const char* feature_id,
                                     const char* resource_id, const char* path);
    int (*load_error_count)(void* user);
    int (*load_error_get)(void* user, int index, TessorLauncherCModDiagnostic* out);
    int32_t hide_hidden_features;
    // Providers that prepare ahead: 0 the selection must be committed, 1 prepared, else failed.
    int32_t supports_prepare;
    int (*prepare)(void* user, const char* game_file);
    uintptr_t (*prepare_token)(void* user);
};

struct TessorLauncherCSettings {
    int32_t output_method;  // 0 SDL, 1 SDL-Software, 2 OpenGL
    int32_t window_scale;
    int32_t fullscreen;
    int32_t ignore_aspect_ratio;
    int32_t linear_filtering;
    int32_t widescreen;
    int32_t enable_audio;
    int32_t audio_freq;
    int32_t volume;
    int32_t source[LAUNCHER_MAX_PLAYERS];    // 0 None, 1 Keyboard, 2 Gamepad
    int32_t deadzone[LAUNCHER_MAX_PLAYERS];  // percent
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[LAUNCHER_PATH_MAX];
    int32_t pad_mode[LAUNCHER_MAX_PLAYERS];
    int32_t display_aspect;
    int32_t window_size;
    int32_t renderer_index;
    int32_t render_scale;
    int32_t antialiasing;
    int32_t texture_filter;
    int32_t screen_model;
    int32_t frame_interpolation;
    int32_t interp_fps;
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;
    char bios_path[LAUNCHER_PATH_MAX];
    char memcard_path[2][LAUNCHER_PATH_MAX];
    int32_t memcard_enabled[2];
    int32_t multitap;
    int32_t multitap_analog;
    char player_name[64];
    TessorLauncherCNetplayLaunch netplay_launch;
    char pad_guid[LAUNCHER_MAX_PLAYERS][40];
    int32_t key_binds[LAUNCHER_MAX_PLAYERS][LAUNCHER_MAX_BUTTONS];
    int32_t pad_binds[LAUNCHER_MAX_PLAYERS][LAUNCHER_MAX_BUTTONS];
    int32_t shortcut_keys[LAUNCHER_MAX_SHORTCUTS];
    int32_t shortcut_pads[LAUNCHER_MAX_SHORTCUTS];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char shader_path[LAUNCHER_PATH_MAX];
    int32_t fmv_filter;  // 1..4
    int32_t vsync;       // 1 on, 2 off, 3 adaptive
    int32_t rewind_enabled;
    int32_t disc_number;
    int32_t frame_blend;
    int32_t run_ahead;
    char renderer[64];
    int32_t pad_slot[LAUNCHER_MAX_PLAYERS];
    int32_t scanlines;
    int32_t scanline_strength_pct;
    int32_t internal_resolution;
    int32_t dynamic_resolution;
    int32_t dynamic_resolution_min;
    int32_t render_thread;
    int32_t present_thread;
    int32_t frame_generation;
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t quality_tier;    // 1..4 Low..Ultra, 5 custom
    int32_t quality_custom;  // the tier in force when the values became custom
    // Mouse and gyro (consoles that offer them).
    int32_t mouse_source;  // the first player's keyboard also drives the mouse
    float mouse_sensitivity;
    int32_t mouse_invert_x, mouse_invert_y;
    int32_t mouse_binds[3];  // pad button of mouse buttons 0..2, -1 none
    float gyro_sensitivity;
    // Display choices of the games that offer them.
    int32_t scaling_filter;  // sharp fractional scaling
    int32_t affine_filter;
    int32_t adaptive_view;
    int32_t display_layout;
    int32_t ws_cells;                         // 1..16, 0 means 8
    int32_t zapper_mouse, zapper_crosshair;  // 1 on, -1 off, 0 unset
    // Other consoles' media.
    int32_t virtual_stylus;  // -1 off, 0 or more on
    char tpak_rom[4][LAUNCHER_PATH_MAX];
    char tpak_save[4][LAUNCHER_PATH_MAX];
    int32_t tpak_enabled[4];  // above 0 on, 0 on with a cartridge set, below 0 off
    char audio_device[128];   // empty: the system default
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;       // 0 live, 1 a fixed level
    int32_t solar_manual_step;  // 0..8
    int32_t solar_full_sun;     // 300..1200 W/m2
    int32_t integer_scale;
    int32_t hdpack;
    char hdpack_dir[LAUNCHER_PATH_MAX];
    int32_t rom_patch_enabled;
    char rom_patch_path[LAUNCHER_PATH_MAX];
    char rom_patch_base_path[LAUNCHER_PATH_MAX];  // the game file the run patches
    char rom_patch_output_sha1[41];
    char rom_patch_output_crc32[9];
    // The assist tools page and the identity panel.
    int32_t assist_tools_enabled;
    int32_t fast_forward_speed;  // the assist fast-forward multiplier
    char identity_name[64];      // the name other players see online; empty: the console default
};

// What a transfer-pak inspection found.
struct TessorLauncherCTpakInfo {
    int32_t reserved;
    char cart_title[96];
    char save_summary[32];
    char cart_id[16];
    int32_t cart_colour;  // 0 none, 1 red, 2 blue, 3 yellow, 4 green
};
typedef int (*LauncherTpakInspectFn)(const char* rom_path, const char* save_path, TessorLauncherCTpakInfo* out);

// A title's own rows (settings on the Game page, rows and hints in the in-game menu) and their
// callbacks, in the menu model's slot order.
struct TessorRuntimeUiItem;
struct TessorLauncherCTitleOps {
    void* user;
    int (*get_value)(void* user, const TessorRuntimeUiItem* item, int* out);
    int (*set_value)(void* user, const TessorRuntimeUiItem* item, int value);
    int (*run_action)(void* user, const TessorRuntimeUiItem* item);
    int (*is_enabled)(void* user, const TessorRuntimeUiItem* item);
    void (*changed)(void* user);
    int (*get_text)(void* user, const TessorRuntimeUiItem* item, char* buffer, int capacity);
    void* reserved[2];
};

typedef int (*LauncherDiscVerifyFn)(const char* path, TessorLauncherCDiscVerify* out);
typedef int (*LauncherMemcardInspectFn)(const char* card_path, TessorLauncherCMemcard* out);
typedef int (*LauncherBiosVerifyFn)(const char* bios_path, TessorLauncherCBiosVerify* out);
typedef int (*LauncherBiosVerifyExFn)(void* user, const char* bios_path, const char* game_file,
                                      TessorLauncherCBiosVerify* out);
typedef void (*LauncherJobProgressFn)(void* job, const char* text, float fraction);
typedef int (*LauncherJobFn)(const char* path, char* out_path, int out_size, char* message, int message_size,
                             LauncherJobProgressFn progress, void* job);
typedef int (*LauncherPrepareDiscFn)(const char* path, char* out_path, int out_size, char* message, int message_size);
typedef int (*LauncherBiosPrepareFn)(const char* path, char* message, int message_size, LauncherJobProgressFn progress,
                                     void* job);
typedef int (*LauncherToolchainEnsureFn)(int mode, const char* directory, char* message, int message_size,
                                         LauncherJobProgressFn progress, void* job);

struct TessorLauncherCGameInfo {
    const char* title;
    const char* region;
    uint32_t expected_crc32;
    int32_t has_expected_crc32;
    const uint8_t (*expected_sha256)[32];
    int64_t expected_sha256_count;
    const char* const* expected_sha1_hex;
    int64_t expected_sha1_count;
    int32_t widescreen_supported;
    int32_t player_count;
    const char* console_label;
    const char* console_key;
    const char* config_ini_path;
    const char* keybinds_path;
    int32_t pad_modes_offered;
    int32_t pad_mode_per_player;
    int32_t fixed_pad_mode;
    int32_t window_size_supported;
    int32_t renderer_supported;
    int32_t internal_resolution_supported;
    int32_t texture_filter_supported;
    int32_t screen_model_supported;
    int32_t frame_interpolation_supported;
    int32_t bios_selectable;
    int32_t deadzone_steps;
    const char* media_word;
    LauncherDiscVerifyFn disc_verify;
    LauncherMemcardInspectFn memcard_inspect;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    TessorLauncherCNetplayCallbacks* netplay;
    int32_t netplay_offered;
    LauncherBiosVerifyFn bios_verify;
    TessorLauncherCModProvider* mod_provider;
    int32_t rewind_supported;
    int32_t vsync_supported;
    int32_t msu1_supported;
    int32_t shader_supported;
    int32_t frame_blend_supported;
    int32_t run_ahead_supported;
    int32_t display_aspect_supported;
    int32_t fmv_filter_supported;
    int32_t resume_mode;
    const TessorLauncherCDisc* discs;
    int32_t disc_count;
    const char* icon_path;
    const char* bios_name;
    LauncherBiosVerifyExFn bios_verify_ex;
    void* bios_verify_user;
    const char* rom_cache_file;
    int32_t setup_no_sidecars;
    void (*setup_persist)(void* user, const char* game_file, const char* bios_path);
    void (*setup_persist_discs)(void* user, const char* paths[], int count, const char* bios_path);
    void* setup_persist_user;
    const int32_t* texture_filter_values;
    const char* const* texture_filter_labels;
    int32_t texture_filter_count;
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    int32_t quality_offered;  // bit 0 Low .. bit 3 Ultra
    int32_t quality_recommended;
    void (*quality_apply)(int tier, TessorLauncherCSettings* settings);
    const char* const* language_labels;
    int32_t language_count;
    int32_t scanlines_supported;
    const char* const* internal_resolution_labels;
    // The setup block: valid only with setup_mode.
    int32_t setup_mode;
    int32_t setup_force;
    int32_t setup_generate;
    LauncherPrepareDiscFn prepare_disc;
    LauncherJobFn prepare_disc_progress;
    LauncherJobFn rebuild;
    int32_t rebuild_after_prepare;
    int32_t relaunch_after_build;
    LauncherBiosPrepareFn bios_prepare;
    int32_t toolchain_offered;
    int (*toolchain_ready)(void);
    LauncherToolchainEnsureFn toolchain_ensure;
    // Input options.
    int32_t mouse_supported;
    int32_t gyro_supported;
    int32_t shortcuts_offered;
    const char* const* shortcut_labels;
    int32_t shortcut_count;         // 0..8
    int32_t shortcut_direct_index;  // 1-based shortcut bound straight to a pad button, 0 none
    const int32_t* shortcut_key_defaults;  // 8 entries each
    const int32_t* shortcut_pad_defaults;
    const TessorLauncherCSettings* defaults;  // what restoring the defaults brings back
    // Display options.
    int32_t aspect_mask;  // bit value 2: 16:9 offered, 4: 21:9 offered (4:3 always)
    const char* const* view_mode_labels;
    int32_t view_mode_count;
    int32_t adaptive_view_supported;
    const char* const* display_layout_labels;
    int32_t display_layout_count;
    int32_t scaling_filter_supported;
    int32_t affine_filter_supported;
    int32_t antialiasing_supported;
    int32_t spu_hq_supported;
    int32_t skip_fmv_supported;
    int32_t geometry_correction_supported;
    int32_t dynamic_resolution_supported;
    int32_t render_pipeline_offered;
    const char* renderer_note;
    const char* internal_resolution_note;
    // Other consoles' media.
    int32_t virtual_stylus_supported;
    int32_t tpak_offered;
    int32_t tpak_ports;  // 0..4
    LauncherTpakInspectFn tpak_inspect;
    const char* sram_path;
    const char* msu1_note;
    const char* msu1_patch_path;
    int32_t solar_supported;
    int32_t integer_scale_supported;
    int32_t hdpack_supported;
    const char* password_text_path;
    const char* password_label;
    const char* password_save_path;
    const char* password_title;
    int32_t password_save_size;  // 2048 when not positive
    int32_t password_save_offset;
    int32_t zapper_supported;
    int32_t rom_patch_supported;
    const char* rom_patch_note;
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;  // empty accepts any result
    // Netplay pages at start.
    int32_t netplay_autostart;
    const char* netplay_join_code;
    void (*netplay_view_changed)(int entering, int view);
    // Setup: the FMV rebuild jobs (valid only with setup_mode).
    LauncherJobFn pgo_optimize;
    const char* pgo_busy_text;
    const char* pgo_done_text;
    LauncherJobFn fmv_timing_optimize;
    const char* fmv_timing_busy_text;
    const char* fmv_timing_done_text;
    // Quality presets.
    int (*quality_redetect)(void);
    const char* quality_summary;
    const char* quality_reason;
    // Set by the title's launcher hook.
    const TessorRuntimeUiItem* title_items;
    int32_t title_item_count;  // kept only with title_item_ops
    const TessorLauncherCTitleOps* title_item_ops;
    const char* about_text;
    const char* about_image;
    const char* support_link;
    const char* support_label;
    const TessorRuntimeUiItem* menu_hint_items;
    int32_t menu_hint_count;
    // Setup wizard texts (null or empty: the wizard's own) and how its prepare step works.
    const char* prepare_step_title;
    const char* prepare_step_note;
    const char* prepare_button_label;
    int32_t prepare_uses_game_file;  // the prepare button works on the chosen game file, no picker
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    // The assist tools and credits pages, the identity panel and the hotkey panel's extra row.
    int32_t assist_tools_offered;
    const char* assist_tools_note;  // none: the page's own explanation
    int32_t fast_forward_min;       // below 1 means 2
    int32_t fast_forward_max;       // below the minimum means the minimum
    const char* credits_text;
    int32_t identity_offered;
    const char* identity_note;
    int32_t open_launcher_hotkey;  // the hotkey panel also offers "Open launcher"
};

}  // extern "C"
