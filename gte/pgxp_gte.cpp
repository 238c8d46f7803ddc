// Precise geometry on the GTE's side: the screen FIFO's shadows, the precise re-projection and its
// acceptance, the precise NCLIP area, MVMVA's scalar tracking, and the queries the GPU asks for each
// vertex it reads from a display list.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gte/gte.h"
#include "gte/pgxp_internal.h"

using namespace Quenvar::PGXP;

namespace {

// Moves the two newer entries down, the older first so that it isn't overwritten before it is
// read. The newest slot keeps its content until the caller fills it.
void fifo_shift() {
    PGXPValue* const f = gte_shadows() + kSxy0;
    f[0] = f[1];
    f[1] = f[2];
}

// Whether the precise coordinate p agrees with the integer coordinate n of a 16-bit half.
bool consistent(int32_t p, int32_t n, uint16_t half, bool fraction) {
    // The distance is taken in 64 bits, since two 32-bit values can lie further apart than 32 bits
    // hold. The limits are those carries_half uses in the CPU part.
    const int64_t d = static_cast<int64_t>(p) - static_cast<int64_t>(n) * 65536;
    if (fraction) return d >= -0xFFFF && d <= 0x1FFFF;
    const uint32_t sign = (half >> 15) & 1u;
    // The half is plain when bits 11 and 12 repeat its sign, that is, when the guest put no tag
    // there.
    const bool plain = ((half >> 11) & 3u) == (sign ? 3u : 0u);
    if (s_preserve_projection && n >= -1023 && n <= 1022 && plain) return d >= -0x3FFFF && d <= 0x4FFFF;
    return (p >> 16) == n;
}

// How far the precise coordinate lies from where the integer one puts it. The GTE truncates, so an
// integer coordinate n stands for the whole pixel [n, n + 1): a value without a fraction bit is measured
// from the pixel's centre, never from its left edge (which would turn away every vertex in the right
// half of its pixel at the default tolerance).
float coordinate_error(int32_t p, int32_t n, bool fraction) {
    const float e = static_cast<float>(static_cast<int64_t>(p) - static_cast<int64_t>(n) * 65536) / 65536.0f;
    // Inside the pixel the error is 0, outside it is the distance to the nearer edge: an offset of
    // 1.25 gives 0.25, and -0.5 gives 0.5.
    if (fraction) return e < 0 ? -e : e > 1 ? e - 1 : 0.0f;
    // Within its pixel a value can be at most 0.5 off: an offset of 0.9 gives 0.4.
    return std::fabs(e - 0.5f);
}

// The GPU reads vertex coordinates as 11-bit signed values: a half whose upper bits the guest
// tagged is moved back to the coordinate the GPU actually draws before it is compared.
int32_t unwrap(int32_t p, int32_t decoded, uint16_t half) {
    const int32_t as11 = static_cast<int32_t>(static_cast<uint32_t>(half) << 21) >> 21;
    const int32_t as16 = static_cast<int16_t>(half);
    const uint32_t top = half >> 11, sign = (half >> 15) & 1u;
    // The shift applies if the GPU's coordinate is the 11-bit reading, differs from the 16-bit
    // one, and the top five bits are no mere sign extension. For 0x0864 the readings are 100 and
    // 2148, so a precise 2148.25 comes back as 100.25.
    if (decoded == as11 && decoded != as16 && top != (sign ? 0x1Fu : 0u))
        return static_cast<int32_t>(static_cast<uint32_t>(p) +
                                    static_cast<uint32_t>(decoded - as16) * 65536u);
    return p;
}

// --- MVMVA in CPU mode: precise matrix entries, vector and translation give precise MAC and IR ----

// A matrix entry from its control register's shadow: x for the low half, y for the high half.
bool precise_entry(uint32_t reg, bool high, int16_t entry, double* out) {
    const PGXPValue& v = s_gte_ctrl[reg];
    const uint16_t valid = high ? PGXP_VALID_Y : PGXP_VALID_X, fraction = high ? PGXP_FRACTION_Y : PGXP_FRACTION_X;
    // The shadow must hold the very entry the instruction used; otherwise *out keeps the integer
    // the caller put there.
    if (!current(v) || !(v.flags & valid) || static_cast<int16_t>(v.value >> (high ? 16 : 0)) != entry) return false;
    const int32_t p = high ? v.y : v.x;
    const double d = p / 65536.0;
    if (v.flags & fraction) {
        if (!(d > entry - 1 && d < entry + 2)) return false;
    } else if ((p >> 16) != entry) {
        return false;
    }
    *out = d;
    return true;
}

// A 16-bit value from a scalar entry, else from the x (or y) of a shadow whose half holds it.
bool precise_half(const PGXPValue& v, const Scalar* scalar, uint32_t integer, bool high, int16_t half, double* out) {
    // The scalar may be null for registers that have none, such as the packed vectors. Like
    // precise_entry, a failure leaves *out alone.
    if (scalar && scalar_current(*scalar, integer)) {
        *out = scalar->precise;
        return true;
    }
    const uint16_t valid = high ? PGXP_VALID_Y : PGXP_VALID_X;
    if (!current(v) || !(v.flags & valid) || static_cast<int16_t>(v.value >> (high ? 16 : 0)) != half) return false;
    *out = (high ? v.y : v.x) / 65536.0;
    return true;
}

// One value per row serves both MAC and IR. A row's ir flag is set after its mac flag, so a
// precise IR implies a precise MAC.
struct MvmvaScalars {
    bool mac[3], ir[3];
    double value[3];
};

MvmvaScalars mvmva_scalars(const PgxpMvmvaOp& op) {
    MvmvaScalars out{};
    if (op.matrix_sel > 2 || op.translation_sel == 2) return out;
    bool any = false;
    double m[9], v[3], t[3];
    // Matrix words as the GTE lays them out: two 16-bit entries per control register.
    for (int k = 0; k < 9; ++k) {
        m[k] = op.m[k];
        // Entry k sits in control register 8 * matrix_sel + k / 2, odd entries in the high half:
        // entry 5 of matrix 1 is the high half of register 10. The |= is deliberate work, not just
        // a flag: unlike ||, it makes each lookup run and fill m[k].
        any |= precise_entry(8 * op.matrix_sel + k / 2, k & 1, op.m[k], &m[k]);
    }
    for (int i = 0; i < 3; ++i) {
        v[i] = op.v[i];
        const uint32_t integer = static_cast<uint32_t>(static_cast<int32_t>(op.v[i]));
        // Selector 3 takes the vector from data registers 9 to 11, which may have scalars. The
        // others name a register pair: x and y packed in the first, z in the low half of the
        // second.
        if (op.vector_sel == 3)
            any |= precise_half(gte_shadows()[9 + i], &s_gte_data_scalar[9 + i], integer, false, op.v[i], &v[i]);
        else if (i < 2)
            any |= precise_half(gte_shadows()[2 * op.vector_sel], nullptr, integer, i == 1, op.v[i], &v[i]);
        else
            any |= precise_half(gte_shadows()[2 * op.vector_sel + 1], nullptr, integer, false, op.v[i], &v[i]);
        t[i] = static_cast<double>(op.t[i]);
        if (op.translation_sel == 3) continue;
        const uint32_t reg = (op.translation_sel == 0 ? 5u : 13u) + static_cast<uint32_t>(i);
        // op.t is the translation scaled by 0x1000, so dividing recovers the integer the control
        // register holds.
        const int64_t whole = op.t[i] / 0x1000;
        const bool fits = whole >= -32768 && whole <= 32767;
        double p = 0;
        // A shadow half holds 16 bits. For a larger translation the half passed is a placeholder 0
        // that could match by chance, so the second condition then insists on a current scalar.
        if (precise_half(s_gte_ctrl[reg], &s_gte_ctrl_scalar[reg], static_cast<uint32_t>(whole), false,
                         fits ? static_cast<int16_t>(whole) : int16_t(0), &p) &&
            (fits || scalar_current(s_gte_ctrl_scalar[reg], static_cast<uint32_t>(whole)))) {
            // Back to the scale of the products: a precise 100.5 becomes 411648.
            t[i] = p * 0x1000;
            any = true;
        }
    }
    // With integers throughout, the precise sum would add nothing to the integer one.
    if (!any) return out;
    const double divisor = op.shift == 12 ? 4096.0 : 1.0;
    for (int i = 0; i < 3; ++i) {
        if (op.flag & ((1u << (30 - i)) | (1u << (27 - i)))) continue;  // MAC overflow of this row
        // The row is recomputed in integers and must give the MAC the GTE reported; a row that
        // disagrees gets no precise value.
        const int64_t sum = op.t[i] + int64_t(op.m[3 * i]) * op.v[0] + int64_t(op.m[3 * i + 1]) * op.v[1] +
                            int64_t(op.m[3 * i + 2]) * op.v[2];
        if ((sum >> op.shift) != op.mac[i]) continue;
        out.value[i] = (t[i] + m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2]) / divisor;
        out.mac[i] = true;
        // A saturated IR is no longer the row's sum, so the precise value stands for IR just when
        // it was not clamped and equals MAC.
        out.ir[i] = !(op.flag & (1u << (24 - i))) && op.ir[i] == op.mac[i];
    }
    return out;
}

