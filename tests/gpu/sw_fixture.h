// Shared set-up for the software rasterizer tests: a zeroed VRAM bound to the rasterizer, 1x scale,
// no wide surfaces, dirty tracking off.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpu/software/dirty.h"
#include "gpu/software/internal.h"
#include "gpu/software/renderer.h"
#include "gpu/software/triangle_simd.h"

class SwRaster : public ::testing::Test {
protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);

    void SetUp() override {
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        sw_wide_set_view(0, 0, 0, 0);
        sw_set_faithful_authority(0);
        sw_renderer_init(vram.data());
        sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        sw_set_perspective_triangle(0, 1, 1, 1);
        gpu_vram_dirty_set_tracking(0);
        sw::g_uv_lim[0] = sw::g_uv_lim[1] = 0;
        sw::g_uv_lim[2] = sw::g_uv_lim[3] = 255;
    }
    void TearDown() override {
        gpu_vram_dirty_set_tracking(0);
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        sw_renderer_init(nullptr);
    }

    uint16_t& px(int x, int y) { return vram[(size_t)y * 1024 + x]; }
    uint16_t hr(int x, int y) const { return sw::g_hr[(size_t)y * sw::g_hr_w + x]; }
    static bool row_dirty(int row) { return (gpu_vram_dirty_mask()[row >> 6] >> (row & 63)) & 1; }

    // The pixels of one VRAM row that differ from 0, as x positions.
    std::vector<int> lit_columns(int y) {
        std::vector<int> xs;
        for (int x = 0; x < 1024; ++x)
            if (px(x, y)) xs.push_back(x);
        return xs;
    }
    // Count of changed (non-zero) pixels in the whole VRAM.
    int lit_count() {
        int n = 0;
        for (uint16_t p : vram) n += p != 0;
        return n;
    }
};

// SwRaster with the triangle loop of the instruction set the test is given (skipped where the
// processor lacks it), put back afterwards.
class SwRasterOnSimd : public SwRaster, public ::testing::WithParamInterface<sw::TriangleSimd> {
protected:
    void SetUp() override {
        if (!sw::triangle_simd_available(GetParam())) GTEST_SKIP() << "the processor lacks this instruction set";
        SwRaster::SetUp();
        before_ = sw::triangle_simd();
        sw::set_triangle_simd(GetParam());
    }
    void TearDown() override {
        if (!sw::triangle_simd_available(GetParam())) return;
        sw::set_triangle_simd(before_);
        SwRaster::TearDown();
    }
    sw::TriangleSimd before_ = sw::TriangleSimd::Sse2;
};

// Both instruction sets, named in the test names.
#define SW_INSTANTIATE_ON_EACH_SIMD(suite)                                                                 \
    INSTANTIATE_TEST_SUITE_P(Simd, suite, ::testing::Values(sw::TriangleSimd::Sse2, sw::TriangleSimd::Avx2), \
                             [](const ::testing::TestParamInfo<sw::TriangleSimd>& i) {                     \
                                 return i.param == sw::TriangleSimd::Sse2 ? "Sse2" : "Avx2";               \
                             })

inline uint16_t rgb15(int r, int g, int b) { return (uint16_t)(r | g << 5 | b << 10); }
