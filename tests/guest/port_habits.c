/* A PS-X EXE booted from a disc that uses the GPU, DMA and SPU ports in ways console programs do and
   the console answers: every GP1 command number and the GP0 no-op bytes, VRAM reads of odd sizes
   through GPUREAD, DMA register reads, an ordering-table clear started without its trigger, a linked
   list whose first node ends it, and an SPU upload by DMA followed by a wait on SPUSTAT's request
   bit. It also draws shaded textured quads of every width from 0 to 255 for the test to look at, and
   quads beyond the GPU's spans as a whole whose two triangles are each within them.
   Each result goes to its slot at 0x80100100 and to a TTY line; 0x80100000 marks the end. */
typedef unsigned int u32;
typedef unsigned short u16;

#define IO16(a) (*(volatile u16*)(a))
#define IO32(a) (*(volatile u32*)(a))
#define DONE IO32(0x80100000u)
#define RES ((volatile u32*)0x80100100u)
#define GP0 IO32(0x1F801810u)
#define GP1 IO32(0x1F801814u)
#define GPUREAD IO32(0x1F801810u)
#define GPUSTAT IO32(0x1F801814u)
#define I_STAT IO32(0x1F801070u)
#define DPCR IO32(0x1F8010F0u)
#define DICR IO32(0x1F8010F4u)
#define MADR(ch) IO32(0x1F801080u + 16u * (ch))
#define BCR(ch) IO32(0x1F801084u + 16u * (ch))
#define CHCR(ch) IO32(0x1F801088u + 16u * (ch))
#define SPUCNT IO16(0x1F801DAAu)
#define SPUSTAT IO16(0x1F801DAEu)
#define SPU_ADDR IO16(0x1F801DA6u)

/* A0:3F, the kernel's printf: the results go to the TTY too, for a run through the program. */
__asm__(".section .text.k_printf,\"ax\"\n.set push\n.set noreorder\n.globl k_printf\nk_printf:\n"
        " li $t2, 0xA0\n jr $t2\n li $t1, 0x3F\n.set pop\n.previous\n");
int k_printf(const char*, ...);

u32 g_ot[4];
u32 g_list_end[2] = {0x00FFFFFFu, 0};
u32 g_spu_words[16];
volatile u32 g_polls;

static u32 vtx(u32 x, u32 y) { return (y & 0x7FFu) << 16 | (x & 0x7FFu); }

static void wait_idle(u32 ch) {
    u32 n;
    for (n = 0; n < 500000u && (CHCR(ch) & 0x01000000u); ++n) g_polls = n;
}

/* GP1 numbers a program may write, none of which stops the console, and the permission of GP1 09
   that GP0 E1's texture-disable bit obeys. */
static void gp1_commands(void) {
    u32 cmd, before;
    GP1 = 0x00000000u;
    GP0 = 0xE1000800u;                          /* texture disable, not allowed yet */
    RES[0] = GPUSTAT & 0x8000u;
    GP1 = 0x09000001u;                          /* allow it */
    GP0 = 0xE1000800u;
    RES[1] = GPUSTAT & 0x8000u;
    GP1 = 0x09000000u;
    GP0 = 0xE1000800u;
    RES[2] = GPUSTAT & 0x8000u;
    GP1 = 0x20000501u;                          /* the older form of the permission */
    GP0 = 0xE1000800u;
    RES[3] = GPUSTAT & 0x8000u;
    GP1 = 0x20000504u;
    GP0 = 0xE1000000u;
    before = GPUSTAT;
    for (cmd = 0x0A; cmd < 0x10; ++cmd) GP1 = cmd << 24 | 0x00FFFFFFu;
    for (cmd = 0x21; cmd < 0x40; ++cmd) GP1 = cmd << 24 | 0x00123456u;
    RES[4] = GPUSTAT ^ before;                  /* nothing changed */
    GP1 = 0x43000000u;                          /* a mirror of 03: display on */
    RES[5] = GPUSTAT & 0x00800000u;
    GP1 = 0x43000001u;
    RES[6] = GPUSTAT & 0x00800000u;
    GP1 = 0xD0000007u;                          /* a mirror of 10: GPU version */
    RES[7] = GPUREAD;
    GP1 = 0xC9000001u;                          /* a mirror of 09 */
    GP0 = 0xE1000800u;
    RES[8] = GPUSTAT & 0x8000u;
    GP0 = 0xE1000000u;
}

