// Interrupt controller and exception delivery.
#include "core/irq/interrupts.h"
#include "core/generated/code_modes.h"
#include "core/generated/code_modes_live.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/clock.h"
#include "core/device_service.h"
#include "core/generated/dispatch.h"
#include "core/guest_threads.h"
#include "core/idle/idle_skip.h"
#include "core/bus/memory.h"
#include "core/timing/video_timing.h"
#include "core/traps.h"
#include "core/hooks/debug_hooks.h"
#include "core/hooks/frame_hooks.h"
#include "core/hooks/mod_hooks.h"
#include "core/hooks/netplay_hooks.h"
#include "core/hooks/code_store_hooks.h"
#include "core/hooks/savestate_hooks.h"
#include "core/scheduler.h"

extern "C" {

uint32_t i_stat = 0;
uint32_t i_mask = 0;
static uint32_t* s_cause_ptr = nullptr;

jmp_buf exception_jmpbuf;
uint8_t in_exception = 0;
int32_t exception_nest_depth = 0;
uint64_t exception_entries_total = 0;
uint64_t exception_reentry_blocks = 0;
uint64_t post_exception_cooldown_until = 0;
void* g_exception_owner_fiber = nullptr;
int32_t g_pending_exception_longjmp = 0;
int32_t g_rfe_escape_pending = 0;
int32_t g_exc_escape_reason = 0;
uint32_t g_exception_real_epc = 0;
uint64_t g_exc_setjmp_epoch = 0;
uint32_t dispatch_count = 0;

uint64_t g_irq_deliver_count = 0;
uint64_t g_vblank_deliver_count = 0;
uint64_t g_cdrom_deliver_count = 0;
uint64_t g_exc_cycles_total = 0;
uint64_t g_exc_exits_total = 0;
uint64_t g_exc_src_deliveries[12];
uint64_t g_exc_src_cycles[12];
uint64_t g_nestgate_depth = 0, g_nestgate_rfepend = 0, g_nestgate_escreason = 0, g_nestgate_iec = 0;
uint64_t g_exc_stale_bail_anomalies = 0;

// The GPU's deferred present, when the GPU is linked in.
void gpu_vblank_flush_present(void) __attribute__((weak));
void gpu_vblank_clear_deferred_present(void) __attribute__((weak));
// The DMA controller's execution state, when it is linked in.
extern int32_t g_dma_exec_depth __attribute__((weak));
extern int32_t g_dma_cur_ch __attribute__((weak));

// State read by the inline check in the header.
uint8_t g_psx_irq_defer_switch_pending = 0;
uint32_t g_psx_irq_fast_maintenance = 0;
uint64_t g_psx_irq_inline_fast_none = 0;
CPUState* g_psx_irq_last_cpu = nullptr;  // the record of the last check, for escapes that carry none

}  // extern "C"

