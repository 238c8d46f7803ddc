// The loop part of the interpreter's quick run: the members of Quick<kIcache> that repeat the passes
// of a loop without their steps. interpreter.cpp defines the class and includes this file after it;
// nothing else does.
//
// A loop lies in one page, from its head to its branch back and that branch's delay slot. Once a pass
// has left the timing record (the registers' credits, the load-delay state, the run's modes) as the
// pass before it found it, with nothing called, no check of another kind and no store into the
// loop's words in between, every further pass from that record takes the same cycles. Those passes
// run their effects alone (run_passes, from the words resolved once into PassOps), and their cycles,
// instruction counts, units and pumps, each pump the dispatcher's quiet check, are added at the end
// as the steps would have left them (settle_loop). The words' executed bits are noted as their steps
// would have noted them.
//
// What ends the passes: before a pass starts, one that could meet a device service, the pollers'
// turn at one of its pumps, the cycle the dispatcher last checked at or the end of the budget (the
// passes that fit are counted first). Inside a pass, a word that would leave that road: an access
// outside RAM, misaligned or into the overlay watch, a branch inside the loop taken (but to a side
// path whose cycles are known), a store into the loop's own words, the branch back not taken. The
// words of that pass before it are then stepped, from the record the pass began with (stop_loop),
// and the run goes on at that word.
//
// What is kept: the loops that have run so (KnownLoop, from run to run: their words, cache tags,
// record and sites, all checked again before a loop repeats from its first pass); the steps of a
// stopped pass's first words and those around a side path's pump, while they only charge (StopMemo,
// SideMemo); a side path's cycles once a pass through it has shown them (SideWatch).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The most words a loop's side path may have (see LoopWords), its branch back and slot included.
constexpr uint32_t kSideWords = 8;

// A loop's words as a repeated pass runs them, and what a pass amounts to.
enum : uint8_t { kLoopWord, kLoopInner, kLoopBack };  // a plain word, a branch inside the loop, the branch back
// A word as a repeated pass runs it: its operation and fields resolved once (pass_op), so that a
// pass reads no decoded entry and no field twice. The loads and stores follow the ALU operations,
// and the branches and the pass's end follow them: a code from kPassLb to kPassSw is checked
// against its address first.
enum : uint8_t {
    kPassNop, kPassSll, kPassSrl, kPassSra, kPassSllv, kPassSrlv, kPassSrav, kPassAddu, kPassSubu,
    kPassAnd, kPassOr, kPassXor, kPassNor, kPassSlt, kPassSltu, kPassAddiu, kPassSlti, kPassSltiu,
    kPassAndi, kPassOri, kPassXori, kPassLui,
    kPassLb, kPassLbu, kPassLh, kPassLhu, kPassLw, kPassSb, kPassSh, kPassSw,
    kPassBeq, kPassBne, kPassBlez, kPassBgtz, kPassBltz, kPassBgez, kPassJ,  // by kBranchEq... order
    kPassEnd, kPassRejoin,
    kPassBackBeq, kPassBackBne, kPassBackBlez, kPassBackBgtz, kPassBackBltz, kPassBackBgez, kPassBackJ,
};
constexpr uint8_t kPassBranches = kPassBeq;
// A branch's flags (in its immediate): it lies inside the loop, its slot is a load or store, it is
// the branch taken to the loop's side path, or the side path's branch back.
constexpr uint32_t kPassInner = 1, kPassSlotAccess = 2, kPassSide = 4, kPassSideBack = 8;
constexpr uint32_t kLoopMisses = 16;  // passes that do not settle, since one last did, before a loop is left to the steps

template <uint32_t kIcache>
struct Quick<kIcache>::PassOp {
    uint8_t code;
    uint8_t d;     // the register written, never r0 (the word is then kPassNop); for a store, its word's index
    uint8_t s, t;  // the registers read: rs and rt (a store's value)
    uint32_t imm;  // the immediate as exec_plain reads it; for a branch, its flags
    mutable const void* jump = nullptr;  // its code's label in run_passes, set there at the first run
};
// The timing record the steps keep: the registers' credits and the load-delay state.
template <uint32_t kIcache>
struct Quick<kIcache>::TimingRecord {
    uint8_t credits[33];
    bool settled, spent, plain;
    uint32_t which, fudge, load_which, load_absorb;
};
// What steps that only charge did from a known record: the record after them, their charge and
// counts (keep_steps, apply_kept).
template <uint32_t kIcache>
struct Quick<kIcache>::KeptSteps {
    uint32_t charge = 0, insns = 0, units = 0;
    TimingRecord t;
};
// The steps of a loop's first k words from its record (stop_loop).
template <uint32_t kIcache>
struct Quick<kIcache>::StopMemo {
    uint32_t k = 0;
    KeptSteps s;
};
// A loop's side path: the last branch inside it (word k), taken, goes to words elsewhere in its
// page, ALU words ending in a branch back to word k + 2 and its slot (the slot of k an ALU word
// too), as compilers lay out the rare arm of an if inside a loop. Once a pass through them has
// shown its cycles from the loop's record, a pass may take them: it runs every word of the loop
// and those between its slot and word k + 2; the side branch not taken leaves the passes there.
// What the steps of a pass through it that stops there do from the loop's record, where they only
// charge: those up to its words' pump (kept once), and those after it up to `count` (stop_in_side).
template <uint32_t kIcache>
struct Quick<kIcache>::SideMemo {
    bool before = false;
    KeptSteps b;
    uint32_t count = 0;  // 0: none kept
    KeptSteps a;
};
template <uint32_t kIcache>
struct Quick<kIcache>::SidePath {
    uint32_t k = 0, words = 0, at = 0;  // words 0: none
    mutable uint32_t cycles = 0;        // a pass through it, once known
    mutable SideMemo memo;
    uint32_t code[kSideWords];
    Decoded ops[kSideWords];
};
template <uint32_t kIcache>
struct Quick<kIcache>::LoopWords {
    mutable StopMemo memo;
    Decoded ops[kLoopWords];  // their entries as decoded when the loop was learnt
    uint8_t role[kLoopWords];
    // The words as a pass runs them, then kPassEnd; for a side path, then the slot of its branch,
    // its words and a kPassRejoin back to word k + 2 (in its d).
    PassOp pass[kLoopWords + kSideWords + 3];
    uint32_t words = 0, cycles = 0;
    uint32_t pumps = 0, units_per_pass = 0, gap = 0;  // its branches, the run's units, the longest gap between pumps
    bool stores = false;                              // whether a word of it stores
    // Whether the pass runs the branch back after its slot, as the pass's end (kPassBackBeq...):
    // the two words then stand swapped in `pass`.
    bool back_last = false;
    SidePath side;
};
// What a loop's pass depends on besides its words, as a pass ends (repeat_loop): the timing
// record, and the counts of calls, checks at a point just checked and stores into the loop.
template <uint32_t kIcache>
struct Quick<kIcache>::LoopTiming {
    TimingRecord r;
    uint32_t modes;  // with r, the record a pass's cycles follow from
    uint32_t loads, checked, stores, head, branch;
};
// A loop whose passes have run repeated: the record they began with, their words and what a pass
// of them amounts to (a few loops, as nested loops take turns).
template <uint32_t kIcache>
struct Quick<kIcache>::KnownLoop {
    LoopTiming t;
    uint32_t head = 0, branch = 0, site_gen = 0;  // site_gen: the sites its words were decoded under
    LoopWords lw;
    uint32_t code[kLoopWords];
};
template <uint32_t kIcache>
struct Quick<kIcache>::LoopMark {
    LoopTiming t;
    uint64_t insns, now;
    uint32_t nones, taken;
    uint32_t kept, noted;  // idle_kept_notes_, idle_noted_
};
template <uint32_t kIcache>
struct Quick<kIcache>::PassRun {
    uint64_t n;         // the passes run whole
    const PassOp* o;    // where the last one ended
    bool taken;         // whether its branch back was taken
    uint64_t sides;     // how many of the n took the side path
    bool side;          // whether the last one, not whole, took it
};

