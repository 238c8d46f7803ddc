// The GTE register file: conversions on MTC2/MFC2/CTC2/CFC2, the canonical form of the register words
// in the CPU record, and the copy into and out of a command's working state.
#include <emmintrin.h>

#include <cstring>

#include "core/cpu_state.h"
#include "gte/gte.h"
#include "gte/gte_backing.h"
#include "gte/gte_hooks.h"

namespace Quenvar::GTE {
namespace {

// Translates GTE registers between the flat words of the CPU record and the GTEState that a
// command works on. gte_state_from_cpu() and gte_state_to_cpu() copy everything in bulk,
// gte_mfc2(), gte_mtc2(), gte_cfc2() and gte_ctc2() apply the register rules to the working copy,
// and the C-linkage functions apply them to the record itself. A record write first makes the
// whole record canonical, which lets reads return most words as stored. Data registers 15, 28, 29
// and 31 are views of other registers and must follow their sources. Screen-word writes to the
// record also inform PGXP unless the replay sandbox is active.
constexpr uint32_t kCtrlSigned16 = 0x6C101010u;   // control registers kept as sign-extended halves
constexpr uint32_t kRegCount = 32;

inline uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
inline uint32_t zext16(uint32_t v) { return v & 0xFFFFu; }
inline int16_t lo16(uint32_t v) { return static_cast<int16_t>(v); }
inline int16_t hi16(uint32_t v) { return static_cast<int16_t>(v >> 16); }
// Each half goes through uint16_t first, or a negative low half would smear ones over the high
// one: pack16(-1, 2) is 0x0002FFFF.
inline uint32_t pack16(int16_t lo, int16_t hi) {
    return static_cast<uint16_t>(lo) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}

// Bit 31 is never taken from the input: the mask drops it and the error bits rebuild it. So
// 0x80000000 becomes 0, while 0x00020000 becomes 0x80020000.
inline uint32_t flag_canonical(uint32_t v) {
    v &= kFlagWritable;
    if (v & kFlagErrorBits) v |= kFlagError;
    return v;
}

// The mask selects control registers 4, 12, 20, 26, 27, 29 and 30. gte_state_to_cpu() and
// canonicalize_record() extend the same seven, so a change here has to be made there too.
inline uint32_t ctrl_canonical(uint32_t reg, uint32_t v) {
    if (reg == 31) return flag_canonical(v);
    if ((kCtrlSigned16 >> reg) & 1u) return sext16(v);
    return v;
}

}  // namespace

void gte_state_from_cpu(const CPUState* cpu, GTEState& s) {
    const uint32_t* d = cpu->gte_data;
    const uint32_t* c = cpu->gte_ctrl;
    // Six words fill vx0 through vz2_hi in one move; this relies on the member order that the
    // assertions in gte_state.h check.
    std::memcpy(&s.vx0, d + 0, 6 * 4);
    std::memcpy(&s.sxy0, d + 12, 3 * 4);
    // The mirror is filled from word 14, its source, so a stale word 15 has no effect.
    s.sxyp = d[14];
    // IR, SZ and OTZ are read as 16-bit values, whatever the upper halves of their words hold.
    s.sz0 = zext16(d[16]); s.sz1 = zext16(d[17]); s.sz2 = zext16(d[18]); s.sz3 = zext16(d[19]);
    s.rgbc = d[6];
    std::memcpy(&s.rgb0, d + 20, 4 * 4);
    // Covers control words 0 to 30 with their upper halves; FLAG lies outside the block and is
    // loaded separately below.
    std::memcpy(s.rt, c, kGteCtrlBlockWords * 4);
    s.ir0 = lo16(d[8]); s.ir1 = lo16(d[9]); s.ir2 = lo16(d[10]); s.ir3 = lo16(d[11]);
    std::memcpy(&s.mac0, d + 24, 4 * 4);
    s.otz = zext16(d[7]);
    s.lzcs = static_cast<int32_t>(d[30]);
    // Recomputed from word 30 instead of being read from word 31.
    s.lzcr = gte_leading_count(d[30]);
    // Bit 31 is left out while a command runs; flag_canonical() derives it again on the way out.
    s.flag = c[31] & kFlagWritable;
}

void gte_state_to_cpu(CPUState* cpu, const GTEState& s) {
    uint32_t* d = cpu->gte_data;
    uint32_t* c = cpu->gte_ctrl;
    std::memcpy(d + 0, &s.vx0, 6 * 4);
    // The block move brings the upper halves along as they were loaded, so the VZ words need
    // extending after it, not before.
    d[1] = sext16(d[1]); d[3] = sext16(d[3]); d[5] = sext16(d[5]);
    d[6] = s.rgbc;
    d[7] = s.otz;   // IR, SZ and OTZ hold in-range values, so their words come out canonical
    std::memcpy(d + 8, &s.ir0, 4 * 4);
    std::memcpy(d + 12, &s.sxy0, 3 * 4);
    // Word 15 is taken from sxy2, so sxyp itself never reaches the record.
    d[15] = s.sxy2;
    std::memcpy(d + 16, &s.sz0, 4 * 4);
    std::memcpy(d + 20, &s.rgb0, 4 * 4);
    std::memcpy(d + 24, &s.mac0, 4 * 4);
    // Commands change IR1 to IR3 without touching a packed colour, so both colour words are
    // rebuilt here.
    const uint32_t orgb = gte_orgb(s.ir1, s.ir2, s.ir3);
    d[28] = orgb;
    d[29] = orgb;
    d[30] = static_cast<uint32_t>(s.lzcs);
    d[31] = gte_leading_count(static_cast<uint32_t>(s.lzcs));

    std::memcpy(c, s.rt, kGteCtrlBlockWords * 4);
    // These words hold a single 16-bit entry whose upper half came in unchanged with the block;
    // extending replaces it with the sign.
    c[4] = sext16(c[4]); c[12] = sext16(c[12]); c[20] = sext16(c[20]);
    c[26] = sext16(c[26]); c[27] = sext16(c[27]); c[29] = sext16(c[29]); c[30] = sext16(c[30]);
    c[31] = flag_canonical(s.flag);
}

// --- Register rules on a working copy ------------------------------------------------------------

uint32_t gte_mfc2(const GTEState& s, uint32_t reg) {
    // Only the low eight bits select a register: 32 to 255 fall through to the default and read as
    // 0, while 256 wraps round to register 0.
    switch (reg & 0xFF) {
    case 0: return pack16(s.vx0, s.vy0);
    case 1: return sext16(static_cast<uint16_t>(s.vz0));
    case 2: return pack16(s.vx1, s.vy1);
    case 3: return sext16(static_cast<uint16_t>(s.vz1));
    case 4: return pack16(s.vx2, s.vy2);
    case 5: return sext16(static_cast<uint16_t>(s.vz2));
    case 6: return s.rgbc;
    case 7: return s.otz;
    case 8: return sext16(static_cast<uint16_t>(s.ir0));
    case 9: return sext16(static_cast<uint16_t>(s.ir1));
    case 10: return sext16(static_cast<uint16_t>(s.ir2));
    case 11: return sext16(static_cast<uint16_t>(s.ir3));
    case 12: return s.sxy0;
    case 13: return s.sxy1;
    // Reading 15 does not pop the screen FIFO; it gives the newest entry, the same as 14.
    case 14: case 15: return s.sxy2;
    case 16: return s.sz0;
    case 17: return s.sz1;
    case 18: return s.sz2;
    case 19: return s.sz3;
    case 20: return s.rgb0;
    case 21: return s.rgb1;
    case 22: return s.rgb2;
    case 23: return s.res1;
    case 24: return static_cast<uint32_t>(s.mac0);
    case 25: return static_cast<uint32_t>(s.mac1);
    case 26: return static_cast<uint32_t>(s.mac2);
    case 27: return static_cast<uint32_t>(s.mac3);
    // Packed on each read, so writes to IR1 to IR3 in the working copy need no further
    // bookkeeping.
    case 28: case 29: return gte_orgb(s.ir1, s.ir2, s.ir3);
    case 30: return static_cast<uint32_t>(s.lzcs);
    case 31: return gte_leading_count(static_cast<uint32_t>(s.lzcs));
    default: return 0;
    }
}

void gte_mtc2(GTEState& s, uint32_t reg, uint32_t v) {
    switch (reg & 0xFF) {
    case 0: s.vx0 = lo16(v); s.vy0 = hi16(v); break;
    // The upper half is set to the sign, so the struct keeps the form of a canonical word for
    // block copies.
    case 1: s.vz0 = lo16(v); s.vz0_hi = s.vz0 < 0 ? -1 : 0; break;
    case 2: s.vx1 = lo16(v); s.vy1 = hi16(v); break;
    case 3: s.vz1 = lo16(v); s.vz1_hi = s.vz1 < 0 ? -1 : 0; break;
    case 4: s.vx2 = lo16(v); s.vy2 = hi16(v); break;
    case 5: s.vz2 = lo16(v); s.vz2_hi = s.vz2 < 0 ? -1 : 0; break;
    case 6: s.rgbc = v; break;
    case 7: s.otz = static_cast<uint16_t>(v); break;
    case 8: s.ir0 = lo16(v); break;
    case 9: s.ir1 = lo16(v); break;
    case 10: s.ir2 = lo16(v); break;
    case 11: s.ir3 = lo16(v); break;
    case 12: s.sxy0 = v; break;
    case 13: s.sxy1 = v; break;
    // Writing 14 replaces the newest entry without shifting the FIFO; sxyp has to follow it.
    case 14: s.sxy2 = v; s.sxyp = v; break;
    // Writing 15 pushes. The moves run oldest first so that nothing is overwritten before it is
    // copied: A, B, C with D written becomes B, C, D.
    case 15: s.sxy0 = s.sxy1; s.sxy1 = s.sxy2; s.sxy2 = v; s.sxyp = v; break;
    case 16: s.sz0 = static_cast<uint16_t>(v); break;
    case 17: s.sz1 = static_cast<uint16_t>(v); break;
    case 18: s.sz2 = static_cast<uint16_t>(v); break;
    case 19: s.sz3 = static_cast<uint16_t>(v); break;
    case 20: s.rgb0 = v; break;
    case 21: s.rgb1 = v; break;
    case 22: s.rgb2 = v; break;
    case 23: s.res1 = v; break;
    case 24: s.mac0 = static_cast<int32_t>(v); break;
    case 25: s.mac1 = static_cast<int32_t>(v); break;
    case 26: s.mac2 = static_cast<int32_t>(v); break;
    case 27: s.mac3 = static_cast<int32_t>(v); break;
    // Unpacks three 5-bit fields into IR1 to IR3, each scaled by 128, so a full field of 31
    // becomes 3968 (0xF80).
    case 28:
        s.ir1 = static_cast<int16_t>((v & 0x1F) << 7);
        s.ir2 = static_cast<int16_t>(((v >> 5) & 0x1F) << 7);
        s.ir3 = static_cast<int16_t>(((v >> 10) & 0x1F) << 7);
        break;
    // The count is stored along with its source so that lzcr always matches lzcs after a write.
    case 30: s.lzcs = static_cast<int32_t>(v); s.lzcr = gte_leading_count(v); break;
    default: break;   // 29 and 31 are derived; others out of range
    }
}

uint32_t gte_cfc2(const GTEState& s, uint32_t reg) {
    switch (reg & 0xFF) {
    case 0: return pack16(s.rt[0], s.rt[1]);
    case 1: return pack16(s.rt[2], s.rt[3]);
    case 2: return pack16(s.rt[4], s.rt[5]);
    case 3: return pack16(s.rt[6], s.rt[7]);
    case 4: return sext16(static_cast<uint16_t>(s.rt[8]));
    case 5: return static_cast<uint32_t>(s.trx);
    case 6: return static_cast<uint32_t>(s.try_);
    case 7: return static_cast<uint32_t>(s.trz);
    case 8: return pack16(s.llm[0], s.llm[1]);
    case 9: return pack16(s.llm[2], s.llm[3]);
    case 10: return pack16(s.llm[4], s.llm[5]);
    case 11: return pack16(s.llm[6], s.llm[7]);
    case 12: return sext16(static_cast<uint16_t>(s.llm[8]));
    case 13: return static_cast<uint32_t>(s.rbk);
    case 14: return static_cast<uint32_t>(s.gbk);
    case 15: return static_cast<uint32_t>(s.bbk);
    case 16: return pack16(s.lcm[0], s.lcm[1]);
    case 17: return pack16(s.lcm[2], s.lcm[3]);
    case 18: return pack16(s.lcm[4], s.lcm[5]);
    case 19: return pack16(s.lcm[6], s.lcm[7]);
    case 20: return sext16(static_cast<uint16_t>(s.lcm[8]));
    case 21: return static_cast<uint32_t>(s.rfc);
    case 22: return static_cast<uint32_t>(s.gfc);
    case 23: return static_cast<uint32_t>(s.bfc);
    case 24: return static_cast<uint32_t>(s.ofx);
    case 25: return static_cast<uint32_t>(s.ofy);
    // H is unsigned in use but reads back sign-extended: 0x8000 returns 0xFFFF8000.
    case 26: return sext16(s.h);
    case 27: return sext16(static_cast<uint16_t>(s.dqa));
    case 28: return static_cast<uint32_t>(s.dqb);
    case 29: return sext16(static_cast<uint16_t>(s.zsf3));
    case 30: return sext16(static_cast<uint16_t>(s.zsf4));
    // The working flag may lack bit 31, for instance straight after loading, so it is derived at
    // the read.
    case 31: return flag_canonical(s.flag);
    default: return 0;
    }
}

void gte_ctc2(GTEState& s, uint32_t reg, uint32_t v) {
    // The low half holds the lower-numbered matrix entry; row ends are ignored, so control
    // register 1 carries entries 2 and 3.
    auto set_pair = [](int16_t* m, int i, uint32_t w) { m[i] = lo16(w); m[i + 1] = hi16(w); };
    switch (reg & 0xFF) {
    case 0: set_pair(s.rt, 0, v); break;
    case 1: set_pair(s.rt, 2, v); break;
    case 2: set_pair(s.rt, 4, v); break;
    case 3: set_pair(s.rt, 6, v); break;
    // The ninth matrix entry has a word to itself, hence the sign in its upper half; the other two
    // matrices do the same.
    case 4: s.rt[8] = lo16(v); s.rt33_hi = s.rt[8] < 0 ? -1 : 0; break;
    case 5: s.trx = static_cast<int32_t>(v); break;
    case 6: s.try_ = static_cast<int32_t>(v); break;
    case 7: s.trz = static_cast<int32_t>(v); break;
    case 8: set_pair(s.llm, 0, v); break;
    case 9: set_pair(s.llm, 2, v); break;
    case 10: set_pair(s.llm, 4, v); break;
    case 11: set_pair(s.llm, 6, v); break;
    case 12: s.llm[8] = lo16(v); s.l33_hi = s.llm[8] < 0 ? -1 : 0; break;
    case 13: s.rbk = static_cast<int32_t>(v); break;
    case 14: s.gbk = static_cast<int32_t>(v); break;
    case 15: s.bbk = static_cast<int32_t>(v); break;
    case 16: set_pair(s.lcm, 0, v); break;
    case 17: set_pair(s.lcm, 2, v); break;
    case 18: set_pair(s.lcm, 4, v); break;
    case 19: set_pair(s.lcm, 6, v); break;
    case 20: s.lcm[8] = lo16(v); s.lb3_hi = s.lcm[8] < 0 ? -1 : 0; break;
    case 21: s.rfc = static_cast<int32_t>(v); break;
    case 22: s.gfc = static_cast<int32_t>(v); break;
    case 23: s.bfc = static_cast<int32_t>(v); break;
    case 24: s.ofx = static_cast<int32_t>(v); break;
    case 25: s.ofy = static_cast<int32_t>(v); break;
    // H keeps its 16 bits unsigned here; the sign extension belongs to the read side.
    case 26: s.h = static_cast<uint16_t>(v); break;
    case 27: s.dqa = lo16(v); break;
    case 28: s.dqb = static_cast<int32_t>(v); break;
    case 29: s.zsf3 = lo16(v); break;
    case 30: s.zsf4 = lo16(v); break;
    case 31: s.flag = flag_canonical(v); break;
    default: break;
    }
}

}  // namespace Quenvar::GTE

