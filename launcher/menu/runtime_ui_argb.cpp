/*
 * Renders one frame of the menu in software: glyphs, borders, highlights and panels all end in
 * rect, which does the clipping. The exported entry rejects unusable buffers, then draws either a
 * lone toast or, in painting order, the darkened backdrop, panel, heading, rows, footer hint,
 * status line and toast, since later pixels cover earlier ones. Rows and values are read afresh
 * from the model on each call, and the scroll position is derived from the highlighted index
 * rather than stored. The status countdown is the one model field this code changes.
 */
#include "launcher/menu/runtime_ui_argb.h"

#include "launcher/themes/launcher_theme.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Seven rows of five columns per glyph, rows top first; bit 4 of a row is its leftmost column.
constexpr uint64_t glyph(int r0, int r1, int r2, int r3, int r4, int r5, int r6) {
    // Row r occupies bits 5r to 5r+4, so seven rows need 35 bits and each row must be widened to
    // 64 bits before its shift. draw_text unpacks the same layout, so the two have to change
    // together.
    return uint64_t(r0) | uint64_t(r1) << 5 | uint64_t(r2) << 10 | uint64_t(r3) << 15 | uint64_t(r4) << 20 |
           uint64_t(r5) << 25 | uint64_t(r6) << 30;
}
constexpr uint64_t kQ = glyph(14, 17, 2, 4, 4, 0, 4);  // fallback for characters without a glyph

// Characters 32 (space) to 95 (underscore).
constexpr uint64_t kMenuFont[64] = {
    glyph(0, 0, 0, 0, 0, 0, 0),       glyph(4, 4, 4, 4, 4, 0, 4),         kQ,
    glyph(10, 31, 10, 10, 31, 10, 0), kQ,                                 glyph(17, 2, 4, 4, 8, 16, 17),
    kQ,                               glyph(4, 4, 2, 0, 0, 0, 0),         glyph(2, 4, 8, 8, 8, 4, 2),
    glyph(8, 4, 2, 2, 2, 4, 8),       kQ,                                 glyph(0, 4, 4, 31, 4, 4, 0),
    glyph(0, 0, 0, 0, 6, 6, 4),       glyph(0, 0, 0, 31, 0, 0, 0),        glyph(0, 0, 0, 0, 0, 6, 6),
    glyph(1, 2, 2, 4, 8, 8, 16),      glyph(14, 17, 19, 21, 25, 17, 14),  glyph(4, 12, 4, 4, 4, 4, 14),
    glyph(14, 17, 1, 2, 4, 8, 31),    glyph(30, 1, 1, 14, 1, 1, 30),      glyph(2, 6, 10, 18, 31, 2, 2),
    glyph(31, 16, 16, 30, 1, 1, 30),  glyph(14, 16, 16, 30, 17, 17, 14),  glyph(31, 1, 2, 4, 8, 8, 8),
    glyph(14, 17, 17, 14, 17, 17, 14), glyph(14, 17, 17, 15, 1, 1, 14),   glyph(0, 4, 4, 0, 4, 4, 0),
    kQ,                               glyph(2, 4, 8, 16, 8, 4, 2),        glyph(0, 0, 31, 0, 31, 0, 0),
    glyph(8, 4, 2, 1, 2, 4, 8),       glyph(14, 17, 1, 2, 4, 0, 4),       kQ,
    glyph(14, 17, 17, 31, 17, 17, 17), glyph(30, 17, 17, 30, 17, 17, 30), glyph(14, 17, 16, 16, 16, 17, 14),
    glyph(30, 17, 17, 17, 17, 17, 30), glyph(31, 16, 16, 30, 16, 16, 31), glyph(31, 16, 16, 30, 16, 16, 16),
    glyph(14, 17, 16, 23, 17, 17, 15), glyph(17, 17, 17, 31, 17, 17, 17), glyph(14, 4, 4, 4, 4, 4, 14),
    glyph(7, 2, 2, 2, 18, 18, 12),    glyph(17, 18, 20, 24, 20, 18, 17),  glyph(16, 16, 16, 16, 16, 16, 31),
    glyph(17, 27, 21, 21, 17, 17, 17), glyph(17, 25, 21, 19, 17, 17, 17), glyph(14, 17, 17, 17, 17, 17, 14),
    glyph(30, 17, 17, 30, 16, 16, 16), glyph(14, 17, 17, 17, 21, 18, 13), glyph(30, 17, 17, 30, 20, 18, 17),
    glyph(15, 16, 16, 14, 1, 1, 30),  glyph(31, 4, 4, 4, 4, 4, 4),        glyph(17, 17, 17, 17, 17, 17, 14),
    glyph(17, 17, 17, 17, 17, 10, 4), glyph(17, 17, 17, 21, 21, 21, 10),  glyph(17, 17, 10, 4, 10, 17, 17),
    glyph(17, 17, 10, 4, 4, 4, 4),    glyph(31, 1, 2, 4, 8, 16, 31),      glyph(14, 8, 8, 8, 8, 8, 14),
    kQ,                               glyph(14, 2, 2, 2, 2, 2, 14),       kQ,
    glyph(0, 0, 0, 0, 0, 0, 31),
};

