// The controller's snapshot section: its exact layout and sizes, refusals that change nothing,
// byte-identical writes, and a mid-read snapshot that resumes the same sector stream.
#include <gtest/gtest.h>

#include <cstring>

#include "cdrom/disc/iso_reader.h"
#include "host/present/pacing/frame_counter.h"
#include "disc_fixture.h"
#include "drive_harness.h"

namespace {

using cdrom_test::Drive;
using cdrom_test::kCdIrqBit;
using Bytes = std::vector<uint8_t>;

uint32_t le32(const Bytes& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

Bytes snapshot() {
    Bytes b(cdrom_snapshot_bytes());
    EXPECT_EQ(cdrom_snapshot_write(b.data()), 1);
    return b;
}

class Snapshot : public ::testing::Test {
protected:
    cdrom_test::TempDir dir;
    std::string cue = cdrom_test::write_sample_disc(dir, "Game", 0);

    static void start_read(Drive& drive, uint32_t lba, uint8_t mode) {
        drive.command(0x0E, {mode});
        drive.next_irq();
        const uint32_t a = lba + 150;
        drive.command(0x02, {cdrom_core::bcd(a / 4500), cdrom_core::bcd((a / 75) % 60), cdrom_core::bcd(a % 75)});
        drive.next_irq();
        drive.command(0x06);
        drive.next_irq();
    }
    // The LBAs of the next `n` INT1 sectors, acknowledging each.
    static std::vector<int32_t> stream(Drive& drive, int n) {
        std::vector<int32_t> lbas;
        for (int i = 0; i < n; ++i) {
            drive.run_to_irq();
            if (drive.flag() != 1) break;
            lbas.push_back(cdrom_get_delivered_lba());
            drive.ack();
        }
        return lbas;
    }
};

TEST_F(Snapshot, SizeLayoutAndValidation) {
    Drive drive(cue.c_str());
    EXPECT_EQ(cdrom_snapshot_bytes(), 23739u);
    drive.command(0x0E, {0xA0});
    drive.next_irq();
    drive.command(0x1A);  // GetID: a second response scheduled 33868 cycles ahead
    const Bytes b = snapshot();
    ASSERT_EQ(b.size(), 23739u);
    EXPECT_EQ(cdrom_snapshot_validate(b.data(), uint32_t(b.size())), 1);
    EXPECT_EQ(b[4819], 0xA0) << "mode";
    EXPECT_EQ(b[4895], 0x1A) << "scheduled command";
    EXPECT_EQ(le32(b, 4896), 1u) << "scheduled active";
    EXPECT_EQ(le32(b, 4900), 33868u) << "delay until due";
    EXPECT_EQ(le32(b, 4891), 32u) << "instant rate";
    EXPECT_EQ(std::memcmp(b.data() + 4935, "CDF2", 4), 0);
    EXPECT_EQ(le32(b, 4781), 0u) << "frame written as zero";
}

TEST_F(Snapshot, RefusedSectionsChangeNothing) {
    Drive drive(cue.c_str());
    drive.command(0x0E, {0x80});
    drive.next_irq();
    Bytes good = snapshot();
    good[4819] = 0x20;  // a different mode, which a refused read must not apply
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        uint32_t size;
    } cases[] = {
        {"bad magic", 4935, 'X', 23739},
        {"slot size 2341", 7299, 0x25, 23739},  // 2341 = 0x925
        {"loaded above size", 7295, 0xFF, 23739},
        {"ring index 8", 4939, 8, 23739},
        {"held presentation 502", 4951, 0xF6, 23739},
        {"truncated", 0, 0, 23738},
        {"between the layouts", 0, 0, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        if (c.offset) bad[c.offset] = c.value;
        if (std::string(c.name) == "slot size 2341") bad[7300] = 0x09;
        if (std::string(c.name) == "held presentation 502") bad[4952] = 0x01;
        EXPECT_EQ(cdrom_snapshot_validate(bad.data(), c.size), 0);
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), c.size), 0);
        EXPECT_EQ(cdrom_core::d.mode_reg, 0x80) << "nothing applied";
    }
    EXPECT_EQ(cdrom_snapshot_read(nullptr, 23739), 0);
    EXPECT_EQ(cdrom_snapshot_read(good.data(), 23739), 1);
    EXPECT_EQ(cdrom_core::d.mode_reg, 0x20);
}

// Fields that index the disc or feed the drive's arithmetic, with their offsets in both layouts.
struct Field {
    const char* name;
    size_t offset;
    int32_t value;
};

