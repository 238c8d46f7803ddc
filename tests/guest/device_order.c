/* A PS-X EXE booted from a disc that drives the devices as console programs do: DMA channels
   started through CHCR before DPCR enables them (OTC, then the SPU), word stores to the SPU's 16-bit
   registers, data moved through the GTE's transfer instructions, and an MDEC decode whose 4-bit
   output is read back by DMA. Each result goes to its slot at 0x80100100; 0x80100000 marks the end. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define IO16(a) (*(volatile u16*)(a))
#define IO32(a) (*(volatile u32*)(a))
#define DONE IO32(0x80100000u)
#define RES ((volatile u32*)0x80100100u)
#define DPCR IO32(0x1F8010F0u)
#define MADR(ch) IO32(0x1F801080u + 16u * (ch))
#define BCR(ch) IO32(0x1F801084u + 16u * (ch))
#define CHCR(ch) IO32(0x1F801088u + 16u * (ch))
#define SPU(off) IO16(0x1F801C00u + (off))
#define MDEC_DATA IO32(0x1F801820u)
#define MDEC_CTRL IO32(0x1F801824u)

u32 g_ot[8];
u32 g_spu_words[16];
u32 g_mdec_out[8];
u32 g_mdec_big[16];
u32 g_gte_words[4] = {0x00100020u, 0x00000300u, 0x7FFF8001u, 0x12345678u};
volatile u32 g_polls;

static void wait_idle(u32 ch) {
    u32 n;
    for (n = 0; n < 500000u && (CHCR(ch) & 0x01000000u); ++n) g_polls = n;
}

static void ordering_table(void) {
    u32 i;
    for (i = 0; i < 8; ++i) g_ot[i] = 0xAAAAAAAAu;
    DPCR &= ~0x08000000u;                       /* channel 6 off */
    MADR(6) = (u32)&g_ot[7];
    BCR(6) = 8;
    CHCR(6) = 0x11000002u;                      /* start first ... */
    RES[0] = g_ot[7];                           /* nothing yet */
    DPCR |= 0x08000000u;                        /* ... then enable */
    wait_idle(6);
    for (i = 0; i < 8; ++i) RES[1 + i] = g_ot[i];
}

static void spu_upload(void) {
    u32 i;
    for (i = 0; i < 16; ++i) g_spu_words[i] = 0x01020304u * (i + 1);
    SPU(0x1AA) = 0;
    SPU(0x1AC) = 0x0004;
    SPU(0x1A6) = 0x2000 / 8;
    SPU(0x1AA) = 0x8020;                        /* on, DMA write */
    DPCR &= ~0x00080000u;                       /* channel 4 off */
    MADR(4) = (u32)g_spu_words;
    BCR(4) = (4u << 16) | 4u;
    CHCR(4) = 0x01000201u;                      /* start while off */
    DPCR |= 0x00080000u;
    wait_idle(4);
    RES[9] = CHCR(4);
    SPU(0x1AA) = 0x8000;
}

static void spu_word_stores(void) {
    IO32(0x1F801DA4u) = 0x12340100u;            /* IRQ address, then transfer address */
    RES[10] = SPU(0x1A4);
    RES[11] = SPU(0x1A6);
    IO32(0x1F801C08u) = 0x9FC080FFu;            /* voice 0 ADSR, both words */
    RES[12] = SPU(0x08);
    RES[13] = SPU(0x0A);
    IO32(0x1F801C00u) = 0x20003000u;            /* voice 0 volumes, left and right */
    RES[14] = SPU(0x00);
    RES[15] = SPU(0x02);
}

/* GTE transfers in the shapes compilers and hand-written code use: back to back, right behind loads,
   in delay slots, and words that come back as addresses. */
