// What generated guest units see: the CPU record, the runtime services they call and the small
// inline helpers of the instruction step. Included by every unit that quenvar-codegen writes.
#pragma once
#include <cstdint>

#include "core/bios/backend.h"
#include "core/bus/plain_store.h"
#include "core/timing/clock.h"
#include "core/cpu_roles.h"
#include "core/cpu_state.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/dispatch.h"
#include "core/generated/dispatch_loop.h"
#include "core/generated/game_dispatch.h"
#include "core/generated/rare.h"
#include "core/idle/idle_skip.h"
#include "core/irq/interrupts.h"
#include "core/traps.h"
#include "gte/gte.h"
#include "core/hooks/code_store_hooks.h"

extern "C" {
// Exported by the game's own dispatch unit.
int psx_game_text_native_ok(uint32_t address);

// The generated per-game record handed to the code-generation host.
struct PsxCodegenConfig {
    uint32_t size;            // sizeof(PsxCodegenConfig)
    const char* stem;         // the units' stem
    uint32_t load_address;    // of the translated executable
    uint32_t text_size;
    uint32_t entry;
    uint32_t function_count;  // translated functions
    uint32_t record_count;    // dispatch records (entries and resume points)
};
}

// Whether a block start, a line fetch, a load or a store takes its rare road although its common one
// would do: never, but in the units that tests build with QUENVAR_FINISH_OFTEN, where every third
// check does, so that blocks finish on the record (psx_gen_finish) from every kind of site, which
// must change nothing that anything can see.
#ifdef QUENVAR_FINISH_OFTEN
static uint32_t qg_finish_tick_;
#define QG_FINISH_NOW() (++qg_finish_tick_ % 3u == 0)
// A load sent off its plain road there takes the timed load that still takes the RAM fast path
// where it may, as the road it was sent off would have: the bus path itself charges a RAM load at
// once, which may run the device service inside the block instead of at its end.
#define PSX_RARE_LOAD_SLOW 0u
#else
#define QG_FINISH_NOW() 0
#endif

// Spend a load-delay credit or charge the instruction's cycle. Inside a body the charges only
// accumulate in the batch, so a body counts them in a local (n_) and hands them to psx_cyc_charge
// in one call (QG_SYNC) before anything that charges, reads the clock or ends the block.
#define QG_SPEND(c)                                                   \
    do {                                                              \
        uint8_t& credit_ = (c)->read_absorb[(c)->read_absorb_which];  \
        if (credit_) credit_ -= 1;                                    \
        else n_ += 1;                                                 \
    } while (0)

// Block ends counted in locals (core/generated/rare.h): their cycles and their number, allowed while
// the cycles stay below the room and the number below the pollers' room minus one. What is left of
// each less one, a (cycles) and b (ends), turns negative when its limit is reached; the locals hold
// them inverted, e_na_ = ~a and e_nb_ = ~b, which an end counts up, so that an end is allowed while
// both stay negative: one test of the two and'ed, which keeps both (an or would need a copy).
// e_a0_ and e_b0_ are the starting a and b: QG_E_ACC() and QG_E_K() give the cycles and the number
// counted so far. An a0 of all ones is a room of 0: nothing is counted but under the idle skip, whose
// room is in e_iroom_. Every sync hands them over first and stops the counting until the next block
// end that runs in full.
#define QG_ENDS_LOCALS uint32_t e_na_ = 0u, e_nb_ = 0u, e_a0_ = ~0u, e_b0_ = ~0u, e_iroom_ = 0
#define QG_E_ACC() (e_a0_ + e_na_ + 1u)
#define QG_E_K() (e_b0_ + e_nb_ + 1u)

// No counting from here on (the room is 0), the cycles and the ends counted so far kept.
#define QG_ENDS_STOP()                 \
    do {                               \
        e_na_ = e_na_ + e_a0_ + 1u;    \
        e_a0_ = ~0u;                   \
    } while (0)

// Both counts back to none and the rooms to 0.
#define QG_ENDS_NONE()      \
    do {                    \
        e_na_ = 0u;         \
        e_a0_ = ~0u;        \
        e_nb_ = ~e_b0_;     \
        e_iroom_ = 0;       \
    } while (0)

#define QG_ENDS_FLUSH()                                          \
    do {                                                         \
        if (e_nb_ != ~e_b0_) psx_gen_ends_flush(cpu, QG_E_ACC(), QG_E_K()); \
        QG_ENDS_NONE();                                          \
    } while (0)

