/* Guest program whose waits poll one device register each, the way console kernels and games wait:
   a bounded spin that counts up around the read, interrupts disabled. Each wait ends at a device
   event; the program notes the spins it took, what it read and timer 2's count at that point.

   Parameters at 0x80100000: the register to poll (see the switch in _start), a repeat count and the
   shape of each wait: 0 a spin counted up to a bound (kernels), 1 counted down from it, 2 no bound.
   Results at 0x80100040: per wait, its spin count, the value that ended it and timer 2's count. */

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define REG8(a) (*(volatile u8*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define REG32(a) (*(volatile u32*)(a))

#define JOY_DATA REG8(0x1F801040)
#define JOY_STAT REG32(0x1F801044)   /* read as a word, as kernels do */
#define JOY_MODE REG16(0x1F801048)
#define JOY_CTRL REG16(0x1F80104A)
#define JOY_BAUD REG16(0x1F80104E)
#define I_STAT REG32(0x1F801070)
#define I_MASK REG32(0x1F801074)
#define DPCR REG32(0x1F8010F0)
#define DICR REG32(0x1F8010F4)
#define MADR(ch) REG32(0x1F801080u + 16u * (ch))
#define BCR(ch) REG32(0x1F801084u + 16u * (ch))
#define CHCR(ch) REG32(0x1F801088u + 16u * (ch))
#define GP0 REG32(0x1F801810)
#define GPUSTAT REG32(0x1F801814)
#define GP1 REG32(0x1F801814)
#define CD_STATUS REG8(0x1F801800)
#define CD_REG1 REG8(0x1F801801)
#define CD_REG3 REG8(0x1F801803)
#define T2_COUNT REG32(0x1F801120)
#define T2_MODE REG32(0x1F801124)
#define T2_TARGET REG32(0x1F801128)

#define SPIN_LIMIT 0x40000u
#define ACK_SPIN_LIMIT 3000u

static volatile u32* const params = (volatile u32*)0x80100000;
static volatile u32* const results = (volatile u32*)0x80100040;
static u32 s_slot, s_shape;

/* Reads `reg` into v until `done` holds, in the shape asked for; spin counts the passes. */
#define POLL(v, reg, done)                                                   \
    do {                                                                     \
        spin = 0;                                                            \
        if (s_shape == 0) {                                                  \
            while (v = (reg), !(done))                                       \
                if (++spin > SPIN_LIMIT) break;                              \
        } else if (s_shape == 1) {                                           \
            for (spin = SPIN_LIMIT; v = (reg), spin && !(done); --spin) {   \
            }                                                                \
            spin = SPIN_LIMIT - spin;                                        \
        } else {                                                             \
            while (v = (reg), !(done)) {                                     \
            }                                                                \
        }                                                                    \
    } while (0)

u32 g_ot[256];
u32 g_words[512];

static void note(u32 spins, u32 value) {
    results[s_slot++] = spins;
    results[s_slot++] = value;
    results[s_slot++] = T2_COUNT;
}

/* The pad byte exchange: the byte back, then the device's acknowledge interrupt. */
static void joy_exchange(u8 out) {
    u32 spin = 0, v;
    JOY_DATA = out;
    POLL(v, JOY_STAT, v & 0x0002u);
    note(spin, v);
    note(0, JOY_DATA);
    POLL(v, JOY_STAT, v & 0x0200u);
    note(spin, v);
    JOY_CTRL = JOY_CTRL | 0x0010u;
    I_STAT = ~0x80u;
}

static void joy(void) {
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = 0x1003;
    joy_exchange(0x01);
    joy_exchange(0x42);
    joy_exchange(0x00);
    JOY_CTRL = 0;
}

/* A transfer that takes time (SPU RAM by DMA channel 4), waited for on CHCR or on DICR's flag. */
static void spu_dma_start(void) {
    u32 i;
    for (i = 0; i < 512; ++i) g_words[i] = 0x00010001u * i;
    REG16(0x1F801DAA) = 0;
    REG16(0x1F801DAC) = 0x0004;
    REG16(0x1F801DA6) = 0x1000 / 8;
    REG16(0x1F801DAA) = 0x8020;
    DPCR |= 0x00080000u;
    MADR(4) = (u32)g_words;
    BCR(4) = (16u << 16) | 16u;
    CHCR(4) = 0x01000201u;
}

static void dma_chcr(void) {
    u32 spin = 0, v;
    spu_dma_start();
    POLL(v, CHCR(4), !(v & 0x01000000u));
    note(spin, v);
    /* The ordering table clear: the kernel waits on it the same way. */
    MADR(6) = (u32)&g_ot[255];
    BCR(6) = 256;
    DPCR |= 0x08000000u;
    CHCR(6) = 0x11000002u;
    POLL(v, CHCR(6), !(v & 0x01000000u));
    note(spin, v);
    note(0, g_ot[0]);
}

static void dma_dicr(void) {
    u32 spin = 0, v;
    DICR = 0x00800000u | (1u << 20); /* master enable, channel 4 */
    spu_dma_start();
    POLL(v, DICR, v & (1u << 28));
    note(spin, v);
    note(0, I_STAT);
    DICR = (v & 0x00FFFFFFu) | (1u << 28);
    I_STAT = ~0x08u;
}

/* GPUSTAT's even/odd bit flips as the display moves on; then a fill and its ready bit. */
static void gpustat(void) {
    u32 spin = 0, v, first;
    GP1 = 0x08000001u; /* 320x240, NTSC */
    first = GPUSTAT & 0x80000000u;
    POLL(v, GPUSTAT, (v & 0x80000000u) != first);
    note(spin, v);
    GP0 = 0x02102030u;
    GP0 = 0x00000000u;
    GP0 = 0x00400040u;
    POLL(v, GPUSTAT, v & 0x04000000u);
    note(spin, v);
}

/* The drive's status after a command, then its interrupt flag until the answer comes. */
static void drive_answer(void) {
    u32 spin = 0, v;
    CD_STATUS = 1;
    POLL(v, CD_REG3, v & 7u); /* the interrupt flag, as the kernel's drive waits read it */
    note(spin, v);
    CD_REG3 = 0x1F;
    I_STAT = ~0x04u;
}

static void drive_status(void) {
    u32 spin = 0, v;
    CD_STATUS = 0;
    CD_REG1 = 0x01; /* Getstat */
    POLL(v, CD_STATUS, v & 0x20u);
    note(spin, v);
    CD_STATUS = 1;
    POLL(v, CD_REG3, v & 7u);
    note(spin, v);
    note(0, I_STAT);
    note(0, CD_REG1);
    CD_REG3 = 0x1F;
    I_STAT = ~0x04u;
    /* Init answers at once, then again when the drive has spun up: the long wait. */
    CD_STATUS = 0;
    CD_REG1 = 0x0A;
    drive_answer();
    drive_answer();
}

/* Timer 2 wraps at a short target; the wait reads I_STAT (its read ticks the pad port) and the
   VBlank bit after it. */
static void i_stat(void) {
    u32 spin = 0, v, n;
    T2_TARGET = 0x3000;
    T2_MODE = 0x0058;
    for (n = 0; n < 3; ++n) {
        POLL(v, I_STAT, v & 0x40u);
        note(spin, v);
        I_STAT = ~0x40u;
    }
    I_STAT = ~0x01u;
    POLL(v, I_STAT, v & 0x01u);
    note(spin, v);
}

__attribute__((section(".text.start"))) void _start(void) {
    u32 r;
    s_slot = 0;
    s_shape = params[2];
    T2_MODE = 0x0000; /* free-running on the system clock */
    for (r = 0; r < params[1]; ++r) {
        switch (params[0]) {
            case 0: joy(); break;
            case 1: dma_chcr(); break;
            case 2: dma_dicr(); break;
            case 3: gpustat(); break;
            case 4: drive_status(); break;
            default: i_stat(); break;
        }
    }
    results[63] = s_slot;
}

/* With the port's acknowledge interrupt off the device's acknowledge shows in the status for two
   reads and raises nothing: a wait for it, then one for it to go, count those reads. */
static void joy_ack_view(void) {
    u32 spin = 0, v;
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = 0x0003;
    JOY_DATA = 0x01;
    POLL(v, JOY_STAT, v & 0x0002u);
    note(spin, v);
    note(0, JOY_DATA);
    POLL(v, JOY_STAT, v & 0x0080u);
    note(spin, v);
    POLL(v, JOY_STAT, !(v & 0x0080u));
    note(spin, v);
    /* The other port has no pad: its byte comes back unanswered and no acknowledge follows, so the
       wait for one ends at its bound, counted up or down as kernels write it. */
    JOY_CTRL = 0;
    JOY_CTRL = 0x2003;
    JOY_DATA = 0x01;
    POLL(v, JOY_STAT, v & 0x0002u);
    note(spin, v);
    if (s_shape == 1) {
        for (spin = ACK_SPIN_LIMIT; v = JOY_STAT, spin && !(v & 0x0080u); --spin) {
        }
        spin = ACK_SPIN_LIMIT - spin;
    } else {
        spin = 0;
        while (v = JOY_STAT, !(v & 0x0080u))
            if (++spin > ACK_SPIN_LIMIT) break;
    }
    note(spin, v);
    JOY_CTRL = 0;
}

/* Its own entry, laid out after everything else so that the waits above keep their addresses. */
void joy_ack_entry(void) {
    u32 r;
    s_slot = 0;
    s_shape = params[2];
    T2_MODE = 0x0000;
    for (r = 0; r < params[1]; ++r) joy_ack_view();
    results[63] = s_slot;
}

/* GPUSTAT's bits through a pointer the program reads from RAM, as a game's table of registers
   hands it over: nothing in the code says that it points at a device. Its own entry, after
   everything else. */
static void gpustat_by_pointer(void) {
    u32 spin = 0, v, first;
    volatile u32* const stat = (volatile u32*)params[3];
    GP1 = 0x08000001u;
    first = *stat & 0x80000000u;
    POLL(v, *stat, (v & 0x80000000u) != first);
    note(spin, v);
    GP0 = 0x02102030u;
    GP0 = 0x00000000u;
    GP0 = 0x00400040u;
    POLL(v, *stat, v & 0x04000000u);
    note(spin, v);
}

void pointer_entry(void) {
    u32 r;
    s_slot = 0;
    s_shape = params[2];
    T2_MODE = 0x0000;
    for (r = 0; r < params[1]; ++r) gpustat_by_pointer();
    results[63] = s_slot;
}

/* A memory card's exchange as the kernel's card driver runs it: the card takes the port's byte
   time to answer each byte, then acknowledges. The card in port 1 is read from; the port is let go
   after the command's first bytes. Its own entry, after everything else. */
static void card_exchange(void) {
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = 0x1003;
    joy_exchange(0x81);
    joy_exchange(0x52); /* read */
    joy_exchange(0x00);
    JOY_CTRL = 0;
}

void card_entry(void) {
    u32 r;
    s_slot = 0;
    s_shape = params[2];
    T2_MODE = 0x0000;
    for (r = 0; r < params[1]; ++r) card_exchange();
    results[63] = s_slot;
}
