// The kernel's count of unimplemented service numbers, read through the anchors of the ROM's layout
// record: known only when the record names a RAM word.
#include "core/bios_kernel_report.h"

#include <cstring>

#include "bus_fixture.h"

namespace {

void put_layout(uint32_t counter_addr) {
    uint8_t* rom = memory_get_bios_ptr();
    std::memcpy(rom + 0x100, "QNVRLAYT", 8);
    std::memcpy(rom + 0x12C, "ANCH", 4);
    std::memcpy(rom + 0x134, &counter_addr, 4);
}

TEST_F(BusTest, UnimplementedCallCountComesFromTheWordTheImageNames) {
    uint32_t count = 99;
    EXPECT_EQ(psx_bios_unimplemented_calls(&count), 0) << "a console image carries no layout record";
    EXPECT_EQ(count, 99u);

    psx_write_word(0x8000C018u, 7);
    struct { uint32_t addr; int known; } cases[] = {
        {0x8000C018u, 1}, {0xA000C018u, 1}, {0x0000C018u, 1},  // the RAM word in any of its segments
        {0x1F801070u, 0}, {0x8000C019u, 0}, {0x80200000u, 0},  // an I/O port, misaligned, past RAM
    };
    for (const auto& c : cases) {
        put_layout(c.addr);
        count = 0;
        EXPECT_EQ(psx_bios_unimplemented_calls(&count), c.known) << std::hex << c.addr;
        if (c.known) {
            EXPECT_EQ(count, 7u);
        }
    }
    EXPECT_EQ(psx_bios_unimplemented_calls(nullptr), 0);
}

}  // namespace