namespace {

constexpr uint32_t kSrIEc = 0x1;
constexpr uint32_t kSrIM2 = 0x400;
constexpr uint32_t kSwIrqBits = 0x300;
constexpr uint64_t kPollerPeriod = PSX_IRQ_POLLER_PERIOD;
constexpr uint64_t kCooldownUnacked = 8192;
constexpr uint64_t kCooldownAcked = 128;
constexpr uint32_t kIrqCtxRingSize = PSX_IRQCTX_RING_SIZE;
constexpr uint32_t kWatchedWordAddr = 0x80079D44u;
constexpr uint32_t kDefaultRamSize = 0x200000;

// Resume bookkeeping.
uint32_t s_compiled_interrupt_resume_pc = 0;
uint32_t s_last_interrupt_check_pc = 0;
uint64_t s_last_interrupt_check_cycle = ~0ull;
uint64_t total_checks = 0;

// Deferred guest thread switch.
uint32_t s_defer_switch_from = 0;
uint32_t s_defer_switch_target = 0;

int s_snapshot_host_call_depth = 0;

// Diagnostics.
uint64_t s_irq_path_entry = 0, s_irq_path_fast_sr = 0, s_irq_path_fast_none = 0, s_irq_path_eval = 0;
uint64_t s_need_defer = 0, s_need_irq = 0, s_skip_none = 0, s_skip_sr = 0, s_skip_cooldown = 0,
         s_skip_nested = 0;
int s_last_outcome = -1;
uint32_t s_last_service_istat = 0;


IrqCtxRecord* s_irqctx_ring = nullptr;  // allocated at the first delivery
uint64_t g_irqctx_seq = 0;

int env_int_once(const char* name, int fallback, bool empty_is_fallback) {
    const char* v = std::getenv(name);
    if (!v || (empty_is_fallback && !*v)) return fallback;
    char* end = nullptr;
    long x = std::strtol(v, &end, 10);
    if (end == v || *end) {
        std::fprintf(stderr, "quenvar: %s=%s is not a number; ignored\n", name, v);
        return fallback;
    }
    return static_cast<int>(x);
}

int resume_latch_switch() {
    static int v = env_int_once("PSX_EXC_CLEAR_RESUME_LATCH", 1, true);
    return v;
}

int same_thread_restore_mode() {
    static int v = [] {
        int m = env_int_once("PSX_SAME_THREAD_RESTORE", -1, true);
        return (m < -1 || m > 3) ? -1 : m;
    }();
    if (v != -1) return v;
    return (psx_netplay_active() || psx_selfcheck_enabled()) ? 3 : 1;
}

inline uint32_t& sr_of(CPUState* cpu) { return cpu->cop0[PSX_COP0_SR]; }
inline uint32_t pending() { return i_stat & i_mask; }
inline uint64_t now() { return psx_get_cycle_count(); }
inline uint32_t ram_size() { return g_psx_ram_size ? g_psx_ram_size : kDefaultRamSize; }

void run_pollers(CPUState* cpu, uint32_t pc, bool with_debug_server) {
    savestate_poll(cpu, pc);
    psx_netplay_poll_snap(cpu, pc);
    psx_selfcheck_poll(cpu, pc);
    psx_rewind_poll(cpu, pc);
    if (with_debug_server) debug_server_poll();
    // A poll may switch recorders, replays, watches or netplay: the mode word's rare inputs.
    psx_modes_changed();
}

bool epc_candidate_valid(uint32_t pc) {
    if (pc == 0 || (pc & 3)) return false;
    uint32_t phys = pc & 0x1FFFFFFF;
    if (phys < ram_size()) return true;
    return phys >= 0x1FC00000 && phys <= 0x1FC7FFFF && psx_is_dispatchable(pc);
}

uint32_t current_tcb(CPUState* cpu) { return psx_sched_current_tcb(cpu); }

struct CheckExit {
    bool allow_flush = false;
};

void check_exit(const CheckExit& ex) {
    if (ex.allow_flush && !g_psx_irq_defer_switch_pending && gpu_vblank_flush_present) gpu_vblank_flush_present();
    if (g_ls_suppress_record > 0) g_ls_suppress_record -= 1;
}

void note_outcome(int outcome) {
    if (outcome != s_last_outcome) event_ring_record(2, static_cast<uint32_t>(outcome));
    s_last_outcome = outcome;
}

[[noreturn]] void escape_to_scheduler_switch(uint32_t target) {
    g_sched_escape.kind = PSX_ESCAPE_THREAD_SWITCH;
    g_sched_escape.target_tcb = target;
    g_sched_escape.resume_pc = 0;
    longjmp(g_scheduler_jmpbuf, 1);
}

// Returns true when the deferred switch left the check (it does not return then) or must exit.
bool try_deferred_switch(CPUState* cpu) {
    if (!psx_hle_scheduler_enabled()) return false;
    uint32_t cur = psx_sched_current_tcb(cpu);
    if (s_defer_switch_from == 0 || s_defer_switch_target == 0 || cur != s_defer_switch_from) {
        g_psx_irq_defer_switch_pending = 0; psx_modes_changed();
        debug_server_log_thread_event(33, cpu, s_defer_switch_from, s_defer_switch_target, s_last_interrupt_check_pc);
        return false;
    }
    uint32_t pc = s_last_interrupt_check_pc;
    if (g_cosim_dirty_pump_site == 0 && pc && !(pc & 3) && psx_is_dispatchable(pc)) {
        if (overlay_loader_shadow_native_thread_switch_bail()) return true;
        uint32_t from = s_defer_switch_from, target = s_defer_switch_target;
        g_psx_irq_defer_switch_pending = 0; psx_modes_changed();
        s_defer_switch_from = s_defer_switch_target = 0;
        psx_sched_save_context(cpu, from, pc);
        psx_sched_set_current_tcb(cpu, target);
        debug_server_log_thread_event(32, cpu, from, target, pc);
        g_dirty_interp_active = 0;
        s_compiled_interrupt_resume_pc = 0;
        escape_to_scheduler_switch(target);
    }
    return false;
}

void deliver(CPUState* cpu, uint32_t sw, const CheckExit& ex);

// The evaluation and decision (steps 7 and 8); delivers or exits.
void evaluate(CPUState* cpu, uint32_t sw, const CheckExit& ex) {
    s_irq_path_eval += 1;
    const uint32_t sr = sr_of(cpu);
    if (pending() == 0 && sw == 0) {
        check_exit(ex);
        return;
    }
    if (in_exception) {
        bool blocked = true;
        if (exception_nest_depth >= 2) g_nestgate_depth += 1;
        else if (g_rfe_escape_pending) g_nestgate_rfepend += 1;
        else if (g_exc_escape_reason) g_nestgate_escreason += 1;
        else if (!(sr & kSrIEc)) g_nestgate_iec += 1;
        else blocked = false;
        if (blocked) {
            exception_reentry_blocks += 1;
            note_outcome(1);
            check_exit(ex);
            return;
        }
    }
    if (post_exception_cooldown_until) {
        if (now() < post_exception_cooldown_until) {
            note_outcome(2);
            check_exit(ex);
            return;
        }
        post_exception_cooldown_until = 0;
    }
    if (!(sr & kSrIEc)) {
        note_outcome(3);
        check_exit(ex);
        return;
    }
    if ((pending() != 0 && (sr & kSrIM2)) || sw != 0) {
        deliver(cpu, sw, ex);
        return;
    }
    note_outcome(4);
    check_exit(ex);
}

void deliver(CPUState* cpu, uint32_t /*sw*/, const CheckExit& ex) {
    // 1. The resume address and the counters.
    const uint32_t resume = g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc;
    event_ring_record(1, resume);
    g_irq_deliver_count += 1;
    const uint32_t pend_entry = pending();
    if (pend_entry & 1) g_vblank_deliver_count += 1;
    if (pend_entry & 4) g_cdrom_deliver_count += 1;

    // 2. Context record.
    if (!s_irqctx_ring) s_irqctx_ring = static_cast<IrqCtxRecord*>(std::calloc(kIrqCtxRingSize, sizeof(IrqCtxRecord)));
    IrqCtxRecord scratch{};
    IrqCtxRecord* rec = s_irqctx_ring ? &s_irqctx_ring[g_irqctx_seq % kIrqCtxRingSize] : &scratch;
    std::memset(rec, 0, sizeof(*rec));
    rec->seq = g_irqctx_seq;
    const uint64_t cycle_entry = now();
    rec->cycle_entry = cycle_entry;
    rec->frame = static_cast<uint32_t>(s_frame_count);
    rec->istat = i_stat;
    rec->imask = i_mask;
    rec->sr = sr_of(cpu);
    rec->watched_word = cpu->read_word ? cpu->read_word(kWatchedWordAddr) : 0;
    rec->vblank_pending = (pend_entry & 1) ? 1 : 0;
    rec->dma_depth = &g_dma_exec_depth ? g_dma_exec_depth : 0;
    rec->cdrom_dma_active = (&g_dma_exec_depth && &g_dma_cur_ch && g_dma_exec_depth > 0 && g_dma_cur_ch == 3) ? 1 : 0;
    rec->sp_entry = cpu->gpr[PSX_REG_SP];
    rec->site_kind = g_cosim_dirty_pump_site;
    g_irqctx_seq += 1;
    ls_note_exception_entry();

    // 3. Enter the handler state.
    const uint8_t old_in_exception = in_exception;
    exception_nest_depth += 1;
    in_exception = 1; psx_modes_changed();
    exception_entries_total += 1;
    const uint32_t entry_istat = i_stat;

    // 4. CAUSE and the SR mode stack.
    cpu->cop0[PSX_COP0_CAUSE] &= ~0x7Cu;
    psx_irq_refresh_cause_ip2();
    const uint32_t sr_before_push = sr_of(cpu);
    sr_of(cpu) = (sr_before_push & ~0x3Fu) | ((sr_before_push & 0xF) << 2);
    g_rfe_escape_pending = 0;

    // 5. EPC.
    uint32_t candidate = resume;
    if (resume == 0 && psx_scheduler_top_level_resume_active()) candidate = cpu->pc;
    rec->candidate = candidate;
    uint32_t epc;
    if (epc_candidate_valid(candidate)) {
        epc = candidate;
        g_exc_escape_reason = 0;
    } else {
        psx_host_write_word(PSX_EXCEPTION_SENTINEL, 0);
        epc = PSX_EXCEPTION_SENTINEL;
        g_exc_escape_reason = 3;
    }
    cpu->cop0[PSX_COP0_EPC] = epc;
    g_exception_real_epc = epc;
    rec->epc = epc;

    // 6. Saved registers and the entry thread.
    uint32_t saved_gpr[32];
    std::memcpy(saved_gpr, cpu->gpr, sizeof(saved_gpr));
    const uint32_t saved_hi = cpu->hi, saved_lo = cpu->lo;
    const uint32_t entry_tcb = current_tcb(cpu);

    // 7. Handler address.
    uint32_t handler = 0xBFC00180u;
    if (!(sr_of(cpu) & PSX_SR_BEV)) {
        uint32_t w0 = cpu->read_word(0x80000080u);
        uint32_t w1 = cpu->read_word(0x80000084u);
        handler = (w0 << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFF)));
        uint32_t reg = (w1 >> 16) & 31;
        if (reg) cpu->gpr[reg] = handler;
    }

    // 8. Save and replace the handler frame state.
    void* const old_owner = g_exception_owner_fiber;
    const int32_t old_pending_jump = g_pending_exception_longjmp;
    g_exception_owner_fiber = psx_fiber_current();
    g_pending_exception_longjmp = 0;
    if (g_psx_call_bail) {
        g_exc_stale_bail_anomalies += 1;
        g_psx_call_bail = 0;
    }
    const int32_t old_interp_active = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    const bool latch = resume_latch_switch() != 0;
    const uint32_t old_safe_resume = g_dirty_safe_resume_pc;
    if (latch) g_dirty_safe_resume_pc = 0;
    const uint32_t old_phase = g_exec_phase;
    g_exec_phase = 3;
    const int32_t old_depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    jmp_buf old_jmpbuf;
    std::memcpy(old_jmpbuf, exception_jmpbuf, sizeof(jmp_buf));
    ModFunctionEntryContext mod_ctx{};
    mod_runtime_function_entry_context_save(&mod_ctx);
    const int host_call_depth = s_snapshot_host_call_depth;
    g_exc_setjmp_epoch += 1;

    // 9. Run the guest handler under its jump frame.
    volatile int resume_mode = 0;
    for (;;) {
        int jv = setjmp(exception_jmpbuf);
        if (jv == 0) {
            psx_dispatch(cpu, resume_mode == 0 ? handler : cpu->pc);
            break;
        }
        mod_runtime_function_entry_context_restore(&mod_ctx);
        s_snapshot_host_call_depth = host_call_depth;
        if (jv == 2) {
            rec->restores += 1;
            g_psx_dispatch_depth = 0;
            debug_server_log_restore_event(3, cpu->pc, 2);
            resume_mode = 1;
            continue;
        }
        if (jv == 1) {
            g_psx_dispatch_depth = 0;
            debug_server_log_restore_event(4, cpu->pc, 1);
        }
        break;
    }

    // 10. Restore the frame state.
    g_exception_owner_fiber = old_owner;
    g_pending_exception_longjmp = old_pending_jump;
    g_dirty_interp_active = old_interp_active;
    std::memcpy(exception_jmpbuf, old_jmpbuf, sizeof(jmp_buf));
    if (latch) g_dirty_safe_resume_pc = old_safe_resume;
    g_exec_phase = old_phase;
    g_psx_dispatch_depth = old_depth;

    // 11. Restore decision.
    const int mode = same_thread_restore_mode();
    const uint32_t exit_tcb = current_tcb(cpu);
    const bool same_thread = entry_tcb != 0 && entry_tcb == exit_tcb;
    const int reason = g_exc_escape_reason;
    const bool epc_matches =
        g_exception_real_epc != 0 && (g_exception_real_epc & 0x1FFFFFFF) == (cpu->pc & 0x1FFFFFFF);
    bool decision = false;
    switch (mode) {
        case 3: decision = same_thread && (reason == 1 || reason == 2); break;
        case 2: decision = same_thread && reason != 3 && epc_matches; break;
        case 1: decision = reason != 3 && epc_matches; break;
        default: decision = false; break;
    }
    if (same_thread && g_exception_real_epc == PSX_EXCEPTION_SENTINEL && (reason == 1 || reason == 2)) {
        decision = true;
        if (psx_scheduler_top_level_resume_active()) {
            uint32_t pc = s_compiled_interrupt_resume_pc ? s_compiled_interrupt_resume_pc : s_last_interrupt_check_pc;
            if (pc) cpu->pc = pc;
        } else {
            cpu->pc = 0;
        }
    }
    const bool restore = reason == 3 || decision;

    // 12. Exit fields and statistics.
    const uint64_t spent = now() - cycle_entry;
    rec->exit_pc = cpu->pc;
    rec->exit_reason = reason;
    rec->restore_decision = decision ? 1 : 0;
    rec->restored = restore ? 1 : 0;
    rec->v0_exit = cpu->gpr[PSX_REG_V0];
    rec->v0_saved = saved_gpr[PSX_REG_V0];
    rec->v1_exit = cpu->gpr[PSX_REG_V1];
    rec->v1_saved = saved_gpr[PSX_REG_V1];
    rec->ra_exit = cpu->gpr[PSX_REG_RA];
    rec->ra_saved = saved_gpr[PSX_REG_RA];
    rec->cycle_exit = now();
    g_exc_cycles_total += spent;
    g_exc_exits_total += 1;
    if (pend_entry == 0) {
        g_exc_src_deliveries[11] += 1;
        g_exc_src_cycles[11] += spent;
    } else {
        for (uint32_t bit = 0; bit < 10; ++bit) {
            if (pend_entry & (1u << bit)) {
                g_exc_src_deliveries[bit] += 1;
                g_exc_src_cycles[bit] += spent;
            }
        }
        if (pend_entry & ~0x3FFu) {
            g_exc_src_deliveries[10] += 1;
            g_exc_src_cycles[10] += spent;
        }
    }

    // 13. Registers and the mode stack.
    if (restore) {
        std::memcpy(cpu->gpr, saved_gpr, sizeof(saved_gpr));
        cpu->hi = saved_hi;
        cpu->lo = saved_lo;
    }
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    if (!(sr_of(cpu) & kSrIEc)) {
        // The same pop an RFE does: the old pair (bits 4-5) stays where it is.
        uint32_t sr = sr_of(cpu);
        sr_of(cpu) = (sr & ~0xFu) | ((sr >> 2) & 0xF);
    }

    // 14. Leave the handler state. A VBlank that fell due in the handler waited for its end out of
    // the deadline: the devices catch up while still inside, and the deadline is reckoned outside, so
    // the VBlank comes at the next service as if the handler's every cycle had been serviced.
    const bool vblank_held = !old_in_exception && cycles_since_vblank >= g_psx_vblank_cycles &&
                             !g_psx_guest_time_frozen && !psx_in_device_service;
    if (vblank_held) psx_devices_service_to_now();
    in_exception = old_in_exception; psx_modes_changed();
    if (vblank_held) psx_devices_recompute_deadline();
    if (exception_nest_depth > 0) exception_nest_depth -= 1;

    // 15. Cooldown.
    if (pending() != 0 && i_stat == entry_istat) {
        post_exception_cooldown_until = now() + kCooldownUnacked;
    } else if ((pending() | (entry_istat & ~i_stat)) & 0x80) {
        post_exception_cooldown_until = 0;
    } else {
        post_exception_cooldown_until = now() + kCooldownAcked;
    }
    if (g_ls_suppress_record > 0) g_ls_suppress_record -= 1;

    // 16. A thread switch made by the handler.
    const uint32_t new_tcb = current_tcb(cpu);
    if (!old_in_exception && entry_tcb && new_tcb && entry_tcb != new_tcb && psx_hle_scheduler_enabled() &&
        cpu->read_word(new_tcb) == 0x4000) {
        if (overlay_loader_shadow_native_thread_switch_bail()) {
            if (g_ls_suppress_record > 0) g_ls_suppress_record -= 1;
            return;
        }
        const uint32_t repc = g_exception_real_epc;
        const bool repc_valid = repc && repc != PSX_EXCEPTION_SENTINEL && !(repc & 3) && psx_is_dispatchable(repc);
        if (defer_switch_enabled() && (repc & 0x1FFF0000) && (g_call_unit_depth || g_psx_dispatch_depth) && repc_valid) {
            std::memcpy(cpu->gpr, saved_gpr, sizeof(saved_gpr));
            cpu->hi = saved_hi;
            cpu->lo = saved_lo;
            sr_of(cpu) = sr_before_push;
            cpu->pc = repc;
            psx_sched_set_current_tcb(cpu, entry_tcb);
            s_defer_switch_from = entry_tcb;
            s_defer_switch_target = new_tcb;
            g_psx_irq_defer_switch_pending = 1; psx_modes_changed();
            s_compiled_interrupt_resume_pc = 0;
            debug_server_log_thread_event(31, cpu, entry_tcb, new_tcb, repc);
            return;  // a deferred switch suppresses the present flush
        }
        debug_server_log_thread_event(30, cpu, entry_tcb, new_tcb, repc);
        s_compiled_interrupt_resume_pc = 0;
        g_dirty_interp_active = 0;
        escape_to_scheduler_switch(new_tcb);
    }

    // 17. Flush the deferred present.
    if (ex.allow_flush && !g_psx_irq_defer_switch_pending && gpu_vblank_flush_present) gpu_vblank_flush_present();
}

