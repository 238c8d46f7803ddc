/*
 * Checks two steps in turn: parse_cue_sheet turns sheet text into lists of files and tracks, and
 * resolve_disc_path uses such a sheet to decide which path to mount and what notice to show. Most
 * tests write tiny files into a TempDir of their own and compare the returned struct field by
 * field. The image files hold only a few bytes, because these checks rest on names, file kinds and
 * presence, not on sector content. Sheet times are checked as sector counts, at 75 frames to the
 * second.
 */
#include "cdrom/disc/cue_sheet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

using namespace QuenvarV4;
using cdrom_test::TempDir;

TEST(CueSheet, FileLinesAndTypes) {
    TempDir dir;
    dir.write("My Game.bin", "x");
    dir.write("plain.bin", "x");
    dir.write("c.bin", "x");
    // Six lines give four entries. The first two cover a quoted name with a space, CRLF endings
    // and an unquoted name with a lower-case type. The line with no closing quote and the line
    // with an empty name add nothing, so the REM line becomes files[3].
    const std::string cue = dir.write("a.cue",
                                      "FILE \"My Game.bin\" BINARY\r\n"
                                      "FILE plain.bin binary\n"
                                      "FILE c.bin MOTOROLA\n"
                                      "FILE \"unterminated.bin BINARY\n"
                                      "FILE \"\" BINARY\n"
                                      "REM PROFILE x.bin\n");
    CueSheet s = parse_cue_sheet(cue);
    ASSERT_TRUE(s.ok);
    // The REM line holds the letters FILE, so it is a FILE line naming the word after them.
    ASSERT_EQ(s.files.size(), 4u);
    EXPECT_EQ(s.files[0].name, "My Game.bin");
    EXPECT_TRUE(s.files[0].binary);
    EXPECT_TRUE(s.files[0].exists);
    EXPECT_TRUE(s.files[1].binary);
    EXPECT_FALSE(s.files[2].binary);
    EXPECT_EQ(s.files[3].name, "x.bin");
    // No type word follows x.bin, so the entry does not count as BINARY.
    EXPECT_FALSE(s.files[3].binary);
    EXPECT_FALSE(s.files[3].exists);
    EXPECT_TRUE(s.has_non_binary_file());
    // Two good BINARY files do not make the sheet usable while other entries are non-BINARY or
    // missing.
    EXPECT_FALSE(s.usable());

    // t.wav is never written: the answer comes from the declared type, not from a file on disk.
    const std::string wave = dir.write("w.cue", "FILE \"t.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    EXPECT_TRUE(parse_cue_sheet(wave).has_non_binary_file());
    EXPECT_FALSE(parse_cue_sheet(dir.file("missing.cue")).ok);
}

TEST(CueSheet, NamesResolveWithSlashesAndAnyLetterCase) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "sub");
    dir.write("sub/file.bin", "x");
    dir.write("track01.bin", "x");
    // The first name uses a backslash as separator, the second differs from the file on disk only
    // in letter case. Both must resolve on a file system that tells case apart.
    const std::string cue = dir.write("a.cue", "FILE \"sub\\file.bin\" BINARY\nFILE \"TRACK01.BIN\" BINARY\n");
    CueSheet s = parse_cue_sheet(cue);
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_TRUE(s.files[0].exists);
    EXPECT_EQ(std::filesystem::path(s.files[0].path), dir.path() / "sub/file.bin");
    EXPECT_TRUE(s.files[1].exists);
    // The resolved path carries the spelling found on disk, not the one in the sheet, so it can be
    // opened as it stands.
    EXPECT_EQ(std::filesystem::path(s.files[1].path).filename(), "track01.bin");
    EXPECT_TRUE(s.usable());
}

