/* A guest program booted from a disc by our BIOS that keeps a save on the memory card in the first
   slot through the kernel's "bu00:" file services. Started on a card without its save it makes the
   save (two blocks, data across the block boundary); started again it finds the save, reads it back,
   renames and erases it. A card that is not formatted is formatted first. Results for the host at
   0x801C0000: magic, the run (1 making, 2 reading), the count of results, done, the format (0 not
   needed, 1 done, 2 failed), then the results. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned char u8;

#define OUT ((volatile u32*)0x801C0000u)
enum { OUT_MAGIC = 0, OUT_RUN, OUT_CASES, OUT_DONE, OUT_FORMAT, OUT_RESULTS = 8 };
#define MAGIC 0x43415244u

#define STUB(name, vec, fn) \
    __asm__(".section .text." #name ",\"ax\"\n.set push\n.set noreorder\n.globl " #name "\n" #name ":\n li $t2, " #vec \
            "\n jr $t2\n li $t1, " #fn "\n.set pop\n.previous\n")
STUB(b_open, 0xB0, 0x32); STUB(b_lseek, 0xB0, 0x33); STUB(b_read, 0xB0, 0x34); STUB(b_write, 0xB0, 0x35);
STUB(b_close, 0xB0, 0x36); STUB(b_firstfile, 0xB0, 0x42); STUB(b_nextfile, 0xB0, 0x43); STUB(b_rename, 0xB0, 0x44);
STUB(b_erase, 0xB0, 0x45); STUB(b_open_event, 0xB0, 0x08); STUB(b_enable_event, 0xB0, 0x0C);
STUB(b_test_event, 0xB0, 0x0B); STUB(b_init_card, 0xB0, 0x4A); STUB(b_start_card, 0xB0, 0x4B);
STUB(b_card_read, 0xB0, 0x4F); STUB(b_new_card, 0xB0, 0x50); STUB(b_bu_init, 0xA0, 0x55);
STUB(b_card_info, 0xA0, 0xAB); STUB(b_card_load, 0xA0, 0xAC); STUB(b_printf, 0xA0, 0x3F);
STUB(b_format, 0xB0, 0x41);

int b_open(const char*, u32); int b_lseek(int, s32, u32); int b_read(int, void*, u32); int b_write(int, const void*, u32);
int b_close(int); u32 b_firstfile(const char*, void*); u32 b_nextfile(void*); u32 b_rename(const char*, const char*);
u32 b_erase(const char*); u32 b_open_event(u32, u32, u32, void*); u32 b_enable_event(u32); u32 b_test_event(u32);
u32 b_init_card(u32); u32 b_start_card(void); u32 b_card_read(u32, u32, void*); void b_new_card(void);
void b_bu_init(void); u32 b_card_info(u32); u32 b_card_load(u32); int b_printf(const char*, ...);
u32 b_format(const char*);

#define FREAD 0x0001u
#define FWRITE 0x0002u
#define FASYNC 0x8000u
#define FCREAT(blocks) (0x0200u | ((blocks) << 16))

static const char save[] = "bu00:BASLUS-00001QVSAVE";
static const char renamed[] = "bu00:BASLUS-00001QVKEPT";
#define SAVE_BYTES (8192u + 256u) /* into the second block */

static u32 n_results;
static void put(u32 v) { OUT[OUT_RESULTS + n_results++] = v; }

static u8 buf[SAVE_BYTES];
static u32 dirent[10];
static u32 ev_sw[4], ev_hw_ioe;
static const u32 specs[4] = {0x0004u, 0x8000u, 0x0100u, 0x2000u}; /* done, error, no card, new card */

/* Which SwCARD event came: 1 done, 2 error, 3 no card, 4 new card, 0 none. */
static u32 sw_event(void) {
    u32 which = 0;
    for (u32 i = 0; i < 4; ++i)
        if (b_test_event(ev_sw[i])) which = which ? 0xFF : i + 1;
    return which;
}

static u8 pattern(u32 i) { return (u8)(i * 13u + (i >> 8) + 1u); }

static u32 names_listed(void) {
    u32 n = 0;
    for (u32 r = b_firstfile("bu00:*", dirent); r; r = b_nextfile(dirent)) ++n;
    return n;
}

