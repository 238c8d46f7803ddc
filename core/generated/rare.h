// The rare paths of generated code as one call each: the body's credit write-back, its charge, the
// service itself, then the mode word (core/generated/code_modes.h) as it stands afterwards. Each does exactly
// what the body would do inline in that order (psx_cyc_write_credits, psx_cyc_charge when n is not 0,
// the service, psx_generated_modes), in a fraction of the code.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

// `credits`: the spend slot's index in bits 0..7 and its credit in bits 8..15, or PSX_RARE_NO_CREDITS
// when the body caches none (then `cleared` is 0). The slots of `cleared` (bit r, register r) become 0
// before the spend slot takes its credit. `n` is the charge the body still holds.
constexpr uint32_t PSX_RARE_NO_CREDITS = 0xFFu;

// A block start off its common path (core/generated/code_modes.h, QG_START_PLAIN) at the pc in the low half
// of `pc_length`: first the `k` block ends the body counted (`cycles`, psx_gen_ends_flush), then the
// body's charge `n` is synced where charges do not batch (`modes`, the body's word), then game code
// (PSX_RARE_GAME in the high half's length) offers the block of that many instructions to the
// precise slice while it is armed, then the first word is fetched. The body holds no credits here;
// `n` is charged only before a service runs, as inline. Returns the mode word (`modes` when nothing
// ran) in the low half, with PSX_RARE_LEAVE when the slice ran the block (the body leaves), and in
// the high half a mask for the charge the body still holds: all ones while `n` is held, 0 once it
// was charged.
constexpr uint32_t PSX_RARE_LEAVE = 1u << 31;
constexpr uint32_t PSX_RARE_GAME = 1u << 31;
uint64_t psx_rare_block_start(CPUState* cpu, uint64_t pc_length, uint32_t n, uint32_t modes, uint32_t cycles, uint32_t k);

// A line start whose tag test did not hit inline: the charge is synced first where charges do not
// batch, then the body's credits and charge are handed over and the line fetched. A body calls this
// and psx_rare_block_start from a tail of its own and goes on behind the test (tools/codegen), with
// the credit cache read back after a line fetch (a miss takes the spend slot's credits).
uint32_t psx_rare_line_fetch(CPUState* cpu, uint32_t pc, uint32_t n, uint32_t cleared, uint32_t credits, uint32_t modes);

// The same named by a body's line site (tools/codegen): `row[0]` holds the line's address with, in
// its low four bits, 0xF where the body holds no credits (then `credits` is not read); `row[1]` the
// cleared slots. Where the line's entry has a gap mark (PSX_ICACHE_GAP, below), nothing is done and
// the answer is `modes` with PSX_RARE_GAP; otherwise the body's counted ends (`ends`: their cycles,
// their number in the high half) are handed over first, as its flush did, then the fetch as above.
// `modes` may hold the body's bits above PSX_MODE_BITS, which the call drops.
constexpr uint32_t PSX_RARE_GAP = 1u << 30;
uint32_t psx_rare_line_named(CPUState* cpu, const uint32_t* row, uint32_t n, uint32_t credits, uint32_t modes, uint64_t ends);

