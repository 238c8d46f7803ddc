/* CPU-bound guest workload for the translated-code benchmark: integer loops, recursion and memory
   copies. The host stores the round count at 0x80100000 and reads the checksum at 0x80100004. */
typedef unsigned int u32;

#define ROUNDS (*(volatile u32*)0x80100000)
#define RESULT (*(volatile u32*)0x80100004)

static u32 buf_a[1024], buf_b[1024];

static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* The index loop writes whole words in ascending order, while copy_bytes moves the same 4096 bytes
   singly, so a round covers both access widths. */
static void copy_words(u32* dst, const u32* src, u32 n) {
    for (u32 i = 0; i < n; ++i) dst[i] = src[i];
}

static void copy_bytes(unsigned char* dst, const unsigned char* src, u32 n) {
    while (n--) *dst++ = *src++;
}

/* The i term lifts a zero seed off zero, where shifts and xors alone would stay: with seed 0, h is
   0 after i = 0 and 2654435761 after i = 1. */
static u32 mix(u32 seed, u32 n) {
    u32 h = seed;
    for (u32 i = 0; i < n; ++i) {
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        h += i * 2654435761u;
    }
    return h;
}

static u32 sieve(u32 limit) {
    /* buf_b serves as 4096 byte flags here, so limit must not exceed 4096. The words lost are
       refilled by copy_words in the next round. */
    unsigned char* flags = (unsigned char*)buf_b;
    u32 count = 0;
    for (u32 i = 0; i < limit; ++i) flags[i] = 1;
    for (u32 i = 2; i < limit; ++i) {
        if (!flags[i]) continue;
        ++count;
        for (u32 j = i + i; j < limit; j += i) flags[j] = 0;
    }
    return count;
}

__attribute__((section(".text.start"))) void _start(void) {
    u32 sum = 0;
    for (u32 r = 0; r < ROUNDS; ++r) {
        for (u32 i = 0; i < 1024; ++i) buf_a[i] = i * r;
        copy_words(buf_b, buf_a, 1024);
        copy_bytes((unsigned char*)buf_a, (const unsigned char*)buf_b, 4096);
        /* mix takes the sum of the earlier rounds, which chains each round to the last. buf_a[r]
           holds r * r, so round 3 adds 9. */
        sum += fib(12) + mix(sum, 256) + sieve(4000) + buf_a[r & 1023];
    }
    RESULT = sum;
}
