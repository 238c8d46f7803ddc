// RTPS/RTPT and MVMVA straight on the CPU's register words for the common case: no enhancement
// setting, no projection hook, no source tracking, no precise geometry, and a translation small
// enough that no partial sum can leave the 44-bit range. The arithmetic is the general bodies',
// step for step. A vertex in range and on screen raises no flag and skips the flag arithmetic; the
// saturating road clamps without branches, since near and off-screen vertices come and go.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/cpu_state.h"
#include "gte/gte_arith.h"
#include "gte/gte_backing.h"
#include "gte/gte_controls_state.h"
#include "gte/gte_divide.h"
#include "gte/gte_fast.h"
#include "gte/gte_hooks.h"
#include "gte/gte_state.h"
#include "gte/pgxp_internal.h"

namespace Quenvar::GTE {

namespace {

// The camera as the projection reads it: the matrix stays in its packed words (each element loaded
// and sign-extended where it is used, so it needs no spilled copies).
struct Camera {
    const uint32_t* rt;
    int64_t t1, t2, t3;   // translation
    int64_t ofx, ofy;
    uint32_t h;
};

inline int64_t lo16(uint32_t w) { return static_cast<int16_t>(w); }
inline int64_t hi16(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// The i-th signed halfword of a run of register words (low half first), read in one load.
static_assert(std::endian::native == std::endian::little);
inline __attribute__((always_inline)) int64_t half(const uint32_t* w, int i) {
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(w) + 2 * i, 2);
    return v;
}

struct Vertex {
    int32_t mac1, mac2, mac3, ir1, ir2, ir3;
    uint32_t sz3, sxy, q;
    int64_t x, y;  // the 16.16 screen position before truncation, clamped to precise geometry's range
};

// v clamped to lo..hi; `bit` joins the flags when it had to be.
inline __attribute__((always_inline)) int32_t clamp_flag(int32_t v, int32_t lo, int32_t hi, uint32_t bit,
                                                         uint32_t& flag) {
    int32_t c = v < lo ? lo : v;
    c = c > hi ? hi : c;
    flag |= c != v ? bit : 0u;
    return c;
}

// The projection's error bit (31) set where the flags are raised, on the rare roads that raise them,
// so that a vertex raising none skips the test at the end.
static_assert((kFlagErrorBits & (kFlagIr0 | kFlagIr3)) == 0);
inline __attribute__((always_inline)) void mark_error(uint32_t& flag) {
    if (flag & kFlagErrorBits) flag |= kFlagError;
}

inline __attribute__((always_inline)) uint32_t mac0_flags(int64_t v) {
    return (v > 0x7FFFFFFFll ? kFlagMac0Pos : 0u) | (v < -0x80000000ll ? kFlagMac0Neg : 0u);
}

inline __attribute__((always_inline)) uint32_t divide(uint32_t h, uint32_t sz3, uint32_t& flag) {
    if (h >= sz3 * 2) {
        flag |= kFlagDivide;
        return 0x1FFFF;
    }
    return divide_unr(h, sz3);
}

// One vertex's three sums, each the translation x 0x1000 plus the matrix row's products, kept as
// the two parts: the translation is a multiple of 0x1000, so a sum shifted right by 12 is the
// translation plus the products shifted, one addition fewer than the whole sum's.
struct Sums {
    int64_t t1, t2, t3;   // translation
    int64_t p1, p2, p3;   // products
    template <int kShift>
    static int64_t shifted(int64_t t, int64_t p) {
        return kShift == 12 ? t + (p >> 12) : t * 0x1000 + p;
    }
};

// ORGB's fields by the top nine bits of IR1, IR2 and IR3 (IR / 0x80 clamped to 0..0x1F, in place),
// for IR values within -0x8000..0x7FFF as saturation leaves them.
struct OrgbFields {
    uint16_t r[512], g[512], b[512];
};
constexpr OrgbFields make_orgb_fields() {
    OrgbFields t{};
    for (int i = 0; i < 512; ++i) {
        const int v = i - 256;   // IR >> 7
        const uint16_t c = static_cast<uint16_t>(v < 0 ? 0 : v > 0x1F ? 0x1F : v);
        t.r[i] = c;
        t.g[i] = static_cast<uint16_t>(c << 5);
        t.b[i] = static_cast<uint16_t>(c << 10);
    }
    return t;
}
constexpr OrgbFields kOrgbFields = make_orgb_fields();

inline __attribute__((always_inline)) uint32_t orgb_of_saturated(int32_t ir1, int32_t ir2, int32_t ir3) {
    auto top = [](int32_t ir) { return static_cast<uint32_t>(ir + 0x8000) >> 7; };
    return static_cast<uint32_t>(kOrgbFields.r[top(ir1)] | kOrgbFields.g[top(ir2)] | kOrgbFields.b[top(ir3)]);
}

// Rotation and translation of one vertex (the matrix phase, done for all vertices first so the
// matrix stays in registers).
// `v` points at the vertex's two words (VXY, VZ).
inline __attribute__((always_inline)) Sums rotate(const Camera& k, const uint32_t* v) {
    const int64_t vx = half(v, 0), vy = half(v, 1), vz = half(v, 2);
    const uint32_t* r = k.rt;
    return {k.t1, k.t2, k.t3, half(r, 0) * vx + half(r, 1) * vy + half(r, 2) * vz,
            half(r, 3) * vx + half(r, 4) * vy + half(r, 5) * vz, half(r, 6) * vx + half(r, 7) * vy + half(r, 8) * vz};
}

inline int32_t clamp_precise(int64_t v) {
    return v < -0x10000000ll ? -0x10000000 : v > 0x0FFFFFFFll ? 0x0FFFFFFF : static_cast<int32_t>(v);
}

// Screen position from the saturated IR1, IR2 and the quotient, with the MAC0 and SX2/SY2 flags.
// x and y are left clamped to precise geometry's range, which only a position off screen can leave.
inline __attribute__((always_inline)) uint32_t screen(const Camera& k, int64_t ir1, int64_t ir2, uint32_t q,
                                                      uint32_t& flag, int64_t& x, int64_t& y) {
    x = ir1 * q + k.ofx;
    y = ir2 * q + k.ofy;
    // On screen (both halves within -0x400..0x3FF) nothing saturates and MAC0 cannot overflow; the
    // offsets' union tests both, the bound being a power of two.
    if (__builtin_expect((static_cast<uint64_t>(x + 0x4000000) | static_cast<uint64_t>(y + 0x4000000)) < 0x8000000, 1))
        // SY's half of the word is y's own bits 31..16.
        return (static_cast<uint32_t>(x >> 16) & 0xFFFFu) | (static_cast<uint32_t>(y) & 0xFFFF0000u);
    flag |= mac0_flags(x) | mac0_flags(y);
    // x and y lie within 34 bits, so their screen halves fit 32 bits.
    const int32_t sx = clamp_flag(static_cast<int32_t>(x >> 16), -0x400, 0x3FF, kFlagSx2, flag);
    const int32_t sy = clamp_flag(static_cast<int32_t>(y >> 16), -0x400, 0x3FF, kFlagSy2, flag);
    mark_error(flag);
    x = clamp_precise(x);
    y = clamp_precise(y);
    return sxy_pack(sx, sy);
}

// Saturation, depth, division and screen position of one rotated vertex; the sf and lm bits of the
// command are template arguments so that each combination gets its own straight code. A vertex in
// front of the camera, not too near and on screen raises no flag: it skips the flag arithmetic.
template <int kShift, int32_t kLo>
inline __attribute__((always_inline)) Vertex project(const Camera& k, const Sums& S, uint32_t& flag) {
    Vertex o;
    const int64_t s1 = Sums::shifted<kShift>(S.t1, S.p1), s2 = Sums::shifted<kShift>(S.t2, S.p2);
    o.mac1 = static_cast<int32_t>(s1);
    o.mac2 = static_cast<int32_t>(s2);
    o.mac3 = static_cast<int32_t>(Sums::shifted<kShift>(S.t3, S.p3));
    // The sums stay inside 43 bits here, so the depth fits 32 bits. IR3's flag follows the depth.
    const int32_t depth = static_cast<int32_t>(Sums::shifted<12>(S.t3, S.p3));
    // IR1 and IR2 lie in range exactly when their offsets from the low end do, and the span is one
    // less than a power of two, so one test of the offsets' union serves both. The depth's range
    // 0..0x7FFF joins it scaled to the same span: the depth lies within +-(2^30 + 2^21), so a
    // negative or too large one keeps a bit above the span after the scaling.
    constexpr uint32_t kIrSpan = static_cast<uint32_t>(0x7FFF - kLo);
    static_assert((kIrSpan & (kIrSpan + 1)) == 0);
    const uint32_t depth_term = static_cast<uint32_t>(depth) << (kLo == 0 ? 0 : 1);
    const bool plain =
        ((static_cast<uint32_t>(o.mac1 - kLo) | static_cast<uint32_t>(o.mac2 - kLo) | depth_term) <= kIrSpan) &&
        k.h < static_cast<uint32_t>(depth) * 2;
    if (__builtin_expect(plain, 1)) {
        o.ir1 = o.mac1;
        o.ir2 = o.mac2;
        // With sf MAC3 is the depth, here within 0..0x7FFF.
        o.ir3 = kShift == 12 ? o.mac3 : (o.mac3 < kLo ? kLo : (o.mac3 > 0x7FFF ? 0x7FFF : o.mac3));
        o.sz3 = static_cast<uint32_t>(depth);
        o.q = divide_unr(k.h, o.sz3);
        // IR1 and IR2 are the sums shifted, already sign-extended.
        o.sxy = screen(k, s1, s2, o.q, flag, o.x, o.y);
    } else {
        o.ir3 = o.mac3 < kLo ? kLo : (o.mac3 > 0x7FFF ? 0x7FFF : o.mac3);
        o.ir1 = clamp_flag(o.mac1, kLo, 0x7FFF, kFlagIr1, flag);
        o.ir2 = clamp_flag(o.mac2, kLo, 0x7FFF, kFlagIr2, flag);
        flag |= static_cast<uint32_t>(depth + 0x8000) > 0xFFFFu ? kFlagIr3 : 0u;
        o.sz3 = static_cast<uint32_t>(clamp_flag(depth, 0, 0xFFFF, kFlagSz3Otz, flag));
        o.q = divide(k.h, o.sz3, flag);
        mark_error(flag);
        o.sxy = screen(k, o.ir1, o.ir2, o.q, flag, o.x, o.y);
    }
    return o;
}

// The precise notes of projected vertices, written beside the integer results in the same pass:
// their positions go to the screen FIFO's shadows and, with geometry correction, to their cells in
// the correction cache.
inline bool fifo_notes_armed() { return !s_replay_sandbox && g_pgxp_active; }
inline bool geom_notes_armed() {
    return __builtin_expect(!s_replay_sandbox && s_geom_enabled && s_geom_cache && s_speculative_depth == 0 &&
                                PGXP::s_position_fallback,
                            0);
}

__attribute__((noinline, cold)) void geom_note(int32_t x, int32_t y, uint32_t sxy) {
    const int32_t sx = static_cast<int16_t>(sxy), sy = static_cast<int16_t>(sxy >> 16);
    if (sx >= -1023 && sx <= 1022 && sy >= -1023 && sy <= 1022) geom_cache_record(sx, sy, x, y);
}

// The notes of the n-th vertex of a command, made as soon as it is projected so that its precise
// position never waits in a spilled register for the other vertices.
struct Notes {
    bool fifo, geom;
};
inline __attribute__((always_inline)) void note(const Notes& armed, uint32_t n, const Vertex& v) {
    const int32_t x = static_cast<int32_t>(v.x), y = static_cast<int32_t>(v.y);
    if (armed.fifo) PGXP::fifo_put(n, PGXP::FifoVertex{x, y, v.sz3, v.sxy});
    // Within the cells' range the clamp has left the position as it was.
    if (armed.geom) geom_note(x, y, v.sxy);
}

// RTPS and RTPT are separate instances: RTPS then carries none of RTPT's three-vertex register load.
template <int kShift, int32_t kLo, bool kPrecise, bool kRtpt>
inline __attribute__((always_inline)) void run(CPUState* cpu) {
    const uint32_t* c = cpu->gte_ctrl;
    Camera k;
    k.rt = c;
    k.t1 = static_cast<int32_t>(c[5]);
    k.t2 = static_cast<int32_t>(c[6]);
    k.t3 = static_cast<int32_t>(c[7]);
    k.ofx = static_cast<int32_t>(c[24]);
    k.ofy = static_cast<int32_t>(c[25]);
    k.h = c[26] & 0xFFFF;
    uint32_t* d = cpu->gte_data;
    uint32_t flag = 0;
    const Notes armed{kPrecise && fifo_notes_armed(), kPrecise && geom_notes_armed()};
    Vertex last;
    if constexpr (kRtpt) {
        const Sums sa = rotate(k, d), sb = rotate(k, d + 2), sc = rotate(k, d + 4);
        const Vertex a = project<kShift, kLo>(k, sa, flag);
        if (kPrecise) note(armed, 0, a);
        const Vertex b = project<kShift, kLo>(k, sb, flag);
        if (kPrecise) note(armed, 1, b);
        last = project<kShift, kLo>(k, sc, flag);
        if (kPrecise) {
            note(armed, 2, last);
            if (armed.fifo) PGXP::fifo_advance<3>();
        }
        d[16] = d[19];
        d[17] = a.sz3;
        d[18] = b.sz3;
        d[12] = a.sxy;
        d[13] = b.sxy;
    } else {
        last = project<kShift, kLo>(k, rotate(k, d), flag);
        if (kPrecise) {
            note(armed, 0, last);
            if (armed.fifo) PGXP::fifo_advance<1>();
        }
        // The FIFOs move up a place as whole blocks (SZ0..SZ2 from SZ1..SZ3, SXY0..SXY1 from SXY1..SXY2).
        uint64_t sz01, sxy01;
        uint32_t sz2;
        std::memcpy(&sz01, d + 17, 8);
        std::memcpy(&sz2, d + 19, 4);
        std::memcpy(&sxy01, d + 13, 8);
        std::memcpy(d + 16, &sz01, 8);
        d[18] = sz2;
        std::memcpy(d + 12, &sxy01, 8);
    }
    d[19] = last.sz3;
    d[14] = last.sxy;
    d[15] = last.sxy;

    // Depth cue of the last vertex.
    const int64_t dc = static_cast<int64_t>(last.q) * half(c + 27, 0) + static_cast<int32_t>(c[28]);
    if (__builtin_expect(dc != static_cast<int32_t>(dc), 0)) flag |= mac0_flags(dc) | kFlagError;
    const int32_t ir0 = clamp_flag(static_cast<int32_t>(dc >> 12), 0, 0x1000, kFlagIr0, flag);

    d[8] = static_cast<uint32_t>(ir0);
    d[9] = static_cast<uint32_t>(last.ir1);
    d[10] = static_cast<uint32_t>(last.ir2);
    d[11] = static_cast<uint32_t>(last.ir3);
    d[24] = static_cast<uint32_t>(static_cast<int32_t>(dc));
    d[25] = static_cast<uint32_t>(last.mac1);
    d[26] = static_cast<uint32_t>(last.mac2);
    d[27] = static_cast<uint32_t>(last.mac3);
    const uint32_t orgb = orgb_of_saturated(last.ir1, last.ir2, last.ir3);
    d[28] = orgb;
    d[29] = orgb;
    // Bit 31 is already set where an error bit was: IR0's and IR3's bits are not error bits.
    cpu->gte_ctrl[31] = flag;
}

template <bool kPrecise, bool kRtpt>
void project_fast(CPUState* cpu, uint32_t command_word) {
    const bool sf = gte_shift(command_word) != 0, lm = gte_lm(command_word);
    if (sf) {
        if (lm) run<12, 0, kPrecise, kRtpt>(cpu);
        else run<12, -0x8000, kPrecise, kRtpt>(cpu);
    } else {
        if (lm) run<0, 0, kPrecise, kRtpt>(cpu);
        else run<0, -0x8000, kPrecise, kRtpt>(cpu);
    }
}

template <bool kPrecise>
void project_fast(CPUState* cpu, uint32_t command_word, bool rtpt) {
    if (rtpt) project_fast<kPrecise, true>(cpu, command_word);
    else project_fast<kPrecise, false>(cpu, command_word);
}

}  // namespace

void gte_project_fast(CPUState* cpu, uint32_t command_word, bool rtpt) { project_fast<false>(cpu, command_word, rtpt); }

namespace {

// One shape of plain projection as a command of its own.
template <int kShift, int32_t kLo, bool kRtpt>
__attribute__((optimize("no-tree-slp-vectorize"))) void plain_road(CPUState* cpu) {
    // The widescreen note comes ahead of the charge: the charge may run device events that end a frame.
    if (__builtin_expect(!s_replay_sandbox, 1)) psx_ws_note_gte_project(kRtpt ? 3 : 1);
    psx_gte_set_inline(cpu, PSX_GTE_LAT_M1[kRtpt ? 0x30 : 0x01]);
    // The projection reads and writes only GTE registers, which no device event touches, so it may
    // follow the charge; one frame then serves the note, the charge and the arithmetic.
    run<kShift, kLo, false, kRtpt>(cpu);
}

// The same with precise geometry's or geometry correction's notes, which the command's end hands on
// before the charge, as the general body does.
template <int kShift, int32_t kLo, bool kRtpt>
__attribute__((optimize("no-tree-slp-vectorize"))) void precise_road(CPUState* cpu) {
    if (__builtin_expect(!s_replay_sandbox, 1)) psx_ws_note_gte_project(kRtpt ? 3 : 1);
    run<kShift, kLo, true, kRtpt>(cpu);
    if (g_pgxp_active) PGXP::gte_command_end(kRtpt ? 0x30 : 0x01);
    psx_gte_set_inline(cpu, PSX_GTE_LAT_M1[kRtpt ? 0x30 : 0x01]);
}

}  // namespace

static_assert(gte_plain_road_index(0x01) == 0 && gte_plain_road_index(0x30) == 1 &&
              gte_plain_road_index(0x01 | 1u << 10) == 2 && gte_plain_road_index(0x01 | 1u << 19) == 4 &&
              gte_plain_road_index(0x1FFFFF0u | 0x30) == 7 && gte_plain_road_index(0x1F7FBC1u) == 0);

// By gte_plain_road_index: RTPT, lm, sf.
const GtePlainRoad kGtePlainRoads[8] = {
    plain_road<0, -0x8000, false>,  plain_road<0, -0x8000, true>, plain_road<0, 0, false>,
    plain_road<0, 0, true>,         plain_road<12, -0x8000, false>, plain_road<12, -0x8000, true>,
    plain_road<12, 0, false>,       plain_road<12, 0, true>,
};
const GtePlainRoad kGtePreciseRoads[8] = {
    precise_road<0, -0x8000, false>,  precise_road<0, -0x8000, true>, precise_road<0, 0, false>,
    precise_road<0, 0, true>,         precise_road<12, -0x8000, false>, precise_road<12, -0x8000, true>,
    precise_road<12, 0, false>,       precise_road<12, 0, true>,
};

void gte_project_fast_precise(CPUState* cpu, uint32_t command_word, bool rtpt) {
    project_fast<true>(cpu, command_word, rtpt);
    if (g_pgxp_active) PGXP::gte_command_end(command_word & 63u);
}


}  // namespace Quenvar::GTE

