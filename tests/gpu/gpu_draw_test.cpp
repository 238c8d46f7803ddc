// GP0 drawing commands: rejects, culls, offsets and what reaches the backend.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "gpu/gpu_diag.h"
#include "recording_backend.h"

namespace {

// Sends GP0 drawing commands and compares the text lines that the recording backend logs for each
// call, so both the decoding and the choice of primitive are visible. vtx packs x and y as 11-bit
// two's complement, so x = -1000 becomes 0x418. Drawing area, offset and draw mode persist between
// commands within a test, which is why tests clear the call log between steps but have to account
// for state they set earlier.
uint32_t vtx(int x, int y) { return ((uint32_t)y & 0x7FF) << 16 | ((uint32_t)x & 0x7FF); }

// SetUp opens the drawing area to the whole of VRAM so that a missing call means a size or shape
// rule rejected the primitive, unless the test narrows the area itself.
class Draw : public ::testing::Test {
protected:
    void SetUp() override {
        rec::install();
        gpu_write_gp0(0xE3000000u);                     // area top-left 0,0
        gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);  // area bottom-right 1023,511
        // Anything logged during set-up is dropped, so a test sees only its own calls.
        rec::calls().clear();
    }
    // Static, so lambdas without a capture can call it too.
    static void send(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    // Matches the start of a line only: "line" does not count a "shaded_line".
    static size_t count(const char* prefix) { return rec::with_prefix(prefix).size(); }
};

TEST_F(Draw, TriangleSpanLimits) {
    // The largest accepted triangle is 1023 wide and 511 tall; one more in either direction drops
    // it entirely.
    struct Case {
        int x1, y2;
        bool drawn;
    } cases[] = {{1023, 511, true}, {1024, 10, false}, {10, 512, false}};
    for (const auto& c : cases) {
        rec::calls().clear();
        // x is 11-bit signed: span 1024 needs negative coordinates
        const int x0 = c.x1 > 1000 ? -512 : 0;
        // The 511 case therefore runs from -256 to 255.
        const int y0 = c.y2 > 500 ? -256 : 0;
        send({0x20FFFFFFu, vtx(x0, y0), vtx(x0 + c.x1, y0), vtx(x0, y0 + c.y2)});
        EXPECT_EQ(count("flat_tri"), c.drawn ? 1u : 0u) << c.x1 << "x" << c.y2;
    }
}

TEST_F(Draw, QuadWithRejectedFirstTriangleStillDrawsSecond) {
    // Vertex 0 far left makes (0,1,2) span 1100; (2,1,3) spans 100.
    send({0x28FFFFFFu, vtx(-1000, 0), vtx(100, 0), vtx(100, 100), vtx(0, 100)});
    const auto tris = rec::with_prefix("flat_tri");
    ASSERT_EQ(tris.size(), 1u);
    // The second triangle is handed over in the order 2, 1, 3, and the colour FFFFFF is reduced to
    // 15 bits as 7FFF.
    EXPECT_EQ(tris[0], "flat_tri 100,100 100,0 0,100 7FFF");
}

// Each triangle is held to the spans by its own vertices, not the quad's box: a quad 1100 wide or 620
// tall whose two triangles each fit is drawn whole.
TEST_F(Draw, QuadBeyondTheSpansAsAWholeDrawsBothOfItsTriangles) {
    // The whole is 1100 wide, but its triangles span only 600 and 500.
    send({0x28FFFFFFu, vtx(-100, 310), vtx(500, 290), vtx(500, 330), vtx(1000, 310)});
    // The whole is 620 tall, but its triangles are 350 and 270 tall.
    send({0x28FFFFFFu, vtx(580, -150), vtx(560, 200), vtx(600, 200), vtx(580, 470)});
    EXPECT_EQ(rec::with_prefix("flat_tri"),
              (std::vector<std::string>{"flat_tri -100,310 500,290 500,330 7FFF", "flat_tri 500,330 500,290 1000,310 7FFF",
                                        "flat_tri 580,-150 560,200 600,200 7FFF", "flat_tri 600,200 560,200 580,470 7FFF"}));
    rec::calls().clear();
    // The second triangle alone too wide: the first is still drawn.
    send({0x28FFFFFFu, vtx(0, 0), vtx(100, 0), vtx(0, 100), vtx(-948, 100)});
    // Triangle 2-1-3 runs from x -948 to 100, a span of 1048, so only 0-1-2 arrives.
    EXPECT_EQ(rec::with_prefix("flat_tri"), std::vector<std::string>{"flat_tri 0,0 100,0 0,100 7FFF"});
}

TEST_F(Draw, OffsetAppliedAndBoxesOutsideTheAreaCulled) {
    // The offset word holds x in bits 0 to 10 and y in bits 11 to 21.
    send({0xE5000000u | (uint32_t)(20 & 0x7FF) << 11 | (uint32_t)(10 & 0x7FF)});  // offset 10, 20
    send({0x20000000u, vtx(0, 0), vtx(5, 0), vtx(0, 5)});
    EXPECT_EQ(rec::with_prefix("flat_tri").at(0), "flat_tri 10,20 15,20 10,25 0000");
    // The offset of 10, 20 stays in force below, so the area from 100 to 200 is compared with the
    // shifted corners.
    send({0xE3000000u | 100u << 10 | 100u});
    send({0xE4000000u | 200u << 10 | 200u});
    rec::calls().clear();
    send({0x20000000u, vtx(0, 0), vtx(80, 0), vtx(0, 75)});  // box ends at 90,95: outside
    EXPECT_EQ(count("flat_tri"), 0u);
    // The corners land at 10,20, 100,20 and 10,100. The bounding box just meets the area at its
    // corner 100,100, which the triangle itself does not cover, so the cull works on the box and
    // counts its edges as inside.
    send({0x20000000u, vtx(0, 0), vtx(90, 0), vtx(0, 80)});  // touches x 100
    EXPECT_EQ(count("flat_tri"), 1u);
}

TEST_F(Draw, SemiTransparentBoxQuadIsOneRectangle) {
    // The rectangle's size is the plain difference between corners, 10 by 5. Red 0x1F loses its
    // low three bits and becomes 3.
    send({0x2A00001Fu, vtx(0, 0), vtx(10, 0), vtx(0, 5), vtx(10, 5)});
    EXPECT_EQ(rec::with_prefix("flat_rect"), std::vector<std::string>{"flat_rect 0 0 10 5 0003"});
    EXPECT_EQ(count("flat_tri"), 0u);
    EXPECT_EQ(rec::with_prefix("semi").back(), "semi 1 0");
    rec::calls().clear();
    // Without the semi-transparency bit, 0x02 in the command, the same box is not merged.
    send({0x2800001Fu, vtx(0, 0), vtx(10, 0), vtx(0, 5), vtx(10, 5)});  // opaque: two triangles
    EXPECT_EQ(count("flat_tri"), 2u);
    EXPECT_EQ(count("flat_rect"), 0u);
    rec::calls().clear();
    // Moving the last corner from 10 to 11 is enough to fall back to triangles.
    send({0x2A00001Fu, vtx(0, 0), vtx(10, 0), vtx(0, 5), vtx(11, 5)});  // not a box
    EXPECT_EQ(count("flat_tri"), 2u);
}

// Sizes of untextured rectangles clamp instead of wrapping. A height of 0x200 becomes 511 and a
// width of 0xFFFF becomes 1023, while a height of 0 draws nothing.
TEST_F(Draw, RectangleSizes) {
    struct Case {
        uint32_t cmd;
        uint32_t size;
        const char* expect;  // nullptr = nothing drawn
    } cases[] = {
        {0x60, 0x02000010u, "flat_rect 0 0 16 511 0000"},
        {0x60, 0x00000400u, nullptr},  // width clamps to 1023, height 0
        {0x60, 0x0001FFFFu, "flat_rect 0 0 1023 1 0000"},
    };
    for (const auto& c : cases) {
        rec::calls().clear();
        send({c.cmd << 24, vtx(0, 0), c.size});
        const auto r = rec::with_prefix("flat_rect");
        if (c.expect)
            EXPECT_EQ(r, std::vector<std::string>{c.expect}) << std::hex << c.size;
        else
            EXPECT_TRUE(r.empty()) << std::hex << c.size;
    }
    rec::calls().clear();
    send({0x64808080u, vtx(0, 0), 0x00000000u, 0x00000400u});  // textured: width masks to 0
    EXPECT_EQ(count("tex_rect"), 0u);
    // These three commands carry a fixed size, so no size word follows; sending one would be taken
    // as the next command.
    send({0x78000000u, vtx(4, 4)});  // 16 x 16
    send({0x70000000u, vtx(4, 4)});  // 8 x 8
    send({0x68000000u, vtx(4, 4)});  // dot
    const auto r = rec::with_prefix("flat_rect");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], "flat_rect 4 4 16 16 0000");
    EXPECT_EQ(r[1], "flat_rect 4 4 8 8 0000");
    EXPECT_EQ(r[2], "flat_rect 4 4 1 1 0000");
}

