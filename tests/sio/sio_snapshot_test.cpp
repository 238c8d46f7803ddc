// The port's snapshot section: sizes and older sizes, the tail defaults of older sections, and
// restores in the middle of a card write and of a shifting byte.
#include "sio_test_support.h"

#include <cstring>

#include "sio/memcard.h"

using namespace sio_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Saves the port's state as bytes, edits single bytes at fixed offsets, reads them back and saves
// again, so that the second snapshot shows what the read applied. Every test starts from the
// fixture's freshly initialised port with one pad connected. Bad input is handled in two ways: a
// wrong length or a counter out of range refuses the whole read and leaves the port as it was,
// while a bad reply length or analog device is accepted and replaced.
Bytes snapshot() {
    Bytes b(sio_snapshot_bytes());
    sio_snapshot_write(b.data());
    return b;
}

using SioSnapshot = CardFixture;

// Only four exact lengths pass; 548, one byte short of the full section, fails like any other. The
// section ends are exclusive, so the last one is also the full size.
TEST_F(SioSnapshot, SizesAndSectionEnds) {
    EXPECT_EQ(sio_snapshot_bytes(), 549u);
    const Bytes s = snapshot();
    for (uint32_t n = 0; n <= 600; ++n) {
        const bool ok = n == 549 || n == 547 || n == 545 || n == 537;
        EXPECT_EQ(sio_snapshot_validate(s.data(), n), ok ? 1 : 0) << n;
    }
    EXPECT_EQ(sio_snapshot_validate(nullptr, 549), 0);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(std::vector<uint32_t>(ends, ends + 5), (std::vector<uint32_t>{10, 34, 471, 529, 549}));
    // Layout spot checks: STAT at 2, CTRL at 6, the parked FLAG of both slots, the analog device.
    EXPECT_EQ(s[2], 5);
    // The two parked card states start at 181 and 324, 143 bytes apart, which makes FLAG the last
    // byte of the first one (181 + 142 = 323).
    EXPECT_EQ(s[181 + 142], 0x08);
    EXPECT_EQ(s[324 + 142], 0x08);
    EXPECT_EQ(s[548], 1);
    EXPECT_EQ(s[32], 0xFF) << "no pending type change, sign-extended";
    EXPECT_EQ(s[33], 0xFF);
}

