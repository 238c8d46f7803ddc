/* Guest program of the SPU end-to-end test: it builds a looping ADPCM sample in RAM, uploads it to
   SPU RAM 0x1000 by DMA channel 4 (block mode, waiting for the channel to finish), sets up two
   voices on it and keys them on, then returns. The host renders and checks what is heard. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define IO16(a) (*(volatile u16*)(a))
#define IO32(a) (*(volatile u32*)(a))
#define SPU(off) IO16(0x1F801C00u + (off))
#define DPCR IO32(0x1F8010F0u)
#define D4_MADR IO32(0x1F8010C0u)
#define D4_BCR IO32(0x1F8010C4u)
#define D4_CHCR IO32(0x1F8010C8u)

#define BLOCKS 16u

u32 g_sample[BLOCKS * 4];
volatile u32 g_dma_polls;

static void build_sample(void) {
    u8* b = (u8*)g_sample;
    u32 k, i;
    for (k = 0; k < BLOCKS; ++k) {
        u8* blk = b + 16 * k;
        blk[0] = (u8)(0x10 | (4u + (k & 7)));  /* filter 1, shifts 4-11 */
        blk[1] = k == 0 ? 0x04 : (k == BLOCKS - 1 ? 0x03 : 0x00);  /* loop start, then end + repeat */
        for (i = 2; i < 16; ++i) blk[i] = (u8)((k * 37u + i * 11u) ^ (i & 1 ? 0x88 : 0x7F));
    }
}

static void set_voice(u32 v, u16 vol, u16 pitch) {
    const u32 o = v * 16u;
    SPU(o + 0) = vol;
    SPU(o + 2) = vol;
    SPU(o + 4) = pitch;
    SPU(o + 6) = 0x1000 / 8;
    SPU(o + 8) = 0x80FF;  /* exponential attack at rate 0 */
    SPU(o + 10) = 0x1FC0; /* sustain holds */
}

__attribute__((section(".text.start"))) void _start(void) {
    u32 n;
    build_sample();
    SPU(0x1AA) = 0;
    SPU(0x180) = 0x3FFF;
    SPU(0x182) = 0x3FFF;
    SPU(0x1AC) = 0x0004;
    SPU(0x1A6) = 0x1000 / 8;
    SPU(0x1AA) = 0x8020;  /* on, transfer mode: DMA write */
    DPCR |= 0x00080000u;  /* channel 4 enabled */
    D4_MADR = (u32)g_sample;
    D4_BCR = (BLOCKS << 16) | 4u;
    D4_CHCR = 0x01000201u;  /* to the device, block mode, start */
    for (n = 0; n < 200000u && (D4_CHCR & 0x01000000u); ++n) g_dma_polls = n;
    set_voice(0, 0x3FFF, 0x1000);
    set_voice(1, 0x2000, 0x0C00);
    SPU(0x1AA) = 0x8000;
    SPU(0x188) = 3;
}
