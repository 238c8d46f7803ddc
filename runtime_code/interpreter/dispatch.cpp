// The interpreter's dispatch: compiled game code first, then native overlays, then interpretation
// block after block with interrupt pumps; calls between interpreted and compiled code; spans.
#include "runtime_code/interpreter/dispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/hooks/debug_hooks.h"
#include "core/generated/dispatch.h"
#include "core/fntrace.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/scheduler.h"
#include "core/traps.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/env_switch.h"
#include "runtime_code/interpreter/calls.h"
#include "runtime_code/interpreter/pgxp.h"
#include "runtime_code/interpreter/interpreter.h"
#include "runtime_code/lockstep.h"
#include "runtime_code/precise_slice.h"
#include "runtime_code/overlays/segment_miss.h"

extern "C" {

int32_t g_dirty_interp_active = 0;
uint32_t g_exec_phase = 3;
uint32_t g_dirty_interp_chain_target = 0;
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_cosim_dirty_pump_site = 0;
uint64_t g_dirty_pump_count = 0, g_dirty_pump_max_gap_insns = 0;
uint64_t g_dirty_ram_blocks_run = 0, g_dirty_window_dispatches = 0, g_dirty_ram_native_handoffs = 0;
uint64_t g_dirty_ram_guard_yields = 0, g_dirty_ram_unsupported_midblock = 0, g_sentinel_reach_dirty = 0;
uint32_t g_dirty_ram_last_unsupported_entry = 0, g_dirty_ram_last_unsupported_entry_ra = 0;
uint32_t g_dirty_ram_last_unsupported_entry_sp = 0, g_dirty_ram_last_unsupported_insns = 0;
uint32_t g_dirty_ram_last_unsupported_pc = 0, g_dirty_ram_last_unsupported_insn = 0;
const char* g_dirty_ram_last_unsupported_reason = nullptr;
uint8_t g_pczero_latched = 0;
uint32_t g_pczero_addr = 0, g_pczero_ra = 0, g_pczero_in_exc = 0, g_pczero_async_rfe = 0, g_pczero_dirty_safe = 0;
uint64_t g_pczero_count = 0;
DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SLOTS];
uint32_t g_nl_exit_code = 0;
int32_t g_mixed_depth = 0;
int32_t g_dirty_quick_path = 1;

// The game's generated dispatch unit, when it is linked.
int psx_dispatch_game_compiled(CPUState* cpu, uint32_t addr) __attribute__((weak));
int psx_game_text_native_ok(uint32_t address) __attribute__((weak));
int psx_game_text_native_ok_full(uint32_t address) __attribute__((weak));
int psx_game_address_in_text(uint32_t address) __attribute__((weak));
int psx_game_is_function_entry(uint32_t address) __attribute__((weak));

// The overlay loader and the mod runtime, when they are linked.
int overlay_loader_is_candidate(uint32_t addr) __attribute__((weak));
int overlay_loader_dispatch(CPUState* cpu, uint32_t addr) __attribute__((weak));
uint32_t psx_overlay_resident_crc_at(uint32_t addr, uint8_t* valid) __attribute__((weak));
extern uint32_t g_psx_mod_function_entry_hooks __attribute__((weak));
int psx_mod_function_entry(CPUState* cpu, uint32_t addr) __attribute__((weak));
void debug_server_wait_if_paused(void) __attribute__((weak));

}  // extern "C"

