/* Textured quads of widths 0 to 255 as a console test program draws them: gouraud-textured (3C, and
   3E semi-transparent) and flat textured (2C), each as a box and as a quad whose right edge slants
   (drawn in stair steps, by the second triangle only; at width 0 the first triangle has no area and
   the second is all there is), and quads of four corners anywhere, in any order.

   They reach the GPU five ways: word stores to GP0; a DMA linked list (the packet split over two
   nodes with an empty one between, as an ordering table leaves it); a DMA transfer in blocks; a
   primitive in RAM filled field by field with byte and halfword stores, the way a homebrew
   library's macros fill one, copied through a buffer at an odd address and linked into an ordering
   table; and a packet whose vertices the GTE projected (three at once, then the fourth) and stored
   from its screen registers, as a 3D program's are. The colour words of vertices 1-3 carry garbage
   in their top byte and the texture words unused high bits, which the console ignores.

   After each quad the program reads its box back through GP0 C0 and GPUREAD and compares every
   pixel with the console's fill rule, worked out here on the integer vertices: a triangle fills
   lines top .. bottom - 1 and, on each, the pixels from its left edge (inclusive) to its right edge
   (exclusive). Vertex 3 is green and the others red: the first triangle is red, and what only the
   second fills shows green. Quads of neutral colours over a texture whose texels spell out their
   own coordinates show that every pixel took a texel within its triangle's coordinates. */
#include "kernel_guest.h"

STUB(k_printf, 0xA0, 0x3F);
int k_printf(const char*, ...);

#define GP0 REG32(0x1F801810u)
#define GPUREAD REG32(0x1F801810u)
#define GP1 REG32(0x1F801814u)
#define GPUSTAT REG32(0x1F801814u)
#define D2_MADR REG32(0x1F8010A0u)
#define D2_BCR REG32(0x1F8010A4u)
#define D2_CHCR REG32(0x1F8010A8u)
#define DPCR REG32(0x1F8010F0u)

enum { ROAD_PORT, ROAD_LIST, ROAD_BLOCKS, ROAD_PRIM, ROAD_GTE, ROADS };
enum { SHAPE_BOX, SHAPE_SLANT, SHAPE_ANY, SHAPES };
/* The command, and UV_KIND for a quad of neutral colours over the texture that spells out each
   texel's coordinates, drawn by GP0 stores only (the road is the same for every command). */
#define UV_KIND 0x100u
enum { KINDS = 5 };
static const u32 kKinds[KINDS] = {0x3C, 0x3E, 0x2C, UV_KIND | 0x3C, UV_KIND | 0x2C};
static const char* const kShapeNames[SHAPES] = {"box", "slanted", "any"};
static const char* const kRoadNames[ROADS] = {"GP0 stores", "linked list", "blocks", "primitive", "GTE"};

#define QX 16     /* the quads' top-left corner */
#define QY 300
#define QH 4      /* their height */
#define SLANT 6   /* how far vertex 3 lies right of vertex 1 in the slanted shape */
#define ANY_QUADS 48 /* quads of corners anywhere, per road and command */
#define TEX_X 768 /* a white 15-bit texture, every texel's bit 15 set */
#define TEX_W 256
#define TEX_H 16
#define RED 0x0000FFu
#define GREEN 0x00FF00u
#define GARBAGE 0x5A000000u
#define TPAGE_15BIT 0x010Cu /* page at 768,0, 15-bit texels */
#define UV_TEX_X 512
#define TPAGE_UV 0x0108u    /* page at 512,0: texel (u, v) holds u in red and blue, v in green */
#define NEUTRAL 0x808080u   /* modulation that leaves the texel as it is */
#define TPAGE_SEMI_ADD 0x0020u

typedef short s16;
typedef struct {
    int x, y;
} Pt;

static u32 s_pixels[(TEX_W + SLANT + 4) * (QH + 2)];
static u32 s_list[32];
static u32 s_packet[12];
static u32 s_reported;
static u32 s_quads[ROADS], s_bad_quads[ROADS], s_pixels_first[ROADS], s_pixels_second[ROADS];

