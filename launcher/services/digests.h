// The launcher's digests of game files and patches, over the program's one implementation of each.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

uint32_t vozovido_crc32_compute(const void* data, size_t length);
void vozovido_sha256_compute(const void* data, size_t length, uint8_t out[32]);
void vozovido_sha1_compute(const void* data, size_t length, uint8_t out[20]);
// 40 lower-case hexadecimal digits and a terminating zero.
void vozovido_sha1_hex(const uint8_t digest[20], char out[41]);

}  // extern "C"