namespace {
constexpr uint32_t kBiosRomBase = 0x1FC00000u;

uint32_t s_span_lo = 0, s_span_hi = 0;
DirtyRamSpanFailure s_span_failure{};
int32_t s_rec_limit = -1;
bool s_rec_guard = false;
uint32_t s_interp_entry_poll = 0;
int s_entry_poll_enabled = -1;

// Under PSX_FORCE_INTERP no game text runs compiled: the answer is known without the lookup.
// PSX_FORCE_INTERP is read once; its answer is kept here for the hot paths.
inline bool force_interp() {
    static const bool on = dirty_ram_force_interp() != 0;
    return on;
}
inline bool game_text_ok(uint32_t a) {
    return psx_game_text_native_ok && !force_interp() && psx_game_text_native_ok(a);
}
inline bool game_text_ok_full(uint32_t a) {
    if (force_interp()) return false;
    return psx_game_text_native_ok_full ? psx_game_text_native_ok_full(a) != 0 : game_text_ok(a);
}
inline bool in_text(uint32_t a) { return psx_game_address_in_text && psx_game_address_in_text(a); }
inline bool span_active() { return s_span_lo < s_span_hi; }
inline bool in_span(uint32_t p) { return span_active() && p >= s_span_lo && p < s_span_hi; }
inline bool mod_entry_hooks() { return &g_psx_mod_function_entry_hooks && g_psx_mod_function_entry_hooks && psx_mod_function_entry; }
inline bool overlay_candidate(uint32_t a) { return overlay_loader_is_candidate && overlay_loader_is_candidate(a); }
inline bool overlay_dispatch(CPUState* ctx, uint32_t a) { return overlay_loader_dispatch && overlay_loader_dispatch(ctx, a); }

// The segments where RAM, the ROM and the I/O ports answer (kuseg's first 512 MiB, kseg0, kseg1).
inline bool mapped_segment(uint32_t a) {
    const uint32_t seg = a >> 29;
    return seg == 0 || seg == 4 || seg == 5;
}
// RAM above the kernel area outside the game's text (or anywhere, when the session loads another
// program than the one translated): no translated function covers it, so whatever the CPU put there
// (code copied with plain stores, a program loaded by another) runs interpreted.
inline bool untranslated_ram(uint32_t a, uint32_t p) {
    return p >= DIRTY_RAM_KERNEL_AREA && p < 0x800000u && mapped_segment(a) &&
           (!in_text(a) || dirty_ram_translated_game_refused());
}
// The I/O ports, where the CPU fetches what the port answers.
inline bool io_fetch(uint32_t a, uint32_t p) {
    return p - DIRTY_RAM_IO_FETCH_LO < DIRTY_RAM_IO_FETCH_BYTES && mapped_segment(a);
}

bool entry_poll_enabled() {
    if (s_entry_poll_enabled < 0) s_entry_poll_enabled = runtime_code::env_not_zero("PSX_DIRTY_ENTRY_POLL") ? 1 : 0;
    return s_entry_poll_enabled != 0;
}

inline bool irq_deliverable(const CPUState* ctx) {
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    return (i_stat & i_mask) != 0 && (sr & 1) && (sr & 0x400u) && !psx_get_in_exception();
}

// The dispatch table slot of an address; null when the probe found no room.
DirtyRamPcEntry* pc_entry(uint32_t a) {
    uint32_t slot = uint32_t((uint64_t(a) * 227761u) % DIRTY_RAM_PC_TABLE_SLOTS);
    for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_PROBES; ++i) {
        DirtyRamPcEntry& e = g_dirty_ram_pc_table[slot];
        if (e.addr == a) return &e;
        if (e.addr == 0) {
            e.addr = a;
            return &e;
        }
        slot = (slot + 2) % DIRTY_RAM_PC_TABLE_SLOTS;
    }
    return nullptr;
}

// The interrupt check point at R, its check taken by `check` where `due` (or not yet taken at this
// cycle): true when control went elsewhere (an interrupt or a bail).
template <typename Check>
__attribute__((always_inline)) inline bool pump_with(CPUState* ctx, uint32_t R, uint32_t site, bool due, Check check) {
    const uint32_t old_safe = g_dirty_safe_resume_pc, old_site = g_cosim_dirty_pump_site;
    const uint64_t gap = g_dirty_ram_insns_run - g_dirty_last_pump_insns;
    if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
    g_dirty_last_pump_insns = g_dirty_ram_insns_run;
    g_dirty_pump_count += 1;
    ctx->pc = R;
    if (due || !psx_interrupts_checked_at_current_cycle(R)) {
        g_dirty_safe_resume_pc = R;
        g_cosim_dirty_pump_site = site;
        dirty_ram_ld_delay_flush(ctx->gpr);
        check(ctx, R);
        g_dirty_safe_resume_pc = old_safe;
        g_cosim_dirty_pump_site = old_site;
    }
    if (g_psx_call_bail) return true;
    if (ctx->pc == 0) {
        ctx->pc = R;
        g_async_rfe_fire_count += 1;
    }
    return ((ctx->pc ^ R) & 0x1FFFFFFFu) != 0;
}

