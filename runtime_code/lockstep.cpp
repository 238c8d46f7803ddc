// Lockstep shadows: the access trace, record and replay, the function and block shadows, their
// reports.
#include "runtime_code/lockstep.h"
#include "core/generated/code_modes.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/timing/clock.h"
#include "core/timing/cpu_timing.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "runtime_code/interpreter/interpreter.h"

extern "C" {

// Each change of the mode in this code is followed by psx_modes_changed; keep the two together.
int32_t g_ls_mode = LS_MODE_OFF;
// A nesting count, not a flag: recording resumes only when it is back at 0. Replay ignores it.
int32_t g_ls_suppress_record = 0;
// While nonzero, ls_at_leader starts no new block recording.
int32_t g_ls_dirty_observe = 0;

}  // extern "C"

namespace {

LsTraceEntry* s_ls_trace = nullptr;  // allocated when a recording first starts
// s_ls_trace_n counts the recorded entries; s_ls_trace_idx is the next one the replay has to
// match.
uint32_t s_ls_trace_n = 0, s_ls_trace_idx = 0;
// s_ls_replay_done means the replay asked for an access beyond the last recorded one. It marks a
// failure, not a normal end.
bool s_ls_overflow = false, s_ls_unreplayable = false, s_ls_replay_done = false;
bool s_ls_mismatch = false;
// Details of the first mismatch. Kind 1 is a read that did not match, 2 a write that did not
// match, 3 a write with the right address and size but another value.
uint32_t s_ls_m_kind = 0, s_ls_m_pc = 0, s_ls_m_addr = 0, s_ls_m_exp = 0, s_ls_m_act = 0;
uint32_t s_ls_cur_pc = 0;
int s_ls_shadow_owner = 0;  // 0 none, 1 recording, 2 replaying
bool s_ls_shadow_saw_exception = false;
int32_t s_replay_saved_mode = 0;

// Function shadow.
uint32_t s_lsf_frame_lo = 0, s_lsf_frame_hi = 0;
bool s_lsf_record_only = false;
// Active runs from lsf_arm to lsf_finish; recording is set only once the first block leader inside
// that call has supplied the starting registers.
bool s_lsf_active = false, s_lsf_recording = false, s_lsf_saw_irq = false;
uint32_t s_lsf_dispatch_entry = 0, s_lsf_entry = 0, s_lsf_frame = 0;
// Registers at the first leader of the armed call, from which the replay starts.
CPUState s_lsf_R0{};
// The first difference a shadow found. expected is the interpreter's side and actual the recorded
// run's, except when the trace ran out: then they are the trace length and the replay position.
struct Divergence {
    int found;
    int kind;
    uint32_t frame, entry, pc, addr, expected, actual;
    int reg;
    uint32_t trace_ops, replay_ops, steps;
    LsTraceEntry trace[LS_DIV_TRACE_MAX];
    int trace_n;
    int idx;
};
Divergence s_lsf_div{};
// Why segments were not compared. These only feed the JSON report and steer nothing.
uint64_t s_lsf_checked = 0, s_lsf_skip_irq = 0, s_lsf_skip_overflow = 0, s_lsf_skip_unhandled = 0,
         s_lsf_skip_conflict = 0, s_lsf_skip_disabled = 0;

// Block shadow.
uint32_t s_ls_frame_lo = 0, s_ls_frame_hi = 0;
bool s_ls_record_only = false;
// True while the trace and s_ls_R0 describe a block that the next leader still has to check.
bool s_ls_prev_valid = false;
uint32_t s_ls_block = 0;
CPUState s_ls_R0{};
Divergence s_ls_div{};
uint64_t s_ls_blocks_checked = 0;

// The values index the name table below, so both must keep the same order.
enum FuncKind { kFNone, kFGpr, kFHi, kFLo, kFPc, kFWriteVal, kFReadAddr, kFWriteAddr, kFExhausted, kFLeftover,
                kFPathCap, kFUnsupported, kFCount };
const char* const kFuncKinds[kFCount] = {"none", "gpr", "hi", "lo", "pc", "write-val", "read-addr", "write-addr",
                                         "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};
enum BlockKind { kBNone, kBReg, kBHi, kBLo, kBWriteVal, kBReadAddr, kBWriteAddr, kBExhausted, kBExtraOps, kBPathCap,
                 kBCount };
const char* const kBlockKinds[kBCount] = {"none", "reg", "hi", "lo", "write-val", "read-addr", "write-addr",
                                          "trace-exhausted", "compiled-extra-ops", "path-cap"};

uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

// Every recording start goes through here. If the allocation fails, no recording begins and the
// guest code runs on unshadowed; the next attempt tries again.
bool trace_ready() {
    if (!s_ls_trace) s_ls_trace = new (std::nothrow) LsTraceEntry[LS_TRACE_MAX];
    return s_ls_trace != nullptr;
}

void trace_clear() {
    s_ls_trace_n = s_ls_trace_idx = 0;
    s_ls_overflow = s_ls_unreplayable = s_ls_replay_done = s_ls_mismatch = false;
    s_ls_m_kind = s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
}

// Keeps the first mismatch only, since later ones may just follow from it. The pc is the
// instruction last noted in s_ls_cur_pc.
void mismatch(uint32_t kind, uint32_t addr, uint32_t exp, uint32_t act) {
    if (s_ls_mismatch) return;
    s_ls_mismatch = true;
    s_ls_m_kind = kind;
    s_ls_m_pc = s_ls_cur_pc;
    s_ls_m_addr = addr;
    s_ls_m_exp = exp;
    s_ls_m_act = act;
}

// The trace and the mode are shared, so the record/replay pair may start only when no shadow is
// using them.
bool busy() { return g_ls_mode != LS_MODE_OFF || g_ls_replay_active || s_ls_shadow_owner != 0 || s_lsf_active; }

// Rewinds the trace without clearing it, and hands the current cycle count to the cycle replay
// that replay_stop ends. The two must be called as a pair.
void replay_start() {
    s_replay_saved_mode = g_ls_mode;
    g_ls_mode = LS_MODE_REPLAY; psx_modes_changed();
    g_ls_replay_active = 1; psx_modes_changed();
    s_ls_trace_idx = 0;
    s_ls_replay_done = s_ls_mismatch = false;
    psx_cycle_replay_begin(psx_get_cycle_count());
}

void replay_stop() {
    psx_cycle_replay_end();
    g_ls_replay_active = 0; psx_modes_changed();
    g_ls_mode = LS_MODE_OFF; psx_modes_changed();
}

// Copies the start of the trace, not the entries around the difference: with idx at 60, the entry
// concerned lies beyond the 48 copied.
void copy_div_trace(Divergence& d) {
    d.trace_n = int(s_ls_trace_n < LS_DIV_TRACE_MAX ? s_ls_trace_n : LS_DIV_TRACE_MAX);
    if (s_ls_trace) std::memcpy(d.trace, s_ls_trace, sizeof(LsTraceEntry) * size_t(d.trace_n));
    d.idx = int(s_ls_trace_idx);
}

int bus_mismatch_kind(bool func) {
    switch (s_ls_m_kind) {
    case 1: return func ? int(kFReadAddr) : int(kBReadAddr);
    case 2: return func ? int(kFWriteAddr) : int(kBWriteAddr);
    default: return func ? int(kFWriteVal) : int(kBWriteVal);
    }
}

// Interprets `cpu` from `entry` in replay mode until `until` (0: never), a mismatch, the trace's end or
// `limit` steps. Returns the steps run; *refused is set when an instruction was refused.
uint32_t replay_run(CPUState* cpu, uint32_t entry, uint32_t until, uint32_t limit, bool stop_when_consumed,
                    bool* refused, bool* reached) {
    // The live interpreter may have a load still waiting in its delay slot. It is set aside so
    // that it cannot land in the replayed registers, and put back at the end.
    DirtyRamLdDelay ld;
    dirty_ram_ld_delay_save(&ld);
    dirty_ram_ld_delay_discard();
    // The replay goes through the ordinary interpreter, which updates these diagnostics. They are
    // restored below so that a replay leaves no trace in them.
    const uint8_t seen = g_unsupported_seen;
    const uint32_t upc = g_unsupported_pc, uinsn = g_unsupported_insn;
    const char* ureason = g_unsupported_reason;
    const uint64_t aborts = g_dirty_ram_aborts, run = g_dirty_ram_insns_run;
    uint32_t cur = entry, steps = 0;
    *refused = *reached = false;
    while (steps < limit) {
        // The mask ignores the address segment, so 0x80010000 matches 0x00010000. With
        // stop_when_consumed, passing the address while entries remain does not stop the run,
        // which lets a loop or recursion go through the continuation early.
        if (until && ((cur ^ until) & 0x1FFFFFFFu) == 0 && (!stop_when_consumed || s_ls_trace_idx >= s_ls_trace_n)) {
            *reached = true;
            break;
        }
        if (s_ls_mismatch || s_ls_replay_done) break;
        s_ls_cur_pc = cur;
        uint32_t next = cur + 4;
        // A refused instruction shows only as a change of this counter, so it is sampled before
        // each step.
        const uint64_t a0 = g_dirty_ram_aborts;
        const int ended = exec_one_fetched(cpu, cur, fetch_word(cur), &next);
        ++steps;
        if (g_dirty_ram_aborts != a0) {
            *refused = true;
            break;
        }
        // An instruction that ended the block leaves its destination in cpu->pc; otherwise next
        // holds it. A destination of 0 ends the replay.
        cur = ended ? cpu->pc : next;
        if (ended && cur == 0) break;
    }
    // A load still pending after the last step must reach the registers before the caller compares
    // them, and before the saved live load replaces it.
    dirty_ram_ld_delay_flush(cpu->gpr);
    dirty_ram_ld_delay_restore(&ld);
    g_unsupported_seen = seen;
    g_unsupported_pc = upc;
    g_unsupported_insn = uinsn;
    g_unsupported_reason = ureason;
    g_dirty_ram_aborts = aborts;
    g_dirty_ram_insns_run = run;
    return steps;
}

void lsf_replay_and_compare(CPUState* ctx, uint32_t frame, uint32_t entry) {
    // Registers come from the snapshot, but the bus callbacks are taken from the live context.
    CPUState replay = s_lsf_R0;
    replay.read_word = ctx->read_word;
    replay.write_word = ctx->write_word;
    replay.read_half = ctx->read_half;
    replay.write_half = ctx->write_half;
    replay.read_byte = ctx->read_byte;
    replay.write_byte = ctx->write_byte;
    // Where the recorded call went on, used as the replay's stop address. If it is 0 the replay
    // has no stop address and can never report it as reached.
    const uint32_t cont = ctx->pc;
    bool refused = false, reached = false;
    replay_start();
    const uint32_t steps = replay_run(&replay, entry, cont, LSF_REPLAY_STEP_LIMIT, true, &refused, &reached);
    replay_stop();
    s_lsf_checked += 1;
    // An earlier difference is kept; the segment still counts as checked.
    if (s_lsf_div.found) return;
    int kind = kFNone, reg = -1;
    uint32_t addr = 0, exp = 0, act = 0, pc = s_ls_cur_pc;
    // The order of these tests matters. A last store with a wrong value consumes its entry and
    // sets a mismatch, and the replay may then also report the continuation as reached, so the
    // mismatch has to be tested first.
    if (refused) {
        kind = kFUnsupported;
    } else if (s_ls_mismatch) {
        kind = bus_mismatch_kind(true);
        pc = s_ls_m_pc;
        addr = s_ls_m_addr;
        exp = s_ls_m_exp;
        act = s_ls_m_act;
    } else if (s_ls_replay_done) {
        kind = kFExhausted;
        exp = s_ls_trace_n;
        act = s_ls_trace_idx;
    } else if (!reached) {
        // Either the step limit ran out or the replay ended at address 0 without arriving at the
        // continuation.
        kind = kFPathCap;
    } else if (s_ls_trace_idx < s_ls_trace_n) {
        kind = kFLeftover;
        exp = s_ls_trace_n;
        act = s_ls_trace_idx;
    } else {  // reaching the continuation means the two continued at the same address

        // Stops at the lowest register that differs. HI and LO are looked at only when all 32
        // registers agree.
        for (int r = 0; r < 32 && kind == kFNone; ++r)
            if (replay.gpr[r] != ctx->gpr[r]) {
                kind = kFGpr;
                reg = r;
                exp = replay.gpr[r];
                act = ctx->gpr[r];
            }
        if (kind == kFNone && replay.hi != ctx->hi) {
            kind = kFHi;
            exp = replay.hi;
            act = ctx->hi;
        } else if (kind == kFNone && replay.lo != ctx->lo) {
            kind = kFLo;
            exp = replay.lo;
            act = ctx->lo;
        }
    }
    if (kind == kFNone) return;
    Divergence& d = s_lsf_div;
    d = Divergence{};
    d.found = 1;
    d.kind = kind;
    d.frame = frame;
    d.entry = entry;
    d.pc = pc;
    d.addr = addr;
    d.expected = exp;
    d.actual = act;
    d.reg = reg;
    d.trace_ops = s_ls_trace_n;
    d.replay_ops = s_ls_trace_idx;
    d.steps = steps;
    copy_div_trace(d);
}

// Checks the block that the leader just reached has ended: replays it from its snapshot up to that
// leader. It needs the trace and s_ls_R0 untouched, so it must run before the next recording is
// set up.
void block_check_previous(uint32_t leader) {
    g_ls_mode = LS_MODE_OFF; psx_modes_changed();
    if (!s_ls_record_only) {
        CPUState replay = s_ls_R0;
        bool refused = false, reached = false;
        replay_start();
        // s_ls_block is a physical address, so the segment bits are added back. The run stops on
        // first arrival at the leader, or after 512 steps.
        replay_run(&replay, s_ls_block | 0x80000000u, leader, LS_BLOCK_REPLAY_LIMIT + 1, false, &refused, &reached);
        replay_stop();
        // Block checks judge bus accesses alone; registers are not compared.
        if (s_ls_mismatch || s_ls_replay_done) {
            Divergence& d = s_ls_div;
            d = Divergence{};
            d.found = 1;
            d.kind = s_ls_mismatch ? bus_mismatch_kind(false) : kBExhausted;
            d.frame = frame_now();
            d.entry = s_ls_block;
            d.pc = s_ls_mismatch ? s_ls_m_pc : s_ls_cur_pc;
            d.addr = s_ls_m_addr;
            d.expected = s_ls_mismatch ? s_ls_m_exp : s_ls_trace_n;
            d.actual = s_ls_mismatch ? s_ls_m_act : s_ls_trace_idx;
            d.reg = 0;
            copy_div_trace(d);
        }
    }
    // Also counts blocks that were only recorded.
    s_ls_blocks_checked += 1;
}

// An entry such as ,"W4:80010000=00000001" takes 23 characters, so the 48 spare bytes asked for
// always hold one whole. Entries that do not fit are dropped and the array is still closed.
int append_trace_json(char* buf, int size, int pos, const LsTraceEntry* t, int n) {
    for (int i = 0; i < n && pos + 48 < size; ++i)
        pos += std::snprintf(buf + pos, size_t(size - pos), "%s\"%c%d:%08X=%08X\"", i ? "," : "",
                             t[i].kind ? 'W' : 'R', t[i].size, t[i].addr, t[i].value);
    if (pos < size) pos += std::snprintf(buf + pos, size_t(size - pos), "]}");
    // snprintf returns the length it wanted, which can pass the end of the buffer, so the result
    // is clamped to the text really there.
    return pos < size ? pos : size - 1;
}

}  // namespace

extern "C" {

int ls_shadow_record_begin(void) {
    // s_ls_prev_valid is tested as well, because a block waiting for its check still needs the
    // trace that trace_clear would empty.
    if (busy() || s_ls_prev_valid || !trace_ready()) return 0;
    trace_clear();
    s_ls_shadow_owner = 1;
    s_ls_shadow_saw_exception = false;
    g_ls_mode = LS_MODE_RECORD; psx_modes_changed();
    return 1;
}

// Releases the trace's ownership and fills the outputs even when the recording cannot be used. The
// result is 1 only for a complete trace that nobody marked unreplayable.
int ls_shadow_record_end(uint32_t* count_out, int* saw_exception_out) {
    if (s_ls_shadow_owner != 1) return 0;
    g_ls_mode = LS_MODE_OFF; psx_modes_changed();
    s_ls_shadow_owner = 0;
    if (count_out) *count_out = s_ls_trace_n;
    if (saw_exception_out) *saw_exception_out = s_ls_shadow_saw_exception ? 1 : 0;
    return !s_ls_overflow && !s_ls_unreplayable ? 1 : 0;
}

void ls_shadow_record_unreplayable(void) { s_ls_unreplayable = true; }

// Replays whatever the last recording left, so it must follow ls_shadow_record_end with no other
// recording in between.
int ls_shadow_replay_begin(void) {
    if (busy() || s_ls_overflow || s_ls_unreplayable || !s_ls_trace) return 0;
    s_ls_shadow_owner = 2;
    g_ls_mode = LS_MODE_REPLAY; psx_modes_changed();
    g_ls_replay_active = 1; psx_modes_changed();
    s_ls_trace_idx = 0;
    s_ls_replay_done = s_ls_mismatch = false;
    return 1;
}

int ls_shadow_replay_end(uint32_t* idx_out, uint32_t* kind_out, uint32_t* pc_out, uint32_t* addr_out,
                         uint32_t* exp_out, uint32_t* act_out) {
    if (s_ls_shadow_owner != 2) return 0;
    g_ls_mode = LS_MODE_OFF; psx_modes_changed();
    g_ls_replay_active = 0; psx_modes_changed();
    s_ls_shadow_owner = 0;
    if (idx_out) *idx_out = s_ls_trace_idx;
    if (kind_out) *kind_out = s_ls_mismatch ? s_ls_m_kind : 0;
    if (pc_out) *pc_out = s_ls_m_pc;
    if (addr_out) *addr_out = s_ls_m_addr;
    if (exp_out) *exp_out = s_ls_m_exp;
    if (act_out) *act_out = s_ls_m_act;
    // Success needs the whole trace consumed: with 10 entries recorded and 9 replayed this gives 0
    // even without a mismatch, and kind_out is then 0 too.
    return s_ls_trace_idx == s_ls_trace_n && !s_ls_replay_done && !s_ls_mismatch ? 1 : 0;
}

// Works in either phase and leaves the trace contents as they are.
void ls_shadow_abort(void) {
    g_ls_mode = LS_MODE_OFF; psx_modes_changed();
    g_ls_replay_active = 0; psx_modes_changed();
    s_ls_shadow_owner = 0;
}

// Only takes note: lsf_finish later discards the armed segment, and ls_shadow_record_end reports
// the flag to its caller.
void ls_note_exception_entry(void) {
    if (s_lsf_active) s_lsf_saw_irq = true;
    if (s_ls_shadow_owner == 1) s_ls_shadow_saw_exception = true;
}

void ls_note_replay_pc(uint32_t pc) { s_ls_cur_pc = pc; }

// Recording logs the real value and passes it through. Replay ignores the given value and returns
// the logged one, so the interpreter sees what the recorded run saw even if memory has changed
// since.
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value) {
    if (g_ls_mode == LS_MODE_RECORD) {
        if (g_ls_suppress_record > 0) return value;
        if (s_ls_trace_n >= LS_TRACE_MAX) {
            // The guest still gets its value; only the trace becomes incomplete, which bars it
            // from being replayed.
            s_ls_overflow = true;
            return value;
        }
        s_ls_trace[s_ls_trace_n++] = {0, uint8_t(size), address, value};
        return value;
    }
    if (g_ls_mode != LS_MODE_REPLAY) return value;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = true;
        // The 0 is only a filler: replay_run sees the flag before its next instruction and stops.
        return 0;
    }
    const LsTraceEntry& e = s_ls_trace[s_ls_trace_idx];
    if (e.kind == 0 && e.size == size && e.addr == address) {
        s_ls_trace_idx += 1;
        return e.value;
    }
    // Also reached when only the size or the kind differs. A read replayed where a write to the
    // same address was recorded gives kind 1 with equal expected and actual addresses.
    mismatch(1, address, address, e.addr);
    return 0;
}