static void gte_transfers(void) {
    u32 a, b, c, d, e, f;
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr | 0x40000000u));
    __asm__ volatile(
        ".set push\n.set noreorder\n"
        "lwc2 $0, 0(%6)\n"
        "lwc2 $1, 4(%6)\n"
        "lwc2 $8, 8(%6)\n"
        "mfc2 %0, $0\n"
        "mfc2 %1, $1\n"
        "mfc2 %2, $8\n"
        "ctc2 %6, $5\n"
        "cfc2 %3, $5\n"
        "nop\n"
        "lw %4, 12(%3)\n"                       /* an address back from a control register */
        "mtc2 %6, $9\n"
        "b 1f\n"
        "mfc2 %5, $0\n"
        "1: nop\n"
        ".set pop\n"
        : "=&r"(a), "=&r"(b), "=&r"(c), "=&r"(d), "=&r"(e), "=&r"(f)
        : "r"(g_gte_words)
        : "memory");
    RES[16] = a;
    RES[17] = b;
    RES[18] = c;
    RES[19] = d == (u32)g_gte_words;
    RES[20] = e;
    RES[21] = f;
    {
        u32 i, sum = 0;
        for (i = 0; i < 200; ++i) {
            u32 v, w;
            __asm__ volatile(
                ".set push\n.set noreorder\n"
                "mtc2 %2, $0\n"
                "mtc2 %3, $1\n"
                "swc2 $0, 0(%4)\n"
                "swc2 $1, 4(%4)\n"
                "mfc2 %0, $0\n"
                "mfc2 %1, $1\n"
                "nop\n"
                ".set pop\n"
                : "=&r"(v), "=&r"(w)
                : "r"(i * 0x10001u), "r"(i), "r"(&g_gte_words[2])
                : "memory");
            sum += v + w + g_gte_words[2] + g_gte_words[3];
        }
        RES[22] = sum;
    }
}

static const short kScale[64] = {
    23170, 23170, 23170, 23170, 23170, 23170, 23170, 23170, 32138, 27245, 18204, 6392, -6392, -18204,
    -27245, -32138, 30273, 12539, -12539, -30273, -30273, -12539, 12539, 30273, 27245, -6392, -32138,
    -18204, 18204, 32138, 6392, -27245, 23170, -23170, -23170, 23170, 23170, -23170, -23170, 23170,
    18204, -32138, 6392, 27245, -27245, -6392, 32138, -18204, 12539, -30273, 30273, -12539, -12539,
    30273, -30273, 12539, 6392, -18204, 27245, -32138, 32138, -27245, 18204, -6392,
};

static void mdec_send(u32 w) {
    u32 n;
    for (n = 0; n < 100000u && (MDEC_CTRL & 0x40000000u); ++n) g_polls = n;  /* wait while input is refused */
    MDEC_DATA = w;
}

static void mdec_four_bit(void) {
    u32 i;
    MDEC_CTRL = 0x80000000u;                    /* reset */
    MDEC_CTRL = 0x60000000u;                    /* both DMA requests on */
    mdec_send(0x40000000u);                     /* luminance table: all 2 */
    for (i = 0; i < 16; ++i) mdec_send(0x02020202u);
    mdec_send(0x60000000u);
    for (i = 0; i < 64; i += 2) mdec_send((u16)kScale[i] | ((u32)(u16)kScale[i + 1] << 16));
    /* one block: DC, one horizontal term and one vertical term, then the end code */
    mdec_send(0x20000000u | (2u << 16) | 2u);  /* 4-bit, unsigned, 2 words */
    mdec_send((0x0400u | 0x0050u) | (0x0020u << 16));
    mdec_send(0x0410u | (0xFE00u << 16));
    for (i = 0; i < 8; ++i) g_mdec_out[i] = 0;
    DPCR |= 0x00000080u;
    MADR(1) = (u32)g_mdec_out;
    BCR(1) = (1u << 16) | 8u;
    CHCR(1) = 0x01000200u;                      /* from the MDEC, slice mode */
    wait_idle(1);
    for (i = 0; i < 8; ++i) RES[24 + i] = g_mdec_out[i];
    RES[32] = MDEC_CTRL;
}

/* GTE round trips checked on every pass while interrupts come: VBlank, and DMA completions of an
   MDEC decode read out by DMA behind the loop's back. Counts the passes that saw a wrong word. */
static void gte_under_interrupts(void) {
    u32 i, bad = 0;
    IO32(0x1F801074u) |= 0x9u;                  /* VBlank and DMA interrupts */
    IO32(0x1F8010F4u) = 0x00820000u;            /* channel 1 completion raises the DMA interrupt */
    for (i = 0; i < 60000u; ++i) {
        u32 x = i * 0x9E3779B9u, v0, v1, v2, c5;
        if ((i & 1023u) == 0) {                 /* a fresh decode read out by DMA now and then */
            mdec_send(0x20000000u | (1u << 27) | 2u);
            mdec_send((0x0400u | 0x0050u) | (0x0020u << 16));
            mdec_send(0x0410u | (0xFE00u << 16));
            MADR(1) = (u32)g_mdec_big;
            BCR(1) = (1u << 16) | 16u;
            CHCR(1) = 0x01000200u;
        }
        __asm__ volatile(
            ".set push\n.set noreorder\n"
            "mtc2 %4, $0\n"
            "ctc2 %4, $5\n"
            "mtc2 %4, $9\n"
            "mfc2 %0, $0\n"
            "cfc2 %3, $5\n"
            "mfc2 %1, $9\n"
            "swc2 $0, 0(%5)\n"
            "lwc2 $2, 0(%5)\n"
            "mfc2 %2, $2\n"
            "nop\n"
            ".set pop\n"
            : "=&r"(v0), "=&r"(v1), "=&r"(v2), "=&r"(c5)
            : "r"(x), "r"(&g_gte_words[0])
            : "memory");
        if (v0 != x || c5 != x || v1 != (u32)(int)(short)x || v2 != x) ++bad;
    }
    wait_idle(1);
    RES[34] = bad;
    RES[35] = i;
}

