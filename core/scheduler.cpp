// The run loop and its non-local escapes; the bail ledger and the return-address tripwire.
#include "core/scheduler.h"

#include <cstdio>

#include "core/timing/clock.h"
#include "core/generated/code_modes_live.h"
#include "core/generated/dispatch.h"
#include "core/guest_threads.h"
#include "core/irq/interrupts.h"
#include "core/traps.h"
#include "core/hooks/debug_hooks.h"
#include "core/hooks/frame_hooks.h"
#include "core/hooks/mod_hooks.h"
#include "core/hooks/netplay_hooks.h"
#include "core/hooks/code_store_hooks.h"

extern "C" {

// Runs the guest from a single setjmp frame. An escape fills g_sched_escape and then jumps there;
// the state left by the abandoned host frames is repaired, and the loop picks the next start PC
// from that record or from the current TCB. When a dispatch returns normally, the loop tries a
// pending return thread, then a PC recovered by netplay, and otherwise ends the run. The rest
// gathers diagnostics: a ring of thread switches, a hashed ledger of bails, and latches that keep
// the first bail and the first tripwire hit.
jmp_buf g_scheduler_jmpbuf;
PsxSchedEscape g_sched_escape = {0, 0, 0};
uint8_t g_in_scheduler_run = 0;
uint32_t g_sched_return_tcb = 0;
uint8_t g_sched_top_level_resume = 0;
uint8_t g_sched_restore_edge_check = 0;
uint8_t g_return_to_lobby_req = 0;
uint64_t g_sched_escape_seq = 0;
uint32_t g_sched_escape_ring[256][9];

uint32_t g_bail_first_site_ra = 0, g_bail_first_wild_pc = 0, g_bail_first_site_sp = 0, g_bail_first_guest_sp = 0,
         g_bail_first_frame = 0, g_bail_first_in_exc = 0;
uint32_t g_ra_tw_latched = 0, g_ra_tw_site = 0, g_ra_tw_pc = 0, g_ra_tw_prev_ra = 0, g_ra_tw_frame = 0,
         g_ra_tw_in_exc = 0, g_ra_tw_sp = 0;

}  // extern "C"

namespace {

// One (site_ra, wild_pc) pair. The stack pointers and frame come from its first bail; later ones
// raise only count. A used slot is never freed, which is why a probe can stop at the first empty
// one.
struct BailSlot {
    uint32_t site_ra;
    uint32_t wild_pc;
    uint32_t site_sp;
    uint32_t guest_sp;
    uint64_t count;
    uint32_t first_frame;
    uint8_t used;
};
static_assert(sizeof(BailSlot) == 32);

// Must stay a power of two, because slots are picked by masking with kLedgerSlots - 1.
constexpr uint32_t kLedgerSlots = 1024;
constexpr uint32_t kLedgerProbes = 16;
BailSlot s_bail_ledger[kLedgerSlots];
uint32_t s_bail_unique = 0;
bool s_bail_latched = false;

CPUState* s_run_cpu = nullptr;

[[noreturn]] void halt_with(const char* text) {
    psx_write_crash_report(text);
    psx_fatal_halt(text);
}

// Everything the abandoned host frames left behind, in this order.
void repair_after_escape() {
    psx_snapshot_host_call_reset();
    const ModFunctionEntryContext zero_ctx{};
    mod_runtime_function_entry_context_restore(&zero_ctx);
    overlay_loader_shadow_scheduler_escape_fixup();
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    // The clock skips rereading its switches while the mode generation stands, so a write to one
    // of them has to be followed by the change call. Left set, this flag would keep the clock from
    // ever servicing the devices.
    psx_in_device_service = 0; psx_modes_live_changed();
    g_call_unit_depth = 0;
    // Cycles still pending in the accumulator or the batch are dropped, not added to the count.
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr; psx_modes_live_changed();
    // A depth left above zero would make later charges pile up in the batch, waiting for a
    // block-end flush whose frame is gone.
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
}

}  // namespace

