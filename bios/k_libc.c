/* Quenvar BIOS kernel: the C library services of the A0 table (memory, strings, characters, numbers,
   the random generator and the heap), with the results the console's kernel gives. */
#include "bios.h"

#pragma GCC optimize("Os", "no-tree-loop-distribute-patterns") /* called seldom: small before fast */

void* k_memcpy(void* dst, const void* src, u32 n) {
    u8* d = dst;
    const u8* s = src;
    if (!d || !s) return 0;
    while (n--) *d++ = *s++;
    return dst;
}

void* k_memset(void* dst, int c, u32 n) {
    u8* d = dst;
    if (!d) return 0;
    while (n--) *d++ = (u8)c;
    return dst;
}

void* k_memmove(void* dst, const void* src, u32 n) {
    u8* d = dst;
    const u8* s = src;
    if (!d || !s) return 0;
    /* When the destination starts inside the source, copying upward would overwrite source bytes
       before they are read, so this case runs from the last byte down. */
    if (d > s && d < s + n)
        while (n--) d[n] = s[n];
    else
        while (n--) *d++ = *s++;
    return dst;
}

int k_memcmp(const void* a, const void* b, u32 n) {
    const u8 *x = a, *y = b;
    for (; n; --n, ++x, ++y)
        if (*x != *y) return (int)*x - (int)*y;
    return 0;
}

void* k_memchr(const void* p, int c, u32 n) {
    const u8* s = p;
    for (; s && n; --n, ++s)
        if (*s == (u8)c) return (void*)s;
    return 0;
}

void k_bcopy(const void* src, void* dst, u32 n) { k_memmove(dst, src, n); }
void k_bzero(void* dst, u32 n) { k_memset(dst, 0, n); }
int k_bcmp(const void* a, const void* b, u32 n) { return k_memcmp(a, b, n); }

u32 k_strlen(const char* s) {
    u32 n = 0;
    if (!s) return 0;
    while (s[n]) ++n;
    return n;
}

int k_strcmp(const char* a, const char* b) {
    /* Two null pointers compare equal, and a null one sorts before a real string. */
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    while (*a && *a == *b) ++a, ++b;
    return (int)(u8)*a - (int)(u8)*b;
}

int k_strncmp(const char* a, const char* b, u32 n) {
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    for (; n; --n, ++a, ++b) {
        if (*a != *b) return (int)(u8)*a - (int)(u8)*b;
        if (!*a) break;
    }
    return 0;
}

int k_toupper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
int k_tolower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int k_strncasecmp(const char* a, const char* b, u32 n) {
    for (; n; --n, ++a, ++b) {
        /* Folding to upper case decides the order against the characters between the two
           alphabets: 'a' counts as 0x41 and so sorts before '_' (0x5F). */
        const int x = k_toupper((u8)*a), y = k_toupper((u8)*b);
        if (x != y) return x - y;
        if (!x) break;
    }
    return 0;
}

char* k_strcpy(char* dst, const char* src) {
    char* d = dst;
    if (!dst || !src) return 0;
    while ((*d++ = *src++)) {
    }
    return dst;
}

