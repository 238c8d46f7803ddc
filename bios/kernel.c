/* Quenvar BIOS kernel: the RAM-resident services behind the A0/B0/C0 vectors and the exception
   handler. Everything here is named k_ so that it is linked into the kernel image at 0x500. */
#include <stdarg.h>

#include "bios.h"

volatile u32 k_vblank_count;
volatile u32 k_irq_count;
volatile u32 k_tty_head;
volatile u8 k_tty_ring[1024];
u32 k_exc_regs[34];
u32 k_exc_stack[256];
u32 k_critical_nest;

/* Interrupt callbacks (C0 vector 02h/03h) and events (B0 vector 07h-0Dh). */
#define K_IRQ_SLOTS 4
#define K_EVENTS 16
typedef void (*k_irq_fn)(u32 pending);
k_irq_fn k_irq_handlers[K_IRQ_SLOTS];

typedef struct {
    u32 cls, event_spec, mode, status;
    void (*fn)(void);
} k_event;
k_event k_events[K_EVENTS];

#define EV_FREE 0
#define EV_DISABLED 0x1000
#define EV_ENABLED 0x2000
#define EV_READY 0x4000
#define EV_MODE_CALLBACK 0x1000

/* ---- TTY: bytes go to a ring in kernel RAM that the host drains ---- */
void k_putchar(int c) {
    k_tty_ring[k_tty_head & 1023] = (u8)c;
    k_tty_head = k_tty_head + 1;
}

void k_puts(const char* s) {
    while (*s) k_putchar(*s++);
}

static void k_put_number(u32 v, u32 base, int width, int zero, int upper) {
    char digits[12];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[n++] = set[v % base];
        v /= base;
    } while (v);
    while (n < width--) k_putchar(zero ? '0' : ' ');
    while (n) k_putchar(digits[--n]);
}

int k_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    for (; *fmt; ++fmt) {
        if (*fmt != '%') {
            k_putchar(*fmt);
            continue;
        }
        ++fmt;
        int zero = 0, width = 0;
        if (*fmt == '0') {
            zero = 1;
            ++fmt;
        }
        while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
        switch (*fmt) {
        case 'd': {
            s32 v = va_arg(ap, s32);
            if (v < 0) {
                k_putchar('-');
                v = -v;
            }
            k_put_number((u32)v, 10, width, zero, 0);
            break;
        }
        case 'u': k_put_number(va_arg(ap, u32), 10, width, zero, 0); break;
        case 'x': k_put_number(va_arg(ap, u32), 16, width, zero, 0); break;
        case 'X': k_put_number(va_arg(ap, u32), 16, width, zero, 1); break;
        case 'c': k_putchar(va_arg(ap, int)); break;
        case 's': k_puts(va_arg(ap, const char*)); break;
        case '%': k_putchar('%'); break;
        default: return -1;
        }
    }
    va_end(ap);
    return 0;
}

/* ---- memory and strings ---- */
void* k_memcpy(void* dst, const void* src, u32 n) {
    u8* d = dst;
    const u8* s = src;
    while (n--) *d++ = *s++;
    return dst;
}

void* k_memset(void* dst, int c, u32 n) {
    u8* d = dst;
    while (n--) *d++ = (u8)c;
    return dst;
}

u32 k_strlen(const char* s) {
    u32 n = 0;
    while (s[n]) ++n;
    return n;
}

int k_strcmp(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return (int)(u8)*a - (int)(u8)*b;
}

char* k_strcpy(char* dst, const char* src) {
    char* d = dst;
    while ((*d++ = *src++)) {
    }
    return dst;
}

/* ---- events ---- */
u32 k_open_event(u32 cls, u32 event_spec, u32 mode, void (*fn)(void)) {
    for (u32 i = 0; i < K_EVENTS; ++i)
        if (k_events[i].status == EV_FREE) {
            k_events[i].cls = cls;
            k_events[i].event_spec = event_spec;
            k_events[i].mode = mode;
            k_events[i].fn = fn;
            k_events[i].status = EV_DISABLED;
            return 0xF1000000u | i;
        }
    return 0xFFFFFFFFu;
}

static k_event* k_event_of(u32 id) {
    const u32 i = id & 0xFFFF;
    return (id & 0xFFFF0000u) == 0xF1000000u && i < K_EVENTS ? &k_events[i] : 0;
}

u32 k_close_event(u32 id) {
    k_event* e = k_event_of(id);
    if (!e) return 0;
    e->status = EV_FREE;
    return 1;
}

u32 k_enable_event(u32 id) {
    k_event* e = k_event_of(id);
    if (!e || e->status == EV_FREE) return 0;
    e->status = EV_ENABLED;
    return 1;
}

