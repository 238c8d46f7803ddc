// The software menu renderer against pixel expectations worked out from the layout rules: the panel's
// place and size per buffer height, the backdrop, the font's glyph rows, scrolling, the status count
// and the toast's line limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/menu/runtime_ui_argb.h"
#include "launcher/themes/launcher_theme.h"

namespace {

// Channels are floats from 0 to 1 and are cut, not rounded, to eight bits: 0.5 gives 127, not 128.
// The tests compare for equality, so this conversion has to agree with the renderer's to the last
// bit. Alpha is forced to 255.
uint32_t rgb(const LauncherColor& c) {
    return 0xFF000000u | uint32_t(c.r * 255.0f) << 16 | uint32_t(c.g * 255.0f) << 8 | uint32_t(c.b * 255.0f);
}

struct Frame {
    int w, h;
    std::vector<uint32_t> px;
    // Rows are packed without padding, so at() can index by w alone. It does no bounds check;
    // callers must stay inside the buffer.
    Frame(int w_, int h_, uint32_t fill = 0xFFFFFFFFu) : w(w_), h(h_), px(size_t(w_) * size_t(h_), fill) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    // The stride is in bytes, and 0 stands for tightly packed rows of w * 4.
    void draw(TessorRuntimeUi* ui, int stride = 0) {
        tessor_runtime_ui_render_argb8888(ui, px.data(), w, h, stride ? stride : w * 4);
    }
};

std::vector<TessorRuntimeUiItem> rows(size_t n) {
    // The items point into these strings, so they must outlive the call. A second call rewrites
    // them under the items of the first, which is why each test calls this once.
    static std::vector<std::string> keys;
    // Resizing before the loop matters: growing the vector later could move strings whose c_str()
    // was already handed out.
    keys.resize(n);
    std::vector<TessorRuntimeUiItem> items(n);
    for (size_t i = 0; i < n; ++i) {
        keys[i] = "k" + std::to_string(i);
        items[i].key = keys[i].c_str();
        items[i].section = "Video";
        items[i].label = "Row";
        items[i].kind = TESSOR_RUNTIME_UI_ACTION;
    }
    return items;
}

// The caller keeps the vector alive until it has destroyed the returned model. The zeroed
// descriptor leaves all callbacks null.
TessorRuntimeUi* make(const std::vector<TessorRuntimeUiItem>& items) {
    TessorRuntimeUiDesc d{};
    d.items = items.data();
    d.item_count = items.size();
    d.theme = "psx";
    return tessor_runtime_ui_create(&d);
}

const LauncherTheme kPsx = launcher_theme_by_name("psx");

// The panel is 244 * J wide and centred: 1280 wide with J = 3 gives 732, starting at (1280 - 732)
// / 2 = 274.
TEST(ArgbMenu, PanelPlaceAndScaleFollowTheHeight) {
    struct Case {
        int w, h, x0, width, J;
    } cases[] = {{320, 224, 38, 244, 1}, {640, 480, 76, 488, 2}, {256, 200, 6, 244, 1}, {1280, 720, 274, 732, 3}};
    const auto items = rows(2);
    for (const Case& c : cases) {
        TessorRuntimeUi* ui = make(items);
        tessor_runtime_ui_open(ui);
        Frame f(c.w, c.h);
        f.draw(ui);
        const uint32_t frame = rgb(kPsx.accent_text);
        // Halfway down, a horizontal probe crosses only the two side borders, away from the
        // corners and the top edge.
        const int y = c.h / 2;
        EXPECT_EQ(f.at(c.x0, y), frame) << c.w << "x" << c.h;
        // At 1280x720 the left border covers x 274 to 276, so 277 must differ; the right border
        // ends at 274 + 732 - 1 = 1005.
        EXPECT_EQ(f.at(c.x0 + c.J - 1, y), frame);
        EXPECT_NE(f.at(c.x0 + c.J, y), frame) << "the frame is J wide";
        EXPECT_NE(f.at(c.x0 - 1, y), frame);
        EXPECT_EQ(f.at(c.x0 + c.width - 1, y), frame);
        EXPECT_NE(f.at(c.x0 + c.width, y), frame);
        EXPECT_EQ(f.at(c.w / 2, 6 * c.J), frame) << "top edge at 6J";
        EXPECT_NE(f.at(c.w / 2, 6 * c.J - 1), frame);
        tessor_runtime_ui_destroy(ui);
    }
}

TEST(ArgbMenu, BadBuffersAreLeftAlone) {
    const auto items = rows(1);
    TessorRuntimeUi* ui = make(items);
    tessor_runtime_ui_open(ui);
    Frame f(320, 224, 0xFF123456u);
    // One byte less than a 320-pixel row needs, so nothing may be drawn.
    f.draw(ui, 320 * 4 - 1);
    // A zero width, a null model and a null buffer follow; each call has to return without
    // writing.
    tessor_runtime_ui_render_argb8888(ui, f.px.data(), 0, 224, 0);
    tessor_runtime_ui_render_argb8888(nullptr, f.px.data(), 320, 224, 1280);
    tessor_runtime_ui_render_argb8888(ui, nullptr, 320, 224, 1280);
    for (uint32_t p : f.px) ASSERT_EQ(p, 0xFF123456u);
    // A wider stride leaves the bytes beyond each row untouched.
    Frame wide(400, 224, 0x00ABCDEFu);
    // Draws 320 columns into rows of 400 pixels. Column 330 must keep its fill, while column 0
    // must turn opaque: the fill has alpha 0, so an alpha of 255 proves that the drawing took
    // place.
    tessor_runtime_ui_render_argb8888(ui, wide.px.data(), 320, 224, 400 * 4);
    EXPECT_EQ(wide.at(330, 100), 0x00ABCDEFu);
    EXPECT_EQ(wide.at(0, 0) >> 24, 0xFFu);
    tessor_runtime_ui_destroy(ui);
}

TEST(ArgbMenu, BackdropDimsEveryGamePixel) {
    // Full dimming still leaves the game faintly visible: d stops at 221, so white becomes 255 -
    // 221 = 34, or 0x22. A dim of 150/255 gives d = 150 * 221 / 255 = 130 and leaves 125, or 0x7D.
    struct Case {
        float dim;
        uint32_t want;  // a white game pixel beside the panel
    } cases[] = {{1.0f, 0xFF222222u}, {0.0f, 0xFFFFFFFFu}, {150.0f / 255.0f, 0xFF7D7D7Du}};
    const auto items = rows(1);
    for (const Case& c : cases) {
        TessorRuntimeUi* ui = make(items);
        tessor_runtime_ui_set_backdrop(ui, c.dim, 1.0f);
        tessor_runtime_ui_open(ui);
        Frame f(320, 224);
        f.draw(ui);
        // The panel starts at x = 38 in a 320-wide buffer, so x = 5 shows the backdrop alone.
        EXPECT_EQ(f.at(5, 100), c.want) << c.dim;  // 255 x (255 - d) / 255 with d = 221, 0, 130
        tessor_runtime_ui_destroy(ui);
    }
}

TEST(ArgbMenu, FontRowsAndFallback) {
    // Rows of H, E, L, O and the fallback glyph, top first, bit 4 leftmost (written out from the table).
    const int H[7] = {17, 17, 17, 31, 17, 17, 17}, E[7] = {31, 16, 16, 30, 16, 16, 31},
              L[7] = {16, 16, 16, 16, 16, 16, 31}, O[7] = {14, 17, 17, 17, 17, 17, 14},
              Q[7] = {14, 17, 2, 4, 4, 0, 4};
    // One entry per character of "hello~": lower case is drawn with the capital's glyph, and "~"
    // has none, so it falls back.
    const int* glyphs[6] = {H, E, L, L, O, Q};
    for (int scale : {1, 3}) {
        // Six cells of 6 by 7 font pixels plus a margin of 2 on each side, 40x11 at scale 1 and
        // 112x25 at scale 3.
        Frame f(6 * 6 * scale + 4, 7 * scale + 4, 0xFF000000u);
        // The colour is passed with alpha 0 although opaque pixels are expected, so the text must
        // write its own alpha.
        tessor_argb::draw_text(f.px.data(), f.w, f.h, f.w * 4, 2, 2, scale, 0x00FFFFFFu, "hello~", f.w);
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 7; ++r)
                for (int c = 0; c < 6; ++c) {
                    // Column 5 is the gap between glyphs and stays dark; testing c < 5 first also
                    // avoids a negative shift. A row of 17, binary 10001, lights columns 0 and 4.
                    const bool on = c < 5 && ((glyphs[g][r] >> (4 - c)) & 1);
                    // Each font pixel becomes a solid block of scale by scale pixels.
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx)
                            ASSERT_EQ(f.at(2 + (6 * g + c) * scale + sx, 2 + r * scale + sy), on ? 0xFFFFFFFFu : 0xFF000000u)
                                << "glyph " << g << " row " << r << " column " << c << " scale " << scale;
                }
    }
    // Only "a" and "z" count: 2 glyphs * 6 columns * scale 2 = 24.
    EXPECT_EQ(tessor_argb::text_width("a\xC3\xA9z", 2), 24) << "bytes from 0x80 take no room";
    Frame cut(40, 10, 0xFF000000u);
    // Glyph g ends at 6g + 5, so with a limit of 17 the third (12 to 17) still fits and the fourth
    // (to 23) does not. Row 3 is the full crossbar of H, so its first column is lit wherever the
    // glyph is drawn.
    tessor_argb::draw_text(cut.px.data(), 40, 10, 160, 0, 0, 1, 0x00FFFFFFu, "HHHH", 17);
    EXPECT_EQ(cut.at(12, 3), 0xFFFFFFFFu) << "the third glyph ends at 17";
    EXPECT_EQ(cut.at(18, 3), 0xFF000000u) << "the fourth would pass the limit";
}