char* k_strncpy(char* dst, const char* src, u32 n) {
    u32 i = 0;
    if (!dst || !src) return 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    /* The rest of the n bytes is zeroed. A source of n or more characters leaves nothing to fill,
       so the copy then has no terminator. */
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

char* k_strcat(char* dst, const char* src) {
    if (!dst || !src) return 0;
    k_strcpy(dst + k_strlen(dst), src);
    return dst;
}

char* k_strncat(char* dst, const char* src, u32 n) {
    if (!dst || !src) return 0;
    /* Up to n characters are appended and the terminator comes on top, so dst needs room for its
       own length plus n + 1 bytes. */
    char* d = dst + k_strlen(dst);
    while (n-- && *src) *d++ = *src++;
    *d = 0;
    return dst;
}

char* k_strchr(const char* s, int c) {
    for (; s; ++s) {
        /* The match is tested before the end of the string, so searching for 0 finds the
           terminator. */
        if (*s == (char)c) return (char*)s;
        if (!*s) break;
    }
    return 0;
}

char* k_strrchr(const char* s, int c) {
    const char* found = 0;
    for (; s; ++s) {
        if (*s == (char)c) found = s;
        if (!*s) break;
    }
    return (char*)found;
}

/* The loop must test s[n] for the terminator itself, because k_strchr would find a 0 in any set
   and the count would run past the end. */
u32 k_strspn(const char* s, const char* set) {
    u32 n = 0;
    while (s[n] && k_strchr(set, s[n])) ++n;
    return n;
}

u32 k_strcspn(const char* s, const char* set) {
    u32 n = 0;
    while (s[n] && !k_strchr(set, s[n])) ++n;
    return n;
}

char* k_strpbrk(const char* s, const char* set) {
    s += k_strcspn(s, set);
    return *s ? (char*)s : 0;
}

char* k_strstr(const char* s, const char* w) {
    const u32 n = k_strlen(w);
    for (; *s; ++s)
        if (!k_strncmp(s, w, n)) return (char*)s;
    /* An empty w matches at the first character inside the loop; only an empty s gets here with n
       0, and s is then the answer. */
    return n ? 0 : (char*)s;
}

/* Where the next k_strtok(0, ...) resumes, or 0 when the string is used up. There is one such
   position, so starting a second string drops the first. */
char* k_strtok_next;
char* k_strtok(char* s, const char* set) {
    if (!s) s = k_strtok_next;
    if (!s) return 0;
    s += k_strspn(s, set);
    if (!*s) {
        k_strtok_next = 0;
        return 0;
    }
    char* end = s + k_strcspn(s, set);
    /* The separator is about to be overwritten with 0, so the next scan starts behind it. At the
       string's own end there is nothing behind, and 0 makes the next call return 0. */
    k_strtok_next = *end ? end + 1 : 0;
    *end = 0;
    return s;
}

int k_abs(int v) { return v < 0 ? -v : v; }

int k_todigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = k_toupper(c);
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    /* Larger than any usable base, so the d >= base test in k_strtol ends the number here. */
    return 9999999;
}

long k_strtol(const char* s, char** end, int base) {
    while (*s == ' ' || *s == '\t' || *s == '\n') ++s;
    int negative = 0;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2;
        base = 16;
    } else if (base == 0) {
        /* The leading 0 is not skipped: it is read as an octal digit, so a plain "0" still gives
           0. */
        base = s[0] == '0' ? 8 : 10;
    }
    long v = 0;
    for (;; ++s) {
        const int d = k_todigit((u8)*s);
        if (d >= base) break;
        v = v * base + d;
    }
    if (end) *end = (char*)s;
    return negative ? -v : v;
}

int k_atoi(const char* s) { return (int)k_strtol(s, 0, 10); }

/* The console's generator: seed = seed * 0x41C64E6D + 0x3039, result bits 16-30 of the seed. The
   reset code seeds it with the console's starting value (kernel data starts zeroed). */
u32 k_rand_seed;
int k_rand(void) {
    /* From seed 0 the first two results are 0 and 21468. */
    k_rand_seed = k_rand_seed * 0x41C64E6Du + 0x3039u;
    return (int)((k_rand_seed >> 16) & 0x7FFFu);
}
void k_srand(u32 seed) { k_rand_seed = seed; }

/* The heaps: the program's (A0:39 InitHeap) and the kernel's own (B0:00/01, placed by C0:08). First
   fit over blocks with a one-word header (size in bytes, bit 0 set while in use). */
typedef struct {
    /* The first block's header, or 0 while there is no heap; allocation then returns 0. */
    u32* lo;
    /* One past the heap's last word. */
    u32* hi;
} k_heap;
k_heap k_user_heap, k_kernel_heap;
u32 k_kernel_heap_area[512];