using namespace Quenvar::GTE;

namespace {

// Has to run after IR1, IR2 or IR3 changes in the record, since words 28 and 29 are stored copies
// of their packed form.
void derive_colour_words(uint32_t* d) {
    const uint32_t orgb = gte_orgb(lo16(d[9]), lo16(d[10]),
                                   lo16(d[11]));
    d[28] = orgb;
    d[29] = orgb;
}

// Each converting register write brings the whole record into canonical form, so this runs once per
// register move (inlined there): four words a step, each lane sign-extended, zero-extended or kept by
// ((w & keep) ^ sign) - sign.
inline __attribute__((always_inline)) void canonicalize_record(CPUState* cpu) {
    uint32_t* d = cpu->gte_data;
    uint32_t* c = cpu->gte_ctrl;
    auto lanes = [](uint32_t* w, __m128i keep, __m128i sign) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
        // With keep 0xFFFF and sign 0x8000, the word 0x00018000 is masked to 0x8000, flipped to 0
        // and ends as 0xFFFF8000, while 0x1234 goes to 0x9234 and back to 0x1234. A zero sign
        // leaves just the mask, which gives zero extension or, with keep -1, no change.
        const __m128i r = _mm_sub_epi32(_mm_xor_si128(_mm_and_si128(v, keep), sign), sign);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), r);
        return r;
    };
    const __m128i low = _mm_set1_epi32(0xFFFF), bit15 = _mm_set1_epi32(0x8000);
    const __m128i none = _mm_setzero_si128();
    // VZ0..VZ2 signed, OTZ unsigned; IR0..IR3 signed; SZ0..SZ3 unsigned.
    lanes(d + 0, _mm_setr_epi32(-1, 0xFFFF, -1, 0xFFFF), _mm_setr_epi32(0, 0x8000, 0, 0x8000));
    // Covers words 4 to 7: the second is sign-extended, the last zero-extended, and the other two
    // stay whole.
    lanes(d + 4, _mm_setr_epi32(-1, 0xFFFF, -1, 0xFFFF), _mm_setr_epi32(0, 0x8000, 0, 0));
    // The extended IR values are kept in a register because the colour packing below starts from
    // them.
    const __m128i ir = lanes(d + 8, low, bit15);
    lanes(d + 16, low, none);
    d[15] = d[14];
    // ORGB: IR1..IR3 >> 7 clamped to 0..31 and packed; the halves of the multiply-add place the fields.
    __m128i q = _mm_srai_epi32(ir, 7);
    // After the shift the values lie in -256..255, so the saturating pack to 16 bits loses
    // nothing.
    q = _mm_packs_epi32(q, q);
    q = _mm_min_epi16(_mm_max_epi16(q, none), _mm_set1_epi16(31));
    // Weight 0 discards IR0, and 1, 32 and 1024 put the clamped fields at bits 0, 5 and 10. With
    // IR1 = 3968, IR2 = 128 and IR3 = -5 the fields are 31, 1 and 0, and the two partial sums, 63
    // and 0, add up to 0x3F.
    q = _mm_madd_epi16(q, _mm_setr_epi16(0, 1, 32, 1024, 0, 0, 0, 0));
    const uint32_t orgb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(q, _mm_shuffle_epi32(q, 1))));
    d[28] = orgb;
    d[29] = orgb;
    d[31] = gte_leading_count(d[30]);
    // RT33, L33, LB3 signed; H, DQA, ZSF3, ZSF4 signed; FLAG masked below.
    c[4] = sext16(c[4]); c[12] = sext16(c[12]); c[20] = sext16(c[20]);
    lanes(c + 24, _mm_setr_epi32(-1, -1, 0xFFFF, 0xFFFF), _mm_setr_epi32(0, 0, 0x8000, 0x8000));
    // The last lane passes FLAG through unchanged, because its rule is not a sign extension.
    lanes(c + 28, _mm_setr_epi32(-1, 0xFFFF, 0xFFFF, -1), _mm_setr_epi32(0, 0x8000, 0x8000, 0));
    c[31] = flag_canonical(c[31]);
}

}  // namespace

