// Interrupt controller (I_STAT, I_MASK, CAUSE bit 10) and the interrupt check point at which a
// pending interrupt becomes a guest exception.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/cpu_state.h"

extern "C" {

// Interrupt sources: the bits of I_STAT and I_MASK.
enum : uint32_t {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_TIMER1 = 5,
    PSX_IRQ_TIMER2 = 6,
    PSX_IRQ_SIO = 7,
    PSX_IRQ_SPU = 9,
};
constexpr uint32_t PSX_IRQ_SOURCE_BITS = 0x7FF;
constexpr uint32_t PSX_CAUSE_IP2 = 0x400;
constexpr uint32_t PSX_EXCEPTION_SENTINEL = 0x80000048u;

// The two registers. The I/O decode writes them (acknowledge of I_STAT, masked writes of I_MASK)
// and then calls psx_irq_refresh_cause_ip2.
extern uint32_t i_stat;
extern uint32_t i_mask;

void psx_irq_raise(uint32_t source, uint32_t tag);
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t* cause);
// Register access for the I/O decode: a write to I_STAT keeps the bits written as 1 (acknowledge by
// writing 0); a write to I_MASK keeps bits 0-10.
uint32_t interrupts_read_stat(void);
uint32_t interrupts_read_mask(void);
void interrupts_write_stat(uint32_t value);
void interrupts_write_mask(uint32_t value);

// The check point, called at every block end with the address where execution continues.
void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc);
void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);

// What the inline check below reads and counts; written only by this module otherwise.
extern uint8_t g_psx_irq_defer_switch_pending;  // a guest thread switch waits for a check
extern uint32_t g_psx_irq_fast_maintenance;     // fast exits; every PSX_IRQ_POLLER_PERIOD-th runs the pollers
extern uint64_t g_psx_irq_inline_fast_none;     // fast-none exits taken inline (added to the diagnostics)
extern CPUState* g_psx_irq_last_cpu;
extern int32_t g_idle_skip_enabled;  // idle skip: -1 undecided, 0 off, 1 on (core/idle/idle_skip.h)
extern int32_t g_ls_suppress_record;
constexpr uint32_t PSX_IRQ_POLLER_PERIOD = 16384;
int psx_netplay_active(void);
int psx_interrupt_delivery_needed(CPUState* cpu);
uint32_t cycles_to_next_event(void);

// Escapes out of a running handler.
extern jmp_buf exception_jmpbuf;
extern uint8_t in_exception;
extern int32_t exception_nest_depth;
extern void* g_exception_owner_fiber;
extern int32_t g_pending_exception_longjmp;
extern int32_t g_rfe_escape_pending;
extern int32_t g_exc_escape_reason;
extern uint32_t g_exception_real_epc;
extern uint64_t g_exc_setjmp_epoch;
extern uint32_t dispatch_count;
[[noreturn]] void psx_exception_longjmp(void);
void psx_restore_state_escape(void);
void psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState* cpu);

int psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);
// The last check point as a check with nothing pending under the idle skip leaves it (block ends
// that generated code counted in line, handed over: core/idle/idle_skip.h).
void psx_irq_note_check_point(uint32_t pc, uint64_t cycle);

int psx_get_in_exception(void);
uint64_t psx_exception_setjmp_epoch(void);
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);

// Host calls into guest code (mods calling guest functions).
void psx_snapshot_host_call_begin(void);
int psx_snapshot_host_call_end(void);
int psx_snapshot_host_call_depth(void);
void psx_snapshot_host_call_restore(int depth);
void psx_snapshot_host_call_reset(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);

void interrupts_init(void);
void interrupts_resync_after_restore(void);
void interrupts_reset_dispatch_count(void);   // the VBlank service restarts the per-frame count

void psx_get_freeze_diag(uint64_t* total_checks, uint32_t* dispatches, uint32_t* in_exc,
                         uint64_t* cooldown_left, uint64_t* entries, uint64_t* reentry_blocks);
void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* total, uint64_t* eval, uint64_t* delivered);
uint64_t interrupts_cosim_hash(uint64_t hash);
void interrupts_cosim_dump(uint32_t* cycles_since_vblank, uint32_t* in_exc);
void interrupts_log_last_vblank_irqctx(const char* tag);
int defer_switch_enabled(void);

