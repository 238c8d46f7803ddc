// Guest threads through the guest kernel's thread control blocks, with the deterministic scheduler.
// Host fibers are not built in this form: a request for them is reported and the deterministic
// scheduler is used.
#include "core/guest_threads.h"

#include <cstdio>
#include <cstdlib>
#include <csetjmp>

#include "core/interrupts.h"
#include "core/scheduler.h"
#include "core/traps.h"
#include "core/debug_hooks.h"
#include "core/code_store_hooks.h"

namespace {

constexpr uint32_t kCurrentTcbCellPtr = 0x108;
constexpr uint32_t kTcbBase = 0x110;
constexpr uint32_t kTcbBytes = 0x114;
constexpr uint32_t kRegs = 0x08;
constexpr uint32_t kResumePc = 0x88;
constexpr uint32_t kHi = 0x8C;
constexpr uint32_t kLo = 0x90;
constexpr uint32_t kSr = 0x94;
constexpr uint32_t kCause = 0x98;

int s_hle_sched_default = 1;
int s_hle_sched_mode = -1;

struct ThreadCtxRecord {
    uint32_t seq, frame;
    uint8_t kind;
    uint32_t tcb, resume_pc, sp, ra, sr, epc;
};
ThreadCtxRecord g_thread_ctx_ring[256];
uint64_t g_thread_ctx_ring_seq = 0;

void ring_note(CPUState* cpu, uint8_t kind, uint32_t tcb, uint32_t resume_pc) {
    ThreadCtxRecord& r = g_thread_ctx_ring[g_thread_ctx_ring_seq & 255];
    r = {static_cast<uint32_t>(g_thread_ctx_ring_seq), 0, kind, tcb, resume_pc, cpu->gpr[PSX_REG_SP],
         cpu->gpr[PSX_REG_RA], cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_EPC]};
    g_thread_ctx_ring_seq += 1;
}

[[noreturn]] void sentinel_fatal(uint32_t tcb, const char* where) {
    char msg[160];
    std::snprintf(msg, sizeof(msg), "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXCEPTION_SENTINEL, tcb, where);
    trap_crash(msg);
}

uint32_t pop_sr(uint32_t saved) { return (saved & ~0x3Fu) | ((saved >> 2) & 0xF); }

}  // namespace

extern "C" {

int psx_hle_scheduler_set_default(int deterministic) {
    if (s_hle_sched_mode == -1) s_hle_sched_default = deterministic ? 1 : 0;
    return deterministic ? 1 : 0;
}

int psx_hle_scheduler_enabled(void) {
    if (s_hle_sched_mode == -1) {
        const char* v = std::getenv("PSX_HLE_SCHEDULER");
        int mode = s_hle_sched_default;
        if (v && *v) mode = v[0] == '0' ? 0 : 1;
        if (mode == 0) {
            std::fprintf(stderr, "quenvar: host-fiber guest threads are not available; using the deterministic scheduler\n");
            mode = 1;
        }
        s_hle_sched_mode = mode;
    }
    return s_hle_sched_mode;
}

int psx_tcb_is_valid(CPUState* cpu, uint32_t tcb) {
    const uint32_t base = cpu->read_word(kTcbBase), size = cpu->read_word(kTcbBytes);
    if (!base || !size) return 0;
    const uint32_t off = tcb - base;
    return off < size && off % PSX_TCB_SIZE == 0;
}

uint32_t psx_tcb_state(CPUState* cpu, uint32_t tcb) { return psx_tcb_is_valid(cpu, tcb) ? cpu->read_word(tcb) : 0; }

void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) {
    if (resume_pc == PSX_EXCEPTION_SENTINEL) sentinel_fatal(tcb, "save_context_to_tcb");
    for (uint32_t i = 1; i < 32; ++i)
        if (i != PSX_REG_K0) cpu->write_word(tcb + kRegs + 4 * i, cpu->gpr[i]);
    cpu->write_word(tcb + kResumePc, resume_pc);
    cpu->write_word(tcb + kHi, cpu->hi);
    cpu->write_word(tcb + kLo, cpu->lo);
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    cpu->write_word(tcb + kSr, (sr & ~0x3Fu) + ((sr & 0xF) * 4));
    cpu->write_word(tcb + kCause, cpu->cop0[PSX_COP0_CAUSE]);
    ring_note(cpu, 0, tcb, resume_pc);
    debug_server_log_thread_event(1, cpu, tcb, 0, resume_pc);
}

