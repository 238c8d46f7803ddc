/* Shared by the guest programs that drive the kernel's services as the console's libraries do: the
   call stubs (t1 = the function number, then a jump to the vector), the program's entry, and its
   record for the host at 0x801C0000: magic, done, checks made, checks failed, then up to 16 failed
   checks (id, value got, value wanted) and words the program leaves for the host to look at. When
   done the program shows its verdict on the screen: green when every check held, otherwise red with
   the number of the first check that failed in the green and blue channels. */
#ifndef KERNEL_GUEST_H
#define KERNEL_GUEST_H

typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef unsigned char u8;

#define OUT ((volatile u32*)0x801C0000u)
enum { OUT_MAGIC = 0, OUT_DONE, OUT_CHECKS, OUT_FAILS, OUT_FAILED = 4, OUT_NOTES = 64 };
#define OUT_MAGIC_WORD 0x4B53564Bu
#define MAX_FAILS 16u

#define STUB(name, vec, fn) \
    __asm__(".section .text." #name ",\"ax\"\n.set push\n.set noreorder\n.globl " #name "\n" #name ":\n li $t2, " #vec \
            "\n jr $t2\n li $t1, " #fn "\n.set pop\n.previous\n")

#define REG32(a) (*(volatile u32*)(a))

/* The entry: straight to guest_main with the stack the kernel gave. */
__asm__(".section .text.start,\"ax\"\n.globl _start\n_start:\n la $t0, guest_main\n jr $t0\n nop\n.previous\n");

static u32 g_checks, g_fails;

/* One result against the console's documented one. */
static void check(u32 id, u32 got, u32 want) {
    ++g_checks;
    OUT[OUT_CHECKS] = g_checks;
    if (got == want) return;
    if (g_fails < MAX_FAILS) {
        OUT[OUT_FAILED + 3u * g_fails] = id;
        OUT[OUT_FAILED + 3u * g_fails + 1u] = got;
        OUT[OUT_FAILED + 3u * g_fails + 2u] = want;
    }
    ++g_fails;
    OUT[OUT_FAILS] = g_fails;
}

static __attribute__((unused)) void note(u32 i, u32 v) { OUT[OUT_NOTES + i] = v; }

static void begin(void) {
    for (u32 i = 0; i < OUT_NOTES + 64u; ++i) OUT[i] = 0;
    OUT[OUT_MAGIC] = OUT_MAGIC_WORD;
}

/* The verdict on a 320 x 240 screen at the top left of VRAM, by the GPU's ports. */
static void show_verdict(void) {
    volatile u32* gp0 = (volatile u32*)0x1F801810u;
    volatile u32* gp1 = (volatile u32*)0x1F801814u;
    *gp1 = 0x08000001u;                      /* 320 x 240, 15-bit */
    *gp1 = 0x05000000u;                      /* display from (0, 0) */
    *gp1 = 0x06C60260u;
    *gp1 = 0x07040010u;
    /* red with the first failed check's number in green (low 5 bits) and blue (next 5), or green */
    const u32 id = OUT[OUT_FAILED];
    *gp0 = g_fails ? 0x020000F8u | ((id & 31u) << 11) | (((id >> 5) & 31u) << 19) : 0x0200F800u;
    *gp0 = 0;
    *gp0 = (240u << 16) | 320u;
    *gp1 = 0x03000000u; /* display on */
}

static void finish(void) {
    OUT[OUT_CHECKS] = g_checks;
    OUT[OUT_FAILS] = g_fails;
    show_verdict();
    OUT[OUT_DONE] = 1;
}

#endif
