/*
 * Reports connected game controllers through SDL and keeps them open between calls.
 * launcher_input_poll drives it: it fills the caller's records, opens pads it has not seen,
 * switches the gyro to match the request and closes pads no longer reported. The rest and button
 * queries look a pad up by instance id among those slots, so they know only pads that a poll has
 * opened.
 */
#include "launcher/platform/launcher_input.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"

namespace {

// A null pad marks a free slot. gyro_enabled records that the sensor was switched on here, so it
// is switched off again before closing.
struct Slot {
    uint32_t instance_id;
    SDL_GameController* pad;
    int32_t gyro_enabled;
};

// A pad's place here is unrelated to its place in the records; the instance id links the two.
Slot s_open[LAUNCHER_PAD_SLOTS];

void close_slot(Slot& s) {
    if (s.pad) {
        if (s.gyro_enabled) SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_FALSE);
        SDL_GameControllerClose(s.pad);
    }
    s = Slot{};
}

Slot* slot_of(uint32_t id) {
    for (Slot& s : s_open)
        if (s.pad && s.instance_id == id) return &s;
    return nullptr;
}

}  // namespace

extern "C" {

int launcher_input_poll(LauncherPadInfo* out, int capacity, int want_gyro) {
    if (!out || capacity <= 0) return 0;
    const int n = capacity < LAUNCHER_PAD_SLOTS ? capacity : LAUNCHER_PAD_SLOTS;
    // Clearing first leaves gyro_valid at 0 for pads that give no reading below.
    std::memset(out, 0, sizeof(LauncherPadInfo) * size_t(n));
    int filled = 0;
    const int count = SDL_WasInit(SDL_INIT_GAMECONTROLLER) ? SDL_NumJoysticks() : 0;
    for (int i = 0; i < count && filled < n; ++i) {
        if (!SDL_IsGameController(i)) continue;
        // Records are packed: with a plain joystick at index 0 and a pad at index 1, the pad
        // becomes record 0.
        LauncherPadInfo& rec = out[filled++];
        rec.instance_id = uint32_t(SDL_JoystickGetDeviceInstanceID(i));
        const char* name = SDL_GameControllerNameForIndex(i);
        copy_str(rec.name, sizeof rec.name, name && name[0] ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), rec.guid, sizeof rec.guid);
        Slot* s = slot_of(rec.instance_id);
        if (!s) {
            for (Slot& free_slot : s_open)
                if (!free_slot.pad) {
                    free_slot.instance_id = rec.instance_id;
                    // When opening fails the pad stays null, so the slot remains free and the next
                    // poll tries again.
                    free_slot.pad = SDL_GameControllerOpen(i);
                    if (free_slot.pad) {
                        char* mapping = SDL_GameControllerMapping(free_slot.pad);
                        std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                                     rec.instance_id, rec.name, rec.guid[0] ? rec.guid : "unknown", mapping ? mapping : "");
                        SDL_free(mapping);
                        s = &free_slot;
                    }
                    break;
                }
        }
        // A pad that could not be opened, or found no free slot, is still reported, but without
        // gyro data.
        if (!s) continue;
        // One poll switches the sensor on and a later one reads it, so the first poll that asks
        // for gyro returns none.
        if (want_gyro && !s->gyro_enabled) {
            if (SDL_GameControllerHasSensor(s->pad, SDL_SENSOR_GYRO) &&
                SDL_GameControllerSetSensorEnabled(s->pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
                s->gyro_enabled = 1;
        } else if (want_gyro && s->gyro_enabled) {
            float v[3];
            if (SDL_GameControllerGetSensorData(s->pad, SDL_SENSOR_GYRO, v, 3) == 0) {
                rec.gyro_valid = 1;
                rec.gyro_z = v[2];
            }
        } else if (!want_gyro && s->gyro_enabled) {
            SDL_GameControllerSetSensorEnabled(s->pad, SDL_SENSOR_GYRO, SDL_FALSE);
            s->gyro_enabled = 0;
        }
    }
    // Close what was unplugged or lies beyond the records reported.
    for (Slot& s : s_open) {
        if (!s.pad) continue;
        bool seen = false;
        // Polling with a capacity of 1 after two pads were opened keeps the first one reported and
        // closes the other.
        for (int k = 0; k < filled; ++k) seen |= out[k].instance_id == s.instance_id;
        if (!seen) close_slot(s);
    }
    return filled;
}

void launcher_input_shutdown(void) {
    // The slots end up empty, so a later poll would open the pads afresh.
    for (Slot& s : s_open) close_slot(s);
}

int launcher_input_gamepad_at_rest(uint32_t id) {
    Slot* s = slot_of(id);
    // A pad that is not open counts as at rest, so waiting for its release cannot hang.
    if (!s) return 1;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (SDL_GameControllerGetButton(s->pad, SDL_GameControllerButton(b))) return 0;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        const int v = SDL_GameControllerGetAxis(s->pad, SDL_GameControllerAxis(a));
        if (v < -LAUNCHER_PAD_REST || v > LAUNCHER_PAD_REST) return 0;
    }
    return 1;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t id) {
    Slot* s = slot_of(id);
    if (!s) return 0;
    uint32_t mask = 0;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (SDL_GameControllerGetButton(s->pad, SDL_GameControllerButton(b))) mask |= 1u << b;
    // Bit b stands for SDL button b: A (0) and Start (6) held together give 1 + 64 = 65. A pad
    // that is not open gives 0, the same as no button held.
    return mask;
}

}  // extern "C"
