// The value hooks: each widens one kind of guest cull test by the current margin M (or the
// activation margin A), and gives the guest's own result while M is 0.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gpu/widescreen/ws_debug_record.h"
#include "gpu/widescreen/sites/sites.h"
#include "gpu/widescreen/ws_state.h"

namespace {

// Computes the widened outcome of a guest cull: a 0/1 result for compares and branches, or a new
// bound, loaded value or angle. The interpreter's site rewrite calls many of these with register
// contents and puts the answer in place of the guest's. They depend on the margin and the
// configured aspect, and only psx_ws_angle_widen keeps state, the counters that fill_angle_debug
// reports. Sums are mostly done in 64 bits so a margin cannot wrap a bound.
constexpr int32_t kNominalWidth = 320;
constexpr int32_t kHalfNominal = 160;
constexpr int32_t kQuarterTurn = 1024;  // Q12 angles: 4096 is a full turn

uint64_t ws_angle_calls = 0, ws_angle_43_identity = 0;
uint32_t ws_angle_max_vanilla = 0, ws_angle_max_widened = 0;

// Integer ratio v * num / den, rounded half away from zero.
int32_t mul_div_round(int64_t v, int64_t num, int64_t den) {
    // The sign is put back after rounding the magnitude, so both signs round alike: -5 * 3 / 2 is
    // -7.5 and gives -8. den must be positive.
    const int64_t p = v * num;
    const int64_t q = (std::llabs(p) * 2 + den) / (den * 2);
    return int32_t(p < 0 ? -q : q);
}

int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

namespace ws {

void fill_angle_debug(GpuWsDebug* out) {
    out->terrain_angle.calls = ws_angle_calls;
    out->terrain_angle.identity_43 = ws_angle_43_identity;
    out->terrain_angle.max_vanilla = ws_angle_max_vanilla;
    out->terrain_angle.max_widened = ws_angle_max_widened;
}

void reset_angle_stats() { ws_angle_calls = ws_angle_43_identity = 0, ws_angle_max_vanilla = ws_angle_max_widened = 0; }

}  // namespace ws

extern "C" {

int psx_ws_cull_slti(int32_t v, int32_t imm) { return int64_t(v) < int64_t(imm) + psx_ws_x_margin(); }

int psx_ws_cull_slti_lower(int32_t v, int32_t imm) { return int64_t(v) < int64_t(int16_t(imm)) - psx_ws_x_margin(); }

int psx_ws_cull_sltiu(int32_t v, uint32_t bound) {
    const int32_t m = psx_ws_x_margin();
    if (m == 0) return uint32_t(v) < bound;
    // One unsigned compare tests both edges, so the value moves by M and the bound grows by 2M.
    // With bound 320 and M 53, -50 becomes 3 < 426 and passes, while -60 becomes -7, a huge
    // unsigned number, and fails.
    return uint32_t(int32_t(int16_t(v)) + m) < uint32_t(bound + 2u * uint32_t(m));
}

int psx_ws_cull_vxrange(int32_t v, uint32_t word) {
    const int32_t m = psx_ws_x_margin();
    const int32_t imm = int16_t(word & 0xFFFFu);
    if (m == 0) return uint32_t(v) < uint32_t(imm);
    // The sum wraps at 16 bits, so a zero-extended negative works too: 0xFFCE (-50) plus 53 gives
    // 3.
    return ((uint32_t(v) + uint32_t(m)) & 0xFFFFu) < uint32_t(imm + 2 * m);
}

int psx_ws_cull_bltz(int32_t v) { return int64_t(v) < -int64_t(psx_ws_x_margin()); }

int psx_ws_cull_bgez(int32_t v) { return int64_t(v) >= -int64_t(std::max(psx_ws_x_margin(), 0)); }

int32_t psx_ws_screen_x_bound(int32_t v) {
    const int32_t m = psx_ws_x_margin();
    if (m == 0 || v == 0) return v;
    return clamp32(v < 0 ? int64_t(v) - m : int64_t(v) + m);
}

int32_t psx_ws_player_x_bound(int32_t v) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return v;
    // Scales by (320 + 2M) / 320, which suits any fixed-point format: with M 40, 160 becomes 200.
    return clamp32((int64_t(kNominalWidth) + 2 * int64_t(m)) * v / kNominalWidth);
}

int32_t psx_ws_xclip_bound(int32_t v) { return psx_ws_x_margin() > 0 ? INT32_MAX : v; }

int32_t psx_ws_clip_edge_x(int32_t v, int32_t width) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return v;
    // Only exact edges move: with width 320 and M 53, 0 gives -53, 320 gives 373 and 200 stays.
    if (v == 0) return -m;
    if (v == width) return clamp32(int64_t(width) + m);
    return v;
}