bool pump(CPUState* ctx, uint32_t R, uint32_t site) {
    return pump_with(ctx, R, site, false, [](CPUState* c, uint32_t r) { psx_check_interrupts_noted_inline(c, r); });
}

// pump() at R where the run took psx_check_interrupts_idle_first at R itself (the check was due, its
// head and the detector's note done) and it answered 0: the pump's counts, and the check's rest.
bool pump_idle_rest(CPUState* ctx, uint32_t R, uint32_t site) {
    return pump_with(ctx, R, site, true, [](CPUState* c, uint32_t r) { psx_check_interrupts_idle_rest(c, r); });
}

struct PhaseSave {
    int32_t active;
    uint32_t phase;
    PhaseSave() : active(g_dirty_interp_active), phase(g_exec_phase) {}
    PhaseSave(int32_t a, uint32_t p) : active(a), phase(p) {}
    void restore() const {
        g_dirty_interp_active = active;
        g_exec_phase = phase;
    }
};

// The dispatch's exit: pc-0 bookkeeping, the leaving pump, the flags back.
int leave(CPUState* ctx, const PhaseSave& saved, uint32_t entry) {
    if (ctx->pc == 0) {
        g_pczero_count += 1;
        if (!g_pczero_latched) {
            g_pczero_latched = 1;
            g_pczero_addr = entry;
            g_pczero_ra = ctx->gpr[PSX_REG_RA];
            g_pczero_in_exc = uint32_t(psx_get_in_exception());
            g_pczero_async_rfe = g_async_rfe_resume_pc;
            g_pczero_dirty_safe = g_dirty_safe_resume_pc;
        }
    }
    const uint64_t gap = g_dirty_ram_insns_run - g_dirty_last_pump_insns;
    if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
    if (gap >= DIRTY_RAM_PUMP_GAP && ctx->pc != 0 && !g_psx_call_bail) pump(ctx, ctx->pc, PUMP_SITE_LEAVE);
    saved.restore();
    return 1;
}

// Whether to try the compiled function at A. The game's lookup checks its text itself and runs
// nothing where the check refuses, so the check is made here only when a function shadow could arm
// (`shadow_may_arm`) for a call that then would not run.
inline bool compiled_may_run(uint32_t a, bool shadow_may_arm) {
    if (!psx_game_text_native_ok || force_interp()) return false;
    return !shadow_may_arm || psx_game_text_native_ok(a);
}

// The memo of compiled entries: an address, the record the game's lookup found there and a stamp of
// the text check that let it run (the lookup tells it through dirty_ram_dispatch_note_compiled, and
// only on the dispatcher's own call). While the stamp holds the check would pass again, and the
// record of an address never changes.
struct CompiledMemo {
    uint32_t addr;
    uint32_t resume;
    PsxGuestFn fn;
    DirtyRamCodeStamp stamp;
};
constexpr uint32_t kCompiledMemoSlots = 4096;
CompiledMemo s_compiled_memo[kCompiledMemoSlots];
uint32_t s_memo_asked = 0;  // the address whose record the lookup under way may note, else 0

inline CompiledMemo& memo_slot(uint32_t a) { return s_compiled_memo[(a >> 2) & (kCompiledMemoSlots - 1)]; }

