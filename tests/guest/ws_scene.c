/* A PS-X EXE that draws a small 3D scene the way console games do: a row of posts projected by the
   GTE, each culled against the screen edges by a BLTZ and an SLTI on its screen x before it is
   drawn, and a textured HUD sprite in the top-left corner. It draws a frame per vertical blank
   (polling the interrupt status), counts the posts that passed the cull and the frames drawn. */
typedef unsigned int u32;
typedef unsigned short u16;

#define GP0 (*(volatile u32*)0x1F801810)
#define GP1 (*(volatile u32*)0x1F801814)
#define I_STAT (*(volatile u32*)0x1F801070)
#define I_MASK (*(volatile u32*)0x1F801074)
#define RESULT ((volatile u32*)0x80100000)  /* [0] frames, [1] posts drawn last frame, [2] 0xD0D0D0D0 */

#define POSTS 25

static void gte_setup(void) {
    __asm__ volatile(
        "mfc0 $8, $12\n"
        "lui $9, 0x4000\n"
        "or $8, $8, $9\n"
        "mtc0 $8, $12\n"  /* COP2 usable */
        "nop\n"
        "li $8, 0x1000\n"
        "ctc2 $8, $0\n"   /* RT11 = 1.0, RT12 = 0 */
        "ctc2 $0, $1\n"
        "ctc2 $8, $2\n"   /* RT22 = 1.0 */
        "ctc2 $0, $3\n"
        "ctc2 $8, $4\n"   /* RT33 = 1.0 */
        "ctc2 $0, $5\n"
        "ctc2 $0, $6\n"
        "ctc2 $0, $7\n"
        "li $8, 0x00A00000\n"
        "ctc2 $8, $24\n"  /* OFX 160 */
        "li $8, 0x00780000\n"
        "ctc2 $8, $25\n"  /* OFY 120 */
        "li $8, 250\n"
        "ctc2 $8, $26\n"  /* H */
        :
        :
        : "$8", "$9");
}

/* Projects (x, y, z) and answers whether the post survives the screen-edge cull; its screen x and
   y come back through sx and sy. The two compares are the game's cull sites. */
static int project_and_cull(int x, int y, int z, int* sx, int* sy) {
    u32 xy = ((u32)y << 16) | ((u32)x & 0xFFFFu), sxy;
    int kept;
    __asm__ volatile(
        "mtc2 %2, $0\n"
        "mtc2 %3, $1\n"
        "nop\n"
        "nop\n"
        ".word 0x4A180001\n" /* RTPS */
        "mfc2 %1, $14\n"
        "nop\n"
        "sll $9, %1, 16\n"
        "sra $9, $9, 16\n"
        "li %0, 0\n"
        ".set push\n"
        ".set noreorder\n" /* the delay slots as written */
        ".globl ws_scene_bltz_site\n"
        "ws_scene_bltz_site:\n"
        "bltz $9, 1f\n"
        ".globl ws_scene_slti_site\n"
        "ws_scene_slti_site:\n"
        "slti $10, $9, 320\n" /* in the branch's delay slot, as compilers place it */
        "sra $11, %1, 16\n"
        "slti $11, $11, 224\n" /* the height test beside it, its answer unused here */
        "beq $10, $0, 1f\n"
        "nop\n"
        "li %0, 1\n"
        "1:\n"
        ".set pop\n"
        : "=&r"(kept), "=&r"(sxy)
        : "r"(xy), "r"(z)
        : "$9", "$10", "$11");
    *sx = (int)(short)(sxy & 0xFFFFu);
    *sy = (int)(short)(sxy >> 16);
    return kept;
}

static void upload_hud_texture(void) {
    /* 32 x 16 white texels at (640, 0), 15-bit direct. */
    GP0 = 0xA0000000u;
    GP0 = 640u;
    GP0 = (16u << 16) | 32u;
    for (u32 i = 0; i < 32u * 16u / 2u; ++i) GP0 = 0x7FFF7FFFu;
}

static void draw_frame(void) {
    GP0 = 0xE1000000u | 10u | (2u << 7) | (1u << 10); /* texture page x 640, 15-bit, draw to display */
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (239u << 10) | 319u;
    GP0 = 0xE5000000u;
    GP0 = 0x02100808u; /* the sky */
    GP0 = 0;
    GP0 = (240u << 16) | 320u;
    u32 drawn = 0;
    for (int i = 0; i < POSTS; ++i) {
        int sx, sy;
        if (!project_and_cull(-1200 + 100 * i, 0, 1000, &sx, &sy)) continue;
        ++drawn;
        const u32 colour = 0x000040u | ((u32)(8 * i + 40) << 8);
        const u32 top = (u32)(sy - 20) & 0x7FFu, bottom = (u32)(sy + 40) & 0x7FFu;
        const u32 l = (u32)(sx - 6) & 0x7FFu, r = (u32)(sx + 6) & 0x7FFu;
        GP0 = 0x28000000u | colour; /* flat quad */
        GP0 = (top << 16) | l;
        GP0 = (top << 16) | r;
        GP0 = (bottom << 16) | l;
        GP0 = (bottom << 16) | r;
    }
    GP0 = 0x65000000u; /* the HUD: a raw 32 x 16 textured rectangle at (8, 16) */
    GP0 = (16u << 16) | 8u;
    GP0 = 0;
    GP0 = (16u << 16) | 32u;
    RESULT[1] = drawn;
}

__attribute__((section(".text.start"))) void _start(void) {
    I_MASK = 0; /* polled, not taken */
    GP1 = 0x00000000u;
    GP1 = 0x03000000u;
    GP1 = 0x05000000u;
    GP1 = 0x06C60260u;
    GP1 = 0x07042018u;
    GP1 = 0x08000001u; /* 320 x 240 */
    gte_setup();
    upload_hud_texture();
    RESULT[0] = 0;
    RESULT[2] = 0xD0D0D0D0u;
    for (;;) {
        draw_frame();
        RESULT[0] = RESULT[0] + 1;
        I_STAT = ~1u;
        while (!(I_STAT & 1u)) {
        }
    }
}
