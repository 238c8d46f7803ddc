// What save states, their menu and the rewind browser ask of player 1's input (declared in
// savestate/savestate_host_hooks.h), and the host's side of the numbers they share with it.
#include "savestate/savestate_host_hooks.h"

#include "host/input/input_config.h"
#include "host/input/input_keybinds.h"
#include "host/input/input_keymap.h"
#include "host/input/input_sampling.h"
#include "host/present/osd/osd.h"

static_assert(int(SAVESTATE_KEY_REWIND) == int(HOST_KEY_REWIND));
static_assert(int(SAVESTATE_KEY_MENU) == int(HOST_KEY_SAVE_STATE_MENU));
static_assert(int(SAVESTATE_OSD_TEXT_MAX) == int(OSD_TEXT_MAX));

extern "C" {

SDL_GameController* host_player1_gamepad(void) { return QuenvarV4::g_players[0].gamepad; }

int32_t host_player1_instance_id(void) { return QuenvarV4::g_players[0].instance_id; }

uint16_t host_player1_pad_word(SDL_GameController* pad) {
    const QuenvarV4::PlayerInput& p = QuenvarV4::g_players[0];
    if (p.device_kind == QuenvarV4::kDeviceGamepad && pad) {
        const auto it = QuenvarV4::controller_maps_by_guid.find(p.guid);
        const QuenvarV4::ControllerMap& map =
            it != QuenvarV4::controller_maps_by_guid.end() ? it->second : QuenvarV4::controller_map;
        return QuenvarV4::controller_pad_buttons(map, pad, false, p.deadzone, 0);
    }
    if (p.device_kind == QuenvarV4::kDeviceKeyboard)
        if (const uint8_t* keys = QuenvarV4::input_keyboard_state()) return psx_keybinds_pad_word(keys, 1);
    return 0xFFFF;
}

}  // extern "C"
