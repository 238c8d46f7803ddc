/* The TTY device's own calls: its circular input buffer (_circputc, _circgetc, _cdevinput,
   _cdevscan) filled past full, drained past empty and wrapped round its end, blocks and storage in
   the kernel's RAM or outside RAM refused; at the end _ioabort, which gives the program up and hands
   the console back to the kernel's boot. */
#include "kernel_guest.h"

STUB(k_cdevinput, 0xC0, 0x15); STUB(k_cdevscan, 0xC0, 0x16); STUB(k_circgetc, 0xC0, 0x17);
STUB(k_circputc, 0xC0, 0x18); STUB(k_ioabort, 0xC0, 0x19); STUB(k_printf, 0xA0, 0x3F);

void k_cdevinput(u32*, int); void k_cdevscan(void); int k_circgetc(u32*); int k_circputc(int, u32*);
void k_ioabort(const char*, const char*); int k_printf(const char*, ...);

enum { COUNT, GET, PUT, START, END };
static u8 store[8] __attribute__((aligned(4)));
static u32 circ[5];

static void circ_reset(u32* c, u8* from, u32 size) {
    c[COUNT] = 0;
    c[GET] = c[PUT] = c[START] = (u32)from;
    c[END] = (u32)from + size;
}

void guest_main(void) {
    begin();
    /* four bytes of storage: full after four, the fifth refused and nothing overwritten */
    for (u32 i = 0; i < 8; ++i) store[i] = 0xEE;
    circ_reset(circ, store, 4);
    check(1, (u32)k_circgetc(circ), 0xFFFFFFFFu);       /* empty */
    check(2, (u32)k_circputc('a', circ), 'a');
    check(3, (u32)k_circputc('b', circ), 'b');
    check(4, (u32)k_circputc(0x163, circ), 0x63);       /* a byte: 'c' */
    check(5, (u32)k_circputc('d', circ), 'd');
    check(6, circ[COUNT], 4);
    check(7, (u32)k_circputc('X', circ), 0xFFFFFFFFu);  /* full */
    check(8, store[4], 0xEE);                           /* nothing past the end */
    check(9, (u32)k_circgetc(circ), 'a');
    /* the next byte wraps to the start of the storage */
    check(10, (u32)k_circputc('e', circ), 'e');
    check(11, store[0], 'e');
    check(12, circ[PUT], (u32)store + 1u);
    check(13, (u32)k_circgetc(circ), 'b');
    check(14, (u32)k_circgetc(circ), 'c');
    check(15, (u32)k_circgetc(circ), 'd');
    check(16, circ[GET], (u32)store);                   /* the read side wrapped too */
    check(17, (u32)k_circgetc(circ), 'e');
    check(18, (u32)k_circgetc(circ), 0xFFFFFFFFu);
    check(19, circ[COUNT], 0);

    /* _cdevinput: what a device received, kept in order; a full buffer drops the rest */
    circ_reset(circ, store, 2);
    k_cdevinput(circ, 'x');
    k_cdevinput(circ, 'y');
    k_cdevinput(circ, 'z');
    k_cdevscan();                                       /* the TTY receives nothing: no change */
    check(20, circ[COUNT], 2);
    check(21, (u32)k_circgetc(circ), 'x');
    check(22, (u32)k_circgetc(circ), 'y');
    check(23, (u32)k_circgetc(circ), 0xFFFFFFFFu);

    /* blocks that are not buffers: refused, nothing written */
    check(30, (u32)k_circputc('q', (u32*)0), 0xFFFFFFFFu);
    check(31, (u32)k_circgetc((u32*)0x80000100u), 0xFFFFFFFFu);   /* the kernel's own RAM */
    static u32 wild[5];
    circ_reset(wild, (u8*)0x80000200u, 16);                        /* storage over the kernel */
    check(32, (u32)k_circputc('q', wild), 0xFFFFFFFFu);
    circ_reset(wild, (u8*)0x801FFFFCu, 16);                        /* storage past the end of RAM */
    check(33, (u32)k_circputc('q', wild), 0xFFFFFFFFu);
    circ_reset(wild, store, 4);
    wild[PUT] = (u32)store + 4u;                                   /* a position outside its storage */
    check(34, (u32)k_circputc('q', wild), 0xFFFFFFFFu);
    wild[PUT] = (u32)store;
    wild[COUNT] = 9;                                               /* more held than it can hold */
    check(35, (u32)k_circgetc(wild), 0xFFFFFFFFu);
    check(37, wild[COUNT], 9);

    k_printf("tty: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    k_ioabort("tty: giving up", "on purpose");
    note(0, 0xBAD); /* never reached */
    for (;;) {
    }
}
