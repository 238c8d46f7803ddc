/* Quenvar BIOS kernel: what happens to an exception nobody claimed (A0:40: the kernel's own entry,
   which a program may replace in the table), the vectors installed again (A0:45, C0:07), the
   instruction cache flushed (A0:44), the system-error stops and the numbers that leave to address 0. */
#include "bios.h"

extern void k_vector_a(void), k_vector_b(void), k_vector_c(void), k_exception(void);

/* First in this file, which follows code that may end in a call that never returns: what follows
   that is taken as its continuation by a translator working without symbols, and a function reached
   only through the A0 table would be lost there. */

/* A0:44: every line of the instruction cache invalidated, as the console's kernel does it: the
   cache control in tag-test mode, the cache isolated, a zero stored at each line. Interrupts stay
   off meanwhile: a handler would run with its stores swallowed by the cache. */
void k_flush_cache(void) {
    volatile u32* cache_control = (volatile u32*)0xFFFE0130u;
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    const u32 control = *cache_control;
    __asm__ volatile("mtc0 %0, $12\n nop\n nop" : : "r"(sr & ~0x00010001u));
    *cache_control = 0x804u;
    __asm__ volatile("mtc0 %0, $12\n nop\n nop" : : "r"((sr & ~1u) | 0x10000u));
    for (u32 line = 0; line < 0x1000u; line += 16u) *(volatile u32*)line = 0;
    __asm__ volatile("mtc0 %0, $12\n nop\n nop" : : "r"(sr & ~0x00010001u));
    *cache_control = control;
    __asm__ volatile("mtc0 %0, $12\n nop\n nop" : : "r"(sr));
}

/* lui reg, hi; addiu reg, reg, lo; jr reg; nop: the shape the vectors have after reset. */
static void k_put_jump(u32 at, void (*target)(void), u32 reg) {
    const u32 t = (u32)target;
    volatile u32* w = (volatile u32*)at;
    w[0] = 0x3C000000u | (reg << 16) | ((t + 0x8000u) >> 16);
    w[1] = 0x24000000u | (reg << 21) | (reg << 16) | (t & 0xFFFFu);
    w[2] = 0x00000008u | (reg << 21);
    w[3] = 0;
}

/* A0:45: the A0/B0/C0 call vectors as they were at reset. */
void k_init_vectors(void) {
    k_put_jump(0x800000A0u, k_vector_a, 8);
    k_put_jump(0x800000B0u, k_vector_b, 8);
    k_put_jump(0x800000C0u, k_vector_c, 8);
    k_flush_cache();
}

/* C0:07: the exception vector as it was at reset (k0 only: the vector may clobber nothing else). */
void k_install_exception_vector(void) {
    k_put_jump(0x80000080u, k_exception, 26);
    k_flush_cache();
}

/* The SystemError forms (A0:4F, 50, 53, 9A, 9B, A1, C0:0B): a line on the TTY and a stop. */
void k_system_error(u32 kind, u32 code) {
    k_printf("quenvar bios: system error %c%x\n", (int)(kind & 0xFFu), code);
    for (;;) {
    }
}

/* B0:11, 24-29, 2C-2F: the console's kernel leaves to address 0 on these numbers. Ours names the
   call, then leaves there too: the runtime ends the run as a guest fault at 0 and says so. */
void k_jump_to_zero(void) {
    u32 fn;
    __asm__ volatile("move %0, $t1" : "=r"(fn));
    k_printf("quenvar bios: B0:%02X jumps to address 0\n", fn & 0xFFu);
    void (*volatile leave)(void) = 0;
    leave();
    for (;;) {
    }
}

static const char* const k_cause_names[] = {
    "interrupt", "TLB modification", "TLB load", "TLB store", "address error on load",
    "address error on store", "bus error on fetch", "bus error on data", "syscall", "break",
    "reserved instruction", "coprocessor unusable", "arithmetic overflow",
};

static u32 k_bad_vaddr(void) {
    u32 v;
    __asm__ volatile("mfc0 %0, $8" : "=r"(v));
    return v;
}

/* The report names the cause, where it happened (EPC) and the address that faulted (BadVaddr);
   then the kernel gives the program up: nothing it could return to is left. */
void k_unresolved_exception(void) {
    const u32* tcb = (const u32*)k_pcb[0];
    const u32 code = (tcb[TCB_CAUSE] >> 2) & 31u;
    const char* name = code < sizeof(k_cause_names) / sizeof(k_cause_names[0]) ? k_cause_names[code] : "unknown";
    k_printf("quenvar bios: unresolved exception: cause %u (%s), EPC %08X, BadVaddr %08X\n", code, name,
             tcb[TCB_PC], k_bad_vaddr());
    /* Nothing can go on from here: execution leaves to address 0, where the runtime ends the run as a
       guest fault and says why, instead of spinning here unseen. */
    void (*volatile leave)(void) = 0;
    leave();
    for (;;) {
    }
}
