/*
 * Computes CRC-32 and SHA-256 over byte buffers. The CRC side builds its lookup tables on first
 * use, then folds in eight bytes per step and finishes bytewise. The SHA-256 side streams through
 * a caller-owned context: init, any number of updates, then final, which pads and writes the
 * digest. Whole blocks meet in one dispatcher that picks the SHA instructions or the portable
 * rounds; both read and write the same eight-word state, so a message may switch between them.
 */
#include "common/checksum.h"

#include <atomic>
#include <cstring>
#include <mutex>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

uint32_t s_table[256];
uint32_t s_table8[8][256];
bool s_table_ready = false;
bool s_table8_ready = false;
// Two flags, because build_table8 runs the first one from inside its own call_once; sharing a flag
// would deadlock.
std::once_flag s_table_once;
std::once_flag s_table8_once;

void build_table() {
    for (uint32_t i = 0; i < 256; ++i) {
        // Entry i is byte i after eight reflected steps. For i = 128, seven plain shifts leave 1
        // and the eighth turns that into 0xEDB88320.
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        s_table[i] = c;
    }
    s_table_ready = true;
}

void build_table8() {
    std::call_once(s_table_once, build_table);
    for (int i = 0; i < 256; ++i) s_table8[0][i] = s_table[i];
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) {
            // s_table8[k][i] is the effect of byte i followed by k zero bytes, so each level
            // pushes the one below through one more zero byte.
            uint32_t prev = s_table8[k - 1][i];
            s_table8[k][i] = (prev >> 8) ^ s_table[prev & 0xFF];
        }
    s_table8_ready = true;
}

// Aligned to 16 because sha_blocks reads four constants at a time with _mm_load_si128, which needs
// an aligned address.
alignas(16) constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: at 0 the left shift would be by 32, which is undefined.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void block(uint32_t state[8], const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(p[i * 4]) << 24) | (uint32_t(p[i * 4 + 1]) << 16) | (uint32_t(p[i * 4 + 2]) << 8) |
               uint32_t(p[i * 4 + 3]);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = h + S1 + ch + kRound[i] + w[i];
        uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = S0 + maj;
        // Order matters: each letter takes its neighbour's old value before that neighbour is
        // overwritten, e needs the old d, and a comes last because b needs the old a.
        h = g; g = f; f = e; e = d + t1;
        d = c; c = b; b = a; a = t1 + t2;
    }
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}

#if defined(__x86_64__)
// Whole images go through here (a disc's hash at start-up, the image digest every translated unit
// names): on a processor with the SHA instructions the blocks go through them, at a tenth of the
// cost of the portable rounds.
bool has_sha_instructions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // Kept in bools now, because the leaf 7 query overwrites the same four variables.
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29));
}

// `blocks` 64-byte blocks into the state (a..h), four rounds per step: the instructions keep the
// state as ABEF and CDGH halves.
__attribute__((target("sha,sse4.1,ssse3"))) void sha_blocks(uint32_t state[8], const uint8_t* p, size_t blocks) {
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);  // big-endian words
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; blocks; --blocks, p += 64) {
        const __m128i abef_in = abef, cdgh_in = cdgh;
        // A ring of the last sixteen schedule words: at step i, w[i & 3] holds the oldest four and
        // w[(i + 3) & 3] the newest.
        __m128i w[4];
        for (int i = 0; i < 16; ++i) {
            if (i < 4) {
                w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), swap);
            } else {
                // w[t] = s1(w[t-2]) + w[t-7] + s0(w[t-15]) + w[t-16], four at a time.
                __m128i x = _mm_sha256msg1_epu32(w[i & 3], w[(i + 1) & 3]);
                // w[t-7] is lane 1 of the second-newest vector, hence the shift by 4 bytes across
                // the pair. This sum must precede msg2, which adds s1 and feeds its first two
                // results into its last two.
                x = _mm_add_epi32(x, _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4));
                w[i & 3] = _mm_sha256msg2_epu32(x, w[(i + 3) & 3]);
            }
            __m128i k = _mm_add_epi32(w[i & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * i)));
            // Each call does two rounds with the low two words of k and returns the new ABEF; the
            // old ABEF serves as the new CDGH. The variables therefore swap roles here, and the
            // second call swaps them back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
            k = _mm_shuffle_epi32(k, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
        }
        abef = _mm_add_epi32(abef, abef_in);
        cdgh = _mm_add_epi32(cdgh, cdgh_in);
    }
    // Undo the packing so the state goes back to memory as a..h, the order block() uses.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}
#endif