// 5. The service path.
void service(CPUState* cpu, const CheckExit& ex) {
    s_last_interrupt_check_pc = s_compiled_interrupt_resume_pc;
    s_last_interrupt_check_cycle = now();
    g_ls_suppress_record += 1;
    total_checks += 1;
    if (total_checks % kPollerPeriod == 0) {
        debug_server_poll();
        psx_modes_changed();
    }
    psx_devices_service_scheduled();
    if (pending() == 0 && psx_idle_skip_is_enabled())
        psx_idle_note_check_enabled(cpu, s_last_interrupt_check_pc);
    if (!in_exception) {
        run_pollers(cpu, s_last_interrupt_check_pc, false);
        if (g_psx_irq_defer_switch_pending && try_deferred_switch(cpu)) {
            check_exit(ex);
            return;
        }
        dispatch_count += 1;
    }
    if (i_stat != s_last_service_istat) {
        event_ring_record(4, i_stat);
        s_last_service_istat = i_stat;
    }
    const uint32_t sw = sr_of(cpu) & cpu->cop0[PSX_COP0_CAUSE] & kSwIrqBits;
    evaluate(cpu, sw, ex);
}

// Step 4 outside a handler, from the top of its loop; `looked_again` once the idle detector was asked.
void outside_handler(CPUState* cpu, uint32_t sw, const CheckExit& ex, bool looked_again) {
    int idle_on = -1;  // psx_idle_skip_is_enabled(), asked once: nothing in the loop changes its answer
    for (;;) {
        if (pending() != 0 && !g_psx_irq_defer_switch_pending) {
            s_last_interrupt_check_pc = s_compiled_interrupt_resume_pc;
            s_last_interrupt_check_cycle = now();
            g_ls_suppress_record += 1;
            total_checks += 1;
            if (total_checks % kPollerPeriod == 0) run_pollers(cpu, s_compiled_interrupt_resume_pc, true);
            evaluate(cpu, sw, ex);
            return;
        }
        if (g_psx_irq_defer_switch_pending || sw != 0) {
            service(cpu, ex);
            return;
        }
        if (idle_on < 0) idle_on = looked_again ? 1 : psx_idle_skip_is_enabled();
        if (idle_on && !looked_again) {
            s_last_interrupt_check_pc = s_compiled_interrupt_resume_pc;
            s_last_interrupt_check_cycle = now();
            psx_idle_note_check_enabled(cpu, s_compiled_interrupt_resume_pc);
            looked_again = true;
            sw = sr_of(cpu) & cpu->cop0[PSX_COP0_CAUSE] & kSwIrqBits;
            continue;
        }
        s_irq_path_fast_none += 1;
        g_psx_irq_fast_maintenance += 1;
        if (g_psx_irq_fast_maintenance % kPollerPeriod == 0) run_pollers(cpu, s_compiled_interrupt_resume_pc, true);
        check_exit(ex);
        return;
    }
}

