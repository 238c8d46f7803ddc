/* Quenvar BIOS build tool (runs on the host): writes the ROM's 16 x 15 kanji font as a guest C
   source. The font's cells are those k_kanji.c finds (JIS rows 1-8 and 16-47, 94 cells each, 30
   bytes a glyph: 15 rows of 2 bytes, leftmost pixel in bit 7 of the first). Our glyphs: the wide
   digits and Latin letters from the block font, three pixels to its cell (lowercase two, on the
   base line); the ideographic space blank; every other character a box holding its Shift-JIS code
   in four hex digits, so that text drawn with it can be read back. */
#include <stdio.h>

#include "glyphs_3x5.h"

#define CELLS 94
#define ROWS 40 /* JIS rows 1-8, then 16-47 */
#define GLYPH_ROWS 15

static const unsigned short letters[26] = GLYPHS_3X5_LETTERS;
static const unsigned short digits[10] = GLYPHS_3X5_DIGITS;

/* The 3 x 5 pattern of a hex digit. */
static unsigned hex_pattern(unsigned v) { return v < 10 ? digits[v] : letters[v - 10]; }

/* Bit (15 - x) of row y set for each pixel of `pattern` scaled by `scale` at (x0, y0). */
static void draw(unsigned short rows[GLYPH_ROWS], unsigned pattern, int x0, int y0, int scale) {
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c) {
            if (!((pattern >> (3 * (4 - r))) & (4u >> c))) continue;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx) rows[y0 + r * scale + dy] |= (unsigned short)(0x8000u >> (x0 + c * scale + dx));
        }
}

static unsigned sjis_of(int jis_row, int cell) {
    const unsigned lead = 0x81u + (unsigned)(jis_row - 1) / 2u;
    unsigned trail;
    if (jis_row % 2 == 0) trail = 0x9Fu + (unsigned)(cell - 1);
    else {
        trail = 0x40u + (unsigned)(cell - 1);
        if (trail >= 0x7Fu) ++trail;
    }
    return lead << 8 | trail;
}

static void glyph(int jis_row, int cell, unsigned short rows[GLYPH_ROWS]) {
    for (int y = 0; y < GLYPH_ROWS; ++y) rows[y] = 0;
    if (jis_row == 1 && cell == 1) return; /* the ideographic space */
    if (jis_row == 3 && cell >= 16 && cell <= 25) {
        draw(rows, digits[cell - 16], 3, 0, 3);
        return;
    }
    if (jis_row == 3 && cell >= 33 && cell <= 58) {
        draw(rows, letters[cell - 33], 3, 0, 3);
        return;
    }
    if (jis_row == 3 && cell >= 65 && cell <= 90) {
        draw(rows, letters[cell - 65], 5, 4, 2);
        return;
    }
    const unsigned code = sjis_of(jis_row, cell);
    rows[0] = rows[GLYPH_ROWS - 1] = 0xFFFEu;
    for (int y = 1; y < GLYPH_ROWS - 1; ++y) rows[y] = 0x8002u;
    draw(rows, hex_pattern(code >> 12 & 15u), 4, 2, 1);
    draw(rows, hex_pattern(code >> 8 & 15u), 8, 2, 1);
    draw(rows, hex_pattern(code >> 4 & 15u), 4, 8, 1);
    draw(rows, hex_pattern(code & 15u), 8, 8, 1);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT.c\n", argv[0]);
        return 2;
    }
    const char* out_path = argv[1];
    char tmp_path[4096];
    if (snprintf(tmp_path, sizeof tmp_path, "%s.tmp", out_path) >= (int)sizeof tmp_path) return 2;
    FILE* out = fopen(tmp_path, "w");
    if (!out) {
        perror(tmp_path);
        return 1;
    }
    fprintf(out, "/* Written by kanji_font_gen at build time. */\n");
    fprintf(out, "__attribute__((section(\".kanji_font\"), used)) const unsigned char rom_kanji_font[%d] = {\n",
            ROWS * CELLS * GLYPH_ROWS * 2);
    for (int t = 0; t < ROWS; ++t) {
        const int jis_row = t < 8 ? t + 1 : t - 8 + 16;
        for (int cell = 1; cell <= CELLS; ++cell) {
            unsigned short rows[GLYPH_ROWS];
            glyph(jis_row, cell, rows);
            for (int y = 0; y < GLYPH_ROWS; ++y) fprintf(out, "0x%02x,0x%02x,", rows[y] >> 8, rows[y] & 0xFFu);
            fputc('\n', out);
        }
    }
    fprintf(out, "};\n");
    if (fclose(out) != 0 || rename(tmp_path, out_path) != 0) {
        perror(out_path);
        return 1;
    }
    return 0;
}