// Stores through the record's callbacks. `site` is the store's constant part: the slots to clear
// (bits 1..31, as `cleared` above) in its high half; in its low half the base register (bits 0..4),
// the register stored (bits 5..9) and the offset (bits 16..31). The call reads the address and the
// value from the record, which the body left as the store found it. The loads and stores first hand
// over the k block ends the body counted (`ends_cycles`, `ends_k`: psx_gen_ends_flush, as the body's
// QG_ENDS_FLUSH did).
constexpr unsigned PSX_RARE_STORE_VALUE_SHIFT = 5;
constexpr unsigned PSX_RARE_STORE_OFFSET_SHIFT = 16;
// The same for a store of any width, named by its site (as a finished store makes it, psx_gen_finish):
// `site` points at the site's word and its pc. The word holds the width in bits 10..11 (0 word, 1 halfword, 2 byte),
// PSX_RARE_STORE_NO_CREDITS where the body holds none (then `credits` is not read) and, for BIOS
// code, PSX_RARE_STORE_STRICT: there a misaligned address raises the trap at the site's pc
// (psx_unaligned_access, which does not return) instead, behind the same hand-over, write-back and
// charge.
constexpr unsigned PSX_RARE_STORE_WIDTH_SHIFT = 10;
constexpr uint32_t PSX_RARE_STORE_NO_CREDITS = 1u << 12;
constexpr uint32_t PSX_RARE_STORE_STRICT = 1u << 13;
// The next word of the store's line follows it (not a delay slot, a cached segment): behind the
// store, where it may have written that line's tags (the cache isolated), the word is fetched as the
// interpreter would fetch it (psx_icache_after_store), and the body reads the credit cache back.
constexpr uint32_t PSX_RARE_STORE_NEXT = 1u << 14;
// The fetch of `next` behind a store, where an isolated store wrote tags since the last such call
// (core/timing/icache.cpp): a miss is charged and filled as the interpreter's fetch would.
void psx_icache_after_store(CPUState* cpu, uint32_t next);
// The low bits of a cache entry (g_psx_icache_tv) whose word is valid but has an invalid word behind
// it in its line (core/timing/icache.cpp): a body entering the line there hits, then must miss at that word,
// where it tests no tag. Its tag tests fail on such an entry; the rare road finishes the block on the
// record (psx_gen_finish), which tests every word, where psx_icache_gap finds one.
constexpr uint32_t PSX_ICACHE_GAP = 3u;
// Whether the cache entry `tv` holds the word at `pc`: its address, or the address with a gap mark.
inline bool psx_icache_entry_holds(uint32_t tv, uint32_t pc) { return tv == pc || tv == (pc | PSX_ICACHE_GAP); }
int psx_icache_gap(uint32_t pc);
uint32_t psx_rare_store_at(CPUState* cpu, const uint64_t* site, uint32_t n, uint32_t credits, uint32_t ends_cycles, uint32_t ends_k);
// The same behind a plain store's call that refused the store, or none made: the store's pc goes
// to g_debug_last_store_pc first, as that call names it (a misaligned BIOS address excepted).
uint32_t psx_rare_store_named(CPUState* cpu, const uint64_t* site, uint32_t n, uint32_t credits, uint32_t ends_cycles, uint32_t ends_k);
// The stores' tail's call: psx_rare_store_named, then for a store that fetched the next word of its
// line (PSX_RARE_STORE_NEXT) the test of that word's gap mark, which the answer carries as
// PSX_RARE_GAP (the body's road to the gap's finish), so that the tail need not read its row again.
uint32_t psx_rare_store_tail(CPUState* cpu, const uint64_t* site, uint32_t n, uint32_t credits, uint32_t ends_cycles, uint32_t ends_k);
uint32_t psx_rare_store_word(CPUState* cpu, uint64_t site, uint32_t n, uint32_t credits, uint32_t ends_cycles, uint32_t ends_k);
uint32_t psx_rare_store_half(CPUState* cpu, uint64_t site, uint32_t n, uint32_t credits, uint32_t ends_cycles, uint32_t ends_k);
uint32_t psx_rare_store_byte(CPUState* cpu, uint64_t site, uint32_t n, uint32_t credits, uint32_t ends_cycles, uint32_t ends_k);