static void wait_ready(void) {
    while (!(GPUSTAT & (1u << 26))) {
    }
}

static void wait_dma(void) {
    while (D2_CHCR & (1u << 24)) {
    }
}

static u32 vtx(int x, int y) { return ((u32)y << 16) | ((u32)x & 0xFFFFu); }

/* ceil(n / d) for d > 0 */
static int ceil_div(int n, int d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }

/* The pixels [*l, *r) triangle (a, b, c) fills on line y. */
static void row_span(Pt a, Pt b, Pt c, int y, int* l, int* r) {
    Pt t;
    if (b.y < a.y) t = a, a = b, b = t;
    if (c.y < b.y) t = b, b = c, c = t;
    if (b.y < a.y) t = a, a = b, b = t;
    *l = *r = 0;
    if (y < a.y || y >= c.y) return;
    /* edge x on line y as n / d: the long edge a-c, the short edge a-b above b, b-c from b down */
    const int dl = c.y - a.y;
    const int el = ceil_div(a.x * dl + (c.x - a.x) * (y - a.y), dl);
    int es;
    if (y < b.y) {
        const int ds = b.y - a.y;
        es = ceil_div(a.x * ds + (b.x - a.x) * (y - a.y), ds);
    } else {
        const int ds = c.y - b.y;
        es = ceil_div(b.x * ds + (c.x - b.x) * (y - b.y), ds);
    }
    *l = el < es ? el : es;
    *r = el < es ? es : el;
}

static void quad_vertices(int shape, int w, Pt* v) {
    if (shape == SHAPE_ANY) {
        /* four corners anywhere in the box, in any order: crossed, folded and flat quads too */
        u32 seed = (u32)w * 2654435761u + 12345u, i;
        for (i = 0; i < 4; ++i) {
            seed = seed * 1103515245u + 12345u;
            v[i].x = QX + (int)((seed >> 16) % (u32)(TEX_W + SLANT));
            seed = seed * 1103515245u + 12345u;
            v[i].y = QY + (int)((seed >> 16) % (QH + 1u));
        }
        return;
    }
    v[0].x = QX, v[0].y = QY;
    v[1].x = QX + w, v[1].y = QY;
    v[2].x = QX, v[2].y = QY + QH;
    v[3].x = QX + w + (shape == SHAPE_SLANT ? SLANT : 0), v[3].y = QY + QH;
}

/* The packet's words, in the order the command takes them. */
static u32 build_packet(u32 kind, int shape, int w, u32* p) {
    Pt v[4];
    quad_vertices(shape, w, v);
    const int uvk = (kind & UV_KIND) != 0;
    const u32 c0 = uvk ? NEUTRAL : RED, c3 = uvk ? NEUTRAL : GREEN;
    const u32 colour[4] = {c0, c0 | GARBAGE, c0 | GARBAGE, c3 | GARBAGE};
    const u32 page = uvk ? TPAGE_UV : TPAGE_15BIT | (kind == 0x3E ? TPAGE_SEMI_ADD : 0);
    kind &= 0xFFu;
    u32 uv[4];
    uv[0] = 0;
    uv[1] = (page << 16) | (u32)w;
    uv[2] = 0xABCD0000u | ((u32)QH << 8);
    uv[3] = 0x12340000u | ((u32)QH << 8) | (u32)(v[3].x - QX > 255 ? 255 : v[3].x - QX);
    u32 n = 0, i;
    for (i = 0; i < 4; ++i) {
        if (kind != 0x2C) p[n++] = i ? colour[i] : (kind << 24) | colour[0];
        else if (i == 0) p[n++] = (kind << 24) | c0;
        p[n++] = vtx(v[i].x, v[i].y);
        p[n++] = uv[i];
    }
    return n;
}

/* A primitive as the libraries lay it out: its tag word, then the packet's words as bytes and
   halfwords. Gouraud-textured and flat textured share the vertex groups; the flat one has no colour
   words past the first. */
