// The working copy of the 64 GTE registers that one command runs on, and the command bodies.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quenvar::GTE {

// Each group of registers is laid out as the CPU words hold it, so that building the copy and writing
// it back are block moves. 16-bit registers that commands write (IR, SZ, OTZ) are kept widened to
// 32 bits with their value range unchanged; the vectors keep the upper half of each VZ word.
struct GTEState {
    int16_t vx0, vy0, vz0, vz0_hi, vx1, vy1, vz1, vz1_hi, vx2, vy2, vz2, vz2_hi;   // data 0..5
    uint32_t sxy0, sxy1, sxy2, sxyp;   // data 12..15: X low half, Y high half
    uint32_t sz0, sz1, sz2, sz3;       // data 16..19: 0..0xFFFF
    uint32_t rgbc;                     // data 6: R, G, B, CODE bytes from the low end
    uint32_t rgb0, rgb1, rgb2, res1;   // data 20..23
    // Control registers 0..30, laid out exactly as the control words hold them (pairs of 16-bit
    // entries; the `_hi` halves carry the upper half of the single-entry words), so the block
    // copies to and from the CPU words whole.
    int16_t rt[9];                     // RT11..RT33 row by row
    int16_t rt33_hi;
    int32_t trx, try_, trz;
    int16_t llm[9];                    // L11..L33
    int16_t l33_hi;
    int32_t rbk, gbk, bbk;
    int16_t lcm[9];                    // LR1, LR2, LR3, LG1, ..., LB3
    int16_t lb3_hi;
    int32_t rfc, gfc, bfc;
    int32_t ofx, ofy;                  // 16.16 screen offset
    uint16_t h;                        // projection distance, used unsigned
    uint16_t h_hi;
    int16_t dqa;
    int16_t dqa_hi;
    int32_t dqb;
    int16_t zsf3, zsf3_hi;
    int16_t zsf4, zsf4_hi;
    int32_t ir0, ir1, ir2, ir3;        // data 8..11: -0x8000..0x7FFF
    int32_t mac0, mac1, mac2, mac3;    // data 24..27
    uint32_t otz;                      // data 7: 0..0xFFFF
    int32_t lzcs;
    uint32_t lzcr;
    uint32_t flag;
};

constexpr size_t kGteCtrlBlockWords = 31;   // control registers 0..30
static_assert(offsetof(GTEState, zsf4_hi) + 2 - offsetof(GTEState, rt) == kGteCtrlBlockWords * 4);
static_assert(offsetof(GTEState, rt) % 4 == 0 && offsetof(GTEState, trx) - offsetof(GTEState, rt) == 20);
static_assert(offsetof(GTEState, ofx) - offsetof(GTEState, rt) == 24 * 4);
static_assert(offsetof(GTEState, vx1) - offsetof(GTEState, vx0) == 8 && offsetof(GTEState, sxy0) == 24);
static_assert(offsetof(GTEState, ir3) - offsetof(GTEState, ir0) == 12);

// FLAG bits.
enum : uint32_t {
    kFlagMac1Pos = 1u << 30, kFlagMac2Pos = 1u << 29, kFlagMac3Pos = 1u << 28,
    kFlagMac1Neg = 1u << 27, kFlagMac2Neg = 1u << 26, kFlagMac3Neg = 1u << 25,
    kFlagIr1 = 1u << 24, kFlagIr2 = 1u << 23, kFlagIr3 = 1u << 22,
    kFlagColorR = 1u << 21, kFlagColorG = 1u << 20, kFlagColorB = 1u << 19,
    kFlagSz3Otz = 1u << 18, kFlagDivide = 1u << 17,
    kFlagMac0Pos = 1u << 16, kFlagMac0Neg = 1u << 15,
    kFlagSx2 = 1u << 14, kFlagSy2 = 1u << 13, kFlagIr0 = 1u << 12,
    kFlagError = 1u << 31,
    kFlagErrorBits = 0x7F87E000u,   // the bits whose OR is bit 31
    kFlagWritable = 0x7FFFF000u,
};

