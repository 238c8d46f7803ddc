/* Quenvar BIOS shell: the idle screen. A dusk sky over a scrolling grid floor, a setting sun of shaded
   triangles, two spinning textured discs, a row of pulsing gems and the bobbing title "QUENVAR" built
   from shaded blocks over translucent shadows. Everything is a function of the frame step. */
#include "shell_gpu.h"

/* Title strokes on a 5x7 cell grid: x, y, w, h per rectangle, letters separated by a zero width. */
static const u8 sh_title_strokes[] = {
    /* Q */ 0, 1, 1, 5, 4, 1, 1, 4, 1, 0, 3, 1, 1, 6, 2, 1, 3, 5, 1, 1, 4, 6, 1, 1, 0, 0, 0, 0,
    /* U */ 0, 0, 1, 6, 4, 0, 1, 6, 1, 6, 3, 1, 0, 0, 0, 0,
    /* E */ 0, 0, 1, 7, 1, 0, 4, 1, 1, 3, 3, 1, 1, 6, 4, 1, 0, 0, 0, 0,
    /* N */ 0, 0, 1, 7, 4, 0, 1, 7, 1, 1, 1, 2, 2, 3, 1, 1, 3, 4, 1, 2, 0, 0, 0, 0,
    /* V */ 0, 0, 1, 4, 4, 0, 1, 4, 1, 4, 1, 2, 3, 4, 1, 2, 2, 6, 1, 1, 0, 0, 0, 0,
    /* A */ 0, 1, 1, 6, 4, 1, 1, 6, 1, 0, 3, 1, 1, 3, 3, 1, 0, 0, 0, 0,
    /* R */ 0, 0, 1, 7, 1, 0, 3, 1, 4, 1, 1, 2, 1, 3, 3, 1, 3, 4, 1, 1, 4, 5, 1, 2, 0, 0, 0, 0,
};

#define SH_TITLE_LETTERS 7u
#define SH_CELL 6
#define SH_ADVANCE (6 * SH_CELL)
#define SH_TITLE_X ((SH_SCREEN_W - (SH_TITLE_LETTERS * SH_ADVANCE - SH_CELL)) / 2)
#define SH_TITLE_Y 22
#define SH_HORIZON 150

/* Eight hues for the disc's sheen and the gems, 15-bit. */
static const u16 sh_rainbow[8] = {0x001F, 0x021F, 0x03FF, 0x03E0, 0x7FE0, 0x7C00, 0x7C0F, 0x7C1F};

static u32 sh_mix(u32 a, u32 b, u32 t, u32 shift) {
    /* a + (b - a) * t / 2^shift per 8-bit channel of two packed colours */
    u32 out = 0;
    for (u32 s = 0; s < 24; s += 8) {
        const s32 ca = (s32)((a >> s) & 255u), cb = (s32)((b >> s) & 255u);
        out |= (u32)(ca + (((cb - ca) * (s32)t) >> shift)) << s;
    }
    return out;
}

static void sh_shaded_quad(u32 slot, s32 x0, s32 y0, s32 x1, s32 y1, u32 top, u32 bottom) {
    u32* p = sh_packet(slot, 8);
    p[0] = 0x38000000u | top;
    p[1] = sh_xy(x0, y0);
    p[2] = top;
    p[3] = sh_xy(x1, y0);
    p[4] = bottom;
    p[5] = sh_xy(x0, y1);
    p[6] = bottom;
    p[7] = sh_xy(x1, y1);
}

static void sh_sky_and_floor(void) {
    sh_shaded_quad(SH_SLOT_SKY, 0, 0, SH_SCREEN_W, SH_HORIZON, sh_rgb(8, 10, 40), sh_rgb(150, 50, 120));
    sh_shaded_quad(SH_SLOT_SKY, 0, SH_HORIZON, SH_SCREEN_W, SH_SCREEN_H, sh_rgb(40, 8, 60), sh_rgb(6, 4, 22));
}

