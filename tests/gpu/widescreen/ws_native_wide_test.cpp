// Native-wide target, backdrop hooks, full-screen adjustments and the backdrop coverage veto,
// driven through GP0 and GP1 words as a game sends them.
#include <cstring>
#include <string>

#include "../recording_backend.h"
#include "core/bus/memory.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/sites/tags.h"
#include "ws_fixture.h"

namespace {

// Feeds GP0 and GP1 words, or the hooks directly, into a native-wide engine and checks what comes
// out. The callbacks below turn the wide calls of a backend into lines of text, wide_table adds
// them to the recording backend, and the fixture installs that table and empties the log. Tests
// then compare the logged lines, the returned values or the debug counters. The frame count, guest
// RAM, the GP0 source address and the matcher settings are shared globals, so tests set what they
// depend on and put several of them back before they end.
void wide_view(int e, int s, int l, int r) { rec::log("wide_view %d %d %d %d", e, s, l, r); }
void wide_target(int x) { rec::log("wide_target %d", x); }
void wide_disable() { rec::log("wide_disable"); }
void wide_configure(int w, int off) { rec::log("wide_configure %d %d", w, off); }
void wide_clear(int x, int y, int h, uint16_t c) { rec::log("wide_clear %d %d %d %04x", x, y, h, c); }
void wide_margins(int x, int y, int h, uint16_t c, int f) { rec::log("wide_margins %d %d %d %04x %d", x, y, h, c, f); }

const GrBackend& wide_table() {
    // The installer receives a pointer to this table, so it is a static that outlives each test.
    // The lambda fills it once, on first use, starting from the recorder's own table so that calls
    // outside the wide group are logged too.
    static GrBackend t = [] {
        GrBackend b = rec::table();
        b.wide_configure = wide_configure;
        b.wide_set_view = wide_view;
        b.wide_set_target = wide_target;
        b.wide_disable_target = wide_disable;
        b.wide_clear = wide_clear;
        b.wide_clear_margins = wide_margins;
        return b;
    }();
    return t;
}

class WsNativeWide : public WsEngine {
protected:
    void SetUp() override {
        WsEngine::SetUp();
        gr_install_table(&wide_table(), GR_KIND_SOFTWARE);
        // Clearing comes after the installation, so that lines logged during setup cannot pass for
        // a test's own calls.
        rec::calls().clear();
        gpu_ws_set_nw_backdrop(0);
        gpu_ws_set_adaptive_backdrop_preload(0);
    }
    void TearDown() override {
        // Switching off can itself send wide_disable, so it happens while the recording table is
        // still installed.
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gr_install_table(nullptr, GR_KIND_SOFTWARE);
    }
    // Sets the drawing area by its top-left and bottom-right corners. Both are inclusive, so a 320
    // x 240 buffer at x 0 ends at (319, 239). Each coordinate has 10 bits, with y starting at bit
    // 10, so values must stay below 1024 or x would spill into y.
    static void draw_area(int x0, int y0, int x1, int y1) {
        gpu_write_gp0(0xE3000000u | uint32_t(x0) | uint32_t(y0) << 10);
        gpu_write_gp0(0xE4000000u | uint32_t(x1) | uint32_t(y1) << 10);
    }
    // Returns the latest target decision in the log, whether it set or disabled the target, or an
    // empty string if there is none. Earlier decisions are passed over because one change of area
    // takes two GP0 words and may log a step in between.
    static std::string last_target() {
        std::string last;
        for (const auto& c : rec::calls())
            if (c.rfind("wide_target", 0) == 0 || c == "wide_disable") last = c;
        return last;
    }
};

TEST_F(WsNativeWide, TargetFollowsTheDrawingAreaOntoTheSecondFrameBuffer) {
    widened(16, 9, 2);
    // The display start is moved to 320 and then back to 0, so both positions have been displayed
    // before anything is drawn. That is what lets the area at 320 count as a frame buffer although
    // 0 is the one on screen.
    gpu_write_gp1(0x05000000u | 320);  // the game flips between x 0 and x 320
    gpu_write_gp1(0x05000000u);
    draw_area(320, 0, 639, 239);
    EXPECT_EQ(last_target(), "wide_target 320") << "a remembered frame buffer";
    EXPECT_EQ(draw_area_wide_x_margin(), 53);
    draw_area(0, 0, 319, 239);
    EXPECT_EQ(last_target(), "wide_target 0") << "the displayed buffer";
    draw_area(640, 256, 1000, 500);
    EXPECT_EQ(last_target(), "wide_disable") << "an off-screen buffer";
    EXPECT_EQ(draw_area_wide_x_margin(), 0);
    EXPECT_FALSE(rec::with_prefix("wide_configure 426 53").empty());

    // Back to off: the view and the target are cleared once, and an idle engine stays quiet.
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(last_target(), "wide_disable");
    rec::calls().clear();
    draw_area(0, 0, 319, 239);
    EXPECT_TRUE(rec::with_prefix("wide_").empty());
}

TEST_F(WsNativeWide, BackdropXStretchesAboutTheScreenCentre) {
    const struct {
        int num, den, mode;
        int32_t x, want;
    } cases[] = {
        {4, 3, 0, 0, 0},       // off: untouched
        {16, 9, 2, 160, 160},  // the centre stays
        {16, 9, 2, 0, -53},    // 160 - round(160 * 426 / 320)
        {16, 9, 2, 320, 373},
        {16, 9, 1, 0, 40},     // squash 3:4
        {16, 9, 1, 0x1FFFF, 160 + (-161 * 3 - 2) / 4},  // taken as a signed halfword: -1
    };
    // Distances from the centre 160 are scaled and rounded. For x 0 in native-wide, -160 * 426 /
    // 320 = -213, which gives -53; with squash, -160 * 3 / 4 = -120, which gives 40. The halfword
    // -1 is 161 from the centre, so -120.75 rounds to -121 and the result is 39.
    for (const auto& c : cases) {
        widened(c.num, c.den, c.mode);
        EXPECT_EQ(psx_ws_backdrop_x(c.x), c.want) << c.num << ":" << c.den << " mode " << c.mode << " x " << c.x;
    }
}

TEST_F(WsNativeWide, BackdropValueModesAndTheRing) {
    widened(16, 9, 2);
    gpu_ws_set_auto_hooks(0, 1);
    gpu_ws_set_margin_override(-1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
    gpu_ws_set_adaptive_backdrop_preload(1);
    // The margin is scaled by the size of the extent, and its sign does not matter. The second
    // argument picks the direction: 1 adds the shift and 0 subtracts it. Results stay within 0 to
    // 32767, so 10 - 17 becomes 0 and 32760 + 53 becomes 32767.
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, -100), 117) << "ceil(100 * 53 / 320) = 17";
    EXPECT_EQ(psx_ws_backdrop_value(10, 0, 100), 0) << "clamped at 0";
    EXPECT_EQ(psx_ws_backdrop_value(32760, 1, 320), 32767);
    EXPECT_EQ(psx_ws_backdrop_value(50, 1, 0), 50) << "no extent, no shift";
    // A nonzero g_ws_bd_margin replaces the scaled shift. A negative one pushes the value to the
    // end of its range in the given direction, and a positive one is used as it is: 50 - 7 = 43
    // even with an extent of 1.
    g_ws_bd_margin = -5;
    EXPECT_EQ(psx_ws_backdrop_value(50, 1, 1), 32767);
    EXPECT_EQ(psx_ws_backdrop_value(50, 0, 1), 0);
    g_ws_bd_margin = 7;
    EXPECT_EQ(psx_ws_backdrop_value(50, 0, 1), 43);
    // The flag covers a single call: that call clears it and leaves no entry in the ring.
    g_ws_bd_from_interp = 1;  // the interpreter notes this one itself
    EXPECT_EQ(psx_ws_backdrop_value(50, 1, 1), 57);
    EXPECT_EQ(g_ws_bd_from_interp, 0);

