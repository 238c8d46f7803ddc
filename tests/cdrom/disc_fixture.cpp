/*
 * Builds a small disc whose content follows from the arguments alone, writes it through the disc
 * builder, and compares two opened readers sector by sector. sample_layout combines the bytes of
 * sample_exe and sample_pcm, and write_sample_disc hands the result to write_disc. Because the
 * same arguments give the same bytes, a test can call the generators again to get the content it
 * expects to read back.
 */
#include "disc_fixture.h"

#include <cmath>
#include <cstring>

namespace cdrom_test {

using namespace QuenvarV4::mkdisc;

// 5000 bytes fill two 2048-byte sectors and 904 bytes of a third, so reads must handle a partly
// used last sector. The product alone would repeat every 256 bytes; mixing in i >> 5 makes the
// sectors differ, so a swapped one shows.
std::vector<uint8_t> sample_exe() {
    std::vector<uint8_t> exe(5000);
    for (size_t i = 0; i < exe.size(); ++i) exe[i] = uint8_t((i * 37) ^ (i >> 5));
    return exe;
}

// A sector holds 2352 / 4 = 588 stereo frames, left sample first, low byte first. Seed 0 gives 440
// Hz left and 660 Hz right, seed 1 gives 550 and 715, so tracks and channels can be told apart.
std::vector<uint8_t> sample_pcm(uint32_t sectors, int seed) {
    std::vector<uint8_t> pcm(size_t(sectors) * 2352);
    for (size_t i = 0; i + 3 < pcm.size(); i += 4) {
        const double t = double(i / 4) / 44100.0;
        const int16_t l = int16_t(9000 * std::sin(t * (440 + seed * 110) * 6.2831853));
        const int16_t r = int16_t(7000 * std::sin(t * (660 + seed * 55) * 6.2831853));
        pcm[i] = uint8_t(l);
        pcm[i + 1] = uint8_t(uint16_t(l) >> 8);
        pcm[i + 2] = uint8_t(r);
        pcm[i + 3] = uint8_t(uint16_t(r) >> 8);
    }
    return pcm;
}

DiscLayout sample_layout(int audio_tracks) {
    DiscLayout layout;
    layout.volume_id = "QUENVAR_TEST";
    const std::string cnf = "BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    layout.files.push_back({"", "SLES_123.45", sample_exe()});
    layout.files.push_back({"DATA", "LEVEL1.DAT", std::vector<uint8_t>(3000, 0x5C)});
    layout.files.push_back({"DATA", "EMPTY.DAT", {}});
    // Enough root entries to spill the root directory into a second sector.
    for (int i = 0; i < 60; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "FILLER%02d.BIN", i);
        // Sizes run from 10 to 69 bytes, so each filler takes one sector.
        layout.files.push_back({"", name, std::vector<uint8_t>(10 + i, uint8_t(i))});
    }
    for (int a = 0; a < audio_tracks; ++a) {
        AudioTrack t;
        // Tracks get 40, 50, 60 and so on sectors; unequal lengths expose a mix-up in the track
        // table.
        t.pcm = sample_pcm(40 + 10 * uint32_t(a), a);
        layout.audio.push_back(std::move(t));
    }
    return layout;
}

std::string write_sample_disc(const TempDir& dir, const std::string& stem, int audio_tracks) {
    std::string error;
    // EXPECT is used because ASSERT needs a function that returns void. After a failed write the
    // path is still returned, and the test goes on with it.
    EXPECT_TRUE(write_disc(sample_layout(audio_tracks), dir.path().string(), stem, &error)) << error;
    return dir.file(stem + ".cue");
}

// Track table, every raw and cooked sector and every Q record of `b` equal those of `a`.
void expect_same_disc(PS1::ISOReader& a, PS1::ISOReader& b) {
    // The counts come first because the loops below run over those of `a` alone. A failed ASSERT
    // leaves only this function, not the calling test.
    ASSERT_EQ(a.GetSectorCount(), b.GetSectorCount());
    ASSERT_EQ(a.TrackCount(), b.TrackCount());
    for (int t = 1; t <= int(a.TrackCount()); ++t) {
        EXPECT_EQ(a.TrackStartLBA(t), b.TrackStartLBA(t)) << "track " << t;
        EXPECT_EQ(a.TrackPregapLBA(t), b.TrackPregapLBA(t)) << "track " << t;
        EXPECT_EQ(a.TrackIsAudio(t), b.TrackIsAudio(t)) << "track " << t;
    }
    EXPECT_EQ(a.GetVolumeID(), b.GetVolumeID());
    uint8_t x[2352], y[2352];
    for (uint32_t lba = 0; lba < a.GetSectorCount(); ++lba) {
        ASSERT_TRUE(a.ReadRawSector(lba, x));
        ASSERT_TRUE(b.ReadRawSector(lba, y)) << "LBA " << lba;
        ASSERT_EQ(0, std::memcmp(x, y, 2352)) << "raw LBA " << lba;
        ASSERT_TRUE(a.ReadSector(lba, x));
        ASSERT_TRUE(b.ReadSector(lba, y)) << "LBA " << lba;
        ASSERT_EQ(0, std::memcmp(x, y, 2048)) << "cooked LBA " << lba;
        bool va = false, vb = false;
        ASSERT_EQ(a.ReadSubChannelQ(lba, x, &va), b.ReadSubChannelQ(lba, y, &vb)) << "LBA " << lba;
        ASSERT_EQ(va, vb) << "LBA " << lba;
        ASSERT_EQ(0, std::memcmp(x, y, 12)) << "Q record LBA " << lba;
    }
}

}  // namespace cdrom_test
