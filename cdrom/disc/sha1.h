// SHA-1 of a buffer: the digest CHD images carry for their data and metadata.
#pragma once
#include <cstddef>
#include <cstdint>

namespace PS1 {

constexpr size_t kSha1Bytes = 20;

void sha1_compute(const void* data, size_t length, uint8_t out[kSha1Bytes]);

}  // namespace PS1