typedef struct {
    u8 r, g, b, code;
} Colour;
typedef struct {
    s16 x, y;
    u8 u, v;
    u16 extra; /* CLUT, texture page or nothing */
} VertexUv;
typedef struct {
    u32 tag;
    Colour c0;
    VertexUv v0;
    Colour c1;
    VertexUv v1;
    Colour c2;
    VertexUv v2;
    Colour c3;
    VertexUv v3;
} PolyGT4;
typedef struct {
    u32 tag;
    Colour c0;
    VertexUv v0, v1, v2, v3;
} PolyFT4;

static union {
    PolyGT4 gt4;
    PolyFT4 ft4;
} s_prim;
static u32 s_ot[2];

/* A word at any byte address: the compiler reaches it with the unaligned loads and stores. */
typedef struct {
    u32 w;
} __attribute__((packed)) Unaligned;
static u8 s_staging[4 * 13 + 3];
static u32 s_moved[13];

/* The primitive moved through a buffer at an odd address, as a program's copy of one moves it,
   into the place it is linked from. */
static u32* move_prim(u32 words) {
    volatile Unaligned* at = (volatile Unaligned*)(s_staging + 1);
    const u32* from = (const u32*)&s_prim;
    u32 i;
    for (i = 0; i < words; ++i) at[i].w = from[i];
    for (i = 0; i < words; ++i) s_moved[i] = at[i].w;
    return s_moved;
}

static void set_colour(volatile Colour* c, u32 rgb, u32 top) {
    c->r = (u8)rgb;
    c->g = (u8)(rgb >> 8);
    c->b = (u8)(rgb >> 16);
    c->code = (u8)top;
}

static void set_vertex(volatile VertexUv* d, Pt p, u32 uv) {
    d->x = (s16)p.x;
    d->y = (s16)p.y;
    d->u = (u8)uv;
    d->v = (u8)(uv >> 8);
    d->extra = (u16)(uv >> 16);
}

/* The primitive behind an empty ordering-table entry, the table's last entry ending the list. */
static void send_prim(u32 kind, int shape, int w) {
    Pt v[4];
    u32 uv[4];
    quad_vertices(shape, w, v);
    const u32 page = TPAGE_15BIT | (kind == 0x3E ? TPAGE_SEMI_ADD : 0);
    uv[0] = 0;
    uv[1] = (page << 16) | (u32)w;
    uv[2] = (u32)QH << 8;
    uv[3] = ((u32)QH << 8) | (u32)(v[3].x - QX > 255 ? 255 : v[3].x - QX);
    if (kind == 0x2C) {
        volatile PolyFT4* p = &s_prim.ft4;
        set_colour(&p->c0, RED, kind);
        set_vertex(&p->v0, v[0], uv[0]);
        set_vertex(&p->v1, v[1], uv[1]);
        set_vertex(&p->v2, v[2], uv[2]);
        set_vertex(&p->v3, v[3], uv[3]);
        p->tag = (9u << 24) | 0xFFFFFFu;
    } else {
        volatile PolyGT4* p = &s_prim.gt4;
        set_colour(&p->c0, RED, kind);
        set_vertex(&p->v0, v[0], uv[0]);
        set_colour(&p->c1, RED, 0x5A);
        set_vertex(&p->v1, v[1], uv[1]);
        set_colour(&p->c2, RED, 0x5A);
        set_vertex(&p->v2, v[2], uv[2]);
        set_colour(&p->c3, GREEN, 0x5A);
        set_vertex(&p->v3, v[3], uv[3]);
        p->tag = (12u << 24) | 0xFFFFFFu;
    }
    s_ot[1] = (u32)move_prim(kind == 0x2C ? 10u : 13u) & 0xFFFFFFu;
    s_ot[0] = (u32)&s_ot[1] & 0xFFFFFFu;
    wait_ready();
    GP1 = 0x04000002u;
    D2_MADR = (u32)&s_ot[0] & 0xFFFFFFu;
    D2_BCR = 0;
    D2_CHCR = 0x01000401u;
    wait_dma();
}

