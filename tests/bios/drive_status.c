/* The drive's status as a console program sees it in its answers: GetlocL with no sector read since
   Init fails (INT5, error bit, 0x80); a seek's completion drops the seek bit (0x02), also for a
   program that polls Getstat while the head moves; a seek past the disc's end fails with INT5 and the
   seek-error bit (0x04); a read sent right after a seek's first answer reads the target. Answers are
   polled in the flag register, the drive's interrupt stays masked. */
#include "drive_guest.h"

STUB(k_printf, 0xA0, 0x3F); STUB(k_cd_get_lbn, 0xA0, 0xA4);
int k_printf(const char*, ...);
u32 k_cd_get_lbn(const char*);

static u32 sector[512] __attribute__((aligned(4)));

static u32 from_bcd(u8 b) { return b - (b >> 4) * 6u; }

/* The sector announced by INT1 into `sector` by DMA; 1 when its first and last bytes are `fill`. */
static u32 take_sector(u8 fill) {
    CD_INDEX = 0;
    CD_REG3 = 0x80u;
    for (u32 i = 0; i < 512u; ++i) sector[i] = 0;
    D3_MADR = (u32)sector & 0x00FFFFFFu;
    D3_BCR = 512u;
    D3_CHCR = 0x11000000u;
    const u32 ended = wait_dma3();
    CD_INDEX = 0;
    CD_REG3 = 0;
    const u8* b = (const u8*)sector;
    return ended && b[0] == fill && b[2047] == fill;
}

/* The read's first sector, then Pause and its second answer. */
static u32 read_one(u8 fill) {
    u32 ok = answer() == 1u;
    ok = ok && take_sector(fill);
    send(0x09, 0, 0);
    for (u32 i = 0; i < 8u; ++i) {
        const u32 t = answer();
        if (t == 2u || t == 0u) break;
    }
    return ok;
}

void guest_main(void) {
    begin();
    const u32 lba = k_cd_get_lbn("\\DATA\\SECTORS.BIN;1");
    check(1, lba >= 16u && lba < 1000u, 1);
    I_MASK = I_MASK & ~IRQ_CDROM;
    DPCR = DPCR | 0x8000u;

    /* Init: the drive forgets the last header it read; GetlocL has none to give. */
    check(10, command(0x0A, 0, 0), 3);
    check(11, answer(), 2);
    check(12, command(0x10, 0, 0), 5);
    check(13, g_reply[0] & 0x01u, 0x01);
    check(14, g_reply[1], 0x80);

    /* A seek waited for: INT3 shows the seek bit, INT2 and Getstat the motor alone. */
    check(20, setloc(lba), 3);
    check(21, command(0x15, 0, 0), 3);
    check(22, g_reply[0], 0x42);
    check(23, answer(), 2);
    check(24, g_reply[0], 0x02);
    check(25, command(0x01, 0, 0), 3);
    check(26, g_reply[0], 0x02);

    /* A seek polled with Getstat: the bit drops once the head is there. */
    check(30, setloc(lba + 600u), 3);
    check(31, command(0x15, 0, 0), 3);
    check(32, command(0x01, 0, 0), 3);
    check(33, g_reply[0] & 0x40u, 0x40);
    u32 polls = 0;
    while (polls < 20000u && command(0x01, 0, 0) == 3u && (g_reply[0] & 0x40u)) ++polls;
    check(34, g_reply[0], 0x02);
    check(35, polls < 20000u, 1);

    /* A seek past the disc's end: INT3, then INT5 with the seek-error bit and error 0x04. */
    check(40, command(0x14, 0, 0), 3); /* GetTD 0: the lead-out */
    const u32 end = from_bcd(g_reply[1]) * 4500u + from_bcd(g_reply[2]) * 75u - 150u;
    check(41, end > lba, 1);
    check(42, setloc(end + 150u), 3);
    check(43, command(0x15, 0, 0), 3);
    check(44, answer(), 5);
    check(45, g_reply[0] & 0x04u, 0x04);
    check(46, g_reply[1], 0x04);
    check(47, command(0x01, 0, 0), 3);
    check(48, g_reply[0] & 0x40u, 0);

    /* A read after the failed seek, from a good target: it reads; GetlocL then reports the sector. */
    check(50, setloc(lba + 2u), 3);
    check(51, command(0x06, 0, 0), 3);
    check(52, read_one(0x42), 1);
    check(53, command(0x10, 0, 0), 3);
    const u32 a = lba + 2u + 150u;
    check(54, g_reply[0] == bcd(a / 4500u) && g_reply[1] == bcd((a / 75u) % 60u) && g_reply[2] == bcd(a % 75u), 1);

    /* A read sent right after the seek's first answer: it reads the seek's target. */
    check(60, setloc(lba + 4u), 3);
    check(61, command(0x15, 0, 0), 3);
    check(62, command(0x06, 0, 0), 3);
    check(63, g_reply[0] & 0x40u, 0);
    check(64, read_one(0x44), 1);

    k_printf("drive_status: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
