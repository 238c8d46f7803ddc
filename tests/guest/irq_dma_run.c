/* Guest program of the whole-machine record test: it runs with the VBlank, root counter 2 and DMA
   interrupts on (its own exception vector, no BIOS), clears an ordering table and sends a GPU list
   by DMA every frame, stores into its own code pages, and mixes loads, stores, multiplies, divides,
   unaligned accesses, calls through pointers and recursion between the interrupts. It stops after
   FRAMES VBlanks. The host compares the CPU record and RAM at every VBlank with a stored run. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define FRAMES 24u

#define IO(a) (*(volatile u32*)(a))
#define I_STAT IO(0x1F801070)
#define I_MASK IO(0x1F801074)
#define DPCR IO(0x1F8010F0)
#define DICR IO(0x1F8010F4)
#define GP0 IO(0x1F801810)
#define GP1 IO(0x1F801814)
#define T2_MODE IO(0x1F801124)
#define T2_TARGET IO(0x1F801128)

volatile u32 g_vblanks, g_timer_irqs, g_dma_irqs, g_other_irqs;
static u32 ot[64];
static u32 gpu_list[16];
static u32 data_a[256], data_b[256];

/* Words kept in a code page (between the functions): the program stores into them as it runs. */
__asm__(
    "    .section .text\n"
    "    .balign 16\n"
    "    .globl code_page_words\n"
    "code_page_words:\n"
    "    .word 0x00000000, 0x24020001, 0x03E00008, 0x00000000\n"
    "    .word 0x11111111, 0x22222222, 0x33333333, 0x44444444\n");
extern u32 code_page_words[8];

/* The exception entry: saves nothing (the runtime restores the registers after the handler), runs
   the C service on the interrupted stack, then returns through EPC with RFE in the delay slot. */
__asm__(
    "    .section .text\n"
    "    .set push\n"
    "    .set noreorder\n"
    "    .set noat\n"
    "    .globl irq_entry\n"
    "irq_entry:\n"
    "    addiu $sp, $sp, -32\n"
    "    jal irq_service\n"
    "    nop\n"
    "    addiu $sp, $sp, 32\n"
    "    mfc0 $k0, $14\n"
    "    nop\n"
    "    jr $k0\n"
    "    rfe\n"
    "    .set pop\n");

void irq_entry(void);

void irq_service(void) {
    const u32 pending = I_STAT & I_MASK;
    if (pending & 1u) g_vblanks += 1;
    if (pending & 0x40u) g_timer_irqs += 1;
    if (pending & 0x8u) {
        g_dma_irqs += 1;
        DICR = DICR;  /* writing the flags back acknowledges them */
    }
    if (pending & ~0x49u) g_other_irqs += 1;
    I_STAT = ~pending;
}

static void install_vector(void) {
    const u32 h = (u32)irq_entry;
    volatile u32* v = (volatile u32*)0x80000080u;
    v[0] = 0x3C1A0000u | ((h + 0x8000u) >> 16);  /* lui k0, hi */
    v[1] = 0x275A0000u | (h & 0xFFFFu);          /* addiu k0, k0, lo */
    v[2] = 0x03400008u;                           /* jr k0 */
    v[3] = 0;
}

static void set_sr(u32 v) { __asm__ volatile("mtc0 %0, $12\n nop" : : "r"(v)); }

static void dma_wait(u32 chcr) {
    while (IO(chcr) & 0x01000000u) {
    }
}

static void frame_dma(u32 frame) {
    /* Ordering-table clear into RAM (channel 6), then a fill and a shaded triangle through the
       linked list (channel 2). */
    IO(0x1F8010E0) = (u32)&ot[63];
    IO(0x1F8010E4) = 64;
    IO(0x1F8010E8) = 0x11000002u;
    dma_wait(0x1F8010E8);
    gpu_list[0] = 0x05000000u | ((u32)&gpu_list[6] & 0xFFFFFFu);
    gpu_list[1] = 0x02000000u | (frame * 0x030507u & 0xFFFFFFu);
    gpu_list[2] = ((frame & 7u) << 16) | (frame & 15u) * 8u;
    gpu_list[3] = (32u << 16) | 64u;
    gpu_list[4] = 0xE1000400u;
    gpu_list[5] = 0;
    gpu_list[6] = 0x06FFFFFFu;
    gpu_list[7] = 0x30FF0000u;
    gpu_list[8] = (10u << 16) | (10u + frame);
    gpu_list[9] = 0x0000FF00u;
    gpu_list[10] = (100u << 16) | 40u;
    gpu_list[11] = 0x000000FFu;
    gpu_list[12] = ((60u + frame) << 16) | 120u;
    IO(0x1F8010A0) = (u32)gpu_list;
    IO(0x1F8010A4) = 0;
    IO(0x1F8010A8) = 0x01000401u;
    dma_wait(0x1F8010A8);
}