// Timed loads: `how` holds the credits (bits 0..15, as above), the target register (bits 16..23),
// PSX_RARE_LOAD_SLOW (the bus path itself, psx_cyc_load_*_slow; else psx_cyc_load_*_fn, which takes
// the RAM fast path where it may) and the base register, the one register a load names besides its
// target (bits 25..29: the load's mask is that bit); its high word holds the cleared slots. Six
// arguments, none on the stack. Returns the loaded value in the low word, the mode word above it.
constexpr uint32_t PSX_RARE_LOAD_SLOW = 1u << 24;
constexpr unsigned PSX_RARE_LOAD_BASE_SHIFT = 25;
// The target register and the mask (its base register's bit) of a timed load's word of how.
inline uint32_t psx_rare_load_target(uint32_t how) { return (how >> 16) & 0xFFu; }
inline uint32_t psx_rare_load_mask(uint32_t how) { return 1u << ((how >> PSX_RARE_LOAD_BASE_SHIFT) & 31u); }
uint64_t psx_rare_load_word(CPUState* cpu, uint32_t addr, uint32_t n, uint64_t how, uint32_t ends_cycles, uint32_t ends_k);
uint64_t psx_rare_load_half(CPUState* cpu, uint32_t addr, uint32_t n, uint64_t how, uint32_t ends_cycles, uint32_t ends_k);
uint64_t psx_rare_load_byte(CPUState* cpu, uint32_t addr, uint32_t n, uint64_t how, uint32_t ends_cycles, uint32_t ends_k);
// The same where the body holds no credits (`how` has PSX_RARE_NO_CREDITS and no cleared slots).
uint64_t psx_rare_load_word_record(CPUState* cpu, uint32_t addr, uint32_t n, uint32_t how, uint32_t ends_cycles, uint32_t ends_k);
uint64_t psx_rare_load_half_record(CPUState* cpu, uint32_t addr, uint32_t n, uint32_t how, uint32_t ends_cycles, uint32_t ends_k);
uint64_t psx_rare_load_byte_record(CPUState* cpu, uint32_t addr, uint32_t n, uint32_t how, uint32_t ends_cycles, uint32_t ends_k);
// The same for BIOS code, where a misaligned load traps: the load's pc in the high word of
// `how_pc`. A misaligned address raises the trap there (psx_unaligned_access, which does not
// return) behind the hand-over and the charge.
uint64_t psx_rare_load_word_strict(CPUState* cpu, uint32_t addr, uint32_t n, uint64_t how_pc, uint32_t ends_cycles, uint32_t ends_k);
uint64_t psx_rare_load_half_strict(CPUState* cpu, uint32_t addr, uint32_t n, uint64_t how_pc, uint32_t ends_cycles, uint32_t ends_k);
// The same named by its site, for a body's load tail (tools/codegen): `site[0]` holds the word of how
// of the load on the record in its low half and its form above it (the size, PSX_PLAIN_LOAD_SIGNED,
// PSX_PLAIN_LOAD_STEP for the body and PSX_PLAIN_LOAD_STRICT for BIOS code, below), `site[1]` the
// load's pc. The value goes to the target register (r0 excepted), extended as the load extends it.
// Returns the mode word.
uint32_t psx_rare_load_named(CPUState* cpu, uint32_t addr, uint32_t n, const uint64_t* site, uint32_t ends_cycles, uint32_t ends_k);

// The calls below keep every register but their result (x86-64 with GCC), so that the body's call,
// written out (tools/codegen/guest_abi.h), costs no spills. Where they are written in assembly
// (x86-64 ELF), the body's calls take the record in rbx, where the bodies keep it, so that a site
// moves nothing for it: psx_gen_step_commit, psx_gen_step_run, psx_gen_step_run3 and
// psx_gen_plain_load are entries that take it from rdi, as any caller passes it, into the _rbx
// ones, which the body calls (and the step's stores take it in rbx alone).
#if defined(__x86_64__) && !defined(__clang__)
#define PSX_KEEPS_REGISTERS __attribute__((no_caller_saved_registers))
#define PSX_GENERAL_REGISTERS __attribute__((target("general-regs-only")))
#else
#define PSX_KEEPS_REGISTERS
#define PSX_GENERAL_REGISTERS
#endif

