// The geometry generation and the geometry-correction cache: for each integer screen position of the
// current generation, the precise 16.16 position that RTPS produced there (or "ambiguous").
#include <cstdlib>
#include <cstring>

#include "gte/gte.h"
#include "gte/gte_arith.h"
#include "gte/gte_controls_state.h"
#include "gte/gte_hooks.h"

namespace Quenvar::GTE {

// Holds one cell per screen position, each tagged with the generation that wrote it, so advancing
// the generation empties the grid without touching it. geom_cache_record fills cells and the
// lookups read them. Between gte_precision_checkpoint_begin and the matching rollback, a cell's
// old content is logged before its first change, and the outermost rollback puts the cells, the
// generation and the speculative state back.
GeomCell* s_geom_cache = nullptr;
bool s_geom_enabled = false;
// Starts at 1 because freshly zeroed cells carry generation 0 and must read as unrecorded.
uint32_t s_geom_generation = 1;

namespace {

constexpr size_t kCellCount = static_cast<size_t>(kScreenCells) * kScreenCells;

uint32_t s_lookups = 0, s_hits = 0, s_unrecorded = 0, s_ambiguous = 0;

// Checkpoint: an undo log of the cells written since the outermost begin.
constexpr size_t kCheckpointLogInitial = 0x4000;
struct CheckpointEntry {
    GeomCell* cell;
    GeomCell previous;
};
static_assert(sizeof(CheckpointEntry) == 24);

int32_t s_gck_depth = 0;
uint64_t* s_gck_bitmap = nullptr;   // one bit per cell: logged in this checkpoint
CheckpointEntry* s_gck_log = nullptr;
size_t s_gck_log_size = 0, s_gck_log_capacity = 0;
// Set when a cell changes without a log entry, so that rollback knows the grid cannot be fully
// restored.
bool s_gck_lossy = false;
uint32_t s_gck_generation = 0;
GeomCell* s_gck_cache = nullptr;
int32_t s_gck_speculative_depth = 0;
bool s_gck_invalidated = false;

// Must run before the cell is changed. Only the first change is logged, since a later one would
// save content written inside the checkpoint. Cell 130 has its bit in word 2, bit 2.
void checkpoint_log(GeomCell& c) {
    if (s_gck_cache != s_geom_cache || !s_gck_bitmap) {
        s_gck_lossy = true;
        return;
    }
    const size_t index = static_cast<size_t>(&c - s_geom_cache);
    uint64_t& word = s_gck_bitmap[index >> 6];
    const uint64_t bit = 1ull << (index & 63);
    if (word & bit) return;
    if (s_gck_log_size == s_gck_log_capacity) {
        const size_t grown = s_gck_log_capacity ? s_gck_log_capacity * 2 : kCheckpointLogInitial;
        // On failure the old block stays valid, so the entries already logged can still be undone.
        auto* log = static_cast<CheckpointEntry*>(std::realloc(s_gck_log, grown * sizeof(CheckpointEntry)));
        if (!log) {
            s_gck_lossy = true;
            return;
        }
        s_gck_log = log;
        s_gck_log_capacity = grown;
    }
    s_gck_log[s_gck_log_size++] = CheckpointEntry{&c, c};
    word |= bit;
}

inline bool on_screen(int32_t x, int32_t y) { return x >= -1024 && x <= 1023 && y >= -1024 && y <= 1023; }

inline GeomCell& cell_at(int32_t sx, int32_t sy) {
    return s_geom_cache[static_cast<size_t>(sy + 1024) * kScreenCells + static_cast<size_t>(sx + 1024)];
}

// 0 refused, 1 unrecorded, 2 ambiguous, 3 hit.
int lookup(uint32_t screen_word, int32_t* x, int32_t* y) {
    if (!s_geom_cache || !s_geom_enabled || s_speculative_depth != 0) return 0;
    const int32_t sx = sxy_x(screen_word), sy = sxy_y(screen_word);
    if (!on_screen(sx, sy)) return 0;
    const GeomCell& c = cell_at(sx, sy);
    // Tested before the ambiguous mark, which in a cell of an older generation no longer means
    // anything.
    if (c.generation != s_geom_generation) return 1;
    if (c.ambiguous) return 2;
    if (x) *x = c.x;
    if (y) *y = c.y;
    return 3;
}

}  // namespace

// The caller must have checked that the cache exists and the position is on screen. Recording the
// same precise position again changes nothing; a different one, such as x 0x18000 after 0x1C000
// (both pixel 1), makes the cell ambiguous for the rest of the generation.
void geom_cache_record(int32_t sx, int32_t sy, int32_t x, int32_t y) {
    GeomCell& c = cell_at(sx, sy);
    if (s_gck_depth > 0) checkpoint_log(c);
    if (c.generation == s_geom_generation) {
        if (c.x != x || c.y != y) c.ambiguous = 1;
        return;
    }
    c.x = x;
    c.y = y;
    c.generation = s_geom_generation;
    c.ambiguous = 0;
}

}  // namespace Quenvar::GTE

