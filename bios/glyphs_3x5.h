/* Quenvar BIOS: the small block font (3 x 5 cells) the shell writes with and the kanji font's
   glyphs are drawn from. Rows top to bottom, one octal digit each: 4 = left column, 2 = middle,
   1 = right. Only initialisers here: each user keeps its own table where it needs it. */
#ifndef QUENVAR_BIOS_GLYPHS_3X5_H
#define QUENVAR_BIOS_GLYPHS_3X5_H

#define GLYPHS_3X5_LETTERS                                                                                   \
    {025755, 065656, 034443, 065556, 074647, 074644, 034553, 055755, 072227, 011152, 055655, 044447, 057755, \
     065555, 025552, 065644, 025573, 065655, 034216, 072222, 055557, 055552, 055775, 055255, 055222, 071247}
#define GLYPHS_3X5_DIGITS {075557, 026227, 061247, 061616, 055711, 074616, 034757, 071222, 075757, 075716}

#endif