// A loop in one page runs from `head` to the branch at `branch` and its delay slot, with branches
// inside it that its passes do not take. The run is at head, just after a transfer there and its
// pump taken as a quiet check: the branch back (`at_back`) or another transfer. Once a pass has left
// the timing record as the pass before it found it, with nothing called, no check of another kind
// and no store into the loop's words in between, every further pass from that record takes the
// same cycles: those passes run their effects alone (the words' executed bits left as their steps
// would leave them), and the passes' cycles, counts and pumps come at the end, as the steps would
// have left them. A loop that ran so before and comes back with the same record and words runs so from its
// first pass (known_). A word that would leave that road (an address outside RAM or misaligned, a
// branch inside taken, a store into the loop itself) ends the repeats short of it, with the words
// before it stepped; so does a pass that could meet a device service, the pollers' turn or the end
// of the budget, before it starts.
// True when the last pass ended at its branch back not taken, or a store into the loop in that
// branch's slot: the run then goes on as after any transfer at `branch` (*pc), the pc word set.
// False: the run goes on at *pc.
template <uint32_t kIcache>
__attribute__((noinline)) bool Quick<kIcache>::repeat_loop(CPUState* ctx, const uint8_t* page, Decoded* dpage,
                                                          uint32_t head, uint32_t branch, bool at_back, uint32_t budget,
                                                          uint32_t stop, uint32_t* units, uint32_t* pc) {
    *pc = head;
    const uint32_t words = (branch - head) / 4 + 2;
    const uint64_t now = psx_cycle_count;
    // A loop whose passes have run repeated before, entered again with the record and the words
    // they had: its pass takes the cycles it took then (and its side path keeps what it has shown).
    KnownLoop& kl = s_known_loops[(branch >> 2) % kKnownLoops];
    // Each pump a quiet check, or where the idle detector notes each, a fresh start kept in the
    // run (idle_restart_kept): the pump just taken at the head one, with no I/O access since.
    const bool idle = pump_ == kPumpIdle;
    const bool pumping = pump_ == kPumpQuiet ||
                         (idle && idle_kept_open_ && last_check_pc_ == head && g_mmio_access_count == idle_kept_mmio_);
    const bool known = kl.branch == branch && kl.head == head && kl.site_gen == site_gen_ && pumping && batch_ == 0 &&
                       record_is(kl.t);
    // Else a pass from the last mark: the same record, straight through (one branch taken, the
    // branch back); its pumps are counted once the words are known, one per branch.
    const bool settled = !known && at_back && pumping && batch_ == 0 && insns_ - mark_.insns == words &&
                         taken_ - mark_.taken == 1 && now > mark_.now && now - mark_.now < PSX_CYC_BATCH_CEILING &&
                         record_is(mark_.t) && counts_are(mark_.t, head, branch) && pumps_since_mark() != ~0u;
    // The mark this pass leaves for the next (a fresh one when nothing repeats now).
    const auto mark_here = [&] { capture(&mark_, head, branch, now); };
    if (!settled && !known) {
        if (!at_back) return false;  // only a pass that ended at the branch back tells its cycles
        LoopMisses& m = loop_misses_[loop_slot(branch)];
        m.passes = m.branch == branch ? m.passes + 1 : 1;
        m.branch = branch;
        if (m.passes >= kLoopMisses) refuse_loop(branch);
        mark_here();
        loop_lo_ = (head & 0x1FFFFFFFu) & g_psx_ram_mask;
        loop_span_ = 4 * words;
        return false;
    }
    loop_misses_[loop_slot(branch)] = LoopMisses{branch, 0};  // it settles: its count starts again
    // The loop's words: each of a kind a repeated pass runs, or a conditional branch inside the
    // loop with such a word in its slot; the branch back and its slot last; every word in the
    // cache, and no stop inside the loop.
    if (known) {
        // The words as they were (kl.lw holds their decoded entries), each still in the cache, and
        // no stop inside the loop.
        if (!(stop - (head + 4) > branch - (head + 4))) return false;
        // Two words at a time, the last pair overlapping the one before where the count is odd
        // (a loop has at least its branch and slot); the word-by-word test below says which
        // failed.
        const uint8_t* const at_page = page + (head & 0xFFCu);
        const uint32_t* const tags = g_psx_icache_tv + ((head & 0xFFCu) >> 2);
        uint64_t diff = 0;
        for (uint32_t k = 0;; k += 2) {
            if (k > words - 2) k = words - 2;
            uint64_t now_words, kept;
            std::memcpy(&now_words, at_page + 4 * k, 8);
            std::memcpy(&kept, kl.code + k, 8);
            diff |= now_words ^ kept;
            if constexpr (kIcache == kQuickIcacheTag) {
                uint64_t tag_pair;
                std::memcpy(&tag_pair, tags + k, 8);
                const uint64_t at = head + 4 * k;
                diff |= tag_pair ^ (at | (at + 4) << 32);
            }
            if (k + 2 >= words) break;
        }
        if (diff == 0) goto verified;
        for (uint32_t k = 0; k < words; ++k) {
            const uint32_t at = head + 4 * k;
            uint32_t w;
            std::memcpy(&w, page + (at & 0xFFCu), 4);
            if (w != kl.code[k]) {
                kl.branch = 0;
                mark_here();
                return false;
            }
            if (kIcache == kQuickIcacheTag && icache_tag(at) != at) {
                mark_.t.branch = 0;
                return false;
            }
        }
    verified:;
    } else {
        LoopWords lw;
        lw.words = words;
        bool fits = words <= kLoopWords && kIcache != 0 && (modes_ & kQuickNoOverlay) && (branch & 0xFFCu) != 0xFFCu &&
                    !(stop - (head + 4) <= branch - (head + 4));
        uint32_t last_pump = 0;  // the word after the last branch's slot
        uint32_t code[kLoopWords];
        for (uint32_t k = 0; fits && k < words; ++k) {
            const uint32_t at = head + 4 * k;
            uint32_t w;
            std::memcpy(&w, page + (at & 0xFFCu), 4);
            code[k] = w;
            const Decoded& e = decoded(dpage, at & 0xFFCu, w);
            lw.ops[k] = e;
            lw.role[k] = kLoopWord;
            const bool back = k == words - 2;
            if (back || (e.cls & kClassBranch)) {
                // A branch inside the loop must leave its slot and a word before the branch back.
                fits = (e.cls & kClassBranch) && (k == 0 || lw.role[k - 1] == kLoopWord) &&
                       (back || ((e.cls & 7) != kBranchJump && k + 1 < words - 2));
                lw.role[k] = back ? kLoopBack : kLoopInner;
                lw.pumps += 1;
                lw.units_per_pass += 1;
                lw.gap = std::max(lw.gap, k + 2 - last_pump);
                last_pump = k + 2;
            } else {
                fits = repeatable(e);
                if (k == 0 || lw.role[k - 1] == kLoopWord) lw.units_per_pass += 1;
            }
            PassOp& o = lw.pass[k];
            if (lw.role[k] != kLoopWord) {
                o = PassOp{uint8_t(kPassBranches + (e.cls & 7)), 0, uint8_t(e.rs()), uint8_t(e.rt()),
                           lw.role[k] == kLoopInner ? kPassInner : 0};
            } else {
                fits = fits && pass_op(e, &o);
                if (o.code >= kPassSb) {
                    o.d = uint8_t(k);  // a store writes no register: its word's index
                    lw.stores = true;
                }
                if (k > 0 && lw.role[k - 1] != kLoopWord && o.code >= kPassLb) lw.pass[k - 1].imm |= kPassSlotAccess;
            }
            if (kIcache == kQuickIcacheTag && fits && icache_tag(at) != at) {
                mark_.t.branch = 0;
                return false;
            }
        }
        if (!fits) {
            refuse_loop(branch);
            mark_.t.branch = 0;
            return false;
        }
        lw.pass[words] = PassOp{kPassEnd, 0, 0, 0, 0};
        find_side(&lw, head, page, dpage);
        end_with_back(&lw);
        if (pumps_since_mark() != lw.pumps || (idle && !idle_loop_may_run(lw))) {
            mark_here();
            return false;
        }
        lw.cycles = uint32_t(now - mark_.now);
        LoopMark m;
        capture(&m, head, branch, now);
        kl.t = m.t;
        kl.head = head;
        kl.branch = branch;
        kl.site_gen = site_gen_;
        // (from the entries as they now stand: the table outlives runs, and a bit no entry holds
        // would send every transfer there through known_branch_at's search)
        s_known_heads = 0;
        for (const KnownLoop& held : s_known_loops)
            if (held.branch) s_known_heads |= uint64_t(1) << ((held.head >> 2) & 63u);
        kl.lw = lw;
        std::memcpy(kl.code, code, 4 * words);
    }
    const LoopWords& lw = kl.lw;
    if (idle && !idle_loop_may_run(lw)) return false;
    const PassOp* const prog = lw.pass;
    // The side path, where its words stand as they were and are in the cache, clear of the stop;
    // its cycles once a pass through it has come back here by the branch back, its words then
    // marked executed.
    const SidePath& sp = lw.side;
    bool side_noted = false;
    const SideState side_state =
        sp.words && (sp.cycles || side_watch_.branch == branch) ? side_stands(sp, page, stop, &side_noted) : kSideAway;
    if (side_state == kSideChanged) {
        // Learnt again with the words as they now stand.
        kl.branch = 0;
        mark_here();
        return false;
    }
    const bool side_ready = side_state == kSideReady;
    if (side_watch_.branch == branch) {
        const SideWatch& w = side_watch_;
        side_watch_.branch = 0;
        if (known && at_back && side_ready && side_noted && !sp.cycles && insns_ - w.insns == words + sp.words &&
            pumps_since(w.nones, w.checked, w.kept, w.noted) == lw.pumps + 1 && loads_ == w.loads &&
            taken_ - w.taken == 3 && now > w.now && now - w.now < PSX_CYC_BATCH_CEILING)
            sp.cycles = uint32_t(now - w.now);
    }
    const bool side = side_ready && sp.cycles != 0;
    // The passes that may run before one could meet the end of the budget, a device service (the
    // pass's cycles must stay short of it, as the steps' charges would), the pollers' turn at one
    // of its pumps, or the cycle the dispatcher last checked at. Each pump is then the
    // dispatcher's quiet check: the counts, the clock and the batch's threshold are the same after
    // n passes as after their pumps one by one (settle_loop). A pass through the side path takes
    // its cycles, a unit a word but for the branch and its pump besides.
    const uint32_t cycles = side ? std::max(lw.cycles, sp.cycles) : lw.cycles;
    const uint32_t pass_units = lw.units_per_pass + (side ? sp.words - 1 : 0), pumps = lw.pumps + side;
    const uint64_t next = psx_next_service_cycle;
    if (next <= psx_cycle_count + cycles || *units + pass_units >= budget) return false;
    uint64_t passes = std::min<uint64_t>((next - psx_cycle_count - 1) / cycles, (budget - *units - 1) / pass_units);
    if (idle)  // the pump that makes (the maintenance count + 1) % PSX_IRQ_POLLER_PERIOD zero (idle_pump)
        passes = std::min<uint64_t>(
            passes, (PSX_IRQ_POLLER_PERIOD - 1u - (fast_maintenance_ + fast_nones_) % PSX_IRQ_POLLER_PERIOD) / pumps);
    else
        passes = std::min<uint64_t>(passes, (poll_at_ - fast_nones_) / pumps);
    if (last_check_cycle_ > psx_cycle_count)
        passes = std::min<uint64_t>(passes, (last_check_cycle_ - psx_cycle_count - 1) / cycles);
    if (passes == 0) return false;
    PassRun run{0, prog, false, 0, false};
    switch (run_passes(lw, head, passes, side, &run)) {
    case kExitDone: break;
    case kExitStop: return stop_loop(lw, run, uint32_t(run.o - prog), head, units, pc);
    case kExitSide: return stop_loop(lw, run, 0, head, units, pc);
    case kExitHit:
        // A store into the loop's own words: they may have changed, and are decoded again.
        mark_.t.branch = 0;
        if (uint32_t(run.o + 1 - prog) < words) return stop_loop(lw, run, uint32_t(run.o + 1 - prog), head, units, pc);
        [[fallthrough]];
    case kExitLeft:
        // The run takes this pass's transfer (and its pump) as after any other.
        stop_loop(lw, run, words, head, units, pc);
        ctx->pc = run.taken ? head : branch + 8;
        *pc = branch;
        return true;
    }
    settle_loop(lw, passes, run.sides, head, units);
    // The record is the one the passes began with: the next pass the steps run is the reference
    // for the repeats after it.
    capture(&mark_, head, branch, psx_cycle_count);
    return false;
}
// The branch back of a loop whose passes have run repeated and whose head is `to`, for a transfer
// there; 0 where none is known.
template <uint32_t kIcache>
__attribute__((always_inline)) inline uint32_t Quick<kIcache>::known_branch_at(uint32_t to) const {
    if (!((s_known_heads >> ((to >> 2) & 63u)) & 1u)) return 0;
    uint32_t found = 0;
    for (const KnownLoop& kl : s_known_loops) found = kl.head == to && kl.branch ? kl.branch : found;
    return found;
}

