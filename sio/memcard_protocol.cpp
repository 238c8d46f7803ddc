// The memory card as the guest talks to it after the address byte 0x81: read sector ("R"), write
// sector ("W") and get identification ("S"), one answer byte per byte received. A good write goes
// to the card image and at once to its file.
#include <cstring>

#include "core/generated/dispatch.h"
#include "sio/memcard.h"
#include "sio/sio_internal.h"

using namespace sio_internal;

namespace sio_internal {
// Runs one card exchange as a state machine: mc_process_byte takes a received byte, answers it
// through ack or last, and mc.state carries the position to the next call. States 0 to 3 serve all
// three commands, 4 and 5 take the sector number, 6 to 12 send a read, 13 to 18 accept a write and
// 19 to 22 identify the card. The sector passes through mc.data, so a write touches the image only
// after its last byte and checksum are in.
McTransferState mc;
CardCounters card_counters;
}  // namespace sio_internal

namespace {

constexpr uint8_t kCmdRead = 0x52, kCmdWrite = 0x57, kCmdIdent = 0x53;
constexpr uint8_t kEndGood = 0x47, kEndBadChecksum = 0x4E, kEndBadSector = 0xFF;
constexpr uint16_t kSectorCount = 1024;

// One entry per slot; -1 matches no sector, because the 16-bit sector number is widened to a
// non-negative value before the comparison.
int32_t worn_sector[2] = {-1, -1};

// XOR of both address bytes and the whole data buffer. With address bytes 0x01 and 0x02 and
// all-zero data the result is 0x03.
uint8_t sector_checksum(const McTransferState& t) {
    uint8_t x = uint8_t(t.sector_msb ^ t.sector_lsb);
    for (uint8_t b : t.data) x ^= b;
    return x;
}

// The next state is stored before the answer goes out, so code reached from answer already sees
// it.
void ack(uint8_t value, int32_t next) {
    mc.state = next;
    answer(value, true);
}

void last(uint8_t value) {
    mc.state = 0;
    answer(value, false);
}

}  // namespace

// Slots other than 0 and 1 are ignored. A negative sector turns the simulated failure off.
void memcard_set_worn_sector(int slot, int32_t sector) {
    if (slot == 0 || slot == 1) worn_sector[slot] = sector;
}