extern "C" {

void gte_cpu_canonicalize_backing(CPUState* cpu) { canonicalize_record(cpu); }

// Views of other registers are taken from their sources, so their stored copies need not be
// current. Everything else comes back as stored, without conversion, and so depends on the record
// already being canonical.
uint32_t gte_read_data(CPUState* cpu, uint32_t reg) {
    reg &= 0xFF;
    if (reg >= kRegCount) return 0;
    const uint32_t* d = cpu->gte_data;
    switch (reg) {
    case 15: return d[14];
    case 28: case 29:
        return gte_orgb(lo16(d[9]), lo16(d[10]), lo16(d[11]));
    case 31: return gte_leading_count(d[30]);
    default: return d[reg];
    }
}

uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) {
    reg &= 0xFF;
    if (reg >= kRegCount) return 0;
    return cpu->gte_ctrl[reg];
}

void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t v) {
    reg &= 0xFF;
    if (reg >= kRegCount) return;
    // Runs before the new value is stored, so it cannot refresh words derived from that value.
    // Each case below therefore has to update its own dependants: 9 to 11 the colours, 14 the
    // mirror, 30 the count.
    canonicalize_record(cpu);
    uint32_t* d = cpu->gte_data;
    switch (reg) {
    // IR0 takes no part in the packed colour, so unlike IR1 to IR3 it needs only the extension.
    case 1: case 3: case 5: case 8: d[reg] = sext16(v); break;
    case 7: case 16: case 17: case 18: case 19: d[reg] = zext16(v); break;
    case 9: case 10: case 11:
        d[reg] = sext16(v);
        derive_colour_words(d);
        break;
    case 12: case 13:
        d[reg] = v;
        // The guest register changes either way; the sandbox suppresses only the notice to PGXP.
        if (!gte_replay_sandbox_active()) pgxp_gte_reg_written(reg, v);
        break;
    case 14:
        d[14] = v;
        d[15] = v;
        if (!gte_replay_sandbox_active()) pgxp_gte_reg_written(reg, v);
        break;
    case 15:
        // The oldest entry is dropped first; reversing these moves would copy the new value down
        // the FIFO.
        d[12] = d[13];
        d[13] = d[14];
        d[14] = v;
        d[15] = v;
        if (!gte_replay_sandbox_active()) pgxp_gte_reg_written(reg, v);
        break;
    case 28:
        // Each result lies in 0..0xF80, so it is already canonical without a sign extension.
        d[9] = (v & 0x1F) << 7;
        d[10] = ((v >> 5) & 0x1F) << 7;
        d[11] = ((v >> 10) & 0x1F) << 7;
        // Packing the IR values just written would give back the same 15 bits, so the colour words
        // can take them straight from v.
        d[28] = v & 0x7FFF;
        d[29] = v & 0x7FFF;
        break;
    case 29: case 31: break;   // derived from other registers
    case 30:
        d[30] = v;
        d[31] = gte_leading_count(v);
        break;
    // Reached by registers 0, 2, 4, 6 and 20 to 27, which use all 32 bits.
    default: d[reg] = v; break;
    }
}

void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t v) {
    reg &= 0xFF;
    if (reg >= kRegCount) return;
    canonicalize_record(cpu);
    // No control word is derived from another, so converting the new word alone keeps the record
    // canonical.
    cpu->gte_ctrl[reg] = ctrl_canonical(reg, v);
}

}  // extern "C"