// Command word fields.
constexpr uint32_t gte_opcode(uint32_t cw) { return cw & 0x3F; }
constexpr int gte_shift(uint32_t cw) { return (cw & (1u << 19)) ? 12 : 0; }
constexpr bool gte_lm(uint32_t cw) { return (cw & (1u << 10)) != 0; }

// Register rules applied to a working copy.
void gte_mtc2(GTEState& s, uint32_t reg, uint32_t value);
uint32_t gte_mfc2(const GTEState& s, uint32_t reg);
void gte_ctc2(GTEState& s, uint32_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState& s, uint32_t reg);

// Shared steps.
int64_t gte_store_mac_ir(GTEState& s, int index, int64_t value, int shift, bool lm);
void gte_rtps_internal(GTEState& s, const int16_t* vertex, bool last, uint32_t cw);
void light_transform(GTEState& s, const int16_t* vertex, uint32_t cw);
void light_color(GTEState& s, uint32_t cw);
void color_output(GTEState& s, uint32_t cw);
void depth_cue_from_mac(GTEState& s, int64_t m1, int64_t m2, int64_t m3, uint32_t cw);
void gte_ncs_internal(GTEState& s, const int16_t* vertex, uint32_t cw);
void gte_ncds_internal(GTEState& s, const int16_t* vertex, uint32_t cw);
void gte_nccs_internal(GTEState& s, const int16_t* vertex, uint32_t cw);
uint32_t gte_h_scaled(const GTEState& s);
uint32_t gte_divide(uint32_t h, uint32_t sz3, bool* overflow);

// Widescreen and sky-dome scaling of a projected X numerator (IR1 x quotient) at depth sz3;
// `native43` is the widescreen engine's "shown as plain 4:3" answer. Sets the ratio applied.
struct ProjectionRatio {
    int64_t num = 1, den = 1;
    bool widescreen = false;
};
int64_t gte_scale_horizontal(int64_t n, uint32_t sz3, bool native43, ProjectionRatio& ratio);

// Command bodies (FLAG cleared on entry, bit 31 set on exit by each whole-command function).
void gte_rtps(GTEState& s, uint32_t cw);
void gte_rtpt(GTEState& s, uint32_t cw);
void gte_nclip(GTEState& s, uint32_t cw);
void gte_op(GTEState& s, uint32_t cw);
void gte_dpcs(GTEState& s, uint32_t cw);
void gte_intpl(GTEState& s, uint32_t cw);
void gte_mvmva(GTEState& s, uint32_t cw);
void gte_ncds(GTEState& s, uint32_t cw);
void gte_cdp(GTEState& s, uint32_t cw);
void gte_ncdt(GTEState& s, uint32_t cw);
void gte_nccs(GTEState& s, uint32_t cw);
void gte_cc(GTEState& s, uint32_t cw);
void gte_ncs(GTEState& s, uint32_t cw);
void gte_nct(GTEState& s, uint32_t cw);
void gte_sqr(GTEState& s, uint32_t cw);
void gte_dcpl(GTEState& s, uint32_t cw);
void gte_dpct(GTEState& s, uint32_t cw);
void gte_avsz3(GTEState& s, uint32_t cw);
void gte_avsz4(GTEState& s, uint32_t cw);
void gte_gpf(GTEState& s, uint32_t cw);
void gte_gpl(GTEState& s, uint32_t cw);
void gte_ncct(GTEState& s, uint32_t cw);

// RTPS (n = 1) / RTPT (n = 3) on the projection's common path (projection_is_plain()). It reads
// V0..V2, SXY1, SXY2, SZ1..SZ3, RT, TR, OFX, OFY, H, DQA, DQB and writes SXY, SZ, IR, MAC and FLAG.
void gte_project_common(GTEState& s, int n, uint32_t cw);

// Runs the body of a known opcode on the working copy; false for an unknown opcode.
bool gte_run_command(GTEState& s, uint32_t cw);

// Frame-generation source note of one projected vertex (see the controls).
void fgsrc_note(const GTEState& s, uint32_t screen_word, uint32_t site, const int16_t* vertex);

}  // namespace Quenvar::GTE
