// Images made by the disc builder, read back through the reader, the C interface and disc identity.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "cdrom/disc/cd_sector.h"
#include "cdrom/disc/disc_identity.h"
#include "cdrom/disc/iso_interface.h"
#include "cdrom/disc/iso_reader.h"
#include "common/checksum.h"
#include "disc_fixture.h"

// Handed to posix_spawn in run(), so the child gets this process's environment.
extern char** environ;

namespace {

using namespace cdrom_test;
using PS1::ISOFileEntry;
using PS1::ISOReader;

// Counts whole raw sectors; the division drops a partial one at the end.
uint32_t file_sectors(const std::string& path) { return uint32_t(std::filesystem::file_size(path) / 2352); }

// Gives the SHA-256 of the text as 64 lower-case hex digits, the form that toc_fingerprint is
// compared with below. b holds two digits and the terminating zero.
std::string sha_hex(const std::string& text) {
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    std::string s;
    char b[3];
    for (uint8_t x : d) {
        std::snprintf(b, sizeof b, "%02x", x);
        s += b;
    }
    return s;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DiscImage, BuiltImageReadsBackWithVerifiedSectors) {
    TempDir dir;
    const std::string cue = write_sample_disc(dir, "game", 1);
    ISOReader r;
    ASSERT_TRUE(r.Open(cue));
    EXPECT_EQ(r.GetVolumeID(), "QUENVAR_TEST");
    ASSERT_EQ(r.TrackCount(), 2u);
    EXPECT_TRUE(r.TrackIsAudio(2));
    // game.bin holds only the data track, so its length is also the LBA where the audio track's
    // pregap begins.
    const uint32_t data_sectors = file_sectors(dir.file("game.bin"));
    EXPECT_EQ(r.TrackPregapLBA(2), data_sectors);
    EXPECT_EQ(r.TrackStartLBA(2), data_sectors + 150);

    uint8_t raw[2352];
    for (uint32_t lba = 0; lba < data_sectors; ++lba) {
        ASSERT_TRUE(r.ReadRawSector(lba, raw));
        ASSERT_TRUE(PS1::cd_verify_mode2(raw)) << "LBA " << lba;
        // Bytes 12 to 14 of a raw sector hold its address as BCD minutes, seconds and frames, and
        // LBA 0 lies at 00:02:00. Sector 16 therefore reads 00:02:16, which is 2 * 75 + 16 = 166 =
        // 16 + 150.
        EXPECT_EQ(PS1::from_bcd(raw[12]) * 4500 + PS1::from_bcd(raw[13]) * 75 + PS1::from_bcd(raw[14]), lba + 150);
    }
    // The audio track holds the PCM after its stored two-second pregap.
    const auto pcm = sample_pcm(40, 0);
    // Reads the fourth PCM sector, at byte 3 * 2352 = 7056 of the generated audio, so a pregap
    // that is off by a sector would show as different samples.
    ASSERT_TRUE(r.ReadRawSector(data_sectors + 150 + 3, raw));
    EXPECT_EQ(0, std::memcmp(raw, &pcm[3 * 2352], 2352));
}

TEST(DiscImage, FindFileInAnyCaseAndOneLevelDeep) {
    TempDir dir;
    ISOReader r;
    ASSERT_TRUE(r.Open(write_sample_disc(dir, "game", 0)));
    struct Case {
        const char* path;
        bool found;
    };
    // Either slash works, also in front, and a directory itself can be found. The ;1 version
    // suffix is not accepted in a query. A bare LEVEL1.DAT is not searched for in subdirectories,
    // and an unknown folder is not skipped to find a root file.
    const Case cases[] = {
        {"SYSTEM.CNF", true},   {"system.cnf", true},        {"/SYSTEM.CNF", true},  {"\\System.Cnf", true},
        {"SYSTEM.CNF;1", false}, {"DATA/LEVEL1.DAT", true},  {"data\\level1.dat", true}, {"DATA", true},
        {"DATA/X/LEVEL1.DAT", false}, {"LEVEL1.DAT", false}, {"NOPE/SYSTEM.CNF", false}, {"FILLER59.BIN", true},
    };
    for (const Case& c : cases) {
        ISOFileEntry e;
        EXPECT_EQ(r.FindFile(c.path, &e), c.found) << c.path;
    }
    ISOFileEntry cnf;
    ASSERT_TRUE(r.FindFile("system.cnf", &cnf));
    EXPECT_EQ(cnf.name, "SYSTEM.CNF");
    EXPECT_FALSE(cnf.is_dir);

    // The root holds more records than one sector: the listing continues into the second one.
    const auto root = r.ListFiles("");
    EXPECT_EQ(root.size(), 63u);  // 60 fillers, SYSTEM.CNF, the executable, DATA
    // The upper 32 bits hold the directory's length in bytes; more than 2048 proves that the root
    // really spans two sectors and the listing test is not idle.
    EXPECT_GT(uint32_t(r.GetRootDirectory() >> 32), 2048u);
    EXPECT_EQ(r.ListFiles("data").size(), 2u);
    // A name that is not on the disc also gives 0, so it is the count of two entries above that
    // shows EMPTY.DAT was written.
    EXPECT_EQ(r.GetFileSize("DATA/EMPTY.DAT"), 0u);
    EXPECT_EQ(r.GetFileSize("SLES_123.45"), 5000u);
}

TEST(DiscImage, Form2FilesKeepTheirSubheadersAndEdc) {
    TempDir dir;
    auto layout = sample_layout(0);
    // The last field marks the file as Form 2. Its data then has to come in units of 4 subheader
    // bytes and 2324 data bytes, 2328 in all.
    QuenvarV4::mkdisc::DiscFile xa{"", "MUSIC.XA", {}, true};
    for (int i = 0; i < 6; ++i) {
        // The bytes are file number, channel, submode and coding. Submode 0x64 combines real-time
        // (0x40), Form 2 (0x20) and audio (0x04).
        const uint8_t sub[4] = {1, uint8_t(i % 2), 0x64, 0x01};  // real-time audio, channel 0 or 1
        xa.data.insert(xa.data.end(), sub, sub + 4);
        xa.data.insert(xa.data.end(), 2324, uint8_t(0x40 + i));
    }
    layout.files.push_back(xa);
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.path().string(), "xa", &error)) << error;
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("xa.cue")));
    ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("MUSIC.XA", &e));
    // The directory counts 2048 bytes for each sector whatever its form: 12288 here, although 6 *
    // 2328 = 13968 bytes were supplied. Code that reads such a file must take the sector count
    // from this size and not the payload length.
    EXPECT_EQ(e.size, 6u * 2048);
    uint8_t raw[2352];
    for (uint32_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(r.ReadRawSector(e.lba + i, raw));
        EXPECT_TRUE(PS1::cd_verify_mode2(raw)) << i;
        // After 12 sync and 4 header bytes the subheader begins at 16, so the channel is at 17 and
        // the submode at 18. A second copy of the subheader follows, and the data begins at 24.
        EXPECT_EQ(raw[17], i % 2);
        EXPECT_EQ(raw[18], 0x64);  // submode keeps its Form 2 bit
        EXPECT_EQ(raw[24], 0x40 + i);
        // The last data byte is at 24 + 2323 = 2347; the four bytes left in the sector are the
        // EDC.
        EXPECT_EQ(raw[24 + 2323], 0x40 + i);
    }
    // The files around it are still Form 1 and still read.
    EXPECT_EQ(r.GetFileSize("SLES_123.45"), 5000u);

    // One byte less, 13967, no longer divides by 2328. The writer has to refuse it by name instead
    // of padding or cutting the last unit.
    xa.data.pop_back();
    layout.files.back() = xa;
    EXPECT_FALSE(QuenvarV4::mkdisc::write_disc(layout, dir.path().string(), "bad", &error));
    EXPECT_EQ(error, "Form 2 file is not a whole number of 2328-byte units: MUSIC.XA");
}

