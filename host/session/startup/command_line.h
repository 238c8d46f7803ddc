// The command line and the environment switches of start-up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace QuenvarV4 {

inline constexpr size_t kNetAddressMax = 63;

// Netplay options given on the command line; main lays them over the netplay configuration.
struct NetplayLaunchArgs {
    bool enabled = false;
    std::optional<int> slot;
    std::optional<int> input_player;
    std::optional<std::string> bind;  // at most 63 bytes
    std::optional<std::string> peer;  // at most 63 bytes
    std::optional<int> delay;
    std::optional<uint32_t> session_id;
};

struct LaunchValues {
    std::string bios_image = "bios/QuenvarBIOS.BIN";
    bool bios_explicit = false;
    bool bios_from_command_line = false;
    std::optional<std::string> game_path;
    std::optional<std::string> disc_arg;
    std::optional<std::string> memcard_dir_arg;
    int renderer_override = -1;  // 0 software, 1 OpenGL, 2 Vulkan
    std::optional<std::string> window_title_arg;
    bool force_launcher = false;
    bool no_launcher = false;
    int game_mode_choice = -1;  // 1 --game-mode, 0 --no-game-mode
    bool headless = false;
    bool headless_opengl = false;
    bool hidden_window = false;
    bool help = false;  // --help: the switches are printed and the program ends
    NetplayLaunchArgs net;
};

// Reads the command line once. Unknown options, options without their value, values that are not
// numbers and extra bare arguments are named in one line each on err; the run goes on without them.
LaunchValues parse_command_line(int argc, const char* const* argv, FILE* err = stderr);
// The switches, for --help.
void print_command_line_help(FILE* out);

// The run-mode switches PSX_TITLE_RESET (removed from the environment), PSX_HEADLESS, PSX_HIDDEN_WINDOW.
void apply_run_mode_env(LaunchValues& values);

using EnvLookup = std::function<const char*(const char*)>;

// Environment switches applied later in start-up, parsed once. A bad value is reported on err and ignored.
struct HostEnvSwitches {
    bool quality_redetect = false;
    std::optional<std::string> quality;
    std::optional<bool> idle_skip;
    std::optional<bool> idle_skip_ext;
    std::optional<bool> gcs_batch;
    std::optional<int> guest_cycle_scale;
    std::optional<uint32_t> overlay_region_floor;
    bool gl_force_cpu_present = false;
    std::optional<double> gte_fov_scale;
    std::optional<bool> low_latency_input;
    std::optional<int> vsync;
    std::optional<bool> smooth_60fps;
    std::optional<bool> frame_interpolation;
    std::optional<int> frame_interpolation_fps;
    std::optional<std::string> game_mode;
    std::optional<std::string> xdg_current_desktop;
    std::optional<std::string> gamescope_wayland_display;
    std::optional<std::string> steam_gamepad_ui;
    bool no_launcher = false;  // PSX_NO_LAUNCHER set at all
    std::optional<bool> bios_hle;             // PSX_BIOS_HLE: set replaces the setting; empty or 0... is off
    std::optional<bool> bios_hle_keep_intro;  // PSX_BIOS_HLE_KEEP_INTRO, the same way
};

HostEnvSwitches read_host_env_switches(const EnvLookup& getenv_fn, FILE* err = stderr);
const HostEnvSwitches& host_env_switches();  // read from the process environment on first use

// Set, not empty and not beginning with "0".
bool env_truthy(const char* value);
// An unsigned number with automatic base when set and not empty, else the default.
uint32_t env_u32(const char* name, uint32_t default_value);

}  // namespace QuenvarV4
