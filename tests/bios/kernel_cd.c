/* The CD calls: CdInit, CdGetLbn, CdReadSector (whole runs of sectors, and the bad requests the
   kernel refuses), CdGetStatus, the asynchronous seek/read/status/mode calls with the drive's events,
   the drive's element in the interrupt chain (EnqueueCdIntr / DequeueCdIntr), CdRemove. */
#include "kernel_guest.h"

STUB(k_cd_init, 0xA0, 0x54); STUB(k_cd_remove, 0xA0, 0x56); STUB(k_cd_get_lbn, 0xA0, 0xA4);
STUB(k_cd_read_sector, 0xA0, 0xA5); STUB(k_cd_get_status, 0xA0, 0xA6); STUB(k_cd_seek, 0xA0, 0x78);
STUB(k_cd_async_status, 0xA0, 0x7C); STUB(k_cd_async_read, 0xA0, 0x7E); STUB(k_cd_set_mode, 0xA0, 0x81);
STUB(k_cd_enqueue, 0xA0, 0xA2); STUB(k_cd_dequeue, 0xA0, 0xA3); STUB(k_cd_int5, 0xA0, 0x94);
STUB(k_cd_sub_init, 0xA0, 0x95); STUB(k_open_event, 0xB0, 0x08); STUB(k_enable_event, 0xB0, 0x0C);
STUB(k_test_event, 0xB0, 0x0B); STUB(k_printf, 0xA0, 0x3F); STUB(k_cd_init2, 0xA0, 0x71);
STUB(k_cd_auto_abort, 0xA0, 0x9E); STUB(k_deq_int, 0xC0, 0x03);

u32 k_cd_init(void); u32 k_cd_remove(void); u32 k_cd_get_lbn(const char*); u32 k_cd_read_sector(u32, u32, void*);
u32 k_cd_get_status(void); u32 k_cd_seek(const u8*); u32 k_cd_async_status(u8*); u32 k_cd_async_read(u32, void*, u32);
u32 k_cd_set_mode(u32); u32 k_cd_enqueue(void); u32 k_cd_dequeue(void); u32 k_cd_int5(u32*, u32*); u32 k_cd_sub_init(void);
u32 k_open_event(u32, u32, u32, void*); u32 k_enable_event(u32); u32 k_test_event(u32); int k_printf(const char*, ...);
u32 k_cd_init2(void); u32 k_cd_auto_abort(u32, u32); u32 k_deq_int(u32, void*);

#define CD_CLASS 0xF0000003u
static u8 sectors[5 * 2048] __attribute__((aligned(4)));

static u32 sector_ok(const u8* s, u8 fill) {
    u32 ok = 1;
    for (u32 i = 0; i < 2048; ++i) ok &= s[i] == fill;
    return ok;
}

