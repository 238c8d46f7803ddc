/* Files and devices: the TTY's numbers (isatty, ioctl, putc, write), getc through a disc file, the
   current directory (cd) for relative paths, error numbers of the file calls (GetLastError and each
   file's own, GetLastFileError), wild pointers and sizes refused, the device table (AddDrv, DelDrv,
   the list printed), undelete on the card, and at the end exit, which hands the console back to the
   kernel's boot. */
#include "kernel_guest.h"

STUB(k_open, 0xB0, 0x32); STUB(k_lseek, 0xB0, 0x33); STUB(k_read, 0xB0, 0x34); STUB(k_write, 0xB0, 0x35);
STUB(k_close, 0xB0, 0x36); STUB(k_ioctl, 0xB0, 0x37); STUB(k_isatty, 0xA0, 0x07); STUB(k_getc, 0xB0, 0x3A);
STUB(k_putc, 0xA0, 0x09); STUB(k_cd, 0xB0, 0x40); STUB(k_erase, 0xB0, 0x45); STUB(k_undelete, 0xB0, 0x46);
STUB(k_add_drv, 0xB0, 0x47); STUB(k_del_drv, 0xB0, 0x48); STUB(k_print_devs, 0xB0, 0x49);
STUB(k_get_last_error, 0xB0, 0x54); STUB(k_get_last_file_error, 0xB0, 0x55); STUB(k_exit, 0xA0, 0x06);
STUB(k_printf, 0xA0, 0x3F); STUB(k_firstfile, 0xB0, 0x42); STUB(k_isatty_b, 0xB0, 0x39);
STUB(k_putc_b, 0xB0, 0x3B); STUB(k_ioctl_a, 0xA0, 0x05); STUB(k_getc_a, 0xA0, 0x08); STUB(k_rename, 0xB0, 0x44);
STUB(k_test_device, 0xB0, 0x59); STUB(k_redirect, 0xC0, 0x1B); STUB(k_flush_std, 0xC0, 0x13);

int k_open(const char*, u32); int k_lseek(int, s32, u32); int k_read(int, void*, u32); int k_write(int, const void*, u32);
int k_close(int); u32 k_ioctl(int, u32, u32); u32 k_isatty(int); int k_getc(int); int k_putc(int, int); u32 k_cd(const char*);
u32 k_erase(const char*); u32 k_undelete(const char*); u32 k_add_drv(const u32*); u32 k_del_drv(const char*);
void k_print_devs(void); u32 k_get_last_error(void); u32 k_get_last_file_error(int); void k_exit(int);
int k_printf(const char*, ...); u32 k_firstfile(const char*, void*); u32 k_isatty_b(int); int k_putc_b(int, int);
u32 k_ioctl_a(int, u32, u32); int k_getc_a(int); u32 k_rename(const char*, const char*); u32 k_test_device(const char*);
u32 k_redirect(u32); void k_flush_std(void);

#define ENOENT 2u
#define EBADF 9u
#define EACCES 13u
#define EEXIST 17u
#define EXDEV 18u
#define ENODEV 19u
#define EINVAL 22u
#define EMFILE 24u

static volatile u32 init_calls;
static void my_init(void) { init_calls = init_calls + 1; }
static const char my_name[] = "qvdev", my_desc[] = "QUENVAR TEST DEVICE";
static u32 my_dev[20] = {(u32)my_name, 0x1u, 1u, (u32)my_desc, (u32)my_init};
static u8 buf[4096] __attribute__((aligned(4)));
static u32 dirent[10];