// What follows the idle detector's note: the loop's fast-none exit at once when nothing is pending and
// it is not the pollers' turn (true).
__attribute__((always_inline)) inline bool fast_exit_behind_note(uint32_t sw, const CheckExit& ex) {
    if (pending() != 0 || g_psx_irq_defer_switch_pending || sw != 0 || (g_psx_irq_fast_maintenance + 1) % kPollerPeriod == 0)
        return false;
    s_irq_path_fast_none += 1;
    g_psx_irq_fast_maintenance += 1;
    check_exit(ex);
    return true;
}
// The same, and the loop from its top where the fast exit is not taken.
__attribute__((always_inline)) inline bool exit_behind_note(CPUState* cpu, const CheckExit& ex) {
    const uint32_t sw = sr_of(cpu) & cpu->cop0[PSX_COP0_CAUSE] & kSwIrqBits;
    if (fast_exit_behind_note(sw, ex)) return true;
    outside_handler(cpu, sw, ex, true);
    return false;
}

// The check point of the idle detector's note at resume_pc, where the skip is on (true).
__attribute__((always_inline)) inline bool note_point(uint32_t resume_pc) {
    if (!psx_idle_skip_is_enabled()) return false;
    s_last_interrupt_check_pc = resume_pc;
    s_last_interrupt_check_cycle = psx_get_cycle_count_inline();
    return true;
}

}  // namespace

