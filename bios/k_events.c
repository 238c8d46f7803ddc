/* Quenvar BIOS kernel: events (B0:07-0D, 20), threads (B0:0E-10) and the root-counter services
   (B0:02-06). The tables sit where the console's kernel publishes them: 0x120 holds the event
   control blocks and their size in bytes, 0x110 the thread control blocks, 0x108 the cell with the
   current thread's block. */
#include "bios.h"

k_event k_events[K_EVENT_MAX];
u32 k_event_count;
u32 k_tcbs[K_TCB_MAX][K_TCB_WORDS];
u32 k_pcb[1];
u32 k_tcb_count;

/* Lays the tables out for `events` events and `threads` threads (clamped to what the kernel holds);
   thread 0 is the running program. */
void k_events_init(u32 events, u32 threads) {
    if (events < 1u) events = 1u;
    if (events > K_EVENT_MAX) events = K_EVENT_MAX;
    if (threads < 1u) threads = 1u;
    if (threads > K_TCB_MAX) threads = K_TCB_MAX;
    u32* w = (u32*)k_events;
    for (u32 i = 0; i < sizeof(k_events) / 4u; ++i) w[i] = 0;
    for (u32 t = 0; t < K_TCB_MAX; ++t) {
        for (u32 i = 0; i < K_TCB_WORDS; ++i) k_tcbs[t][i] = 0;
        k_tcbs[t][TCB_STATUS] = TCB_FREE;
    }
    k_tcbs[0][TCB_STATUS] = TCB_IN_USE;
    k_event_count = events;
    k_tcb_count = threads;
    k_pcb[0] = (u32)k_tcbs[0];
    REG32(K_CELL_PCB) = (u32)k_pcb;
    REG32(K_CELL_PCB + 4u) = 4u;
    REG32(K_CELL_TCB) = (u32)k_tcbs;
    REG32(K_CELL_TCB + 4u) = threads * K_TCB_WORDS * 4u;
    REG32(K_CELL_EVCB) = (u32)k_events;
    REG32(K_CELL_EVCB + 4u) = events * sizeof(k_event);
}

/* ---- events ---- */
u32 k_open_event(u32 cls, u32 event_spec, u32 mode, void (*fn)(void)) {
    for (u32 i = 0; i < k_event_count; ++i)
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
    const u32 i = id & 0xFFFFu;
    return i < k_event_count ? &k_events[i] : 0;
}

u32 k_close_event(u32 id) {
    k_event* e = k_event_of(id);
    if (e) e->status = EV_FREE;
    return 1;
}

u32 k_enable_event(u32 id) {
    k_event* e = k_event_of(id);
    if (e && e->status != EV_FREE) e->status = EV_ENABLED;
    return 1;
}

u32 k_disable_event(u32 id) {
    k_event* e = k_event_of(id);
    if (e && e->status != EV_FREE) e->status = EV_DISABLED;
    return 1;
}

u32 k_test_event(u32 id) {
    k_event* e = k_event_of(id);
    if (!e || e->status != EV_READY) return 0;
    e->status = EV_ENABLED;
    return 1;
}

/* Waits for a delivery; an event that is not enabled (or waits for a handler call) never comes. */
u32 k_wait_event(u32 id) {
    k_event* e = k_event_of(id);
    if (!e) return 0;
    volatile u32* status = &e->status; /* written by the interrupt handler */
    if (*status != EV_ENABLED && *status != EV_READY) return 0;
    while (*status == EV_ENABLED) {
    }
    if (*status != EV_READY) return 0;
    *status = EV_ENABLED;
    return 1;
}

void k_deliver_event(u32 cls, u32 event_spec) {
    for (u32 i = 0; i < k_event_count; ++i) {
        k_event* e = &k_events[i];
        if (e->status != EV_ENABLED || e->cls != cls || e->event_spec != event_spec) continue;
        if (e->mode == EV_MODE_CALLBACK) {
            if (e->fn) e->fn();
        } else {
            e->status = EV_READY;
        }
    }
}