    char json[8192];
    const int len = psx_ws_backdrop_ring_json(json, sizeof json);
    ASSERT_EQ(len, int(std::strlen(json)));
    const std::string text(json);
    // The entry holds the extent as its magnitude, 100 for the -100 passed in, next to the value
    // before and after the shift.
    EXPECT_NE(text.find("\"k\":2,\"wc\":100,\"o\":100,\"fin\":117"), std::string::npos) << text;
    EXPECT_NE(text.find("\"k\":1,\"wc\":1,\"o\":50,\"fin\":43"), std::string::npos);
    EXPECT_EQ(text.find("\"fin\":57"), std::string::npos) << "the interpreter's own call is not noted twice";
    EXPECT_EQ(text.back(), ']');

    // Without automatic backdrops or outside a widened scene, the value passes through.
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(psx_ws_backdrop_value(50, 1, 1), 50);
    g_ws_bd_margin = 0;
}

TEST_F(WsNativeWide, RingJsonNeverWritesPastItsBuffer) {
    widened(16, 9, 2);
    // 600 notes overfill the 512-entry ring, so entries 0 to 87 are overwritten. The program
    // counter carries the index: entry 88 is 0x80010000 + 4 * 88 = 0x80010160.
    for (int i = 0; i < 600; ++i) psx_ws_backdrop_ring_note(0x80010000u + 4u * uint32_t(i), 1, i, i, i, i, i, 0x80100000u, i, 0x80200000u);
    for (int size : {0, 1, 10, 30, 250, 1000, 4000}) {
        // The 64 extra '#' characters lie beyond the size passed in and reveal any overrun. The
        // returned length leaves room for the terminator, so it is at most size - 1, and with size
        // 0 nothing may be written at all.
        std::string buf(size_t(size) + 64, '#');
        const int len = psx_ws_backdrop_ring_json(buf.data(), size);
        EXPECT_LE(len, size > 0 ? size - 1 : 0) << size;
        for (size_t i = size_t(size); i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << "wrote past " << size;
        if (size > 0) {
            EXPECT_EQ(int(std::strlen(buf.c_str())), len);
        }
    }
    // With room, the newest 512 entries, oldest first, each complete.
    std::string big(512 * 200 + 4096, '\0');
    const int len = psx_ws_backdrop_ring_json(big.data(), int(big.size()));
    const std::string text(big.data(), size_t(len));
    EXPECT_EQ(text.rfind("\"n\":512,\"ents\":[{\"f\":", std::string::npos) != std::string::npos, true) << text.substr(0, 80);
    EXPECT_NE(text.find("\"pc\":\"80010160\""), std::string::npos) << "entry 88 is the oldest kept";
    EXPECT_EQ(text.find("\"pc\":\"8001015c\""), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "}]");
}

TEST_F(WsNativeWide, FullScreenRectAndBackdropQuadWiden) {
    widened(16, 9, 2);
    int32_t x = 0, w = 320;
    // Both strips are added: x moves left by 53 and the width grows by 106. The rectangle has to
    // cover the whole display, so one that starts at x 10 is left alone.
    ws_expand_fullscreen_rect(&x, 0, &w, 240);
    EXPECT_EQ(x, -53);
    EXPECT_EQ(w, 426);
    x = 10, w = 300;  // short of the left edge
    ws_expand_fullscreen_rect(&x, 0, &w, 240);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(w, 300);

    int32_t xs[4] = {4, 316, 4, 316}, ys[4] = {0, 0, 200, 200};
    ws_nw_backdrop_stretch_quad(xs, ys);
    EXPECT_EQ(xs[0], 4) << "the backdrop switch is off";
    gpu_ws_set_nw_backdrop(1);
    ws_nw_backdrop_stretch_quad(xs, ys);
    // The quad need not touch the screen edges. Its left side at 4 is 156 from the centre, which
    // scales to 207.7 and rounds to 208, so the sides land at -48 and 368.
    EXPECT_EQ(xs[0], 160 + (-156 * 426 - 160) / 320);
    EXPECT_EQ(xs[1], 160 + (156 * 426 + 160) / 320);
    int32_t low[4] = {0, 320, 0, 320}, lys[4] = {0, 0, 63, 63};
    ws_nw_backdrop_stretch_quad(low, lys);
    EXPECT_EQ(low[0], 0) << "63 pixels tall is no backdrop";
    // The third vertex, at x 100, lies on neither side of the box from 0 to 320. Stretching such a
    // shape would distort it, so it stays as it is.
    int32_t skew[4] = {0, 320, 100, 320}, sys[4] = {0, 0, 200, 200};
    ws_nw_backdrop_stretch_quad(skew, sys);
    EXPECT_EQ(skew[2], 100) << "a vertex away from the box's edges";
}

TEST_F(WsNativeWide, DebugMatcherDecidesTheBackdropAndCountsPerFrame) {
    widened(16, 9, 2);
    const uint32_t rect[4] = {0x64808080u, 0x00100008u, 0x12340000u, 0x00100020u};  // CLUT word 0x1234
    // The words go straight into the command buffer, so the decision can be asked for without
    // drawing. The buffer, the word count and the source address are the inputs it takes from the
    // GPU state.
    std::memcpy(gpu_core::g.gp0_cmd_buf, rect, sizeof rect);
    gpu_core::g.gp0_words_needed = 4;
    gpu_core::g.gp0_cmd_source_addr = 0x80012004u;
    const struct {
        int mode;
        uint32_t lo, hi;
        uint16_t clut;
        int want;
    } cases[] = {
        {7, 0, 0, 0, 1},       {8, 0, 0, 0, 0},       {6, 0, 0, 0, 1},          {2, 0, 0, 0x1234, 1},
        {2, 0, 0, 0x1235, 0},  {1, 0x12000, 0x12004, 0, 1}, {1, 0x12008, 0x13000, 0, 0}, {4, 0, 0, 0, 0},
    };
    int matched = 0;
    for (const auto& c : cases) {
        g_dbg_mode = c.mode;
        g_dbg_lo = c.lo;
        g_dbg_hi = c.hi;
        g_dbg_clut = c.clut;
        // Mode 2 compares the CLUT halfword, the upper half of the third word. Mode 1 compares the
        // source address without its segment bits, so 0x80012004 lies in 0x12000 to 0x12004 but
        // not in 0x12008 to 0x13000.
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.want) << "mode " << c.mode;
        matched += c.want;
    }
    EXPECT_EQ(g_dbg_match_n, matched);
    EXPECT_EQ(g_ws_backdrop_lo, 0x12004u);
    // The snapshot moves the running count, 4 for this table, to the last-frame counter and starts
    // again from 0.
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(g_dbg_match_last_n, matched);
    EXPECT_EQ(g_dbg_match_n, 0);
    g_dbg_mode = 0;
    // This address means no known source. Leaving the old one in place would let later commands be
    // matched by it.
    gpu_core::g.gp0_cmd_source_addr = 0xFFFFFFFFu;
}