TEST(DiscImage, ReadFileStopsAtTheBufferOrTheFile) {
    TempDir dir;
    ISOReader r;
    ASSERT_TRUE(r.Open(write_sample_disc(dir, "game", 0)));
    const auto exe = sample_exe();
    std::vector<uint8_t> buf(6000, 0xEE);
    // 3000 bytes end 952 bytes into the second sector. Copying whole sectors would run past the
    // limit, which the 0xEE byte at index 3000 would reveal.
    EXPECT_EQ(r.ReadFile("SLES_123.45", buf.data(), 3000), 3000u);
    EXPECT_EQ(0, std::memcmp(buf.data(), exe.data(), 3000));
    EXPECT_EQ(buf[3000], 0xEE);
    // The limit of 6000 is larger than the file, so the count returned is the file's own 5000 and
    // not a multiple of 2048.
    EXPECT_EQ(r.ReadFile("SLES_123.45", buf.data(), buf.size()), 5000u);
    EXPECT_EQ(0, std::memcmp(buf.data(), exe.data(), 5000));
    EXPECT_EQ(r.ReadFile("MISSING", buf.data(), buf.size()), 0u);
    EXPECT_EQ(r.ReadFile("SLES_123.45", nullptr, 10), 0u);
}

TEST(DiscImage, CInterfacePassesThroughWithoutMods) {
    TempDir dir;
    const std::string cue = write_sample_disc(dir, "game", 2);
    EXPECT_EQ(iso_open(dir.file("nothing.cue").c_str()), nullptr);
    void* h = iso_open(cue.c_str());
    ASSERT_NE(h, nullptr);
    ISOReader r;
    ASSERT_TRUE(r.Open(cue));
    EXPECT_EQ(iso_track_count(h), 3);
    // Despite its name, the cdda count includes the data track: one data and two audio tracks make
    // 3.
    EXPECT_EQ(iso_cdda_track_count(h), 3);
    EXPECT_EQ(iso_sector_count(h), r.GetSectorCount());
    EXPECT_EQ(iso_cdda_sector_count(h), r.GetSectorCount());
    for (int t = 1; t <= 3; ++t) {
        EXPECT_EQ(iso_track_start_lba(h, t), r.TrackStartLBA(t));
        EXPECT_EQ(iso_cdda_track_pregap_lba(h, t), r.TrackPregapLBA(t));
        EXPECT_EQ(iso_cdda_track_is_audio(h, t), t > 1 ? 1 : 0);
    }
    uint8_t a[2352], b[2352];
    // A buffer one byte too small is refused outright, not filled in part. Sector 16 holds the
    // volume descriptor, so the comparison below has real content to work on.
    EXPECT_EQ(iso_read_sector(h, 16, a, 2047), 0);
    ASSERT_EQ(iso_read_sector(h, 16, a, 2048), 1);
    ASSERT_TRUE(r.ReadSector(16, b));
    EXPECT_EQ(0, std::memcmp(a, b, 2048));
    EXPECT_EQ(iso_read_raw_sector(h, 16, a, 2351), 0);
    const uint32_t audio_lba = r.TrackStartLBA(2) + 1;
    ASSERT_EQ(iso_read_cdda_sector(h, audio_lba, a, sizeof a), 1);
    ASSERT_TRUE(r.ReadRawSector(audio_lba, b));
    EXPECT_EQ(0, std::memcmp(a, b, 2352));
    int valid = 0;
    ASSERT_EQ(iso_read_subq(h, audio_lba, a, 12, &valid), 1);
    EXPECT_EQ(valid, 1);
    // The first Q byte is control and ADR: control 0 for plain audio, ADR 1 for a position record.
    // The next byte is the track number in BCD.
    EXPECT_EQ(a[0], 0x01);
    EXPECT_EQ(a[1], 0x02);
    // A Q record is 12 bytes, so 11 is one too few.
    EXPECT_EQ(iso_read_subq(h, 0, a, 11, &valid), 0);
    iso_close(h);

    // A null handle is answered, never dereferenced.
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    // Without a handle the track count is 1, not 0, so a loop over the tracks still runs once and
    // the other calls must cope with null too.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_cdda_track_count(nullptr), 1);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_read_sector(nullptr, 0, a, sizeof a), 0);
    iso_close(nullptr);
}

