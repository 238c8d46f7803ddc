// Donor media: the declared identity is checked before the file is touched; the demo disc gives the
// same canonical bytes as bin/cue, as a plain 2048-byte image, as our CHD and as chdman's, and those
// bytes are the data track's user data as Python reads them out of the raw sectors; cartridge images
// in the two other byte orders verify against their big-endian digest.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "config/testing_files.h"
#include "mod_system/packages/mod_values.h"
#include "mod_system/resolution/mod_media.h"
#include "support/child_run.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

const std::string kDigest(64, 'a');

std::string media_error(const fs::path& path, const std::string& format, uint64_t size, const std::string& sha) {
    ModMediaBytes out;
    std::string error = "stale";
    EXPECT_FALSE(load_mod_media(path, format, size, sha, out, &error)) << path;
    EXPECT_EQ(out, nullptr);
    return error;
}

std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ModMedia, DeclaredIdentityIsCheckedBeforeTheFileIsRead) {
    testing_files::ScratchDir dir;
    const fs::path absent = dir.path() / "absent.bin";
    struct Case {
        uint64_t size;
        std::string sha;
    } cases[] = {
        {0, kDigest},
        {536870913, kDigest},
        {100, std::string(63, 'a') + "A"},
        {100, std::string(63, 'a')},
        {100, std::string(63, 'a') + "g"},
    };
    for (const Case& c : cases)
        for (const char* format : {"file", "psx-disc", "n64-rom", "tape"})
            EXPECT_EQ(media_error(absent, format, c.size, c.sha), "invalid donor size or SHA-256") << c.size << format;
    // The largest size is accepted as far as the identity goes: the missing file is what fails then.
    EXPECT_NE(media_error(absent, "file", 536870912, kDigest), "invalid donor size or SHA-256");
    EXPECT_EQ(media_error(absent, "tape", 1, kDigest), "unsupported donor media format");
}

TEST(ModMedia, PlainFilesAreTakenAsTheyAre) {
    testing_files::ScratchDir dir;
    const std::string text = "donor bytes";
    const fs::path file = dir.write("donor.bin", text);
    const std::string sha = fingerprint_text(text);
    ModMediaBytes out;
    std::string error;
    ASSERT_TRUE(load_mod_media(file, "file", text.size(), sha, out, &error)) << error;
    EXPECT_EQ(std::string(out->begin(), out->end()), text);
    EXPECT_EQ(media_error(file, "file", text.size() + 1, sha), "donor file size does not match");
    EXPECT_EQ(media_error(file, "file", text.size(), kDigest), "donor SHA-256 does not match");
    EXPECT_NE(media_error(dir.path() / "none", "file", 4, kDigest), "");  // the file system's own text
    // A folder bound where a file belongs is refused by the file system's size query.
    EXPECT_NE(media_error(dir.path(), "file", 4, kDigest).find("Is a directory"), std::string::npos);
}

TEST(ModMedia, CartridgeImagesInEveryByteOrderGiveTheBigEndianBytes) {
    testing_files::ScratchDir dir;
    std::vector<uint8_t> big(256);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + 3);
    const uint8_t magic[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(magic, magic + 4, big.begin());
    std::vector<uint8_t> swapped = big, little = big;
    for (size_t i = 0; i < big.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    for (size_t i = 0; i < big.size(); i += 4) {
        little[i] = big[i + 3];
        little[i + 1] = big[i + 2];
        little[i + 2] = big[i + 1];
        little[i + 3] = big[i];
    }
    const std::string sha = sha256_text(big.data(), big.size());
    for (const auto* image : {&big, &swapped, &little}) {
        const fs::path path = dir.write_bytes("rom.bin", *image);
        ModMediaBytes out;
        std::string error;
        ASSERT_TRUE(load_mod_media(path, "n64-rom", image->size(), sha, out, &error)) << error;
        EXPECT_EQ(*out, big);
    }
    std::vector<uint8_t> odd = big;
    odd[0] = 0x12;
    EXPECT_EQ(media_error(dir.write_bytes("odd.bin", odd), "n64-rom", odd.size(), sha), "unrecognized N64 ROM byte order");
    for (const uint64_t size : {63ull, 65ull, 67108868ull}) {
        const fs::path path = dir.path() / ("sized" + std::to_string(size));
        std::ofstream(path).close();
        fs::resize_file(path, size);  // sparse: the size check comes before any read
        EXPECT_EQ(media_error(path, "n64-rom", size, sha), "invalid N64 ROM size") << size;
    }
    EXPECT_EQ(media_error(dir.path() / "sized63", "n64-rom", 64, sha), "donor file size does not match");
}

// The data track's user data straight out of the raw sectors (offset 16 for mode 1, 24 for mode 2),
// written as a plain image with its digest beside it.
const char* const kUserData = R"PY(
import hashlib, sys
raw = open(sys.argv[1], 'rb').read()
user = b''.join(raw[i + (16 if raw[i + 15] == 1 else 24):][:2048] for i in range(0, len(raw), 2352))
open(sys.argv[2] + '/data.iso', 'wb').write(user)
open(sys.argv[2] + '/data.sha256', 'w').write(hashlib.sha256(user).hexdigest())
)PY";