TEST_F(Snapshot, FieldsTheDriveCannotRunFromAreRefusedInBothLayouts) {
    Drive drive(cue.c_str());
    start_read(drive, 16, 0x80);
    drive.run_to_irq();
    const Bytes good = snapshot();
    const Bytes before = good;
    const Field cases[] = {
        // Each of these overflowed the position arithmetic, the CD-DA walk or the XA filter once loaded.
        {"read minute 256", 4807, 256},
        {"read second below 0", 4811, -1},
        {"read frame at the top", 4815, 0x7FFFFFFF},
        {"target LBA before the disc's start", 4795, -151},
        {"target LBA past 255:255:255", 4795, 255 * 4500 + 255 * 75 + 255 - 149},
        {"last sector's LBA at the top", 4757, 0x7FFFFFFF},
        {"CD-DA LBA below 0", 4836, -1},
        {"CD-DA LBA at the top", 4836, 0x7FFFFFFF},
        {"read countdown below 0", 4821, -1},
        {"CD-DA countdown at the bottom", 4840, int32_t(0x80000000u)},
        {"XA left history above a sample", 4860, 32768},
        {"XA right history below a sample", 4872, -32769},
    };
    for (const Field& c : cases) {
        for (uint32_t size : {23739u, 4935u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << size << " bytes");
            Bytes bad(good.begin(), good.begin() + size);
            bad[4819] = 0x20;  // a different mode, which a refused read must not apply
            std::memcpy(bad.data() + c.offset, &c.value, 4);
            EXPECT_EQ(cdrom_snapshot_validate(bad.data(), size), 0);
            EXPECT_EQ(cdrom_snapshot_read(bad.data(), size), 0);
            EXPECT_EQ(snapshot(), before) << "nothing applied";
        }
    }
}

TEST_F(Snapshot, TheEdgesOfWhatTheDriveHoldsLoadAndRunOn) {
    Drive drive(cue.c_str());
    start_read(drive, 16, 0x80);
    drive.run_to_irq();
    const Bytes good = snapshot();
    const Field edges[] = {
        {"read position 255:255:255", 4807, 255},
        {"target LBA of 00:00:00", 4795, -150},
        {"target LBA one below 255:255:255", 4795, 255 * 4500 + 255 * 75 + 255 - 151},
        {"last sector's LBA of 00:00:00", 4757, -150},
        {"read countdown run out", 4821, 0},
        {"XA history at both ends", 4860, -32768},
    };
    for (const Field& c : edges) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        std::memcpy(b.data() + c.offset, &c.value, 4);
        if (c.offset == 4807) {
            std::memcpy(b.data() + 4811, &c.value, 4);
            std::memcpy(b.data() + 4815, &c.value, 4);
        }
        if (c.offset == 4860) {
            const int32_t top = 32767;
            std::memcpy(b.data() + 4864, &top, 4);
        }
        ASSERT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), 1);
        for (int i = 0; i < 4; ++i) drive.next_irq(2000000);
    }
}

// A position the drive moves on from must leave it room: once loaded, play or a read from it would
// step past what a snapshot may hold, and the drive's next snapshot would be refused.
TEST_F(Snapshot, APositionThatWouldStepPastTheTopIsRefusedAtLoad) {
    // A last track of audio: play from past the disc's end takes that track.
    const std::string with_audio = cdrom_test::write_sample_disc(dir, "Music", 1);
    Drive drive(with_audio.c_str());
    start_read(drive, 16, 0x80);
    drive.run_to_irq();
    const Bytes good = snapshot();
    const int32_t top = 255 * 4500 + 255 * 75 + 255 - 150;
    const struct {
        const char* name;
        int32_t setloc;
        bool loads;
    } cases[] = {{"target at the top", top, false}, {"target one below the top", top - 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        std::memcpy(b.data() + 4795, &c.setloc, 4);
        ASSERT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), c.loads ? 1 : 0);
        if (!c.loads) continue;
        for (uint8_t cmd : {uint8_t(0x03), uint8_t(0x06), uint8_t(0x1B)}) {
            ASSERT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), 1);
            drive.command(cmd);
            for (int i = 0; i < 6; ++i) drive.next_irq(2000000);
            const Bytes after = snapshot();
            EXPECT_EQ(cdrom_snapshot_validate(after.data(), uint32_t(after.size())), 1) << "command " << int(cmd);
        }
    }
}

