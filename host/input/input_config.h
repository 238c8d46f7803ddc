// How a gamepad drives the emulated pad: the 24-entry button map with its source lists, per-pad maps
// by GUID, the dead zones, the player record, "input.ini" and the SDL mapping database.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

typedef struct _SDL_GameController SDL_GameController;
typedef struct _SDL_Haptic SDL_Haptic;

namespace QuenvarV4 {

constexpr int kMapEntries = 24;
constexpr int kGamepadButtons = 26;  // SDL gamepad buttons 0..25 a binding may name
constexpr int kGuidChars = 40;

enum SourceKind : int32_t { kSourceButton = 1, kSourceAxisPositive = 2, kSourceAxisNegative = 3 };

struct PadSource {
    int32_t kind;
    int32_t index;  // button 0..25 or axis 0..5 (0 left X, 1 left Y, 2 right X, 3 right Y, 4/5 triggers)
    bool operator==(const PadSource&) const = default;
};

struct PsxButtonMap {
    uint16_t button_mask;
    const char* name;
    std::vector<PadSource> sources;
    uint16_t stick_dpad_mask;  // D-pad bit this left-stick direction presses in digital mode
};

using ControllerMap = std::vector<PsxButtonMap>;  // always kMapEntries entries in table order

enum DeviceKind : int32_t { kDeviceNone = 0, kDeviceKeyboard = 1, kDeviceGamepad = 2 };

struct HapticContext {
    SDL_Haptic* device = nullptr;
    int32_t constant_id = -1;
    int32_t spring_id = -1;
};

struct PlayerInput {
    int32_t device_kind = kDeviceNone;
    char guid[kGuidChars] = {};
    int32_t mode = 1;  // 1 analog, 2 digital
    int32_t deadzone = 3277;
    SDL_GameController* gamepad = nullptr;
    int32_t instance_id = -1;
    int32_t last_instance_id = -1;
    uint8_t last_small_motor = 0;
    uint8_t last_large_motor = 0;
    bool rumble_sent = false;
    bool rumble_refusal_logged = false;
    bool is_wheel = false;
    HapticContext haptic;
    uint32_t last_forces = 0;
    uint32_t forces_playing = 0;
    bool haptic_open_tried = false;
};

extern ControllerMap controller_map;
extern std::map<std::string, ControllerMap> controller_maps_by_guid;
extern int32_t controller_deadzone;
extern int32_t controller_anti_deadzone;
extern PlayerInput g_players[1];

// The default map (names, masks, default sources).
ControllerMap default_controller_map();
std::vector<PadSource> parse_source_list(const std::string& text);
void apply_sources_to_map(ControllerMap& map, const std::string& name, const std::string& text);
const ControllerMap& controller_map_for(const PlayerInput& player);
void load_input_config(const char* argv0);
void load_controller_db(const char* argv0);
void set_player_device(PlayerInput& player, const std::string& device, int32_t mode);
int32_t effective_player_mode_for_sio(const PlayerInput& player, int port);

// The text "input.ini" starts with when it is missing.
const std::string& default_input_ini_text();

}  // namespace QuenvarV4

extern "C" int psx_controller_name_is_wheel(const char* name);