#if defined(__x86_64__)
bool sha_instructions_present() {
    static const bool present = has_sha_instructions();
    return present;
}
#endif
// Relaxed order is enough, since the flag guards no other data.
std::atomic<bool> s_allow_instructions{true};

bool sha_instructions_used() {
#if defined(__x86_64__)
    return sha_instructions_present() && s_allow_instructions.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void blocks(uint32_t state[8], const uint8_t* p, size_t count) {
#if defined(__x86_64__)
    if (sha_instructions_used()) {
        sha_blocks(state, p, count);
        return;
    }
#endif
    for (; count; --count, p += 64) block(state, p);
}

}  // namespace

extern "C" {

uint32_t crc32_update(uint32_t crc, const void* data, size_t length) {
    std::call_once(s_table_once, build_table);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (length >= 8) {
        std::call_once(s_table8_once, build_table8);
        while (length >= 8) {
            // Assembled byte by byte, so neither alignment nor host byte order matters. p[0] uses
            // level 7 because seven more bytes follow it in the step, p[7] level 0. A 20-byte
            // input takes two such steps and four bytewise ones.
            uint32_t lo = crc ^ (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
            crc = s_table8[7][lo & 0xFF] ^ s_table8[6][(lo >> 8) & 0xFF] ^ s_table8[5][(lo >> 16) & 0xFF] ^
                  s_table8[4][lo >> 24] ^ s_table8[3][p[4]] ^ s_table8[2][p[5]] ^ s_table8[1][p[6]] ^
                  s_table8[0][p[7]];
            p += 8;
            length -= 8;
        }
    }
    while (length--) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFF];
    // Not inverted, so the result can be passed back in as crc for the next piece; zero length
    // returns crc unchanged.
    return crc;
}

uint32_t crc32_compute(const void* data, size_t length) { return ~crc32_update(0xFFFFFFFFu, data, length); }

void psx_sha256_init(PsxSha256Context* ctx) {
    static constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(ctx->state, kInit, sizeof kInit);
    ctx->total_bytes = 0;
    ctx->buffered = 0;
}

// Between calls buffered stays below 64. With 40 bytes held and 100 arriving, 24 complete the held
// block, 64 are hashed straight from the input and 12 are kept.
void psx_sha256_update(PsxSha256Context* ctx, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    ctx->total_bytes += length;
    if (ctx->buffered) {
        size_t take = 64 - ctx->buffered;
        if (take > length) take = length;
        std::memcpy(ctx->buffer + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        length -= take;
        // Still short of a block, so all the input is held and there is nothing to hash yet.
        if (ctx->buffered < 64) return;
        blocks(ctx->state, ctx->buffer, 1);
        ctx->buffered = 0;
    }
    if (length >= 64) {
        blocks(ctx->state, p, length / 64);
        p += length / 64 * 64;
        length %= 64;
    }
    if (length) {
        std::memcpy(ctx->buffer, p, length);
        // Plain assignment is right: the buffer is empty by this point, either from the start or
        // after the flush above.
        ctx->buffered = length;
    }
}

void psx_sha256_final(PsxSha256Context* ctx, uint8_t out[32]) {
    uint8_t tail[128] = {};
    size_t n = ctx->buffered;
    std::memcpy(tail, ctx->buffer, n);
    tail[n] = 0x80;
    // The 0x80 byte and the 8-byte length must fit after the data: 55 + 1 + 8 = 64 just does,
    // while 56 held bytes need a second block.
    const size_t tail_blocks = (n > 55) ? 2 : 1;
    uint64_t bits = ctx->total_bytes * 8;
    // The bit count goes big-endian into the last eight bytes. For a 3-byte message bits is 24, so
    // tail[63] is 0x18.
    for (int i = 0; i < 8; ++i) tail[tail_blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    // This changes ctx->state, so the context needs a new init before it hashes another message.
    blocks(ctx->state, tail, tail_blocks);
    for (int i = 0; i < 8; ++i) {
        out[i * 4] = uint8_t(ctx->state[i] >> 24);
        out[i * 4 + 1] = uint8_t(ctx->state[i] >> 16);
        out[i * 4 + 2] = uint8_t(ctx->state[i] >> 8);
        out[i * 4 + 3] = uint8_t(ctx->state[i]);
    }
}

int psx_sha256_uses_instructions(void) { return sha_instructions_used() ? 1 : 0; }

void psx_sha256_allow_instructions(int allow) { s_allow_instructions.store(allow != 0, std::memory_order_relaxed); }

void psx_sha256_compute(const void* data, size_t length, uint8_t out[32]) {
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, length);
    psx_sha256_final(&ctx, out);
}

}  // extern "C"