u32 k_disable_event(u32 id) {
    k_event* e = k_event_of(id);
    if (!e || e->status == EV_FREE) return 0;
    e->status = EV_DISABLED;
    return 1;
}

u32 k_test_event(u32 id) {
    k_event* e = k_event_of(id);
    if (!e || e->status != EV_READY) return 0;
    e->status = EV_ENABLED;
    return 1;
}

u32 k_wait_event(u32 id) {
    k_event* e = k_event_of(id);
    if (!e || e->status == EV_FREE || e->status == EV_DISABLED) return 0;
    while (e->status != EV_READY) {
    }
    e->status = EV_ENABLED;
    return 1;
}

void k_deliver_event(u32 cls, u32 event_spec) {
    for (u32 i = 0; i < K_EVENTS; ++i) {
        k_event* e = &k_events[i];
        if (e->status != EV_ENABLED || e->cls != cls || e->event_spec != event_spec) continue;
        if (e->mode == EV_MODE_CALLBACK && e->fn) e->fn();
        else e->status = EV_READY;
    }
}

/* ---- interrupt callbacks ---- */
u32 k_enq_irq(u32 slot, k_irq_fn fn) {
    if (slot >= K_IRQ_SLOTS) return 0;
    k_irq_handlers[slot] = fn;
    return 1;
}

u32 k_deq_irq(u32 slot) {
    if (slot >= K_IRQ_SLOTS) return 0;
    k_irq_handlers[slot] = 0;
    return 1;
}

u32 k_vsync_count(void) { return k_vblank_count; }

u32 k_get_i_mask(void) { return I_MASK; }
u32 k_set_i_mask(u32 m) {
    const u32 old = I_MASK;
    I_MASK = m;
    return old;
}

/* ---- exceptions ---- */
static u32 k_sr(void) {
    u32 v;
    __asm__ volatile("mfc0 %0, $12" : "=r"(v));
    return v;
}

static void k_set_sr(u32 v) { __asm__ volatile("mtc0 %0, $12" : : "r"(v)); }

static void k_irq(void) {
    const u32 pending = I_STAT & I_MASK;
    k_irq_count = k_irq_count + 1;
    if (pending & IRQ_VBLANK) {
        k_vblank_count = k_vblank_count + 1;
        k_deliver_event(0xF2000003u, 0x0002u);  /* vertical blank, as root counter 3 */
    }
    for (u32 i = 0; i < K_IRQ_SLOTS; ++i)
        if (k_irq_handlers[i]) k_irq_handlers[i](pending);
    I_STAT = ~pending;  /* acknowledge what was handled */
}

/* Returns the address at which the interrupted code goes on. */
u32 k_exc_main(u32 cause, u32 epc) {
    const u32 code = (cause >> 2) & 31;
    if (code == 0) {
        k_irq();
        return epc;
    }
    if (code == 8) {
        /* SYSCALL: a0 = 1 enters, a0 = 2 leaves a critical section (the mode the RFE restores). */
        const u32 a0 = k_exc_regs[4];
        const u32 sr = k_sr();
        if (a0 == 1) {
            k_exc_regs[2] = (sr >> 2) & 1;
            k_set_sr(sr & ~4u);
        } else if (a0 == 2) {
            k_set_sr(sr | 0x404u);
        }
        return epc + 4;
    }
    k_printf("quenvar bios: unhandled exception %u at %08X\n", code, epc);
    for (;;) {
    }
}

/* ---- the vector tables ---- */
#define T(fn) ((u32)(fn))
const u32 k_table_a[0xC0] = {
    [0x17] = T(k_strcmp), [0x19] = T(k_strcpy), [0x1B] = T(k_strlen), [0x2A] = T(k_memcpy),
    [0x2B] = T(k_memset), [0x3C] = T(k_putchar), [0x3E] = T(k_puts), [0x3F] = T(k_printf),
};
const u32 k_table_b[0x60] = {
    [0x07] = T(k_deliver_event), [0x08] = T(k_open_event), [0x09] = T(k_close_event), [0x0A] = T(k_wait_event),
    [0x0B] = T(k_test_event), [0x0C] = T(k_enable_event), [0x0D] = T(k_disable_event), [0x3D] = T(k_putchar),
    [0x3F] = T(k_puts), [0x50] = T(k_vsync_count),
};
const u32 k_table_c[0x20] = {
    [0x02] = T(k_enq_irq), [0x03] = T(k_deq_irq), [0x04] = T(k_get_i_mask), [0x05] = T(k_set_i_mask),
};