TEST(DiscIdentity, SerialRegionAndFingerprintOfAThreeTrackCue) {
    TempDir dir;
    const std::string cue = write_sample_disc(dir, "game", 2);
    const uint32_t n = file_sectors(dir.file("game.bin"));
    // The expected text is worked out by hand from n data sectors. Track 2 takes 150 pregap and 40
    // audio sectors, 190 in all, and track 3 takes 150 + 50 = 200. Track 3 thus has its pregap at
    // n + 190 and its start at n + 340, and the lead-out lies at n + 390.
    const std::string text = "quenvar-toc-v1\ntracks=3\nleadout=" + std::to_string(n + 190 + 200) +
                             "\nt=1,a=0,start=0,pregap=0\n"
                             "t=2,a=1,start=" + std::to_string(n + 150) + ",pregap=" + std::to_string(n) + "\n"
                             "t=3,a=1,start=" + std::to_string(n + 190 + 150) + ",pregap=" + std::to_string(n + 190) + "\n";

    // After the path come the expected serial, the expected CRC, whether a CRC is expected,
    // whether to compute one, and the netplay requirements, which may be null.
    QuenvarV4::DiscIdentity id = QuenvarV4::identify_disc(cue, "SLES-12345", 0, false, true, nullptr);
    EXPECT_TRUE(id.toc_opened);
    EXPECT_TRUE(id.cue_mounted);
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.iso9660);
    EXPECT_EQ(id.volume_id, "QUENVAR_TEST");
    EXPECT_EQ(id.serial, "SLES-12345");
    EXPECT_EQ(id.region, "PAL");
    EXPECT_TRUE(id.serial_expected);
    EXPECT_TRUE(id.serial_match);
    EXPECT_EQ(id.tracks, 3);
    EXPECT_EQ(id.toc_fingerprint, sha_hex(text));
    // The CRC covers the data-track file only.
    const auto bin = read_all(dir.file("game.bin"));
    EXPECT_TRUE(id.crc_computed);
    EXPECT_EQ(id.crc32, crc32_compute(bin.data(), bin.size()));
    EXPECT_EQ(id.error, "");

    // Choosing the track file mounts the owning cue: same fingerprint.
    QuenvarV4::DiscIdentity via_bin = QuenvarV4::identify_disc(dir.file("game.bin"), "", 0, false, false, nullptr);
    EXPECT_TRUE(via_bin.owning_cue_found);
    EXPECT_EQ(via_bin.toc_fingerprint, id.toc_fingerprint);
    EXPECT_FALSE(via_bin.serial_expected);

    // A wrong serial and a wrong CRC are reported as mismatches; the disc is still identified in
    // full.
    QuenvarV4::DiscIdentity other = QuenvarV4::identify_disc(cue, "SCUS-99999", 0x1234, true, true, nullptr);
    EXPECT_FALSE(other.serial_match);
    EXPECT_TRUE(other.crc_expected);
    EXPECT_FALSE(other.crc_match);
    EXPECT_EQ(other.region, "PAL");  // from the disc's own serial
}