void ls_write_hook(uint32_t address, uint32_t size, uint32_t value) {
    if (g_ls_mode == LS_MODE_RECORD) {
        if (g_ls_suppress_record > 0) return;
        if (s_ls_trace_n >= LS_TRACE_MAX) {
            s_ls_overflow = true;
            return;
        }
        s_ls_trace[s_ls_trace_n++] = {1, uint8_t(size), address, value};
        return;
    }
    if (g_ls_mode != LS_MODE_REPLAY) return;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = true;
        return;
    }
    const LsTraceEntry& e = s_ls_trace[s_ls_trace_idx];
    if (e.kind == 1 && e.size == size && e.addr == address) {
        s_ls_trace_idx += 1;
        // The entry is consumed before its value is compared, so a wrong value at entry 5 leaves
        // the index at 6, while a wrong address there leaves it at 5.
        if (e.value != value) mismatch(3, address, value, e.value);
        return;
    }
    mismatch(2, address, address, e.addr);
}

int ls_suppress_begin(void) { return ++g_ls_suppress_record; }

int ls_suppress_end(void) {
    // Stops at 0, so an end without a begin cannot make a later begin ineffective.
    if (g_ls_suppress_record > 0) g_ls_suppress_record -= 1;
    return g_ls_suppress_record;
}