// Runs compiled game code at A in phase 3, with the function shadow around it when one may arm.
int run_compiled(CPUState* ctx, uint32_t A, bool shadow_may_arm) {
    const uint32_t phase = g_exec_phase;
    g_exec_phase = 3;
    const bool shadow = shadow_may_arm && lsf_arm(ctx, A);
    s_memo_asked = A;
    const int ran = psx_dispatch_game_compiled(ctx, A);
    s_memo_asked = 0;
    if (shadow) lsf_finish(ctx, A, ran);
    g_exec_phase = phase;
    return ran;
}

}  // namespace

extern "C" {

uint32_t dirty_ram_recursion_limit(void) {
    if (s_rec_limit < 0) {
        s_rec_limit = DIRTY_RAM_REC_LIMIT_DEFAULT;
        if (const char* v = std::getenv("PSX_RECURSION_LIMIT"); v && *v) {
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (end && *end == '\0' && n > 0)
                s_rec_limit = int32_t(n < long(DIRTY_RAM_REC_LIMIT_MIN) ? long(DIRTY_RAM_REC_LIMIT_MIN) : n > (1L << 20) ? (1L << 20) : n);
            else std::fprintf(stderr, "quenvar: PSX_RECURSION_LIMIT=%s ignored (not a positive number)\n", v);
        }
    }
    return uint32_t(s_rec_limit);
}

int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
uint32_t psx_exec_phase(void) { return g_exec_phase; }

int dirty_ram_pump_boundary(CPUState* ctx, uint32_t resume, uint32_t site) { return pump(ctx, resume, site) ? 1 : 0; }
int dirty_ram_pump_idle_rest(CPUState* ctx, uint32_t resume, uint32_t site) {
    return pump_idle_rest(ctx, resume, site) ? 1 : 0;
}

int dirty_ram_dispatch(CPUState* ctx, uint32_t A, uint32_t stop) {
    // 1. Runaway recursion.
    if (g_psx_dispatch_depth > (s_rec_limit >= 0 ? s_rec_limit : int32_t(dirty_ram_recursion_limit())) && !s_rec_guard) {
        s_rec_guard = true;
        psx_fatal_halt("dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + "
                       "dirty_block cycle for the recursing PC)");
    }
    fntrace_maybe_mark_game_started(ctx, A);
    const PhaseSave saved;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    const uint32_t P = dirty_ram_phys(A);

    // 4. The exception-return sentinel.
    if (A == PSX_EXCEPTION_SENTINEL) {
        g_sentinel_reach_dirty += 1;
        ctx->pc = 0;
        if (psx_get_in_exception()) {
            saved.restore();
            psx_exception_longjmp();
        }
        if (g_async_rfe_resume_pc) {
            ctx->pc = g_async_rfe_resume_pc;
            g_async_rfe_fire_count += 1;
        }
        return leave(ctx, saved, A);
    }

    // A misaligned address is no instruction, and address 0 is where a program that gave up leaves
    // to (the kernel sends it there): the core's unknown-target handling reports both.
    if ((A & 3) || P == 0) {
        saved.restore();
        return 0;
    }

    // 5. Compiled game code, then a native overlay.
    const bool spanned = in_span(P);
    if (!spanned) {
        const bool shadow_may_arm = lsf_may_arm();
        if (psx_dispatch_game_compiled && compiled_may_run(A, shadow_may_arm) && run_compiled(ctx, A, shadow_may_arm))
            return leave(ctx, saved, A);
        if (overlay_dispatch(ctx, A)) {
            g_dirty_ram_native_handoffs += 1;
            return leave(ctx, saved, A);
        }
    }

    // 6. Interpret? BIOS ROM code that no translated function starts at runs here too: a program
    // may jump into the ROM anywhere; and so does any RAM outside the translated text, and code in
    // the I/O ports: on the console every address that answers a fetch can be jumped to.
    const bool text = in_text(A);
    const bool rom = P - kBiosRomBase < PSX_BIOS_ROM_BYTES;
    const bool ram = untranslated_ram(A, P);
    if (!(dirty_ram_is_dirty(P) || text || spanned || rom || ram || io_fetch(A, P))) {
        saved.restore();
        return 0;
    }

    // 7. Entry bookkeeping.
    DirtyRamPcEntry* entry = nullptr;
    if (!spanned) {
        if (P < DIRTY_RAM_KERNEL_AREA || P >= g_overlay_region_floor || dirty_ram_is_dirty(P)) g_dirty_window_dispatches += 1;
        g_unsupported_seen = 0;
        if (mod_entry_hooks() && psx_mod_function_entry(ctx, A)) return leave(ctx, saved, A);
        entry = pc_entry(A);
        if (entry) entry->dispatches += 1;
        dirty_ram_note_dispatch(A);
        if (A == 0x8001A954u) dirty_ram_site_probe_hit(1);
        else if (A == 0x80046264u) dirty_ram_site_probe_hit(2);
        if (text && psx_game_is_function_entry)
            psx_segment_miss_note(A, psx_game_is_function_entry, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_SP],
                                  uint32_t(s_frame_count));
        if (A != g_dirty_interp_chain_target && entry) {
            entry->fresh_entries += 1;
            entry->crc_valid = 0;
            entry->resident_crc = psx_overlay_resident_crc_at ? psx_overlay_resident_crc_at(A, &entry->crc_valid) : 0;
            entry->entry_ra = ctx->gpr[PSX_REG_RA];
        }
    }

    // 8. Entry poll.
    s_interp_entry_poll += 1;
    if (entry_poll_enabled() && (irq_deliverable(ctx) || s_interp_entry_poll % DIRTY_RAM_ENTRY_POLL_PERIOD == 0)) {
        ctx->pc = A;
        psx_check_interrupts_at(ctx, A);
        if (ctx->pc == 0) ctx->pc = A;
        if (ctx->pc != A || g_psx_call_bail) {
            g_dirty_ram_blocks_run += 1;
            g_dirty_interp_chain_target = ctx->pc;
            return leave(ctx, saved, A);
        }
    }

    // 9. Interpretation.
    const bool chain = !spanned && P > 0xFFFFu;
    const bool text_entry = !spanned && text;
    // Within a page already found dirty, the checks between two instructions cannot stop a block
    // whose text entries cannot run compiled: the quick path runs such stretches.
    const bool quick = chain && (!text_entry || force_interp()) && g_dirty_quick_path;
    uint32_t cur = A, dirty_page = rom || ram ? P >> 12 : 0xFFFFFFFFu;
    uint64_t run = 0;
    for (;;) {
        uint32_t next = cur + 4, units = 0;
        int ended = 0;
        if (quick && !g_pgxp_active && dirty_page >= (DIRTY_RAM_KERNEL_AREA >> 12) &&
            (dirty_ram_phys(cur) >> 12) == dirty_page) {
            const uint64_t budget = std::min(DIRTY_RAM_DEBUG_POLL - run % DIRTY_RAM_DEBUG_POLL, DIRTY_RAM_INSN_GUARD - run);
            units = dirty_ram_run_chained(ctx, cur, uint32_t(budget), stop, &ended, &next, &dirty_page);
        }
        if (units) {
            run += units;
        } else {
            const uint32_t w = dirty_ram_fetch_inline(cur);
            const uint64_t aborts = g_dirty_ram_aborts;
            ended = exec_one_fetched(ctx, cur, w, &next);
            if (g_dirty_ram_aborts != aborts) {
                if (run == 0) {
                    saved.restore();
                    return 0;
                }
                g_dirty_ram_unsupported_midblock += 1;
                g_dirty_ram_last_unsupported_entry = A;
                g_dirty_ram_last_unsupported_entry_ra = ctx->gpr[PSX_REG_RA];
                g_dirty_ram_last_unsupported_entry_sp = ctx->gpr[PSX_REG_SP];
                g_dirty_ram_last_unsupported_insns = uint32_t(run);
                g_dirty_ram_last_unsupported_pc = g_unsupported_pc;
                g_dirty_ram_last_unsupported_insn = g_unsupported_insn;
                g_dirty_ram_last_unsupported_reason = g_unsupported_reason;
                ctx->pc = 0;
                break;
            }
            run += 1;
        }
        if (ended) {
            const uint32_t target = ctx->pc;
            if (ended == DIRTY_RAM_RUN_PUMP_LEFT) break;
            if (ended != DIRTY_RAM_RUN_PUMPED) {  // else the run took this pump
                if (g_psx_call_bail) break;
                if (g_rfe_escape_pending) psx_rfe_escape_check(ctx);
                if (target == 0) break;
                if (pump(ctx, target, PUMP_SITE_TRANSFER)) break;
            }
            if (target == stop || !chain) break;
            const uint32_t tp = dirty_ram_phys(target);
            if (tp < DIRTY_RAM_KERNEL_AREA || !(dirty_ram_is_dirty(tp) || untranslated_ram(target, tp))) break;
            if (overlay_candidate(target) && overlay_dispatch(ctx, target)) {
                g_dirty_ram_native_handoffs += 1;
                break;
            }
            if (text_entry && !force_interp() && interp_enter_compiled(ctx, target)) break;
            if (mod_entry_hooks() && psx_mod_function_entry(ctx, target)) break;
            cur = target;
            dirty_page = tp >> 12;
        } else {
            const uint32_t N = next;
            if (text_entry && game_text_ok_full(N) && interp_enter_compiled(ctx, N)) break;
            if (N == stop && stop != 0) {
                pump(ctx, stop, PUMP_SITE_STOP);
                break;
            }
            const uint32_t np = dirty_ram_phys(N);
            if (np < DIRTY_RAM_KERNEL_AREA && !dirty_ram_ld_delay_pending() && psx_kernel_patch_range_ends_at(np) &&
                psx_kernel_bless_dispatchable(np)) {
                ctx->pc = N;
                break;
            }
            if ((np >> 12) == dirty_page || dirty_ram_is_dirty(np) || (rom && np - kBiosRomBase < PSX_BIOS_ROM_BYTES) ||
                untranslated_ram(N, np)) {
                dirty_page = np >> 12;
            } else if (io_fetch(N, np)) {
                // Code in the ports goes on there, an instruction at a time (no page of RAM to run quickly).
            } else if (!(in_text(N) && !game_text_ok(N))) {
                dirty_ram_pump_boundary(ctx, N, PUMP_SITE_BOUNDARY);
                break;
            }
            cur = N;
        }
        if (run % DIRTY_RAM_DEBUG_POLL == 0) {
            debug_server_poll();
            if (debug_server_wait_if_paused) debug_server_wait_if_paused();
        }
        if (run >= DIRTY_RAM_INSN_GUARD) {
            g_dirty_ram_last_unsupported_pc = cur;
            g_dirty_ram_last_unsupported_insn = fetch_word(cur);
            g_dirty_ram_last_unsupported_reason = "instruction guard";
            g_dirty_ram_guard_yields += 1;
            ctx->pc = cur;
            if (g_dirty_ram_insns_run - g_dirty_last_pump_insns >= DIRTY_RAM_PUMP_GAP) pump(ctx, cur, PUMP_SITE_GUARD);
            break;
        }
    }
    g_dirty_ram_blocks_run += 1;
    if (entry) entry->insns += run;
    g_dirty_interp_chain_target = ctx->pc;
    dirty_ram_ld_delay_flush(ctx->gpr);
    return leave(ctx, saved, A);
}

