// CHD images made by our writer: every codec, the track table forms, audio byte order, and damage.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "cdrom/disc/cd_sector.h"
#include "cdrom/disc/chd_codecs.h"
#include "cdrom/disc/chd_file.h"
#include "common/checksum.h"
#include "cdrom/disc/chd_writer.h"
#include "cdrom/disc/disc_identity.h"
#include "cdrom/disc/iso_reader.h"
#include "disc_fixture.h"

namespace {

using namespace cdrom_test;
using namespace PS1;

// The codecs go into the option slots in list order, so the first one becomes hunk kind 0 in the
// image. The list must fit the codecs array; the callers here pass four at most. Slots past the
// end of the list keep their defaults, and an empty list gives an uncompressed image.
ChdWriteOptions with_codecs(std::initializer_list<uint32_t> codecs) {
    ChdWriteOptions o;
    int i = 0;
    for (uint32_t c : codecs) o.codecs[i++] = c;
    return o;
}

// A file that cannot be opened gives an empty vector, not an error, so a wrong path shows up only
// in the checks that follow.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening truncates the old file, so a shorter image leaves no tail of the longer one behind. The
// stream is a temporary that closes at the end of the statement, which puts the bytes in the file
// before the caller opens it again.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(ChdImage, EveryCodecDecodesToTheSourceSectors) {
    TempDir dir;
    const std::string cue = write_sample_disc(dir, "game", 2);
    ISOReader src;
    ASSERT_TRUE(src.Open(cue));
    // The first four codecs compress the sector data and the subcode of the CD frames as separate
    // streams; the last three take the hunk as plain bytes.
    const uint32_t codecs[] = {kChdCodecCdZlib, kChdCodecCdLzma, kChdCodecCdZstd, kChdCodecCdFlac,
                               kChdCodecZlib,   kChdCodecLzma,   kChdCodecZstd};
    for (uint32_t codec : codecs) {
        SCOPED_TRACE(chd_codec_name(codec));
        const std::string path = dir.file(chd_codec_name(codec) + ".chd");
        std::string error;
        ASSERT_TRUE(chd_write_from_reader(src, path, with_codecs({codec}), &error)) << error;

        ChdStatus status;
        auto file = ChdFile::open(path, &status);
        ASSERT_TRUE(file) << chd_status_text(status);
        int coded = 0, repeated = 0;
        // Kind 0 is a hunk coded with the first codec slot, the only one filled here, and kind 5
        // is a hunk that refers to an identical one. A writer that stored all hunks raw would
        // still pass the disc comparison below, so the counts prove that the codec and the repeat
        // path were really taken.
        for (uint32_t h = 0; h < file->header().hunk_count; ++h) {
            coded += file->hunk_kind(h) == 0;
            repeated += file->hunk_kind(h) == 5;
        }
        EXPECT_GT(coded, 0) << "the codec was never chosen";
        EXPECT_GT(repeated, 0) << "zero hunks should be stored once";

        ISOReader chd;
        ASSERT_TRUE(chd.Open(path));
        expect_same_disc(src, chd);
    }
}

TEST(ChdImage, UncompressedMapAndSeveralCodecsPerImage) {
    TempDir dir;
    ISOReader src;
    ASSERT_TRUE(src.Open(write_sample_disc(dir, "game", 1)));
    // The empty list covers the uncompressed map. The second list fills four slots, so hunks of
    // one image may use different codecs and the reader has to pick the decoder by the kind of the
    // hunk.
    for (const ChdWriteOptions& o : {with_codecs({}), with_codecs({kChdCodecCdLzma, kChdCodecCdZlib, kChdCodecCdFlac, kChdCodecCdZstd})}) {
        const std::string path = dir.file("multi.chd");
        std::string error;
        ASSERT_TRUE(chd_write_from_reader(src, path, o, &error)) << error;
        ISOReader chd;
        ASSERT_TRUE(chd.Open(path));
        expect_same_disc(src, chd);
    }
}

