// The rare paths of generated code as one call each (core/generated/rare.h).
#include "core/generated/rare.h"

#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/hooks/code_store_hooks.h"
#include "core/generated/dispatch.h"
#include "core/idle/idle_skip.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/hooks/netplay_hooks.h"
#include "core/timing/cpu_timing.h"
#include "core/traps.h"

static_assert(PSX_IRQ_POLLER_PERIOD <= PSX_GEN_KROOM_MASK, "the ends' count fits its field");

#if defined(__x86_64__) && defined(__ELF__)
static_assert(PSX_GEN_KROOM_SHIFT == 9 && PSX_GEN_KROOM_MASK == 0x7FFFu && PSX_GEN_ROOM_SHIFT == 24 &&
                  PSX_MODE_IDLE_END == 0x100u && PSX_MODE_BITS == 0x1FFu,
              "psx_gen_rooms reads the word so");
// The rooms of the word in rax, as QG_ENDS_ROOM takes them apart (core/generated/rare.h).
asm(".pushsection .text\n"
    ".p2align 4\n"
    ".globl psx_gen_rooms\n"
    ".type psx_gen_rooms, @function\n"
    "psx_gen_rooms:\n"
    "    mov %rax, %rdx\n"
    "    shr $9, %rdx\n"
    "    and $0x7FFF, %edx\n"
    "    mov %edx, %ecx\n"
    "    neg %ecx\n"
    "    dec %edx\n"
    "    mov %rax, %rsi\n"
    "    shr $24, %rsi\n"
    "    mov %esi, %esi\n"
    "    xor %edi, %edi\n"
    "    test $0x100, %eax\n"
    "    cmovz %esi, %edi\n"
    "    mov %edi, %r8d\n"
    "    neg %r8d\n"
    "    dec %edi\n"
    "    and $0x1FF, %eax\n"
    "    ret\n"
    ".size psx_gen_rooms, . - psx_gen_rooms\n"
    ".popsection\n");
#endif

// The clock's state is read and written here through its hidden names (core/timing/clock.h).

