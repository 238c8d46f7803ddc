// 2D background streaming in native-wide mode: per-layer views, the column hooks that widen the
// game's streaming arithmetic, the once-per-frame refill of revealed columns from the tile map and
// its validator, and the per-packet view the GP0 path hands to the renderer.
#include <cstring>
#include <string>

#include "../recording_backend.h"
#include "core/bus/memory.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/views/views.h"
#include "gpu/widescreen_hooks.h"
#include "ws_fixture.h"

namespace {

constexpr uint32_t kCam = 0x80000400u, kMin = 0x80000402u, kMax = 0x80000404u, kActive = 0x80000406u;
// A synthetic background: one layer record, a tile ring, a map and a block table.
constexpr uint32_t kLayers = 0x80010000u, kRing = 0x80020000u, kMapSize = 0x80030000u, kStride = 0x80030004u;
constexpr uint32_t kMap = 0x80031000u, kBlocks = 0x80040000u;
constexpr uint32_t kRingCols = 64;

void put16(uint32_t a, uint16_t v) { std::memcpy(g_psx_ram + (a & 0x1FFFFF), &v, 2); }
uint16_t get16(uint32_t a) {
    uint16_t v;
    std::memcpy(&v, g_psx_ram + (a & 0x1FFFFF), 2);
    return v;
}
void put8(uint32_t a, uint8_t v) { g_psx_ram[a & 0x1FFFFF] = v; }
void scratch_word(uint32_t offset, uint32_t v) { std::memcpy(memory_get_scratchpad_ptr() + offset, &v, 4); }

// A tile entry that names its block, column and row, so that a wrong lookup shows.
uint16_t tile(uint32_t block, uint32_t col, uint32_t row) { return uint16_t(block << 8 | col << 4 | row); }
// The ring cell of a layer-0 column at x and ring row r: 32 rows of ring-column entries.
uint32_t cell(int32_t x, int row) {
    const int col = int(((x % 1024) + 1024) % 1024 / 16);
    return kRing + (uint32_t(row % 32) * kRingCols + uint32_t(col)) * 2u;
}

class WsBg2d : public WsEngine {
protected:
    void SetUp() override {
        WsEngine::SetUp();
        std::memset(g_psx_ram + 0x400, 0, 16);
        std::memset(g_psx_ram + 0x10000, 0, 0x40000);
        gpu_core::g.gp0_cmd_source_addr = 0xFFFFFFFFu;
        gpu_ws_bg2d_configure(kLayers, kRing, kMapSize, kStride, kRingCols, 1, 84, 1000);
        gpu_ws_bg2d_set_parent_links(1);
        gpu_ws_vorl_set_freshfix(1);
        // Map: 8 pages wide, 2 block rows; block index = row * 10 + page + 1.
        put8(kMapSize, 8);
        put16(kStride, 0);
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t p = 0; p < 8; ++p) put8(kMap + r * 8 + p, uint8_t(r * 10 + p + 1));
        for (uint32_t b = 0; b < 24; ++b)
            for (uint32_t c = 0; c < 16; ++c)
                for (uint32_t row = 0; row < 16; ++row) put16(kBlocks + c * 2 + row * 32 + b * 512, tile(b, c, row));
        scratch_word(4, kMap);
        scratch_word(8, kBlocks);
        layer(0, 0, 0, 7, 0);
    }
    void TearDown() override {
        scratch_word(4, 0);
        scratch_word(8, 0);
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_bg2d_configure(0x800971F8u, 0x800A21B8u, 0x800CD338u, 0x8008EC10u, 64, 3, 84, 1000);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gr_install_table(nullptr, GR_KIND_SOFTWARE);
    }
    static void layer(int16_t sx, int16_t sy, uint8_t first, uint8_t last, uint8_t flags) {
        put16(kLayers + 10, uint16_t(sx));
        put16(kLayers + 14, uint16_t(sy));
        put8(kLayers + 77, first);
        put8(kLayers + 78, last);
        put8(kLayers + 82, flags);
    }
    static void camera(int16_t c, int16_t lo, int16_t hi) {
        put16(kCam, uint16_t(c));
        put16(kMin, uint16_t(lo));
        put16(kMax, uint16_t(hi));
        put8(kActive, 1);
        gpu_ws_set_view_anchor(kCam, kMin, kMax, kActive);
    }
    // The tile the published rule puts at ring row offset k of the column at x, for scroll y sy.
    static uint16_t expected(int32_t x, int32_t sy, int k) {
        const int32_t y = (sy - 16 > 0 ? sy - 16 : 0) + 16 * k;
        const uint32_t page = uint32_t(x / 256), block_row = uint32_t(y / 256);
        const uint32_t block = block_row < 2 ? uint32_t(block_row * 10 + page + 1) : 0;
        return tile(block, uint32_t(x / 16 % 16), uint32_t(y / 16 % 16));
    }
};