// Returns 2 for a position from the memory shadow, 1 for one from the position cache, and 0 when
// the integer position stands. A probe passes counted as false and leaves these counters alone.
int precise_vertex(uint32_t address, uint32_t word, int sx, int sy, int32_t* ox, int32_t* oy, uint16_t* oz,
                   bool counted) {
    auto count = [&](PgxpStat s) {
        if (counted) ++s_stats[s];
    };
    count(PGXP_STAT_QUERIES);
    int result = 0;
    int32_t x = 0, y = 0;
    uint16_t z = 0, flags = 0;
    bool fallback = true;
    if (address != 0xFFFFFFFFu && s_enabled) {
        if (const PGXPValue* w = word_shadow(address, false); w && current(*w) && (w->flags & 3u)) {
            // Both coordinates must be valid and the word unchanged since the shadow was written;
            // a half-valid or outdated shadow is counted as partial.
            if ((w->flags & 3u) == 3u && w->value == word) {
                result = 2;
                x = w->x;
                y = w->y;
                z = (w->flags & PGXP_VALID_Z) ? w->z : 0;
                flags = w->flags;
            } else {
                count(PGXP_STAT_PARTIAL);
                fallback = s_position_fallback;
            }
        }
    }
    if (result == 0 && fallback && s_position_fallback) {
        const bool found = counted ? gte_geometry_correction_lookup(word, &x, &y)
                                   : gte_geometry_correction_lookup_probe(word, &x, &y);
        if (found) result = 1;
    }
    // Starting at 1 means that with no candidate at all the depth output is 0.
    int verdict = 1;
    if (result != 0) {
        // Tags are taken out before the comparison, or each tagged vertex would seem thousands of
        // pixels away.
        x = unwrap(x, sx, static_cast<uint16_t>(word));
        y = unwrap(y, sy, static_cast<uint16_t>(word >> 16));
        // A cache hit arrives with flags still 0, so it is judged by the rules for values without
        // a fraction bit.
        verdict = pgxp_accept(x, y, sx, sy, word, flags);
        if (verdict == 0) {
            count(result == 2 ? PGXP_STAT_SHADOW_HITS : PGXP_STAT_CACHE_HITS);
            if (z) count(PGXP_STAT_HITS_DEPTH);
            if (ox) *ox = x;
            if (oy) *oy = y;
            if (oz) *oz = z;
            return result;
        }
        count(verdict == 1 ? PGXP_STAT_REJECT_INCONSISTENT : PGXP_STAT_REJECT_TOLERANCE);
        if (verdict == 2 && z) count(PGXP_STAT_REJECT_TOLERANCE_DEPTH);
    }
    count(PGXP_STAT_MISSES);
    // The integer position is returned in 16.16 form, so 100 becomes 6553600, and the outputs are
    // usable after a miss too.
    if (ox) *ox = static_cast<int32_t>(static_cast<uint32_t>(sx) * 65536u);
    if (oy) *oy = static_cast<int32_t>(static_cast<uint32_t>(sy) * 65536u);
    // A position turned down for tolerance alone still matches its vertex, so its depth is passed
    // on; an inconsistent one may belong to another vertex.
    if (oz) *oz = verdict == 2 ? z : 0;
    return 0;
}

}  // namespace

