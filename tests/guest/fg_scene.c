/* A PS-X EXE that turns a textured mesh with the GTE at 30 frames a second, drawn the way console
   games draw: double-buffered, each triangle's three vertices loaded from the model (LWC2) and
   projected by one RTPT, its screen words stored back (SWC2) and sent with their texture words as a
   raw textured triangle. A textured HUD sprite sits on top, and a row of marks shows the frame's
   number in binary so that a picture says which frame it is. The shown buffer flips every second
   vertical blank (polled in I_STAT), or every FRAME_VBLANKS-th. The mesh swings sideways and yaws
   back and forth through a 64-frame table. Built with MESH_X0 and MESH_DX the mesh is wider: at 16:9
   it reaches past the 4:3 picture into the margins. */
typedef unsigned int u32;
typedef short s16;

#define IO(a) (*(volatile u32*)(a))
#define GP0 IO(0x1F801810u)
#define GP1 IO(0x1F801814u)
#define I_STAT IO(0x1F801070u)
#define I_MASK IO(0x1F801074u)
#define RESULT ((volatile u32*)0x80100000u) /* [0] frames drawn, [2] 0xF9F9F9F9 once started */

#define GPU_READY_FOR_COMMAND (1u << 26)
#define COLS 9
#define ROWS 5
#define TEX_PAGE 10u /* the mesh's 64 x 64 texture at (640, 0) */
#define HUD_PAGE 11u /* the HUD's 32 x 16 texture at (704, 0) */
#ifndef FRAME_VBLANKS
#define FRAME_VBLANKS 2
#endif
#ifndef MESH_X0
#define MESH_X0 (-280) /* the model's first column, and the step between columns */
#define MESH_DX 70
#endif

/* yaw 0.6 sin(2 pi k / 64) as cos and sin in 4.12, and a sideways swing 150 cos(2 pi k / 64). */
static const s16 k_cos[64] = {4096, 4089, 4068, 4034, 3989, 3933, 3871, 3803, 3733, 3663, 3597, 3536, 3483,
                              3439, 3407, 3387, 3381, 3387, 3407, 3439, 3483, 3536, 3597, 3663, 3733, 3803,
                              3871, 3933, 3989, 4034, 4068, 4089, 4096, 4089, 4068, 4034, 3989, 3933, 3871,
                              3803, 3733, 3663, 3597, 3536, 3483, 3439, 3407, 3387, 3381, 3387, 3407, 3439,
                              3483, 3536, 3597, 3663, 3733, 3803, 3871, 3933, 3989, 4034, 4068, 4089};
static const s16 k_sin[64] = {0,     241,   478,   710,   932,   1143,  1340,  1522,  1686,  1832,  1960,
                              2068,  2156,  2225,  2274,  2303,  2313,  2303,  2274,  2225,  2156,  2068,
                              1960,  1832,  1686,  1522,  1340,  1143,  932,   710,   478,   241,   0,
                              -241,  -478,  -710,  -932,  -1143, -1340, -1522, -1686, -1832, -1960, -2068,
                              -2156, -2225, -2274, -2303, -2313, -2303, -2274, -2225, -2156, -2068, -1960,
                              -1832, -1686, -1522, -1340, -1143, -932,  -710,  -478,  -241};
static const s16 k_tx[64] = {150,  149,  147,  144,  139,  132,  125,  116,  106,  95,   83,   71,  57,
                             44,   29,   15,   0,    -15,  -29,  -44,  -57,  -71,  -83,  -95,  -106, -116,
                             -125, -132, -139, -144, -147, -149, -150, -149, -147, -144, -139, -132, -125,
                             -116, -106, -95,  -83,  -71,  -57,  -44,  -29,  -15,  0,    15,   29,   44,
                             57,   71,   83,   95,   106,  116,  125,  132,  139,  144,  147,  149};

/* The model: COLS x ROWS vertices on the plane z = 0, each as the GTE loads it (xy word, z word). */
static u32 s_model[COLS * ROWS][2];
static u32 s_screen[3];

static void command(u32 word) {
    while (!(GP1 & GPU_READY_FOR_COMMAND)) {
    }
    GP0 = word;
}

/* Stripes of blue and green four texels wide, with a red band in the middle (u 24 to 31). */
static u32 mesh_texel(u32 u, u32 v) {
    if (u >= 24 && u < 32) return 31u | (v >> 3) << 5;
    return ((u >> 2) & 1u) ? 24u << 10 : 20u << 5;
}

/* White and yellow 4 x 4 cells. */
static u32 hud_texel(u32 u, u32 v) { return ((u >> 2) ^ (v >> 2)) & 1u ? 0x7FFFu : 31u | 31u << 5; }

static void upload(u32 x, u32 y, u32 w, u32 h, u32 (*texel)(u32, u32)) {
    command(0x01000000u);
    command(0xA0000000u);
    GP0 = y << 16 | x;
    GP0 = h << 16 | w;
    for (u32 v = 0; v < h; ++v)
        for (u32 u = 0; u < w; u += 2) GP0 = texel(u, v) | texel(u + 1, v) << 16;
}

static void gte_setup(void) {
    __asm__ volatile(
        "mfc0 $8, $12\n"
        "lui $9, 0x4000\n"
        "or $8, $8, $9\n"
        "mtc0 $8, $12\n" /* COP2 usable */
        "nop\n"
        "li $8, 0x00A00000\n"
        "ctc2 $8, $24\n" /* OFX 160 */
        "li $8, 0x00780000\n"
        "ctc2 $8, $25\n" /* OFY 120 */
        "li $8, 300\n"
        "ctc2 $8, $26\n" /* H */
        :
        :
        : "$8", "$9");
}