namespace {

// What a block end asks of the state that moves only with the mode generation, as last asked for the
// generation it was asked at: netplay (a netplay core that starts or ends a session moves it,
// core/generated/code_modes.h) and, of the interrupt check's quiet, the handler and deferred-switch
// state and the interrupt lines (their writers move it too, core/generated/code_modes_live.h).
struct Kept {
    uint64_t key = 0;  // kKept | the generation
    bool netplay = false;
    bool lines_quiet = false;  // outside a handler, no switch deferred, no interrupt line up, no netplay
};
constexpr uint64_t kKept = uint64_t(1) << 32;
Kept s_kept;

__attribute__((noinline)) const Kept& ask_kept(uint64_t key) {
    s_kept.netplay = psx_netplay_active() != 0;
    s_kept.lines_quiet = !in_exception && !g_psx_irq_defer_switch_pending && (i_stat & i_mask) == 0 && !s_kept.netplay;
    s_kept.key = key;
    return s_kept;
}

inline const Kept& kept() {
    const uint64_t key = kKept | g_psx_modes_generation;
    return __builtin_expect(key == s_kept.key, 1) ? s_kept : ask_kept(key);
}

// Whether an interrupt check now would find nothing to do but its note to the idle detector (the
// mode word's quiet bit but for the idle skip): the kept part, and SR and CAUSE, which guest code
// writes without moving the generation.
inline bool idle_ends_quiet(const CPUState* cpu) {
    return kept().lines_quiet && (cpu->cop0[PSX_COP0_SR] & cpu->cop0[PSX_COP0_CAUSE] & 0x300u) == 0;
}

// The body's write-back and charge, as its inline text did them before a call.
inline void settle(CPUState* cpu, uint32_t n, uint32_t cleared, uint32_t credits) {
    if ((credits & 0xFFu) != PSX_RARE_NO_CREDITS) psx_cyc_write_credits(cpu, cleared, credits & 0xFFu, (credits >> 8) & 0xFFu);
    if (n) psx_cyc_charge(n);
}

// A store through one of the record's callbacks, its address and value read from the record.
inline uint32_t rare_store(CPUState* cpu, void (*CPUState::*callback)(uint32_t, uint32_t), uint64_t site, uint32_t n,
                           uint32_t credits, uint32_t ends_cycles, uint32_t ends_k) {
    const uint32_t base = site & 31u, source = (site >> PSX_RARE_STORE_VALUE_SHIFT) & 31u;
    const uint32_t addr = (base ? cpu->gpr[base] : 0u) + uint32_t(int32_t(int16_t(site >> PSX_RARE_STORE_OFFSET_SHIFT)));
    const uint32_t value = source ? cpu->gpr[source] : 0u;
    psx_gen_ends_flush(cpu, ends_cycles, ends_k);
    settle(cpu, n, uint32_t(site >> 32), credits);
    (cpu->*callback)(addr, value);
    if (site & PSX_RARE_STORE_NEXT) psx_icache_after_store(cpu, g_debug_last_store_pc + 4u);
    return psx_gen_modes(cpu);
}

// A misaligned load or store in BIOS code: the hand-over, write-back and charge as before the
// access, then the trap at its pc, which does not return.
[[noreturn]] void unaligned_trap(CPUState* cpu, uint32_t addr, uint32_t pc, uint32_t n, uint32_t cleared, uint32_t credits,
                                 uint32_t ends_cycles, uint32_t ends_k) {
    psx_gen_ends_flush(cpu, ends_cycles, ends_k);
    settle(cpu, n, cleared, credits);
    psx_unaligned_access(cpu, addr, pc);
}

using LoadFn = uint32_t (*)(CPUState*, uint32_t, uint32_t, uint32_t);

inline uint64_t rare_load(CPUState* cpu, uint32_t addr, uint32_t n, uint32_t cleared, uint32_t how, uint32_t ends_cycles,
                          uint32_t ends_k, LoadFn fast_or_slow, LoadFn slow) {
    psx_gen_ends_flush(cpu, ends_cycles, ends_k);
    settle(cpu, n, cleared, how & 0xFFFFu);
    const uint32_t v = ((how & PSX_RARE_LOAD_SLOW) ? slow : fast_or_slow)(cpu, addr, psx_rare_load_target(how), psx_rare_load_mask(how));
    return uint64_t(v) | uint64_t(psx_gen_modes(cpu)) << 32;
}

// psx_gen_ends_flush, in line where a block end hands over the ends before it.
inline void hand_over_ends(CPUState* cpu, uint32_t cycles, uint32_t k) {
    if (k == 0) return;
    // The first end took the batch with it; the later ones found it empty.
    const uint32_t s = clock_batch_here + cycles;
    if (s != 0) {
        clock_count_here += s;
        clock_batch_here = 0;
        clock_batch_limit_here = 0;
    }
    g_psx_irq_last_cpu = cpu;
    g_psx_irq_fast_maintenance += k;
    g_psx_irq_inline_fast_none += k;
    // g_ls_suppress_record was not positive when counting began (psx_gen_block_end): nothing to lower.
    // Under the idle skip the last end's note is applied now.
    psx_idle_ends_settle();
}

// The clock part of a quick block end: the batch and the block's `s` cycles move the count where they
// stay before the next service (false where they reach it: the slow end takes them).
inline bool end_clock_moves(uint32_t s) {
    if (s == 0) return true;
    const uint64_t c = clock_count_here + s;
    if (c >= clock_next_service_here) return false;
    clock_batch_here = 0;
    clock_batch_limit_here = 0;
    clock_count_here = c;
    return true;
}

// psx_block_end_inline where the check is quiet but for the idle skip's note (the mode word without
// PSX_MODE_QUIET only for that): the same clock part and the same check, and the mode word read back
// only where the check may have changed it (the note skipped, or something came up for the check).
// `after` becomes kQuietAfter where the check is as quiet afterwards (looked at only there), with
// kNotedAlone where the note was all that ran, and kRestarted too where the note only started
// watching afresh and armed the ends behind it, kEdge where it only noted an edge (which arms none).
// Netplay is off: nothing the check runs short of a skip or a delivery switches it on.
constexpr unsigned kQuietAfter = 1, kNotedAlone = 2, kRestarted = 4, kEdge = 8;
// What idle_block_end does behind the note it took (`note`, PSX_IDLE_NOTE_FULL where it took none).
uint32_t idle_after_note(CPUState* cpu, uint32_t resume_pc, uint32_t modes, int note, unsigned* after) {
    if (note != PSX_IDLE_NOTE_FULL) {
        *after = kQuietAfter | kNotedAlone | (note == PSX_IDLE_NOTE_RESTARTED ? kRestarted : kEdge);
        return modes;
    }
    g_psx_irq_last_cpu = cpu;
    const uint64_t skips = g_idle_skip_count;
    const int32_t track = g_psx_track_last_store;
    const bool alone = psx_check_interrupts_idle_at(cpu, resume_pc);
    if (g_idle_skip_count != skips || g_psx_track_last_store != track || !idle_ends_quiet(cpu))
        return psx_gen_modes(cpu);
    *after = kQuietAfter | (alone ? kNotedAlone : 0u);
    return modes;
}

uint32_t idle_block_end(CPUState* cpu, uint32_t n, uint32_t resume_pc, uint32_t modes, unsigned* after) {
    const uint32_t b = clock_batch_here, s = b + n;
    if (!(modes & PSX_MODE_END) || (modes & PSX_MODE_QUIET) || s < b || psx_irq_poller_due())
        return psx_block_end_inline(cpu, n, resume_pc, modes);
    if (!end_clock_moves(s)) return psx_block_end_slow_modes(cpu, n, resume_pc);
    // The common pass: the note only starts watching afresh, then the check's fast-none exit (with
    // the store counter's switch off, which the note leaves so and the mode word reads).
    const uint64_t now = psx_get_cycle_count_inline();
    const int note = g_psx_track_last_store ? PSX_IDLE_NOTE_FULL : psx_idle_note_common_counted(cpu, resume_pc, now, 1);
    return idle_after_note(cpu, resume_pc, modes, note, after);
}

// psx_block_end_inline inside a handler: where time runs, netplay is off and interrupts are off
// (the common case: the handler polls a device), the same clock part, the check's one step there
// (the detector's note), and the mode word read back only where the note may have changed it.
uint32_t handler_block_end(CPUState* cpu, uint32_t n, uint32_t resume_pc, uint32_t modes, bool netplay) {
    const uint32_t b = clock_batch_here, s = b + n;
    if (!(modes & PSX_MODE_END) || s < b || (cpu->cop0[PSX_COP0_SR] & 1u) || netplay)
        return psx_block_end_inline(cpu, n, resume_pc, modes);
    if (!end_clock_moves(s)) return psx_block_end_slow_modes(cpu, n, resume_pc);
    g_psx_irq_last_cpu = cpu;
    const uint64_t skips = g_idle_skip_count;
    const int32_t track = g_psx_track_last_store;
    psx_check_interrupts_handler_at(cpu, resume_pc);
    if (g_idle_skip_count != skips || g_psx_track_last_store != track) return psx_gen_modes(cpu);
    return modes;
}

}  // namespace

