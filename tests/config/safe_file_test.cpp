// Crash-safe writes: a temporary beside the file, flushed, then renamed over it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/safe_file.h"
#include "config/testing_files.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

TEST(SafeFile, WriteThroughANamedTemporary) {
    testing_files::ScratchDir dir;
    const fs::path file = dir.path() / "state.toml", tmp = dir.path() / "state.toml.tmp";
    dir.write("state.toml", "old");
    SafeWriteStep step = SafeWriteStep::publish;
    ASSERT_TRUE(write_file_through(file, tmp, "new", &step));
    EXPECT_EQ(step, SafeWriteStep::none);
    EXPECT_EQ(dir.read("state.toml"), "new");
    EXPECT_FALSE(fs::exists(tmp));

    // A link planted under the temporary's name is not written through.
    dir.write("elsewhere.txt", "theirs");
    fs::create_symlink(dir.path() / "elsewhere.txt", tmp);
    EXPECT_FALSE(write_file_through(file, tmp, "mine", &step));
    EXPECT_EQ(step, SafeWriteStep::open);
    EXPECT_EQ(dir.read("elsewhere.txt"), "theirs");
    EXPECT_EQ(dir.read("state.toml"), "new");
    fs::remove(tmp);

    // The rename fails onto a folder: the temporary goes, the folder stays.
    dir.write("busy/inside.txt", "x");
    EXPECT_FALSE(write_file_through(dir.path() / "busy", dir.path() / "busy.tmp", "mine", &step));
    EXPECT_EQ(step, SafeWriteStep::publish);
    EXPECT_FALSE(fs::exists(dir.path() / "busy.tmp"));
    EXPECT_EQ(dir.read("busy/inside.txt"), "x");
}

TEST(SafeFile, ReplacingKeepsPermissionsAndWritesThroughLinks) {
    testing_files::ScratchDir dir;
    dir.write("real.ini", "one");
    fs::permissions(dir.path() / "real.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(dir.path() / "real.ini", dir.path() / "link.ini");
    ASSERT_TRUE(write_file_replacing(dir.path() / "link.ini", "two"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.ini"));
    EXPECT_EQ(dir.read("real.ini"), "two");
    EXPECT_EQ(fs::status(dir.path() / "real.ini").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// A card or settings file that is a symbolic link is written where the link leads, whether or not that
// file exists yet: the link stays a link and its target gets the content. Chains are followed; a loop
// or a target folder that is not there fails and leaves the link as it was.
TEST(SafeFile, ReplacingWritesThroughLiveAndDanglingLinks) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link name -> target as written in the link
        const char* target;                                      // the file that gets the content; null: fails
        int error;                                               // errno when it fails
    };
    const Case cases[] = {
        {"a live link", {{"card1.mcd", "@real.mcd"}}, "real.mcd", 0},
        {"a dangling absolute link", {{"card1.mcd", "@store/new.mcd"}}, "store/new.mcd", 0},
        {"a dangling relative link", {{"card1.mcd", "store/rel.mcd"}}, "store/rel.mcd", 0},
        {"a chain ending in a file not made", {{"card1.mcd", "hop"}, {"hop", "store/end.mcd"}}, "store/end.mcd", 0},
        {"a loop", {{"card1.mcd", "hop"}, {"hop", "card1.mcd"}}, nullptr, ELOOP},
        {"a target folder that is not there", {{"card1.mcd", "@nowhere/x.mcd"}}, nullptr, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_files::ScratchDir dir;
        dir.write("real.mcd", "old");
        fs::create_directory(dir.path() / "store");
        for (const auto& [link, target] : c.links)
            fs::create_symlink(target[0] == '@' ? (dir.path() / target.substr(1)).string() : target, dir.path() / link);
        errno = 0;
        const bool ok = write_file_replacing(dir.path() / "card1.mcd", "new");
        EXPECT_EQ(ok, c.target != nullptr);
        EXPECT_TRUE(fs::is_symlink(dir.path() / "card1.mcd"));
        if (c.target) {
            EXPECT_EQ(dir.read(c.target), "new");
        } else {
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(dir.read("real.mcd"), "old");
        }
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// The temporary is made afresh: a link planted under its name is not written through (the write
// fails and the link's target stays); a file of our own number left by an earlier run is replaced.
TEST(SafeFile, ReplacingNeverOpensAPlantedTemporary) {
    testing_files::ScratchDir dir;
    dir.write("card1.mcd", "old");
    dir.write("theirs.txt", "theirs");
    const fs::path tmp = dir.path() / ("card1.mcd.tmp." + std::to_string(::getpid()));
    fs::create_symlink(dir.path() / "theirs.txt", tmp);
    EXPECT_FALSE(write_file_replacing(dir.path() / "card1.mcd", "new"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(dir.read("theirs.txt"), "theirs");
    EXPECT_EQ(dir.read("card1.mcd"), "old");
    fs::remove(tmp);
    dir.write(tmp.filename().string(), "left over");
    ASSERT_TRUE(write_file_replacing(dir.path() / "card1.mcd", "new"));
    EXPECT_EQ(dir.read("card1.mcd"), "new");
    EXPECT_FALSE(fs::exists(tmp));
}

}  // namespace