extern "C" {

void psx_irq_refresh_cause_ip2(void) {
    if (!s_cause_ptr) return;
    if (i_stat & i_mask & PSX_IRQ_SOURCE_BITS) *s_cause_ptr |= PSX_CAUSE_IP2;
    else *s_cause_ptr &= ~PSX_CAUSE_IP2;
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

void psx_irq_raise(uint32_t source, uint32_t tag) {
    i_stat |= 1u << (source & 31); psx_modes_live_changed();
    psx_irq_refresh_cause_ip2();
    device_trace_note(source, tag);
}

uint32_t interrupts_read_stat(void) { return i_stat; }
uint32_t interrupts_read_mask(void) { return i_mask; }

void interrupts_write_stat(uint32_t value) {
    i_stat &= value; psx_modes_live_changed();
    psx_irq_refresh_cause_ip2();
}

void interrupts_write_mask(uint32_t value) {
    i_mask = value & PSX_IRQ_SOURCE_BITS; psx_modes_live_changed();
    psx_irq_refresh_cause_ip2();
}

int psx_interrupt_delivery_needed(CPUState* cpu) {
    if (g_psx_guest_time_frozen) return 0;
    if (g_psx_irq_defer_switch_pending) {
        s_need_defer += 1;
        return 1;
    }
    if (pending() == 0) {
        s_skip_none += 1;
        return 0;
    }
    const uint32_t sr = sr_of(cpu);
    if (!(sr & kSrIEc) || !(sr & kSrIM2)) {
        s_skip_sr += 1;
        return 0;
    }
    if (post_exception_cooldown_until && now() < post_exception_cooldown_until) {
        s_skip_cooldown += 1;
        return 0;
    }
    if (in_exception && (exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason)) {
        s_skip_nested += 1;
        return 0;
    }
    s_need_irq += 1;
    return 1;
}

void psx_check_interrupts(CPUState* cpu) {
    // 1. Apply what generated code still holds.
    if (g_psx_guest_time_frozen) return;
    g_psx_irq_last_cpu = cpu;
    if (g_psx_cyc_batch || g_psx_cyc_local_acc) psx_cyc_batch_flush();

    // Nothing pending, nothing deferred, outside a handler, without netplay: the common case, with
    // the same counting as the full path's fast-none exit.
    const uint32_t sr0 = sr_of(cpu);
    if (!in_exception && !g_psx_irq_defer_switch_pending && pending() == 0 &&
        (sr0 & cpu->cop0[PSX_COP0_CAUSE] & kSwIrqBits) == 0 && g_idle_skip_enabled == 0 && !psx_netplay_active()) {
        s_irq_path_entry += 1;
        s_irq_path_fast_none += 1;
        g_psx_irq_fast_maintenance += 1;
        if (g_psx_irq_fast_maintenance % kPollerPeriod == 0) run_pollers(cpu, s_compiled_interrupt_resume_pc, true);
        if (g_ls_suppress_record > 0) g_ls_suppress_record -= 1;
        return;
    }

    // 2. Present flushing (netplay only).
    CheckExit ex;
    if (psx_netplay_active()) {
        uint32_t rp = g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc;
        if (rp) s_last_interrupt_check_pc = rp;
        if (!in_exception && !g_psx_irq_defer_switch_pending) {
            if (gpu_vblank_flush_present) gpu_vblank_flush_present();
            ex.allow_flush = psx_interrupt_delivery_needed(cpu) == 1;
            if ((s_last_interrupt_check_pc == 0x8006CD54u || s_last_interrupt_check_pc == 0x800768C8u) &&
                pending() == 1) {
                check_exit(ex);
                return;
            }
        }
    }

    // 3. Fast SR path.
    s_irq_path_entry += 1;
    const uint32_t sr = sr_of(cpu);
    if (!in_exception && !g_psx_irq_defer_switch_pending && pending() != 0 && (!(sr & kSrIEc) || !(sr & kSrIM2))) {
        s_irq_path_fast_sr += 1;
        g_psx_irq_fast_maintenance += 1;
        if (g_psx_irq_fast_maintenance % kPollerPeriod == 0) run_pollers(cpu, s_compiled_interrupt_resume_pc, true);
        check_exit(ex);
        return;
    }

    // 4. What is pending.
    const uint32_t sw = sr & cpu->cop0[PSX_COP0_CAUSE] & kSwIrqBits;
    if (in_exception) {
        if (!(sr & kSrIEc)) {
            // Nothing can be taken here, but a handler's device polls may be skipped over: the
            // detector takes only those (the kernel reads the pads from its VBlank handler).
            if (psx_idle_skip_is_enabled()) psx_idle_note_check_enabled(cpu, s_compiled_interrupt_resume_pc);
            check_exit(ex);
            return;
        }
        service(cpu, ex);
        return;
    }
    outside_handler(cpu, sw, ex, false);
}

void psx_block_end_slow(CPUState* cpu, uint32_t n, uint32_t resume_pc) {
    if (n) psx_cyc_charge_inline(n);
    psx_cyc_batch_flush_inline();
    psx_check_interrupts_inline(cpu, resume_pc);
}

uint32_t psx_block_end_slow_modes(CPUState* cpu, uint32_t n, uint32_t resume_pc) {
    psx_block_end_slow(cpu, n, resume_pc);
    return psx_gen_modes(cpu);
}

uint32_t psx_block_end_check_modes(CPUState* cpu, uint32_t resume_pc) {
    psx_check_interrupts_at(cpu, resume_pc);
    return psx_gen_modes(cpu);
}

void psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc) {
    const uint32_t previous = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    psx_check_interrupts(cpu);
    s_compiled_interrupt_resume_pc = previous;
}

int psx_check_interrupts_idle_at(CPUState* cpu, uint32_t resume_pc) {
    // What psx_check_interrupts does there: its earlier steps find nothing, the detector is asked
    // once, and the loop of step 4 goes on behind it.
    const uint32_t previous = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    g_psx_irq_last_cpu = cpu;
    s_irq_path_entry += 1;
    const CheckExit ex;
    const bool idle_on = note_point(resume_pc);
    if (idle_on) psx_idle_note_check_enabled(cpu, resume_pc);
    const bool quiet = exit_behind_note(cpu, ex);
    s_compiled_interrupt_resume_pc = previous;
    return quiet ? idle_on : 0;
}

// psx_check_interrupts_idle_at in two parts, the idle detector's skip between them.
namespace {
bool s_idle_rest_held = false;  // the first part's note held a skip back for the rest
}

int psx_check_interrupts_idle_first(CPUState* cpu, uint32_t resume_pc) {
    const uint32_t previous = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    g_psx_irq_last_cpu = cpu;
    s_irq_path_entry += 1;
    const bool held = note_point(resume_pc) && psx_idle_note_holding(cpu, resume_pc) != 0;
    s_compiled_interrupt_resume_pc = previous;
    s_idle_rest_held = held;
    if (held) return 0;
    return fast_exit_behind_note(sr_of(cpu) & cpu->cop0[PSX_COP0_CAUSE] & kSwIrqBits, CheckExit{}) ? 1 : 0;
}

void psx_check_interrupts_idle_rest(CPUState* cpu, uint32_t resume_pc) {
    const uint32_t previous = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    const CheckExit ex;
    if (s_idle_rest_held) {
        s_idle_rest_held = false;
        psx_idle_skip_take_held(cpu);
    }
    exit_behind_note(cpu, ex);
    s_compiled_interrupt_resume_pc = previous;
}

}  // extern "C"

