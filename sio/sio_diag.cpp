// What the port, the pad and the cards record for the debug command server: a trace of every byte,
// card transactions, SIO interrupts, the card hand-off ring, the acknowledge audit of the synchronous
// pad path, card read summaries and the watch for where read card data lands in RAM. The large rings
// are allocated the first time they record.
#include "sio/sio_diag.h"
#include "core/generated/code_modes.h"

#include <cstdlib>
#include <cstring>

#include "core/timing/clock.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "sio/sio_internal.h"

using namespace sio_internal;

extern "C" {
// Copies port and card state into records as events happen, without steering the emulated port.
// Each byte goes through diag_byte, which feeds the open card transaction and then the trace;
// closing a transaction moves it from a single live record into its ring. Interrupts, hand-offs
// and finished reads have their own recorders, and the getters expose the stored arrays directly.
// The data watch is the one part with a trigger: once armed, it waits for a store of a given byte
// value, logs it and disarms itself. This flag is its switch, and psx_modes_changed follows each
// change made to it here.
bool g_card_data_watch_armed = false;
}

namespace {

constexpr uint32_t kWatchGuestByte = 0x00007514;  // a kernel byte the card driver's state lives in

// Allocates zeroed storage on first use and returns it unchanged afterwards. If allocation fails
// the result is null, the caller drops its record, and the next call tries again.
template <typename T>
T* lazy_ring(T*& ring, uint32_t count) {
    if (!ring) ring = static_cast<T*>(std::calloc(count, sizeof(T)));
    return ring;
}

// Stays null until the first byte is traced, so sio_get_trace can hand out a null ring.
SioTraceRecord* s_trace = nullptr;
uint32_t s_trace_idx = 0;

SioCardTxn* s_txns = nullptr;
// The index is the next ring position; the sequence numbers transactions as they open, including
// one that is later dropped for lack of a ring.
uint32_t s_txn_idx = 0, s_txn_seq = 0;
uint32_t s_txn_closed = 0;  // closed transactions stored in the ring (the live one is not among them)
// Built outside the ring, so the ring holds only finished transactions.
SioCardTxn s_txn_live;
bool s_txn_open = false;

SioIrqRecord* s_irqs = nullptr;
uint32_t s_irq_idx = 0, s_irq_seq = 0;

SioHandoffRecord s_handoff[SIO_HANDOFF_RING];
// The count stops at the ring size while the index keeps wrapping.
uint32_t s_handoff_idx = 0, s_handoff_count = 0;
bool s_handoff_armed = false;

SioAckAudit s_audit[3];

CardReadSummary s_reads[SIO_READ_SUMMARY_RECORDS];
uint32_t s_read_count = 0;
uint64_t s_read_seq = 0;

CardDataWrite s_writes[SIO_DATA_WRITE_RING];
// Counts stores since the last reset; ring position and number of valid entries are both derived
// from it.
uint64_t s_write_seq = 0;
// Context captured when the watch was armed, copied into the record when a matching store arrives.
uint8_t s_watch_value = 0;
uint16_t s_watch_state = 0;
uint8_t s_watch_idx = 0, s_watch_slot = 0;

// Gives 0 while there is no guest RAM, which a reader cannot tell from a stored 0.
uint8_t guest_byte() { return g_psx_ram ? g_psx_ram[kWatchGuestByte] : 0; }
uint32_t guest_word() {
    if (!g_psx_ram) return 0;
    uint32_t w;
    // Copies four bytes in host order, avoiding a load through a differently typed pointer.
    std::memcpy(&w, g_psx_ram + kWatchGuestByte, 4);
    return w;
}

// A transaction still open is closed with reason 2 first, so it reaches the ring instead of being
// overwritten.
void txn_open(uint8_t first) {
    if (s_txn_open) diag_card_txn_close(2);
    std::memset(&s_txn_live, 0, sizeof s_txn_live);
    s_txn_live.seq = ++s_txn_seq;
    s_txn_live.first_byte_seq = port.trace_seq;
    s_txn_live.func_start = g_debug_current_func_addr;
    s_txn_live.slot = uint8_t(port.selected_slot);
    // Placeholder until the address bytes have arrived; valid card sectors end at 1023.
    s_txn_live.sector = 0xFFFF;
    s_txn_open = true;
    (void)first;
}

// Stores the first 256 byte pairs but goes on counting, up to 0xFFFF. A transaction of 300 bytes
// has count 300 and 256 stored pairs.
void txn_byte(uint8_t sent, uint8_t answered) {
    SioCardTxn& t = s_txn_live;
    t.last_byte_seq = port.trace_seq;
    if (t.count < SIO_CARD_TXN_BYTES) {
        t.sent[t.count] = sent;
        t.answered[t.count] = answered;
    }
    if (t.count < 0xFFFF) ++t.count;
    if (port.stat & kStatAck) ++t.acks;
    // The count already includes this byte, so the address byte is skipped. For 0x81, 0x52 the
    // second call sees count 2 and takes 0x52; a zero there would leave the field open for the
    // next nonzero byte.
    if (!t.cmd && t.count >= 2 && sent) t.cmd = sent;
    // State 5 assembles the sector and moves on to 6 or 13, so from 6 upward mc.sector is complete
    // for reads and writes.
    if (mc.state >= 6) t.sector = mc.sector;
}

}  // namespace

