/* Guest program that loads a code blob from the disc into RAM with Setloc, ReadN and DMA channel 3,
   as games load their overlays, then calls it through a pointer twice.

   Parameters at 0x80100000: start LBA, sector count, two arguments. Results at 0x80100040: sectors
   read, error code, the two return values. */

#include "cd_guest.h"

#define BLOB 0x80140000u

typedef u32 (*BlobFn)(u32);

/* Sends a command and takes its interrupt; returns the interrupt code. */
static u32 command_and_wait(u8 cmd, const u8* p, int n) {
    u32 code;
    command(cmd, p, n);
    code = wait_irq();
    ack();
    return code;
}

static void load_blob(void) {
    const u32 start = params[0] + 150, count = params[1];
    u32 dest = BLOB, n = 0, k;
    u8 p[3];
    p[0] = 0x80; /* double speed */
    if (command_and_wait(0x0E, p, 1) != 3) {
        results[1] = 1;
        return;
    }
    p[0] = bcd(start / 4500);
    p[1] = bcd((start / 75) % 60);
    p[2] = bcd(start % 75);
    if (command_and_wait(0x02, p, 3) != 3 || command_and_wait(0x06, 0, 0) != 3) {
        results[1] = 2;
        return;
    }
    DPCR |= 0x8000u;
    while (n < count) {
        if (wait_irq() != 1) {
            ack();
            results[1] = 3;
            return;
        }
        ack();
        dma_sector(dest, 512);
        dest += 2048;
        results[0] = ++n;
    }
    command(0x09, 0, 0);
    for (k = 0; k < 16; ++k) {
        const u32 code = wait_irq();
        ack();
        if (code == 2) break;
    }
}

__attribute__((section(".text.start"))) void _start(void) {
    results[0] = results[1] = results[2] = results[3] = 0;
    load_blob();
    if (results[1]) return;
    results[2] = ((BlobFn)BLOB)(params[2]);
    results[3] = ((BlobFn)BLOB)(params[3]);
}