/* GP0 command bytes the console takes as no-ops, then the interrupt request 1F. */
static void gp0_no_ops(void) {
    u32 cmd, before;
    GP0 = 0xE1000123u;
    before = GPUSTAT;
    for (cmd = 0x03; cmd < 0x1F; ++cmd) GP0 = cmd << 24 | 0x00FFFFFFu;
    GP0 = 0xE0FFFFFFu;
    for (cmd = 0xE7; cmd <= 0xFF; ++cmd) GP0 = cmd << 24 | 0x00ABCDEFu;
    RES[9] = GPUSTAT ^ before;
    GP0 = 0x1F000000u;                          /* interrupt request */
    RES[10] = GPUSTAT & 0x01000000u;
    RES[11] = I_STAT & 2u;
    GP1 = 0x02000000u;                          /* acknowledge */
    RES[12] = GPUSTAT & 0x01000000u;
    I_STAT = ~2u;
    GP0 = 0xE1000000u;
}

static void read_pixels(u32 x, u32 y, u32 w, u32 h, u32 slot, u32 words) {
    u32 i;
    GP0 = 0xC0000000u;
    GP0 = y << 16 | x;
    GP0 = h << 16 | w;
    for (i = 0; i < words; ++i) RES[slot + i] = GPUREAD;
    RES[slot + words] = GPUSTAT & 0x08000000u;  /* the read is over */
}

/* VRAM reads of one pixel and of odd widths: two pixels a word, the last word's high half the pixel
   that follows in VRAM. */
static void vram_reads(void) {
    GP0 = 0xA0000000u;                          /* four pixels on row 300, two on row 301 */
    GP0 = 300u << 16 | 100u;
    GP0 = 2u << 16 | 4u;
    GP0 = 0x22221111u;
    GP0 = 0x44443333u;
    GP0 = 0x66665555u;
    GP0 = 0x88887777u;
    read_pixels(100, 300, 1, 1, 13, 1);         /* 13-14 */
    read_pixels(100, 300, 3, 1, 15, 2);         /* 15-17 */
    read_pixels(100, 300, 3, 2, 18, 3);         /* 18-21 */
    read_pixels(101, 300, 1, 2, 22, 1);         /* 22-23 */
}

/* DMA register reads, each with the console's answer in the test. */
static void dma_registers(void) {
    u32 i, dpcr = DPCR;
    DPCR = 0x3B3B3B33u;
    RES[24] = DPCR;
    DPCR = dpcr | 0x08000800u;                  /* channels 2 and 6 on */
    CHCR(6) = 0x70770703u;                      /* no start bit: stores what it keeps */
    RES[25] = CHCR(6);
    for (i = 0; i < 4; ++i) g_ot[i] = 0xAAAAAAAAu;
    MADR(6) = (u32)&g_ot[3];
    BCR(6) = 4;
    CHCR(6) = 0x01000002u;                      /* start without the trigger: waits */
    RES[26] = CHCR(6);
    RES[27] = g_ot[3];
    CHCR(6) = 0x11000002u;                      /* with it */
    wait_idle(6);
    RES[28] = CHCR(6);
    RES[29] = g_ot[3] == ((u32)&g_ot[2] & 0x00FFFFFFu);
    RES[30] = g_ot[0];
    /* A linked list whose first node ends it, its flag enabled without the master bit, then with it. */
    DICR = 0x00040000u;
    MADR(2) = (u32)g_list_end;
    BCR(2) = 0;
    CHCR(2) = 0x01000401u;
    wait_idle(2);
    RES[31] = DICR;
    RES[32] = MADR(2);
    DICR = 0x04840000u;                         /* acknowledge, master on */
    CHCR(2) = 0x01000401u;
    wait_idle(2);
    RES[33] = DICR;
    DICR = 0x04000000u;
    RES[34] = DICR;
    I_STAT = ~8u;
}

/* An SPU upload by DMA in the SDK's order: DMA write mode, wait for the mode, transfer, then wait
   for the SPU to ask for data again. */