TEST_F(WsBg2d, ColumnHooksWidenByTheRevealedColumnsAndStepAsideForWideDisplays) {
    widened(16, 9, 2);
    camera(1020, 1000, 5000);  // view: left 20, right 86
    gpu_ws_vorl_set_freshfix(0);
    EXPECT_EQ(ws_bg2d_left_cols(), 2);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21 + 2 + 6);
    EXPECT_EQ(psx_ws_vorl_bg_cols(21), 29);
    EXPECT_EQ(psx_ws_bg2d_startcol(1, 63), 63) << "the start column wraps through the ring mask";
    EXPECT_EQ(psx_ws_vorl_bg_startcol(10), 8);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 68);
    EXPECT_EQ(psx_ws_vorl_bg_stream_left(100), 68);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 196);
    EXPECT_EQ(psx_ws_bg2d_undercap(500, 400), 1) << "widened: the configured cap replaces the guest's";
    EXPECT_EQ(psx_ws_vorl_bg_undercap(1000), 0);
    EXPECT_EQ(psx_ws_vorl_bg_bufbase(0x1234u), 0x1234u);

    // A wide display mode (W 512 > 384), squash, or a host arena: the hooks return their input.
    const auto unchanged = [](const char* what) {
        EXPECT_EQ(psx_ws_bg2d_cols(21), 21) << what;
        EXPECT_EQ(psx_ws_bg2d_startcol(10, 63), 10) << what;
        EXPECT_EQ(psx_ws_bg2d_stream_right(100), 100) << what;
        EXPECT_EQ(psx_ws_bg2d_undercap(500, 400), 0) << what;
    };
    gpu_write_gp1(0x08000002u);
    unchanged("512 wide");
    gpu_write_gp1(0x08000001u);
    widened(16, 9, 1);
    unchanged("squash");
    widened(16, 9, 2);
    gpu_ws_bg2d_set_host_arena(0x80100000u, 4096);
    unchanged("host arena");
}

TEST_F(WsBg2d, IndependentLayersTakeTheirOwnViewFromTheirPages) {
    widened(16, 9, 2);
    camera(3000, 1000, 5000);  // the camera view itself is centred: 53/53
    const struct {
        const char* what;
        int16_t scroll;
        uint8_t first, last, flags;
        uint32_t mask;
        bool arena;
        WsView want;
    } cases[] = {
        {"not independent", 300, 0, 7, 0x80, 0, false, {53, 53, 0, 0, 0}},
        {"no flag bit", 300, 0, 7, 0x00, 1, false, {53, 53, 0, 0, 0}},
        {"inside a long layer", 300, 0, 7, 0x80, 1, false, {53, 53, 0, 0, 0}},
        {"near the layer's left end", 20, 0, 7, 0x80, 1, false, {20, 86, -33, 0, 0}},
        // E = 2048, C + W = 2000: only 48 pixels to the right, so left = B + C - E = 426 + 1680 - 2048 = 58.
        {"near the layer's right end", 1680, 0, 7, 0x80, 1, false, {58, 48, 5, 0, 0}},
        // A 256-wide layer is narrower than the 426 wide picture: padding only with a host arena.
        {"narrow layer, game-drawn", 0, 2, 2, 0x80, 1, false, {53, 53, 0, 0, 0}},
        {"narrow layer, host arena", 520, 2, 2, 0x80, 1, true, {8, 0, 40, 85, 85}},
    };
    for (const auto& c : cases) {
        gpu_ws_bg2d_set_host_arena(c.arena ? 0x80100000u : 0, c.arena ? 4096 : 0);
        layer(c.scroll, 0, c.first, c.last, c.flags);
        gpu_ws_bg2d_begin_view_layer(0, 0x80120000u, c.mask);
        WsView v{};
        ws_bg2d_layer_view(&v, 0);
        EXPECT_EQ(v.left, c.want.left) << c.what;
        EXPECT_EQ(v.right, c.want.right) << c.what;
        EXPECT_EQ(v.shift, c.want.shift) << c.what;
        EXPECT_EQ(v.pad_left, c.want.pad_left) << c.what;
        EXPECT_EQ(v.pad_right, c.want.pad_right) << c.what;
        gpu_ws_bg2d_end_view_layer(0, 0x80120100u);
    }
}

