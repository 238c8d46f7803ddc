// CHD images against chdman, the reference tool: discs made by mkdisc and converted by chdman read
// back sector for sector, and our own CHDs pass chdman's verify and extract to the same disc. A
// small chdman-made image is checked in so the reader is tested where chdman is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cdrom/disc/chd_codecs.h"
#include "cdrom/disc/chd_file.h"
#include "cdrom/disc/chd_writer.h"
#include "cdrom/disc/iso_reader.h"
#include "disc_fixture.h"

namespace {

using namespace cdrom_test;
using namespace PS1;
namespace mkdisc = QuenvarV4::mkdisc;

std::string find_chdman() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t pos = 0;
    while (pos <= dirs.size()) {
        const size_t colon = dirs.find(':', pos);
        const std::string dir = dirs.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        const std::string candidate = (dir.empty() ? "." : dir) + "/chdman";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    return {};
}

// Runs chdman with `args` (no shell); its output goes to `log`. True when it exits with 0.
bool run_chdman(const std::vector<std::string>& args, const std::string& log) {
    static const std::string chdman = find_chdman();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(chdman.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#define REQUIRE_CHDMAN()                                                   \
    do {                                                                   \
        if (find_chdman().empty()) GTEST_SKIP() << "chdman is not installed"; \
    } while (0)

// The sample disc with a Form 2 file added, so both kinds of Mode 2 sector are present: Form 1
// (whose parity a CHD may drop and rebuild) and Form 2 (which has none).
mkdisc::DiscLayout interop_layout(int audio_tracks) {
    mkdisc::DiscLayout layout = sample_layout(audio_tracks);
    mkdisc::DiscFile xa;
    xa.name = "MOVIE.STR";
    xa.form2 = true;
    xa.data.resize(3 * mkdisc::kForm2UnitBytes);
    for (size_t u = 0; u < 3; ++u) {
        uint8_t* unit = &xa.data[u * mkdisc::kForm2UnitBytes];
        unit[0] = 1;     // file
        unit[1] = 0;     // channel
        unit[2] = 0x48;  // submode: real-time, data (Form 2 is added by the builder)
        for (size_t i = 4; i < mkdisc::kForm2UnitBytes; ++i) unit[i] = uint8_t(i * 13 + u);
    }
    layout.files.push_back(std::move(xa));
    return layout;
}

std::string write_disc(const TempDir& dir, const std::string& stem, const mkdisc::DiscLayout& layout) {
    std::string error;
    EXPECT_TRUE(mkdisc::write_disc(layout, dir.path().string(), stem, &error)) << error;
    return dir.file(stem + ".cue");
}

struct CreateCase {
    const char* name;
    std::vector<std::string> options;  // extra createcd options
    int audio_tracks;
};

TEST(Chdman, CreatecdImagesReadLikeTheirCueSheet) {
    REQUIRE_CHDMAN();
    const CreateCase cases[] = {
        {"default codecs and hunk", {}, 2},
        {"cdzl", {"-c", "cdzl"}, 1},
        {"cdlz", {"-c", "cdlz"}, 1},
        {"cdfl", {"-c", "cdfl"}, 1},
        {"no compression", {"-c", "none"}, 1},
        {"one-frame hunks", {"-hs", std::to_string(kChdFrameBytes)}, 1},
        {"three-frame hunks, cdzl", {"-hs", std::to_string(3 * kChdFrameBytes), "-c", "cdzl"}, 2},
        {"hunks over 64 KiB, cdlz and cdzl", {"-hs", std::to_string(32 * kChdFrameBytes), "-c", "cdlz,cdzl"}, 1},
        {"data track only", {}, 0},
    };
    TempDir dir;
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cue = write_disc(dir, "game" + std::to_string(c.audio_tracks), interop_layout(c.audio_tracks));
        const std::string chd = dir.file("made.chd"), log = dir.file("chdman.log");
        std::vector<std::string> args = {"createcd", "-f", "-i", cue, "-o", chd};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(run_chdman(args, log)) << read_text(log);

        ISOReader src, image;
        ASSERT_TRUE(src.Open(cue));
        ASSERT_TRUE(image.Open(chd)) << "the reader refused chdman's image";
        expect_same_disc(src, image);
    }
}

TEST(Chdman, OurImagesVerifyAndExtractToTheSameDisc) {
    REQUIRE_CHDMAN();
    struct Case {
        const char* name;
        std::vector<uint32_t> codecs;
        uint32_t frames_per_hunk;
    };
    const Case cases[] = {
        {"mkdisc's default codecs", {kChdCodecCdLzma, kChdCodecCdZlib, kChdCodecCdFlac}, 8},
        {"cdzl", {kChdCodecCdZlib}, 8},
        {"cdlz", {kChdCodecCdLzma}, 8},
        {"cdfl", {kChdCodecCdFlac}, 8},
        {"cdfl, two-frame hunks", {kChdCodecCdFlac}, 2},
        {"cdzl, hunks over 64 KiB", {kChdCodecCdZlib, kChdCodecCdFlac}, 32},
        {"uncompressed", {}, 8},
    };
    TempDir dir;
    const std::string cue = write_disc(dir, "game", interop_layout(2));
    ISOReader src;
    ASSERT_TRUE(src.Open(cue));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChdWriteOptions options;
        for (size_t i = 0; i < c.codecs.size(); ++i) options.codecs[i] = c.codecs[i];
        options.frames_per_hunk = c.frames_per_hunk;
        const std::string chd = dir.file("ours.chd"), log = dir.file("chdman.log");
        std::string error;
        ASSERT_TRUE(chd_write_from_reader(src, chd, options, &error)) << error;

        ASSERT_TRUE(run_chdman({"verify", "-i", chd}, log)) << read_text(log);
        const std::string out_cue = dir.file("extracted.cue"), out_bin = dir.file("extracted.bin");
        ASSERT_TRUE(run_chdman({"extractcd", "-f", "-i", chd, "-o", out_cue, "-ob", out_bin}, log)) << read_text(log);
        ISOReader extracted;
        ASSERT_TRUE(extracted.Open(out_cue)) << read_text(out_cue);
        expect_same_disc(src, extracted);
    }
}

TEST(Chdman, ModeTwoFormOneSectorsLoseTheirParityInOurImages) {
    // chdman stores a verifying Form 1 sector without sync and parity (flagged in the hunk's
    // ECC-removal map); ours must do the same. Incompressible file data makes the parity
    // incompressible too, so the saving shows in the file size.
    constexpr uint32_t kNoiseSectors = 40;
    mkdisc::DiscLayout layout = interop_layout(0);
    std::vector<uint8_t> noise(size_t(kNoiseSectors) * 2048);
    uint32_t x = 12345;
    for (auto& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    layout.files.push_back({"", "NOISE.BIN", noise});
    TempDir dir;
    ISOReader src;
    ASSERT_TRUE(src.Open(write_disc(dir, "game", layout)));
    ChdWriteOptions zl;
    zl.codecs[0] = kChdCodecCdZlib;
    ChdWriteOptions stored_whole;  // parity kept: the plain deflate codec stores every byte
    stored_whole.codecs[0] = kChdCodecZlib;
    ASSERT_TRUE(chd_write_from_reader(src, dir.file("cd.chd"), zl, nullptr));
    ASSERT_TRUE(chd_write_from_reader(src, dir.file("plain.chd"), stored_whole, nullptr));
    // 12 sync and 276 parity bytes per noisy sector are not stored.
    EXPECT_LT(std::filesystem::file_size(dir.file("cd.chd")) + kNoiseSectors * 250,
              std::filesystem::file_size(dir.file("plain.chd")));
    ISOReader image;
    ASSERT_TRUE(image.Open(dir.file("cd.chd")));
    expect_same_disc(src, image);
}

// The checked-in image was made by chdman 0.251 (`chdman createcd`, default codecs) from the disc
// that fixture_layout() builds; the test rebuilds that disc and compares. Running the test with
// QUENVAR_REMAKE_CHD_FIXTURE set makes the image anew.
mkdisc::DiscLayout fixture_layout() {
    mkdisc::DiscLayout layout;
    layout.volume_id = "CHDFIXTURE";
    const std::string cnf = mkdisc::system_cnf_for("MAIN.EXE");
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    std::vector<uint8_t> exe(6000);
    for (size_t i = 0; i < exe.size(); ++i) exe[i] = uint8_t((i * 7) ^ (i >> 3));
    layout.files.push_back({"", "MAIN.EXE", exe});
    mkdisc::DiscFile xa;
    xa.name = "VOICE.XA";
    xa.form2 = true;
    xa.data.assign(2 * mkdisc::kForm2UnitBytes, 0);
    for (size_t u = 0; u < 2; ++u) {
        xa.data[u * mkdisc::kForm2UnitBytes + 2] = 0x64;  // submode: real-time audio
        for (size_t i = 4; i < mkdisc::kForm2UnitBytes; ++i) xa.data[u * mkdisc::kForm2UnitBytes + i] = uint8_t(i + u);
    }
    layout.files.push_back(std::move(xa));
    mkdisc::AudioTrack audio;
    audio.pcm = sample_pcm(6, 3);  // after the default stored pregap of 150 sectors
    layout.audio.push_back(std::move(audio));
    return layout;
}

TEST(Chdman, CheckedInChdmanImageReads) {
    const std::string fixture = std::string(QUENVAR_SOURCE_DIR) + "/tests/cdrom/fixtures/chdman_small.chd";
    TempDir dir;
    const std::string cue = write_disc(dir, "fixture", fixture_layout());
    if (std::getenv("QUENVAR_REMAKE_CHD_FIXTURE")) {
        ASSERT_TRUE(run_chdman({"createcd", "-f", "-i", cue, "-o", fixture}, dir.file("log"))) << read_text(dir.file("log"));
    }
    ChdStatus status;
    auto file = ChdFile::open(fixture, &status);
    ASSERT_TRUE(file) << chd_status_text(status);
    EXPECT_EQ(file->header().compressors[0], kChdCodecCdLzma);
    EXPECT_EQ(file->header().compressors[1], kChdCodecCdZlib);
    EXPECT_EQ(file->header().compressors[2], kChdCodecCdFlac);
    ISOReader src, image;
    ASSERT_TRUE(src.Open(cue));
    ASSERT_TRUE(image.Open(fixture));
    EXPECT_EQ(image.TrackCount(), 2u);
    EXPECT_EQ(image.GetVolumeID(), "CHDFIXTURE");
    expect_same_disc(src, image);
}

}  // namespace