TEST(ChdImage, HunkSizesIncludingThreeByteLengths) {
    // Hunks of 64 KiB and more store the sector stream length in three bytes instead of two.
    TempDir dir;
    ISOReader src;
    ASSERT_TRUE(src.Open(write_sample_disc(dir, "game", 1)));
    // A CHD frame is a 2352-byte sector plus 96 bytes of subcode, 2448 in all. Hunks of 1 and 3
    // frames (2448 and 7344 bytes) keep the two-byte length; 27 frames make 66096 bytes, the first
    // whole number of frames past 65536.
    for (uint32_t frames : {1u, 3u, 27u}) {
        for (uint32_t codec : {kChdCodecCdZlib, kChdCodecCdLzma, kChdCodecCdZstd, kChdCodecCdFlac}) {
            SCOPED_TRACE(std::to_string(frames) + " frames, " + chd_codec_name(codec));
            ChdWriteOptions o = with_codecs({codec});
            o.frames_per_hunk = frames;
            const std::string path = dir.file("h.chd");
            ASSERT_TRUE(chd_write_from_reader(src, path, o, nullptr));
            ChdStatus status;
            auto file = ChdFile::open(path, &status);
            ASSERT_TRUE(file);
            EXPECT_EQ(file->header().hunk_bytes, frames * kChdFrameBytes);
            // Hunk 2 must be coded with the chosen codec, or the length field under test would not
            // be read at all.
            EXPECT_EQ(file->hunk_kind(2), 0);
            ISOReader chd;
            ASSERT_TRUE(chd.Open(path));
            expect_same_disc(src, chd);
        }
    }
}

TEST(ChdImage, Mode1SectorsLoseAndRegainTheirParity) {
    // Mode 1 sectors verify, so the CD codecs store them without sync and parity and rebuild both.
    ChdTrackData t;
    t.type = "MODE1_RAW";
    t.pgtype = "MODE1_RAW";
    // At 8 frames per hunk, 37 frames fill four hunks and leave 5 frames in the last one, so a
    // partly filled hunk is read back too.
    t.frames = 37;
    t.sectors.resize(size_t(t.frames) * 2352);
    // The fixed seed gives the same sectors on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (uint32_t i = 0; i < t.frames; ++i) {
        std::vector<uint8_t> data(2048);
        for (auto& b : data) b = uint8_t(rng() % 7);  // compressible but not trivial
        cd_build_mode1(&t.sectors[size_t(i) * 2352], i, data.data());
    }
    TempDir dir;
    for (uint32_t codec : {kChdCodecCdZlib, kChdCodecCdLzma, kChdCodecCdZstd}) {
        const std::string path = dir.file("m1.chd");
        ASSERT_TRUE(chd_write_cd(path, {t}, with_codecs({codec}), nullptr));
        ISOReader r;
        ASSERT_TRUE(r.Open(path));
        uint8_t out[2352];
        for (uint32_t i = 0; i < t.frames; ++i) {
            ASSERT_TRUE(r.ReadRawSector(i, out));
            ASSERT_EQ(0, std::memcmp(out, &t.sectors[size_t(i) * 2352], 2352)) << chd_codec_name(codec) << " " << i;
            // ReadSector gives only the user data, which starts in a Mode 1 sector after 12 sync
            // and 4 header bytes, hence the offset 16 in the comparison.
            ASSERT_TRUE(r.ReadSector(i, out));
            ASSERT_EQ(0, std::memcmp(out, &t.sectors[size_t(i) * 2352 + 16], 2048));  // Mode 1 user data
        }
        // The stored hunk must be smaller than one that kept the parity bytes.
        EXPECT_LT(std::filesystem::file_size(path), size_t(t.frames) * 2352 / 2);
    }
}