// A step on the record behind which a load may be pending: spend a credit of the spend slot or
// charge 1, clear the slots of `mask` (bit r, register r), retire the pending load (its credits to
// its register's slot, read_fudge, the spend slot, load_which 32). Bit 0 of `mask` also runs the next
// step's commit (the spare slot's), which changes nothing that this step's instruction or the next
// step's spend and clears read, where nothing can look in between. Returns the spend
// slot's credit in bits 0..7, its index in bits 8..15 and the charge (0 or 1) above them. On x86-64
// the body's written-out call (psx_gen_step_commit_rbx, core/generated/step_commit.cpp) hands the
// three back apart instead, the credit in eax, the index in esi and the charge in edx, which the
// body takes as they are.
PSX_KEEPS_REGISTERS uint32_t psx_gen_step_commit(CPUState* cpu, uint32_t mask);

// A run of 2 to 4 steps on the record, one behind the other with nothing between them that looks
// at the record (plain work in the body), as that many psx_gen_step_commit calls with bit 0 clear:
// `code` holds their number less 2 in bits 0..1, then 10 bits a step, the two registers it clears
// (5 bits each, 0 for none); psx_gen_step_run3 takes 15 bits a step, three registers. The code of up
// to three steps of two registers, or two of three, is an immediate of 32 bits. Returns what the
// last step's call would, but the charge of all the steps; on x86-64 the _rbx entries hand the
// three back apart as psx_gen_step_commit_rbx does (core/generated/step_commit.cpp).
PSX_KEEPS_REGISTERS uint32_t psx_gen_step_run(CPUState* cpu, uint64_t code);
PSX_KEEPS_REGISTERS uint32_t psx_gen_step_run3(CPUState* cpu, uint64_t code);

// A run of `k` steps on the credit cache (QG_CREDIT_RUN): the spend slot's index in bits 0..7 of
// `slot_credit` and its credit above them (which may pass 255 where a line miss took the run back),
// each step's registers in `masks`. Returns the steps that charged in bits 0..7 and the credit left
// above them.
PSX_KEEPS_REGISTERS uint32_t psx_gen_credit_run(uint32_t slot_credit, const uint32_t* masks, uint32_t k);

// A store's first part as one call: the store's address `pc` to g_debug_last_store_pc, then, where
// the mode word `modes` allows it (PSX_MODE_STORE), the plain store of psx_gen_plain_ram_store
// (core/bus/plain_store.h). Non-zero when it stored, 0 when the store must take the record's
// callback. On x86-64 these change no register but eax, edx, esi and edi, ZF is clear exactly when
// they stored, and generated code's calls are written out (tools/codegen/guest_abi.h).
uint32_t psx_gen_plain_store_word(uint32_t addr, uint32_t value, uint32_t pc, uint32_t modes);
uint32_t psx_gen_plain_store_half(uint32_t addr, uint32_t value, uint32_t pc, uint32_t modes);
uint32_t psx_gen_plain_store_byte(uint32_t addr, uint32_t value, uint32_t pc, uint32_t modes);
// The same for BIOS code, where a misaligned store traps: a misaligned address is refused before
// anything is written (g_debug_last_store_pc included), so that the rare path can raise the trap.
uint32_t psx_gen_plain_store_word_strict(uint32_t addr, uint32_t value, uint32_t pc, uint32_t modes);
uint32_t psx_gen_plain_store_half_strict(uint32_t addr, uint32_t value, uint32_t pc, uint32_t modes);

