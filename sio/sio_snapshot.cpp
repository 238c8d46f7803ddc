// The serial port's section of the machine-state snapshot: registers, pad protocol, the live and
// parked card transfers, routing and pacing, in a fixed little-endian layout. The section has no
// version field; its length (549, or the older 547, 545 and 537) tells which tail it carries.
#include <cstring>

#include "gpu/pst_writer.h"
#include "sio/sio_internal.h"

using namespace sio_internal;

namespace {

constexpr uint32_t kBytesFull = 549;
constexpr uint32_t kBytesNoDevice = 547;  // without the analog lock and the analog device
constexpr uint32_t kBytesNoJogCon = 545;  // also without the JogCon dial and motor command
constexpr uint32_t kBytesNoRumble = 537;  // also without the rumble map and motors
constexpr uint32_t kSectionEnds[5] = {10, 34, 471, 529, kBytesFull};
constexpr uint8_t kOldRumbleMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};

bool accepted_length(uint32_t n) {
    return n == kBytesFull || n == kBytesNoDevice || n == kBytesNoJogCon || n == kBytesNoRumble;
}

void put_bytes(PstWriter* w, const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) pst_w_u8(w, p[i]);
}

// A transfer's fields after its protocol state (the live transfer has its slot in between).
void put_transfer_body(PstWriter* w, const McTransferState& t) {
    pst_w_u8(w, t.cmd);
    pst_w_u16(w, t.sector);
    pst_w_u8(w, t.sector_msb);
    pst_w_u8(w, t.sector_lsb);
    put_bytes(w, t.data, kSectorBytes);
    pst_w_i32(w, t.data_idx);
    pst_w_u8(w, t.checksum);
    pst_w_u8(w, t.flag);
}

void put_transfer(PstWriter* w, const McTransferState& t) {
    pst_w_i32(w, t.state);
    put_transfer_body(w, t);
}

void emit(PstWriter* w) {
    pst_w_u8(w, port.tx_data);
    pst_w_u8(w, port.rx_data);
    pst_w_u16(w, port.stat);
    pst_w_u16(w, port.mode);
    pst_w_u16(w, port.ctrl);
    pst_w_u16(w, port.baud);
    pst_w_u8(w, pad.type);
    pst_w_u8(w, pad.connected);
    pst_w_i32(w, pad.state);
    pst_w_u32(w, port.selected_slot);
    put_bytes(w, pad.response, 8);
    pst_w_u8(w, pad.response_len);
    pst_w_u8(w, pad.response_idx);
    pst_w_u8(w, pad.current_cmd);
    pst_w_u8(w, pad.in_config);
    pst_w_i16(w, int8_t(pad.type_req));
    pst_w_i32(w, mc.state);
    pst_w_u32(w, port.mc_slot);
    put_transfer_body(w, mc);
    put_transfer(w, port.mc_slots[0]);
    put_transfer(w, port.mc_slots[1]);
    pst_w_i32(w, port.active_device);
    pst_w_u32(w, g_sio_timing_active);
    pst_w_u32(w, port.shift_active);
    pst_w_u8(w, port.shift_byte);
    pst_w_i32(w, port.shift_remaining);
    pst_w_i32(w, port.tx_buffered);
    pst_w_u8(w, port.tx_buffer);
    pst_w_i32(w, port.shift_ack_irq_en);
    pst_w_i32(w, port.tx_buffer_ack_irq_en);
    pst_w_i32(w, port.pending_ack);
    pst_w_i32(w, port.ack_remaining);
    pst_w_i32(w, port.pending_ack_irq_en);
    pst_w_u32(w, port.bus_owner);
    pst_w_u32(w, port.bus_byte_index);
    pst_w_i32(w, port.irq_pending);
    pst_w_i32(w, port.irq_countdown);
    pst_w_i32(w, port.ack_visible_reads);
    pst_w_u8(w, port.irq_pending_source);
    pst_w_u8(w, port.irq_pending_slot);
    pst_w_u8(w, port.irq_pending_delay);
    pst_w_u8(w, port.irq_pending_mc_state);
    pst_w_u32(w, port.irq_pending_byte_seq);
    put_bytes(w, pad.rumble_map, 6);
    pst_w_u8(w, pad.rumble_small);
    pst_w_u8(w, pad.rumble_large);
    pst_w_u8(w, uint8_t(pad.jogcon_last_steering));
    pst_w_u8(w, pad.jogcon_motor_command);
    pst_w_u8(w, pad.mode_locked);
    pst_w_u8(w, pad.analog_device);
}