// After a call that took the counted block ends (QG_E_ACC(), QG_E_K()) and handed them over first, as
// QG_ENDS_FLUSH would have before it (the rare loads and stores of core/generated/rare.h).
#ifdef QG_ENDS_HANDED_CONSTANT
// The BIOS's form: none counted and no room as the locals start, four constants, where
// QG_ENDS_NONE's ~e_b0_ needs the old b0 (the tails' ways back hide them, QG_TAIL_BACK). e_iroom_
// may stay: with e_nb_ counted up from 0 no end passes the idle skip's test (QG_END_IDLE) before a
// full end hands out new rooms. (In game code the form cost the demo's hot functions 0.17 % of
// the program's host instructions.)
#define QG_ENDS_HANDED()    \
    do {                    \
        e_na_ = 0u;         \
        e_a0_ = ~0u;        \
        e_nb_ = 0u;         \
        e_b0_ = ~0u;        \
    } while (0)
#else
#define QG_ENDS_HANDED() QG_ENDS_NONE()
#endif

// A block end: the body's charge (QG_END_TAKE), then either one more counted end (QG_END_COUNTED)
// or the full one (QG_END_FULL). The test counts the end first: a full end right behind it hands
// over the ends before it with its own (psx_gen_block_end).
#define QG_END_TAKE()  \
    do {               \
        m_ = n_ + d_;  \
        n_ = 0;        \
        d_ = 0;        \
        e_na_ += m_;   \
    } while (0)

#define QG_END_COUNTED() (e_nb_ += 1u, __builtin_expect((int32_t)(e_na_ & e_nb_) < 0, 1))

// Under the idle skip (PSX_MODE_IDLE_END) the room is in e_iroom_ and the cycles' room is 0, so that
// every end asks here, off the common road: it is counted unless it is at the loop the detector
// watches (core/idle/idle_skip.h). `resume` is the pc the end's check would name; the ends' count already
// counts the end.
#define QG_END_IDLE(resume) \
    ((ok_ & PSX_MODE_IDLE_END) && (int32_t)e_nb_ < 0 && QG_E_ACC() < e_iroom_ && psx_idle_end_restarts(resume))
// The same with the end's note as a call (qg_idle_end_restarts_call), a third of the text, where
// the ends do not run often (outside loops): under the idle skip every end asks.
#define QG_END_IDLE_OUT(resume) \
    ((ok_ & PSX_MODE_IDLE_END) && (int32_t)e_nb_ < 0 && QG_E_ACC() < e_iroom_ && qg_idle_end_restarts_call(resume))

// The rooms of the mode word `q` that a full end (or the finisher) hands back, the counts at none.
#define QG_ENDS_ROOM(q)                                                                       \
    do {                                                                                      \
        e_b0_ = ((uint32_t)((q) >> PSX_GEN_KROOM_SHIFT) & PSX_GEN_KROOM_MASK) - 1u;           \
        e_nb_ = ~e_b0_;                                                                       \
        e_iroom_ = (uint32_t)((q) >> PSX_GEN_ROOM_SHIFT);                                     \
        e_a0_ = ((ok_ & PSX_MODE_IDLE_END) ? 0u : e_iroom_) - 1u;                              \
        e_na_ = ~e_a0_;                                                                       \
    } while (0)

// ok_ and the rooms from the word `q` of a full end, the finisher or the entry.
#define QG_MODES_ROOMS_INLINE(q)                  \
    do {                                          \
        const uint64_t qr_ = (q);                 \
        ok_ = (uint32_t)qr_ & PSX_MODE_BITS;      \
        QG_ENDS_ROOM(qr_);                        \
    } while (0)
// The same as one written-out call where the code does not run often (psx_gen_rooms,
// core/generated/rare.cpp): it changes only the six registers it hands back, a third of the text
// in line, but the moves from them cost host instructions where the entries and ends run often.
#if defined(__x86_64__) && !defined(__clang__) && defined(QUENVAR_GENERATED_NO_RED_ZONE)
#define QG_MODES_ROOMS(q)                                                                               \
    do {                                                                                                \
        uint64_t qr_ = (q);                                                                             \
        register uint32_t na_ asm("r8");                                                                \
        asm("call psx_gen_rooms@PLT"                                                                    \
            : "+a"(qr_), "=d"(e_b0_), "=c"(e_nb_), "=S"(e_iroom_), "=D"(e_a0_), "=r"(na_) : : "cc");    \
        ok_ = (uint32_t)qr_;                                                                            \
        e_na_ = na_;                                                                                    \
    } while (0)