void guest_main(void) {
    begin();
    /* the TTY */
    check(1, k_isatty(0), 1);
    check(2, k_isatty(1), 1);
    check(3, k_isatty_b(7), 0xFFFFFFFFu);
    check(4, k_get_last_error(), EBADF);
    check(5, (u32)k_putc('Q', 1), 'Q');
    k_putc_b('\n', 1);
    check(6, (u32)k_write(1, "files: tty write\n", 17), 17);
    check(7, k_ioctl(1, 0x6601u, 0), 1);
    check(8, (u32)k_getc(0), 0xFFFFFFFFu);              /* no input */

    /* a disc file: getc, ioctl, isatty, lseek; its own error number */
    const int fd = k_open("cdrom:\\DATA\\FILE.BIN;1", 1);
    check(10, fd >= 2, 1);
    check(11, k_isatty(fd), 0);
    check(12, k_ioctl_a(fd, 0, 0), 1);
    check(13, (u32)k_getc(fd), 3);                      /* byte 0: 0 * 7 + 3 */
    check(14, (u32)k_getc_a(fd), 10);
    check(15, (u32)k_lseek(fd, 2999, 0), 2999);
    check(16, (u32)k_getc(fd), (u8)(2999u * 7u + 3u));
    check(17, (u32)k_getc(fd), 0xFFFFFFFFu);            /* the end */
    check(18, (u32)k_write(fd, buf, 4), 0xFFFFFFFFu);   /* the disc is read-only */
    check(19, k_get_last_error(), EACCES);
    check(20, k_get_last_file_error(fd), EACCES);
    check(21, (u32)k_lseek(fd, -5, 0), 0xFFFFFFFFu);
    check(22, k_get_last_file_error(fd), EINVAL);
    /* wild pointers and sizes: refused, nothing written */
    k_lseek(fd, 0, 0);
    check(23, (u32)k_read(fd, (void*)0x1F801800u, 16), 0xFFFFFFFFu);  /* the drive's ports */
    check(24, k_get_last_error(), EINVAL);
    check(25, (u32)k_read(fd, (void*)0x80000100u, 64), 0xFFFFFFFFu);  /* the kernel's own RAM */
    check(26, (u32)k_read(fd, (void*)0x801FFFF0u, 64), 0xFFFFFFFFu);  /* past the end of RAM */
    check(27, (u32)k_read(fd, buf, 0xFFFFFFF0u), 0xFFFFFFFFu);
    check(28, (u32)k_read(fd, buf, 8), 8);
    check(29, buf[7], (u8)(7u * 7u + 3u));
    check(30, (u32)k_close(fd), (u32)fd);
    check(31, (u32)k_close(fd), 0xFFFFFFFFu);
    check(32, k_get_last_error(), EBADF);
    check(33, k_get_last_file_error(fd), 0xFFFFFFFFu);
    check(34, (u32)k_read(-1, buf, 4), 0xFFFFFFFFu);
    check(35, (u32)k_open("nodev:FILE", 1), 0xFFFFFFFFu);
    check(36, k_get_last_error(), ENODEV);
    check(37, (u32)k_open("cdrom:\\DATA\\NONE;1", 1), 0xFFFFFFFFu);
    check(38, k_get_last_error(), ENOENT);
    /* every file number in use, then one more */
    int fds[10];
    u32 opened = 0;
    for (u32 i = 0; i < 10; ++i)
        if ((fds[i] = k_open("cdrom:\\DATA\\FILE.BIN;1", 1)) >= 0) ++opened;
    check(39, opened, 8);
    check(40, k_get_last_error(), EMFILE);
    for (u32 i = 0; i < 10; ++i)
        if (fds[i] >= 0) k_close(fds[i]);

    /* cd: relative paths start from the current directory */
    check(41, k_cd("cdrom:\\NOWHERE"), 0);
    check(42, k_get_last_error(), ENOENT);
    check(43, k_cd("cdrom:\\DATA"), 1);
    const int rel = k_open("cdrom:FILE.BIN;1", 1);
    check(44, rel >= 2, 1);
    check(45, (u32)k_getc(rel), 3);
    k_close(rel);
    const int abs = k_open("cdrom:\\SYSTEM.CNF;1", 1);
    check(46, abs >= 2, 1);
    k_close(abs);

    /* the device table */
    check(50, k_add_drv(my_dev), 1);
    check(51, init_calls, 1);
    check(52, k_add_drv(my_dev), 0);                    /* the name is taken */
    k_print_devs();
    check(55, k_test_device("qvdev"), 1);
    check(56, k_test_device("cdrom"), 1);
    check(53, k_del_drv("qvdev"), 1);
    check(54, k_del_drv("qvdev"), 0);
    check(57, k_test_device("qvdev"), 0);
    check(58, k_redirect(1), 0);
    check(59, k_redirect(0), 1);
    k_flush_std();
    check(9, (u32)k_write(1, "files: after the flush\n", 23), 23);

    /* undelete on the card in the first slot */
    int cfd = k_open("bu00:BASLUS-00001UNDO", 0x200u | (1u << 16));
    check(60, cfd >= 2, 1);
    k_close(cfd);
    check(61, k_erase("bu00:BASLUS-00001UNDO"), 1);
    check(62, (u32)k_open("bu00:BASLUS-00001UNDO", 1), 0xFFFFFFFFu);
    check(63, k_undelete("bu00:BASLUS-00001UNDO"), 1);
    cfd = k_open("bu00:BASLUS-00001UNDO", 1);
    check(64, cfd >= 2, 1);
    k_close(cfd);
    check(65, k_undelete("bu00:BASLUS-00001UNDO"), 0);  /* it is not deleted */
    check(66, k_undelete("bu00:BASLUS-00001NEVER"), 0);
    check(67, k_get_last_error(), ENOENT);
    check(68, k_undelete("cdrom:\\DATA\\FILE.BIN;1"), 0);
    check(69, k_get_last_error(), EACCES);
    check(70, k_rename("bu00:BASLUS-00001UNDO", "bu10:BASLUS-00001UNDO"), 0);
    check(71, k_get_last_error(), EXDEV);
    check(72, k_firstfile("bu00:BASLUS-00001UNDO", dirent) == (u32)dirent, 1);

    k_printf("files: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    k_exit(3);
    note(0, 0xBAD); /* never reached */
    for (;;) {
    }
}