void guest_main(void) {
    OUT[OUT_MAGIC] = MAGIC;
    for (u32 i = 0; i < 4; ++i) {
        ev_sw[i] = b_open_event(0xF4000001u, specs[i], 0x2000u, 0);
        b_enable_event(ev_sw[i]);
    }
    ev_hw_ioe = b_open_event(0xF0000011u, 0x0004u, 0x2000u, 0);
    b_enable_event(ev_hw_ioe);
    b_init_card(1);
    b_start_card();
    b_bu_init();

    /* the card as a program's card library sees it first */
    b_card_info(0x00);
    put(sw_event());                                        /* 4: a card fresh in the slot */
    b_new_card();
    b_card_info(0x00);
    put(sw_event());                                        /* 1 */
    b_card_info(0x10);
    put(sw_event());                                        /* 3: nothing in the second slot */
    b_card_load(0x00);
    u32 loaded = sw_event();
    if (loaded == 2) { /* no card header: a card never formatted */
        OUT[OUT_FORMAT] = b_format("bu00:") ? 1 : 2;
        b_card_load(0x00);
        loaded = sw_event();
    }
    put(loaded);                                            /* 1 */

    int fd = b_open(save, FREAD);
    if (fd < 0) {
        OUT[OUT_RUN] = 1;
        put(b_card_read(0x00, 0, buf));                     /* 1 */
        put(b_test_event(ev_hw_ioe));                       /* 1 */
        put(buf[0] == 'M' && buf[1] == 'C');                /* 1 */
        fd = b_open(save, FCREAT(2));
        put(fd >= 2);                                       /* 1 */
        put((u32)b_close(fd) == (u32)fd);                   /* 1 */
        put((u32)b_open(save, FCREAT(1)));                  /* -1: it exists */
        fd = b_open(save, FWRITE);
        for (u32 i = 0; i < SAVE_BYTES; ++i) buf[i] = pattern(i);
        put((u32)b_write(fd, buf, 100));                    /* -1: whole frames only */
        put((u32)b_write(fd, buf, SAVE_BYTES));             /* 8448 */
        put((u32)b_lseek(fd, 0, 2));                        /* 16384: the file's size */
        put((u32)b_write(fd, buf, 128));                    /* 0: at the end */
        b_close(fd);
        put(b_firstfile("bu00:BASLUS-00001*", dirent) == (u32)dirent); /* 1 */
        put(dirent[6]);                                     /* 16384 */
        put(dirent[8]);                                     /* 64: the first block's first frame */
        put(b_nextfile(dirent));                            /* 0 */
        put((u32)b_open("bu10:BASLUS-00001QVSAVE", FREAD)); /* -1: no card there */
        put((u32)b_open("bu00:BASLUS-00001NONE", FREAD));   /* -1 */
        b_printf("card: saved\n");
    } else {
        OUT[OUT_RUN] = 2;
        put((u32)b_read(fd, buf, SAVE_BYTES));              /* 8448 */
        u32 ok = 1;
        for (u32 i = 0; i < SAVE_BYTES; ++i) ok &= buf[i] == pattern(i);
        put(ok);                                            /* 1 */
        b_close(fd);
        /* asynchronous: the read answers with its event */
        fd = b_open(save, FREAD | FASYNC);
        put((u32)b_lseek(fd, 8192, 0));                     /* 8192 */
        put((u32)b_read(fd, buf, 128));                     /* 128 */
        put(sw_event());                                    /* 1 */
        put(buf[5] == pattern(8192 + 5));                   /* 1 */
        b_close(fd);
        put(b_rename(save, renamed));                       /* 1 */
        put((u32)b_open(save, FREAD));                      /* -1 */
        put(b_rename(renamed, renamed));                    /* 0: the name is taken */
        put(names_listed());                                /* 1 */
        put(b_erase(renamed));                              /* 1 */
        put(b_erase(renamed));                              /* 0 */
        put(names_listed());                                /* 0 */
        /* the freed blocks serve the next file */
        fd = b_open("bu00:BASLUS-00001QVNEXT", FCREAT(1));
        put(fd >= 2);                                       /* 1 */
        b_close(fd);
        b_printf("card: read back\n");
    }
    OUT[OUT_CASES] = n_results;
    OUT[OUT_DONE] = 1;
    for (;;) {
    }
}

__asm__(".section .text.start,\"ax\"\n.globl _start\n_start:\n la $t0, guest_main\n jr $t0\n nop\n.previous\n");
