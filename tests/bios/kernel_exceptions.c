/* Exceptions other than interrupts: system calls past the kernel's own numbers deliver the syscall
   event; an address error in code the program built at run time goes through the hooked handler
   chain, where the program's handler claims it and resumes past the faulting instruction; with the
   handler gone the same fault is reported (cause, EPC, BadVaddr) and the kernel gives the program up
   (execution leaves to address 0, where the runtime ends the run as a guest fault). */
#include "kernel_guest.h"

STUB(k_enq_int, 0xC0, 0x02); STUB(k_deq_int, 0xC0, 0x03); STUB(k_open_event, 0xB0, 0x08);
STUB(k_enable_event, 0xB0, 0x0C); STUB(k_test_event, 0xB0, 0x0B); STUB(k_flush_cache, 0xA0, 0x44);
STUB(k_init_vectors, 0xA0, 0x45); STUB(k_install_exc, 0xC0, 0x07); STUB(k_printf, 0xA0, 0x3F);
STUB(k_strlen, 0xA0, 0x1B);

u32 k_enq_int(u32, u32*); u32 k_deq_int(u32, u32*); u32 k_open_event(u32, u32, u32, void*); u32 k_enable_event(u32);
u32 k_test_event(u32); void k_flush_cache(void); void k_init_vectors(void); void k_install_exc(void);
int k_printf(const char*, ...); u32 k_strlen(const char*);

static u32 sys(u32 n) {
    register u32 a0 __asm__("a0") = n;
    register u32 v0 __asm__("v0") = 0x5A5Au;
    __asm__ volatile("syscall 0" : "+r"(v0) : "r"(a0) : "memory");
    return v0;
}

/* The handler: the current thread's block holds the interrupted context (resume PC at word 34,
   cause at 38); an address error is claimed and the program resumes after the instruction. */
static volatile u32 seen_cause, seen_epc, seen_bad, claims;
static u32 on_fault(void) {
    u32* tcb = *(u32**)*(u32*)0x80000108u;
    const u32 code = (tcb[38] >> 2) & 31u;
    if (code != 4 && code != 5) return 0;
    u32 bad;
    __asm__ volatile("mfc0 %0, $8" : "=r"(bad));
    seen_cause = code;
    seen_epc = tcb[34];
    seen_bad = bad;
    tcb[34] += 4;
    return 1;
}
static u32 after_fault(u32 v) {
    claims = claims + v;
    return 0;
}
static u32 fault_elem[4] = {0, (u32)after_fault, (u32)on_fault, 0};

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

void guest_main(void) {
    begin();
    /* the vectors laid again are the same vectors: calls go on working */
    k_init_vectors();
    k_install_exc();
    check(1, k_strlen("four"), 4);

    /* system calls */
    const u32 ev = k_open_event(0xF0000010u, 0x4000u, 0x2000u, 0);
    k_enable_event(ev);
    check(2, sys(0), 0x5A5Au);                      /* no function: v0 as it was */
    check(3, k_test_event(ev), 0);
    sys(4);
    check(4, k_test_event(ev), 1);
    sys(0x100);
    check(5, k_test_event(ev), 1);
    check(6, k_test_event(ev), 0);

    /* a fault claimed by the hooked handler */
    check(10, k_enq_int(0, fault_elem), 1);
    check(11, run_made(0), 0x1234u);
    check(12, seen_cause, 4);
    check(13, seen_epc, (u32)&code[1]);
    check(14, seen_bad, (u32)target + 1u);
    check(15, claims, 1);
    check(16, run_made(1), 0x1234u);
    check(17, seen_cause, 5);
    check(18, claims, 2);
    check(19, k_deq_int(0, fault_elem), 1);

    /* unclaimed: the report, then the kernel gives the program up */
    note(0, (u32)&code[1]);
    note(1, (u32)target + 1u);
    k_printf("exceptions: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    run_made(0);
    note(2, 0xBAD);                                 /* never reached */
    for (;;) {
    }
}