// Both ends are inclusive, so 100 to 100 checks a single frame. A high end of 0 turns the block
// shadow off.
void ls_set_window(int frame_lo, int frame_hi) {
    s_ls_frame_lo = uint32_t(frame_lo);
    s_ls_frame_hi = uint32_t(frame_hi);
}
void ls_set_record_only(int flag) { s_ls_record_only = flag != 0; }
void ls_func_set_window(int frame_lo, int frame_hi) {
    s_lsf_frame_lo = uint32_t(frame_lo);
    s_lsf_frame_hi = uint32_t(frame_hi);
}
void ls_func_set_record_only(int flag) { s_lsf_record_only = flag != 0; }

// Each leader closes the previous block and opens the next. An armed function shadow comes first
// and takes the trace for itself.
void ls_at_leader(uint32_t block_address, const CPUState* cpu_state_copy) {
    if (!cpu_state_copy) return;
    // The function shadow records from the first leader of an armed compiled call.
    if (s_lsf_active && !s_lsf_recording && trace_ready()) {
        s_lsf_R0 = *cpu_state_copy;
        // Normalised to one segment: 0xA0010000 and 0x00010000 both become 0x80010000.
        s_lsf_entry = (block_address & 0x1FFFFFFFu) | 0x80000000u;
        trace_clear();
        s_lsf_recording = true;
        g_ls_mode = LS_MODE_RECORD; psx_modes_changed();
        return;
    }
    // The block shadow gives way to the function shadow and the record/replay pair, and stays off
    // after its first difference.
    if (s_ls_frame_hi == 0 || s_ls_div.found || s_lsf_active || s_ls_shadow_owner) return;
    const uint32_t frame = frame_now();
    if (frame < s_ls_frame_lo || frame > s_ls_frame_hi) {
        // Leaving the window drops the unfinished recording unchecked. The mode is reset only if
        // the block shadow itself set it.
        if (g_ls_mode == LS_MODE_RECORD && s_ls_prev_valid) {
            g_ls_mode = LS_MODE_OFF;
            psx_modes_changed();
        }
        s_ls_prev_valid = false;
        return;
    }
    if (s_ls_prev_valid && g_ls_mode == LS_MODE_RECORD) block_check_previous(block_address);
    s_ls_prev_valid = false;
    const uint32_t p = block_address & 0x1FFFFFFFu;
    // The difference flag is tested again because the check just above may have set it. Only
    // blocks from physical 0x10000 up to 8 MiB are recorded.
    if (s_ls_div.found || p < 0x10000u || p >= 0x800000u || g_ls_dirty_observe || !trace_ready()) return;
    s_ls_R0 = *cpu_state_copy;
    s_ls_block = p;
    trace_clear();
    s_ls_prev_valid = true;
    g_ls_mode = LS_MODE_RECORD; psx_modes_changed();
}

