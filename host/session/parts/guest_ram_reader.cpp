/*
 * Builds the value byte by byte, low byte first, so neither the alignment of `addr` nor the host's
 * byte order matters.
 */
#include "host/session/parts/guest_ram_reader.h"

#include "core/bus/memory.h"

extern "C" uint32_t gcs_gate_read_ram(uint32_t addr, uint32_t size) {
    const uint8_t* ram = memory_get_ram_ptr();
    if (!ram || size == 0 || g_psx_ram_size == 0) return 0;
    if (size > 4) size = 4;
    // Wrapping by mask needs a RAM size that is a power of two.
    const uint32_t mask = g_psx_ram_size - 1;
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v |= uint32_t(ram[(addr + i) & mask]) << (8 * i);
    return v;
}
