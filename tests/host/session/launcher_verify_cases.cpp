// The launcher's verification callbacks: disc verdicts, memory-card summaries and BIOS answers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "core/bios/backend.h"
#include "disc_fixture.h"
#include "host/session/media/disc_resolve.h"
#include "host/session/launcher/verify.h"

using namespace QuenvarV4;
using cdrom_test::TempDir;

namespace {

// The return value and the verdict are separate answers: the callback returns 1 whenever it filled
// the record in, even for a file that does not open, and the verdict then says how the disc fared.
TEST(LauncherVerify, DiscVerdicts) {
    TempDir dir;
    const std::string cue = cdrom_test::write_sample_disc(dir, "Game", 0);
    // 81,920 bytes of one value: forty whole 2048-byte sectors, so a bad verdict has to come from
    // the contents and not from a missing or odd-sized file.
    std::ofstream(dir.file("noise.iso"), std::ios::binary) << std::string(2048 * 40, '\x5A');
    // The serials are shared by the whole process, so entries left by an earlier test are dropped
    // first.
    g_disc_serials.clear();
    struct Case {
        std::string path;
        std::string serial;
        bool has_crc;
        uint32_t crc;
        int verdict;
    };
    const Case cases[] = {
        {cue, "SLES_123.45", false, 0, LAUNCHER_DISC_VERIFIED},
        {cue, "SLUS_000.00", false, 0, LAUNCHER_DISC_FAILED},           // the expected serial is missing
        {cue, "SLES_123.45", true, 0x12345678u, LAUNCHER_DISC_VERIFIED_WARNINGS},  // right game, other image CRC
        {dir.file("noise.iso"), "", false, 0, LAUNCHER_DISC_FAILED},    // no ISO9660 volume
        {dir.file("missing.cue"), "", false, 0, LAUNCHER_DISC_FAILED},  // does not open
    };
    for (const Case& c : cases) {
        // The context is global and outlives each call, so all three expectations are written for
        // every case; otherwise the CRC demanded by the third case would carry over into the
        // fourth.
        launcher_verify_context().expected_serial = c.serial;
        launcher_verify_context().has_crc = c.has_crc;
        launcher_verify_context().expected_crc = c.crc;
        TessorLauncherCDiscVerify r;
        // Filled with 0x7F so that a field the callback leaves untouched reads as 0x7F7F7F7F and
        // not as a believable 0 or 1.
        std::memset(&r, 0x7F, sizeof r);
        ASSERT_EQ(ae_disc_verify(c.path.c_str(), &r), 1);
        EXPECT_EQ(r.verdict, c.verdict) << c.path << " " << c.serial;
        EXPECT_EQ(r.valid, 1);
        // The path is remembered whatever the verdict, for the missing file too.
        EXPECT_EQ(launcher_disc_path(), c.path);
    }
    // Drops what the loop left behind: the serial, region and identified flag below are read from
    // the disc with no expectation set by a case.
    launcher_verify_context() = LauncherVerifyContext{};
    TessorLauncherCDiscVerify r{};
    ASSERT_EQ(ae_disc_verify(cue.c_str(), &r), 1);
    EXPECT_STREQ(r.serial, "SLES-12345");  // the boot serial as the disc identity normalises it
    EXPECT_STREQ(r.region, "PAL");
    EXPECT_EQ(r.identified, 1);
    // 0 is kept for calls with nothing to do: an empty path, or no record to write to.
    EXPECT_EQ(ae_disc_verify("", &r), 0);
    EXPECT_EQ(ae_disc_verify(cue.c_str(), nullptr), 0);
}

// A disc that names no region of its own (our demo's) shows the region of its game description when it
// carries the game's serial; a disc's own region always wins.
TEST(LauncherVerify, TheGameDescriptionsRegionForADiscWithoutOne) {
#ifndef QUENVAR_DEMO_CUE
    GTEST_SKIP() << "no demo disc in this build";
#else
    TempDir dir;
    const std::string pal = cdrom_test::write_sample_disc(dir, "Game", 0);
    g_disc_serials.clear();
    const struct {
        std::string path, serial;
        const char* region;
    } cases[] = {
        {QUENVAR_DEMO_CUE, "QNVR-00001", "NTSC-U"},
        {QUENVAR_DEMO_CUE, "SLUS-00001", ""},  // not the game's disc: nothing is claimed for it
        {QUENVAR_DEMO_CUE, "", ""},            // no serial to match it by
        {pal, "SLES_123.45", "PAL"},
    };
    for (const auto& c : cases) {
        // A whole new context per case, so no field of the previous one leaks in.
        launcher_verify_context() = LauncherVerifyContext{};
        launcher_verify_context().expected_serial = c.serial;
        // The same region is on offer in every case, so the results differ only through disc and
        // serial; the last disc still answers PAL with NTSC-U on offer.
        launcher_verify_context().expected_region = "NTSC-U";
        TessorLauncherCDiscVerify r{};
        ASSERT_EQ(ae_disc_verify(c.path.c_str(), &r), 1);
        EXPECT_STREQ(r.region, c.region) << c.path << " " << c.serial;
    }
    launcher_verify_context() = LauncherVerifyContext{};
#endif
}

TEST(LauncherVerify, MemoryCardSummaries) {
    TempDir dir;
    // A card is 131072 bytes, 16 blocks of 8192. Block 0 holds 128-byte frames: frame 0 starts
    // with "MC", and frames 1 to 15 each describe one save block, their first byte being its
    // state. Save block n is therefore described at 128 * (n + 1).
    std::string card(131072, '\0');
    card[0] = 'M';
    card[1] = 'C';
    card[128 * 1] = char(0x51);   // block 0: first block of a save
    card[128 * 2] = char(0x53);   // block 1: its last block
    // Frames 4 to 15 keep state 0, which must not count as used either: the expected total is 2.
    card[128 * 3] = char(0xA0);   // block 2: free
    std::ofstream(dir.file("card.mcd"), std::ios::binary) << card;
    // The first 1000 bytes still hold the signature and all three entries (the last is at 384), so
    // only the length can make this card invalid.
    std::ofstream(dir.file("short.mcd"), std::ios::binary) << card.substr(0, 1000);
    std::string unformatted = card;
    // Here length and entries are right and only the signature differs.
    unformatted[0] = 'X';
    std::ofstream(dir.file("raw.mcd"), std::ios::binary) << unformatted;

    TessorLauncherCMemcard r{};
    ASSERT_EQ(ae_memcard_inspect(dir.file("card.mcd").c_str(), &r), 1);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.used_blocks, 2);
    EXPECT_EQ(r.block_used[0], 1);
    EXPECT_EQ(r.block_used[1], 1);
    EXPECT_EQ(r.block_used[2], 0);
    for (const char* bad : {"short.mcd", "raw.mcd", "none.mcd"}) {
        // Every byte starts as 1, so the zeros expected below prove that the callback clears the
        // record for a bad card, including one that does not exist.
        std::memset(&r, 1, sizeof r);
        ASSERT_EQ(ae_memcard_inspect(dir.file(bad).c_str(), &r), 1) << bad;
        EXPECT_EQ(r.valid, 0) << bad;
        EXPECT_EQ(r.used_blocks, 0) << bad;
        for (uint8_t b : r.block_used) EXPECT_EQ(b, 0) << bad;
    }
    EXPECT_EQ(ae_memcard_inspect(nullptr, &r), 0);
}

