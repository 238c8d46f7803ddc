/* What a GTE command and the read of its result cost, timed as console programs time them: root
   counter 2 free running at the system clock, read before and after "command; nop; mfc2" with
   interrupts off, less the same two reads with nothing between. Each span runs twice and the second
   is kept, so the code comes from a warm instruction cache. The console measures the published command
   time plus 8: RTPS 23, NCLIP 16, NCT 38, NCCT 47. */
#include "kernel_guest.h"

STUB(k_printf, 0xA0, 0x3F);
int k_printf(const char*, ...);

#define T2_COUNT_FROM_IO "0x1120"

/* The counter's span around `body`, run twice in a loop of its own so that the second run, the one
   kept, comes from the cache; a no-op first so the first read always follows a non-load. */
#define SPAN(body)                                                                                      \
    ({                                                                                                  \
        u32 a_, b_;                                                                                     \
        __asm__ volatile(".set push\n.set noreorder\n li $t4, 2\n1: nop\n lw %0, " T2_COUNT_FROM_IO      \
                         "(%2)\n nop\n" body "\n lw %1, " T2_COUNT_FROM_IO "(%2)\n nop\n addiu $t4, $t4, -1\n" \
                         " bnez $t4, 1b\n nop\n.set pop\n"                                                \
                         : "=&r"(a_), "=&r"(b_)                                                         \
                         : "r"(0x1F800000u)                                                             \
                         : "t3", "t4", "memory");                                                       \
        (b_ - a_) & 0xFFFFu;                                                                            \
    })

void guest_main(void) {
    begin();
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n nop" : : "r"((sr & ~1u) | 0x40000000u)); /* interrupts off, GTE on */
    REG32(0x1F801124u) = 0;                                                      /* counter 2: system clock */

    const u32 none = SPAN("");
    const u32 rtps = SPAN(".word 0x4A180001\n nop\n mfc2 $t3, $14") - none;
    const u32 nclip = SPAN(".word 0x4B400006\n nop\n mfc2 $t3, $24") - none;
    const u32 nct = SPAN(".word 0x4AF80020\n nop\n mfc2 $t3, $22") - none;
    const u32 ncct = SPAN(".word 0x4B08043F\n nop\n mfc2 $t3, $22") - none;
    const u32 rtps_cfc2 = SPAN(".word 0x4A180001\n nop\n cfc2 $t3, $31") - none;
    const u32 rtps_swc2 = SPAN(".word 0x4A180001\n nop\n swc2 $14, 0(%2)") - none;
    __asm__ volatile("mtc0 %0, $12\n nop" : : "r"(sr | 0x40000000u));

    check(1, rtps, 23);
    check(2, nclip, 16);
    check(3, nct, 38);
    check(4, ncct, 47);
    check(5, rtps_cfc2, 23);
    check(6, rtps_swc2, 23);
    k_printf("gte timing: rtps %u nclip %u nct %u ncct %u cfc2 %u swc2 %u\n", rtps, nclip, nct, ncct, rtps_cfc2,
             rtps_swc2);
    k_printf("gte timing: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