// One interrupt delivery and its exit, the last 4,096 of them (the ring exists from the first).
constexpr uint32_t PSX_IRQCTX_RING_SIZE = 4096;
struct IrqCtxRecord {
    uint64_t seq;
    uint64_t cycle_entry;
    uint32_t frame;
    uint32_t istat;
    uint32_t imask;
    uint32_t sr;
    uint32_t watched_word;
    uint8_t cdrom_dma_active;
    uint8_t vblank_pending;
    int32_t dma_depth;
    uint32_t candidate;
    uint32_t epc;
    uint32_t exit_pc;
    int32_t exit_reason;
    uint8_t restore_decision;
    uint8_t restored;
    uint32_t v0_exit, v0_saved, v1_exit, v1_saved, ra_exit, ra_saved;
    uint32_t restores;
    uint32_t sp_entry;
    uint32_t site_kind;
    uint64_t cycle_exit;
};
const IrqCtxRecord* psx_irqctx_ring(uint64_t* total);  // null before the first delivery
// Deliveries and handler cycles per source: interrupt lines 0 to 10, software exceptions at 11.
extern uint64_t g_exc_src_deliveries[12];
extern uint64_t g_exc_src_cycles[12];
extern uint64_t g_exc_cycles_total, g_exc_exits_total;
extern uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;

extern uint64_t g_irq_deliver_count;
extern uint64_t g_vblank_deliver_count;
extern uint64_t g_cdrom_deliver_count;

}  // extern "C"

// Whether a check at a block end finds nothing to do: nothing pending, no software interrupt, no
// handler running, no deferred switch, no idle skip, and this exit is not the one that runs the
// periodic pollers. The out-of-line check's own fast-none exit counts such a check the same way.
__attribute__((always_inline)) inline bool psx_irq_quiet(const CPUState* cpu) {
    return !in_exception && !g_psx_irq_defer_switch_pending && (i_stat & i_mask) == 0 &&
           (cpu->cop0[PSX_COP0_SR] & cpu->cop0[PSX_COP0_CAUSE] & 0x300u) == 0 && g_idle_skip_enabled == 0 &&
           !psx_netplay_active();
}

// psx_irq_quiet's tests but the idle skip's: a check would find nothing to do but, where the skip is
// on, the idle detector's note.
__attribute__((always_inline)) inline bool psx_irq_quiet_but_idle(const CPUState* cpu) {
    return !in_exception && !g_psx_irq_defer_switch_pending && (i_stat & i_mask) == 0 &&
           (cpu->cop0[PSX_COP0_SR] & cpu->cop0[PSX_COP0_CAUSE] & 0x300u) == 0 && !psx_netplay_active();
}

__attribute__((always_inline)) inline bool psx_irq_poller_due() {
    return (g_psx_irq_fast_maintenance + 1) % PSX_IRQ_POLLER_PERIOD == 0;
}

__attribute__((always_inline)) inline bool psx_irq_fast_none_ok(const CPUState* cpu) {
    return psx_irq_quiet(cpu) && !psx_irq_poller_due();
}

__attribute__((always_inline)) inline void psx_irq_count_fast_none() {
    g_psx_irq_fast_maintenance += 1;
    g_psx_irq_inline_fast_none += 1;
    if (g_ls_suppress_record > 0) g_ls_suppress_record -= 1;
}

// The check's head while time runs: the batch applied, and the fast-none exit when it finds nothing
// (true: the check is done).
__attribute__((always_inline)) inline bool psx_check_interrupts_fast_none_inline(CPUState* cpu) {
    g_psx_irq_last_cpu = cpu;
    psx_cyc_batch_flush_inline();
    if (!psx_irq_fast_none_ok(cpu)) return false;
    psx_irq_count_fast_none();
    return true;
}

// The block-end check as generated code calls it. Nearly every check finds nothing pending, no
// software interrupt, no handler running and no deferred switch; that case only counts and
// returns, exactly as the out-of-line check's own fast-none exit does, without the two calls.
// Every other case (including the one that runs the periodic pollers) takes the full check.
__attribute__((always_inline)) inline void psx_check_interrupts_inline(CPUState* cpu, uint32_t resume_pc) {
    if (!g_psx_guest_time_frozen && psx_check_interrupts_fast_none_inline(cpu)) return;
    psx_check_interrupts_at(cpu, resume_pc);
}

