/* Channel 3 started with the start and trigger bits while the drive has no data for it: no command
   issued, the data request never set. On the console such a transfer runs at once and ends, each
   word costing the CD bus access that the delay word 0x1F801018 sets: about 57 cycles for one word
   and 14,358 for 588 with 0x00020843, 23,790 with 0x00020943 (recovery periods on). The words it
   moves are those of an empty data FIFO. The time of each transfer is measured on root counter 2
   from the CHCR store to the poll that sees bit 24 clear. */
#include "drive_guest.h"

STUB(k_printf, 0xA0, 0x3F);
int k_printf(const char*, ...);

static u32 dest[600] __attribute__((aligned(4)));

/* One transfer of `words` with the delay word set to `delay`: its time, or 0xFFFF when it never ended. */
static u32 dry_transfer(u32 delay, u32 words, u32* zeros) {
    for (u32 i = 0; i < 600u; ++i) dest[i] = 0xA5A5A5A5u;
    CD_DELAY = delay;
    D3_MADR = (u32)dest & 0x00FFFFFFu;
    D3_BCR = words;
    const u32 t0 = clock_now();
    D3_CHCR = 0x11000000u;
    u32 spin = 0;
    while ((D3_CHCR & CHCR_BUSY) && spin < 1000000u) ++spin;
    const u32 t1 = clock_now();
    if (spin >= 1000000u) {
        D3_CHCR = 0;
        return 0xFFFFu;
    }
    u32 z = 0;
    for (u32 i = 0; i < words; ++i) z += dest[i] == 0;
    *zeros = z;
    return (t1 - t0) & 0xFFFFu;
}

void guest_main(void) {
    begin();
    COM_DELAY = COM_DELAY_BIOS;
    DPCR = DPCR | 0x8000u; /* channel 3 on */
    clock_start();
    struct {
        u32 delay, words, lo, hi;
    } const cases[] = {
        {0x00020843u, 1u, 20u, 110u},       /* about 57 */
        {0x00020843u, 3u, 60u, 200u},
        {0x00020843u, 588u, 12900u, 15800u}, /* about 14,358 */
        {0x00020943u, 588u, 21400u, 26200u}, /* about 23,790 */
    };
    u32 times[4];
    for (u32 c = 0; c < 4u; ++c) {
        u32 zeros = 0;
        const u32 t = dry_transfer(cases[c].delay, cases[c].words, &zeros);
        times[c] = t;
        note(c, t);
        check(10 + c, t != 0xFFFFu, 1);                                /* it ended */
        check(20 + c, t >= cases[c].lo && t <= cases[c].hi, 1);        /* in the console's time */
        check(30 + c, zeros, cases[c].words);                          /* an empty FIFO's words */
        check(40 + c, dest[cases[c].words], 0xA5A5A5A5u);              /* and no more */
        check(50 + c, D3_MADR, ((u32)dest & 0x00FFFFFFu) + 4u * cases[c].words);
    }
    /* The recovery periods lengthen every word: the time follows the delay word. */
    check(60, times[3] * 10u > times[2] * 15u, 1);
    CD_DELAY = CD_DELAY_BIOS;
    k_printf("drive_dma_dry: %u %u %u %u cycles\n", times[0], times[1], times[2], times[3]);
    k_printf("drive_dma_dry: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
