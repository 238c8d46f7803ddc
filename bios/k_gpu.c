/* Quenvar BIOS kernel: the GPU calls of the A0 table (A0:46-4E). Commands go to GP0 by port writes
   or by DMA channel 2, settings to GP1; every wait for the GPU is bounded, so a GPU that never
   becomes ready makes the call fail instead of hanging the kernel. */
#include "bios.h"

#define GPU_STAT REG32(0x1F801814u)
#define DMA2_MADR REG32(0x1F8010A0u)
#define DMA2_BCR REG32(0x1F8010A4u)
#define DMA2_CHCR REG32(0x1F8010A8u)
#define DMA_DPCR REG32(0x1F8010F0u)
#define DMA2_ENABLE 0x0800u
#define DMA_CHCR_BUSY 0x01000000u
#define STAT_CMD_READY 0x04000000u
#define STAT_DMA_READY 0x10000000u
#define GPU_SPIN 0x100000u

/* Waits for a state bit (or, with `bit` 0, for channel 2 to finish); 0 on time-out. */
static int k_gpu_wait(u32 bit) {
    for (u32 spin = 0; spin < GPU_SPIN; ++spin) {
        if (bit ? (GPU_STAT & bit) != 0 : !(DMA2_CHCR & DMA_CHCR_BUSY)) return 1;
    }
    return 0;
}

/* A0:4E gpu_sync: waits until a running transfer has ended and the GPU takes commands; 0 when it
   did, -1 on time-out. */
int k_gpu_sync(void) {
    if (!k_gpu_wait(0) || !k_gpu_wait(STAT_CMD_READY)) return -1;
    return 0;
}

/* A0:4D GetGPUStatus. */
u32 k_gpu_status(void) { return GPU_STAT; }

/* A0:48 SendGP1Command. */
void k_gpu_gp1(u32 cmd) { GP1 = cmd; }

/* A0:49 GPU_cw: one command word once the GPU takes commands; the sync's result. */
int k_gpu_cw(u32 cmd) {
    const int r = k_gpu_sync();
    GP0 = cmd;
    return r;
}

/* A0:4A GPU_cwp: `count` words from `src`. */
void k_gpu_cwp(const u32* src, u32 count) {
    if (!src || count > 0x10000u) return;
    k_gpu_sync();
    for (u32 i = 0; i < count; ++i) GP0 = src[i];
}

static int k_gpu_rect_ok(u32 w, u32 h) { return w && h && w <= 1024u && h <= 512u; }

/* A0:46 GPU_dw: a rectangle of 16-bit pixels written to VRAM by port writes, two to a word. */
void k_gpu_dw(u32 x, u32 y, u32 w, u32 h, const u32* src) {
    if (!src || !k_gpu_rect_ok(w, h)) return;
    k_gpu_sync();
    GP0 = 0xA0000000u;
    GP0 = (y << 16) | (x & 0xFFFFu);
    GP0 = (h << 16) | (w & 0xFFFFu);
    for (u32 n = (w * h + 1u) / 2u; n; --n) GP0 = *src++;
}

/* A0:47 gpu_send_dma: the same rectangle through DMA channel 2 in blocks of 16 words (the words
   must come in whole blocks: a rest is sent by port writes). */
void k_gpu_send_dma(u32 x, u32 y, u32 w, u32 h, const u32* src) {
    if (!src || ((u32)src & 3u) || !k_gpu_rect_ok(w, h)) return;
    const u32 words = (w * h + 1u) / 2u, blocks = words / 16u;
    k_gpu_sync();
    GP1 = 0x04000000u; /* DMA off while the command is written */
    GP0 = 0xA0000000u;
    GP0 = (y << 16) | (x & 0xFFFFu);
    GP0 = (h << 16) | (w & 0xFFFFu);
    if (blocks) {
        GP1 = 0x04000002u; /* DMA: CPU to GP0 */
        DMA_DPCR = DMA_DPCR | DMA2_ENABLE;
        DMA2_MADR = (u32)src & 0x00FFFFFFu;
        DMA2_BCR = (blocks << 16) | 16u;
        DMA2_CHCR = 0x01000201u; /* from RAM, in blocks, start */
        k_gpu_wait(0);
    }
    for (u32 i = blocks * 16u; i < words; ++i) GP0 = src[i];
}

/* A0:4B send_gpu_linked_list: an ordering table's chain through DMA channel 2. */
void k_gpu_send_list(const u32* list) {
    if (!list || ((u32)list & 3u)) return;
    k_gpu_sync();
    GP1 = 0x04000002u;
    DMA_DPCR = DMA_DPCR | DMA2_ENABLE;
    DMA2_MADR = (u32)list & 0x00FFFFFFu;
    DMA2_BCR = 0;
    DMA2_CHCR = 0x01000401u; /* from RAM, linked list, start */
    k_gpu_wait(0);
}

/* A0:4C gpu_abort_dma: the transfer stopped, the GPU's command buffer cleared. */
void k_gpu_abort_dma(void) {
    DMA2_CHCR = 0x00000401u;
    GP1 = 0x04000000u;
    GP1 = 0x02000000u; /* acknowledge the GPU's interrupt */
    GP1 = 0x01000000u; /* reset the command buffer */
}