/* The GTE projects (x, y, 0) to the screen point (x, y) exactly: no rotation, no offset, the plane
   at the depth of the points. */
static void gte_set_up(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr | 0x40000000u));
    __asm__ volatile(
        "ctc2 %0, $0\n ctc2 $0, $1\n ctc2 %0, $2\n ctc2 $0, $3\n ctc2 %1, $4\n"
        "ctc2 $0, $5\n ctc2 $0, $6\n ctc2 %2, $7\n"
        "ctc2 %3, $24\n ctc2 %3, $25\n ctc2 %2, $26\n ctc2 $0, $27\n ctc2 $0, $28\n"
        :
        : "r"(0x1000u), "r"(0x1000u), "r"(512u), "r"(0u));
}

static u32 s_gte_node[13];

/* The packet's vertex words written by the GTE: RTPT for vertices 0-2, RTPS for vertex 3. */
static void send_gte(u32 kind, int shape, int w) {
    Pt v[4];
    u32* p = s_gte_node + 1;
    const u32 n = build_packet(kind, shape, w, p);
    const u32 stride = (kind & 0xFFu) == 0x2C ? 2u : 3u;
    u32 xy[4], i;
    quad_vertices(shape, w, v);
    for (i = 0; i < 4; ++i) {
        xy[i] = vtx(v[i].x, v[i].y);
        p[1 + stride * i] = 0;
    }
    __asm__ volatile(
        ".set push\n.set noreorder\n"
        "mtc2 %0, $0\n mtc2 $0, $1\n mtc2 %1, $2\n mtc2 $0, $3\n mtc2 %2, $4\n mtc2 $0, $5\n"
        "nop\n nop\n cop2 0x0280030\n nop\n nop\n"
        "swc2 $12, 0(%3)\n swc2 $13, 0(%4)\n swc2 $14, 0(%5)\n"
        ".set pop\n"
        :
        : "r"(xy[0]), "r"(xy[1]), "r"(xy[2]), "r"(&p[1]), "r"(&p[1 + stride]), "r"(&p[1 + 2 * stride])
        : "memory");
    __asm__ volatile(
        ".set push\n.set noreorder\n"
        "mtc2 %0, $0\n mtc2 $0, $1\n nop\n nop\n cop2 0x0180001\n nop\n nop\n swc2 $14, 0(%1)\n"
        ".set pop\n"
        :
        : "r"(xy[3]), "r"(&p[1 + 3 * stride])
        : "memory");
    s_gte_node[0] = (n << 24) | 0xFFFFFFu;
    wait_ready();
    GP1 = 0x04000002u;
    D2_MADR = (u32)s_gte_node & 0xFFFFFFu;
    D2_BCR = 0;
    D2_CHCR = 0x01000401u;
    wait_dma();
}

static void fill_black(u32* p) {
    p[0] = 0x02000000u;
    p[1] = vtx(0, QY - 8);
    p[2] = ((QH + 16u) << 16) | 320u;
}

static void send_port(const u32* p, u32 n) {
    u32 i;
    wait_ready();
    for (i = 0; i < n; ++i) GP0 = p[i];
}

/* The fill and the quad as an ordering table leaves them: the fill's node, an empty node, the
   packet's first five words in one node and the rest in the next. */
static void send_list(const u32* p, u32 n) {
    u32* at = s_list;
    u32* fill = at;
    u32* empty = fill + 4;
    u32* first = empty + 1;
    u32* second = first + 6;
    u32 i;
    fill_black(fill + 1);
    fill[0] = (3u << 24) | ((u32)empty & 0xFFFFFFu);
    empty[0] = ((u32)first & 0xFFFFFFu);
    first[0] = (5u << 24) | ((u32)second & 0xFFFFFFu);
    for (i = 0; i < 5; ++i) first[1 + i] = p[i];
    second[0] = ((n - 5) << 24) | 0xFFFFFFu;
    for (i = 5; i < n; ++i) second[1 + i - 5] = p[i];
    wait_ready();
    GP1 = 0x04000002u; /* DMA: CPU to GP0 */
    D2_MADR = (u32)s_list & 0xFFFFFFu;
    D2_BCR = 0;
    D2_CHCR = 0x01000401u;
    wait_dma();
}