// The latest entry wins: lsf_finish compares its own address with this one and counts a conflict
// when they differ.
void ls_func_enter(uint32_t address, int /*flag*/) { s_lsf_dispatch_entry = address; }

void ls_func_exit(uint32_t address, CPUState* ctx, int ran) {
    // Whichever of this and a direct lsf_finish comes first ends the segment; the other then finds
    // nothing active.
    if (s_lsf_active) lsf_finish(ctx, address, ran);
}

uint32_t ls_trace_count(void) { return s_ls_trace_n; }
int ls_trace_overflowed(void) { return s_ls_overflow ? 1 : 0; }

int ls_get_diverge_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const Divergence& d = s_ls_div;
    const int k = d.kind >= 0 && d.kind < kBCount ? d.kind : 0;
    int pos = std::snprintf(buffer, size_t(size),
                            "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\","
                            "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
                            "\"reg\":%d,\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%d,\"trace\":[",
                            d.found, kBlockKinds[k], d.frame, d.entry, d.pc, d.addr, d.expected, d.actual, 0,
                            static_cast<unsigned long long>(s_ls_blocks_checked), s_ls_frame_lo, s_ls_frame_hi, d.idx);
    // The header alone filled the buffer, so the text is cut short but still terminated.
    if (pos >= size) return size - 1;
    return append_trace_json(buffer, size, pos, d.trace, d.trace_n);
}