static void k_heap_init(k_heap* h, void* base, u32 size) {
    u32* p = (u32*)(((u32)base + 3u) & ~3u);
    const u32 skip = (u32)p - (u32)base;
    /* The bytes lost to aligning the base come off the size, which is then cut to whole words:
       base 0x80010001 with size 100 starts at 0x80010004 with 96 bytes. */
    size = size > skip ? (size - skip) & ~3u : 0;
    if (!base || size < 8u) {
        h->lo = h->hi = 0;
        return;
    }
    h->lo = p;
    h->hi = p + size / 4u;
    /* The heap starts as one free block. Sizes are multiples of 4, which leaves bit 0 free for the
       in-use mark. */
    p[0] = size;
}

static void* k_heap_alloc(k_heap* h, u32 n) {
    if (!h->lo || n > 0x7FFFFFF0u) return 0;
    /* Rounded up to words plus the header: a request for 10 bytes takes 16. The limit above keeps
       this sum from wrapping. */
    n = ((n + 3u) & ~3u) + 4u;
    for (u32* b = h->lo; b < h->hi; b += (b[0] & ~1u) / 4u) {
        u32 size = b[0] & ~1u;
        /* Stopping here also keeps the walk from standing still on a size of 0 or stepping past
           hi. */
        if (!size || size > (u32)(h->hi - b) * 4u) return 0; /* a header the program overwrote */
        if (b[0] & 1u) continue;
        /* join the free blocks that follow */
        for (u32* next = b + size / 4u; next < h->hi && !(next[0] & 1u) && next[0] && next[0] <= (u32)(h->hi - next) * 4u;
             next = b + size / 4u)
            size += next[0];
        /* The joined size is stored even if it is still too small. Freeing joins nothing, so this
           walk is where neighbouring free blocks become one again. */
        b[0] = size;
        if (size < n) continue;
        /* A rest is split off only if it holds a header and at least one word. With n 16, a block
           of 20 is handed out whole, while one of 24 leaves a free block of 8. */
        if (size - n >= 8u) {
            b[n / 4u] = size - n;
            size = n;
        }
        b[0] = size | 1u;
        return b + 1;
    }
    return 0;
}

/* Only clears the in-use bit of the header in front of p. A null, unaligned or out-of-heap pointer
   is ignored, but a pointer into the middle of a block is not recognised. */
static void k_heap_free(k_heap* h, void* p) {
    u32* b = (u32*)p - 1;
    if (p && !((u32)p & 3u) && b >= h->lo && b < h->hi) b[0] &= ~1u;
}

void k_init_heap(void* base, u32 size) { k_heap_init(&k_user_heap, base, size); }
void* k_malloc(u32 n) { return k_heap_alloc(&k_user_heap, n); }
void k_free(void* p) { k_heap_free(&k_user_heap, p); }

/* C0:08 SysInitMemory; until it is called the kernel's heap is its own area. */
void k_sys_init_memory(void* base, u32 size) { k_heap_init(&k_kernel_heap, base, size); }
void* k_kernel_malloc(u32 n) {
    if (!k_kernel_heap.lo) k_heap_init(&k_kernel_heap, k_kernel_heap_area, sizeof(k_kernel_heap_area));
    return k_heap_alloc(&k_kernel_heap, n);
}
u32 k_kernel_free(void* p) {
    k_heap_free(&k_kernel_heap, p);
    return 1;
}

void* k_calloc(u32 count, u32 size) {
    /* Refuses a product that would wrap: 0x10000 times 0x10000 would come out as 0. Testing size
       first avoids dividing by zero. */
    if (size && count > 0xFFFFFFFFu / size) return 0;
    void* p = k_malloc(count * size);
    if (p) k_memset(p, 0, count * size);
    return p;
}

