/* A code blob that a game loads from its disc at run time: an entry at the blob's first byte that
   calls a helper in a loop, multiplies, and writes a table. Linked to run at 0x80140000. */
typedef unsigned int u32;

static volatile u32* const table = (volatile u32*)0x80160000;

__attribute__((noinline)) static u32 mix(u32 a, u32 b) { return (a * 2654435761u) ^ (b >> 3) ^ (a << 7); }

__attribute__((section(".text.entry"))) u32 blob_entry(u32 x) {
    u32 h = x, i;
    for (i = 0; i < 64; ++i) {
        h = mix(h, i);
        table[i & 15] += h;
    }
    return h;
}
