// Precise slices: a compiled block that may straddle a device event or a deliverable interrupt runs in
// the interpreter with an interrupt check after every instruction, until compiled code can take over.
#include "runtime_code/precise_slice.h"

#include <cstdio>
#include <cstdlib>

#include "core/generated/code_modes.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/traps.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/env_switch.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/interpreter.h"

extern "C" {

// Diagnostics for the last slice; the code here only writes them, apart from the running counts it
// increments.
uint32_t g_async_rfe_resume_pc = 0;
uint64_t g_slice_fired = 0, g_slice_irq_taken = 0;
uint32_t g_slice_last_block = 0, g_slice_last_first_pc = 0, g_slice_last_first_insn = 0, g_slice_last_committed = 0;
uint32_t g_slice_last_istat = 0, g_slice_last_imask = 0, g_slice_last_sr = 0, g_slice_entry_deliverable = 0;
uint32_t g_slice_exit_pc = 0, g_slice_exit_reason = 0, g_slice_exit_iter = 0, g_slice_exit_dispatchable = 0;
uint32_t g_slice_exit_dirty = 0, g_slice_exit_in_text = 0, g_slice_exit_want = 0;

// Weak references: a build without these functions leaves their addresses null, so callers test
// the address before calling.
int psx_game_address_in_text(uint32_t address) __attribute__((weak));
int psx_game_is_function_entry(uint32_t address) __attribute__((weak));

}  // extern "C"

namespace {

// A value of -1 means the environment has not been read yet. The first use stores the answer, so
// later changes to the variables have no effect.
int s_slice_always = -1;
int64_t s_slice_margin = -1;

bool slice_always() {
    if (s_slice_always < 0) s_slice_always = runtime_code::env_one("PSX_PRECISE_ALWAYS") ? 1 : 0;
    return s_slice_always != 0;
}

// Accepts only a whole positive decimal number. "12x" is reported and ignored, while "0" and "-5"
// silently leave the margin at 0. Zero is stored before parsing, so the message appears at most
// once.
uint64_t slice_margin() {
    if (s_slice_margin < 0) {
        s_slice_margin = 0;
        if (const char* v = std::getenv("PSX_PRECISE_MARGIN"); v && *v) {
            char* end = nullptr;
            const long long n = std::strtoll(v, &end, 10);
            if (end && *end == '\0' && n > 0) s_slice_margin = n;
            else if (!(end && *end == '\0')) std::fprintf(stderr, "quenvar: PSX_PRECISE_MARGIN=%s ignored\n", v);
        }
    }
    return uint64_t(s_slice_margin);
}

// Software interrupts count when their bits in 0x300 are set in both SR and CAUSE; hardware ones
// need a bit common to i_stat and i_mask plus SR bit 0x400. Both need SR bit 0. With only a
// hardware source pending, SR 0x401 delivers and SR 0x001 does not.
bool deliverable(const CPUState* ctx) {
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    const uint32_t sw = sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u;
    return (sw || (i_stat & i_mask)) && (sr & 1) && !psx_get_in_exception() && ((sr & 0x400u) || sw);
}

bool in_text(uint32_t a) { return psx_game_address_in_text && psx_game_address_in_text(a); }

// Whether compiled code (or the dispatcher) should take over at `a`.
bool exit_wanted(uint32_t a) {
    // When psx_game_address_in_text is absent, in_text is false everywhere, so every address asks
    // for the exit.
    return !in_text(a) || dirty_ram_is_dirty(a) || (psx_game_is_function_entry && psx_game_is_function_entry(a));
}

// Takes the deliverable interrupt at `cur`; returns where execution goes on.
uint32_t take_interrupt(CPUState* ctx, uint32_t cur) {
    // Recorded before the check below, because taking the interrupt can change these registers.
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = ctx->cop0[PSX_COP0_SR];
    g_slice_last_committed = cur;
    const uint32_t old_safe = g_dirty_safe_resume_pc, old_site = g_cosim_dirty_pump_site;
    ctx->pc = cur;
    g_dirty_safe_resume_pc = cur;
    g_cosim_dirty_pump_site = PUMP_SITE_SLICE;
    // A load still in its delay slot must reach the registers before the handler can see or save
    // them.
    dirty_ram_ld_delay_flush(ctx->gpr);
    psx_check_interrupts(ctx);
    g_dirty_safe_resume_pc = old_safe;
    g_cosim_dirty_pump_site = old_site;
    g_slice_irq_taken += 1;
    // A pc of 0 gives no address to go on from, so execution continues at the interrupted address.
    if (ctx->pc == 0) {
        ctx->pc = cur;
        g_async_rfe_fire_count += 1;
    }
    return ctx->pc;
}

}  // namespace