void guest_main(void) {
    begin();
    check(1, k_cd_init(), 1);
    check(2, k_cd_init2(), 1);
    check(3, k_cd_sub_init(), 1);
    const u32 lba = k_cd_get_lbn("\\DATA\\SECTORS.BIN;1");
    check(4, lba >= 16 && lba < 1000, 1);
    check(5, k_cd_get_lbn("cdrom:\\DATA\\SECTORS.BIN;1"), lba);
    check(6, k_cd_get_lbn("\\DATA\\NONE.BIN;1"), 0xFFFFFFFFu);
    check(7, k_cd_get_lbn(0), 0xFFFFFFFFu);

    /* five sectors in one run, then one sector on its own into the middle of the buffer */
    check(10, k_cd_read_sector(5, lba, sectors), 5);
    u32 ok = 1;
    for (u32 s = 0; s < 5; ++s) ok &= sector_ok(sectors + 2048 * s, (u8)(0x40 + s));
    check(11, ok, 1);
    for (u32 i = 0; i < sizeof(sectors); ++i) sectors[i] = 0;
    check(12, k_cd_read_sector(1, lba + 3, sectors + 2048), 1);
    check(13, sector_ok(sectors + 2048, 0x43), 1);
    check(14, sectors[0] == 0 && sectors[4096] == 0, 1);
    /* bad requests: refused, nothing read */
    check(15, k_cd_read_sector(0, lba, sectors), 0xFFFFFFFFu);
    check(16, k_cd_read_sector(1, lba, (void*)0x80000200u), 0xFFFFFFFFu);  /* over the kernel */
    check(17, k_cd_read_sector(1, lba, (void*)0x801FFC00u), 0xFFFFFFFFu);  /* past the end of RAM */
    check(18, k_cd_read_sector(1, lba, (void*)0x1F800000u), 0xFFFFFFFFu);  /* the scratchpad */
    check(19, k_cd_read_sector(1, 0x7FFFFFFFu, sectors), 0xFFFFFFFFu);

    /* the status byte: the motor runs */
    const u32 stat = k_cd_get_status();
    check(20, stat != 0xFFFFFFFFu && (stat & 0x02u) != 0, 1);

    /* the asynchronous calls and their events */
    const u32 done = k_open_event(CD_CLASS, 0x0020u, 0x2000u, 0);
    const u32 data = k_open_event(CD_CLASS, 0x0040u, 0x2000u, 0);
    const u32 ack = k_open_event(CD_CLASS, 0x0010u, 0x2000u, 0);
    const u32 err = k_open_event(CD_CLASS, 0x8000u, 0x2000u, 0);
    k_enable_event(done);
    k_enable_event(data);
    k_enable_event(ack);
    k_enable_event(err);
    check(30, k_cd_set_mode(0x80u), 1);
    const u32 a = lba + 150u + 2u; /* the third sector of the file, as minute/second/sector in BCD */
    const u8 msf[3] = {(u8)(((a / 4500u) / 10u) << 4 | (a / 4500u) % 10u), (u8)((((a / 75u) % 60u) / 10u) << 4 | ((a / 75u) % 60u) % 10u),
                       (u8)(((a % 75u) / 10u) << 4 | (a % 75u) % 10u)};
    check(31, k_cd_seek(msf), 1);
    check(32, k_test_event(done), 1);
    check(33, k_cd_async_read(2, sectors, 0x80u), 1);
    check(34, k_test_event(data), 1);
    check(35, sector_ok(sectors, 0x42) && sector_ok(sectors + 2048, 0x43), 1);
    check(36, k_cd_async_read(1, sectors, 0x80u), 1);   /* the read goes on where the last ended */
    check(37, sector_ok(sectors, 0x44), 1);
    u8 st = 0;
    check(38, k_cd_async_status(&st), 1);
    check(39, k_test_event(ack), 1);
    check(40, (st & 0x02u) != 0, 1);
    static const u8 before_disc[3] = {0x00, 0x01, 0x00};   /* inside the lead-in gap */
    check(41, k_cd_seek(before_disc), 0);
    check(42, k_test_event(err), 0);
    check(43, k_cd_async_read(1, (void*)0x80000000u, 0), 0);
    check(44, k_test_event(err), 1);

    /* the drive's element in the chain, queued once however often it is asked for */
    check(50, k_cd_enqueue(), 1);
    check(51, k_cd_enqueue(), 1);
    check(52, k_cd_dequeue(), 1);
    check(53, k_cd_dequeue(), 0);
    u32 e1 = 0xFF, e2 = 0xFF;
    check(54, k_cd_int5(&e1, &e2), 1);
    check(55, e1 != 0xFF && e2 != 0xFF, 1);
    check(56, k_cd_auto_abort(0, 1), 1);

    /* CdRemove: the driver forgets the drive; the next read finds it again */
    check(60, k_cd_remove(), 1);
    check(61, k_cd_read_sector(1, lba + 4, sectors), 1);
    check(62, sector_ok(sectors, 0x44), 1);

    k_printf("cd: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
