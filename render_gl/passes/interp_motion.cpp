// Motion blending: rotations as unit quaternions after orthonormality and handedness checks, every
// other value linearly, angles the shorter way round.
#include "render_gl/passes/interp_motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/bus/memory.h"

namespace {

// Records values of guest objects frame by frame and writes blended in-between values back to
// guest memory. A PSXMotionSet holds two frames that swap roles: psx_motion_begin starts one,
// psx_motion_track stores values read from the guest, psx_motion_prepare sorts both frames and
// pairs entries that agree in address, kind and tag, and psx_motion_apply writes the blend at
// weight t. That order counts, because pairs are indices into the sorted frames and
// psx_motion_begin clears them. Rotations are 3x3 fixed-point matrices in which 4096 stands for
// 1.0.
constexpr double kPi = 3.14159265358979323846;

struct Quat {
    double x, y, z, w;
};

// std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t round_away(double v) { return (int32_t)std::round(v); }

// The difference is taken in 64 bits because two 32-bit values can lie further apart than 32 bits
// hold. From -10 to 15 at t = 0.5 gives 25 * 0.5 - 10 = 2.5, rounded to 3.
int32_t lerp_slot(int32_t p, int32_t c, double t) {
    return (int32_t)std::llround((double)((int64_t)c - (int64_t)p) * t + (double)p);
}

bool orthonormal(const int32_t* m) {
    auto len = [&](int r) {
        return std::sqrt((double)m[3 * r] * m[3 * r] + (double)m[3 * r + 1] * m[3 * r + 1] +
                         (double)m[3 * r + 2] * m[3 * r + 2]);
    };
    auto dot = [&](int a, int b) {
        return std::fabs((double)m[3 * a] * m[3 * b] + (double)m[3 * a + 1] * m[3 * b + 1] +
                         (double)m[3 * a + 2] * m[3 * b + 2]);
    };
    // Both tolerances are 4 percent: a row's length may be 163.84 off 4096, and the dot product of
    // two rows up to 0.04 * 4096 * 4096 off zero.
    constexpr double kLen = 163.84, kDot = 671088.64;
    return std::fabs(len(0) - 4096.0) <= kLen && dot(0, 1) <= kDot && dot(0, 2) <= kDot &&
           std::fabs(len(1) - 4096.0) <= kLen && dot(2, 1) <= kDot && std::fabs(len(2) - 4096.0) <= kLen;
}

// Negates the third row of a reflected matrix; 1 when it was reflected.
int make_proper(int64_t* m) {
    // The determinant of a rotation in these units is near 4096 cubed, or 2 to the 36th, which 32
    // bits can't hold.
    const int64_t det = m[0] * (m[4] * m[8] - m[5] * m[7]) + m[1] * (m[5] * m[6] - m[3] * m[8]) +
                        m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (det >= 0) return 0;
    // Negating one row flips the determinant's sign and leaves a plain rotation, which a
    // quaternion can express. rotation_blend puts the reflection back at the end.
    m[6] = -m[6], m[7] = -m[7], m[8] = -m[8];
    return 1;
}

// The branch is picked by the trace and the largest diagonal element, so that the square root, and
// with it the divisor s, stays well above zero. The identity has T = 3 and s = 4, which gives w =
// 1 and zeros elsewhere.
Quat to_quat(const int64_t* e) {
    double m[9];
    for (int i = 0; i < 9; ++i) m[i] = (double)e[i] / 4096.0;
    const double T = m[0] + m[4] + m[8];
    Quat q{};
    if (T > 0) {
        const double s = 2.0 * std::sqrt(T + 1.0);
        q = {(m[7] - m[5]) / s, (m[2] - m[6]) / s, (m[3] - m[1]) / s, s / 4.0};
    } else if (m[0] > m[4] && m[0] > m[8]) {
        const double s = 2.0 * std::sqrt(1.0 + m[0] - m[4] - m[8]);
        q = {s / 4.0, (m[1] + m[3]) / s, (m[2] + m[6]) / s, (m[7] - m[5]) / s};
    } else if (m[4] > m[8]) {
        const double s = 2.0 * std::sqrt(1.0 + m[4] - m[0] - m[8]);
        q = {(m[1] + m[3]) / s, s / 4.0, (m[5] + m[7]) / s, (m[2] - m[6]) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m[8] - m[0] - m[4]);
        q = {(m[2] + m[6]) / s, (m[5] + m[7]) / s, s / 4.0, (m[3] - m[1]) / s};
    }
    // The matrix may be off by the tolerance of orthonormal, so the result is brought to unit
    // length; acos of a dot product needs that.
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (n > 0) q = {q.x / n, q.y / n, q.z / n, q.w / n};
    return q;
}

double qdot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// With improper at 1, one matrix is reflected and the other isn't, so no rotation leads from one
// to the other. At 0 or 2 the pair can blend.
struct ProperPair {
    int improper;  // 0, 1 or 2
    Quat q0, q1;
};

ProperPair proper_pair(const int32_t* a, const int32_t* b) {
    int64_t pa[9], pb[9];
    for (int i = 0; i < 9; ++i) pa[i] = a[i], pb[i] = b[i];
    ProperPair p{};
    p.improper = make_proper(pa) + make_proper(pb);
    p.q0 = to_quat(pa);
    p.q1 = to_quat(pb);
    return p;
}

// Clamped to the 16-bit range before rounding, because the elements end up in int16_t fields or
// guest halfwords.
int32_t element(double v) {
    v *= 4096.0;
    v = v < -32768.0 ? -32768.0 : v > 32767.0 ? 32767.0 : v;
    return round_away(v);
}

// a older, b newer; out gets b when nothing blends (result 0).
int rotation_blend(const int32_t* a, const int32_t* b, double t, double limit, int32_t* out) {
    // A limit of 0 or less becomes half a turn. The shorter way round isn't longer than that, so
    // it refuses no pair for its angle.
    if (limit <= 0) limit = kPi;
    if (orthonormal(a) && orthonormal(b)) {
        const ProperPair p = proper_pair(a, b);
        if (p.improper != 1) {
            Quat q1 = p.q1;
            double d = qdot(p.q0, q1);
            // q and -q are the same rotation. Flipping one makes the dot product positive, which
            // selects the shorter way.
            if (d < 0) q1 = {-q1.x, -q1.y, -q1.z, -q1.w}, d = -d;
            const double h = std::acos(std::min(d, 1.0));
            if (!(2.0 * h > limit)) {
                double wa = 1.0 - t, wb = t;
                // h is half the angle between the rotations. For a quarter turn h is 45 degrees,
                // and t = 0.5 makes both weights 0.383 / 0.707 = 0.541. Near h = 0 the division
                // would lose its meaning, so the linear weights stay.
                if (h > 0.000001) wa = std::sin((1.0 - t) * h) / std::sin(h), wb = std::sin(t * h) / std::sin(h);
                const Quat& q0 = p.q0;
                const double x = wa * q0.x + wb * q1.x, y = wa * q0.y + wb * q1.y, z = wa * q0.z + wb * q1.z,
                             w = wa * q0.w + wb * q1.w;
                out[0] = element(1 - 2 * (y * y + z * z));
                out[1] = element(2 * (x * y - w * z));
                out[2] = element(2 * (x * z + w * y));
                out[3] = element(2 * (x * y + w * z));
                out[4] = element(1 - 2 * (x * x + z * z));
                out[5] = element(2 * (y * z - w * x));
                out[6] = element(2 * (x * z - w * y));
                out[7] = element(2 * (y * z + w * x));
                out[8] = element(1 - 2 * (x * x + y * y));
                // Both matrices were reflected, so the negated third row is restored.
                if (p.improper == 2) out[6] = -out[6], out[7] = -out[7], out[8] = -out[8];
                return 1;
            }
        }
    } else {
        // When at least one matrix isn't a rotation, for instance because it is scaled, the
        // elements blend one by one, provided that none moves by more than 1.0.
        bool near = true;
        for (int i = 0; i < 9; ++i) near = near && std::llabs((int64_t)b[i] - a[i]) <= 4096;
        if (near) {
            for (int i = 0; i < 9; ++i) out[i] = lerp_slot(a[i], b[i], t);
            return 1;
        }
    }
    // Reached by a mixed reflected pair, by an angle over the limit and by elements that jump too
    // far.
    std::memcpy(out, b, 9 * sizeof(int32_t));
    return 0;
}

// Whether a pair of rotations may blend within `limit` radians.
bool rotation_acceptable(const int32_t* a, const int32_t* b, double limit) {
    if (orthonormal(a) && orthonormal(b)) {
        const ProperPair p = proper_pair(a, b);
        // A mixed pair counts as a full turn, so a smaller limit refuses it. fabs picks the
        // shorter way, as the sign flip in rotation_blend does.
        const double angle = p.improper == 1 ? 2 * kPi : 2 * std::acos(std::min(std::fabs(qdot(p.q0, p.q1)), 1.0));
        if (!std::isnan(angle)) return angle <= limit;
    }
    for (int i = 0; i < 9; ++i)
        if (std::llabs((int64_t)b[i] - a[i]) > 4096) return false;
    return true;
}

int16_t read_half(uint32_t a) { return (int16_t)(uint16_t)psx_read_half(a); }
int32_t read_word(uint32_t a) { return (int32_t)psx_read_word(a); }

// Slots 0 to 8 of v hold a rotation and 9 to 11 a translation; vectors and angles use 0 to 2, a
// word just 0. psx_motion_track clears the entry first, so unused slots are zero.
void read_value(PSXMotionEntry& e) {
    const uint32_t a = e.address;
    switch (e.kind) {
        case PSX_MOTION_MATRIX:
        case PSX_MOTION_TRANSLATION: {
            PSXMotionMatrix m;
            psx_motion_read_matrix(a, &m);
            for (int i = 0; i < 9; ++i) e.v[i] = m.m[i];
            for (int i = 0; i < 3; ++i) e.v[9 + i] = m.t[i];
            break;
        }
        case PSX_MOTION_VEC32:
            for (int i = 0; i < 3; ++i) e.v[i] = read_word(a + 4 * i);
            break;
        case PSX_MOTION_VEC16:
        case PSX_MOTION_ANGLES:
            for (int i = 0; i < 3; ++i) e.v[i] = read_half(a + 2 * i);
            break;
        case PSX_MOTION_WORD: e.v[0] = read_word(a); break;
        case PSX_MOTION_ROTATION:
            for (int i = 0; i < 9; ++i) e.v[i] = read_half(a + 2 * i);
            break;
        default: break;
    }
}

// The value of c's object at weight t between p (older) and c.
void blend_entry(const PSXMotionEntry& p, const PSXMotionEntry& c, double t, int32_t* out) {
    // Starting from the newer value lets the slots that no case below blends keep it.
    std::memcpy(out, c.v, sizeof c.v);
    switch (c.kind) {
        case PSX_MOTION_MATRIX:
        // The limit is a full turn because psx_motion_prepare already applied the caller's limit
        // when it made the pair.
        case PSX_MOTION_ROTATION: rotation_blend(p.v, c.v, t, 2 * kPi, out); break;
        case PSX_MOTION_ANGLES:
            for (int i = 0; i < 3; ++i) {
                // A turn has 4096 steps. From 4000 to 100 the masked difference is 196, so the
                // angle goes on past 4096 instead of back by 3900. Halfway gives 4098, which
                // write_value masks to 2.
                const int32_t d = (c.v[i] - p.v[i]) & 4095;
                const int32_t step = d <= 2048 ? d : d - 4096;
                out[i] = round_away((double)step * t + (double)p.v[i]);
            }
            break;
        case PSX_MOTION_VEC32:
        case PSX_MOTION_VEC16:
        case PSX_MOTION_WORD:
            for (int i = 0; i < 3; ++i) out[i] = lerp_slot(p.v[i], c.v[i], t);
            break;
        default: break;
    }
    if (c.kind == PSX_MOTION_MATRIX || c.kind == PSX_MOTION_TRANSLATION)
        for (int i = 9; i < 12; ++i) out[i] = lerp_slot(p.v[i], c.v[i], t);
}

void write_value(uint32_t a, int kind, const int32_t* v) {
    switch (kind) {
        case PSX_MOTION_MATRIX:
        case PSX_MOTION_TRANSLATION: {
            PSXMotionMatrix m{};
            for (int i = 0; i < 9; ++i) m.m[i] = (int16_t)v[i];
            for (int i = 0; i < 3; ++i) m.t[i] = v[9 + i];
            // For a translation entry the rotation in guest memory is left alone.
            psx_motion_write_matrix(a, &m, kind == PSX_MOTION_MATRIX);
            break;
        }
        case PSX_MOTION_VEC32:
            for (int i = 0; i < 3; ++i) psx_host_write_word(a + 4 * i, (uint32_t)v[i]);
            break;
        case PSX_MOTION_VEC16:
            for (int i = 0; i < 3; ++i) psx_host_write_half(a + 2 * i, (uint32_t)v[i] & 0xFFFF);
            break;
        case PSX_MOTION_ANGLES:
            for (int i = 0; i < 3; ++i) psx_host_write_half(a + 2 * i, (uint32_t)v[i] & 0xFFF);
            break;
        case PSX_MOTION_WORD: psx_host_write_word(a, (uint32_t)v[0]); break;
        case PSX_MOTION_ROTATION:
            for (int i = 0; i < 9; ++i) psx_host_write_half(a + 2 * i, (uint32_t)v[i] & 0xFFFF);
            break;
        default: break;
    }
}

// Has to agree with the order in sort_compact: the merge in psx_motion_prepare and the binary
// search in psx_motion_blend_at depend on it.
bool key_less(const PSXMotionEntry& a, uint32_t address, int32_t kind) {
    return a.address != address ? a.address < address : a.kind < kind;
}

void sort_compact(PSXMotionSet* s, int f) {
    if (s->sorted[f]) return;
    PSXMotionEntry* e = s->frame[f];
    // std::sort isn't stable, so the tracking order is part of the comparison. It puts the latest
    // of equal entries last, where the loop below lets it replace the earlier ones.
    std::sort(e, e + s->count[f], [](const PSXMotionEntry& a, const PSXMotionEntry& b) {
        if (a.address != b.address) return a.address < b.address;
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.order < b.order;
    });
    uint32_t n = 0;
    for (uint32_t i = 0; i < s->count[f]; ++i) {
        // Of one object tracked more than once, the latest value stands.
        if (n > 0 && e[n - 1].address == e[i].address && e[n - 1].kind == e[i].kind) e[n - 1] = e[i];
        else e[n++] = e[i];
    }
    s->count[f] = n;
    s->sorted[f] = 1;
}

double norm3(const int32_t* a, const int32_t* b) {
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = (double)b[i] - (double)a[i];
        s += d * d;
    }
    return std::sqrt(s);
}