extern "C" {

uint64_t psx_rare_block_start(CPUState* cpu, uint64_t pc_length, uint32_t n, uint32_t modes, uint32_t cycles, uint32_t k) {
    psx_gen_ends_flush(cpu, cycles, k);
    const uint32_t pc = uint32_t(pc_length);
    uint32_t length = uint32_t(pc_length >> 32);
    const bool game = length & PSX_RARE_GAME;
    length &= ~PSX_RARE_GAME;
    if (!(modes & PSX_MODE_BATCH)) {
        if (n) psx_cyc_charge(n);
        n = 0;
    }
    if (game && g_psx_precise_slice) {
        if (n) psx_cyc_charge(n);
        n = 0;
        if (psx_slice_block_impl(cpu, pc, length, 0)) return PSX_RARE_LEAVE;
        modes = psx_gen_modes(cpu);
    }
    if (!psx_icache_hit(pc) && !psx_icache_gap(pc)) {
        if (n) psx_cyc_charge(n);
        n = 0;
        psx_icache_fetch_miss(cpu, pc);
        modes = psx_gen_modes(cpu);
    }
    return uint64_t(n ? 0xFFFFFFFFu : 0u) << 32 | modes;
}

}  // extern "C"

namespace {

// Whether the cache entry of `pc` holds it with a gap mark, as a body's tag test (QG_LINE_GAP) reads
// it: the roads of the line and store tails' calls that finish the block on the record.
inline bool gap_marked(uint32_t pc) { return g_psx_icache_tv[(pc & 0xFFCu) >> 2] == (pc | PSX_ICACHE_GAP); }

// psx_rare_line_fetch's road, in line in both its forms.
inline uint32_t line_fetch(CPUState* cpu, uint32_t pc, uint32_t n, uint32_t cleared, uint32_t credits, uint32_t modes) {
    if (!(modes & PSX_MODE_BATCH)) {
        if (n) psx_cyc_charge(n);
        n = 0;
    }
    settle(cpu, n, cleared, credits);
    psx_icache_fetch_miss(cpu, pc);
    return psx_gen_modes(cpu);
}

}  // namespace