static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static u32 mix_bytes(const u8* p, u32 n) {
    u32 h = 2166136261u;
    for (u32 i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

static u32 mix_halves(const u16* p, u32 n) {
    u32 h = 0;
    for (u32 i = 0; i < n; ++i) h = (h << 5) - h + (short)p[i];
    return h;
}

static u32 unaligned_sum(const u8* p, u32 n) {
    u32 s = 0;
    for (u32 i = 0; i + 4 <= n; i += 3) {
        u32 w;
        __asm__ volatile("lwl %0, 3(%1)\n lwr %0, 0(%1)" : "=&r"(w) : "r"(p + i));
        s += w;
    }
    return s;
}

static void unaligned_store(u8* p, u32 v) { __asm__ volatile("swl %0, 3(%1)\n swr %0, 0(%1)" : : "r"(v), "r"(p) : "memory"); }

static u32 divide_mix(u32 a, u32 b) {
    int sa = (int)a, sb = (int)(b | 1u);
    return (u32)(sa / sb) + a % (b | 3u) + (u32)((long long)sa * sb >> 7);
}

typedef u32 (*Work)(u32);
static u32 work_fill(u32 seed) {
    for (u32 i = 0; i < 256; ++i) data_a[i] = seed * (i + 1u) ^ (seed >> (i & 15u));
    return data_a[seed & 255u];
}
static u32 work_copy(u32 seed) {
    for (u32 i = 0; i < 256; ++i) data_b[i] = data_a[(i + seed) & 255u];
    return mix_bytes((const u8*)data_b, sizeof data_b);
}
static u32 work_mixed(u32 seed) {
    unaligned_store((u8*)data_b + 1u + (seed & 7u), seed);
    return mix_halves((const u16*)data_b, 512) + unaligned_sum((const u8*)data_a, 256) + divide_mix(seed, seed >> 3);
}
static u32 work_fib(u32 seed) { return fib(10u + (seed & 3u)); }
static const Work works[4] = {work_fill, work_copy, work_mixed, work_fib};

static void store_to_code_pages(u32 frame) {
    volatile u32* w = code_page_words;
    w[4 + (frame & 3u)] = w[4 + (frame & 3u)] * 3u + frame;
    /* An instruction word of this program's own code, stored back unchanged. */
    volatile u32* insn = (volatile u32*)(u32)fib;
    insn[1] = insn[1];
    ((volatile u8*)w)[frame & 15u] ^= 0u;
}

__attribute__((section(".text.start"))) void _start(void) {
    install_vector();
    I_STAT = 0;
    I_MASK = 0x49u;               /* VBlank, DMA, root counter 2 */
    T2_TARGET = 0x1800u;
    T2_MODE = 0x0258u;            /* reset at target, IRQ at target, repeat, clock / 8 */
    DPCR = 0x08000800u;           /* channels 2 and 6 on */
    DICR = 0x00C00000u;           /* master enable, channel 6 interrupts */
    GP1 = 0x03000000u;            /* display on */
    GP0 = 0xE3000000u;            /* drawing area 0,0 - 319,239 */
    GP0 = 0xE4000000u | (239u << 10) | 319u;
    set_sr(0x401u);               /* IEc and IM2: interrupts on, vectors in RAM */

    u32 sum = 0, frame = 0;
    while (g_vblanks < FRAMES) {
        frame_dma(frame);
        store_to_code_pages(frame);
        for (u32 k = 0; k < 6u; ++k) sum += works[(k + frame) & 3u](sum + k);
        const u32 seen = g_vblanks;
        while (g_vblanks == seen) sum += 1;  /* the rest of the frame waits for the next VBlank */
        frame += 1;
    }
    set_sr(0x400u);
    *(volatile u32*)0x80100000u = sum;
    *(volatile u32*)0x80100004u = frame;
}