// An unlimited distance arrives as infinity in D, which the distance tests then pass.
bool partner_acceptable(const PSXMotionEntry& p, const PSXMotionEntry& c, double D, double R, bool r_given) {
    switch (c.kind) {
        case PSX_MOTION_MATRIX: return norm3(p.v + 9, c.v + 9) <= D && rotation_acceptable(p.v, c.v, R);
        case PSX_MOTION_ROTATION: return rotation_acceptable(p.v, c.v, R);
        case PSX_MOTION_TRANSLATION: return norm3(p.v + 9, c.v + 9) <= D;
        case PSX_MOTION_VEC32:
        case PSX_MOTION_VEC16: return norm3(p.v, c.v) <= D;
        case PSX_MOTION_ANGLES: {
            // R in angle steps: a quarter turn, pi / 2, allows 1024. Without a given limit 2048
            // accepts each step, since the wrapped difference isn't larger.
            const double lim = r_given ? R * 4096.0 / (2 * kPi) : 2048.0;
            for (int i = 0; i < 3; ++i) {
                const int32_t d = (c.v[i] - p.v[i]) & 4095;
                const int32_t step = d <= 2048 ? d : d - 4096;
                if (std::abs(step) > lim) return false;
            }
            return true;
        }
        case PSX_MOTION_WORD: return std::fabs((double)c.v[0] - (double)p.v[0]) <= D;
        default: return false;
    }
}