extern "C" {

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_SENTINEL; }

void psx_sched_escape_ring_append(CPUState* cpu, uint32_t tcb_left, uint32_t tcb_entered) {
    // The sequence number keeps growing while the row wraps: entry 300 lands in row 44, over entry
    // 44.
    uint32_t* r = g_sched_escape_ring[g_sched_escape_seq & 255];
    r[0] = static_cast<uint32_t>(g_sched_escape_seq);
    r[1] = static_cast<uint32_t>(s_frame_count);
    r[2] = 1;
    r[3] = tcb_left;
    r[4] = tcb_entered;
    r[5] = 0;
    r[6] = cpu ? cpu->pc : 0;
    r[7] = cpu ? cpu->gpr[PSX_REG_RA] : 0;
    r[8] = cpu ? cpu->gpr[PSX_REG_SP] : 0;
    g_sched_escape_seq += 1;
}

void psx_scheduler_run(CPUState* cpu) {
    s_run_cpu = cpu;
    g_in_scheduler_run = 1;
    // Cleared before the loop, or the FINISHED left by an earlier run would end this one at once.
    g_sched_escape.kind = PSX_ESCAPE_NONE;
    if (setjmp(g_scheduler_jmpbuf) != 0) repair_after_escape();

    for (;;) {
        // Only volatile-free state read here: everything lives in globals or the record.
        const uint32_t kind = g_sched_escape.kind;
        uint32_t start;
        if (kind == PSX_ESCAPE_FINISHED || kind == PSX_ESCAPE_LOBBY) {
            // From here the setjmp frame is about to die; with the flag down, a lobby request only
            // records itself and does not jump.
            g_in_scheduler_run = 0;
            return;
        }
        if (kind == PSX_ESCAPE_FATAL) {
            g_in_scheduler_run = 0;
            halt_with("scheduler: structured FATAL escape");
        }
        if (kind == PSX_ESCAPE_RESUME_AT && g_sched_escape.resume_pc != 0) {
            start = g_sched_escape.resume_pc;
            cpu->pc = start;
            g_sched_escape.kind = PSX_ESCAPE_NONE;
            psx_irq_arm_compiled_resume_pc(start);
            // One-shot, raised by psx_scheduler_resume_at. The null-PC recovery below also resumes
            // by address but does not raise it.
            if (g_sched_restore_edge_check == 1) {
                g_sched_restore_edge_check = 0;
                psx_check_interrupts_dispatch_entry(cpu, start);
            }
        } else {
            // Reached on the first pass, after a thread switch, and for RESUME_AT with a zero PC.
            // Without a valid TCB the guest starts at the PC already in cpu.
            const uint32_t tcb = psx_sched_current_tcb(cpu);
            if (tcb && psx_tcb_is_valid(cpu, tcb)) {
                start = psx_restore_context_from_tcb(cpu, tcb);
                if (!psx_is_dispatchable(start)) {
                    char msg[128];
                    std::snprintf(msg, sizeof(msg), "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X",
                                  tcb, start);
                    halt_with(msg);
                }
            } else {
                start = cpu->pc;
            }
            cpu->pc = start;
            g_sched_escape.kind = PSX_ESCAPE_NONE;
        }

        psx_dispatch(cpu, start);

        const uint32_t ret = g_sched_return_tcb;
        const uint32_t cur = psx_sched_current_tcb(cpu);
        if (ret && psx_tcb_is_valid(cpu, ret) && ret != cur) {
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(cpu, ret);
            g_sched_escape.kind = PSX_ESCAPE_THREAD_SWITCH;
            g_sched_escape.target_tcb = ret;
            psx_sched_escape_ring_append(cpu, psx_sched_current_tcb(cpu), ret);
            continue;
        }
        uint32_t recover_pc = 0;
        if (psx_netplay_rb_recover_null_pc(cpu, &recover_pc) && recover_pc != 0) {
            g_sched_escape.kind = PSX_ESCAPE_RESUME_AT;
            g_sched_escape.resume_pc = recover_pc;
            continue;
        }
        g_sched_escape.kind = PSX_ESCAPE_FINISHED;
        g_in_scheduler_run = 0;
        return;
    }
}

