// What is wrong with a disc image's files, looked at before anything opens them: kinds of file that
// would block or never end a read, a CHD without its header, track files shorter than their cue
// sheet; and nothing said of a sound image or of a missing file (which has its own message).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cdrom/disc/disc_check.h"
#include "cdrom/temp_dir.h"

namespace {

using QuenvarV4::check_disc_files;

std::string cue_two_tracks(const std::string& bin, const char* second_index) {
    return "FILE \"" + bin + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 " +
           second_index + "\n";
}

TEST(DiscCheck, NamesTheFileAndWhatIsWrong) {
    cdrom_test::TempDir d;
    d.write("good.bin", std::string(2352 * 100, '\0'));
    d.write("good.cue", cue_two_tracks("good.bin", "00:01:00"));  // track 2 at sector 75 of 100
    d.write("beyond.cue", cue_two_tracks("good.bin", "00:02:00"));  // sector 150: past the end
    d.write("cut.bin", std::string(2352 * 100 - 1000, '\0'));
    d.write("cut.cue", cue_two_tracks("cut.bin", "00:01:00"));
    d.write("zeros.chd", std::string(4096, '\0'));
    std::string chd(4096, '\0');
    chd.replace(0, 8, "MComprHD");
    d.write("header.chd", chd);
    ::mkfifo(d.file("pipe.bin").c_str(), 0600);
    std::filesystem::create_directories(d.file("folder.bin"));
    d.write("piped.cue", "FILE \"pipe.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");

    const struct {
        const char* name;
        std::string text;  // empty: nothing wrong
        bool usable;
    } cases[] = {
        {"good.cue", "", true},
        {"good.bin", "", true},
        {"header.chd", "", true},
        {"missing.cue", "", true},
        {"beyond.cue",
         "disc image file " + d.file("good.bin") +
             " is shorter than its cue sheet says: 100 sectors, but track 2 starts at sector 150 (" + d.file("beyond.cue") + ")",
         true},
        {"cut.cue",
         "disc image file " + d.file("cut.bin") + " is shorter than its cue sheet says: it ends 1352 bytes into sector 99 (of 2352) (" +
             d.file("cut.cue") + ")",
         true},
        {"zeros.chd", "disc image " + d.file("zeros.chd") + " is not a CHD image (it does not begin with a CHD header)", false},
        {"pipe.bin", "disc image " + d.file("pipe.bin") + " is a FIFO, not a regular file; it is not used", false},
        {"folder.bin", "disc image " + d.file("folder.bin") + " is a folder, not a regular file; it is not used", false},
        {"piped.cue", "disc image " + d.file("pipe.bin") + " is a FIFO, not a regular file; it is not used", false},
    };
    for (const auto& c : cases) {
        const QuenvarV4::DiscFileProblem p = check_disc_files(d.file(c.name));
        EXPECT_EQ(p.text, c.text) << c.name;
        EXPECT_EQ(p.usable, c.usable) << c.name;
    }
}

}  // namespace
