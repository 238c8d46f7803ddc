// Backend selection and the forwards' handling of optional operations.
#include <gtest/gtest.h>

#include <cstddef>

#include "recording_backend.h"

namespace {

// Checks how a renderer is selected, which slots of the operation table are filled, and how
// texture footprints are derived for rectangles and triangles. The selection tests first install a
// recording table, so that a return to the software table can be seen, and then call the forwards
// whose slots may be empty. The current table is state shared by the whole program, which is why
// the fixture goes back to software after each test. The other tests only inspect a table or call
// functions directly, so they need no fixture.
class GrBackendSelect : public ::testing::Test {
protected:
    void TearDown() override { gr_set_backend(GR_KIND_SOFTWARE); }
};

TEST_F(GrBackendSelect, UnavailableRenderersFallBackToSoftwareWithTheirMessage) {
    // The two hardware kinds announce the fallback on stdout, while 7 ends at software as well but
    // prints nothing.
    struct Case {
        int kind;
        const char* message;
    } cases[] = {
        {GR_KIND_VULKAN, "quenvar: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n"},
        {GR_KIND_OPENGL, "quenvar: renderer = opengl requested but unavailable \xE2\x80\x94 falling back to software\n"},
        {7, ""},
        {GR_KIND_SOFTWARE, ""},
    };
    for (const auto& c : cases) {
        // Installed anew for each case under another kind, so the software result must come from
        // the selection and cannot be left over from the case before.
        gr_install_table(&rec::table(), GR_KIND_OPENGL);
        ::testing::internal::CaptureStdout();
        gr_set_backend(c.kind);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message) << c.kind;
        EXPECT_EQ(gr_backend(), GR_KIND_SOFTWARE) << c.kind;
        EXPECT_EQ(gr_current_table(), &SW_BACKEND) << c.kind;
    }
    EXPECT_STREQ(SW_BACKEND.name, "software");
    EXPECT_EQ(vk_backend_get(), nullptr);
}

TEST_F(GrBackendSelect, OptionalOperationsAreSkippedWhenAbsent) {
    gr_set_backend(GR_KIND_SOFTWARE);
    EXPECT_EQ(gr_wide_supported(), 1);
    gr_set_dither(1);  // absent in the software table: must not crash
    gr_set_depth_triangle(1, 1.0f, 2.0f, 3.0f);
    gr_vram_upload_set_open(1);
    rec::install();
    // The plain recording table has no wide operations, so support drops to 0 and the two calls
    // below that return a value give 0.
    EXPECT_EQ(gr_wide_supported(), 0);
    uint32_t out[4];
    int w = 0, h = 0;
    EXPECT_EQ(gr_render_wide_display(out, 16, 0, 0, 1), 0);
    EXPECT_EQ(gr_wide_dump_full(out, 4, &w, &h, 0), 0);
    gr_wide_clear_margins(0, 0, 1, 0, 3);
    gr_set_dither(1);
    EXPECT_TRUE(rec::with_prefix("dither").empty());
    // This table fills the dither and margin slots, so the same calls that vanished above must now
    // appear in the log.
    rec::install(rec::table_with_upload_open());
    gr_set_dither(1);
    gr_wide_clear_margins(64, 0, 8, 0x18001, 3);
    EXPECT_EQ(rec::with_prefix("dither").size(), 1u);
    EXPECT_EQ(rec::with_prefix("wide_clear_margins").at(0), "wide_clear_margins 64 0 8 8001 3")
        << "colour passed as its low 16 bits";
    gr_install_table(nullptr, 0);
}

