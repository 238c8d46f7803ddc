// HUD transforms: squash towards the thirds anchors and tag anchors, native-wide edge shifts, and
// the same through GP0 words as a game draws its HUD.
#include <cstring>

#include "../recording_backend.h"
#include "core/bus/memory.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen/hud/hud.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/sites/tags.h"
#include "gpu/widescreen_hooks.h"
#include "ws_fixture.h"

namespace {

class WsHud : public WsEngine {
protected:
    void SetUp() override {
        WsEngine::SetUp();
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_set_nw_hud_tag_rects(0);
        gpu_ws_set_nw_left_hud_packet_range(0, 0);
        gpu_core::g.gp0_cmd_source_addr = 0xFFFFFFFFu;
    }
    void TearDown() override {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_nw_hud_corners(0);
        gr_install_table(nullptr, GR_KIND_SOFTWARE);
    }
    // Squash 16:9 (3:4) with the HUD-sprite switch, scene widened.
    static void squash_hud() {
        gpu_ws_configure(16, 9, 0, 1, 1);
        gpu_ws_set_full_2d(1);
    }
};

TEST_F(WsHud, ThirdsRule) {
    const struct {
        int x, w, W, want;
    } cases[] = {
        {8, 32, 320, 0},     {280, 32, 320, 320}, {150, 20, 320, 160},
        {90, 20, 300, 150},  // centre exactly at W/3: the middle
        {190, 20, 300, 150}, // centre exactly at 2W/3: the middle
        {191, 20, 300, 300},
    };
    for (const auto& c : cases) EXPECT_EQ(ws_ui_anchor_for_bounds(c.x, c.w, c.W), c.want) << c.x << " " << c.w << " " << c.W;
}

TEST_F(WsHud, SquashedHudSpritesKeepTheirEdge) {
    squash_hud();
    // Hand-worked from anchor + round((x - anchor) * 3 / 4) and width (w * 3 + 2) / 4.
    const struct {
        int x, size, want_x, want_w;
    } cases[] = {
        {8, 32, 6, 24},       // left third: anchor 0
        {280, 32, 290, 24},   // right third: 320 + (-120 - 2) / 4
        {150, 16, 152, 12},   // middle: 160 + (-30 - 2) / 4
        {0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        int x = c.x, y = 0, h = c.size;
        const int w = ws_sprt_fixed_transform(&x, &y, c.size, &h);
        EXPECT_EQ(x, c.want_x) << c.x;
        EXPECT_EQ(w, c.want_w) << c.x;
    }
    // Without the switch, or at 4:3, nothing is handled.
    gpu_ws_configure(16, 9, 0, 0, 1);
    int x = 8, y = 0, h = 32;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 32, &h), 0);
    EXPECT_EQ(x, 8);
    gpu_ws_configure(4, 3, 0, 1, 1);
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 32, &h), 0);
}

TEST_F(WsHud, NativeWideCornersMoveToTheWideEdges) {
    widened(16, 9, 2);
    EXPECT_EQ(ws_nw_hud_shift(300, 20), 0) << "HUD corners off";
    gpu_ws_set_nw_hud_corners(1);
    const struct {
        int x, w, want;
    } cases[] = {{300, 20, 53}, {150, 20, 0}, {0, 20, -53}};
    for (const auto& c : cases) EXPECT_EQ(ws_nw_hud_shift(c.x, c.w), c.want) << c.x;
    int32_t xs[3] = {290, 310, 300};
    ws_nw_hud_shift_vertices(xs, 3);
    EXPECT_EQ(xs[0], 343);
    EXPECT_EQ(xs[1], 363);
    gpu_ws_configure(16, 9, 0, 0, 1);  // squash: no native-wide shift
    EXPECT_EQ(ws_nw_hud_shift(300, 20), 0);
}

TEST_F(WsHud, ScreenTagStretchesItsSpan) {
    squash_hud();
    std::memset(g_psx_ram, 0, 0x10000);
    // A flat quad packet at 0x1000 (header) whose words the GP0 path is executing.
    const uint32_t words[5] = {0x28FF0000u, 0x00000000u, 0x00000140u, 0x00100000u, 0x00100140u};
    std::memcpy(g_psx_ram + 0x1004, words, sizeof words);
    std::memcpy(gpu_core::g.gp0_cmd_buf, words, sizeof words);
    gpu_core::g.gp0_words_needed = 5;
    gpu_core::g.gp0_cmd_source_addr = 0x80001004u;
    // Span [0, 320) kept whole: left edge squashed towards 0, right edge towards 320.
    gpu_ws_tag_stretched_prim(0x80001000u, 0, 320, 0, 320);
    int32_t xs[4] = {0, 320, 0, 160}, ys[4] = {0, 0, 16, 16};
    ws_screen_transform_quad(xs, ys);
    EXPECT_EQ(xs[0], 0);
    EXPECT_EQ(xs[1], 320);
    EXPECT_EQ(xs[3], 160);
    // A plain screen tag anchored at 320 squashes towards it.
    gpu_ws_tag_screen_prim(0x80001000u, 320);
    int32_t ys2[4] = {0, 0, 16, 16}, xs2[4] = {240, 320, 240, 320};
    ws_screen_transform_quad(xs2, ys2);
    EXPECT_EQ(xs2[0], 260);
    EXPECT_EQ(xs2[1], 320);
    // Refilled with other words: the guard no longer matches, nothing moves.
    gpu_core::g.gp0_cmd_buf[0] = 0x28FF00FFu;
    int32_t xs3[4] = {240, 320, 240, 320};
    ws_screen_transform_quad(xs3, ys2);
    EXPECT_EQ(xs3[0], 240);
    gpu_core::g.gp0_cmd_source_addr = 0xFFFFFFFFu;
}

TEST_F(WsHud, GameDrawnCornerSpriteIsSquashedThroughGp0) {
    rec::install();
    gpu_write_gp1(0x08000001u);
    squash_hud();
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 319u | 239u << 10);
    rec::calls().clear();
    gpu_write_gp0(0x64808080u);  // 32 x 16 textured rectangle at (8, 16)
    gpu_write_gp0(0x00100008u);
    gpu_write_gp0(0);
    gpu_write_gp0(0x00100020u);
    const auto drawn = rec::with_prefix("tex_rect");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rfind("tex_rect_scaled 6 16 24 16 uv 0,0-32,16", 0), 0u) << drawn[0];

    // The same rectangle at 4:3 draws as the game sent it.
    gpu_ws_configure(4, 3, 0, 0, 0);
    rec::calls().clear();
    gpu_write_gp0(0x64808080u);
    gpu_write_gp0(0x00100008u);
    gpu_write_gp0(0);
    gpu_write_gp0(0x00100020u);
    const auto plain = rec::with_prefix("tex_rect");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].rfind("tex_rect 8 16 32 16", 0), 0u) << plain[0];
}

}  // namespace
