/* Quenvar demo: the intro movie. INTRO.MOV (made at build time by quenvar-mkmovie; its format is
   described in tools/mkmovie/movie_encoder.h) is read into RAM whole at start-up. Each frame's
   run-length words go into the MDEC by DMA channel 0 while channel 1 brings the 15-bit pixels back;
   the picture's 16-pixel-wide columns of macroblocks then go into VRAM by DMA channel 2, and a
   textured quad draws the picture at twice its size every VBlank. */
#include "demo.h"

#define MDEC_DATA REG32(0x1F801820u)
#define MDEC_CONTROL REG32(0x1F801824u)
#define MDEC_RESET 0x80000000u
#define MDEC_DMA_IN_OUT 0x60000000u
#define MDEC_SET_QUANT 0x40000001u /* luminance and colour tables */
#define MDEC_SET_SCALE 0x60000000u
#define MDEC_DECODE_15BIT 0x3A000000u /* colour macroblocks to 15-bit pixels with bit 15 set */

#define MOVIE_MAGIC 0x564F4D51u /* "QMOV" */
#define MOVIE_AREA ((u32*)0x80040000u) /* up to the module's address */
#define MOVIE_MAX (1024u * 1024u)
#define MOVIE_HEADER_WORDS 36u
#define MOVIE_MAX_W 160u /* the quad doubles it to the screen's width */
#define MOVIE_MAX_H 112u
#define MOVIE_VRAM_X 768u /* a 15-bit texture page of its own */
#define MOVIE_VRAM_Y 256u
#define MOVIE_TOP 8 /* the doubled picture's top line: black bars above and below */

/* The scale table games load: the DCT basis in 16 bits, row k = frequency k. */
static const s16 idct_scale[64] = {
    23170, 23170, 23170, 23170, 23170, 23170, 23170, 23170, 32138, 27245, 18204, 6392, -6392, -18204,
    -27245, -32138, 30273, 12539, -12539, -30273, -30273, -12539, 12539, 30273, 27245, -6392, -32138,
    -18204, 18204, 32138, 6392, -27245, 23170, -23170, -23170, 23170, 23170, -23170, -23170, 23170,
    18204, -32138, 6392, 27245, -27245, -6392, 32138, -18204, 12539, -30273, 30273, -12539, -12539,
    30273, -30273, 12539, 6392, -18204, 27245, -32138, 32138, -27245, 18204, -6392,
};

static u32 movie_words, width, height, frames, vblanks;
static u32 next_frame, next_word, wait;
static u32 pixels[MOVIE_MAX_W * MOVIE_MAX_H / 2];

/* The file is checked whole here, so playing it never reads past its end. */
int movie_load(void) {
    movie_words = data_load_file("INTRO.MOV", MOVIE_MAGIC, MOVIE_AREA, MOVIE_MAX);
    if (movie_words < MOVIE_HEADER_WORDS + 1u) return 0;
    const u32* m = MOVIE_AREA;
    width = m[1] & 0xFFFFu;
    height = m[1] >> 16;
    frames = m[2];
    vblanks = m[3];
    if (!width || !height || width % 16u || height % 16u || width > MOVIE_MAX_W || height > MOVIE_MAX_H || !frames ||
        !vblanks)
        return 0;
    u32 at = MOVIE_HEADER_WORDS;
    for (u32 f = 0; f < frames; ++f) {
        if (at >= movie_words - 1u) return 0;
        const u32 n = m[at++];
        if (n % 32u || n > movie_words - 1u - at) return 0;
        at += n;
    }
    if (at != movie_words - 1u) return 0;
    DMA_DPCR = DMA_DPCR | 0x00000088u; /* channels 0 and 1 on */
    MDEC_CONTROL = MDEC_RESET;
    MDEC_CONTROL = MDEC_DMA_IN_OUT;
    MDEC_DATA = MDEC_SET_QUANT;
    for (u32 i = 0; i < 32u; ++i) MDEC_DATA = m[4 + i];
    MDEC_DATA = MDEC_SET_SCALE;
    for (u32 i = 0; i < 64u; i += 2) MDEC_DATA = (u16)idct_scale[i] | ((u32)(u16)idct_scale[i + 1] << 16);
    return 1;
}

void movie_rewind(void) {
    next_frame = 0;
    next_word = MOVIE_HEADER_WORDS;
    wait = 0;
}

static void decode_frame(const u32* words, u32 count) {
    const u32 out_words = width * height / 2u;
    DMA_MADR(1) = (u32)pixels;
    DMA_BCR(1) = ((out_words / 32u) << 16) | 32u;
    DMA_CHCR(1) = 0x01000200u; /* start, to RAM, in blocks as the MDEC has them */
    MDEC_DATA = MDEC_DECODE_15BIT | count;
    DMA_MADR(0) = (u32)words;
    DMA_BCR(0) = ((count / 32u) << 16) | 32u;
    DMA_CHCR(0) = 0x01000201u; /* start, from RAM, in blocks */
    dma_wait(0);
    dma_wait(1);
    /* The macroblocks come a column at a time: each column is a 16-pixel-wide picture of its own. */
    for (u32 c = 0; c < width / 16u; ++c)
        gpu_upload_dma(MOVIE_VRAM_X + 16u * c, MOVIE_VRAM_Y, 16, height, pixels + c * 8u * height);
}

int movie_step(void) {
    if (wait) {
        --wait;
        return 1;
    }
    if (next_frame >= frames) return 0;
    const u32 count = MOVIE_AREA[next_word];
    decode_frame(MOVIE_AREA + next_word + 1u, count);
    next_word += 1u + count;
    ++next_frame;
    wait = vblanks - 1u;
    return 1;
}

void movie_draw(void) {
    u32* p = gpu_packet(OT_LEN - 1u, 9);
    const u32 page = (MOVIE_VRAM_X / 64u) | ((MOVIE_VRAM_Y / 256u) << 4) | (2u << 7); /* 15-bit */
    const s32 top = MOVIE_TOP, bottom = MOVIE_TOP + 2 * (s32)height, right = 2 * (s32)width;
    p[0] = 0x2D808080u; /* four-point polygon, textured, raw texture */
    p[1] = xy(0, top);
    p[2] = 0;
    p[3] = xy(right, top);
    p[4] = (page << 16) | width;
    p[5] = xy(0, bottom);
    p[6] = height << 8;
    p[7] = xy(right, bottom);
    p[8] = (height << 8) | width;
}