extern "C" {

uint32_t psx_rare_line_fetch(CPUState* cpu, uint32_t pc, uint32_t n, uint32_t cleared, uint32_t credits, uint32_t modes) {
    return line_fetch(cpu, pc, n, cleared, credits, modes);
}

// One road for the whole miss, so that the call costs what the body's inline tests did.
uint32_t psx_rare_line_named(CPUState* cpu, const uint32_t* row, uint32_t n, uint32_t credits, uint32_t modes, uint64_t ends) {
    const uint32_t w = row[0], pc = w & ~0xFu;
    modes &= PSX_MODE_BITS;
    if (gap_marked(pc)) return modes | PSX_RARE_GAP;
    if (ends >> 32) psx_gen_ends_flush(cpu, uint32_t(ends), uint32_t(ends >> 32));
    return line_fetch(cpu, pc, n, row[1], (w & 0xFu) == 0xFu ? PSX_RARE_NO_CREDITS : credits, modes);
}

uint32_t psx_rare_store_word(CPUState* cpu, uint64_t site, uint32_t n, uint32_t credits, uint32_t ends_cycles, uint32_t ends_k) {
    return rare_store(cpu, &CPUState::write_word, site, n, credits, ends_cycles, ends_k);
}

uint32_t psx_rare_store_half(CPUState* cpu, uint64_t site, uint32_t n, uint32_t credits, uint32_t ends_cycles, uint32_t ends_k) {
    return rare_store(cpu, &CPUState::write_half, site, n, credits, ends_cycles, ends_k);
}

uint32_t psx_rare_store_byte(CPUState* cpu, uint64_t site, uint32_t n, uint32_t credits, uint32_t ends_cycles, uint32_t ends_k) {
    return rare_store(cpu, &CPUState::write_byte, site, n, credits, ends_cycles, ends_k);
}

uint32_t psx_rare_store_at(CPUState* cpu, const uint64_t* site, uint32_t n, uint32_t credits, uint32_t ends_cycles, uint32_t ends_k) {
    const uint64_t word = site[0];
    if (word & PSX_RARE_STORE_NO_CREDITS) credits = PSX_RARE_NO_CREDITS;
    const uint32_t width = (word >> PSX_RARE_STORE_WIDTH_SHIFT) & 3u;
    if ((word & PSX_RARE_STORE_STRICT) && width != 2) {
        const uint32_t base = word & 31u;
        const uint32_t addr = (base ? cpu->gpr[base] : 0u) + uint32_t(int32_t(int16_t(word >> PSX_RARE_STORE_OFFSET_SHIFT)));
        if (addr & (width == 0 ? 3u : 1u)) unaligned_trap(cpu, addr, uint32_t(site[1]), n, uint32_t(word >> 32), credits, ends_cycles, ends_k);
    }
    switch (width) {
    case 0: return rare_store(cpu, &CPUState::write_word, word, n, credits, ends_cycles, ends_k);
    case 1: return rare_store(cpu, &CPUState::write_half, word, n, credits, ends_cycles, ends_k);
    default: return rare_store(cpu, &CPUState::write_byte, word, n, credits, ends_cycles, ends_k);
    }
}

uint32_t psx_rare_store_named(CPUState* cpu, const uint64_t* site, uint32_t n, uint32_t credits, uint32_t ends_cycles, uint32_t ends_k) {
    const uint64_t word = site[0];
    const uint32_t width = (word >> PSX_RARE_STORE_WIDTH_SHIFT) & 3u;
    const uint32_t base = word & 31u;
    const uint32_t addr = (base ? cpu->gpr[base] : 0u) + uint32_t(int32_t(int16_t(word >> PSX_RARE_STORE_OFFSET_SHIFT)));
    if (!((word & PSX_RARE_STORE_STRICT) && width != 2 && (addr & (width == 0 ? 3u : 1u)))) g_debug_last_store_pc = uint32_t(site[1]);
    return psx_rare_store_at(cpu, site, n, credits, ends_cycles, ends_k);
}

uint32_t psx_rare_store_tail(CPUState* cpu, const uint64_t* site, uint32_t n, uint32_t credits, uint32_t ends_cycles, uint32_t ends_k) {
    const uint32_t modes = psx_rare_store_named(cpu, site, n, credits, ends_cycles, ends_k);
    const uint32_t next = uint32_t(site[1]) + 4u;
    if ((site[0] & PSX_RARE_STORE_NEXT) && gap_marked(next)) return modes | PSX_RARE_GAP;
    return modes;
}

uint64_t psx_rare_load_word(CPUState* cpu, uint32_t addr, uint32_t n, uint64_t how, uint32_t ends_cycles, uint32_t ends_k) {
    return rare_load(cpu, addr, n, uint32_t(how >> 32), uint32_t(how), ends_cycles, ends_k, psx_cyc_load_word_fn, psx_cyc_load_word_slow);
}

uint64_t psx_rare_load_half(CPUState* cpu, uint32_t addr, uint32_t n, uint64_t how, uint32_t ends_cycles, uint32_t ends_k) {
    return rare_load(cpu, addr, n, uint32_t(how >> 32), uint32_t(how), ends_cycles, ends_k, psx_cyc_load_half_fn, psx_cyc_load_half_slow);
}

uint64_t psx_rare_load_byte(CPUState* cpu, uint32_t addr, uint32_t n, uint64_t how, uint32_t ends_cycles, uint32_t ends_k) {
    return rare_load(cpu, addr, n, uint32_t(how >> 32), uint32_t(how), ends_cycles, ends_k, psx_cyc_load_byte_fn, psx_cyc_load_byte_slow);
}

uint64_t psx_rare_load_word_record(CPUState* cpu, uint32_t addr, uint32_t n, uint32_t how, uint32_t ends_cycles, uint32_t ends_k) {
    return rare_load(cpu, addr, n, 0, how, ends_cycles, ends_k, psx_cyc_load_word_fn, psx_cyc_load_word_slow);
}

uint64_t psx_rare_load_half_record(CPUState* cpu, uint32_t addr, uint32_t n, uint32_t how, uint32_t ends_cycles, uint32_t ends_k) {
    return rare_load(cpu, addr, n, 0, how, ends_cycles, ends_k, psx_cyc_load_half_fn, psx_cyc_load_half_slow);
}

uint64_t psx_rare_load_byte_record(CPUState* cpu, uint32_t addr, uint32_t n, uint32_t how, uint32_t ends_cycles, uint32_t ends_k) {
    return rare_load(cpu, addr, n, 0, how, ends_cycles, ends_k, psx_cyc_load_byte_fn, psx_cyc_load_byte_slow);
}

uint64_t psx_rare_load_word_strict(CPUState* cpu, uint32_t addr, uint32_t n, uint64_t how_pc, uint32_t ends_cycles, uint32_t ends_k) {
    if (addr & 3u) unaligned_trap(cpu, addr, uint32_t(how_pc >> 32), n, 0, PSX_RARE_NO_CREDITS, ends_cycles, ends_k);
    return psx_rare_load_word_record(cpu, addr, n, uint32_t(how_pc), ends_cycles, ends_k);
}

uint64_t psx_rare_load_half_strict(CPUState* cpu, uint32_t addr, uint32_t n, uint64_t how_pc, uint32_t ends_cycles, uint32_t ends_k) {
    if (addr & 1u) unaligned_trap(cpu, addr, uint32_t(how_pc >> 32), n, 0, PSX_RARE_NO_CREDITS, ends_cycles, ends_k);
    return psx_rare_load_half_record(cpu, addr, n, uint32_t(how_pc), ends_cycles, ends_k);
}

uint32_t psx_rare_load_named(CPUState* cpu, uint32_t addr, uint32_t n, const uint64_t* site, uint32_t ends_cycles, uint32_t ends_k) {
    const uint32_t how = uint32_t(site[0]), form = uint32_t(site[0] >> 32), size = form & PSX_PLAIN_LOAD_SIZE;
    if ((form & PSX_PLAIN_LOAD_STRICT) && (addr & (size - 1u)))
        unaligned_trap(cpu, addr, uint32_t(site[1]), n, 0, PSX_RARE_NO_CREDITS, ends_cycles, ends_k);
    const uint64_t r = size == 4   ? psx_rare_load_word_record(cpu, addr, n, how, ends_cycles, ends_k)
                       : size == 2 ? psx_rare_load_half_record(cpu, addr, n, how, ends_cycles, ends_k)
                                   : psx_rare_load_byte_record(cpu, addr, n, how, ends_cycles, ends_k);
    uint32_t v = uint32_t(r);
    if (form & PSX_PLAIN_LOAD_SIGNED) v = size == 2 ? uint32_t(int32_t(int16_t(v))) : uint32_t(int32_t(int8_t(v)));
    if (const uint32_t rt = psx_rare_load_target(how)) cpu->gpr[rt] = v;
    return uint32_t(r >> 32);
}

#if defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
// Once the credit is gone every step behind charges, so the walk stops there: the steps left are
// the charge. bt takes the slot from the word's low five bits (the slot is below 32).
asm(".pushsection .text\n"
    ".p2align 4\n"
    ".globl psx_gen_credit_run\n"
    ".type psx_gen_credit_run, @function\n"
    "psx_gen_credit_run:\n"
    "    mov %edi, %eax\n"
    "    shr $8, %eax\n"
    "    jz 3f\n"
    "    test %edx, %edx\n"
    "    jz 4f\n"
    "    push %rsi\n"
    "    push %rdx\n"
    "    push %rcx\n"
    "1:  mov (%rsi), %ecx\n"
    "    bt %edi, %ecx\n"
    "    jc 2f\n"
    "    sub $1, %eax\n"
    "    jz 2f\n"
    "    add $4, %rsi\n"
    "    sub $1, %edx\n"
    "    jnz 1b\n"
    "    shl $8, %eax\n"
    "    pop %rcx\n"
    "    pop %rdx\n"
    "    pop %rsi\n"
    "    ret\n"
    "2:  lea -1(%rdx), %eax\n"
    "    pop %rcx\n"
    "    pop %rdx\n"
    "    pop %rsi\n"
    "    ret\n"
    "3:  mov %edx, %eax\n"
    "    ret\n"
    "4:  shl $8, %eax\n"
    "    ret\n"
    ".size psx_gen_credit_run, . - psx_gen_credit_run\n"
    ".popsection\n");
#else
PSX_GENERAL_REGISTERS PSX_KEEPS_REGISTERS uint32_t psx_gen_credit_run(uint32_t slot_credit, const uint32_t* masks, uint32_t k) {
    uint32_t credit = slot_credit >> 8, charged = 0;
    const uint32_t slot = slot_credit & 0xFFu;
    for (uint32_t i = 0; i < k; ++i) {
        if (credit) credit = (credit - 1u) * !((masks[i] >> slot) & 1u);
        else charged += 1;
    }
    return charged | credit << 8;
}
#endif

void psx_gen_ends_flush(CPUState* cpu, uint32_t cycles, uint32_t k) { hand_over_ends(cpu, cycles, k); }

}  // extern "C"