void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) { psx_save_context_to_tcb(cpu, tcb, resume_pc); }

uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb) {
    for (uint32_t i = 1; i < 32; ++i)
        if (i != PSX_REG_K0) cpu->gpr[i] = cpu->read_word(tcb + kRegs + 4 * i);
    cpu->hi = cpu->read_word(tcb + kHi);
    cpu->lo = cpu->read_word(tcb + kLo);
    cpu->cop0[PSX_COP0_SR] = pop_sr(cpu->read_word(tcb + kSr));
    cpu->cop0[PSX_COP0_CAUSE] = cpu->read_word(tcb + kCause);
    psx_irq_refresh_cause_ip2();
    const uint32_t resume = cpu->read_word(tcb + kResumePc);
    cpu->gpr[PSX_REG_K0] = resume;
    if (resume == PSX_EXCEPTION_SENTINEL) sentinel_fatal(tcb, "restore_context_from_tcb");
    ring_note(cpu, 1, tcb, resume);
    debug_server_log_thread_event(2, cpu, psx_sched_current_tcb(cpu), tcb, resume);
    return resume;
}

uint32_t psx_sched_current_tcb(CPUState* cpu) {
    const uint32_t cell = cpu->read_word(kCurrentTcbCellPtr);
    return cell ? cpu->read_word(cell) : 0;
}

void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb) {
    const uint32_t cell = cpu->read_word(kCurrentTcbCellPtr);
    if (cell) cpu->write_word(cell, tcb);
}

int psx_syscall_change_thread(CPUState* cpu) {
    const uint32_t F = psx_sched_current_tcb(cpu);
    const uint32_t T = cpu->gpr[PSX_REG_A1];
    const bool in_exc = psx_get_in_exception() != 0;
    debug_server_log_thread_event(in_exc ? 24 : 20, cpu, F, T, cpu->pc);
    if (!in_exc && psx_hle_scheduler_enabled()) {
        debug_server_log_thread_event(3, cpu, F, T, cpu->pc);
        if (!psx_tcb_is_valid(cpu, F) || !psx_tcb_is_valid(cpu, T)) {
            debug_server_log_thread_event(4, cpu, F, T, cpu->pc);
        } else if (T == F) {
            debug_server_log_thread_event(5, cpu, F, T, cpu->gpr[PSX_REG_RA]);
            cpu->pc = 0;
            g_pc0_reason = 3;
            return 0;
        } else if (cpu->read_word(T) != PSX_TCB_IN_USE) {
            debug_server_log_thread_event(7, cpu, F, T, cpu->pc);
        } else {
            if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
            if (cpu->read_word(F) == PSX_TCB_IN_USE) psx_save_context_to_tcb(cpu, F, cpu->gpr[PSX_REG_RA]);
            psx_sched_set_current_tcb(cpu, T);
            g_sched_return_tcb = F;
            g_sched_escape.kind = PSX_ESCAPE_THREAD_SWITCH;
            g_sched_escape.target_tcb = T;
            g_sched_escape.resume_pc = 0;
            psx_sched_escape_ring_append(cpu, F, T);
            debug_server_log_thread_event(8, cpu, F, T, cpu->pc);
            longjmp(g_scheduler_jmpbuf, 1);
        }
    }
    // Fallback: no switch possible.
    if (F) {
        for (uint32_t i = 1; i < 32; ++i) cpu->gpr[i] = cpu->read_word(F + kRegs + 4 * i);
        cpu->hi = cpu->read_word(F + kHi);
        cpu->lo = cpu->read_word(F + kLo);
        cpu->cop0[PSX_COP0_SR] = pop_sr(cpu->read_word(F + kSr));
        cpu->pc = cpu->read_word(F + kResumePc);
        if (in_exc) {
            g_exc_escape_reason = 2;
            g_rfe_escape_pending = 0;
            psx_exception_longjmp();
        }
        return 1;
    }
    uint32_t& sr = cpu->cop0[PSX_COP0_SR];
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xF);
    cpu->pc = cpu->cop0[PSX_COP0_EPC];
    return 1;
}

void* psx_fiber_current(void) { return nullptr; }
void psx_fiber_switch(void*) {}

}  // extern "C"
