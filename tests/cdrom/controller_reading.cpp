// Reading through the controller: the sector stream, the held data-ready, whole-sector mode, the
// data FIFO and DMA words, read errors of damaged images, and the read timing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "cdrom/disc/cd_sector.h"
#include "cdrom/disc/chd_codecs.h"
#include "cdrom/disc/chd_writer.h"
#include "cdrom/disc/iso_interface.h"
#include "cdrom/disc/iso_reader.h"
#include "disc_fixture.h"
#include "drive_harness.h"

namespace {

using cdrom_test::Drive;
using cdrom_test::kCdIrqBit;
using Bytes = std::vector<uint8_t>;

// The sample disc with a 40-sector file whose sector k starts with k.
class Reading : public ::testing::Test {
protected:
    // Builds the disc afresh for each test and takes the file's LBA from the ISO reader, since the
    // writer chooses where BIG.DAT lands. A failed ASSERT here keeps the test body from running on
    // a missing image.
    void SetUp() override {
        auto layout = cdrom_test::sample_layout(0);
        std::vector<uint8_t> big(40 * 2048);
        // The i >> 11 term adds the sector number. Without it the sectors would be identical,
        // because 7 * 2048 = 14336 is a multiple of 256, and a read of the wrong sector would
        // pass.
        for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + (i >> 11));
        for (uint32_t k = 0; k < 40; ++k) big[k * 2048] = uint8_t(k);
        layout.files.push_back({"", "BIG.DAT", big});
        std::string error;
        ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.path().string(), "Game", &error)) << error;
        cue = dir.file("Game.cue");
        bin = dir.file("Game.bin");
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(cue));
        PS1::ISOFileEntry e;
        ASSERT_TRUE(r.FindFile("BIG.DAT", &e));
        big_lba = e.lba;
        data = big;
    }

    // Setloc takes minute, second and frame in BCD, counted from 150 frames before LBA 0. LBA 16
    // gives a = 166, so 0 minutes, 2 seconds and 16 frames, sent as 00 02 16. The INT3 is consumed
    // here, so the caller's next interrupt belongs to its own command.
    static void setloc(Drive& drive, uint32_t lba) {
        const uint32_t a = lba + 150;
        drive.command(0x02, {cdrom_core::bcd(a / 4500), cdrom_core::bcd((a / 75) % 60), cdrom_core::bcd(a % 75)});
        EXPECT_EQ(drive.next_irq().first, 3);
    }
    // Mode bits used in these tests: 0x80 double speed, 0x20 whole sector, 0x40 XA playback, 0x08
    // XA filter.
    static void setmode(Drive& drive, uint8_t mode) {
        drive.command(0x0E, {mode});
        EXPECT_EQ(drive.next_irq().first, 3);
    }
    // Writing 0x80 to port 3 at index 0 sets the request bit, which puts the current sector in the
    // data FIFO. The bit stays set on return; loops over several sectors write 0x00 before calling
    // again.
    static Bytes fifo_bytes(Drive& drive, int n) {
        drive.write(3, 0, 0x80);
        Bytes out;
        for (int i = 0; i < n; ++i) out.push_back(uint8_t(cdrom_read(0x1F801802u)));
        return out;
    }

    cdrom_test::TempDir dir;
    std::string cue, bin;
    uint32_t big_lba = 0;
    // What BIG.DAT must read back as; sector k begins at k * 2048.
    std::vector<uint8_t> data;
};