namespace {
inline void count_idle_check(CPUState* cpu, uint32_t resume_pc, uint64_t cycle) {
    g_psx_irq_last_cpu = cpu;
    s_irq_path_entry += 1;
    s_last_interrupt_check_pc = resume_pc;
    s_last_interrupt_check_cycle = cycle;
    s_irq_path_fast_none += 1;
    g_psx_irq_fast_maintenance += 1;
    check_exit(CheckExit{});
}
}  // namespace

extern "C" {

void psx_irq_count_idle_check(CPUState* cpu, uint32_t resume_pc, uint64_t cycle) { count_idle_check(cpu, resume_pc, cycle); }

int psx_irq_count_idle_note(CPUState* cpu, uint32_t resume_pc, uint64_t cycle, int note) {
    count_idle_check(cpu, resume_pc, cycle);
    return note;
}

void psx_check_interrupts_handler_at(CPUState* cpu, uint32_t resume_pc) {
    // What psx_check_interrupts does there: nothing to apply, no netplay, inside a handler with
    // interrupts off, where only the detector's note is left.
    g_psx_irq_last_cpu = cpu;
    s_irq_path_entry += 1;
    if (psx_idle_note_common(resume_pc, psx_get_cycle_count_inline(), 0) == PSX_IDLE_NOTE_FULL && psx_idle_skip_is_enabled()) {
        const uint32_t previous = s_compiled_interrupt_resume_pc;
        s_compiled_interrupt_resume_pc = resume_pc;
        psx_idle_note_check_enabled(cpu, resume_pc);
        s_compiled_interrupt_resume_pc = previous;
    }
    check_exit(CheckExit{});
}

namespace {
// Asked at every dispatch entry: the clock read in line.
inline bool checked_at_current_cycle(uint32_t pc) {
    return s_last_interrupt_check_cycle == psx_get_cycle_count_inline() &&
           (s_last_interrupt_check_pc & 0x1FFFFFFF) == (pc & 0x1FFFFFFF);
}
}  // namespace

int psx_interrupts_checked_at_current_cycle(uint32_t pc) { return checked_at_current_cycle(pc); }

void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc) {
    if (checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(cpu, pc);
}

uint32_t cycles_to_next_event(void) {
    const PsxDeviceTable* t = psx_devices_table();
    uint32_t best = PSX_NO_EVENT;
    auto take = [&](uint32_t v) { if (v < best) best = v; };
    if (i_mask & 1)
        take(cycles_since_vblank >= g_psx_vblank_cycles ? 0 : g_psx_vblank_cycles - cycles_since_vblank);
    if (t->timers_cycles_to_irq) take(t->timers_cycles_to_irq(i_mask));
    if (t->cdrom_cycles_to_irq) take(t->cdrom_cycles_to_irq(i_mask));
    if (t->dma_cycles_to_deliverable_irq) take(t->dma_cycles_to_deliverable_irq(i_mask));
    if (t->sio_cycles_to_irq) take(t->sio_cycles_to_irq(i_mask));
    return best;
}

void psx_exception_longjmp(void) {
    debug_server_log_restore_event(2, (g_psx_irq_last_cpu ? g_psx_irq_last_cpu->pc : 0), 1);
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    void* me = psx_fiber_current();
    if (g_exception_owner_fiber && g_exception_owner_fiber != me) {
        g_pending_exception_longjmp = 1;
        psx_fiber_switch(g_exception_owner_fiber);
    }
    longjmp(exception_jmpbuf, 1);
}

void psx_restore_state_escape(void) {
    if (in_exception != 1) return;
    debug_server_log_restore_event(1, (g_psx_irq_last_cpu ? g_psx_irq_last_cpu->pc : 0), 2);
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    void* me = psx_fiber_current();
    if (g_exception_owner_fiber && g_exception_owner_fiber != me) {
        g_pending_exception_longjmp = 2;
        psx_fiber_switch(g_exception_owner_fiber);
    }
    longjmp(exception_jmpbuf, 2);
}

void psx_rfe_mark_escape(void) {
    if (in_exception != 1) return;
    g_rfe_escape_pending = 1;
    if (g_exc_escape_reason != 3) g_exc_escape_reason = 1;
}

void psx_rfe_escape_check(CPUState* cpu) {
    if (!g_rfe_escape_pending || !in_exception || cpu->pc == PSX_EXCEPTION_SENTINEL) return;
    if (g_exception_owner_fiber && g_exception_owner_fiber != psx_fiber_current()) return;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    longjmp(exception_jmpbuf, 1);
}

int psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (pc == 0) return 1;
    if (!(pc & 3)) {
        s_compiled_interrupt_resume_pc = pc;
        s_last_interrupt_check_pc = pc;
    }
    return 0;
}

