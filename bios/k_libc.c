/* Quenvar BIOS kernel: the C library services of the A0 table (memory, strings, characters, numbers,
   the random generator and the heap), with the results the console's kernel gives. */
#include "bios.h"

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
    char* d = dst + k_strlen(dst);
    while (n-- && *src) *d++ = *src++;
    *d = 0;
    return dst;
}

char* k_strchr(const char* s, int c) {
    for (; s; ++s) {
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
    return n ? 0 : (char*)s;
}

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
    k_strtok_next = *end ? end + 1 : 0;
    *end = 0;
    return s;
}

int k_abs(int v) { return v < 0 ? -v : v; }

int k_todigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = k_toupper(c);
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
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
    k_rand_seed = k_rand_seed * 0x41C64E6Du + 0x3039u;
    return (int)((k_rand_seed >> 16) & 0x7FFFu);
}
void k_srand(u32 seed) { k_rand_seed = seed; }

/* The heap (A0:39 InitHeap): first fit over blocks with a one-word header (size in bytes, bit 0 set
   while in use), in the area the program gives. */
u32* k_heap_lo;
u32* k_heap_hi;

void k_init_heap(void* base, u32 size) {
    u32* p = (u32*)(((u32)base + 3u) & ~3u);
    size = (size - ((u32)p - (u32)base)) & ~3u;
    if (size < 8u) {
        k_heap_lo = k_heap_hi = 0;
        return;
    }
    k_heap_lo = p;
    k_heap_hi = p + size / 4u;
    p[0] = size;
}

void* k_malloc(u32 n) {
    if (!k_heap_lo) return 0;
    n = ((n + 3u) & ~3u) + 4u;
    for (u32* b = k_heap_lo; b < k_heap_hi; b += (b[0] & ~1u) / 4u) {
        u32 size = b[0] & ~1u;
        if (!size) return 0;
        if (b[0] & 1u) continue;
        /* join the free blocks that follow */
        for (u32* next = b + size / 4u; next < k_heap_hi && !(next[0] & 1u) && next[0]; next = b + size / 4u) size += next[0];
        b[0] = size;
        if (size < n) continue;
        if (size - n >= 8u) {
            b[n / 4u] = size - n;
            size = n;
        }
        b[0] = size | 1u;
        return b + 1;
    }
    return 0;
}

void k_free(void* p) {
    u32* b = (u32*)p - 1;
    if (p && b >= k_heap_lo && b < k_heap_hi) b[0] &= ~1u;
}

void* k_calloc(u32 count, u32 size) {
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
    const u32 old = (((u32*)p)[-1] & ~1u) - 4u;
    if (old >= n) return p;
    void* q = k_malloc(n);
    if (q) {
        k_memcpy(q, p, old);
        k_free(p);
    }
    return q;
}

/* No keyboard: input reads end at once. */
int k_getchar(void) { return -1; }
char* k_gets(char* s) {
    if (s) s[0] = 0;
    return s;
}
