// SIO0 as the guest sees it: the registers at 0x1F801040, one byte at a time exchanged with the pad
// or a memory card 1088 cycles after it was written, the device's acknowledge pulse 170 cycles
// later (IRQ 7), a single buffered TX byte, and the routing of each selection to its device.
#include <cstdlib>
#include <cstring>

#include "core/timing/clock.h"
#include "core/hooks/debug_hooks.h"
#include "core/irq/interrupts.h"
#include "sio/sio_diag.h"
#include "sio/sio_internal.h"

using namespace sio_internal;

namespace sio_internal {
// Moves each paced byte through three stages kept in this record. write_tx puts it in the shifter,
// or in the one-byte buffer while the shifter is busy; walk counts guest cycles until
// byte_complete hands it to process_byte, which gets the answer from the pad or card code; ack_due
// then shows the acknowledge and may raise the interrupt. Time arrives through sio_advance and
// sio_tick, and register accesses call sio_tick(0) to fire overdue events. write_ctrl opens and
// ends selections, dropping whatever is in flight when one ends.
PortState port;
PortCounters port_counters;
}  // namespace sio_internal

extern "C" {
// Must be nonzero while a byte is shifting or an acknowledge is pending: sio_advance returns early
// without it, and sio_cycles_to_irq then reports neither event.
uint32_t g_sio_timing_active = 0;
}

