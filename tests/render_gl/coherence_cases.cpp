// Coherence of the CPU and GPU copies of VRAM: the upload queue's merge rules and its 17th rectangle,
// mask-bit round trips, packing before a draw samples fresh drawing, and the 24-bit scan-out skip.
#include <cstring>

#include "gl_fixture.h"
#include "gpu/gpu.h"

using namespace glr;

namespace {

struct Rect4 {
    int x0, y0, x1, y1;
    bool operator==(const Rect4& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

std::vector<Rect4> queued() {
    std::vector<Rect4> out;
    for (int i = 0; i < s_up_nrects; ++i) out.push_back({s_up_rects[i].x0, s_up_rects[i].y0, s_up_rects[i].x1, s_up_rects[i].y1});
    return out;
}

// Kinds of the coherence events written since `from`.
std::vector<int> events_since(uint64_t from) {
    std::vector<int> kinds;
    uint8_t e[16];
    for (uint64_t i = from; i < gl_renderer_coh_total(); ++i)
        if (gl_renderer_coh_get(i, e)) kinds.push_back(e[4]);
    return kinds;
}

int count(const std::vector<int>& v, int kind) {
    int n = 0;
    for (int k : v) n += k == kind;
    return n;
}

}  // namespace

TEST_F(GlRenderer, UploadQueueMergesItsRectangles) {
    struct Step {
        Rect4 add;
        std::vector<Rect4> after;
    };
    const Step steps[] = {
        {{0, 0, 9, 9}, {{0, 0, 9, 9}}},
        {{0, 0, 9, 9}, {{0, 0, 9, 9}}},              // inside: nothing new
        {{10, 0, 19, 9}, {{0, 0, 19, 9}}},           // same rows, touching: widened
        {{0, 10, 19, 19}, {{0, 0, 19, 19}}},         // same columns, touching: lengthened
        {{2, 2, 3, 3}, {{0, 0, 19, 19}}},            // inside
        {{30, 0, 31, 4}, {{0, 0, 19, 19}, {30, 0, 31, 4}}},                        // not touching
        {{0, 30, 2000, 600}, {{0, 0, 19, 19}, {30, 0, 31, 4}, {0, 30, 1023, 511}}},  // clamped at the far edges
        {{5, 5, 4, 4}, {{0, 0, 19, 19}, {30, 0, 31, 4}, {0, 30, 1023, 511}}},        // empty: ignored
        {{-9, -9, -1, 4}, {{0, 0, 19, 19}, {30, 0, 31, 4}, {0, 30, 1023, 511}}},     // wholly outside: ignored
        {{-100, -100, 1100, 20}, {{0, 0, 1023, 20}, {30, 0, 31, 4}, {0, 30, 1023, 511}}},  // clamped, contains the first
    };
    s_up_nrects = 0;
    for (const Step& s : steps) {
        up_add(s.add.x0, s.add.y0, s.add.x1, s.add.y1);
        EXPECT_EQ(queued(), s.after) << s.add.x0 << "," << s.add.y0 << "-" << s.add.x1 << "," << s.add.y1;
    }
    s_up_nrects = 0;
}

TEST_F(GlRenderer, SeventeenthRectangleWithoutPipelineMergesIntoOne) {
    s_raster_ok = 0;
    s_up_nrects = 0;
    for (int i = 0; i < 17; ++i) up_add(i * 20, 0, i * 20 + 5, 5);
    EXPECT_EQ(queued(), (std::vector<Rect4>{{0, 0, 325, 5}}));
    s_up_nrects = 0;
}

TEST_F(GlRenderer, SeventeenthRectangleWithPipelineUploadsTheFirstSixteen) {
    ASSERT_TRUE(start(1)) << init_log;
    gl_renderer_flush_cpu_uploads();
    const uint64_t before = gl_renderer_coh_total();
    for (int i = 0; i < 17; ++i) up_add(i * 20, 0, i * 20 + 5, 5);
    EXPECT_EQ(queued(), (std::vector<Rect4>{{320, 0, 325, 5}}));
    EXPECT_EQ(count(events_since(before), COH_UPLOAD), 16);
}

TEST_F(GlRenderer, TransfersWrapAtTheVramEdges) {
    s_up_nrects = 0;
    up_add_transfer(1000, 10, 48, 4);
    EXPECT_EQ(queued(), (std::vector<Rect4>{{1000, 10, 1023, 13}, {0, 10, 23, 13}}));
    s_up_nrects = 0;
    up_add_transfer(1000, 500, 48, 20);
    EXPECT_EQ(queued(), (std::vector<Rect4>{{1000, 500, 1023, 511}, {0, 500, 23, 511}, {1000, 0, 1023, 7}, {0, 0, 23, 7}}));
    s_up_nrects = 0;
    up_add_transfer(1024 + 5, 512 + 6, 2, 2);  // positions taken modulo the VRAM size
    EXPECT_EQ(queued(), (std::vector<Rect4>{{5, 6, 6, 7}}));
    s_up_nrects = 0;
    up_add_transfer(0, 0, 0, 5);
    EXPECT_TRUE(queued().empty());
}

TEST_F(GlRenderer, MaskBitPixelsRoundTrip) {
    ASSERT_TRUE(start(1)) << init_log;
    const uint16_t words[2] = {0x8000, 0x7FFF};
    GL_BACKEND.vram_transfer_in(100, 50, 2, 1, words);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(surface_rgba(100, 50), 0xFF000000u);  // (0, 0, 0, 255)
    EXPECT_EQ(surface_rgba(101, 50), 0x00F8F8F8u);  // (248, 248, 248, 0)
    uint16_t back[2] = {0, 0};
    ASSERT_EQ(gl_renderer_fbo_peek(100, 50, 2, 1, back), 1);
    EXPECT_EQ(back[0], 0x8000);
    EXPECT_EQ(back[1], 0x7FFF);
    // The stencil mirrors bit 15: a masked draw leaves the 0x8000 pixel and paints the other.
    GL_BACKEND.set_mask_bits(0, 1);
    GL_BACKEND.draw_flat_rect(100, 50, 2, 1, 0x001F);
    const std::vector<uint16_t> cpu = read_back();
    EXPECT_EQ(cpu[50 * 1024 + 100], 0x8000);
    EXPECT_EQ(cpu[50 * 1024 + 101], 0x001F);
    // Peeks outside VRAM are refused; the whole VRAM can be peeked.
    std::vector<uint16_t> all(1024 * 512);
    EXPECT_EQ(gl_renderer_fbo_peek(1000, 0, 30, 1, all.data()), 0);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, all.data()), 1);
    EXPECT_EQ(all[50 * 1024 + 100], 0x8000);
}