void* k_realloc(void* p, u32 n) {
    if (!p) return k_malloc(n);
    if (!n) {
        k_free(p);
        return 0;
    }
    /* The old block's usable bytes, read from its header. This can exceed what was asked for, so
       growing within it needs no move. */
    const u32 old = (((u32*)p)[-1] & ~1u) - 4u;
    if (old >= n) return p;
    void* q = k_malloc(n);
    /* If the new block can't be had, the old one stays allocated and unchanged, and the caller
       gets 0. */
    if (q) {
        k_memcpy(q, p, old);
        k_free(p);
    }
    return q;
}

/* A0:12 atob: the decimal number at `s` into *out; where the number ended. */
char* k_atob(const char* s, int* out) {
    char* end;
    const long v = k_strtol(s, &end, 10);
    if (out) *out = (int)v;
    return end;
}

/* ---- A0:32 strtod and A0:0B atof, in integer arithmetic (the kernel has no floating point):
   the digits into a 64-bit mantissa, scaled by the decimal exponent one factor of ten at a time
   with the mantissa kept at full width, then rounded to a double. ---- */
typedef unsigned long long u64;

/* Long division by 10 in steps of 32, 16 and 16 bits, using only 32-bit divisions. A remainder is
   at most 9, so each later step divides at most 0x9FFFF and its quotient fits 16 bits. The last
   remainder is dropped. */
static u64 k_div10(u64 m) {
    const u32 hi = (u32)(m >> 32), lo = (u32)m;
    const u32 qh = hi / 10u;
    u32 r = hi % 10u;
    u32 t = (r << 16) | (lo >> 16);
    const u32 q1 = t / 10u;
    r = t % 10u;
    t = (r << 16) | (lo & 0xFFFFu);
    const u32 q0 = t / 10u;
    return ((u64)qh << 32) | ((u64)q1 << 16) | q0;
}

typedef union {
    double d;
    u32 w[2]; /* little-endian: low word first */
} k_double;

double k_strtod(const char* s, char** end) {
    const char* p = s;
    k_double out;
    out.w[0] = out.w[1] = 0;
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    u32 negative = 0;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    u64 m = 0;
    s32 e10 = 0;
    u32 digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        /* Takes up to 18 significant digits, keeping m below 10^18. Further integer digits only
           raise the exponent, and further fraction digits are dropped. "1.25" gives m 125 and e10
           -2. */
        if (m < 100000000000000000ull) m = m * 10u + (u32)(*p - '0');
        else ++e10;
    }
    if (*p == '.') {
        ++p;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits)
            if (m < 100000000000000000ull) {
                m = m * 10u + (u32)(*p - '0');
                --e10;
            }
    }
    if (!digits) {
        if (end) *end = (char*)s;
        return out.d;
    }
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        u32 eneg = 0;
        if (*q == '-' || *q == '+') eneg = *q++ == '-';
        /* The exponent counts only if a digit follows; in "2em" the number ends before the 'e'. */
        if (*q >= '0' && *q <= '9') {
            s32 e = 0;
            for (; *q >= '0' && *q <= '9'; ++q)
                if (e < 10000) e = e * 10 + (*q - '0');
            e10 += eneg ? -e : e;
            p = q;
        }
    }
    if (end) *end = (char*)p;
    /* Zero must leave here, since the loops that shift until bit 63 is set would never end. The
       sign is kept. */
    if (m == 0) {
        out.w[1] = negative << 31;
        return out.d;
    }
    /* With m from 1 to below 10^18, 400 either way already means infinity or zero, so the limit
       only bounds the loops. */
    if (e10 > 400) e10 = 400;
    if (e10 < -400) e10 = -400;
    s32 e2 = 0;
    for (; e10 > 0; --e10) {
        /* Below 2^60, ten times m still fits 64 bits; e2 counts the halvings. */
        while (m >= (1ull << 60)) {
            m >>= 1;
            ++e2;
        }
        m *= 10u;
    }
    for (; e10 < 0; ++e10) {
        /* Moving the top bit up to bit 63 before each division keeps as many quotient bits as
           possible. */
        while (!(m >> 63)) {
            m <<= 1;
            --e2;
        }
        m = k_div10(m);
    }
    while (!(m >> 63)) {
        m <<= 1;
        --e2;
    }
    /* m * 2^e2 with bit 63 set: the double's exponent is e2 + 63, its 52 fraction bits below the top */
    u64 frac = m >> 11;
    if ((m >> 10) & 1u) { /* round half up */
        ++frac;
        /* Rounding up an all-ones fraction carries into bit 53, so it is halved and the exponent
           goes up by one. */
        if (frac >> 53) {
            frac >>= 1;
            ++e2;
        }
    }
    /* For "1", m is shifted up 63 times, e2 is -63 and the exponent is 1023, giving the high word
       0x3FF00000. */
    const s32 exponent = e2 + 63 + 1023;
    if (exponent >= 2047) {
        out.w[1] = (negative << 31) | 0x7FF00000u;
    } else if (exponent > 0) {
        out.w[0] = (u32)frac;
        out.w[1] = (negative << 31) | ((u32)exponent << 20) | ((u32)(frac >> 32) & 0xFFFFFu);
    } else {
        out.w[1] = negative << 31; /* too small: zero */
    }
    return out.d;
}