uint32_t rgb_of(const LauncherColor& c) {
    // The clamp keeps one channel from spilling into the next after the shifts, and the cast
    // truncates, so 0.5 becomes 127. The colour's own alpha is dropped; opacity is passed to rect
    // separately.
    auto ch = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

uint32_t* row_at(uint32_t* px, int stride, int y) {
    // The stride counts bytes, not pixels, and may include padding after the row, hence the step
    // through a byte pointer.
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(px) + size_t(y) * size_t(stride));
}

struct Target {
    uint32_t* px;
    int w, h, stride;
};

struct Colors {
    uint32_t panel, accent_text, text, muted, hover, border;
};

void value_text(const TessorRuntimeUi* ui, const TessorRuntimeUiItem* item, char* out, size_t cap) {
    if (item->kind == TESSOR_RUNTIME_UI_ACTION) {
        std::snprintf(out, cap, ">");
        return;
    }
    int v = 0;
    if (!tessor_runtime_ui_current_value(ui, item, &v)) {
        std::snprintf(out, cap, "?");
        return;
    }
    if (item->kind == TESSOR_RUNTIME_UI_TOGGLE) {
        std::snprintf(out, cap, "%s", v ? "On" : "Off");
    } else if (item->kind == TESSOR_RUNTIME_UI_CHOICE && item->choices) {
        // Without an explicit count the range gives it: min 2 and max 4 mean three choices. An
        // inverted range clamps to zero choices and ends as "?".
        const size_t n = item->choice_count ? item->choice_count : size_t(std::max(0, item->max - item->min + 1));
        const char* label = nullptr;
        // With a value table the first entry equal to v supplies the label, so duplicates after it
        // are not reached. Without one, the label index is v - min: with min 2, value 3 reads
        // choices[1].
        if (item->choice_values) {
            for (size_t i = 0; i < n && !label; ++i)
                if (item->choice_values[i] == v) label = item->choices[i];
        } else if (long(v) - item->min >= 0 && size_t(long(v) - item->min) < n) {
            label = item->choices[v - item->min];
        }
        std::snprintf(out, cap, "%s", label ? label : "?");
    } else {
        std::snprintf(out, cap, "%d", v);
    }
}

}  // namespace

