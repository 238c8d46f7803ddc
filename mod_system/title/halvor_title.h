// The game's own title plugin: its settings and cheats in the launcher and the in-game menu, the
// "halvor.ini" settings file beside the host's configuration, the audio mutes and integer scaling,
// and cheats that watch and patch the game's data in guest RAM once per VBlank.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/model/launcher_interface.h"

extern "C" {

// Six values, in this order: integer scaling, mute music, mute sound effects, infinite missiles,
// infinite lives, start mission (0 off, else 2..32).
struct HvnrSettings {
    int32_t integer_scale;
    int32_t mute_music;
    int32_t mute_sfx;
    int32_t cheat_missiles;
    int32_t cheat_lives;
    int32_t start_mission;
};
extern HvnrSettings g_hvnr;

// The launcher hook: reads the settings file once, then fills the title's part of the record.
void launcher_info(TessorLauncherCGameInfo* info);
void HvnrApplyAudio(void);
int HvnrSkipMission(void);
void cheats_vblank(void);

void hvnr_register_launcher(void);
void hvnr_register_cheats(void);
void hvnr_env_switches(void);

}  // extern "C"

namespace hvnr {

inline constexpr uint32_t kWeaponCounts = 0x801CFEBCu;  // 12 unsigned 16-bit counts
inline constexpr int kWeaponCount = 12;
inline constexpr uint32_t kLives = 0x8019FE39u;         // one byte
inline constexpr uint32_t kMission = 0x8019FE18u;       // 32-bit, 1..32
inline constexpr int kLastMission = 32;
inline constexpr size_t kIniPathMax = 1023;

// How the plugin reaches guest memory; tests stand in for the mod runtime's services.
struct GuestAccess {
    int (*game_started)();
    uint8_t (*read_byte)(uint32_t);
    uint16_t (*read_half)(uint32_t);
    uint32_t (*read_word)(uint32_t);
    void (*write_byte)(uint32_t, uint8_t);
    void (*write_half)(uint32_t, uint16_t);
    void (*write_word)(uint32_t, uint32_t);
};
void set_guest_access_for_tests(const GuestAccess* access);  // null: the mod runtime's services

// The settings file path formed from a configuration path: its folder, then "halvor.ini".
std::string ini_path_for(const char* config_path);
const std::string& ini_path();
int state_slot();
// Starts over: defaults, no file path, no cheat tracking (tests).
void reset_for_tests();
void reset_settings_for_tests();

}  // namespace hvnr