TEST_F(Draw, FlatRectangleCarriesItsSemiTransparencyBit) {
    // The mode sits in bits 5 and 6, so 0x40 means 2. The opaque rectangle below still passes that
    // mode on, with its flag at 0.
    gpu_write_gp0(0xE1000040u);  // semi-transparency mode 2
    send({0x62000000u, vtx(0, 0), 0x00080008u});
    send({0x60000000u, vtx(0, 0), 0x00080008u});
    const auto semi = rec::with_prefix("semi");
    ASSERT_EQ(semi.size(), 2u);
    EXPECT_EQ(semi[0], "semi 1 2");
    EXPECT_EQ(semi[1], "semi 0 2");
}

TEST_F(Draw, TexturedRectangleTakesPageFromDrawMode) {
    send({0xE1000000u | 0x1A5u});  // page x 5, y 1, semi 1, colours 3? (bits 7-8 = 3)
    // A rectangle's texture word has no page field, only coordinates and CLUT. 0x1020 is v 16, u
    // 32, and CLUT 0x7FFF splits into x 63 * 16 = 1008 and y 511.
    send({0x65123456u, vtx(8, 8), 0x7FFF1020u, 0x00080010u});
    const auto r = rec::with_prefix("tex_rect");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], "tex_rect 8 8 16 8 uv 32,16 clut 1008,511 page 1A5");
    // The colour 0x123456 arrives as red 0x56 = 86, green 52 and blue 18. The final 1 is bit 0 of
    // the command.
    EXPECT_EQ(rec::with_prefix("modulation").back(), "modulation 86 52 18 1");
}

