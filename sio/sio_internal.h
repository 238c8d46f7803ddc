// State shared by the files of the serial-port module: the port registers and pacing, the pad
// protocol, the live and parked memory-card transfers, and the diagnostic hooks they feed. Nothing
// outside sio/ includes this header; the public entry points are in sio/sio.h.
#pragma once

#include <cstdint>

#include "sio/sio.h"

namespace sio_internal {

// STAT bits.
constexpr uint16_t kStatTxReady = 0x0001;
constexpr uint16_t kStatRxReady = 0x0002;
constexpr uint16_t kStatTxDone = 0x0004;
constexpr uint16_t kStatAck = 0x0080;
constexpr uint16_t kStatIrq = 0x0200;
constexpr uint16_t kStatAnswered = kStatTxReady | kStatRxReady | kStatTxDone;  // every device answer
constexpr uint16_t kStatIdleLine = kStatTxReady | kStatTxDone;
constexpr uint16_t kStatReset = kStatIdleLine;

// CTRL bits.
constexpr uint16_t kCtrlTxEnable = 0x0001;
constexpr uint16_t kCtrlSelect = 0x0002;
constexpr uint16_t kCtrlAcknowledge = 0x0010;
constexpr uint16_t kCtrlReset = 0x0040;
constexpr uint16_t kCtrlAckIrqEnable = 0x1000;
constexpr uint16_t kCtrlSlot = 0x2000;

// Byte timing, in guest cycles.
constexpr int32_t kByteCycles = 1088;
constexpr int32_t kAckDelayCycles = 170;
constexpr int32_t kSyncAckDelayCycles = kByteCycles + kAckDelayCycles;
constexpr uint64_t kPresentHoldCycles = 5644800;  // ten NTSC frames
constexpr int32_t kTickQuantum = 64;

// Devices that own a selection (`active_device`) and first-byte owners (`bus_owner`).
enum : int32_t { kDeviceNone = 0, kDevicePad = 1, kDeviceCard = 2 };
enum : uint32_t { kOwnerNone = 0, kOwnerCard = 1, kOwnerPad = 2, kOwnerOther = 3 };

constexpr int kSectorBytes = 128;

struct McTransferState {
    int32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t sector_msb, sector_lsb;
    uint8_t data[kSectorBytes];
    int32_t data_idx;
    uint8_t checksum;
    uint8_t flag;
};
constexpr uint8_t kCardFlagFresh = 0x08;

// Port registers and routing.
struct PortState {
    uint8_t tx_data, rx_data;
    uint16_t stat, mode, ctrl, baud;
    int32_t active_device;
    uint32_t selected_slot, mc_slot;
    McTransferState mc_slots[2];
    uint32_t trace_seq;
    // Pacing.
    uint32_t shift_active;
    uint8_t shift_byte;
    int32_t shift_remaining, shift_ack_irq_en;
    int32_t tx_buffered;
    uint8_t tx_buffer;
    int32_t tx_buffer_ack_irq_en;
    int32_t pending_ack, ack_remaining, pending_ack_irq_en;
    int32_t ack_visible_reads;
    uint32_t bus_owner, bus_byte_index;
    // The countdown interrupt only a restored snapshot arms, and the description of the byte whose
    // acknowledge is pending.
    int32_t irq_pending, irq_countdown;
    uint8_t irq_pending_source, irq_pending_slot, irq_pending_delay, irq_pending_mc_state;
    uint32_t irq_pending_byte_seq;
};
extern PortState port;

struct PadState {
    int32_t state;
    int32_t active_logical;
    uint8_t current_cmd;
    uint8_t response[34];
    uint8_t response_len, response_idx;
    uint8_t connected;
    uint8_t type;  // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    uint8_t analog_device;
    uint8_t type_req;  // 0xFF: none
    uint8_t in_config, mode_locked, supports_config;
    uint16_t buttons;
    uint8_t stick[4];
    uint8_t negcon[3];
    uint8_t rumble_map[6];
    uint8_t rumble_small, rumble_large;
    int8_t jogcon_last_steering;
    uint8_t jogcon_motor_command, jogcon_motor_strength;
};
extern PadState pad;
constexpr uint8_t kPadNoTypeRequest = 0xFF;
constexpr uint8_t kPadDigital = 0, kPadAnalog = 1, kPadJogCon = 2, kPadNeGcon = 3;

extern McTransferState mc;  // the live card transfer

// Card protocol counters.
struct CardCounters {
    uint32_t probe, ack, cmd, read, read_done, max_state, last_caller, abort, abort_state, abort_ctrl;
};
extern CardCounters card_counters;

// Port counters.
struct PortCounters {
    uint32_t tx_writes, tx_gated, last_ctrl_on_tx, buffered_writes, dropped_busy, promoted, promoted_card,
        shift_done, ack_irqs, pad_addr_in_card_data, advance_called, advance_with_work, accesses;
};
extern PortCounters port_counters;

// A device's answer: RX, the three "answered" STAT bits and, when it acknowledges, STAT bit 7.
inline void answer(uint8_t value, bool acknowledge) {
    port.rx_data = value;
    port.stat |= kStatAnswered;
    if (acknowledge) port.stat |= kStatAck;
}

void pad_process_byte(uint8_t byte);
void pad_protocol_idle();
void pad_power_on();
void mc_process_byte(uint8_t byte);
void mc_clear_transfer(McTransferState& t);  // protocol fields only; data and FLAG stay
void card_abort(int32_t state);               // counts a transfer cut off in `state`

// Diagnostics (sio_diag.cpp).
void diag_byte(uint8_t sent, uint8_t answered, int32_t card_before, int32_t dev_before);
void diag_irq(uint8_t source, uint8_t slot, uint8_t delay);
void diag_card_txn_close(uint8_t reason);
void diag_handoff(uint8_t kind, uint8_t byte);
void diag_handoff_arm();
void diag_card_read_done(uint32_t slot);
void diag_arm_data_watch(uint8_t value);

}  // namespace sio_internal
