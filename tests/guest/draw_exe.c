/* A PS-X EXE that the BIOS boots from a disc: it draws a known picture through the GPU ports (a fill
   and shaded triangles from a pseudo-random sequence, so the CPU does real work), marks RAM when done
   and then waits for ever. */
typedef unsigned int u32;

#define GP0 (*(volatile u32*)0x1F801810)
#define GP1 (*(volatile u32*)0x1F801814)
#define DONE (*(volatile u32*)0x80100000)

static u32 s_seed = 12345;

static u32 next(void) {
    s_seed = s_seed * 1103515245u + 12345u;
    return s_seed >> 8;
}

static u32 vertex(void) {
    const u32 r = next();
    return ((r % 240u) << 16) | ((r >> 12) % 320u);
}

__attribute__((section(".text.start"))) void _start(void) {
    GP1 = 0x00000000u;  /* reset */
    GP1 = 0x03000000u;  /* display on */
    GP1 = 0x05000000u;  /* display from VRAM 0,0 */
    GP1 = 0x06C60260u;  /* horizontal range */
    GP1 = 0x07042018u;  /* vertical range */
    GP1 = 0x08000001u;  /* 320x240, NTSC, 15-bit */
    GP0 = 0xE1000400u;  /* draw to the displayed area */
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (239u << 10) | 319u;
    GP0 = 0xE5000000u;
    GP0 = 0x02203040u;  /* fill the screen */
    GP0 = 0;
    GP0 = (240u << 16) | 320u;
    for (u32 i = 0; i < 300; ++i) {
        GP0 = 0x30000000u | (next() & 0xFFFFFFu);
        GP0 = vertex();
        GP0 = next() & 0xFFFFFFu;
        GP0 = vertex();
        GP0 = next() & 0xFFFFFFu;
        GP0 = vertex();
    }
    DONE = 0xD0D0D0D0u;
    for (;;) {
    }
}
