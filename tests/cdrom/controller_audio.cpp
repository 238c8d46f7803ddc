// XA-ADPCM decoding and streaming, the XA filter, the volume matrix, and CD-DA play with its
// reports and its end of track.
#include <gtest/gtest.h>

#include "cdrom/disc/iso_interface.h"
#include "cdrom/disc/iso_reader.h"
#include "disc_fixture.h"
#include "drive_harness.h"

namespace {

using cdrom_test::Drive;
using Bytes = std::vector<uint8_t>;
using QuenvarV4::mkdisc::kForm2UnitBytes;

constexpr uint8_t kSubAudio = 0x64;  // real-time, form 2, audio

// One XA unit: every sound group uses `param` for all units and `byte` for all sample bytes.
std::vector<uint8_t> xa_unit(uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding, uint8_t param,
                             uint8_t byte) {
    // After the 4 subheader bytes come 18 sound groups of 128 bytes, 16 of parameters and 112 of
    // samples; whatever follows byte 2308 stays zero.
    std::vector<uint8_t> u(kForm2UnitBytes, 0);
    u[0] = file;
    u[1] = channel;
    u[2] = submode;
    u[3] = coding;
    for (int g = 0; g < 18; ++g) {
        uint8_t* group = &u[4 + 128 * g];
        for (int i = 0; i < 16; ++i) group[i] = param;
        for (int i = 16; i < 128; ++i) group[i] = byte;
    }
    return u;
}

// A raw sector buffer holding one XA unit at its place (subheader at 16, audio at 24).
std::vector<uint8_t> raw_of(const std::vector<uint8_t>& unit) {
    std::vector<uint8_t> raw(2352, 0);
    raw[15] = 2;
    // The subheader is stored twice in a Mode 2 sector, so the unit's first four bytes go to both
    // 16 and 20.
    std::copy(unit.begin(), unit.begin() + 4, raw.begin() + 16);
    std::copy(unit.begin(), unit.begin() + 4, raw.begin() + 20);
    std::copy(unit.begin() + 4, unit.end(), raw.begin() + 24);
    return raw;
}

TEST(XaDecode, FrameCountsPerCoding) {
    struct Case {
        uint8_t coding;
        // A sector holds 18 groups x 8 units x 28 samples = 4032 samples. In stereo that is 2016
        // frames, and going from 37800 to 44100 Hz (x 7/6) gives 2352. Mono doubles the count and
        // so does the 18900 Hz rate (bit 2), hence 9408 for 0x04, the size the output buffers
        // allow for.
        int frames;
    } cases[] = {{0x01, 2352}, {0x05, 4704}, {0x00, 4704}, {0x04, 9408}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.coding));
        const auto raw = raw_of(xa_unit(1, 0, kSubAudio, c.coding, 0x08, 0x31));
        int32_t hl[2] = {}, hr[2] = {};
        std::vector<int16_t> out(9408 * 2);
        EXPECT_EQ(cdrom_core::xa_decode_sector(raw.data(), c.coding, hl, hr, out.data(), -1), c.frames);
    }
}

TEST(XaDecode, StereoUnitsShiftAndSign) {
    // Low nibbles (even units, left) are 1, high nibbles (odd units, right) are -1; shift 12 - 8 = 4.
    const auto raw = raw_of(xa_unit(1, 0, kSubAudio, 0x01, 0x08, 0xF1));
    int32_t hl[2] = {}, hr[2] = {};
    std::vector<int16_t> out(9408 * 2);
    const int n = cdrom_core::xa_decode_sector(raw.data(), 0x01, hl, hr, out.data(), -1);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(out[2 * i], 16) << i;
        ASSERT_EQ(out[2 * i + 1], -16) << i;
    }
    // Mono: every unit in turn, both channels alike.
    const int m = cdrom_core::xa_decode_sector(raw.data(), 0x00, hl, hr, out.data(), -1);
    EXPECT_EQ(m, 4704);
    EXPECT_EQ(out[0], out[1]);
}