TEST_F(WsBg2d, RefillWritesTheRevealedColumnsFromTheTileMapOncePerFrame) {
    widened(16, 9, 2);  // no camera: the centred view, 53 per side, 4 columns each
    layer(16, 40, 0, 7, 0);
    put16(cell(-48, 1), 0x7777);  // the column at x -48 lies before the level: cleared
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21 + 4 + 4);
    EXPECT_EQ(gpu_ws_vorl_refill_cols(), 26u) << "columns -4..24 at x 16 + 16 j, three of them negative";
    EXPECT_EQ(get16(cell(-48, 1)), 0);
    for (int32_t j : {0, 3, 15, 16, 24}) {  // 24 crosses into page 1
        const int32_t x = 16 + 16 * j;
        for (int k = 0; k < 18; ++k)
            ASSERT_EQ(get16(cell(x, 1 + k)), expected(x, 40, k)) << "x " << x << " row " << k;
    }
    int bad = -1;
    EXPECT_EQ(gpu_ws_vorl_validate(&bad), 21 * 18);
    EXPECT_EQ(bad, 0) << "a correctly streamed screen";

    // Once per frame: a changed cell stays until the next frame's hook; validate sees it.
    put16(cell(16, 3), 0xBEEF);
    psx_ws_bg2d_startcol(0, 63);
    EXPECT_EQ(gpu_ws_vorl_validate(&bad), 21 * 18);
    EXPECT_EQ(bad, 1);
    ++s_frame_count;
    psx_ws_vorl_bg_startcol(0);
    EXPECT_EQ(get16(cell(16, 3)), expected(16, 40, 2));

    // The fix switched off writes nothing.
    gpu_ws_vorl_set_freshfix(0);
    EXPECT_EQ(gpu_ws_vorl_freshfix_get(), 0);
    put16(cell(16, 3), 0xBEEF);
    ++s_frame_count;
    psx_ws_bg2d_cols(21);
    EXPECT_EQ(get16(cell(16, 3)), 0xBEEF);
}

TEST_F(WsBg2d, ScrollingPastTheLastPageWrapsToTheFirst) {
    layer(0, 0, 0, 1, 0);  // two pages: 0..511
    int checked = 0, bad = 0;
    EXPECT_EQ(bg2d_fill_column(0, 512 + 32, -16, 0, 1, nullptr, nullptr), 2);
    EXPECT_EQ(get16(cell(512 + 32, 0)), tile(1, 2, 0)) << "page 2 is page 0 again";
    EXPECT_EQ(bg2d_fill_column(0, 32, -16, 0, 0, &checked, &bad), 1);
    EXPECT_EQ(checked, 17) << "scroll y above 16 takes 17 rows";
    EXPECT_EQ(bg2d_fill_column(0, -1, 0, 0, 1, nullptr, nullptr), 0);
    scratch_word(4, 0);
    EXPECT_EQ(bg2d_fill_column(0, 32, 0, 0, 1, nullptr, nullptr), 0) << "no map";
}

TEST_F(WsBg2d, TheGp0PathHandsEachPacketItsViewAndClearsTheStripsOncePerFrame) {
    static GrBackend t = [] {
        GrBackend b = rec::table();
        b.wide_set_view = [](int e, int s, int l, int r) { rec::log("wide_view %d %d %d %d", e, s, l, r); };
        b.wide_clear_margins = [](int x, int y, int h, uint16_t c, int f) { rec::log("wide_margins %d %d %d %04x %d", x, y, h, c, f); };
        return b;
    }();
    gr_install_table(&t, GR_KIND_SOFTWARE);
    widened(16, 9, 2);
    gpu_write_gp1(0x05000000u);  // frame buffer at x 0
    camera(1000, 1000, 5000);    // at the left bound: shift -53
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 319u | 239u << 10);
    rec::calls().clear();
    const auto triangle = [] {
        gpu_write_gp0(0x20FFFFFFu);
        gpu_write_gp0(0x00000000u);
        gpu_write_gp0(0x00000010u);
        gpu_write_gp0(0x00100000u);
    };
    triangle();
    triangle();
    EXPECT_EQ(rec::with_prefix("wide_margins"), std::vector<std::string>{"wide_margins 0 0 240 0000 3"});
    EXPECT_EQ(rec::with_prefix("wide_view").back(), "wide_view 1 -53 0 0");

    // Packets of an independent layer's range take that layer's view; the camera moves to mid-level.
    put16(kCam, 3000);
    ++s_frame_count;
    layer(20, 0, 0, 7, 0x80);
    gpu_ws_bg2d_begin_view_layer(0, 0x80120000u, 1);
    gpu_ws_bg2d_end_view_layer(0, 0x80120100u);
    gpu_set_gp0_source(0x80120040u);
    triangle();
    EXPECT_EQ(rec::with_prefix("wide_view").back(), "wide_view 1 -33 0 0");

    // A host-arena packet carries its own shift and paddings; marker + 1 makes the shift 16-bit signed.
    gpu_ws_bg2d_set_host_arena(0x80100000u, 4096);
    const uint32_t rec_words[] = {0xFFFFFFF6u, 3, 5, 0x4B514248u};
    std::memcpy(g_psx_ram + 0x100020 + 16, rec_words, sizeof rec_words);
    gpu_core::g.gp0_cmd_source_addr = 0x80100024u;
    WsView v{};
    ws_view_packet(&v);
    EXPECT_EQ(v.shift, -10);
    EXPECT_EQ(v.pad_left, 3);
    EXPECT_EQ(v.pad_right, 5);
    EXPECT_EQ(v.left, 53) << "the current view's reveals";
    EXPECT_EQ(v.right, 53);

    // The next frame clears the strips once more.
    gpu_ws_bg2d_set_host_arena(0, 0);
    ++s_frame_count;
    rec::calls().clear();
    triangle();
    EXPECT_EQ(rec::with_prefix("wide_margins").size(), 1u);
}

}  // namespace
