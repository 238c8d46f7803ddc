/* Quenvar BIOS kernel: TTY input (A0:3B getchar, A0:3D gets, and their B0 twins). The host puts
   the bytes of its TTY source into a ring in kernel RAM at VBlanks and moves k_tty_in_head on; the
   kernel takes them at k_tty_in_read. A read waits for a byte as the console's TTY does. */
#include "bios.h"

volatile u8 k_tty_in_ring[K_TTY_IN_BYTES];
volatile u32 k_tty_in_head;
volatile u32 k_tty_in_read;

/* The wait reads two words and changes nothing, so the idle skip takes it to the next event. */
__attribute__((noinline)) int k_tty_in_getc(void) {
    while (k_tty_in_head == k_tty_in_read) {
    }
    const u32 at = k_tty_in_read;
    const int c = k_tty_in_ring[at & (K_TTY_IN_BYTES - 1u)];
    k_tty_in_read = at + 1u;
    return c;
}

/* Seven bits, as the console's TTY gives them. */
int k_getchar(void) { return k_tty_in_getc() & 0x7F; }

/* A line up to its carriage return or line feed (not kept), echoed as it is typed; backspace and
   delete take back the last character. A line keeps its first K_GETS_MAX characters, and only what
   lands in the program's own RAM is written. */
#define K_GETS_MAX 127u
char* k_gets(char* s) {
    u32 n = 0;
    for (;;) {
        const int c = k_getchar();
        if (c == '\r' || c == '\n') break;
        if (c == 8 || c == 0x7F) {
            if (n) {
                --n;
                k_puts("\b \b");
            }
            continue;
        }
        if (n >= K_GETS_MAX) continue;
        if (k_user_buffer(s, n + 1u)) s[n] = (char)c;
        ++n;
        k_putchar(c);
    }
    if (k_user_buffer(s, n + 1u)) s[n] = 0;
    k_putchar('\n');
    return s;
}
