// Perspective transformation (RTPS, RTPT): rotation and translation, the depth FIFO, the console's
// reciprocal division, screen coordinates and depth cueing, with the enhancement settings (field of
// view, widescreen and sky-dome scaling, render pose) and the hand-off to precise geometry.
#include <array>
#include <cstdio>

#include "gte/gte_arith.h"
#include "gte/gte_controls_state.h"
#include "gte/gte_divide.h"
#include "gte/gte_hooks.h"
#include "gte/gte_state.h"

namespace Quenvar::GTE {
namespace {

// Turns one or three model vertices into screen points and depths, then derives the depth cue from
// the last one. Each command clears FLAG, runs its vertices in order and closes with finish_flag.
// project chooses between two paths: project_common, which computes all vertices before moving the
// FIFOs once, and rtps_vertex, which applies the enhancements, moves the FIFOs per vertex and
// hands precise coordinates on. Console arithmetic is repeated in both paths, so a change to one
// has to be mirrored in the other.
bool s_netplay_fov_warned = false;

}  // namespace

// A quotient of 2.0 or more overflows to 0x1FFFF, just under 2.0 in 16.16. With h 200, a depth of
// 100 overflows and 101 is divided. Depth 0 meets the test for any h, so divide_unr is not called
// with a zero divisor.
uint32_t gte_divide(uint32_t h, uint32_t sz3, bool* overflow) {
    *overflow = h >= sz3 * 2;
    return *overflow ? 0x1FFFFu : divide_unr(h, sz3);
}

// Applies the field-of-view ratio to H: 320 at 3/4 gives 240. While netplay is active the ratio is
// ignored and the warning is printed once.
uint32_t gte_h_scaled(const GTEState& s) {
    const uint32_t h = s.h;
    if (s_h_scale_num == s_h_scale_den || h == 0) return h;
    if (psx_netplay_active()) {
        if (!s_netplay_fov_warned) {
            s_netplay_fov_warned = true;
            std::fputs("quenvar: fov_scale ignored while netplay is active\n", stderr);
        }
        return h;
    }
    const uint64_t p = static_cast<uint64_t>(h) * static_cast<uint64_t>(s_h_scale_num);
    const uint64_t den = static_cast<uint64_t>(s_h_scale_den);
    // A nonzero H does not shrink to 0: H of 1 at 1/2 stays 1. The upper end saturates at 16 bits.
    if (p < den) return 1;
    const uint64_t r = p / den;
    return r > 0xFFFF ? 0xFFFFu : static_cast<uint32_t>(r);
}

namespace {

void note_depth(uint32_t sz3) {
    const int32_t z = static_cast<int32_t>(sz3);
    if (z < s_sz_min) s_sz_min = z;
    if (z > s_sz_max) s_sz_max = z;
    ++s_sz_count;
}

}  // namespace

// Scales the horizontal product before the screen offset is added, so the picture shrinks or grows
// around OFX. Precedence is a matching dome site, then suppressed widescreen, then plain
// widescreen, then the dome rule. The ratio used is also reported through ratio, because precise
// geometry has to repeat the same scaling.
int64_t gte_scale_horizontal(int64_t n, uint32_t sz3, bool native43, ProjectionRatio& ratio) {
    const bool ws_factor = s_ws_xnum != s_ws_xden;
    const bool dome_possible = s_ws_dome_on && s_ws_dome_num != s_ws_dome_den;
    auto dome_rule = [&](bool count) -> int64_t {
        // A native 4:3 picture leaves before the depth statistics are touched, so those vertices
        // are not counted.
        if (!dome_possible || native43) return n;
        if (count && !s_replay_sandbox) note_depth(sz3);
        if (sz3 < static_cast<uint32_t>(s_ws_far_threshold)) return n;
        if (count && !s_replay_sandbox) ++s_sz_far;
        ratio.num = s_ws_dome_num;
        ratio.den = s_ws_dome_den;
        return n * s_ws_dome_num / s_ws_dome_den;
    };
    auto widescreen = [&]() -> int64_t {
        ratio.num = s_ws_xnum;
        ratio.den = s_ws_xden;
        ratio.widescreen = true;
        return n * s_ws_xnum / s_ws_xden;
    };

    const bool pending = ws_factor && !native43;
    if (s_dome_site_matches) return dome_rule(true);
    // Suppression depends on depth: vertices nearer than the threshold are still scaled for
    // widescreen, while those at or beyond it get the dome ratio, or stay unscaled when no dome
    // ratio applies.
    if (pending && s_ws_suppress) {
        if (!s_replay_sandbox) note_depth(sz3);
        if (sz3 >= static_cast<uint32_t>(s_ws_far_threshold)) {
            if (!s_replay_sandbox) ++s_sz_far;
            return dome_rule(false);   // already counted above
        }
        return widescreen();
    }
    if (pending) return widescreen();
    return dome_rule(true);
}

namespace {

// Limits 16.16 coordinates to -4096 up to just under 4096 pixels, well beyond the 11-bit screen
// range, so off-screen points keep their real position.
inline int32_t clamp_precise(int64_t v) {
    if (v < -0x10000000ll) return -0x10000000;
    if (v > 0x0FFFFFFFll) return 0x0FFFFFFF;
    return static_cast<int32_t>(v);
}

}  // namespace

namespace {

// One vertex of RTPS/RTPT with every enhancement step.
void rtps_vertex(GTEState& s, const int16_t* v, bool last, uint32_t cw) {
    constexpr bool kPlain = false;
    const int shift = gte_shift(cw);
    const bool lm = gte_lm(cw);
    const int64_t vx = v[0], vy = v[1], vz = v[2];

    int64_t tx = s.trx, ty = s.try_, tz = s.trz;
    // Without a render rotation the view offset can simply join the translation. With one, it has
    // to be added after the rotation further down, or it would be rotated too.
    if (!kPlain && !s_projection_plain && !s_render_rotate) {
        tx += s_render_view.x;
        ty += s_render_view.y;
        tz += s_render_view.z;
    }
    const int64_t t[3] = {tx, ty, tz};
    int64_t S[3];
    // A small enough translation cannot push the sums out of range, so the checks are skipped.
    // Otherwise each partial sum is checked in turn, since an overflow can occur midway and cancel
    // out by the end, and the value mac_check returns carries on into the next step.
    if (translation_cannot_overflow(tx, ty, tz)) {
        for (int i = 0; i < 3; ++i)
            S[i] = t[i] * 0x1000 + s.rt[3 * i] * vx + s.rt[3 * i + 1] * vy + s.rt[3 * i + 2] * vz;
    } else {
        for (int i = 0; i < 3; ++i) {
            int64_t acc = t[i] * 0x1000;
            acc = mac_check(s, i + 1, acc + s.rt[3 * i] * vx);
            acc = mac_check(s, i + 1, acc + s.rt[3 * i + 1] * vy);
            acc = mac_check(s, i + 1, acc + s.rt[3 * i + 2] * vz);
            S[i] = acc;
        }
    }
    if (!kPlain && !s_projection_plain && s_render_rotate) {
        // The pose matrix has 12 fractional bits, so 4096 on the diagonal leaves S unchanged.
        // Results gather in R because each row reads all three old components; writing S directly
        // would feed rotated values into later rows.
        const int32_t* m = s_render_pose.m;
        const int64_t view[3] = {s_render_view.x, s_render_view.y, s_render_view.z};
        int64_t R[3];
        for (int i = 0; i < 3; ++i) {
            R[i] = ((m[3 * i] * S[0] + m[3 * i + 1] * S[1] + m[3 * i + 2] * S[2]) >> 12) + view[i] * 0x1000;
        }
        for (int i = 0; i < 3; ++i) S[i] = mac_check(s, i + 1, R[i]);
    }

    s.mac1 = static_cast<int32_t>(S[0] >> shift);
    s.mac2 = static_cast<int32_t>(S[1] >> shift);
    s.mac3 = static_cast<int32_t>(S[2] >> shift);
    s.ir1 = ir_saturate(s, 1, s.mac1, lm);
    s.ir2 = ir_saturate(s, 2, s.mac2, lm);
    // IR3 takes MAC3 saturated, but its flag follows the depth (S3 >> 12) whatever sf says.
    const int64_t depth = S[2] >> 12;
    {
        // With a shift of 0 and S3 of 0x9000, IR3 is cut to 0x7FFF, yet the depth is only 9 and no
        // flag is raised.
        const int32_t lo = lm ? 0 : -0x8000;
        const int32_t m3 = s.mac3;
        s.ir3 = static_cast<int16_t>(m3 < lo ? lo : (m3 > 0x7FFF ? 0x7FFF : m3));
        if (depth < -0x8000 || depth > 0x7FFF) s.flag |= kFlagIr3;
    }

    // Oldest entry first; the reverse order would copy the newest depth through the whole FIFO.
    s.sz0 = s.sz1;
    s.sz1 = s.sz2;
    s.sz2 = s.sz3;
    if (depth < 0) { s.sz3 = 0; s.flag |= kFlagSz3Otz; }
    else if (depth > 0xFFFF) { s.sz3 = 0xFFFF; s.flag |= kFlagSz3Otz; }
    else s.sz3 = static_cast<uint16_t>(depth);

    const uint32_t h_eff = kPlain ? s.h : gte_h_scaled(s);
    uint32_t q;
    // Same limit as gte_divide. A depth of 0 fails the test and takes the saturated quotient.
    if (h_eff < static_cast<uint32_t>(s.sz3) * 2) {
        q = divide_unr(h_eff, s.sz3);
    } else {
        q = 0x1FFFF;
        s.flag |= kFlagDivide;
    }

    ProjectionRatio ratio;
    int64_t n = static_cast<int64_t>(s.ir1) * q;
    if (!kPlain && !s_projection_plain) {
        const bool any_factor = s_ws_xnum != s_ws_xden || (s_ws_dome_on && s_ws_dome_num != s_ws_dome_den) ||
                                s_dome_site_matches;
        if (any_factor) n = gte_scale_horizontal(n, s.sz3, gpu_ws_present_native_43() != 0, ratio);
        if (s_dome_probe_on && !s_replay_sandbox && s.sz3 >= static_cast<uint32_t>(s_dome_probe_thr))
            dome_probe_note(s.sz3);
    }

    // The override divides by SZ3 itself, so a vertex at depth 0 falls back to the normal path.
    const bool pose_override = !kPlain && !s_projection_plain && s_render_pose.size != 0 &&
                               s_render_pose.projection_override != 0 && s.sz3 != 0;
    int64_t x, y;
    if (pose_override) {
        // Pose scales are 16.16: IR1 of 100, a scale of 320.0 and depth 200 give 160.0. With a
        // divisor of 320 and an effective H of 160 that halves to 80.0, before the offsets are
        // added. The widescreen and dome product n is not used here.
        x = static_cast<int64_t>(s.ir1) * s_render_pose.x_scale / s.sz3;
        y = static_cast<int64_t>(s.ir2) * s_render_pose.y_scale / s.sz3;
        if (s_render_pose.divisor != 0) {
            x = x * h_eff / static_cast<int64_t>(s_render_pose.divisor);
            y = y * h_eff / static_cast<int64_t>(s_render_pose.divisor);
        }
        x += static_cast<int64_t>(s.ofx) + s_render_pose.x_offset;
        y += static_cast<int64_t>(s.ofy) + s_render_pose.y_offset;
    } else {
        // With IR1 of 100, H of 200 and depth 400, q is about 0x8000 and n about 50.0; an OFX of
        // 160.0 puts the point near x 210.
        x = n + s.ofx;
        y = static_cast<int64_t>(q) * s.ir2 + s.ofy;
    }
    // Overflow is tested on the full 16.16 sums, before the shift and the screen clamp hide it.
    // MAC0 keeps y unless the depth cue of the last vertex overwrites it.
    mac0_check(s, x);
    mac0_check(s, y);
    s.mac0 = static_cast<int32_t>(y);
    int64_t sx = x >> 16, sy = y >> 16;
    if (sx < -0x400) { sx = -0x400; s.flag |= kFlagSx2; }
    else if (sx > 0x3FF) { sx = 0x3FF; s.flag |= kFlagSx2; }
    if (sy < -0x400) { sy = -0x400; s.flag |= kFlagSy2; }
    else if (sy > 0x3FF) { sy = 0x3FF; s.flag |= kFlagSy2; }
    s.sxy0 = s.sxy1;
    s.sxy1 = s.sxy2;
    s.sxy2 = sxy_pack(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
    s.sxyp = s.sxy2;

    // Both branches push exactly one precise entry per vertex, keeping the precise entries in step
    // with the screen FIFO.
    if (!kPlain && g_pgxp_active && !s_replay_sandbox) {
        int32_t px = clamp_precise(x), py = clamp_precise(y);
        if (pose_override) {
            pgxp_gte_push_sxy(px, py, s.sz3, s.sxy2);
        } else {
            // The recomputed point replaces the console result only if the projection succeeds and
            // the result is accepted against the stored word; otherwise the unclamped x and y are
            // used.
            if (pgxp_preserve_projection()) {
                int32_t rx = 0, ry = 0;
                if (pgxp_project_precise(S[0], S[1], S[2], shift, s.ir1, s.ir2, s.sz3, h_eff, s.ofx, s.ofy,
                                         static_cast<int32_t>(ratio.num), static_cast<int32_t>(ratio.den), &rx,
                                         &ry) &&
                    pgxp_ppp_accept(rx, ry, s.sxy2)) {
                    px = rx;
                    py = ry;
                }
            }
            pgxp_gte_push_sxy(px, py, s.sz3, s.sxy2);
            // MAC1 and MAC2 share the scale of z only with a shift of 12. The record is
            // homogeneous: with z 400, OFX 160.0, MAC1 100, H 200 and ratio 1, x is 84000, and
            // dividing by z gives 210. The last term is half of H, the depth at which the division
            // starts to overflow.
            if (shift == 12 && !lm && pgxp_projection_tracking()) {
                const double z = static_cast<double>(S[2] >> 12);
                const double r = static_cast<double>(ratio.num) / static_cast<double>(ratio.den);
                const float record[4] = {
                    static_cast<float>(z * s.ofx / 65536.0 + static_cast<double>(s.mac1) * h_eff * r),
                    static_cast<float>(z * s.ofy / 65536.0 + static_cast<double>(h_eff) * s.mac2),
                    static_cast<float>(z), static_cast<float>(h_eff * 0.5)};
                pgxp_gte_set_projection(record);
            }
        }
    }

    if (!kPlain && s_geom_enabled && s_geom_cache && s_speculative_depth == 0 && !s_replay_sandbox &&
        pgxp_position_fallback()) {
        // Leaves out the clamp limits -1024 and 1023, where many distinct points share one integer
        // position.
        if (sx >= -1023 && sx <= 1022 && sy >= -1023 && sy <= 1022)
            geom_cache_record(static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<int32_t>(x),
                              static_cast<int32_t>(y));
    }

    // Only the last vertex is cued; doing it for earlier ones could raise extra flags. With q
    // 0x8000, DQA -256 and DQB 0x1000000, the sum is 0x800000 and IR0 is 0x800, halfway to its
    // 0x1000 limit.
    if (last) {
        const int64_t dc = static_cast<int64_t>(q) * s.dqa + s.dqb;
        mac0_check(s, dc);
        s.mac0 = static_cast<int32_t>(dc);
        const int64_t ir0 = dc >> 12;
        if (ir0 < 0) { s.ir0 = 0; s.flag |= kFlagIr0; }
        else if (ir0 > 0x1000) { s.ir0 = 0x1000; s.flag |= kFlagIr0; }
        else s.ir0 = static_cast<int16_t>(ir0);
    }
}

// One vertex on the common path: the same arithmetic as rtps_vertex with the enhancement steps
// left out. FLAG bits gather in `flag` (the rare overflow-checked sums set them in s.flag); the
// results come back for the caller to place, so RTPT moves its FIFOs once.
struct Projected {
    // q travels along because the depth cue of the last vertex needs its quotient.
    uint32_t sxy, sz3, q;
    int32_t mac1, mac2, mac3, ir1, ir2, ir3;
};

// Leaves FIFOs and result registers alone, so several vertices can be computed before any is
// stored. The caller passes tr_small because the translation is the same for all vertices of a
// command.
inline __attribute__((always_inline)) Projected project_vertex(GTEState& s, const int16_t* v, int shift, bool lm,
                                                               bool tr_small, uint32_t& flag) {
    const int64_t vx = v[0], vy = v[1], vz = v[2];
    const int16_t* rt = s.rt;
    int64_t s1, s2, s3;
    if (tr_small) {
        s1 = static_cast<int64_t>(s.trx) * 0x1000 + rt[0] * vx + rt[1] * vy + rt[2] * vz;
        s2 = static_cast<int64_t>(s.try_) * 0x1000 + rt[3] * vx + rt[4] * vy + rt[5] * vz;
        s3 = static_cast<int64_t>(s.trz) * 0x1000 + rt[6] * vx + rt[7] * vy + rt[8] * vz;
    } else {
        const int64_t t[3] = {s.trx, s.try_, s.trz};
        int64_t S[3];
        for (int i = 0; i < 3; ++i) {
            int64_t acc = t[i] * 0x1000;
            acc = mac_check(s, i + 1, acc + rt[3 * i] * vx);
            acc = mac_check(s, i + 1, acc + rt[3 * i + 1] * vy);
            acc = mac_check(s, i + 1, acc + rt[3 * i + 2] * vz);
            S[i] = acc;
        }
        s1 = S[0];
        s2 = S[1];
        s3 = S[2];
    }

    Projected p;
    p.mac1 = static_cast<int32_t>(s1 >> shift);
    p.mac2 = static_cast<int32_t>(s2 >> shift);
    p.mac3 = static_cast<int32_t>(s3 >> shift);
    // With lm set, negative values saturate to 0 instead of -0x8000, which also raises the flags
    // of IR1 and IR2.
    const int32_t lo = lm ? 0 : -0x8000;
    int32_t ir1 = p.mac1, ir2 = p.mac2, ir3 = p.mac3;
    if (ir1 < lo) { ir1 = lo; flag |= kFlagIr1; } else if (ir1 > 0x7FFF) { ir1 = 0x7FFF; flag |= kFlagIr1; }
    if (ir2 < lo) { ir2 = lo; flag |= kFlagIr2; } else if (ir2 > 0x7FFF) { ir2 = 0x7FFF; flag |= kFlagIr2; }
    ir3 = ir3 < lo ? lo : (ir3 > 0x7FFF ? 0x7FFF : ir3);
    const int64_t depth = s3 >> 12;
    if (depth < -0x8000 || depth > 0x7FFF) flag |= kFlagIr3;   // IR3's flag follows the depth
    p.ir1 = ir1;
    p.ir2 = ir2;
    p.ir3 = ir3;

    uint32_t sz3;
    if (depth < 0) { sz3 = 0; flag |= kFlagSz3Otz; }
    else if (depth > 0xFFFF) { sz3 = 0xFFFF; flag |= kFlagSz3Otz; }
    else sz3 = static_cast<uint32_t>(depth);
    p.sz3 = sz3;

    const uint32_t h = s.h;
    uint32_t q;
    if (h < sz3 * 2) {
        q = divide_unr(h, sz3);
    } else {
        q = 0x1FFFF;
        flag |= kFlagDivide;
    }
    p.q = q;

    // No view offset, ratio or pose enters here, so results match rtps_vertex only while those
    // settings are neutral.
    const int64_t x = static_cast<int64_t>(ir1) * q + s.ofx;
    const int64_t y = static_cast<int64_t>(ir2) * q + s.ofy;
    if (x > 0x7FFFFFFFll) flag |= kFlagMac0Pos; else if (x < -0x80000000ll) flag |= kFlagMac0Neg;
    if (y > 0x7FFFFFFFll) flag |= kFlagMac0Pos; else if (y < -0x80000000ll) flag |= kFlagMac0Neg;
    int64_t sx = x >> 16, sy = y >> 16;
    if (sx < -0x400) { sx = -0x400; flag |= kFlagSx2; } else if (sx > 0x3FF) { sx = 0x3FF; flag |= kFlagSx2; }
    if (sy < -0x400) { sy = -0x400; flag |= kFlagSy2; } else if (sy > 0x3FF) { sy = 0x3FF; flag |= kFlagSy2; }
    p.sxy = sxy_pack(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
    return p;
}

// MAC1..MAC3, IR1..IR3 of the last vertex, then its depth cue into MAC0 and IR0.
inline __attribute__((always_inline)) void finish_projection(GTEState& s, const Projected& p, uint32_t& flag) {
    s.mac1 = p.mac1;
    s.mac2 = p.mac2;
    s.mac3 = p.mac3;
    s.ir1 = p.ir1;
    s.ir2 = p.ir2;
    s.ir3 = p.ir3;
    const int64_t dc = static_cast<int64_t>(p.q) * s.dqa + s.dqb;
    if (dc > 0x7FFFFFFFll) flag |= kFlagMac0Pos; else if (dc < -0x80000000ll) flag |= kFlagMac0Neg;
    s.mac0 = static_cast<int32_t>(dc);
    const int64_t ir0 = dc >> 12;
    if (ir0 < 0) { s.ir0 = 0; flag |= kFlagIr0; }
    else if (ir0 > 0x1000) { s.ir0 = 0x1000; flag |= kFlagIr0; }
    else s.ir0 = static_cast<int32_t>(ir0);
}

void project_common(GTEState& s, int n, uint32_t cw) {
    const int shift = gte_shift(cw);
    const bool lm = gte_lm(cw);
    const bool tr_small = translation_cannot_overflow(s.trx, s.try_, s.trz);
    uint32_t flag = 0;
    if (n == 1) {
        const Projected a = project_vertex(s, &s.vx0, shift, lm, tr_small, flag);
        s.sz0 = s.sz1;
        s.sz1 = s.sz2;
        s.sz2 = s.sz3;
        s.sz3 = a.sz3;
        s.sxy0 = s.sxy1;
        s.sxy1 = s.sxy2;
        s.sxy2 = s.sxyp = a.sxy;
        finish_projection(s, a, flag);
    } else {
        const Projected a = project_vertex(s, &s.vx0, shift, lm, tr_small, flag);
        const Projected b = project_vertex(s, &s.vx1, shift, lm, tr_small, flag);
        const Projected c = project_vertex(s, &s.vx2, shift, lm, tr_small, flag);
        // Net effect of three pushes: the old SZ3 is the one depth that survives, moving to SZ0,
        // while the three-entry screen FIFO is replaced completely.
        s.sz0 = s.sz3;
        s.sz1 = a.sz3;
        s.sz2 = b.sz3;
        s.sz3 = c.sz3;
        s.sxy0 = a.sxy;
        s.sxy1 = b.sxy;
        s.sxy2 = s.sxyp = c.sxy;
        finish_projection(s, c, flag);
    }
    // Merged with OR because the overflow-checked sums may already have set bits in s.flag.
    s.flag |= flag;
}

// The projection command on n vertices (1 for RTPS: V0; 3 for RTPT: V0, V1, V2).
void project(GTEState& s, int n, uint32_t cw) {
    // Cleared once per command, so the flags of all vertices accumulate until finish_flag.
    s.flag = 0;
    if (projection_is_plain()) {
        project_common(s, n, cw);
    } else if (n == 1) {
        rtps_vertex(s, &s.vx0, true, cw);
    } else {
        rtps_vertex(s, &s.vx0, false, cw);
        rtps_vertex(s, &s.vx1, false, cw);
        rtps_vertex(s, &s.vx2, true, cw);
    }
    finish_flag(s);
}

}  // namespace

// Takes the common path without asking projection_is_plain, so active enhancements have no effect
// on this call.
void gte_project_common(GTEState& s, int n, uint32_t cw) {
    s.flag = 0;
    project_common(s, n, cw);
    finish_flag(s);
}

// Neither clears FLAG nor calls finish_flag; a caller running a whole command has to do both
// around its vertices and pass last for the final one.
void gte_rtps_internal(GTEState& s, const int16_t* v, bool last, uint32_t cw) { rtps_vertex(s, v, last, cw); }

void gte_rtps(GTEState& s, uint32_t cw) { project(s, 1, cw); }

void gte_rtpt(GTEState& s, uint32_t cw) { project(s, 3, cw); }

}  // namespace Quenvar::GTE
