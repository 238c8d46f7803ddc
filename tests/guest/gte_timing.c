/* What a GTE command and the read of its result cost, timed as console programs time them: root
   counter 2 free running at the system clock, read before and after "command; nop; mfc2" with
   interrupts off, less the same two reads with nothing between. Each span runs twice and the second
   is kept, so the code comes from a warm instruction cache. The console measures the published command
   time plus 8: RTPS 23, NCLIP 16, NCT 38, NCCT 47. Then two forms of MVMVA with their results, as a
   game's matrix code reads them. */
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

#define CTC2(reg, value) __asm__ volatile("ctc2 %0, $" #reg "\n nop" : : "r"(value))
#define MTC2(reg, value) __asm__ volatile("mtc2 %0, $" #reg "\n nop" : : "r"(value))
#define MFC2(reg) ({ u32 v_; __asm__ volatile("mfc2 %0, $" #reg "\n nop" : "=r"(v_)); v_; })
#define CFC2(reg) ({ u32 v_; __asm__ volatile("cfc2 %0, $" #reg "\n nop" : "=r"(v_)); v_; })

/* MVMVA, each result against the command's rule worked out by hand: MAC = (T * 0x1000 + M * V) >> 12
   with sf, IR = MAC saturated to -0x8000..0x7FFF (0..0x7FFF with lm), a saturated IR raising its
   FLAG bit, and IR1 or IR2 (not IR3) the error bit. Checks from `first` on. */
static void mvmva_results(u32 first) {
    /* Rotation x V0 + TR, sf, no saturation: 0x4A480012. RT = (1, 0.5, 0; 0, 1, 0; 0, 0, 1) in 4.12,
       TR = (100, -50, 1000), V0 = (200, -300, 400). MAC1 = 100 + 200 - 150 = 150, MAC2 = -50 - 300 =
       -350, MAC3 = 1000 + 400 = 1400. */
    CTC2(0, 0x08001000u);
    CTC2(1, 0u);
    CTC2(2, 0x1000u);
    CTC2(3, 0u);
    CTC2(4, 0x1000u);
    CTC2(5, 100u);
    CTC2(6, (u32)-50);
    CTC2(7, 1000u);
    MTC2(0, (200u & 0xFFFFu) | ((u32)-300 << 16));
    MTC2(1, 400u);
    __asm__ volatile("nop\n nop\n .word 0x4A480012\n nop");
    check(first, MFC2(25), 150u);
    check(first + 1, MFC2(26), (u32)-350);
    check(first + 2, MFC2(27), 1400u);
    check(first + 3, MFC2(9), 150u);
    check(first + 4, MFC2(10), (u32)-350);
    check(first + 5, MFC2(11), 1400u);
    check(first + 6, CFC2(31), 0u);
    /* Light matrix x IR, no translation, sf, lm: 0x4A4BE412. L = (1, 0, 0; 0, -1, 0; 0, 0, 2),
       IR = (1000, 500, -20000): MAC = (1000, -500, -40000), IR = (1000, 0, 0), FLAG IR2 and IR3 with
       the error bit (IR2's): 0x80C00000. */
    CTC2(8, 0x1000u);
    CTC2(9, 0u);
    CTC2(10, 0xF000u);
    CTC2(11, 0u);
    CTC2(12, 0x2000u);
    MTC2(9, 1000u);
    MTC2(10, 500u);
    MTC2(11, (u32)-20000);
    __asm__ volatile("nop\n nop\n .word 0x4A4BE412\n nop");
    check(first + 7, MFC2(25), 1000u);
    check(first + 8, MFC2(26), (u32)-500);
    check(first + 9, MFC2(27), (u32)-40000);
    check(first + 10, MFC2(9), 1000u);
    check(first + 11, MFC2(10), 0u);
    check(first + 12, MFC2(11), 0u);
    check(first + 13, CFC2(31), 0x80C00000u);
}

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
    mvmva_results(7);
    k_printf("gte timing: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