#else
#define QG_MODES_ROOMS QG_MODES_ROOMS_INLINE
#endif

// A body's entry: the mode word and the rooms that psx_gen_enter (or its noted form) hands out;
// QG_ENTER_OUT for a function that neither loops nor is called from a loop.
#define QG_ENTER(call) QG_MODES_ROOMS_INLINE(call)
#define QG_ENTER_OUT(call) QG_MODES_ROOMS(call)

// The full end's call alone, where the tail takes its answer apart in a place of its own (T_ROOMS).
#define QG_END_CALL(resume) psx_gen_block_end(cpu, m_, (resume), QG_MODES(), QG_E_ACC(), QG_E_K())
#define QG_END_FULL(resume) QG_MODES_ROOMS_INLINE(QG_END_CALL(resume))
#define QG_END_FULL_OUT(resume) QG_MODES_ROOMS(QG_END_CALL(resume))

#define QG_BLOCK_END(resume)                        \
    do {                                            \
        QG_END_TAKE();                              \
        if (!QG_END_COUNTED() && !QG_END_IDLE(resume)) QG_END_FULL(resume); \
    } while (0)
#define QG_BLOCK_END_OUT(resume)                    \
    do {                                            \
        QG_END_TAKE();                              \
        if (!QG_END_COUNTED() && !QG_END_IDLE_OUT(resume)) QG_END_FULL_OUT(resume); \
    } while (0)

// d_ holds charges whose sync was put off while charges only batch (ok_ & PSX_MODE_BATCH, see
// core/generated/code_modes.h): they add up with the later ones, so one charge does for all.
#define QG_SYNC()                \
    do {                         \
        QG_ENDS_FLUSH();         \
        QG_SYNC_HELD();          \
    } while (0)

// The charge alone, where no block end can be counted (the mode word without PSX_MODE_BATCH).
#define QG_SYNC_HELD()           \
    do {                         \
        n_ += d_;                \
        d_ = 0;                  \
        if (n_) {                \
            qg_charge(n_);       \
            n_ = 0;              \
        }                        \
    } while (0)

// The sync on a rare path: counted block ends, then the out-of-line charge.
#define QG_SYNC_COLD()           \
    do {                         \
        QG_ENDS_FLUSH();         \
        n_ += d_;                \
        d_ = 0;                  \
        if (n_) {                \
            psx_cyc_charge(n_);  \
            n_ = 0;              \
        }                        \
    } while (0)

// A fetch point (a block start, a line start): the charges so far are put off to the next sync, as
// charges that only batch allow. Where they do not, the rare path the fetch then takes syncs first
// (psx_rare_block_start, psx_rare_line_fetch).
#define QG_HOLD()   \
    do {            \
        d_ += n_;   \
        n_ = 0;     \
    } while (0)

// Only the charges that a sync would have handed over by now (a trap that runs guest code).
#define QG_SYNC_DEFERRED()       \
    do {                         \
        QG_ENDS_FLUSH();         \
        if (d_) {                \
            qg_charge(d_);       \
            d_ = 0;              \
        }                        \
    } while (0)

// The charge with its common case inline (see psx_cyc_charge_inline).
__attribute__((always_inline)) static inline void qg_charge(uint32_t n) { psx_cyc_charge_inline(n); }

// A step's test for credits left in the spend slot (cr_). Credits are left in a fair share of steps
// (those right behind a load): weighed so, the compiler keeps the short spend in line, beside the
// charge, instead of a far block and a jump back, at the same count of instructions.
#define QG_CREDIT_LEFT() __builtin_expect_with_probability(cr_ != 0, 1, 0.35)

// A store's first part: the store's address to g_debug_last_store_pc, then the plain store where the
// mode word allows it; false sends the store to the record's callback. QG_PLAIN_STORE is the same
// as one call (core/generated/rare.h) where the calls are written out (below), for stores whose
// speed matters less than their size; QG_PLAIN_STORE_STRICT, for BIOS code, first refuses a
// misaligned address, whose trap the rare path raises.
#define QG_PLAIN_STORE_INLINE(addr, value, size, pc) \
    (g_debug_last_store_pc = (pc), __builtin_expect((ok_ & PSX_MODE_STORE) != 0, 1) && psx_gen_plain_ram_store((addr), (value), (size)))