namespace Quenvar::GTE {

namespace {

// One form of MVMVA (matrix, vector, translation, sf, lm) as a function of its own, so that each
// selection is straight code. The far-colour translation (kCv 2) and translations too large for the
// unchecked sums return false, changing nothing.
template <uint32_t kMx, uint32_t kV, uint32_t kCv, int kShift, int32_t kLo>
__attribute__((optimize("no-tree-slp-vectorize"))) bool mvmva_road(CPUState* cpu) {
    if constexpr (kCv == 2) {
        return false;
    } else {
        const uint32_t* c = cpu->gte_ctrl;
        uint32_t* d = cpu->gte_data;
        int64_t t1 = 0, t2 = 0, t3 = 0;   // the translation, unscaled
        if constexpr (kCv != 3) {
            const uint32_t* tw = c + (kCv == 0 ? 5 : 13);
            if (!gte_translation_fits(tw)) return false;
            t1 = static_cast<int32_t>(tw[0]);
            t2 = static_cast<int32_t>(tw[1]);
            t3 = static_cast<int32_t>(tw[2]);
        }
        int64_t vx, vy, vz;
        if constexpr (kV == 3) {
            vx = lo16(d[9]);
            vy = lo16(d[10]);
            vz = lo16(d[11]);
        } else {
            vx = half(d + 2 * kV, 0);
            vy = half(d + 2 * kV, 1);
            vz = half(d + 2 * kV, 2);
        }
        int64_t p1, p2, p3;   // the rows' products
        if constexpr (kMx == 3) {
            // The fourth selector reads a matrix made of unrelated registers.
            const int64_t r = static_cast<int64_t>(d[6] & 0xFF) << 4;
            p1 = (vy - vx) * r + lo16(d[8]) * vz;
            p2 = lo16(c[1]) * (vx + vy + vz);   // RT13
            p3 = lo16(c[2]) * (vx + vy + vz);   // RT22
        } else {
            const uint32_t* m = c + 8 * kMx;
            p1 = half(m, 0) * vx + half(m, 1) * vy + half(m, 2) * vz;
            p2 = half(m, 3) * vx + half(m, 4) * vy + half(m, 5) * vz;
            p3 = half(m, 6) * vx + half(m, 7) * vy + half(m, 8) * vz;
        }
        const int32_t mac1 = static_cast<int32_t>(Sums::shifted<kShift>(t1, p1));
        const int32_t mac2 = static_cast<int32_t>(Sums::shifted<kShift>(t2, p2));
        const int32_t mac3 = static_cast<int32_t>(Sums::shifted<kShift>(t3, p3));
        d[25] = static_cast<uint32_t>(mac1);
        d[26] = static_cast<uint32_t>(mac2);
        d[27] = static_cast<uint32_t>(mac3);
        // All three within range raise no flag: their offsets from the low end lie within a span one
        // less than a power of two exactly when the offsets' union does.
        constexpr uint32_t kIrSpan = static_cast<uint32_t>(0x7FFF - kLo);
        static_assert((kIrSpan & (kIrSpan + 1)) == 0);
        int32_t ir1 = mac1, ir2 = mac2, ir3 = mac3;
        uint32_t flag = 0;
        if (__builtin_expect((static_cast<uint32_t>(mac1 - kLo) | static_cast<uint32_t>(mac2 - kLo) |
                              static_cast<uint32_t>(mac3 - kLo)) > kIrSpan, 0)) {
            ir1 = clamp_flag(mac1, kLo, 0x7FFF, kFlagIr1, flag);
            ir2 = clamp_flag(mac2, kLo, 0x7FFF, kFlagIr2, flag);
            ir3 = clamp_flag(mac3, kLo, 0x7FFF, kFlagIr3, flag);
            mark_error(flag);
        }
        d[9] = static_cast<uint32_t>(ir1);
        d[10] = static_cast<uint32_t>(ir2);
        d[11] = static_cast<uint32_t>(ir3);
        const uint32_t orgb = orgb_of_saturated(ir1, ir2, ir3);
        d[28] = orgb;
        d[29] = orgb;
        cpu->gte_ctrl[31] = flag;
        return true;
    }
}

// The road of index i (gte_mvmva_road_index): bit 0 lm, bits 1..2 the translation, 3..4 the vector,
// 5..6 the matrix, 7 sf.
template <uint32_t kIndex>
constexpr GteMvmvaRoad mvmva_road_at() {
    constexpr uint32_t kCv = (kIndex >> 1) & 3, kV = (kIndex >> 3) & 3, kMx = (kIndex >> 5) & 3;
    constexpr int kShift = (kIndex & 0x80) ? 12 : 0;
    constexpr int32_t kLo = (kIndex & 1) ? 0 : -0x8000;
    return mvmva_road<kMx, kV, kCv, kShift, kLo>;
}

template <uint32_t... kIndex>
constexpr std::array<GteMvmvaRoad, sizeof...(kIndex)> make_mvmva_roads(std::integer_sequence<uint32_t, kIndex...>) {
    return {mvmva_road_at<kIndex>()...};
}

}  // namespace

static_assert(gte_mvmva_road_index(0x12 | 1u << 10) == 1 && gte_mvmva_road_index(0x12 | 3u << 13) == 6 &&
              gte_mvmva_road_index(0x12 | 3u << 15) == 0x18 && gte_mvmva_road_index(0x12 | 3u << 17) == 0x60 &&
              gte_mvmva_road_index(0x12 | 1u << 19) == 0x80 && gte_mvmva_road_index(0x1F01BFF) == 0);

const std::array<GteMvmvaRoad, 256> kGteMvmvaRoads = make_mvmva_roads(std::make_integer_sequence<uint32_t, 256>{});

}  // namespace Quenvar::GTE