TEST(ArgbMenu, LongPagesScrollToTheHighlightedRow) {
    // 320x224: B = 218, rows from 38, n = (218 - 28 - 38) / 15 = 10 visible rows.
    const auto items = rows(15);
    TessorRuntimeUi* ui = make(items);
    tessor_runtime_ui_open(ui);
    tessor_runtime_ui_enter_section(ui, 0);
    const uint32_t bar = rgb(kPsx.button_hover);
    // Rows 3 and 9 fit without scrolling. For 12 and 14 the page moves just far enough to make the
    // highlighted row the last visible one.
    for (size_t cursor : {size_t(3), size_t(9), size_t(12), size_t(14)}) {
        ui->cursor = cursor;
        Frame f(320, 224, 0xFF000000u);
        f.draw(ui);
        const size_t shown = cursor < 10 ? cursor : 9;
        // The probe lies at the left end of each row's bar, from y = 35 for row 0 to y = 170 for
        // row 9. Comparing the two conditions also checks that no second row is highlighted.
        for (size_t row = 0; row < 10; ++row)
            EXPECT_EQ(f.at(43, int(38 + 15 * row - 3)) == bar, row == shown) << "cursor " << cursor << " row " << row;
    }
    tessor_runtime_ui_destroy(ui);
}

TEST(ArgbMenu, StatusLastsItsFramesAndToastsKeepEightLines) {
    const auto items = rows(1);
    TessorRuntimeUi* ui = make(items);
    tessor_runtime_ui_open(ui);
    tessor_runtime_ui_set_status(ui, "Press again to quit");
    Frame f(320, 224);
    // Each draw takes one frame off the count, which starts at 180.
    for (int i = 0; i < 179; ++i) f.draw(ui);
    EXPECT_EQ(ui->status_frames, 1u);
    f.draw(ui);
    EXPECT_EQ(ui->status_frames, 0u);

    struct Case {
        const char* title;
        int lines;
    } cases[] = {{"", 8}, {"Note", 8}};
    for (const Case& c : cases) {
        // With the menu closed the toast stands alone on black, so no panel border can be mistaken
        // for its outline.
        tessor_runtime_ui_close(ui);
        // Ten lines of text are cut. The bottom edge is the same with and without a title, so a
        // title uses up one of the eight lines.
        tessor_runtime_ui_set_toast(ui, c.title, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
        Frame t(320, 224, 0xFF000000u);
        t.draw(ui);
        const uint32_t edge = rgb(kPsx.accent_text);
        // For eight lines this is 4 + 6 + 72 - 1 = 81.
        const int bottom = 4 + 6 + 9 * c.lines - 1;  // J = 1, outline 1 pixel
        EXPECT_EQ(t.at(160, bottom), edge) << c.title;
        EXPECT_NE(t.at(160, bottom + 1), edge);
    }
    tessor_runtime_ui_destroy(ui);
}

}  // namespace