// Pairs index the sorted frame, so current_index must come from there too.
int pair_of(const PSXMotionSet* s, uint32_t current_index) {
    for (uint32_t i = 0; i < s->pair_count; ++i)
        if (s->pairs[i][1] == current_index) return (int)i;
    return -1;
}

}  // namespace

extern "C" {

// The 32-bit FNV-1a hash over the twelve bytes of a, b and c, low byte first. The order of the
// arguments matters, and different inputs can give the same value.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = 0x811c9dc5u;
    for (uint32_t w : {a, b, c})
        for (int i = 0; i < 4; ++i) {
            h ^= (w >> (8 * i)) & 0xFF;
            h *= 16777619u;
        }
    return h;
}

// The zeroed set starts with both frames invalid, so psx_motion_track refuses entries until
// psx_motion_begin has run. When an allocation fails, psx_motion_set_destroy can free the partial
// set, as free accepts null.
PSXMotionSet* psx_motion_set_create(uint32_t capacity) {
    if (capacity == 0) return nullptr;
    auto* s = static_cast<PSXMotionSet*>(std::calloc(1, sizeof(PSXMotionSet)));
    if (!s) return nullptr;
    s->capacity = capacity;
    s->frame[0] = static_cast<PSXMotionEntry*>(std::calloc(capacity, sizeof(PSXMotionEntry)));
    s->frame[1] = static_cast<PSXMotionEntry*>(std::calloc(capacity, sizeof(PSXMotionEntry)));
    s->pairs = static_cast<uint32_t(*)[2]>(std::calloc(capacity, 2 * sizeof(uint32_t)));
    if (!s->frame[0] || !s->frame[1] || !s->pairs) {
        psx_motion_set_destroy(s);
        return nullptr;
    }
    return s;
}