u32 k_undeliver_event(u32 cls, u32 event_spec) {
    for (u32 i = 0; i < k_event_count; ++i) {
        k_event* e = &k_events[i];
        if (e->status == EV_READY && e->cls == cls && e->event_spec == event_spec && e->mode == EV_MODE_READY)
            e->status = EV_ENABLED;
    }
    return 1;
}

/* ---- threads: a handle is 0xFF000000 + the block's index ---- */
u32 k_open_thread(u32 pc, u32 sp, u32 gp) {
    for (u32 t = 1; t < k_tcb_count; ++t) {
        u32* b = k_tcbs[t];
        if (b[TCB_STATUS] != TCB_FREE) continue;
        for (u32 i = 1; i < K_TCB_WORDS; ++i) b[i] = 0;
        b[TCB_STATUS] = TCB_IN_USE;
        b[TCB_PC] = pc;
        b[TCB_REG(28)] = gp;
        b[TCB_REG(29)] = sp;
        b[TCB_REG(30)] = sp;
        b[TCB_SR] = 0x404u; /* interrupts on once the thread runs */
        return 0xFF000000u | t;
    }
    return 0xFFFFFFFFu;
}

static u32* k_thread_of(u32 handle) {
    const u32 t = handle & 0xFFFFu;
    return (handle & 0xFF000000u) == 0xFF000000u && t < k_tcb_count ? k_tcbs[t] : 0;
}

u32 k_close_thread(u32 handle) {
    u32* b = k_thread_of(handle);
    if (b) b[TCB_STATUS] = TCB_FREE;
    return 1;
}

u32 k_change_thread_to(u32* tcb);
u32 k_change_thread(u32 handle) {
    u32* b = k_thread_of(handle);
    if (!b || b[TCB_STATUS] != TCB_IN_USE) return 0;
    return k_change_thread_to(b);
}

/* ---- root counters: 0xF2000000 + n names counter n (0-2) or the VBlank (3) ---- */
#define RCNT_VALUE(n) REG32(0x1F801100u + 16u * (n))
#define RCNT_MODE(n) REG32(0x1F801104u + 16u * (n))
#define RCNT_TARGET(n) REG32(0x1F801108u + 16u * (n))
#define RCNT_MODE_INTR 0x1000u /* interrupt at the target */
#define RCNT_MODE_SC 0x0001u   /* the counter's other clock (dot clock, HBlank, system clock / 8) */

static u32 k_rcnt_of(u32 event_spec) { return event_spec - EV_CLASS_RCNT(0); }

u32 k_set_rcnt(u32 event_spec, u32 target, u32 flags) {
    const u32 n = k_rcnt_of(event_spec);
    if (n > 2u) return 0;
    RCNT_MODE(n) = 0;
    RCNT_TARGET(n) = target & 0xFFFFu;
    u32 mode = 0x0048u; /* reset at the target, repeated interrupt */
    if (flags & RCNT_MODE_INTR) mode |= 0x0010u;
    if (flags & RCNT_MODE_SC) mode |= n == 2u ? 0x0200u : 0x0100u;
    RCNT_MODE(n) = mode;
    return 1;
}

u32 k_get_rcnt(u32 event_spec) {
    const u32 n = k_rcnt_of(event_spec);
    return n <= 2u ? RCNT_VALUE(n) & 0xFFFFu : 0;
}

u32 k_start_rcnt(u32 event_spec) {
    const u32 n = k_rcnt_of(event_spec);
    if (n > 3u) return 0;
    I_MASK = I_MASK | (n == 3u ? IRQ_VBLANK : IRQ_TIMER0 << n);
    return 1;
}

u32 k_stop_rcnt(u32 event_spec) {
    const u32 n = k_rcnt_of(event_spec);
    if (n > 3u) return 0;
    I_MASK = I_MASK & ~(n == 3u ? IRQ_VBLANK : IRQ_TIMER0 << n);
    return 1;
}

u32 k_reset_rcnt(u32 event_spec) {
    const u32 n = k_rcnt_of(event_spec);
    if (n > 2u) return 0;
    RCNT_VALUE(n) = 0;
    return 1;
}

