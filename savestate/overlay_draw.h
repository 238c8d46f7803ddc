// Software drawing for the save-state menu and the rewind panel: an ARGB canvas, the 8x8 font
// (codes 32..90, lower case as capitals, anything else "?"), outlines, scaled thumbnails and the
// pad-button icons both overlays share.
#pragma once

#include <cstdint>

namespace savestate_detail {

struct Canvas {
    uint32_t* pixels;
    int width, height;

    void put(int x, int y, uint32_t colour) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[y * width + x] = colour;
    }
    void fill_rect(int x, int y, int w, int h, uint32_t colour);
    void stroke_rect(int x, int y, int w, int h, uint32_t colour);
    // Set font pixels take the colour, clear ones are left alone; scale 2 draws 2x2 blocks.
    void draw_text(int x, int y, const char* text, uint32_t colour, int scale = 1);
    // A 128x96 thumbnail scaled to w x h by nearest neighbour, alpha forced opaque.
    void draw_thumbnail(int x, int y, int w, int h, const uint32_t* thumb);
    // Pad-button icons on a row whose top is `top`: 'x' cross, 'o' circle (inside repainted with
    // `inner`), 's' square, anything else the direction pad.
    void draw_button(int x, int top, char glyph, uint32_t inner);
};

// The glyph drawn for a character.
const uint8_t* font_glyph(char c);

}  // namespace savestate_detail