namespace tessor_argb {

void rect(uint32_t* px, int w, int h, int stride, int x, int y, int rw, int rh, uint32_t rgb, int alpha) {
    // Clipping to the buffer here lets callers pass rectangles that hang over any edge, or have no
    // area at all.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + rw, w), y1 = std::min(y + rh, h);
    if (x0 >= x1 || y0 >= y1) return;
    const uint32_t solid = 0xFF000000u | (rgb & 0xFFFFFFu);
    for (int yy = y0; yy < y1; ++yy) {
        uint32_t* row = row_at(px, stride, yy);
        if (alpha == 255) {
            std::fill(row + x0, row + x1, solid);
            continue;
        }
        // Each channel is mixed as (new * a + old * (255 - a)) / 255, rounded down: 200 over 100
        // at alpha 128 gives 38300 / 255 = 150. The result's top byte is set to FF, so the frame
        // stays opaque whatever it held before.
        const uint32_t a = uint32_t(std::clamp(alpha, 0, 255)), na = 255 - a;
        for (int xx = x0; xx < x1; ++xx) {
            const uint32_t old = row[xx];
            uint32_t out = 0xFF000000u;
            for (int sh = 0; sh <= 16; sh += 8)
                out |= ((((rgb >> sh) & 0xFF) * a + ((old >> sh) & 0xFF) * na) / 255) << sh;
            row[xx] = out;
        }
    }
}

// The border lies inside the given rectangle. The strips overlap at the corners, which does not
// show because they are painted fully opaque.
void outline(uint32_t* px, int w, int h, int stride, int x, int y, int rw, int rh, int t, uint32_t rgb) {
    rect(px, w, h, stride, x, y, rw, t, rgb, 255);
    rect(px, w, h, stride, x, y + rh - t, rw, t, rgb, 255);
    rect(px, w, h, stride, x, y, t, rh, rgb, 255);
    rect(px, w, h, stride, x + rw - t, y, t, rh, rgb, 255);
}

int text_width(const char* text, int scale) {
    int n = 0;
    // Bytes from 0x80 up are not counted because draw_text skips them without advancing;
    // right-aligned text depends on both using the same rule. Each counted character is 6 * scale
    // wide, including one blank column after the glyph.
    for (const char* c = text ? text : ""; *c; ++c) n += uint8_t(*c) < 0x80;
    return 6 * scale * n;
}

void draw_text(uint32_t* px, int w, int h, int stride, int x, int y, int scale, uint32_t rgb, const char* text,
               int right_limit) {
    if (!text) return;
    for (const char* c = text; *c; ++c) {
        uint8_t ch = uint8_t(*c);
        if (ch >= 0x80) continue;
        // The font has capitals only, so lower case is folded onto them. Characters still outside
        // 32 to 95, such as a brace or a control code, get the fallback glyph.
        if (ch >= 'a' && ch <= 'z') ch = uint8_t(ch - 'a' + 'A');
        const uint64_t g = ch >= 32 && ch <= 95 ? kMenuFont[ch - 32] : kQ;
        // Drawing stops at the first glyph that would not fit whole, so no letter is cut in half.
        // At scale 2 from x 0 with a limit of 22, glyphs end at 10 and 22 and the third is
        // dropped.
        if (x + 5 * scale > right_limit) return;
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 5; ++col)
                if ((g >> (5 * r + (4 - col))) & 1) rect(px, w, h, stride, x + col * scale, y + r * scale, scale, scale, rgb, 255);
        x += 6 * scale;
    }
}

