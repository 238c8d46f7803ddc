/* Quenvar demo: the 3D scene. Cubes are rotated, projected and lit by the GTE (RTPT, RTPS, NCLIP,
   AVSZ4, NCCS) and sorted into the ordering table by depth; the floor is a grid of textured tiles
   projected the same way. */
#include "demo.h"
#include "gte.h"

#define VIEW_DISTANCE 900 /* the camera sits this far in front of the world's origin */

static const s16 quarter_sine[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
    1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
    3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
    3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};

s32 scene_sin(u32 angle) {
    angle = (angle >> 4) & 255u; /* 4096 steps to the table's 256 */
    const u32 q = angle & 63u;
    const s32 v = (angle & 64u) ? quarter_sine[64 - q] : quarter_sine[q];
    return (angle & 128u) ? -v : v;
}
static s32 scene_cos(u32 angle) { return scene_sin(angle + 1024u); }

typedef struct {
    s32 m[3][3];
} matrix;

static matrix camera; /* world to view */

static matrix multiply(const matrix* a, const matrix* b) {
    matrix r;
    for (u32 i = 0; i < 3u; ++i)
        for (u32 j = 0; j < 3u; ++j)
            r.m[i][j] = (a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j]) >> 12;
    return r;
}

static matrix rotation(u32 yaw, u32 pitch) {
    const s32 cy = scene_cos(yaw), sy = scene_sin(yaw), cp = scene_cos(pitch), sp = scene_sin(pitch);
    const matrix ry = {{{cy, 0, sy}, {0, 4096, 0}, {-sy, 0, cy}}};
    const matrix rx = {{{4096, 0, 0}, {0, cp, -sp}, {0, sp, cp}}};
    return multiply(&rx, &ry);
}

static u32 pack(s32 a, s32 b) { return (u32)(u16)(s16)a | ((u32)(u16)(s16)b << 16); }

/* Rotation (object to view) and translation (the object's place in view space). */
static void load_transform(const matrix* object, s32 x, s32 y, s32 z) {
    const matrix r = multiply(&camera, object);
    GTE_CTRL_SET(0, pack(r.m[0][0], r.m[0][1]));
    GTE_CTRL_SET(1, pack(r.m[0][2], r.m[1][0]));
    GTE_CTRL_SET(2, pack(r.m[1][1], r.m[1][2]));
    GTE_CTRL_SET(3, pack(r.m[2][0], r.m[2][1]));
    GTE_CTRL_SET(4, (u32)(s32)(s16)r.m[2][2]);
    const s32 p[3] = {x, y, z};
    s32 t[3];
    for (u32 i = 0; i < 3u; ++i) t[i] = (camera.m[i][0] * p[0] + camera.m[i][1] * p[1] + camera.m[i][2] * p[2]) >> 12;
    GTE_CTRL_SET(5, (u32)t[0]);
    GTE_CTRL_SET(6, (u32)t[1]);
    GTE_CTRL_SET(7, (u32)(t[2] + VIEW_DISTANCE));
}

/* One white light from the upper left front, turned into the object's own space for NCCS. */
static void load_light(const matrix* object) {
    static const s32 light[3] = {-2365, -2365, -2365}; /* towards the light, 4096 = 1 */
    s32 l[3];
    for (u32 j = 0; j < 3u; ++j)
        l[j] = (light[0] * object->m[0][j] + light[1] * object->m[1][j] + light[2] * object->m[2][j]) >> 12;
    GTE_CTRL_SET(8, pack(l[0], l[1]));
    GTE_CTRL_SET(9, pack(l[2], 0));
    GTE_CTRL_SET(10, 0);
    GTE_CTRL_SET(11, 0);
    GTE_CTRL_SET(12, 0);
}

void scene_camera(u32 yaw, s32 pitch) {
    camera = rotation(yaw, (u32)pitch);
    GTE_CTRL_SET(24, (u32)(SCREEN_W / 2) << 16); /* screen centre */
    GTE_CTRL_SET(25, (u32)(SCREEN_H / 2) << 16);
    GTE_CTRL_SET(26, 300u);         /* projection distance */
    GTE_CTRL_SET(30, 4096u / 32u);  /* AVSZ4: an eighth of the mean depth picks the slot */
    GTE_CTRL_SET(16, pack(4096, 0)); /* the light's colour: white, from the first light only */
    GTE_CTRL_SET(17, pack(0, 4096));
    GTE_CTRL_SET(18, 0);
    GTE_CTRL_SET(19, pack(4096, 0));
    GTE_CTRL_SET(20, 0);
    GTE_CTRL_SET(13, 900u); /* ambient light */
    GTE_CTRL_SET(14, 900u);
    GTE_CTRL_SET(15, 1100u);
}

/* Corners and faces of a cube; each face as top-left, top-right, bottom-left, bottom-right seen from
   outside, and its outward normal. */
