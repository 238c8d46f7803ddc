// The interpreter's single-record logs (last block, control transfer and instruction) and the
// watches a diagnostics client arms over interpreted and native-overlay code: the instruction
// gate, the instruction-log freeze, the freeze target, the s3 watch, the call/return window with
// its ring, and the return-address load watch. Plain state, read and set on the emulation thread.
#pragma once

#include <cstdint>

extern "C" {

struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
};
struct DirtyRamFlowLog {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
};
struct DirtyRamInsnLog {
    uint64_t seq;
    uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, at, k0, k1, current_tcb,
        task_ptr, task_mode, task_submode, frame;
    uint8_t transferred;
};

extern DirtyRamBlockLog g_dirty_ram_block_log;
extern uint64_t g_dirty_ram_block_log_seq;
extern DirtyRamFlowLog g_dirty_ram_flow_log;
extern uint64_t g_dirty_ram_flow_log_seq;
extern DirtyRamInsnLog g_dirty_ram_insn_log;
extern uint64_t g_dirty_ram_insn_log_seq;

// Instruction gate and instruction-log freeze (the frozen flag is g_insn_log_frozen of the core).
extern uint32_t g_insn_gate_lo, g_insn_gate_hi;
extern uint32_t g_insn_freeze_addr;  // physical, 0 none
extern uint32_t g_insn_freeze_nth, g_insn_freeze_count;

struct InsnFreezeSnapshot {
    uint32_t valid, pc, insn, tcb;
    uint32_t regs[32];
};
extern uint32_t g_insn_freeze_on_target;
extern InsnFreezeSnapshot g_insn_freeze_snapshot;

struct S3SmearWatch {
    uint32_t lo, hi, excl;
    uint32_t valid, pc, insn, s3_old, s3_new, call_target, frame;
};
extern S3SmearWatch g_s3_smear_watch;

constexpr uint32_t CALLRET_RING_SIZE = 64;
struct CallRetRecord {
    uint64_t cycle;
    uint32_t frame, pc, target, path;
    uint32_t sp_before, ra_before, s0_before, s3_before;
    uint32_t pc_after, ra_after, sp_after, s0_after, s3_after, v0_after;
    uint32_t bail, rfe, esc, in_exc;
    uint32_t dispatches_static, interp_blocks, exc_freezes, last_func;
};
struct CallRetWatch {
    uint32_t lo, hi;  // calls whose target is in [lo, hi) are recorded
    uint64_t count;   // records written since arming
    CallRetRecord ring[CALLRET_RING_SIZE];
};
extern CallRetWatch g_callret_watch;
// Records one call and its return when the target lies in the armed window.
void callret_watch_record(const CallRetRecord* record);

struct RaLoadWatch {
    uint32_t value;
    uint32_t valid, load_pc, insn, before_ra, src_addr;
    uint32_t regs[32];
};
extern RaLoadWatch g_ra_load_watch;

}  // extern "C"