namespace {

constexpr uint32_t kDebugPollPeriod = 1024;
constexpr int32_t kEventAckScheduled = 9, kEventAckIrq = 10, kEventDevice = 28;

// Present hold bookkeeping.
bool s_hold_armed = false;
uint32_t s_hold_seq = 0;
// Cycle at which sio_hold_present_for_card last noticed a new trace_seq.
uint64_t s_hold_cycle = 0;

// PSX_SIO_PAD_SYNC_RX, read at the first TX write.
int s_pad_sync_rx = -1;
bool pad_sync_rx() {
    // -1 means not read yet. The answer is cached, so changing the variable later has no effect.
    if (s_pad_sync_rx < 0) {
        const char* v = std::getenv("PSX_SIO_PAD_SYNC_RX");
        s_pad_sync_rx = (v && v[0] == '1') ? 1 : 0;
    }
    return s_pad_sync_rx == 1;
}

// Forgets the byte in the shifter, the buffered one and the pending acknowledge. STAT is not
// touched, so callers set the idle bits themselves, and a countdown restored from a snapshot keeps
// running.
void clear_pacing() {
    port.shift_active = 0;
    port.shift_byte = 0;
    port.shift_remaining = 0;
    port.shift_ack_irq_en = 0;
    port.tx_buffered = 0;
    port.tx_buffer = 0;
    port.tx_buffer_ack_irq_en = 0;
    port.pending_ack = 0;
    port.ack_remaining = 0;
    port.pending_ack_irq_en = 0;
    g_sio_timing_active = 0;
}

void clear_bus_owner() {
    // An index of 0 makes the next byte written decide the owner again in write_tx.
    port.bus_owner = kOwnerNone;
    port.bus_byte_index = 0;
}

uint32_t ctrl_slot() { return (port.ctrl & kCtrlSlot) ? 1u : 0u; }

void no_answer() {
    port.rx_data = 0xFF;
    port.stat |= kStatIdleLine;
}

// Hands one byte on the wire to the device that owns the selection (or picks that device). With
// no port selected no device listens: the byte leaves every transfer as it was, so nothing sent
// between selections can run into the next one.
void process_byte(uint8_t b) {
    const int32_t card_before = mc.state;
    const int32_t dev_before = port.active_device;
    if (!(port.ctrl & kCtrlSelect)) {
        no_answer();
        ++port.trace_seq;
        diag_byte(b, port.rx_data, card_before, dev_before);
        return;
    }
    switch (port.active_device) {
        // The first byte of a selection picks the device: 0x81 the card, 0x01 the pad. Any other
        // byte can only continue a card transfer parked on this port.
        case kDeviceNone:
            port.selected_slot = ctrl_slot();
            if (b == 0x81) {
                // Loading the parked copy also brings in that card's FLAG. A transfer still open
                // in it is counted as aborted, because an address byte starts a new one.
                mc = port.mc_slots[port.selected_slot];
                if (mc.state != 0) {
                    card_abort(mc.state);
                    mc.state = 0;
                }
                port.active_device = kDeviceCard;
                port.mc_slot = port.selected_slot;
                mc_process_byte(b);
            } else if (b == 0x01) {
                // A live card transfer is parked in its own slot before the pad takes over, and
                // clearing mc.state marks mc as idle.
                if (mc.state != 0) {
                    if (port.mc_slot < 2) port.mc_slots[port.mc_slot] = mc;
                    mc.state = 0;
                }
                port.active_device = kDevicePad;
                pad_process_byte(b);
            } else {
                mc = port.mc_slots[port.selected_slot];
                if (mc.state != 0 && port.selected_slot == port.mc_slot) {
                    port.active_device = kDeviceCard;
                    mc_process_byte(b);
                } else {
                    mc.state = 0;
                    no_answer();
                }
            }
            break;
        case kDevicePad:
            // Once the pad owns the selection it gets every byte, 0x81 included, until the
            // selection ends.
            pad_process_byte(b);
            break;
        default:
            // While a transfer runs, 0x01 is card data and must not be taken for the pad's
            // address. Only an idle card gives up the selection for a byte other than 0x81.
            if (mc.state != 0) {
                if (b == 0x01 && mc.state >= 10 && mc.state <= 14) ++port_counters.pad_addr_in_card_data;
                mc_process_byte(b);
            } else if (b == 0x81) {
                mc_process_byte(b);
            } else {
                port.active_device = kDeviceNone;
                port.selected_slot = ctrl_slot();
                if (b == 0x01) {
                    port.active_device = kDevicePad;
                    pad_process_byte(b);
                } else {
                    no_answer();
                }
            }
            break;
    }
    ++port.trace_seq;
    diag_byte(b, port.rx_data, card_before, dev_before);
}

void start_shift(uint8_t byte, int32_t ack_irq_en) {
    port.shift_active = 1;
    port.shift_byte = byte;
    port.shift_remaining = kByteCycles;
    // Keeps the interrupt enable as it stood when the byte was written, since CTRL may change
    // before the acknowledge is due.
    port.shift_ack_irq_en = ack_irq_en;
    g_sio_timing_active = 1;
}

void raise_ack_irq(uint32_t detail) {
    port.stat |= kStatIrq;
    psx_irq_raise(PSX_IRQ_SIO, detail);
    event_ring_record_aux(kEventAckIrq, kEventDevice, 0);
    ++port_counters.ack_irqs;
    diag_irq(port.irq_pending_source, port.irq_pending_slot, port.irq_pending_delay);
    if (port.irq_pending_source == 1) diag_handoff(5, port.shift_byte);
}

void byte_complete() {
    // Runs before the description below is filled in, because the owner, mc.state and trace_seq
    // must be those left by this byte.
    process_byte(port.shift_byte);
    port.shift_active = 0;
    ++port_counters.shift_done;
    port.irq_pending_source = port.active_device == kDeviceCard ? 1 : 2;
    port.irq_pending_slot = uint8_t(port.selected_slot);
    port.irq_pending_delay = uint8_t(kAckDelayCycles);
    port.irq_pending_mc_state = uint8_t(mc.state);
    port.irq_pending_byte_seq = port.trace_seq;
    // The device sets the acknowledge bit at once; here it is taken back out of STAT and turned
    // into a timer, so the game sees it 170 cycles after the byte.
    if (port.stat & kStatAck) {
        port.stat &= uint16_t(~kStatAck);
        port.pending_ack = 1;
        port.ack_remaining = kAckDelayCycles;
        // Copied before a buffered byte is promoted, because start_shift overwrites
        // shift_ack_irq_en with that byte's own setting.
        port.pending_ack_irq_en = port.shift_ack_irq_en;
    }
    if (port.tx_buffered) {
        port.tx_buffered = 0;
        // The buffered byte starts shifting at the instant the previous one ends. Its 1088 cycles
        // overlap the 170 of the pending acknowledge, which therefore comes due first.
        start_shift(port.tx_buffer, port.tx_buffer_ack_irq_en);
        ++port.bus_byte_index;
        port.stat &= uint16_t(~kStatAck);
        port.stat |= kStatRxReady | kStatTxDone;
        ++port_counters.promoted;
        if (port.active_device == kDeviceCard) ++port_counters.promoted_card;
    } else {
        port.stat &= uint16_t(~kStatAck);
        port.stat |= kStatAnswered;
        // Timing stays on for a pending acknowledge; otherwise nothing is left to count.
        if (!port.pending_ack) g_sio_timing_active = 0;
    }
}

void ack_due() {
    port.pending_ack = 0;
    port.stat |= kStatAck;
    // The acknowledge stays visible for two status reads, after which sio_read clears it.
    port.ack_visible_reads = 2;
    // The interrupt fires if it was enabled either when the byte was written or now, so a game may
    // enable it while the byte is still on its way.
    if (port.pending_ack_irq_en || (port.ctrl & kCtrlAckIrqEnable)) {
        raise_ack_irq(0);
        if (!port.shift_active && !port.tx_buffered && !port.pending_ack) g_sio_timing_active = 0;
    }
}

// Walks the byte shifter and the acknowledge timer forward by n cycles, firing each event in order.
void walk(int64_t n) {
    // Each pass advances to the nearest event. With n = 1300 and a fresh byte that is
    // acknowledged, it steps 1088 and completes the byte, then 170 and shows the acknowledge, then
    // uses up the remaining 42.
    for (;;) {
        const bool byte_overdue = port.shift_active && port.shift_remaining <= 0;
        const bool ack_overdue = port.pending_ack && port.ack_remaining <= 0;
        // Even with n = 0 a timer already at or below zero still fires, which is what sio_tick(0)
        // relies on.
        if (n <= 0 && !byte_overdue && !ack_overdue) return;
        int64_t step = n;
        bool byte_now = false, ack_now = false;
        if (byte_overdue) {
            step = 0;
            byte_now = true;
        } else if (ack_overdue) {
            step = 0;
            ack_now = true;
        } else {
            if (port.shift_active && port.shift_remaining <= n) {
                step = port.shift_remaining;
                byte_now = true;
            }
            // The acknowledge wins only if it comes strictly before the byte's end, or exactly at
            // the end of the step with no byte due; on a tie the byte goes first.
            if (port.pending_ack && port.ack_remaining > 0 &&
                (port.ack_remaining < step || (port.ack_remaining == step && !byte_now))) {
                step = port.ack_remaining;
                byte_now = false;
                ack_now = true;
            }
        }
        if (port.shift_active) port.shift_remaining -= int32_t(step);
        if (port.pending_ack) port.ack_remaining -= int32_t(step);
        n -= step;
        if (byte_now) byte_complete();
        else if (ack_now) ack_due();
        if (!byte_now && !ack_now && n <= 0) return;
    }
}

// Counts calls, not cycles: each sio_tick takes one step however many cycles it was given.
// Reaching zero shows the acknowledge and raises the interrupt together.
void step_countdown() {
    if (!port.irq_pending || port.irq_countdown <= 0) return;
    if (--port.irq_countdown != 0) return;
    port.stat |= kStatIrq | kStatAck | kStatIdleLine;
    port.irq_pending = 0;
    port.ack_visible_reads = 2;
    raise_ack_irq(1);
}

void count_access() {
    // Register 1024 accesses apart, the debug server gets a turn even while the game does nothing
    // but spin on this port.
    if (++port_counters.accesses % kDebugPollPeriod == 0) debug_server_poll();
}

// Synchronous pad path: the byte is exchanged at once and only its acknowledge waits.
void tx_sync_pad(uint8_t b) {
    // The answer is produced at once, so anything left in the shifter or waiting for an
    // acknowledge is dropped first.
    clear_pacing();
    port.bus_owner = kOwnerPad;
    ++port.bus_byte_index;
    const uint16_t stat_before = port.stat;
    process_byte(b);
    const bool acked = (port.stat & kStatAck) != 0;
    const bool scheduled = acked && (port.ctrl & kCtrlAckIrqEnable);
    if (scheduled) {
        // With the interrupt enabled, the acknowledge the device just gave is hidden again and
        // delayed by a byte time plus the usual gap, 1088 + 170 = 1258 cycles. The received byte
        // itself can be read straight away.
        port.stat &= uint16_t(~(kStatAck | kStatTxDone | kStatTxReady));
        port.pending_ack = 1;
        port.ack_remaining = kSyncAckDelayCycles;
        port.pending_ack_irq_en = 1;
        g_sio_timing_active = 1;
        event_ring_record_aux(kEventAckScheduled, kEventDevice, kSyncAckDelayCycles);
    } else {
        port.stat |= kStatIdleLine;
    }
    const uint32_t owner = port.active_device == kDeviceCard ? 2 : port.active_device == kDevicePad ? 1 : 0;
    sio_card_arm_audit_record(owner, port.ctrl, stat_before, port.stat, scheduled ? 1 : 0,
                              uint32_t(port.irq_countdown));
}

void write_tx(uint8_t b) {
    ++port_counters.tx_writes;
    port.tx_data = b;
    port_counters.last_ctrl_on_tx = port.ctrl;
    // With transmission disabled the value is kept in tx_data and counted, but it never reaches a
    // device.
    if (!(port.ctrl & kCtrlTxEnable)) {
        ++port_counters.tx_gated;
        return;
    }
    if (b == 0x81 && (port.ctrl & kCtrlSelect)) {
        diag_handoff_arm();
        diag_handoff(4, b);
    } else if (b == 'R' || b == 'S' || b == 'W') {
        diag_handoff(4, b);
    }
    // Applies only when the option is on and the byte belongs to the pad, either as its address or
    // because the pad already owns the bus; a selection owned by a card stays on the paced path.
    if (pad_sync_rx() && port.active_device != kDeviceCard &&
        (b == 0x01 || port.active_device == kDevicePad || port.bus_owner == kOwnerPad)) {
        tx_sync_pad(b);
        return;
    }
    if (port.bus_byte_index == 0) port.bus_owner = b == 0x81 ? kOwnerCard : b == 0x01 ? kOwnerPad : kOwnerOther;
    ++port.bus_byte_index;
    if (port.shift_active) {
        // There is room for one waiting byte. A write while both shifter and buffer are full is
        // dropped and only counted, leaving the earlier buffered byte in place.
        if (!port.tx_buffered) {
            port.tx_buffered = 1;
            port.tx_buffer = b;
            port.tx_buffer_ack_irq_en = (port.ctrl & kCtrlAckIrqEnable) ? 1 : 0;
            port.stat &= uint16_t(~kStatTxDone);
            ++port_counters.buffered_writes;
        } else {
            ++port_counters.dropped_busy;
        }
        return;
    }
    start_shift(b, (port.ctrl & kCtrlAckIrqEnable) ? 1 : 0);
    port.stat &= uint16_t(~(kStatTxReady | kStatTxDone));
}

void port_reset() {
    // The abort is recorded before mc.state is cleared below, since both the counter and the trace
    // need the transfer as it stood.
    if (mc.state != 0) {
        card_abort(mc.state);
        diag_card_txn_close(3);
    }
    port.stat = kStatReset;
    port.mode = port.ctrl = port.baud = 0;
    pad_protocol_idle();
    mc.state = 0;
    port.mc_slots[0].state = port.mc_slots[1].state = 0;
    port.active_device = kDeviceNone;
    port.irq_pending = port.irq_countdown = 0;
    port.ack_visible_reads = 0;
    clear_pacing();
    clear_bus_owner();
}

void write_ctrl(uint16_t v) {
    const uint16_t old = port.ctrl;
    port.ctrl = v;
    // Acknowledging clears the visible acknowledge and the interrupt bit, but a pending
    // acknowledge still counting down is left to arrive.
    if (v & kCtrlAcknowledge) {
        port.stat &= uint16_t(~(kStatAck | kStatIrq));
        port.ack_visible_reads = 0;
    }
    // The reset also clears port.ctrl, which was stored above; the checks that follow go on
    // working from old and v.
    if (v & kCtrlReset) port_reset();
    if (!(old & kCtrlSelect) && (v & kCtrlSelect)) clear_bus_owner();
    // Turning transmission off cancels bytes in flight, and the idle bits are restored because no
    // completion will come to set them.
    if ((old & kCtrlTxEnable) && !(v & kCtrlTxEnable) &&
        (port.shift_active || port.tx_buffered || port.pending_ack)) {
        clear_pacing();
        port.stat |= kStatIdleLine;
        if (!(v & kCtrlSelect)) clear_bus_owner();
    }
    // Naming the other port while selected deselects this one as well: its device sees the
    // transfer end there, whatever bytes follow.
    const bool slot_changed = (old & kCtrlSelect) && (v & kCtrlSelect) && ((old ^ v) & kCtrlSlot);
    if ((old & kCtrlSelect) && (!(v & kCtrlSelect) || slot_changed)) {
        if (port.active_device == kDeviceCard) {
            // FLAG outlives the transfer. The next 0x81 reloads mc from this slot, so without the
            // copy a change the card made to FLAG would be lost.
            if (port.mc_slot < 2) port.mc_slots[port.mc_slot].flag = mc.flag;
            if (mc.state == 2 && mc.cmd == 'R') {  // a read cut off right after its command byte
                diag_handoff_arm();
                diag_handoff(1, 'R');
            }
            if (mc.state != 0) diag_card_txn_close(6);
        }
        // Cleared only after the diagnostics above, which need the interrupted transfer's state
        // and command.
        mc.state = 0;
        mc_clear_transfer(port.mc_slots[0]);
        mc_clear_transfer(port.mc_slots[1]);
        pad_protocol_idle();
        port.active_device = kDeviceNone;
        clear_pacing();
        clear_bus_owner();
        port.stat |= kStatIdleLine;
    }
}

}  // namespace

