/* The MDEC as movie players and console test programs drive it: word stores to its ports with
   polls of its status between them, a decode whose output is not read while its input goes on (the
   status word shows the output waiting and asked for and the block being read, then the input FIFO
   full), the output read by DMA in blocks of 0x20 words, input by DMA that stands while the FIFO is
   full and goes on once the output is read, and channel 1 started in sync mode 0 with its trigger
   while the decoder is idle, which ends after a fixed time whether or not the decoder has output. */
#include "kernel_guest.h"

STUB(k_printf, 0xA0, 0x3F);
int k_printf(const char*, ...);

#define MDEC_DATA REG32(0x1F801820u)
#define MDEC_CTRL REG32(0x1F801824u)
#define DPCR REG32(0x1F8010F0u)
#define DICR REG32(0x1F8010F4u)
#define MADR(ch) REG32(0x1F801080u + 16u * (ch))
#define BCR(ch) REG32(0x1F801084u + 16u * (ch))
#define CHCR(ch) REG32(0x1F801088u + 16u * (ch))
#define T2_COUNT REG32(0x1F801120u)
#define T2_MODE REG32(0x1F801124u)

#define EOB 0xFE00u
#define W(a, b) ((u32)(a) | ((u32)(b) << 16))
#define DC(q, v) ((((u32)(q)) << 10) | ((u32)(v) & 0x3FFu))
#define DECODE_15BIT 0x38000000u
#define WORDS 53u /* two macroblocks and 40 words of padding */

/* The scale table games load: the DCT basis in 16 bits, row k = frequency k. */
static const short kScale[64] = {
    23170, 23170, 23170, 23170, 23170, 23170, 23170, 23170, 32138, 27245, 18204, 6392, -6392, -18204,
    -27245, -32138, 30273, 12539, -12539, -30273, -30273, -12539, 12539, 30273, 27245, -6392, -32138,
    -18204, 18204, 32138, 6392, -27245, 23170, -23170, -23170, 23170, 23170, -23170, -23170, 23170,
    18204, -32138, 6392, 27245, -27245, -6392, 32138, -18204, 12539, -30273, 30273, -12539, -12539,
    30273, -30273, 12539, 6392, -18204, 27245, -32138, 32138, -27245, 18204, -6392,
};

/* Macroblock 1: no colour, luminance 25 everywhere (15-bit 19, 19, 19). Macroblock 2: luminance -25
   (13, 13, 13), with one AC term in Y2; its words break inside blocks. Then padding. */
static u32 stream[WORDS];
static u32 out_buf[256];
static volatile u32 g_sink;

static void make_stream(void) {
    u32 n = 0;
    stream[n++] = W(DC(1, 0), EOB);
    stream[n++] = W(DC(1, 0), EOB);
    for (u32 i = 0; i < 4; ++i) stream[n++] = W(DC(1, 100), EOB);
    stream[n++] = W(DC(1, 0), EOB);
    stream[n++] = W(DC(1, 0), EOB);
    stream[n++] = W(DC(1, -100), EOB);
    stream[n++] = W(DC(1, -100), DC(0, 50)); /* Y2: its DC and an AC term at position 1 */
    stream[n++] = W(EOB, DC(1, -100));        /* Y2 ends, Y3 */
    stream[n++] = W(EOB, DC(1, -100));        /* Y3 ends, Y4 */
    stream[n++] = W(EOB, EOB);                /* Y4 ends, padding */
    while (n < WORDS) stream[n++] = W(EOB, EOB);
}

static void load_tables(void) {
    MDEC_CTRL = 0x80000000u;
    MDEC_CTRL = 0x60000000u; /* both DMA requests on */
    MDEC_DATA = 0x40000001u;
    for (u32 i = 0; i < 32; ++i) MDEC_DATA = 0x02020202u;
    MDEC_DATA = 0x60000000u;
    for (u32 i = 0; i < 64; i += 2) MDEC_DATA = (u16)kScale[i] | ((u32)(u16)kScale[i + 1] << 16);
}

static u32 wait_clear(u32 ch, u32 limit) {
    u32 n = 0;
    while (n < limit && (CHCR(ch) & 0x01000000u)) ++n;
    return n;
}

static void read_both_macroblocks(u32 first_id) {
    for (u32 i = 0; i < 256; ++i) out_buf[i] = 0xAAAAAAAAu;
    MADR(1) = (u32)out_buf;
    BCR(1) = (8u << 16) | 0x20u; /* 8 blocks of 0x20 words: the two macroblocks */
    CHCR(1) = 0x01000200u;
    check(first_id, wait_clear(1, 200000u) < 200000u, 1);
    check(first_id + 1, out_buf[0], W(0x4E73u, 0x4E73u));   /* macroblock 1, 19 in each field */
    check(first_id + 2, out_buf[127], W(0x4E73u, 0x4E73u));
    check(first_id + 3, out_buf[128], W(0x35ADu, 0x35ADu)); /* macroblock 2's Y1, 13 in each field */
}

