/* Quenvar BIOS kernel: the helpers the kernel's services share: the TTY and formatted output, the
   interrupt chain's queues and the boot status. They call none of the services. */
#include <stdarg.h>

#include "bios.h"

volatile u32 k_tty_head;
volatile u32 k_tty_read;
volatile u8 k_tty_ring[K_TTY_BYTES];
u32 k_tty_gave_up;
u32 k_boot_status;

k_int_elem* k_int_queue[4];

/* ---- TTY: bytes go to a ring in kernel RAM that the host drains at every VBlank; it writes back
   how far it has read (k_tty_read). A full ring waits for that read, as a serial TTY waits for its
   line; when the wait runs out, no more waits until the reader moves, and the oldest bytes go. ---- */
#define K_TTY_WAIT 0x40000u /* spins: several frames */

void k_putchar(int c) {
    if (k_tty_head - k_tty_read >= K_TTY_BYTES && k_tty_gave_up != k_tty_read + 1u) {
        u32 spins = 0;
        while (k_tty_head - k_tty_read >= K_TTY_BYTES && ++spins < K_TTY_WAIT) {
        }
        if (spins >= K_TTY_WAIT) k_tty_gave_up = k_tty_read + 1u;
    }
    k_tty_ring[k_tty_head & (K_TTY_BYTES - 1u)] = (u8)c;
    k_tty_head = k_tty_head + 1;
}

void k_puts(const char* s) {
    while (*s) k_putchar(*s++);
}

/* Formats into `out`, or onto the TTY when `out` is 0; returns the number of characters. */
static int k_format(char* out, const char* fmt, va_list ap) {
    int count = 0;
#define K_EMIT(ch)                       \
    do {                                 \
        const char k_c = (char)(ch);     \
        if (out) out[count] = k_c;       \
        else k_putchar(k_c);             \
        ++count;                         \
    } while (0)
    for (; *fmt; ++fmt) {
        if (*fmt != '%') {
            K_EMIT(*fmt);
            continue;
        }
        ++fmt;
        int zero = 0, left = 0, width = 0, precision = -1;
        for (;; ++fmt) {
            if (*fmt == '0') zero = 1;
            else if (*fmt == '-') left = 1;
            else if (*fmt != ' ' && *fmt != '+' && *fmt != '#') break;
        }
        if (*fmt == '*') {
            width = va_arg(ap, int);
            ++fmt;
        }
        while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
        if (*fmt == '.') {
            precision = 0;
            ++fmt;
            while (*fmt >= '0' && *fmt <= '9') precision = precision * 10 + (*fmt++ - '0');
        }
        while (*fmt == 'l' || *fmt == 'h') ++fmt;
        char digits[12];
        const char* text = digits;
        int n = 0, negative = 0;
        u32 base = 10;
        const char* set = "0123456789abcdef";
        switch (*fmt) {
        case 'd':
        case 'i': {
            const s32 v = va_arg(ap, s32);
            u32 u = (u32)v;
            if (v < 0) {
                negative = 1;
                u = 0u - u;
            }
            do digits[n++] = set[u % 10u];
            while ((u /= 10u) != 0);
            break;
        }
        case 'X': set = "0123456789ABCDEF"; /* fall through */
        case 'x':
        case 'p': base = 16; goto unsigned_number;
        case 'o': base = 8; goto unsigned_number;
        case 'u':
        unsigned_number: {
            u32 u = va_arg(ap, u32);
            do digits[n++] = set[u % base];
            while ((u /= base) != 0);
            break;
        }
        case 'c': digits[0] = (char)va_arg(ap, int); n = 1; break;
        case 's':
            text = va_arg(ap, const char*);
            if (!text) text = "(null)";
            while (text[n] && (precision < 0 || n < precision)) ++n;
            break;
        case '%': K_EMIT('%'); continue;
        case 0: --fmt; continue;
        default: K_EMIT('%'); K_EMIT(*fmt); continue;
        }
        const int is_number = text == digits && *fmt != 'c';
        int pad = width - n - negative;
        if (!left && !(zero && is_number))
            for (; pad > 0; --pad) K_EMIT(' ');
        if (negative) K_EMIT('-');
        if (!left && zero && is_number)
            for (; pad > 0; --pad) K_EMIT('0');
        if (is_number)
            while (n) K_EMIT(digits[--n]);
        else
            for (int i = 0; i < n; ++i) K_EMIT(text[i]);
        for (; pad > 0; --pad) K_EMIT(' ');
    }
    if (out) out[count] = 0;
#undef K_EMIT
    return count;
}

int k_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = k_format(0, fmt, ap);
    va_end(ap);
    return n;
}

int k_vsprintf(char* out, const char* fmt, va_list ap) { return k_format(out, fmt, ap); }

int k_sprintf(char* out, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = k_format(out, fmt, ap);
    va_end(ap);
    return n;
}

/* ---- the interrupt chain ---- */
u32 k_enq_int(u32 priority, k_int_elem* e) {
    if (priority > 3u || !e) return 0;
    e->next = k_int_queue[priority];
    k_int_queue[priority] = e;
    return 1;
}

u32 k_deq_int(u32 priority, k_int_elem* e) {
    if (priority > 3u) return 0;
    for (k_int_elem** p = &k_int_queue[priority]; *p; p = &(*p)->next)
        if (*p == e) {
            *p = e->next;
            return 1;
        }
    return 0;
}
