// A CPU record with helpers to load GTE registers and run commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/cpu_state.h"
#include "gte/gte.h"

namespace gte_test {

// Data register numbers.
enum : uint32_t {
    // Values count up from 0, so the order of the names is the register numbering: OTZ is 7, SXYP
    // 15, LZCR 31. A name inserted or moved renumbers all that follow.
    VXY0 = 0, VZ0, VXY1, VZ1, VXY2, VZ2, RGBC, OTZ, IR0, IR1, IR2, IR3, SXY0, SXY1, SXY2, SXYP,
    SZ0, SZ1, SZ2, SZ3, RGB0, RGB1, RGB2, RES1, MAC0, MAC1, MAC2, MAC3, IRGB, ORGB, LZCS, LZCR,
};
// Control register numbers.
enum : uint32_t {
    RT11RT12 = 0, RT13RT21, RT22RT23, RT31RT32, RT33, TRX, TRY, TRZ, L11L12, L13L21, L22L23, L31L32, L33,
    RBK, GBK, BBK, LR1LR2, LR3LG1, LG2LG3, LB1LB2, LB3, RFC, GFC, BFC, OFX, OFY, H, DQA, DQB, ZSF3, ZSF4, FLAG,
};

constexpr uint32_t kSf = 1u << 19;
constexpr uint32_t kLm = 1u << 10;

// The fields are not masked, so mx, v and cv must each stay within 0..3. A v of 4 would set bit
// 17, the low bit of mx, and an mx of 4 would set the kSf bit.
constexpr uint32_t mvmva(uint32_t mx, uint32_t v, uint32_t cv, uint32_t flags) {
    return 0x12 | (mx << 17) | (v << 15) | (cv << 13) | flags;
}

constexpr uint32_t xy(int32_t x, int32_t y) {
    // x is masked so that a negative value cannot spill its sign into the y half: xy(-5, 6) is
    // 0x0006FFFB.
    return (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16);
}

struct Gte {
    CPUState cpu;
    Gte() { psx_cpu_state_reset(&cpu); }
    void d(uint32_t reg, uint32_t v) { gte_write_data(&cpu, reg, v); }
    void c(uint32_t reg, uint32_t v) { gte_write_ctrl(&cpu, reg, v); }
    uint32_t d(uint32_t reg) { return gte_read_data(&cpu, reg); }
    uint32_t c(uint32_t reg) { return gte_read_ctrl(&cpu, reg); }
    void run(uint32_t cw) { psx_hle_gte_execute(&cpu, cw); }
    // A 3x3 matrix at control base 0 (rotation), 8 (light) or 16 (light colour).
    void matrix(uint32_t base, int16_t m11, int16_t m12, int16_t m13, int16_t m21, int16_t m22, int16_t m23,
                int16_t m31, int16_t m32, int16_t m33) {
        // Elements are packed row by row, two to a word, so m13 shares a word with m21.
        c(base + 0, xy(m11, m12));
        c(base + 1, xy(m13, m21));
        c(base + 2, xy(m22, m23));
        c(base + 3, xy(m31, m32));
        c(base + 4, static_cast<uint16_t>(m33));
    }
    void diagonal(uint32_t base, int16_t k) { matrix(base, k, 0, 0, 0, k, 0, 0, 0, k); }
    void vec(int i, int16_t x, int16_t y, int16_t z) {
        // XY and Z registers alternate, so vector i starts at 2 * i. Only 0..2 are valid; 3 would
        // write RGBC and OTZ.
        d(VXY0 + 2 * i, xy(x, y));
        d(VZ0 + 2 * i, static_cast<uint16_t>(z));
    }
    void ir(int16_t a, int16_t b, int16_t c3) {
        d(IR1, static_cast<uint16_t>(a));
        d(IR2, static_cast<uint16_t>(b));
        d(IR3, static_cast<uint16_t>(c3));
    }
    void triple(uint32_t first, int32_t a, int32_t b, int32_t c3) {
        c(first, static_cast<uint32_t>(a));
        c(first + 1, static_cast<uint32_t>(b));
        c(first + 2, static_cast<uint32_t>(c3));
    }
    // The cast keeps the low half and restores its sign: 0x0006FFFB gives -5.
    int32_t sx(uint32_t reg) { return static_cast<int16_t>(d(reg)); }
    int32_t sy(uint32_t reg) { return static_cast<int16_t>(d(reg) >> 16); }
};

// The enhancement settings back to the plain console projection.
inline void reset_projection_settings() {
    // These settings are not held in a CPUState, so a new Gte does not undo them.
    gte_set_display_aspect(0, 0);
    gte_set_fov_scale(1, 1);
    gte_ws_set_suppress(0);
    gte_ws_set_far_threshold(900);
    gte_ws_set_dome_expand(0, 0, 0, nullptr, nullptr);
    gte_ws_configure_dome_sites(nullptr, 0);
    gte_dome_probe(0, 4000);
    gte_render_pose_set(nullptr);
    int a, b, c3, e;
    gte_ws_get_sz_stats(&a, &b, &c3, &e);
}

}  // namespace gte_test
