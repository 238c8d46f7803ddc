// The HD-texture hooks of the renderer forwards, against a recording texture layer that is always
// active. This program defines the whole texture-layer interface itself, so the library's inactive
// session is not linked in.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu/hd_texture_hooks.h"
#include "recording_backend.h"

namespace {
// Checks which texture-layer hooks the renderer forwards call, with which rectangles and in which
// order. The layer functions defined here write to the same log as the recording backend, so hooks
// and renderer operations can be compared as one sequence. The fixture's filter then picks out the
// lines that matter. s_dump switches the observation of textured draws on and off, and a table
// with a note slot receives the notifications in place of the layer functions.
bool s_dump = true;
}

extern "C" {
void gpu_hd_textures_set_vram(uint16_t*) {}
int gpu_hd_textures_active(void) { return 1; }
int gpu_hd_textures_dump_enabled(void) { return s_dump ? 1 : 0; }
void gpu_hd_textures_invalidate(int x, int y, int w, int h) { rec::log("hd_invalidate %d %d %d %d", x, y, w, h); }
void gpu_hd_textures_begin_upload(int x, int y, int w, int h) { rec::log("hd_begin_upload %d %d %d %d", x, y, w, h); }
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t*) {
    rec::log("hd_track_upload %d %d %d %d", x, y, w, h);
}
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h) {
    rec::log("hd_begin_copy %d %d %d %d %d %d", sx, sy, dx, dy, w, h);
}
void gpu_hd_textures_end_copy(void) { rec::log("hd_end_copy"); }
// The footprint is read through the pointer, so it must not be null. The two unnamed arguments are
// left out of the log.
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t, uint16_t, const HdTexFootprint* f, uint32_t window,
                                  int semi) {
    rec::log("hd_observe %03X u %d..%d v %d..%d window %05X semi %d", texpage, f->u_lo, f->u_hi, f->v_lo, f->v_hi,
             window, semi);
}
}

namespace {

void hd_note(int kind, int x, int y, int w, int h, int a, int b) {
    rec::log("note %d %d %d %d %d %d %d", kind, x, y, w, h, a, b);
}

const GrBackend& table_with_note() {
    // Built once and kept static, because rec::install passes on its address and not a copy.
    static GrBackend t = [] {
        GrBackend b = rec::table_with_upload_open();
        b.hd_texture_note = hd_note;
        return b;
    }();
    return t;
}

class HdHooks : public ::testing::Test {
protected:
    void SetUp() override {
        // One test switches dumping off, so it is switched on again for the next.
        s_dump = true;
        rec::install();
        // Covers all of VRAM, so boxes are clamped only where a test narrows the area. The call
        // itself is logged, hence the clear after it.
        gr_set_draw_area(0, 0, 1023, 511);
        rec::calls().clear();
    }
    // Keeps lines that begin with one of the prefixes, in call order. The backend's own copy line
    // is kept to show that the begin and end hooks enclose it.
    static std::vector<std::string> hd() {
        std::vector<std::string> out;
        for (const auto& c : rec::calls())
            if (c.rfind("hd_", 0) == 0 || c.rfind("note", 0) == 0 || c.rfind("copy", 0) == 0 ||
                c.rfind("upload_open", 0) == 0)
                out.push_back(c);
        return out;
    }
};

TEST_F(HdHooks, DrawsInvalidateTheirBoxAfterTheOffsetClampedToTheArea) {
    gr_set_draw_offset(10, 20);
    gr_set_draw_area(0, 0, 100, 100);
    rec::calls().clear();
    // The offset moves x 0..200 to 10..210, clamped to 10..100, and y 0..50 to 20..70. Both ends
    // count, so the box is 91 by 51.
    gr_draw_flat_triangle(0, 0, 200, 5, 3, 50, 0);
    // The end points come in descending order and still give the box x 11..15, y 22..25, which is
    // 5 by 4.
    gr_draw_line(5, 5, 1, 2, 0);
    gr_draw_flat_rect(-50, 0, 60, 10, 0);  // x -50..9, moved to -40..19, clamped at 0
    gr_draw_flat_rect(200, 0, 10, 10, 0);  // wholly outside the area: nothing
    gr_draw_flat_rect(0, 0, 0, 10, 0);     // empty: nothing
    EXPECT_EQ(hd(), (std::vector<std::string>{"hd_invalidate 10 20 91 51", "hd_invalidate 11 22 5 4",
                                              "hd_invalidate 0 20 20 10"}));
}

TEST_F(HdHooks, EmptyTexturedRectangleIsObservedButInvalidatesNothing) {
    gr_set_texture_window(0x12345);
    gr_set_semi_transparency(1, 2);
    rec::calls().clear();
    // The width is 0, so both u ends are 16 and the footprint is that single column, while the
    // height of 8 gives v 0..7.
    gr_draw_textured_rect(0, 0, 0, 8, 16, 0, 0, 0, 0x1A5);
    EXPECT_EQ(hd(), (std::vector<std::string>{"hd_observe 1A5 u 16..16 v 0..7 window 12345 semi 1"}));
    rec::calls().clear();
    // u from 200 to 300 crosses a page boundary and is therefore reported as the whole page.
    gr_draw_textured_rect_scaled(0, 0, 4, 4, 200, 0, 300, 4, 0, 0, 0);
    EXPECT_EQ(hd(), (std::vector<std::string>{"hd_observe 000 u 0..255 v 0..3 window 12345 semi 1",
                                              "hd_invalidate 0 0 4 4"}));
    s_dump = false;
    rec::calls().clear();
    gr_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0);
    EXPECT_EQ(hd(), (std::vector<std::string>{"hd_invalidate 0 0 4 4"})) << "no observation without dumping";
}

