/* Quenvar BIOS shell: why the disc did not start, drawn under the idle screen in a small block font
   (3x5 cells, each cell a 2x2 rectangle). */
#include "glyphs_3x5.h"
#include "shell_gpu.h"

static const u16 sh_glyph_letters[26] = GLYPHS_3X5_LETTERS;
static const u16 sh_glyph_digits[10] = GLYPHS_3X5_DIGITS;
static const char sh_glyph_marks[] = ".:()-,/\\'=";
/* Each octal digit is one row of three cells, top row first, so '-' (00700) fills just the middle
   row. The order must match sh_glyph_marks. */
static const u16 sh_glyph_mark_bits[] = {000002, 002020, 012221, 042224, 000700, 000024, 011244, 044211, 022000, 007070};

#define SH_TEXT_X 8
#define SH_TEXT_Y 198
#define SH_TEXT_COLUMNS 38u
#define SH_TEXT_ADVANCE 8

/* Lower case is folded to capitals. A blank or an unlisted character gives 0, which draws nothing
   but still takes up a column. */
static u32 sh_glyph(int c) {
    if (c >= 'a' && c <= 'z') c -= 32;
    if (c >= 'A' && c <= 'Z') return sh_glyph_letters[c - 'A'];
    if (c >= '0' && c <= '9') return sh_glyph_digits[c - '0'];
    for (u32 i = 0; sh_glyph_marks[i]; ++i)
        if (sh_glyph_marks[i] == c) return sh_glyph_mark_bits[i];
    return 0;
}

static void sh_rect(u32 slot, s32 x, s32 y, s32 w, s32 h, u32 colour) {
    u32* p = sh_packet(slot, 3);
    p[0] = 0x60000000u | colour;
    p[1] = sh_xy(x, y);
    p[2] = sh_xy(w, h);
}

static void sh_text_line(const char* s, u32 n, s32 y) {
    for (u32 i = 0; i < n; ++i) {
        const u32 g = sh_glyph((u8)s[i]);
        const s32 x = SH_TEXT_X + (s32)i * SH_TEXT_ADVANCE;
        for (u32 row = 0; row < 5u; ++row)
            for (u32 col = 0; col < 3u; ++col)
                if (g & (1u << ((4u - row) * 3u + (2u - col))))
                    sh_rect(SH_SLOT_TITLE, x + 2 * (s32)col, y + 2 * (s32)row, 2, 2, sh_rgb(255, 240, 200));
    }
}

void sh_text_build(const char* message) {
    if (!message || !*message) return;
    const u32 n = k_strlen(message);
    const u32 lines = n > SH_TEXT_COLUMNS ? 2u : 1u;
    /* The box goes into the shadow slot, which is drawn before the title slot, so the text lands
       on top of it. */
    sh_rect(SH_SLOT_SHADOW, SH_TEXT_X - 4, SH_TEXT_Y - 4, SH_SCREEN_W - 2 * (SH_TEXT_X - 4), 8 + 12 * (s32)lines,
            sh_rgb(0, 0, 0));
    u32 first = n;
    if (lines == 2u) { /* break at the last blank that fits */
        /* The search starts at index 38 itself, so 38 characters followed by a blank stay whole on
           the first line. */
        first = SH_TEXT_COLUMNS;
        while (first > 0 && message[first] != ' ') --first;
        if (first == 0) first = SH_TEXT_COLUMNS;
    }
    sh_text_line(message, first, SH_TEXT_Y);
    if (lines == 2u) {
        /* Only a blank at the break is skipped: a break at 30 resumes at 31, while a word cut at
           38 resumes at 38 and loses nothing. */
        const char* rest = message + first + (message[first] == ' ');
        const u32 m = k_strlen(rest);
        sh_text_line(rest, m > SH_TEXT_COLUMNS ? SH_TEXT_COLUMNS : m, SH_TEXT_Y + 12);
    }
}