// Without tags nothing is a backdrop, so a HUD sprite is never stretched into the strips; the phase
// switch makes everything before the frame's first 3D polygon one, and textured edges mark textured
// polygons for the edge stretch.
TEST_F(WsNativeWide, BackdropDecisionFollowsThePhaseAndTexturedEdgeSwitches) {
    widened(16, 9, 2);
    // A textured rectangle of 32 x 16 at (8, 16), in four words. The polygon below is a textured
    // triangle of seven words, with a texture word after each vertex.
    const uint32_t sprite[4] = {0x64808080u, 0x00100008u, 0x00000000u, 0x00100020u};
    const uint32_t poly[7] = {0x24808080u, 0, 0, 0x00100000u, 0, 0x00000010u, 0};
    auto decide = [](const uint32_t* words, int n) {
        std::memcpy(gpu_core::g.gp0_cmd_buf, words, sizeof(uint32_t) * size_t(n));
        gpu_core::g.gp0_words_needed = n;
        return psx_ws_prim_in_backdrop();
    };
    gpu_core::g.gp0_cmd_source_addr = 0x80012004u;
    ++s_frame_count;  // a new frame: its background phase has not ended
    EXPECT_EQ(decide(sprite, 4), 0) << "untagged";
    gpu_ws_set_nw_phase_backdrop(1);
    EXPECT_EQ(decide(sprite, 4), 1) << "before the frame's first 3D polygon";
    // The command byte 0x30 is a shaded triangle, and noting it ends the background phase of this
    // frame. The same sprite is then no longer a backdrop, although the switch is still on.
    ws_bg_phase_note(0x30);
    EXPECT_EQ(decide(sprite, 4), 0) << "after it";
    gpu_ws_set_nw_phase_backdrop(0);
    EXPECT_EQ(decide(poly, 7), 0);
    gpu_ws_set_nw_textured_edges(1, 150);
    EXPECT_EQ(decide(poly, 7), 2) << "a textured polygon";
    EXPECT_EQ(decide(sprite, 4), 0) << "a sprite is no polygon";
    gpu_ws_set_nw_textured_edges(0, 0);
    gpu_core::g.gp0_cmd_source_addr = 0xFFFFFFFFu;
}

