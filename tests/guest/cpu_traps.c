/* What the CPU traps when a program runs it: a reserved instruction raises the reserved-instruction
   exception (cause 10) and a jump into the scratchpad the bus error on fetch (cause 6), both through
   the kernel's exception path to the program's own handler (a hooked chain element), which resumes
   behind the reserved word or at the caller; the same reserved word in code made at run time traps
   the same way. Code in the I/O ports runs what the ports answer: a DMA channel's address and count
   registers hold "jr a3" and a no-op. */
#include "kernel_guest.h"

STUB(k_enq_int, 0xC0, 0x02); STUB(k_deq_int, 0xC0, 0x03); STUB(k_flush_cache, 0xA0, 0x44);
STUB(k_printf, 0xA0, 0x3F);

u32 k_enq_int(u32, u32*); u32 k_deq_int(u32, u32*); void k_flush_cache(void); int k_printf(const char*, ...);

enum { TCB_RA = 2 + 31, TCB_PC = 34, TCB_CAUSE = 38 };

static volatile u32 ri_seen, ibe_seen, last_epc, last_cause;
static u32 on_trap(void) {
    u32* tcb = *(u32**)*(u32*)0x80000108u;
    const u32 code = (tcb[TCB_CAUSE] >> 2) & 31u;
    if (code != 10 && code != 6) return 0;
    last_epc = tcb[TCB_PC];
    last_cause = tcb[TCB_CAUSE];
    if (code == 10) {
        ri_seen = ri_seen + 1;
        tcb[TCB_PC] += 4; /* behind the reserved word */
    } else {
        ibe_seen = ibe_seen + 1;
        tcb[TCB_PC] = tcb[TCB_RA]; /* back to whoever jumped there */
    }
    return 1;
}
static u32 after_trap(u32 v) { return v & 0; }
static u32 trap_elem[4] = {0, (u32)after_trap, (u32)on_trap, 0};

/* v0 = 5, the reserved word, v0 += 1: 6 once the handler resumes behind it. The label names the word. */
u32 reserved_in_text(void);
extern const u32 reserved_word_at[];
__asm__(".section .text.reserved_in_text,\"ax\"\n.set push\n.set noreorder\n.globl reserved_in_text\n"
        "reserved_in_text:\n li $v0, 5\n.globl reserved_word_at\nreserved_word_at:\n .word 0xFC000000\n"
        " addiu $v0, $v0, 1\n jr $ra\n nop\n.set pop\n.previous\n");

static u32 made[8] __attribute__((aligned(16)));

void guest_main(void) {
    begin();
    check(1, k_enq_int(0, trap_elem), 1);

    /* a reserved instruction in the program's own text */
    check(2, reserved_in_text(), 6);
    check(3, ri_seen, 1);
    check(4, last_epc, (u32)reserved_word_at);
    check(5, (last_cause >> 2) & 31u, 10);
    check(6, last_cause >> 31, 0);

    /* the same in code made at run time */
    made[0] = 0x24020077u; /* li v0, 0x77 */
    made[1] = 0xFFFFFFFFu; /* reserved too */
    made[2] = 0x03E00008u; /* jr ra */
    made[3] = 0x24420001u; /* addiu v0, v0, 1 */
    k_flush_cache();
    check(7, ((u32 (*)(void))(u32)made)(), 0x78);
    check(8, ri_seen, 2);
    check(9, last_epc, (u32)&made[1]);

    /* a jump into the scratchpad: the fetch is refused, words there or not */
    volatile u32* pad = (volatile u32*)0x1F800000u;
    pad[0] = 0x03E00008u; /* jr ra */
    pad[1] = 0x24020033u; /* li v0, 0x33 */
    u32 got = 0x11;
    {
        register u32 v0 __asm__("v0") = 0x11;
        __asm__ volatile(".set push\n.set noreorder\n lui $t0, 0x1F80\n jalr $t0\n nop\n.set pop"
                         : "+r"(v0) : : "t0", "ra", "memory");
        got = v0;
    }
    check(10, ibe_seen, 1);
    check(11, last_epc, 0x1F800000u);
    check(12, (last_cause >> 2) & 31u, 6);
    check(13, got, 0x11);

    /* code in the I/O ports: DMA channel 1's address register answers "jr a3", its count a no-op */
    REG32(0x1F801090u) = 0x00E00008u;
    REG32(0x1F801094u) = 0;
    u32 io_ran = 0;
    {
        register u32 v0 __asm__("v0") = 0;
        __asm__ volatile(".set push\n.set noreorder\n la $a3, 1f\n lui $t0, 0x1F80\n ori $t0, $t0, 0x1090\n"
                         " jr $t0\n nop\n li $v0, 0x99\n1:\n addiu $v0, $v0, 1\n.set pop"
                         : "+r"(v0) : : "t0", "a3", "memory");
        io_ran = v0;
    }
    check(14, io_ran, 1);
    check(15, ri_seen + ibe_seen, 3);

    check(16, k_deq_int(0, trap_elem), 1);
    k_printf("traps: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