class DemoDisc : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef QUENVAR_DEMO_CUE
        GTEST_SKIP() << "the demo disc is not part of this build";
#else
        cue = QUENVAR_DEMO_CUE;
        bin = fs::path(cue).replace_extension(".bin");
        const fs::path script = dir.write("user_data.py", kUserData);
        const auto r = child_run::run(dir.path(), {"/usr/bin/python3", script.string(), bin.string(), dir.path().string()},
                                      child_run::clean_environment({}), std::chrono::seconds(60));
        ASSERT_EQ(r.status, 0) << r.output;
        iso = dir.path() / "data.iso";
        user = slurp(iso);
        sha = dir.read("data.sha256");
        ASSERT_EQ(sha.size(), 64u);
#endif
    }
    std::vector<uint8_t> load(const fs::path& path) {
        ModMediaBytes out;
        std::string error;
        EXPECT_TRUE(load_mod_media(path, "psx-disc", user.size(), sha, out, &error)) << path << ": " << error;
        return out ? *out : std::vector<uint8_t>();
    }
    testing_files::ScratchDir dir;
    fs::path cue, bin, iso;
    std::vector<uint8_t> user;
    std::string sha;
};

TEST_F(DemoDisc, EveryImageFormGivesTheDataTrackUserData) {
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(load(cue), user) << "bin/cue with its audio track";
    EXPECT_EQ(load(iso), user) << "plain 2048-byte image";
#ifdef QUENVAR_DEMO_CHD
    EXPECT_EQ(load(QUENVAR_DEMO_CHD), user) << "our CHD";
#endif
    // Without the audio track the digest is the same: only the data track counts.
    fs::create_symlink(bin, dir.path() / "only.bin");
    const fs::path single = dir.write("only.cue", "FILE \"only.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    EXPECT_EQ(load(single), user) << "data track alone";
}

TEST_F(DemoDisc, ChdmanImageGivesTheSameBytes) {
    if (access("/usr/bin/chdman", X_OK) != 0) GTEST_SKIP() << "chdman is not installed";
    const fs::path chd = dir.path() / "chdman.chd";
    const auto r = child_run::run(dir.path(), {"/usr/bin/chdman", "createcd", "-i", cue.string(), "-o", chd.string()},
                                  child_run::clean_environment({}), std::chrono::seconds(120));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(load(chd), user);
}

TEST_F(DemoDisc, DamagedOrMismatchedDiscsAreRefused) {
    // More sectors than the volume declares: the volume no longer covers the track.
    std::vector<uint8_t> longer = user;
    longer.resize(user.size() + 2048 * 3);
    const fs::path padded = dir.write_bytes("padded.iso", longer);
    EXPECT_EQ(media_error(padded, "psx-disc", longer.size(), sha256_text(longer.data(), longer.size())),
              "donor data-track size does not match");
    // Cut short: the track is shorter than declared.
    std::vector<uint8_t> cut(user.begin(), user.begin() + 2048 * 40);
    EXPECT_EQ(media_error(dir.write_bytes("cut.iso", cut), "psx-disc", user.size(), sha),
              "donor data-track size does not match");
    EXPECT_EQ(media_error(iso, "psx-disc", user.size(), kDigest), "donor SHA-256 does not match");
    EXPECT_EQ(media_error(iso, "psx-disc", user.size() - 2048, sha), "donor data-track size does not match");
    // Not an ISO9660 volume, and not an image at all.
    std::vector<uint8_t> blank(2048 * 20);
    EXPECT_EQ(media_error(dir.write_bytes("blank.iso", blank), "psx-disc", blank.size(), kDigest),
              "donor disc is not a 2048-byte ISO9660 volume");
    EXPECT_EQ(media_error(dir.path(), "psx-disc", user.size(), sha), "cannot open donor disc");
}

}  // namespace