// A whole block end of generated code: charge the n cycles the body still holds, flush the batch
// and check interrupts at `resume_pc`; psx_block_end_slow does exactly that as
// psx_cyc_charge_inline(n) (when n > 0), psx_cyc_batch_flush_inline(), psx_check_interrupts_inline.
// Inline here is the case where all three take their common paths: the body's mode word says charges
// only batch and time runs (core/generated/code_modes.h), and batch plus n reach the count without overflow and
// short of the next service point, and the check finds nothing (the word's quiet bit, and this is not
// the poller's turn); then nothing but the count, the batch and the check's counters change, and the
// mode word stays as it was. Returns the mode word as it stands afterwards.
extern "C" void psx_block_end_slow(CPUState* cpu, uint32_t n, uint32_t resume_pc);
// psx_block_end_slow, then the mode word; and the check alone (psx_check_interrupts_at) then the
// mode word: the rare ends of psx_block_end_inline as one call each.
extern "C" uint32_t psx_block_end_slow_modes(CPUState* cpu, uint32_t n, uint32_t resume_pc);
extern "C" uint32_t psx_block_end_check_modes(CPUState* cpu, uint32_t resume_pc);
// psx_check_interrupts_at where its earlier steps find nothing (time runs, the batch is applied,
// netplay off, outside a handler, nothing pending, no software interrupt, no deferred switch) and the
// idle skip is on: the detector's note and what follows it, without the tests before. Returns 1 when
// the note was taken and nothing followed it but the check's fast exit.
extern "C" int psx_check_interrupts_idle_at(CPUState* cpu, uint32_t resume_pc);
// psx_check_interrupts_idle_at in two parts, for a caller that keeps its state in locals: the first
// takes the check's head and the detector's note, a skip it finds held back (nothing else changed of
// the clock, the devices or the CPU record), and answers 1 where that was the whole check (no skip,
// the fast-none exit). On 0 the caller writes its state back and calls psx_check_interrupts_idle_rest,
// which applies the held skip and takes the check's loop on from there; nothing else may come
// between them but the caller's own bookkeeping.
extern "C" int psx_check_interrupts_idle_first(CPUState* cpu, uint32_t resume_pc);
extern "C" void psx_check_interrupts_idle_rest(CPUState* cpu, uint32_t resume_pc);
// What psx_check_interrupts_idle_at leaves behind where the detector's note took a common pass
// (psx_idle_note_common, at the check's cycle `cycle`) and the fast-none exit followed: the check's
// counters, its last check point and CPU.
extern "C" void psx_irq_count_idle_check(CPUState* cpu, uint32_t resume_pc, uint64_t cycle);
// The same, answering `note`: the idle detector's counted note ends in it.
extern "C" int psx_irq_count_idle_note(CPUState* cpu, uint32_t resume_pc, uint64_t cycle, int note);
// psx_check_interrupts_at where time runs, the batch is applied, netplay is off and a handler runs
// with interrupts off (SR's IEc clear): the idle detector's note (when the skip is on) and the exit.
extern "C" void psx_check_interrupts_handler_at(CPUState* cpu, uint32_t resume_pc);

// psx_check_interrupts_inline where the check would find nothing before the idle detector's note
// (quiet but for the idle skip, the batch applied, no body's accumulator open): the note taken at once
// through psx_check_interrupts_idle_at, as a generated block end takes it, without the full check's
// tests in front of it. Everything else as psx_check_interrupts_inline.
__attribute__((always_inline)) inline void psx_check_interrupts_noted_inline(CPUState* cpu, uint32_t resume_pc) {
    if (!g_psx_guest_time_frozen) {
        if (psx_check_interrupts_fast_none_inline(cpu)) return;
        if (g_idle_skip_enabled != 0 && g_psx_cyc_batch == 0 && !g_psx_cyc_local_acc && psx_irq_quiet_but_idle(cpu)) {
            psx_check_interrupts_idle_at(cpu, resume_pc);
            return;
        }
    }
    psx_check_interrupts_at(cpu, resume_pc);
}

__attribute__((always_inline)) inline uint32_t psx_block_end_inline(CPUState* cpu, uint32_t n, uint32_t resume_pc,
                                                                    uint32_t modes) {
    const uint32_t b = g_psx_cyc_batch, s = b + n;
    if (__builtin_expect((modes & PSX_MODE_END) && s >= b, 1)) {
        if (s != 0) {
            const uint64_t c = psx_cycle_count + s;
            if (__builtin_expect(c >= psx_next_service_cycle, 0)) return psx_block_end_slow_modes(cpu, n, resume_pc);
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
            psx_cycle_count = c;
        }
        g_psx_irq_last_cpu = cpu;
        if (__builtin_expect((modes & PSX_MODE_QUIET) && !psx_irq_poller_due(), 1)) {
            psx_irq_count_fast_none();
            return modes;
        }
        return psx_block_end_check_modes(cpu, resume_pc);
    }
    return psx_block_end_slow_modes(cpu, n, resume_pc);
}