TEST(DiscIdentity, BareTrackFileAndNetplayExpectations) {
    TempDir dir;
    write_sample_disc(dir, "game", 1);
    // With the sheet gone, the track file resolves to itself: one data track and no audio, as in
    // an incomplete dump.
    std::filesystem::remove(dir.file("game.cue"));
    const std::string bin = dir.file("game.bin");
    const uint32_t n = file_sectors(bin);

    QuenvarV4::NetplayDiscExpect expect;
    // set changes one requirement on a default expectation. The lambdas capture nothing, so they
    // convert to plain function pointers.
    struct Case {
        void (*set)(QuenvarV4::NetplayDiscExpect&);
        std::string message;
    };
    // A lone track file has no further tracks, so the lead-out is simply the number of sectors in
    // the file.
    const std::string fp = sha_hex("quenvar-toc-v1\ntracks=1\nleadout=" + std::to_string(n) +
                                   "\nt=1,a=0,start=0,pregap=0\n");
    const Case cases[] = {
        {[](QuenvarV4::NetplayDiscExpect&) {}, ""},
        {[](QuenvarV4::NetplayDiscExpect& x) { x.require_cue = true; },
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {[](QuenvarV4::NetplayDiscExpect& x) { x.required_tracks = 2; },
         "Disc has 1 track(s); netplay requires 2 (use the supported multi-track .cue dump)."},
        {[](QuenvarV4::NetplayDiscExpect& x) {
             x.has_required_leadout = true;
             x.required_leadout_lba = 7;
         },
         "Disc lead-out LBA " + std::to_string(n) + " != required 7."},
        {[](QuenvarV4::NetplayDiscExpect& x) { x.required_disc_fp = std::string(64, '0'); },
         "Disc TOC fingerprint does not match this build's required dump."},
    };
    for (const Case& c : cases) {
        // A new expectation for each row keeps one row's requirement from causing the next row's
        // refusal.
        QuenvarV4::NetplayDiscExpect x;
        c.set(x);
        QuenvarV4::DiscIdentity id = QuenvarV4::identify_disc(bin, "", 0, false, false, &x);
        // The facts about the disc are the same in each row; an unmet requirement changes only the
        // netplay fields.
        EXPECT_EQ(id.tracks, 1);
        EXPECT_EQ(id.toc_fingerprint, fp);
        EXPECT_EQ(id.netplay_ok, c.message.empty()) << c.message;
        EXPECT_EQ(id.netplay_message, c.message);
    }
}

TEST(DiscIdentity, SingleFileFingerprintTextAndUnreadableImages) {
    TempDir dir;
    auto sectors = numbered_raw_sectors(1000);
    // The 12-byte sync pattern marks the start of a raw 2352-byte sector, and the lead-out below
    // is then the 1000 sectors written.
    std::memcpy(sectors.data(), PS1::kCdSync, 12);
    const std::string bin = dir.write("plain.bin", sectors);
    ISOReader r;
    ASSERT_TRUE(r.Open(bin));
    EXPECT_EQ(QuenvarV4::toc_fingerprint_text(r), "quenvar-toc-v1\ntracks=1\nleadout=1000\nt=1,a=0,start=0,pregap=0\n");

    // No descriptor: the scan error names the probe locations; the region falls back to the expected serial.
    QuenvarV4::DiscIdentity id = QuenvarV4::identify_disc(bin, "SCPS-10001", 0, false, true, nullptr);
    EXPECT_TRUE(id.opened);
    EXPECT_FALSE(id.iso9660);
    EXPECT_EQ(id.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    EXPECT_EQ(id.region, "NTSC-J");
    // A CRC was asked for here, but without a volume descriptor none is computed.
    EXPECT_FALSE(id.crc_computed);

    // 30000 bytes end before both probe places, 32768 and 37656. The probes must take that as not
    // found and give the same message as for a longer image without a descriptor.
    const std::string small = dir.write("small.iso", std::vector<uint8_t>(30000, 1));
    EXPECT_EQ(QuenvarV4::identify_disc(small, "", 0, false, false, nullptr).error,
              "No ISO9660 CD001 header was found at the standard PS1 disc locations.");

    // A cue whose only file is missing and has no fallback: the TOC fails and the sheet itself is
    // what remains to scan.
    const std::string cue = dir.write("lost.cue", "FILE \"lost.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
    QuenvarV4::DiscIdentity lost = QuenvarV4::identify_disc(cue, "", 0, false, false, nullptr);
    EXPECT_FALSE(lost.toc_opened);
    // 0 tracks and an empty fingerprint mean that the track table was not read, so an empty
    // fingerprint must not be compared as if it were a real one.
    EXPECT_EQ(lost.tracks, 0);
    EXPECT_EQ(lost.toc_fingerprint, "");
    EXPECT_EQ(lost.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");

    // A missing image: nothing opens, and netplay is refused even without an expectation.
    QuenvarV4::DiscIdentity none = QuenvarV4::identify_disc(dir.file("absent.bin"), "", 0, false, false, nullptr);
    EXPECT_FALSE(none.toc_opened);
    EXPECT_FALSE(none.opened);
    EXPECT_FALSE(none.netplay_ok);
    EXPECT_EQ(none.error, "Could not open the disc image or its CUE-referenced BIN file.");
}

TEST(DiscIdentity, DescriptorProbeOrder) {
    TempDir dir;
    // Writes only the fields needed to recognise a descriptor: type 1, the CD001 mark, version 1,
    // and at offset 40 a volume id padded with spaces to 32 bytes. The name must fit in those 32
    // bytes, and the image must reach at least 72 bytes past `at`.
    auto put_pvd = [](std::vector<uint8_t>& image, size_t at, const char* volume) {
        image[at] = 1;
        std::memcpy(&image[at + 1], "CD001", 5);
        image[at + 6] = 1;
        std::memset(&image[at + 40], ' ', 32);
        std::memcpy(&image[at + 40], volume, std::strlen(volume));
    };
    // Both locations hold a descriptor: the raw one (sector 16 user data) wins.
    std::vector<uint8_t> both(40000, 0);
    // 16 raw sectors of 2352 bytes and 24 bytes of sync, header and subheader: 37632 + 24 = 37656.
    put_pvd(both, 37656, "RAW");
    // 16 cooked sectors of 2048 bytes: 32768.
    put_pvd(both, 32768, "COOKED");
    // Only the cooked location: found there.
    std::vector<uint8_t> cooked(36000, 0);
    put_pvd(cooked, 32768, "COOKED");
    // Version 2 descriptors do not count.
    std::vector<uint8_t> v2 = cooked;
    // Byte 6 is the version. The rest of the descriptor stays valid, so this byte alone has to
    // cause the refusal.
    v2[32768 + 6] = 2;
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        bool found;
        const char* volume;
    };
    const Case cases[] = {{"both.bin", &both, true, "RAW"}, {"cooked.iso", &cooked, true, "COOKED"},
                          {"v2.iso", &v2, false, ""}};
    for (const Case& c : cases) {
        QuenvarV4::DiscIdentity id = QuenvarV4::identify_disc(dir.write(c.name, *c.bytes), "", 0, false, false, nullptr);
        EXPECT_TRUE(id.opened) << c.name;
        EXPECT_EQ(id.iso9660, c.found) << c.name;
        EXPECT_EQ(id.volume_id, c.volume) << c.name;
    }
}

TEST(DiscIdentity, SerialScanAndRegions) {
    struct Case {
        std::string text;
        std::string serial;
    };
    // The device prefix matches in any case, folders before the file name are skipped, and the
    // name is put in serial form: slus_987.65 becomes SLUS-98765. MAIN.EXE has no such form and
    // gives an empty serial. The bare prefix tests the end of the buffer. In the last row AB_12345
    // has too few letters, so the scan must go on to the next prefix.
    const Case cases[] = {
        {"BOOT = cdrom:\\ABCD_123.45;1\r\n", "ABCD-12345"},
        {"BOOT=CDROM:/dir/slus_987.65;1", "SLUS-98765"},
        {"BOOT = cdrom:\\\\MAIN.EXE;1", ""},
        {"cdrom:", ""},
        {"xx cdrom:AB_12345 cdrom:\\SCES_000.01", "SCES-00001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuenvarV4::scan_boot_serial(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.serial)
            << c.text;
    // Letter case does not matter. LSP9 and ESPM share the third letter P yet belong to different
    // regions, so that letter alone cannot decide. An unknown prefix and one that is too short
    // both give an empty region.
    EXPECT_EQ(QuenvarV4::region_from_serial("sled-00001"), "PAL");
    EXPECT_EQ(QuenvarV4::region_from_serial("LSP9-00001"), "NTSC-U");
    EXPECT_EQ(QuenvarV4::region_from_serial("ESPM-00001"), "NTSC-J");
    EXPECT_EQ(QuenvarV4::region_from_serial("ABCD-00001"), "");
    EXPECT_EQ(QuenvarV4::region_from_serial("SLE"), "");
}

// Runs a program to its end and returns its exit status, or -1 if it could not be started or was
// ended by a signal. args[0] must be a path, since posix_spawn does not search PATH. The argv
// pointers borrow from args, which outlives the call.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    // With null file actions and attributes the child keeps this process's working directory and
    // output streams; the output-name test below depends on the first.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MkdiscProgram, MakesABootableImageAndItsChd) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "src/DATA");
    dir.write("src/MAIN.EXE", std::string(3000, 'x'));
    dir.write("src/DATA/a.txt", "hello");
    const auto pcm = sample_pcm(20, 1);
    dir.write("track.pcm", pcm);
    ASSERT_EQ(run({QUENVAR_MKDISC_PATH, "--volume", "demo", "--boot", "main.exe", "--audio", dir.file("track.pcm"),
                   "--chd", dir.file("out.chd"), "--codecs", "cdzs,cdfl", dir.file("src"), dir.file("out/demo.cue")}),
              0);
    QuenvarV4::DiscIdentity id = QuenvarV4::identify_disc(dir.file("out/demo.cue"), "", 0, false, false, nullptr);
    EXPECT_TRUE(id.iso9660);
    // The volume name was given in lower case and is stored in upper case; the same happens to
    // a.txt, found below as A.TXT.
    EXPECT_EQ(id.volume_id, "DEMO");
    EXPECT_EQ(id.tracks, 2);
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("out/demo.cue")));
    // The buffer is larger than the file and is then cut to the number of bytes read. Only the
    // first line is compared, so the remaining settings are free to change.
    std::vector<uint8_t> cnf(200);
    cnf.resize(r.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size()));
    EXPECT_EQ(std::string(cnf.begin(), cnf.end()).rfind("BOOT = cdrom:\\MAIN.EXE;1\r\n", 0), 0u);
    EXPECT_EQ(r.GetFileSize("DATA/A.TXT"), 5u);

    QuenvarV4::DiscIdentity chd = QuenvarV4::identify_disc(dir.file("out.chd"), "", 0, false, false, nullptr);
    EXPECT_TRUE(chd.iso9660);
    // The fingerprint is made from the track table, so the CHD must show the same starts, pregaps
    // and lead-out as the cue it was made with.
    EXPECT_EQ(chd.toc_fingerprint, id.toc_fingerprint);

    // Files named one by one, without a folder; a name clash is refused.
    ASSERT_EQ(run({QUENVAR_MKDISC_PATH, "--boot", "GAME.EXE", "--file", "GAME.EXE=" + dir.file("src/MAIN.EXE"),
                   "--file", "SUB/A.TXT=" + dir.file("src/DATA/a.txt"), dir.file("loose.cue")}),
              0);
    ISOReader loose;
    ASSERT_TRUE(loose.Open(dir.file("loose.cue")));
    EXPECT_EQ(loose.GetFileSize("GAME.EXE"), 3000u);
    EXPECT_EQ(loose.GetFileSize("sub/a.txt"), 5u);
    // The two names differ only in case and would be the same file on the disc. The run ends with
    // status 1, and no cue is left behind.
    EXPECT_EQ(run({QUENVAR_MKDISC_PATH, "--file", "A.TXT=" + dir.file("src/DATA/a.txt"), "--file",
                   "a.txt=" + dir.file("src/MAIN.EXE"), dir.file("clash.cue")}),
              1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("clash.cue")));
    // An option value without an equals sign, an unknown codec and a call without operands give
    // status 2, while a source folder that does not exist gives 1.
    EXPECT_EQ(run({QUENVAR_MKDISC_PATH, "--file", "NOEQUALS", dir.file("y.cue")}), 2);
    EXPECT_EQ(run({QUENVAR_MKDISC_PATH, dir.file("missing-folder"), dir.file("x.cue")}), 1);
    EXPECT_EQ(run({QUENVAR_MKDISC_PATH, "--codecs", "nope", dir.file("src"), dir.file("x.cue")}), 2);
    EXPECT_EQ(run({QUENVAR_MKDISC_PATH}), 2);
}