void psx_motion_set_destroy(PSXMotionSet* s) {
    if (!s) return;
    std::free(s->frame[0]);
    std::free(s->frame[1]);
    std::free(s->pairs);
    std::free(s);
}

// Keeps the buffers and their capacity. The next psx_motion_begin finds no valid previous frame,
// so nothing blends across this call.
void psx_motion_invalidate(PSXMotionSet* s) {
    if (!s) return;
    s->count[0] = s->count[1] = 0;
    s->valid[0] = s->valid[1] = 0;
    s->has_previous = 0;
    s->pair_count = s->distance = 0;
}

void psx_motion_begin(PSXMotionSet* s, int32_t frame_tag) {
    if (!s) return;
    // Read before current flips, because it asks about the frame that now becomes the older one.
    // The other buffer, from two frames back, is then reused.
    s->has_previous = s->valid[s->current];
    s->current ^= 1;
    const uint32_t f = s->current;
    s->count[f] = 0;
    s->frame_tag[f] = frame_tag;
    s->valid[f] = 1;
    s->sorted[f] = 0;
    s->pair_count = s->distance = 0;
}

// Guest memory is read at once, so the value is the one at the moment of the call. A full frame,
// or one not begun, returns 0.
int psx_motion_track(PSXMotionSet* s, int kind, uint32_t address, int32_t tag) {
    if (kind < 1 || kind > 7 || !s) return 0;
    const uint32_t f = s->current;
    if (!s->valid[f] || s->count[f] >= s->capacity) return 0;
    PSXMotionEntry& e = s->frame[f][s->count[f]];
    e = PSXMotionEntry{};
    e.address = address;
    e.kind = kind;
    e.tag = tag;
    e.order = s->count[f]++;
    // The new entry sits outside the sorted order, so psx_motion_blend_at gives stored values
    // without blending until the next psx_motion_prepare.
    s->sorted[f] = 0;
    read_value(e);
    return 1;
}