TEST_F(Draw, RejectedTexturedTriangleStillSetsDrawMode) {
    // The triangle spans 1200 and is dropped, but the high half of its second texture word, 0x1B3,
    // must still reach the draw mode, since later textured rectangles take their page from there.
    send({0x24808080u, vtx(-600, 0), 0x00000000u, vtx(600, 0), 0x01B30000u, vtx(0, 10), 0x00000000u});
    EXPECT_EQ(count("tex_tri"), 0u);
    EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0x1B3u) << "texture page bits taken before the reject";
}

TEST_F(Draw, TexturedTriangleWordLayout) {
    // The last corner is at x 17 instead of 16, so the quad is no box and goes out as two
    // triangles rather than a textured rectangle.
    send({0x2C808080u, vtx(0, 0), 0x7FFF0000u, vtx(16, 0), 0x00950010u, vtx(0, 16), 0x00001000u, vtx(17, 16),
          0x00001010u});
    const auto t = rec::with_prefix("tex_tri");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], "tex_tri 0,0,0,0 16,0,16,0 0,16,0,16 clut 1008,511 page 095");
    EXPECT_EQ(t[1], "tex_tri 0,16,0,16 16,0,16,0 17,16,16,16 clut 1008,511 page 095");
}

// Every quad command, its words carrying what the console ignores (the top byte of the colour words
// of vertices 1-3, the high half of the third and fourth texture words, bits 11-15 of the vertex
// words): each triangle, 0-1-2 and then 2-1-3, gets its own vertices, texture coordinates and
// colours, the CLUT of the first texture word and the page of the second. The expected calls are
// spelled out here from the vertex table, not by the decoder.
TEST_F(Draw, EveryQuadCommandHandsEachTriangleItsOwnWords) {
    struct V {
        int x, y, u, v;
        uint32_t rgb;
    };
    // The positions form no box, so no rectangle shortcut applies, and no two vertices share an x,
    // y, u, v or colour, so a mixed-up vertex changes the expected line.
    const V q[4] = {{20, 30, 1, 2, 0x0000F8}, {140, 12, 250, 3, 0x00F800}, {8, 100, 4, 200, 0xF80000}, {150, 120, 251, 201, 0x884020}};
    // The CLUT field counts x in steps of 16, so 5 and 300 come back as "clut 80,300".
    const uint32_t clut = 5u | 300u << 6, page = 0x1A5;
    // Entry 0 stays zero because the top byte of the first colour word is the command itself.
    const uint32_t colour_junk[4] = {0, 0x5A000000u, 0xC3000000u, 0xFF000000u};
    const uint32_t uv_junk[4] = {clut << 16, page << 16, 0xABCD0000u, 0x12340000u};
    // Reduces a 24-bit colour to 5 bits per channel, red lowest: 0x884020 gives 4, 8 and 17, which
    // pack to 0x4504.
    auto c15 = [](uint32_t c) { return (c & 0xFF) >> 3 | ((c >> 8) & 0xFF) >> 3 << 5 | ((c >> 16) & 0xFF) >> 3 << 10; };
    // Fills bits 11 to 15 of both halves. Coordinate 20 is then sent as 0xF814, which read as a
    // 16-bit number would be -2028, so only a decoder that sign-extends from bit 10 gets 20 back.
    auto word_of = [](const V& v) { return vtx(v.x, v.y) | 0xF800F800u; };
    for (uint32_t cmd : {0x28u, 0x29u, 0x2Au, 0x2Bu, 0x2Cu, 0x2Du, 0x2Eu, 0x2Fu, 0x38u, 0x39u, 0x3Au, 0x3Bu, 0x3Cu, 0x3Du,
                         0x3Eu, 0x3Fu}) {
        SCOPED_TRACE(cmd);
        const bool shaded = cmd & 0x10, textured = cmd & 0x04;
        std::vector<uint32_t> words;
        // Each vertex sends its colour, position and texture words in that order. Unshaded quads
        // send a colour only with the command, so the lengths run from 5 words for a flat quad to
        // 12 for a shaded textured one.
        for (int i = 0; i < 4; ++i) {
            if (i == 0) words.push_back(cmd << 24 | q[0].rgb);
            else if (shaded) words.push_back(q[i].rgb | colour_junk[i]);
            words.push_back(word_of(q[i]));
            if (textured) words.push_back(uv_junk[i] | (uint32_t)q[i].v << 8 | (uint32_t)q[i].u);
        }
        rec::calls().clear();
        for (uint32_t w : words) gpu_write_gp0(w);
        std::vector<std::string> want;
        static const int kTriangles[2][3] = {{0, 1, 2}, {2, 1, 3}};
        for (const auto& t : kTriangles) {
            char line[256];
            const V &a = q[t[0]], &b = q[t[1]], &c = q[t[2]];
            if (!shaded && !textured)
                std::snprintf(line, sizeof line, "flat_tri %d,%d %d,%d %d,%d %04X", a.x, a.y, b.x, b.y, c.x, c.y, c15(q[0].rgb));
            else if (!textured)
                std::snprintf(line, sizeof line, "gouraud_tri %d,%d,%04X %d,%d,%04X %d,%d,%04X", a.x, a.y, c15(a.rgb), b.x,
                              b.y, c15(b.rgb), c.x, c.y, c15(c.rgb));
            else if (!shaded)
                std::snprintf(line, sizeof line, "tex_tri %d,%d,%d,%d %d,%d,%d,%d %d,%d,%d,%d clut 80,300 page 1A5", a.x, a.y,
                              a.u, a.v, b.x, b.y, b.u, b.v, c.x, c.y, c.u, c.v);
            else
                std::snprintf(line, sizeof line,
                              "shaded_tex_tri %d,%d,%d,%d,%06X %d,%d,%d,%d,%06X %d,%d,%d,%d,%06X clut 80,300 page 1A5 raw %u",
                              a.x, a.y, a.u, a.v, a.rgb, b.x, b.y, b.u, b.v, b.rgb, c.x, c.y, c.u, c.v, c.rgb, cmd & 1);
            want.push_back(line);
        }
        const char* kind = !textured ? (shaded ? "gouraud_tri" : "flat_tri") : (shaded ? "shaded_tex_tri" : "tex_tri");
        // Comparing the whole list also fails on a missing triangle, an extra one or the wrong
        // order.
        EXPECT_EQ(rec::with_prefix(kind), want);
    }
}

