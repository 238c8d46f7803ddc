/* Quenvar BIOS shell: runs from RAM at 0x30000 when no disc is present. It turns the VBlank
   interrupt on and animates the idle screen one step per VBlank, double-buffered: after each VBlank
   the frame drawn last is shown and the next one is built and drawn into the other buffer. */
#include "shell_gpu.h"

static void sh_display_init(void) {
    GP1 = 0x00000000u;  /* reset */
    GP1 = 0x08000001u;  /* 320x240, NTSC, 15-bit */
    GP1 = 0x05000000u;  /* display area at VRAM 0,0 */
    GP1 = 0x06C60260u;  /* horizontal range */
    GP1 = 0x07040010u;  /* vertical range */
}

static void sh_clear_buffers(void) {
    for (u32 b = 0; b < 2; ++b) {
        GP0 = 0x02000000u;
        GP0 = SH_BUFFER_Y(b) << 16;
        GP0 = (SH_SCREEN_H << 16) | SH_SCREEN_W;
    }
}

static void sh_show(u32 buffer) { GP1 = 0x05000000u | (SH_BUFFER_Y(buffer) << 10); }

void sh_main(void) {
    sh_display_init();
    sh_gpu_dma_enable();
    sh_clear_buffers();
    sh_texture_upload();
    GP1 = 0x03000000u;  /* display on */
    bios_a0(0x3F, k_boot_status > K_BOOT_RUNNING ? (u32)"shell: the disc did not start, running the idle screen\n"
                                                 : (u32)"shell: no disc, running the idle screen\n", 0, 0);
    bios_b0(0x04, 0xF2000003u, 0, 0);  /* StartRCnt of the VBlank: its interrupt unmasked */
    bios_syscall(2);                   /* leave the critical section: interrupts on */
    u32 seen = bios_b0(0x50, 0, 0, 0);
    u32 drawn = 0; /* the buffer holding the newest finished frame */
    for (;;) {
        /* Wait for the next VBlank on the kernel's own counter: a plain load keeps the idle loop
           cheap, where a B0 call per iteration would go through the vector stub every time. */
        const u32 now = k_vblank_count;
        if (now == seen) continue;
        seen = now;
        sh_show(drawn);
        drawn ^= 1u;
        sh_list_begin();
        sh_scene_build(seen, drawn);
        sh_list_draw();
        if (seen % 60 == 0) bios_a0(0x3F, (u32)"shell: frame %u\n", seen, 0);
    }
}
