// Precise geometry through the guest CPU: loads, stores, register arithmetic, multiply and divide,
// and the coprocessor-2 moves carry the shadows (and, in CPU mode, precise scalars) along. The
// interpreter and native overlays call these hooks; generated code reaches precise geometry only
// through the GTE.
#include <cmath>
#include <utility>

#include "gte/pgxp_internal.h"

using namespace Quenvar::PGXP;

namespace {

// These five helpers cut the MIPS instruction word into its fields: a six-bit opcode at the top,
// three five-bit register numbers, and the six-bit function code at the bottom that matters when
// the opcode is 0.
inline uint32_t op_of(uint32_t i) { return i >> 26; }
inline uint32_t rs_of(uint32_t i) { return (i >> 21) & 31u; }
inline uint32_t rt_of(uint32_t i) { return (i >> 16) & 31u; }
inline uint32_t rd_of(uint32_t i) { return (i >> 11) & 31u; }
inline uint32_t funct_of(uint32_t i) { return i & 63u; }
// The immediate is sign-extended, so 0xFFFC becomes -4; adding it as a uint32_t then wraps the
// same way the guest's addition does.
inline int32_t simm_of(uint32_t i) { return static_cast<int16_t>(i & 0xFFFFu); }

// The left form moves a full word when the address ends in 3, the right form when it ends in 0. At
// other alignments just some bytes move, so a word's shadow can't be copied whole.
bool whole_word_access(uint32_t op, uint32_t address, uint32_t word_op, uint32_t left_op, uint32_t right_op) {
    return op == word_op || (op == left_op && (address & 3u) == 3u) || (op == right_op && (address & 3u) == 0u);
}

// Copies a current shadow validated against value, or resets the destination to value.
void move_shadow(PGXPValue& dst, const PGXPValue& src, uint32_t value) {
    if (current(src)) {
        dst = src;
        validate(dst, value);
    } else {
        reset(dst, value);
    }
}

// --- precise scalars (CPU mode) ---------------------------------------------------------------------

// The precise scalar of register r holding integer i, when there is one.
bool scalar_of(uint32_t r, uint32_t i, double* out) {
    // A false return leaves *out untouched. add_scalar and psx_pgxp_muldiv depend on that: they
    // preload it with the integer operand, which then stands in for a missing precise value.
    if (r == 0) return false;
    const Scalar& s = s_cpu_scalar[r];
    // The register's own scalar wins; the shadow below is a fallback that can express nothing
    // wider than 16 bits.
    if (scalar_current(s, i)) {
        *out = s.precise;
        return true;
    }
    const PGXPValue& v = s_cpu[r];
    if (!current(v) || (v.flags & 3u) != 3u) return false;
    const int32_t si = static_cast<int32_t>(i);
    // Both readings of a 16-bit number count: 0xFFFF8000 fits as signed, 0x0000FFFF as unsigned.
    const bool fits_signed = si >= -32768 && si <= 32767, fits_unsigned = i < 0x10000u;
    if (!fits_signed && !fits_unsigned) return false;
    // y must be exactly the integer's upper half, with no fraction. That tells a plain number held
    // in the low half from a packed pair of coordinates.
    if (static_cast<uint32_t>(v.y) != (i & 0xFFFF0000u)) return false;
    double p = v.x / 65536.0;
    // x was stored as a signed half, so an unsigned integer with bit 15 set needs 65536 added
    // back: for 0xFFF0, x reads as -16 and the scalar becomes 65520.
    if (fits_unsigned && (i & 0x8000u)) p += 65536.0;
    *out = p;
    return true;
}

// Takes register numbers 1 to 33, which leaves out register 0 and anything beyond the table's
// range.
void set_scalar(uint32_t dst, bool have, double precise, uint32_t result) {
    if (dst == 0 || dst >= 34) return;
    // Without a precise value the slot is cleared, so that the scalar of the register's previous
    // content doesn't outlive the write.
    if (have) scalar_set(s_cpu_scalar[dst], precise, result);
    else scalar_invalidate(s_cpu_scalar[dst]);
}

// Scalar for ADD/ADDU/SUB/SUBU: one operand must be precise, the integer result must agree.
bool add_scalar(uint32_t rs, uint32_t a, uint32_t rt, uint32_t b, uint32_t result, bool sub, double* out) {
    // Each operand starts as its integer and is replaced where a scalar exists, so 2.75 (held as
    // 2) plus a plain 3 gives 5.75 beside the integer 5.
    double pa = static_cast<int32_t>(a), pb = static_cast<int32_t>(b);
    if (rs == 0) pa = 0;
    if (rt == 0) pb = 0;
    const bool ha = scalar_of(rs, a, &pa), hb = scalar_of(rt, b, &pb);
    if (!ha && !hb) return false;
    const uint32_t expect = sub ? a - b : a + b;
    if (expect != result) return false;
    *out = sub ? pa - pb : pa + pb;
    return true;
}

// What op1 and op2 mean depends on the instruction: for shifts op1 is rt's value and op2 the
// amount, for ADD, SUB and OR they are the values of rs and rt, and for MFHI and MFLO just the
// result is used.
void alu_scalar(uint32_t ins, uint32_t dst, uint32_t result, uint32_t op1, uint32_t op2) {
    const uint32_t op = op_of(ins), rs = rs_of(ins), rt = rt_of(ins), f = funct_of(ins);
    double p = 0;
    bool have = false;
    if (op == 0x08 || op == 0x09) {   // ADDI, ADDIU
        double s;
        // The integer sum must reproduce the result before the precise one is believed: 10.5 held
        // as 10, with an immediate of -3, gives 7.5 when the result is 7.
        if (scalar_of(rs, op1, &s) && op1 + static_cast<uint32_t>(simm_of(ins)) == result) {
            p = s + simm_of(ins);
            have = true;
        }
    } else if (op == 0) {
        double s;
        switch (f) {
        case 0x00:   // SLL
        case 0x04:   // SLLV
        {
            const uint32_t amount = (f == 0x00 ? op2 : op2) & 31u;
            // The precise value is scaled by the same power of two, which brings fraction bits up
            // into whole units: 1.5 held as 1 and shifted by 4 becomes 24 beside the integer 16.
            if (scalar_of(rt, op1, &s) && (op1 << amount) == result) p = std::ldexp(s, amount), have = true;
            break;
        }
        case 0x02: case 0x03: case 0x06: case 0x07: {   // SRL, SRA, SRLV, SRAV
            const uint32_t amount = op2 & 31u;
            const bool arithmetic = f == 0x03 || f == 0x07;
            // A logical shift fills a negative integer with zeros from the top, which no longer
            // matches dividing a signed scalar, so SRL and SRLV need a non-negative operand.
            if ((arithmetic || static_cast<int32_t>(op1) >= 0) && scalar_of(rt, op1, &s))
                p = std::ldexp(s, -static_cast<int>(amount)), have = true;
            break;
        }
        case 0x20: case 0x21: have = add_scalar(rs, op1, rt, op2, result, false, &p); break;
        case 0x22: case 0x23: have = add_scalar(rs, op1, rt, op2, result, true, &p); break;
        case 0x10: case 0x12: {   // MFHI, MFLO
            const Scalar& h = s_cpu_scalar[f == 0x10 ? kHi : kLo];
            // The slot is checked against the value that arrived in the destination, so a scalar
            // left from another HI or LO value is not picked up.
            if (scalar_current(h, result)) p = h.precise, have = true;
            break;
        }
        case 0x11: case 0x13:   // MTHI, MTLO
            have = scalar_of(rs, op1, &p);
            break;
        case 0x25:   // OR with register 0 is a move
            // Other bitwise operations have no meaning on a real number, so they leave have false
            // and the destination's scalar is cleared below.
            if (rt == 0) have = scalar_of(rs, op1, &p);
            else if (rs == 0) have = scalar_of(rt, op2, &p);
            break;
        default: break;
        }
    }
    // Runs for unhandled instructions too; that is what drops the destination's old scalar.
    set_scalar(dst, have, p, result);
}

// --- shadows through arithmetic -------------------------------------------------------------------

// Whether operand shadow v carries the half (0 low, 1 high) of operand g through an operation that
// leaves the half's low 11 bits as they were.
bool carries_half(const PGXPValue& v, uint32_t g, int half, uint32_t result) {
    // The rule has three parts: the shadow must record the same integer half as the operand, the
    // result must keep that half's low 11 bits, and the precise coordinate must lie close enough
    // to the integer one.
    const uint16_t valid = half ? PGXP_VALID_Y : PGXP_VALID_X;
    const uint16_t fraction = half ? PGXP_FRACTION_Y : PGXP_FRACTION_X;
    if (!current(v) || !(v.flags & valid)) return false;
    const uint32_t shift = half ? 16u : 0u;
    const uint16_t gh = static_cast<uint16_t>(g >> shift);
    if (static_cast<uint16_t>(v.value >> shift) != gh) return false;
    // The upper five bits may differ, so a guest that tags or masks them in a packed vertex keeps
    // its precision.
    if (((static_cast<uint16_t>(result >> shift) ^ gh) & 0x7FFu) != 0) return false;
    const int32_t p = half ? v.y : v.x;
    const int32_t h = static_cast<int16_t>(gh);
    const int64_t d = static_cast<int64_t>(p) - static_cast<int64_t>(h) * 65536;
    // With the fraction bit set the precise value may leave its pixel, but stays between one pixel
    // below and two above: for 10, more than 9 and less than 12.
    if (v.flags & fraction) return d >= -0xFFFF && d <= 0x1FFFF;
    const int32_t v11 = static_cast<int32_t>(static_cast<uint32_t>(gh) << 21) >> 21;
    const uint32_t sign = (gh >> 10) & 1u;
    // With s_preserve_projection on, an on-screen coordinate whose bits 11 and 12 repeat its
    // 11-bit sign gets wider limits, just under four pixels below and five above. Tagged halves
    // don't qualify.
    if (s_preserve_projection && v11 >= -1023 && v11 <= 1022 && ((gh >> 11) & 1u) == sign && ((gh >> 12) & 1u) == sign)
        return d >= -0x3FFFF && d <= 0x4FFFF;
    // Otherwise the floor must equal the integer, for negatives as well: -0.5 has floor -1 and
    // belongs to -1.
    return (p >> 16) == h;
}

// Fills each half of dst from the first operand that carries it. A null operand means register 0
// or an immediate, which has no shadow; its bits still show in result.
void alu_bitwise(PGXPValue& dst, uint32_t result, const PGXPValue* a_reg, uint32_t ga, const PGXPValue* b_reg,
                 uint32_t gb) {
    // The destination may be one of the operands: work from copies.
    PGXPValue a_copy{}, b_copy{};
    if (a_reg) a_copy = *a_reg;
    if (b_reg) b_copy = *b_reg;
    const PGXPValue* a = a_reg ? &a_copy : nullptr;
    const PGXPValue* b = b_reg ? &b_copy : nullptr;
    reset(dst, result);
    // The operand with a depth goes first.
    if (b && current(*b) && (b->flags & PGXP_VALID_Z) && !(a && current(*a) && (a->flags & PGXP_VALID_Z))) {
        // The integers swap along with the pointers, because carries_half compares each shadow
        // with its own operand.
        std::swap(a, b);
        std::swap(ga, gb);
    }
    const PGXPValue* source[2] = {nullptr, nullptr};
    for (int half = 0; half < 2; ++half) {
        const uint32_t shift = half ? 16u : 0u;
        const PGXPValue* ops[2] = {a, b};
        const uint32_t gs[2] = {ga, gb};
        // The search stops at the first carrier, so when both operands qualify, the one put first
        // above supplies the half.
        for (int k = 0; k < 2 && !source[half]; ++k) {
            if (!ops[k] || !carries_half(*ops[k], gs[k], half, result)) continue;
            source[half] = ops[k];
            // A changed tag moves the coordinate by whole units and keeps its fraction: 0x0064
            // turned into 0x0864 gives delta 2048, and 100.25 becomes 2148.25.
            const int32_t delta = static_cast<int16_t>(result >> shift) - static_cast<int16_t>(gs[k] >> shift);
            // The half moved by delta whole units: 16.16 arithmetic that wraps as the word does.
            const int32_t base = half ? ops[k]->y : ops[k]->x;
            const int32_t p = int32_t(uint32_t(base) + (uint32_t(delta) << 16));
            const uint16_t fraction = ops[k]->flags & (half ? PGXP_FRACTION_Y : PGXP_FRACTION_X);
            if (half) dst.y = p, dst.flags |= PGXP_VALID_Y | fraction;
            else dst.x = p, dst.flags |= PGXP_VALID_X | fraction;
        }
    }
    // A half that ends up zero is exactly zero even if no operand carried it, as when a mask
    // clears the low half. The next line does the same for the high half.
    if (!source[0] && (result & 0xFFFFu) == 0) dst.x = 0, dst.flags |= PGXP_VALID_X;
    if (!source[1] && result <= 0xFFFFu) dst.y = 0, dst.flags |= PGXP_VALID_Y;
    // Depth belongs to a whole vertex, so both halves must come from one shadow. If the other
    // operand has a depth of its own the choice would be ambiguous, and none is kept.
    if (source[0] && source[0] == source[1] && source[0]->z != 0 && (source[0]->flags & PGXP_VALID_Z)) {
        const PGXPValue* other = source[0] == a ? b : a;
        if (!other || !current(*other) || !(other->flags & PGXP_VALID_Z) || other->z == 0) {
            dst.z = source[0]->z;
            dst.flags |= PGXP_VALID_Z;
        }
    }
}

// The precise value of one half of operand register r holding g, or its integer half.
int64_t half_value(uint32_t r, uint32_t g, int half, bool* precise, uint16_t* fraction) {
    // precise and fraction are set here but not cleared, so alu_add can pass the same two through
    // several calls and learn whether at least one half was precise.
    const uint32_t shift = half ? 16u : 0u;
    const PGXPValue& v = s_cpu[r];
    const uint16_t valid = half ? PGXP_VALID_Y : PGXP_VALID_X;
    if (r != 0 && current(v) && (v.flags & valid) && static_cast<uint16_t>(v.value >> shift) == static_cast<uint16_t>(g >> shift)) {
        *precise = true;
        *fraction |= v.flags & (half ? PGXP_FRACTION_Y : PGXP_FRACTION_X);
        return half ? v.y : v.x;
    }
    // An integer low half counts as unsigned and a high half as signed, which is how the two
    // combine into a word: 0xFFFF0005 gives 5 and -1.
    const int64_t h = half ? static_cast<int16_t>(g >> 16) : static_cast<int64_t>(g & 0xFFFFu);
    return h * 65536;
}

void alu_add(PGXPValue& dst, uint32_t ins, uint32_t result, uint32_t a, uint32_t b, bool sub) {
    const uint32_t rs = rs_of(ins), rt = rt_of(ins);
    // Adding to register 0 copies rt. Subtracting from it negates, so that case must not take this
    // path.
    if (rs == 0 && !sub) {
        move_shadow(dst, s_cpu[rt], result);
        return;
    }
    if (rt == 0) {
        move_shadow(dst, s_cpu[rs], result);
        return;
    }
    // A carry or borrow out of the low half would change the high one, and the halves could no
    // longer be added apart. Both show as lo above 0xFFFF: 0xFFFF + 1 is 0x10000, and 1 - 2 wraps
    // to 0xFFFFFFFF.
    const uint32_t lo = sub ? (a & 0xFFFFu) - (b & 0xFFFFu) : (a & 0xFFFFu) + (b & 0xFFFFu);
    if (!s_cpu_mode || lo > 0xFFFFu || (sub ? a - b : a + b) != result) {
        reset(dst, result);
        return;
    }
    bool pa = false, pb = false;
    uint16_t fraction = 0;
    const int64_t ax = half_value(rs, a, 0, &pa, &fraction), bx = half_value(rt, b, 0, &pb, &fraction);
    const int64_t ay = half_value(rs, a, 1, &pa, &fraction), by = half_value(rt, b, 1, &pb, &fraction);
    // With two integer operands there is nothing precise to keep.
    if (!pa && !pb) {
        reset(dst, result);
        return;
    }
    // dst may be the same register as rs or rt, so both shadows are copied before the reset
    // overwrites one.
    const PGXPValue ra = s_cpu[rs], rb = s_cpu[rt];
    reset(dst, result);
    dst.x = static_cast<int32_t>(sub ? ax - bx : ax + bx);
    dst.y = static_cast<int32_t>(sub ? ay - by : ay + by);
    dst.flags = 0x03 | fraction;
    auto full = [](const PGXPValue& v) { return current(v) && (v.flags & 7u) == 7u; };
    auto depth = [](const PGXPValue& v) { return current(v) && (v.flags & PGXP_VALID_Z) && v.z != 0; };
    // Depth follows the one operand that is a full vertex while the other has no depth, so a
    // vertex plus an offset keeps the vertex's depth and a sum of two vertices gets none.
    if (full(ra) && !depth(rb)) dst.z = ra.z, dst.flags |= PGXP_VALID_Z;
    else if (full(rb) && !depth(ra)) dst.z = rb.z, dst.flags |= PGXP_VALID_Z;
}

void alu_addi(PGXPValue& dst, uint32_t ins, uint32_t result, uint32_t a) {
    const uint32_t rs = rs_of(ins);
    const int32_t imm = simm_of(ins);
    // Adding zero is a common register move, and unlike the rest of this method it keeps the
    // shadow outside CPU mode too.
    if (imm == 0) {
        move_shadow(dst, s_cpu[rs], result);
        return;
    }
    const PGXPValue v = s_cpu[rs];
    // 0xFFFE + 5 passes 0xFFFF and would spill into the high half, so such an addition gives up
    // the shadow.
    const bool carry = (a & 0xFFFFu) + (static_cast<uint32_t>(imm) & 0xFFFFu) > 0xFFFFu;
    const bool x_ok = (v.flags & PGXP_VALID_X) && (v.value & 0xFFFFu) == (a & 0xFFFFu);
    const bool y_ok = (v.flags & PGXP_VALID_Y) && (v.value >> 16) == (a >> 16);
    // One matching half is enough to go on; the other is then filled from integers below.
    if (!s_cpu_mode || carry || rs == 0 || !current(v) || (!x_ok && !y_ok)) {
        reset(dst, result);
        return;
    }
    reset(dst, result);
    // The immediate moves x by whole units: 3.25 plus 5 gives 8.25.
    dst.x = static_cast<int32_t>((x_ok ? static_cast<int64_t>(v.x) : static_cast<int64_t>(a & 0xFFFFu) * 65536) +
                                 static_cast<int64_t>(imm) * 65536);
    dst.y = y_ok ? v.y : static_cast<int32_t>(result & 0xFFFF0000u);
    dst.flags = 0x03 | (x_ok ? (v.flags & PGXP_FRACTION_X) : 0) | (y_ok ? (v.flags & PGXP_FRACTION_Y) : 0);
    // Depth needs more than a matching half: the entire word must be the one the shadow describes.
    if ((v.flags & 7u) == 7u && v.value == a) dst.z = v.z, dst.flags |= PGXP_VALID_Z;
}

// A shift by 16 moves one half into the other's place, which is how guests pack and unpack
// coordinate pairs. The precise coordinate changes axis, and its fraction flag changes axis with
// it.
void alu_shift16(PGXPValue& dst, uint32_t rt, uint32_t result, uint32_t operand, bool right) {
    const PGXPValue src = s_cpu[rt];
    reset(dst, result);
    if (!s_cpu_mode || !current(src)) return;
    if (right) {
        if ((src.flags & PGXP_VALID_Y) && (src.value >> 16) == (operand >> 16)) {
            dst.x = src.y;
            // The new high half is read from the result, so one line serves SRA's sign fill and
            // SRL's zeros. It also gives y the exact form scalar_of asks for.
            dst.y = static_cast<int32_t>(result & 0xFFFF0000u);
            dst.flags = 0x03 | ((src.flags & PGXP_FRACTION_Y) ? PGXP_FRACTION_X : 0);
        } else {
            dst.y = static_cast<int32_t>(result & 0xFFFF0000u);
            dst.flags = 0x02;
        }
    } else {
        if ((src.flags & PGXP_VALID_X) && (src.value & 0xFFFFu) == (operand & 0xFFFFu)) {
            dst.y = src.x;
            // The vacated low half is exactly zero: 0x0000000A with x at 10.5 becomes 0x000A0000
            // with y at 10.5 and x at 0.
            dst.x = 0;
            dst.flags = 0x03 | ((src.flags & PGXP_FRACTION_X) ? PGXP_FRACTION_Y : 0);
        } else {
            dst.x = 0;
            dst.flags = 0x01;
        }
    }
}

// Data registers 14 and 15 show the same newest screen coordinate, so a move into one must refresh
// the other's shadow.
void gte_register_moved(uint32_t reg) {
    PGXPValue* const s_gte_data = gte_shadows();
    if (reg == 15) s_gte_data[14] = s_gte_data[15];
    else if (reg == 14) s_gte_data[15] = s_gte_data[14];
}

}  // namespace