TEST_F(Draw, AxisAlignedTexturedSpriteQuadBecomesARectangle) {
    // Exact extent -> plain textured rectangle.
    send({0x2C808080u, vtx(10, 10), 0x00000000u, vtx(26, 10), 0x00000010u, vtx(10, 26), 0x00001000u, vtx(26, 26),
          0x00001010u});
    // The texture range of 16 by 16 equals the size on screen, so no scaling is needed.
    EXPECT_EQ(rec::with_prefix("tex_rect").at(0), "tex_rect 10 10 16 16 uv 0,0 clut 0,0 page 000");
    rec::calls().clear();
    // Mirrored (u0 > u1) -> scaled rectangle.
    send({0x2C808080u, vtx(10, 10), 0x00000010u, vtx(26, 10), 0x00000000u, vtx(10, 26), 0x00001010u, vtx(26, 26),
          0x00001000u});
    // Here u runs from 16 down to 0, so the call carries both texture corners instead of only the
    // first.
    EXPECT_EQ(rec::with_prefix("tex_rect_scaled").at(0), "tex_rect_scaled 10 10 16 16 uv 16,0-0,16 clut 0,0 page 000");
    EXPECT_EQ(count("tex_tri"), 0u);
}

TEST_F(Draw, ShadedPrimitivesPassPerVertexColours) {
    // The first colour shares its word with the command; the others come before their vertices.
    // Pure red, green and blue show up as 001F, 03E0 and 7C00.
    send({0x300000FFu, vtx(0, 0), 0x0000FF00u, vtx(10, 0), 0x00FF0000u, vtx(0, 10)});
    EXPECT_EQ(rec::with_prefix("gouraud_tri").at(0), "gouraud_tri 0,0,001F 10,0,03E0 0,10,7C00");
    send({0x500000FFu, vtx(0, 0), 0x00FF0000u, vtx(10, 10)});
    EXPECT_EQ(rec::with_prefix("shaded_line").at(0), "shaded_line 0,0,001F 10,10,7C00");
    // A line as wide as the largest accepted triangle is still drawn.
    send({0x40FFFFFFu, vtx(0, 0), vtx(1024 - 1, 0)});
    EXPECT_EQ(count("line"), 1u) << "1023 wide line drawn";
}