namespace sio_internal {

// The caller supplies the states from before the byte, while the after values are read from mc and
// port here. The call therefore belongs after the byte has been processed.
void diag_byte(uint8_t sent, uint8_t answered, int32_t card_before, int32_t dev_before) {
    if (port.active_device == kDeviceCard) {
        if (card_before == 0 && sent == 0x81) txn_open(sent);
        if (s_txn_open) txn_byte(sent, answered);
    }
    // Comes after the transaction work, so transactions are still collected when the trace ring
    // cannot be allocated.
    if (!lazy_ring(s_trace, SIO_TRACE_RING)) return;
    SioTraceRecord& r = s_trace[s_trace_idx];
    s_trace_idx = (s_trace_idx + 1) % SIO_TRACE_RING;
    r.seq = port.trace_seq;
    r.sent = sent;
    r.answered = answered;
    r.card_before = uint8_t(card_before);
    r.card_after = uint8_t(mc.state);
    r.dev_before = uint8_t(dev_before);
    r.dev_after = uint8_t(port.active_device);
    r.ctrl = port.ctrl;
    r.func = g_debug_current_func_addr;
    r.aborted = card_before != 0 && mc.state == 0 && !(port.stat & kStatAck) ? 1 : 0;
    // Clamped to fit one byte: -1 is stored as 0 and 300 as 255.
    r.countdown = uint8_t(port.irq_countdown < 0 ? 0 : port.irq_countdown > 255 ? 255 : port.irq_countdown);
    r.in_exception = uint8_t(psx_get_in_exception());
    r.guest_byte = guest_byte();
    r.sr = memory_get_sr();
    r.parked0 = uint8_t(port.mc_slots[0].state);
    r.parked1 = uint8_t(port.mc_slots[1].state);
}

void diag_irq(uint8_t source, uint8_t slot, uint8_t delay) {
    if (!lazy_ring(s_irqs, SIO_IRQ_RING)) return;
    SioIrqRecord& r = s_irqs[s_irq_idx];
    s_irq_idx = (s_irq_idx + 1) % SIO_IRQ_RING;
    r.seq = ++s_irq_seq;
    r.byte_seq = port.irq_pending_byte_seq;
    // Rebuilt by clearing the SIO bit from the current value, so the call must follow the raising
    // of the interrupt. Whether the bit was already pending before that is not visible in the
    // record.
    r.i_stat_before = i_stat & ~(1u << PSX_IRQ_SIO);
    r.i_stat_after = i_stat;
    r.card_state = uint32_t(mc.state);
    r.device = uint32_t(port.active_device);
    r.ctrl = port.ctrl;
    r.func = g_debug_current_func_addr;
    r.guest_word = guest_word();
    r.source = source;
    r.slot = slot;
    r.delay = delay;
}

// Does nothing when no transaction is open, so callers need not check. Only the first close
// counts; a later reason cannot replace it.
void diag_card_txn_close(uint8_t reason) {
    if (!s_txn_open) return;
    s_txn_open = false;
    s_txn_live.func_end = g_debug_current_func_addr;
    // The protocol code calls this before resetting its state, so a finished read shows 12, a
    // write 18 and an identification 22.
    s_txn_live.end_state = uint8_t(mc.state);
    s_txn_live.end_reason = reason;
    if (!lazy_ring(s_txns, SIO_CARD_TXN_RING)) return;
    s_txns[s_txn_idx] = s_txn_live;
    s_txn_idx = (s_txn_idx + 1) % SIO_CARD_TXN_RING;
    // Reached only when the record was stored, and not capped at the ring size: a reader must
    // limit it to the capacity before walking the ring.
    ++s_txn_closed;
}

// Recording stays off until this is called, and nothing here turns it off again.
void diag_handoff_arm() { s_handoff_armed = true; }

void diag_handoff(uint8_t kind, uint8_t byte) {
    if (!s_handoff_armed) return;
    SioHandoffRecord& r = s_handoff[s_handoff_idx];
    s_handoff_idx = (s_handoff_idx + 1) % SIO_HANDOFF_RING;
    if (s_handoff_count < SIO_HANDOFF_RING) ++s_handoff_count;
    r.kind = kind;
    r.byte = byte;
    // Keeps the low 11 bits of the interrupt mask.
    r.i_mask = uint16_t(i_mask & 0x7FF);
    r.last_store_pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.ctrl = port.ctrl;
    r.stat = port.stat;
    r.card_state = uint32_t(mc.state);
    r.cycle = psx_get_cycle_count();
}

// Relies on mc still holding the finished read, so it has to run before the transfer is cleared or
// another one begins.
void diag_card_read_done(uint32_t slot) {
    card_read_summary_record(slot, mc.cmd, mc.sector, mc.checksum, uint8_t(mc.data_idx), mc.data);
}

// Arming again before a match replaces the awaited value and its context.
void diag_arm_data_watch(uint8_t value) {
    g_card_data_watch_armed = true; psx_modes_changed();
    s_watch_value = value;
    s_watch_state = uint16_t(mc.state);
    s_watch_idx = uint8_t(mc.data_idx);
    s_watch_slot = uint8_t(port.mc_slot);
}

}  // namespace sio_internal