namespace {

// `word` with the rooms for the ends behind it: the cycles from `base` (the count plus the batch of
// `batch`) to the next service, kept short of overflowing the batch, and the pollers' count.
__attribute__((always_inline)) inline uint64_t with_rooms(uint64_t word, uint64_t base, uint32_t batch) {
    uint64_t room = clock_next_service_here - base;
    if (room > 0x7FFFFFFFu - batch) room = 0x7FFFFFFFu - batch;
    // The pollers run on the end that makes the fast exits a multiple of their period.
    const uint64_t kroom = PSX_IRQ_POLLER_PERIOD - g_psx_irq_fast_maintenance % PSX_IRQ_POLLER_PERIOD;
    return word | kroom << PSX_GEN_KROOM_SHIFT | room << PSX_GEN_ROOM_SHIFT;
}

// A full end's last part, behind its check (`modes` the word afterwards, `after` what the check
// found): the room for the ends behind it, or none.
__attribute__((always_inline)) inline uint64_t end_room(CPUState* cpu, uint32_t modes, unsigned after) {
    // The following ends may be counted while each would take the common path: time runs and charges
    // only batch, the check would find nothing, nothing is there for it to lower, the count stays
    // short of the next service and the batch plus the cycles do not overflow.
    // Under the idle skip the check is never quiet, but its ends may still be counted where each one
    // would find nothing to do and the detector would only start watching afresh (core/idle/idle_skip.h).
    // A restart armed the ends already; the others are armed here or not at all, and none behind an
    // edge (which came by the note path: the word is not quiet).
    if (after & kEdge) {
        psx_idle_ends_disarm();
        return modes;
    }
    if (!(after & kRestarted)) psx_idle_ends_disarm();
    const uint32_t batch = clock_batch_here;
    const uint64_t base = clock_count_here + batch;
    if (!(modes & PSX_MODE_END) || g_ls_suppress_record > 0 || clock_next_service_here <= base || batch >= 0x7FFFFFFFu) {
        if (after & kRestarted) psx_idle_ends_disarm();
        return modes;
    }
    uint32_t idle = 0;
    if (!(modes & PSX_MODE_QUIET)) {
        if (!((after & kQuietAfter) || idle_ends_quiet(cpu))) return modes;
        if (!(after & kRestarted) && !((after & kNotedAlone) ? psx_idle_ends_arm_behind_note() : psx_idle_ends_arm()))
            return modes;
        idle = PSX_MODE_IDLE_END;
    }
    return with_rooms(modes | idle, base, batch);
}

__attribute__((noinline)) uint64_t block_end_general(CPUState* cpu, uint32_t n, uint32_t resume_pc, uint32_t modes, uint32_t cycles,
                                                     uint32_t k) {
    hand_over_ends(cpu, cycles - n, k - 1);
    modes &= ~uint32_t(PSX_MODE_IDLE_END);
    unsigned after = 0;
    if (idle_ends_quiet(cpu)) {
        modes = idle_block_end(cpu, n, resume_pc, modes, &after);
    } else if (in_exception) {
        // A handler's end is never quiet and never lets the ends behind it be counted.
        modes = handler_block_end(cpu, n, resume_pc, modes, kept().netplay);
        if (in_exception) {
            psx_idle_ends_disarm();
            return modes;
        }
    } else {
        modes = psx_block_end_inline(cpu, n, resume_pc, modes);
    }
    return end_room(cpu, modes, after);
}

// The general road for a handler's end behind a call (block_end_general's second case).
__attribute__((noinline)) uint64_t handler_end(CPUState* cpu, uint32_t n, uint32_t resume_pc, uint32_t modes) {
    modes = handler_block_end(cpu, n, resume_pc, modes & ~uint32_t(PSX_MODE_IDLE_END), kept().netplay);
    if (in_exception) {
        psx_idle_ends_disarm();
        return modes;
    }
    return end_room(cpu, modes, 0);
}

// The general road's last part behind a note that neither restarted nor noted an edge
// (idle_block_end's).
__attribute__((noinline)) uint64_t block_end_behind_full_note(CPUState* cpu, uint32_t resume_pc, uint32_t modes) {
    unsigned after = 0;
    modes = idle_after_note(cpu, resume_pc, modes, PSX_IDLE_NOTE_FULL, &after);
    return end_room(cpu, modes, after);
}

// The rooms at a body's entry (`modes` the word read there), as end_room hands them out behind a
// check that took no restart. Up to its first block end the body runs nothing that the rooms depend
// on without a sync, which stops the counting: that end, counted from here, finds what a full end
// there would find, and the ends behind it do as they would behind that one. The rooms include that
// end (the cycles from here, the pollers' count before it). A handler's body (whose ends never let
// others be counted) and a body entered while the detector's store counter is on get none, and
// where there is none the detector's arming is left as it was: nothing is counted before the next
// full end, which arms or disarms.
inline uint64_t entry_room(const CPUState* cpu, uint32_t modes) {
    const uint32_t batch = clock_batch_here;
    const uint64_t base = clock_count_here + batch;
    if (!(modes & PSX_MODE_END) || (in_exception | g_psx_track_last_store) != 0 || g_ls_suppress_record > 0 ||
        clock_next_service_here <= base || batch >= 0x7FFFFFFFu)
        return modes;
    uint32_t idle = 0;
    if (modes & PSX_MODE_QUIET) {
        psx_idle_ends_disarm();
    } else {
        if (!idle_ends_quiet(cpu) || !psx_idle_ends_arm_at_entry()) return modes;
        idle = PSX_MODE_IDLE_END;
    }
    return with_rooms(modes | idle, base, batch);
}

}  // namespace

