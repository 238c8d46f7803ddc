// NCLIP history and statistics: the last two NCLIP records, precise-sign counters, and the
// per-function and per-call-site tables that native overlay code and diagnostics read.
#include "gte/gte.h"
#include "gte/gte_controls_state.h"
#include "gte/gte_hooks.h"

namespace Quenvar::GTE {

// Holds what NCLIP leaves behind for its readers: the two newest records, running totals, and two
// fixed hash tables of counters, one fed by NCLIP itself and one by the exact-sign query. A sign
// query compares the given MAC0 with a record and answers from precise geometry only on a match.
// Both tables share one probe and drop new keys once full.
NclipRecord s_nclip_last{}, s_nclip_prev{};
uint64_t s_nclip_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;

namespace {

// The slot mask needs a power of two, and the hash in find_or_claim yields eight bits, so both
// depend on this being 256.
constexpr int kStatSlots = 256;

struct StatTable {
    GteNclipStat items[kStatSlots];
    uint32_t dropped;
};
StatTable s_func_stats{}, s_site_stats{};
bool s_nclip_exact_enabled = true;

inline uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

// The entry of `key`, claiming an empty slot when needed; null when the probe sequence is full.
GteNclipStat* find_or_claim(StatTable& t, uint32_t key) {
    // The top eight bits of the product choose the start: key 1 begins at slot 158. Steps of two
    // slots over 128 rounds then cover the whole table once.
    uint32_t slot = (key * 0x9E3779B1u) >> 24;
    for (int tried = 0; tried < kStatSlots; tried += 2) {
        for (uint32_t k = 0; k < 2; ++k) {
            GteNclipStat& e = t.items[(slot + k) & (kStatSlots - 1)];
            if (e.calls != 0 && e.key == key) return &e;
            if (e.calls == 0) {
                // calls is still 0 here, so the slot counts as free until the caller increments
                // it.
                e = GteNclipStat{key, 0, 0, 0, 0};
                return &e;
            }
        }
        slot = (slot + 2) & (kStatSlots - 1);
    }
    ++t.dropped;
    return nullptr;
}

// With null items the used entries are only counted, still up to capacity.
int copy_out(const StatTable& t, GteNclipStat* items, int capacity) {
    int n = 0;
    for (const auto& e : t.items) {
        if (e.calls == 0) continue;
        if (n >= capacity) break;
        if (items) items[n] = e;
        ++n;
    }
    return n;
}

inline int sign_of(int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Succeeds only if MAC0 equals the recorded value and the geometry generation is unchanged; on
// failure sign is left untouched.
bool wide_sign(const NclipRecord& r, int32_t mac0, int* sign) {
    if (!r.precise_valid || !r.horizontal_saturated || r.native != mac0 || r.generation != s_geom_generation ||
        s_replay_sandbox || s_speculative_depth != 0)
        return false;
    if (sign) *sign = r.precise_sign;
    return true;
}

}  // namespace

void nclip_note_function(uint32_t key, bool disagreement, bool edge_case) {
    GteNclipStat* e = find_or_claim(s_func_stats, key);
    if (!e) return;
    ++e->calls;
    if (disagreement) ++e->disagreements;
    // Here third counts calls with a point on the clamp limits; in the site table it counts
    // unmatched calls.
    if (edge_case) ++e->third;
    e->last_frame = frame_now();
}

}  // namespace Quenvar::GTE

using namespace Quenvar::GTE;

extern "C" {

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    if (hits) *hits = s_nclip_hits;
    if (fallbacks) *fallbacks = s_nclip_fallbacks;
    if (disagreements) *disagreements = s_nclip_disagreements;
}

int gte_nclip_func_stats(GteNclipStat* items, int capacity) { return copy_out(s_func_stats, items, capacity); }
int gte_nclip_site_stats(GteNclipStat* items, int capacity) { return copy_out(s_site_stats, items, capacity); }

void gte_nclip_stats_reset(void) {
    s_func_stats = StatTable{};
    s_site_stats = StatTable{};
}

// While off, gte_nclip_exact_sign returns the plain sign of MAC0 and counts its calls as
// unmatched.
int gte_nclip_exact_set_enabled(int on) {
    s_nclip_exact_enabled = on != 0;
    return s_nclip_exact_enabled ? 1 : 0;
}

int gte_nclip_exact_enabled(void) { return s_nclip_exact_enabled ? 1 : 0; }

int gte_nclip_exact_sign(int32_t mac0, uint32_t site, int* matched_out) {
    int sign = sign_of(mac0);
    bool matched = false;
    bool usable = false;
    if (s_nclip_exact_enabled && s_nclip_last.precise_valid) {
        usable = true;
        matched = mac0 == s_nclip_last.native;
        // With a recorded area of 0 and a precise sign of -1, a MAC0 of 0 returns -1.
        if (matched) sign = s_nclip_last.precise_sign;
    }
    if (!s_replay_sandbox && s_speculative_depth == 0) {
        if (GteNclipStat* e = find_or_claim(s_site_stats, site)) {
            ++e->calls;
            if (!matched) ++e->third;
            else if (usable && s_nclip_last.precise_sign != sign_of(mac0)) ++e->disagreements;
            e->last_frame = frame_now();
        }
    }
    if (matched_out) *matched_out = matched ? 1 : 0;
    return sign;
}

bool gte_nclip_native_wide_sign(int32_t mac0, int* sign) { return wide_sign(s_nclip_last, mac0, sign); }

bool gte_nclip_native_wide_previous_sign(int32_t mac0, int* sign) { return wide_sign(s_nclip_prev, mac0, sign); }

}  // extern "C"