// A whole plain load on the record as one call, for a body's code outside loops and its cold
// paths: where the mode word `modes` and the address allow the RAM fast path, the load's timing
// (psx_cyc_ram_load_timing_by), then with PSX_PLAIN_LOAD_STEP the step of the instruction behind it
// (its registers in `step_mask`), then the read into the target register. `how` names the target
// and the base register as a timed load's word of how does (above), and holds the size (1, 2 or 4),
// PSX_PLAIN_LOAD_SIGNED and, for BIOS code, PSX_PLAIN_LOAD_STRICT: there a misaligned address takes
// the rare path, which traps. Returns 0 when the load must take its rare path (nothing changed),
// else the load's cycles (never 0) in bits 0..7 and the step's charge above them. It keeps every
// register but eax, and generated code's call is written out (tools/codegen/guest_abi.h). On x86-64
// that call's entry (psx_gen_plain_load_rbx) hands the two back apart, the cycles in eax (ZF clear
// when it loaded) and the charge in edx, which it changes too: the site adds them as they are.
constexpr uint32_t PSX_PLAIN_LOAD_SIZE = 7u;
constexpr uint32_t PSX_PLAIN_LOAD_SIGNED = 8u;
constexpr uint32_t PSX_PLAIN_LOAD_STEP = 16u;
constexpr uint32_t PSX_PLAIN_LOAD_STRICT = 32u;
PSX_KEEPS_REGISTERS uint32_t psx_gen_plain_load(CPUState* cpu, uint32_t addr, uint32_t how, uint32_t modes, uint32_t step_mask);
#if defined(__x86_64__) && defined(__ELF__)
// The record in rbx, the other arguments as above: for written-out calls only.
void psx_gen_step_commit_rbx(void);
void psx_gen_step_run_rbx(void);
void psx_gen_step_run3_rbx(void);
void psx_gen_plain_load_rbx(void);
// A store's step and then its plain store as one call (core/generated/plain_store.cpp).
void psx_gen_step_store_word(void);
void psx_gen_step_store_half(void);
void psx_gen_step_store_byte(void);
void psx_gen_step_store_word_strict(void);
void psx_gen_step_store_half_strict(void);
#endif

// Block ends on their common path (psx_block_end_inline: the charge reaches the count short of the
// next service, the check finds nothing and it is not the pollers' turn) change only the count, the
// batch, the check's counters and its last CPU, which nothing reads until the body calls out. A body
// therefore counts such ends in locals (their cycles, their number) while it may, and hands them over
// before any call and on leaving: psx_gen_ends_flush does what those k block ends would have done.
void psx_gen_ends_flush(CPUState* cpu, uint32_t cycles, uint32_t k);

// Entering a body: its defer depth raised (charges batch inside it), then the mode word read
// (psx_gen_entry_modes) and returned with the rooms for the block ends from the entry on, first one
// included, in the layout of psx_gen_block_end's answer (below): what a full end at that first end
// would hand out behind it, with the idle detector armed as there. The noted form then sets
// g_psx_last_fn_entry to `entry`.
uint64_t psx_gen_enter(const CPUState* cpu);
uint64_t psx_gen_enter_noted(const CPUState* cpu, uint32_t entry);

// A block end the body cannot count, behind the k - 1 ends it counted: those are handed over (their
// cycles are `cycles` less this end's `n`), then this one runs as psx_block_end_inline(cpu, n,
// resume_pc, modes). Returns the mode word in bits 0..8, and how many following ends the body may
// count: they must stay below PSX_GEN_ROOM cycles in total (bits 24..55) and be fewer than
// PSX_GEN_KROOM minus one (bits 9..23), the end on which the pollers are due. The mode word there
// may hold PSX_MODE_IDLE_END (bit 8).
constexpr unsigned PSX_GEN_KROOM_SHIFT = 9;
constexpr uint32_t PSX_GEN_KROOM_MASK = 0x7FFFu;
constexpr unsigned PSX_GEN_ROOM_SHIFT = 24;
uint64_t psx_gen_block_end(CPUState* cpu, uint32_t n, uint32_t resume_pc, uint32_t modes, uint32_t cycles, uint32_t k);
#if defined(__x86_64__) && defined(__ELF__)
// For written-out calls only: the word of psx_gen_block_end (or of the entries, or the finisher's q)
// in rax taken apart as the bodies keep it (QG_MODES_ROOMS, tools/codegen/guest_abi.h): the mode
// word (bits 0..8) in eax, then b0 (the ends' room less one) in edx and its inverse in ecx, the
// cycles' room in esi, a0 (that room less one, or all ones under PSX_MODE_IDLE_END) in edi and its
// inverse in r8d. Every other register is kept; the flags are not.
void psx_gen_rooms(void);
#endif