TEST_F(GlRenderer, TexturedDrawPacksFreshDrawingItSamples) {
    ASSERT_TRUE(start(1)) << init_log;
    // A CLUT entry drawn by OpenGL, then a 4-bit sprite reading it: the pack comes before the draw.
    GL_BACKEND.draw_flat_rect(256, 480, 16, 1, 0x03E0);
    uint64_t mark = gl_renderer_coh_total();
    GL_BACKEND.draw_textured_rect(0, 300, 8, 8, 0, 0, 256, 480, 1);
    std::vector<int> ev = events_since(mark);
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev[0], COH_PACK);
    EXPECT_EQ(count(ev, COH_DRAW), 2);
    EXPECT_EQ(read_back()[300 * 1024 + 0], 0x03E0);  // texels 0 of VRAM zeros index the drawn entry
    // A sprite whose page and CLUT lie elsewhere packs nothing.
    GL_BACKEND.draw_flat_rect(600, 400, 16, 16, 0x7C00);
    mark = gl_renderer_coh_total();
    GL_BACKEND.draw_textured_rect(0, 320, 8, 8, 0, 0, 512, 300, 2);
    EXPECT_EQ(count(events_since(mark), COH_PACK), 0);
}

TEST_F(GlRenderer, DualAuthorityDropsTheCpuDirtyAreaWithoutReadBack) {
    ASSERT_TRUE(start(1)) << init_log;
    px(10, 10) = 0x1111;
    GL_BACKEND.vram_write(10, 10, 0x1111);
    GL_BACKEND.draw_flat_rect(0, 0, 32, 32, 0x7FFF);
    gl_renderer_set_cpu_auth_dual(1);
    const uint64_t mark = gl_renderer_coh_total();
    EXPECT_EQ(GL_BACKEND.vram_read(10, 10), 0x1111);
    EXPECT_EQ(count(events_since(mark), COH_READBACK), 0);
    gl_renderer_set_cpu_auth_dual(0);
}

TEST_F(GlRenderer, TwentyFourBitDisplayEntryAndExit) {
    gpu_init();
    gpu_write_gp1(0x08000001u);  // 320 x 240, 15-bit
    gpu_write_gp1(0x05000000u);  // display origin (0, 0)
    ASSERT_TRUE(start(1)) << init_log;
    // GPU-side drawing and a queued upload, then the display turns 24-bit.
    GL_BACKEND.draw_flat_rect(0, 300, 8, 8, 0x001F);
    GL_BACKEND.vram_write(500, 300, 0x1234);
    gpu_write_gp1(0x08000011u);  // 24-bit
    GL_BACKEND.vram_read(0, 0);  // any VRAM operation applies the policy
    EXPECT_EQ(s_depth24_skip_up, 1);
    EXPECT_EQ(px(0, 300), 0x001F) << "read back before the skip";
    EXPECT_EQ(s_up_nrects, 0) << "queued uploads dropped";
    // A movie frame into the scan-out is not uploaded; its band is remembered.
    std::vector<uint16_t> frame(480 * 240, 0x7FFF);
    GL_BACKEND.vram_transfer_in(0, 0, 480, 240, frame.data());
    EXPECT_EQ(s_up_nrects, 0);
    ASSERT_TRUE(s_d24_skip_fb.valid);
    EXPECT_EQ(s_d24_skip_fb.x1, 479);
    EXPECT_EQ(s_d24_skip_fb.y1, 239);
    // Leaving the mode clears the band on the GPU side (black, mask bit clear) and forces full presents.
    gpu_write_gp1(0x08000001u);
    GL_BACKEND.vram_read(0, 0);
    EXPECT_EQ(s_depth24_skip_up, 0);
    EXPECT_EQ(surface_rgba(10, 10), 0u);
    EXPECT_EQ(surface_rgba(479, 239), 0u);
    uint64_t skips, swaps, marks;
    int forced = 0;
    gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
    EXPECT_EQ(forced, 8);
}
