// The cube guest program, translated and run twice against the core, the GTE and the GPU with the
// software rasterizer: the same frame both times, and the frame a cube seen from above-left makes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "guest_harness.h"

using guest_harness::Machine;
using guest_harness::symbol;

namespace {

constexpr uint32_t kResults = 0x80100000;
constexpr uint16_t kBackground = 4 | (4 << 5) | (4 << 10);   // 0x202020 in 15 bits

struct Frame {
    uint64_t hash = 0;
    std::vector<uint32_t> results;
    std::vector<uint16_t> vram;
};

Frame run_cube() {
    Frame f;
    Machine m;
    m.boot(GTE_CUBE_EXE);
    gr_set_backend(GR_KIND_SOFTWARE);
    gpu_init();
    m.call(symbol(GTE_CUBE_SYMBOLS, "_start"));
    const uint16_t* vram = gpu_get_vram();
    f.vram.assign(vram, vram + 1024 * 512);
    uint64_t h = 0xCBF29CE484222325ull;   // FNV-1a over the VRAM bytes
    for (uint16_t px : f.vram) {
        h = (h ^ (px & 0xFF)) * 0x100000001B3ull;
        h = (h ^ (px >> 8)) * 0x100000001B3ull;
    }
    f.hash = h;
    for (unsigned i = 0; i < 19; ++i) f.results.push_back(m.ram_word(kResults + 4 * i));
    return f;
}

}  // namespace

TEST(GteCube, DrawsTheSameFrameEveryRun) {
    const Frame a = run_cube();
    if (const char* dump = std::getenv("GTE_CUBE_DUMP")) {   // a PPM of the drawing area, for a look
        if (FILE* out = std::fopen(dump, "wb")) {
            std::fprintf(out, "P6 320 240 255\n");
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) {
                    const uint16_t p = a.vram[static_cast<size_t>(y) * 1024 + x];
                    const unsigned char rgb[3] = {static_cast<unsigned char>((p & 31) << 3),
                                                  static_cast<unsigned char>(((p >> 5) & 31) << 3),
                                                  static_cast<unsigned char>(((p >> 10) & 31) << 3)};
                    std::fwrite(rgb, 1, 3, out);
                }
            std::fclose(out);
        }
    }
    const Frame b = run_cube();
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.results, b.results);

    // Three faces turn towards the camera: -Z (front), +X and -Y, two triangles each.
    EXPECT_EQ(a.results[0], 6u);
    const bool visible[12] = {true, true, false, false, true, true, false, false, false, false, true, true};
    for (int t = 0; t < 12; ++t) {
        const int32_t nclip = static_cast<int32_t>(a.results[1 + t]);
        EXPECT_EQ(nclip > 0, visible[t]) << "triangle " << t << " NCLIP " << nclip;
    }
    EXPECT_GT(a.results[13], 0u) << "OTZ";
    EXPECT_EQ(a.results[15], 0x00120034u) << "SXYP follows a move into SXY2";

    // The cube's centre projects to the screen centre, which a face covers; the corners stay
    // background and nothing is drawn outside the 320 x 240 area.
    auto px = [&](int x, int y) { return a.vram[static_cast<size_t>(y) * 1024 + x]; };
    EXPECT_NE(px(160, 120), kBackground);
    EXPECT_EQ(px(0, 0), kBackground);
    EXPECT_EQ(px(319, 239), kBackground);
    EXPECT_EQ(px(320, 120), 0u);
    EXPECT_EQ(px(160, 240), 0u);
    int face_pixels = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) face_pixels += px(x, y) != kBackground;
    EXPECT_GT(face_pixels, 320 * 240 / 4);
    EXPECT_LT(face_pixels, 320 * 240 * 3 / 4);
}

// Precise geometry on: the software rasterizer draws from the integer positions, so the frame is the
// same, while the positions the guest stored with SWC2 carry the GTE's fractions.
TEST(GteCube, PreciseGeometryLeavesTheSoftwareFrameAndCarriesFractions) {
    const Frame plain = run_cube();
    ASSERT_EQ(1, pgxp_set_enabled(1));
    gte_geometry_correction_set(1);
    const Frame precise = run_cube();
    EXPECT_EQ(plain.hash, precise.hash);
    EXPECT_EQ(plain.results, precise.results);
    // Every consistent candidate is accepted: with a tolerance, a position more than that far into
    // its pixel would fall back to the integer one.
    pgxp_set_tolerance(-1.0f);
    int fractions = 0;
    for (unsigned i = 16; i < 19; ++i) {
        const uint32_t word = precise.results[i];
        const int32_t sx = static_cast<int16_t>(word), sy = static_cast<int16_t>(word >> 16);
        int32_t x = 0, y = 0;
        uint16_t z = 0;
        EXPECT_EQ(2, pgxp_get_precise_vertex(kResults + 4 * i, word, sx, sy, &x, &y, &z)) << i;
        EXPECT_EQ(sx, x >> 16) << i;
        EXPECT_EQ(sy, y >> 16) << i;
        EXPECT_NE(0u, z) << i;
        fractions += (x & 0xFFFF) != 0;
        fractions += (y & 0xFFFF) != 0;
    }
    EXPECT_GT(fractions, 0);
    pgxp_set_tolerance(0.5f);
    gte_geometry_correction_set(0);
    pgxp_set_enabled(0);
}
