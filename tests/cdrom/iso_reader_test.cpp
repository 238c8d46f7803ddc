/*
 * Writes small disc images and cue sheets into a temporary directory, opens them through ISOReader
 * and compares what it reports with layouts worked out by hand. The cases go from plain images to
 * cue sheets with gaps, then to subchannel records, and on to forged, mutated and truncated input.
 * Cue sheets name their image files by bare name, so a test puts both in the same directory before
 * it calls Open. LBAs count from the first sector of track 1, and cue times convert at 75 sectors
 * a second.
 */
#include "cdrom/disc/iso_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "cdrom/disc/cd_sector.h"
#include "temp_dir.h"

namespace {

using PS1::ISOReader;
using cdrom_test::numbered_raw_sectors;
using cdrom_test::TempDir;

// Copies raw sector n out of an in-memory image as the expected value for a read. There is no
// bounds check, so n must lie inside the image.
std::vector<uint8_t> sector_of(const std::vector<uint8_t>& image, uint32_t n) {
    return {image.begin() + long(n) * 2352, image.begin() + long(n + 1) * 2352};
}

TEST(IsoReader, CookedIsoIsOneDataTrackWithoutRawSectors) {
    TempDir dir;
    std::vector<uint8_t> iso(2048 * 20);
    // The low byte of i repeats every 256 bytes, which would make all 2048-byte sectors identical;
    // adding the sector number tells them apart. Sector 3 starts 3, 4, 5, so a read from the wrong
    // sector fails the compare.
    for (size_t i = 0; i < iso.size(); ++i) iso[i] = uint8_t(i / 2048 + i);
    const std::string path = dir.write("game.iso", iso);
    ISOReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.TrackCount(), 1u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_EQ(r.GetSectorCount(), 20u);
    uint8_t out[2352];
    EXPECT_FALSE(r.ReadRawSector(3, out));
    ASSERT_TRUE(r.ReadSector(3, out));
    EXPECT_EQ(0, std::memcmp(out, &iso[3 * 2048], 2048));
    // Sectors run from 0 to 19, so 20 is the first one past the end.
    EXPECT_FALSE(r.ReadSector(20, out));
    // No volume descriptor: the open still succeeds with empty identity.
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.GetRootDirectory(), 0u);
    EXPECT_EQ(r.GetBinPath(), path);
}

TEST(IsoReader, RawDetectionOfSingleFiles) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool raw;
        uint32_t sectors;
    };
    // 7156 bytes hold three whole sectors at 2352 or at 2048 bytes each, so the sector count can't
    // tell the two readings apart; the raw flag checked below does.
    std::vector<uint8_t> synced(2352 * 3 + 100, 0x22);
    std::memcpy(synced.data(), PS1::kCdSync, 12);
    const Case cases[] = {
        {"synced.bin", synced, true, 3},                                  // sync wins over an odd size
        {"nosync.bin", std::vector<uint8_t>(2352 * 2, 0x22), false, 2},   // no sync: cooked, 4704 / 2048
        {"tiny.car", std::vector<uint8_t>(10, 0x22), false, 0},           // shorter than the sync pattern
    };
    for (const Case& c : cases) {
        ISOReader r;
        ASSERT_TRUE(r.Open(dir.write(c.name, c.bytes))) << c.name;
        EXPECT_EQ(r.GetSectorCount(), c.sectors) << c.name;
        // Starts as the opposite of the expected answer, so the check passes only if
        // FirstFileIsRaw really stores a result.
        bool raw = !c.raw;
        ASSERT_TRUE(ISOReader::FirstFileIsRaw(dir.file(c.name), &raw));
        EXPECT_EQ(raw, c.raw) << c.name;
    }
    ISOReader r;
    // A file of zero bytes is refused, whereas the 10-byte file above opens with zero sectors.
    EXPECT_FALSE(r.Open(dir.write("empty.bin", std::vector<uint8_t>())));
    EXPECT_FALSE(r.Open(dir.file("absent.bin")));
    EXPECT_FALSE(r.IsOpen());
}

TEST(IsoReader, RefusedCueSheets) {
    TempDir dir;
    dir.write("a.bin", numbered_raw_sectors(4));
    dir.write("b.wav", "RIFF");
    // In order: a 2336-byte sector mode, two sector sizes within one file, a WAVE file, a file
    // that doesn't exist, a sheet without files, and garbage bytes. A refused open must leave the
    // reader closed with no sectors.
    const char* refused[] = {
        "FILE a.bin BINARY\n TRACK 01 MODE2/2336\n  INDEX 01 00:00:00\n",
        "FILE a.bin BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n TRACK 02 MODE2/2352\n  INDEX 01 00:00:02\n",
        "FILE b.wav WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n",
        "FILE missing.bin BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n",
        "REM no files at all\n",
        "\x01\x02garbage FILE\n\xff\xfe TRACK -5 ?\n INDEX 99 1:2:3\n",
    };
    for (const char* text : refused) {
        ISOReader r;
        EXPECT_FALSE(r.Open(dir.write("x.cue", text))) << text;
        EXPECT_FALSE(r.IsOpen());
        EXPECT_EQ(r.GetSectorCount(), 0u);
    }
}

