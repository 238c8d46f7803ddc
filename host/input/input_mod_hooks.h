// The hooks through which mods take part in building player 1's pad: a controller source, a pad
// transform and a controller-presentation policy, the records they exchange (layouts shared with
// plugin code), and the fixed pipeline `pad_ext_resolve` that combines them with the local pad.
#pragma once

#include <stdint.h>

#include "sio/sio.h"

extern "C" {

struct PSXModControllerState {  // 28 bytes
    uint32_t struct_size;       // 28
    uint32_t buttons;           // active low, at most 0xFFFF
    uint32_t lx, ly, rx, ry;    // at most 255 each
    uint32_t analog;            // 0 or 1
};

struct PSXModPadFrame {  // 44 bytes
    uint32_t struct_size;  // 44
    uint32_t player;
    uint32_t buttons;
    uint32_t lx, ly, rx, ry;  // NeGcon: twist, L, I, II
    uint32_t type;
    uint32_t host_flags;  // bit 0 open gamepad, bit 1 left trigger axis, bit 2 right trigger axis
    uint32_t left_trigger, right_trigger;
};

struct PSXModPadOutput {  // 40 bytes
    uint32_t struct_size;  // 40
    uint32_t buttons;
    uint32_t type;
    uint32_t analog[4];
    uint32_t negcon_i, negcon_ii, negcon_l;
};

typedef int (*PSXModControllerSourceFn)(PSXModControllerState* state);
typedef int (*PSXModPadTransformFn)(const PSXModPadFrame* frame, PSXModPadOutput* output);

struct PSXModPadTransform {  // 24 bytes
    uint32_t struct_size;    // 24
    uint32_t allowed_types;  // bit mask of pad types 0..3
    uint32_t initial_type;
    uint32_t reserved;
    PSXModPadTransformFn callback;
};

struct PSXModControllerPolicyQuery {  // 48 bytes
    uint32_t struct_size;             // 48
    uint32_t player_number;           // 1-based
    uint32_t player_index;            // 0-based
    uint32_t mode;                    // 1 analog, 2 digital
    uint32_t mode_again;
    uint32_t stick_moved;
    uint32_t dpad_pressed;
    uint32_t buttons;
    uint32_t analog[4];
};
typedef uint32_t (*PSXModControllerPolicyFn)(const PSXModControllerPolicyQuery* query);

struct PadExtOps {
    void* user;
    int (*guard_active)(void* user);
    int (*capture_local)(void* user, int slot, PsxNetPad* pad, int guard);
    int (*source_sample)(void* user, int slot, PSXModControllerState* state, int* released);
    void (*source_release)(void* user, int slot, PsxNetPad* pad);
    void (*source_resolve)(void* user, int slot, const PSXModControllerState* state, int guard, PsxNetPad* pad);
    void (*mouse_reset)(void* user);
    void (*mouse_fold)(void* user, int valid, int type, uint16_t buttons, uint8_t* rx, uint8_t* ry);
    void (*host_extras)(void* user, int slot, uint32_t* flags, uint32_t* left, uint32_t* right);
    int (*pad_transform)(void* user, int slot, const PSXModPadFrame* frame, const PSXModPadOutput* in,
                         PSXModPadOutput* out);
    int (*host_pad)(void* user, int slot, uint16_t* buttons, uint8_t analog[4]);
};

struct PadLiveBlockers {
    uint32_t reserved, headless, netplay_active, netplay_resimulating, selfcheck_input_locked, selfcheck_resim,
        render_pass, savestate_menu_open, rewind_open, input_guard, host_ui_capture;
};

// Mod-facing setters.
int psx_mod_set_controller_source(uint32_t player, PSXModControllerSourceFn source);
int psx_mod_set_pad_transform(uint32_t player, const PSXModPadTransform* registration);
int psx_mod_set_controller_presentation_policy(uint32_t player, PSXModControllerPolicyFn policy,
                                               uint32_t initial_mode, uint32_t config_capable);
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);

void mod_controller_source_reset(void);
void mod_controller_source_begin_frame(void);
int mod_controller_source_present(int player);
int mod_controller_source_sample(int player, PSXModControllerState* state, int* released);
void mod_pad_transform_reset(void);
int mod_pad_transform_initial_type(int player);
int mod_pad_transform_run(int player, const PSXModPadFrame* frame, const PSXModPadOutput* in, PSXModPadOutput* out);
// Every hook back to "none" (the start-up code, before mods apply their settings).
void mod_input_hooks_reset(void);

int pad_ext_resolve(const PadExtOps* ops, int slot, PsxNetPad* pad);
int pad_ext_live(const PadLiveBlockers* blockers);

// The installed controller-presentation policy (null when none), its initial mode and flag.
extern PSXModControllerPolicyFn g_controller_policy;
extern uint32_t g_controller_policy_initial_mode;
extern uint32_t g_controller_policy_config_capable;
extern int32_t g_mod_controller_mode_override[1];

}  // extern "C"
