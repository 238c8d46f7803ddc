// Guest threads through the guest kernel's thread control blocks: the deterministic scheduler (save,
// escape to the run loop, restore there) or host fibers (one user context per guest thread).
#include "core/guest_threads.h"

#include <ucontext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csetjmp>

#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/scheduler.h"
#include "core/traps.h"
#include "core/hooks/debug_hooks.h"
#include "core/hooks/frame_hooks.h"
#include "core/hooks/code_store_hooks.h"

namespace {

// The first three are guest addresses in low memory, the rest offsets inside one control block.
// 0x108 takes two reads to reach the current block: it points to a cell, and the cell holds the
// block's address. Register i lies at kRegs + 4 * i, so r31 is at 0x84, right below the resume PC.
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
// -1 until the first psx_hle_scheduler_enabled call settles it to 0 or 1; the default above counts
// only until then.
int s_hle_sched_mode = -1;

PsxThreadCtxRecord g_thread_ctx_ring[PSX_THREAD_CTX_RING_SIZE];
// Counts every record ever written, so the next one goes to this modulo 256; record 256 overwrites
// entry 0.
uint64_t g_thread_ctx_ring_seq = 0;

void ring_note(CPUState* cpu, uint8_t restore, uint32_t tcb, uint32_t resume_pc) {
    PsxThreadCtxRecord& r = g_thread_ctx_ring[g_thread_ctx_ring_seq % PSX_THREAD_CTX_RING_SIZE];
    // On a restore the registers are already the incoming thread's. SR is the live value on both
    // paths, not the shifted one in the block, and EPC is not part of the block at all.
    r = {static_cast<uint32_t>(g_thread_ctx_ring_seq), static_cast<uint32_t>(s_frame_count), restore, tcb, resume_pc,
         cpu->gpr[PSX_REG_SP], cpu->gpr[PSX_REG_RA], cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_EPC]};
    g_thread_ctx_ring_seq += 1;
}

[[noreturn]] void sentinel_fatal(uint32_t tcb, const char* where) {
    char msg[160];
    std::snprintf(msg, sizeof(msg), "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXCEPTION_SENTINEL, tcb, where);
    trap_crash(msg);
}

// Undoes the shift psx_save_context_to_tcb applies: bits 2 to 5 return to bits 0 to 3, and bits 4
// and 5 come back clear. Low bits 0x04 in the block give 0x01.
uint32_t pop_sr(uint32_t saved) { return (saved & ~0x3Fu) | ((saved >> 2) & 0xF); }

}  // namespace

// ---- host fibers: one user context per guest thread, with its own host stack ----

struct PsxFiber {
    ucontext_t ctx;
    // Null for the main fiber, which runs on the stack the host thread already had.
    void* stack;
    void (*entry)(void*);
    void* arg;
};

namespace {

// getcontext returns twice; kept out of the function that owns the new record.
__attribute__((noinline)) int capture_context(ucontext_t* ctx) { return getcontext(ctx); }

// Null until the first conversion, then the fiber that is running; psx_fiber_switch keeps it in
// step with the real stack.
PsxFiber* s_current = nullptr;
PsxFiber* s_main_fiber = nullptr;

// Ties a guest control block to the fiber holding its host frames. A slot stays bound to its
// block's address after the thread finishes, and the next switch to that block finds it and
// refills it.
struct HostThread {
    uint32_t tcb;
    PsxFiber* fiber;
    // Where control goes when this thread's entry runs out: the fiber that switched to it last,
    // rewritten on each switch, not the one that created it.
    PsxFiber* return_fiber;
    uint32_t return_tcb;
    CPUState* cpu;
    uint32_t in_use;
    // 0 when the thread runs on the main fiber, which was not made by psx_fiber_create and must
    // not be freed.
    uint32_t owns_fiber;
    // The fiber must not be resumed; the next switch to this block builds a new one.
    uint32_t finished;
};
HostThread s_host_threads[PSX_HOST_THREAD_SLOTS];

size_t s_fiber_stack_bytes = 0;

size_t fiber_stack_bytes() {
    if (!s_fiber_stack_bytes) s_fiber_stack_bytes = psx_fiber_stack_bytes_of(std::getenv("PSX_FIBER_STACK_KB"));
    return s_fiber_stack_bytes;
}

}  // namespace

