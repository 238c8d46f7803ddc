// Reads the kernel's counters and its TTY ring through the anchors of the loaded ROM's layout record.
#include "core/bios/kernel_report.h"

#include <cstring>

#include "core/bus/memory.h"

namespace {

constexpr uint32_t kLayoutOffset = 0x100;
constexpr uint32_t kTtyRing = kLayoutOffset + 8 + 4 * 6;  // ring address, ring size, address of the total
constexpr uint32_t kAnchorsOffset = kLayoutOffset + 8 + 4 * 9;  // after the tag, placement and TTY words
constexpr uint32_t kUnimplementedAnchor = kAnchorsOffset + 4 + 4;  // after "ANCH" and the event return
constexpr uint32_t kTtyReadAnchor = kAnchorsOffset + 4 + 4 * 3;    // after the boot status
constexpr uint32_t kTtyRingMax = 65536;

// Bytes of the ring already moved, for a kernel that names no word to keep it in.
uint32_t s_tty_read = 0;

uint32_t rom_word(const uint8_t* rom, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, rom + off, 4);
    return v;
}

bool has_layout(const uint8_t* rom) { return rom && std::memcmp(rom + kLayoutOffset, "QNVRLAYT", 8) == 0; }
bool has_anchors(const uint8_t* rom) { return has_layout(rom) && std::memcmp(rom + kAnchorsOffset, "ANCH", 4) == 0; }

// The RAM offset of `bytes` at guest address `addr` (KUSEG, KSEG0 or KSEG1), or -1 when they are not
// all inside RAM.
int64_t ram_offset(uint32_t addr, uint32_t bytes) {
    const uint32_t seg = addr >> 29;
    if (seg != 0 && seg != 4 && seg != 5) return -1;
    const uint64_t phys = addr & 0x1FFFFFFFu;
    if (!g_psx_ram || phys + bytes > memory_get_ram_bytes()) return -1;
    return int64_t(phys);
}

// The aligned RAM word at `addr`, or -1.
int64_t ram_word_offset(uint32_t addr) { return (addr & 3u) ? -1 : ram_offset(addr, 4); }

uint32_t ram_word(int64_t off) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + off, 4);
    return v;
}

}  // namespace

extern "C" int psx_bios_unimplemented_calls(uint32_t* count) {
    const uint8_t* rom = memory_get_bios_ptr();
    if (!count || !has_anchors(rom)) return 0;
    const int64_t at = ram_word_offset(rom_word(rom, kUnimplementedAnchor));
    if (at < 0) return 0;
    *count = ram_word(at);
    return 1;
}

extern "C" uint32_t psx_bios_kernel_tty_drain(void) {
    const uint8_t* rom = memory_get_bios_ptr();
    if (!has_layout(rom)) return 0;
    const uint32_t size = rom_word(rom, kTtyRing + 4);
    const int64_t ring = size && size <= kTtyRingMax ? ram_offset(rom_word(rom, kTtyRing), size) : -1;
    const int64_t total_at = ram_word_offset(rom_word(rom, kTtyRing + 8));
    if (ring < 0 || total_at < 0) return 0;
    // The kernel keeps the read position itself when it names a word for it, so that it can wait for
    // the host rather than overwrite what was not read yet.
    const int64_t read_at = has_anchors(rom) ? ram_word_offset(rom_word(rom, kTtyReadAnchor)) : -1;
    const uint32_t total = ram_word(total_at);
    uint32_t read = read_at >= 0 ? ram_word(read_at) : s_tty_read;
    // A total behind the read position: the kernel started again (a reset, or an earlier state).
    if (total - read > total) read = 0;
    uint32_t moved = 0;
    // Bytes already overwritten before anyone read them cannot be recovered.
    if (total - read > size) read = total - size;
    for (; read != total; ++read, ++moved) psx_guest_tty_putchar(g_psx_ram[ring + read % size]);
    s_tty_read = read;
    if (read_at >= 0) std::memcpy(g_psx_ram + read_at, &read, 4);
    return moved;
}