extern "C" {

// Only a change of the SIO bit is logged, as kind 2 when it becomes enabled and kind 3 when it
// becomes disabled. Writes that alter other bits leave no record.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    const uint32_t bit = 1u << PSX_IRQ_SIO;
    if ((old_mask ^ new_mask) & bit) diag_handoff((new_mask & bit) ? 2 : 3, 0);
}

// The return value is the port's running byte sequence, not the number of valid entries. Either
// output pointer may be null.
uint32_t sio_get_trace(const SioTraceRecord** ring, uint32_t* index) {
    if (ring) *ring = s_trace;
    if (index) *index = s_trace_idx;
    return port.trace_seq;
}

uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* index, int* open) {
    if (ring) *ring = s_txns;
    if (index) *index = s_txn_idx;
    if (open) *open = s_txn_open ? 1 : 0;
    return s_txn_closed;
}

// Points at the record being filled, so its contents change with the next card byte.
const SioCardTxn* sio_get_card_txn_live(void) { return s_txn_open ? &s_txn_live : nullptr; }

uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* index) {
    if (ring) *ring = s_irqs;
    if (index) *index = s_irq_idx;
    return s_irq_seq;
}

const SioHandoffRecord* sio_get_card_handoff(uint32_t* index, uint32_t* count) {
    if (index) *index = s_handoff_idx;
    if (count) *count = s_handoff_count;
    return s_handoff;
}
uint32_t sio_card_handoff_cap(void) { return SIO_HANDOFF_RING; }
int sio_card_handoff_armed(void) { return s_handoff_armed ? 1 : 0; }