using namespace Quenvar::GTE;

extern "C" {

uint32_t gte_geom_generation(void) { return s_geom_generation; }

void gte_precision_checkpoint_begin(void) {
    pgxp_checkpoint_begin();
    if (s_gck_depth++ > 0) return;
    // Allocated once and reused: rollback clears just the bits of logged cells, so the bitmap is
    // already zero here.
    if (!s_gck_bitmap && s_geom_cache)
        s_gck_bitmap = static_cast<uint64_t*>(std::calloc(kCellCount / 64, sizeof(uint64_t)));
    s_gck_log_size = 0;
    s_gck_generation = s_geom_generation;
    s_gck_cache = s_geom_cache;
    s_gck_speculative_depth = s_speculative_depth;
    s_gck_invalidated = s_speculative_timeline_invalidated;
}

int gte_precision_checkpoint_rollback(void) {
    if (s_gck_depth > 0 && --s_gck_depth == 0) {
        for (size_t i = s_gck_log_size; i-- > 0;) {
            CheckpointEntry& e = s_gck_log[i];
            *e.cell = e.previous;
            const size_t index = static_cast<size_t>(e.cell - s_gck_cache);
            if (s_gck_bitmap) s_gck_bitmap[index >> 6] &= ~(1ull << (index & 63));
        }
        s_gck_log_size = 0;
        s_speculative_depth = s_gck_speculative_depth;
        s_speculative_timeline_invalidated = s_gck_invalidated;
        // The old number may return only if every write was undone. Otherwise a cell written in
        // the checkpoint under generation 7 or 8 would pass as current once the count went back to
        // 7 or reached 8 again, so a new generation is taken instead. A count below the saved one
        // means it wrapped and the grid was wiped.
        if (!s_gck_lossy && s_gck_cache == s_geom_cache && s_geom_generation >= s_gck_generation) {
            s_geom_generation = s_gck_generation;
        } else {
            s_gck_lossy = false;
            gte_geom_generation_advance();
        }
    }
    return pgxp_checkpoint_rollback();
}

void gte_geom_generation_advance(void) {
    s_nclip_last.precise_valid = false;
    s_nclip_prev.precise_valid = false;
    const uint32_t old = s_geom_generation++;
    // After the wrap numbers repeat, so cells from long ago could match again; wiping them to 0
    // prevents it.
    if (old == 0xFFFFFFFFu) {
        if (s_geom_cache) std::memset(s_geom_cache, 0, kCellCount * sizeof(GeomCell));
        s_geom_generation = 1;
    }
}

int gte_geometry_correction_set(int on) {
    s_geom_enabled = on != 0;
    s_lookups = s_hits = s_unrecorded = s_ambiguous = 0;
    if (s_geom_enabled && !s_geom_cache) {
        s_geom_cache = static_cast<GeomCell*>(std::calloc(kCellCount, sizeof(GeomCell)));
        if (!s_geom_cache) s_geom_enabled = false;
    }
    gte_plain_road_update();
    // Positions recorded before the switch become stale, as the grid itself is kept when
    // correction goes off.
    gte_geom_generation_advance();
    return gpu_pgxp_rederive_enable();
}

int gte_geometry_correction_enabled(void) { return s_geom_enabled ? 1 : 0; }

uint32_t gte_geometry_correction_hits(void) { return s_hits; }

void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* unrecorded, uint32_t* ambiguous) {
    if (lookups) *lookups = s_lookups;
    if (hits) *hits = s_hits;
    if (unrecorded) *unrecorded = s_unrecorded;
    if (ambiguous) *ambiguous = s_ambiguous;
}

bool gte_geometry_correction_lookup(uint32_t screen_word, int32_t* x, int32_t* y) {
    const int r = lookup(screen_word, x, y);
    // Refused lookups are not counted, so lookups equals hits, unrecorded and ambiguous together.
    // The probe below gives the same answer without counting.
    if (r == 0) return false;
    ++s_lookups;
    if (r == 1) ++s_unrecorded;
    else if (r == 2) ++s_ambiguous;
    else ++s_hits;
    return r == 3;
}

bool gte_geometry_correction_lookup_probe(uint32_t screen_word, int32_t* x, int32_t* y) {
    return lookup(screen_word, x, y) == 3;
}

}  // extern "C"