TEST(XaDecode, FilterHistoryCarriesAcrossSectorsAndClamps) {
    // Filter 1 (60/64 of the newest sample) on a constant input rises towards 16 x input.
    const auto raw = raw_of(xa_unit(1, 0, kSubAudio, 0x01, 0x18, 0x11));
    // The decoder reads and updates these histories, so the same arrays must be passed again to
    // continue a stream. Each sample is 16 plus 60/64 of the one before: 16, 31, 45 and so on,
    // towards 16 / (1 - 60/64) = 256.
    int32_t hl[2] = {}, hr[2] = {};
    std::vector<int16_t> out(9408 * 2);
    int n = cdrom_core::xa_decode_sector(raw.data(), 0x01, hl, hr, out.data(), -1);
    const int16_t end_first = out[2 * (n - 1)];
    EXPECT_GT(end_first, 200);
    EXPECT_LE(end_first, 256);
    n = cdrom_core::xa_decode_sector(raw.data(), 0x01, hl, hr, out.data(), -1);
    EXPECT_GE(out[0], end_first - 1) << "the second sector starts where the first ended";
    // Shift 12 with the largest nibble and filter 2 saturates at the 16-bit limits.
    const auto loud = raw_of(xa_unit(1, 0, kSubAudio, 0x01, 0x20, 0x77));
    // Fresh histories keep the earlier signal out of this case. Nibble 7 shifted by 12 is 28672,
    // and the second sample adds 115/64 of the first, about 80192 in all and well past 32767.
    int32_t l2[2] = {}, r2[2] = {};
    n = cdrom_core::xa_decode_sector(loud.data(), 0x01, l2, r2, out.data(), -1);
    EXPECT_EQ(out[2 * (n - 1)], 32767);
}

// Fixture for reads of an interleaved XA file. make_disc must run before start, which seeks to the
// file position that make_disc stored in lba.
class XaStream : public ::testing::Test {
protected:
    // An XA file whose sectors alternate channel 0 and channel 1; the last one of each marks end of file.
    void make_disc(int sectors, bool eof) {
        auto layout = cdrom_test::sample_layout(0);
        QuenvarV4::mkdisc::DiscFile f;
        f.name = "MUSIC.XA";
        f.form2 = true;
        for (int i = 0; i < sectors; ++i) {
            const uint8_t sub = uint8_t(kSubAudio | ((eof && i >= sectors - 2) ? 0x80 : 0));
            // Channel 0 decodes to 16 on both sides, channel 1 to 32.
            const auto u = xa_unit(1, uint8_t(i & 1), sub, 0x01, 0x08, uint8_t((i & 1) ? 0x22 : 0x11));
            f.data.insert(f.data.end(), u.begin(), u.end());
        }
        layout.files.push_back(f);
        std::string error;
        ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.path().string(), "Xa", &error)) << error;
        cue = dir.file("Xa.cue");
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(cue));
        PS1::ISOFileEntry e;
        ASSERT_TRUE(r.FindFile("MUSIC.XA", &e));
        lba = e.lba;
    }
    // Sends Setmode, Setloc and ReadN, taking an interrupt after each, so that what next_irq
    // returns afterwards comes from the read itself. Mode bits the tests use: 0x80 double speed,
    // 0x40 XA-ADPCM, 0x08 filter, 0x02 auto pause.
    void start(Drive& drive, uint8_t mode) {
        drive.command(0x0E, {mode});
        drive.next_irq();
        // Setloc takes absolute BCD minutes, seconds and frames, which run 150 sectors (two
        // seconds) ahead of the LBA: LBA 1000 becomes 1150, sent as 00:15:25.
        const uint32_t a = lba + 150;
        drive.command(0x02, {cdrom_core::bcd(a / 4500), cdrom_core::bcd((a / 75) % 60), cdrom_core::bcd(a % 75)});
        drive.next_irq();
        drive.command(0x06);
        drive.next_irq();
    }
    cdrom_test::TempDir dir;
    std::string cue;
    uint32_t lba = 0;
};

TEST_F(XaStream, AudioSectorsGoToTheSpuWithoutInt1) {
    make_disc(16, false);
    Drive drive(cue.c_str());
    const uint64_t fires = cdrom_get_dataready_fires();
    start(drive, 0xC0);
    EXPECT_EQ(cdrom_xa_stream_active(), 0);
    // One sector at double speed lasts 225792 cycles (33868800 / 150). The twelve sector times
    // given here leave slack for the start of the read, since only eight sectors of sound are
    // asked for below.
    drive.run(2 * 225792 + 10 * 225792);
    EXPECT_EQ(cdrom_xa_stream_active(), 1);
    EXPECT_GE(Drive::frames().size() / 2, 8u * 2352u);
    EXPECT_EQ(Drive::frames().size() / 2 % 2352u, 0u);
    EXPECT_EQ(cdrom_get_dataready_fires(), fires) << "audio sectors raise no INT1";
    EXPECT_EQ(cdrom_fmv_stream_pending(), 1);
    EXPECT_EQ(cdrom_load_in_progress(), 0);
}