void render_toast_argb(const TessorRuntimeUi* ui, uint32_t* px, int w, int h, int stride, int J) {
    const LauncherTheme th = launcher_theme_by_name(ui->desc.theme);
    char body[320];
    // A local copy is needed because the split below overwrites each newline with a terminator,
    // while the model is const here. The line pointers refer to this buffer and do not outlive the
    // call.
    std::snprintf(body, sizeof body, "%s", ui->toast_body);
    const char* lines[8];
    int n = 0;
    const bool titled = ui->toast_title[0] != '\0';
    if (titled) lines[n++] = ui->toast_title;
    // The title counts towards the eight lines, leaving seven for the body; further lines are
    // dropped. Blank lines inside the body are kept, so "a\n\nb" gives three.
    for (char* seg = body; n < 8;) {
        char* nl = std::strchr(seg, '\n');
        if (!nl && !*seg) break;  // an empty final segment ends the list
        if (nl) *nl = '\0';
        lines[n++] = seg;
        if (!nl) break;
        seg = nl + 1;
    }
    if (n == 0) return;
    int widest = 0;
    for (int i = 0; i < n; ++i) widest = std::max(widest, text_width(lines[i], J));
    // Leaves 4 * J of padding on both sides of the widest line but keeps the box J away from the
    // frame edges. Lines too wide for the capped box are cut by the right limit given to
    // draw_text.
    const int bw = std::min(8 * J + widest, w - 2 * J);
    const int x = (w - bw) / 2, y = 4 * J;
    rect(px, w, h, stride, x, y, bw, 6 * J + 9 * J * n, rgb_of(th.panel), int(ui->panel_opacity * 230.0f));
    outline(px, w, h, stride, x, y, bw, 6 * J + 9 * J * n, J < 3 ? 1 : J / 2, rgb_of(th.accent_text));
    for (int i = 0; i < n; ++i) {
        const uint32_t c = i == 0 && titled ? rgb_of(th.accent_text) : rgb_of(th.text);
        draw_text(px, w, h, stride, x + 4 * J, 8 * J + 9 * J * i, J, c, lines[i], x + bw - 4 * J);
    }
}

}  // namespace tessor_argb