extern "C" {

void sio_init(void) {
    port.tx_data = 0;
    port.rx_data = 0xFF;
    port.stat = kStatReset;
    port.mode = port.ctrl = port.baud = 0;
    pad_power_on();
    // FLAG of the live transfer survives the wipe, while both parked cards start out marked fresh.
    // pad_power_on has left the pad unplugged, so the host must connect it again.
    const uint8_t live_flag = mc.flag;
    std::memset(&mc, 0, sizeof mc);
    mc.flag = live_flag;
    for (McTransferState& t : port.mc_slots) {
        std::memset(&t, 0, sizeof t);
        t.flag = kCardFlagFresh;
    }
    port.active_device = kDeviceNone;
    port.trace_seq = 0;
    clear_pacing();
    clear_bus_owner();
    port.ack_visible_reads = 0;
    port.irq_pending = port.irq_countdown = 0;
    port.irq_pending_source = port.irq_pending_slot = port.irq_pending_delay = port.irq_pending_mc_state = 0;
    port.irq_pending_byte_seq = 0;
    s_hold_armed = false;
}

// The port is in its reset state from program start, before the session calls sio_init.
const bool s_powered_on = [] {
    mc.flag = kCardFlagFresh;
    sio_init();
    return true;
}();

uint32_t sio_read(uint32_t addr) {
    count_access();
    sio_tick(0);
    switch (addr - 0x1F801040u) {
        case 0x0:
            // Only the ready bit is consumed; rx_data stays, so reading again returns the same
            // byte until another arrives.
            port.stat &= uint16_t(~kStatRxReady);
            if (mc.state >= 10 && mc.state <= 12) diag_arm_data_watch(port.rx_data);
            return port.rx_data;
        case 0x4: {
            const uint32_t value = port.stat;
            // The value is taken before the count drops: starting at 2, the first and second reads
            // both show the acknowledge and the third does not.
            if (port.ack_visible_reads > 0 && --port.ack_visible_reads == 0) port.stat &= uint16_t(~kStatAck);
            return value;
        }
        case 0x8: return port.mode;
        case 0xA: return port.ctrl;
        case 0xE: return port.baud;
        default: return 0;
    }
}

void sio_write(uint32_t addr, uint32_t value) {
    count_access();
    switch (addr - 0x1F801040u) {
        case 0x0: write_tx(uint8_t(value)); break;
        case 0x8: port.mode = uint16_t(value); break;
        case 0xA: write_ctrl(uint16_t(value)); break;
        case 0xE: port.baud = uint16_t(value); break;
        default: break;
    }
    // Ticks after the write, so the new register value is already in force; it adds no cycles to a
    // byte just started.
    sio_tick(0);
}

// A negative count is treated as 0. Unlike sio_advance, this ignores g_sio_timing_active and also
// steps the restored countdown.
int32_t sio_tick(int32_t cycles) {
    walk(cycles > 0 ? cycles : 0);
    step_countdown();
    return port.irq_countdown;
}

int32_t sio_tick_quantum(void) { return sio_tick(kTickQuantum); }

void sio_advance(uint32_t cycles) {
    ++port_counters.advance_called;
    if (cycles == 0 || !g_sio_timing_active) return;
    ++port_counters.advance_with_work;
    walk(cycles);
}

// Gives the distance to the nearest event that could lead to the interrupt, not to the interrupt
// itself. With 300 cycles left in the shifter it returns 300, though an acknowledge would follow
// 170 later. 0xFFFFFFFF means masked or nothing scheduled.
uint32_t sio_cycles_to_irq(uint32_t irq_mask) {
    if (!(irq_mask & (1u << PSX_IRQ_SIO))) return 0xFFFFFFFFu;
    uint32_t best = 0xFFFFFFFFu;
    auto take = [&](int32_t v) {
        if (v > 0 && uint32_t(v) < best) best = uint32_t(v);
    };
    if (port.irq_pending) take(port.irq_countdown);
    if (g_sio_timing_active) {
        if (port.pending_ack) take(port.ack_remaining);
        if (port.shift_active) take(port.shift_remaining);
    }
    return best;
}

int sio_card_protocol_active(void) {
    return (mc.state != 0 || port.mc_slots[0].state != 0 || port.mc_slots[1].state != 0) ? 1 : 0;
}

int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        s_hold_armed = false;
        return 0;
    }
    const uint64_t now = psx_get_cycle_count();
    // Each newly exchanged byte restarts the window, so the hold lasts as long as the transfer
    // moves; if it stalls, the hold ends after kPresentHoldCycles even though the transfer is
    // still open.
    if (!s_hold_armed || port.trace_seq != s_hold_seq) {
        s_hold_seq = port.trace_seq;
        s_hold_cycle = now;
        s_hold_armed = true;
        return 1;
    }
    return now - s_hold_cycle < kPresentHoldCycles ? 1 : 0;
}

uint32_t sio_get_seq(void) { return port.trace_seq; }
// Unlike sio_read, the peek functions fire no events and use up neither the ready bit nor the
// acknowledge's remaining reads.
uint32_t sio_peek_stat(void) { return port.stat; }
uint32_t sio_peek_ctrl(void) { return port.ctrl; }
uint32_t sio_peek_rx_data(void) { return port.rx_data; }
int32_t sio_peek_ack_visible_reads(void) { return port.ack_visible_reads; }

// A status read steps the acknowledge's visibility while it is shown and the restored countdown
// interrupt while it runs; otherwise the status moves only at the byte and acknowledge events.
int sio_stat_read_changes_nothing(void) {
    return port.ack_visible_reads <= 0 && !(port.irq_pending && port.irq_countdown > 0);
}

}  // extern "C"