#define GP0 IO32(0x1F801810u)
#define GP1 IO32(0x1F801814u)
#define GPUSTAT IO32(0x1F801814u)
#define T2_COUNT IO32(0x1F801120u)
#define T2_MODE IO32(0x1F801124u)

u32 g_env[5], g_fill[4], g_tri_head[4], g_slot[1], g_tri_tail[2];

static u32 link(u32 words, const u32* next) { return (words << 24) | ((u32)next & 0x00FFFFFFu); }

/* A GPU list as games send it: packets linked by hand, a triangle split across two nodes with an
   empty slot between, the channel started while DPCR holds it off and its address written after the
   start; the program then polls CHCR and reads the pixels back through GPUREAD. Slot 39 holds the
   cycles the DMA store took, by root counter 2 on the system clock. */
static void gpu_list(void) {
    u32 t0, t1, n;
    g_env[0] = link(4, g_fill);
    g_env[1] = 0xE3000000u;                     /* drawing area 0,0 .. 1023,511 */
    g_env[2] = 0xE407FFFFu;
    g_env[3] = 0xE5000000u;
    g_env[4] = 0xE6000000u;
    g_fill[0] = link(3, g_tri_head);
    g_fill[1] = 0x020000FFu;                    /* red fill, 16x2 at 512,300 */
    g_fill[2] = (300u << 16) | 512u;
    g_fill[3] = (2u << 16) | 16u;
    g_tri_head[0] = link(3, g_slot);
    g_tri_head[1] = 0x2000FF00u;                /* green flat triangle ... */
    g_tri_head[2] = (310u << 16) | 520u;
    g_tri_head[3] = (310u << 16) | 540u;
    g_slot[0] = link(0, g_tri_tail);
    g_tri_tail[0] = 0x01FFFFFFu;
    g_tri_tail[1] = (330u << 16) | 520u;        /* ... its last vertex in the next node */
    __asm__ volatile("" : : : "memory");        /* the list is in RAM before the DMA reads it */
    GP1 = 0x04000002u;                          /* DMA direction: to GP0 */
    T2_MODE = 0;
    DPCR &= ~0x00000800u;                       /* channel 2 off */
    BCR(2) = 0;
    CHCR(2) = 0x01000401u;                      /* start while off ... */
    MADR(2) = (u32)g_env & 0x00FFFFFFu;         /* ... its list given afterwards */
    t0 = T2_COUNT;
    DPCR |= 0x00000800u;
    t1 = T2_COUNT;
    for (n = 0; n < 100000u && (CHCR(2) & 0x01000000u); ++n) g_polls = n;
    RES[36] = n;
    GP0 = 0xC0000000u;                          /* two pixels of the fill, two of the triangle */
    GP0 = (300u << 16) | 512u;
    GP0 = (1u << 16) | 2u;
    for (n = 0; n < 100000u && !(GPUSTAT & 0x08000000u); ++n) g_polls = n;
    RES[37] = IO32(0x1F801810u);
    GP0 = 0xC0000000u;
    GP0 = (312u << 16) | 522u;
    GP0 = (1u << 16) | 2u;
    for (n = 0; n < 100000u && !(GPUSTAT & 0x08000000u); ++n) g_polls = n;
    RES[38] = IO32(0x1F801810u);
    RES[39] = (t1 - t0) & 0xFFFFu;
}

__attribute__((section(".text.start"))) void _start(void) {
    ordering_table();
    spu_upload();
    spu_word_stores();
    gte_transfers();
    mdec_four_bit();
    gte_under_interrupts();
    gpu_list();
    DONE = 0xD0D0D0D0u;
    for (;;) {
    }
}
