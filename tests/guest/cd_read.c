/* Guest program that reads sectors through the CD-ROM controller's registers: Setmode, Setloc,
   ReadN, then for every INT1 the data request bit and a DMA channel 3 transfer into RAM, then
   Pause. It polls the interrupt status register; interrupts stay disabled.

   Parameters at 0x80100000: mode (0 read, 1 idle), start LBA, sector count, destination address,
   drive mode byte, idle timer wraps. Results at 0x80100040: sectors read, error code, last
   interrupt code, last status byte. */

#include "cd_guest.h"

#define T2_MODE REG32(0xBF801124)
#define T2_TARGET REG32(0xBF801128)

#define IRQ_TIMER2 0x40u

static u8 first_response(void) {
    CD_INDEX = 0;
    return CD_REG1;
}

/* Sends a command and takes its INT3; returns the interrupt code. */
static u32 simple(u8 cmd, const u8* p, int n) {
    u32 code;
    command(cmd, p, n);
    code = wait_irq();
    results[3] = first_response();
    ack();
    return code;
}

static void read_sectors(void) {
    const u32 start = params[1], count = params[2];
    u32 dest = params[3];
    const u32 words = (params[4] & 0x20) ? 585 : 512;
    u8 p[3];
    u32 n = 0, a = start + 150, code;
    p[0] = (u8)params[4];
    if (simple(0x0E, p, 1) != 3) {
        results[1] = 1;
        return;
    }
    p[0] = bcd(a / 4500);
    p[1] = bcd((a / 75) % 60);
    p[2] = bcd(a % 75);
    if (simple(0x02, p, 3) != 3 || simple(0x06, 0, 0) != 3) {
        results[1] = 2;
        return;
    }
    DPCR |= 0x8000u; /* channel 3 on */
    while (n < count) {
        code = wait_irq();
        results[2] = code;
        if (code != 1) {
            results[3] = first_response();
            ack();
            results[1] = 3;
            break;
        }
        ack(); /* acknowledge first, then take the sector, as drivers do */
        dma_sector(dest, words);
        dest += words * 4;
        results[0] = ++n;
    }
    /* Pause; a sector that arrived meanwhile is acknowledged and passed over. */
    command(0x09, 0, 0);
    for (n = 0; n < 16; ++n) {
        code = wait_irq();
        results[2] = code;
        ack();
        if (code == 2) break;
    }
}

/* Waits as many timer-2 wraps (65536 cycles each) as asked, polling the interrupt status. */
static void idle(void) {
    u32 wraps = params[5], n = 0;
    T2_TARGET = 0xFFFF;
    T2_MODE = 0x0058; /* reset at target, interrupt at target, repeat */
    while (n < wraps) {
        while (!(I_STAT & IRQ_TIMER2)) {
        }
        I_STAT = ~IRQ_TIMER2;
        results[0] = ++n;
    }
}

__attribute__((section(".text.start"))) void _start(void) {
    results[0] = results[1] = results[2] = results[3] = 0;
    if (params[0] == 1) idle();
    else read_sectors();
}