// --serial names the boot file in the serial's form and SYSTEM.CNF boots it, so the disc carries that
// serial as a game description's "id" expects; a serial in any other form is refused.
TEST(MkdiscProgram, ASerialNamesTheBootFile) {
    TempDir dir;
    dir.write("MAIN.EXE", std::string(3000, 'x'));
    const std::string exe = "MAIN.EXE=" + dir.file("MAIN.EXE");
    ASSERT_EQ(run({QUENVAR_MKDISC_PATH, "--file", exe, "--boot", "main.exe", "--serial", "SLUS-00001", dir.file("s.cue")}), 0);
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("s.cue")));
    std::vector<uint8_t> cnf(200);
    cnf.resize(r.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size()));
    // The serial takes the form of a file name: the dash becomes an underscore and a dot goes in
    // after the third digit, so SLUS-00001 is SLUS_000.01.
    EXPECT_EQ(std::string(cnf.begin(), cnf.end()).rfind("BOOT = cdrom:\\SLUS_000.01;1\r\n", 0), 0u);
    EXPECT_EQ(r.GetFileSize("SLUS_000.01"), 3000u);
    EXPECT_EQ(r.GetFileSize("MAIN.EXE"), 0u) << "the file is on the disc under the serial's name only";
    const QuenvarV4::DiscIdentity id = QuenvarV4::identify_disc(dir.file("s.cue"), "SLUS-00001", 0, false, false, nullptr);
    // Closes the circle: identify_disc reads the file name back from the BOOT line and must arrive
    // at the serial given to the program.
    EXPECT_EQ(id.serial, "SLUS-00001");
    EXPECT_TRUE(id.serial_match);
    EXPECT_EQ(id.region, "NTSC-U");

    // The first row has four digits instead of five, the second a digit among the four letters,
    // and the third a correct serial but no --boot file to rename.
    const struct {
        const char* what;
        std::vector<std::string> args;
    } refused[] = {
        {"digits missing", {"--file", exe, "--boot", "MAIN.EXE", "--serial", "SLUS-0001"}},
        {"letters missing", {"--file", exe, "--boot", "MAIN.EXE", "--serial", "SL1S-00001"}},
        {"no boot file to name", {"--file", exe, "--serial", "SLUS-00001"}},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {QUENVAR_MKDISC_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(dir.file("bad.cue"));
        EXPECT_EQ(run(args), 2) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.cue"))) << c.what;
    }
}

