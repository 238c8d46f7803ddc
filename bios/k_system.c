/* Quenvar BIOS kernel: the system's own settings and queries: GetSystemInfo (A0:B4), the kernel's
   sizes (A0:9C SetConf, A0:9D GetConf), the RAM size (A0:9F), the system stack (A0:52), warm boot
   (A0:A0), the kernel's interrupt set-up calls of the C0 table and the free-slot finders. */
#include "bios.h"

#pragma GCC optimize("Os", "no-tree-loop-distribute-patterns") /* called seldom: small before fast */

extern u32 k_exc_stack[512];
extern u32 k_int_queue[4];
extern u32* k_entry_hook;

u32 k_conf_stack;
u32 k_mem_size; /* 0 until A0:9F: 2 MB */
u32 k_irq_autoack; /* C0:0D: one bit per interrupt the kernel acknowledges itself */

static const char k_version[] = "Quenvar BIOS kernel 1.0";

/* A0:B4: 0 the kernel's date (BCD), 2 the version text, 5 the RAM size in KiB; others 0. */
u32 k_get_sysinfo(u32 index) {
    if (index == 0) return 0x20261227u;
    if (index == 2) return (u32)k_version;
    if (index == 5) return (k_mem_size ? k_mem_size : 2u) * 1024u;
    return 0;
}

/* A0:52: the top of the stack the kernel runs its exception handling on. */
u32 k_get_sys_sp(void) { return (u32)&k_exc_stack[510]; }

/* A0:9C: the tables laid out again for `events` events and `threads` threads; the stack is kept for
   GetConf. */
void k_set_conf(u32 events, u32 threads, u32 stack) {
    k_events_init(events, threads);
    k_conf_stack = stack;
}

/* A0:9D: what SetConf (or SYSTEM.CNF) gave; a null pointer is skipped. */
void k_get_conf(u32* events, u32* threads, u32* stack) {
    if (events) *events = k_event_count;
    if (threads) *threads = k_tcb_count;
    if (stack) *stack = k_conf_stack;
}

/* A0:9F: 2 or 8 megabytes (the memory control's RAM window); any other size is refused. */
u32 k_set_mem_size(u32 megabytes) {
    if (megabytes != 2u && megabytes != 8u) return 0xFFFFFFFFu;
    REG32(0x1F801060u) = (REG32(0x1F801060u) & ~0x0E00u) | (megabytes == 8u ? 0x0600u : 0x0A00u);
    k_mem_size = megabytes;
    return 0;
}

/* A0:A0: the console starts again from its reset vector, interrupts off. */
void k_warm_boot(void) {
    __asm__ volatile("mtc0 $zero, $12\n nop\n nop");
    ((void (*)(void))0xBFC00000u)();
}

/* C0:00 / C0:01 / C0:0C: the kernel's own timer, VBlank, syscall and default interrupt handling are
   built in and always in place: the calls succeed and change nothing. */
u32 k_enqueue_kernel_handlers(u32 priority) { return priority <= 3u; }

/* C0:0D SetIrqAutoAck: whether the kernel acknowledges interrupt `irq` itself; the old setting. */
u32 k_set_irq_auto_ack(u32 irq, u32 on) {
    if (irq > 10u) return 0;
    const u32 old = (k_irq_autoack >> irq) & 1u;
    k_irq_autoack = on ? k_irq_autoack | (1u << irq) : k_irq_autoack & ~(1u << irq);
    return old;
}

/* C0:09: the interrupt chain and the hooked exit emptied, as after reset. */
void k_sys_init_kernel_vars(void) {
    for (u32 p = 0; p < 4; ++p) k_int_queue[p] = 0;
    k_entry_hook = 0;
}

/* C0:04 / C0:05: the first free event or thread block, or -1. */
u32 k_free_event_slot(void) {
    for (u32 i = 0; i < k_event_count; ++i)
        if (k_events[i].status == EV_FREE) return i;
    return 0xFFFFFFFFu;
}
u32 k_free_thread_slot(void) {
    for (u32 t = 0; t < k_tcb_count; ++t)
        if (k_tcbs[t][TCB_STATUS] == TCB_FREE) return t;
    return 0xFFFFFFFFu;
}
