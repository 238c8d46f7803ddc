/* A PS-X EXE that uploads one 64x64 15-bit texture once, through GP0 word stores as a program without
   DMA does, and then tiles the screen with it every VBlank (polled in I_STAT, acknowledged by a word
   store) for ever. The texture is never sent again, so after a state load only what was saved says
   what the VRAM holds. */
typedef unsigned int u32;

#define IO(a) (*(volatile u32*)(a))
#define GP0 IO(0x1F801810u)
#define GP1 IO(0x1F801814u)
#define I_STAT IO(0x1F801070u)
#define I_MASK IO(0x1F801074u)
#define FRAMES IO(0x80100000u)

#define GPU_READY_FOR_COMMAND (1u << 26)
#define TEX_X 640u
#define TEX_Y 0u
#define TEX_SIZE 64u

static void command(u32 word) {
    while (!(GP1 & GPU_READY_FOR_COMMAND)) {
    }
    GP0 = word;
}

/* Never 0 (a texel of 0 is transparent): red across, green down, blue a checker of 4x4 cells. */
static u32 texel(u32 x, u32 y) {
    const u32 r = (x >> 1) | 1u, g = y >> 1, b = ((x >> 2) ^ (y >> 2)) & 1u ? 31u : 4u;
    return r | g << 5 | b << 10;
}

static void upload_texture(void) {
    command(0x01000000u); /* clear the texture cache */
    command(0xA0000000u);
    GP0 = TEX_Y << 16 | TEX_X;
    GP0 = TEX_SIZE << 16 | TEX_SIZE;
    for (u32 y = 0; y < TEX_SIZE; ++y)
        for (u32 x = 0; x < TEX_SIZE; x += 2) GP0 = texel(x, y) | texel(x + 1, y) << 16;
}

static void draw_screen(void) {
    command(0x02000000u); /* black */
    GP0 = 0;
    GP0 = 240u << 16 | 320u;
    for (u32 y = 0; y < 240; y += TEX_SIZE)
        for (u32 x = 0; x < 320; x += TEX_SIZE) {
            command(0x65000000u); /* textured rectangle, raw texels */
            GP0 = y << 16 | x;
            GP0 = 0; /* u 0, v 0 */
            GP0 = TEX_SIZE << 16 | TEX_SIZE;
        }
}

__attribute__((section(".text.start"))) void _start(void) {
    I_MASK = 0;
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x03000000u; /* display on */
    GP1 = 0x05000000u; /* display from VRAM 0,0 */
    GP1 = 0x06C60260u; /* horizontal range */
    GP1 = 0x07042018u; /* vertical range */
    GP1 = 0x08000001u; /* 320x240, NTSC, 15-bit */
    command(0xE1000000u | TEX_X / 64u | 2u << 7 | 1u << 10); /* 15-bit page at x 640, draw to display */
    command(0xE3000000u);
    command(0xE4000000u | 239u << 10 | 319u);
    command(0xE5000000u);
    upload_texture();
    FRAMES = 0;
    for (;;) {
        while (!(I_STAT & 1u)) {
        }
        I_STAT = ~1u;
        draw_screen();
        FRAMES = FRAMES + 1;
    }
}