// A 2D frame: a backdrop of textured 16x16 tiles over [x0, x1) x [0, 240), then a polygon.
void backdrop_frame(int x0, int x1) {
    for (int y = 0; y < 240; y += 16)
        for (int x = x0; x < x1; x += 16) {
            // A fixed-size 16 x 16 sprite takes three words: colour, position and texture. The
            // mask keeps x in its 11-bit field, so -64 is sent as 0x7C0 and does not spill into y.
            gpu_write_gp0(0x7C808080u);
            gpu_write_gp0(uint32_t(y) << 16 | (uint32_t(x) & 0x7FF));
            gpu_write_gp0(0);
        }
    gpu_write_gp0(0x20808080u);
    gpu_write_gp0(0);
    gpu_write_gp0(10);
    gpu_write_gp0(10u << 16);
}

TEST_F(WsNativeWide, BackdropThatStopsAtTheFourThreeEdgesVetoesWidening) {
    widened(16, 9, 2);
    // Gameplay by the state gate, widened by overhanging polygons: the veto is then what decides.
    gpu_ws_set_full_2d(0);
    // The gate watches the word at guest address 0x80000100. Writing 7 there, the one listed
    // value, makes the frames below count as gameplay.
    const uint32_t playing = 7;
    std::memcpy(g_psx_ram + 0x100, &playing, 4);
    gpu_ws_set_gameplay_state_gate(0x80000100u, &playing, 1);
    draw_area(0, 0, 319, 239);
    s_frame_count = 100;
    // Tiles from -64 to 384 cover the whole widened span from -53 to 373, so the frame counts as
    // full and not as short.
    backdrop_frame(-64, 384);  // reaches both strips
    GpuWsDebug d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.backdrop.full, 1u);
    EXPECT_EQ(d.backdrop.short_rects, 0u);
    EXPECT_EQ(d.backdrop.left_pct, 100);

    s_frame_count = 110;
    backdrop_frame(0, 320);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.backdrop.short_rects, 1u);
    EXPECT_EQ(d.backdrop.left_pct, 0);
    EXPECT_EQ(d.backdrop.veto, 0) << "one short frame is not enough";
    // Stamping the current frame keeps the overhang fresh, so the picture would be wide. The 0
    // below confirms that a single short frame leaves it that way.
    ws_sust_ovh_stamp = 110;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);

    s_frame_count = 113;
    // A second short frame, three frames after the first, sets the veto.
    backdrop_frame(0, 320);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.backdrop.veto, 1);
    const struct {
        uint64_t frame;
        int native43;
    } after[] = {{113, 1}, {119, 1}, {120, 0}};
    // The stamp is renewed for each row, so only the veto can change the answer. Set at frame 113,
    // it still holds at 119 and is gone at 120.
    for (const auto& c : after) {
        s_frame_count = c.frame;
        ws_sust_ovh_stamp = uint32_t(c.frame);
        EXPECT_EQ(gpu_ws_present_native_43(), c.native43) << c.frame;
    }
    // The gate would outlast this test, since the fixture's TearDown does not clear it.
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
}

}  // namespace