TEST(IsoReader, IndexZeroPregapComesFromTheFile) {
    TempDir dir;
    const auto image = numbered_raw_sectors(400);
    dir.write("a.bin", image);
    const std::string cue = dir.write("a.cue",
                                      "FILE a.bin BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                                      " TRACK 02 AUDIO\n  INDEX 00 00:02:00\n  INDEX 01 00:04:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(cue));
    ASSERT_EQ(r.TrackCount(), 2u);
    // INDEX 00 at 00:02:00 is 2 x 75 = 150 and INDEX 01 at 00:04:00 is 300. The pregap's sectors
    // are already in the file, so nothing is inserted: the total stays 400 and an LBA equals the
    // file's sector number.
    EXPECT_EQ(r.TrackPregapLBA(2), 150u);
    EXPECT_EQ(r.TrackStartLBA(2), 300u);
    EXPECT_TRUE(r.TrackIsAudio(2));
    EXPECT_EQ(r.GetSectorCount(), 400u);
    uint8_t out[2352];
    ASSERT_TRUE(r.ReadRawSector(200, out));
    EXPECT_EQ(sector_of(image, 200), std::vector<uint8_t>(out, out + 2352));
    ASSERT_TRUE(r.ReadSector(7, out));
    // In a raw Mode 2 sector the user data follows 12 sync, 4 header and 8 subheader bytes, hence
    // the offset of 24.
    EXPECT_EQ(0, std::memcmp(out, &image[7 * 2352 + 24], 2048));
    // Asking for a track the disc doesn't have gives 0.
    EXPECT_EQ(r.TrackStartLBA(9), 0u);
}

TEST(IsoReader, PregapAndPostgapInsertSilence) {
    TempDir dir;
    const auto data = numbered_raw_sectors(100, 1);
    const auto audio = numbered_raw_sectors(50, 2);
    dir.write("d.bin", data);
    dir.write("m.bin", audio);
    const std::string cue = dir.write("a.cue",
                                      "FILE d.bin BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n  POSTGAP 00:00:10\n"
                                      "FILE m.bin BINARY\n TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(cue));
    // The disc runs data 0-99, postgap 100-109, pregap 110-259, audio 260-309. Both gaps are
    // absent from the files, so they add to the total and shift track 2.
    EXPECT_EQ(r.GetSectorCount(), 100u + 10u + 150u + 50u);
    EXPECT_EQ(r.TrackPregapLBA(2), 110u);
    EXPECT_EQ(r.TrackStartLBA(2), 260u);
    uint8_t out[2352];
    const std::vector<uint8_t> zeros(2352, 0);
    // The first and last sector of each gap, where an off-by-one would return file data instead.
    for (uint32_t lba : {100u, 109u, 110u, 259u}) {
        // Filled with a nonzero pattern so that the zeros must come from the read itself.
        std::memset(out, 0xAA, sizeof out);
        ASSERT_TRUE(r.ReadRawSector(lba, out)) << lba;
        EXPECT_EQ(std::vector<uint8_t>(out, out + 2352), zeros) << lba;
        ASSERT_TRUE(r.ReadSector(lba, out));
        EXPECT_EQ(std::vector<uint8_t>(out, out + 2048), std::vector<uint8_t>(2048, 0));
    }
    ASSERT_TRUE(r.ReadRawSector(99, out));
    EXPECT_EQ(sector_of(data, 99), std::vector<uint8_t>(out, out + 2352));
    ASSERT_TRUE(r.ReadRawSector(260 + 49, out));
    EXPECT_EQ(sector_of(audio, 49), std::vector<uint8_t>(out, out + 2352));
    EXPECT_FALSE(r.ReadRawSector(310, out));
    ASSERT_NE(r.SpanForLBA(150), nullptr);
    // Segment -1 marks a span that no image file backs.
    EXPECT_EQ(r.SpanForLBA(150)->segment, -1);
}

TEST(IsoReader, SubchannelQRecords) {
    TempDir dir;
    dir.write("a.bin", numbered_raw_sectors(700));
    const std::string cue = dir.write("a.cue",
                                      "FILE a.bin BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                                      " TRACK 02 AUDIO\n  INDEX 00 00:04:00\n  INDEX 01 00:06:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(cue));
    struct Case {
        uint32_t lba;
        uint8_t expect[12];
    };
    // Fields are control/address, track, index, relative time, a zero, absolute time and two check
    // bytes, with times in BCD. Absolute time is the LBA plus 150: LBA 452 gives 602, or 00:08:02,
    // and lies 2 sectors after track 2's start at 450.
    const Case cases[] = {
        {0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x30, 0x20}},
        // In track 2's pregap the record still names track 1, its relative time counting on.
        {301, {0x41, 0x01, 0x01, 0x00, 0x04, 0x01}},
        {452, {0x01, 0x02, 0x01, 0x00, 0x00, 0x02, 0x00, 0x08, 0x02, 0x00}},
    };
    for (const Case& c : cases) {
        uint8_t q[12];
        bool valid = false;
        ASSERT_TRUE(r.ReadSubChannelQ(c.lba, q, &valid));
        EXPECT_TRUE(valid);
        // Compares just the bytes a case spells out; the rest of its array is zero-filled and
        // isn't an expectation.
        const size_t n = c.lba == 0 ? 12 : c.lba == 301 ? 6 : 10;
        EXPECT_EQ(std::vector<uint8_t>(q, q + n), std::vector<uint8_t>(c.expect, c.expect + n)) << c.lba;
    }
    bool valid;
    EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &valid));
}