// Little-endian cursor over a section whose length has already been checked.
struct Cursor {
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    uint16_t u16() {
        const uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    uint32_t u32() {
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    void bytes(uint8_t* out, uint32_t n) {
        std::memcpy(out, p, n);
        p += n;
    }
};

void get_transfer_body(Cursor& c, McTransferState& t) {
    t.cmd = c.u8();
    t.sector = c.u16();
    t.sector_msb = c.u8();
    t.sector_lsb = c.u8();
    c.bytes(t.data, kSectorBytes);
    t.data_idx = c.i32();
    t.checksum = c.u8();
    t.flag = c.u8();
}

void get_transfer(Cursor& c, McTransferState& t) {
    t.state = c.i32();
    get_transfer_body(c, t);
}

void restore(const uint8_t* data, uint32_t length) {
    Cursor c{data};
    port.tx_data = c.u8();
    port.rx_data = c.u8();
    port.stat = c.u16();
    port.mode = c.u16();
    port.ctrl = c.u16();
    port.baud = c.u16();
    pad.type = c.u8();
    pad.connected = c.u8();
    pad.state = c.i32();
    port.selected_slot = c.u32();
    pad.active_logical = port.selected_slot <= 1 ? int32_t(port.selected_slot) : -1;
    c.bytes(pad.response, 8);
    pad.response_len = c.u8();
    pad.response_idx = c.u8();
    pad.current_cmd = c.u8();
    pad.in_config = c.u8();
    pad.type_req = uint8_t(c.u16());
    if (pad.response_len > 8) {
        pad.state = 0;
        pad.response_len = pad.response_idx = pad.current_cmd = 0;
    }
    mc.state = c.i32();
    port.mc_slot = c.u32();
    get_transfer_body(c, mc);
    get_transfer(c, port.mc_slots[0]);
    get_transfer(c, port.mc_slots[1]);
    port.active_device = c.i32();
    g_sio_timing_active = c.u32();
    port.shift_active = c.u32();
    port.shift_byte = c.u8();
    port.shift_remaining = c.i32();
    port.tx_buffered = c.i32();
    port.tx_buffer = c.u8();
    port.shift_ack_irq_en = c.i32();
    port.tx_buffer_ack_irq_en = c.i32();
    port.pending_ack = c.i32();
    port.ack_remaining = c.i32();
    port.pending_ack_irq_en = c.i32();
    port.bus_owner = c.u32();
    port.bus_byte_index = c.u32();
    port.irq_pending = c.i32();
    port.irq_countdown = c.i32();
    port.ack_visible_reads = c.i32();
    port.irq_pending_source = c.u8();
    port.irq_pending_slot = c.u8();
    port.irq_pending_delay = c.u8();
    port.irq_pending_mc_state = c.u8();
    port.irq_pending_byte_seq = c.u32();
    port.trace_seq = port.irq_pending_byte_seq;
    if (length == kBytesNoRumble) {
        std::memcpy(pad.rumble_map, kOldRumbleMap, 6);
        pad.rumble_small = pad.rumble_large = 0;
    } else {
        c.bytes(pad.rumble_map, 6);
        pad.rumble_small = c.u8();
        pad.rumble_large = c.u8();
    }
    if (length == kBytesNoRumble || length == kBytesNoJogCon) {
        pad.jogcon_last_steering = 0;
        pad.jogcon_motor_command = 0;
        pad.jogcon_motor_strength = 0;
    } else {
        pad.jogcon_last_steering = int8_t(c.u8());
        pad.jogcon_motor_command = c.u8();
    }
    if (length == kBytesFull) {
        pad.mode_locked = c.u8() ? 1 : 0;
        pad.analog_device = c.u8() == kPadJogCon ? kPadJogCon : kPadAnalog;
    } else {
        pad.mode_locked = 0;
        pad.analog_device = pad.type == kPadJogCon ? kPadJogCon : kPadAnalog;
    }
}

}  // namespace

extern "C" {

uint32_t sio_snapshot_bytes(void) { return kBytesFull; }

void sio_snapshot_write(uint8_t* buffer) {
    PstWriter sizing{nullptr, nullptr, 0};
    emit(&sizing);
    PstWriter w{buffer, buffer + sizing.size, 0};
    emit(&w);
}

int sio_snapshot_validate(const uint8_t* data, uint32_t length) { return data && accepted_length(length) ? 1 : 0; }

int sio_snapshot_read(const uint8_t* data, uint32_t length) {
    if (!sio_snapshot_validate(data, length)) return 0;
    restore(data, length);
    return 1;
}

void sio_snapshot_section_ends(uint32_t out[5]) {
    if (out) std::memcpy(out, kSectionEnds, sizeof kSectionEnds);
}

}  // extern "C"