extern "C" {

int psx_hle_scheduler_parse(const char* value, int default_mode) {
    if (!value || !*value) return default_mode ? 1 : 0;
    return value[0] == '0' ? 0 : 1;
}

size_t psx_fiber_stack_bytes_of(const char* value) {
    size_t kib = 1024;
    if (value && *value) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(value, &end, 10);
        // The whole text must be a number from 1 to 1,048,576 (1 GiB). "64" is raised to 256,
        // while "0", "2k" and "-1" (which strtoul wraps to a huge value) get the message and
        // 1,024.
        if (end && *end == 0 && v > 0 && v <= 1024u * 1024u) {
            kib = v < 256 ? 256 : v;
        } else {
            std::fprintf(stderr, "quenvar: PSX_FIBER_STACK_KB=\"%s\" is not a size in KiB; using 1024\n", value);
        }
    }
    return kib * 1024;
}

// Can be called repeatedly. The record's context stays zeroed here, because the first swapcontext
// away from this fiber fills it in.
PsxFiber* psx_fiber_convert_thread(void) {
    if (!s_main_fiber) {
        s_main_fiber = static_cast<PsxFiber*>(std::calloc(1, sizeof(PsxFiber)));
        if (!s_main_fiber) return nullptr;
        if (!s_current) s_current = s_main_fiber;
    }
    return s_main_fiber;
}

void* psx_fiber_current(void) { return s_current; }

// First function on a new fiber's stack. makecontext passes ints, so the record's address comes in
// halves: 0x00007F12 and 0x3456789A make 0x00007F123456789A.
void psx_fiber_trampoline(uint32_t hi, uint32_t lo) {
    PsxFiber* f = reinterpret_cast<PsxFiber*>((static_cast<uintptr_t>(hi) << 32) | lo);
    f->entry(f->arg);
    std::abort();  // a fiber's entry never returns
}

PsxFiber* psx_fiber_create(size_t stack_bytes, void (*entry)(void*), void* arg) {
    PsxFiber* f = static_cast<PsxFiber*>(std::calloc(1, sizeof(PsxFiber)));
    if (!f) return nullptr;
    const size_t size = stack_bytes < PSX_FIBER_MIN_STACK ? PSX_FIBER_MIN_STACK : stack_bytes;
    f->stack = std::malloc(size);
    // getcontext must fill the context before the stack fields are set below, since makecontext
    // only modifies a context already captured. free accepts null, so one path serves both
    // failures.
    if (!f->stack || capture_context(&f->ctx) != 0) {
        std::free(f->stack);
        std::free(f);
        return nullptr;
    }
    f->entry = entry;
    f->arg = arg;
    f->ctx.uc_stack.ss_sp = f->stack;
    f->ctx.uc_stack.ss_size = size;
    // With no successor context, returning from the trampoline would end the host thread, hence
    // its abort.
    f->ctx.uc_link = nullptr;
    const uintptr_t p = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->ctx, reinterpret_cast<void (*)()>(psx_fiber_trampoline), 2, static_cast<uint32_t>(p >> 32),
                static_cast<uint32_t>(p));
    return f;
}

void psx_fiber_switch(void* target) {
    PsxFiber* f = static_cast<PsxFiber*>(target);
    if (!f || f == s_current) return;
    if (!s_current) psx_fiber_convert_thread();
    PsxFiber* from = s_current;
    // Set before the swap, because the lines after swapcontext run only once another fiber
    // switches back, and that switch has by then set s_current to this fiber again.
    s_current = f;
    swapcontext(&from->ctx, &f->ctx);
}

void psx_fiber_destroy(PsxFiber* f) {
    // The main fiber has no stack of its own to free, and the running fiber's stack is in use by
    // this very call.
    if (!f || f == s_main_fiber || f == s_current) return;
    std::free(f->stack);
    std::free(f);
}