extern "C" {

void psx_pgxp_load(void*, uint32_t ins, uint32_t address, uint32_t loaded) {
    if (!g_pgxp_active) return;
    const uint32_t rt = rt_of(ins), op = op_of(ins);
    if (rt == 0) return;
    // Memory keeps shadows but no scalars, so a load ends the register's scalar; scalar_of may
    // derive a new one from the loaded shadow.
    scalar_invalidate(s_cpu_scalar[rt]);
    PGXPValue& dst = s_cpu[rt];
    if (whole_word_access(op, address, 0x23, 0x22, 0x26)) {
        const PGXPValue* w = word_shadow(address, true);
        if (w) move_shadow(dst, *w, loaded);
        else reset(dst, loaded);
    } else if (op == 0x21 || op == 0x25) {   // LH, LHU
        const PGXPValue* w = word_shadow(address, false);
        // Starts with just y valid, as the exact extension of the loaded half: 0xFFFF0000 for a
        // negative LH, 0 for LHU. x becomes valid once the matching half of the memory shadow is
        // found.
        dst = PGXPValue{0, static_cast<int32_t>(loaded & 0xFFFF0000u), 0, 0x02, loaded, s_gen, {0, 0, 0, 0}};
        const bool high = address & 2u;
        if (w && current(*w) && (w->flags & (high ? PGXP_VALID_Y : PGXP_VALID_X)) &&
            static_cast<uint16_t>(w->value >> (high ? 16 : 0)) == static_cast<uint16_t>(loaded)) {
            dst.x = high ? w->y : w->x;
            dst.flags = 0x03 | ((w->flags & (high ? PGXP_FRACTION_Y : PGXP_FRACTION_X)) ? PGXP_FRACTION_X : 0);
        }
    } else {
        // Byte loads and partial unaligned loads don't bring in a whole coordinate.
        reset(dst, loaded);
    }
}

void psx_pgxp_store(void*, uint32_t ins, uint32_t address, uint32_t stored) {
    if (!g_pgxp_active) return;
    PGXPValue* w = word_shadow(address, true);
    if (!w) return;
    const uint32_t op = op_of(ins), rt = rt_of(ins);
    if (whole_word_access(op, address, 0x2B, 0x2A, 0x2E)) {
        if (rt != 0) move_shadow(*w, s_cpu[rt], stored);
        else reset(*w, stored);
        const Scalar& s = s_cpu_scalar[rt];
        const int32_t v = static_cast<int32_t>(stored);
        // A 16-bit number with a current scalar is stored from the scalar, which replaces the
        // shadow just moved. The scalar must lie within one unit below and two above the integer,
        // the range the fraction flag allows.
        if (s_cpu_mode && rt != 0 && scalar_current(s, stored) && v >= -32768 && v <= 32767 && s.precise > v - 1 &&
            s.precise < v + 2) {
            // The fraction flag records that the precise value left its integer's unit: 100.75
            // stored as 100 needs none, 101.25 stored as 100 does.
            const double fl = std::floor(s.precise);
            *w = PGXPValue{static_cast<int32_t>(std::floor(s.precise * 65536.0)),
                           static_cast<int32_t>(stored & 0xFFFF0000u), 0,
                           static_cast<uint16_t>(0x03 | (fl != v ? PGXP_FRACTION_X : 0)), stored, s_gen, {0, 0, 0, 0}};
        }
        store_ring_note(address, stored, 43, static_cast<uint8_t>(rt), s_cpu[rt], *w);
    } else if (op == 0x28) {   // SB
        if (!current(*w)) return;
        const uint32_t shift = (address & 3u) * 8;
        // The recorded word follows the byte, so the untouched half still matches memory and stays
        // usable. The half that was hit loses its precision, and the word its depth and
        // projection.
        w->value = (w->value & ~(0xFFu << shift)) | ((stored & 0xFFu) << shift);
        const bool high = address & 2u;
        w->flags &= ~((high ? (PGXP_VALID_Y | PGXP_FRACTION_Y) : (PGXP_VALID_X | PGXP_FRACTION_X)) | PGXP_VALID_Z |
                      PGXP_VALID_PROJECTION);
        w->z = 0;
    } else if (op == 0x29) {   // SH
        const bool high = address & 2u;
        const uint32_t shift = high ? 16u : 0u;
        const uint32_t h16 = stored & 0xFFFFu;
        // A word without a current shadow starts afresh with this half alone, so two SH in a row
        // can build a vertex one coordinate at a time.
        if (!current(*w)) reset(*w, h16 << shift);
        w->value = (w->value & ~(0xFFFFu << shift)) | (h16 << shift);
        const uint16_t valid = high ? PGXP_VALID_Y : PGXP_VALID_X;
        const uint16_t fraction = high ? PGXP_FRACTION_Y : PGXP_FRACTION_X;
        w->flags &= ~(valid | fraction | PGXP_VALID_Z | PGXP_VALID_PROJECTION);
        w->z = 0;
        int32_t component = 0;
        uint16_t add = 0;
        const int32_t h = static_cast<int16_t>(h16);
        const Scalar& s = s_cpu_scalar[rt];
        // SH keeps just the register's low 16 bits, so those are compared instead of the full
        // integer. The range test then turns away larger scalars: 65636.5 held as 0x10064 is not
        // near the stored 100.
        if (s_cpu_mode && rt != 0 && s.generation == s_gen && (static_cast<uint32_t>(s.integer) & 0xFFFFu) == h16 &&
            s.precise > h - 1 && s.precise < h + 2) {
            component = static_cast<int32_t>(std::floor(s.precise * 65536.0));
            add = valid | (std::floor(s.precise) != h ? fraction : 0);
        } else if (rt != 0 && current(s_cpu[rt]) && (s_cpu[rt].flags & PGXP_VALID_X) &&
                   (s_cpu[rt].value & 0xFFFFu) == h16) {
            component = s_cpu[rt].x;
            add = valid | ((s_cpu[rt].flags & PGXP_FRACTION_X) ? fraction : 0);
        }
        // With no precise source the half stays invalid, though the word's recorded integer is
        // already up to date.
        if (add) {
            if (high) w->y = component;
            else w->x = component;
            w->flags |= add;
        }
        store_ring_note(address, stored, 41, static_cast<uint8_t>(rt), s_cpu[rt], *w);
    } else {
        // A partial unaligned store mixes old and new bytes; generation 0 makes the shadow count
        // as not current.
        w->generation = 0;
    }
}

void psx_pgxp_alu(void*, uint32_t ins, uint32_t result, uint32_t op1, uint32_t op2) {
    if (!g_pgxp_active) return;
    const uint32_t op = op_of(ins), f = funct_of(ins);
    // Register-form instructions write rd and immediate forms write rt, while MTHI and MTLO are
    // sent to the HI and LO slots.
    uint32_t dst_reg = op == 0 ? rd_of(ins) : rt_of(ins);
    if (op == 0 && (f == 0x11 || f == 0x13)) dst_reg = f == 0x11 ? kHi : kLo;   // MTHI, MTLO
    if (dst_reg == 0) return;
    // Scalars go first because scalar_of falls back on operand shadows, and the code below may
    // overwrite one of those when the destination is also an operand.
    if (s_cpu_mode) alu_scalar(ins, dst_reg, result, op1, op2);
    else if (dst_reg < 34) scalar_invalidate(s_cpu_scalar[dst_reg]);
    PGXPValue& dst = s_cpu[dst_reg];
    const uint32_t rs = rs_of(ins), rt = rt_of(ins);
    auto reg = [](uint32_t r) -> const PGXPValue* { return r == 0 ? nullptr : &s_cpu[r]; };
    if (op == 0) {
        switch (f) {
        case 0x00: case 0x02: case 0x03:   // SLL, SRL, SRA
            // Other shift amounts cut across the two halves, so no coordinate survives them.
            if (((ins >> 6) & 31u) == 16) alu_shift16(dst, rt, result, op1, f != 0x00);
            else reset(dst, result);
            break;
        case 0x04: case 0x06: case 0x07:   // variable shifts
            if ((op2 & 31u) == 16) alu_shift16(dst, rt, result, op1, f != 0x04);
            else reset(dst, result);
            break;
        case 0x10: case 0x12:   // MFHI, MFLO
            if (s_cpu_mode) move_shadow(dst, s_cpu[f == 0x10 ? kHi : kLo], result);
            else reset(dst, result);
            break;
        case 0x11: case 0x13:   // MTHI, MTLO
            if (s_cpu_mode && rs != 0) move_shadow(dst, s_cpu[rs], result);
            else reset(dst, result);
            break;
        case 0x20: case 0x21: alu_add(dst, ins, result, op1, op2, false); break;
        case 0x22: case 0x23: alu_add(dst, ins, result, op1, op2, true); break;
        case 0x25:   // OR: with register 0 it is a move
            // When both operands are register 0 neither move applies; alu_bitwise then gets two
            // nulls and a zero result, and marks both halves as exact zeros.
            if (rt == 0 && rs != 0) move_shadow(dst, s_cpu[rs], result);
            else if (rs == 0 && rt != 0) move_shadow(dst, s_cpu[rt], result);
            else alu_bitwise(dst, result, reg(rs), op1, reg(rt), op2);
            break;
        case 0x24: case 0x26: case 0x27: alu_bitwise(dst, result, reg(rs), op1, reg(rt), op2); break;
        default: reset(dst, result); break;
        }
        return;
    }
    switch (op) {
    case 0x0F:   // LUI
        // A loaded upper immediate is an exact constant, so both halves are valid without a
        // fraction: x is 0 and y is the immediate.
        dst = PGXPValue{0, static_cast<int32_t>(result & 0xFFFF0000u), 0, 0x03, result, s_gen, {0, 0, 0, 0}};
        break;
    case 0x08: case 0x09: alu_addi(dst, ins, result, op1); break;
    case 0x0C: case 0x0D: case 0x0E: {   // ANDI, ORI, XORI
        const bool low_zero = (op1 & 0xFFFFu) == 0;
        alu_bitwise(dst, result, reg(rs), op1, nullptr, 0);
        // ORI into an empty low half sets that half outright: LUI 0x0010 followed by ORI 0x0020
        // gives y 16 and x 32.
        if (op == 0x0D && low_zero && !(dst.flags & PGXP_VALID_X)) {
            dst.x = static_cast<int32_t>((ins & 0xFFFFu) << 16);
            dst.flags |= PGXP_VALID_X;
        }
        break;
    }
    default: reset(dst, result); break;
    }
}

void psx_pgxp_muldiv(void*, uint32_t ins, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
    if (!g_pgxp_active) return;
    // HI and LO are cleared before the early returns below, since the instruction has replaced
    // them whether or not a precise result follows.
    reset(s_cpu[kHi], hi);
    reset(s_cpu[kLo], lo);
    scalar_invalidate(s_cpu_scalar[kHi]);
    scalar_invalidate(s_cpu_scalar[kLo]);
    if (!s_cpu_mode) return;
    const uint32_t f = funct_of(ins), rs = rs_of(ins), rt = rt_of(ins);
    const bool unsigned_op = f == 0x19 || f == 0x1B;
    // Scalars here start from signed integers, so an unsigned operand with its top bit set would
    // enter the calculation as a negative number.
    if (unsigned_op && (static_cast<int32_t>(a) < 0 || static_cast<int32_t>(b) < 0)) return;
    double pa = static_cast<int32_t>(a), pb = static_cast<int32_t>(b);
    const bool ha = scalar_of(rs, a, &pa), hb = scalar_of(rt, b, &pb);
    if (!ha && !hb) return;
    if (f == 0x18 || f == 0x19) {
        const uint64_t product = unsigned_op ? static_cast<uint64_t>(a) * b
                                             : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)) *
                                                                     static_cast<int32_t>(b));
        // LO gets the precise product if the recomputed integer product agrees: 2.5 held as 2,
        // times 4, gives 10 beside the integer 8. HI gets no scalar.
        if (static_cast<uint32_t>(product) == lo) scalar_set(s_cpu_scalar[kLo], pa * pb, lo);
    } else if (f == 0x1A || f == 0x1B) {
        // Skips a zero divisor and the one signed quotient that overflows, 0x80000000 by -1.
        // Otherwise 7.5 held as 7, divided by 2, gives 3.75 beside 3.
        if (b != 0 && pb != 0 && !(a == 0x80000000u && b == 0xFFFFFFFFu)) scalar_set(s_cpu_scalar[kLo], pa / pb, lo);
    }
}