extern "C" {

void psx_precise_slice_init_from_env(void) {
    g_psx_precise_slice = runtime_code::env_one("PSX_PRECISE_SLICE") ? 1 : 0; psx_modes_changed();
}

int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t block_length, uint32_t force) {
    // A slice sets g_precise_mode itself, so this test also keeps slices from nesting.
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception()) return 0;
    const bool entry_deliverable = deliverable(ctx);
    if (!entry_deliverable && !slice_always() && !force) {
        const uint64_t margin = slice_margin();
        // The sum saturates instead of wrapping. With margin 0 and a block of 40 cycles, an event
        // 41 cycles away leaves the block to compiled code, while one 40 cycles away starts a
        // slice.
        const uint64_t need = margin + block_length < margin ? ~0ull : margin + block_length;
        if (need < cycles_to_next_event()) return 0;
    }
    g_slice_fired += 1;
    ctx->pc = block_pc;
    // These three are changed for the whole slice and restored at the bottom. The loop therefore
    // leaves by break; a return inside it would leave precise mode switched on.
    const int32_t old_precise = g_precise_mode, old_active = g_dirty_interp_active;
    const uint32_t old_phase = g_exec_phase;
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    g_slice_last_block = block_pc;
    g_slice_last_first_pc = block_pc;
    g_slice_last_first_insn = fetch_word(block_pc);
    g_slice_entry_deliverable = entry_deliverable ? 1 : 0;

    uint32_t cur = block_pc, reason = PSX_SLICE_EXIT_ITER_CAP, iter = 0;
    bool taken = false, want = false;
    for (; iter < PSX_SLICE_ITER_CAP; ++iter) {
        // At most one interrupt is taken per slice. This test matters for one already deliverable
        // on entry, which is taken before the first instruction runs.
        if (!taken && deliverable(ctx)) {
            cur = take_interrupt(ctx, cur);
            taken = true;
            if (g_psx_call_bail) {
                reason = PSX_SLICE_EXIT_BAIL;
                break;
            }
            if (exit_wanted(cur)) {
                want = true;
                reason = PSX_SLICE_EXIT_WANTED;
                break;
            }
        }
        uint32_t next = cur + 4;
        const uint64_t aborts = g_dirty_ram_aborts;
        const int ended = exec_one_fetched(ctx, cur, fetch_word(cur), &next);
        // A changed abort count means the instruction was refused. Execution goes on from the pc
        // left in the context, or from this same instruction when that is 0.
        if (g_dirty_ram_aborts != aborts) {
            if (ctx->pc == 0) ctx->pc = cur;
            cur = ctx->pc;
            reason = PSX_SLICE_EXIT_REFUSED;
            break;
        }
        uint32_t n = ended ? ctx->pc : next;
        bool took_now = false;
        // The interrupt resumes at n, the address after the finished instruction or its branch
        // target, so nothing runs twice.
        if (!taken && deliverable(ctx)) {
            n = take_interrupt(ctx, n);
            taken = took_now = true;
        }
        cur = n;
        if (g_psx_call_bail) {
            reason = PSX_SLICE_EXIT_BAIL;
            break;
        }
        // Straight-line code does not stop here: walking from one instruction into a function
        // entry continues in the interpreter. Only an ended step or an interrupt just taken can
        // hand over.
        if ((ended || took_now) && exit_wanted(cur)) {
            want = true;
            reason = PSX_SLICE_EXIT_WANTED;
            break;
        }
    }
    // Compiled code reads the registers directly, so a pending delayed load has to land before the
    // slice returns.
    dirty_ram_ld_delay_flush(ctx->gpr);
    ctx->pc = cur;
    g_slice_exit_pc = cur;
    g_slice_exit_reason = reason;
    // A break skips the increment, so leaving during the first pass records 0; only running into
    // the cap records PSX_SLICE_ITER_CAP.
    g_slice_exit_iter = iter;
    g_slice_exit_dispatchable = psx_game_is_function_entry && psx_game_is_function_entry(cur) ? 1 : 0;
    g_slice_exit_dirty = uint32_t(dirty_ram_is_dirty(cur));
    g_slice_exit_in_text = in_text(cur) ? 1 : 0;
    g_slice_exit_want = want ? 1 : 0;
    g_precise_mode = old_precise;
    g_dirty_interp_active = old_active;
    g_exec_phase = old_phase;
    return 1;
}

}  // extern "C"
