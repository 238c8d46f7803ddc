/*
 * Defines the state behind the interpreter's logs and diagnostic watches, and appends call records
 * to a ring when their target lies in the armed window.
 */
#include "runtime_code/interpreter/watch.h"

extern "C" {

DirtyRamBlockLog g_dirty_ram_block_log = {};
uint64_t g_dirty_ram_block_log_seq = 0;
DirtyRamFlowLog g_dirty_ram_flow_log = {};
uint64_t g_dirty_ram_flow_log_seq = 0;
DirtyRamInsnLog g_dirty_ram_insn_log = {};
uint64_t g_dirty_ram_insn_log_seq = 0;

uint32_t g_insn_gate_lo = 0, g_insn_gate_hi = 0;
uint32_t g_insn_freeze_addr = 0;
uint32_t g_insn_freeze_nth = 1, g_insn_freeze_count = 0;
uint32_t g_insn_freeze_on_target = 0;
InsnFreezeSnapshot g_insn_freeze_snapshot = {};
S3SmearWatch g_s3_smear_watch = {};
CallRetWatch g_callret_watch = {};
RaLoadWatch g_ra_load_watch = {};

void callret_watch_record(const CallRetRecord* record) {
    CallRetWatch& w = g_callret_watch;
    // The initial window of 0 to 0 is empty, so nothing is recorded.
    if (!record || w.lo >= w.hi || record->target < w.lo || record->target >= w.hi) return;
    // count never wraps to the ring size: record 64 overwrites slot 0.
    w.ring[w.count % CALLRET_RING_SIZE] = *record;
    w.count += 1;
}

}  // extern "C"
