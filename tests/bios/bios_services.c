/* A guest program booted from a disc by our BIOS. It records the stack and gp it was entered with,
   makes a table of kernel calls through the A0/B0/C0 vectors (results for the host to compare with
   what the console's kernel gives), then installs a VBlank handler through SysEnqIntRP, a root-counter
   event handler and the pad buffers, waits 30 VBlanks and records what ran. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned char u8;

#define OUT ((volatile u32*)0x801C0000u)
enum {
    /* These are word indices, so OUT_SP and OUT_GP are the byte offsets 4 and 8 that _start stores
       to: move both together. The unnumbered names fill 0 to 7, so one more would run into
       OUT_PAD1. */
    OUT_MAGIC = 0, OUT_SP, OUT_GP, OUT_CASES, OUT_DONE, OUT_VBLANK_CHAIN, OUT_RCNT_EVENTS, OUT_WAITS,
    OUT_PAD1 = 8,  /* 4 words: the first pad buffer's first 16 bytes */
    OUT_PAD2 = 12, /* 4 words: the second's */
    OUT_PAD_FILLS = 16,
    OUT_RESULTS = 32,
};
#define MAGIC 0x51564E52u
/* The initial stack pointer of the second thread. The stack grows down from here towards the OUT
   area, 0x20000 bytes below. */
#define THREAD_STACK 0x801E0000u