extern "C" {

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t z, uint32_t sxy_word) {
    if (!g_pgxp_active) return;
    fifo_put(0, FifoVertex{x, y, z, sxy_word});
    fifo_advance<1>();
}

void pgxp_gte_set_projection(const float* record) {
    if (!record || !g_pgxp_active || !s_projection_tracking) return;
    PGXPValue* const shadows = gte_shadows();
    PGXPValue& s2 = shadows[kSxy2];
    // The record goes to the newest screen coordinate, so this has to follow the push of that
    // vertex. The copy to kSxyp keeps both names of the entry equal.
    std::memcpy(s2.projection, record, sizeof s2.projection);
    s2.flags |= PGXP_VALID_PROJECTION;
    shadows[kSxyp] = s2;
}

void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
    if (reg >= 32 || s_suppress > 0) return;
    PGXPValue* const shadows = gte_shadows();
    // A write to kSxyp pushes the queue, whereas a write to one of the other three replaces that
    // entry in place.
    if (reg == kSxyp) {
        fifo_shift();
        reset(shadows[kSxy2], value);
    } else if (reg >= kSxy0 && reg <= kSxy2) {
        reset(shadows[reg], value);
    }
    if (reg == kSxy2 || reg == kSxyp) shadows[kSxyp] = shadows[kSxy2];
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!g_pgxp_active || reg >= 32) return;
    const PGXPValue& r = gte_shadows()[reg];
    if (!current(r)) return;
    // The whole shadow is stored, with depth and projection. If the register has no current
    // shadow, the memory word's shadow stays as it was.
    if (PGXPValue* w = word_shadow(address, true)) {
        *w = r;
        ++s_stats[PGXP_STAT_SWC2_STORES];
    }
}