void psx_irq_clear_resume_latches(void) {
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
    s_last_interrupt_check_cycle = ~0ull;
}

void psx_irq_note_check_point(uint32_t pc, uint64_t cycle) {
    s_last_interrupt_check_pc = pc;
    s_last_interrupt_check_cycle = cycle;
}

int psx_get_in_exception(void) { return in_exception; }
uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }
uint32_t psx_last_irq_check_pc(void) { return s_last_interrupt_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
uint64_t psx_last_irq_check_cycle(void) { return s_last_interrupt_check_cycle; }
uint64_t psx_interrupt_total_checks(void) { return total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) { return g_psx_irq_fast_maintenance; }
uint32_t psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

void psx_snapshot_host_call_begin(void) { s_snapshot_host_call_depth += 1; }
int psx_snapshot_host_call_end(void) {
    if (s_snapshot_host_call_depth > 0) s_snapshot_host_call_depth -= 1;
    return s_snapshot_host_call_depth;
}
int psx_snapshot_host_call_depth(void) { return s_snapshot_host_call_depth; }
void psx_snapshot_host_call_restore(int depth) { s_snapshot_host_call_depth = depth; }
void psx_snapshot_host_call_reset(void) { s_snapshot_host_call_depth = 0; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    if (psx_mod_function_entry_active() || s_snapshot_host_call_depth != 0) return 0;
    const uint32_t site = g_cosim_dirty_pump_site;
    if (site == 0) return 1;
    if (in_exception || g_call_unit_depth != 0 || g_psx_dispatch_depth > 1 || pc == 0 || (pc & 3)) return 0;
    if (g_dirty_safe_resume_pc == 0 || (g_dirty_safe_resume_pc & 0x1FFFFFFF) != (pc & 0x1FFFFFFF) || site >= 7)
        return 0;
    return site == 5 ? 0 : 1;
}

int psx_irq_resume_context_snapshot_safe(void) { return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc); }

