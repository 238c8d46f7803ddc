// Reads the kernel's counters through the anchors of the loaded ROM's layout record.
#include "core/bios_kernel_report.h"

#include <cstring>

#include "core/memory.h"

namespace {

constexpr uint32_t kLayoutOffset = 0x100;
constexpr uint32_t kAnchorsOffset = kLayoutOffset + 8 + 4 * 9;  // after the tag, placement and TTY words
constexpr uint32_t kUnimplementedAnchor = kAnchorsOffset + 4 + 4;  // after "ANCH" and the event return

uint32_t rom_word(const uint8_t* rom, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, rom + off, 4);
    return v;
}

}  // namespace

extern "C" int psx_bios_unimplemented_calls(uint32_t* count) {
    const uint8_t* rom = memory_get_bios_ptr();
    if (!rom || !count || std::memcmp(rom + kLayoutOffset, "QNVRLAYT", 8) != 0 ||
        std::memcmp(rom + kAnchorsOffset, "ANCH", 4) != 0)
        return 0;
    const uint32_t addr = rom_word(rom, kUnimplementedAnchor);
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if ((addr >> 29) != 4 && (addr >> 29) != 5 && (addr >> 29) != 0) return 0;  // RAM segments only
    if (!g_psx_ram || (phys & 3u) || phys + 4 > memory_get_ram_bytes()) return 0;
    std::memcpy(count, g_psx_ram + phys, 4);
    return 1;
}
