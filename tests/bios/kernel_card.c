/* The card library's calls and their error numbers: InitCARD/StartCARD/_bu_init, _card_info and
   _card_load with their SwCARD events, a fresh card and allow_new_card, the empty second slot, the
   frame calls with their HwCARD events, card_write_test, the auto-format switch on a card whose
   header was wiped, the driver's completion callbacks, the find mode and the last port; then the
   file calls that fail, each with its error number. */
#include "kernel_guest.h"

STUB(k_init_card, 0xB0, 0x4A); STUB(k_start_card, 0xB0, 0x4B); STUB(k_bu_init, 0xA0, 0x55);
STUB(k_card_info, 0xA0, 0xAB); STUB(k_card_load, 0xA0, 0xAC); STUB(k_allow_new, 0xB0, 0x50);
STUB(k_card_write, 0xB0, 0x4E); STUB(k_card_read, 0xB0, 0x4F); STUB(k_card_status, 0xB0, 0x5C);
STUB(k_card_wait, 0xB0, 0x5D); STUB(k_write_test, 0xA0, 0xAF); STUB(k_auto_format, 0xA0, 0xAD);
STUB(k_cb_ok, 0xA0, 0xA7); STUB(k_cb_err, 0xA0, 0xA8); STUB(k_cb_busy, 0xA0, 0xA9); STUB(k_cb_new, 0xA0, 0xAA);
STUB(k_set_find, 0xC0, 0x1A); STUB(k_get_find, 0xC0, 0x1D); STUB(k_last_port, 0xB0, 0x58);
STUB(k_open_event, 0xB0, 0x08); STUB(k_enable_event, 0xB0, 0x0C); STUB(k_test_event, 0xB0, 0x0B);
STUB(k_open, 0xB0, 0x32); STUB(k_close, 0xB0, 0x36); STUB(k_erase, 0xB0, 0x45); STUB(k_rename, 0xB0, 0x44);
STUB(k_format, 0xB0, 0x41); STUB(k_get_last_error, 0xB0, 0x54); STUB(k_printf, 0xA0, 0x3F);
STUB(k_card_info_sub, 0xB0, 0x4D); STUB(k_firstfile, 0xB0, 0x42); STUB(k_start_rcnt, 0xB0, 0x04);
STUB(k_read, 0xB0, 0x34); STUB(k_write, 0xB0, 0x35);

u32 k_init_card(u32); u32 k_start_card(void); u32 k_bu_init(void); u32 k_card_info(u32); u32 k_card_load(u32);
void k_allow_new(void); u32 k_card_write(u32, u32, void*); u32 k_card_read(u32, u32, void*); u32 k_card_status(u32);
u32 k_card_wait(u32); u32 k_write_test(u32); u32 k_auto_format(u32); void k_cb_ok(void); void k_cb_err(void);
void k_cb_busy(void); void k_cb_new(void); u32 k_set_find(u32); u32 k_get_find(void); u32 k_last_port(void);
u32 k_open_event(u32, u32, u32, void*); u32 k_enable_event(u32); u32 k_test_event(u32); int k_open(const char*, u32);
int k_close(int); u32 k_erase(const char*); u32 k_rename(const char*, const char*); u32 k_format(const char*);
u32 k_get_last_error(void); int k_printf(const char*, ...); u32 k_card_info_sub(u32); u32 k_firstfile(const char*, void*);
u32 k_start_rcnt(u32); int k_read(int, void*, u32); int k_write(int, const void*, u32);

#define SWCARD 0xF4000001u
#define HWCARD 0xF0000011u
#define ENOENT 2u
#define ENXIO 6u
#define EEXIST 17u
#define EINVAL 22u
#define ENOSPC 28u
#define FCREAT(blocks) (0x0200u | ((blocks) << 16))

static const u32 specs[4] = {0x0004u, 0x8000u, 0x0100u, 0x2000u}; /* done, error, no card, new card */
static u32 sw[4], hw[4];

/* Which event of a class came: 1 done, 2 error, 3 no card, 4 new card; 0 none, 0xFF more than one. */
static u32 which(const u32* ev) {
    u32 w = 0;
    for (u32 i = 0; i < 4; ++i)
        if (k_test_event(ev[i])) w = w ? 0xFF : i + 1;
    return w;
}

