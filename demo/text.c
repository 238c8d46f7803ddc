/* Quenvar demo: a 3x5 block font. Each glyph is five rows of three pixels, one octal digit a row
   (the top row first, its left pixel the digit's high bit); every lit pixel is a rectangle. */
#include "demo.h"

static const u16 digits[10] = {075557, 026227, 071747, 071317, 055711, 074717, 074757, 071222, 075757, 075717};
static const u16 letters[26] = {025755, 065656, 034443, 065556, 074647, 074644, 034553, 055755, 072227,
                                011152, 055655, 044447, 057755, 065555, 025552, 065644, 025563, 065655,
                                034216, 072222, 055557, 055552, 055775, 055255, 055222, 071247};

static u32 glyph(char c) {
    if (c >= '0' && c <= '9') return digits[c - '0'];
    if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
    if (c == ':') return 002020;
    if (c == '-') return 000700;
    if (c == '!') return 022202;
    if (c == '.') return 000002;
    return 0;
}

void text_draw(s32 x, s32 y, u32 scale, u32 colour, const char* s) {
    for (; *s; ++s, x += 4 * (s32)scale) {
        const u32 g = glyph(*s);
        for (u32 row = 0; row < 5u; ++row)
            for (u32 col = 0; col < 3u; ++col) {
                if (!(g & (1u << (14u - row * 3u - col)))) continue;
                u32* p = gpu_packet(OT_HUD, 3);
                p[0] = 0x60000000u | colour;
                p[1] = xy(x + (s32)(col * scale), y + (s32)(row * scale));
                p[2] = (scale << 16) | scale;
            }
    }
}

u32 text_length(const char* s) {
    u32 n = 0;
    while (s[n]) ++n;
    return n;
}

void text_number(char* out, u32 value, u32 digits_wanted) {
    out[digits_wanted] = 0;
    for (u32 i = digits_wanted; i-- > 0; value /= 10u) out[i] = (char)('0' + value % 10u);
}

void panel_draw(s32 x, s32 y, s32 w, s32 h, u32 colour) {
    /* After the text of the same slot is linked: packets of one slot are drawn newest first. */
    u32* p = gpu_packet(OT_HUD, 3);
    p[0] = 0x62000000u | colour; /* semi-transparent rectangle */
    p[1] = xy(x, y);
    p[2] = ((u32)h << 16) | (u32)w;
}
