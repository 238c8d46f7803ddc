/*
 * Checks how the program finds the folder it runs from and what it keeps there. The folder comes
 * from argv[0] or the AppImage path; small .cfg files in it remember chosen paths, and other files
 * are searched for from it upward. An installed copy instead gets a data folder in the user's
 * home, filled from the installed resources and refreshed at each start without losing the
 * player's files. The cases work on real files in scratch folders, and several depend on
 * environment variables or permissions that they must put back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "common/paths.h"
#include "config/testing_files.h"
#include "host/session/startup/runtime_dir.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;

namespace {

// An executable path inside a scratch runtime folder (the file need not exist).
class RuntimeFolder : public ::testing::Test {
protected:
    // APPIMAGE takes precedence over argv[0], so a value inherited from the shell would send every
    // lookup away from the scratch folder.
    void SetUp() override {
        ::unsetenv("APPIMAGE");
        exe = (dir.path() / "app" / "quenvar").string();
        fs::create_directories(dir.path() / "app");
    }
    fs::path app() const { return dir.path() / "app"; }
    testing_files::ScratchDir dir;
    std::string exe;
};

}  // namespace

TEST_F(RuntimeFolder, FolderOfArgv0OrAppImage) {
    EXPECT_EQ(exe_dir_from_argv(exe.c_str()), app());
    // Without a usable argv[0] the answer is the working folder, never an empty path.
    EXPECT_EQ(exe_dir_from_argv(""), ".");
    EXPECT_EQ(exe_dir_from_argv(nullptr), ".");
    EXPECT_TRUE(exe_dir_from_argv("relative/prog").is_absolute());
    ::setenv("APPIMAGE", (dir.path() / "images" / "Game.AppImage").c_str(), 1);
    // The same exe as in the first check, but now the folder of the image file wins.
    EXPECT_EQ(exe_dir_from_argv(exe.c_str()), dir.path() / "images");
    ::unsetenv("APPIMAGE");
}

TEST_F(RuntimeFolder, SidecarFiles) {
    // A line written with CRLF reads back the same path; a relative path anchors on the runtime folder.
    dir.write("app/bios.cfg", "bios/SCPH.bin\r\n");
    EXPECT_EQ(read_cached_path(exe.c_str(), "bios.cfg"), app() / "bios/SCPH.bin");
    // A blank line counts as no path, the same as a missing file.
    dir.write("app/disc.cfg", "\n");
    EXPECT_TRUE(read_cached_path(exe.c_str(), "disc.cfg").empty());
    EXPECT_TRUE(read_cached_path(exe.c_str(), "none.cfg").empty());

    // A path inside the runtime folder is stored relative to it, so it still holds after the
    // folder is moved; one outside is stored in full. Both read back as the original path.
    write_cached_path(exe.c_str(), "bios.cfg", app() / "bios" / "x.bin");
    EXPECT_EQ(dir.read("app/bios.cfg"), "bios/x.bin\n");
    const fs::path outside = dir.path() / "elsewhere" / "y.bin";
    write_cached_path(exe.c_str(), "bios.cfg", outside);
    EXPECT_EQ(dir.read("app/bios.cfg"), outside.string() + "\n");
    EXPECT_EQ(read_cached_path(exe.c_str(), "bios.cfg"), outside);
    // An empty path writes the blank line that reads back as no choice, and the file itself stays.
    write_cached_path(exe.c_str(), "disc.cfg", "");
    EXPECT_EQ(dir.read("app/disc.cfg"), "\n");
    EXPECT_EQ(sidecar_cfg_path(exe.c_str(), "disc.cfg"), app() / "disc.cfg");
}

TEST_F(RuntimeFolder, FindingRuntimeFiles) {
    fs::create_directories(dir.path() / "app" / "build" / "bin");
    std::string deep_exe = (dir.path() / "app" / "build" / "bin" / "quenvar").string();
    dir.write("app/game.toml", "");
    // Neither the working folder nor the executable's folder holds it: found two folders up.
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", deep_exe.c_str()), app() / "game.toml");
    // Returns the folder that holds the entry, not the entry itself. The walk goes from bin to
    // build to app; a start path naming a file that does not exist works too.
    EXPECT_EQ(find_upward(dir.path() / "app" / "build" / "bin", "game.toml"), app());
    EXPECT_EQ(find_upward(dir.path() / "app" / "build" / "bin" / "file.txt", "game.toml"), app());
    EXPECT_TRUE(find_upward(dir.path(), "no-such-entry-anywhere").empty());
    // With a second copy beside the executable, the nearer one must win over the one two folders
    // up.
    dir.write("app/build/bin/game.toml", "");
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", deep_exe.c_str()), dir.path() / "app/build/bin/game.toml");
    EXPECT_TRUE(resolve_existing_runtime_path("/no/such/abs/file", deep_exe.c_str()).empty());
    EXPECT_TRUE(resolve_existing_runtime_path("", deep_exe.c_str()).empty());
    EXPECT_TRUE(resolve_existing_runtime_path(nullptr, deep_exe.c_str()).empty());

    EXPECT_EQ(anchor_on_exe_dir(exe.c_str(), "cards"), app() / "cards");
    EXPECT_EQ(anchor_on_exe_dir(exe.c_str(), "/abs/cards"), "/abs/cards");
    // Empty stays empty and does not turn into the runtime folder itself, so an unset option
    // remains recognisable.
    EXPECT_TRUE(anchor_on_exe_dir(exe.c_str(), "").empty());
}

TEST_F(RuntimeFolder, InstalledCopyMirrorsItsResources) {
    const fs::path prefix = dir.path() / "usr";
    const fs::path res = prefix / "share" / "quenvar";
    dir.write("usr/bin/quenvar", "exe");
    dir.write("usr/share/quenvar/game.toml", "v1");
    dir.write("usr/share/quenvar/quenvar", "skipped: named like the executable");
    dir.write("usr/share/quenvar/assets/font.ttf", "f");
    dir.write("usr/share/quenvar/mods/bundled/manifest.toml", "m");
    dir.write("usr/share/quenvar/saves/ignored.sav", "s");
    const fs::path home = dir.path() / "home";
    fs::create_directories(home);

    // Not an installed layout: no data folder.
    EXPECT_TRUE(installed_data_dir(dir.path() / "app" / "quenvar", nullptr, home.c_str()).empty());
    // The layout is an installed one, but with neither a data home nor a home folder there is
    // nowhere to put the data.
    EXPECT_TRUE(installed_data_dir(prefix / "bin" / "quenvar", nullptr, nullptr).empty());

    fs::path data = installed_data_dir(prefix / "bin" / "quenvar", nullptr, home.c_str());
    ASSERT_EQ(data, home / ".local/share/Quenvar");
    EXPECT_EQ(dir.read("home/.local/share/Quenvar/game.toml"), "v1");
    EXPECT_FALSE(fs::exists(data / "quenvar"));
    EXPECT_TRUE(fs::is_symlink(data / "assets"));
    // mods is a real folder with only the bundled part linked inside it, so a player's own mods
    // can lie beside it without being written into the installation.
    EXPECT_FALSE(fs::is_symlink(data / "mods"));
    EXPECT_TRUE(fs::is_symlink(data / "mods" / "bundled"));
    // saves is created real and empty: files from the bundle's saves are not carried over.
    EXPECT_TRUE(fs::is_directory(data / "saves"));
    EXPECT_FALSE(fs::exists(data / "saves" / "ignored.sav"));

    // A second start re-copies files, keeps the links, leaves a player's real folder alone, and turns a
    // "saves" link into a real folder.
    dir.write("usr/share/quenvar/game.toml", "v2");
    // The bundle gains a levels folder while the player already has a real one of that name, so
    // the mirror meets a conflict it must leave alone.
    dir.write("usr/share/quenvar/levels/a.dat", "a");
    fs::create_directories(data / "levels");
    dir.write("home/.local/share/Quenvar/levels/mine.dat", "mine");
    // Puts the link in place of the real folder; saves written through it would land in the
    // installed resources.
    fs::remove_all(data / "saves");
    fs::create_directory_symlink(res / "saves", data / "saves");
    // An empty XDG_DATA_HOME is treated like an unset one.
    fs::path again = installed_data_dir(prefix / "bin" / "quenvar", "", home.c_str());
    EXPECT_EQ(again, data);
    EXPECT_EQ(dir.read("home/.local/share/Quenvar/game.toml"), "v2");
    EXPECT_TRUE(fs::is_symlink(data / "assets"));
    EXPECT_FALSE(fs::is_symlink(data / "levels"));
    EXPECT_TRUE(fs::exists(data / "levels" / "mine.dat"));
    EXPECT_FALSE(fs::is_symlink(data / "saves"));
    EXPECT_TRUE(fs::is_directory(data / "saves"));

    // XDG_DATA_HOME, when absolute, takes the place of ~/.local/share.
    const fs::path xdg = dir.path() / "xdg";
    EXPECT_EQ(installed_data_dir(prefix / "bin" / "quenvar", xdg.c_str(), home.c_str()), xdg / "Quenvar");
}

TEST(HostPaths, ResolveAndRelative) {
    EXPECT_EQ(host_resolve("/proj", "a/b"), "/proj/a/b");
    EXPECT_EQ(host_resolve("/proj", "/abs"), "/abs");
    EXPECT_TRUE(host_resolve("/proj", "").empty());
    EXPECT_TRUE(host_resolve("rel", "x").is_absolute());
    EXPECT_EQ(relative_to_folder("/srv/q/bios/x.bin", "/srv/q"), "bios/x.bin");
    EXPECT_EQ(relative_to_folder("/srv/q", "/srv/q"), ".");
    // A path outside the folder comes back unchanged. "/srv/q/../other/x" begins with the folder's
    // name but leads out of it, so it also counts as outside and keeps its ".." as written.
    EXPECT_EQ(relative_to_folder("/srv/other/x.bin", "/srv/q"), "/srv/other/x.bin");
    EXPECT_EQ(relative_to_folder("/srv/q/../other/x", "/srv/q"), "/srv/q/../other/x");
    EXPECT_EQ(relative_to_folder("rel/x", "/srv/q"), "rel/x");
    EXPECT_EQ(relative_to_folder("/srv/q/x", ""), "/srv/q/x");
}

TEST(BundleMirror, APlayersFolderIsNeverReplacedByABundleFile) {
    testing_files::ScratchDir dir;
    // The bundle has a file where the player has a folder of the same name, so this entry must be
    // skipped, while the plain file readme.txt is still replaced.
    dir.write("res/notes", "bundle file");
    dir.write("res/readme.txt", "new");
    dir.write("data/notes/mine.txt", "player's own");
    dir.write("data/readme.txt", "old");
    link_bundle_entries(dir.path() / "res", dir.path() / "data", "");
    EXPECT_EQ(dir.read("data/notes/mine.txt"), "player's own");
    EXPECT_EQ(dir.read("data/readme.txt"), "new");
}

// A runtime folder that cannot be written is said once, naming it; a writable one says nothing. A
// read-only folder is also tried where the permission bits bind (not as root).
TEST_F(RuntimeFolder, AnUnwritableFolderIsSaidInOneLine) {
    testing::internal::CaptureStderr();
    // The capture has to be read before the next one starts, because the framework allows only one
    // at a time.
    EXPECT_TRUE(report_unwritable_runtime_dir(app()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const fs::path gone = dir.path() / "gone";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(report_unwritable_runtime_dir(gone));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quenvar: the runtime folder " + gone.string() +
                  " cannot be written (No such file or directory): settings, key bindings, memory cards and the BIOS "
                  "and disc choices are not saved this run\n");

    // The owner may still list and enter the folder but not create files in it.
    fs::permissions(app(), fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(report_unwritable_runtime_dir(app()));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be written (Permission denied)"), std::string::npos);
    }
    // Write permission is needed again to delete the folder's contents when the scratch folder is
    // cleaned up.
    fs::permissions(app(), fs::perms::owner_all);
}