void pgxp_gte_op_end(uint32_t opcode) { gte_command_end(opcode); }

bool pgxp_project_precise(int64_t s1, int64_t s2, int64_t s3, int shift, int32_t ir1, int32_t ir2, uint32_t sz3,
                          uint32_t h_eff, int32_t ofx, int32_t ofy, int32_t ratio_num, int32_t ratio_den,
                          int32_t* px, int32_t* py) {
    // The precise sums stand for the GTE's result just when IR1 and IR2 were not clamped, which
    // the shifted sums show by being equal to them.
    if (shift != 12 || ratio_den <= 0 || (s1 >> 12) != ir1 || (s2 >> 12) != ir2) return false;
    // Depth must lie between 1 and 65535, equal sz3, and exceed half of h_eff; beyond that the
    // GTE's own division saturates and the real quotient would differ.
    if (s3 < 0x1000 || s3 > 0xFFFFFFF || static_cast<int64_t>(h_eff) >= (s3 >> 12) * 2 ||
        static_cast<int64_t>(sz3) != (s3 >> 12))
        return false;
    // The 12 fraction bits of s1 and s3 cancel in the quotient, leaving 16.16 pixels: with x 100,
    // depth 512 and h_eff 256 the offset is 50 pixels.
    const double a = static_cast<double>(h_eff) * 65536.0 / static_cast<double>(s3);
    // The limits are 4096 pixels either way, well inside int32_t, so the conversion from double
    // can't overflow.
    auto clamp = [](double v) { return static_cast<int32_t>(std::floor(std::fmin(std::fmax(v, -268435456.0), 268435455.0))); };
    if (py) *py = clamp(static_cast<double>(s2) * a + ofy);
    // The ratio scales the horizontal offset from the centre alone; ofx is added afterwards, so
    // the centre stays put.
    if (px) *px = clamp(static_cast<double>(ratio_num) * (static_cast<double>(s1) * a) / ratio_den + ofx);
    return true;
}

bool pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy_word) {
    const uint16_t lo = static_cast<uint16_t>(sxy_word), hi = static_cast<uint16_t>(sxy_word >> 16);
    const bool ok = consistent(x, static_cast<int16_t>(lo), lo, false) &&
                    consistent(y, static_cast<int16_t>(hi), hi, false);
    ++s_stats[ok ? PGXP_STAT_PPP_ACCEPTS : PGXP_STAT_PPP_REJECTS];
    return ok;
}

// Returns 0 to accept, 1 if the position can't belong to this word, and 2 if it could but lies
// outside the tolerance. precise_vertex treats 1 and 2 differently.
int pgxp_accept(int32_t x, int32_t y, int32_t sx, int32_t sy, uint32_t word, uint16_t flags) {
    const bool fx = flags & PGXP_FRACTION_X, fy = flags & PGXP_FRACTION_Y;
    if (!consistent(x, sx, static_cast<uint16_t>(word), fx) || !consistent(y, sy, static_cast<uint16_t>(word >> 16), fy))
        return 1;
    // A negative tolerance turns the distance test off and leaves the consistency test in force.
    if (s_tolerance < 0) return 0;
    if (coordinate_error(x, sx, fx) > s_tolerance || coordinate_error(y, sy, fy) > s_tolerance) return 2;
    return 0;
}

