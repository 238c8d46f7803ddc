// BIOS discovery and validation: model tokens, same-model search, configured paths, the retail search
// near the program, identification by size and CRC-32, and the messages of a rejected image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/checksum.h"
#include "core/bios/backend.h"
#include "host/present/paths/state.h"
#include "host/session/media/bios_resolve.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;

namespace {

// Owns one directory under the system's temporary folder and deletes it at the end of its scope.
// The path depends only on the test name and the process, so two objects alive in one test would
// share it, and the second constructor would wipe the first one's files.
class Scratch {
public:
    Scratch() {
        // The test info is null outside a running test, so a Scratch must be created inside a test
        // body and not as a global.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() / ("quenvar_bios_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~Scratch() {
        // With an error code the removal reports failure instead of throwing, which would end the
        // program if it left a destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Creates the parent folders and replaces a file that already exists. The stream is a
    // temporary that closes at the end of its statement, so the file is complete when the path is
    // returned.
    fs::path write(const fs::path& rel, const std::vector<uint8_t>& bytes) const {
        const fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    fs::path dir(const fs::path& rel) const {
        fs::create_directories(root_ / rel);
        return root_ / rel;
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

// A synthetic 512 KiB image and a registered (selectable, not bundled) backend translated from it.
std::vector<uint8_t> retail_image() {
    std::vector<uint8_t> img(524288);
    // The shift makes neighbouring 512-byte blocks differ; i * 7 alone would repeat every 256
    // bytes. Byte 0 is 0, while byte 512 is 3584 + 1, which cuts to 1. The result is the same on
    // each call, which the registered CRC depends on.
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7 + (i >> 9));
    return img;
}

// These have static lifetime because the registry hands back the address of s_backend, which later
// tests compare against.
PsxBiosImage s_image{};
PsxBiosBackend s_backend{};

// Tests that need the backend call this first, and the flag makes repeated calls harmless. Nothing
// here undoes the registration, so it lasts for the rest of the program. The flag is set before
// the work, so a failed registration is not tried again.
void register_retail_backend() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::vector<uint8_t> img = retail_image();
    s_image.size = uint32_t(img.size());
    // Size and CRC come from the generated bytes, so a file written from retail_image() matches
    // and a single changed byte breaks the match.
    s_image.crc32 = crc32_compute(img.data(), img.size());
    s_image.image_id = "SCPH-TEST";
    s_image.bundled = 0;
    s_backend.image = &s_image;
    ASSERT_TRUE(psx_bios_register(&s_backend));
}

TEST(BiosNames, TokensAndMatches) {
    struct Case {
        const char* file;
        const char* token;
    };
    // The token is the upper-cased part after the last dash, without folder or extension. With no
    // dash it is the whole stem, so "SCPH1001.BIN" keeps its letters while "scph-1001.bin" gives
    // just "1001".
    const Case tokens[] = {
        {"SCPH1001.BIN", "SCPH1001"}, {"scph-1001.bin", "1001"}, {"bios/openbios.bin", "OPENBIOS"},
        {"a/b/SCPH-5501.ROM", "5501"}, {"x-y-z.bin", "Z"},      {"noext", "NOEXT"},
    };
    for (const Case& c : tokens) EXPECT_EQ(bios_model_token(c.file), c.token) << c.file;

    struct Match {
        const char* file;
        const char* token;
        bool matches;
    };
    // The file's own token must equal the wanted one, so "SCPH1001.bin" does not match "1001". The
    // extension counts too: "scph-1001.img" has the right token but is refused, while .bin and
    // .rom pass in either case. An empty token matches nothing.
    const Match matches[] = {
        {"dump-1001.BIN", "1001", true},  {"other-1001.rom", "1001", true}, {"SCPH1001.bin", "1001", false},
        {"scph-1001.img", "1001", false}, {"scph1001.bin", "SCPH1001", true}, {"scph1001.bin", "", false},
    };
    for (const Match& m : matches) EXPECT_EQ(bios_name_matches(m.file, m.token), m.matches) << m.file << " " << m.token;
}

// Depends on test order. By default gtest runs suites in the order they first appear, so BiosNames
// has to stay ahead of the suites that call register_retail_backend.
TEST(BiosNames, AcceptedListWithoutRetailBackends) {
    // Runs before any backend is registered in this program.
    EXPECT_EQ(bios_accepted_images(fs::temp_directory_path()), "(this build ships its own BIOS)");
}

TEST(BiosResolve, ConfiguredPathsFindTheFileTheyStandFor) {
    Scratch s;
    const fs::path lower = s.write("roms/scph1001.bin", {1, 2, 3});
    const fs::path dashed = s.write("roms/bios/my-5501.rom", {4});
    // The runtime directory is one level below firmware.bin, so the relative row only succeeds if
    // the search climbs to the parent.
    const fs::path runtime = s.dir("game/bin");
    s.write("game/firmware.bin", {5});

    struct Case {
        fs::path configured;
        fs::path expect;
    };
    const Case cases[] = {
        {lower, lower},                                 // exists as given
        {s.root() / "roms/SCPH1001.BIN", lower},        // other case, same folder
        {s.root() / "roms/SCPH-5501.BIN", dashed},      // token 5501 in the "bios" subfolder
        {s.root() / "roms/missing.bin", s.root() / "roms/missing.bin"},  // absolute and not found: unchanged
        {"firmware.bin", s.root() / "game/firmware.bin"},                // found upward from the runtime directory
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_bios_path(c.configured, runtime), c.expect) << c.configured;
}

TEST(BiosResolve, RetailSearchWalksUpThroughTheKnownFolders) {
    register_retail_backend();
    Scratch s;
    const fs::path runtime = s.dir("a/b/c");
    // Only .bin names of the search list count; the image two folders up in "firmware" is found.
    s.write("a/b/c/bios/scph1001.rom", retail_image());
    // The folder "a" is two levels above the runtime directory "a/b/c". The nearer .rom copy holds
    // the right bytes, so only its name can rule it out.
    const fs::path found = s.write("a/firmware/scph-1001.bin", retail_image());
    // The search returns a canonical path, so the expected one is made canonical too; a temporary
    // folder reached through a symbolic link would otherwise compare unequal.
    EXPECT_EQ(discover_retail_bios_near(runtime), fs::weakly_canonical(found));
    // A file of the right name whose bytes match no backend is passed over.
    s.write("a/b/c/SCPH1001.BIN", std::vector<uint8_t>(524288, 0));
    EXPECT_EQ(discover_retail_bios_near(runtime), fs::weakly_canonical(found));
    EXPECT_TRUE(discover_retail_bios_near("").empty());
}

TEST(BiosResolve, RetailSearchOrderOfFoldersNamesAndBases) {
    register_retail_backend();
    struct File {
        const char* rel;
        bool good;  // the bytes of the registered image, else other bytes of the same size
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        const char* expect;  // null: nothing found
    };
    // The ordering rows put a valid image in both places, so the result shows which is tried
    // first. The row with the nearer base tests the outer loop: the last folder under "r" still
    // beats the first folder under its parent.
    const Case cases[] = {
        {"the bios folder before the base itself", {{"r/SCPH1001.BIN", true}, {"r/bios/SCPH1001.BIN", true}}, "r/bios/SCPH1001.BIN"},
        {"the base before system", {{"r/system/SCPH1001.BIN", true}, {"r/SCPH1001.BIN", true}}, "r/SCPH1001.BIN"},
        {"system before firmware", {{"r/firmware/SCPH1001.BIN", true}, {"r/system/scph1001.bin", true}}, "r/system/scph1001.bin"},
        {"quenvar/bios before quenvar-v4/bios",
         {{"r/quenvar-v4/bios/SCPH1001.BIN", true}, {"r/quenvar/bios/SCPH1001.BIN", true}},
         "r/quenvar/bios/SCPH1001.BIN"},
        {"names in their order", {{"r/scph-1001.bin", true}, {"r/SCPH-1001.BIN", true}}, "r/SCPH-1001.BIN"},
        {"a nearer base wins over an earlier folder further up",
         {{"bios/SCPH1001.BIN", true}, {"r/quenvar-v4/bios/scph-1001.bin", true}},
         "r/quenvar-v4/bios/scph-1001.bin"},
        {"wrong bytes are passed over", {{"r/bios/SCPH1001.BIN", false}, {"r/SCPH1001.BIN", true}}, "r/SCPH1001.BIN"},
        {"only the four names count",
         {{"r/SCPH1001.ROM", true}, {"r/bios/scph1001.BIN", true}, {"r/bios/bios.bin", true}, {"r/firmware/SCPH5501.BIN", true}},
         nullptr},
        {"a folder of that name is no file", {{"r/bios/SCPH1001.BIN/x", true}}, nullptr},
    };
    std::vector<uint8_t> other = retail_image();
    // One flipped bit keeps the size the same, so the CRC alone has to reject these bytes.
    other[7] ^= 1;
    for (const Case& c : cases) {
        // Created anew for each row, so a file left by one case cannot be found by the next.
        Scratch s;
        // The base folder is created even when a row puts files elsewhere, since the search starts
        // from it.
        const fs::path runtime = s.dir("r");
        for (const File& f : c.files) s.write(f.rel, f.good ? retail_image() : other);
        const fs::path got = discover_retail_bios_near(runtime);
        EXPECT_EQ(got, c.expect ? fs::weakly_canonical(s.root() / c.expect) : fs::path()) << c.name;
    }
}

TEST(BiosValidate, IdentifiesByExactSizeAndCrc) {
    register_retail_backend();
    Scratch s;
    const fs::path good = s.write("good.bin", retail_image());
    uint32_t crc = 0;
    uint64_t size = 0;
    EXPECT_EQ(bios_backend_for_file(good.c_str(), &crc, &size), &s_backend);
    EXPECT_EQ(size, 524288u);
    EXPECT_EQ(crc, s_image.crc32);
    std::vector<uint8_t> longer = retail_image();
    // One extra byte after otherwise correct contents: a matching beginning is not enough. The
    // null outputs in the next call show that CRC and size are optional.
    longer.push_back(0);
    EXPECT_EQ(bios_backend_for_file(s.write("long.bin", longer).c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(bios_backend_for_file((s.root() / "none.bin").c_str(), nullptr, &size), nullptr);
    // A file of no image's size is refused from its size, unread: a player may pick a disc image or
    // anything else as the BIOS.
    const fs::path huge = s.write("huge.bin", std::vector<uint8_t>{1});
    fs::resize_file(huge, 256ull << 20);  // sparse
    // A marker value that survives only if no CRC is stored, which is how the test sees that the
    // contents were not read.
    crc = 0xC0FFEEu;
    EXPECT_EQ(bios_backend_for_file(huge.c_str(), &crc, &size), nullptr);
    // The size is still reported for a refused file, unlike for the folder below, which leaves it
    // untouched.
    EXPECT_EQ(size, 256ull << 20);
    EXPECT_EQ(crc, 0xC0FFEEu) << "nothing was read";
    // A folder is no image (it opens for reading, with an unusable length).
    size = 7;
    EXPECT_EQ(bios_backend_for_file(s.dir("folder.bin").c_str(), &crc, &size), nullptr);
    EXPECT_EQ(size, 7u);
    // Headless mode sends the rejection text to stderr, where the test can capture it.
    g_headless = true;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(validate_bios_for_launch(s.root() / "folder.bin", s.root()));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("BIOS Mismatch: That BIOS (0 bytes"), std::string::npos);
}

TEST(BiosValidate, RejectedImagesSayWhy) {
    register_retail_backend();
    g_headless = true;  // no message box
    Scratch s;
    struct Case {
        std::vector<uint8_t> bytes;
        std::string says;
    };
    std::vector<uint8_t> unknown = retail_image();
    // The size stays right and one byte changes, so this row reaches the CRC comparison, while the
    // 1000-byte row already fails on size.
    unknown[100] ^= 0xFF;
    const uint32_t unknown_crc = crc32_compute(unknown.data(), unknown.size());
    char crc_text[16];
    // The message prints the CRC as eight upper-case hex digits with leading zeros, so the
    // expected text must use the same format.
    std::snprintf(crc_text, sizeof crc_text, "%08X", unknown_crc);
    const Case cases[] = {
        {std::vector<uint8_t>(1000, 0x55), "That BIOS (1000 bytes, CRC32 "},
        {unknown, std::string("That BIOS (524288 bytes, CRC32 ") + crc_text + ")"},
    };
    for (const Case& c : cases) {
        // Both rows reuse one name; write() truncates, so no bytes of the earlier candidate
        // remain.
        const fs::path p = s.write("candidate.bin", c.bytes);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(validate_bios_for_launch(p, s.root()));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("BIOS Mismatch: " + c.says), std::string::npos) << err;
        EXPECT_NE(err.find("This build accepts: SCPH-TEST (512 KB)"), std::string::npos) << err;
    }
    // The whole message, as the player reads it.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(validate_bios_for_launch(s.write("candidate.bin", unknown), s.root()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("BIOS Mismatch: That BIOS (524288 bytes, CRC32 ") + crc_text +
                  ") is not an image this build was compiled from.\n\nThis build accepts: SCPH-TEST (512 KB)\n\nThe "
                  "compiled-in code would execute against mismatched data and crash.\n");
    // A rejected image leaves no backend active. This also relies on earlier tests having
    // deactivated theirs.
    EXPECT_EQ(psx_bios_active, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(validate_bios_for_launch(s.write("good.bin", retail_image()), s.root()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Accepting an image also activates its backend, so validation has a lasting effect that must
    // be undone before the next test.
    EXPECT_EQ(psx_bios_active, &s_backend);
    psx_bios_deactivate();
}

}  // namespace