void sio_get_card_arm_audit(SioAckAudit out[3]) {
    if (out) std::memcpy(out, s_audit, sizeof s_audit);
}
// Reads entry 0, the one that collects exchanges of owner 2.
uint32_t sio_get_card_arm_countdown_after(void) { return s_audit[0].countdown; }

void sio_card_arm_audit_record(uint32_t owner, uint32_t ctrl, uint32_t stat_before, uint32_t stat_after,
                               uint32_t scheduled, uint32_t countdown) {
    // Owner 2 goes to entry 0, owner 1 to entry 1 and any other owner to entry 2.
    SioAckAudit& a = s_audit[owner == 2 ? 0 : owner == 1 ? 1 : 2];
    ++a.exchanges;
    // An exchange that was acknowledged but not scheduled adds to neither of these two counters,
    // so they need not sum to exchanges.
    if (scheduled) ++a.scheduled;
    else if (!(stat_after & kStatAck)) ++a.no_ack;
    if ((stat_after & kStatAck) && !(ctrl & kCtrlAckIrqEnable)) ++a.ack_irq_disabled;
    // The counters accumulate, but these fields describe the latest exchange alone.
    a.ctrl = uint16_t(ctrl);
    a.stat_before = uint16_t(stat_before);
    a.stat_after = uint16_t(stat_after);
    a.countdown = countdown;
}

uint32_t sio_get_mc_probe_count(void) { return card_counters.probe; }
uint32_t sio_get_mc_ack_count(void) { return card_counters.ack; }
uint32_t sio_get_mc_cmd_count(void) { return card_counters.cmd; }
uint32_t sio_get_mc_read_count(void) { return card_counters.read; }
uint32_t sio_get_mc_read_done(void) { return card_counters.read_done; }
uint32_t sio_get_mc_last_caller(void) { return card_counters.last_caller; }
uint32_t sio_get_mc_abort_count(void) { return card_counters.abort; }
uint32_t sio_get_mc_abort_state(void) { return card_counters.abort_state; }
uint32_t sio_get_mc_abort_ctrl(void) { return card_counters.abort_ctrl; }
uint32_t sio_get_mc_max_state(void) { return card_counters.max_state; }
uint32_t sio_get_tx_writes(void) { return port_counters.tx_writes; }
uint32_t sio_get_tx_gated(void) { return port_counters.tx_gated; }
uint32_t sio_get_last_ctrl_on_tx(void) { return port_counters.last_ctrl_on_tx; }
uint32_t sio_get_advance_called(void) { return port_counters.advance_called; }
uint32_t sio_get_advance_with_work(void) { return port_counters.advance_with_work; }

void sio_get_pace_state(uint64_t out[16]) {
    if (!out) return;
    // Readers find values by position, so the constant entries 0, 11 and 15 have to keep their
    // places. The remaining-cycle values are widened through int64_t so that a negative one keeps
    // its sign when read back as signed.
    const uint64_t v[16] = {1,
                            uint64_t(kTickQuantum),
                            port.shift_active,
                            uint64_t(int64_t(port.shift_remaining)),
                            uint64_t(port.tx_buffered),
                            uint64_t(port.pending_ack),
                            uint64_t(int64_t(port.ack_remaining)),
                            port.bus_owner,
                            port.bus_byte_index,
                            port_counters.buffered_writes,
                            port_counters.dropped_busy,
                            0,
                            port_counters.promoted,
                            port_counters.promoted_card,
                            port_counters.pad_addr_in_card_data,
                            0};
    std::memcpy(out, v, sizeof v);
}