/* The packet in blocks of three words (both packet lengths are multiples of three). */
static void send_blocks(const u32* p, u32 n) {
    wait_ready();
    GP1 = 0x04000002u;
    D2_MADR = (u32)p & 0xFFFFFFu;
    D2_BCR = ((n / 3u) << 16) | 3u;
    D2_CHCR = 0x01000201u;
    wait_dma();
}

/* Reads the rectangle at (x, y) of w x h pixels (w * h even) into s_pixels, two a word. */
static void read_back(int x, int y, int w, int h) {
    u32 i, words = (u32)(w * h) / 2u;
    wait_ready();
    GP0 = 0x01000000u;
    GP0 = 0xC0000000u;
    GP0 = vtx(x, y);
    GP0 = ((u32)h << 16) | (u32)w;
    while (!(GPUSTAT & (1u << 27))) {
    }
    for (i = 0; i < words; ++i) s_pixels[i] = GPUREAD;
}

static u32 pixel_at(int i) { return (s_pixels[i >> 1] >> ((i & 1) * 16)) & 0xFFFFu; }

static u32 quad_id(int road, int kind, int shape, int w) {
    return ((u32)road << 16) | ((u32)kind << 12) | ((u32)shape << 8) | (u32)w;
}

/* Draws one quad by one road and checks its box: filled exactly where either triangle fills, green
   in what the second triangle alone fills past its rows' first pixels. */
static __attribute__((noinline)) void one_quad(int road, int kind, int shape, int w) {
    const u32 k = kKinds[kind];
    const u32 n = build_packet(k, shape, w, s_packet);
    Pt v[4];
    quad_vertices(shape, w, v);
    if (road != ROAD_LIST) {
        u32 fill[3];
        fill_black(fill);
        send_port(fill, 3);
    }
    if (road == ROAD_PORT) send_port(s_packet, n);
    else if (road == ROAD_LIST) send_list(s_packet, n);
    else if (road == ROAD_BLOCKS) send_blocks(s_packet, n);
    else if (road == ROAD_PRIM) send_prim(k, shape, w);
    else send_gte(k, shape, w);
    const int uvk = (k & UV_KIND) != 0;

    const int bx = QX - 2, by = QY - 1, bh = QH + 2;
    int bw = (shape == SHAPE_ANY ? TEX_W : w) + SLANT + 4;
    if (bw & 1) ++bw;
    read_back(bx, by, bw, bh);
    int wrong = 0, second_only = 0, second_green = 0, first_only_green = 0, uv_out = 0, y, x;
    int umax[3];
    umax[0] = w;                                    /* the first triangle's u runs 0 .. w */
    umax[1] = v[3].x - QX > 255 ? 255 : v[3].x - QX; /* the second's 0 .. vertex 1's or 3's */
    if (umax[1] < w) umax[1] = w;
    umax[2] = umax[0] > umax[1] ? umax[0] : umax[1];
    int first_bad = -1;
    u32 first_got = 0;
    for (y = 0; y < bh; ++y) {
        int la, ra, lb, rb;
        row_span(v[0], v[1], v[2], by + y, &la, &ra);
        row_span(v[2], v[1], v[3], by + y, &lb, &rb);
        for (x = 0; x < bw; ++x) {
            const int px = bx + x;
            const int in_a = px >= la && px < ra, in_b = px >= lb && px < rb;
            const u32 got = pixel_at(y * bw + x);
            const int drawn = (got & 0x8000u) != 0;
            s_pixels_first[road] += (u32)(drawn && in_a);
            s_pixels_second[road] += (u32)(drawn && in_b && !in_a);
            if (drawn != (in_a || in_b)) {
                if (first_bad < 0) first_bad = y * 1024 + x, first_got = got;
                ++wrong;
            }
            if (uvk && drawn) {
                /* each texel sampled lies within its triangle's texture coordinates */
                const int u = (int)((got & 31u) | ((got >> 10) & 7u) << 5), tv = (int)((got >> 5) & 31u);
                const int lim = umax[in_a && in_b ? 2 : in_b ? 1 : 0];
                if (u > lim || tv > QH) ++uv_out;
                continue;
            }
            const u32 green = (got >> 5) & 31u;
            /* a row's first pixel takes its left edge's colours, red on the shared edge */
            if (in_b && !in_a && px > lb) {
                ++second_only;
                if (green) ++second_green;
            } else if (in_a && !in_b && green) {
                ++first_only_green;
            }
        }
    }
    const u32 id = quad_id(road, kind, shape, w);
    ++s_quads[road];
    if (wrong || first_only_green || uv_out) ++s_bad_quads[road];
    check(id, (u32)wrong, 0);
    if (uvk) check(id | 0x03000000u, (u32)uv_out, 0);
    else if (k != 0x2C) {
        check(id | 0x01000000u, (u32)first_only_green, 0);
        if (shape != SHAPE_ANY) check(id | 0x02000000u, (u32)(second_only > 0 && second_green == 0), 0);
    }
    if (wrong && s_reported < 8) {
        ++s_reported;
        k_printf("quads: command %02X %s width %d by %s: %d pixels wrong, first at (%d, %d) = %04X\n", k,
                 kShapeNames[shape], w, kRoadNames[road],
                 wrong, bx + first_bad % 1024, by + first_bad / 1024, first_got);
    }
}

