/* Quenvar demo: a module the game reads from the disc into RAM at run time and calls. It is not part
   of the game's EXE, so no translated form of it exists: the runtime runs it through its interpreter.
   It counts the primes below `limit` with a sieve in the buffer it is given. */
typedef unsigned int u32;
typedef unsigned char u8;

__attribute__((section(".text.start"))) u32 _start(u32 limit, u8* sieve) {
    u32 count = 0;
    for (u32 i = 0; i < limit; ++i) sieve[i] = 1;
    for (u32 i = 2; i < limit; ++i) {
        if (!sieve[i]) continue;
        ++count;
        for (u32 j = i * i; j < limit; j += i) sieve[j] = 0;
    }
    return count;
}