// Has to run before the next test, which registers a backend and never removes it; GoogleTest
// keeps definition order within a suite unless shuffling is asked for.
TEST(LauncherVerify, BiosAnswersWithoutRegisteredBackends) {
    TempDir dir;
    std::vector<char> image(524288);
    // The cast keeps the low byte, so the pattern wraps: byte 19 is 247 and byte 20 is 260 - 256 =
    // 4. The CRC is computed from it below and not written down.
    for (size_t i = 0; i < image.size(); ++i) image[i] = char(i * 13);
    std::ofstream(dir.file("mine.bin"), std::ios::binary).write(image.data(), std::streamsize(image.size()));
    std::ofstream(dir.file("small.bin"), std::ios::binary) << std::string(1000, 'x');
    // A folder with a .bin name does exist, so a check for existence alone would let it through.
    std::filesystem::create_directories(dir.file("folder.bin"));
    // Eight hex digits and the terminator; %08X keeps leading zeros.
    char crc_text[9];
    std::snprintf(crc_text, sizeof crc_text, "%08X", crc32_compute(image.data(), image.size()));
    launcher_verify_context() = LauncherVerifyContext{};
    launcher_verify_context().argv0 = dir.file("quenvar");
    struct Case {
        std::string path;
        // The two flags are independent: a full-size image with another CRC is accepted and marked
        // (1, 1), while a wrong size is refused without the mark (0, 0).
        int ok, crc_differs;
        std::string message;
    };
    const Case cases[] = {
        {"", 1, 0,
         "Quenvar BIOS will be emitted on Generate & rebuild (optional: pick SCPH1001.BIN). Play uses build-release/ after "
         "rebuild."},
        {dir.file("none.bin"), 0, 0, "BIOS file not found."},
        {dir.file("folder.bin"), 0, 0, "BIOS file not found."},  // a folder is no file
        {dir.file("small.bin"), 0, 0, "BIOS must be exactly 524288 bytes (got 1000). Use SCPH1001.BIN."},
        {dir.file("mine.bin"), 1, 1, std::string("CRC32 ") + crc_text + " (this build expects SCPH-1001, CRC32 37157331)."},
    };
    for (const Case& c : cases) {
        TessorLauncherCBiosVerify r;
        std::memset(&r, 0x7F, sizeof r);
        ASSERT_EQ(ae_bios_verify(c.path.c_str(), &r), 1);
        EXPECT_EQ(r.ok, c.ok) << c.path;
        EXPECT_EQ(r.crc_differs, c.crc_differs) << c.path;
        EXPECT_EQ(std::string(r.message), c.message);
        EXPECT_EQ(r.needs_build, 0);
        EXPECT_EQ(r.not_applicable, 0);
    }
    // The same empty choice that gave ok = 1 in the first case is now refused. A null path counts
    // as an empty one; only a null record makes the call return 0.
    launcher_verify_context().openbios_allowed = false;
    TessorLauncherCBiosVerify r{};
    ae_bios_verify(nullptr, &r);
    EXPECT_EQ(r.ok, 0);
    EXPECT_STREQ(r.message, "PlayStation BIOS required (SCPH1001.BIN).");
    EXPECT_EQ(ae_bios_verify("x", nullptr), 0);
}