/* A half disc fanned from the horizon: yellow at its crown, rose at the horizon. */
static void sh_sun(u32 step) {
    const s32 cx = 160, cy = SH_HORIZON, r = 58 + (sh_sin(step * 2u) >> 11);
    const u32 crown = sh_rgb(255, 230, 90), base = sh_rgb(255, 60, 120);
    for (u32 i = 0; i < 16; ++i) {
        const u32 a0 = 128u + i * 8u, a1 = a0 + 8u;
        const s32 x0 = cx + ((sh_cos(a0) * r) >> 12), y0 = cy + ((sh_sin(a0) * r) >> 12);
        const s32 x1 = cx + ((sh_cos(a1) * r) >> 12), y1 = cy + ((sh_sin(a1) * r) >> 12);
        u32* p = sh_packet(SH_SLOT_SUN, 6);
        p[0] = 0x30000000u | base;
        p[1] = sh_xy(cx, cy);
        p[2] = sh_mix(base, crown, (u32)(cy - y0), 6);
        p[3] = sh_xy(x0, y0);
        p[4] = sh_mix(base, crown, (u32)(cy - y1), 6);
        p[5] = sh_xy(x1, y1);
    }
}

/* Grid floor: rails converging on the sun, cross lines running towards the viewer. */
static void sh_floor(u32 step) {
    for (s32 i = -8; i <= 8; ++i) {
        u32* p = sh_packet(SH_SLOT_FLOOR, 4);
        p[0] = 0x50000000u | sh_rgb(90, 20, 110);
        p[1] = sh_xy(160 + i * 6, SH_HORIZON);
        p[2] = sh_rgb(40, 220, 255);
        p[3] = sh_xy(160 + i * 70, SH_SCREEN_H);
    }
    for (u32 k = 0; k < 8; ++k) {
        const s32 depth = 256 - (s32)((k * 32u + step * 2u) & 255u); /* 256 far .. 2 near */
        const s32 y = SH_HORIZON + (90 * 24) / (depth + 24);
        const u32 glow = (u32)(y - SH_HORIZON) * 2u + 60u;
        u32* p = sh_packet(SH_SLOT_FLOOR, 3);
        p[0] = 0x40000000u | sh_rgb(glow > 255 ? 255 : glow, 40, 200);
        p[1] = sh_xy(0, y);
        p[2] = sh_xy(SH_SCREEN_W - 1, y);
    }
}

/* A textured quad turned about its centre; the texture corners follow the screen corners. */
static void sh_disc(s32 cx, s32 cy, s32 half, u32 angle) {
    static const u8 sh_corner_angle[4] = {160, 224, 96, 32}; /* top-left, top-right, bottom-left, bottom-right */
    const s32 radius = (half * 181) >> 7;
    u32* p = sh_packet(SH_SLOT_DISC, 9);
    p[0] = 0x2C808080u;
    for (u32 c = 0; c < 4; ++c) {
        const u32 a = sh_corner_angle[c] + angle;
        p[1 + 2 * c] = sh_xy(cx + ((sh_cos(a) * radius) >> 12), cy + ((sh_sin(a) * radius) >> 12));
        const u32 u = (c & 1u) ? SH_TEX_SIZE - 1u : 0u, v = (c & 2u) ? SH_TEX_SIZE - 1u : 0u;
        p[2 + 2 * c] = (v << 8) | u;
    }
    p[4] |= SH_TEXPAGE << 16; /* the CLUT word (2) stays 0: direct colours need none */
}

/* Seven diamonds under the title, one per letter, pulsing in a wave. */
static void sh_gems(u32 step) {
    for (u32 i = 0; i < SH_TITLE_LETTERS; ++i) {
        const s32 cx = SH_TITLE_X + (s32)i * SH_ADVANCE + 2 * SH_CELL + SH_CELL / 2, cy = 80;
        const u32 hue = sh_rainbow[(i + (step >> 4)) & 7u];
        const u32 colour = sh_rgb((hue & 31u) << 3, ((hue >> 5) & 31u) << 3, ((hue >> 10) & 31u) << 3);
        const u32 pulse = (u32)(sh_sin(step * 4u + i * 20u) + 4096) >> 6; /* 0..128 */
        const u32 lit = sh_mix(colour, sh_rgb(255, 255, 255), pulse, 8);
        const u32 dark = sh_mix(colour, 0, 128u - pulse / 2u, 8);
        u32* p = sh_packet(SH_SLOT_GEMS, 8);
        p[0] = 0x38000000u | lit;
        p[1] = sh_xy(cx, cy - 6);
        p[2] = colour;
        p[3] = sh_xy(cx - 5, cy);
        p[4] = colour;
        p[5] = sh_xy(cx + 5, cy);
        p[6] = dark;
        p[7] = sh_xy(cx, cy + 6);
    }
}

