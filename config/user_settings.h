// The player's settings.toml: every value optional, each with its presence flag.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace QuenvarV4 {

inline constexpr int kSettingsPorts = 5;
inline constexpr int32_t kMaxShortcutCode = 2098151;  // 1000 + a mask of 21 buttons

struct UserSettings {
    bool parse_failed = false;
    bool too_large = false;   // parse_failed because the file is over the reader's size limit
    std::string parse_error;  // the reader's message when parse_failed

    bool has_renderer = false;                int32_t renderer = 1;
    bool has_supersampling = false;           int32_t supersampling = 1;
    bool has_internal_resolution = false;     int32_t internal_resolution = 0;
    bool has_dynamic_resolution = false;      bool dynamic_resolution = false;
    bool has_dynamic_resolution_min = false;  int32_t dynamic_resolution_min = 720;
    bool has_window_width = false;            int32_t window_width = 1280;
    bool has_antialiasing = false;            bool antialiasing = true;
    bool has_texture_filtering = false;       int32_t texture_filtering = 0;
    bool has_fmv_filter = false;              int32_t fmv_filter = 0;
    bool has_geometry_correction = false;     bool geometry_correction = false;
    bool has_perspective_texturing = false;   bool perspective_texturing = false;
    bool has_crt_filter = false;              int32_t crt_filter = 0;
    bool has_scanlines = false;               bool scanlines = false;
    bool has_scanline_strength = false;       double scanline_strength = 0.5;
    bool has_fov_scale = false;               double fov_scale = 1.0;
    bool has_auto_skip_fmv = false;           bool auto_skip_fmv = false;
    bool has_turbo_loads = false;             bool turbo_loads = false;
    bool has_fast_boot = false;               bool fast_boot = false;
    bool has_bios_hle = false;                bool bios_hle = false;
    bool has_fullscreen = false;              int32_t fullscreen = 0;
    bool has_low_latency_input = false;       bool low_latency_input = true;
    bool has_render_thread = false;           bool render_thread = false;
    bool has_present_thread = false;          bool present_thread = false;
    bool has_frame_generation = false;        bool frame_generation = false;
    bool has_vsync = false;                   int32_t vsync = 1;
    bool has_frame_interpolation = false;     bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false; int32_t frame_interpolation_fps = 0;
    bool has_quality_preset = false;          std::string quality_preset;
    bool has_quality_base = false;            std::string quality_base;
    bool has_quality_hardware = false;        std::string quality_hardware;
    bool has_quality_detected = false;        std::string quality_detected;
    bool has_skip_launcher = false;           bool skip_launcher = false;
    bool has_player_name = false;             std::string player_name;
    bool has_lobby_url = false;               std::string lobby_url;
    bool has_aspect_ratio = false;            int32_t aspect_w = 4; int32_t aspect_h = 3;
    bool has_adaptive_view = false;           bool adaptive_view = false;
    bool has_rewind = false;                  bool rewind = false;
    bool has_rewind_depth = false;            int32_t rewind_depth = 50;
    bool has_rewind_interval = false;         int32_t rewind_interval = 15;
    bool has_rewind_pad = false;              int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;     int32_t save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;        int32_t fast_forward_pad = 1528;
    bool has_fast_forward_toggle_pad = false; int32_t fast_forward_toggle_pad = 0;
    bool has_spu_hq = false;                  bool spu_hq = false;
    bool has_frequency = false;               int32_t frequency = 44100;
    bool has_bios_path = false;               std::filesystem::path bios_path;
    bool has_disc_path = false;               std::filesystem::path disc_path;
    bool has_disc_selected = false;           int32_t disc_selected = 1;
    bool has_memcard_dir = false;             std::filesystem::path memcard_dir;
    bool has_memcard_card1 = false;           std::filesystem::path memcard_card1;
    bool has_memcard_card2 = false;           std::filesystem::path memcard_card2;
    bool has_memcard_enable1 = false;         bool memcard_enable1 = true;
    bool has_memcard_enable2 = false;         bool memcard_enable2 = true;
    std::array<bool, kSettingsPorts> has_pad_device{};
    std::array<std::string, kSettingsPorts> pad_device{"keyboard", "none", "none", "none", "none"};
    std::array<bool, kSettingsPorts> has_pad_mode{};
    std::array<int32_t, kSettingsPorts> pad_mode{1, 1, 1, 1, 1};
    std::array<bool, kSettingsPorts> has_pad_deadzone{};
    std::array<int32_t, kSettingsPorts> pad_deadzone{3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false;                int32_t deadzone = 3277;
    bool has_multitap = false;                bool multitap = true;
    bool has_multitap_analog = false;         bool multitap_analog = true;
    bool has_jogcon_force_feedback = false;   bool jogcon_force_feedback = false;
    bool has_language = false;                std::string language = "en";
    bool has_dombeck_timing_mode = false;     std::string dombeck_timing_mode = "stock";
    bool has_dombeck_extra_early = false;     int32_t dombeck_extra_early = 0;
    bool has_dombeck_extra_late = false;      int32_t dombeck_extra_late = 0;

    bool operator==(const UserSettings&) const = default;
};

// Lenient reader: a missing file gives the defaults; a file that cannot be read or parsed gives the
// defaults with parse_failed set; a value of the wrong type or out of range is skipped silently.
UserSettings load_user_settings(const std::filesystem::path& path);

// Writes every present value, replacing the file as a whole (temporary file, flush, rename).
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);

// Moves a settings file that failed to parse to "<path>.bad" (or "<path>.bad.N", the first free
// number, when older copies are there) and returns the message to show the player, which names the
// fault: a syntax error, or a file over the size limit (too_large).
std::string set_aside_broken_settings(const std::filesystem::path& path, bool too_large = false);

}  // namespace QuenvarV4
