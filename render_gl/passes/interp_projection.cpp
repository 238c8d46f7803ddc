// Projection capture and replay over the GTE's projection hook.
#include "render_gl/passes/interp_projection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/timing/clock.h"
#include "core/cpu_state.h"
#include "gte/gte_hooks.h"
#include "render_gl/passes/interp_motion.h"

extern "C" {
// Null while no history is active. activate() points it at psx_projection_command and
// detach_if_active() clears it, so it is set exactly while s_active is.
int (*g_psx_projection_command)(CPUState* cpu, uint32_t command_word) = nullptr;
}

namespace {

constexpr uint32_t kMaxCapacity = 262144;
constexpr double kMaxTurn = 1.2;  // radians between two frames' transforms

// One projection call. partner holds the previous frame's transform and is filled in only once
// pair_frame finds a candidate; replay must check paired before using it, since a rejected
// candidate leaves partner set too.
struct Record {
    uint64_t key;
    uint32_t v[6];  // VXY0, VZ0, VXY1, VZ1, VXY2, VZ2
    uint32_t site, command;
    PSXMotionMatrix transform, partner;
    uint32_t paired;
};

}  // namespace

// map and used hold indices, not records, and their meaning changes with the phase: they refer to
// previous while pair_frame searches, and to current during replay. Both must be rebuilt whenever
// the vector behind them changes.
struct PSXProjectionHistory {
    uint32_t capacity;
    std::vector<Record> current, previous;
    std::unordered_map<uint64_t, std::vector<uint32_t>> map;
    std::vector<uint8_t> used;
    PSXProjectionStats stats;
    uint8_t capturing, replaying, previous_valid;
    double weight;
};

namespace {

std::vector<PSXProjectionHistory*> s_histories;
PSXProjectionHistory* s_active = nullptr;

bool is_rtpt(uint32_t command) { return (command & 0x3F) == 0x30; }

// Hashes the call site, command word and input vertices, but leaves the transform out, because
// that is what differs between frames. RTPS mixes in one vertex, RTPT all three. A collision is
// harmless, as callers confirm with same_call.
uint64_t call_key(const Record& r) {
    uint64_t h = 0x14650fb0739d0383ull;
    const uint32_t head[4] = {r.site, r.command, r.v[0], r.v[1]};
    for (uint32_t w : head) h = (h ^ w) * 0x100000001b3ull;
    if (is_rtpt(r.command))
        for (int i = 2; i < 6; ++i) h = (h ^ r.v[i]) * 0x100000001b3ull;
    return h;
}

PSXMotionMatrix gte_transform(const CPUState* cpu) {
    const uint32_t* c = cpu->gte_ctrl;
    PSXMotionMatrix m{};
    // Two elements share each control register, low half first: element 3 is the high half of
    // c[1], and element 8 is the low half of c[4].
    for (int i = 0; i < 9; ++i) m.m[i] = (int16_t)(c[i / 2] >> (16 * (i & 1)));
    for (int i = 0; i < 3; ++i) m.t[i] = (int32_t)c[5 + i];
    return m;
}

void set_gte_transform(CPUState* cpu, const PSXMotionMatrix& m) {
    uint32_t* c = cpu->gte_ctrl;
    for (int i = 0; i < 4; ++i) c[i] = (uint16_t)m.m[2 * i] | (uint32_t)(uint16_t)m.m[2 * i + 1] << 16;
    // The ninth element has a register to itself and is written sign-extended, so -1 becomes
    // 0xFFFFFFFF.
    c[4] = (uint32_t)(int32_t)m.m[8];
    for (int i = 0; i < 3; ++i) c[5 + i] = (uint32_t)m.t[i];
}

// Compares the rotation and translation separately so that pad never decides the result.
bool same_transform(const PSXMotionMatrix& a, const PSXMotionMatrix& b) {
    return std::memcmp(a.m, b.m, sizeof a.m) == 0 && std::memcmp(a.t, b.t, sizeof a.t) == 0;
}

bool same_call(const Record& a, const Record& b) {
    return a.site == b.site && a.command == b.command && std::memcmp(a.v, b.v, sizeof a.v) == 0;
}

// Squared distance used to choose between candidates for the same call. Rotation differences count
// a sixteenth: an element off by 40 adds 100, as much as a translation off by 10.
double cost(const PSXMotionMatrix& a, const PSXMotionMatrix& b) {
    double c = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = (double)a.t[i] - (double)b.t[i];
        c += d * d;
    }
    for (int i = 0; i < 9; ++i) {
        const double d = (double)a.m[i] - (double)b.m[i];
        c += d * d / 16.0;
    }
    return c;
}