static void sh_title(u32 step) {
    const u32 top = sh_rgb(255, 236, 120), bottom = sh_rgb(235, 90, 40);
    const u8* s = sh_title_strokes;
    for (u32 letter = 0; letter < SH_TITLE_LETTERS; ++letter) {
        const s32 lx = SH_TITLE_X + (s32)letter * SH_ADVANCE;
        const s32 ly = SH_TITLE_Y + ((sh_sin(step * 3u + letter * 24u) * 4) >> 12);
        for (; s[2] != 0; s += 4) {
            const s32 x = lx + s[0] * SH_CELL, y = ly + s[1] * SH_CELL;
            const s32 w = s[2] * SH_CELL, h = s[3] * SH_CELL;
            u32* shadow = sh_packet(SH_SLOT_SHADOW, 3);
            shadow[0] = 0x62000000u; /* translucent black: halves what lies below */
            shadow[1] = sh_xy(x + 3, y + 3);
            shadow[2] = ((u32)h << 16) | (u32)w;
            sh_shaded_quad(SH_SLOT_TITLE, x, y, x + w, y + h, sh_mix(top, bottom, s[1], 3),
                           sh_mix(top, bottom, (u32)(s[1] + s[3]), 3));
        }
        s += 4;
    }
}

/* The drawing environment of the buffer being drawn: texture page and dithering, area, offset. */
static void sh_environment(u32 buffer) {
    const u32 y0 = SH_BUFFER_Y(buffer);
    u32* p = sh_packet(SH_SLOT_ENV, 6);
    p[0] = 0xE1000000u | 0x200u | SH_TEXPAGE;
    p[1] = 0xE2000000u;
    p[2] = 0xE3000000u | (y0 << 10);
    p[3] = 0xE4000000u | ((y0 + SH_SCREEN_H - 1u) << 10) | (SH_SCREEN_W - 1u);
    p[4] = 0xE5000000u | (y0 << 11);
    p[5] = 0xE6000000u;
}

void sh_scene_build(u32 step, u32 buffer) {
    sh_environment(buffer);
    sh_sky_and_floor();
    sh_sun(step);
    sh_floor(step);
    sh_disc(52, 112, 26, step * 3u);
    sh_disc(SH_SCREEN_W - 52, 112, 26, 0u - step * 3u);
    sh_gems(step);
    sh_title(step);
    if (k_boot_status > K_BOOT_RUNNING) sh_text_build(k_boot_message(k_boot_status));
}

/* The disc texture, made here: grooved silver with a rainbow sheen, a clear hub, a bright rim and a
   hole, on a transparent ground. */
static u32 sh_tint15(u32 silver, u32 hue) {
    u32 c = 0;
    for (u32 s = 0; s < 15; s += 5) c |= ((((silver >> s) & 31u) * 5u + ((hue >> s) & 31u) * 3u) >> 3) << s;
    return c;
}

void sh_texture_upload(void) {
    const s32 edge = (s32)SH_TEX_SIZE - 1; /* texel centres at odd half steps: -edge..edge */
    GP0 = 0x01000000u; /* texture cache off the old contents */
    GP0 = 0xA0000000u;
    GP0 = (SH_TEX_Y << 16) | SH_TEX_X;
    GP0 = (SH_TEX_SIZE << 16) | SH_TEX_SIZE;
    for (u32 y = 0; y < SH_TEX_SIZE; ++y) {
        u32 pair = 0;
        for (u32 x = 0; x < SH_TEX_SIZE; ++x) {
            const s32 dx = 2 * (s32)x - edge, dy = 2 * (s32)y - edge;
            const s32 r2 = dx * dx + dy * dy;
            u32 c;
            if (r2 >= edge * edge || r2 < edge * edge / 16) {
                c = 0; /* transparent */
            } else if (r2 < edge * edge / 5) {
                c = 0x5294; /* clear hub */
            } else if (r2 > edge * edge * 7 / 8) {
                c = 0x7BDE; /* bright rim */
            } else {
                const u32 hue = sh_rainbow[(u32)((dx - dy + 2 * edge) * 8 / (4 * edge + 1)) & 7u];
                const u32 silver = ((u32)r2 >> 8) & 1u ? 0x6318u : 0x5AD6u; /* grooves */
                c = sh_tint15(silver, hue);
            }
            pair = (x & 1u) ? pair | (c << 16) : c;
            if (x & 1u) GP0 = pair;
        }
    }
}