// Needs a live psx_scheduler_run below it on the host stack, as it never returns to its caller.
// The record is filled before the jump because the loop reads its reason from there.
void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) {
        char msg[96];
        std::snprintf(msg, sizeof(msg), "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        halt_with(msg);
    }
    g_sched_escape.resume_pc = pc;
    g_sched_escape.kind = PSX_ESCAPE_RESUME_AT;
    g_sched_escape.target_tcb = 0;
    g_sched_top_level_resume = 1;
    g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    longjmp(g_scheduler_jmpbuf, 1);
}

int psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

void psx_request_return_to_lobby(void) {
    // Set even outside a run, so the caller can still poll it; it stays up until
    // psx_clear_return_to_lobby.
    g_return_to_lobby_req = 1;
    if (!g_in_scheduler_run) return;
    g_sched_escape.resume_pc = 0;
    g_sched_escape.kind = PSX_ESCAPE_LOBBY;
    g_sched_escape.target_tcb = 0;
    longjmp(g_scheduler_jmpbuf, 1);
}

int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    if (!s_bail_latched) {
        s_bail_latched = true;
        g_bail_first_site_ra = site_ra;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = frame;
        g_bail_first_in_exc = static_cast<uint32_t>(psx_get_in_exception());
    }
    // For site_ra 2 and wild_pc 1 this is 866 ^ 567 = 341, so slots 341 to 356 are probed; a start
    // at 1020 wraps round to slot 11.
    const uint32_t h = site_ra * 433u ^ wild_pc * 567u;
    for (uint32_t i = 0; i < kLedgerProbes; ++i) {
        BailSlot& s = s_bail_ledger[(h + i) & (kLedgerSlots - 1)];
        if (s.used && s.site_ra == site_ra && s.wild_pc == wild_pc) {
            s.count += 1;
            return;
        }
        if (!s.used) {
            s = BailSlot{site_ra, wild_pc, site_sp, guest_sp, 1, frame, 1};
            s_bail_unique += 1;
            return;
        }
    }
    // All probed slots belong to other pairs: the bail is counted on the home slot, so that total
    // can include foreign bails, and the unique count stays as it was.
    s_bail_ledger[h & (kLedgerSlots - 1)].count += 1;
}

// Scans the whole table; on equal counts the lower slot wins. An empty ledger yields zeros, and
// null outputs are skipped.
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique) {
    const BailSlot* best = nullptr;
    for (const BailSlot& s : s_bail_ledger)
        if (s.used && (!best || s.count > best->count)) best = &s;
    if (site_ra) *site_ra = best ? best->site_ra : 0;
    if (wild_pc) *wild_pc = best ? best->wild_pc : 0;
    if (site_sp) *site_sp = best ? best->site_sp : 0;
    if (guest_sp) *guest_sp = best ? best->guest_sp : 0;
    if (count) *count = best ? best->count : 0;
    if (unique) *unique = s_bail_unique;
}

void psx_ra_tripwire(CPUState* cpu, uint32_t prev_ra, uint32_t pc, uint32_t site) {
    // Fires only on the change of the return address to 1 from another value, and just once, so
    // later hits cannot overwrite the first.
    if (g_ra_tw_latched || prev_ra == 1 || cpu->gpr[PSX_REG_RA] != 1) return;
    g_ra_tw_latched = 1;
    g_ra_tw_site = site;
    g_ra_tw_pc = pc;
    g_ra_tw_prev_ra = prev_ra;
    g_ra_tw_frame = static_cast<uint32_t>(s_frame_count);
    g_ra_tw_in_exc = static_cast<uint32_t>(psx_get_in_exception());
    g_ra_tw_sp = cpu->gpr[PSX_REG_SP];
}

}  // extern "C"