void dirty_ram_dispatch_note_compiled(uint32_t addr, PsxGuestFn fn, uint32_t resume, const PsxCodeRange* ranges,
                                      uint32_t count) {
    if (addr == 0 || addr != s_memo_asked) return;
    s_memo_asked = 0;
    CompiledMemo& m = memo_slot(addr);
    m.addr = addr;
    m.resume = resume;
    m.fn = fn;
    dirty_ram_code_stamp_take(&m.stamp, ranges, count);
}

// The compiled path of dirty_ram_dispatch with its answers known: no recursion guard to trip, no game
// start to look for, no span, no function shadow, and the text check passing as it did. What a
// program sees is the same: the flags for compiled code, the entry's interrupt check, the vsync
// shortcut, the function, and the exit's bookkeeping.
// PSX_FORCE_INTERP needs no look: the memo holds entries only from compiled runs, which the switch
// (read once) forbids for good. The recursion limit is -1 until read, and any depth exceeds that.
int dirty_ram_dispatch_memo(CPUState* ctx, uint32_t A) {
    const CompiledMemo& m = memo_slot(A);
    if (m.addr != A || A == 0 || !dirty_ram_code_stamp_holds_inline(&m.stamp)) return 0;
    if (g_psx_dispatch_depth > s_rec_limit || span_active() || fntrace_game_start_pending() || lsf_may_arm()) return 0;
    const PsxGuestFn fn = m.fn;
    const uint32_t resume = m.resume;
    const int32_t active = g_dirty_interp_active;
    const uint32_t phase = g_exec_phase;
    g_dirty_interp_active = 1;
    g_exec_phase = 3;
    psx_check_interrupts_dispatch_entry(ctx, A);
    ctx->pc = resume;
    if (!psx_vsync_query_hle_try(ctx, A)) fn(ctx);
    // leave's work where it has none but the flags: pc set, no new widest gap, no pump due.
    const uint64_t gap = g_dirty_ram_insns_run - g_dirty_last_pump_insns;
    if (ctx->pc != 0 && gap <= g_dirty_pump_max_gap_insns && gap < DIRTY_RAM_PUMP_GAP) {
        g_dirty_interp_active = active;
        g_exec_phase = phase;
        return 1;
    }
    g_exec_phase = 1;
    return leave(ctx, PhaseSave(active, phase), A);
}