int ls_get_func_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const Divergence& d = s_lsf_div;
    const int k = d.kind >= 0 && d.kind < kFCount ? d.kind : 0;
    int pos = std::snprintf(
        buffer, size_t(size),
        "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%llu,"
        "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
        "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,"
        "\"div_idx\":%d,\"trace\":[",
        d.found, kFuncKinds[k], d.frame, d.entry, d.pc, d.addr, d.expected, d.actual, d.reg,
        static_cast<unsigned long long>(s_lsf_checked), static_cast<unsigned long long>(s_lsf_skip_irq),
        static_cast<unsigned long long>(s_lsf_skip_overflow), static_cast<unsigned long long>(s_lsf_skip_unhandled),
        static_cast<unsigned long long>(s_lsf_skip_conflict), static_cast<unsigned long long>(s_lsf_skip_disabled),
        s_lsf_frame_lo, s_lsf_frame_hi, d.trace_ops, d.replay_ops, d.steps, d.idx);
    if (pos >= size) return size - 1;
    return append_trace_json(buffer, size, pos, d.trace, d.trace_n);
}

}  // extern "C"

namespace {
// A high frame of 0 means no window is set. Once a difference is found, nothing more is armed
// until it is cleared.
inline bool may_arm() { return s_lsf_frame_hi != 0 && !s_lsf_div.found; }
}  // namespace