// A body's rare situation (a block start or a line fetch off its common path, a load off its fast
// path, a store through the record's callbacks) finished outside the body. Generated bodies no longer
// send any site here (they go on in the body after each rare call); the finisher stays for code that
// must hand a block over whole. psx_gen_finish runs the
// site, then the rest of its block instruction by instruction on the record, exactly as the body's
// code would have, up to the block end (which it runs in full) or to where the block runs out of the
// function's text. The body then goes on from that end, so its own code behind a site never has to
// take the site's rare road into account.
//
// One row per site, five words: its pc; `how`, the kind (bits 0..2), the flags (bits 3..7) and,
// above them, the body's number of the end that the site's block reaches; the slots the body's
// write-back clears (as for the rare calls above) where it holds credits; the distance from the row
// to the site's instruction among the words the function was translated from (in address order,
// behind the rows); and how many of them run on from the site before the function's text ends.
enum : uint32_t {
    PSX_FINISH_START = 0,  // before the block start's full path (the charge held, as psx_rare_block_start)
    PSX_FINISH_LINE = 1,   // before the fetch of the line at pc (psx_rare_line_fetch)
    PSX_FINISH_LOAD = 2,   // before the load at pc, which took none of its step
    PSX_FINISH_STORE = 3,  // behind the store's step, before the store (psx_rare_store_at)
    PSX_FINISH_KIND = 7u,
    PSX_FINISH_NO_CREDITS = 1u << 3,  // the body holds no credits there
    PSX_FINISH_IN_SLOT = 1u << 4,     // in the delay slot of the transfer just before it
    PSX_FINISH_BIOS = 1u << 5,        // BIOS code: misaligned accesses trap, blocks are not offered to the slice
    PSX_FINISH_END_SHIFT = 8,
    PSX_FINISH_ROW_WORDS = 5,
};
// `n` is the body's charge (n_ + d_), `ends` its counted block ends (cycles, and their number in the
// high half), `credits` its credit cache (w_ | cr_ << 8, or PSX_RARE_NO_CREDITS). Returns in `q` what
// psx_gen_block_end returns (the mode word, with room for counted ends where the block ended in
// full), or PSX_FINISH_LEFT when the body must leave (cpu->pc says where to); in `bt` br (high half)
// and t_ (low half) as the block's transfer left them, for the body's way on from its end.
struct PsxFinishResult {
    uint64_t q, bt;
};
constexpr uint64_t PSX_FINISH_LEFT = 1ull << 63;
PsxFinishResult psx_gen_finish(CPUState* cpu, const uint32_t* site, uint32_t n, uint32_t modes, uint64_t ends, uint32_t credits);
// Blocks finished so far (both forms): how often bodies left their text for the record.
extern uint64_t g_psx_gen_finish_runs;
// The same for a site in a delay slot whose transfer linked into a register it reads: br (bit 16 of
// `credits_br`) and t_ as the transfer set them. (In other delay slots psx_gen_finish works them out
// again from the registers.)
PsxFinishResult psx_gen_finish_slot(CPUState* cpu, const uint32_t* site, uint32_t n, uint32_t modes, uint64_t ends,
                                    uint32_t credits_br, uint32_t t);

// The index of `key` in `keys` (n keys, sorted ascending, none twice), or n when it is not there:
// generated code's jumps by key (resume points, jump tables) are a dense switch on it.
uint32_t psx_gen_key_index(const uint32_t* keys, uint32_t n, uint32_t key);

}  // extern "C"