TEST_F(SioSnapshot, RefusedLengthChangesNothing) {
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    Bytes s = snapshot();
    const Bytes before = s;
    // Makes the buffer differ from the live pad, so a read that applied anything before checking
    // the length would show in the last comparison.
    s[10] = 0;  // digital
    EXPECT_EQ(sio_snapshot_read(s.data(), 548), 0);
    EXPECT_EQ(sio_snapshot_read(nullptr, 549), 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SioSnapshot, CountersOutOfTheirRangesAreRefused) {
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    const Bytes before = snapshot();
    struct Case {
        const char* name;
        size_t offset;
        int32_t value;
    } cases[] = {
        // A sector index at the top overflowed as the card transfer counted on.
        {"live card transfer's sector index at the top", 175, 0x7FFFFFFF},
        {"live card transfer's sector index below 0", 175, -1},
        {"slot 1's parked sector index past the sector", 318, 129},
        {"slot 2's parked sector index", 461, int32_t(0x80000000u)},
        {"byte countdown longer than a byte", 480, 1089},
        {"byte countdown below 0", 480, -5},
        {"acknowledge countdown longer than the longest delay", 501, 1259},
        {"acknowledge countdown at the top", 501, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        // Every offset in the table lies below 537, so the shortest section carries these counters
        // too and must refuse them as well.
        for (uint32_t size : {549u, 537u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << size << " bytes");
            Bytes bad = before;
            bad[10] = 0;  // digital, which a refused read must not apply
            std::memcpy(bad.data() + c.offset, &c.value, 4);
            EXPECT_EQ(sio_snapshot_validate(bad.data(), size), 0);
            EXPECT_EQ(sio_snapshot_read(bad.data(), size), 0);
            EXPECT_EQ(snapshot(), before);
        }
    }
    Bytes edge = before;
    // The ranges include their ends: 128, one past the last index of a 128-byte sector, is
    // accepted, while 129 is refused above.
    for (size_t off : {175u, 318u, 461u}) edge[off] = 128;
    // Counters are little-endian: 1088 is 0x440, stored as 0x40, 0x04, and 1258 is 0x4EA, stored
    // as 0xEA, 0x04.
    edge[480] = 1088 & 0xFF;
    edge[481] = 1088 >> 8;
    edge[501] = 1258 & 0xFF;
    edge[502] = 1258 >> 8;
    EXPECT_EQ(sio_snapshot_read(edge.data(), 549), 1) << "the far ends of each range";
    EXPECT_EQ(snapshot(), edge);
}

TEST_F(SioSnapshot, OlderTailsGetTheirDefaults) {
    sio_set_pad_type(0, 2, 0x90, 0x80, 0x80, 0x80);
    Bytes s = snapshot();
    s[547] = 1;  // locked, in the full section only
    // A 537-byte read ends before the tail, so the 1 in byte 547 is not taken and the lock comes
    // back as 0.
    ASSERT_EQ(sio_snapshot_read(s.data(), 537), 1);
    Bytes r = snapshot();
    EXPECT_EQ(Bytes(r.begin() + 537, r.begin() + 543), (Bytes{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(r[547], 0);
    EXPECT_EQ(r[548], 2) << "a JogCon's analog device";
    ASSERT_EQ(sio_snapshot_read(s.data(), 549), 1);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    // An out-of-range device does not refuse the read as a bad counter does: 7 is replaced by 1.
    s[548] = 7;
    ASSERT_EQ(sio_snapshot_read(s.data(), 549), 1);
    EXPECT_EQ(snapshot()[548], 1);
}

TEST_F(SioSnapshot, ReplyLengthAboveEightRestoresIdlePad) {
    Bytes s = snapshot();
    s[14] = 0;  // pad_state (little-endian at 12)
    s[12] = 2;
    // One above the limit of 8. The read still succeeds, but the pad's exchange is dropped: state
    // and reply length both return to 0.
    s[28] = 9;
    ASSERT_EQ(sio_snapshot_read(s.data(), 549), 1);
    const Bytes r = snapshot();
    EXPECT_EQ(r[12], 0);
    EXPECT_EQ(r[28], 0);
    EXPECT_EQ(r[29], 0);
}

TEST_F(SioSnapshot, MidCardWriteRestoresAndFinishesTheWrite) {
    Bytes data(128);
    for (int i = 0; i < 128; ++i) data[i] = uint8_t(i * 5 + 1);
    Bytes guest = {0x81, 0x57, 0x00, 0x00, 0x00, 0x2A};
    // The checksum is the XOR of both address bytes and the data. The high address byte is 0, so
    // it starts at 0x2A.
    uint8_t x = 0x2A;
    for (uint8_t d : data) {
        x ^= d;
        guest.push_back(d);
    }
    for (uint8_t b : {x, uint8_t(0), uint8_t(0), uint8_t(0)}) guest.push_back(b);

    select(0);
    // Six bytes precede the data, so byte 70 is data[64] and the cut falls halfway through the
    // sector.
    const size_t cut = 70;
    for (size_t i = 0; i < cut; ++i) exchange(guest[i]);
    // Mid-byte: the next byte is on the wire.
    sio_write(kData, guest[cut]);
    sio_advance(500);
    const Bytes saved = snapshot();

    // Run once on the original state and once on the restored one. It ends the shifting byte by
    // hand, because exchange would send guest[cut] a second time; 588 is what remains of 1088
    // cycles after the 500 above.
    auto finish = [&] {
        std::vector<Answer> tail;
        sio_advance(588);
        tail.push_back({uint8_t(sio_read(kData)), false});
        sio_advance(170);
        // Bit 4 of CTRL acknowledges the port's interrupt; the other bits are written back
        // unchanged.
        sio_write(kCtrl, sio_peek_ctrl() | 0x10);
        for (size_t i = cut + 1; i < guest.size(); ++i) tail.push_back(exchange(guest[i]));
        deselect();
        return tail;
    };
    const auto first = finish();
    EXPECT_EQ(first.back(), (Answer{0x47, false}));

    // Wreck the state, then restore and finish again: the same bytes come back.
    sio_init();
    // A pad exchange after the reset moves the port away from the card transfer, so the restore
    // has to bring back the protocol as well as the timing.
    transfer(0, {0x01, 0x42, 0, 0, 0});
    ASSERT_EQ(sio_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
    EXPECT_EQ(sio_card_protocol_active(), 1);
    EXPECT_EQ(g_sio_timing_active, 1u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 588u) << "the shifting byte completes at the same cycle";
    const auto second = finish();
    EXPECT_EQ(rx_of(second), rx_of(first));
    EXPECT_EQ(second.back(), (Answer{0x47, false}));
    uint8_t sector[128];
    ASSERT_EQ(memcard_read_sector(0, 0x2A, sector), 0);
    EXPECT_EQ(Bytes(sector, sector + 128), data);
}

}  // namespace
