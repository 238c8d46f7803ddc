/* Events and the kernel's set-up calls: the free event and thread finders (C0:04, C0:05), the
   kernel's own heap (B0:00/01) and where SysInitMemory puts it, SetConf/GetConf, GetSystemInfo,
   GetSysSp, SetMemSize, the interrupt set-up calls of the C0 table, SysInitKernelVariables, and
   the event calls' edge cases (disabled, undelivered, out of range). */
#include "kernel_guest.h"

STUB(k_free_event, 0xC0, 0x04); STUB(k_free_thread, 0xC0, 0x05); STUB(k_kmalloc, 0xB0, 0x00);
STUB(k_kfree, 0xB0, 0x01); STUB(k_init_memory, 0xC0, 0x08); STUB(k_init_vars, 0xC0, 0x09);
STUB(k_set_conf, 0xA0, 0x9C); STUB(k_get_conf, 0xA0, 0x9D); STUB(k_sysinfo, 0xA0, 0xB4);
STUB(k_sys_sp, 0xA0, 0x52); STUB(k_mem_size, 0xA0, 0x9F); STUB(k_enq_int, 0xC0, 0x02); STUB(k_deq_int, 0xC0, 0x03);
STUB(k_open_event, 0xB0, 0x08); STUB(k_close_event, 0xB0, 0x09); STUB(k_wait_event, 0xB0, 0x0A);
STUB(k_test_event, 0xB0, 0x0B); STUB(k_enable_event, 0xB0, 0x0C); STUB(k_disable_event, 0xB0, 0x0D);
STUB(k_deliver, 0xB0, 0x07); STUB(k_undeliver, 0xB0, 0x20); STUB(k_open_thread, 0xB0, 0x0E);
STUB(k_close_thread, 0xB0, 0x0F); STUB(k_auto_ack, 0xC0, 0x0D); STUB(k_def_int, 0xC0, 0x0C);
STUB(k_printf, 0xA0, 0x3F); STUB(k_strcmp, 0xA0, 0x17); STUB(k_strncmp, 0xA0, 0x18);

u32 k_free_event(void); u32 k_free_thread(void); void* k_kmalloc(u32); u32 k_kfree(void*); void k_init_memory(void*, u32);
void k_init_vars(void); void k_set_conf(u32, u32, u32); void k_get_conf(u32*, u32*, u32*); u32 k_sysinfo(u32);
u32 k_sys_sp(void); u32 k_mem_size(u32); u32 k_enq_int(u32, u32*); u32 k_deq_int(u32, u32*);
u32 k_open_event(u32, u32, u32, void*); u32 k_close_event(u32); u32 k_wait_event(u32); u32 k_test_event(u32);
u32 k_enable_event(u32); u32 k_disable_event(u32); void k_deliver(u32, u32); u32 k_undeliver(u32, u32);
u32 k_open_thread(u32, u32, u32); u32 k_close_thread(u32); u32 k_auto_ack(u32, u32); u32 k_def_int(u32);
int k_printf(const char*, ...); int k_strcmp(const char*, const char*); int k_strncmp(const char*, const char*, u32);

static u32 never_first(void) { return 0; }
static u32 elem[4] = {0, 0, (u32)never_first, 0};
static u8 arena[1024] __attribute__((aligned(4)));

void guest_main(void) {
    begin();
    /* the free-slot finders */
    const u32 first_free = k_free_event();
    check(1, first_free, 0);
    const u32 ev = k_open_event(0xF4000002u, 0x0004u, 0x2000u, 0);
    check(2, ev, 0xF1000000u | first_free);
    check(3, k_free_event(), first_free + 1u);
    check(4, k_free_thread(), 1);
    const u32 th = k_open_thread(0x80010000u, 0x801F0000u, 0);
    check(5, th, 0xFF000001u);
    check(6, k_free_thread(), 2);
    k_close_thread(th);
    check(7, k_free_thread(), 1);

    /* events: disabled ones are not delivered, undelivery takes a delivery back */
    k_deliver(0xF4000002u, 0x0004u);
    check(10, k_test_event(ev), 0);                  /* opened disabled */
    k_enable_event(ev);
    k_deliver(0xF4000002u, 0x0004u);
    check(11, k_undeliver(0xF4000002u, 0x0004u), 1);
    check(12, k_test_event(ev), 0);
    k_deliver(0xF4000002u, 0x0004u);
    check(13, k_wait_event(ev), 1);                  /* delivered already: no wait */
    k_disable_event(ev);
    check(14, k_wait_event(ev), 0);                  /* disabled: would never come */
    check(15, k_test_event(0xF1000000u | 999u), 0);  /* out of range */
    check(16, k_close_event(ev), 1);
    check(17, k_free_event(), first_free);

    /* the kernel's heap: in the kernel's RAM, reused after a free; then in the area given */
    void* a = k_kmalloc(100);
    check(20, a != 0 && ((u32)a & 0x1FFFFFFFu) < 0x10000u, 1);
    void* b = k_kmalloc(100);
    check(21, b != 0 && b != a, 1);
    check(22, k_kfree(a), 1);
    check(23, k_kmalloc(60) == a, 1);
    check(24, k_kmalloc(0x100000u) == 0, 1);          /* more than it holds */
    k_init_memory(arena, sizeof(arena));
    void* c = k_kmalloc(200);
    check(25, (u32)c >= (u32)arena && (u32)c < (u32)arena + sizeof(arena), 1);
    check(26, k_kmalloc(2000) == 0, 1);

    /* the interrupt set-up calls */
    check(30, k_def_int(3), 1);
    check(31, k_def_int(4), 0);                       /* no such priority */
    check(32, k_auto_ack(2, 1), 0);
    check(33, k_auto_ack(2, 0), 1);
    check(34, k_auto_ack(11, 1), 0);                  /* no such interrupt */
    check(35, k_enq_int(4, elem), 0);
    check(36, k_enq_int(1, elem), 1);
    k_init_vars();                                    /* the chain emptied */
    check(37, k_deq_int(1, elem), 0);

    /* the system's queries */
    check(40, k_sysinfo(5), 2048);                    /* KiB of RAM */
    check(41, k_strncmp((const char*)k_sysinfo(2), "Quenvar BIOS", 12), 0);
    check(42, k_sysinfo(0) >> 28, 2);                 /* a date in BCD: 20xx */
    check(43, k_sysinfo(9), 0);
    const u32 sp = k_sys_sp();
    check(44, sp != 0 && (sp & 0x1FFFFFFFu) < 0x10000u && (sp & 3u) == 0, 1);
    check(45, k_mem_size(8), 0);
    check(46, k_sysinfo(5), 8192);
    check(47, k_mem_size(3), 0xFFFFFFFFu);
    check(48, k_mem_size(2), 0);
    check(49, k_sysinfo(5), 2048);

    /* GetConf: SYSTEM.CNF's sizes; SetConf lays the tables out again */
    u32 events = 0, threads = 0, stack = 1;
    k_get_conf(&events, &threads, &stack);
    check(50, events, 0x24);                            /* SYSTEM.CNF gives hexadecimal numbers */
    check(51, threads, 4);
    k_set_conf(10, 3, 0x801F8000u);
    k_get_conf(&events, &threads, &stack);
    check(52, events, 10);
    check(53, threads, 3);
    check(54, stack, 0x801F8000u);
    check(55, *(volatile u32*)0x80000124u, 10u * 28u);  /* the event table's size in bytes */
    k_get_conf(0, 0, 0);                                /* null pointers are passed over */

    k_printf("events: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