void psx_motion_read_matrix(uint32_t address, PSXMotionMatrix* m) {
    if (!m) return;
    *m = PSXMotionMatrix{};
    for (int i = 0; i < 9; ++i) m->m[i] = read_half(address + 2 * i);
    // The nine halfwords take 18 bytes and two bytes of padding follow, so the translation words
    // start at 20.
    for (int i = 0; i < 3; ++i) m->t[i] = read_word(address + 20 + 4 * i);
}

void psx_motion_write_matrix(uint32_t address, const PSXMotionMatrix* m, int with_rotation) {
    if (!m) return;
    if (with_rotation)
        for (int i = 0; i < 9; ++i) psx_host_write_half(address + 2 * i, (uint16_t)m->m[i]);
    for (int i = 0; i < 3; ++i) psx_host_write_word(address + 20 + 4 * i, (uint32_t)m->t[i]);
}

uint32_t psx_motion_prepare(PSXMotionSet* s, const PSXMotionLimits* limits, PSXMotionStats* stats) {
    if (stats) *stats = PSXMotionStats{};
    if (!s || !s->valid[s->current]) return 0;
    const uint32_t cf = s->current, pf = cf ^ 1;
    sort_compact(s, (int)cf);
    s->pair_count = s->distance = 0;
    uint32_t rejected = 0, unmatched = 0;
    // Unsigned subtraction turns a tag that went back into a huge number: 5 to 7 gives 2, but 7 to
    // 5 gives 4294967294. Equal tags, or a gap over 8, leave all entries unmatched.
    const uint32_t distance = (uint32_t)s->frame_tag[cf] - (uint32_t)s->frame_tag[pf];
    if (!s->has_previous || !s->valid[pf] || distance < 1 || distance > 8) {
        unmatched = s->count[cf];
    } else {
        s->distance = distance;
        sort_compact(s, (int)pf);
        const bool d_limited = limits && limits->max_distance_per_frame > 0;
        // The permitted travel grows with the gap: 100 per frame over 2 frames allows 200.
        const double D = d_limited ? distance * limits->max_distance_per_frame : INFINITY;
        const bool r_given = limits && limits->max_rotation > 0;
        // The default of pi admits plain rotation pairs at whatever angle, yet still refuses a
        // mixed reflected pair, which counts as 2 pi.
        const double R = r_given ? limits->max_rotation : kPi;
        const PSXMotionEntry* prev = s->frame[pf];
        // Both frames are sorted and free of duplicates, so j moves forward through the older
        // frame once while i walks the newer one, with no search per entry.
        uint32_t j = 0;
        for (uint32_t i = 0; i < s->count[cf]; ++i) {
            const PSXMotionEntry& c = s->frame[cf][i];
            while (j < s->count[pf] && key_less(prev[j], c.address, c.kind)) ++j;
            // The tag isn't part of the sort order but has to match as well: an address that comes
            // back with another tag is unmatched.
            if (j >= s->count[pf] || prev[j].address != c.address || prev[j].kind != c.kind || prev[j].tag != c.tag) {
                ++unmatched;
                continue;
            }
            if (partner_acceptable(prev[j], c, D, R, r_given)) {
                s->pairs[s->pair_count][0] = j;
                s->pairs[s->pair_count][1] = i;
                ++s->pair_count;
            } else {
                ++rejected;
            }
        }
    }
    if (stats) *stats = PSXMotionStats{s->count[cf], s->pair_count, rejected, unmatched, s->distance};
    return s->pair_count;
}