TEST(CueSheet, TracksIndexesAndGaps) {
    TempDir dir;
    // a.bin is not written, so the track table must come from the text alone. The INDEX before any
    // FILE has no track to belong to, and track 3 is dropped for want of an INDEX 01, which leaves
    // tracks 1, 2 and 4.
    const std::string cue = dir.write("a.cue",
                                      "  INDEX 01 00:00:00\n"  // before any FILE
                                      "REM COMMENT\n"
                                      "FILE \"a.bin\" BINARY\n"
                                      "  TRACK 01 MODE2/2352\n"
                                      "    INDEX 01 00:00:00\n"
                                      "  TRACK 02 AUDIO\n"
                                      "    PREGAP 00:02:00\n"
                                      "    INDEX 00 01:00:00\n"
                                      "    INDEX 01 01:02:00\n"
                                      "    INDEX 02 01:03:00\n"
                                      "  TRACK 03 AUDIO\n"  // never reaches INDEX 01
                                      "  TRACK 04 AUDIO\n"
                                      "    INDEX 01 02:00:10\n"
                                      "  POSTGAP 00:01:00\n");
    CueSheet s = parse_cue_sheet(cue);
    ASSERT_EQ(s.tracks.size(), 3u);
    EXPECT_EQ(s.tracks[0].number, 1);
    EXPECT_FALSE(s.tracks[0].audio);
    EXPECT_EQ(s.tracks[0].sector_size, 2352u);
    const CueTrackRef& t2 = s.tracks[1];
    EXPECT_EQ(t2.number, 2);
    EXPECT_TRUE(t2.audio);
    // 00:02:00 is 2 * 75 = 150 sectors.
    EXPECT_EQ(t2.pregap, 150u);
    EXPECT_TRUE(t2.has_index0);
    // One minute is 60 * 75 = 4500 sectors, and INDEX 01 two seconds later gives 4650. INDEX 02 at
    // 01:03:00 would be 4725 and must not replace index1.
    EXPECT_EQ(t2.index0, 4500u);
    EXPECT_EQ(t2.index1, 4650u);
    // POSTGAP goes to the track open at that point, which is track 4; track 2 keeps 0.
    EXPECT_EQ(t2.postgap, 0u);
    EXPECT_EQ(s.tracks[2].number, 4);
    // 02:00:10 is 2 * 4500 + 10 = 9010.
    EXPECT_EQ(s.tracks[2].index1, 9010u);
    EXPECT_EQ(s.tracks[2].postgap, 75u);
    EXPECT_EQ(s.data_file_index(), 0u);
}

TEST(CueSheet, DeclaredSectorSizes) {
    struct Case {
        const char* mode;
        uint32_t size;
    };
    // A size of 0 means no sector size could be taken from the mode: 2324 is not accepted, and a
    // bare MODE2 gives no number. AUDIO gives none either, but is 2352 by definition. The track is
    // still listed in each case.
    const Case cases[] = {{"MODE2/2352", 2352}, {"MODE1/2048", 2048}, {"MODE2/2336", 2336},
                          {"MODE2/2324", 0},    {"MODE2", 0},         {"AUDIO", 2352}};
    TempDir dir;
    for (const Case& c : cases) {
        const std::string cue = dir.write(
            "a.cue", std::string("FILE a.bin BINARY\n TRACK 01 ") + c.mode + "\n  INDEX 01 00:00:00\n");
        CueSheet s = parse_cue_sheet(cue);
        ASSERT_EQ(s.tracks.size(), 1u) << c.mode;
        EXPECT_EQ(s.tracks[0].sector_size, c.size) << c.mode;
    }
}