void sio_get_freeze_diag(int32_t* pending, int32_t* countdown, uint32_t* stat, uint32_t* ctrl, int* card_busy) {
    if (pending) *pending = port.irq_pending;
    if (countdown) *countdown = port.irq_countdown;
    if (stat) *stat = port.stat;
    if (ctrl) *ctrl = port.ctrl;
    if (card_busy) *card_busy = sio_card_protocol_active();
}

void sio_get_burst_stats(void* out) {
    // Writes 80 zero bytes, so the caller's buffer must be at least that long.
    if (out) std::memset(out, 0, 80);
}

void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector, uint8_t checksum, uint8_t data_idx,
                              const uint8_t* data) {
    // Not a ring: the first 32 reads after a reset are kept and later ones are dropped.
    if (s_read_count >= SIO_READ_SUMMARY_RECORDS) return;
    CardReadSummary& r = s_reads[s_read_count++];
    r.seq = ++s_read_seq;
    r.cycle = psx_get_cycle_count();
    r.func = g_debug_current_func_addr;
    r.last_store_pc = g_debug_last_store_pc;
    r.sector = sector;
    r.slot = uint8_t(slot);
    r.cmd = command;
    r.checksum = checksum;
    r.data_idx = data_idx;
    r.dest = 0;
    // Copies only the first 16 bytes of the sector; the source must hold at least that many.
    std::memcpy(r.data, data, sizeof r.data);
}

uint32_t card_read_summary_get(const CardReadSummary** ring) {
    if (ring) *ring = s_reads;
    return s_read_count;
}

void card_read_summary_reset(void) {
    std::memset(s_reads, 0, sizeof s_reads);
    s_read_count = 0;
    s_read_seq = 0;
}

// Applies to the newest stored summary and does nothing when there is none. Until then its
// destination is 0.
void card_read_summary_set_dest(uint32_t destination) {
    if (s_read_count) s_reads[s_read_count - 1].dest = destination;
}

// Weak so that a test of the bus can observe stores in its place.
__attribute__((weak)) void card_data_writes_check(uint32_t offset, uint32_t value, uint32_t size) {
    // Compares the low byte only, whatever the store size: a word store of 0x123456AB matches a
    // watched 0xAB.
    if (!g_card_data_watch_armed || uint8_t(value) != s_watch_value) return;
    // Uses the count before it is incremented: the first store lands at index 0 with sequence 1,
    // and number 4097 overwrites index 0.
    CardDataWrite& w = s_writes[s_write_seq % SIO_DATA_WRITE_RING];
    w.seq = ++s_write_seq;
    w.cycle = psx_get_cycle_count();
    w.addr = offset;
    w.last_store_pc = g_debug_last_store_pc;
    w.func = g_debug_current_func_addr;
    w.value = value;
    w.armed_state = s_watch_state;
    w.armed_idx = s_watch_idx;
    w.size = uint8_t(size);
    w.armed_slot = s_watch_slot;
    // One record per arming; a further store is logged only after diag_arm_data_watch runs again.
    g_card_data_watch_armed = false; psx_modes_changed();
}

uint32_t card_data_writes_get(const CardDataWrite** ring, uint64_t* sequence, uint32_t* head) {
    if (ring) *ring = s_writes;
    if (sequence) *sequence = s_write_seq;
    // Next position to write, which is also the oldest entry once the ring is full.
    if (head) *head = uint32_t(s_write_seq % SIO_DATA_WRITE_RING);
    return uint32_t(s_write_seq < SIO_DATA_WRITE_RING ? s_write_seq : SIO_DATA_WRITE_RING);
}

void card_data_writes_reset(void) {
    std::memset(s_writes, 0, sizeof s_writes);
    s_write_seq = 0;
    // Also cancels a watch that is still waiting, so a store already expected will not be logged.
    g_card_data_watch_armed = false; psx_modes_changed();
}

}  // extern "C"