double k_atof(const char* s) { return k_strtod(s, 0); }

/* ---- A0:31 qsort, A0:35 lsearch, A0:36 bsearch: elements of `width` bytes, compared by the
   program's function. ---- */
typedef int (*k_compare)(const void*, const void*);

static void k_swap_bytes(u8* a, u8* b, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const u8 t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

/* A heap sort: no recursion on the program's stack and no worst case past n log n. */
static void k_sift(u8* base, u32 root, u32 count, u32 width, k_compare cmp) {
    for (;;) {
        u32 child = 2u * root + 1u;
        if (child >= count) return;
        /* Takes the larger child, so that after a swap the parent is not smaller than either. */
        if (child + 1u < count && cmp(base + child * width, base + (child + 1u) * width) < 0) ++child;
        if (cmp(base + root * width, base + child * width) >= 0) return;
        k_swap_bytes(base + root * width, base + child * width, width);
        root = child;
    }
}

void k_qsort(void* base, u32 count, u32 width, k_compare cmp) {
    u8* b = base;
    /* Arrays of more than 0x200000 bytes in all are left unsorted, as are those with nothing to
       order. */
    if (!b || !cmp || !width || count < 2u || count > 0x200000u / width) return;
    /* Builds the heap from the last element that has a child back to the first; for 5 elements
       that is 1, then 0. Both subtrees are heaps before their root is sifted. */
    for (u32 i = count / 2u; i-- > 0;) k_sift(b, i, count, width, cmp);
    /* The largest element moves to the end and the heap shrinks by one. Equal elements may change
       their order. */
    for (u32 end = count - 1u; end > 0; --end) {
        k_swap_bytes(b, b + end * width, width);
        k_sift(b, 0, end, width, cmp);
    }
}

void* k_lsearch(const void* key, void* base, u32 count, u32 width, k_compare cmp) {
    u8* b = base;
    if (!b || !cmp) return 0;
    for (u32 i = 0; i < count; ++i)
        if (cmp(key, b + i * width) == 0) return b + i * width;
    return 0;
}

/* The array must be in ascending order by cmp, which gets the key first. The match lies in [lo,
   hi) if there is one; among equal elements whichever is probed first is returned. */
void* k_bsearch(const void* key, void* base, u32 count, u32 width, k_compare cmp) {
    u8* b = base;
    if (!b || !cmp) return 0;
    u32 lo = 0, hi = count;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2u;
        const int c = cmp(key, b + mid * width);
        if (c == 0) return b + mid * width;
        if (c < 0) hi = mid;
        else lo = mid + 1u;
    }
    return 0;
}