int interp_enter_compiled(CPUState* ctx, uint32_t target) {
    if (!psx_dispatch_game_compiled || !game_text_ok(target)) return 0;
    if (target == 0x8001A954u) dirty_ram_site_probe_hit(0);
    dirty_ram_ld_delay_flush(ctx->gpr);
    g_mixed_depth += 1;
    const int ran = run_compiled(ctx, target, true);
    g_mixed_depth -= 1;
    return ran;
}

int psx_call_contract(CPUState* ctx, uint32_t R, uint32_t SP) {
    if (!g_psx_call_bail) {
        if (ctx->gpr[PSX_REG_RA] == R && ctx->gpr[PSX_REG_SP] == SP) return 0;
        g_psx_call_bail = 1;
        g_psx_bail_first += 1;
        psx_bail_record(R, SP, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_SP]);
        ctx->pc = ctx->gpr[PSX_REG_RA];
        return 1;
    }
    if (ctx->pc == R && ctx->gpr[PSX_REG_SP] == SP) {
        g_psx_call_bail = 0;
        g_psx_bail_resolved += 1;
        ctx->pc = 0;
        return 0;
    }
    return 1;
}

int dirty_ram_finish_call_return(CPUState* ctx, uint32_t R, uint32_t* next_out) {
    const uint32_t before = ctx->pc;
    if (pump(ctx, R, PUMP_SITE_CALL_RETURN)) return 1;
    ctx->pc = before;
    *next_out = R;
    return 0;
}