TEST_F(Snapshot, OldLayoutIsAcceptedAndPutsTheFifoSectorInSlotZero) {
    Drive drive(cue.c_str());
    start_read(drive, 16, 0x80);
    drive.run_to_irq();
    drive.write(3, 0, 0x80);
    for (int i = 0; i < 100; ++i) cdrom_read(0x1F801802u);
    const Bytes full = snapshot();
    const Bytes old(full.begin(), full.begin() + 4935);
    drive.ack();
    drive.run(3 * 225792);
    ASSERT_EQ(cdrom_snapshot_read(old.data(), uint32_t(old.size())), 1);
    EXPECT_EQ(cdrom_core::d.ring[0].size, 2048);
    EXPECT_EQ(cdrom_core::d.ring[0].loaded, 100);
    for (int k = 1; k < 8; ++k) EXPECT_EQ(cdrom_core::d.ring[k].size, 0);
    EXPECT_EQ(cdrom_core::d.fifo_pos, 100);
    EXPECT_EQ(std::memcmp(cdrom_core::d.ring[0].data, full.data() + 65, 2048), 0);
}

TEST_F(Snapshot, TwoWritesOfOneStateAreByteIdenticalAcrossFrames) {
    Drive drive(cue.c_str());
    start_read(drive, 16, 0x80);
    drive.run_to_irq();
    const Bytes a = snapshot();
    s_frame_count += 7;
    cdrom_core::d.last_sector_frame += 7;
    const Bytes b = snapshot();
    EXPECT_EQ(a, b);
}

TEST_F(Snapshot, HeldDataReadyPresentationRebasesOnLoad) {
    Drive drive(cue.c_str());
    start_read(drive, 16, 0x80);
    drive.run_to_irq();
    drive.run(225792 + 100);  // next sector held
    ASSERT_TRUE(cdrom_core::d.pending_dataready);
    cdrom_core::d.pending_present_due = drive.now() + 300;
    const Bytes b = snapshot();
    EXPECT_EQ(le32(b, 4951), 301u);
    drive.run(100000);
    ASSERT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), 1);
    EXPECT_EQ(cdrom_core::d.pending_present_due, drive.now() + 300);
}

// The busy bit of a queued command being sent, and the end of a seek whose INT2 a Getstat dropped, travel as
// cycles from the moment of writing: loaded later, both end as far from the load as they were.
TEST_F(Snapshot, BusyBitAndADroppedSeeksEndRebaseOnLoad) {
    Drive drive(cue.c_str());
    drive.command(0x02, {0x00, 0x04, 0x00});
    drive.next_irq();
    drive.command(0x15);
    drive.next_irq();
    drive.command(0x01);  // drops the seek's INT2; the head still arrives
    const uint64_t seek_end = cdrom_core::d.seek_end_due;
    ASSERT_GT(seek_end, drive.now());
    drive.command(0x01);  // under Getstat's raised INT3: sent, then queued
    drive.run(500);
    const uint64_t busy_left = cdrom_core::d.command_busy_due - drive.now();
    const uint64_t seek_left = seek_end - drive.now();
    ASSERT_TRUE(drive.status() & 0x80);
    const Bytes b = snapshot();
    drive.run(3000000);
    EXPECT_FALSE(drive.status() & 0x80);
    EXPECT_EQ(cdrom_core::d.seek_end_due, 0u);
    ASSERT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), 1);
    EXPECT_EQ(cdrom_core::d.command_busy_due, drive.now() + busy_left);
    EXPECT_EQ(cdrom_core::d.seek_end_due, drive.now() + seek_left);
    EXPECT_TRUE(drive.status() & 0x80);
    EXPECT_EQ(cdrom_core::d.stat_reg & 0x40, 0x40);
    drive.run(seek_left);
    EXPECT_FALSE(drive.status() & 0x80);
    EXPECT_EQ(cdrom_core::d.stat_reg & 0x40, 0) << "the seek ends where it would have";
}

TEST_F(Snapshot, MidReadSnapshotResumesTheSameSectorStream) {
    Drive drive(cue.c_str());
    start_read(drive, 16, 0x80);
    stream(drive, 3);
    drive.run(1234);
    const Bytes b = snapshot();
    const uint64_t t = drive.now();
    const std::vector<int32_t> first = stream(drive, 6);
    const uint64_t span = drive.now() - t;
    // Elsewhere in the disc, then back to the snapshot.
    drive.command(0x09);
    drive.next_irq();
    drive.next_irq();
    ASSERT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), 1);
    const uint64_t t2 = drive.now();
    const std::vector<int32_t> again = stream(drive, 6);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first.size(), 6u);
    EXPECT_EQ(first[0], 16 + 3);
    EXPECT_EQ(drive.now() - t2, span) << "same timing after the load";
}

}  // namespace