// The steps of a run (`k` of them, their masks in `masks`) on the credit cache, as that many steps
// one behind the other would spend and charge: with no credit left, only the charge; otherwise one
// call (psx_gen_credit_run).
#if defined(__x86_64__) && !defined(__clang__) && defined(QUENVAR_GENERATED_NO_RED_ZONE)
// psx_gen_credit_run, psx_gen_step_commit, psx_gen_plain_load and psx_gen_idle_end_restarts keep
// every register but eax (the step commit's edx, its charge, aside: core/generated/rare.h), which a
// plain call cannot tell the compiler: their calls are written out, so the body spills next to
// nothing around them. Generated units are built with no red zone
// (QUENVAR_GENERATED_NO_RED_ZONE), and loaded libraries bind their calls when they load (-z now), so
// neither the call's return address nor a lazy binding can overwrite anything the body keeps. They
// take the record in rbx, where the bodies keep it across their calls: no move of it at each site.
__attribute__((always_inline)) static inline uint32_t qg_credit_run_call(uint32_t slot_credit, const uint32_t* masks, uint32_t k) {
    uint32_t r;
    asm volatile("call psx_gen_credit_run@PLT" : "=a"(r) : "D"(slot_credit), "S"(masks), "d"(k) : "memory", "cc");
    return r;
}
// The steps' calls hand back the spend slot's credit (the result), its index (`slot`) and the
// charge apart, in eax, esi and edx, so that the body takes them as they are.
__attribute__((always_inline)) static inline uint32_t qg_step_commit_call(CPUState* c, uint32_t mask, uint32_t& charge, uint32_t& slot) {
    uint32_t r;
    uint64_t s = mask;
    asm volatile("call psx_gen_step_commit_rbx@PLT" : "=a"(r), "=d"(charge), "+S"(s) : "b"(c) : "memory", "cc");
    slot = uint32_t(s);
    return r;
}
__attribute__((always_inline)) static inline uint32_t qg_step_run_call(CPUState* c, uint64_t code, uint32_t& charge, uint32_t& slot) {
    uint32_t r;
    asm volatile("call psx_gen_step_run_rbx@PLT" : "=a"(r), "=d"(charge), "+S"(code) : "b"(c) : "memory", "cc");
    slot = uint32_t(code);
    return r;
}
__attribute__((always_inline)) static inline uint32_t qg_step_run3_call(CPUState* c, uint64_t code, uint32_t& charge, uint32_t& slot) {
    uint32_t r;
    asm volatile("call psx_gen_step_run3_rbx@PLT" : "=a"(r), "=d"(charge), "+S"(code) : "b"(c) : "memory", "cc");
    slot = uint32_t(code);
    return r;
}
// The plain load's call: true when it loaded, its cycles in `cycles` and its step's charge in
// `charge` (the call hands them back apart, in eax and edx, so the site adds them as they are, behind
// its test of the call's flag).
__attribute__((always_inline)) static inline bool qg_plain_load_call(CPUState* c, uint32_t addr, uint32_t how, uint32_t modes,
                                                                     uint32_t step_mask, uint32_t& cycles, uint32_t& charge) {
    bool loaded;
    register uint32_t mask asm("r8") = step_mask;
    asm volatile("call psx_gen_plain_load_rbx@PLT"
                 : "=@ccnz"(loaded), "=a"(cycles), "+d"(how)
                 : "b"(c), "S"(addr), "c"(modes), "r"(mask)
                 : "memory");
    charge = how;
    return loaded;
}
__attribute__((always_inline)) static inline bool qg_idle_end_restarts_call(uint32_t pc) {
    bool restarts;
    asm volatile("call psx_gen_idle_end_restarts@PLT" : "=@ccnz"(restarts), "+a"(pc) : : "memory");
    return restarts;
}
// The store's call changes eax, edx, esi, edi and the flags only, ZF clear when it stored
// (core/generated/plain_store.cpp).
#define QG_PLAIN_STORE_CALL(name)                                                                         \
    __attribute__((always_inline)) static inline bool qg_##name##_call(uint32_t addr, uint32_t value,     \
                                                                           uint32_t pc, uint32_t modes) { \
        bool stored;                                                                                         \
        asm volatile("call psx_gen_" #name "@PLT"                                                            \
                     : "=@ccnz"(stored), "+D"(addr), "+S"(value), "+d"(pc) : "c"(modes) : "rax", "memory");  \
        return stored;                                                                                       \
    }
