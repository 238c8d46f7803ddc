// Disc resolution before a session mounts an image: the file to mount, disc keys and the roster, the
// serial and netplay expectation of a disc, and the verdicts of the launch check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "disc_fixture.h"
#include "host/present/paths/state.h"
#include "host/session/media/disc_resolve.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;
using cdrom_test::TempDir;

namespace {

class DiscResolve : public ::testing::Test {
protected:
    void SetUp() override {
        g_headless = true;
        g_disc_serials.clear();
        g_disc_netplay_fps.clear();
        g_netplay_disc_expect = NetplayDiscExpect{};
    }
};

TEST_F(DiscResolve, TrackFileMountsItsCueSheet) {
    TempDir dir;
    const std::string cue = cdrom_test::write_sample_disc(dir, "Game", 0);
    EXPECT_EQ(normalize_disc_path_for_launch(dir.file("Game.bin")), fs::absolute(cue).lexically_normal().string());
    EXPECT_EQ(normalize_disc_path_for_launch(cue), fs::absolute(cue).lexically_normal().string());
    EXPECT_EQ(normalize_disc_path_for_launch(""), "");
}

TEST_F(DiscResolve, KeysRosterAndPerDiscTables) {
    EXPECT_EQ(disc_key("/x/Game (Disc 2).CUE"), "GAME (DISC 2)");
    EXPECT_EQ(disc_key("game.tar.chd"), "GAME.TAR");
    const std::vector<fs::path> roster = {"discs/game1.cue", "discs/game2.cue"};
    struct Case {
        std::string chosen;
        int index;
    };
    const Case cases[] = {{"/elsewhere/GAME2.bin", 1}, {"game1.chd", 0}, {"game3.cue", -1}, {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(roster_index_for_disc(roster, c.chosen), c.index) << c.chosen;

    // Without a serial table every disc is checked against the game's own id.
    EXPECT_EQ(expected_serial_for_disc("/a/game2.bin", "SLUS_000.01"), "SLUS_000.01");
    g_disc_serials = {{"GAME1", "SLUS_000.01"}, {"GAME2", "SLUS_000.02"}};
    EXPECT_EQ(expected_serial_for_disc("/a/game2.bin", "SLUS_000.01"), "SLUS_000.02");
    EXPECT_EQ(expected_serial_for_disc("/a/other.bin", "SLUS_000.01"), "");

    // A per-disc fingerprint replaces only the fingerprint.
    g_netplay_disc_expect = NetplayDiscExpect{true, 3, true, 1234, "aa"};
    g_disc_netplay_fps = {{"GAME2", "bb"}};
    const NetplayDiscExpect e = netplay_expect_for_disc("game2.cue");
    EXPECT_TRUE(e.require_cue);
    EXPECT_EQ(e.required_tracks, 3);
    EXPECT_EQ(e.required_leadout_lba, 1234u);
    EXPECT_EQ(e.required_disc_fp, "bb");
    EXPECT_EQ(netplay_expect_for_disc("game1.cue").required_disc_fp, "aa");
}

TEST_F(DiscResolve, LaunchCheckVerdicts) {
    TempDir dir;
    const std::string cue = cdrom_test::write_sample_disc(dir, "Game", 0);
    {
        std::ofstream(dir.file("noise.iso"), std::ios::binary) << std::string(2048 * 40, '\x5A');
    }
    struct Case {
        std::string path;
        std::string serial;
        DiscVerdict verdict;
        const char* says;
    };
    const Case cases[] = {
        {cue, "SLES_123.45", DiscVerdict::ok, nullptr},
        {cue, "", DiscVerdict::ok, nullptr},
        {cue, "slus_999.99", DiscVerdict::warned, "does not contain the expected game ID SLUS_999.99 in the early disc"},
        {dir.file("noise.iso"), "", DiscVerdict::warned, "Disc Image Warning: "},
        {dir.file("missing.cue"), "", DiscVerdict::not_found, "Disc Image Not Found: "},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(check_disc_for_launch(c.path, c.serial), c.verdict) << c.path << " " << c.serial;
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.says) {
            EXPECT_NE(err.find(c.says), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        EXPECT_EQ(validate_disc_for_launch(c.path, c.serial), c.verdict != DiscVerdict::not_found);
    }
    ::testing::internal::CaptureStderr();
    check_disc_for_launch(dir.file("missing.cue"), "");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("\n\nSelected path:\n" + dir.file("missing.cue")),
              std::string::npos);
}

// A sheet whose only file is not there: the check names that file first and once, not the sheet's
// own bytes' lack of an ISO9660 header; asked for the reason, it tells nothing and gives one line.
TEST_F(DiscResolve, CueWhoseFileIsMissingNamesItFirstAndOnce) {
    TempDir dir;
    std::ofstream(dir.file("Lost.cue")) << "FILE \"Lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(check_disc_for_launch(dir.file("Lost.cue"), ""), DiscVerdict::not_found);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Disc Image Not Found: The cue sheet \"Lost.cue\" references files that are not next to it: "
                        "\"Lost.bin\".\n",
                        0),
              0u)
        << err;
    EXPECT_EQ(err.find("Lost.bin"), err.rfind("Lost.bin")) << err;
    EXPECT_EQ(err.find("ISO9660"), std::string::npos) << err;
    std::string reason;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(check_disc_for_launch(dir.file("Lost.cue"), "", &reason), DiscVerdict::not_found);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reason, "The cue sheet \"Lost.cue\" references files that are not next to it: \"Lost.bin\".");
}

TEST_F(DiscResolve, CueWithAMissingTrackStillValidates) {
    TempDir dir;
    cdrom_test::write_sample_disc(dir, "Game", 0);
    std::ifstream in(dir.file("Game.cue"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text += "FILE \"Game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    std::ofstream(dir.file("Broken.cue")) << text;
    // The data track and its serial are readable: the check passes without a word. Whether the drive can
    // mount the sheet is the mount's question, not the check's.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(validate_disc_for_launch(dir.file("Broken.cue"), ""));
    EXPECT_EQ(check_disc_for_launch(dir.file("Broken.cue"), "SLES_123.45"), DiscVerdict::ok);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