TEST_F(Reading, ReadNDeliversConsecutiveSectorsWithInt1) {
    Drive drive(cue.c_str());
    setmode(drive, 0x80);
    setloc(drive, big_lba);
    drive.command(0x06);
    // 0x22 is motor on (0x02) plus reading (0x20).
    EXPECT_EQ(drive.next_irq().second, Bytes{0x22});
    for (uint32_t k = 0; k < 5; ++k) {
        // run_to_irq leaves the INT1 raised, so flag, response and FIFO can be inspected before
        // the ack at the end of the pass.
        drive.run_to_irq();
        ASSERT_EQ(drive.flag(), 1) << k;
        EXPECT_EQ(drive.response(), Bytes{0x22});
        const Bytes got = fifo_bytes(drive, 2048);
        EXPECT_EQ(got, Bytes(data.begin() + k * 2048, data.begin() + (k + 1) * 2048)) << "sector " << k;
        EXPECT_FALSE(drive.status() & 0x40) << "FIFO drained";
        EXPECT_EQ(uint8_t(cdrom_read(0x1F801802u)), 0) << "an empty FIFO reads 0";
        drive.write(3, 0, 0x00);
        drive.ack();
    }
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(big_lba + 4));
    // GetlocL: the last sector's header time, mode 2 and its data subheader.
    drive.command(0x10);
    const uint32_t a = big_lba + 4 + 150;
    const Bytes getloc = drive.next_irq().second;
    ASSERT_EQ(getloc.size(), 8u);
    EXPECT_EQ(Bytes(getloc.begin(), getloc.begin() + 4),
              (Bytes{cdrom_core::bcd(a / 4500), cdrom_core::bcd((a / 75) % 60), cdrom_core::bcd(a % 75), 0x02}));
    EXPECT_EQ(getloc[6] & 0x08, 0x08) << "data submode";
    // ReadN again at the same place while reading: the stream goes on.
    drive.command(0x06);
    EXPECT_EQ(drive.next_irq().first, 3);
    drive.run_to_irq();
    // A ReadN that went back to the Setloc target would deliver big_lba here instead.
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(big_lba + 5));
}

TEST_F(Reading, SingleAndDoubleSpeedPeriods) {
    for (uint8_t mode : {uint8_t(0x00), uint8_t(0x80)}) {
        SCOPED_TRACE(int(mode));
        Drive drive(cue.c_str());
        setmode(drive, mode);
        setloc(drive, big_lba);
        drive.command(0x06);
        drive.next_irq();
        // One sector at 75 per second of the 33868800 Hz clock is 451584 cycles; double speed
        // halves that.
        const uint32_t period = mode ? 225792u : 451584u;
        uint64_t t = drive.now();
        drive.run_to_irq();
        // The first INT1 only starts the measurement, so whatever delay precedes the first sector
        // stays out of the gap.
        uint64_t prev = drive.now();
        drive.ack();
        drive.run_to_irq();
        const uint64_t gap = drive.now() - prev;
        // The tolerance of 21384 cycles still keeps the speeds apart: double speed may measure at
        // most 247176, single speed no less than 430200.
        EXPECT_NEAR(double(gap), double(period), 16384.0 + 5000.0);
        (void)t;
        drive.ack();
    }
}

TEST_F(Reading, UnacknowledgedInt1HoldsAndReplacesTheSector) {
    Drive drive(cue.c_str());
    setmode(drive, 0x80);
    setloc(drive, big_lba);
    drive.command(0x06);
    drive.next_irq();
    drive.run_to_irq();  // sector 0, left unacknowledged
    // The counter is a running total, so the test compares against its value before the loss.
    const uint64_t lost0 = cdrom_core::s_int1_lost;
    drive.run(2 * 225792 + 1000);  // sectors 1 and 2 arrive: 1 is held, then replaced by 2
    EXPECT_EQ(cdrom_core::s_int1_lost, lost0 + 1);
    EXPECT_TRUE(cdrom_core::d.pending_dataready);
    // Acknowledged by hand in two places: the bit latched in the interrupt controller, then the
    // drive's own flags, where writing ones clears them. With the latch cleared first, a bit seen
    // later comes from the held sector.
    i_stat &= ~kCdIrqBit;
    drive.write(3, 1, 0x1F);
    const uint64_t acked = drive.now();
    drive.run_to_irq();
    EXPECT_GE(drive.now() - acked, 5500u) << "500 to announce, 5000 to present";
    EXPECT_LT(drive.now() - acked, 5500u + 16384u);
    EXPECT_EQ(drive.flag(), 1);
    EXPECT_EQ(fifo_bytes(drive, 1)[0], 2) << "the replacing sector is the one announced";
}