TEST(IsoReader, ForgedDirectorySizesGiveEmptyListings) {
    TempDir dir;
    std::vector<uint8_t> iso(2048 * 24, 0);
    uint8_t* pvd = &iso[16 * 2048];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memcpy(pvd + 40, "  FORGED  ID  ", 14);
    pvd[158] = 20;                                // root at LBA 20 ...
    pvd[166] = 0x00, pvd[167] = 0xF0, pvd[168] = 0xFF, pvd[169] = 0xFF;  // ... claiming ~4 GiB
    // One record in sector 20 whose identifier length runs past its record and the sector.
    uint8_t* rec = &iso[20 * 2048 + 2040];
    // The record ends flush with the sector, so its identifier length, at offset 32, would fall 24
    // bytes into sector 21.
    rec[0] = 8;
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.write("forged.iso", iso)));
    EXPECT_EQ(r.GetVolumeID(), "FORGEDID");  // spaces are dropped wherever they stand
    EXPECT_EQ(uint32_t(r.GetRootDirectory()), 20u);
    EXPECT_TRUE(r.ListFiles("").empty());
    PS1::ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", &e));

    // A sane size over a record whose identifier claims more bytes than the record holds.
    pvd[166] = 0x00, pvd[167] = 0x08, pvd[168] = 0, pvd[169] = 0;
    // The directory is now 0x800 bytes, one sector. Identifiers start at offset 33, so a 40-byte
    // record has room for 7 bytes, not 200.
    rec = &iso[20 * 2048];
    rec[0] = 40;
    rec[32] = 200;
    ASSERT_TRUE(r.Open(dir.write("forged.iso", iso)));
    EXPECT_TRUE(r.ListFiles("").empty());
}

TEST(IsoReader, MutatedCueSheetsNeverCrash) {
    TempDir dir;
    dir.write("a.bin", numbered_raw_sectors(300));
    dir.write("b.bin", numbered_raw_sectors(80));
    const std::string good =
        "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  PREGAP 00:02:00\n"
        "  INDEX 00 00:01:00\n  INDEX 01 00:02:00\n  POSTGAP 00:00:30\nFILE \"b.bin\" BINARY\n TRACK 03 AUDIO\n"
        "  INDEX 01 00:00:10\n";
    const std::string alphabet = "0123456789: -\"\nFILETRACKINDEXPREGAPOSTAUDIOMODE/2352";
    // The fixed seed makes every run produce the same 300 sheets, so a failure can be repeated.
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        std::string text = good;
        // The bound is drawn again at each test: k = 0 always passes and k = 6 never does, giving
        // one to six edits.
        for (int k = 0; k < 1 + int(rng() % 6); ++k) {
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
                case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: text.erase(at, 1 + rng() % 8); break;
                default: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            }
        }
        ISOReader r;
        // Refusing a mutated sheet is a valid outcome; only sheets that open are read.
        if (!r.Open(dir.write("m.cue", text))) continue;
        ASSERT_GE(r.TrackCount(), 1u);
        uint8_t out[2352];
        bool valid;
        // The unmutated sheet spans 380 file sectors plus 180 of gaps, 560 in all, so these reads
        // also go past its end. Sector read results are ignored because the mutated layout is
        // unknown, but the Q record must be produced at every LBA tried.
        for (uint32_t lba = 0; lba < 700; lba += 7) {
            r.ReadRawSector(lba, out);
            r.ReadSector(lba, out);
            ASSERT_TRUE(r.ReadSubChannelQ(lba, out, &valid));
        }
    }
}

TEST(IsoReader, TruncatedImageReadsFailAtTheEnd) {
    TempDir dir;
    auto image = numbered_raw_sectors(5);
    // 11760 - 1000 = 10760 bytes, which is four whole sectors and part of a fifth.
    image.resize(image.size() - 1000);  // the last sector is partial and dropped
    const std::string cue = dir.write("a.cue", "FILE a.bin BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    dir.write("a.bin", image);
    ISOReader r;
    ASSERT_TRUE(r.Open(cue));
    EXPECT_EQ(r.GetSectorCount(), 4u);
    uint8_t out[2352];
    EXPECT_TRUE(r.ReadRawSector(3, out));
    EXPECT_FALSE(r.ReadRawSector(4, out));
    EXPECT_FALSE(r.ReadSector(4, out));
    EXPECT_TRUE(r.ReadSector(0, out));  // the reader stays usable after a failed read
    r.Close();
    EXPECT_FALSE(r.ReadSector(0, out));
}

}  // namespace
