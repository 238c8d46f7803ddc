// CRC-32 (reflected, 0xEDB88320) and SHA-256 shared by the whole program.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// Raw running register: start at 0xFFFFFFFF, invert the final value yourself.
uint32_t crc32_update(uint32_t crc, const void* data, size_t length);
// Whole-buffer CRC-32 (pre- and post-inverted).
uint32_t crc32_compute(const void* data, size_t length);

struct PsxSha256Context {
    uint32_t state[8];
    uint64_t total_bytes;
    uint8_t buffer[64];
    uint64_t buffered;
};

void psx_sha256_init(PsxSha256Context* ctx);
void psx_sha256_update(PsxSha256Context* ctx, const void* data, size_t length);
void psx_sha256_final(PsxSha256Context* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, size_t length, uint8_t out[32]);
// 1 when blocks go through the processor's SHA instructions (x86-64 with SHA, SSE4.1 and SSSE3).
int psx_sha256_uses_instructions(void);
// 0 sends every block through the portable rounds (tests compare both roads); 1 is the default.
void psx_sha256_allow_instructions(int allow);

}  // extern "C"
