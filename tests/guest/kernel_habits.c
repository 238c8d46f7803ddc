/* A program for the console written the way homebrew programs are, booted from a disc by our BIOS.
   It prints through A0:3F and B0:3D (and a burst longer than the kernel's TTY ring in one go), waits
   for VBlanks on the pad word of B0:15 without ever leaving a critical section itself, then installs
   its own interrupt handler through B0:19 as an SDK does: ChangeClearPad(0) and ChangeClearRCnt(3, 0)
   and (2, 0), VBlank, GPU DMA and counter 2 enabled, and VSync and DrawSync loops on what its handler
   sees in I_STAT. Then it puts the kernel's settings back and looks at what still reaches it, also
   with a handler of its own queued with SysEnqIntRP. Every result is a line on the TTY. */
typedef unsigned int u32;

#define IO(a) (*(volatile u32*)(a))
#define I_STAT IO(0x1F801070u)
#define I_MASK IO(0x1F801074u)
#define DPCR IO(0x1F8010F0u)
#define DICR IO(0x1F8010F4u)
#define GPU_MADR IO(0x1F8010A0u)
#define GPU_BCR IO(0x1F8010A4u)
#define GPU_CHCR IO(0x1F8010A8u)
#define GP1 IO(0x1F801814u)
#define T2_COUNT IO(0x1F801120u)
#define T2_MODE IO(0x1F801124u)
#define T2_TARGET IO(0x1F801128u)
#define DONE IO(0x801C0000u)

#define IRQ_VBLANK 0x01u
#define IRQ_DMA 0x08u
#define IRQ_TIMER2 0x40u
#define DICR_MASTER (1u << 23)
#define DICR_GPU_ENABLE (1u << 18)
#define DICR_GPU_FLAG (1u << 26)