TEST(ChdImage, CookedTracksHoldTheirUserDataFromTheFrameStart) {
    // A track stored cooked keeps only its own bytes per frame: a 2048-byte track its user data at
    // byte 0, a 2336-byte Mode 2 track its subheader first and the user data after it.
    struct Case {
        const char* type;
        // Offset of the 2048 user bytes within the frame: 0 where the track holds nothing else, 8
        // where the subheader comes first.
        size_t data_at;
    };
    for (const Case& c : {Case{"MODE1", 0}, Case{"MODE2_FORM1", 0}, Case{"MODE2", 8}, Case{"MODE2_FORM_MIX", 8}}) {
        SCOPED_TRACE(c.type);
        ChdTrackData t;
        t.type = c.type;
        t.pgtype = c.type;
        // Twenty frames are enough to hold sector 16, where ISO 9660 places the primary volume
        // descriptor.
        t.frames = 20;
        // The writer takes its input at a stride of 2352 bytes per frame for cooked tracks too;
        // the bytes past the track's own size stay zero.
        t.sectors.assign(size_t(t.frames) * 2352, 0);
        // The fill depends on both sector and byte, so a read from the wrong frame or offset does
        // not match: sector 5 starts with 35, sector 6 with 42.
        for (uint32_t i = 0; i < t.frames; ++i)
            for (size_t b = 0; b < 2048; ++b) t.sectors[i * 2352 + c.data_at + b] = uint8_t(i * 7 + b);
        // A minimal volume descriptor: type 1, the CD001 mark, version 1, and the volume name at
        // byte 40. The name field is padded with spaces, and GetVolumeID has to return it without
        // them. It overwrites the pattern of sector 16, which is why the loop below reads other
        // sectors.
        uint8_t* pvd = &t.sectors[16 * 2352 + c.data_at];
        std::memset(pvd, ' ', 2048);
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        std::memcpy(pvd + 40, "COOKED", 6);
        TempDir dir;
        const std::string path = dir.file("cooked.chd");
        ASSERT_TRUE(chd_write_cd(path, {t}, with_codecs({kChdCodecCdZlib}), nullptr));
        ISOReader r;
        ASSERT_TRUE(r.Open(path));
        EXPECT_EQ(r.GetVolumeID(), "COOKED");
        uint8_t out[2352];
        for (uint32_t i : {0u, 5u, 19u}) {
            ASSERT_TRUE(r.ReadSector(i, out));
            EXPECT_EQ(0, std::memcmp(out, &t.sectors[i * 2352 + c.data_at], 2048)) << "sector " << i;
            // No raw sector to give: the drive falls back to the user data, as for a cooked image file.
            EXPECT_FALSE(r.ReadRawSector(i, out)) << "sector " << i;
        }
    }
}

TEST(ChdImage, AudioIsStoredBigEndianAndReadLittleEndian) {
    ChdTrackData data;
    data.frames = 4;
    // CHD pads a track to a multiple of four frames. Four frames need no padding, so the audio
    // starts at frame 4 of the first hunk and at LBA 4 of the disc.
    data.sectors = numbered_raw_sectors(4);
    ChdTrackData audio;
    audio.number = 2;
    audio.type = "AUDIO";
    audio.pgtype = "AUDIO";
    audio.frames = 8;
    audio.sectors = sample_pcm(8, 3);
    TempDir dir;
    const std::string path = dir.file("a.chd");
    ASSERT_TRUE(chd_write_cd(path, {data, audio}, with_codecs({}), nullptr));

    ChdStatus status;
    auto file = ChdFile::open(path, &status);
    ASSERT_TRUE(file);
    std::vector<uint8_t> hunk(file->header().hunk_bytes);
    // read_hunk returns the bytes in their stored order, while ISOReader swaps audio back; the
    // test needs both views to see the swap.
    ASSERT_EQ(file->read_hunk(0, hunk.data()), ChdStatus::ok);  // frames 4..7 of hunk 0: audio track
    const uint8_t* stored = &hunk[4 * kChdFrameBytes];
    EXPECT_EQ(stored[0], audio.sectors[1]);
    EXPECT_EQ(stored[1], audio.sectors[0]);

    ISOReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_TRUE(r.TrackIsAudio(2));
    uint8_t out[2352];
    for (uint32_t i = 0; i < 8; ++i) {
        // LBAs 4 to 11 run over the end of hunk 0 into hunk 1, so the swap is checked in both.
        ASSERT_TRUE(r.ReadRawSector(4 + i, out));
        EXPECT_EQ(0, std::memcmp(out, &audio.sectors[size_t(i) * 2352], 2352)) << i;
    }
}