TEST_F(XaStream, FilterSelectsFileAndChannel) {
    make_disc(16, false);
    Drive drive(cue.c_str());
    drive.command(0x0D, {0x01, 0x01});
    drive.next_irq();
    const uint64_t fires = cdrom_get_dataready_fires();
    start(drive, 0xC8);
    const uint64_t t = drive.now();
    while (drive.now() - t < 2 * 225792 + 8 * 225792) drive.run(10000);
    // Only channel 1 sectors are heard; channel 0 is dropped, not handed over as data.
    ASSERT_FALSE(Drive::frames().empty());
    // The channels alternate, so half of the eight to ten sectors pass the filter. Channel 1
    // carries nibble 2, which decodes to 2 << 4 = 32; a sample of channel 0 would show up as 16.
    const size_t sectors = Drive::frames().size() / 2 / 2352;
    EXPECT_GE(sectors, 4u);
    EXPECT_LE(sectors, 5u);
    for (size_t i = 0; i < Drive::frames().size(); ++i) ASSERT_EQ(Drive::frames()[i], 32) << i;
    EXPECT_EQ(cdrom_get_dataready_fires(), fires);
}

TEST_F(XaStream, MutedOrUndecodableAudioReachesTheGuestAsData) {
    make_disc(4, false);
    {
        Drive drive(cue.c_str());
        drive.command(0x0B);
        drive.next_irq();
        start(drive, 0xC0);
        EXPECT_EQ(drive.next_irq().first, 1) << "a muted drive hands XA sectors over as data";
        EXPECT_TRUE(Drive::frames().empty());
    }
}

TEST_F(XaStream, EndOfFileGivesInt4AndAutoPauseStopsTheRead) {
    make_disc(6, true);
    Drive drive(cue.c_str());
    start(drive, 0xC2);
    // The first interrupt after start must already be INT4, because the audio sectors before the
    // end mark raise none. Auto pause (0x02 in the mode) then leaves the drive no longer reading.
    auto [code, reply] = drive.next_irq();
    EXPECT_EQ(code, 4);
    EXPECT_EQ(cdrom_core::d.reading, 0u);
}

TEST_F(XaStream, VolumeMatrixAppliesOnlyAfterTheApplyBit) {
    make_disc(4, false);
    Drive drive(cue.c_str());
    // The arguments are register, index and value. A sample is scaled by its volume >> 7, so 0x80
    // is full volume.
    drive.write(2, 2, 0x40);  // left to left: half
    drive.write(3, 2, 0x00);  // left to right
    drive.write(1, 3, 0x80);  // right to right
    drive.write(2, 3, 0x00);  // right to left
    EXPECT_EQ(cdrom_core::cd_decode_vol, 0x80000080u) << "not yet applied";
    drive.write(3, 3, 0x20);
    start(drive, 0xC0);
    drive.run(4 * 225792 + 225792);
    ASSERT_FALSE(Drive::frames().empty());
    EXPECT_EQ(Drive::frames()[0], 8);    // 16 x 0x40 >> 7
    EXPECT_EQ(Drive::frames()[1], 16);  // right unchanged
    drive.write(3, 3, 0x00);
    // These words are globals that outlive the Drive, so they go back to full volume with no
    // crossover, or the half volume could reach a later test.
    cdrom_core::cd_pending_vol = cdrom_core::cd_decode_vol = 0x80000080u;
}

// ---- CD-DA ----

class CdDa : public ::testing::Test {
protected:
    cdrom_test::TempDir dir;
    // Must stay below dir: members are initialised in declaration order, and the disc is written
    // into that directory.
    std::string cue = cdrom_test::write_sample_disc(dir, "Game", 2);  // tracks 2 (40) and 3 (50 sectors)
};