TEST_F(Draw, ShadedQuadCaptureKeepsThirtyTwoRecordsAfterArming) {
    auto quad = [] { send({0x38000001u, vtx(0, 0), 0x00000002u, vtx(10, 0), 0x00000003u, vtx(0, 10), 0x04000004u, vtx(10, 10)}); };
    quad();
    gpu_arm_shaded_quad_capture();
    // One quad more than the capture can hold; the count stays at 32 rather than wrapping.
    for (int i = 0; i < 33; ++i) quad();
    const GpuShadedQuadRecord* recs = nullptr;
    EXPECT_EQ(gpu_get_shaded_quad_capture(&recs), 32);
    // The last colour word was sent as 0x04000004, so its unused top byte must not reach the
    // record.
    EXPECT_EQ(recs[0].color[3], 0x000004u) << "command byte cleared";
    EXPECT_EQ(recs[0].x[1], 10);
    gpu_arm_shaded_quad_capture();
    quad();
    EXPECT_EQ(gpu_get_shaded_quad_capture(&recs), 1) << "re-arming empties the capture";
}

TEST_F(Draw, TextureCorrectionWithoutSourceCountsNoSource) {
    uint64_t a0, c0, off0, ns0, nd0, a1, c1, off1, ns1, nd1;
    gpu_texture_correction_set(1);
    // The counters are running totals, so the test compares them with this snapshot.
    gpu_texture_correction_stats(&a0, &c0, &off0, &ns0, &nd0);
    gpu_set_gp0_source(0xFFFFFFFFu);
    send({0x24808080u, vtx(0, 0), 0, vtx(10, 0), 0, vtx(0, 10), 0});
    gpu_texture_correction_stats(&a1, &c1, &off1, &ns1, &nd1);
    EXPECT_EQ(a1 - a0, 1u);
    EXPECT_EQ(ns1 - ns0, 1u);
    // With no source to work from, the triangle is still drawn, with correction flagged off and
    // all three values zero.
    EXPECT_EQ(rec::with_prefix("perspective").back(), "perspective 0 0.000 0.000 0.000");
    gpu_texture_correction_set(0);
    send({0x24808080u, vtx(0, 0), 0, vtx(10, 0), 0, vtx(0, 10), 0});
    gpu_texture_correction_stats(&a1, &c1, &off1, &ns1, &nd1);
    // The snapshot was taken before both triangles, so a difference of 1 also shows that the first
    // one was not counted as switched off.
    EXPECT_EQ(off1 - off0, 1u);
}

}  // namespace