int is_local_dirty_target(uint32_t target) {
    const uint32_t p = dirty_ram_phys(target);
    return p > 0xFFFFu && (dirty_ram_is_dirty(p) || untranslated_ram(target, p)) ? 1 : 0;
}

int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t R, uint32_t* next_out) {
    ctx->pc = 0;
    const uint32_t phase = g_exec_phase;
    g_exec_phase = 3;
    dirty_ram_ld_delay_flush(ctx->gpr);
    psx_dispatch_call(ctx, target, R);
    g_exec_phase = phase;
    if (g_psx_call_bail) {
        g_nl_exit_code = 11;
        return 1;
    }
    if (ctx->pc != 0) {
        g_nl_exit_code = 12;
        return 1;
    }
    g_nl_exit_code = 13;
    if (pump(ctx, R, PUMP_SITE_CALL_RETURN)) return 1;
    ctx->pc = 0;
    *next_out = R;
    return 0;
}

void dirty_ram_irq_ambient_resync_after_restore(void) {
    g_dirty_last_pump_insns = g_dirty_ram_insns_run;
    s_interp_entry_poll = 0;
}

void dirty_ram_span_get(uint32_t* lo_out, uint32_t* hi_out) {
    if (lo_out) *lo_out = s_span_lo;
    if (hi_out) *hi_out = s_span_hi;
}

