/* Compiler-generated code under translation: the same source runs translated (as a guest program)
   and natively in the host test, and both must leave the same results. Covers switch jump tables,
   calls through function pointers, recursion, signed and unsigned narrow loads and stores, shifts,
   multiply and divide, and struct copies. */
#include "c_cases.h"

/* c_cases_run works in stages, most of which fold their values into a hash, so a single wrong
   value changes that stage's result word. One seed runs on from stage to stage. Its arithmetic
   stays in u32, where overflow wraps by definition, so both builds compute the same sequence. */
typedef unsigned int u32;
typedef int s32;

static u32 fold(u32 h, u32 v) { return (h ^ v) * 16777619u; }

/* Remainder 10 takes the default. The caller passes seed >> 8, which is below 2^24, so the signed
   shift of case 7 meets no negative value here. */
static u32 classify(u32 v) {
    switch (v % 11) {  /* dense cases: a jump table */
    case 0: return v + 3;
    case 1: return v ^ 0x5A5A;
    case 2: return v << 3;
    case 3: return v >> 2;
    case 4: return ~v;
    case 5: return v * 7;
    case 6: return v - 100;
    case 7: return (u32)((s32)v >> 4);
    case 8: return v | 0x80000000u;
    case 9: return v & 0xFF00FF;
    default: return 42;
    }
}

static u32 op_add(u32 a, u32 b) { return a + b; }
static u32 op_sub(u32 a, u32 b) { return a - b; }
static u32 op_mul(u32 a, u32 b) { return a * b; }
static u32 op_div(u32 a, u32 b) { return b ? a / b : 0xFFFFFFFFu; }
/* Zero is turned away first; b | 1 then makes the divisor odd, so b = 4 divides by 5. */
static u32 op_sdiv(u32 a, u32 b) { return b ? (u32)((s32)a / (s32)(b | 1)) : 0; }
static u32 op_mod(u32 a, u32 b) { return b ? a % b : a; }

static u32 (*const ops[])(u32, u32) = {op_add, op_sub, op_mul, op_div, op_sdiv, op_mod};

static u32 ackermann_small(u32 m, u32 n) {
    if (m == 0) return n + 1;
    if (n == 0) return ackermann_small(m - 1, 1);
    return ackermann_small(m - 1, ackermann_small(m, n - 1));
}

struct Rec {
    signed char c;
    unsigned char uc;
    short s;
    unsigned short us;
    u32 w;
};

static void insertion_sort(u32* v, u32 n) {
    for (u32 i = 1; i < n; ++i) {
        u32 x = v[i], j = i;
        /* j > 0 has to be tested first: at j = 0 the unsigned j - 1 would wrap and index far
           outside v. */
        while (j > 0 && v[j - 1] > x) {
            v[j] = v[j - 1];
            --j;
        }
        v[j] = x;
    }
}

u32 c_cases_run(u32* out) {
    u32 n = 0;
    u32 seed = 12345;
    u32 h = 2166136261u;
    for (u32 i = 0; i < 200; ++i) {
        seed = seed * 1103515245u + 12345u;
        h = fold(h, classify(seed >> 8));
    }
    out[n++] = h;

    h = 2166136261u;
    /* The second operand stays within 0 to 16. It is 0 at i = 17, 34 and 51, which reaches the
       zero guards of op_mod, op_sdiv and op_div. */
    for (u32 i = 0; i < 60; ++i) h = fold(h, ops[i % 6](seed ^ (i * 977u), (i * 31u) % 17u));
    out[n++] = h;

    out[n++] = ackermann_small(2, 3);

    struct Rec recs[8];
    for (u32 i = 0; i < 8; ++i) {
        /* At i = 7 the value 131 does not fit and is stored as -125, so the load must extend the
           sign. */
        recs[i].c = (signed char)(i * 37 - 128);
        recs[i].uc = (unsigned char)(i * 37 + 200);
        recs[i].s = (short)(i * 5000 - 20000);
        recs[i].us = (unsigned short)(i * 9000 + 1);
        recs[i].w = i * 0x01010101u;
    }
    struct Rec copy = recs[5];
    recs[6] = recs[2];
    h = 2166136261u;
    for (u32 i = 0; i < 8; ++i) {
        h = fold(h, (u32)(s32)recs[i].c);
        h = fold(h, recs[i].uc);
        h = fold(h, (u32)(s32)recs[i].s);
        h = fold(h, recs[i].us);
        h = fold(h, recs[i].w);
    }
    h = fold(h, (u32)(s32)copy.s + copy.uc);
    out[n++] = h;

    u32 v[24];
    for (u32 i = 0; i < 24; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = seed >> 3;
    }
    insertion_sort(v, 24);
    h = 2166136261u;
    for (u32 i = 0; i < 24; ++i) h = fold(h, v[i]);
    out[n++] = h;
    out[n++] = v[0] <= v[23];
    return n;
}
