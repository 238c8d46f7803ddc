/*
 * Computes SHA-1 by feeding whole 64-byte blocks to block, which updates five running words, and
 * then one or two padded blocks built from the remaining bytes. Hex formatting is a separate step
 * on the finished digest.
 */
#include "launcher/model/launcher_sha1.h"

#include <cstdio>
#include <cstring>

namespace {

// n must be from 1 to 31, since a shift by 32 is undefined.
uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void block(uint32_t h[5], const uint8_t* p) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999u;
        else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1u;
        else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
        else f = b ^ c ^ d, k = 0xCA62C1D6u;
        const uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d, d = c, c = rol(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

}  // namespace

extern "C" void launcher_sha1_compute(const void* data, size_t length, uint8_t digest[20]) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t n = length;
    for (; n >= 64; n -= 64, p += 64) block(h, p);
    uint8_t tail[128] = {};
    if (n) std::memcpy(tail, p, n);
    tail[n] = 0x80;
    // The marker byte and the 8-byte length need 9 bytes after the remainder: 55 left over fills
    // one block, 56 needs two.
    const size_t tail_len = n + 9 <= 64 ? 64 : 128;
    const uint64_t bits = uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = uint8_t(bits >> (8 * i));
    block(h, tail);
    if (tail_len == 128) block(h, tail + 64);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(h[i] >> (24 - 8 * j));
}

extern "C" void launcher_sha1_hex(const uint8_t digest[20], char out[41]) {
    // Each call writes two digits and a terminator that the next call overwrites, the last one
    // landing in out[40].
    for (int i = 0; i < 20; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
}
