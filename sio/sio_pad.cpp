// The controller on port 0: digital pad, analog pad with configuration mode and the analog lock,
// JogCon and NeGcon, answering the pad protocol byte by byte; plus the setters through which the
// host's per-frame sampling hands it buttons, sticks and type.
#include <cstring>

#include "core/hooks/debug_hooks.h"
#include "sio/sio_internal.h"

using namespace sio_internal;

namespace sio_internal {
// Runs an exchange as a three-state machine over this one record: state 0 waits for the address
// byte, state 1 takes the command and builds the whole reply, state 2 hands that reply out one
// byte per byte received while parameter bytes take effect. The port code drives it through
// pad_process_byte and finds each result in port.rx_data and port.stat. The host setters write the
// same record between bytes, so new buttons or sticks show from the next command on, while a
// requested type waits for state 0.
PadState pad;
}

extern "C" {
// Nonzero makes config_command answer from fixed replies without configuration mode having been
// entered, and makes parameter_effects leave in_config, the type and the analog lock alone.
int32_t g_pad_legacy_cfg = 0;
}

namespace {

int32_t s_multitap_analog = 0;

constexpr uint8_t kIdConfig = 0xF3;
constexpr uint8_t kIdNeGcon = 0x23;
// Indexed by pad.type. The low digit counts the 16-bit words that follow 0x5A: 0x41 means one
// word, a 4-byte reply; 0x73 means three, an 8-byte reply. A new type needs its ID and its reply
// length to agree.
constexpr uint8_t kIdByType[4] = {0x41, 0x73, 0xE3, kIdNeGcon};

// Byte 0 of a reply answers the command itself and byte 1 the filler after it, so bytes 2 to 7 go
// out opposite the parameter bytes that parameter_effects sees at the same index.
constexpr uint8_t r_46[8] = {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A};
constexpr uint8_t r_47[8] = {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
constexpr uint8_t r_4c[8] = {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
constexpr uint8_t r_4d[8] = {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

void reply(const uint8_t* bytes, uint8_t len) {
    std::memcpy(pad.response, bytes, len);
    pad.response_len = len;
}

// F3 5A followed by six given bytes.
void reply_config(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f) {
    const uint8_t r[8] = {kIdConfig, 0x5A, a, b, c, d, e, f};
    reply(r, 8);
}

// Clears the steering history along with the motor, so the next JogCon poll measures its direction
// from 0, the centred position.
void zero_jogcon() {
    pad.jogcon_last_steering = 0;
    pad.jogcon_motor_command = 0;
    pad.jogcon_motor_strength = 0;
}

// 0xFF ties a poll position to no motor, because parameter_effects reacts only to 0 and 1. Until a
// 0x4D command fills the map, motor bytes in polls have no effect.
void clear_rumble_map() { std::memset(pad.rumble_map, 0xFF, sizeof pad.rumble_map); }

// Switches type at once and cancels a pending request; callers that must respect configuration
// mode or the lock go through take_pending_type. Crossing to or from NeGcon also drops
// configuration mode, lock and rumble, while digital, analog and JogCon keep them among
// themselves.
void change_type(uint8_t type) {
    if (type > kPadNeGcon) type = kPadDigital;
    const uint8_t old = pad.type;
    if (type != old) zero_jogcon();
    if ((old == kPadNeGcon) != (type == kPadNeGcon)) {
        pad.in_config = 0;
        pad.mode_locked = 0;
        clear_rumble_map();
        pad.rumble_small = pad.rumble_large = 0;
    }
    // Remembers which stick device the pad is, so that command 0x44 can return to it after a spell
    // as a digital pad.
    if (type == kPadAnalog || type == kPadJogCon) pad.analog_device = type;
    pad.type = type;
    pad.type_req = kPadNoTypeRequest;
}

// The pending type change, taken at an address byte unless configuration mode or the analog lock
// holds it back (the lock never holds back a change across the NeGcon boundary).
void take_pending_type() {
    if (pad.type_req == kPadNoTypeRequest || pad.in_config) return;
    // With the lock on, a request from analog to digital stays queued in type_req, while one from
    // analog to NeGcon goes through and change_type then releases the lock.
    const bool crosses = (pad.type == kPadNeGcon) != (pad.type_req == kPadNeGcon);
    if (pad.mode_locked && !crosses) return;
    change_type(pad.type_req);
}

// A poll answers the buttons the debug server injects, when it injects any, in place of the host's.
uint16_t polled_buttons() {
    // A negative value means nothing is injected; otherwise its low 16 bits replace the host's
    // buttons for this reply only, leaving pad.buttons as it was.
    const int injected = debug_server_get_input_override();
    return injected >= 0 ? uint16_t(injected) : pad.buttons;
}

void fill_buttons(uint8_t id) {
    const uint16_t buttons = polled_buttons();
    pad.response[0] = id;
    pad.response[1] = 0x5A;
    pad.response[2] = uint8_t(buttons);
    pad.response[3] = uint8_t(buttons >> 8);
}

void fill_jogcon_poll(uint8_t id) {
    fill_buttons(id);
    // Bytes 4 and 5 form a signed 16-bit position, low byte first. A stick of 0x70 gives 0x70 -
    // 0x80 = -16, sent as 0xF0 0xFF; a stick of 0x90 gives 0x10 0x00.
    const int8_t s = int8_t(uint8_t(pad.stick[0] - 0x80));
    // Compared with the previous poll, so this must run before jogcon_last_steering is updated
    // below. Moving from 0 to -16 gives 2, and repeating -16 on the next poll gives 0.
    const uint8_t dir = s > pad.jogcon_last_steering ? 1 : s < pad.jogcon_last_steering ? 2 : 0;
    pad.response[4] = uint8_t(s);
    pad.response[5] = pad.stick[0] < 0x80 ? 0xFF : 0x00;
    pad.response[6] = uint8_t((pad.jogcon_motor_command << 4) | dir);
    pad.response[7] = 0;
    pad.jogcon_last_steering = s;
    pad.response_len = 8;
}

// Everything after the button bytes of a poll, by type (length 4 for a digital pad).
void fill_poll_rest(bool sticks_for_digital) {
    // Relies on fill_buttons having run: the JogCon branch takes the ID back from response[0],
    // which keeps 0xF3 in configuration mode.
    if (pad.type == kPadJogCon) {
        fill_jogcon_poll(pad.response[0]);
    } else if (pad.type == kPadAnalog || sticks_for_digital) {
        uint8_t stick[4] = {pad.stick[0], pad.stick[1], pad.stick[2], pad.stick[3]};
        uint32_t injected = 0;
        // The injected word holds the sticks in host order from its low byte up, but the reply
        // sends the right stick first: 0x44332211 goes out as 0x33, 0x44, 0x11, 0x22.
        if (debug_server_get_axis_override(&injected))
            for (int i = 0; i < 4; ++i) stick[i] = uint8_t(injected >> (8 * i));
        pad.response[4] = stick[2];
        pad.response[5] = stick[3];
        pad.response[6] = stick[0];
        pad.response[7] = stick[1];
        pad.response_len = 8;
    } else {
        pad.response_len = 4;
    }
}

// Going back to state 0 makes the pad treat the next byte as an address; the missing acknowledge
// tells the game that the exchange is over.
void command_not_answered() {
    pad.state = 0;
    answer(0xFF, false);
}

// Needs response and response_len filled in first. The ID leaves here as the answer to the command
// byte, which is why on_command starts response_idx at 1.
void begin_reply() {
    pad.state = 2;
    answer(pad.response[0], true);
}

// The configuration commands other than 0x42 and 0x43; false when the pad does not answer.
bool config_command(uint8_t cmd) {
    if (!pad.supports_config) return false;
    const uint8_t l = pad.type != kPadDigital ? 1 : 0;
    if (g_pad_legacy_cfg) {
        switch (cmd) {
            case 0x45: reply_config(0x03, l, 0x01, 0x02, 0x01, 0x00); return true;
            case 0x46: reply(r_46, 8); return true;
            case 0x47: reply(r_47, 8); return true;
            case 0x4C: reply(r_4c, 8); return true;
            case 0x4D: reply(r_4d, 8); return true;
            default: return false;
        }
    }
    if (!pad.in_config) return false;
    const bool jog = pad.type == kPadJogCon;
    switch (cmd) {
        case 0x44: reply_config(0, 0, 0, 0, 0, 0); return true;
        case 0x45:
            if (jog) reply_config(0x01, 0x02, 0x01, 0x01, 0x01, 0x00);
            else reply_config(0x03, l, 0x01, 0x02, 0x01, 0x00);
            return true;
        case 0x46:
            if (jog) reply_config(0, 0, 0, 0, 0, 0);
            else reply(r_46, 8);
            return true;
        case 0x47: reply(r_47, 8); return true;
        case 0x4C:
            if (jog) reply_config(0, 0, 0, 0, 0, 0);
            else reply(r_4c, 8);
            return true;
        case 0x4D: {
            // The map is copied into the reply now, so the game reads back the old assignment
            // while its parameter bytes write the new one.
            const uint8_t* m = pad.rumble_map;
            reply_config(m[0], m[1], m[2], m[3], m[4], m[5]);
            return true;
        }
        case 0x4F: reply_config(0, 0, 0, 0, 0, 0); return true;
        default: return false;
    }
}

void on_command(uint8_t cmd) {
    pad.current_cmd = cmd;
    pad.response_idx = 1;
    // The connection is checked again here because the host may unplug the pad between the address
    // and the command byte.
    if (pad.active_logical != 0 || !(pad.connected & 1)) {
        command_not_answered();
        return;
    }
    const uint8_t id = pad.in_config ? kIdConfig : kIdByType[pad.type & 3];
    if (pad.type == kPadNeGcon) {
        const uint16_t buttons = polled_buttons();
        const uint8_t r[8] = {kIdNeGcon, 0x5A, uint8_t(buttons), uint8_t(buttons >> 8),
                              pad.stick[0], pad.negcon[0], pad.negcon[1], pad.negcon[2]};
        std::memcpy(pad.response, r, 8);
        // A NeGcon has no configuration commands: other commands still get its ID, but without an
        // acknowledge, and the exchange ends there.
        if (cmd == 0x42) {
            pad.response_len = 8;
            begin_reply();
        } else {
            pad.state = 0;
            answer(kIdNeGcon, false);
        }
        return;
    }
    if (cmd == 0x42) {
        fill_buttons(id);
        // In configuration mode even a digital pad sends its sticks, because the 0xF3 ID announces
        // three words.
        fill_poll_rest(pad.in_config != 0);
        begin_reply();
        return;
    }
    if (cmd == 0x43 && pad.supports_config) {
        if (g_pad_legacy_cfg) {
            reply_config(0, 0, 0, 0, 0, 0);
        } else if (pad.in_config) {
            fill_buttons(id);
            std::memset(pad.response + 2, 0, 6);
            pad.response_len = 8;
        } else {
            // Entering configuration mode looks like an ordinary poll: in_config is set only when
            // the parameter at index 2 arrives, so the 0xF3 ID appears from the next command on.
            fill_buttons(id);
            fill_poll_rest(false);
        }
        begin_reply();
        return;
    }
    if (config_command(cmd)) {
        begin_reply();
        return;
    }
    command_not_answered();
}

// Index 1 is the filler byte after the command, index 2 the first real parameter. on_reply_byte
// calls this before it reads response[i], so a change made here to bytes 4 to 7 still reaches the
// game in the same reply.
void parameter_effects(uint8_t b, uint8_t i) {
    const uint8_t cmd = pad.current_cmd;
    if (pad.type == kPadJogCon && i == 2) {
        if (cmd == 0x46 && b == 1) {
            const uint8_t r[4] = {0x01, 0x01, 0x01, 0x14};
            std::memcpy(pad.response + 4, r, 4);
        } else if (cmd == 0x46 && b == 0) {
            const uint8_t r[4] = {0x01, 0x02, 0x00, 0x0A};
            std::memcpy(pad.response + 4, r, 4);
        } else if (cmd == 0x47 && b != 0) {
            std::memset(pad.response + 4, 0, 4);
        } else if (cmd == 0x4C && b == 1) {
            pad.response[4] = 0x03;
        } else if (cmd == 0x4C && b == 0) {
            pad.response[5] = 0x04;
        }
    }
    if (cmd == 0x42 && i >= 2 && i <= 7 && pad.type != kPadNeGcon) {
        // Position i carries the motor that 0x4D assigned to it. With map entry 0, a byte of 0x3F
        // sets the small motor on an analog pad, but on a JogCon it splits into command 3 and
        // strength 15.
        const uint8_t m = pad.rumble_map[i - 2];
        if (pad.type == kPadJogCon && m == 0) {
            pad.jogcon_motor_command = b >> 4;
            pad.jogcon_motor_strength = b & 0x0F;
        } else if (m == 0) {
            pad.rumble_small = b;
        } else if (m == 1) {
            pad.rumble_large = b;
        }
    }
    if (cmd == 0x4D && i >= 2 && i <= 7) pad.rumble_map[i - 2] = b;
    // The legacy switch stops here, after rumble and its map have been handled, so those work in
    // both modes.
    if (g_pad_legacy_cfg) return;
    if (cmd == 0x43 && i == 2) pad.in_config = b == 1 ? 1 : 0;
    if (cmd == 0x44 && i == 2) {
        // Sets the type directly, without change_type, so the rumble map and the lock survive;
        // dropping the request keeps an older host change from undoing the game's choice.
        pad.type = b == 1 ? pad.analog_device : kPadDigital;
        pad.type_req = kPadNoTypeRequest;
    }
    if (cmd == 0x44 && i == 3) {
        // Other values leave the lock as it is.
        if (b == 2) pad.mode_locked = 0;
        else if (b == 3) pad.mode_locked = 1;
    }
}

void on_reply_byte(uint8_t b) {
    const uint8_t i = pad.response_idx;
    parameter_effects(b, i);
    if (i < pad.response_len) {
        const uint8_t value = pad.response[i];
        pad.response_idx = uint8_t(i + 1);
        // The last byte goes out without an acknowledge. A digital poll (length 4) thus
        // acknowledges 0xFF, 0x41, 0x5A and the low button byte, but not the high one.
        const bool last = pad.response_idx >= pad.response_len;
        if (last) pad_protocol_idle();
        answer(value, !last);
    } else {
        pad_protocol_idle();
        answer(0xFF, false);
    }
}

bool port0(int port) { return port == 0; }

}  // namespace

namespace sio_internal {

void pad_process_byte(uint8_t byte) {
    switch (pad.state) {
        case 0:
            // Taken only in state 0, so the type cannot change between a reply's ID and its data.
            take_pending_type();
            if (byte == 0x01 && port.selected_slot < 2 && (pad.connected >> port.selected_slot & 1)) {
                pad.active_logical = int32_t(port.selected_slot);
                pad.state = 1;
                answer(0xFF, true);
            } else {
                answer(0xFF, false);
            }
            break;
        case 1: on_command(byte); break;
        case 2: on_reply_byte(byte); break;
        default: command_not_answered(); break;
    }
}

// Keeps active_logical, the reply bytes and the settings made by configuration commands; a length
// of 0 marks that no reply is under way.
void pad_protocol_idle() {
    pad.state = 0;
    pad.response_len = 0;
    pad.response_idx = 0;
    pad.current_cmd = 0;
}

void pad_power_on() {
    pad_protocol_idle();
    pad.active_logical = 0;
    std::memset(pad.response, 0, sizeof pad.response);
    pad.type = kPadDigital;
    pad.connected = 0;
    // Buttons are active low, so all ones means nothing is pressed.
    pad.buttons = 0xFFFF;
    std::memset(pad.stick, 0x80, sizeof pad.stick);
    clear_rumble_map();
    pad.rumble_small = pad.rumble_large = 0;
    zero_jogcon();
    std::memset(pad.negcon, 0, sizeof pad.negcon);
    pad.analog_device = kPadAnalog;
    pad.supports_config = 1;
    pad.in_config = 0;
    pad.mode_locked = 0;
    pad.type_req = kPadNoTypeRequest;
}

}  // namespace sio_internal

extern "C" {

void sio_set_pad_state_slot(int p, uint16_t buttons) {
    if (port0(p)) pad.buttons = buttons;
}
void sio_set_pad_state(uint16_t buttons) { pad.buttons = buttons; }

void sio_set_pad_sticks(int p, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!port0(p)) return;
    pad.stick[0] = lx;
    pad.stick[1] = ly;
    pad.stick[2] = rx;
    pad.stick[3] = ry;
}

void sio_set_pad_negcon(int p, uint8_t i, uint8_t ii, uint8_t l) {
    if (!port0(p)) return;
    pad.negcon[0] = i;
    pad.negcon[1] = ii;
    pad.negcon[2] = l;
}

void sio_set_pad_connected(int p, int on) {
    if (!port0(p)) return;
    if (on) {
        pad.connected |= 1;
        return;
    }
    // Stops the motors as well, since no further poll would come to turn them off. Type, lock and
    // rumble map stay for a reconnect.
    pad.connected &= uint8_t(~1u);
    pad.rumble_small = pad.rumble_large = 0;
    zero_jogcon();
}

void sio_connect_pad(int p) {
    if (port0(p)) pad.connected |= 1;
}

void sio_set_pad_config_capable(int p, int on) {
    if (!port0(p)) return;
    pad.supports_config = on ? 1 : 0;
    if (!on) {
        pad.in_config = 0;
        pad.rumble_small = pad.rumble_large = 0;
    }
}

// Takes effect at once, even in configuration mode or under the analog lock; sio_request_pad_type
// is the variant that waits. Out-of-range types become digital.
void sio_set_pad_type(int p, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!port0(p)) return;
    if (type == kPadJogCon) pad.supports_config = 1;
    change_type(type < 0 || type > kPadNeGcon ? kPadDigital : uint8_t(type));
    sio_set_pad_sticks(p, lx, ly, rx, ry);
}

void sio_set_pad_analog(int p, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!port0(p)) return;
    change_type(analog ? kPadAnalog : kPadDigital);
    sio_set_pad_sticks(p, lx, ly, rx, ry);
}

void sio_request_pad_type(int p, int type) {
    if (!port0(p)) return;
    if (type == kPadJogCon) pad.supports_config = 1;
    const uint8_t t = type < 0 || type > kPadNeGcon ? kPadDigital : uint8_t(type);
    // Asking for the current type withdraws an earlier request that has not been taken yet.
    pad.type_req = t == pad.type ? kPadNoTypeRequest : t;
}

int sio_set_legacy_cfg(int on) {
    g_pad_legacy_cfg = on ? 1 : 0;
    // Cleared in both directions, because with the legacy switch on parameter_effects would never
    // leave configuration mode.
    pad.in_config = 0;
    return g_pad_legacy_cfg;
}
int sio_get_legacy_cfg(void) { return g_pad_legacy_cfg; }

uint16_t sio_get_pad_buttons(void) { return pad.buttons; }
uint16_t sio_get_pad_buttons_slot(int p) { return port0(p) ? pad.buttons : 0xFFFF; }
int sio_get_pad_connected(int p) { return port0(p) ? (pad.connected & 1) : 0; }
// Returns the type number 0 to 3, not a yes or no: a NeGcon gives 3.
int sio_get_pad_analog(int p) { return port0(p) ? pad.type : 0; }

void sio_get_pad_sticks(int p, uint8_t out[4]) {
    if (!out) return;
    if (port0(p)) std::memcpy(out, pad.stick, 4);
    else std::memset(out, 0x80, 4);
}

void sio_get_pad_negcon(int p, uint16_t* i_ii, uint8_t* l) {
    const bool on = port0(p);
    if (i_ii) *i_ii = on ? uint16_t(pad.negcon[0] | pad.negcon[1] << 8) : 0;
    if (l) *l = on ? pad.negcon[2] : 0;
}

int sio_get_pad_mode_locked(int p) { return port0(p) ? pad.mode_locked : 0; }

int sio_get_pad_rumble(int p, uint8_t* small_motor, uint8_t* large_motor) {
    const bool on = port0(p) && (pad.connected & 1);
    const uint8_t s = on ? pad.rumble_small : 0, l = on ? pad.rumble_large : 0;
    if (small_motor) *small_motor = s;
    if (large_motor) *large_motor = l;
    return s;
}

int sio_get_pad_jogcon_motor(int p, uint8_t* command, uint8_t* strength) {
    const bool on = port0(p) && (pad.connected & 1) && pad.type == kPadJogCon;
    const uint8_t c = on ? pad.jogcon_motor_command : 0, s = on ? pad.jogcon_motor_strength : 0;
    if (command) *command = c;
    if (strength) *strength = s;
    return c;
}

// There is no multitap: these stay inert.
void sio_set_multitap(void) {}
void sio_set_multitap_port(int) {}
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(void) { return 0; }
int sio_pad_on_multitap(void) { return 0; }
int sio_set_multitap_analog(int on) { return s_multitap_analog = on ? 1 : 0; }
int sio_get_multitap_analog(void) { return s_multitap_analog; }

// Brings the pad to one fixed starting point whatever was plugged in before: connected, digital,
// centred, nothing pressed, no exchange under way.
void sio_netplay_canonicalize_session_pads(int) {
    pad_protocol_idle();
    port.selected_slot = 0;
    pad.active_logical = 0;
    std::memset(pad.response, 0, sizeof pad.response);
    // Only a pad's hold on the selection is released; a card that owns it keeps it.
    if (port.active_device == kDevicePad) port.active_device = kDeviceNone;
    pad.connected |= 1;
    if (pad.type != kPadDigital) zero_jogcon();
    pad.type = kPadDigital;
    std::memset(pad.stick, 0x80, sizeof pad.stick);
    pad.buttons = 0xFFFF;
    pad.supports_config = 1;
    pad.in_config = 0;
    pad.mode_locked = 0;
    pad.analog_device = kPadAnalog;
    pad.type_req = kPadNoTypeRequest;
    clear_rumble_map();
    pad.rumble_small = pad.rumble_large = 0;
}

void psx_pad_apply_to_sio(int p, const PsxNetPad* in) {
    if (!port0(p) || !in) return;
    pad.buttons = in->buttons;
    if (in->type == kPadNeGcon) {
        sio_set_pad_sticks(0, in->analog[0], 0x80, 0x80, 0x80);
        sio_set_pad_negcon(0, in->analog[2], in->analog[3], in->analog[1]);
    } else {
        sio_set_pad_sticks(0, in->analog[0], in->analog[1], in->analog[2], in->analog[3]);
        sio_set_pad_negcon(0, 0, 0, 0);
    }
    // Requested rather than set, so a game in configuration mode or with the lock on keeps its
    // type until it lets go.
    sio_request_pad_type(0, in->type > kPadNeGcon ? kPadDigital : in->type);
}

}  // extern "C"