/* Vector stubs: t1 = the function number, then jump to the vector. */
#define STUB(name, vec, fn) \
    __asm__(".section .text." #name ",\"ax\"\n.set push\n.set noreorder\n.globl " #name "\n" #name ":\n li $t2, " #vec \
            "\n jr $t2\n li $t1, " #fn "\n.set pop\n.previous\n")
/* Each stub leaves $ra, $sp and the argument registers alone, so the kernel function sees the C
   caller's arguments and returns straight to that caller. The load of $t1 sits in the delay slot
   of the jump and so still runs before the kernel code. */
STUB(b_strlen, 0xA0, 0x1B); STUB(b_strcmp, 0xA0, 0x17); STUB(b_memcpy, 0xA0, 0x2A); STUB(b_memset, 0xA0, 0x2B);
STUB(b_rand, 0xA0, 0x2F); STUB(b_srand, 0xA0, 0x30); STUB(b_toupper, 0xA0, 0x25); STUB(b_atoi, 0xA0, 0x10);
STUB(b_abs, 0xA0, 0x0E); STUB(b_strchr, 0xA0, 0x1E); STUB(b_strrchr, 0xA0, 0x1F); STUB(b_memmove, 0xA0, 0x2C);
STUB(b_strcat, 0xA0, 0x15); STUB(b_strncpy, 0xA0, 0x1A); STUB(b_strtol, 0xA0, 0x0C); STUB(b_init_heap, 0xA0, 0x39);
STUB(b_malloc, 0xA0, 0x33); STUB(b_free, 0xA0, 0x34); STUB(b_setjmp, 0xA0, 0x13); STUB(b_longjmp, 0xA0, 0x14);
STUB(b_printf, 0xA0, 0x3F); STUB(b_open, 0xB0, 0x32); STUB(b_read, 0xB0, 0x34); STUB(b_lseek, 0xB0, 0x33);
STUB(b_close, 0xB0, 0x36); STUB(b_firstfile, 0xB0, 0x42); STUB(b_nextfile, 0xB0, 0x43);
STUB(b_open_event, 0xB0, 0x08); STUB(b_close_event, 0xB0, 0x09); STUB(b_wait_event, 0xB0, 0x0A);
STUB(b_test_event, 0xB0, 0x0B); STUB(b_enable_event, 0xB0, 0x0C); STUB(b_deliver_event, 0xB0, 0x07);
STUB(b_open_thread, 0xB0, 0x0E); STUB(b_close_thread, 0xB0, 0x0F); STUB(b_change_thread, 0xB0, 0x10);
STUB(b_set_rcnt, 0xB0, 0x02); STUB(b_start_rcnt, 0xB0, 0x04); STUB(b_init_pad, 0xB0, 0x12);
STUB(b_start_pad, 0xB0, 0x13); STUB(b_unknown_b, 0xB0, 0x5F); STUB(b_enq_int, 0xC0, 0x02);

u32 b_strlen(const char*); s32 b_strcmp(const char*, const char*); void* b_memcpy(void*, const void*, u32);
void* b_memset(void*, int, u32); s32 b_rand(void); void b_srand(u32); int b_toupper(int); int b_atoi(const char*);
int b_abs(int); char* b_strchr(const char*, int); char* b_strrchr(const char*, int); void* b_memmove(void*, const void*, u32);
char* b_strcat(char*, const char*); char* b_strncpy(char*, const char*, u32); long b_strtol(const char*, char**, int);
void b_init_heap(void*, u32); void* b_malloc(u32); void b_free(void*); int b_setjmp(u32*); void b_longjmp(u32*, int);
int b_printf(const char*, ...); int b_open(const char*, u32); int b_read(int, void*, u32); int b_lseek(int, s32, u32);
int b_close(int); u32 b_firstfile(const char*, void*); u32 b_nextfile(void*);
u32 b_open_event(u32, u32, u32, void (*)(void)); u32 b_close_event(u32); u32 b_wait_event(u32); u32 b_test_event(u32);
u32 b_enable_event(u32); void b_deliver_event(u32, u32); u32 b_open_thread(u32, u32, u32); u32 b_close_thread(u32);
u32 b_change_thread(u32); u32 b_set_rcnt(u32, u32, u32); u32 b_start_rcnt(u32); u32 b_init_pad(u8*, u32, u8*, u32);
u32 b_start_pad(void); u32 b_unknown_b(void); u32 b_enq_int(u32, u32*);

/* The entry: record sp and gp before any prologue touches them. */
__asm__(".section .text.start,\"ax\"\n.globl _start\n_start:\n"
        " lui $t0, 0x801C\n sw $sp, 4($t0)\n sw $gp, 8($t0)\n"
        " la $t0, guest_main\n jr $t0\n nop\n.previous\n");

static u32 n_results;
/* Results are told apart only by position: the first lands in word 32, the next in 33. A put added
   or removed in the middle moves every later result for the host. */
static void put(u32 v) { OUT[OUT_RESULTS + n_results++] = v; }
/* strcmp promises only the sign of its result, so the value is reduced to -1, 0 or 1 before it is
   compared. */
static u32 sign(s32 v) { return v < 0 ? 0xFFFFFFFFu : v > 0 ? 1u : 0u; }

static volatile u32 handler_calls, thread_steps, thread_sp;
static void on_event(void) { handler_calls = handler_calls + 1; }

/* Never returns. The first switch enters at the top; a later one resumes after b_change_thread and
   goes round the loop, so thread_steps grows by one per switch. */
static void thread_main(void) {
    __asm__ volatile("sw $sp, %0" : "=m"(thread_sp));
    for (;;) {
        thread_steps = thread_steps + 1;
        /* 0xFF000000 is the handle of the first thread, the one guest_main runs in. */
        b_change_thread(0xFF000000u);
    }
}

static volatile u32 vblank_chain, rcnt_events, pad_fills;
/* Aligned because guest_main reads the start of both buffers as 32-bit words. */
static u8 pad1[36] __attribute__((aligned(4))), pad2[36] __attribute__((aligned(4)));
/* Bit 0 of the interrupt status register is VBlank. A nonzero result claims the interrupt and
   makes the kernel call vb_second with that value. */
static u32 vb_first(void) { return *(volatile u32*)0x1F801070u & 1u; }
/* v is what vb_first returned, 1, so the sum counts calls and also shows that the kernel passed
   the value on. */
static u32 vb_second(u32 v) {
    vblank_chain = vblank_chain + v;
    /* Status 0 with id 0x41 is a digital pad that answered. Since the id is cleared below, a
       buffer the kernel has not refilled is not counted again. */
    if (pad1[0] == 0x00 && pad1[1] == 0x41) pad_fills = pad_fills + 1;
    pad1[1] = 0; /* the kernel writes it again at the next VBlank */
    return 0;
}
static void on_rcnt(void) { rcnt_events = rcnt_events + 1; }
/* The layout is the kernel's: link, second function, first function, unused word. The kernel
   writes the link when it queues the element, so the array must stay writable and outlive the
   call. */
static u32 vblank_elem[4] = {0, (u32)vb_second, (u32)vb_first, 0};

static u8 heap[4096];
/* Twelve words hold what setjmp saves on MIPS: ra, sp, fp, s0 to s7 and gp. */
static u32 jb[12];
static u8 file_buf[3072];
static u32 dirent[10];

/* Entered by a jump from _start and not by a call, so there is no caller to return to and the
   function must end in a loop. */
void guest_main(void) {
    OUT[OUT_MAGIC] = MAGIC;
    b_printf("guest: running from the disc\n");

    /* memory and strings */
    char s[32];
    put(b_strlen("hello"));                                 /* 5 */
    put(sign(b_strcmp("abc", "abd")));                      /* -1 */
    put(sign(b_strcmp("abc", "abc")));                      /* 0 */
    put(b_memcpy(s, "xyz", 4) == s);                        /* 1 */
    put(b_strcmp(s, "xyz") == 0);                           /* 1 */
    b_memset(s, 'q', 3);
    put((u32)(u8)s[2]);                                     /* 'q' */
    /* The seed fixes the sequence: 1 * 1103515245 + 12345 = 1103527590, and bits 16 to 30 of that
       are 16838, the first value expected. */
    b_srand(1);
    put((u32)b_rand());                                     /* 16838 */
    put((u32)b_rand());                                     /* 5758 */
    put((u32)b_rand());                                     /* 10113 */
    put((u32)b_toupper('q'));                               /* 'Q' */
    put((u32)b_atoi("-123"));                               /* -123 */
    put((u32)b_abs(-7));                                    /* 7 */
    const char* t = "a/b/c";
    put((u32)(b_strchr(t, '/') - t));                       /* 1 */
    put((u32)(b_strrchr(t, '/') - t));                      /* 3 */
    b_memcpy(s, "012345", 7);
    /* The ranges overlap with the target one byte higher, so a plain forward copy would smear the
       first '0' over the string. The terminator at s[6] is outside the five bytes moved. */
    b_memmove(s + 1, s, 5);
    put(b_strcmp(s, "001234") == 0);                        /* 1 */
    b_strncpy(s, "ab", 8);
    b_strcat(s, "cd");
    put(b_strcmp(s, "abcd") == 0);                          /* 1 */
    /* Base 0 leaves the choice to the prefix, and 0x selects 16. */
    put((u32)b_strtol("0x1F", 0, 0));                       /* 31 */
    b_init_heap(heap, sizeof(heap));
    void* p = b_malloc(100);
    void* q = b_malloc(100);
    put(p != 0 && q != 0 && p != q);                        /* 1 */
    b_free(p);
    /* The freed block lies before q, which is still in use, and its 100 bytes are enough for 50. */
    put(b_malloc(50) == p);                                 /* 1: first fit */
    /* Volatile because a plain local changed between setjmp and longjmp has no defined value after
       the jump. */
    volatile u32 jumped = 0;
    /* Returns twice: 0 at first, then 7 from the longjmp, when jumped is already 1 and the branch
       is skipped. */
    const int j = b_setjmp(jb);
    if (!jumped) {
        jumped = 1;
        put((u32)j);                                        /* 0 */
        b_longjmp(jb, 7);
    }
    put((u32)j);                                            /* 7 */

    /* events: a marking event, then a handler event, then the table filled up */
    const u32 ev = b_open_event(0xF4000001u, 0x0004u, 0x2000u, 0);
    /* The low half of the handle depends on the table slot, so only the high half is recorded. */
    put(ev >> 16);                                          /* 0xF100 */
    put(b_enable_event(ev));                                /* 1 */
    put(b_test_event(ev));                                  /* 0 */
    b_deliver_event(0xF4000001u, 0x0004u);
    put(b_test_event(ev));                                  /* 1 */
    /* A successful test puts the event back to waiting, so one delivery is seen once. */
    put(b_test_event(ev));                                  /* 0 */
    const u32 hev = b_open_event(0xF4000002u, 0x0004u, 0x1000u, on_event);
    b_enable_event(hev);
    b_deliver_event(0xF4000002u, 0x0004u);
    b_deliver_event(0xF4000002u, 0x0004u);
    put(handler_calls);                                     /* 2 */
    /* Mode 0x1000 calls the handler and does not mark the event, so the test finds nothing even
       after two deliveries. */
    put(b_test_event(hev));                                 /* 0 */
    /* Starts at 2 for ev and hev, which are still open. With a table of 16 entries, 14 more opens
       succeed and opened ends at 16. */
    u32 opened = 2, last = 0;
    u32 ids[80];
    while ((last = b_open_event(0xF4000003u, 1, 0x2000u, 0)) != 0xFFFFFFFFu && opened < 80) ids[opened++] = last;
    put(opened);                                            /* the EVENT count of SYSTEM.CNF */
    put(last);                                              /* 0xFFFFFFFF */
    /* The slots must be free again, or the counter and VBlank events opened further down would
       find the table full. */
    for (u32 i = 2; i < opened; ++i) b_close_event(ids[i]);
    put(b_close_event(ev));                                 /* 1 */
    b_close_event(hev);

    /* threads: two round trips into a second thread and back */
    const u32 th = b_open_thread((u32)thread_main, THREAD_STACK, 0x80123450u);
    put(th);                                                /* 0xFF000001 */
    put(b_change_thread(th));                               /* 1 */
    put(b_change_thread(th));                               /* 1 */
    put(thread_steps);                                      /* 2 */
    /* thread_sp is read after the function's prologue, so it may lie a little below the stack top;
       a range is checked, not one value. */
    put(thread_sp <= THREAD_STACK && thread_sp > THREAD_STACK - 0x100);  /* 1 */
    put(b_close_thread(th));                                /* 1 */
    put(b_change_thread(th));                               /* 0: closed */

    /* a number the kernel does not implement, twice */
    put(b_unknown_b());                                     /* 0 */
    b_unknown_b();
    /* The fifth argument travels on the stack, which works because the stub does not move $sp. The
       text should read "guest: printf ok -5 ff 002A". */
    b_printf("guest: printf %s %d %x %04X\n", "ok", -5, 255, 0x2A);

    /* "cdrom:" files */
    const int fd = b_open("cdrom:\\DATA\\FILE.BIN;1", 1);
    put(fd >= 0);                                           /* 1 */
    put((u32)b_read(fd, file_buf, 3000));                   /* 3000: the whole file */
    u32 ok = 1;
    for (u32 i = 0; i < 3000; ++i) ok &= file_buf[i] == (u8)(i * 7u + 3u);
    put(ok);                                                /* 1 */
    /* 2050 is two bytes into the second 2048-byte sector, so the next read starts neither at the
       file's start nor on a sector boundary. */
    put((u32)b_lseek(fd, 2050, 0));                         /* 2050 */
    put((u32)b_read(fd, file_buf, 4));                      /* 4 */
    put(file_buf[0] == (u8)(2050u * 7u + 3u));              /* 1 */
    /* The position is now 2054, and 3000 - 2054 = 946 bytes remain. */
    put((u32)b_read(fd, file_buf, 4000));                   /* 946: to the end */
    put((u32)b_close(fd) == (u32)fd);                       /* 1 */
    put((u32)b_open("cdrom:\\DATA\\NONE.BIN;1", 1));        /* -1 */
    put((u32)b_open("bu00:SAVE", 1));                       /* -1: no card in the slot */
    put(b_firstfile("cdrom:\\DATA\\*.BIN", dirent) == (u32)dirent);  /* 1 */
    /* Word 6 is byte 24 of the entry, after the 20-byte name and the attribute word. b_nextfile
       reuses the entry, so the size is read before the next call. */
    put(dirent[6]);                                         /* 3000: FILE.BIN's size */
    put(b_nextfile(dirent) == (u32)dirent);                 /* 1 */
    put(dirent[6]);                                         /* 5: GAME.BIN */
    put(b_nextfile(dirent));                                /* 0 */
    /* Stored before interrupts are let in, so the table is complete even if the waits below never
       finish. Later values go to fixed words and are not counted. */
    OUT[OUT_CASES] = n_results;

    /* interrupts: a VBlank handler in the chain, a counter event, the pads */
    b_enq_int(2, vblank_elem);
    const u32 rc = b_open_event(0xF2000002u, 0x0002u, 0x1000u, on_rcnt);
    b_enable_event(rc);
    b_set_rcnt(0xF2000002u, 0x8000u, 0x1000u | 0x0001u); /* system clock / 8, interrupt at the target */
    b_start_rcnt(0xF2000002u);
    b_init_pad(pad1, sizeof(pad1), pad2, sizeof(pad2));
    b_start_pad();
    /* Mode 0x2000 only marks the event, which is what b_wait_event needs. */
    const u32 vb = b_open_event(0xF2000003u, 0x0002u, 0x2000u, 0);
    b_enable_event(vb);
    __asm__ volatile("li $a0, 2\n syscall 0" ::: "a0", "v0", "memory"); /* leave the critical section */
    u32 waits = 0;
    for (u32 i = 0; i < 30; ++i) waits += b_wait_event(vb);
    /* Back into the critical section, so that no handler changes the counters or clears pad1[1]
       while they are copied out. */
    __asm__ volatile("li $a0, 1\n syscall 0" ::: "a0", "v0", "memory");
    OUT[OUT_WAITS] = waits;
    OUT[OUT_VBLANK_CHAIN] = vblank_chain;
    OUT[OUT_RCNT_EVENTS] = rcnt_events;
    OUT[OUT_PAD_FILLS] = pad_fills;
    for (u32 i = 0; i < 4; ++i) {
        /* The second byte of the first word is the id; it reads 0 if vb_second ran after the
           kernel's last fill. */
        OUT[OUT_PAD1 + i] = ((u32*)pad1)[i];
        OUT[OUT_PAD2 + i] = ((u32*)pad2)[i];
    }
    /* Written last, so a host that sees it can read all the other words. */
    OUT[OUT_DONE] = 1;
    for (;;) {
    }
}