TEST_F(CdDa, ReportsAtFramesMultipleOfTenWithRelativeTimeOnOddTens) {
    Drive drive(cue.c_str());
    drive.command(0x0E, {0x04});
    drive.next_irq();
    drive.command(0x03, {0x02});
    EXPECT_EQ(drive.next_irq().second, Bytes{0x82});
    const int32_t start = int32_t(iso_cdda_track_start_lba(cdrom_core::iso_handle, 2));
    int reports = 0;
    for (int i = 0; i < 3; ++i) {  // 40 sectors: three reports fall inside track 2
        auto [code, r] = drive.next_irq(40000000);
        ASSERT_EQ(code, 1);
        ASSERT_EQ(r.size(), 8u);
        EXPECT_EQ(r[1], 0x02) << "track";
        EXPECT_EQ(r[2], 0x01) << "index";
        const bool relative = (r[4] & 0x80) != 0;
        // cdda_lba has already moved past the reported sector, hence the -1; adding 150 makes the
        // position absolute. Frame 20 gives 20 / 10 = 2, even, so the report holds absolute time;
        // frame 30 gives 3 and holds time within the track, marked by 0x80 in the seconds byte.
        const uint32_t abs_frame = uint32_t(cdrom_core::d.cdda_lba - 1 + 150) % 75;
        EXPECT_EQ(abs_frame % 10, 0u);
        EXPECT_EQ(relative, (abs_frame / 10) % 2 == 1);
        if (!relative) {
            EXPECT_EQ(cdrom_core::from_bcd(r[5]), abs_frame);
            const uint32_t lba = cdrom_core::from_bcd(r[3]) * 4500 + cdrom_core::from_bcd(r[4]) * 75 + cdrom_core::from_bcd(r[5]);
            EXPECT_GE(int32_t(lba), start + 150);
        }
        EXPECT_GT(r[6] | (r[7] << 8), 0) << "peak of the sine";
        ++reports;
    }
    EXPECT_EQ(reports, 3);
    EXPECT_EQ(Drive::frames().size() % (588 * 2), 0u);
}

TEST_F(CdDa, PlayMovesToTheNextAudioTrackAndEndsWithInt4AtTheLastOne) {
    Drive drive(cue.c_str());
    drive.command(0x03, {0x02});
    drive.next_irq();
    // Play runs at 75 sectors a second, 451584 cycles each, so the 240 sectors take about 108
    // million cycles; the limit has to stay above that.
    auto [code, r] = drive.next_irq(200000000);
    EXPECT_EQ(code, 4);
    EXPECT_FALSE(cdrom_core::d.stat_reg & 0x80);
    EXPECT_EQ(cdrom_core::d.cdda_sectors_played, 40u + 150u + 50u) << "track 2, the pregap and track 3";
    EXPECT_EQ(Drive::frames().size(), size_t(cdrom_core::d.cdda_sectors_played) * 588 * 2);
}

TEST_F(CdDa, AutoPauseEndsAtTheTrackEnd) {
    Drive drive(cue.c_str());
    drive.command(0x0E, {0x02});
    drive.next_irq();
    drive.command(0x03, {0x02});
    drive.next_irq();
    EXPECT_EQ(drive.next_irq(200000000).first, 4);
    EXPECT_EQ(cdrom_core::d.cdda_sectors_played, 40u) << "up to the next track's pregap";
}

TEST_F(CdDa, PlayingADataTrackIsAnError) {
    Drive drive(cue.c_str());
    drive.command(0x03, {0x01});
    // INT5 carries the status, with its error bit (0x01) beside the motor bit (0x02), and then
    // error code 0x10.
    EXPECT_EQ(drive.next_irq(), (std::pair<uint8_t, Bytes>{5, {0x03, 0x10}}));
}

TEST_F(CdDa, NextTrackThatIsNotAudioEndsPlay) {
    // Data, audio, data: the audio track's end gives INT4 rather than playing data as sound.
    const auto pcm = cdrom_test::sample_pcm(20, 1);
    std::vector<uint8_t> data(10 * 2352, 0);
    dir.write("a.bin", data);
    dir.write("b.bin", pcm);
    dir.write("c.bin", data);
    const std::string path = dir.write("mixed.cue",
                                       "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                       "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                                       "FILE \"c.bin\" BINARY\n  TRACK 03 MODE2/2352\n    INDEX 01 00:00:00\n");
    Drive drive(path.c_str());
    ASSERT_NE(cdrom_core::iso_handle, nullptr);
    drive.command(0x03, {0x02});
    drive.next_irq();
    EXPECT_EQ(drive.next_irq(100000000).first, 4);
    // Index 01 sits at the start of each file, so no pregap is counted: 20 sectors, all of track
    // 2.
    EXPECT_EQ(cdrom_core::d.cdda_sectors_played, 20u);
}

}  // namespace
