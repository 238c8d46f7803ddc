/*
 * Draws rectangles, text, thumbnails and button icons into a caller-owned pixel buffer. Every
 * shape ends in Canvas::put, which drops pixels outside the canvas, so callers may pass
 * coordinates that hang over an edge. Text is built from filled squares, one per set font bit, and
 * the icons from the same rectangle and pixel calls.
 */
#include "savestate/overlay_draw.h"

#include "savestate/savestate_host_hooks.h"


namespace savestate_detail {

namespace {
constexpr uint32_t kCross = 0xFF5FA8FFu, kCircle = 0xFFFF6B6Bu, kSquare = 0xFFFF7EB6u, kPad = 0xFFD7DCE6u;
}

const uint8_t* font_glyph(char c) {
    // The table starts at the space, so 'a' becomes 'A' and index 33, while '~' becomes '?' and
    // index 31.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c < ' ' || c > 'Z') c = '?';
    return FONT8X8[c - ' '];
}

void Canvas::fill_rect(int x, int y, int w, int h, uint32_t colour) {
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) put(xx, yy, colour);
}

void Canvas::stroke_rect(int x, int y, int w, int h, uint32_t colour) {
    // Without this, a width of 0 would still draw a right edge at x - 1.
    if (w <= 0 || h <= 0) return;
    for (int xx = x; xx < x + w; ++xx) {
        put(xx, y, colour);
        put(xx, y + h - 1, colour);
    }
    for (int yy = y; yy < y + h; ++yy) {
        put(x, yy, colour);
        put(x + w - 1, yy, colour);
    }
}

void Canvas::draw_text(int x, int y, const char* text, uint32_t colour, int scale) {
    for (; text && *text; ++text, x += 8 * scale) {
        const uint8_t* g = font_glyph(*text);
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col)
                if (g[row] & (1u << col)) fill_rect(x + col * scale, y + row * scale, scale, scale, colour);
    }
}

void Canvas::draw_thumbnail(int x, int y, int w, int h, const uint32_t* thumb) {
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            put(x + col, y + row, thumb[(row * 96 / h) * 128 + col * 128 / w] | 0xFF000000u);
}

void Canvas::draw_button(int x, int top, char glyph, uint32_t inner) {
    switch (glyph) {
        case 'x':
            for (int i = 0; i < 11; ++i) {
                fill_rect(x + 3 + i, top + 1 + i, 2, 2, kCross);
                fill_rect(x + 13 - i, top + 1 + i, 2, 2, kCross);
            }
            break;
        case 'o': {
            const int cx = x + 9, cy = top + 7;
            for (int dy = -8; dy <= 8; ++dy)
                for (int dx = -8; dx <= 8; ++dx) {
                    // Squared distances avoid a root: up to 25 is the repainted inside, 26 to 64
                    // the ring.
                    const int d = dx * dx + dy * dy;
                    if (d <= 64) put(cx + dx, cy + dy, d > 25 ? kCircle : inner);
                }
            break;
        }
        case 's':
            stroke_rect(x + 3, top + 1, 13, 13, kSquare);
            stroke_rect(x + 4, top + 2, 11, 11, kSquare);
            break;
        default:
            fill_rect(x + 7, top, 5, 15, kPad);
            fill_rect(x + 2, top + 5, 15, 5, kPad);
            break;
    }
}

}  // namespace savestate_detail