// After the registry-free case above: a build that carries only its own image.
TEST(LauncherVerify, BiosAnswersOfABuildWithOnlyItsOwnImage) {
    static const std::vector<uint8_t> own(4096, 0x21);
    // Registration is handed a pointer to the backend, which points to the image, and nothing here
    // undoes it, so both are static and outlive the test.
    static PsxBiosImage image{};
    static PsxBiosBackend backend{};
    image.size = uint32_t(own.size());
    image.crc32 = crc32_compute(own.data(), own.size());
    image.image_id = "OWNBIOS";
    image.bundled = 1;
    backend.image = &image;
    ASSERT_TRUE(psx_bios_register(&backend));
    TempDir dir;
    // Exactly the size asked of a BIOS file, so the refusal cannot be about its length.
    std::vector<char> retail(524288, 0x33);
    std::ofstream(dir.file("retail.bin"), std::ios::binary).write(retail.data(), std::streamsize(retail.size()));
    launcher_verify_context() = LauncherVerifyContext{};
    launcher_verify_context().argv0 = dir.file("quenvar");  // no module toolchain beside it
    struct Case {
        std::string path;
        bool openbios_allowed;
        int ok;
        const char* message;
    };
    // The last two cases share one message: with only a bundled image, a chosen path is refused
    // whether or not the file exists.
    const Case cases[] = {
        {"", true, 1, "Using bundled Quenvar BIOS."},
        {"", false, 0, "PlayStation BIOS required (SCPH1001.BIN)."},
        {dir.file("retail.bin"), true, 0,
         "This build runs its bundled Quenvar BIOS only; a retail BIOS cannot be selected. Clear the BIOS field to play."},
        {dir.file("none.bin"), true, 0,
         "This build runs its bundled Quenvar BIOS only; a retail BIOS cannot be selected. Clear the BIOS field to play."},
    };
    for (const Case& c : cases) {
        launcher_verify_context().openbios_allowed = c.openbios_allowed;
        TessorLauncherCBiosVerify r;
        std::memset(&r, 0x7F, sizeof r);
        ASSERT_EQ(ae_bios_verify(c.path.c_str(), &r), 1);
        EXPECT_EQ(r.ok, c.ok) << c.path;
        EXPECT_STREQ(r.message, c.message) << c.path;
        EXPECT_EQ(r.crc_differs, 0);
        EXPECT_EQ(r.needs_build, 0);
        EXPECT_EQ(r.not_applicable, 0);
    }
}

}  // namespace