// Leaves the hook alone when another history owns it, so ending or destroying one history cannot
// stop a different one.
void detach_if_active(PSXProjectionHistory* h) {
    if (s_active != h) return;
    s_active = nullptr;
    g_psx_projection_command = nullptr;
}

void activate(PSXProjectionHistory* h) {
    s_active = h;
    g_psx_projection_command = psx_projection_command;
}

// Indices go in ascending order, so identical calls sit in each bucket in the order they were
// captured. Replay relies on this to match duplicates.
void build_map(PSXProjectionHistory* h, const std::vector<Record>& records) {
    h->map.clear();
    for (uint32_t i = 0; i < records.size(); ++i) h->map[records[i].key].push_back(i);
}

void clear(PSXProjectionHistory* h) {
    h->current.clear();
    h->previous.clear();
    h->map.clear();
    h->used.clear();
    h->stats = PSXProjectionStats{};
    h->capturing = h->replaying = h->previous_valid = 0;
}

// Gives each current record the cheapest unused previous record of the same call, then decides
// whether the two are close enough to blend. The matching is greedy in capture order, so an
// earlier record may take a candidate that a later one would have fitted better.
void pair_frame(PSXProjectionHistory* h, uint32_t distance, double max_translation) {
    PSXProjectionStats& st = h->stats;
    st.records = (uint32_t)h->current.size();
    h->map.clear();
    // An overflowed capture is incomplete, so duplicates could be matched to the wrong partners;
    // the whole frame is left unpaired instead.
    if (distance < 1 || distance > 8 || !h->previous_valid || st.overflow) {
        st.unmatched = st.records;
        for (Record& r : h->current) r.paired = 0;
    } else {
        build_map(h, h->previous);
        h->used.assign(h->previous.size(), 0);
        // The limit grows with the frames elapsed: distance 2 and max_translation 100 allow 200
        // units on each axis.
        const double reach = (double)distance * max_translation;
        for (Record& r : h->current) {
            r.paired = 0;
            const auto it = h->map.find(r.key);
            int best = -1;
            double best_cost = 0;
            if (it != h->map.end())
                for (uint32_t i : it->second) {
                    const Record& p = h->previous[i];
                    if (h->used[i] || !same_call(p, r)) continue;
                    const double c = cost(p.transform, r.transform);
                    if (best < 0 || c < best_cost) best = (int)i, best_cost = c;
                }
            if (best < 0) {
                ++st.unmatched;
                continue;
            }
            // Claimed before the distance and turn checks, so a rejected candidate is not offered
            // to a later record.
            h->used[best] = 1;
            r.partner = h->previous[best].transform;
            bool near = true;
            for (int k = 0; k < 3; ++k)
                near = near && std::abs((double)r.transform.t[k] - (double)r.partner.t[k]) <= reach;
            PSXMotionMatrix mid{};
            // A trial blend at the midpoint: only its return value matters, and mid is discarded.
            if (near && psx_motion_blend_matrix(&r.partner, &r.transform, &mid, 0.5, kMaxTurn)) {
                r.paired = 1;
                ++st.paired;
                if (!same_transform(r.partner, r.transform)) ++st.moving;
            } else {
                ++st.rejected;
            }
        }
    }
    // Describes the current frame, which the next capture_begin swaps into previous. An empty or
    // overflowed frame therefore blocks pairing for the frame after it.
    h->previous_valid = !st.overflow && !h->current.empty();
    // Replay looks up current records, so the indices into previous must be replaced here.
    build_map(h, h->current);
}

}  // namespace

