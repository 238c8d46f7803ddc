// Precise geometry's stores, switches, generation, suppression, checkpoints and statistics.
//
// Validity is a generation comparison, so invalidating everything is one increment; the flat stores
// are cleared only when the 32-bit generation wraps.
//
// The bus's weak store observer for precise geometry is deliberately left unbound: binding it would
// make every guest RAM store leave generated code's inline path. A word written behind a shadow's
// back keeps its shadow, but every shadow names the word value it describes and each reader checks
// it, so a changed word is never trusted.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "gte/gte_controls_state.h"
#include "gte/pgxp_internal.h"

namespace Quenvar::PGXP {

// Stamp that makes a shadow usable: an entry counts only while its own generation equals this one.
// Counting starts at 1 and restarts at 1 after a wrap, so the 0 found in zeroed memory, or written
// to drop a single word, does not match.
uint32_t s_gen = 1;
bool s_enabled = false, s_cpu_mode = false, s_projection_tracking = false, s_preserve_projection = false,
     s_culling = false, s_position_fallback = true;
float s_tolerance = 0.5f;
// Nesting depth rather than a flag; the active switch can be on only while this is 0.
int s_suppress = 0;
PGXPValue* s_mem = nullptr;
PGXPValue s_scratch[256];
PGXPValue s_cpu[34];
Scalar s_cpu_scalar[34];
// Can lag behind what has been pushed: s_fifo_ring and s_results hold newer entries until
// shadows_catch_up() folds them in, so a direct read before that step may see old values.
PGXPValue s_gte_data_store[32];
// Four slots, so that masking with 3 still picks the right one after s_fifo_head wraps round 32
// bits.
PendingVertex s_fifo_ring[4];
uint32_t s_fifo_head = 0, s_fifo_pending = 0;
PendingResults s_results;
bool s_results_pending = false;
Scalar s_gte_data_scalar[32];
PGXPValue s_gte_ctrl[32];
Scalar s_gte_ctrl_scalar[32];
uint64_t s_stats[PGXP_STAT_COUNT];
bool s_gte_scalars_live = false;

namespace {

// Notes that an invalidation was asked for during suppression. Being a flag, it merges several
// requests into one generation step.
bool s_deferred_invalidate = false;
struct {
    bool requested, cpu, culling;
} s_mod;

// Checkpoint: each memory shadow changed inside it is logged once, with its earlier contents.
struct LogEntry {
    PGXPValue* shadow;
    // Position in the checkpoint bitmap, kept so that rollback can clear exactly the bits that
    // were set.
    uint32_t bit;
    PGXPValue before;
};
// State of the outermost checkpoint. The small register stores are copied whole when it opens,
// while memory shadows are logged on first change, so the cost follows the number of words touched
// and not the size of memory.
struct Checkpoint {
    int depth = 0;
    std::vector<uint64_t> bitmap;
    std::vector<LogEntry> log;
    PGXPValue cpu[34], gte_data[32], gte_ctrl[32];
    Scalar cpu_scalar[34], gte_data_scalar[32], gte_ctrl_scalar[32];
    uint32_t gen = 0;
    int suppress = 0;
    bool deferred = false;
    PGXPValue* mem = nullptr;
    // Set when the log can no longer reproduce the earlier memory: an allocation failed, the
    // shadow store is a different one, or a generation wrap wiped it. checkpoint_intact() then
    // answers false.
    bool lossy = false;
} s_cp;

// g_pgxp_active is a derived value, so code that changes s_enabled or s_suppress has to call this
// afterwards or the old answer stays. Enabled at depth 1 gives 0; back at depth 0 it gives 1.
void derive_active() {
    g_pgxp_active = (s_enabled && s_suppress == 0) ? 1 : 0;
    Quenvar::GTE::gte_plain_road_update();
}

void clear_stores() {
    if (s_mem) std::memset(s_mem, 0, sizeof(PGXPValue) * kMemoryShadows);
    std::memset(s_scratch, 0, sizeof s_scratch);
    std::memset(s_cpu, 0, sizeof s_cpu);
    std::memset(s_cpu_scalar, 0, sizeof s_cpu_scalar);
    shadows_discard();
    std::memset(s_gte_data_store, 0, sizeof s_gte_data_store);
    std::memset(s_gte_data_scalar, 0, sizeof s_gte_data_scalar);
    std::memset(s_gte_ctrl, 0, sizeof s_gte_ctrl);
    std::memset(s_gte_ctrl_scalar, 0, sizeof s_gte_ctrl_scalar);
}

// After a wrap the numbers are used again: a shadow stamped 5 long ago would look current once the
// counter came back to 5. Wiping the stores before restarting prevents that.
void invalidate_now() {
    if (++s_gen == 0) {
        clear_stores();
        // The wipe bypasses the log, so an open checkpoint cannot put the memory words back.
        if (s_cp.depth > 0) s_cp.lossy = true;
        s_gen = 1;
    }
}

// Has to run before the shadow is modified, since it copies the present contents. Later calls for
// the same word find the bit set and return, which keeps the oldest contents. Index 130, for
// example, is bit 2 of bitmap word 2.
void checkpoint_log(PGXPValue* shadow, uint32_t bit) {
    if (s_cp.depth == 0) return;
    if (s_cp.bitmap.empty() || s_mem != s_cp.mem) {
        s_cp.lossy = true;
        return;
    }
    uint64_t& w = s_cp.bitmap[bit >> 6];
    const uint64_t m = 1ull << (bit & 63);
    if (w & m) return;
    try {
        // The entry goes in before the bit is set. Rollback finds the bits to clear by walking the
        // log, so a bit without an entry would stay set and make later checkpoints skip that word.
        s_cp.log.push_back(LogEntry{shadow, bit, *shadow});
    } catch (...) {
        s_cp.lossy = true;
        return;
    }
    w |= m;
}

}  // namespace

// Brings a current shadow in line with the word really found and keeps the half that still agrees.
// If the shadow describes 0x00200010 and the word is 0x00200018, only the low half differs: X, Z
// and the projection lose their flags while Y stays usable. A stale shadow is left untouched.
void validate(PGXPValue& v, uint32_t value) {
    if (!current(v)) return;
    if (value != v.value) v.flags &= ~PGXP_VALID_PROJECTION;
    if (((value ^ v.value) & 0xFFFFu) && (v.flags & PGXP_VALID_X))
        v.flags &= ~(PGXP_VALID_X | PGXP_VALID_Z | PGXP_FRACTION_X);
    if (((value ^ v.value) >> 16) && (v.flags & PGXP_VALID_Y))
        v.flags &= ~(PGXP_VALID_Y | PGXP_VALID_Z | PGXP_FRACTION_Y);
    v.value = value;
}

// Folds delayed results and vertices into s_gte_data_store, oldest vertex first. s_fifo_pending
// must not exceed 3, because the target slot is computed as 3 - n + i.
void shadows_catch_up() {
    if (s_results_pending) {
        s_results_pending = false;
        for (uint32_t i = 0; i < 3; ++i) {
            // Stamped with the generation recorded along with the results, not the present one, so
            // an invalidation that came in between still leaves the entry stale.
            s_gte_data_store[9 + i] = PGXPValue{0, 0, 0, 0, s_results.word[i], s_results.generation, {0, 0, 0, 0}};
            s_gte_data_store[25 + i] =
                PGXPValue{0, 0, 0, 0, s_results.word[3 + i], s_results.generation, {0, 0, 0, 0}};
        }
    }
    PGXPValue* f = s_gte_data_store + kSxy0;
    const uint32_t n = s_fifo_pending;
    if (n == 0) return;
    s_fifo_pending = 0;
    float projection[4];
    // Saved before the shift can overwrite f[2]; each vertex added below takes over this
    // projection.
    std::memcpy(projection, f[2].projection, sizeof projection);
    // With n = 2, f[0] takes the old f[2] and the pending vertices fill f[1] and f[2]. With n = 3
    // no old vertex survives and the loop does not run.
    for (uint32_t k = 0; k + n < 3; ++k) f[k] = f[k + n];
    for (uint32_t i = 0; i < n; ++i) {
        // s_fifo_head is one past the newest slot. With head 5 and n = 2, the slots read are 3 and
        // then 0.
        const PendingVertex& p = s_fifo_ring[(s_fifo_head - n + i) & 3];
        PGXPValue& e = f[3 - n + i];
        e.x = p.v.x;
        e.y = p.v.y;
        e.z = static_cast<uint16_t>(p.v.z);
        e.flags = p.v.z != 0 ? 0x07 : 0x03;
        e.value = p.v.sxy;
        e.generation = p.generation;
        std::memcpy(e.projection, projection, sizeof projection);
    }
    f[3] = f[2];
}

bool checkpoint_open() { return s_cp.depth > 0; }

bool checkpoint_intact(uint32_t* generation) {
    if (s_cp.depth == 0 || s_cp.lossy || s_cp.mem != s_mem) return false;
    if (generation) *generation = s_cp.gen;
    return true;
}

// Returns null when the range has no shadow, or when s_mem is needed and not allocated. The top
// three address bits are dropped, so 0x80001000 and 0xA0001000 share one shadow. Pass for_write
// before changing the entry, or an open checkpoint cannot restore it.
PGXPValue* word_shadow(uint32_t address, bool for_write) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    uint32_t index;
    PGXPValue* shadow;
    if ((phys & 0x1FFFFC00u) == 0x1F800000u) {
        index = (address >> 2) & 0xFFu;
        shadow = &s_scratch[index];
        // Scratchpad words are numbered after the memory shadows to get bitmap bits of their own:
        // 0x1F800010 gives s_scratch[4] and bit kMemoryShadows + 4.
        index += kMemoryShadows;
    } else {
        if (!s_mem) return nullptr;
        // The mask folds RAM mirrors onto one index. The ranges after it start at fixed offsets:
        // 0x00800008 gives 0x200002, and 0x1F000010 gives 0x400004.
        if (phys < 0x800000u) index = (phys & g_psx_ram_mask) >> 2;
        else if (phys < 0x1000000u) index = 0x200000u + ((phys - 0x800000u) >> 2);
        else if (phys >= 0x1F000000u && phys < 0x1F100000u) index = 0x400000u + ((phys - 0x1F000000u) >> 2);
        else return nullptr;
        shadow = &s_mem[index];
    }
    if (for_write) checkpoint_log(shadow, index);
    return shadow;
}

}  // namespace Quenvar::PGXP

