/* TTY input as console programs read it: a prompt, then gets (A0:3D) for a line, which the kernel
   echoes as it is typed and takes back a character at a backspace; a line longer than the kernel
   keeps is cut, and nothing is written past its end; getchar (A0:3B) gives seven bits. Then a
   prompt once and getchar again: the host has nothing for the program until later, so the call
   waits for it instead of giving up at once (a program that waits for a key prints its prompt once). */
#include "kernel_guest.h"

STUB(k_printf, 0xA0, 0x3F); STUB(k_gets, 0xA0, 0x3D); STUB(k_getchar, 0xA0, 0x3B); STUB(k_strcmp, 0xA0, 0x17);
STUB(k_strlen, 0xA0, 0x1B); STUB(k_gets_b, 0xB0, 0x3E); STUB(k_getchar_b, 0xB0, 0x3C);

int k_printf(const char*, ...); char* k_gets(char*); int k_getchar(void); int k_strcmp(const char*, const char*);
u32 k_strlen(const char*); char* k_gets_b(char*); int k_getchar_b(void);

static char line[256];

void guest_main(void) {
    begin();
    k_printf("ttyin: name? ");
    check(1, (u32)k_gets(line), (u32)line);
    check(2, (u32)k_strcmp(line, "hello world"), 0);
    check(3, (u32)k_gets_b(line), (u32)line);
    check(4, (u32)k_strcmp(line, "abd"), 0);            /* "abc", a backspace, "d" */
    /* 200 characters: the first 127 kept, nothing past them written */
    for (u32 i = 0; i < sizeof(line); ++i) line[i] = (char)0xEE;
    k_gets(line);
    check(5, k_strlen(line), 127);
    check(6, (u8)line[126], 'x');
    check(7, (u8)line[128], 0xEE);
    check(8, (u32)k_getchar(), 'A');                    /* 0xC1: seven bits */
    check(9, (u32)k_getchar_b(), '\n');
    /* an empty line */
    line[0] = 'q';
    k_gets(line);
    check(10, (u8)line[0], 0);

    k_printf("ttyin: press a key\n");
    check(20, (u32)k_getchar(), 'Z');
    k_printf("ttyin: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
