// Crash-safe writes: a temporary beside the file, flushed, then renamed over it.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

}  // namespace