/* The decode fed through the data port, the status read along the way. */
static void port_decode(void) {
    load_tables();
    check(1, MDEC_CTRL, 0x9004FFFFu); /* idle: output empty, input asked for, the table command's depth 0, block 4 */
    MDEC_DATA = DECODE_15BIT | WORDS;
    u32 n = 0;
    for (; n < 6; ++n) MDEC_DATA = stream[n];
    /* Macroblock 1 is out and asked for; the decoder waits for the next one's Cr. */
    check(2, MDEC_CTRL, 0x3E040000u | (WORDS - 6u - 1u));
    for (; n < 10; ++n) MDEC_DATA = stream[n];
    /* Cr, Cb and Y1 read: it stands in Y2. */
    check(3, MDEC_CTRL, 0x3E010000u | (WORDS - 10u - 1u));
    for (; n < 13; ++n) MDEC_DATA = stream[n];
    /* Macroblock 2 is done but macroblock 1 is not read: its input waits in the FIFO until 32
       words are there, then the FIFO is full. */
    u32 taken = 0;
    while (taken < 40u && !(MDEC_CTRL & 0x40000000u)) {
        MDEC_DATA = stream[n++];
        ++taken;
    }
    check(4, taken, 32);
    check(5, MDEC_CTRL, 0x6E030000u | (WORDS - n - 1u));
    read_both_macroblocks(6);
    /* The output read, the decoder takes its FIFO's words and waits for the rest. */
    check(10, MDEC_CTRL, 0xB6040000u | (WORDS - n - 1u));
    while (n < WORDS) MDEC_DATA = stream[n++];
    check(11, MDEC_CTRL, 0x9604FFFFu);
}

/* The same decode fed by channel 0 in blocks of one word: it stands once the FIFO is full. */
static void dma_decode(void) {
    load_tables();
    MDEC_DATA = DECODE_15BIT | WORDS;
    MADR(0) = (u32)stream;
    BCR(0) = (WORDS << 16) | 1u;
    CHCR(0) = 0x01000201u;
    for (u32 i = 0; i < 2000u; ++i) g_sink = i;
    check(20, (CHCR(0) >> 24) & 1u, 1);
    check(21, MADR(0), ((u32)stream & 0xFFFFFFu) + 4u * (13u + 32u)); /* two macroblocks, then 32 words */
    check(22, MDEC_CTRL, 0x6E030000u | (WORDS - 45u - 1u));
    read_both_macroblocks(23);
    check(27, wait_clear(0, 200000u) < 200000u, 1);
    check(28, MDEC_CTRL, 0x9604FFFFu);
}

/* Channel 1 in sync mode 0, started with its trigger, the decoder idle: ends after a fixed time. */
static u32 manual_out(u32 words) {
    volatile u32* dst = (volatile u32*)0x80100000u;
    for (u32 i = 0; i < words; ++i) dst[i] = 0x5A5A5A5Au;
    DPCR = 0x0FEDCBA9u;
    DICR = 0;
    MADR(1) = 0x00100000u;
    BCR(1) = words;
    T2_MODE = 0; /* the system clock, counting from 0 */
    const u32 t0 = T2_COUNT;
    CHCR(1) = 0x11000000u;
    u32 polls = 0;
    while (polls < 100000u && (CHCR(1) & 0x01000000u)) ++polls;
    const u32 t1 = T2_COUNT;
    check(40 + words, polls < 100000u, 1);
    check(80 + words, dst[words - 1u], 0); /* an idle decoder gives zeros */
    return (t1 - t0) & 0xFFFFu;
}

static void enter_critical(void) { __asm__ volatile("li $a0, 1\n syscall 0" ::: "a0", "v0", "memory"); }
static void exit_critical(void) { __asm__ volatile("li $a0, 2\n syscall 0" ::: "a0", "v0", "memory"); }

void guest_main(void) {
    begin();
    make_stream();
    const u32 dpcr = DPCR;
    DPCR = dpcr | 0x88u; /* channels 0 and 1 on */
    port_decode();
    dma_decode();
    MDEC_CTRL = 0x80000000u;
    enter_critical();
    (void)manual_out(1); /* once with the code out of the instruction cache, then timed */
    const u32 one = manual_out(1), many = manual_out(32);
    exit_critical();
    DPCR = dpcr;
    note(0, one);
    note(1, many);
    /* A word a cycle after a fixed start: 31 more cycles for 31 more words, give or take a poll. */
    check(30, many > one + 24u && many < one + 38u, 1);
    k_printf("mdec: channel 1 idle, 1 word %u cycles, 32 words %u cycles\n", one, many);
    k_printf("mdec: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
