/* The unresolved-exception handler a program puts in the A0 table (entry 0x40: the word at 0x300),
   as crash handlers of console programs are installed: the kernel calls it for a fault no queued
   handler claims (an address error on a store, then on a load, in code the program made at run
   time); the handler finds the interrupted context in the current thread's block and resumes past
   the faulting instruction. A fault a queued handler claims never reaches it. The A0 vector reads
   the same table: another entry the program changes answers A0 calls too. */
#include "kernel_guest.h"

STUB(k_enq_int, 0xC0, 0x02); STUB(k_deq_int, 0xC0, 0x03); STUB(k_flush_cache, 0xA0, 0x44);
STUB(k_printf, 0xA0, 0x3F); STUB(k_strlen, 0xA0, 0x1B); STUB(k_unresolved, 0xA0, 0x40);

u32 k_enq_int(u32, u32*); u32 k_deq_int(u32, u32*); void k_flush_cache(void); int k_printf(const char*, ...);
u32 k_strlen(const char*); void k_unresolved(void);

#define A0_TABLE ((volatile u32*)0x80000200u)

static u32* current_tcb(void) { return *(u32**)*(u32*)0x80000108u; }

/* The program's handler: it notes what it saw and resumes after the instruction. */
static volatile u32 seen_cause, seen_epc, seen_bad, hook_calls;
static void crash_hook(void) {
    u32* tcb = current_tcb();
    u32 bad;
    __asm__ volatile("mfc0 %0, $8" : "=r"(bad));
    seen_cause = (tcb[38] >> 2) & 31u;
    seen_epc = tcb[34];
    seen_bad = bad;
    hook_calls = hook_calls + 1;
    tcb[34] += 4;
}

/* A queued handler that claims load faults only. */
static volatile u32 chain_claims;
static u32 on_load_fault(void) {
    const u32 code = (current_tcb()[38] >> 2) & 31u;
    if (code != 4) return 0;
    current_tcb()[34] += 4;
    chain_claims = chain_claims + 1;
    return 1;
}
static u32 fault_elem[4] = {0, 0, (u32)on_load_fault, 0};

/* Code made at run time: v0 = 0x1234, then a word load (or store) one byte past `a0`; return. */
static u32 code[8] __attribute__((aligned(16)));
static u32 target[4];
static u32 run_made(u32 store) {
    code[0] = 0x24021234u;                         /* li v0, 0x1234 */
    code[1] = store ? 0xAC820001u : 0x8C820001u;   /* sw/lw v0, 1(a0) */
    code[2] = 0x03E00008u;                         /* jr ra */
    code[3] = 0;
    k_flush_cache();
    u32 (*fn)(u32*) = (u32 (*)(u32*))(u32)code;
    return fn(target);
}

static u32 my_strlen(const char* s) {
    (void)s;
    return 77;
}

void guest_main(void) {
    begin();
    /* the kernel's own entries are in the table at 0x200 */
    const u32 kernel_hook = A0_TABLE[0x40];
    check(1, (kernel_hook & 0x1FFFFFFFu) >= 0x500u && (kernel_hook & 0x1FFFFFFFu) < 0x10000u, 1);
    check(2, k_strlen("four"), 4);
    const u32 kernel_strlen = A0_TABLE[0x1B];
    A0_TABLE[0x1B] = (u32)my_strlen;
    check(3, k_strlen("four"), 77);                 /* A0 calls go through the table */
    A0_TABLE[0x1B] = kernel_strlen;
    check(4, k_strlen("four"), 4);

    /* unclaimed faults go to the program's handler */
    A0_TABLE[0x40] = (u32)crash_hook;
    check(10, run_made(1), 0x1234u);
    check(11, hook_calls, 1);
    check(12, seen_cause, 5);                       /* address error on a store */
    check(13, seen_epc, (u32)&code[1]);
    check(14, seen_bad, (u32)target + 1u);
    check(15, run_made(0), 0x1234u);
    check(16, hook_calls, 2);
    check(17, seen_cause, 4);                       /* and on a load */

    /* a fault the queue claims stays there; one it leaves still comes to the table's handler */
    check(20, k_enq_int(0, fault_elem), 1);
    check(21, run_made(0), 0x1234u);
    check(22, chain_claims, 1);
    check(23, hook_calls, 2);
    check(24, run_made(1), 0x1234u);
    check(25, hook_calls, 3);
    check(26, seen_cause, 5);
    check(27, k_deq_int(0, fault_elem), 1);

    /* A0:40 called as a function is the handler in the table too */
    k_unresolved();
    check(30, hook_calls, 4);
    A0_TABLE[0x40] = kernel_hook;

    k_printf("unresolved: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