QG_PLAIN_STORE_CALL(plain_store_word)
QG_PLAIN_STORE_CALL(plain_store_half)
QG_PLAIN_STORE_CALL(plain_store_byte)
QG_PLAIN_STORE_CALL(plain_store_word_strict)
QG_PLAIN_STORE_CALL(plain_store_half_strict)
#define QG_PLAIN_STORE(addr, value, size, pc)                                                                    \
    ((size) == 4   ? qg_plain_store_word_call((addr), (value), (pc), ok_)                                        \
     : (size) == 2 ? qg_plain_store_half_call((addr), (value), (pc), ok_)                                        \
                   : qg_plain_store_byte_call((addr), (value), (pc), ok_))
#define QG_PLAIN_STORE_STRICT(addr, value, size, pc)                                                             \
    ((size) == 4   ? qg_plain_store_word_strict_call((addr), (value), (pc), ok_)                                 \
     : (size) == 2 ? qg_plain_store_half_strict_call((addr), (value), (pc), ok_)                                 \
                   : qg_plain_store_byte_call((addr), (value), (pc), ok_))
// A store's own step on the record (QG_STEP_COMMIT_CALL, bit 0 clear) and then its plain store as one
// call (core/generated/plain_store.cpp), the value in eax and a code in edx (the step's two
// registers and the pc, one 32-bit immediate): it changes eax, edx, esi, edi and the flags only, and
// hands back the spend slot's credit in eax, its index in esi, the step's charge in edx and ZF clear
// when it stored, so that the site takes them as they are.
#define QG_STEP_STORE_CALL(name)                                                                              \
    __attribute__((always_inline)) static inline bool qg_step_##name##_call(CPUState* c, uint32_t addr,        \
                                                                            uint32_t value,                    \
                                                                            uint32_t code, uint32_t modes,     \
                                                                            uint32_t& credit, uint32_t& slot,  \
                                                                            uint32_t& charge) {                \
        bool stored;                                                                                          \
        uint32_t pm_ = code;                                                                                  \
        asm volatile("call psx_gen_step_" #name "@PLT"                                                        \
                     : "=@ccnz"(stored), "+a"(value), "+d"(pm_), "+S"(addr)                                   \
                     : "b"(c), "c"(modes) : "rdi", "memory");                                                 \
        credit = value;                                                                                       \
        slot = addr;                                                                                          \
        charge += pm_;                                                                                        \
        return stored;                                                                                        \
    }
QG_STEP_STORE_CALL(store_word)
QG_STEP_STORE_CALL(store_half)
QG_STEP_STORE_CALL(store_byte)
QG_STEP_STORE_CALL(store_word_strict)
QG_STEP_STORE_CALL(store_half_strict)
// True when it stored, as `QG_STEP_COMMIT_CALL(mask);` then `!QG_FINISH_NOW() && QG_PLAIN_STORE(...)`:
// a site that finishes now hands the call no mode bits, so the store is refused behind the step.
#define QG_STEP_STORE_WITH(call, code, addr, value)                                                      \
    ({                                                                                                       \
        uint32_t sc_, sl_;                                                                                   \
        const bool st_ = call(cpu, (addr), (value), (code), QG_FINISH_NOW() ? 0u : ok_, sc_, sl_, n_);       \
        w_ = sl_;                                                                                            \
        cr_ = sc_;                                                                                           \
        st_;                                                                                                 \
    })
#define QG_STEP_STORE(mask, code, addr, value, size, pc)                                             \
    ((size) == 4   ? QG_STEP_STORE_WITH(qg_step_store_word_call, code, addr, value)                  \
     : (size) == 2 ? QG_STEP_STORE_WITH(qg_step_store_half_call, code, addr, value)                  \
                   : QG_STEP_STORE_WITH(qg_step_store_byte_call, code, addr, value))
#define QG_STEP_STORE_STRICT(mask, code, addr, value, size, pc)                                      \
    ((size) == 4   ? QG_STEP_STORE_WITH(qg_step_store_word_strict_call, code, addr, value)           \
     : (size) == 2 ? QG_STEP_STORE_WITH(qg_step_store_half_strict_call, code, addr, value)           \
                   : QG_STEP_STORE_WITH(qg_step_store_byte_call, code, addr, value))