extern "C" {

PSXProjectionHistory* psx_projection_create(uint32_t capacity) {
    if (capacity == 0 || capacity > kMaxCapacity) return nullptr;
    auto* h = new (std::nothrow) PSXProjectionHistory();
    if (!h) return nullptr;
    try {
        // Both vectors are reserved up front because capture_begin swaps them. With the capacity
        // check in the hook, recording a call then never reallocates.
        h->current.reserve(capacity);
        h->previous.reserve(capacity);
        // Registered as the last step that can throw, so the catch block can delete the history
        // without leaving a dangling pointer in the list.
        s_histories.insert(s_histories.begin(), h);
    } catch (...) {
        delete h;
        return nullptr;
    }
    h->capacity = capacity;
    h->weight = 1.0;
    return h;
}

void psx_projection_destroy(PSXProjectionHistory* h) {
    if (!h) return;
    // The hook must let go before the memory is freed, or the next projection would reach a
    // deleted history.
    detach_if_active(h);
    s_histories.erase(std::remove(s_histories.begin(), s_histories.end(), h), s_histories.end());
    delete h;
}

void psx_projection_invalidate(PSXProjectionHistory* h) {
    if (!h) return;
    detach_if_active(h);
    clear(h);
}

void psx_projection_reset_session(void) {
    for (PSXProjectionHistory* h : s_histories) clear(h);
    s_active = nullptr;
    g_psx_projection_command = nullptr;
}

void psx_projection_capture_begin(PSXProjectionHistory* h) {
    if (!h || g_psx_render_pass_active) return;
    // The last capture becomes the frame to pair against without copying any records.
    std::swap(h->previous, h->current);
    h->current.clear();
    h->stats = PSXProjectionStats{};
    h->capturing = 1;
    h->replaying = 0;
    activate(h);
}

void psx_projection_capture_end(PSXProjectionHistory* h, uint32_t frame_distance, double max_translation) {
    if (!h) return;
    h->capturing = 0;
    detach_if_active(h);
    pair_frame(h, frame_distance, max_translation);
}

// Can run several times for one captured frame, once per in-between time: each run starts with all
// records unused. A weight of 32768 gives 0.5, and values above 65536 are held at 1.0.
void psx_projection_replay_begin(PSXProjectionHistory* h, uint32_t weight) {
    if (!h || !g_psx_render_pass_active) return;
    h->replaying = 1;
    h->capturing = 0;
    h->used.assign(h->current.size(), 0);
    h->weight = (double)std::min(weight, 65536u) / 65536.0;
    h->stats.replaced = 0;
    activate(h);
}

void psx_projection_replay_end(PSXProjectionHistory* h) {
    if (!h) return;
    h->replaying = 0;
    detach_if_active(h);
}

void psx_projection_stats(const PSXProjectionHistory* h, PSXProjectionStats* out) {
    if (!out) return;
    *out = h ? h->stats : PSXProjectionStats{};
}

int psx_projection_command(CPUState* cpu, uint32_t command) {
    PSXProjectionHistory* h = s_active;
    const uint32_t op = command & 0x3F;
    if (!h || !cpu || (op != 0x01 && op != 0x30)) return 0;
    // A replay still open after its render pass has ended shuts itself off here, so real guest
    // frames are not altered.
    if (h->replaying && !g_psx_render_pass_active) {
        h->replaying = 0;
        detach_if_active(h);
        return 0;
    }
    // Zeroed so that the vertex slots RTPS does not fill compare equal in same_call.
    Record r{};
    const uint32_t* d = cpu->gte_data;
    r.v[0] = d[0];
    // Only the low half of each Z register counts; stray upper bits would otherwise make equal
    // calls look different.
    r.v[1] = d[1] & 0xFFFF;
    if (op == 0x30) {
        r.v[2] = d[2];
        r.v[3] = d[3] & 0xFFFF;
        r.v[4] = d[4];
        r.v[5] = d[5] & 0xFFFF;
    }
    // The return address identifies the calling code. Masking the segment bits makes 0x80012340
    // and 0x00012340 the same site.
    r.site = cpu->gpr[31] & 0x1FFFFFFFu;
    r.command = command;
    r.key = call_key(r);
    r.transform = gte_transform(cpu);
    if (!g_psx_render_pass_active && h->capturing) {
        // Calls past the capacity are only counted, and that count makes pair_frame drop the
        // frame's pairs.
        if (h->current.size() >= h->capacity) ++h->stats.overflow;
        else h->current.push_back(r);
        return 0;
    }
    if (!g_psx_render_pass_active || !h->replaying) return 0;
    const auto it = h->map.find(r.key);
    if (it == h->map.end()) return 0;
    // Identical calls are used up in capture order: the second replayed copy skips the first
    // record and takes the second.
    for (uint32_t i : it->second) {
        if (i >= h->current.size() || h->used[i]) continue;
        const Record& rec = h->current[i];
        if (!same_call(rec, r) || !same_transform(rec.transform, r.transform)) continue;
        // Marked before the paired test, so an unpaired record still uses up its turn and later
        // duplicates stay aligned.
        h->used[i] = 1;
        if (!rec.paired || same_transform(rec.partner, rec.transform)) return 0;
        PSXMotionMatrix m{};
        // The same pair and turn limit already passed the trial blend in pair_frame, otherwise
        // paired would be 0.
        psx_motion_blend_matrix(&rec.partner, &rec.transform, &m, h->weight, kMaxTurn);
        set_gte_transform(cpu, m);
        ++h->stats.replaced;
        return 1;
    }
    return 0;
}

}  // extern "C"
