/* Functions reached only through pointers: a table in writable data, a callback handed over in a
   register, a handler stored in a queue element, plus a switch compiled to a jump table. Built for the
   guest and translated without symbols, and natively for the host: both must give the same results. */
#include "discover_cases.h"

typedef unsigned int u32;

static u32 step_add(u32 v) { return v + 17; }
static u32 step_mix(u32 v) { return (v ^ 0x9E3779B9u) * 5u; }
static u32 step_rot(u32 v) { return (v << 7) | (v >> 25); }
static u32 step_neg(u32 v) { return 0u - v; }

/* Writable, so it lies in .data, not beside the code. */
static u32 (*steps[4])(u32) = {step_add, step_mix, step_rot, step_neg};

struct QueueElement {
    struct QueueElement* next;
    u32 (*handler)(u32);
    u32 arg;
};

static u32 on_tick(u32 arg) { return arg * 3u + 1u; }

/* The handler's address is stored only here, as a kernel's interrupt queue would hold it. */
static struct QueueElement tick_element = {0, on_tick, 41};
static struct QueueElement* volatile queue_head = &tick_element;

static u32 __attribute__((noinline)) apply_twice(u32 (*fn)(u32), u32 v) { return fn(fn(v)); }

static u32 double_it(u32 v) { return v * 2u; }
static u32 halve_it(u32 v) { return v / 2u; }

static u32 __attribute__((noinline)) pick(u32 v) {
    switch (v % 9u) {
    case 0: return v + 11u;
    case 1: return v * 13u;
    case 2: return v ^ 0xABCDu;
    case 3: return v >> 3;
    case 4: return v << 5;
    case 5: return ~v;
    case 6: return v - 77u;
    case 7: return v & 0x0F0F0F0Fu;
    default: return 99u;
    }
}

u32 discover_cases_run(u32* out) {
    u32 n = 0;
    u32 h = 2166136261u;
    for (u32 i = 0; i < 40; ++i) h = steps[i & 3u](h ^ i);
    out[n++] = h;

    u32 run = 0;
    for (struct QueueElement* e = queue_head; e; e = e->next) run += e->handler(e->arg);
    out[n++] = run;

    out[n++] = apply_twice(double_it, 21u);
    out[n++] = apply_twice(halve_it, 1000u);

    h = 0;
    for (u32 i = 0; i < 30; ++i) h = h * 31u + pick(i * 7919u);
    out[n++] = h;
    return n;
}
