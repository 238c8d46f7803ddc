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

// Offsets of the fields the port counts with: the sector byte index of the live and the two parked
// card transfers, and the byte and acknowledge countdowns.
constexpr uint32_t kDataIndexOffsets[3] = {175, 318, 461};
constexpr uint32_t kShiftRemainingOffset = 480, kAckRemainingOffset = 501;

int32_t le_i32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

bool within(const uint8_t* p, int32_t lo, int32_t hi) {
    const int32_t v = le_i32(p);
    return v >= lo && v <= hi;
}

// A sector index runs from 0 to the sector's length, and the countdowns from their full delays to
// 0: anything else cannot come from the port, and an index at the top would overflow as the
// transfer counts on.
bool counters_ok(const uint8_t* data) {
    for (uint32_t off : kDataIndexOffsets)
        if (!within(data + off, 0, kSectorBytes)) return false;
    return within(data + kShiftRemainingOffset, 0, kByteCycles) &&
           within(data + kAckRemainingOffset, 0, kSyncAckDelayCycles);
}

// The two directions of the layout: writing through a PstWriter, and reading from a section whose
// length has already been checked. One field list (`fields`) serves both.
struct Out {
    PstWriter* w;
    void u8(uint8_t& v) { pst_w_u8(w, v); }
    void u16(uint16_t& v) { pst_w_u16(w, v); }
    void u32(uint32_t& v) { pst_w_u32(w, v); }
    void i32(int32_t& v) { pst_w_i32(w, v); }
    void bytes(uint8_t* p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) pst_w_u8(w, p[i]);
    }
    void type_request(uint8_t& v) { pst_w_i16(w, int8_t(v)); }  // sign-extended: 0xFFFF is none
};

struct In {
    const uint8_t* p;
    void u8(uint8_t& v) { v = *p++; }
    void u16(uint16_t& v) {
        v = uint16_t(p[0] | p[1] << 8);
        p += 2;
    }
    void u32(uint32_t& v) {
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
    }
    void i32(int32_t& v) {
        uint32_t u;
        u32(u);
        v = int32_t(u);
    }
    void bytes(uint8_t* out, uint32_t n) {
        std::memcpy(out, p, n);
        p += n;
    }
    void type_request(uint8_t& v) {
        uint16_t h;
        u16(h);
        v = uint8_t(h);
    }
};

// A transfer's fields after its protocol state (the live transfer keeps its slot in between).
template <typename IO>
void transfer_body(IO& io, McTransferState& t) {
    io.u8(t.cmd);
    io.u16(t.sector);
    io.u8(t.sector_msb);
    io.u8(t.sector_lsb);
    io.bytes(t.data, kSectorBytes);
    io.i32(t.data_idx);
    io.u8(t.checksum);
    io.u8(t.flag);
}

// Offsets 0 to 536, common to every accepted length.
template <typename IO>
void fields(IO& io) {
    io.u8(port.tx_data);
    io.u8(port.rx_data);
    io.u16(port.stat);
    io.u16(port.mode);
    io.u16(port.ctrl);
    io.u16(port.baud);
    io.u8(pad.type);
    io.u8(pad.connected);
    io.i32(pad.state);
    io.u32(port.selected_slot);
    io.bytes(pad.response, 8);
    io.u8(pad.response_len);
    io.u8(pad.response_idx);
    io.u8(pad.current_cmd);
    io.u8(pad.in_config);
    io.type_request(pad.type_req);
    io.i32(mc.state);
    io.u32(port.mc_slot);
    transfer_body(io, mc);
    for (McTransferState& t : port.mc_slots) {
        io.i32(t.state);
        transfer_body(io, t);
    }
    io.i32(port.active_device);
    io.u32(g_sio_timing_active);
    io.u32(port.shift_active);
    io.u8(port.shift_byte);
    io.i32(port.shift_remaining);
    io.i32(port.tx_buffered);
    io.u8(port.tx_buffer);
    io.i32(port.shift_ack_irq_en);
    io.i32(port.tx_buffer_ack_irq_en);
    io.i32(port.pending_ack);
    io.i32(port.ack_remaining);
    io.i32(port.pending_ack_irq_en);
    io.u32(port.bus_owner);
    io.u32(port.bus_byte_index);
    io.i32(port.irq_pending);
    io.i32(port.irq_countdown);
    io.i32(port.ack_visible_reads);
    io.u8(port.irq_pending_source);
    io.u8(port.irq_pending_slot);
    io.u8(port.irq_pending_delay);
    io.u8(port.irq_pending_mc_state);
    io.u32(port.irq_pending_byte_seq);
}

// Offsets 537 to 548: added in later versions of the section, in this order.
template <typename IO>
void rumble_tail(IO& io) {
    io.bytes(pad.rumble_map, 6);
    io.u8(pad.rumble_small);
    io.u8(pad.rumble_large);
}
template <typename IO>
void jogcon_tail(IO& io) {
    io.u8(reinterpret_cast<uint8_t&>(pad.jogcon_last_steering));
    io.u8(pad.jogcon_motor_command);
}
template <typename IO>
void device_tail(IO& io) {
    io.u8(pad.mode_locked);
    io.u8(pad.analog_device);
}

void emit(PstWriter* w) {
    Out out{w};
    fields(out);
    rumble_tail(out);
    jogcon_tail(out);
    device_tail(out);
}

void restore(const uint8_t* data, uint32_t length) {
    In in{data};
    fields(in);
    pad.active_logical = port.selected_slot <= 1 ? int32_t(port.selected_slot) : -1;
    if (pad.response_len > 8) {
        pad.state = 0;
        pad.response_len = pad.response_idx = pad.current_cmd = 0;
    }
    port.trace_seq = port.irq_pending_byte_seq;
    if (length == kBytesNoRumble) {
        std::memcpy(pad.rumble_map, kOldRumbleMap, 6);
        pad.rumble_small = pad.rumble_large = 0;
    } else {
        rumble_tail(in);
    }
    if (length == kBytesNoRumble || length == kBytesNoJogCon) {
        pad.jogcon_last_steering = 0;
        pad.jogcon_motor_command = 0;
        pad.jogcon_motor_strength = 0;
    } else {
        jogcon_tail(in);
    }
    if (length == kBytesFull) {
        device_tail(in);
        pad.mode_locked = pad.mode_locked ? 1 : 0;
        if (pad.analog_device != kPadJogCon) pad.analog_device = kPadAnalog;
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

int sio_snapshot_validate(const uint8_t* data, uint32_t length) {
    return data && accepted_length(length) && counters_ok(data) ? 1 : 0;
}

int sio_snapshot_read(const uint8_t* data, uint32_t length) {
    if (!sio_snapshot_validate(data, length)) return 0;
    restore(data, length);
    return 1;
}

void sio_snapshot_section_ends(uint32_t out[5]) {
    if (out) std::memcpy(out, kSectionEnds, sizeof kSectionEnds);
}

}  // extern "C"