bool lsf_may_arm() { return may_arm(); }

// Only prepares the shadow; the trace is not touched until ls_at_leader sees the first leader.
// Every successful arm needs a matching finish, since an active shadow blocks the others.
bool lsf_arm(CPUState* /*ctx*/, uint32_t entry) {
    if (!may_arm()) return false;
    if (g_ls_mode != LS_MODE_OFF || g_ls_replay_active || s_lsf_active || s_ls_shadow_owner) {
        s_lsf_skip_conflict += 1;
        return false;
    }
    if (psx_get_in_exception()) {
        s_lsf_skip_irq += 1;
        return false;
    }
    const uint32_t frame = frame_now();
    if (frame < s_lsf_frame_lo || frame > s_lsf_frame_hi) {
        s_lsf_skip_disabled += 1;
        return false;
    }
    const uint32_t p = entry & 0x1FFFFFFFu;
    // Entries in the low 64 KiB or from 8 MiB up are turned away without being counted.
    if (p <= 0xFFFFu || p >= 0x800000u) return false;
    s_lsf_active = true;
    s_lsf_recording = false;
    s_lsf_saw_irq = false;
    s_lsf_dispatch_entry = entry;
    s_lsf_frame = frame;
    return true;
}

void lsf_finish(CPUState* ctx, uint32_t entry, int ran) {
    if (!s_lsf_active) return;
    const bool recorded = s_lsf_recording;
    // The mode is the function shadow's to reset only if its recording really began.
    if (recorded) {
        g_ls_mode = LS_MODE_OFF;
        psx_modes_changed();
    }
    s_lsf_active = false;
    s_lsf_recording = false;
    // Each finished segment adds to exactly one counter, the first that applies. An interrupt
    // rules out the comparison because its handler's accesses may be mixed into the trace.
    if (entry != s_lsf_dispatch_entry) s_lsf_skip_conflict += 1;
    else if (!recorded || !ran) s_lsf_skip_unhandled += 1;
    else if (s_lsf_saw_irq) s_lsf_skip_irq += 1;
    else if (s_ls_overflow) s_lsf_skip_overflow += 1;
    else if (s_lsf_record_only) s_lsf_checked += 1;
    else lsf_replay_and_compare(ctx, s_lsf_frame, s_lsf_entry);
}