extern "C" void tessor_runtime_ui_render_argb8888(TessorRuntimeUi* ui, uint32_t* px, int w, int h, int stride) {
    using namespace tessor_argb;
    if (!ui || !px || w <= 0 || h <= 0 || stride < w * 4) return;
    // Whole-number scale: a height of 480 gives 2, 720 gives 3, and anything below 224 stays at 1
    // so text never vanishes.
    const int J = h < 224 ? 1 : h / 224;
    if (!ui->open) {
        if (tessor_runtime_ui_toast_visible(ui)) render_toast_argb(ui, px, w, h, stride, J);
        return;
    }
    const LauncherTheme th = launcher_theme_by_name(ui->desc.theme);
    const Colors c{rgb_of(th.panel),  rgb_of(th.accent_text),  rgb_of(th.text),
                   rgb_of(th.text_muted), rgb_of(th.button_hover), rgb_of(th.border)};

    // Backdrop: the default dim (150/255) darkens by 130, the darkest by 221; the small bias keeps a
    // quotient that is a whole number in exact arithmetic from truncating one below it.
    const uint32_t d = uint32_t(std::min(255.0, double(ui->backdrop_dim) * 130.0 / 0.5882353 + 1e-3));
    // With the default dim a channel of 200 becomes 200 * 125 / 255 = 98. This reads back the
    // host's pixels, so the host must present a fresh frame each time or the picture darkens
    // further on every call.
    for (int y = 0; y < h; ++y) {
        uint32_t* row = row_at(px, stride, y);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = row[x];
            uint32_t out = 0xFF000000u;
            for (int sh = 0; sh <= 16; sh += 8) out |= (((p >> sh) & 0xFF) * (255 - d) / 255) << sh;
            row[x] = out;
        }
    }

    const int W = std::min(244 * J, w - 12 * J);
    // The panel is centred across and sits 6 * J from top and bottom; B is its bottom edge, from
    // which the footer is measured upwards.
    const int x0 = (w - W) / 2, y0 = 6 * J, H = h - 12 * J, B = h - 6 * J;
    rect(px, w, h, stride, x0, y0, W, H, c.panel, int(ui->panel_opacity * 238.0f));
    outline(px, w, h, stride, x0, y0, W, H, J, c.accent_text);
    const int L = x0 + 8 * J, R = x0 + W - 8 * J;

    const char* title = ui->desc.title ? ui->desc.title : "Settings";
    char second[256];
    if (ui->in_section && ui->folder_path[0]) tessor_runtime_ui_page_title(ui, second, sizeof second);
    else std::snprintf(second, sizeof second, "%s", ui->desc.subtitle ? ui->desc.subtitle : "");
    const int chars = text_width(title, 1) / 6 + text_width(second, 1) / 6;
    // The second text moves to its own line when both texts and a 4 * J gap exceed the inner
    // width. At J 1 and W 244 that width is 228, so 37 characters share a line and 38 wrap.
    const bool wrap = chars * 6 * J + 4 * J > W - 16 * J;
    draw_text(px, w, h, stride, L, 14 * J, J, c.accent_text, title, R);
    if (second[0])
        draw_text(px, w, h, stride, std::max(L, R - text_width(second, J)), wrap ? 24 * J : 14 * J, J, c.muted, second, R);
    rect(px, w, h, stride, L, wrap ? 40 * J : 30 * J, W - 16 * J, J, c.border, 255);

    const int r0 = wrap ? 48 * J : 38 * J;
    // The subtraction keeps room for the footer. At height 224 without wrapping this is (218 - 28
    // - 38) / 15 = 10 rows; a very short frame still gets one.
    const int rows = std::max(1, (B - 28 * J - r0) / (15 * J));
    const bool page = ui->in_section != 0;
    const size_t count = page ? tessor_runtime_ui_page_entry_count(ui) : ui->section_count;
    const size_t hi = page ? ui->cursor : ui->section;
    // Scrolls just far enough to put the highlighted row last: with 10 rows and index 12 the list
    // starts at 3.
    const size_t first = hi < size_t(rows) ? 0 : hi - size_t(rows) + 1;
    const char* hint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    for (size_t i = first; i < count && i < first + size_t(rows); ++i) {
        const int y = r0 + int(i - first) * 15 * J;
        const bool lit = i == hi;
        if (lit) rect(px, w, h, stride, x0 + 4 * J, y - 3 * J, W - 8 * J, 15 * J, c.hover, 255);
        char name[128];
        const TessorRuntimeUiItem* item = nullptr;
        if (page) item = tessor_runtime_ui_page_entry(ui, i, name, sizeof name);
        else std::snprintf(name, sizeof name, "%s", ui->sections[i]);
        // Both section names and folders arrive here without an item, and share the arrow instead
        // of a value.
        if (!item) {
            draw_text(px, w, h, stride, L, y, J, lit ? c.text : c.muted, name, R - 12 * J);
            draw_text(px, w, h, stride, R - 5 * J, y, J, lit ? c.accent_text : c.muted, ">", R);
            if (lit && page) hint = "ENTER OPEN  ESC BACK";
            continue;
        }
        const bool active = lit && tessor_runtime_ui_item_enabled(ui, item);
        char value[128];
        value_text(ui, item, value, sizeof value);
        // The value is placed first and the label must end 8 * J before it, so a long label is
        // shortened rather than the value.
        const int vx = R - text_width(value, J);
        draw_text(px, w, h, stride, vx, y, J, active ? c.accent_text : c.muted, value, R);
        draw_text(px, w, h, stride, L, y, J, active ? c.text : c.muted, item->label ? item->label : "", vx - 8 * J);
        if (lit && item->help && item->help[0]) hint = item->help;
    }
    rect(px, w, h, stride, L, B - 32 * J, W - 16 * J, J, c.border, 255);
    draw_text(px, w, h, stride, L, B - 25 * J, J, c.muted, hint, R);
    if (ui->status_frames) {
        draw_text(px, w, h, stride, std::max(L, R - text_width(ui->status_text, J)), B - 12 * J, J, c.accent_text,
                  ui->status_text, R);
        // The message lasts a number of rendered frames, not a time, and the count stands still
        // while the menu is closed because that path returns earlier.
        --ui->status_frames;
    }
    if (tessor_runtime_ui_toast_visible(ui)) render_toast_argb(ui, px, w, h, stride, J);
}