/* The object's placement for frame k: a yaw about the vertical axis and a shift along x. */
static void gte_place(u32 k) {
    const u32 c = (u32)(int)k_cos[k & 63] & 0xFFFFu, s = (u32)(int)k_sin[k & 63] & 0xFFFFu;
    const u32 ns = (u32)(-(int)k_sin[k & 63]) & 0xFFFFu;
    const u32 r0 = c, r1 = s, r2 = 0x1000u, r3 = ns, r4 = c;
    const u32 tx = (u32)(int)k_tx[k & 63], tz = 1000u;
    __asm__ volatile(
        "ctc2 %0, $0\n"
        "ctc2 %1, $1\n"
        "ctc2 %2, $2\n"
        "ctc2 %3, $3\n"
        "ctc2 %4, $4\n"
        "ctc2 %5, $5\n"
        "ctc2 $0, $6\n"
        "ctc2 %6, $7\n"
        :
        : "r"(r0), "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(tx), "r"(tz));
}

/* Three model vertices through one RTPT; their screen words land in s_screen. */
static void project3(const u32* a, const u32* b, const u32* c) {
    __asm__ volatile(
        "lwc2 $0, 0(%0)\n"
        "lwc2 $1, 4(%0)\n"
        "lwc2 $2, 0(%1)\n"
        "lwc2 $3, 4(%1)\n"
        "lwc2 $4, 0(%2)\n"
        "lwc2 $5, 4(%2)\n"
        "nop\n"
        "nop\n"
        ".word 0x4A280030\n" /* RTPT */
        "swc2 $12, 0(%3)\n"
        "swc2 $13, 4(%3)\n"
        "swc2 $14, 8(%3)\n"
        :
        : "r"(a), "r"(b), "r"(c), "r"(s_screen)
        : "memory");
}

static u32 uv(int i, int j) { return (u32)(j * 15 > 63 ? 63 : j * 15) << 8 | (u32)(i * 7); }

static void triangle(int i0, int j0, int i1, int j1, int i2, int j2) {
    project3(s_model[j0 * COLS + i0], s_model[j1 * COLS + i1], s_model[j2 * COLS + i2]);
    command(0x25808080u); /* raw textured triangle */
    GP0 = s_screen[0];
    GP0 = uv(i0, j0);
    GP0 = s_screen[1];
    GP0 = (TEX_PAGE | 2u << 7) << 16 | uv(i1, j1);
    GP0 = s_screen[2];
    GP0 = uv(i2, j2);
}

static void draw_frame(u32 k, u32 base) {
    command(0xE1000000u | TEX_PAGE | 2u << 7 | 1u << 10); /* 15-bit texels, drawing to the display allowed */
    command(0xE3000000u | base << 10);
    command(0xE4000000u | (base + 239u) << 10 | 319u);
    command(0xE5000000u | base << 11);
    command(0x02201008u); /* the sky */
    GP0 = base << 16;
    GP0 = 240u << 16 | 320u;
    gte_place(k);
    for (int j = 0; j + 1 < ROWS; ++j)
        for (int i = 0; i + 1 < COLS; ++i) {
            triangle(i, j, i + 1, j, i, j + 1);
            triangle(i + 1, j, i + 1, j + 1, i, j + 1);
        }
    command(0xE1000000u | HUD_PAGE | 2u << 7 | 1u << 10); /* the triangles left their page behind */
    command(0x65000000u); /* the HUD: a raw 32 x 16 textured rectangle at (8, 16) */
    GP0 = 16u << 16 | 8u;
    GP0 = 0;
    GP0 = 16u << 16 | 32u;
    for (u32 bit = 0; bit < 8; ++bit) { /* the frame's number, lowest bit on the left */
        command(0x60000000u | ((k >> bit) & 1u ? 0xFFFFFFu : 0x202020u));
        GP0 = 224u << 16 | (8u + 10u * bit);
        GP0 = 8u << 16 | 8u;
    }
}

static void wait_vblank(void) {
    I_STAT = ~1u;
    while (!(I_STAT & 1u)) {
    }
}

__attribute__((section(".text.start"))) void _start(void) {
    I_MASK = 0; /* polled, not taken */
    GP1 = 0x00000000u;
    GP1 = 0x03000000u;
    GP1 = 0x05000000u;
    GP1 = 0x06C60260u;
    GP1 = 0x07042018u;
    GP1 = 0x08000001u; /* 320 x 240 */
    for (int j = 0; j < ROWS; ++j)
        for (int i = 0; i < COLS; ++i) {
            s_model[j * COLS + i][0] = (u32)(-160 + 80 * j) << 16 | ((u32)(MESH_X0 + MESH_DX * i) & 0xFFFFu);
            s_model[j * COLS + i][1] = 0;
        }
    upload(640, 0, 64, 64, mesh_texel);
    upload(704, 0, 32, 16, hud_texel);
    gte_setup();
    RESULT[0] = 0;
    RESULT[2] = 0xF9F9F9F9u;
    for (u32 k = 0;; ++k) {
        const u32 base = (k & 1u) ? 256u : 0u;
        draw_frame(k, base);
        RESULT[0] = k + 1;
        wait_vblank();
        GP1 = 0x05000000u | base << 10; /* show what was just drawn */
        for (int v = 1; v < FRAME_VBLANKS; ++v) wait_vblank();
    }
}
