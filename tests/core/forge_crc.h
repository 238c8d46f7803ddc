// Test images with a chosen CRC-32: four bytes appended that bring the whole image to `target`
// (the CRC's linear update run backwards), so synthetic images pass as a known console image.
#pragma once

#include <cstdint>
#include <vector>

#include "common/checksum.h"

inline void forge_crc(std::vector<uint8_t>& data, uint32_t target) {
    const uint32_t forward = crc32_compute(data.data(), data.size()) ^ 0xFFFFFFFFu;
    uint32_t back = target ^ 0xFFFFFFFFu;
    for (int i = 0; i < 32; ++i) back = (back & 0x80000000u) ? ((back ^ 0xEDB88320u) << 1) | 1 : back << 1;
    const uint32_t patch = back ^ forward;
    for (int i = 0; i < 4; ++i) data.push_back(uint8_t(patch >> (8 * i)));
}