static const s8 cube_corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                     {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
static const u8 cube_face[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 6, 2}, {1, 5, 3, 7}, {4, 5, 0, 1}, {2, 3, 6, 7}};
static const s8 cube_normal[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};

static u32 slot_of(u32 otz) { return otz < 1u ? 1u : otz >= OT_LEN ? OT_LEN - 1u : otz; }

/* Loads vertex n (0..2) of the GTE's input. */
#define LOAD_VERTEX(n, x, y, z)                       \
    do {                                              \
        GTE_DATA_SET(n##_xy, pack((x), (y)));         \
        GTE_DATA_SET(n##_z, (u32)(s32)(z));           \
    } while (0)
#define V0_xy 0
#define V0_z 1
#define V1_xy 2
#define V1_z 3
#define V2_xy 4
#define V2_z 5

void scene_cube(s32 x, s32 y, s32 z, s32 size, u32 spin, u32 colour) {
    const matrix r = rotation(spin, spin / 2u);
    load_transform(&r, x, y, z);
    load_light(&r);
    GTE_DATA_SET(6, colour);
    for (u32 f = 0; f < 6u; ++f) {
        const s8* c[4];
        for (u32 i = 0; i < 4u; ++i) c[i] = cube_corner[cube_face[f][i]];
        LOAD_VERTEX(V0, c[0][0] * size, c[0][1] * size, c[0][2] * size);
        LOAD_VERTEX(V1, c[1][0] * size, c[1][1] * size, c[1][2] * size);
        LOAD_VERTEX(V2, c[2][0] * size, c[2][1] * size, c[2][2] * size);
        GTE_RTPT();
        GTE_NCLIP();
        if ((s32)GTE_DATA_GET(24) <= 0) continue; /* facing away */
        const u32 s0 = GTE_DATA_GET(12), s1 = GTE_DATA_GET(13), s2 = GTE_DATA_GET(14);
        LOAD_VERTEX(V0, c[3][0] * size, c[3][1] * size, c[3][2] * size);
        GTE_RTPS();
        const u32 s3 = GTE_DATA_GET(14);
        GTE_AVSZ4();
        const u32 slot = slot_of(GTE_DATA_GET(7));
        const s8* n = cube_normal[f];
        LOAD_VERTEX(V0, n[0] * 4096, n[1] * 4096, n[2] * 4096);
        GTE_NCCS();
        u32* p = gpu_packet(slot, 5);
        p[0] = 0x28000000u | (GTE_DATA_GET(22) & 0xFFFFFFu); /* flat quad in the lit colour */
        p[1] = s0;
        p[2] = s1;
        p[3] = s2;
        p[4] = s3;
    }
}

/* The floor: FLOOR_TILES x FLOOR_TILES textured tiles at y = FLOOR_Y, scrolling towards the viewer. */
#define FLOOR_TILES 8
#define FLOOR_TILE 128
#define FLOOR_Y 160

void scene_floor(s32 scroll) {
    const matrix identity = {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}};
    load_transform(&identity, 0, 0, 0);
    const s32 half = FLOOR_TILES * FLOOR_TILE / 2, offset = scroll % FLOOR_TILE;
    for (s32 row = 0; row < FLOOR_TILES; ++row) {
        const s32 z0 = half - row * FLOOR_TILE - offset, z1 = z0 - FLOOR_TILE;
        for (s32 col = 0; col < FLOOR_TILES; ++col) {
            const s32 x0 = col * FLOOR_TILE - half, x1 = x0 + FLOOR_TILE;
            LOAD_VERTEX(V0, x0, FLOOR_Y, z0);
            LOAD_VERTEX(V1, x1, FLOOR_Y, z0);
            LOAD_VERTEX(V2, x0, FLOOR_Y, z1);
            GTE_RTPT();
            const u32 s0 = GTE_DATA_GET(12), s1 = GTE_DATA_GET(13), s2 = GTE_DATA_GET(14);
            if ((s32)GTE_DATA_GET(17) < 64) continue; /* too near the eye */
            LOAD_VERTEX(V0, x1, FLOOR_Y, z1);
            GTE_RTPS();
            const u32 s3 = GTE_DATA_GET(14);
            GTE_AVSZ4();
            /* Far tiles fade: the texture is modulated darker with depth. */
            const u32 otz = GTE_DATA_GET(7);
            const u32 shade = otz > 200u ? 40u : 128u - (otz * 88u) / 200u;
            u32* p = gpu_packet(OT_LEN - 1u, 9);
            p[0] = 0x2C000000u | rgb(shade, shade, shade);
            p[1] = s0;
            p[2] = 0x0000u;                                  /* u,v 0,0; no palette (15-bit) */
            p[3] = s1;
            p[4] = ((0x100u | (TEX_X / 64u)) << 16) | 63u;   /* texture page; u,v 63,0 */
            p[5] = s2;
            p[6] = 63u << 8;
            p[7] = s3;
            p[8] = (63u << 8) | 63u;
        }
    }
}