#else
#define QG_PLAIN_STORE QG_PLAIN_STORE_INLINE
#define QG_PLAIN_STORE_STRICT(addr, value, size, pc) (!((addr) & ((size) - 1u)) && QG_PLAIN_STORE_INLINE(addr, value, size, pc))
#define qg_credit_run_call psx_gen_credit_run
static inline uint32_t qg_step_commit_call(CPUState* c, uint32_t mask, uint32_t& charge, uint32_t& slot) {
    const uint32_t r = psx_gen_step_commit(c, mask);
    charge = r >> 16;
    slot = (r >> 8) & 0xFFu;
    return r & 0xFFu;
}
static inline uint32_t qg_step_run_call(CPUState* c, uint64_t code, uint32_t& charge, uint32_t& slot) {
    const uint32_t r = psx_gen_step_run(c, code);
    charge = r >> 16;
    slot = (r >> 8) & 0xFFu;
    return r & 0xFFu;
}
static inline uint32_t qg_step_run3_call(CPUState* c, uint64_t code, uint32_t& charge, uint32_t& slot) {
    const uint32_t r = psx_gen_step_run3(c, code);
    charge = r >> 16;
    slot = (r >> 8) & 0xFFu;
    return r & 0xFFu;
}
static inline bool qg_plain_load_call(CPUState* c, uint32_t addr, uint32_t how, uint32_t modes, uint32_t step_mask,
                                      uint32_t& cycles, uint32_t& charge) {
    const uint32_t r = psx_gen_plain_load(c, addr, how, modes, step_mask);
    cycles = r & 0xFFu;
    charge = r >> 8;
    return r != 0;
}
#define qg_idle_end_restarts_call psx_idle_end_restarts
#define QG_STEP_STORE(mask, code, addr, value, size, pc) \
    ({                                             \
        QG_STEP_COMMIT_CALL(mask);                 \
        !QG_FINISH_NOW() && QG_PLAIN_STORE(addr, value, size, pc); \
    })
#define QG_STEP_STORE_STRICT(mask, code, addr, value, size, pc) \
    ({                                                    \
        QG_STEP_COMMIT_CALL(mask);                        \
        !QG_FINISH_NOW() && QG_PLAIN_STORE_STRICT(addr, value, size, pc); \
    })
#endif
#define QG_CREDIT_RUN(k, masks) QG_CREDIT_RUN_INTO(k, masks, n_)
// The same with the charge into `charge` (d_ for the steps before a line start, as QG_HOLD would).
#define QG_CREDIT_RUN_INTO(k, masks, charge)                                    \
    do {                                                                        \
        if (__builtin_expect(cr_ != 0, 0)) {                                    \
            const uint32_t r_ = qg_credit_run_call(w_ | cr_ << 8, (masks), (k)); \
            charge += r_ & 0xFFu;                                               \
            cr_ = r_ >> 8;                                                      \
        } else {                                                                \
            charge += (k);                                                      \
        }                                                                       \
    } while (0)

// Retire the pending load: its credits go to its register, which the next steps spend from.
#define QG_COMMIT(c)                                                  \
    do {                                                              \
        const uint8_t lw_ = (c)->load_which;                          \
        (c)->read_absorb[lw_] = static_cast<uint8_t>((c)->load_absorb); \
        (c)->read_fudge = lw_;                                        \
        (c)->read_absorb_which |= lw_ & 31;                           \
        (c)->load_which = 32;                                         \
    } while (0)

// QG_SPEND, the clears of the registers in `mask` and QG_COMMIT on the record, then the credit cache
// read back (core/generated/rare.h, psx_gen_step_commit). Most steps that take it start a block
// with no load pending; then the commit only refreshes the spare slot, and the whole step is a few
// stores in line (the mask is a constant, so its clears are too). A pending load takes the call.
__attribute__((always_inline)) static inline void qg_step_clears(CPUState* c, uint32_t mask) {
    for (uint32_t m = mask & ~1u; m; m &= m - 1) c->read_absorb[__builtin_ctz(m)] = 0;
}
#define QG_STEP_COMMIT(mask)                                                          \
    do {                                                                              \
        if (__builtin_expect(cpu->load_which == 32, 1)) {                             \
            const uint32_t s0_ = cpu->read_absorb_which;                              \
            const uint8_t c0_ = cpu->read_absorb[s0_];                                \
            if (c0_) cpu->read_absorb[s0_] = static_cast<uint8_t>(c0_ - 1u);          \
            else n_ += 1;                                                             \
            qg_step_clears(cpu, (mask));                                              \
            QG_COMMIT_NONE(cpu);                                                      \
            w_ = cpu->read_absorb_which;                                              \
            cr_ = cpu->read_absorb[w_];                                               \
        } else {                                                                      \
            QG_STEP_COMMIT_CALL(mask);                                                \
        }                                                                             \
    } while (0)