static u8 frame[128] __attribute__((aligned(4)));
static u8 header[128] __attribute__((aligned(4)));
static u32 dirent[10];

void guest_main(void) {
    begin();
    for (u32 i = 0; i < 4; ++i) {
        sw[i] = k_open_event(SWCARD, specs[i], 0x2000u, 0);
        hw[i] = k_open_event(HWCARD, specs[i], 0x2000u, 0);
        k_enable_event(sw[i]);
        k_enable_event(hw[i]);
    }
    check(1, k_init_card(1), 1);
    check(2, k_start_card(), 1);
    k_bu_init();

    /* _card_info: a fresh card, then (allowed) a known one; nothing in the second slot */
    k_card_info(0x00);
    check(3, which(sw), 4);
    k_allow_new();
    k_card_info(0x00);
    check(4, which(sw), 1);
    check(5, k_last_port(), 0x00);
    k_card_info(0x10);
    check(6, which(sw), 3);
    check(7, k_last_port(), 0x10);
    k_card_info_sub(0x00);
    check(8, which(sw), 4);                                  /* still not written since inserted */
    k_card_load(0x00);
    check(9, which(sw), 1);

    /* frames: read and write with their HwCARD events; out of range refused */
    check(10, k_card_read(0x00, 0, header), 1);
    check(11, which(hw), 1);
    check(12, header[0] == 'M' && header[1] == 'C', 1);
    check(13, k_card_read(0x10, 0, frame), 1);
    check(14, which(hw), 3);
    check(15, k_card_read(0x00, 1024, frame), 0);
    check(16, which(hw), 0);
    check(17, k_card_write(0x00, 0, 0), 0);
    check(18, k_card_status(0), 1);
    check(19, k_card_wait(0), 1);

    /* card_write_test */
    check(20, k_write_test(0x00), 1);
    check(21, which(hw), 1);
    check(22, k_write_test(0x10), 0);
    check(23, which(hw), 3);

    /* a wiped header: _card_load fails, then with auto-format on it formats the card */
    for (u32 i = 0; i < 128; ++i) frame[i] = 0;
    check(30, k_card_write(0x00, 0, frame), 1);
    check(31, which(hw), 1);
    k_card_load(0x00);
    check(32, which(sw), 2);
    check(33, k_auto_format(1), 0);
    k_card_load(0x00);
    check(34, which(sw), 1);
    check(35, k_auto_format(0), 1);
    k_card_read(0x00, 0, header);
    which(hw);
    check(36, header[0] == 'M' && header[1] == 'C', 1);

    /* the driver's completion callbacks */
    k_cb_ok();
    check(40, which(sw), 1);
    k_cb_err();
    check(41, which(sw), 2);
    k_cb_busy();
    check(42, which(sw), 3);
    k_cb_new();
    check(43, which(sw), 4);
    check(44, k_set_find(1), 0);
    check(45, k_get_find(), 1);
    check(46, k_set_find(0), 1);

    /* file calls that fail, and why */
    check(50, (u32)k_open("bu00:", FCREAT(1)), 0xFFFFFFFFu);
    check(51, k_get_last_error(), EINVAL);                   /* no name */
    check(52, (u32)k_open("bu00:ABCDEFGHIJKLMNOPQRSTU", FCREAT(1)), 0xFFFFFFFFu);
    check(53, k_get_last_error(), EINVAL);                   /* 21 characters */
    check(54, (u32)k_open("bu00:BASLUS-00001BIG", FCREAT(16)), 0xFFFFFFFFu);
    check(55, k_get_last_error(), EINVAL);                   /* more blocks than a card has */
    int fd = k_open("bu00:BASLUS-00001ALL", FCREAT(15));
    check(56, fd >= 2, 1);
    k_close(fd);
    check(57, (u32)k_open("bu00:BASLUS-00001ONE", FCREAT(1)), 0xFFFFFFFFu);
    check(58, k_get_last_error(), ENOSPC);
    check(59, (u32)k_open("bu00:BASLUS-00001ALL", FCREAT(1)), 0xFFFFFFFFu);
    check(60, k_get_last_error(), EEXIST);
    check(61, (u32)k_open("bu00:BASLUS-00001NONE", 1), 0xFFFFFFFFu);
    check(62, k_get_last_error(), ENOENT);
    check(63, k_erase("bu00:BASLUS-00001NONE"), 0);
    check(64, k_get_last_error(), ENOENT);
    check(65, k_format("bu10:"), 0);
    check(66, k_get_last_error(), ENXIO);
    check(67, k_rename("bu00:BASLUS-00001ALL", "bu00:BASLUS-00001ALL"), 0);
    check(68, k_get_last_error(), EEXIST);
    check(69, k_firstfile("bu10:*", dirent), 0);
    check(70, k_get_last_error(), ENXIO);
    check(71, k_erase("bu00:BASLUS-00001ALL"), 1);
    fd = k_open("bu00:BASLUS-00001ONE", FCREAT(1));
    check(72, fd >= 2, 1);
    k_close(fd);

    /* a frame on the card's broken-frame list: the file's data is read from its spare frame */
    fd = k_open("bu00:BASLUS-00001ONE", 2);
    for (u32 i = 0; i < 128; ++i) frame[i] = 0xA5;
    check(100, (u32)k_write(fd, frame, 128), 128);
    k_close(fd);
    check(101, k_firstfile("bu00:BASLUS-00001ONE", dirent) == (u32)dirent, 1);
    const u32 first_frame = dirent[8];
    check(102, first_frame >= 64 && first_frame < 1024, 1);
    u8 list[128];
    for (u32 i = 0; i < 128; ++i) list[i] = 0;
    for (u32 i = 0; i < 4; ++i) list[i] = (u8)(first_frame >> (8 * i));
    list[8] = list[9] = 0xFF;
    for (u32 i = 0; i < 127; ++i) list[127] ^= list[i];
    for (u32 i = 0; i < 128; ++i) frame[i] = 0x5A;
    check(103, k_card_write(0x00, 36, frame), 1);          /* the spare */
    check(104, k_card_write(0x00, 16, list), 1);           /* the list's first entry */
    which(hw);
    fd = k_open("bu00:BASLUS-00001ONE", 1);
    for (u32 i = 0; i < 128; ++i) frame[i] = 0;
    check(105, (u32)k_read(fd, frame, 128), 128);
    check(106, frame[0] == 0x5A && frame[127] == 0x5A, 1);
    k_close(fd);
    for (u32 i = 0; i < 4; ++i) list[i] = 0xFF;             /* the list emptied again */
    list[127] = 0;
    for (u32 i = 0; i < 127; ++i) list[127] ^= list[i];
    k_card_write(0x00, 16, list);
    which(hw);
    fd = k_open("bu00:BASLUS-00001ONE", 1);
    k_read(fd, frame, 128);
    check(107, frame[0], 0xA5);
    k_close(fd);

    /* with interrupts on, requests end at a later VBlank and deliver their events then */
    k_start_rcnt(0xF2000003u);
    {
        register u32 a0 __asm__("a0") = 2; /* leave the critical section */
        __asm__ volatile("syscall 0" : : "r"(a0) : "memory", "v0");
    }
    for (u32 i = 0; i < 128; ++i) frame[i] = 0xEE;
    check(80, k_card_read(0x00, 0, frame), 1);
    check(81, k_card_status(0), 2);                          /* reading */
    check(82, which(hw), 0);                                 /* not yet */
    check(83, k_card_read(0x00, 1, frame), 0);               /* one request at a time */
    check(84, k_card_wait(0), 1);
    check(85, k_card_status(0), 1);
    check(86, which(hw), 1);
    check(87, frame[0] == 'M' && frame[1] == 'C', 1);
    check(88, k_card_info(0x10), 1);
    check(89, which(sw), 0);
    k_card_wait(1);
    check(90, which(sw), 3);
    check(91, k_card_write(0x00, 0, frame), 1);
    check(92, k_card_status(0), 4);
    k_card_wait(0);
    check(93, which(hw), 1);

    k_printf("card: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