static void spu_upload(void) {
    u32 i, n;
    for (i = 0; i < 16; ++i) g_spu_words[i] = 0x11111111u * (i + 1);
    SPUCNT = 0xC000;
    RES[35] = SPUSTAT & 0x07FFu;
    SPUCNT = 0xC020;                            /* DMA write */
    for (n = 0; n < 100000u && (SPUSTAT & 0x3Fu) != 0x20u; ++n) g_polls = n;
    RES[36] = SPUSTAT & 0x07FFu;
    SPU_ADDR = 0x1000 / 8;
    DPCR |= 0x00080000u;
    MADR(4) = (u32)g_spu_words;
    BCR(4) = (4u << 16) | 4u;
    CHCR(4) = 0x01000201u;
    wait_idle(4);
    for (n = 0; n < 100000u && !(SPUSTAT & 0x0200u); ++n) g_polls = n;
    RES[37] = n < 100000u;
    RES[38] = SPUSTAT & 0x07FFu;
    SPUCNT = 0xC030;                            /* DMA read */
    RES[39] = SPUSTAT & 0x07FFu;
    SPUCNT = 0xC010;                            /* manual write */
    RES[40] = SPUSTAT & 0x07FFu;
    SPUCNT = 0xC000;
}

static void quad(const int* xy) {
    u32 i;
    for (i = 0; i < 4; ++i) {
        GP0 = (i ? 0x0000FF00u : 0x3C0000FFu);
        GP0 = vtx((u32)xy[2 * i], (u32)xy[2 * i + 1]);
        GP0 = (i == 1 ? 0x010Cu << 16 : 0) | 0x0808u;
    }
}

/* Quads wider than 1023 or taller than 511 as a whole whose two triangles (1-2-3, 2-3-4) are each
   within the limits: both are drawn. One pixel inside each triangle is read back. */
static void wide_quads(void) {
    static const int across[8] = {-100, 310, 500, 290, 500, 330, 1000, 310};
    static const int down[8] = {580, -150, 560, 200, 600, 200, 580, 470};
    static const u32 probes[4] = {310u << 16 | 400u, 310u << 16 | 800u, 100u << 16 | 580u, 400u << 16 | 580u};
    u32 i;
    quad(across);
    quad(down);
    for (i = 0; i < 4; ++i) {
        GP0 = 0xC0000000u;
        GP0 = probes[i];
        GP0 = 0x00010001u;
        RES[41 + i] = (GPUREAD & 0xFFFFu) != 0;
    }
}

/* Shaded textured quads of widths 0 to 255, one every 2 lines: red along the top edge, green along
   the bottom, the texture's u running with x. */
static void quads(void) {
    u32 w, y;
    GP1 = 0x00000000u;
    GP1 = 0x03000000u;                          /* show the top of it: 320x240 from 0,0 */
    GP1 = 0x06C60260u;
    GP1 = 0x07042018u;
    GP1 = 0x08000001u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (511u << 10) | 1023u;
    GP0 = 0xE5000000u;
    GP0 = 0x02000000u;                          /* black but for the texture's place */
    GP0 = 0;
    GP0 = 256u << 16 | 768u;
    GP0 = 0x02000000u;
    GP0 = vtx(0, 256);
    GP0 = 256u << 16 | 1008u;
    GP0 = 0x02FFFFFFu;                          /* the texture: white, 15-bit, at 768,0 */
    GP0 = vtx(768, 0);
    GP0 = 256u << 16 | 256u;
    wide_quads();
    for (y = 0; y < 512; y += 256) {            /* black under the quads */
        GP0 = 0x02000000u;
        GP0 = vtx(0, y);
        GP0 = 256u << 16 | 272u;
    }
    for (w = 0, y = 0; w < 256; ++w, y += 2) {
        GP0 = 0x3C0000FFu;
        GP0 = vtx(0, y);
        GP0 = 0;
        GP0 = 0x000000FFu;
        GP0 = vtx(w, y);
        GP0 = 0x010Cu << 16 | w;                /* page 768,0, 15-bit */
        GP0 = 0x0000FF00u;
        GP0 = vtx(0, y + 2);
        GP0 = 0x0200u;
        GP0 = 0x0000FF00u;
        GP0 = vtx(w, y + 2);
        GP0 = 0x0200u | w;
    }
}

__attribute__((section(".text.start"))) void _start(void) {
    gp1_commands();
    gp0_no_ops();
    vram_reads();
    dma_registers();
    spu_upload();
    quads();
    {
        u32 i;
        for (i = 0; i < 45; ++i) k_printf("ports: %02u %08X\n", i, RES[i]);
    }
    DONE = 0xD0D0D0D0u;
    for (;;) {
    }
}
