/*
 * Checks that a guest RAM read builds its value little-endian from the bytes at an address and
 * wraps that address to the RAM size, on a core memory started from an all-zero BIOS image.
 */
#include "host/session/parts/guest_ram_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/bus/memory.h"

namespace {

TEST(GuestRamReader, ReadsLittleEndianWrappedToTheRamSize) {
    const std::string rom = "/tmp/quenvar_gcs_reader_rom_" + std::to_string(getpid());
    {
        std::vector<char> zero(PSX_BIOS_ROM_BYTES, 0);
        FILE* f = std::fopen(rom.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(zero.data(), 1, zero.size(), f);
        std::fclose(f);
    }
    memory_init(rom.c_str());
    std::remove(rom.c_str());
    uint8_t* ram = memory_get_ram_ptr();
    ASSERT_NE(ram, nullptr);
    ram[0x100] = 0x11;
    ram[0x101] = 0x22;
    ram[0x102] = 0x33;
    ram[0x103] = 0x44;
    // The last byte of RAM: a two-byte read from here takes 0x99 as its low byte and ram[0] as its
    // high byte.
    ram[g_psx_ram_size - 1] = 0x99;
    struct { uint32_t addr, size, expect; } cases[] = {
        {0x80000100u, 4, 0x44332211u}, {0x80000101u, 2, 0x3322u}, {0x100, 1, 0x11u},
        {0x80000100u + g_psx_ram_size, 4, 0x44332211u},   // a mirror of the same bytes
        {g_psx_ram_size - 1, 2, 0x0099u | (uint32_t(ram[0]) << 8)},  // wraps to the start
        {0x80000100u, 0, 0u},
    };
    for (auto& c : cases) EXPECT_EQ(gcs_gate_read_ram(c.addr, c.size), c.expect) << std::hex << c.addr;
}

}  // namespace