void interrupts_init(void) {
    dispatch_count = 0;
    in_exception = 0; psx_modes_changed();
    exception_nest_depth = 0;
    g_psx_dispatch_depth = 0;
    total_checks = 0;
    post_exception_cooldown_until = 0;
    exception_entries_total = 0;
    exception_reentry_blocks = 0;
    i_stat = 0;
    i_mask = 0; psx_modes_live_changed();
    psx_irq_refresh_cause_ip2();
    interrupts_vblank_init();
    g_psx_irq_defer_switch_pending = 0; psx_modes_changed();
    s_defer_switch_from = s_defer_switch_target = 0;
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
    s_last_interrupt_check_cycle = ~0ull;
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    g_psx_irq_fast_maintenance = 0;
    g_dirty_safe_resume_pc = 0;
}

void interrupts_resync_after_restore(void) {
    post_exception_cooldown_until = 0;
    dispatch_count = 0;
    in_exception = 0; psx_modes_changed();
    exception_nest_depth = 0;
    g_psx_irq_defer_switch_pending = 0; psx_modes_changed();
    s_defer_switch_from = s_defer_switch_target = 0;
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
    s_last_interrupt_check_cycle = ~0ull;
    g_psx_irq_fast_maintenance = 0;
    total_checks = 0;
    g_dirty_safe_resume_pc = 0;
    g_ls_suppress_record = 0;
    interrupts_vblank_resync_after_restore();
    if (gpu_vblank_clear_deferred_present) gpu_vblank_clear_deferred_present();
}

void interrupts_reset_dispatch_count(void) { dispatch_count = 0; }

void psx_get_freeze_diag(uint64_t* checks, uint32_t* dispatches, uint32_t* in_exc, uint64_t* cooldown_left,
                         uint64_t* entries, uint64_t* reentry_blocks) {
    if (checks) *checks = total_checks;
    if (dispatches) *dispatches = dispatch_count;
    if (in_exc) *in_exc = in_exception;
    if (cooldown_left) {
        uint64_t t = now();
        *cooldown_left = (post_exception_cooldown_until && post_exception_cooldown_until > t) ? post_exception_cooldown_until - t : 0;
    }
    if (entries) *entries = exception_entries_total;
    if (reentry_blocks) *reentry_blocks = exception_reentry_blocks;
}

void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none, uint64_t* skip_sr,
                                 uint64_t* skip_cooldown, uint64_t* skip_nested) {
    if (need_defer) *need_defer = s_need_defer;
    if (need_irq) *need_irq = s_need_irq;
    if (skip_none) *skip_none = s_skip_none;
    if (skip_sr) *skip_sr = s_skip_sr;
    if (skip_cooldown) *skip_cooldown = s_skip_cooldown;
    if (skip_nested) *skip_nested = s_skip_nested;
}

void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none, uint64_t* total,
                                   uint64_t* eval, uint64_t* delivered) {
    if (entry) *entry = s_irq_path_entry + g_psx_irq_inline_fast_none;
    if (fast_sr) *fast_sr = s_irq_path_fast_sr;
    if (fast_none) *fast_none = s_irq_path_fast_none + g_psx_irq_inline_fast_none;
    if (total) *total = total_checks;
    if (eval) *eval = s_irq_path_eval;
    if (delivered) *delivered = g_irq_deliver_count;
}

uint64_t interrupts_cosim_hash(uint64_t hash) {
    auto mix = [&hash](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            hash ^= (v >> (8 * i)) & 0xFF;
            hash *= 0x100000001B3ull;
        }
    };
    mix(cycles_since_vblank, 4);
    mix(last_sio_progress_cycle, 8);
    mix(in_exception, 1);
    return hash;
}

void interrupts_cosim_dump(uint32_t* csv, uint32_t* in_exc) {
    if (csv) *csv = cycles_since_vblank;
    if (in_exc) *in_exc = in_exception;
}

void interrupts_log_last_vblank_irqctx(const char* tag) {
    if (!s_irqctx_ring || g_irqctx_seq == 0) return;
    uint64_t n = g_irqctx_seq < kIrqCtxRingSize ? g_irqctx_seq : kIrqCtxRingSize;
    for (uint64_t i = 0; i < n; ++i) {
        const IrqCtxRecord& r = s_irqctx_ring[(g_irqctx_seq - 1 - i) % kIrqCtxRingSize];
        if (!r.vblank_pending) continue;
        std::fprintf(stderr,
                     "quenvar: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                     "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     tag ? tag : "?", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.cycle_entry), r.restored, r.restore_decision,
                     static_cast<unsigned>(r.exit_reason), r.exit_pc, r.epc, r.v0_exit, r.v0_saved, r.v1_exit,
                     r.v1_saved);
        std::fflush(stderr);
        return;
    }
}

int defer_switch_enabled(void) {
    static int v = [] {
        const char* e = std::getenv("PSX_DEFER_SWITCH");
        return (e && e[0] == '0') ? 0 : 1;
    }();
    return v;
}

}  // extern "C"

extern "C" const IrqCtxRecord* psx_irqctx_ring(uint64_t* total) {
    if (total) *total = g_irqctx_seq;
    return s_irqctx_ring;
}