void psx_pgxp_cop2(void*, uint32_t ins, uint32_t moved, uint32_t address) {
    if (!g_pgxp_active) return;
    PGXPValue* const s_gte_data = gte_shadows();
    const uint32_t op = op_of(ins), rt = rt_of(ins), rd = rd_of(ins);
    if (op == 0x32) {   // LWC2: rt names the GTE data register
        const PGXPValue* w = word_shadow(address, true);
        if (w) move_shadow(s_gte_data[rt], *w, moved);
        else reset(s_gte_data[rt], moved);
        scalar_invalidate(s_gte_data_scalar[rt]);
        gte_register_moved(rt);
        return;
    }
    if (op == 0x3A) {   // SWC2
        if (PGXPValue* w = word_shadow(address, true)) {
            move_shadow(*w, s_gte_data[rt], moved);
            store_ring_note(address, moved, 58, static_cast<uint8_t>(rt), s_gte_data[rt], *w);
        }
        return;
    }
    if (op != 0x12) return;
    switch (rs_of(ins)) {
    case 0x00:   // MFC2
        if (rt == 0) return;
        move_shadow(s_cpu[rt], s_gte_data[rd], moved);
        if (s_cpu_mode && scalar_current(s_gte_data_scalar[rd], moved)) s_cpu_scalar[rt] = s_gte_data_scalar[rd];
        else scalar_invalidate(s_cpu_scalar[rt]);
        break;
    case 0x02:   // CFC2
        if (rt == 0) return;
        // Control registers take part in CPU mode alone; CTC2 below follows the same rule, so
        // outside it both directions reset the shadow.
        if (s_cpu_mode) {
            move_shadow(s_cpu[rt], s_gte_ctrl[rd], moved);
            if (scalar_current(s_gte_ctrl_scalar[rd], moved)) s_cpu_scalar[rt] = s_gte_ctrl_scalar[rd];
            else scalar_invalidate(s_cpu_scalar[rt]);
        } else {
            reset(s_cpu[rt], moved);
            scalar_invalidate(s_cpu_scalar[rt]);
        }
        break;
    case 0x04: {   // MTC2
        if (rt != 0) move_shadow(s_gte_data[rd], s_cpu[rt], moved);
        else reset(s_gte_data[rd], moved);
        scalar_invalidate(s_gte_data_scalar[rd]);
        const int32_t v = static_cast<int32_t>(moved);
        // Just data registers 8 to 11 accept a scalar, and just for integers in the signed 16-bit
        // range. pgxp_gte_mvmva reads 9 to 11 back when the instruction takes its vector from
        // there.
        if (s_cpu_mode && rd >= 8 && rd <= 11 && rt != 0 && scalar_current(s_cpu_scalar[rt], moved) && v >= -32768 &&
            v <= 32767) {
            s_gte_data_scalar[rd] = s_cpu_scalar[rt];
            s_gte_scalars_live = true;
        }
        // Must follow the write above, since it copies the finished shadow to the twin register.
        gte_register_moved(rd);
        break;
    }
    case 0x06:   // CTC2
        if (s_cpu_mode && rt != 0) {
            move_shadow(s_gte_ctrl[rd], s_cpu[rt], moved);
            // These scalars are the precise translations that mvmva_scalars looks up; a matrix
            // entry comes from the shadow moved on the line before.
            if (scalar_current(s_cpu_scalar[rt], moved)) s_gte_ctrl_scalar[rd] = s_cpu_scalar[rt];
            else scalar_invalidate(s_gte_ctrl_scalar[rd]);
        } else {
            reset(s_gte_ctrl[rd], moved);
            scalar_invalidate(s_gte_ctrl_scalar[rd]);
        }
        break;
    default: break;
    }
}

// The casts drop the signatures, so a caller has to know each slot by position: load, store, ALU,
// multiply and divide, coprocessor 2.
void* pgxp_hooks_table[5] = {reinterpret_cast<void*>(psx_pgxp_load), reinterpret_cast<void*>(psx_pgxp_store),
                             reinterpret_cast<void*>(psx_pgxp_alu), reinterpret_cast<void*>(psx_pgxp_muldiv),
                             reinterpret_cast<void*>(psx_pgxp_cop2)};

}  // extern "C"