TEST_F(HdHooks, TransfersAndCopiesReachTheLayerOrTheBackendNote) {
    gr_fill_rect(16, 8, 32, 4, 0);
    gr_vram_write(3, 4, 0);
    gr_vram_upload_begin(1, 2, 3, 4);
    gr_vram_upload_commit(1, 2, 3, 4, gpu_get_vram());
    gr_copy_rect(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(hd(), (std::vector<std::string>{"hd_invalidate 16 8 32 4", "hd_invalidate 3 4 1 1",
                                              "hd_begin_upload 1 2 3 4", "hd_track_upload 1 2 3 4",
                                              "hd_begin_copy 1 2 3 4 5 6", "copy 1 2 3 4 5 6", "hd_end_copy"}));
    rec::install(table_with_note());
    // Installing a table resets the GPU, so the area must be opened again before the draw below.
    gr_set_draw_area(0, 0, 1023, 511);
    rec::calls().clear();
    gr_fill_rect(16, 8, 32, 4, 0);
    gr_vram_upload_begin(1, 2, 3, 4);
    gr_vram_upload_commit(1, 2, 3, 4, gpu_get_vram());
    gr_copy_rect(1, 2, 3, 4, 5, 6);
    gr_draw_flat_rect(0, 0, 2, 2, 0);
    // The first number is the kind: 0 invalidates, 2 and 1 begin and finish an upload, 3 and 4
    // enclose a copy. Kind 3 carries the destination, the size and then the source, so copying
    // from 1,2 to 3,4 gives 3 4 5 6 1 2. The upload window opens before note 2 and closes after
    // note 1.
    EXPECT_EQ(hd(), (std::vector<std::string>{"note 0 16 8 32 4 0 0", "upload_open 1", "note 2 1 2 3 4 0 0",
                                              "note 1 1 2 3 4 0 0", "upload_open 0", "note 3 3 4 5 6 1 2",
                                              "copy 1 2 3 4 5 6", "note 4 0 0 0 0 0 0", "note 0 0 0 2 2 0 0"}));
}

TEST_F(HdHooks, PerspectiveWeightsKeepTheTriangleFootprintUntilTheNextDraw) {
    gr_set_perspective_triangle(1, 1.0f, 0.5f, 0.25f);
    // The first draw uses up the weights and keeps 0..16; the identical second draw is trimmed to
    // 0..15.
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    gr_set_perspective_triangle(1, 1.0f, NAN, 1.0f);
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    std::vector<std::string> seen;
    // Position 15 follows the hook name and the three-digit page. The 18 characters from there
    // hold both ranges and the start of the next word.
    for (const auto& c : hd())
        if (c.rfind("hd_observe", 0) == 0) seen.push_back(c.substr(15, 18));
    EXPECT_EQ(seen, (std::vector<std::string>{"u 0..16 v 0..16 wi", "u 0..15 v 0..15 wi", "u 0..15 v 0..15 wi"}))
        << "valid weights keep the plain range for one draw; a NaN weight is not valid";
}

}  // namespace
