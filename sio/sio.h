// The serial port SIO0 with the pad on port 0 and the two memory cards behind it: register access
// from the bus, byte pacing for the device scheduler, the pad setters the host's per-frame input
// sampling uses, and the port's snapshot section.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Port.
void sio_init(void);
uint32_t sio_read(uint32_t addr);
void sio_write(uint32_t addr, uint32_t value);
int32_t sio_tick(int32_t cycles);
void sio_advance(uint32_t cycles);
int32_t sio_tick_quantum(void);
uint32_t sio_cycles_to_irq(uint32_t irq_mask);
int sio_card_protocol_active(void);
int sio_hold_present_for_card(void);
uint32_t sio_get_seq(void);
uint32_t sio_peek_stat(void);
uint32_t sio_peek_ctrl(void);
uint32_t sio_peek_rx_data(void);
int32_t sio_peek_ack_visible_reads(void);
// Nonzero when a read of the status register leaves the port as it stands (no visible acknowledge
// left to count down, no restored countdown interrupt running): polls may repeat it up to the next event.
int sio_stat_read_changes_nothing(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
extern uint32_t g_sio_timing_active;

// Pad on port 0. Setters for other ports do nothing; getters give neutral values for them.
void sio_set_pad_state_slot(int port, uint16_t buttons);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_negcon(int port, uint8_t i, uint8_t ii, uint8_t l);
void sio_set_pad_connected(int port, int on);
void sio_connect_pad(int port);
void sio_set_pad_config_capable(int port, int on);
void sio_set_pad_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int port, int type);
int sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg(void);
uint16_t sio_get_pad_buttons(void);
uint16_t sio_get_pad_buttons_slot(int port);
int sio_get_pad_connected(int port);
int sio_get_pad_analog(int port);
void sio_get_pad_sticks(int port, uint8_t out[4]);
void sio_get_pad_negcon(int port, uint16_t* i_ii, uint8_t* l);
int sio_get_pad_mode_locked(int port);
int sio_get_pad_rumble(int port, uint8_t* small_motor, uint8_t* large_motor);
int sio_get_pad_jogcon_motor(int port, uint8_t* command, uint8_t* strength);
void sio_set_multitap(void);
void sio_set_multitap_port(int port);
int sio_get_multitap(void);
int sio_get_multitap_port(void);
int sio_pad_on_multitap(void);
int sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);
void sio_netplay_canonicalize_session_pads(int ignored);
extern int32_t g_pad_legacy_cfg;

// One frame of one pad (8 bytes), as input capture, mod hooks, netplay and the port exchange it.
struct PsxNetPad {
    uint16_t buttons;   // active low; 0xFFFF nothing pressed
    uint8_t analog[4];  // left X, left Y, right X, right Y; NeGcon: twist, L, I, II
    uint8_t type;       // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    uint8_t valid;      // 1 when the record was filled
};
void psx_pad_apply_to_sio(int port, const struct PsxNetPad* pad);

// Snapshot section (its length tells its version).
uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t* buffer);
int sio_snapshot_validate(const uint8_t* data, uint32_t length);
int sio_snapshot_read(const uint8_t* data, uint32_t length);
void sio_snapshot_section_ends(uint32_t out[5]);

#ifdef __cplusplus
}
#endif