// The same step as the call alone, whether a load is pending or not: where the step is off the
// common road (a rare road), its text is a few bytes in place of the inline commit.
#define QG_STEP_COMMIT_CALL(mask)                                                     \
    do {                                                                              \
        uint32_t ch_, sl_;                                                            \
        cr_ = qg_step_commit_call(cpu, (mask), ch_, sl_);                             \
        n_ += ch_;                                                                    \
        w_ = sl_;                                                                     \
    } while (0)

// The steps of a run on the record (psx_gen_step_run's `code`, core/generated/rare.h) as one call:
// where plain work in the body lies between steps, nothing looks at the record, so the steps behind
// the first are run with it and the work follows, as each step's call alone would leave it.
// QG_STEP_RUN3_CALL takes three registers a step (psx_gen_step_run3).
#define QG_STEP_RUN_WITH(call, code)                                                  \
    do {                                                                              \
        uint32_t ch_, sl_;                                                            \
        cr_ = call(cpu, (code), ch_, sl_);                                            \
        n_ += ch_;                                                                    \
        w_ = sl_;                                                                     \
    } while (0)
#define QG_STEP_RUN_CALL(code) QG_STEP_RUN_WITH(qg_step_run_call, code)
#define QG_STEP_RUN3_CALL(code) QG_STEP_RUN_WITH(qg_step_run3_call, code)

// The same when no load is pending (load_which is 32): only the spare slot takes the credits.
#define QG_COMMIT_NONE(c)                                             \
    do {                                                              \
        (c)->read_absorb[32] = static_cast<uint8_t>((c)->load_absorb); \
        (c)->read_fudge = 32;                                         \
    } while (0)

// A jump to one of the function's tails (a rare road that all its sites share) from site `n`: the
// number is hidden from the compiler, which would otherwise work the tail's table lookups out for
// each site, in the site's own text.
#define QG_TAIL(n, tail)             \
    do {                             \
        sn_ = (n);                   \
        __asm__("" : "+r"(sn_));     \
        goto tail;                   \
    } while (0)
// The same for a check off the loops, its number set on the common road ahead of the test: the
// test's misses then jump to the tail itself, where QG_TAIL's would each go through a stub of their
// own that sets the number (2 to 3 B less a site for one instruction that runs at every check).
// `tail` only names the tail for readers of the unit.
#define QG_SITE(n, tail)                  \
    do {                                  \
        sn_ = (n);                        \
        __asm__ volatile("" : "+r"(sn_)); \
    } while (0)

// A block end's jump to the end tail: the site's number is the route's, the end's twice and its br.
#define QG_END_TAIL(n, br) QG_TAIL((n) * 2u + (br), T_END)

// A tail's way back to its sites, behind its call: the counted ends' state that the call left
// (none counted, no room) hidden from the compiler, which would otherwise write its constants out
// again on every one of the switch's ways back, where the sites' own values stand.
// The same with the charges, which the stores' and loads' tails hand over whole (0 behind them) where
// a site holds some: the BIOS's stores and loads. (Behind the block and line starts' tails, hiding
// them cost more than it saved.)
// Both only save code. clang (14) builds them wrongly behind a call whose answer is tested before
// the switch (the line tail's): its scheduler reads a register the call changed, so under clang they
// are nothing.
#if defined(__clang__)
#define QG_TAIL_BACK()
#define QG_TAIL_BACK_CHARGED()
#elif defined(QG_ENDS_HANDED_CONSTANT)
#define QG_TAIL_BACK() __asm__("" : "+r"(e_na_), "+r"(e_a0_), "+r"(e_nb_), "+r"(e_b0_))
#define QG_TAIL_BACK_CHARGED() __asm__("" : "+r"(e_na_), "+r"(e_a0_), "+r"(e_nb_), "+r"(e_b0_), "+r"(n_), "+r"(d_))
#elif defined(__x86_64__)
// The asm writes the constants itself, into whatever registers the sites keep them in: handed in
// (tied operands), they took a register of their own each and a move to the sites' ones.
#define QG_TAIL_BACK() \
    __asm__ volatile("xorl %k0, %k0\n\torl $-1, %k1\n\txorl %k2, %k2" : "=r"(e_na_), "=r"(e_a0_), "=r"(e_iroom_))
// n_ passes through: behind the loads' tail the step's call may have charged it.
#define QG_TAIL_BACK_CHARGED()                                                             \
    __asm__ volatile("xorl %k0, %k0\n\torl $-1, %k1\n\txorl %k2, %k2\n\txorl %k3, %k3" \
                     : "=r"(e_na_), "=r"(e_a0_), "=r"(e_iroom_), "=r"(d_), "+r"(n_))