TEST_F(Reading, WholeSectorModeGives2340BytesFromRawImages) {
    Drive drive(cue.c_str());
    setmode(drive, 0xA0);
    setloc(drive, big_lba + 3);
    drive.command(0x06);
    drive.next_irq();
    drive.run_to_irq();
    drive.write(3, 0, 0x80);
    // 2340 bytes are the 2352 of a raw sector without its 12 sync bytes, and 2340 / 4 = 585 words.
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    std::ifstream f(bin, std::ios::binary);
    std::vector<uint8_t> raw(2352);
    f.seekg(std::streamoff(big_lba + 3) * 2352);
    f.read(reinterpret_cast<char*>(raw.data()), 2352);
    Bytes got;
    for (int i = 0; i < 585; ++i) {
        // Ready is checked before each word and must drop right after the last, so a transfer that
        // is a word short or long fails.
        ASSERT_EQ(cdrom_dma_ready(), 1);
        const uint32_t w = cdrom_dma_read();
        // The first byte of the sector is the lowest byte of the DMA word.
        for (int b = 0; b < 4; ++b) got.push_back(uint8_t(w >> (8 * b)));
    }
    EXPECT_EQ(cdrom_dma_ready(), 0);
    EXPECT_EQ(got, Bytes(raw.begin() + 12, raw.end()));
}