// Works from the stored values and not from guest memory, so after one psx_motion_prepare it can
// run repeatedly with different weights. It overwrites the guest's values without saving them, and
// entries without a partner aren't written.
void psx_motion_apply(PSXMotionSet* s, double t) {
    if (!s) return;
    const uint32_t cf = s->current, pf = cf ^ 1;
    for (uint32_t i = 0; i < s->pair_count; ++i) {
        const PSXMotionEntry& p = s->frame[pf][s->pairs[i][0]];
        const PSXMotionEntry& c = s->frame[cf][s->pairs[i][1]];
        int32_t v[12];
        blend_entry(p, c, t, v);
        write_value(c.address, c.kind, v);
    }
}

// Returns 1 when the entry has a partner, 0 with the stored value when it has none, and -1 with
// out untouched when nothing is found. The room needed at out depends on the kind: a whole
// PSXMotionMatrix for matrix, translation and rotation, 4 bytes for a word and 12 for the rest.
int psx_motion_blend_at(PSXMotionSet* s, int kind, uint32_t address, double t, void* out) {
    if (!s || !out) return -1;
    const uint32_t cf = s->current;
    if (!s->valid[cf]) return -1;
    const PSXMotionEntry* e = s->frame[cf];
    const uint32_t n = s->count[cf];
    int found = -1;
    if (s->sorted[cf]) {
        uint32_t lo = 0, hi = n;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (key_less(e[mid], address, kind)) lo = mid + 1;
            else hi = mid;
        }
        if (lo < n && e[lo].address == address && e[lo].kind == kind) found = (int)lo;
    } else {
        // Scanning from the end finds the latest of repeated entries, the same one that
        // sort_compact keeps.
        for (uint32_t i = n; i-- > 0;)
            if (e[i].address == address && e[i].kind == kind) {
                found = (int)i;
                break;
            }
    }
    if (found < 0) return -1;
    int32_t v[12];
    std::memcpy(v, e[found].v, sizeof v);
    const int pair = s->sorted[cf] ? pair_of(s, (uint32_t)found) : -1;
    if (pair >= 0) blend_entry(s->frame[cf ^ 1][s->pairs[pair][0]], e[found], t, v);
    switch (kind) {
        case PSX_MOTION_MATRIX:
        case PSX_MOTION_TRANSLATION:
        case PSX_MOTION_ROTATION: {
            PSXMotionMatrix m{};
            for (int i = 0; i < 9; ++i) m.m[i] = (int16_t)v[i];
            for (int i = 0; i < 3; ++i) m.t[i] = v[9 + i];
            std::memcpy(out, &m, sizeof m);
            break;
        }
        case PSX_MOTION_WORD: std::memcpy(out, v, 4); break;
        default: std::memcpy(out, v, 12); break;
    }
    return pair >= 0 ? 1 : 0;
}

// If the rotation doesn't blend, out becomes b including its translation, so the two parts don't
// come from different moments. The result is built in m first, which lets out be the same object
// as a or b.
int psx_motion_blend_matrix(const PSXMotionMatrix* a, const PSXMotionMatrix* b, PSXMotionMatrix* out, double t,
                            double max_rotation) {
    if (!a || !b || !out) return 0;
    int32_t ra[9], rb[9], r[9];
    for (int i = 0; i < 9; ++i) ra[i] = a->m[i], rb[i] = b->m[i];
    const int blended = rotation_blend(ra, rb, t, max_rotation, r);
    PSXMotionMatrix m = *b;
    if (blended) {
        for (int i = 0; i < 9; ++i) m.m[i] = (int16_t)r[i];
        for (int i = 0; i < 3; ++i) m.t[i] = lerp_slot(a->t[i], b->t[i], t);
    }
    m.pad = 0;
    *out = m;
    return blended;
}

}  // extern "C"