void dirty_ram_span_set(uint32_t lo, uint32_t hi) {
    s_span_lo = lo;
    s_span_hi = hi;
}

void dirty_ram_span_last_failure(uint32_t* dst) {
    if (!dst) return;
    const DirtyRamSpanFailure& f = s_span_failure;
    const uint32_t words[8] = {f.code, f.pc, f.start, f.end, f.ra, f.target, uint32_t(f.insns), uint32_t(f.insns >> 32)};
    for (int i = 0; i < 8; ++i) dst[i] = words[i];
}

int dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t end, uint64_t budget) {
    auto fail = [&](uint32_t code, uint32_t pc, uint32_t ra, uint32_t target, uint64_t insns) {
        s_span_failure = {code, pc, start, end, ra, target, insns};
        return 0;
    };
    if (!ctx || span_active() || ((start ^ end) & 0xE0000000u) || (start & 3) || (end & 3) ||
        (start & 0x1FFFFFFFu) >= (end & 0x1FFFFFFFu))
        return fail(SPAN_FAIL_ARGS, start, 0, 0, 0);
    s_span_lo = start & 0x1FFFFFFFu;
    s_span_hi = end & 0x1FFFFFFFu;
    const uint64_t insns0 = g_dirty_ram_insns_run;
    uint32_t cur = start, ra = ctx->gpr[PSX_REG_RA];
    uint32_t code = 0, target = 0;
    ctx->pc = start;
    while (cur != end) {
        if (cur == 0) {
            code = SPAN_FAIL_PC_ZERO;
            break;
        }
        if (g_psx_call_bail) {
            code = SPAN_FAIL_BAIL;
            break;
        }
        if (in_span(cur & 0x1FFFFFFFu)) {
            if (g_dirty_ram_insns_run - insns0 > budget) {
                code = SPAN_FAIL_BUDGET;
                break;
            }
            if (!dirty_ram_dispatch(ctx, cur, end)) {
                code = SPAN_FAIL_UNRUNNABLE;
                break;
            }
            cur = ctx->pc;
            ra = ctx->gpr[PSX_REG_RA];
            continue;
        }
        // Outside the span only as a call made from inside it.
        const uint32_t call = fetch_word(ra - 8);
        const bool is_call = (call >> 26) == 3 || ((call >> 26) == 0 && (call & 63) == 9);
        if (!in_span((ra - 8) & 0x1FFFFFFFu) || !(ra == end || in_span(ra & 0x1FFFFFFFu)) || !is_call) {
            code = SPAN_FAIL_LEFT;
            break;
        }
        ctx->pc = 0;
        psx_dispatch_call(ctx, cur, ra);
        if (g_psx_call_bail) {
            code = SPAN_FAIL_BAIL;
            break;
        }
        if (ctx->pc != 0 && ctx->pc != ra) {
            code = SPAN_FAIL_RETURN;
            target = ctx->pc;
            break;
        }
        cur = ra;
        ctx->pc = ra;
    }
    s_span_lo = s_span_hi = 0;
    dirty_ram_ld_delay_flush(ctx->gpr);
    if (code) return fail(code, cur, ra, target, g_dirty_ram_insns_run - insns0);
    return 1;
}

}  // extern "C"
