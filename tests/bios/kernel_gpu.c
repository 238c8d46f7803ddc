/* The GPU calls: a rectangle written by port writes (GPU_dw) and by DMA (gpu_send_dma), commands
   one at a time (GPU_cw) and as a packet (GPU_cwp), an ordering table sent as a linked list, the
   status word, SendGP1Command, gpu_sync and gpu_abort_dma. What lands in VRAM is looked at by the
   host in the 64 x 32 area from (512, 256). */
#include "kernel_guest.h"

STUB(k_gpu_dw, 0xA0, 0x46); STUB(k_gpu_send_dma, 0xA0, 0x47); STUB(k_gpu_gp1, 0xA0, 0x48);
STUB(k_gpu_cw, 0xA0, 0x49); STUB(k_gpu_cwp, 0xA0, 0x4A); STUB(k_gpu_list, 0xA0, 0x4B);
STUB(k_gpu_abort, 0xA0, 0x4C); STUB(k_gpu_status, 0xA0, 0x4D); STUB(k_gpu_sync, 0xA0, 0x4E);
STUB(k_printf, 0xA0, 0x3F);

void k_gpu_dw(u32, u32, u32, u32, const u32*); void k_gpu_send_dma(u32, u32, u32, u32, const u32*);
void k_gpu_gp1(u32); int k_gpu_cw(u32); void k_gpu_cwp(const u32*, u32); void k_gpu_list(const u32*);
void k_gpu_abort(void); u32 k_gpu_status(void); int k_gpu_sync(void); int k_printf(const char*, ...);

static u32 pixels[16 * 8 / 2];
static u32 dma_pixels[16 * 16 / 2] __attribute__((aligned(4)));
/* an ordering table of two packets: a fill, then a flat rectangle */
static u32 ot[8] __attribute__((aligned(4)));

void guest_main(void) {
    begin();
    /* GP1: display mode, and the status word reflects it */
    k_gpu_gp1(0x08000001u);
    const u32 st = k_gpu_status();
    check(1, (st >> 17) & 3u, 1);                          /* horizontal 320 */
    check(2, k_gpu_sync(), 0);
    check(3, (k_gpu_status() & 0x04000000u) != 0, 1);      /* ready for a command */

    /* draw settings for the rectangles: the whole VRAM as the drawing area */
    check(4, (u32)k_gpu_cw(0xE3000000u), 0);
    check(5, (u32)k_gpu_cw(0xE4000000u | (511u << 10) | 1023u), 0);
    k_gpu_cw(0xE5000000u);

    /* GPU_dw: 16 x 8 pixels at (512, 256), each pixel its own index */
    for (u32 i = 0; i < 16 * 8 / 2; ++i) pixels[i] = (2u * i) | ((2u * i + 1u) << 16);
    k_gpu_dw(512, 256, 16, 8, pixels);
    /* gpu_send_dma: 16 x 16 pixels at (528, 256), 0x4000 + index */
    for (u32 i = 0; i < 16 * 16 / 2; ++i) dma_pixels[i] = (0x4000u + 2u * i) | ((0x4001u + 2u * i) << 16);
    k_gpu_send_dma(528, 256, 16, 16, dma_pixels);
    /* GPU_cwp: a fill of 8 x 8 at (544, 256) in blue (0x7C00 in VRAM) */
    static const u32 fill[3] = {0x02F80000u, (256u << 16) | 544u, (8u << 16) | 16u};
    k_gpu_cwp(fill, 3);
    /* a linked list: a fill at (560, 256), then a flat 8 x 8 rectangle in red at (560, 272) */
    ot[1] = 0x0200F800u;
    ot[2] = (256u << 16) | 560u;
    ot[3] = (8u << 16) | 16u;
    ot[0] = (3u << 24) | ((u32)&ot[4] & 0xFFFFFFu);         /* 3 words, then the next packet */
    ot[4] = (3u << 24) | 0xFFFFFFu;                          /* the last packet */
    ot[5] = 0x600000F8u;
    ot[6] = (272u << 16) | 560u;
    ot[7] = (8u << 16) | 8u;
    k_gpu_list(ot);
    check(6, k_gpu_sync(), 0);
    /* an abort with nothing running leaves the GPU ready */
    k_gpu_abort();
    check(7, k_gpu_sync(), 0);
    check(8, (k_gpu_status() & 0x14000000u) == 0x14000000u, 1);
    /* bad calls: refused without a hang */
    k_gpu_dw(0, 0, 0, 8, pixels);
    k_gpu_send_dma(0, 0, 16, 16, (const u32*)((u32)dma_pixels + 2u));
    k_gpu_list(0);
    check(9, k_gpu_sync(), 0);

    k_printf("gpu: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