using namespace Quenvar::PGXP;

extern "C" {

int g_pgxp_active = 0;

int pgxp_set_enabled(int on) {
    const bool want = on != 0;
    if (want) store_ring_allocate();
    if (want && !s_mem) {
        // Zeroed memory carries generation 0, so no fresh shadow passes as current.
        s_mem = static_cast<PGXPValue*>(std::calloc(kMemoryShadows, sizeof(PGXPValue)));
        if (!s_mem) return g_pgxp_active;   // without memory shadows precise geometry stays off
    }
    if (want != s_enabled) {
        s_enabled = want;
        // Shadows from an earlier enabled period must be stale before derive_active() can switch
        // reading on. Under suppression the step is only noted, and the active flag stays 0 until
        // suppression ends.
        pgxp_invalidate_all();
        derive_active();
    }
    return g_pgxp_active;
}

int pgxp_enabled(void) { return s_enabled ? 1 : 0; }
int pgxp_active(void) { return g_pgxp_active; }
int pgxp_set_cpu_mode(int on) { return (s_cpu_mode = on != 0) ? 1 : 0; }
int pgxp_cpu_mode(void) { return s_cpu_mode ? 1 : 0; }
int pgxp_set_projection_tracking(int on) {
    // Only a real change invalidates; repeating the present setting keeps the shadows.
    if ((on != 0) != s_projection_tracking) {
        s_projection_tracking = on != 0;
        Quenvar::GTE::gte_plain_road_update();
        pgxp_invalidate_all();
    }
    return s_projection_tracking ? 1 : 0;
}
int pgxp_projection_tracking(void) { return s_projection_tracking ? 1 : 0; }
int pgxp_set_tolerance(float tolerance) {
    s_tolerance = tolerance;
    return 1;
}
float pgxp_tolerance(void) { return s_tolerance; }
int pgxp_set_position_fallback(int on) { return (s_position_fallback = on != 0) ? 1 : 0; }
int pgxp_position_fallback(void) { return s_position_fallback ? 1 : 0; }
int pgxp_set_preserve_projection(int on) {
    s_preserve_projection = on != 0;
    Quenvar::GTE::gte_plain_road_update();
    return s_preserve_projection ? 1 : 0;
}
int pgxp_preserve_projection(void) { return s_preserve_projection ? 1 : 0; }
int pgxp_set_culling(int on) { return (s_culling = on != 0) ? 1 : 0; }
int pgxp_culling(void) { return s_culling ? 1 : 0; }

// The two options count only together with the request itself: (0, 1, 1) stores three false
// values.
void pgxp_mod_request(int wanted, int cpu_mode, int culling) {
    s_mod.requested = wanted != 0;
    s_mod.cpu = s_mod.requested && cpu_mode != 0;
    s_mod.culling = s_mod.requested && culling != 0;
}
int pgxp_mod_requested(int* cpu_mode, int* culling) {
    if (cpu_mode) *cpu_mode = s_mod.cpu;
    if (culling) *culling = s_mod.culling;
    return s_mod.requested;
}
// Reads and then clears, so one request is acted on once.
int pgxp_mod_request_take(int* cpu_mode, int* culling) {
    const int r = pgxp_mod_requested(cpu_mode, culling);
    s_mod = {false, false, false};
    return r;
}
void psx_pgxp_session_reset(void) { pgxp_mod_request(0, 0, 0); }

void pgxp_invalidate_all(void) {
    if (s_suppress > 0) {
        s_deferred_invalidate = true;
        return;
    }
    invalidate_now();
}

void pgxp_invalidate_word_shadow(uint32_t address) {
    if (!g_pgxp_active) return;
    // Asking for write access logs the old entry first, which lets a rollback bring the word back.
    if (PGXPValue* w = word_shadow(address, true)) w->generation = 0;
}

int pgxp_suppress_begin(void) {
    ++s_suppress;
    derive_active();
    return s_enabled ? 1 : 0;
}

// Returns the remaining depth while still nested, otherwise the active flag. An end without a
// begin is ignored, so the depth cannot go negative.
int pgxp_suppress_end(void) {
    if (s_suppress == 0) return 0;
    if (--s_suppress > 0) return s_suppress;
    // Runs before the active flag can come back on; otherwise shadows meant to be dropped would be
    // readable again.
    if (s_deferred_invalidate) {
        s_deferred_invalidate = false;
        invalidate_now();
    }
    derive_active();
    return g_pgxp_active;
}

void pgxp_checkpoint_begin(void) {
    // Only the outermost begin takes a snapshot; inner ones just count.
    if (s_cp.depth++ > 0) return;
    s_cp.lossy = false;
    s_cp.log.clear();
    if (s_cp.bitmap.empty()) {
        try {
            // One bit per memory shadow plus 256 for the scratchpad, rounded up to whole 64-bit
            // words. The bitmap is kept for later checkpoints, as rollback clears the bits it
            // used.
            s_cp.bitmap.assign((kMemoryShadows + 256 + 63) / 64, 0);
        } catch (...) {
            s_cp.lossy = true;
        }
    }
    std::memcpy(s_cp.cpu, s_cpu, sizeof s_cpu);
    // Taken through gte_shadows() and not from the raw store, which is out of date while pushes
    // are pending.
    std::memcpy(s_cp.gte_data, gte_shadows(), sizeof s_gte_data_store);
    std::memcpy(s_cp.gte_ctrl, s_gte_ctrl, sizeof s_gte_ctrl);
    std::memcpy(s_cp.cpu_scalar, s_cpu_scalar, sizeof s_cpu_scalar);
    std::memcpy(s_cp.gte_data_scalar, s_gte_data_scalar, sizeof s_gte_data_scalar);
    std::memcpy(s_cp.gte_ctrl_scalar, s_gte_ctrl_scalar, sizeof s_gte_ctrl_scalar);
    s_cp.gen = s_gen;
    s_cp.suppress = s_suppress;
    s_cp.deferred = s_deferred_invalidate;
    s_cp.mem = s_mem;
}

// An inner rollback only lowers the depth and undoes nothing; the outermost one restores the state
// from before the first begin. Returns 0 when no checkpoint is open.
int pgxp_checkpoint_rollback(void) {
    if (s_cp.depth == 0) return 0;
    if (--s_cp.depth > 0) return 1;
    for (auto it = s_cp.log.rbegin(); it != s_cp.log.rend(); ++it) {
        *it->shadow = it->before;
        s_cp.bitmap[it->bit >> 6] &= ~(1ull << (it->bit & 63));
    }
    s_cp.log.clear();
    std::memcpy(s_cpu, s_cp.cpu, sizeof s_cpu);
    shadows_discard();   // pushed inside the checkpoint
    std::memcpy(s_gte_data_store, s_cp.gte_data, sizeof s_gte_data_store);
    std::memcpy(s_gte_ctrl, s_cp.gte_ctrl, sizeof s_gte_ctrl);
    std::memcpy(s_cpu_scalar, s_cp.cpu_scalar, sizeof s_cpu_scalar);
    std::memcpy(s_gte_data_scalar, s_cp.gte_data_scalar, sizeof s_gte_data_scalar);
    std::memcpy(s_gte_ctrl_scalar, s_cp.gte_ctrl_scalar, sizeof s_gte_ctrl_scalar);
    s_gte_scalars_live = true;   // the restored entries may be current again
    // Going back to the old number makes the restored entries current again, even if an
    // invalidation ran inside the checkpoint.
    s_gen = s_cp.gen;
    s_suppress = s_cp.suppress;
    s_deferred_invalidate = s_cp.deferred;
    derive_active();
    if (s_cp.lossy || s_cp.mem != s_mem) {
        s_cp.lossy = false;
        pgxp_invalidate_all();
    }
    return 1;
}

// The caller's buffer needs room for PGXP_STAT_COUNT values.
void pgxp_get_stats(uint64_t* out) {
    if (out) std::memcpy(out, s_stats, sizeof s_stats);
}

void pgxp_note_triangle(int precise_count) {
    ++s_stats[precise_count >= 3 ? PGXP_STAT_TRI_3 : precise_count >= 1 ? PGXP_STAT_TRI_1_2 : PGXP_STAT_TRI_0];
}
void pgxp_note_rect_bypass(int bypassed) { ++s_stats[bypassed ? PGXP_STAT_RECT_BYPASS : PGXP_STAT_RECT_PLAIN]; }
void pgxp_note_nclip(int noted, int culled) {
    if (!noted) return;
    ++s_stats[PGXP_STAT_NCLIP_DIFFS];
    if (culled) ++s_stats[PGXP_STAT_NCLIP_CULLED];
}

// The key is an address for kind 0 and an index for kinds 1 and 2. Stale entries are reported too,
// with cur set to 0, and the lookup asks for no write access, so it adds nothing to a checkpoint
// log.
int pgxp_debug_shadow(int kind, uint32_t key, int* cur, uint32_t* value, uint16_t* flags, int32_t* x, int32_t* y,
                      uint16_t* z) {
    const PGXPValue* v = nullptr;
    if (kind == 0) v = word_shadow(key, false);
    else if (kind == 1 && key < 34) v = &s_cpu[key];
    else if (kind == 2 && key < 32) v = &gte_shadows()[key];
    if (!v) return 0;
    if (cur) *cur = current(*v) ? 1 : 0;
    if (value) *value = v->value;
    if (flags) *flags = v->flags;
    if (x) *x = v->x;
    if (y) *y = v->y;
    if (z) *z = v->z;
    return 1;
}

int pgxp_debug_scalar(int kind, uint32_t key, double* precise, int32_t* integer) {
    const Scalar* s = kind == 1 && key < 34 ? &s_cpu_scalar[key] : kind == 2 && key < 32 ? &s_gte_data_scalar[key] : nullptr;
    // Unlike pgxp_debug_shadow(), a stale entry counts as absent here.
    if (!s || s->generation != s_gen) return 0;
    if (precise) *precise = s->precise;
    if (integer) *integer = s->integer;
    return 1;
}

uint32_t pgxp_test_generation(void) { return s_gen; }
void pgxp_test_set_generation(uint32_t generation) { s_gen = generation; }
int pgxp_test_suppress_depth(void) { return s_suppress; }
int pgxp_test_active(void) { return g_pgxp_active; }

}  // extern "C"