namespace sio_internal {

// Leaves data and flag alone: data is refilled before a transfer uses it, and flag has to survive
// until a write completes.
void mc_clear_transfer(McTransferState& t) {
    t.state = 0;
    t.cmd = 0;
    t.sector = 0;
    t.sector_msb = t.sector_lsb = 0;
    t.data_idx = 0;
    t.checksum = 0;
}

// Only records: the count accumulates while state and control keep the latest abort. Resetting the
// transfer is left to the caller.
void card_abort(int32_t state) {
    ++card_counters.abort;
    card_counters.abort_state = uint32_t(state);
    card_counters.abort_ctrl = port.ctrl;
}

void mc_process_byte(uint8_t b) {
    if (uint32_t(mc.state) > card_counters.max_state) card_counters.max_state = uint32_t(mc.state);
    const uint32_t slot = port.selected_slot;
    switch (mc.state) {
        case 0:
            ++card_counters.probe;
            card_counters.last_caller = g_debug_current_func_addr;
            if (b == 0x81 && memcard_is_present(int(slot))) {
                ++card_counters.ack;
                // Later states use this latched slot, so a change of selected_slot cannot move a
                // running transfer to the other card.
                port.mc_slot = slot;
                ack(0xFF, 1);
            } else {
                last(0xFF);
            }
            break;
        case 1:
            ++card_counters.cmd;
            if (b == kCmdRead || b == kCmdWrite || b == kCmdIdent) {
                if (b == kCmdRead) ++card_counters.read;
                mc.cmd = b;
                ack(mc.flag, 2);
            } else {
                diag_card_txn_close(5);
                last(0xFF);
            }
            break;
        case 2: ack(0x5A, 3); break;
        case 3: ack(0x5D, mc.cmd == kCmdIdent ? 19 : 4); break;
        case 4:
            mc.sector_msb = b;
            ack(0x00, 5);
            break;
        case 5:
            mc.sector_lsb = b;
            // High byte first: 0x01 then 0x40 gives 0x0140, sector 320.
            mc.sector = uint16_t(mc.sector_msb << 8 | b);
            mc.data_idx = 0;
            if (mc.cmd == kCmdRead) {
                // A high byte above 3 means sector 1024 or more. The read still runs to full
                // length, with 0xFF filler, and reports the bad sector only in its end byte.
                if (mc.sector_msb > 3) std::memset(mc.data, 0xFF, sizeof mc.data);
                else memcard_read_sector(int(port.mc_slot), mc.sector, mc.data);
                mc.checksum = sector_checksum(mc);
                ack(0x00, 6);
            } else {
                // Write answers trail the input by one byte: the low address byte is answered with
                // the high one, and the first data byte with the low one.
                ack(mc.sector_msb, 13);
            }
            break;
        case 6: ack(0x5C, 7); break;
        case 7: ack(0x5D, 8); break;
        case 8: ack(mc.sector_msb, 9); break;
        case 9:
            mc.data_idx = 0;
            ack(mc.sector_lsb, 10);
            break;
        case 10: {
            // The mask keeps the lookup within 0 to 127, while the unmasked count decides when the
            // data ends.
            const uint8_t v = mc.data[mc.data_idx & 127];
            ++mc.data_idx;
            ack(v, mc.data_idx >= kSectorBytes ? 11 : 10);
            break;
        }
        case 11: ack(mc.checksum, 12); break;
        case 12:
            ++card_counters.read_done;
            diag_card_read_done(port.mc_slot);
            // Must precede last, which sets the state to 0; the record would otherwise lose the
            // state the transaction ended in.
            diag_card_txn_close(1);
            last(mc.sector >= kSectorCount ? kEndBadSector : kEndGood);
            break;
        case 13:
            mc.data[0] = b;
            mc.data_idx = 1;
            ack(mc.sector_lsb, 14);
            break;
        case 14:
            mc.data[mc.data_idx & 127] = b;
            ++mc.data_idx;
            ack(0x00, mc.data_idx >= kSectorBytes ? 15 : 14);
            break;
        case 15:
            if (mc.sector >= kSectorCount) {
                // From here mc.checksum holds the end code, not a checksum, until state 18 sends
                // it.
                mc.checksum = kEndBadSector;
            } else if (port.mc_slot < 2 && int32_t(mc.sector) == worn_sector[port.mc_slot]) {
                // A worn sector fails even when the checksum matches, and the image stays
                // untouched.
                mc.checksum = kEndBadChecksum;
            } else if (sector_checksum(mc) == b) {
                memcard_write_sector(int(port.mc_slot), mc.sector, mc.data);
                memcard_write_back_soon(int(port.mc_slot));
                mc.checksum = kEndGood;
            } else {
                mc.checksum = kEndBadChecksum;
            }
            ack(0x00, 16);
            break;
        case 16: ack(0x5C, 17); break;
        case 17: ack(0x5D, 18); break;
        case 18:
            // Cleared by refused writes as well, since every outcome of state 15 leads here.
            mc.flag = 0;
            diag_card_txn_close(1);
            last(mc.checksum);
            break;
        case 19: ack(0x04, 20); break;
        case 20: ack(0x00, 21); break;
        case 21: ack(0x00, 22); break;
        case 22:
            diag_card_txn_close(1);
            last(0x80);
            break;
        default:
            // An unknown state number ends the exchange and returns to state 0, so the next 0x81
            // can start afresh.
            diag_card_txn_close(6);
            last(0xFF);
            break;
    }
}

}  // namespace sio_internal
