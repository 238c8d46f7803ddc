/* Strings, numbers and search: atof and strtod (the double's bits, and where the number ended),
   atob, qsort over records of any width, lsearch and bsearch with the program's compare function. */
#include "kernel_guest.h"

STUB(k_atof, 0xA0, 0x0B); STUB(k_strtod, 0xA0, 0x32); STUB(k_atob, 0xA0, 0x12); STUB(k_qsort, 0xA0, 0x31);
STUB(k_lsearch, 0xA0, 0x35); STUB(k_bsearch, 0xA0, 0x36); STUB(k_printf, 0xA0, 0x3F); STUB(k_strtol, 0xA0, 0x0D);

typedef struct {
    u32 lo, hi;
} bits64;
void k_atof(void);
void k_strtod(void);
char* k_atob(const char*, int*);
void k_qsort(void*, u32, u32, int (*)(const void*, const void*));
void* k_lsearch(const void*, void*, u32, u32, int (*)(const void*, const void*));
void* k_bsearch(const void*, void*, u32, u32, int (*)(const void*, const void*));
int k_printf(const char*, ...);
long k_strtol(const char*, char**, int);

/* A call that returns a double: the kernel has no floating point, so its bits come back in v0 (low
   word) and v1 (high word). */
static bits64 double_call(void (*fn)(void), const char* s, char** end) {
    register u32 v0 __asm__("v0");
    register u32 v1 __asm__("v1");
    register const char* a0 __asm__("a0") = s;
    register char** a1 __asm__("a1") = end;
    register void (*t9)(void) __asm__("t9") = fn;
    __asm__ volatile("jalr %4\n nop"
                     : "=r"(v0), "=r"(v1), "+r"(a0), "+r"(a1), "+r"(t9)
                     :
                     : "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "a2", "a3", "ra", "hi", "lo", "memory");
    bits64 b = {v0, v1};
    return b;
}

struct number {
    const char* text;
    u32 hi, lo; /* the nearest double */
    u32 used;   /* characters taken */
};
static const struct number numbers[] = {
    {"1.5", 0x3FF80000u, 0x00000000u, 3},
    {"-2.25e2", 0xC06C2000u, 0x00000000u, 7},
    {"  42", 0x40450000u, 0x00000000u, 4},
    {"0.1", 0x3FB99999u, 0x9999999Au, 3},
    {"1e-3", 0x3F50624Du, 0xD2F1A9FCu, 4},
    {"3.14159xyz", 0x400921F9u, 0xF01B866Eu, 7},
    {"1e10", 0x4202A05Fu, 0x20000000u, 4},
    {"0", 0x00000000u, 0x00000000u, 1},
    {"1e400", 0x7FF00000u, 0x00000000u, 5},
    {"abc", 0x00000000u, 0x00000000u, 0},
    {"12e", 0x40280000u, 0x00000000u, 2},
};

typedef struct {
    u32 key;
    u8 tag[5];
} record; /* 12 bytes */

static int by_key(const void* a, const void* b) {
    const u32 x = ((const record*)a)->key, y = ((const record*)b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
}
static int by_byte(const void* a, const void* b) { return (int)*(const u8*)a - (int)*(const u8*)b; }
static int key_to_record(const void* k, const void* r) {
    const u32 x = *(const u32*)k, y = ((const record*)r)->key;
    return x < y ? -1 : x > y ? 1 : 0;
}

void guest_main(void) {
    begin();
    for (u32 i = 0; i < sizeof(numbers) / sizeof(numbers[0]); ++i) {
        char* end = 0;
        const bits64 d = double_call(k_strtod, numbers[i].text, &end);
        check(100 + i, d.hi, numbers[i].hi);
        /* the last bit may differ from the nearest double: the kernel's conversion is not exact */
        const u32 diff = d.lo > numbers[i].lo ? d.lo - numbers[i].lo : numbers[i].lo - d.lo;
        check(200 + i, diff <= 1u, 1);
        check(300 + i, (u32)(end - numbers[i].text), numbers[i].used);
    }
    const bits64 a = double_call(k_atof, "-0.5", 0);
    check(1, a.hi, 0xBFE00000u);
    check(2, a.lo, 0);

    int v = 0;
    const char* t = "  -812,rest";
    check(3, (u32)(k_atob(t, &v) - t), 6);
    check(4, (u32)v, (u32)-812);

    /* qsort: records of 12 bytes, then single bytes */
    static record rs[9];
    static const u32 keys[9] = {50, 3, 99, 3, 0, 72, 1000000, 8, 41};
    for (u32 i = 0; i < 9; ++i) {
        rs[i].key = keys[i];
        rs[i].tag[0] = (u8)('a' + i);
    }
    k_qsort(rs, 9, sizeof(record), by_key);
    static const u32 sorted[9] = {0, 3, 3, 8, 41, 50, 72, 99, 1000000};
    u32 ok = 1;
    for (u32 i = 0; i < 9; ++i) ok &= rs[i].key == sorted[i];
    check(5, ok, 1);
    check(6, rs[0].tag[0], 'e');                    /* the record moved whole */
    check(7, rs[8].tag[0], 'g');
    u8 bytes[33];
    for (u32 i = 0; i < 33; ++i) bytes[i] = (u8)((i * 29u) % 33u);
    k_qsort(bytes, 33, 1, by_byte);
    ok = 1;
    for (u32 i = 0; i < 33; ++i) ok &= bytes[i] == i;
    check(8, ok, 1);
    k_qsort(bytes, 0, 1, by_byte);                  /* nothing to sort: nothing happens */
    check(9, bytes[0], 0);

    /* bsearch over the sorted records; lsearch over the bytes */
    u32 key = 72;
    check(10, (u32)k_bsearch(&key, rs, 9, sizeof(record), key_to_record), (u32)&rs[6]);
    key = 0;
    check(11, (u32)k_bsearch(&key, rs, 9, sizeof(record), key_to_record), (u32)&rs[0]);
    key = 1000000;
    check(12, (u32)k_bsearch(&key, rs, 9, sizeof(record), key_to_record), (u32)&rs[8]);
    key = 4;
    check(13, (u32)k_bsearch(&key, rs, 9, sizeof(record), key_to_record), 0);
    check(14, (u32)k_bsearch(&key, rs, 0, sizeof(record), key_to_record), 0);
    const u8 want = 17, missing = 200;
    check(15, (u32)k_lsearch(&want, bytes, 33, 1, by_byte), (u32)&bytes[17]);
    check(16, (u32)k_lsearch(&missing, bytes, 33, 1, by_byte), 0);
    check(17, (u32)k_strtol("-0x10", 0, 0), (u32)-16);

    k_printf("strings: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