int psx_find_host_thread(uint32_t tcb) {
    for (int i = 0; i < static_cast<int>(PSX_HOST_THREAD_SLOTS); ++i)
        if (s_host_threads[i].in_use && s_host_threads[i].tcb == tcb) return i;
    return -1;
}

int psx_alloc_host_thread(void) {
    for (int i = 0; i < static_cast<int>(PSX_HOST_THREAD_SLOTS); ++i)
        if (!s_host_threads[i].in_use) {
            s_host_threads[i] = HostThread{};
            s_host_threads[i].in_use = 1;
            return i;
        }
    trap_crash("BIOS thread fiber table full");
}

// Receives the slot number, not a pointer. Runs the thread from its block until dispatch returns,
// then marks it finished and hands control to the fiber that last switched here. It must not
// return, as the trampoline would abort.
void psx_thread_fiber_entry(void* arg) {
    HostThread& u = s_host_threads[reinterpret_cast<uintptr_t>(arg)];
    CPUState* cpu = u.cpu;
    debug_server_log_thread_event(10, cpu, u.tcb, 0, 0);
    psx_sched_set_current_tcb(cpu, u.tcb);
    const uint32_t resume = psx_restore_context_from_tcb(cpu, u.tcb);
    if (resume == PSX_EXCEPTION_SENTINEL) sentinel_fatal(u.tcb, "thread_fiber_entry dispatch");
    g_pc0_reason = 0;
    // A resume PC of 0 leaves nothing to run, so the thread finishes at once.
    if (resume) psx_dispatch(cpu, resume);
    debug_server_log_thread_event(psx_get_in_exception() ? 26 : 13, cpu, u.tcb, 0, 0);
    debug_server_log_thread_event(11, cpu, u.tcb, 0, 0);
    u.finished = 1;
    if (u.return_fiber) {
        if (psx_tcb_is_valid(cpu, u.return_tcb)) {
            psx_sched_set_current_tcb(cpu, u.return_tcb);
            psx_restore_context_from_tcb(cpu, u.return_tcb);
        }
        debug_server_log_thread_event(12, cpu, u.tcb, u.return_tcb, 0);
        psx_fiber_switch(u.return_fiber);
    }
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

}  // extern "C"