extern "C" {

// The common full end comes first, as block_end_general would take it: behind a call (no ends to
// hand over) under the idle skip outside a handler, time runs, the check is quiet but for the note,
// the count stays short of the next service and it is not the pollers' turn. Up to the note
// everything is only read, so any other end takes the general road with nothing changed; a
// handler's end behind a call goes straight to the handler's road.
uint64_t psx_gen_block_end(CPUState* cpu, uint32_t n, uint32_t resume_pc, uint32_t modes, uint32_t cycles, uint32_t k) {
    const uint32_t b = clock_batch_here, s = b + n;
    const uint64_t c = clock_count_here + s;
    if (__builtin_expect(k != 1 || s_kept.key != (kKept | g_psx_modes_generation), 0))
        return block_end_general(cpu, n, resume_pc, modes, cycles, k);
    if (__builtin_expect(!s_kept.lines_quiet, 0)) {
        if (in_exception) return handler_end(cpu, n, resume_pc, modes);
        return block_end_general(cpu, n, resume_pc, modes, cycles, k);
    }
    if (__builtin_expect(!((cpu->cop0[PSX_COP0_SR] & cpu->cop0[PSX_COP0_CAUSE] & 0x300u) == 0 &&
                           (modes & (PSX_MODE_END | PSX_MODE_QUIET)) == PSX_MODE_END && s >= b && c < clock_next_service_here &&
                           !psx_irq_poller_due() && g_psx_track_last_store == 0),
                         0))
        return block_end_general(cpu, n, resume_pc, modes, cycles, k);
    if (__builtin_expect(s != 0, 1)) {
        clock_batch_here = 0;
        clock_batch_limit_here = 0;
        clock_count_here = c;
    }
    // The batch is empty now (s of 0 is a batch of 0).
    const uint64_t now = g_psx_cyc_local_acc ? c + *g_psx_cyc_local_acc : c;
    const int note = psx_idle_note_common_counted(cpu, resume_pc, now, 1);
    if (__builtin_expect(note != PSX_IDLE_NOTE_RESTARTED, 0)) {
        if (note == PSX_IDLE_NOTE_EDGE) return end_room(cpu, modes & ~uint32_t(PSX_MODE_IDLE_END), kQuietAfter | kNotedAlone | kEdge);
        return block_end_behind_full_note(cpu, resume_pc, modes & ~uint32_t(PSX_MODE_IDLE_END));
    }
    // end_room behind a restart, for a word with PSX_MODE_END and without PSX_MODE_QUIET: the note
    // armed the ends behind it. It moves neither the count nor the deadline (core/idle/idle_skip.h),
    // so the batch is still empty and the count short of the deadline.
    const uint32_t word = modes & ~uint32_t(PSX_MODE_IDLE_END);
    if (__builtin_expect(g_ls_suppress_record > 0, 0)) {
        psx_idle_ends_disarm();
        return word;
    }
    return with_rooms(word | PSX_MODE_IDLE_END, clock_count_here, 0);
}

uint64_t psx_gen_enter(const CPUState* cpu) {
    g_psx_cyc_bb_defer += 1;
    return entry_room(cpu, psx_gen_entry_modes(cpu));
}

uint64_t psx_gen_enter_noted(const CPUState* cpu, uint32_t entry) {
    g_psx_cyc_bb_defer += 1;
    const uint64_t q = entry_room(cpu, psx_gen_entry_modes(cpu));
    g_psx_last_fn_entry = entry;
    return q;
}

uint32_t psx_gen_key_index(const uint32_t* keys, uint32_t n, uint32_t key) {
    if (n == 0) return 0;
    // The last key not above `key`, without a branch per step: the first step leaves a window of
    // the largest power of two not above n (at the start or at the end of the table), and the others
    // halve it.
    uint32_t step = 1u << (31 - __builtin_clz(n)), i = 0;
    if (keys[n - step] <= key) i = n - step;
    for (step >>= 1; step != 0; step >>= 1) i = keys[i + step] <= key ? i + step : i;
    return keys[i] == key ? i : n;
}

}  // extern "C"
