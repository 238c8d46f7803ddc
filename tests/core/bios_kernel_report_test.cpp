// The kernel's count of unimplemented service numbers, read through the anchors of the ROM's layout
// record: known only when the record names a RAM word. The kernel's TTY ring, drained into the guest
// TTY capture: every byte once, oldest first, across the ring's end and drains.
#include "core/bios/kernel_report.h"

#include <cstring>
#include <string>
#include <vector>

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

// A ring of 16 bytes in kernel RAM, its running total, and (with the anchors) the word where the
// host keeps how far it has read.
struct TtyLayout {
    uint32_t ring = 0x8000C800u, size = 16, total_at = 0x8000C900u, read_at = 0x8000C904u;
    bool anchors = true;
};

void put_tty_layout(const TtyLayout& t) {
    uint8_t* rom = memory_get_bios_ptr();
    std::memcpy(rom + 0x100, "QNVRLAYT", 8);
    const uint32_t words[3] = {t.ring, t.size, t.total_at};
    std::memcpy(rom + 0x108 + 24, words, sizeof words);
    std::memcpy(rom + 0x12C, t.anchors ? "ANCH" : "none", 4);
    std::memcpy(rom + 0x13C, &t.read_at, 4);
}

// What k_putchar does: the byte at total modulo the size, then the total one up.
void kernel_prints(const TtyLayout& t, const std::string& text) {
    for (char c : text) {
        const uint32_t total = psx_read_word(t.total_at);
        psx_write_byte(t.ring + total % t.size, uint8_t(c));
        psx_write_word(t.total_at, total + 1);
    }
}

std::string captured() {
    std::vector<uint8_t> b(PSX_GUEST_TTY_RING_BYTES);
    const uint64_t n = psx_guest_tty_snapshot(b.data(), b.size(), nullptr);
    return std::string(b.begin(), b.begin() + long(n));
}

TEST_F(BusTest, KernelTtyRingReachesTheCaptureOnceInOrder) {
    for (const bool anchors : {true, false}) {
        SCOPED_TRACE(anchors ? "the kernel keeps the read position" : "the host keeps it");
        TtyLayout t;
        t.anchors = anchors;
        put_tty_layout(t);
        psx_write_word(t.total_at, 0);
        psx_write_word(t.read_at, 0);
        psx_bios_kernel_tty_drain();  // a position left by an earlier run is behind nothing now
        psx_guest_tty_reset();

        kernel_prints(t, "hello\n");
        EXPECT_EQ(psx_bios_kernel_tty_drain(), 6u);
        EXPECT_EQ(psx_bios_kernel_tty_drain(), 0u) << "drained bytes are not moved again";
        if (anchors) {
            EXPECT_EQ(psx_read_word(t.read_at), 6u) << "the kernel is told how far the host read";
        }
        // Across the ring's end, in two drains.
        kernel_prints(t, "0123456789");
        EXPECT_EQ(psx_bios_kernel_tty_drain(), 10u);
        kernel_prints(t, "abcdefghij");
        EXPECT_EQ(psx_bios_kernel_tty_drain(), 10u);
        EXPECT_EQ(captured(), "hello\n0123456789abcdefghij");
        // More than the ring holds between drains: only its last 16 bytes are still there.
        kernel_prints(t, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        EXPECT_EQ(psx_bios_kernel_tty_drain(), 16u);
        EXPECT_EQ(captured().substr(26), "KLMNOPQRSTUVWXYZ");
        // The kernel starts again (its words cleared at reset): its new text, from the start.
        psx_guest_tty_reset();
        psx_write_word(t.total_at, 0);
        psx_write_word(t.read_at, 0);
        kernel_prints(t, "again\n");
        EXPECT_EQ(psx_bios_kernel_tty_drain(), 6u);
        EXPECT_EQ(captured(), "again\n");
    }
}

TEST_F(BusTest, KernelTtyRingOutsideRamIsNotRead) {
    psx_guest_tty_reset();
    EXPECT_EQ(psx_bios_kernel_tty_drain(), 0u) << "a console image carries no layout record";
    TtyLayout good;
    put_tty_layout(good);
    psx_write_word(good.total_at, 0);
    psx_write_word(good.read_at, 0);
    kernel_prints(good, "x");
    TtyLayout bad_ring = good, bad_size = good, zero_size = good, bad_total = good, io_total = good;
    bad_ring.ring = 0x801FFFF8u;   // runs past the end of RAM
    bad_size.size = 0x20000u;      // larger than any ring
    zero_size.size = 0;
    bad_total.total_at = 0x8000C902u;  // misaligned
    io_total.total_at = 0x1F801070u;   // an I/O port
    for (const TtyLayout& t : {bad_ring, bad_size, zero_size, bad_total, io_total}) {
        put_tty_layout(t);
        EXPECT_EQ(psx_bios_kernel_tty_drain(), 0u) << std::hex << t.ring << " " << t.size << " " << t.total_at;
    }
    EXPECT_EQ(captured(), "");
    put_tty_layout(good);
    EXPECT_EQ(psx_bios_kernel_tty_drain(), 1u);
}

}  // namespace