namespace {

// The fiber form of the change-thread call (F current, T the target); returns psx_syscall's result,
// or -1 for the fallback.
int change_thread_fibers(CPUState* cpu, uint32_t F, uint32_t T) {
    ds_note_thread_switch();
    debug_server_log_thread_event(3, cpu, F, T, cpu->pc);
    if (!psx_tcb_is_valid(cpu, F) || !psx_tcb_is_valid(cpu, T)) {
        debug_server_log_thread_event(4, cpu, F, T, cpu->pc);
        return -1;
    }
    if (T == F) {
        debug_server_log_thread_event(5, cpu, F, T, cpu->gpr[PSX_REG_RA]);
        cpu->pc = 0;
        g_pc0_reason = 3;
        return 0;
    }
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    if (!s_main_fiber && !psx_fiber_convert_thread()) trap_crash("psx_fiber_convert_thread failed");
    // The outgoing thread's slot is refreshed on every switch, so it names the fiber that thread
    // is really running on now.
    int si = psx_find_host_thread(F);
    if (si < 0) si = psx_alloc_host_thread();
    HostThread& s = s_host_threads[si];
    s.tcb = F;
    s.fiber = s_current;
    s.cpu = cpu;
    s.in_use = 1;
    s.owns_fiber = s_current != s_main_fiber;
    s.finished = 0;
    bool saved = false;
    const uint32_t f_state = cpu->read_word(F);
    // Only a block in use takes the context, with ra as the resume PC so the thread goes on at its
    // caller. A block already freed marks its thread finished, so its fiber is not resumed later.
    if (f_state == PSX_TCB_IN_USE) {
        psx_save_context_to_tcb(cpu, F, cpu->gpr[PSX_REG_RA]);
        saved = true;
    } else if (f_state == PSX_TCB_FREE) {
        s.finished = 1;
    }
    debug_server_log_thread_event(6, cpu, F, T, cpu->pc);
    // F's context is already saved if its block was in use, so the caller's fallback reloads that
    // and continues at ra.
    if (cpu->read_word(T) != PSX_TCB_IN_USE) {
        debug_server_log_thread_event(7, cpu, F, T, cpu->pc);
        return -1;
    }
    int ui = psx_find_host_thread(T);
    bool fresh = true;
    if (ui >= 0) {
        HostThread& u = s_host_threads[ui];
        // A parked, unfinished fiber is resumed with its host frames intact. Otherwise a new one
        // is built, after the finished one is freed, unless that is the stack running now.
        if (u.fiber && !u.finished) {
            fresh = false;
        } else if (u.finished && u.owns_fiber && u.fiber && u.fiber != s_current) {
            psx_fiber_destroy(u.fiber);
            u.fiber = nullptr;
        }
    } else {
        ui = psx_alloc_host_thread();
    }
    HostThread& u = s_host_threads[ui];
    if (fresh) {
        u = HostThread{};
        u.tcb = T;
        u.cpu = cpu;
        u.in_use = 1;
        u.owns_fiber = 1;
        u.fiber = psx_fiber_create(fiber_stack_bytes(), psx_thread_fiber_entry,
                                   reinterpret_cast<void*>(static_cast<uintptr_t>(ui)));
        if (!u.fiber) trap_crash("psx_fiber_create failed for BIOS thread");
    }
    u.return_fiber = s.fiber;
    u.return_tcb = F;
    psx_sched_set_current_tcb(cpu, T);
    // The record is shared by all threads, so it must hold T's registers before T's fiber runs; a
    // new fiber loads them again in its entry.
    psx_restore_context_from_tcb(cpu, T);
    debug_server_log_thread_event(8, cpu, F, T, cpu->pc);
    psx_fiber_switch(u.fiber);
    // Back on this fiber: the thread left here runs on.
    if (saved && psx_tcb_is_valid(cpu, F)) {
        // Other threads have used the record since, so F's registers are reloaded. If nothing was
        // saved, the block has no fresh context and the record is left alone.
        psx_sched_set_current_tcb(cpu, F);
        psx_restore_context_from_tcb(cpu, F);
    }
    // longjmp may only unwind to a frame on the stack it runs on, so a pending jump waits until
    // its owner fiber is current. It is cleared first so that it is taken once.
    if (g_pending_exception_longjmp && s_current == g_exception_owner_fiber) {
        const int value = g_pending_exception_longjmp;
        g_pending_exception_longjmp = 0;
        overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
        longjmp(exception_jmpbuf, value);
    }
    debug_server_log_thread_event(9, cpu, F, T, cpu->pc);
    cpu->pc = 0;
    g_pc0_reason = 3;
    return 0;
}

}  // namespace

