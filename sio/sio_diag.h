// Diagnostic rings and counters of the serial port, read by the debug command server.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Ring capacities, plain records and C-linkage accessors through which a reader inspects what the
// port recorded. Getters that take a ring pointer hand out the recorder's own storage, not a copy,
// so its contents change as emulation goes on, and a ring allocated on demand may come back null.
// An index returned beside a ring is the next position to be written; in a full ring that is the
// oldest record.
#define SIO_TRACE_RING 1048576u
#define SIO_CARD_TXN_RING 65536u
#define SIO_IRQ_RING 1048576u
#define SIO_HANDOFF_RING 256u
#define SIO_READ_SUMMARY_RECORDS 32u
#define SIO_DATA_WRITE_RING 4096u
// Bounds the stored bytes of a transaction, not its length.
#define SIO_CARD_TXN_BYTES 256u

// One exchanged byte with the machine state around it. With usual alignment a record takes 28
// bytes, so the full ring needs 28 MiB.
struct SioTraceRecord {
    uint32_t seq;
    uint8_t sent, answered, card_before, card_after, dev_before, dev_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t aborted, countdown, in_exception, guest_byte;
    uint32_t sr;
    uint8_t parked0, parked1;
};

struct SioCardTxn {
    uint32_t seq, first_byte_seq, last_byte_seq, func_start, func_end;
    uint8_t slot, cmd;
    uint16_t sector, acks;
    uint8_t end_state, end_reason;
    // May exceed 256; only the first 256 entries of the arrays below are filled then.
    uint16_t count;
    uint8_t sent[SIO_CARD_TXN_BYTES], answered[SIO_CARD_TXN_BYTES];
};

struct SioIrqRecord {
    // byte_seq names the traced byte that led to the interrupt, linking this ring to the byte
    // trace.
    uint32_t seq, byte_seq, i_stat_before, i_stat_after, card_state, device, ctrl, func, guest_word;
    uint8_t source, slot, delay;
};

struct SioHandoffRecord {
    // byte is 0 for the records made on interrupt mask changes, kinds 2 and 3.
    uint8_t kind, byte;
    uint16_t i_mask;
    uint32_t last_store_pc, func, ctrl, stat, card_state;
    uint64_t cycle;
};

// Running totals in the first four fields, and a snapshot of the last exchange in the rest.
struct SioAckAudit {
    uint32_t exchanges, scheduled, no_ack, ack_irq_disabled;
    uint16_t ctrl, stat_before, stat_after;
    uint32_t countdown;
};

struct CardReadSummary {
    uint64_t seq, cycle;
    uint32_t func, last_store_pc;
    uint16_t sector;
    uint8_t slot, cmd, checksum, data_idx;
    // 0 until card_read_summary_set_dest supplies it.
    uint32_t dest;
    uint8_t data[16];
};

struct CardDataWrite {
    uint64_t seq, cycle;
    uint32_t addr, last_store_pc, func, value;
    // The armed fields give the card's position when the watch was set, not when the store
    // happened.
    uint16_t armed_state;
    uint8_t armed_idx, size, armed_slot;
};

uint32_t sio_get_trace(const struct SioTraceRecord** ring, uint32_t* index);
// The closed-transaction ring, its write position, whether one is in progress; returns how many closed.
uint32_t sio_get_card_txns(const struct SioCardTxn** ring, uint32_t* index, int* open);
const struct SioCardTxn* sio_get_card_txn_live(void);
uint32_t sio_get_irq_ring(const struct SioIrqRecord** ring, uint32_t* index);
const struct SioHandoffRecord* sio_get_card_handoff(uint32_t* index, uint32_t* count);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);
void sio_get_card_arm_audit(struct SioAckAudit out[3]);
uint32_t sio_get_card_arm_countdown_after(void);
void sio_card_arm_audit_record(uint32_t owner, uint32_t ctrl, uint32_t stat_before, uint32_t stat_after,
                               uint32_t scheduled, uint32_t countdown);

uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint32_t sio_get_last_ctrl_on_tx(void);
uint32_t sio_get_advance_called(void);
uint32_t sio_get_advance_with_work(void);
// The caller must provide all 16 elements; a null pointer is ignored.
void sio_get_pace_state(uint64_t out[16]);
void sio_get_freeze_diag(int32_t* pending, int32_t* countdown, uint32_t* stat, uint32_t* ctrl, int* card_busy);
void sio_get_burst_stats(void* out);

uint32_t card_read_summary_get(const struct CardReadSummary** ring);
void card_read_summary_reset(void);
void card_read_summary_set_dest(uint32_t destination);
void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector, uint8_t checksum, uint8_t data_idx,
                              const uint8_t* data);
// Returns the number of valid entries, at most the ring size, while sequence keeps the total since
// the last reset.
uint32_t card_data_writes_get(const struct CardDataWrite** ring, uint64_t* sequence, uint32_t* head);
void card_data_writes_reset(void);
void card_data_writes_check(uint32_t offset, uint32_t value, uint32_t size);
// Set while the watch waits for its store; the bus skips the check for stores while it is clear.
extern bool g_card_data_watch_armed;

#ifdef __cplusplus
}
#endif
