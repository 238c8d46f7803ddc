/* Quenvar BIOS kernel: where the ROM's 16 x 15 kanji font keeps a Shift-JIS character's glyph
   (B0:51 Krom2RawAdd, B0:53 Krom2Offset). The font holds the JIS rows the memory-card screens draw
   with, 94 cells each: rows 1-8 (symbols, digits, Latin letters, kana, Greek, Cyrillic, lines),
   then rows 16-47 (the first level of kanji). A glyph is 15 rows of 2 bytes, the leftmost pixel in
   bit 7 of the first byte. The glyphs themselves are ours (rom_kanji_font.c). */
#include "bios.h"

#pragma GCC optimize("Os", "no-tree-loop-distribute-patterns") /* called seldom: small before fast */

#define KANJI_FONT 0xBFC64000u
#define KANJI_GLYPH_BYTES 30u
#define KANJI_CELLS 94u

/* The glyph's number in the font, or -1 for a code outside it (0x8140-0x84BE, 0x889F-0x9872). */
static int k_kanji_index(u32 sjis) {
    sjis &= 0xFFFFu;
    if (!((sjis >= 0x8140u && sjis <= 0x84BEu) || (sjis >= 0x889Fu && sjis <= 0x9872u))) return -1;
    const u32 lead = sjis >> 8, trail = sjis & 0xFFu;
    if (trail < 0x40u || trail == 0x7Fu || trail > 0xFCu) return -1;
    /* each lead byte covers two JIS rows: trail 0x40-0x9E the odd one (0x7F unused), 0x9F-0xFC the even */
    u32 row = (lead - 0x81u) * 2u + 1u, cell;
    if (trail >= 0x9Fu) {
        ++row;
        cell = trail - 0x9Fu;
    } else {
        cell = trail - 0x40u - (trail > 0x7Fu);
    }
    const u32 at = row <= 8u ? row - 1u : row - 16u + 8u;
    return (int)(at * KANJI_CELLS + cell);
}

/* B0:53 Krom2Offset: the glyph's offset in the font, or -1. */
u32 k_krom2_offset(u32 sjis) {
    const int i = k_kanji_index(sjis);
    return i < 0 ? 0xFFFFFFFFu : (u32)i * KANJI_GLYPH_BYTES;
}

/* B0:51 Krom2RawAdd: the glyph's address in the ROM, or -1. */
u32 k_krom2_raw_add(u32 sjis) {
    const u32 off = k_krom2_offset(sjis);
    return off == 0xFFFFFFFFu ? off : KANJI_FONT + off;
}