TEST(ChdImage, TrackMetadataForms) {
    ChdTrackData one;
    // Ten frames are padded to twelve in the CHD, so from track 2 on the frame number in the file
    // is no longer the LBA, and the reader has to keep the two apart.
    one.frames = 10;
    one.sectors = numbered_raw_sectors(10, 1);
    ChdTrackData two;
    two.number = 2;
    two.type = "AUDIO";
    two.frames = 160;
    two.pregap = 150;
    two.sectors = sample_pcm(160, 0);
    TempDir dir;
    struct Case {
        const char* pgtype;
        bool old_meta;
        // The layout expected on the disc. With the pregap inside FRAMES the total is 10 + 160 =
        // 170; with a pregap that is not stored it is 10 + 150 + 160 = 320.
        uint32_t pregap_lba, start_lba, total;
    };
    const Case cases[] = {
        {"VAUDIO", false, 10, 160, 170},  // pregap stored inside FRAMES
        {"AUDIO", false, 10, 160, 320},   // pregap not stored: 150 silent sectors first
        {"vAUDIO", true, 10, 10, 170},    // old metadata has no pregap at all
    };
    for (const Case& c : cases) {
        two.pgtype = c.pgtype;
        ChdWriteOptions o = with_codecs({kChdCodecCdZlib});
        o.old_track_metadata = c.old_meta;
        const std::string path = dir.file("t.chd");
        ASSERT_TRUE(chd_write_cd(path, {one, two}, o, nullptr));
        ISOReader r;
        ASSERT_TRUE(r.Open(path)) << c.pgtype;
        EXPECT_EQ(r.TrackPregapLBA(2), c.pregap_lba) << c.pgtype;
        EXPECT_EQ(r.TrackStartLBA(2), c.start_lba) << c.pgtype;
        EXPECT_EQ(r.GetSectorCount(), c.total) << c.pgtype;
        uint8_t out[2352];
        // The last sector is sector 159 of track 2 in all three forms: 169 - 10 where the 160
        // stored frames begin at LBA 10, and 319 - 160 where the silent pregap comes first.
        ASSERT_TRUE(r.ReadRawSector(c.total - 1, out));
        EXPECT_EQ(0, std::memcmp(out, &two.sectors[159 * 2352], 2352)) << c.pgtype;
        if (c.total == 320) {
            ASSERT_TRUE(r.ReadRawSector(11, out));
            EXPECT_EQ(std::vector<uint8_t>(out, out + 2352), std::vector<uint8_t>(2352, 0));
        }
        EXPECT_FALSE(r.ReadRawSector(c.total, out));
    }
    // Tracks must be numbered 1, 2, 3 ...
    two.number = 3;
    // The writer accepts the numbers 1 and 3 as given; it is the reader that refuses the gap.
    ASSERT_TRUE(chd_write_cd(dir.file("gap.chd"), {one, two}, with_codecs({kChdCodecCdZlib}), nullptr));
    ISOReader r;
    EXPECT_FALSE(r.Open(dir.file("gap.chd")));
}

TEST(ChdImage, CorruptHunkIsAnErrorAndTheReaderRecovers) {
    TempDir dir;
    ISOReader src;
    ASSERT_TRUE(src.Open(write_sample_disc(dir, "game", 0)));
    for (uint32_t codec : {kChdCodecCdZlib, kChdCodecCdLzma, kChdCodecCdZstd, kChdCodecCdFlac}) {
        SCOPED_TRACE(chd_codec_name(codec));
        const std::string path = dir.file("c.chd");
        ASSERT_TRUE(chd_write_from_reader(src, path, with_codecs({codec}), nullptr));
        // Hunk 2 (LBAs 16-23) holds the volume descriptor and is stored compressed. Damage one byte
        // at a time across the file until a read of LBA 17 fails; every read before that must be exact.
        auto bytes = read_file(path);
        ChdStatus status;
        auto probe = ChdFile::open(path, &status);
        ASSERT_TRUE(probe);
        // Kinds 0 to 3 are the codec slots. A hunk stored raw or as a repeat would not put the
        // decoder to the test.
        ASSERT_LT(probe->hunk_kind(2), 4);
        // The image is rewritten below, so the readers that hold it open are closed first.
        probe.reset();
        ISOReader fresh;
        ASSERT_TRUE(fresh.Open(path));
        uint8_t good[2352];
        ASSERT_TRUE(fresh.ReadRawSector(17, good));
        fresh.Close();

        bool saw_error = false;
        // The search starts past the 124-byte header and moves on in steps of 97 bytes. Each try
        // begins again from the good bytes, so exactly one bit of the file is wrong at a time.
        for (size_t at = 400; at < bytes.size() - 200 && !saw_error; at += 97) {
            auto bad = bytes;
            bad[at] ^= 0x40;
            write_file(path, bad);
            ISOReader r;
            if (!r.Open(path)) continue;  // metadata or map hit
            uint8_t out[2352];
            if (!r.ReadRawSector(17, out)) {
                saw_error = true;
                EXPECT_FALSE(r.ReadRawSector(17, out));  // the failed hunk is not cached
                EXPECT_TRUE(r.ReadRawSector(0, out));  // other hunks still decode
            } else {
                ASSERT_EQ(0, std::memcmp(out, good, 2352)) << "damaged hunk decoded to garbage at byte " << at;
            }
        }
        // Without this check the loop could end without ever hitting hunk 2, and the test would
        // pass with nothing proved.
        EXPECT_TRUE(saw_error);
    }
}