extern "C" {

// Returns its argument as 0 or 1, even when the mode is already settled and the call changes
// nothing.
int psx_hle_scheduler_set_default(int deterministic) {
    if (s_hle_sched_mode == -1) s_hle_sched_default = deterministic ? 1 : 0;
    return deterministic ? 1 : 0;
}

int psx_hle_scheduler_enabled(void) {
    if (s_hle_sched_mode == -1) {
        s_hle_sched_mode = psx_hle_scheduler_parse(std::getenv("PSX_HLE_SCHEDULER"), s_hle_sched_default);
    }
    return s_hle_sched_mode;
}

int psx_tcb_is_valid(CPUState* cpu, uint32_t tcb) {
    const uint32_t base = cpu->read_word(kTcbBase), size = cpu->read_word(kTcbBytes);
    if (!base || !size) return 0;
    // Unsigned, so an address below the table wraps to a huge offset and fails the range test.
    // With a table of 768 bytes, offsets 0, 192, 384 and 576 pass.
    const uint32_t off = tcb - base;
    return off < size && off % PSX_TCB_SIZE == 0;
}

uint32_t psx_tcb_state(CPUState* cpu, uint32_t tcb) { return psx_tcb_is_valid(cpu, tcb) ? cpu->read_word(tcb) : 0; }

void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) {
    // Checked before the first write, so the block is still intact when this stops the run.
    if (resume_pc == PSX_EXCEPTION_SENTINEL) sentinel_fatal(tcb, "save_context_to_tcb");
    for (uint32_t i = 1; i < 32; ++i)
        if (i != PSX_REG_K0) cpu->write_word(tcb + kRegs + 4 * i, cpu->gpr[i]);
    cpu->write_word(tcb + kResumePc, resume_pc);
    cpu->write_word(tcb + kHi, cpu->hi);
    cpu->write_word(tcb + kLo, cpu->lo);
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    // Moves the low four bits up by two, as an exception entry does, for pop_sr to move back:
    // 0x401 is stored as 0x404. The cleared bits make the sum the same as an or.
    cpu->write_word(tcb + kSr, (sr & ~0x3Fu) + ((sr & 0xF) * 4));
    cpu->write_word(tcb + kCause, cpu->cop0[PSX_COP0_CAUSE]);
    ring_note(cpu, 0, tcb, resume_pc);
    debug_server_log_thread_event(1, cpu, tcb, 0, resume_pc);
}

void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) { psx_save_context_to_tcb(cpu, tcb, resume_pc); }

// Loads the registers but leaves cpu->pc alone; the caller gets the resume PC back and dispatches
// to it.
uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb) {
    for (uint32_t i = 1; i < 32; ++i)
        if (i != PSX_REG_K0) cpu->gpr[i] = cpu->read_word(tcb + kRegs + 4 * i);
    cpu->hi = cpu->read_word(tcb + kHi);
    cpu->lo = cpu->read_word(tcb + kLo);
    cpu->cop0[PSX_COP0_SR] = pop_sr(cpu->read_word(tcb + kSr));
    cpu->cop0[PSX_COP0_CAUSE] = cpu->read_word(tcb + kCause);
    // Has to follow the write of Cause, which would otherwise overwrite the refreshed bit with the
    // saved one.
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

// Outside an exception the switch goes to the deterministic scheduler or to fibers. Inside one, or
// when either cannot switch, control falls to the reload of F's context at the end.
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
            // Asked before the save, so a refusal leaves guest memory as it was.
            if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
            if (cpu->read_word(F) == PSX_TCB_IN_USE) psx_save_context_to_tcb(cpu, F, cpu->gpr[PSX_REG_RA]);
            psx_sched_set_current_tcb(cpu, T);
            g_sched_return_tcb = F;
            g_sched_escape.kind = PSX_ESCAPE_THREAD_SWITCH;
            g_sched_escape.target_tcb = T;
            g_sched_escape.resume_pc = 0;
            psx_sched_escape_ring_append(cpu, F, T);
            debug_server_log_thread_event(8, cpu, F, T, cpu->pc);
            // Abandons the host frames of F, so whatever F needs to go on must already be in its
            // block. The registers are still F's at this point; T's are loaded on the other side
            // of the jump.
            longjmp(g_scheduler_jmpbuf, 1);
        }
    } else if (!in_exc) {
        const int r = change_thread_fibers(cpu, F, T);
        if (r >= 0) return r;
    }
    // Fallback: no switch possible.
    if (F) {
        // Unlike psx_restore_context_from_tcb, this loads k0 from the block too and sets cpu->pc
        // itself.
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
    // With no current block this acts as the MIPS rfe instruction and resumes at EPC. Bits 4 and 5
    // stay, unlike in pop_sr: 0x3C becomes 0x3F here, 0x0F there.
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xF);
    cpu->pc = cpu->cop0[PSX_COP0_EPC];
    return 1;
}

}  // extern "C"

// Gives the live ring, not a copy. Below a total of 256 only the first entries are filled; from
// then on the oldest is at total modulo 256.
extern "C" const PsxThreadCtxRecord* psx_thread_ctx_ring(uint64_t* total) {
    if (total) *total = g_thread_ctx_ring_seq;
    return g_thread_ctx_ring;
}