bool pgxp_gte_nclip_precise(const uint32_t* sxy_words, int64_t* area) {
    if (!g_pgxp_active || !sxy_words) return false;
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        const PGXPValue& v = gte_shadows()[kSxy0 + i];
        const uint32_t w = sxy_words[i];
        // One unusable corner rejects the triangle, because mixing precise and integer corners
        // could flip the sign of a thin one.
        if (!current(v) || (v.flags & 3u) != 3u || v.value != w) return false;
        if (pgxp_accept(v.x, v.y, static_cast<int16_t>(w), static_cast<int16_t>(w >> 16), w, v.flags) != 0)
            return false;
        x[i] = v.x;
        y[i] = v.y;
    }
    // Twice the signed area. Products of two 16.16 numbers have 32 fraction bits, so the corners
    // (0,0), (1,0), (0,1) give 1 << 32. The sign tells the winding, as in the integer NCLIP.
    if (area) *area = (y[2] - y[0]) * (x[1] - x[0]) + (x[0] - x[2]) * (y[1] - y[0]);
    ++s_stats[PGXP_STAT_NCLIP_AREAS];
    return true;
}

bool pgxp_get_gte_sxy_checked(int index, uint32_t word, int check, int32_t* x, int32_t* y) {
    if (index < 0 || index > 3) return false;
    const PGXPValue& v = gte_shadows()[kSxy0 + index];
    // With check at 0 the word is not compared, so the caller gets whatever position the slot
    // currently has.
    if (!current(v) || (v.flags & 3u) != 3u || (check && v.value != word)) return false;
    if (x) *x = v.x;
    if (y) *y = v.y;
    return true;
}

bool pgxp_get_gte_sxy(int index, int32_t* x, int32_t* y) { return pgxp_get_gte_sxy_checked(index, 0, 0, x, y); }

void pgxp_gte_mvmva(const PgxpMvmvaOp* op) {
    if (!g_pgxp_active || !op) return;
    MvmvaScalars precise{};
    if (s_cpu_mode) precise = mvmva_scalars(*op);  // read from the inputs before the results replace them
    for (int i = 0; i < 3; ++i) {
        // IR and MAC, data registers 9 to 11 and 25 to 27, first lose their old shadows and
        // scalars; then the rows found precise get new scalars.
        reset(gte_shadows()[9 + i], static_cast<uint32_t>(op->ir[i]));
        reset(gte_shadows()[25 + i], static_cast<uint32_t>(op->mac[i]));
        scalar_invalidate(s_gte_data_scalar[9 + i]);
        scalar_invalidate(s_gte_data_scalar[25 + i]);
        if (precise.mac[i]) scalar_set(s_gte_data_scalar[25 + i], precise.value[i], static_cast<uint32_t>(op->mac[i]));
        if (precise.ir[i]) scalar_set(s_gte_data_scalar[9 + i], precise.value[i], static_cast<uint32_t>(op->ir[i]));
        s_gte_scalars_live |= precise.mac[i] || precise.ir[i];
    }
}

bool pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t gte_word, uint32_t stored_word) {
    if (!g_pgxp_active || reg < kSxy0 || reg > kSxyp || (address & 3u)) return false;
    if ((gte_word ^ stored_word) & 0x07FF07FFu) return false;  // only the tag bits of each half may differ
    const PGXPValue& r = gte_shadows()[reg];
    // Needs a full vertex with a nonzero depth, still describing the register's word.
    if (!current(r) || r.value != gte_word || (r.flags & 0x07u) != 0x07u || r.z == 0) return false;
    // The tags shift each half by a multiple of 2048, and the precise position follows: 0x0064
    // stored as 0x0864 moves x by 2048. unwrap undoes this when the GPU reads the word.
    const int64_t dx = static_cast<int64_t>(static_cast<int16_t>(stored_word)) - static_cast<int16_t>(gte_word);
    const int64_t dy = static_cast<int64_t>(static_cast<int16_t>(stored_word >> 16)) - static_cast<int16_t>(gte_word >> 16);
    const int64_t x = r.x + dx * 65536, y = r.y + dy * 65536;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return false;
    PGXPValue* w = word_shadow(address, true);
    if (!w) return false;
    *w = r;
    // Value and position are replaced after the copy, so depth, flags and projection carry over
    // from the register.
    w->value = stored_word;
    w->x = static_cast<int32_t>(x);
    w->y = static_cast<int32_t>(y);
    return true;
}

