/* Quenvar BIOS shell: the frame's display list. Packets are carved from one buffer in RAM and linked
   into an ordering table that channel 6 clears; channel 2 then walks the table into GP0. */
#include "shell_gpu.h"

/* Work area in RAM above the shell's code; nothing else uses it while no disc runs. */
#define SH_OT ((u32*)0x80100000u)
#define SH_PACKETS ((u32*)0x80100100u)
#define SH_PACKET_WORDS 0x3F00u
#define SH_SCRATCH_WORDS 16u /* after the buffer, for packets that do not fit */

u32* sh_pkt_next;

void sh_gpu_dma_enable(void) {
    DMA_DPCR = DMA_DPCR | 0x08000800u; /* channels 2 and 6 on */
    GP1 = 0x04000002u;                 /* GPU DMA direction: CPU to GP0 */
}

static void sh_dma_wait(u32 channel) {
    for (u32 spin = 0; spin < 0x100000u && (DMA_CHCR(channel) & 0x01000000u); ++spin) {
    }
}

void sh_list_begin(void) {
    DMA_MADR(6) = (u32)&SH_OT[SH_OT_LEN - 1];
    DMA_BCR(6) = SH_OT_LEN;
    DMA_CHCR(6) = 0x11000002u; /* start, manual trigger, address decreasing */
    sh_dma_wait(6);
    sh_pkt_next = SH_PACKETS;
}

u32* sh_packet(u32 slot, u32 n) {
    u32* p = sh_pkt_next;
    /* A full buffer hands out scratch words that are never linked: the packet is dropped. */
    if (n > SH_SCRATCH_WORDS - 1 || p + n + 1 > SH_PACKETS + SH_PACKET_WORDS)
        return SH_PACKETS + SH_PACKET_WORDS + 1;
    sh_pkt_next = p + n + 1;
    p[0] = (n << 24) | (SH_OT[slot] & 0xFFFFFFu);
    SH_OT[slot] = (u32)p & 0xFFFFFFu;
    return p + 1;
}

void sh_list_draw(void) {
    sh_dma_wait(2);
    DMA_MADR(2) = (u32)&SH_OT[SH_OT_LEN - 1];
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401u; /* start, linked list, from RAM */
    sh_dma_wait(2);
}

static const s32 sh_quarter_sine[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
    1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
    3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
    3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};

s32 sh_sin(u32 angle) {
    angle &= 255u;
    const u32 q = angle & 63u;
    const s32 v = (angle & 64u) ? sh_quarter_sine[64 - q] : sh_quarter_sine[q];
    return (angle & 128u) ? -v : v;
}