TEST_F(Reading, CookedImageInWholeSectorModeSynthesisesTheHeader) {
    // The same data track as a 2048-byte image.
    std::ifstream f(bin, std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> iso;
    // User data start at 24, after 12 sync, 4 header and 8 subheader bytes. The loop condition
    // leaves out a partial sector at the end.
    for (size_t s = 0; s + 2352 <= raw.size(); s += 2352) iso.insert(iso.end(), raw.begin() + s + 24, raw.begin() + s + 24 + 2048);
    const std::string path = dir.write("cooked.iso", iso);
    Drive drive(path.c_str());
    setmode(drive, 0xA0);
    setloc(drive, big_lba + 1);
    drive.command(0x06);
    drive.next_irq();
    drive.run_to_irq();
    drive.write(3, 0, 0x80);
    // A 2048-byte image stores no header, so the drive supplies 4 header and 8 subheader bytes: 12
    // + 2048 = 2060. Nothing follows the user data, unlike the 2340 bytes from a raw image.
    EXPECT_EQ(cdrom_core::d.fifo_size, 2060);
    const uint32_t a = big_lba + 1 + 150;
    const Bytes head = fifo_bytes(drive, 12);
    EXPECT_EQ(head, (Bytes{cdrom_core::bcd(a / 4500), cdrom_core::bcd((a / 75) % 60), cdrom_core::bcd(a % 75), 0x02, 0, 0,
                           0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(uint8_t(cdrom_read(0x1F801802u)), 1) << "user data follow";
}

TEST_F(Reading, RawMode1ImageDeliversItsUserData) {
    // A MODE1/2352 track keeps its data at offset 16, not behind a subheader at 24.
    std::vector<uint8_t> bin1;
    std::vector<uint8_t> payload(2048);
    for (uint32_t lba = 0; lba < 20; ++lba) {
        // The LBA is part of the pattern, so both a wrong sector and a wrong offset show. Sector
        // 17 starts with 17; read from offset 24 it would start with 8 * 5 + 17 = 57.
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 5 + lba);
        uint8_t sector[2352];
        PS1::cd_build_mode1(sector, lba, payload.data());
        bin1.insert(bin1.end(), sector, sector + 2352);
    }
    dir.write("m1.bin", bin1);
    const std::string path = dir.write("m1.cue", "FILE \"m1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    Drive drive(path.c_str());
    setmode(drive, 0x80);
    setloc(drive, 17);
    drive.command(0x06);
    drive.next_irq();
    drive.run_to_irq();
    const Bytes got = fifo_bytes(drive, 2048);
    // After the loop payload still holds sector 19, so the bytes of sector 17 are made again for
    // the comparison.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 5 + 17);
    EXPECT_EQ(got, payload);
}

TEST_F(Reading, ClearingRequestBitEmptiesTheFifoAndSettingItReloads) {
    Drive drive(cue.c_str());
    setmode(drive, 0x80);
    setloc(drive, big_lba + 7);
    drive.command(0x06);
    drive.next_irq();
    drive.run_to_irq();
    EXPECT_EQ(fifo_bytes(drive, 3), (Bytes{7, data[7 * 2048 + 1], data[7 * 2048 + 2]}));
    drive.write(3, 0, 0x00);
    EXPECT_EQ(uint8_t(cdrom_read(0x1F801802u)), 0);
    // A FIFO that carried on where it stopped would give the fourth byte, 3 * 7 + 7 = 28; a reload
    // gives the first byte, 7.
    EXPECT_EQ(fifo_bytes(drive, 1), Bytes{7}) << "toggling bit 7 reads the sector again";
}

TEST_F(Reading, TruncatedImageReportsAReadErrorInsteadOfZeros) {
    // Cut the image inside BIG.DAT: the sectors past the cut cannot be read.
    std::filesystem::resize_file(bin, uint64_t(big_lba + 2) * 2352 + 1000);
    Drive drive(cue.c_str());
    // The cut image must still mount, or the checks below would be testing an empty drive.
    ASSERT_NE(cdrom_core::iso_handle, nullptr);
    setmode(drive, 0x80);
    setloc(drive, big_lba);
    drive.command(0x06);
    drive.next_irq();
    EXPECT_EQ(drive.next_irq().first, 1);
    EXPECT_EQ(drive.next_irq().first, 1);
    auto [code, reply] = drive.next_irq();
    EXPECT_EQ(code, 5);
    EXPECT_EQ(reply, (Bytes{0x03, 0x04})) << "error bit set, read stopped, error byte";
    EXPECT_EQ(cdrom_core::d.reading, 0u);
    // 2000000 cycles span more than eight double-speed sectors, enough for a read that had not
    // stopped to show itself.
    EXPECT_EQ(drive.next_irq(2000000).first, 0) << "no further sectors";
    // The guest can retry at a readable place.
    setloc(drive, big_lba + 1);
    drive.command(0x06);
    drive.next_irq();
    EXPECT_EQ(drive.next_irq().first, 1);
    EXPECT_EQ(fifo_bytes(drive, 1), Bytes{1});
}

TEST_F(Reading, TruncatedChdNeverCrashesTheDrive) {
    PS1::ISOReader src;
    ASSERT_TRUE(src.Open(cue));
    PS1::ChdWriteOptions options;
    options.codecs[0] = PS1::kChdCodecCdZlib;
    const std::string chd = dir.file("Game.chd");
    ASSERT_TRUE(PS1::chd_write_from_reader(src, chd, options, nullptr));
    const uint64_t full = std::filesystem::file_size(chd);
    // The same file is cut again on each pass, so the sizes must go down: resizing to a larger one
    // would pad with zeros, not bring the data back.
    for (uint64_t keep : {full * 3 / 4, full / 2, uint64_t(200)}) {
        SCOPED_TRACE(keep);
        std::filesystem::resize_file(chd, keep);
        Drive drive(chd.c_str());
        setmode(drive, 0x80);
        setloc(drive, big_lba);
        drive.command(0x06);
        drive.next_irq();
        // Either no disc at all, or sectors and then a read error: never zeros passed off as data.
        for (int k = 0; k < 45; ++k) {
            auto [code, reply] = drive.next_irq(4000000);
            if (code != 1) {
                // INT5 is the read error; 0 means that no interrupt came within the budget, as
                // when the cut file did not mount.
                EXPECT_TRUE(code == 5 || code == 0) << int(code);
                break;
            }
            EXPECT_EQ(fifo_bytes(drive, 1)[0], uint8_t(k)) << "sector " << k;
            drive.write(3, 0, 0x00);
        }
    }
}

TEST_F(Reading, ReadPeriodsFollowDivisorInstantRateAndModeBits) {
    struct Case {
        int32_t divisor;
        int32_t instant;
        uint8_t mode;
        uint32_t period;
    } cases[] = {
        {1, 32, 0x00, 451584}, {1, 32, 0x80, 225792}, {2, 32, 0x00, 225792}, {4, 32, 0x80, 56448},
        {4, 32, 0xC0, 225792}, {4, 32, 0x88, 225792}, {0, 4096, 0x80, 500},  {0, 32, 0x00, 17640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.divisor << " " << c.instant << " " << int(c.mode));
        Drive drive(cue.c_str());
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(c.instant);
        setmode(drive, c.mode);
        EXPECT_EQ(cdrom_core::read_period(false), c.period);
        // Both settings live outside the Drive object, so they go back to the values other tests
        // count on.
        cdrom_set_instant_rate(32);
        cdrom_set_speed(1);
    }
}

}  // namespace