template <uint32_t kIcache>
inline void Quick<kIcache>::capture(LoopMark* m, uint32_t head, uint32_t branch, uint64_t now) const {
    take_record(&m->t.r);
    m->t.modes = modes_;
    m->t.loads = loads_;
    m->t.checked = checked_pumps_;
    m->t.stores = loop_stores_;
    m->t.head = head;
    m->t.branch = branch;
    m->insns = insns_;
    m->now = now;
    m->nones = fast_nones_;
    m->taken = taken_;
    m->kept = idle_kept_notes_;
    m->noted = idle_noted_;
}

// The timing record as it stands, and back.
template <uint32_t kIcache>
inline void Quick<kIcache>::take_record(TimingRecord* m) const {
    std::memcpy(m->credits, ctx_->read_absorb, sizeof m->credits);
    if (phase_ >= kPhaseCredit) m->credits[which_] = uint8_t(cr_);
    m->settled = settled_;
    m->spent = spent_;
    m->plain = plain_;
    m->which = which_;
    m->fudge = fudge_;
    m->load_which = load_which_;
    m->load_absorb = load_absorb_;
}
template <uint32_t kIcache>
inline void Quick<kIcache>::restore_record(const TimingRecord& m) {
    std::memcpy(ctx_->read_absorb, m.credits, sizeof m.credits);
    phase_ = kPhaseNone;
    settled_ = m.settled;
    spent_ = m.spent;
    plain_ = m.plain;
    which_ = m.which;
    fudge_ = m.fudge;
    load_which_ = m.load_which;
    load_absorb_ = m.load_absorb;
}
// Whether the timing record and the modes stand as `t` holds them, and the counts after them as
// well, read in place.
template <uint32_t kIcache>
inline bool Quick<kIcache>::record_is(const LoopTiming& t) const {
    static_assert(sizeof t.r.credits == 33);
    uint64_t a[4], b[4];
    std::memcpy(a, ctx_->read_absorb, 32);
    if (phase_ >= kPhaseCredit) reinterpret_cast<uint8_t*>(a)[which_] = uint8_t(cr_);
    std::memcpy(b, t.r.credits, 32);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) == 0 &&
           ctx_->read_absorb[32] == t.r.credits[32] && t.r.settled == settled_ && t.r.spent == spent_ &&
           t.r.plain == plain_ && t.r.which == which_ && t.r.fudge == fudge_ && t.r.load_which == load_which_ &&
           t.r.load_absorb == load_absorb_ && t.modes == modes_;
}
template <uint32_t kIcache>
inline bool Quick<kIcache>::counts_are(const LoopTiming& t, uint32_t head, uint32_t branch) const {
    return t.loads == loads_ && t.stores == loop_stores_ && t.head == head && t.branch == branch;
}
// The pumps since the counts were `nones`, `checked`, `kept` and `noted` (fast_nones_,
// checked_pumps_, idle_kept_notes_, idle_noted_), where each was a quiet check (or, where the idle
// detector notes each, a kept fresh start); ~0u where one was of another kind.
template <uint32_t kIcache>
inline uint32_t Quick<kIcache>::pumps_since(uint32_t nones, uint32_t checked, uint32_t kept, uint32_t noted) const {
    const uint32_t pumps = checked_pumps_ - checked;
    if (pump_ != kPumpIdle) return pumps == 0 ? fast_nones_ - nones : ~0u;
    return fast_nones_ == nones && idle_noted_ == noted && idle_kept_notes_ - kept == pumps ? pumps : ~0u;
}
template <uint32_t kIcache>
inline uint32_t Quick<kIcache>::pumps_since_mark() const {
    return pumps_since(mark_.nones, mark_.t.checked, mark_.kept, mark_.noted);
}
// Whether every pump of a pass of `lw` from `head` is a kept fresh start where the one before it
// was: a kept note needs another pc than the last note's, or a store since. A pass's pumps go to
// the targets of its branches, no two alike where it has two or more; a pass with one pump goes
// back to the head each time, where every pass stores (all its words run).
template <uint32_t kIcache>
inline bool Quick<kIcache>::idle_loop_may_run(const LoopWords& lw) const {
    return lw.pumps >= 2 || lw.stores;
}