int32_t psx_ws_depth_bound(int32_t v) {
    if (psx_ws_x_margin() <= 0 || ws_cfg_den <= 0) return v;
    // Scales by the aspect over 4:3, not by M: at 16:9 a depth of 300 becomes 400. psx_ws_plane_nx
    // uses the inverse, so 4096 becomes 3072.
    return mul_div_round(v, 3 * int64_t(ws_cfg_num), 4 * int64_t(ws_cfg_den));
}

int32_t psx_ws_plane_nx(int32_t v) {
    if (psx_ws_x_margin() <= 0) return v;
    const int64_t divisor = 3 * int64_t(ws_cfg_num);
    if (divisor <= 0) return v;
    return mul_div_round(v, 4 * int64_t(ws_cfg_den), divisor);
}

int psx_ws_cull_keep_result(int v, int forced) { return psx_ws_x_margin() > 0 ? (forced != 0) : v; }

int psx_ws_masked_reject(uint32_t flags, uint32_t mask) {
    // With a margin only the masked bits still reject; without one any set flag does.
    return psx_ws_x_margin() > 0 ? (flags & mask) != 0 : flags != 0;
}

int32_t psx_ws_cull_scale(int32_t v, int32_t half) {
    const int32_t m = psx_ws_x_margin();
    if (half <= 0 || m <= 0) return v;
    return clamp32(int64_t(v) * (int64_t(half) + m) / half);
}

int32_t psx_ws_widen_angle_q12(int32_t a, int32_t m) {
    if (m <= 0) return a;
    if (a == 0) return 0;
    if (a >= kQuarterTurn) return kQuarterTurn - 1;
    const double turn = 2.0 * M_PI;
    // Widens the tangent, not the angle, as screen width grows with the tangent: 512 (45 degrees)
    // with M 160 doubles it to 2 and gives 722.
    const double widened = std::atan(std::tan(a * turn / 4096.0) * (m + kHalfNominal) / kHalfNominal) * 4096.0 / turn;
    return std::clamp(int32_t(std::lround(widened)), 1, kQuarterTurn - 1);
}

int32_t psx_ws_angle_widen(int32_t a) {
    ++ws_angle_calls;
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) {
        ++ws_angle_43_identity;
        return a;
    }
    const int32_t w = psx_ws_widen_angle_q12(a, m);
    ws_angle_max_vanilla = std::max(ws_angle_max_vanilla, uint32_t(std::max(a, 0)));
    ws_angle_max_widened = std::max(ws_angle_max_widened, uint32_t(std::max(w, 0)));
    return w;
}

uint32_t psx_ws_cull_lui_hi(int32_t imm) {
    const int32_t m = psx_ws_x_margin();
    int32_t v = int16_t(imm);
    // The immediate is the upper half of the register, so M is added there, away from zero: 320
    // with M 53 loads 373 << 16.
    if (m > 0 && v > 0) v += m;
    else if (m > 0 && v < 0) v -= m;
    return (uint32_t(v) & 0xFFFFu) << 16;
}

// The value carries 16 fraction bits, so M is scaled by 65536 to match.
int psx_ws_cull_bltz_hi(int32_t v) { return int64_t(v) < -int64_t(std::max(psx_ws_x_margin(), 0)) * 65536; }

}  // extern "C"
