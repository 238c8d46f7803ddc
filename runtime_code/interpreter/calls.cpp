// Between the interpreter and its dispatcher: the call path of JAL and JALR, the interrupt taken after
// a COP0 write, and the count of instructions at the dispatcher's last pump.
#include "runtime_code/interpreter/calls.h"

#include "core/timing/clock.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/interpreter.h"

extern "C" {

// The game's generated dispatch unit and the overlay loader, when they are linked.
int psx_dispatch_game_compiled(CPUState* cpu, uint32_t addr) __attribute__((weak));
int psx_game_text_native_ok(uint32_t address) __attribute__((weak));
int overlay_loader_call_native(CPUState* cpu, uint32_t addr) __attribute__((weak));
int overlay_loader_is_active(void) __attribute__((weak));

}  // extern "C"

uint64_t g_dirty_last_pump_insns = 0;

namespace {

// PSX_FORCE_INTERP is read once; its answer is kept here for the hot paths.
inline bool force_interp() {
    static const bool on = dirty_ram_force_interp() != 0;
    return on;
}
// The span being run, as the dispatcher holds it.
inline bool span_active() {
    uint32_t lo = 0, hi = 0;
    dirty_ram_span_get(&lo, &hi);
    return lo < hi;
}
inline bool in_span(uint32_t p) {
    uint32_t lo = 0, hi = 0;
    dirty_ram_span_get(&lo, &hi);
    return lo < hi && p >= lo && p < hi;
}

}  // namespace

bool dirty_ram_interp_calls_stay_interpreted(void) {
    if (g_ls_replay_active || g_precise_mode || span_active()) return false;
    const bool compiled = psx_dispatch_game_compiled && psx_game_text_native_ok && !force_interp();
    const bool native = overlay_loader_call_native && !(overlay_loader_is_active && !overlay_loader_is_active());
    return !compiled && !native;
}

// Calls from interpreted code (JAL, JALR and the linking branches).
int dirty_ram_interp_call(CPUState* ctx, uint32_t call_pc, uint32_t target, bool jalr, uint32_t link_reg,
                          uint32_t* next_out) {
    const uint32_t R = call_pc + 8, SP = ctx->gpr[PSX_REG_SP];
    if (g_ls_replay_active || g_precise_mode || in_span(call_pc & 0x1FFFFFFFu) || (jalr && link_reg != PSX_REG_RA)) {
        ctx->pc = target;
        return 1;
    }
    ctx->pc = 0;
    bool ran = interp_enter_compiled(ctx, target) != 0;
    if (!ran && overlay_loader_call_native) ran = overlay_loader_call_native(ctx, target) != 0;
    if (ran) {
        if (g_psx_call_bail || ctx->pc != 0) return 1;
        if (psx_call_contract(ctx, R, SP)) return 1;
        return dirty_ram_finish_call_return(ctx, R, next_out);
    }
    if (is_local_dirty_target(target) && (jalr || dirty_ram_word_looks_decodable(fetch_word(target)))) {
        ctx->pc = target;
        return 1;
    }
    return dispatch_nonlocal_call(ctx, target, R, next_out);
}

int dirty_ram_interp_cop0_interrupt(CPUState* ctx, uint32_t pc) {
    const uint32_t resume = pc + 4;
    g_dirty_safe_resume_pc = resume;
    ctx->pc = resume;
    dirty_ram_ld_delay_flush(ctx->gpr);
    psx_check_interrupts(ctx);
    g_dirty_safe_resume_pc = 0;
    if (ctx->pc == 0) ctx->pc = resume;
    return ctx->pc != resume || g_psx_call_bail ? 1 : 0;
}