static u32 uv_texel(u32 i) {
    const u32 u = i % TEX_W, v = i / TEX_W;
    return 0x8000u | (u & 31u) | v << 5 | (u >> 5) << 10;
}

static void set_up(void) {
    u32 i;
    GP1 = 0x00000000u;
    GP1 = 0x08000001u;
    GP1 = 0x03000000u;
    DPCR |= 0x00000800u; /* channel 2 on */
    GP0 = 0xE1000000u | TPAGE_15BIT;
    GP0 = 0xE2000000u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (511u << 10) | 1023u;
    GP0 = 0xE5000000u;
    GP0 = 0xE6000000u;
    wait_ready();
    GP0 = 0xA0000000u;
    GP0 = vtx(TEX_X, 0);
    GP0 = ((u32)TEX_H << 16) | TEX_W;
    for (i = 0; i < TEX_W * TEX_H / 2; ++i) GP0 = 0xFFFFFFFFu;
    GP0 = 0xA0000000u;
    GP0 = vtx(UV_TEX_X, 0);
    GP0 = ((u32)TEX_H << 16) | TEX_W;
    for (i = 0; i < TEX_W * TEX_H; i += 2) GP0 = uv_texel(i) | uv_texel(i + 1) << 16;
    GP0 = 0x01000000u;
    gte_set_up();
}

void guest_main(void) {
    int road, kind, shape, w;
    begin();
    set_up();
    for (road = 0; road < ROADS; ++road)
        for (kind = 0; kind < KINDS; ++kind)
            for (shape = 0; shape < SHAPES; ++shape) {
                /* the texel check and the semi-transparent command need no other road than the
                   ports and the library's; quads of any shape none but the ports, the library's
                   and the GTE's */
                if ((kKinds[kind] & UV_KIND) && road != ROAD_PORT) continue;
                if (kKinds[kind] == 0x3E && road == ROAD_GTE) continue;
                if (shape == SHAPE_ANY && (road == ROAD_LIST || road == ROAD_BLOCKS)) continue;
                for (w = 0; w < (shape == SHAPE_ANY ? ANY_QUADS : 256); ++w) one_quad(road, kind, shape, w);
            }
    for (road = 0; road < ROADS; ++road)
        k_printf("quads: by %s: %u quads, %u pixels drawn of first triangles, %u of second ones alone, %u wrong\n",
                 kRoadNames[road], s_quads[road], s_pixels_first[road], s_pixels_second[road], s_bad_quads[road]);
    k_printf("quads: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
