// A texture-bank triangle through the GP0 path on the OpenGL renderer: the packet sits in a
// texture-packet arena, its bank texture replaces VRAM texels, and a valid precision trailer behind
// it moves its vertices to the trailer's sub-pixel positions (relative to the drawing offset).
#include <cmath>
#include <cstring>

#include "gl_fixture.h"
#include "core/bus/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "mod_system/services/guest_memory.h"
#include "mod_system/services/texture_banks.h"

namespace {

constexpr uint16_t kBankColour = 0x001F;  // red in the console's 15-bit order
constexpr uint32_t kBank = 0x0107;        // both bank bytes in use
constexpr int kOffX = 10, kOffY = 20;     // the drawing offset

uint32_t float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

struct Vertex {
    float x, y;
};

// Whether a pixel's centre is inside the triangle, and how far it is from the nearest edge (pixels);
// written from the plane's edge functions, apart from any renderer code.
bool inside(const Vertex* v, float px, float py, float* margin) {
    float m = 1e9f;
    bool in = true;
    const float area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
    for (int e = 0; e < 3; ++e) {
        const Vertex& a = v[e];
        const Vertex& b = v[(e + 1) % 3];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float side = (ex * (py - a.y) - ey * (px - a.x)) * (area > 0 ? 1.0f : -1.0f);
        const float dist = side / std::sqrt(ex * ex + ey * ey);
        if (dist < 0) in = false;
        m = std::min(m, std::fabs(dist));
    }
    *margin = m;
    return in;
}

class GlBanks : public ::testing::Test {
protected:
    void TearDown() override {
        gpu_set_gp0_source(0xFFFFFFFFu);
        close_game_window();
        mod_gpu_dma_memory_used = 0;
    }

    // The 9-word packet at `at`, its integer vertices given, then an optional trailer.
    void write_packet(uint32_t at, const int (*xy)[2], const Vertex* trailer, const float* weights) {
        const uint32_t words[9] = {
            0x34808080u,
            uint32_t(xy[0][1]) << 16 | uint32_t(xy[0][0]),
            0x00000000u,  // u 0, v 0, CLUT 0
            0x00808080u | (kBank & 0xFF) << 24,
            uint32_t(xy[1][1]) << 16 | uint32_t(xy[1][0]),
            0x01000003u,  // 15-bit page, u 3
            0x00808080u | (kBank >> 8) << 24,
            uint32_t(xy[2][1]) << 16 | uint32_t(xy[2][0]),
            0x00000300u,  // v 3
        };
        for (int i = 0; i < 9; ++i) psx_write_word(at + 4 * i, words[i]);
        psx_write_word(at + 36, trailer ? 0x48545031u : 0x31505448u);  // "1PTH", or the bytes reversed
        for (int i = 0; i < 3; ++i) {
            psx_write_word(at + 40 + 4 * i, float_bits(weights ? weights[i] : 1.0f));
            psx_write_word(at + 52 + 8 * i, float_bits(trailer ? trailer[i].x : 0.0f));
            psx_write_word(at + 56 + 8 * i, float_bits(trailer ? trailer[i].y : 0.0f));
        }
    }

    // Clears the area, then sends the packet's words from their guest address as the DMA does.
    std::vector<uint16_t> draw(uint32_t at) {
        for (uint32_t w : {0x02000000u, 0x00000000u, (256u << 16) | 256u}) gpu_write_gp0(w);
        gpu_write_gp0(0xE1000400u);
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
        gpu_write_gp0(0xE5000000u | uint32_t(kOffY) << 11 | uint32_t(kOffX));
        gpu_set_gp0_source(at);
        for (int i = 0; i < 9; ++i) gpu_write_gp0(psx_read_word(at + 4 * i));
        gpu_set_gp0_source(0xFFFFFFFFu);
        std::vector<uint16_t> out(1024 * 512);
        GL_BACKEND.vram_transfer_out(0, 0, 1024, 512, out.data());
        return out;
    }

    // Every pixel of the area against the triangle; pixels within a pixel of an edge are not judged
    // (the renderer's rules for sub-pixel edges may go either way there).
    void expect_triangle(const std::vector<uint16_t>& vram, const Vertex* local, const char* what) {
        Vertex v[3];
        for (int i = 0; i < 3; ++i) v[i] = {local[i].x + kOffX, local[i].y + kOffY};
        int wrong = 0, drawn = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                float margin = 0;
                const bool in = inside(v, x + 0.5f, y + 0.5f, &margin);
                const bool lit = (vram[(size_t)y * 1024 + x] & 0x7FFF) == kBankColour;
                drawn += lit;
                if (margin >= 1.0f && in != lit) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << what;
        EXPECT_GT(drawn, 500) << what;
    }
};

TEST_F(GlBanks, ABankTriangleIsDrawnWithItsBankAtTheTrailersPositions) {
    ASSERT_TRUE(open_game_window("quenvar banks", 1));
    if (!psx_mod_texture_banks_supported()) GTEST_SKIP() << "this OpenGL has no integer textures";
    std::vector<uint16_t> texels(16, kBankColour);
    ASSERT_EQ(psx_mod_define_texture_bank(kBank, 4, 4, texels.data()), 1);
    mod_gpu_dma_memory_used = 0;
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(arena, 0u);

    const int xy[3][2] = {{0, 0}, {64, 0}, {0, 64}};
    const Vertex integer[3] = {{0, 0}, {64, 0}, {0, 64}};
    // The trailer pulls the second vertex in by half and sets the first on a quarter pixel.
    const Vertex precise[3] = {{0.25f, 0.0f}, {32.5f, 0.0f}, {0.0f, 64.0f}};
    const float weights[3] = {1.0f, 0.5f, 0.25f};

    write_packet(arena, xy, nullptr, nullptr);
    expect_triangle(draw(arena), integer, "no trailer: the packet's own vertices");

    write_packet(arena, xy, precise, weights);
    const std::vector<uint16_t> with_trailer = draw(arena);
    expect_triangle(with_trailer, precise, "a valid trailer");
    EXPECT_NE(with_trailer[(size_t)(kOffY + 4) * 1024 + kOffX + 50] & 0x7FFF, kBankColour)
        << "inside the packet's triangle, outside the trailer's";

    const float broken[3] = {1.0f, 0.0f, 0.25f};  // a weight of 0 voids the whole trailer
    write_packet(arena, xy, precise, broken);
    expect_triangle(draw(arena), integer, "a broken trailer");
}

}  // namespace