namespace {

TEST_F(WsNativeWide, FillsOfFrameBuffersAndRevealClearRectanglesClearTheWideSurface) {
    widened(16, 9, 2);
    gpu_write_gp1(0x05000000u);  // x 0 is a displayed frame buffer
    draw_area(0, 0, 319, 239);
    rec::calls().clear();
    // The fill colour 0x000010 has red 16, which becomes 16 >> 3 = 2 in 15-bit colour, hence 0002
    // in the log. Position and size give x 0, y 16 and height 224.
    for (uint32_t w : {0x02000010u, 0x00100000u, (224u << 16) | 320u}) gpu_write_gp0(w);  // fill at (0, 16)
    EXPECT_EQ(rec::with_prefix("wide_clear"), std::vector<std::string>{"wide_clear 0 16 224 0002"});
    rec::calls().clear();
    for (uint32_t w : {0x02000010u, 0x00100200u, (64u << 16) | 64u}) gpu_write_gp0(w);  // x 512: not a frame buffer
    EXPECT_TRUE(rec::with_prefix("wide_clear").empty());

    // A textured rectangle tagged for reveal clearing clears the margins of its rows inside the area.
    std::memset(g_psx_ram, 0, 0x200000);
    const uint32_t words[4] = {0x64808080u, (200u << 16) | 40u, 0u, (60u << 16) | 64u};
    // A packet header whose link is the end marker 0xFFFFFF. The tag is given the header's
    // address, 0x80001000, while the command words start one word later at 0x80001004.
    const uint32_t link = 0x00FFFFFFu;
    std::memcpy(g_psx_ram + 0x1000, &link, 4);
    std::memcpy(g_psx_ram + 0x1004, words, sizeof words);
    gpu_ws_tag_black_reveal_rect(0x80001000u);
    rec::calls().clear();
    // Each word is sent with its own RAM address as the source, because the tag is found by where
    // the command came from and not by what it contains.
    for (int i = 0; i < 4; ++i) {
        gpu_set_gp0_source(0x80001004u + 4u * uint32_t(i));
        gpu_write_gp0(words[i]);
    }
    // The source is cleared before the log is read, so that the repeat below, with identical
    // words, no longer matches the tag.
    gpu_set_gp0_source(0xFFFFFFFFu);
    EXPECT_EQ(rec::with_prefix("wide_margins"), std::vector<std::string>{"wide_margins 0 200 40 0000 3"})
        << "rows 200..259 cut at the area's bottom 239";
    // The same words untagged clear nothing.
    rec::calls().clear();
    for (uint32_t w : words) gpu_write_gp0(w);
    EXPECT_TRUE(rec::with_prefix("wide_margins").empty());
}

TEST_F(WsNativeWide, RepeatTaggedRectanglesFillBothStripsWhileTheAreaIsTheDisplay) {
    widened(16, 9, 2);
    gpu_write_gp1(0x05000000u);
    std::memset(g_psx_ram, 0, 0x200000);
    const uint32_t words[4] = {0x64808080u, (40u << 16) | 100u, 0u, (16u << 16) | 32u};  // 32 x 16 at (100, 40)
    const uint32_t link = 0x00FFFFFFu;
    std::memcpy(g_psx_ram + 0x1000, &link, 4);
    std::memcpy(g_psx_ram + 0x1004, words, sizeof words);
    gpu_ws_tag_repeat_rect(0x80001000u, 64);
    const auto drawn_x = [&] {
        rec::calls().clear();
        for (int i = 0; i < 4; ++i) {
            gpu_set_gp0_source(0x80001004u + 4u * uint32_t(i));
            gpu_write_gp0(words[i]);
        }
        gpu_set_gp0_source(0xFFFFFFFFu);
        std::vector<int> xs;
        // The nine characters of "tex_rect " are skipped, and stoi reads the first number after
        // them, the x of the copy.
        for (const std::string& c : rec::with_prefix("tex_rect ")) xs.push_back(std::stoi(c.substr(9)));
        return xs;
    };
    // Every 64 pixels while a copy still reaches into [-53, 373): nearest first, left then right.
    draw_area(0, 0, 319, 239);
    // The original at 100 comes first, then copies at steps of 64. On the left, -28 is the last,
    // because a copy at -92 would end at -60, short of -53. On the right, 356 is the last, because
    // 420 starts beyond 373.
    EXPECT_EQ(drawn_x(), (std::vector<int>{100, 36, 164, -28, 228, 292, 356}));
    draw_area(0, 0, 255, 239);
    EXPECT_EQ(drawn_x(), std::vector<int>{100}) << "an area narrower than the display";
    draw_area(0, 0, 319, 239);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(drawn_x(), std::vector<int>{100}) << "4:3";
    widened(16, 9, 2);
    // A step of 0 would never move the copy along. The seven copies below show that the refused
    // call did not replace the step of 64.
    gpu_ws_tag_repeat_rect(0x80001000u, 0);  // refused: the earlier tag stands
    EXPECT_EQ(drawn_x().size(), 7u);
    // Tags age with the frame count: 100 frames later this one no longer applies and just the
    // original is drawn.
    s_frame_count += 100;
    EXPECT_EQ(drawn_x(), std::vector<int>{100}) << "a stale tag";
}

}  // namespace
