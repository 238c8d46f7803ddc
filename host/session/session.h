// One emulation session: the values start-up carries into it, the device start order, the fresh CPU
// record, the exit trace and the two shutdown routines.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cpu_state.h"

namespace QuenvarV4 {

// A warm CD route of the game description: a Setloc of `arm_lba` arms it, `lbas` follow at `rate`
// sectors per frame.
struct SessionWarmCdRoute {
    uint32_t arm_lba = 0;
    std::vector<uint32_t> lbas;
    uint32_t rate = 32;
};

// Configuration carried from the game description and the player settings to the session set-up.
struct SessionValues {
    std::string game_name, game_id, game_region;
    int32_t players = 1;
    std::filesystem::path exe_image_path;
    uint32_t load_address = 0, entry_pc = 0;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::vector<std::filesystem::path> disc_roster;
    std::string chosen_disc;
    int32_t disc_index = 1;
    double audio_buffer_ms = 180.0;
    bool spu_hq = false;  // the float shadow mix of the SPU
    std::string language = "en";
    std::string window_title = "Quenvar";
    std::filesystem::path memcard_dir, memcard_card1, memcard_card2;
    bool memcard_enable1 = true, memcard_enable2 = true;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    uint32_t instant_max_per_frame = 0;
    std::vector<SessionWarmCdRoute> warm_cd_routes;
    bool fast_boot = false, bios_hle = false, bios_hle_keep_intro = false;
    bool offer_vulkan = false;
    bool multitap = true, multitap_analog = true;
    std::string p1_device = "keyboard";
    int32_t p1_mode = 1, p1_mode_effective = 1;
    int32_t p1_deadzone = 3277, deadzone_setting = -1;
    bool lock_mode = false, lock_device = false, pad_mode_locked = false;  // the title fixes the pad
    bool skip_launcher = false;
    std::string player_name;
    bool has_player_name = false;
    bool overlay_cache = false;
    uint16_t debug_port = 0;  // [runtime] debug_port: the debug command server's port, 0 none
    bool rewind = false;
    int32_t rewind_depth = 50, rewind_interval = 15;
};

// The emulated devices in their start order; a test replaces them with recording fakes.
struct SessionDeviceOps {
    void (*dma_init)();
    void (*mdec_init)();
    void (*timers_init)();
    void (*interrupts_init)();
    void (*sio_init)();
    void (*event_step_env_init)();
    void (*spu_init)();
    void (*cdrom_init)(const char* image);  // null image: an empty drive
    int (*cdrom_has_disc)();
};
SessionDeviceOps default_session_device_ops();
// Starts the devices in order and mounts image (empty for none); false when a given image did not mount.
bool start_session_devices(const SessionDeviceOps& ops, const std::string& image);
// Connects player 1's pad on port 0 in the configured mode (after the serial port has started).
void connect_session_pad(const SessionValues& v);
// Reads "input.ini" and "keybinds.ini", resets the mod input hooks and opens player 1's device.
void configure_session_input(const SessionValues& v, const char* argv0);
// Binds both memory-card slots to their files (the folder's "card1.mcd"/"card2.mcd" or the
// configured paths), creating blank cards for missing files.
void bind_memory_cards(const SessionValues& v);

// The drive's speed after boot for a `disc_speed` setting: "instant" 0, "4x" 4, "2x" 2, else 1.
int32_t disc_speed_divisor(const std::string& disc_speed);
// Hands the drive its speed after boot, instant rate, warm routes and the roster with the mounted disc.
void configure_session_drive(const SessionValues& values, const std::string& mounted);

// The record the guest starts from: zero, no pending load, the six bus callbacks, the reset vector and
// SR with BEV set.
void build_boot_cpu_state(CPUState* cpu);

// The exit trace: final PC/RA/SP, the tail of the function-entry trace and 40 stack words.
void write_exit_trace(FILE* out, const CPUState& cpu);
bool write_exit_trace_file(const std::filesystem::path& path, const CPUState& cpu);

// The steps of shutdown_runtime in their order; each releases only what exists. The renderer's render
// and present threads stop first: the process may exit right after, and its statics, windows and
// contexts must not go while they still draw.
struct ShutdownOps {
    void (*render_threads_stop)();
    void (*local_mouse_clear)();
    void (*netplay_shutdown)();
    void (*rewind_shutdown)();
    void (*memcard_flush_all)();
    void (*overlay_shutdown)();
    void (*close_audio)();
    void (*close_player1)();
    void (*debug_server_shutdown)();
};
ShutdownOps default_shutdown_ops();
void shutdown_runtime_with(const ShutdownOps& ops);
// Ends the session but keeps the process able to set up a new one; a second call releases nothing.
void teardown_game_session_keep_lobby();

}  // namespace QuenvarV4

extern "C" void shutdown_runtime(void);