// Writes a sheet with one file for each track and returns the cue path. Both files must exist, or
// the sheet would not be usable and resolve_disc_path would not mount it.
std::string two_track_cue(const TempDir& dir, const std::string& stem) {
    dir.write(stem + ".bin", "data");
    dir.write(stem + "_02.bin", "audio");
    return dir.write(stem + ".cue", "FILE \"" + stem + ".bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                                    "FILE \"" + stem + "_02.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
}

TEST(DiscPath, TrackFileMountsItsOwningCue) {
    TempDir dir;
    const std::string cue = two_track_cue(dir, "game");
    DiscPathResolution r = resolve_disc_path(dir.file("game.bin"));
    EXPECT_TRUE(r.cue_mounted);
    EXPECT_TRUE(r.owning_cue_found);
    EXPECT_FALSE(r.fell_back);
    EXPECT_EQ(r.mount_path, cue);
    EXPECT_EQ(r.data_file, dir.file("game.bin"));
    EXPECT_EQ(r.notice,
              "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 2 tracks (including CD audio) are available.");

    // The audio track's file also belongs to the sheet, found by scanning the folder.
    DiscPathResolution audio = resolve_disc_path(dir.file("game_02.bin"));
    // No game_02.cue exists, so a lookup by the file's own stem cannot find this sheet.
    EXPECT_TRUE(audio.owning_cue_found);
    EXPECT_EQ(audio.mount_path, cue);
}

TEST(DiscPath, SingleTrackCueMountsWithoutNotice) {
    TempDir dir;
    dir.write("one.bin", "data");
    const std::string cue = dir.write("one.cue", "FILE \"one.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    DiscPathResolution r = resolve_disc_path(dir.file("one.bin"));
    EXPECT_TRUE(r.owning_cue_found);
    EXPECT_EQ(r.mount_path, cue);
    // The notice tells the user about extra tracks; with one track nothing is gained by the
    // switch, so it stays empty although the cue is mounted.
    EXPECT_EQ(r.notice, "");
    // A .bin that no sheet lists stays itself.
    dir.write("other.bin", "x");
    // one.cue is still in the folder but names only one.bin, so being a neighbour is not enough to
    // own a file.
    DiscPathResolution lone = resolve_disc_path(dir.file("other.bin"));
    EXPECT_FALSE(lone.cue_mounted);
    EXPECT_EQ(lone.mount_path, dir.file("other.bin"));
}

TEST(DiscPath, CueNotices) {
    TempDir dir;
    struct Case {
        const char* cue_text;  // nullptr: no cue file at all
        const char* sibling;   // image file written next to it, or nullptr
        bool fell_back;
        std::string mount_name;
        std::string notice;
    };
    // The first row falls back because game.bin shares the cue's stem, although the sheet names
    // gone.bin. In the WAVE row t.wav is missing too, yet the notice speaks of the type, so that
    // check outranks the missing-file one. The row after it shows that all missing names are
    // listed, not just the first.
    const Case cases[] = {
        {"FILE \"gone.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n", "game.bin", true, "game.bin",
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.bin\". CD "
         "audio tracks described by the cue will not be available."},
        {nullptr, nullptr, false, "game.cue", "The cue sheet \"game.cue\" could not be read."},
        {"FILE \"t.wav\" WAVE\n", nullptr, false, "game.cue",
         "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
         "geometry and cannot be mounted."},
        {"FILE \"a.bin\" BINARY\nFILE \"b b.bin\" BINARY\n", nullptr, false, "game.cue",
         "The cue sheet \"game.cue\" references files that are not next to it: \"a.bin\", \"b b.bin\"."},
        {"REM nothing\n", nullptr, false, "game.cue", "The cue sheet \"game.cue\" names no FILE."},
    };
    for (const Case& c : cases) {
        // The rows share one folder. A game.cue or game.bin left by the first row would give the
        // second row a sheet to read or a file to fall back to. remove just returns false when
        // there is nothing to delete.
        std::filesystem::remove(dir.file("game.cue"));
        std::filesystem::remove(dir.file("game.bin"));
        if (c.cue_text) dir.write("game.cue", c.cue_text);
        if (c.sibling) dir.write(c.sibling, "data");
        DiscPathResolution r = resolve_disc_path(dir.file("game.cue"));
        EXPECT_EQ(r.fell_back, c.fell_back) << c.notice;
        EXPECT_FALSE(r.cue_mounted);
        // Without a fallback, mount_path stays the chosen cue path, so the caller still has a name
        // to show.
        EXPECT_EQ(std::filesystem::path(r.mount_path).filename(), c.mount_name);
        EXPECT_EQ(r.notice, c.notice);
    }
}

// Cue times are mm:ss:ff; a negative or out-of-range field would wrap into billions of sectors.
TEST(CueSheet, TimesOutOfRangeRefuseTheSheetWithTheirLine) {
    // Minutes run from 0 to 99, seconds to 59 and frames to 74; several rows step one past a
    // limit. The largest time, 99:59:74, is (99 * 60 + 59) * 75 + 74 = 449999 sectors and is
    // accepted.
    struct Case {
        const char* line;  // third line of the sheet
        bool ok;
    } cases[] = {
        {"  PREGAP 00:00:-1", false}, {"  PREGAP -1:00:00", false}, {"  INDEX 01 00:60:00", false},
        {"  INDEX 01 00:00:75", false}, {"  INDEX 01 100:00:00", false}, {"  INDEX 00 00:-2:00", false},
        {"  INDEX 01 99:59:74", true}, {"  PREGAP 00:02:00", true},
    };
    TempDir dir;
    dir.write("a.bin", "data");
    for (const Case& c : cases) {
        const std::string cue = dir.write("a.cue", std::string("FILE a.bin BINARY\n TRACK 01 MODE2/2352\n") + c.line +
                                                       "\n  INDEX 01 00:00:00\n POSTGAP 00:00:00\n");
        const CueSheet s = parse_cue_sheet(cue);
        EXPECT_EQ(s.ok, c.ok) << c.line;
        if (c.ok) continue;
        // rfind with position 0 tests whether the text starts with the prefix.
        EXPECT_EQ(s.error.rfind("line 3: time ", 0), 0u) << s.error;
        EXPECT_NE(s.error.find("out of range"), std::string::npos) << s.error;
    }
    dir.write("a.cue", "FILE a.bin BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n POSTGAP 00:00:-5\n");
    EXPECT_EQ(parse_cue_sheet(dir.file("a.cue")).error.rfind("line 4: ", 0), 0u);
    // a.bin shares the cue's stem and would serve as a fallback; without it the parse error has to
    // reach the notice.
    std::filesystem::remove(dir.file("a.bin"));
    const DiscPathResolution r = resolve_disc_path(dir.file("a.cue"));
    EXPECT_FALSE(r.cue_mounted);
    // The fields are printed as parsed numbers, so 00:00:-5 appears as 0:0:-5.
    EXPECT_NE(r.notice.find("could not be read: line 4: time 0:0:-5 is out of range"), std::string::npos) << r.notice;
}

// The fuzz layout that hung the owning-cue search: a FIFO named like a cue beside the chosen track
// file. Only regular files are opened; the search ends (the child is killed if it blocks).
TEST(DiscPath, FifoNamedLikeACueIsNotOpened) {
    TempDir dir;
    dir.write("x.bin", "data");
    // Opening a FIFO for reading waits for a writer, and there is none. x.cue is the name a stem
    // lookup would try, other.cue is met by a folder scan, and y.bin is the fallback candidate for
    // y.cue.
    ASSERT_EQ(::mkfifo(dir.file("x.cue").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("other.cue").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("y.bin").c_str(), 0600), 0);
    dir.write("y.cue", "FILE gone.bin BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    // EXPECT_EXIT runs the block in a child process. If a call blocks, SIGALRM ends the child
    // after ten seconds, which is not an exit with code 0, so the test fails instead of hanging
    // the run.
    EXPECT_EXIT(
        {
            ::alarm(10);
            const DiscPathResolution r = resolve_disc_path(dir.file("x.bin"));
            const DiscPathResolution fallback = resolve_disc_path(dir.file("y.cue"));  // y.bin is a FIFO
            const bool sound = !r.owning_cue_found && r.mount_path == dir.file("x.bin") && !fallback.fell_back &&
                               !parse_cue_sheet(dir.file("x.cue")).ok;
            std::exit(sound ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DiscPath, ChdAndEmptyPathsResolveToThemselves) {
    // The upper-case extension shows that a CHD is recognised in any letter case; the path need
    // not exist for it to be returned unchanged.
    DiscPathResolution r = resolve_disc_path("/tmp/some/game.CHD");
    EXPECT_EQ(r.mount_path, "/tmp/some/game.CHD");
    EXPECT_FALSE(r.cue_mounted || r.fell_back || r.owning_cue_found);
    EXPECT_EQ(r.notice, "");
    EXPECT_TRUE(path_has_extension_ci("x/Y.CuE", ".cue"));
    // The whole extension has to match, not just its beginning.
    EXPECT_FALSE(path_has_extension_ci("x/y.cue2", ".cue"));
    EXPECT_EQ(resolve_disc_path("").notice, "");
}

}  // namespace
