// SHA-1 of a buffer, for the accepted digests of cartridge images.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
void launcher_sha1_compute(const void* data, size_t length, uint8_t digest[20]);
// 40 lowercase hexadecimal digits and a terminator into out[41].
void launcher_sha1_hex(const uint8_t digest[20], char out[41]);
}