#else
#define QG_TAIL_BACK() __asm__("" : "+r"(e_na_), "+r"(e_a0_), "+r"(e_iroom_))
#define QG_TAIL_BACK_CHARGED() __asm__("" : "+r"(e_na_), "+r"(e_a0_), "+r"(e_iroom_), "+r"(n_), "+r"(d_))
#endif

// A line fetch inside a body: while the mode word says the cache model runs (so charges batch), a
// hit is the tag test alone. Otherwise the rare path runs the full fetch, which takes a hit as one.
#define QG_ICACHE_HIT(a) (!QG_FINISH_NOW() && (ok_ & PSX_MODE_ICACHE) && g_psx_icache_tv[((a) & 0xFFCu) >> 2] == (a))
// The same off the loops, weighed as the hit it nearly always is (as the block starts are): the host
// compiler then lays the misses' jumps to the tail out of the way, in less code. (In the loops, where
// the layout of the hit road is what counts, the weight cost host instructions.)
#define QG_LINE_HIT(a) (__builtin_expect(QG_ICACHE_HIT(a), 1))

// A block start with nothing to do: the mode word holds `bit` (the model runs, and for game code the
// precise slice is not armed: one bit of its own) and the block's first word hits. Anything else
// takes the block start's call (psx_rare_block_start) and goes on behind the test.
#define QG_START_PLAIN(bit, a) \
    (__builtin_expect(!QG_FINISH_NOW() && (ok_ & (bit)) && g_psx_icache_tv[((a) & 0xFFCu) >> 2] == (a), 1))
// Game code's: the same test with the tag first, which the host compiler lays out in less code in
// game code's bodies (in the BIOS's, in more).
#define QG_GAME_START(a) \
    (__builtin_expect(!QG_FINISH_NOW() && g_psx_icache_tv[((a) & 0xFFCu) >> 2] == (a) && (ok_ & PSX_MODE_GAME_START), 1))

// The same checks in a loop, each site with a bit of ok_ above PSX_MODE_BITS (`seen`): once its
// check passed, the site passes on the bit alone. Between call outs nothing writes the cache's tags
// or the mode word's inputs, and every call out that might sets ok_ afresh, without these bits. The
// calls that hand the mode word back (a block end, the finisher, a zero run) take it masked
// (QG_MODES); the plain loads and stores only test its bits.
#define QG_SEEN_OR(seen, test) ((ok_ & (seen)) || ((test) && (ok_ |= (seen), true)))
#define QG_ICACHE_SEEN(a, seen) \
    (!QG_FINISH_NOW() && QG_SEEN_OR(seen, (ok_ & PSX_MODE_ICACHE) && g_psx_icache_tv[((a) & 0xFFCu) >> 2] == (a)))
#define QG_START_SEEN(bit, a, seen) \
    (__builtin_expect(!QG_FINISH_NOW() && QG_SEEN_OR(seen, (ok_ & (bit)) && g_psx_icache_tv[((a) & 0xFFCu) >> 2] == (a)), 1))
#define QG_MODES() (ok_ & PSX_MODE_BITS)

// On a tag test's rare road: the word at `a` is valid but a word behind it in its line is not
// (PSX_ICACHE_GAP, core/generated/rare.h), so the block finishes on the record.
#define QG_LINE_GAP(a) (g_psx_icache_tv[((a) & 0xFFCu) >> 2] == ((a) | PSX_ICACHE_GAP))

// Where a rare store in a loop goes on: behind its site, which is here in the body. A loop's copy
// (tools/codegen) goes on at the label in the body instead.
#define QG_BACK(label)
// A rare load's: its register takes the value first (the statement), as behind the site.
#define QG_BACK_SET(label, ...)

// In a body that holds the registers in locals: the register that a call wrote on the record (the
// plain load's) taken into its local.
#define QG_GPR_TAKE(n) (r##n##_ = cpu->gpr[n])

// DIV and DIVU as the R3000 leaves HI/LO: no host fault for a zero divisor or INT_MIN / -1.
static inline void qg_div(CPUState* cpu, uint32_t n, uint32_t d) { psx_div_result(n, d, &cpu->hi, &cpu->lo); }
static inline void qg_divu(CPUState* cpu, uint32_t n, uint32_t d) { psx_divu_result(n, d, &cpu->hi, &cpu->lo); }
