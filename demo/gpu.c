/* Quenvar demo: display lists. Packets are carved from a buffer and linked into an ordering table
   that DMA channel 6 clears; channel 2 walks the table into GP0 as a linked list. */
#include "demo.h"

#define PACKET_WORDS 0x6000u

static u32 ot[OT_LEN];
static u32 packets[PACKET_WORDS];
static u32* packet_next;

void dma_wait(u32 channel) {
    for (u32 spin = 0; spin < 0x100000u && (DMA_CHCR(channel) & 0x01000000u); ++spin) {
    }
}

void gpu_setup(void) {
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x08000001u; /* 320x240, NTSC, 15-bit */
    GP1 = 0x06C60260u; /* horizontal range */
    GP1 = 0x07040010u; /* vertical range */
    GP1 = 0x05000000u;
    GP1 = 0x04000002u; /* DMA: CPU to GP0 */
    DMA_DPCR = DMA_DPCR | 0x08000800u; /* channels 2 and 6 on */
}

/* The two frame buffers lie one above the other. */
static u32 buffer_y(u32 buffer) { return buffer ? 256u : 0u; }

void gpu_frame_begin(u32 buffer, u32 background) {
    dma_wait(2);
    const u32 y = buffer_y(buffer);
    GP0 = 0xE1000600u | (TEX_X / 64u); /* texture page of the floor, dithering, draw to display */
    GP0 = 0xE3000000u | (y << 10);
    GP0 = 0xE4000000u | ((y + SCREEN_H - 1u) << 10) | (SCREEN_W - 1u);
    GP0 = 0xE5000000u | (y << 11);
    GP0 = 0x02000000u | background;
    GP0 = y << 16;
    GP0 = ((u32)SCREEN_H << 16) | SCREEN_W;
    DMA_MADR(6) = (u32)&ot[OT_LEN - 1u];
    DMA_BCR(6) = OT_LEN;
    DMA_CHCR(6) = 0x11000002u; /* start, manual trigger, address decreasing */
    dma_wait(6);
    packet_next = packets;
}

static u32 scratch[16]; /* handed out when the buffer is full: such packets are never linked */

u32* gpu_packet(u32 slot, u32 words) {
    if (slot >= OT_LEN) slot = OT_LEN - 1u;
    u32* p = packet_next;
    if (words >= 16u || p + words + 1u > packets + PACKET_WORDS) return scratch + 1;
    packet_next = p + words + 1u;
    p[0] = (words << 24) | (ot[slot] & 0xFFFFFFu);
    ot[slot] = (u32)p & 0xFFFFFFu;
    return p + 1;
}

void gpu_frame_draw(void) {
    DMA_MADR(2) = (u32)&ot[OT_LEN - 1u];
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401u; /* start, linked list, from RAM */
    dma_wait(2);
}

void gpu_show(u32 buffer) { GP1 = 0x05000000u | (buffer_y(buffer) << 10); }

void gpu_upload(u32 x, u32 y, u32 w, u32 h, const u16* pixels) {
    dma_wait(2);
    GP0 = 0xA0000000u;
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
    const u32* words = (const u32*)pixels;
    for (u32 i = 0; i < w * h / 2u; ++i) GP0 = words[i];
}

void gpu_upload_dma(u32 x, u32 y, u32 w, u32 h, const u32* words) {
    dma_wait(2);
    GP0 = 0xA0000000u;
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
    DMA_MADR(2) = (u32)words;
    DMA_BCR(2) = ((w * h / 32u) << 16) | 16u; /* blocks of 16 words */
    DMA_CHCR(2) = 0x01000201u;                 /* start, from RAM, in blocks */
    dma_wait(2);
}
