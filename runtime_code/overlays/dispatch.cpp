// Overlay dispatch: candidate validation by CRC with the page-generation fast path, lazy misses,
// native calls with their bookkeeping, the self-modification blacklist, and the interpreter's entry
// into native code.
#include <algorithm>
#include "core/generated/code_modes.h"
#include <cstdio>
#include <cstring>

#include "core/timing/clock.h"
#include "core/hooks/code_store_hooks.h"
#include "core/generated/dispatch.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/env_switch.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/overlays/library.h"
#include "runtime_code/overlays/loader.h"
#include "runtime_code/overlays/shadow.h"

using namespace overlay_internal;

extern "C" {
// The flush of the library whose code is on the host stack; the bus runs it before a store.
void (*g_overlay_flush_pending_cycles)(void) = nullptr;
}

namespace {

// A remembered failed lookup: the address together with the three generation counters as they
// stood at that moment. When one of the counters moves, the record stops matching by itself, so
// nothing has to search the table for outdated misses.
struct LazyMiss {
    uint32_t addr, code_gen, watch_gen, loader_gen;
};
LazyMiss s_lazy_miss[OVERLAY_LAZY_MISS];

// Candidate indexes of the native calls on the host stack, outermost first. s_depth can pass
// OVERLAY_ACTIVE_STACK, because deeper calls are counted but not stored, so code that indexes
// s_active must clamp the depth first.
int32_t s_active[OVERLAY_ACTIVE_STACK];
int32_t s_depth = 0;
uint32_t s_inprogress = 0;

// One native call in the debug ring. done stays 0 until the call comes back, so a 0 marks a call
// that is still running or was left without returning.
struct RingRec {
    uint32_t entry, crc, frame;
    uint64_t seq;
    uint32_t done;
};
RingRec s_ring[OVERLAY_NATIVE_RING];
uint64_t s_ring_seq = 0;

// With this off, dispatch still finds and validates candidates but answers "interpret" and counts
// what it would have run.
bool s_native_exec = true;
bool s_post_pump = false;
int s_unit_defer = -1;

// s_calls counts entries into overlay_run_native and is never taken back, while s_native is
// reduced again when a library reports a bad entry.
uint64_t s_native = 0, s_interp = 0, s_calls = 0, s_would_run = 0, s_gate_refusals = 0;
uint64_t s_seg_native = 0, s_seg_alias_interp = 0;
uint64_t s_invalidations = 0, s_revalidations = 0, s_stale_blocked = 0, s_fastpath = 0;
uint32_t s_smc_count = 0, s_smc_pc = 0, s_smc_addr = 0, s_smc_size = 0;

// The top three address bits select the MIPS segment: KUSEG, KSEG0 or KSEG1. The rest of the
// address, under 0x1FFFFFFF, is the physical part that candidates are stored by.
bool valid_segment(uint32_t seg) { return seg == 0 || seg == 0x80000000u || seg == 0xA0000000u; }

// The table is direct-mapped: the two low bits are dropped because instructions are word-aligned,
// and the mask needs OVERLAY_LAZY_MISS to be a power of two. Two addresses sharing a slot evict
// each other, which costs a repeated lookup but no wrong answer, since lazy_missed compares the
// full address.
LazyMiss& miss_slot(uint32_t a) { return s_lazy_miss[(a >> 2) & (OVERLAY_LAZY_MISS - 1)]; }

bool lazy_missed(uint32_t a) {
    const LazyMiss& m = miss_slot(a);
    return m.addr == a && m.code_gen == g_dirty_ram_code_gen && m.watch_gen == g_watch_gen && m.loader_gen == g_loader_gen;
}

void note_miss(uint32_t a) { miss_slot(a) = {a, g_dirty_ram_code_gen, g_watch_gen, g_loader_gen}; }

// Proves a candidate against live RAM: the fast path when its pages are unchanged, else its CRC.
bool validate(OverlayCandidate& c) {
    const uint32_t sum = pagegen_sum(c);
    // An unchanged sum means the last verdict still holds, in both directions: a valid candidate
    // runs and a stale one is refused without hashing. A candidate in another state goes on to the
    // CRC.
    if (sum == c.val_gen) {
        if (c.state == CAND_VALID) {
            s_fastpath += 1;
            return true;
        }
        if (c.state == CAND_STALE) return false;
    }
    int ok = 0;
    const uint32_t crc = overlay_ranges_crc(c.starts, c.lens, c.nranges, &ok);
    // The sum is stored whether the check passes or fails, so that the next call can reuse either
    // verdict.
    c.val_gen = sum;
    g_last_crc = crc;
    // Equal bytes are not enough. On MIPS the instruction after a branch executes with it, so a
    // range ending on a branch would depend on a word the CRC never covered.
    if (ok && crc == c.crc && ranges_delay_slots_hashed(c.starts, c.lens, c.nranges)) {
        // The counters move on a change of state only; confirming an already valid candidate must
        // not raise g_valid_count a second time.
        if (c.state != CAND_VALID) {
            s_revalidations += 1;
            g_valid_count += 1;
        }
        c.state = CAND_VALID;
        return true;
    }
    if (c.state == CAND_VALID) {
        s_invalidations += 1;
        g_valid_count -= 1;
    }
    c.state = CAND_STALE;
    // This counts refusals that came from a fresh check. Refusals on the unchanged sum return
    // earlier and are not included.
    s_stale_blocked += 1;
    return false;
}

// Several candidates can share an entry address, for instance different overlays loaded at the
// same place. The first in chain order that matches live RAM wins, and those tried before it may
// be marked stale on the way. The result is an index into g_cands, or -1.
int find_exact(uint32_t seg, uint32_t phys) {
    for (int ci = entry_chain(phys); ci >= 0; ci = g_cands[ci].next) {
        OverlayCandidate& c = g_cands[ci];
        if (c.seg != seg || c.state == CAND_BLACKLISTED) continue;
        if (validate(c)) return ci;
    }
    return -1;
}

// Reads the environment once and caches the answer. Deferral is on unless the value begins with 0,
// n or N, so "0" and "no" turn it off, while "off" leaves it on.
bool unit_defer() {
    if (s_unit_defer < 0) {
        const char* v = std::getenv("PSX_OVERLAY_UNIT_DEFER");
        s_unit_defer = !(v && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
    }
    return s_unit_defer != 0;
}

// Interprets nothing itself: it counts the event and returns the 0 that tells the caller to
// interpret the address.
int interp(uint32_t) {
    s_interp += 1;
    return 0;
}

// The choice probe of one address: how often it was dispatched and what the last dispatch chose.
struct ChoiceProbe {
    uint32_t pc = 0;  // physical, 0 off
    uint64_t count = 0;
    uint32_t chosen_addr = 0;
    // A ci of -2 means no dispatch was seen yet, and -1 that one was seen without choosing a
    // candidate. crc_matched becomes 0 or 1 for a range candidate; an exact hit leaves it at -1.
    int ci = -2, nranges = -1, crc_matched = -1, outcome = -1, cands_in_range = 0;
} s_probe;

// Counts candidates by address alone, without validating them, so stale ones are included. The
// break keeps a candidate with overlapping ranges from counting twice. With a range at 0x1000 of
// length 0x10, 0x100F counts (0xF < 0x10) and 0x1010 does not.
int candidates_covering(uint32_t phys) {
    int n = 0, count = overlay_loader_candidate_count();
    for (int i = 0; i < count; ++i) {
        const OverlayCandidate* c = overlay_loader_candidate(i);
        for (int r = 0; c && r < c->nranges && r < int(OVERLAY_MAX_RANGES); ++r)
            if (phys >= c->starts[r] && phys - c->starts[r] < c->lens[r]) {
                n += 1;
                break;
            }
    }
    return n;
}

void probe_note(int ci, int crc_matched) {
    s_probe.ci = ci;
    s_probe.crc_matched = crc_matched;
    s_probe.chosen_addr = ci >= 0 ? g_cands[ci].entry : 0;
    s_probe.nranges = ci >= 0 ? g_cands[ci].nranges : -1;
}

}  // namespace

uint64_t overlay_shadow_gate_refusals() { return s_gate_refusals; }

void overlay_dispatch_clear_lazy_miss() { std::memset(s_lazy_miss, 0, sizeof s_lazy_miss); }

// Clears the run state and statistics but keeps the native-exec and post-pump switches and the
// probe. s_active needs no clearing, since a depth of 0 keeps readers away from it.
void overlay_dispatch_forget() {
    overlay_dispatch_clear_lazy_miss();
    s_depth = 0;
    s_inprogress = 0;
    std::memset(s_ring, 0, sizeof s_ring);
    s_ring_seq = 0;
    s_native = s_interp = s_calls = s_would_run = s_gate_refusals = 0;
    s_seg_native = s_seg_alias_interp = 0;
    s_invalidations = s_revalidations = s_stale_blocked = s_fastpath = 0;
    s_smc_count = s_smc_pc = s_smc_addr = s_smc_size = 0;
}

bool overlay_active_top_contains(uint32_t pc) {
    if (s_depth <= 0) return false;
    const OverlayCandidate& c = g_cands[s_active[std::min<int32_t>(s_depth, OVERLAY_ACTIVE_STACK) - 1]];
    // The segment has to match too: the same physical byte seen through another segment does not
    // count as inside the running candidate.
    if ((pc & 0xE0000000u) != c.seg) return false;
    const uint32_t p = pc & 0x1FFFFFFFu;
    for (int k = 0; k < c.nranges; ++k)
        if (p >= c.starts[k] && p - c.starts[k] < c.lens[k]) return true;
    return false;
}

// Runs candidate ci natively on ctx with the bookkeeping every native call needs; false when the
// library reported a bad entry (the dispatch then counts as interpreted).
bool overlay_run_native(CPUState* ctx, int ci) {
    OverlayCandidate& c = g_cands[ci];
    RingRec& rec = s_ring[s_ring_seq % OVERLAY_NATIVE_RING];
    // The slot is picked before the increment and seq is set after it, so the first call lands in
    // slot 0 with seq 1. That leaves seq 0 to mark a slot never used.
    rec = {c.seg | c.entry, c.crc, uint32_t(s_frame_count), ++s_ring_seq, 0};
    s_calls += 1;
    const uint32_t prev_inprogress = s_inprogress;
    s_inprogress = c.seg | c.entry;
    overlay_hot_note(c.seg | c.entry);
    // The depth is put back as it was rather than counted down, so that frames an exception skipped
    // cannot leave it wrong.
    const int32_t depth0 = s_depth;
    if (depth0 >= 0 && depth0 < int32_t(OVERLAY_ACTIVE_STACK)) s_active[depth0] = ci;
    s_depth = depth0 + 1;
    s_native += 1;

    const uint32_t phase = g_exec_phase;
    const OverlayFlushFn prev_flush = g_overlay_flush_pending_cycles;
    // The outer library's pending cycles are settled before the inner call starts, because its
    // flush function is about to be replaced.
    if (prev_flush) prev_flush();
    // Whenever this pointer is changed here, psx_modes_changed follows; keep the two together when
    // adding another change.
    g_overlay_flush_pending_cycles = c.dll < OVERLAY_MAX_LOADED ? g_flush[c.dll] : nullptr; psx_modes_changed();
    g_exec_phase = 2;
    c.fn(ctx);
    // The pointer is read again instead of reusing the value set above: an escape during the call
    // may have flushed and cleared it, and then there is nothing left to run.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = prev_flush; psx_modes_changed();
    g_exec_phase = phase;

    // Interrupts are checked while this call still counts as active, and not during a shadow run.
    // A nonzero pc is passed on as the address to check at.
    if (s_post_pump && !g_overlay_shadow_running) {
        if (ctx->pc) psx_check_interrupts_at(ctx, ctx->pc);
        else psx_check_interrupts(ctx);
    }
    s_depth = depth0;
    rec.done = 1;
    s_inprogress = prev_inprogress;
    // On a bad entry the call is moved from the native to the interpreted count, and false makes
    // the dispatch return 0 so that the interpreter takes over.
    if (overlay_library_take_bad_entry()) {
        s_native -= 1;
        s_interp += 1;
        return false;
    }
    return true;
}

// The pending cycle flush of the library on the host stack, run and cleared at an escape.
void overlay_flush_pending_at_escape() {
    // The flush must run before the pointer is cleared. Clearing it keeps a library whose frames
    // have been left from being flushed later.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = nullptr; psx_modes_changed();
}

extern "C" {

// Returns nonzero when the address was handled here and 0 when the caller must interpret it. The
// order is: remembered miss, exact candidate, candidate whose range covers the address, library
// load, and finally a new remembered miss.
int overlay_loader_dispatch(CPUState* ctx, uint32_t A) {
    if (!g_loader_active) return 0;
    const uint32_t seg = A & 0xE0000000u;
    const bool outside_kseg0 = seg != 0x80000000u;
    // Keeps the statistics for addresses outside KSEG0; the result itself passes through
    // unchanged.
    auto finish = [&](int r) {
        if (outside_kseg0) (r ? s_seg_native : s_seg_alias_interp) += 1;
        return r;
    };
    if (!valid_segment(seg)) return finish(interp(A));
    const uint32_t P = A & 0x1FFFFFFFu;
    const bool probing = s_probe.pc != 0 && P == s_probe.pc;
    if (probing) {
        s_probe.count += 1;
        s_probe.cands_in_range = candidates_covering(P);
        probe_note(-1, -1);
    }
    auto finish_probe = [&](int r) {
        if (probing) s_probe.outcome = r;
        return finish(r);
    };
    const bool region = region_code(P);
    // A remembered miss skips both the candidate search and the library lookup until a generation
    // counter moves.
    if (region && lazy_missed(A)) return finish_probe(interp(A));

    // Allows one load attempt per dispatch. After a successful load the search starts over with
    // this false, so the loop body runs at most twice.
    bool may_load = true;
    for (;;) {
        const int ci = find_exact(seg, P);
        if (ci >= 0) {
            OverlayCandidate& c = g_cands[ci];
            if (probing) probe_note(ci, -1);
            if (c.native_disabled) return finish_probe(interp(A));
            // The shadow comparison is asked before the native switch and the block list, so it
            // can take the call even while native execution is off.
            if (overlay_shadow_wants(ci, P)) return finish_probe(overlay_shadow_compare(ctx, ci, A));
            if (!s_native_exec || native_blocked(c.entry)) {
                if (native_blocked(c.entry)) note_block_hit();
                s_would_run += 1;
                return finish_probe(interp(A));
            }
            return finish_probe(overlay_run_native(ctx, ci) ? 1 : 0);
        }
        // No exact candidate: look for a library that has one, and for a range candidate.
        const bool clean_text = P >= 0x10000u && P < g_overlay_region_floor && !dirty_ram_is_dirty(P);
        // Clean text is code from 0x10000 up to the region floor whose RAM is not marked dirty. It
        // neither consults the library index nor triggers the first load attempt.
        const bool indexed_exact = !clean_text && lazy_has_exact(A);
        const int rc = find_by_range(seg, P);
        // A load is worthwhile when no range covers the address, or when the covering candidate is
        // disabled while a library offers this exact entry.
        bool want_load = rc < 0 || (indexed_exact && g_cands[rc].native_disabled);
        if (may_load && want_load && !clean_text) {
            may_load = false;
            if (try_load_region(seg, P)) continue;
        }
        if (rc >= 0) {
            OverlayCandidate& c = g_cands[rc];
            const bool valid = validate(c);
            if (probing) probe_note(rc, valid ? 1 : 0);
            if (valid && !c.native_disabled) {
                if (overlay_shadow_refuses_range(rc, P)) {
                    s_gate_refusals += 1;
                    return finish_probe(interp(A));
                }
                // Both addresses are tested because execution would start at P inside a function
                // known by c.entry, and a block on either one must hold.
                if (!s_native_exec || native_blocked(c.entry) || native_blocked(P)) {
                    s_would_run += 1;
                    return finish_probe(interp(A));
                }
                // A may lie past the candidate's entry and c.fn takes no address argument, so pc
                // has to carry the starting point.
                ctx->pc = A;
                return finish_probe(overlay_run_native(ctx, rc) ? 1 : 0);
            }
        }
        // The second chance to load, for a range candidate that made the first attempt look
        // unnecessary but turned out stale or disabled.
        if (may_load && region) {
            may_load = false;
            if (try_load_region(seg, P)) continue;
        }
        // Noted only when no usable candidate was left. Exits for disabled exact entries, blocks
        // or shadow refusals return earlier and leave no miss behind.
        if (region) note_miss(A);
        return finish_probe(interp(A));
    }
}

int overlay_loader_call_native(CPUState* ctx, uint32_t A) {
    if (!g_loader_active || !s_native_exec || !valid_segment(A & 0xE0000000u)) return 0;
    const uint32_t P = A & 0x1FFFFFFFu;
    bool known = false;
    // Any candidate with this entry and segment is enough here, whatever its state; validation is
    // left to the dispatch. Without one, and without an index entry, the call is declined before
    // any counter moves.
    for (int ci = entry_chain(P); ci >= 0 && !known; ci = g_cands[ci].next) known = g_cands[ci].seg == (A & 0xE0000000u);
    if (!known && !lazy_has_exact(A)) return 0;
    OverlayFpInput in;
    // Must come before the dispatch, which lets native code change ctx.
    overlay_fp_begin(&in, ctx);
    const int32_t units = g_call_unit_depth;
    if (unit_defer()) g_call_unit_depth += 1;
    const uint64_t native_before = s_native;
    const int r = overlay_loader_dispatch(ctx, A);
    // Restored from the saved value instead of decremented, so calls inside that were left early
    // cannot unbalance it.
    g_call_unit_depth = units;
    // r also carries the shadow comparison's result, so s_native must have moved as well before
    // the call is recorded as native.
    if (r && s_native != native_before) overlay_fp_end(&in, A, ctx, 1);
    return r;
}

// Blacklists the native calls on the stack whose code a store overlaps, outer ones included, since
// control will return into them. It does not stop them; the returned depth tells the caller
// whether native code is active.
int overlay_loader_active_write_check(uint32_t address, uint32_t size) {
    const int32_t n = std::min<int32_t>(s_depth, OVERLAY_ACTIVE_STACK);
    // 64-bit bounds keep the sum from wrapping. Ranges are half-open: for code at 0x1000 of length
    // 0x10, a 4-byte write at 0x100E overlaps (0x100E < 0x1010 and 0x1000 < 0x1012), while one at
    // 0x1010 does not.
    const uint64_t lo = address & 0x1FFFFFFFu, hi = lo + size;
    for (int32_t i = 0; i < n; ++i) {
        OverlayCandidate& c = g_cands[s_active[i]];
        if (c.state == CAND_BLACKLISTED) continue;
        for (int k = 0; k < c.nranges; ++k) {
            if (lo < uint64_t(c.starts[k]) + c.lens[k] && c.starts[k] < hi) {
                // Only a valid candidate is part of g_valid_count, so a stale one is blacklisted
                // without lowering it.
                if (c.state == CAND_VALID) g_valid_count -= 1;
                c.state = CAND_BLACKLISTED;
                s_smc_count += 1;
                s_smc_pc = g_debug_last_store_pc;
                s_smc_addr = address;
                s_smc_size = size;
                msg("blacklist self-mod entry 0x%08X (write 0x%08X)", c.seg | c.entry, address);
                break;
            }
        }
    }
    return s_depth;
}

void overlay_loader_set_native_exec(int on) { s_native_exec = on != 0; }
int overlay_loader_get_native_exec(void) { return s_native_exec ? 1 : 0; }
uint32_t overlay_loader_native_inprogress(void) { return s_inprogress; }
uint32_t overlay_loader_get_inprogress(void) { return s_inprogress; }
// Together with the setter below, this lets a caller save the nesting and put it back after
// control has left native frames without returning through them.
void overlay_loader_native_nesting(int32_t* depth, uint32_t* entry) {
    if (depth) *depth = s_depth;
    if (entry) *entry = s_inprogress;
}
void overlay_loader_set_native_nesting(int32_t depth, uint32_t entry) {
    // A depth outside the stack's range is ignored, but the entry is still replaced.
    if (depth >= 0 && depth <= int32_t(OVERLAY_ACTIVE_STACK)) s_depth = depth;
    s_inprogress = entry;
}
int32_t overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }
void overlay_loader_set_post_pump(int on) {
    s_post_pump = on != 0;
    overlay_library_reset_budget_clock();
}

// The address is not used: the result is the last CRC computed by any validation, and valid is set
// to 0 to say it does not describe this address.
uint32_t psx_overlay_resident_crc_at(uint32_t, uint8_t* valid) {
    if (valid) *valid = 0;
    return g_last_crc;
}

void overlay_loader_get_counters(uint64_t* loaded, uint64_t* invalidations, uint64_t* zero, uint64_t* native,
                                 uint64_t* interp_out, uint64_t* stale_blocked, uint32_t* smc_pc, uint32_t* smc_addr,
                                 uint32_t* smc_size, uint64_t* loaded_again, uint64_t* revalidations) {
    const uint64_t libs = overlay_loader_libraries_loaded();
    if (loaded) *loaded = libs;
    if (invalidations) *invalidations = s_invalidations;
    if (zero) *zero = 0;
    if (native) *native = s_native;
    if (interp_out) *interp_out = s_interp;
    if (stale_blocked) *stale_blocked = s_stale_blocked;
    if (smc_pc) *smc_pc = s_smc_pc;
    if (smc_addr) *smc_addr = s_smc_addr;
    if (smc_size) *smc_size = s_smc_size;
    if (loaded_again) *loaded_again = libs;
    if (revalidations) *revalidations = s_revalidations;
}

int overlay_loader_dump_native_ring(char* buf, size_t size) {
    if (!buf || !size) return 0;
    int len = std::snprintf(buf, size, "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
                            s_native_exec ? 1 : 0, (unsigned long long)s_calls, (unsigned long long)s_would_run, s_inprogress);
    if (len < 0 || size_t(len) >= size) return int(size - 1);
    // Walks from the newest call backwards. With s_ring_seq at 5, k = 0 reads slot 4, which holds
    // seq 5.
    for (uint64_t k = 0; k < OVERLAY_NATIVE_RING - 1 && k < s_ring_seq; ++k) {
        const RingRec& r = s_ring[(s_ring_seq - 1 - k) % OVERLAY_NATIVE_RING];
        // Stops while there is still room for a whole record, so that the list ends between
        // records.
        if (r.seq == 0 || size_t(len) + 140 >= size) break;
        len += std::snprintf(buf + len, size - size_t(len),
                             "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%u}",
                             k ? "," : "", r.entry, r.crc, r.frame, (unsigned long long)r.seq, r.done);
    }
    if (size_t(len) + 3 <= size) len += std::snprintf(buf + len, size - size_t(len), "]}");
    return len;
}

static int dump_cands(char* buf, size_t size, bool only_at, uint32_t phys) {
    if (!buf || !size) return 0;
    int len = std::snprintf(buf, size, "[");
    bool first = true;
    for (int ci = 0; ci < g_cand_count; ++ci) {
        const OverlayCandidate& c = g_cands[ci];
        if (only_at && c.entry != phys) continue;
        if (size_t(len) + (only_at ? 180 : 160) >= size) break;
        int ok = 0;
        // Hashes live RAM for the report without calling validate, so dumping changes no
        // candidate's state. It costs a full CRC for each candidate listed.
        const uint32_t live = overlay_ranges_crc(c.starts, c.lens, c.nranges, &ok);
        len += std::snprintf(buf + len, size - size_t(len),
                             "%s{%s\"addr\":\"0x%08X\",\"state\":%u,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                             "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%u,\"diff_passes\":%u",
                             first ? "" : ",", "", c.seg | c.entry, c.state, c.nranges, c.crc, ok ? live : 0,
                             ok && live == c.crc ? 1 : 0, c.val_gen, pagegen_sum(c), c.dll, c.diff_passes);
        if (only_at)
            len += std::snprintf(buf + len, size - size_t(len), ",\"index\":%d,\"seg\":\"0x%08X\",\"device_touch\":%u",
                                 ci, c.seg, c.native_disabled);
        len += std::snprintf(buf + len, size - size_t(len), "}");
        first = false;
    }
    if (size_t(len) + 2 <= size) len += std::snprintf(buf + len, size - size_t(len), "]");
    return std::min<int>(len, int(size - 1));
}

int overlay_loader_dump_candidates(char* buf, size_t size) { return dump_cands(buf, size, false, 0); }
int overlay_loader_dump_candidates_at(uint32_t address, char* buf, size_t size) {
    return dump_cands(buf, size, true, address & 0x1FFFFFFFu);
}

void overlay_loader_get_reload_debug(uint32_t* valid, uint32_t* smc, uint32_t* candidates, uint64_t* libraries,
                                     uint32_t* last_crc, uint64_t* rehashes, uint64_t* rehash_misses, uint32_t* last_crc2) {
    if (valid) *valid = g_valid_count;
    if (smc) *smc = s_smc_count;
    if (candidates) *candidates = uint32_t(g_cand_count);
    if (libraries) *libraries = overlay_loader_libraries_loaded();
    if (last_crc) *last_crc = g_last_crc;
    // These are changes of verdict in either direction; a hash that confirmed the existing state
    // is not included.
    if (rehashes) *rehashes = s_revalidations + s_invalidations;
    if (rehash_misses) *rehash_misses = s_invalidations;
    if (last_crc2) *last_crc2 = g_last_crc;
}

uint64_t overlay_loader_gen_fastpath(void) { return s_fastpath; }
uint64_t overlay_loader_would_run_native(void) { return s_would_run; }
uint32_t overlay_loader_smc_blacklistings(void) { return s_smc_count; }
uint64_t overlay_loader_segment_native(void) { return s_seg_native; }
uint64_t overlay_loader_segment_alias_interp(void) { return s_seg_alias_interp; }

void overlay_loader_cps_probe_set(uint32_t pc) {
    // Starts from the defaults, so counts for an earlier address do not carry over. The segment
    // bits are dropped, which makes the probe match the address through any valid segment; 0 turns
    // it off.
    s_probe = {};
    s_probe.pc = pc & 0x1FFFFFFFu;
}

void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* chosen_addr, int* ci, int* nranges, int* crc_matched,
                                  int* outcome, int* cands_in_range) {
    if (pc) *pc = s_probe.pc;
    if (count) *count = s_probe.count;
    if (chosen_addr) *chosen_addr = s_probe.chosen_addr;
    if (ci) *ci = s_probe.ci;
    if (nranges) *nranges = s_probe.nranges;
    if (crc_matched) *crc_matched = s_probe.crc_matched;
    if (outcome) *outcome = s_probe.outcome;
    if (cands_in_range) *cands_in_range = s_probe.cands_in_range;
}

}  // extern "C"