bool pgxp_get_gte_projection(int index, uint32_t value, float* out) {
    if (index < 0 || index > 3 || !s_enabled || !s_projection_tracking) return false;
    const PGXPValue& v = gte_shadows()[kSxy0 + index];
    // The mask asks for x, y and the projection record; depth isn't required.
    if (!current(v) || v.value != value || (v.flags & 0x0Bu) != 0x0Bu) return false;
    if (out) std::memcpy(out, v.projection, sizeof v.projection);
    return true;
}

void pgxp_test_get_gte_sxy(int index, uint32_t* value, int32_t* x, int32_t* y, uint16_t* z, int* valid) {
    if (index < 0 || index > 3) return;
    const PGXPValue& v = gte_shadows()[kSxy0 + index];
    if (value) *value = v.value;
    if (x) *x = v.x;
    if (y) *y = v.y;
    if (z) *z = v.z;
    // The fields above are reported even for an entry that isn't current, so a test must look at
    // valid before trusting them.
    if (valid) *valid = current(v) ? 1 : 0;
}

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int sx, int sy, int32_t* x, int32_t* y, uint16_t* z) {
    return precise_vertex(address, word, sx, sy, x, y, z, true);
}

int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int sx, int sy) {
    // Tells where a precise position would come from without handing it out, and uses the lookup's
    // probe form.
    return precise_vertex(address, word, sx, sy, nullptr, nullptr, nullptr, false);
}

bool pgxp_load_precise_word(uint32_t address, uint32_t value, int32_t* x, int16_t* y, uint16_t* z) {
    if (!s_enabled) return false;
    ++s_stats[PGXP_STAT_WORD_QUERIES];
    const PGXPValue* w = word_shadow(address, false);
    // PGXP_STAT_COUNT, which is no real counter, means that no miss was found.
    PgxpStat miss = PGXP_STAT_COUNT;
    uint8_t reason = 0;
    // The order matters: w must be known to be non-null before its fields are read, and the first
    // failing test names the reason.
    if (!w || !current(*w)) miss = PGXP_STAT_WORD_NO_SHADOW, reason = 1;
    else if (w->value != value) miss = PGXP_STAT_WORD_VALUE_DIFFERS, reason = 2;
    else if ((w->flags & 3u) != 3u) miss = PGXP_STAT_WORD_NO_XY, reason = 3;
    if (miss != PGXP_STAT_COUNT) {
        ++s_stats[miss];
        word_miss_note(address, value, w, reason);
        return false;
    }
    const uint16_t depth = (w->flags & PGXP_VALID_Z) ? w->z : 0;
    if (x) *x = w->x;
    if (y) *y = static_cast<int16_t>(w->y >> 16);   // the caller's record keeps y as whole pixels
    if (z) *z = depth;
    // Without depth the call reports failure, but x and y have already been written; they hold the
    // precise position.
    if (!depth) {
        ++s_stats[PGXP_STAT_WORD_NO_DEPTH];
        word_miss_note(address, value, w, 4);
        return false;
    }
    ++s_stats[PGXP_STAT_WORD_HITS];
    return true;
}

bool pgxp_load_projection(uint32_t address, uint32_t value, float* out) {
    if (!s_enabled || !s_projection_tracking) return false;
    const PGXPValue* w = word_shadow(address, false);
    if (!w || !current(*w) || w->value != value || (w->flags & 0x0Bu) != 0x0Bu) return false;
    if (out) std::memcpy(out, w->projection, sizeof w->projection);
    return true;
}

void pgxp_test_seed_gte_sxy(int index, uint32_t value, int32_t x, int32_t y, uint16_t z, int cur) {
    if (index < 0 || index > 3) return;
    // A zero z leaves the depth flag off, and a zero cur stores generation 0, which lets a test
    // set up an outdated entry.
    gte_shadows()[kSxy0 + index] = PGXPValue{x, y, z, static_cast<uint16_t>(z ? 0x07 : 0x03), value,
                                          cur ? s_gen : 0u, {0, 0, 0, 0}};
}

}  // extern "C"