// The fuzz input with an empty track-metadata entry (the text copy once read from a null pointer):
// refused as a disc, and the reader opens the next image normally.
TEST(ChdImage, EmptyTrackMetadataIsRefused) {
    ISOReader r;
    EXPECT_FALSE(r.Open(QUENVAR_SOURCE_DIR "/tests/cdrom/fuzz/empty_track_metadata.chd"));
    ChdTrackData t;
    t.frames = 1;
    t.sectors = numbered_raw_sectors(1, 1);
    TempDir dir;
    ASSERT_TRUE(chd_write_cd(dir.file("good.chd"), {t}, with_codecs({}), nullptr));
    EXPECT_TRUE(r.Open(dir.file("good.chd")));
}

TEST(ChdImage, DamagedHeadersAreRefused) {
    TempDir dir;
    ISOReader src;
    ASSERT_TRUE(src.Open(write_sample_disc(dir, "game", 0)));
    const std::string path = dir.file("h.chd");
    ASSERT_TRUE(chd_write_from_reader(src, path, with_codecs({kChdCodecCdZlib}), nullptr));
    const auto good = read_file(path);
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        ChdStatus status;
    };
    // The offsets are those of the version 5 header, whose numbers are big-endian. The length 100
    // is wrong because that header has 124 bytes, a parent hash that is not zero asks for a
    // parent, and the forged size is 0x10 shifted left by 40, or 16 TiB, far more than the map
    // describes. The version case keeps the length 124 and must still be reported as a version
    // error.
    const Case cases[] = {
        {"magic", 0, {'X'}, ChdStatus::not_a_chd},
        {"version 4", 12, {0, 0, 0, 4}, ChdStatus::unsupported_version},
        {"header length", 8, {0, 0, 0, 100}, ChdStatus::invalid_header},
        {"unknown codec", 16, {'a', 'b', 'c', 'd'}, ChdStatus::unsupported_codec},
        {"zero hunk size", 56, {0, 0, 0, 0}, ChdStatus::invalid_header},
        {"map past the end", 40, {0x7F, 0, 0, 0, 0, 0, 0, 0}, ChdStatus::invalid_header},
        {"parent required", 104, {1}, ChdStatus::needs_parent},
        {"forged logical size", 32, {0, 0, 0x10, 0, 0, 0, 0, 0}, ChdStatus::invalid_header},
    };
    for (const Case& c : cases) {
        auto bad = good;
        std::memcpy(&bad[c.offset], c.bytes.data(), c.bytes.size());
        write_file(path, bad);
        ChdStatus status;
        EXPECT_FALSE(ChdFile::open(path, &status)) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        ISOReader r;
        EXPECT_FALSE(r.Open(path)) << c.what;
    }
    // A hunk size that is not a whole number of frames opens as a CHD but not as a disc.
    auto odd = good;
    // Byte 59 is the low byte of the hunk size: 8 frames are 19584 bytes, and the flipped bit
    // makes 19585.
    odd[59] ^= 0x01;
    write_file(path, odd);
    ISOReader r;
    EXPECT_FALSE(r.Open(path));
    // Truncations at every interesting length never crash and never open with missing data.
    for (size_t len : {size_t(0), size_t(10), size_t(100), size_t(124), good.size() / 2, good.size() - 1}) {
        write_file(path, std::vector<uint8_t>(good.begin(), good.begin() + long(len)));
        ISOReader t;
        // Opening is allowed as long as some sector then fails to read. An image that opens with
        // no sectors at all leaves the flag true and fails the test.
        if (t.Open(path)) {
            uint8_t out[2352];
            bool all = true;
            for (uint32_t lba = 0; lba < t.GetSectorCount(); ++lba) all = all && t.ReadRawSector(lba, out);
            EXPECT_FALSE(all) << "truncated to " << len;
        }
    }
}

