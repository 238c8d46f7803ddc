// The host's TTY input written into the kernel's input ring through the "TTYI" words of the ROM's
// layout record: what the source has ready, never more than the ring has room for, in order across
// the ring's end; layouts that name anything outside RAM, or a ring the kernel cannot index, are not
// written and the source is not asked.
#include "core/bios/kernel_tty_input.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bus_fixture.h"

namespace {

struct InputLayout {
    uint32_t ring = 0x8000C800u, size = 8, head_at = 0x8000C900u, read_at = 0x8000C904u;
};

void put_input_layout(const InputLayout& t) {
    uint8_t* rom = memory_get_bios_ptr();
    std::memcpy(rom + 0x100, "QNVRLAYT", 8);
    std::memcpy(rom + 0x140, "TTYI", 4);
    const uint32_t words[4] = {t.ring, t.size, t.head_at, t.read_at};
    std::memcpy(rom + 0x144, words, sizeof words);
}

// The host's pending text, handed out as much as asked for; `calls` and the last `cap` are noted.
std::string s_pending;
size_t s_last_cap = 0;
int s_calls = 0;
size_t pending_source(uint8_t* buf, size_t cap) {
    ++s_calls;
    s_last_cap = cap;
    const size_t n = std::min(cap, s_pending.size());
    std::memcpy(buf, s_pending.data(), n);
    s_pending.erase(0, n);
    return n;
}
// A source that answers more than it was asked for.
size_t greedy_source(uint8_t* buf, size_t cap) {
    std::memset(buf, 'g', cap);
    return cap + 5;
}

// What k_tty_in_getc does: the byte at the read position (masked by the size), then the position on.
std::string kernel_reads(const InputLayout& t, size_t n) {
    std::string got;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t read = psx_read_word(t.read_at);
        if (read == psx_read_word(t.head_at)) break;
        got += char(psx_read_byte(t.ring + (read & (t.size - 1))));
        psx_write_word(t.read_at, read + 1);
    }
    return got;
}

class TtyInput : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        s_pending.clear();
        s_calls = 0;
        psx_bios_kernel_tty_set_input(pending_source);
    }
    void TearDown() override {
        psx_bios_kernel_tty_set_input(nullptr);
        BusTest::TearDown();
    }
};

TEST_F(TtyInput, BytesReachTheRingInOrderAsFarAsItHasRoom) {
    const InputLayout t;
    put_input_layout(t);
    psx_write_word(t.head_at, 0);
    psx_write_word(t.read_at, 0);
    s_pending = "hello, world";
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 8u) << "an empty ring of 8 takes 8";
    EXPECT_EQ(s_last_cap, 8u);
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 0u) << "a full ring takes nothing";
    EXPECT_EQ(kernel_reads(t, 3), "hel");
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 3u) << "as much as the kernel read";
    EXPECT_EQ(s_last_cap, 3u);
    EXPECT_EQ(kernel_reads(t, 20), "lo, worl") << "across the ring's end";
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 1u);
    EXPECT_EQ(kernel_reads(t, 20), "d");
    EXPECT_EQ(psx_read_word(t.head_at), 12u);
    // Nothing pending: the ring stays as it is.
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 0u);
    EXPECT_EQ(psx_read_word(t.head_at), 12u);

    // A source that answers more than asked fills the ring and no more.
    psx_bios_kernel_tty_set_input(greedy_source);
    psx_write_word(t.ring + 8, 0xA5A5A5A5u);
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 8u);
    EXPECT_EQ(psx_read_word(t.ring + 8), 0xA5A5A5A5u) << "nothing written past the ring";
    EXPECT_EQ(kernel_reads(t, 20), "gggggggg");

    // Words that do not belong together (the kernel started again with its read position ahead):
    // the host's position follows the kernel's, and nothing old is read again.
    psx_bios_kernel_tty_set_input(pending_source);
    psx_write_word(t.head_at, 500);
    psx_write_word(t.read_at, 7);
    s_pending = "ab";
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 2u);
    EXPECT_EQ(psx_read_word(t.head_at), 9u);
    EXPECT_EQ(kernel_reads(t, 20), "ab");
}

TEST_F(TtyInput, LayoutsOutsideRamOrWithoutASourceAreNotWritten) {
    s_pending = "x";
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 0u) << "a console image carries no layout record";
    const InputLayout good;
    InputLayout past_ram = good, not_pow2 = good, zero = good, too_big = good, odd_head = good, io_read = good;
    past_ram.ring = 0x801FFFFCu;
    not_pow2.size = 12;
    zero.size = 0;
    too_big.size = 0x20000u;
    odd_head.head_at = 0x8000C902u;
    io_read.read_at = 0x1F801070u;
    psx_write_word(good.head_at, 0);
    psx_write_word(good.read_at, 0);
    for (const InputLayout& t : {past_ram, not_pow2, zero, too_big, odd_head, io_read}) {
        put_input_layout(t);
        EXPECT_EQ(psx_bios_kernel_tty_feed(), 0u) << std::hex << t.ring << " " << t.size << " " << t.head_at;
    }
    EXPECT_EQ(s_calls, 0) << "the source is not asked for bytes it could not place";
    // A record without the input words.
    put_input_layout(good);
    std::memcpy(memory_get_bios_ptr() + 0x140, "none", 4);
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 0u);
    std::memcpy(memory_get_bios_ptr() + 0x140, "TTYI", 4);
    psx_bios_kernel_tty_set_input(nullptr);
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 0u) << "no source";
    psx_bios_kernel_tty_set_input(pending_source);
    EXPECT_EQ(psx_bios_kernel_tty_feed(), 1u);
    EXPECT_EQ(psx_read_byte(good.ring), 'x');
}

}  // namespace