// The table is the name followed by 43 operation slots in a fixed order that every renderer's table
// and every caller relies on; the software table leaves exactly four of them empty.
TEST(GrBackendTable, SlotsKeepTheirOrderAndSoftwareLeavesFourEmpty) {
    constexpr size_t P = sizeof(void*);
    // One name pointer plus 43 operation pointers. Adding or removing a slot stops the build here,
    // before any offset is compared.
    static_assert(sizeof(GrBackend) == 44 * P);
    struct Slot {
        size_t offset;
        int number;
    } slots[] = {
        {offsetof(GrBackend, init), 1},
        {offsetof(GrBackend, set_semi_transparency), 6},
        {offsetof(GrBackend, set_perspective_triangle), 11},
        {offsetof(GrBackend, set_dither), 12},
        {offsetof(GrBackend, fill_rect), 13},
        {offsetof(GrBackend, draw_shaded_textured_triangle), 18},
        {offsetof(GrBackend, draw_textured_rect_scaled), 21},
        {offsetof(GrBackend, render_display_hires), 25},
        {offsetof(GrBackend, vram_transfer_out), 29},
        {offsetof(GrBackend, set_draw_offset), 32},
        {offsetof(GrBackend, wide_configure), 33},
        {offsetof(GrBackend, wide_clear_margins), 38},
        {offsetof(GrBackend, wide_dump_full), 40},
        {offsetof(GrBackend, set_depth_triangle), 41},
        {offsetof(GrBackend, hd_texture_note), 42},
        {offsetof(GrBackend, vram_upload_open), 43},
    };
    // The name takes position 0, so a slot's number times the pointer size is its offset: with
    // 8-byte pointers, slot 12 lies at byte 96.
    for (const auto& s : slots) EXPECT_EQ(s.offset, (size_t)s.number * P) << "slot " << s.number;
    // Steps over the name, which makes ops[0] slot 1.
    const void* const* ops = reinterpret_cast<const void* const*>(&SW_BACKEND) + 1;
    for (int i = 1; i <= 43; ++i) {
        const bool empty = i == 12 || i == 41 || i == 42 || i == 43;
        EXPECT_EQ(ops[i - 1] == nullptr, empty) << "software slot " << i;
    }
}

// The bits above the low eight decide whether both ends share a page. 200 and 300 lie in pages 0
// and 1, so the range widens to 0..255; 272 and 304 both lie in page 1 and give 16..47.
TEST(HdFootprint, RectangleAxes) {
    struct Case {
        int t0, t1, lo, hi;
    } cases[] = {
        {200, 300, 0, 255},  // ends differ above the low eight bits: whole page
        {16, 48, 16, 47},    // exclusive end
        {48, 16, 17, 48},    // mirrored: the start is the exclusive side
        {5, 5, 5, 5},
        {256 + 16, 256 + 48, 16, 47},  // same page above 255: low bits kept
    };
    for (const auto& c : cases) {
        HdTexFootprint f;
        // The v axis runs from 0 to an exclusive 8 in every case, so it must stay 0..7 even when u
        // widens to the whole page.
        gr_hd_footprint_rect(c.t0, 0, c.t1, 8, &f);
        EXPECT_EQ(f.u_lo, c.lo) << c.t0 << ".." << c.t1;
        EXPECT_EQ(f.u_hi, c.hi) << c.t0 << ".." << c.t1;
        EXPECT_EQ(f.v_lo, 0);
        EXPECT_EQ(f.v_hi, 7);
    }
}

TEST(HdFootprint, TriangleTrimsTheExclusiveEdgeUnlessPerspective) {
    // u grows with x, v with y: the far texel row and column are not sampled.
    const int xs[3] = {0, 16, 0}, ys[3] = {0, 0, 16}, us[3] = {0, 16, 0}, vs[3] = {0, 0, 16};
    HdTexFootprint f;
    gr_hd_footprint_triangle(xs, ys, us, vs, 0, &f);
    EXPECT_EQ(f.u_lo, 0);
    EXPECT_EQ(f.u_hi, 15);
    EXPECT_EQ(f.v_hi, 15);
    gr_hd_footprint_triangle(xs, ys, us, vs, 1, &f);
    EXPECT_EQ(f.u_hi, 16) << "with perspective weights the plain range is kept";
    // All three points lie on y = 0, so the plain range 0..16 stays although the perspective flag
    // is 0.
    const int flat_x[3] = {0, 8, 16}, flat_y[3] = {0, 0, 0};  // no area: no trimming
    gr_hd_footprint_triangle(flat_x, flat_y, us, vs, 0, &f);
    EXPECT_EQ(f.u_hi, 16);
}

TEST(VulkanInert, PerfJsonIsAnEmptyList) {
    // The filler shows whether a call that returns 0 has touched the buffer.
    char buf[8] = "xxxxxxx";
    // Two characters and the terminator need three bytes. A size of 2 writes nothing and returns
    // 0; a size of 3 returns the length without the terminator.
    EXPECT_EQ(vk_perf_json(buf, 2), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(vk_perf_json(buf, 3), 2);
    EXPECT_STREQ(buf, "[]");
    EXPECT_EQ(vk_renderer_init_context(nullptr), 0);
}

}  // namespace
