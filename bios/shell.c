/* Quenvar BIOS shell: runs from RAM at 0x30000 when no disc is present. It turns the VBlank
   interrupt on, then animates the screen and reports the frames it has seen. */
#include "bios.h"

static void sh_gpu_fill(u32 rgb, u32 x, u32 y, u32 w, u32 h) {
    GP0 = 0x02000000u | (rgb & 0xFFFFFFu);
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
}

static void sh_display_init(void) {
    GP1 = 0x00000000u;  /* reset */
    GP1 = 0x08000001u;  /* 320x240, NTSC, 15-bit */
    GP1 = 0x05000000u;  /* display area at VRAM 0,0 */
    GP1 = 0x06C60260u;  /* horizontal range */
    GP1 = 0x07040010u;  /* vertical range */
    GP1 = 0x03000000u;  /* display on */
}

void sh_main(void) {
    sh_display_init();
    bios_a0(0x3F, (u32)"shell: no disc, running the idle screen\n", 0, 0);
    bios_c0(0x05, IRQ_VBLANK, 0, 0);  /* I_MASK: VBlank */
    bios_syscall(2);                   /* leave the critical section: interrupts on */
    u32 seen = 0;
    for (;;) {
        const u32 now = bios_b0(0x50, 0, 0, 0);
        if (now == seen) continue;
        seen = now;
        const u32 phase = seen & 255;
        sh_gpu_fill((phase << 16) | ((255 - phase) << 8) | 0x40, 0, 0, 320, 240);
        sh_gpu_fill(0xFFFFFF, (seen * 4) % 304, 112, 16, 16);
        if (seen % 60 == 0) bios_a0(0x3F, (u32)"shell: frame %u\n", seen, 0);
    }
}
