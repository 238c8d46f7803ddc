/*
 * Forwards CRC-32, SHA-1 and SHA-256 to shared implementations and formats SHA-1 digests as text.
 */
#include "launcher/services/digests.h"

#include "cdrom/disc/sha1.h"
#include "common/checksum.h"

extern "C" {

// Zero length gives 0 without reading data, so null is accepted there.
uint32_t vozovido_crc32_compute(const void* data, size_t length) { return length ? crc32_compute(data, length) : 0; }

void vozovido_sha256_compute(const void* data, size_t length, uint8_t out[32]) { psx_sha256_compute(data, length, out); }

void vozovido_sha1_compute(const void* data, size_t length, uint8_t out[20]) { PS1::sha1_compute(data, length, out); }

void vozovido_sha1_hex(const uint8_t digest[20], char out[41]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        // High nibble first: 0xA7 becomes "a7".
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[40] = '\0';
}

}  // extern "C"