TEST(ChdImage, RandomDamageNeverCrashes) {
    TempDir dir;
    ISOReader src;
    ASSERT_TRUE(src.Open(write_sample_disc(dir, "game", 1)));
    const std::string path = dir.file("f.chd");
    ASSERT_TRUE(chd_write_from_reader(src, path, with_codecs({kChdCodecCdLzma, kChdCodecCdFlac}), nullptr));
    const auto good = read_file(path);
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; ++round) {
        auto bad = good;
        // The XOR value runs from 1 to 255 and is never 0, so a hit changes its byte; two hits on
        // the same byte may still cancel out.
        for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] ^= uint8_t(1 + rng() % 255);
        write_file(path, bad);
        ISOReader r;
        if (!r.Open(path)) continue;
        uint8_t out[2352];
        // The results are ignored, since damage may fall on unused bytes or make a read fail; the
        // test asks only that the calls return. With 8 frames per hunk, a step of 3 still reads
        // from each hunk.
        for (uint32_t lba = 0; lba < r.GetSectorCount(); lba += 3) r.ReadRawSector(lba, out);
    }
}

TEST(ChdImage, IdentityOfAChd) {
    TempDir dir;
    const std::string cue = write_sample_disc(dir, "game", 1);
    ISOReader src;
    ASSERT_TRUE(src.Open(cue));
    const std::string path = dir.file("game.chd");
    ASSERT_TRUE(chd_write_from_reader(src, path, with_codecs({kChdCodecCdZstd}), nullptr));

    // The CRC register starts with all ones and is inverted only at the end, so the loop carries
    // the raw register and the checks use ~crc. It runs over the raw sectors of the source disc,
    // which ties the CRC of the CHD to the image it was made from.
    uint32_t crc = 0xFFFFFFFFu;
    uint8_t raw[2352];
    for (uint32_t lba = 0; lba < src.GetSectorCount(); ++lba) {
        ASSERT_TRUE(src.ReadRawSector(lba, raw));
        crc = crc32_update(crc, raw, sizeof raw);
    }
    QuenvarV4::DiscIdentity cue_id = QuenvarV4::identify_disc(cue, "", 0, false, false, nullptr);
    QuenvarV4::DiscIdentity id = QuenvarV4::identify_disc(path, "SLES-12345", ~crc, true, true, nullptr);
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.iso9660);
    EXPECT_EQ(id.serial, "SLES-12345");
    EXPECT_TRUE(id.serial_match);
    EXPECT_EQ(id.region, "PAL");
    EXPECT_TRUE(id.crc_computed);
    EXPECT_EQ(id.crc32, ~crc);
    EXPECT_TRUE(id.crc_match);
    // The fingerprint depends on the track layout and not on the container, so the cue sheet and
    // the CHD agree.
    EXPECT_EQ(id.toc_fingerprint, cue_id.toc_fingerprint);
    EXPECT_EQ(id.error, "");

    // Damage the last stored hunk: the CRC pass reports the decode failure.
    auto bytes = read_file(path);
    ChdStatus status;
    auto file = ChdFile::open(path, &status);
    ASSERT_TRUE(file);
    const uint64_t map_offset = file->header().map_offset;
    file.reset();
    // The map follows the hunk data, so a byte just before it belongs to the last stored hunk. The
    // header, metadata and map stay intact, and the image still opens.
    bytes[size_t(map_offset) - 5] ^= 0x55;
    write_file(path, bytes);
    QuenvarV4::DiscIdentity broken = QuenvarV4::identify_disc(path, "", 0, false, true, nullptr);
    EXPECT_FALSE(broken.crc_computed);
    EXPECT_EQ(broken.error, "The CHD opened, but a raw sector could not be decoded.");

    // A CHD whose data track carries no file system.
    ChdTrackData bare;
    bare.frames = 40;
    bare.sectors = numbered_raw_sectors(40);
    ASSERT_TRUE(chd_write_cd(path, {bare}, with_codecs({kChdCodecCdZlib}), nullptr));
    QuenvarV4::DiscIdentity plain = QuenvarV4::identify_disc(path, "SCUS-00001", 0, false, false, nullptr);
    EXPECT_TRUE(plain.opened);
    EXPECT_TRUE(plain.toc_opened);
    EXPECT_FALSE(plain.iso9660);
    EXPECT_EQ(plain.error, "No ISO9660 CD001 header was found in the CHD data track.");
    // There is no file system to read a serial from, so the region comes from the serial passed
    // in.
    EXPECT_EQ(plain.region, "NTSC-U");

    // Two bytes are shorter than the magic, so the image already fails to open as a CHD.
    write_file(path, {'n', 'o'});
    EXPECT_EQ(QuenvarV4::identify_disc(path, "", 0, false, false, nullptr).error,
              "Could not open or decode the CHD disc image.");
}

}  // namespace