// Whether a repeated pass may run the word `e`: a plain word of no multiply, divide, HI/LO move or
// unaligned access, whose loads and stores the run takes inline.
template <uint32_t kIcache>
inline bool Quick<kIcache>::repeatable(const Decoded& e) const {
    if (!(e.cls & kClassPlain)) return false;
    switch (e.index) {
    case 64 + 0x10: case 64 + 0x11: case 64 + 0x12: case 64 + 0x13:
    case 64 + 0x18: case 64 + 0x19: case 64 + 0x1A: case 64 + 0x1B:
    case 0x22: case 0x26: case 0x2A: case 0x2E: return false;
    case 0x20: case 0x24: return (modes_ & kQuickLoadByte) != 0;
    case 0x21: case 0x23: case 0x25: return (modes_ & kQuickLoad) != 0;
    case 0x28: return (modes_ & kQuickStoreByte) != 0;
    case 0x29: return (modes_ & kQuickStoreHalf) != 0;
    case 0x2B: return (modes_ & kQuickStoreWord) != 0;
    default: return true;
    }
}
// The pass's form of a word repeatable() lets a pass run; false for a load into r0, which no
// pass takes.
template <uint32_t kIcache>
inline bool Quick<kIcache>::pass_op(const Decoded& e, PassOp* o) {
    uint8_t code = kPassNop;  // the unassigned SPECIAL functions do nothing
    switch (e.index) {
    case 64 + 0x00: code = kPassSll; break;
    case 64 + 0x02: code = kPassSrl; break;
    case 64 + 0x03: code = kPassSra; break;
    case 64 + 0x04: code = kPassSllv; break;
    case 64 + 0x06: code = kPassSrlv; break;
    case 64 + 0x07: code = kPassSrav; break;
    case 64 + 0x20: case 64 + 0x21: code = kPassAddu; break;  // ADD wraps, as exec_plain takes it
    case 64 + 0x22: case 64 + 0x23: code = kPassSubu; break;
    case 64 + 0x24: code = kPassAnd; break;
    case 64 + 0x25: code = kPassOr; break;
    case 64 + 0x26: code = kPassXor; break;
    case 64 + 0x27: code = kPassNor; break;
    case 64 + 0x2A: code = kPassSlt; break;
    case 64 + 0x2B: code = kPassSltu; break;
    case 0x08: case 0x09: code = kPassAddiu; break;
    case 0x0A: code = kPassSlti; break;
    case 0x0B: code = kPassSltiu; break;
    case 0x0C: code = kPassAndi; break;
    case 0x0D: code = kPassOri; break;
    case 0x0E: code = kPassXori; break;
    case 0x0F: code = kPassLui; break;
    case 0x20: code = kPassLb; break;
    case 0x24: code = kPassLbu; break;
    case 0x21: code = kPassLh; break;
    case 0x25: code = kPassLhu; break;
    case 0x23: code = kPassLw; break;
    case 0x28: code = kPassSb; break;
    case 0x29: code = kPassSh; break;
    case 0x2B: code = kPassSw; break;
    default: break;
    }
    o->code = code;
    o->d = uint8_t(e.index >= 64 ? e.rd() : e.rt());
    o->s = uint8_t(e.rs());
    o->t = uint8_t(e.rt());
    o->imm = e.imm;
    if (code < kPassLb && o->d == 0) o->code = kPassNop;  // a result into r0
    return !(code >= kPassLb && code < kPassSb && o->d == 0);
}
// Up to `passes` passes of the loop from `head`, their effects alone (the timing is the caller's),
// word by word through a jump per word.
// The executed-word bits of the loop's words: while all are set, noting a word changes nothing.
// A store off the plain road may clear them (a store into the page of running code); the steps
// would then note each word again before it runs. Only such a store and the pass's end can see
// the bits, so the words from there to the pass's end are noted at once; where the pass ends
// before them, the bits of the words it did not reach are put back as they were.
// With `side`, a pass may take the loop's side path.
template <uint32_t kIcache>
__attribute__((noinline, noclone)) typename Quick<kIcache>::PassExit Quick<kIcache>::run_passes(
    const LoopWords& lw, uint32_t head, uint64_t passes, bool side, PassRun* run) {
    const PassOp* const prog = lw.pass;
    const uint32_t words = lw.words;
    // The word of the pass op `p` and the op of word k, the branch back and its slot swapped where
    // the branch ends the pass (back_last).
    const PassOp* const swapped_slot = lw.back_last ? prog + words - 2 : nullptr;
    const auto word_of = [&](const PassOp* p) __attribute__((always_inline)) {
        return p == swapped_slot ? words - 1 : uint32_t(p - prog);
    };
    const auto op_of = [&](uint32_t k) -> const PassOp& {
        return lw.back_last && k + 2 >= words && k < words ? prog[2 * words - 3 - k] : prog[k];
    };
    uint32_t* const r = ctx_->gpr;
    const uint32_t first = (head >> 2) & 31u;
    // The loop's words in RAM: this loop's, not those of the loop last marked (loop_lo_), which
    // may be another that ran since.
    const uint32_t lo = (head & 0x1FFFFFFFu) & g_psx_ram_mask;
    // A store into the loop's page, outside its words.
    const auto beside_loop = [&](uint32_t a) __attribute__((always_inline)) {
        const uint32_t at = ((a & 0x1FFFFFFFu) & g_psx_ram_mask) & ~3u;
        return ((at ^ lo) >> 12) == 0 && at - lo >= 4 * words;
    };
    // Stores into the loop's page once one has gone through the tracker's own road: that one left
    // the page no executed words but those the passes note after it; where the tracker does no more
    // for a store there (-1: not yet asked, 0: it does; a loop outside RAM proper has no bits),
    // each further store only forgets the loop's words again, and the passes do that here.
    int8_t own_page = (head & 0x1FFFFFFFu) < ram_size_ ? -1 : 0;
    bool page_forgotten = false;
    uint32_t* const rows = reinterpret_cast<uint32_t*>(bits_at_ + ((head >> 5) & ~3u));
    // The bits of the loop's words k and after, as one 64-bit mask over rows[0] and rows[1].
    // (first + words <= 63: the shifts stay inside 64 bits.)
    const uint64_t all = ((uint64_t(1) << words) - 1u) << first;
    const bool two_rows = first + words > 32;
    const auto from = [&](uint32_t k) __attribute__((always_inline)) { return all & (~uint64_t(0) << (first + k)); };
    const auto bits = [&]() __attribute__((always_inline)) {
        uint64_t v = rows[0];
        if (two_rows) std::memcpy(&v, rows, 8);
        return v;
    };
    const auto set_bits = [&](uint64_t v) __attribute__((always_inline)) {
        if (two_rows) std::memcpy(rows, &v, 8);
        else rows[0] = uint32_t(v);
    };
    // The page (its address's top 20 bits) where the last store took the plain road: a store
    // there, aligned and of no value the bus's filters look at, takes it again without the tests,
    // which read only the overlay watch and the code-change notes. Anything that may change those
    // (the passes' own noting, a call) forgets it. (All ones: none; no aligned address matches.)
    uint32_t plain_page = ~0u;
    // Likewise the loop's own page once a store beside the loop has forgotten it (forget_page):
    // a further store there, beside the loop, aligned and of no value the filters look at, only
    // forgets it again while nothing has been called. (Never the kernel's first page or the
    // watched word's: the filters look at words of those.)
    uint32_t forgot_page = ~0u;
    // The stores the two plain roads above have made, added to the count before anything that
    // may read it: any other store's road (which calls out), the passes' end.
    uint64_t plain_stores = 0;
    const auto count_stores = [&]() __attribute__((always_inline)) {
        g_guest_store_count += plain_stores;
        plain_stores = 0;
    };
    uint8_t* ram = g_psx_ram;
    uint32_t ram_mask = g_psx_ram_mask;
    const auto forget_plain_page = [&]() __attribute__((always_inline)) {
        plain_page = ~0u;
        forgot_page = ~0u;
        ram = g_psx_ram;
        ram_mask = g_psx_ram_mask;
    };
    // What the last early noting changed: the bits it set, and the page's bit and note byte as
    // they were.
    uint64_t added = 0;
    uint32_t page_was = 0;
    uint8_t note_was = 0;
    uint64_t left = passes;  // the whole passes still to run
    bool noting = true;      // whether the pass's start must note the loop's words
    // The passes through the side path, and the pass that last took it (by `left`, 0 for none).
    // A store off the plain road closes it for the rest of the run: it may have changed its words.
    uint64_t sides = 0, side_at = 0;
    // The side words' executed bits (in one row or two): those before its branch back are noted
    // as a pass enters it, the branch and its slot as it comes back; noting any of them in a pass
    // (noted_at: by `left`) keeps the page's bit and note byte set whatever its unnote() finds.
    const SidePath& sp = lw.side;
    uint32_t* const side_rows = reinterpret_cast<uint32_t*>(bits_at_ + ((sp.at >> 5) & ~3u));
    const uint32_t side_first = (sp.at >> 2) & 31u;
    const bool side_two = side_first + sp.words > 32;
    const uint64_t side_body = sp.words > 2 ? ((uint64_t(1) << (sp.words - 2)) - 1) << side_first : 0;
    const uint64_t side_tail = sp.words ? uint64_t(3) << (side_first + sp.words - 2) : 0;
    uint64_t noted_at = 0;
    // The words of mask `m` (from(k): word k and after) noted at once, and what that changed.
    const auto note_early = [&](uint64_t m) __attribute__((always_inline)) {
        const uint64_t b = bits();
        added = m & ~b;
        if (!added) return;
        plain_page = ~0u;
        page_was = *page_word_ & page_bit_;
        note_was = *note_byte_;
        set_bits(b | m);
        *page_word_ |= page_bit_;
        *note_byte_ = 1;
    };
    // Once stores beside the loop forget its page (forget_page), the page's executed words are
    // the loop's words run since the last such store, in their order: the passes keep only
    // where that store was (`left` then, and its op) and write the bits when something may
    // look (forgotten_bits): before a store off the plain road and where the passes end.
    bool lazy = false;
    uint64_t forgot_left = 0;
    const PassOp* forgot_at = prog;
    // The page as the steps would leave it with x words of the pass at `at_left` run.
    const auto forgotten_bits = [&](uint32_t x, uint64_t at_left) __attribute__((always_inline)) {
        lazy = false;
        const uint64_t since = forgot_left - at_left;  // passes begun since that store's
        const uint32_t forgot_k = word_of(forgot_at);
        const uint64_t m = since == 0   ? from(forgot_k + 1) & ~from(x)
                           : since == 1 ? from(forgot_k + 1) | (all & ~from(x))
                                        : all;
        plain_page = ~0u;
        set_bits(m);
        if (m) *page_word_ |= page_bit_;
        else *page_word_ &= ~page_bit_;
        *note_byte_ = m != 0;
        added = 0;
        noting = true;
    };
    // The pass ends before word k has run: the words from k on were not noted, and unless one
    // before k was, neither were the page's bit and note byte.
    const auto unnote = [&](uint32_t k) __attribute__((always_inline)) {
        if (lazy) return forgotten_bits(k, left);
        if (!added) return;
        set_bits(bits() & ~(added & from(k)));
        if (!(added & ~from(k)) && noted_at != left) {
            *page_word_ = (*page_word_ & ~page_bit_) | page_was;
            *note_byte_ = note_was;
        }
    };
    const auto note_side = [&](uint64_t m) __attribute__((always_inline)) {
        uint64_t v = side_rows[0];
        if (side_two) std::memcpy(&v, side_rows, 8);
        if ((v & m) == m) return;
        v |= m;
        if (side_two) std::memcpy(side_rows, &v, 8);
        else side_rows[0] = uint32_t(v);
        plain_page = ~0u;
        *page_word_ |= page_bit_;
        *note_byte_ = 1;
        noted_at = left;
    };
    // The pc of the last store the passes ran, for the debug record (the plain road leaves it
    // to here: nothing reads it until a call): with x words of the pass at `left` run.
    const auto note_last_store = [&](uint32_t x) __attribute__((always_inline)) {
        if (!lw.stores) return;
        const auto is_store = [](const PassOp& p) { return p.code >= kPassSb && p.code <= kPassSw; };
        for (uint32_t k = x; k-- > 0;)
            if (is_store(op_of(k))) return void(g_debug_last_store_pc = head + 4 * k);
        if (left == passes) return;  // no pass before this one
        for (uint32_t k = words; k-- > x;)
            if (is_store(op_of(k))) return void(g_debug_last_store_pc = head + 4 * k);
    };
    static const void* const kJump[] = {
        &&nop, &&sll, &&srl, &&sra, &&sllv, &&srlv, &&srav, &&addu, &&subu, &&and_, &&or_, &&xor_, &&nor,
        &&slt, &&sltu, &&addiu, &&slti, &&sltiu, &&andi, &&ori, &&xori, &&lui,
        &&lb, &&lbu, &&lh, &&lhu, &&lw, &&sb, &&sh, &&sw,
        &&beq, &&bne, &&blez, &&bgtz, &&bltz, &&bgez, &&j, &&end, &&rejoin,
        &&back_beq, &&back_bne, &&back_blez, &&back_bgtz, &&back_bltz, &&back_bgez, &&back_j,
    };
    static_assert(sizeof kJump / sizeof *kJump == kPassBackJ + 1);
    if (!prog->jump)
        for (const PassOp* p = prog; p <= prog + words + (lw.side.words ? lw.side.words + 2 : 0); ++p)
            p->jump = kJump[p->code];
    const PassOp* o = prog;
    bool taken = false;
    uint32_t a;
#define PASS_NEXT goto*(++o)->jump
#define PASS_ALU(label, value) \
    label:                     \
    r[o->d] = (value);         \
    PASS_NEXT
#define PASS_ACCESS(label, code)                                  \
    label:                                                        \
    a = r[o->s] + o->imm;                                         \
    if (__builtin_expect(!access_ok<code>(a), 0)) goto stop
#define PASS_STORE(label, code, size, value)                                                                     \
    label:                                                                                                       \
    a = r[o->s] + o->imm;                                                                                        \
    if (__builtin_expect((a & (0xFFFFF000u | (size - 1u))) == plain_page, 1) && (size != 4 || (value) != 0x2000u)) { \
        plain_stores++;                                                                                          \
        const uint32_t v_ = (value);                                                                             \
        std::memcpy(ram + (a & ram_mask), &v_, size);                                                            \
        PASS_NEXT;                                                                                               \
    }                                                                                                            \
    if ((a & (0xFFFFF000u | (size - 1u))) == forgot_page && (size != 4 || (value) != 0x2000u) &&                 \
        (a & 0xFFCu) - (lo & 0xFFCu) >= 4 * words) {                                                             \
        plain_stores++;                                                                                          \
        const uint32_t v_ = (value);                                                                             \
        std::memcpy(ram + (a & ram_mask), &v_, size);                                                            \
        forgot_left = left;                                                                                      \
        forgot_at = o;                                                                                           \
        PASS_NEXT;                                                                                               \
    }                                                                                                            \
    count_stores();                                                                                              \
    if (__builtin_expect(!access_ok<code>(a), 0)) goto stop;                                                     \
    if (__builtin_expect(psx_bus_plain_ram_store_at(a, (value), size), 1)) {                                     \
        /* (the bus's filters look at one word of RAM: its page is always tested) */                            \
        if (((a & ram_mask) >> 12) != (PSX_BUS_D44_OFFSET >> 12)) plain_page = a & 0xFFFFF000u;                   \
        PASS_NEXT;                                                                                               \
    }                                                                                                            \
    if (page_forgotten && beside_loop(a) && psx_bus_plain_ram_store_with<true, true>(nullptr, a, (value), size)) \
        goto forget_page;                                                                                        \
    g_debug_last_store_pc = head + 4 * uint32_t(o->d);                                                           \
    if (lazy) forgotten_bits(word_of(o) + 1, left);                                                              \
    if (psx_bus_noted_ram_store(a, (value), size)) goto tracked_store;                                           \
    (size == 4 ? ctx_->write_word : size == 2 ? ctx_->write_half : ctx_->write_byte)(a, (value));                \
    goto noted_store
#define PASS_BRANCH(label, cond)                                                                     \
    label:                                                                                           \
    taken = (cond);                                                                                  \
    if (__builtin_expect(o->imm != 0, 0)) {                                                          \
        if ((o->imm & kPassSlotAccess) && !pass_access_ok(o[1], r[o[1].s] + o[1].imm)) goto stop;    \
        if ((o->imm & kPassInner) && taken) {                                                        \
            if ((o->imm & kPassSide) && side) goto side_path;                                       \
            goto stop;                                                                               \
        }                                                                                            \
        if ((o->imm & kPassSideBack) && !taken) goto side_left;                                      \
    }                                                                                                \
    PASS_NEXT
// The branch back run after its slot: the pass's end.
#define PASS_BACK(label, cond) \
    label:                     \
    taken = (cond);            \
    o = prog + words;          \
    goto end
pass:
    added = 0;
    if (noting) {
        noting = (bits() & all) != all;
        if (noting) note_early(all);
    }
    o = prog;  // (`taken` is read where a pass ends, after its branch back has set it)
    goto* o->jump;
nop:
    PASS_NEXT;
    PASS_ALU(sll, r[o->t] << o->imm);
    PASS_ALU(srl, r[o->t] >> o->imm);
    PASS_ALU(sra, uint32_t(int32_t(r[o->t]) >> o->imm));
    PASS_ALU(sllv, r[o->t] << (r[o->s] & 31));
    PASS_ALU(srlv, r[o->t] >> (r[o->s] & 31));
    PASS_ALU(srav, uint32_t(int32_t(r[o->t]) >> (r[o->s] & 31)));
    PASS_ALU(addu, r[o->s] + r[o->t]);
    PASS_ALU(subu, r[o->s] - r[o->t]);
    PASS_ALU(and_, r[o->s] & r[o->t]);
    PASS_ALU(or_, r[o->s] | r[o->t]);
    PASS_ALU(xor_, r[o->s] ^ r[o->t]);
    PASS_ALU(nor, ~(r[o->s] | r[o->t]));
    PASS_ALU(slt, int32_t(r[o->s]) < int32_t(r[o->t]) ? 1u : 0u);
    PASS_ALU(sltu, r[o->s] < r[o->t] ? 1u : 0u);
    PASS_ALU(addiu, r[o->s] + o->imm);
    PASS_ALU(slti, int32_t(r[o->s]) < int32_t(o->imm) ? 1u : 0u);
    PASS_ALU(sltiu, r[o->s] < o->imm ? 1u : 0u);
    PASS_ALU(andi, r[o->s] & o->imm);
    PASS_ALU(ori, r[o->s] | o->imm);
    PASS_ALU(xori, r[o->s] ^ o->imm);
    PASS_ALU(lui, o->imm);
    PASS_ACCESS(lb, kPassLb);
    r[o->d] = uint32_t(int32_t(int8_t(g_psx_ram[(a & 0x1FFFFFFFu) & g_psx_ram_mask])));
    PASS_NEXT;
    PASS_ACCESS(lbu, kPassLbu);
    r[o->d] = g_psx_ram[(a & 0x1FFFFFFFu) & g_psx_ram_mask];
    PASS_NEXT;
    PASS_ACCESS(lh, kPassLh);
    r[o->d] = uint32_t(int32_t(int16_t(psx_cyc_ram_read(a, 2))));
    PASS_NEXT;
    PASS_ACCESS(lhu, kPassLhu);
    r[o->d] = psx_cyc_ram_read(a, 2) & 0xFFFFu;
    PASS_NEXT;
    PASS_ACCESS(lw, kPassLw);
    r[o->d] = psx_cyc_ram_read(a, 4);
    PASS_NEXT;
    PASS_STORE(sb, kPassSb, 1, r[o->t] & 0xFFu);
    PASS_STORE(sh, kPassSh, 2, r[o->t] & 0xFFFFu);
    PASS_STORE(sw, kPassSw, 4, r[o->t]);
    PASS_BRANCH(beq, r[o->s] == r[o->t]);
    PASS_BRANCH(bne, r[o->s] != r[o->t]);
    PASS_BRANCH(blez, int32_t(r[o->s]) <= 0);
    PASS_BRANCH(bgtz, int32_t(r[o->s]) > 0);
    PASS_BRANCH(bltz, int32_t(r[o->s]) < 0);
    PASS_BRANCH(bgez, int32_t(r[o->s]) >= 0);
    PASS_BRANCH(j, true);
    PASS_BACK(back_beq, r[o->s] == r[o->t]);
    PASS_BACK(back_bne, r[o->s] != r[o->t]);
    PASS_BACK(back_blez, int32_t(r[o->s]) <= 0);
    PASS_BACK(back_bgtz, int32_t(r[o->s]) > 0);
    PASS_BACK(back_bltz, int32_t(r[o->s]) < 0);
    PASS_BACK(back_bgez, int32_t(r[o->s]) >= 0);
    PASS_BACK(back_j, true);
rejoin:
    note_side(side_tail);
    o = prog + o->d;
    PASS_NEXT;
#undef PASS_NEXT
#undef PASS_ALU
#undef PASS_ACCESS
#undef PASS_STORE
#undef PASS_BRANCH
#undef PASS_BACK
side_path:
    // The branch's slot, the side words and the way back to k + 2 (after kPassEnd).
    sides += 1;
    side_at = left;
    if (side_body) note_side(side_body);
    o = prog + words + 1;
    goto* o->jump;
side_left: {
    // The pass has run the loop's words to the side branch's slot and the side words before it.
    const uint32_t x = lw.side.k + 2;
    unnote(x);
    note_last_store(x);
    *run = PassRun{passes - left, o, taken, sides - 1, true};
    count_stores();
    return kExitSide;
}
tracked_store:
    // The tracker's own store into the loop's page left no word of it executed but those the
    // passes note from now on.
    if (own_page != 0 && beside_loop(a)) {
        if (own_page < 0) own_page = int8_t(dirty_ram_page_store_only_forgets(lo));
        page_forgotten = own_page != 0;
    }
noted_store:
    // (after a call: the overlay watch and the notes may have changed)
    forget_plain_page();
    side = false;
    // Off the plain road: the bus noted it, and it may have cleared the loop's bits.
    if ((((a & 0x1FFFFFFFu) & g_psx_ram_mask) & ~3u) - lo < 4 * words) {
        unnote(word_of(o) + 1);
        note_last_store(word_of(o) + 1);
        // (the swapped slot's store: its branch back, run before it, compares what it finds now)
        if (o == swapped_slot) taken = back_taken(o[1], r);
        *run = PassRun{passes - left, prog + word_of(o), taken, sides - (side_at == left), side_at == left};
        count_stores();
        return kExitHit;
    }
    noting = true;
    note_early(from(word_of(o) + 1));
    goto*(++o)->jump;
forget_page:
    // The store the tracker would take as the last one: it forgets the page's executed words,
    // now only the loop's (written where something may look: forgotten_bits).
    forgot_left = left;
    forgot_at = o;
    if (const uint32_t pg = (a & ram_mask) >> 12; pg != 0 && pg != (PSX_BUS_D44_OFFSET >> 12))
        forgot_page = a & 0xFFFFF000u;
    lazy = true;
    noting = false;
    side = false;
    goto*(++o)->jump;
end:
    if (__builtin_expect(!taken, 0)) {
        if (lazy) forgotten_bits(words, left);
        note_last_store(words);
        *run = PassRun{passes - left, o, taken, sides - (side_at == left), side_at == left};
        count_stores();
        return kExitLeft;
    }
    if (--left != 0) goto pass;
    if (lazy) forgotten_bits(words, 1);
    note_last_store(words);
    *run = PassRun{passes - left, o, taken, sides, false};
    count_stores();
    return kExitDone;
stop:
    unnote(uint32_t(o - prog));
    note_last_store(uint32_t(o - prog));
    *run = PassRun{passes - left, o, taken, sides - (side_at == left), side_at == left};
    count_stores();
    return kExitStop;
}
// Whether the branch ending a pass (kPassBackBeq...) is taken on the registers `r`.
template <uint32_t kIcache>
inline bool Quick<kIcache>::back_taken(const PassOp& o, const uint32_t* r) {
    const uint32_t s = r[o.s], t = r[o.t];
    switch (o.code) {
    case kPassBackBeq: return s == t;
    case kPassBackBne: return s != t;
    case kPassBackBlez: return int32_t(s) <= 0;
    case kPassBackBgtz: return int32_t(s) > 0;
    case kPassBackBltz: return int32_t(s) < 0;
    case kPassBackBgez: return int32_t(s) >= 0;
    default: return true;
    }
}
// Whether the access of code kCode at `a` reaches RAM on the road its step would take inline:
// aligned, in RAM, and for a store outside the overlay watch.
template <uint32_t kIcache>
template <uint8_t kCode>
__attribute__((always_inline)) inline bool Quick<kIcache>::access_ok(uint32_t a) {
    const uint32_t p = a & 0x1FFFFFFFu;
    constexpr uint32_t align = kCode == kPassLw || kCode == kPassSw ? 3u : kCode == kPassLh || kCode == kPassLhu || kCode == kPassSh ? 1u : 0u;
    if ((a & align) || p >= 0x800000u) return false;
    if constexpr (kCode < kPassSb) return (kCode != kPassLb && kCode != kPassLbu) || a <= 0xBFFFFFFFu;
    const uint32_t pg = (p & g_psx_ram_mask) >> 12;
    return a < 0xC0000000u && !((overlay_watch_bitmap[pg >> 5] >> (pg & 31)) & 1u);
}
// The same for the access `o`, whose code is known only as the pass runs.
template <uint32_t kIcache>
inline bool Quick<kIcache>::pass_access_ok(const PassOp& o, uint32_t a) {
    switch (o.code) {
    case kPassLb: return access_ok<kPassLb>(a);
    case kPassLbu: return access_ok<kPassLbu>(a);
    case kPassLh: return access_ok<kPassLh>(a);
    case kPassLhu: return access_ok<kPassLhu>(a);
    case kPassLw: return access_ok<kPassLw>(a);
    case kPassSb: return access_ok<kPassSb>(a);
    case kPassSh: return access_ok<kPassSh>(a);
    default: return access_ok<kPassSw>(a);
    }
}
// The repeats end before the loop's word k at `at`, its first k words run: their steps as they
// would have come, from the record the pass began with.
// `n` passes of a loop from `head` have run whole: their counts and units, their cycles and their
// pumps, each the dispatcher's quiet check (quiet_pump).
// `sides` of them took the side path: its words, its cycles, its units (a word each, the branch
// with its slot one) and its branch's pump besides.
// Where the idle detector notes each pump, each was a kept fresh start (idle_loop_may_run), the
// last at the head at the passes' end, with the store count then: `after_stores` less than now
// where the words of a pass not whole have stored since.
template <uint32_t kIcache>
inline void Quick<kIcache>::settle_loop(const LoopWords& lw, uint64_t n, uint64_t sides, uint32_t head,
                                        uint32_t* units, uint32_t after_stores) {
    if (n == 0) return;
    const SidePath& side = lw.side;
    insns_ += n * lw.words + sides * side.words;
    psx_cycle_count += (n - sides) * lw.cycles + sides * side.cycles;
    *units += uint32_t(n) * lw.units_per_pass + uint32_t(sides) * (side.words - 1);
    const uint64_t next = psx_next_service_cycle;
    limit_ = room_ = next - psx_cycle_count < PSX_CYC_BATCH_CEILING ? uint32_t(next - psx_cycle_count) : PSX_CYC_BATCH_CEILING;
    opening_ = true;
    const uint32_t gap = sides && side.words > lw.gap ? side.words : lw.gap;
    if (gap > max_pump_gap_) max_pump_gap_ = gap;
    last_pump_insns_ = insns_;
    const uint32_t pumps = uint32_t(n) * lw.pumps + uint32_t(sides);
    if (pump_ == kPumpIdle) {
        fast_maintenance_ += pumps;
        checked_pumps_ += pumps;
        idle_kept_notes_ += pumps;
        idle_kept_stores_ = g_guest_store_count - after_stores;
        last_check_cycle_ = psx_cycle_count;
        last_check_pc_ = head;
    } else {
        fast_nones_ += pumps;
    }
    ctx_->pc = head;
}
// Whether the side path's words in `page` stand as they were, and then whether they hit the cache,
// clear of the run's stop; *noted whether they are all marked executed.
template <uint32_t kIcache>
inline typename Quick<kIcache>::SideState Quick<kIcache>::side_stands(const SidePath& side, const uint8_t* page,
                                                                       uint32_t stop, bool* noted) const {
    *noted = true;
    bool hit = stop - side.at >= 4 * side.words;
    for (uint32_t i = 0; i < side.words; ++i) {
        const uint32_t at = side.at + 4 * i;
        uint32_t w;
        std::memcpy(&w, page + (at & 0xFFCu), 4);
        if (w != side.code[i]) return kSideChanged;
        hit = hit && (kIcache != kQuickIcacheTag || icache_tag(at) == at);
        const uint32_t bits = *reinterpret_cast<const uint32_t*>(bits_at_ + ((at >> 5) & ~3u));
        *noted = *noted && ((bits >> ((at >> 2) & 31u)) & 1u);
    }
    return hit ? kSideReady : kSideAway;
}
// Where the slot of the loop's branch back writes neither register the branch compares, the branch
// may as well compare them after the slot, and end the pass there: one step fewer a pass. (The
// slot then checks its own access before the branch has run, as kPassSlotAccess would.)
template <uint32_t kIcache>
inline void Quick<kIcache>::end_with_back(LoopWords* lw) {
    PassOp& back = lw->pass[lw->words - 2];
    PassOp& slot = lw->pass[lw->words - 1];
    const bool compares_result = back.code != kPassJ && slot.code != kPassNop && slot.code < kPassSb &&
                                 (slot.d == back.s || slot.d == back.t);
    if (compares_result) return;
    const PassOp end{uint8_t(kPassBackBeq + (back.code - kPassBeq)), 0, back.s, back.t, 0};
    back = slot;
    slot = end;
    lw->back_last = true;
}
// The side path of the loop `lw` from `head` (SidePath), where it has one.
template <uint32_t kIcache>
inline void Quick<kIcache>::find_side(LoopWords* lw, uint32_t head, const uint8_t* page, Decoded* dpage) const {
    const uint32_t words = lw->words;
    uint32_t k = words;
    for (uint32_t i = 0; i + 2 < words; ++i)
        if (lw->role[i] == kLoopInner) k = i;
    if (k == words || lw->pass[k + 1].code >= kPassLb) return;
    const uint32_t at = head + 4 * (k + 1) + lw->ops[k].imm, rejoin = head + 4 * (k + 2);
    // In the loop's page, clear of the loop's words.
    if (((at ^ head) & ~0xFFFu) != 0) return;
    SidePath& side = lw->side;
    const auto alu = [&](const Decoded& e) {
        PassOp o;
        return (e.cls & kClassPlain) && repeatable(e) && pass_op(e, &o) && o.code < kPassLb;
    };
    for (uint32_t i = 0; i + 1 < kSideWords && (at & 0xFFFu) + 4 * (i + 2) <= 0x1000u; ++i) {
        const uint32_t pc = at + 4 * i;
        uint32_t w;
        std::memcpy(&w, page + (pc & 0xFFCu), 4);
        side.code[i] = w;
        side.ops[i] = decoded(dpage, pc & 0xFFCu, w);
        const Decoded& e = side.ops[i];
        if (!(e.cls & kClassBranch)) {
            if (!alu(e)) return;
            continue;
        }
        const uint32_t to = (e.cls & 7) == kBranchJump ? ((pc + 4) & 0xF0000000u) | e.imm : pc + 4 + e.imm;
        std::memcpy(&w, page + ((pc + 4) & 0xFFCu), 4);
        side.code[i + 1] = w;
        side.ops[i + 1] = decoded(dpage, (pc + 4) & 0xFFCu, w);
        const uint32_t n = i + 2;
        if (to != rejoin || !alu(side.ops[i + 1]) || !(at + 4 * n <= head || at >= head + 4 * words)) return;
        // The pass's program: the slot of k again, the side words (the branch back flagged), the
        // way back to k + 2.
        PassOp* o = lw->pass + words + 1;
        *o++ = lw->pass[k + 1];
        for (uint32_t j = 0; j < n; ++j, ++o) {
            const Decoded& d = side.ops[j];
            if (j == i) *o = PassOp{uint8_t(kPassBranches + (d.cls & 7)), 0, uint8_t(d.rs()), uint8_t(d.rt()), kPassSideBack};
            else pass_op(d, o);
        }
        *o = PassOp{kPassRejoin, uint8_t(k + 1), 0, 0, 0};
        lw->pass[k].imm |= kPassSide;
        side.k = k;
        side.at = at;
        side.words = n;
        return;
    }
}
// The repeats end before the loop's word k, after the whole passes of `run` and the pass's first
// k words: the steps of those words as they would have come, from the record the pass began with,
// with the pump of each branch inside the loop behind its slot. The run goes on at word k. A pass
// through the side path has run its words after word k + 1; one that ended in them (kExitSide)
// goes on at the side branch back.
template <uint32_t kIcache>
inline bool Quick<kIcache>::stop_loop(const LoopWords& lw, const PassRun& run, uint32_t k, uint32_t head,
                                      uint32_t* units, uint32_t* pc) {
    if (run.side) return stop_in_side(lw, run, k, head, units, pc);
    const auto word = [&](uint32_t i) -> const Decoded& { return lw.ops[i]; };
    settle_loop(lw, run.n, run.sides, head, units, stores_in(word, 0, std::min(k, lw.words)));
    *pc = head + 4 * k;
    // A pass stopped at the branch to the side path, taken, while the path's cycles are unknown:
    // the steps take it, and its cycles are seen where they come back (learn_side).
    if (k == lw.side.k && lw.side.words && !lw.side.cycles && lw.role[k] == kLoopInner)
        side_watch_ = SideWatch{head + 4 * (lw.words - 2), insns_, psx_cycle_count, fast_nones_, checked_pumps_, loads_,
                                taken_, idle_kept_notes_, idle_noted_};
    // The steps of the first k words from the loop's record come out the same each time while
    // their charges only add to the batch: kept from the last such stop at k.
    StopMemo& memo = lw.memo;
    if (k == 0 || (memo.k == k && apply_kept(memo.s, units))) return false;
    const auto steps = [&] {
        return replay(
            0, k, units, word, [&](uint32_t i) { return lw.role[i]; }, [&](uint32_t i) { return head + 4 * (i + 2); });
    };
    if (keep_steps(steps, units, &memo.s)) memo.k = k;
    return false;
}
// Kept steps applied where the batch has room for their charge: their record, charge and counts.
template <uint32_t kIcache>
inline bool Quick<kIcache>::apply_kept(const KeptSteps& s, uint32_t* units) {
    if (s.charge >= room_) return false;
    restore_record(s.t);
    batch_ += s.charge;
    room_ -= s.charge;
    insns_ += s.insns;
    *units += s.units;
    return true;
}
// The steps `steps` runs (true where a pump came among them), kept in *s where nothing but charges
// that add came among them: no call, no pump, a batch that took them all below its threshold.
template <uint32_t kIcache>
template <class Steps>
__attribute__((always_inline)) inline bool Quick<kIcache>::keep_steps(Steps&& steps, uint32_t* units, KeptSteps* s) {
    const uint32_t batch0 = batch_, room0 = room_, loads0 = loads_, units0 = *units;
    const uint64_t insns0 = insns_;
    if (steps() || loads_ != loads0 || batch0 != 0 || batch_ + room_ != room0) return false;
    s->charge = batch_;
    s->insns = uint32_t(insns_ - insns0);
    s->units = *units - units0;
    take_record(&s->t);
    return true;
}
// stop_loop for a pass that took the side path: its words in the order it ran them, the loop's
// to the side branch's slot, the side words, the loop's from k + 2. Where the branch to them is
// the loop's only one but the branch back, the steps before their pump and those after it come
// out the same each time while they only charge: kept apart (SideMemo).
template <uint32_t kIcache>
inline bool Quick<kIcache>::stop_in_side(const LoopWords& lw, const PassRun& run, uint32_t k, uint32_t head,
                                         uint32_t* units, uint32_t* pc) {
    const SidePath& side = lw.side;
    const uint32_t into = side.k + 2, n = side.words;
    uint32_t count = k + n;  // the steps to replay
    *pc = head + 4 * k;
    if (run.o > lw.pass + lw.words) {
        // Short of the side branch back: its steps and the words behind it are the run's.
        const uint32_t at = uint32_t(run.o - (lw.pass + lw.words + 2));
        count = into + at;
        *pc = side.at + 4 * at;
    }
    const auto word = [&](uint32_t i) -> const Decoded& {
        return i < into ? lw.ops[i] : i < into + n ? side.ops[i - into] : lw.ops[i - n];
    };
    settle_loop(lw, run.n, run.sides, head, units, stores_in(word, 0, count));
    const auto role = [&](uint32_t i) -> uint8_t {
        if (i < into) return lw.role[i];
        if (i < into + n) return i - into == n - 2 ? kLoopInner : kLoopWord;
        return lw.role[i - n];
    };
    const auto pump_to = [&](uint32_t i) {
        // The pump of the branch at i: side.k's to the side words, the side branch's to k + 2.
        if (i == side.k) return side.at;
        if (i < into) return head + 4 * (i + 2);
        if (i < into + n) return head + 4 * into;
        return head + 4 * (i - n + 2);
    };
    SideMemo& memo = side.memo;
    const bool single = lw.pumps == 2;
    if (!single) return replay(0, count, units, word, role, pump_to), false;
    if (!(memo.before && apply_kept(memo.b, units)))
        memo.before =
            keep_steps([&] { return replay(0, into, units, word, role, pump_to, false, count); }, units, &memo.b);
    ctx_->pc = side.at;
    pump_in_pass(side.at, pump_ == kPumpIdle ? stores_in(word, into, count) : 0);
    if (!(memo.count == count && batch_ == 0 && apply_kept(memo.a, units)))
        memo.count = keep_steps([&] { return replay(into, count, units, word, role, pump_to); }, units, &memo.a) ? count : 0;
    return false;
}
// The steps' timing of the words `from` to `count` of a pass, the word at i `word(i)` of role
// `role(i)`, a branch's pump behind its slot at `pump_to(i)` for a branch inside the loop (but
// for a branch ending them without `last_pumps`). True when a pump came among them.
template <uint32_t kIcache>
template <class Word, class Role, class PumpTo>
__attribute__((always_inline)) inline bool Quick<kIcache>::replay(uint32_t from, uint32_t count, uint32_t* units, Word word,
                                                                Role role, PumpTo pump_to, bool last_pumps,
                                                                uint32_t run_to) {
    bool pumps = false;
    for (uint32_t i = from; i < count; ++i) {
        const Decoded& e = word(i);
        *units += 1;
        const uint8_t r = role(i);
        if (r == kLoopWord) {
            insns_ += 1;
            if (!(e.cls & kClassLoad)) step(e);
            else if (modes_ & kQuickModel) ram_load_timing(e.rt(), e.rs());
            continue;
        }
        // begin_pair's timing, then the slot's load.
        const Decoded& se = word(++i);
        if (kIcache == kQuickIcacheTag && plain_ && room_ > 2 && !(se.cls & kClassLoad)) {
            insns_ += 2;
            batch_ += 2;
            room_ -= 2;
        } else {
            insns_ += 1;
            step(e);
            insns_ += 1;
            if (!(se.cls & kClassLoad)) step(se);
        }
        if ((se.cls & kClassLoad) && (modes_ & kQuickModel)) ram_load_timing(se.rt(), se.rs());
        if (r == kLoopInner && (last_pumps || i + 1 < count)) {
            ctx_->pc = pump_to(i - 1);
            pump_in_pass(ctx_->pc, pump_ == kPumpIdle ? stores_in(word, i + 1, std::max(count, run_to)) : 0);
            pumps = true;
        }
    }
    return pumps;
}
// The stores among the words `from` to `to` of a pass, the word at i `word(i)`.
template <uint32_t kIcache>
template <class Word>
inline uint32_t Quick<kIcache>::stores_in(Word word, uint32_t from, uint32_t to) {
    uint32_t n = 0;
    for (uint32_t i = from; i < to; ++i) {
        const uint32_t index = word(i).index;
        n += index == 0x28 || index == 0x29 || index == 0x2B;  // SB, SH, SW: the stores a pass runs
    }
    return n;
}
// The pump of a pass not whole, replayed behind its words' effects: where the idle detector notes
// it, with the store count as it stood there, `later` stores of the pass's words behind it not yet.
template <uint32_t kIcache>
inline void Quick<kIcache>::pump_in_pass(uint32_t to, uint32_t later) {
    if (later == 0) return void(quiet_pump(to));
    g_guest_store_count -= later;
    quiet_pump(to);
    g_guest_store_count += later;
}

}  // namespace