// One operand that is not a .cue is neither a folder nor an output: an error, not an empty disc.
TEST(MkdiscProgram, TheOutputMustBeACueSheet) {
    TempDir dir;
    dir.write("a.txt", "hello");
    const std::string cwd = std::filesystem::current_path().string();
    // The operands below are relative names, so anything written by mistake would land in this
    // folder, where the loop at the end finds it. The program's own path must also work from here.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(run({QUENVAR_MKDISC_PATH, "onlyone"}), 2);
    EXPECT_EQ(run({QUENVAR_MKDISC_PATH, "--file", "A.TXT=a.txt", "out.bin"}), 2);
    // Restored before TempDir goes away, because the working directory belongs to the whole
    // process and later tests share it. The checks above are EXPECT, so a failure does not skip
    // this line.
    std::filesystem::current_path(cwd);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "a.txt") << "nothing written";
}

// Inputs the program cannot use get a message and status 2, and no image: files that are missing or
// are folders, a boot file that is not on the disc, PCM that is not whole 16-bit stereo frames.
TEST(MkdiscProgram, UnusableInputsAreRefused) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "folder");
    dir.write("MAIN.EXE", std::string(3000, 'x'));
    // 402 bytes are 100 stereo frames of 4 bytes and half a frame.
    dir.write("odd.pcm", std::string(4 * 100 + 2, '\0'));
    const std::string exe = "MAIN.EXE=" + dir.file("MAIN.EXE");
    // In the rows that start with a good --file the disc would have content, so the refusal has to
    // come from the option after it.
    const std::vector<std::vector<std::string>> cases = {
        {"--file", "X=/nonexistent"},
        {"--file", "X=" + dir.file("folder")},
        {"--xa", "X=" + dir.file("folder")},
        {"--file", exe, "--audio", "/nonexistent"},
        {"--file", exe, "--audio", dir.file("folder")},
        {"--file", exe, "--audio", dir.file("odd.pcm")},
        {"--file", exe, "--boot", "OTHER.EXE"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {QUENVAR_MKDISC_PATH};
        args.insert(args.end(), c.begin(), c.end());
        args.push_back(dir.file("out.cue"));
        // The last argument of the row is the one that cannot be used, and so serves as the
        // failure message.
        EXPECT_EQ(run(args), 2) << c.back();
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.cue"))) << c.back();
    }
    // The counterpart to the refusals: the same file is accepted, and the boot name may be in
    // lower case and carry the ;1 version.
    EXPECT_EQ(run({QUENVAR_MKDISC_PATH, "--file", exe, "--boot", "main.exe;1", dir.file("out.cue")}), 0);
}

}  // namespace