#define STUB(name, vec, fn) \
    __asm__(".section .text." #name ",\"ax\"\n.set push\n.set noreorder\n.globl " #name "\n" #name ":\n li $t2, " #vec \
            "\n jr $t2\n li $t1, " #fn "\n.set pop\n.previous\n")
STUB(k_printf, 0xA0, 0x3F); STUB(k_putchar, 0xB0, 0x3D); STUB(k_pad_init, 0xB0, 0x15);
STUB(k_hook_entry_int, 0xB0, 0x19); STUB(k_reset_entry_int, 0xB0, 0x18); STUB(k_return_from_exception, 0xB0, 0x17);
STUB(k_change_clear_pad, 0xB0, 0x5B); STUB(k_change_clear_rcnt, 0xC0, 0x0A);
STUB(k_enq_int, 0xC0, 0x02); STUB(k_deq_int, 0xC0, 0x03);
int k_printf(const char*, ...);
void k_putchar(int);
u32 k_pad_init(u32, volatile u32*, u32, u32);
u32 k_hook_entry_int(u32*);
u32 k_reset_entry_int(void);
void k_return_from_exception(void);
u32 k_change_clear_pad(u32);
u32 k_change_clear_rcnt(u32, u32);
u32 k_enq_int(u32, u32*);
u32 k_deq_int(u32, u32*);

static void enter_critical(void) { __asm__ volatile("li $a0, 1\n syscall 0" ::: "a0", "v0", "memory"); }
static void exit_critical(void) { __asm__ volatile("li $a0, 2\n syscall 0" ::: "a0", "v0", "memory"); }

__asm__(".section .text.start,\"ax\"\n.globl _start\n_start:\n"
        " la $t0, habits_main\n jr $t0\n nop\n.previous\n");

static volatile u32 pad_word;

/* ---- the program's interrupt handler: entered through the hook's jump buffer ---- */
static u32 handler_stack[256];
static u32 hook_buf[12];
static volatile u32 seen, hook_calls, vsyncs, timer_ticks, draws;

static void irq_handler(void) {
    const u32 stat = I_STAT & I_MASK;
    seen |= stat;
    hook_calls = hook_calls + 1;
    if (stat & IRQ_VBLANK) vsyncs = vsyncs + 1;
    if (stat & IRQ_TIMER2) timer_ticks = timer_ticks + 1;
    if ((stat & IRQ_DMA) && (DICR & DICR_GPU_FLAG)) {
        DICR = DICR_MASTER | DICR_GPU_ENABLE | DICR_GPU_FLAG; /* the flag clears when written with 1 */
        draws = draws + 1;
    }
    I_STAT = ~stat;
    k_return_from_exception();
}

static void install_handler(void) {
    u32 gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    for (u32 i = 0; i < 12; ++i) hook_buf[i] = 0;
    hook_buf[0] = (u32)irq_handler;
    hook_buf[1] = (u32)&handler_stack[252];
    hook_buf[11] = gp;
    k_hook_entry_int(hook_buf);
}

/* SDK-style waits on what the handler counted. */
static void vsync(void) {
    const u32 v = vsyncs;
    while (vsyncs == v) {
    }
}

static u32 gpu_list[4] __attribute__((aligned(4)));
static void draw_and_sync(void) {
    gpu_list[0] = (3u << 24) | 0xFFFFFFu;     /* three words, then the end of the list */
    gpu_list[1] = 0x02000000u;                /* fill */
    gpu_list[2] = 0;
    gpu_list[3] = (16u << 16) | 16u;
    const u32 d = draws;
    GP1 = 0x04000002u;                        /* DMA to GP0 */
    DPCR = DPCR | 0x800u;                     /* GPU channel on */
    GPU_MADR = (u32)gpu_list & 0xFFFFFFu;
    GPU_BCR = 0;
    GPU_CHCR = 0x01000401u;                   /* linked list from RAM, start */
    while (draws == d) {
    }
}

/* A handler queued with SysEnqIntRP that serves counter 2: the kernel acknowledges what it claims. */
static volatile u32 chain_ticks;
static u32 timer_first(void) { return I_STAT & I_MASK & IRQ_TIMER2; }
static u32 timer_second(u32 v) {
    chain_ticks = chain_ticks + (v != 0);
    return 0;
}
static u32 timer_elem[4] = {0, (u32)timer_second, (u32)timer_first, 0};

static void burst(void) {
    /* 48 lines of 64 bytes: three times the kernel's ring, printed in one go. */
    for (u32 i = 0; i < 48; ++i)
        k_printf("habits: burst %02u ................................................\n", i);
}

void habits_main(void) {
    k_printf("habits: printf %d %s\n", 42, "ok");
    for (const char* s = "habits: putchar\n"; *s; ++s) k_putchar(*s);
    burst();

    /* The pad word as the VSync of simple programs uses it: cleared, then waited for. */
    u32 pads[8];
    k_pad_init(0x20000001u, &pad_word, 0, 0);
    for (u32 i = 0; i < 8; ++i) {
        pad_word = 0;
        while (pad_word == 0) {
        }
        pads[i] = pad_word;
    }
    k_printf("habits: pad %08X %08X %08X %08X %08X %08X %08X %08X\n", pads[0], pads[1], pads[2], pads[3], pads[4],
             pads[5], pads[6], pads[7]);

    /* An SDK's own handler: the kernel must leave VBlank, counter 2 and GPU DMA pending for it. */
    enter_critical();
    install_handler();
    const u32 p0 = k_change_clear_pad(0), p1 = k_change_clear_pad(0);
    const u32 r0 = k_change_clear_rcnt(3, 0), r1 = k_change_clear_rcnt(3, 0);
    const u32 t0 = k_change_clear_rcnt(2, 0), t1 = k_change_clear_rcnt(2, 0);
    k_printf("habits: clear pad %u %u rcnt3 %u %u rcnt2 %u %u\n", p0, p1, r0, r1, t0, t1);
    T2_MODE = 0x0258u;                        /* system clock / 8, reset and interrupt at the target, repeat */
    T2_TARGET = 0x4000u;
    T2_COUNT = 0;
    DICR = DICR_MASTER | DICR_GPU_ENABLE;
    I_MASK = IRQ_VBLANK | IRQ_DMA | IRQ_TIMER2;
    exit_critical();
    for (u32 i = 0; i < 3; ++i) vsync();
    draw_and_sync();
    const u32 ticks = timer_ticks;
    while (timer_ticks == ticks) {
    }
    k_printf("habits: kept %08X vsync %u draw %u\n", seen & (IRQ_VBLANK | IRQ_DMA | IRQ_TIMER2), vsyncs >= 3u, draws);

    /* The kernel's settings back: it acknowledges VBlank and the counters itself again, and the
       handler, still called at each interrupt, no longer sees them; GPU DMA still reaches it. */
    enter_critical();
    const u32 q = k_change_clear_pad(1), r = k_change_clear_rcnt(3, 1), t = k_change_clear_rcnt(2, 1);
    const u32 q1 = k_change_clear_pad(1);
    seen = 0;
    hook_calls = 0;
    exit_critical();
    while (hook_calls < 12u) {
    }
    draw_and_sync();
    k_printf("habits: defaults %u %u %u %u seen %08X draw %u\n", q, r, t, q1, seen & (IRQ_VBLANK | IRQ_DMA | IRQ_TIMER2),
             draws);

    /* Counter 2 left pending by the kernel's own handler again, but served by a queued one. */
    enter_critical();
    k_change_clear_rcnt(2, 0);
    k_enq_int(1, timer_elem);
    seen = 0;
    chain_ticks = 0;
    exit_critical();
    while (chain_ticks < 4u) {
    }
    enter_critical();
    k_deq_int(1, timer_elem);
    k_change_clear_rcnt(2, 1);
    exit_critical();
    k_printf("habits: queued seen %08X\n", seen & IRQ_TIMER2);

    enter_critical();
    I_MASK = IRQ_VBLANK;
    T2_MODE = 0;
    k_reset_entry_int();
    exit_critical();
    k_printf("habits: done\n");
    DONE = 1;
    for (;;) {
    }
}
