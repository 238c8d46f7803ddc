/* The program exec_parent.c enters with Exec: it names its arguments, takes the interrupts the way the
   libraries do (its own exit hooked with B0:19 through a SetJmp buffer, interrupts on by
   ExitCriticalSection, the pads started with a VBlank already waiting, the VBlank left pending for it
   by the pads' and the VBlank counter's handlers)
   and counts VBlanks in its own handler, which returns from each interrupt to the interrupted code with
   the registers that code had; the numbers it keeps in registers and on its stack across the
   interrupts come out whole. It goes on with the record its parent began and finishes it. */
#include "kernel_guest.h"

STUB(k_printf, 0xA0, 0x3F); STUB(k_hook_entry_int, 0xB0, 0x19); STUB(k_init_pad, 0xB0, 0x12);
STUB(k_start_pad, 0xB0, 0x13); STUB(k_change_clear_pad, 0xB0, 0x5B); STUB(k_return_from_exception, 0xB0, 0x17);
STUB(k_change_clear_rcnt, 0xC0, 0x0A); STUB(k_setjmp, 0xA0, 0x13);

int k_printf(const char*, ...); u32 k_hook_entry_int(u32*); u32 k_init_pad(u8*, u32, u8*, u32); u32 k_start_pad(void);
u32 k_change_clear_pad(u32); void k_return_from_exception(void); u32 k_change_clear_rcnt(u32, u32);
int k_setjmp(u32*);

#define I_STAT REG32(0x1F801070u)

static u32 exit_buf[12]; /* ra, sp, fp, s0..s7, gp */
static u32 irq_stack[256];
static volatile u32 vblanks, interrupts;
static u8 pad1[34], pad2[34];

/* Entered from the kernel's interrupt handler through the hooked exit, on its own stack. */
static void on_interrupt(void) {
    interrupts = interrupts + 1;
    if (I_STAT & 1u) {
        vblanks = vblanks + 1;
        I_STAT = ~1u;
    }
    k_return_from_exception();
}

/* Sums kept in registers and in a stack frame while interrupts come; the caller checks them. */
static __attribute__((noinline)) u32 busy(u32 until, volatile u32* frame_word) {
    u32 a = 1, b = 2, c = 3;
    while (vblanks < until) {
        a = a * 3u + 1u;
        b = b + a;
        c ^= b;
        *frame_word += 1u;
    }
    return a + b + c;
}

static __attribute__((noinline)) void take_interrupts(void) {
    /* the hooked exit as the libraries make it: SetJmp's registers, its own handler and stack */
    k_setjmp(exit_buf);
    exit_buf[0] = (u32)on_interrupt;
    exit_buf[1] = (u32)&irq_stack[252];
    k_hook_entry_int(exit_buf);
    /* interrupts on, as the library's start does (ExitCriticalSection), with every source masked: the
       VBlank waits in I_STAT until StartPAD unmasks it, so the first one comes at once */
    REG32(0x1F801074u) = 0;
    __asm__ volatile("mtc0 %0, $12\n nop\n nop" : : "r"(0x400u));
    __asm__ volatile("li $a0, 2\n syscall\n nop" : : : "a0", "v0", "memory");
    k_init_pad(pad1, sizeof pad1, pad2, sizeof pad2);
    while (!(I_STAT & 1u)) {
    }
    k_start_pad();
    k_change_clear_pad(0);
    k_change_clear_rcnt(3, 0);
}

void guest_main(u32 argc, const char* const* argv) {
    g_checks = OUT[OUT_CHECKS];
    g_fails = OUT[OUT_FAILS];
    k_printf("exec child: argc %u argv %s %s\n", argc, argv[0], argv[1]);
    check(10, argc, 2);
    check(11, argv[0][0] == 'f' && argv[1][0] == 's', 1);
    take_interrupts();
    volatile u32 frame_word = 0;
    const u32 sum = busy(8, &frame_word);
    /* the same arithmetic with no interrupt in between */
    u32 a = 1, b = 2, c = 3;
    for (u32 i = 0; i < frame_word; ++i) {
        a = a * 3u + 1u;
        b = b + a;
        c ^= b;
    }
    check(12, sum, a + b + c);
    check(13, vblanks >= 8u, 1);
    check(14, interrupts >= vblanks, 1);
    k_printf("exec child: %u vblanks, %u checks, %u failed\n", vblanks >= 8u ? 8u : vblanks, g_checks, g_fails);
    finish();
    for (;;) {
    }
}
