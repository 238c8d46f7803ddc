// GTE command bodies other than the perspective transformation and NCLIP: averaging, matrix-vector
// products, lighting, colour and depth cueing, interpolation and the small vector operations.
#include "gte/gte_arith.h"
#include "gte/gte_controls_state.h"
#include "gte/gte_hooks.h"
#include "gte/gte_state.h"

namespace Quenvar::GTE {
namespace {

// Runs GTE commands on a GTEState working copy, with gte_run_command picking the body from the
// opcode. A body clears FLAG, runs its arithmetic and calls finish once, so bits raised by any
// stage add up. The colour commands are chains of shared stages that hand values on through
// IR1..IR3, which makes the order of the stages part of the result. Those stages neither clear nor
// finish FLAG, so the triple forms can repeat them. MVMVA also reports its operands and results to
// precise geometry.
inline uint32_t red(uint32_t rgb) { return rgb & 0xFF; }
inline uint32_t green(uint32_t rgb) { return (rgb >> 8) & 0xFF; }
inline uint32_t blue(uint32_t rgb) { return (rgb >> 16) & 0xFF; }

// MAC/IR = T x 0x1000 + M x V, flags after each addition.
void matrix_vector(GTEState& s, const int32_t* m, int32_t vx, int32_t vy, int32_t vz, int64_t tx, int64_t ty,
                   int64_t tz, int shift, bool lm) {
    const int64_t t[3] = {tx, ty, tz};
    // Every matrix entry (the fourth MVMVA matrix included) and vector element fits 16 bits.
    if (translation_cannot_overflow(tx, ty, tz)) {
        // Each product is at most 2^30 in magnitude, so the three add at most 3 x 2^30 to the
        // scaled translation. Once the translation has passed the test, the partial sums need no
        // checks and only the total goes to store_mac_ir.
        for (int i = 0; i < 3; ++i) {
            const int64_t acc = t[i] * 0x1000 + static_cast<int64_t>(m[3 * i]) * vx +
                                static_cast<int64_t>(m[3 * i + 1]) * vy + static_cast<int64_t>(m[3 * i + 2]) * vz;
            store_mac_ir(s, i + 1, acc, shift, lm);
        }
        return;
    }
    // The order of additions matters here: a partial sum can raise a flag even when a later
    // product of opposite sign brings the total back in range. Each step continues from the value
    // mac_check returned, not from the plain 64-bit sum.
    for (int i = 0; i < 3; ++i) {
        int64_t acc = t[i] * 0x1000;
        acc = mac_check(s, i + 1, acc + static_cast<int64_t>(m[3 * i]) * vx);
        acc = mac_check(s, i + 1, acc + static_cast<int64_t>(m[3 * i + 1]) * vy);
        acc = mac_check(s, i + 1, acc + static_cast<int64_t>(m[3 * i + 2]) * vz);
        store_mac_ir(s, i + 1, acc, shift, lm);
    }
}

// RGBC x IR, raised to the 1.19.12 scale of a MAC: where the colour stages start.
inline void colour_product(const GTEState& s, int64_t (&m)[3]) {
    // Red 0x80 with IR1 = 0x1000 gives 0x80000, then 0x800000 after the shift; a final shift of 12
    // leaves 0x800, the colour byte times 16.
    m[0] = (static_cast<int64_t>(red(s.rgbc)) * s.ir1) << 4;
    m[1] = (static_cast<int64_t>(green(s.rgbc)) * s.ir2) << 4;
    m[2] = (static_cast<int64_t>(blue(s.rgbc)) * s.ir3) << 4;
}

// Sign-extends a stored 16-bit matrix so that it and the one MVMVA assembles go through the same
// matrix_vector.
inline void widen(const int16_t* m, int32_t* out) {
    for (int i = 0; i < 9; ++i) out[i] = m[i];
}

void finish(GTEState& s) { finish_flag(s); }

}  // namespace

int64_t gte_store_mac_ir(GTEState& s, int index, int64_t value, int shift, bool lm) {
    return store_mac_ir(s, index, value, shift, lm);
}

// The vector v points at must have x, y and z in consecutive halfwords. The result replaces
// IR1..IR3, which is where light_color looks for it.
void light_transform(GTEState& s, const int16_t* v, uint32_t cw) {
    int32_t m[9];
    widen(s.llm, m);
    matrix_vector(s, m, v[0], v[1], v[2], 0, 0, 0, gte_shift(cw), gte_lm(cw));
}

// IR1..IR3 are both input and output. They are passed by value, so storing the first row does not
// disturb the vector used by the other two.
void light_color(GTEState& s, uint32_t cw) {
    int32_t m[9];
    widen(s.lcm, m);
    matrix_vector(s, m, s.ir1, s.ir2, s.ir3, s.rbk, s.gbk, s.bbk, gte_shift(cw), gte_lm(cw));
}

void color_output(GTEState& s, uint32_t cw) {
    const int shift = gte_shift(cw);
    const bool lm = gte_lm(cw);
    int64_t m[3];
    colour_product(s, m);
    for (int i = 0; i < 3; ++i) store_mac_ir(s, i + 1, m[i], shift, lm);
    push_colour(s);
}

// Computes m + (FC - m) x IR0, where IR0 = 0 keeps m and 0x1000 reaches FC. With m = 0x800000, FC
// = 0xFF0, a shift of 12 and IR0 = 0x800, the difference 0x7F0000 is stored as 0x7F0, and 0x800000
// + 0x7F0 x 0x800 = 0xBF8000 ends as 0xBF8, halfway between 0x800 and 0xFF0.
void depth_cue_from_mac(GTEState& s, int64_t m1, int64_t m2, int64_t m3, uint32_t cw) {
    const int shift = gte_shift(cw);
    const bool lm = gte_lm(cw);
    const int64_t m[3] = {m1, m2, m3};
    const int64_t fc[3] = {s.rfc, s.gfc, s.bfc};
    // The difference is negative when the far colour is darker than m, so lm is forced off here;
    // the command's own lm applies only to the final result.
    for (int i = 0; i < 3; ++i) store_mac_ir(s, i + 1, fc[i] * 0x1000 - m[i], shift, false);
    const int64_t ir0 = s.ir0;
    // Must be read after the first loop: these are the saturated differences, not the IR values
    // the command started with.
    const int64_t ir[3] = {s.ir1, s.ir2, s.ir3};
    for (int i = 0; i < 3; ++i) store_mac_ir(s, i + 1, m[i] + ir[i] * ir0, shift, lm);
}

void gte_ncs_internal(GTEState& s, const int16_t* v, uint32_t cw) {
    light_transform(s, v, cw);
    light_color(s, cw);
    push_colour(s);
}

// As NCS, but the lit colour is multiplied by RGBC before the push, which color_output does
// itself; a second push here would shift the FIFO twice.
void gte_nccs_internal(GTEState& s, const int16_t* v, uint32_t cw) {
    light_transform(s, v, cw);
    light_color(s, cw);
    color_output(s, cw);
}

namespace {
// IR1..IR3 hold the light colour on entry and are consumed by colour_product before
// depth_cue_from_mac overwrites them.
void depth_cue_colour_product(GTEState& s, uint32_t cw) {
    int64_t m[3];
    colour_product(s, m);
    depth_cue_from_mac(s, m[0], m[1], m[2], cw);
    push_colour(s);
}

// Depth cue of a stored colour word (RGBC or RGB0) toward the far colour, pushed to the FIFO.
void depth_cue_colour_word(GTEState& s, uint32_t c, uint32_t cw) {
    // A channel shifted by 16 has the same scale as colour_product's output: 0x80 becomes
    // 0x800000, which a shift of 12 turns into 0x800.
    depth_cue_from_mac(s, static_cast<int64_t>(red(c)) << 16, static_cast<int64_t>(green(c)) << 16,
                       static_cast<int64_t>(blue(c)) << 16, cw);
    push_colour(s);
}

// MAC0 = the scaled sum of depths; OTZ = MAC0 / 0x1000, saturated to 16 bits.
void store_average_z(GTEState& s, int64_t p) {
    // The check needs the full 64-bit sum, before the cast drops its high bits. OTZ is also taken
    // from p, so a MAC0 overflow still saturates OTZ instead of wrapping it.
    mac0_check(s, p);
    s.mac0 = static_cast<int32_t>(p);
    const int64_t z = p >> 12;
    // The right shift rounds down, so even p = -1 gives z = -1 and counts as negative.
    if (z < 0) { s.otz = 0; s.flag |= kFlagSz3Otz; }
    else if (z > 0xFFFF) { s.otz = 0xFFFF; s.flag |= kFlagSz3Otz; }
    else s.otz = static_cast<uint16_t>(z);
}

// The lighting commands run one body on V0 (the single form) or on V0, V1 and V2 (the triple form).
template <void (*Body)(GTEState&, const int16_t*, uint32_t), int Count>
void light_vertices(GTEState& s, uint32_t cw) {
    const int16_t* const vectors[3] = {&s.vx0, &s.vx1, &s.vx2};
    // Cleared once, before the loop: the triple form's FLAG gathers the bits of all three
    // vertices, while MAC1..MAC3 and IR1..IR3 end with those of V2.
    s.flag = 0;
    for (int i = 0; i < Count; ++i) Body(s, vectors[i], cw);
    finish(s);
}
}  // namespace

void gte_ncds_internal(GTEState& s, const int16_t* v, uint32_t cw) {
    light_transform(s, v, cw);
    light_color(s, cw);
    depth_cue_colour_product(s, cw);
}

// --- Whole commands -------------------------------------------------------------------------------

void gte_avsz3(GTEState& s, uint32_t) {
    s.flag = 0;
    // The sum is 64-bit because three full depths times the scale exceed 32 bits. With ZSF3 =
    // 0x555 and three depths of 0x300, MAC0 is 0x555 x 0x900 = 0x2FFD00 and OTZ is 0x2FF, one
    // below the true mean because the shift truncates.
    store_average_z(s, static_cast<int64_t>(s.zsf3) * (static_cast<int64_t>(s.sz1) + s.sz2 + s.sz3));
    finish(s);
}

void gte_avsz4(GTEState& s, uint32_t) {
    s.flag = 0;
    store_average_z(s, static_cast<int64_t>(s.zsf4) * (static_cast<int64_t>(s.sz0) + s.sz1 + s.sz2 + s.sz3));
    finish(s);
}

void gte_mvmva(GTEState& s, uint32_t cw) {
    s.flag = 0;
    const int shift = gte_shift(cw);
    const bool lm = gte_lm(cw);
    // For example, 0x00486012 gives mx 0, vsel 0 and cv 3: the rotation matrix times V0 with no
    // translation.
    const uint32_t mx = (cw >> 17) & 3;
    const uint32_t vsel = (cw >> 15) & 3;
    const uint32_t cv = (cw >> 13) & 3;

    int32_t m[9];
    switch (mx) {
    case 0: widen(s.rt, m); break;
    case 1: widen(s.llm, m); break;
    case 2: widen(s.lcm, m); break;
    default: {
        // The fourth selector reads a matrix made of unrelated registers.
        const int32_t r = static_cast<int32_t>(red(s.rgbc)) << 4;
        // r is at most 0xFF0, so these entries keep the 16-bit range matrix_vector relies on.
        m[0] = -r; m[1] = r; m[2] = s.ir0;
        m[3] = m[4] = m[5] = s.rt[2];
        m[6] = m[7] = m[8] = s.rt[4];
        break;
    }
    }
    int32_t v[3];
    switch (vsel) {
    case 0: v[0] = s.vx0; v[1] = s.vy0; v[2] = s.vz0; break;
    case 1: v[0] = s.vx1; v[1] = s.vy1; v[2] = s.vz1; break;
    case 2: v[0] = s.vx2; v[1] = s.vy2; v[2] = s.vz2; break;
    default: v[0] = s.ir1; v[1] = s.ir2; v[2] = s.ir3; break;
    }
    int64_t t[3] = {0, 0, 0};
    switch (cv) {
    case 0: t[0] = s.trx; t[1] = s.try_; t[2] = s.trz; break;
    case 1: t[0] = s.rbk; t[1] = s.gbk; t[2] = s.bbk; break;
    case 2: t[0] = s.rfc; t[1] = s.gfc; t[2] = s.bfc; break;
    default: break;
    }

    if (cv == 2) {
        // Far-colour translation: the first column only raises flags; the result drops it and FC.
        for (int i = 0; i < 3; ++i) {
            const int64_t first = mac_check(s, i + 1, t[i] * 0x1000 + static_cast<int64_t>(m[3 * i]) * v[0]);
            // Called only for the flag it may raise; the returned value is dropped, and lm is off
            // whatever the command word says.
            ir_saturate(s, i + 1, static_cast<int32_t>(first >> shift), false);
            // Starts again from zero, so neither FC nor the first column reaches the stored
            // result.
            int64_t acc = mac_check(s, i + 1, static_cast<int64_t>(m[3 * i + 1]) * v[1]);
            acc = mac_check(s, i + 1, acc + static_cast<int64_t>(m[3 * i + 2]) * v[2]);
            store_mac_ir(s, i + 1, acc, shift, lm);
        }
    } else {
        matrix_vector(s, m, v[0], v[1], v[2], t[0], t[1], t[2], shift, lm);
    }
    finish(s);

    // Comes after finish so that the note carries the completed FLAG. A replay sandbox run leaves
    // no note.
    if (g_pgxp_active && !s_replay_sandbox) {
        PgxpMvmvaOp op{};
        op.matrix_sel = mx;
        op.vector_sel = vsel;
        op.translation_sel = cv;
        op.shift = static_cast<uint32_t>(shift);
        for (int i = 0; i < 9; ++i) op.m[i] = static_cast<int16_t>(m[i]);
        for (int i = 0; i < 3; ++i) op.v[i] = static_cast<int16_t>(v[i]);
        // Scaled like the matrix products. For cv 2 it still carries FC, although the result left
        // it out.
        for (int i = 0; i < 3; ++i) op.t[i] = t[i] * 0x1000;
        op.mac[0] = s.mac1; op.mac[1] = s.mac2; op.mac[2] = s.mac3;
        op.ir[0] = s.ir1; op.ir[1] = s.ir2; op.ir[2] = s.ir3;
        op.flag = s.flag;
        pgxp_gte_mvmva(&op);
    }
}

void gte_ncs(GTEState& s, uint32_t cw) { light_vertices<gte_ncs_internal, 1>(s, cw); }
void gte_nct(GTEState& s, uint32_t cw) { light_vertices<gte_ncs_internal, 3>(s, cw); }
void gte_nccs(GTEState& s, uint32_t cw) { light_vertices<gte_nccs_internal, 1>(s, cw); }
void gte_ncct(GTEState& s, uint32_t cw) { light_vertices<gte_nccs_internal, 3>(s, cw); }
void gte_ncds(GTEState& s, uint32_t cw) { light_vertices<gte_ncds_internal, 1>(s, cw); }
void gte_ncdt(GTEState& s, uint32_t cw) { light_vertices<gte_ncds_internal, 3>(s, cw); }

// The NCCS chain without light_transform: IR1..IR3 must already hold the light vector.
void gte_cc(GTEState& s, uint32_t cw) {
    s.flag = 0;
    light_color(s, cw);
    color_output(s, cw);
    finish(s);
}

void gte_cdp(GTEState& s, uint32_t cw) {
    s.flag = 0;
    light_color(s, cw);
    depth_cue_colour_product(s, cw);
    finish(s);
}

// Skips both lighting stages, taking IR1..IR3 as the finished light colour.
void gte_dcpl(GTEState& s, uint32_t cw) {
    s.flag = 0;
    depth_cue_colour_product(s, cw);
    finish(s);
}

void gte_dpcs(GTEState& s, uint32_t cw) {
    s.flag = 0;
    depth_cue_colour_word(s, s.rgbc, cw);
    finish(s);
}

void gte_dpct(GTEState& s, uint32_t cw) {
    s.flag = 0;
    // Each push moves the next colour into RGB0.
    for (int i = 0; i < 3; ++i) depth_cue_colour_word(s, s.rgb0, cw);
    finish(s);
}

void gte_intpl(GTEState& s, uint32_t cw) {
    s.flag = 0;
    // Raises IR to MAC scale, so with IR0 = 0 and a shift of 12 an IR1 of 0x400 comes back as
    // 0x400.
    depth_cue_from_mac(s, static_cast<int64_t>(s.ir1) << 12, static_cast<int64_t>(s.ir2) << 12,
                       static_cast<int64_t>(s.ir3) << 12, cw);
    push_colour(s);
    finish(s);
}

void gte_sqr(GTEState& s, uint32_t cw) {
    s.flag = 0;
    const int shift = gte_shift(cw);
    const bool lm = gte_lm(cw);
    const int64_t ir[3] = {s.ir1, s.ir2, s.ir3};
    for (int i = 0; i < 3; ++i) store_mac_ir(s, i + 1, ir[i] * ir[i], shift, lm);
    finish(s);
}

void gte_op(GTEState& s, uint32_t cw) {
    s.flag = 0;
    const int shift = gte_shift(cw);
    const bool lm = gte_lm(cw);
    // The cross product of the rotation matrix's diagonal with IR. The sources are copied first
    // because storing row 1 replaces IR1, which rows 2 and 3 still need.
    const int64_t d1 = s.rt[0], d2 = s.rt[4], d3 = s.rt[8];
    const int64_t ir1 = s.ir1, ir2 = s.ir2, ir3 = s.ir3;
    store_mac_ir(s, 1, ir3 * d2 - ir2 * d3, shift, lm);
    store_mac_ir(s, 2, ir1 * d3 - ir3 * d1, shift, lm);
    store_mac_ir(s, 3, ir2 * d1 - ir1 * d2, shift, lm);
    finish(s);
}

void gte_gpf(GTEState& s, uint32_t cw) {
    s.flag = 0;
    const int shift = gte_shift(cw);
    const bool lm = gte_lm(cw);
    const int64_t ir0 = s.ir0;
    const int64_t ir[3] = {s.ir1, s.ir2, s.ir3};
    for (int i = 0; i < 3; ++i) store_mac_ir(s, i + 1, ir[i] * ir0, shift, lm);
    push_colour(s);
    finish(s);
}

void gte_gpl(GTEState& s, uint32_t cw) {
    s.flag = 0;
    const int shift = gte_shift(cw);
    const bool lm = gte_lm(cw);
    const int64_t ir0 = s.ir0;
    const int64_t ir[3] = {s.ir1, s.ir2, s.ir3};
    for (int i = 0; i < 3; ++i) {
        // Plain 64-bit sum: this command raises no MAC overflow flags.
        const int64_t sum = (static_cast<int64_t>(mac_ref(s, i + 1)) << shift) + ir[i] * ir0;
        const int32_t mac = static_cast<int32_t>(sum >> shift);
        mac_ref(s, i + 1) = mac;
        // IR is saturated from the 32-bit MAC just stored, and this step can still raise flags.
        ir_ref(s, i + 1) = ir_saturate(s, i + 1, mac, lm);
    }
    push_colour(s);
    finish(s);
}

// Returns false for an unlisted opcode and leaves s untouched; the dispatcher treats that as
// fatal. Opcodes that is_colour_command lists may run on a partly filled copy, without the screen
// and depth FIFOs, so their bodies must not read those.
bool gte_run_command(GTEState& s, uint32_t cw) {
    switch (gte_opcode(cw)) {
    case 0x01: gte_rtps(s, cw); return true;
    case 0x06: gte_nclip(s, cw); return true;
    case 0x0C: gte_op(s, cw); return true;
    case 0x10: gte_dpcs(s, cw); return true;
    case 0x11: gte_intpl(s, cw); return true;
    case 0x12: gte_mvmva(s, cw); return true;
    case 0x13: gte_ncds(s, cw); return true;
    case 0x14: gte_cdp(s, cw); return true;
    case 0x16: gte_ncdt(s, cw); return true;
    case 0x1B: gte_nccs(s, cw); return true;
    case 0x1C: gte_cc(s, cw); return true;
    case 0x1E: gte_ncs(s, cw); return true;
    case 0x20: gte_nct(s, cw); return true;
    case 0x28: gte_sqr(s, cw); return true;
    case 0x29: gte_dcpl(s, cw); return true;
    case 0x2A: gte_dpct(s, cw); return true;
    case 0x2D: gte_avsz3(s, cw); return true;
    case 0x2E: gte_avsz4(s, cw); return true;
    case 0x30: gte_rtpt(s, cw); return true;
    case 0x3D: gte_gpf(s, cw); return true;
    case 0x3E: gte_gpl(s, cw); return true;
    case 0x3F: gte_ncct(s, cw); return true;
    default: return false;
    }
}

}  // namespace Quenvar::GTE
