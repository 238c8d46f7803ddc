// Checksums of guest images for their descriptors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace QuenvarV4::codegen {
uint32_t crc32(const uint8_t* data, size_t size);
std::string sha256_hex(const uint8_t* data, size_t size);
}  // namespace QuenvarV4::codegen
