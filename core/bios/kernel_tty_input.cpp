// Writes the host's TTY input into the kernel's input ring through the loaded ROM's layout record.
#include "core/bios/kernel_tty_input.h"

#include <algorithm>
#include <cstring>

#include "core/bus/memory.h"

namespace {

constexpr uint32_t kLayoutOffset = 0x100;
constexpr uint32_t kInputOffset = 0x140;  // after the layout words and the anchors
constexpr uint32_t kInputRingMax = 65536;

PsxTtyInputSource s_source = nullptr;

uint32_t rom_word(const uint8_t* rom, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, rom + off, 4);
    return v;
}

// The RAM offset of `bytes` at guest address `addr` (KUSEG, KSEG0 or KSEG1), or -1 when they are not
// all inside RAM; words must be aligned.
int64_t ram_offset(uint32_t addr, uint32_t bytes, bool word) {
    const uint32_t seg = addr >> 29;
    if ((seg != 0 && seg != 4 && seg != 5) || (word && (addr & 3u))) return -1;
    const uint64_t phys = addr & 0x1FFFFFFFu;
    if (!g_psx_ram || phys + bytes > memory_get_ram_bytes()) return -1;
    return int64_t(phys);
}

uint32_t ram_word(int64_t off) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + off, 4);
    return v;
}

}  // namespace

extern "C" void psx_bios_kernel_tty_set_input(PsxTtyInputSource source) { s_source = source; }

extern "C" uint32_t psx_bios_kernel_tty_feed(void) {
    const uint8_t* rom = memory_get_bios_ptr();
    if (!s_source || !rom || std::memcmp(rom + kLayoutOffset, "QNVRLAYT", 8) != 0 ||
        std::memcmp(rom + kInputOffset, "TTYI", 4) != 0)
        return 0;
    // The kernel indexes the ring with its size less one: a power of two.
    const uint32_t size = rom_word(rom, kInputOffset + 8);
    if (!size || size > kInputRingMax || (size & (size - 1))) return 0;
    const int64_t ring = ram_offset(rom_word(rom, kInputOffset + 4), size, false);
    const int64_t head_at = ram_offset(rom_word(rom, kInputOffset + 12), 4, true);
    const int64_t read_at = ram_offset(rom_word(rom, kInputOffset + 16), 4, true);
    if (ring < 0 || head_at < 0 || read_at < 0) return 0;
    uint32_t head = ram_word(head_at);
    const uint32_t read = ram_word(read_at);
    // More held than the ring holds: the words do not belong together (the kernel started again, or
    // an earlier state came back); what was not read yet is given up.
    if (head - read > size) head = read;
    static uint8_t bytes[kInputRingMax];
    const size_t room = size - (head - read);
    const size_t got = room ? std::min(s_source(bytes, room), room) : 0;
    for (size_t i = 0; i < got; ++i, ++head) g_psx_ram[ring + head % size] = bytes[i];
    std::memcpy(g_psx_ram + head_at, &head, 4);
    return uint32_t(got);
}
