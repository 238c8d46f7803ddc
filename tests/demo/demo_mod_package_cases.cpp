// The demo game as a player leaves it after the launcher's mods page: a package ZIP written by
// Python's zipfile is installed and switched on through the launcher's own mod provider, which keeps
// the choice in the game's mods folder; the program, started from the outside over the demo, then
// shows the renamed title. With the package's last version removed the next run shows the stock one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/gl_driver_leaks.h"
#include "launcher/mod_provider.h"
#include "mod_system/runtime/mod_runtime.h"
#include "support/child_run.h"

#define STB_IMAGE_IMPLEMENTATION
#include "support/png_read.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

constexpr int kTitleFrame = 150;
constexpr const char* kPackage = "demo.retitle";
constexpr const char* kFeature = "retitle";

// The package a mod author would ship: it targets the demo's executable by its SHA-256 and renames
// the title text where the EXE holds it, guarded by the stock bytes.
const char* const kMakePackage = R"PY(
import hashlib, struct, sys, zipfile
exe_path, out = sys.argv[1], sys.argv[2]
exe = open(exe_path, 'rb').read()
load = struct.unpack_from('<I', exe, 0x18)[0]
at = exe.index(b'QUENVAR\0', 2048)
manifest = '''format_version = 10
id = "demo.retitle"
version = "1.0.0"
name = "Retitled Demo"
author = "A Player"
[[target]]
game_id = "QNVR-00001"
exe_sha256 = "%s"
[[feature]]
id = "retitle"
name = "New title"
[[patch]]
feature = "retitle"
target = "main_exe"
address = 0x%08X
expected = "%s"
replace = "%s"
''' % (hashlib.sha256(exe).hexdigest(), load + at - 2048, b'QUENVAR'.hex(), b'QUENMOD'.hex())
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('manifest.toml', manifest)
    z.writestr('README.txt', 'Renames the title.\n')
)PY";

using Image = png_read::Image;

Image load_png(const fs::path& p) { return png_read::rgb(p); }

// Pixels that differ between two pictures of the same size, in the rows [y0, y1).
size_t differing(const Image& a, const Image& b, int y0, int y1) {
    size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < a.w; ++x) {
            const size_t at = (size_t(y) * a.w + x) * 3;
            n += std::memcmp(&a.rgb[at], &b.rgb[at], 3) != 0;
        }
    return n;
}

struct Played {
    int status = -1;
    std::string output;
    Image picture;  // the display at the title frame
};

// The program and our BIOS linked into <root>/bin, so the game's folders (mods, settings, cards) are
// that folder's; HOME and the XDG folders lie in the root too.
class PlayerFolder {
public:
    PlayerFolder() : root_(fs::temp_directory_path() / ("quenvar-modpackage-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "home");
        fs::create_symlink(QUENVAR_PROGRAM_PATH, root_ / "bin" / "quenvar");
        fs::create_symlink(QUENVAR_BIOS_ROM_PATH, root_ / "bin" / "QuenvarBIOS.rom");
        std::ofstream(root_ / "bin" / "settings.toml") << "[video]\nwindow_width = 640\nantialiasing = false\n";
    }
    ~PlayerFolder() {
        std::error_code ec;
        fs::remove_all(root_, ec);
        for (const char* lock : {"", "-c", "-l", "-n"}) fs::remove(xauthority().string() + lock, ec);
    }
    const fs::path& root() const { return root_; }
    fs::path mods() const { return root_ / "bin" / "mods"; }

    // A window under its own Xvfb (a headless run takes no screenshot), software renderer.
    Played play(int n) const {
        const fs::path shot = root_ / ("shot" + std::to_string(n) + ".png");
        std::vector<std::string> argv = {"/usr/bin/xvfb-run", "-a", "-f", xauthority().string(),
                                         "-s", "-screen 0 1024x768x24", (root_ / "bin" / "quenvar").string(),
                                         "--game", QUENVAR_DEMO_GAME_FILE, "--no-launcher", "--renderer", "software"};
        std::vector<std::string> env = child_run::clean_environment(
            {"PSX_EXIT_AFTER_FRAMES=" + std::to_string(kTitleFrame + 2), "PSX_SHOT_FRAME=" + std::to_string(kTitleFrame),
             "PSX_SHOT_PATH=" + shot.string(), "HOME=" + (root_ / "home").string(),
             "XDG_CACHE_HOME=" + (root_ / "home" / "cache").string(),
             "XDG_CONFIG_HOME=" + (root_ / "home" / "config").string()});
        if (!gl_driver_leaks::asan_options_for_gl_child().empty())
            env.push_back("ASAN_OPTIONS=" + gl_driver_leaks::asan_options_for_gl_child());
#ifdef QUENVAR_TEST_ASAN
        const std::chrono::seconds deadline(480);
#else
        const std::chrono::seconds deadline(120);
#endif
        const child_run::Result c = child_run::run(root_, argv, env, deadline);
        Played r{c.status, c.output, load_png(shot.string() + ".display.png")};
        return r;
    }

private:
    fs::path xauthority() const { return root_.string() + ".xauthority"; }
    fs::path root_;
};

uint32_t exe_entry() {
    std::ifstream in(QUENVAR_DEMO_EXE_FILE, std::ios::binary);
    const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    uint32_t entry = 0;
    if (bytes.size() > 0x14) std::memcpy(&entry, &bytes[0x10], 4);
    return entry;
}

// The launcher's start for this game: the runtime reads the mods folder as the program does.
void open_launcher(const PlayerFolder& folder) {
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(folder.mods(), "QNVR-00001", exe_entry(), QUENVAR_DEMO_EXE_FILE, &error)) << error;
}

TEST(DemoModPackage, InstalledFromAZipItRenamesTheTitleUntilItsLastVersionIsRemoved) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
    PlayerFolder folder;
    const fs::path zip = folder.root() / "retitle.psxmod";
    {
        std::ofstream(folder.root() / "make_package.py") << kMakePackage;
        const std::vector<std::string> argv = {"/usr/bin/python3", (folder.root() / "make_package.py").string(),
                                               QUENVAR_DEMO_EXE_FILE, zip.string()};
        const child_run::Result made =
            child_run::run(folder.root(), argv, child_run::clean_environment({}), std::chrono::seconds(60));
        ASSERT_EQ(made.status, 0) << made.output;
    }

    const Played stock = folder.play(0);
    ASSERT_EQ(stock.status, 0) << stock.output;
    ASSERT_EQ(stock.picture.w, 320) << stock.output;
    EXPECT_EQ(stock.output.find("applied mod plan"), std::string::npos) << stock.output;

    // The mods page: install the archive, tick its feature, press PLAY (the commit keeps the choice).
    TessorLauncherCModProvider* p = mod_runtime_launcher_provider();
    open_launcher(folder);
    ASSERT_TRUE(p->install(p->user, zip.c_str())) << p->error(p->user);
    ASSERT_EQ(p->package_count(p->user), 1);
    TessorLauncherCModPackage listed{};
    ASSERT_TRUE(p->package_get(p->user, 0, &listed));
    EXPECT_STREQ(listed.id, kPackage);
    ASSERT_TRUE(p->feature_enable(p->user, kPackage, kFeature, 1)) << p->error(p->user);
    ASSERT_TRUE(p->commit(p->user, QUENVAR_DEMO_CUE)) << p->error(p->user);
    const std::string fingerprint = mod_runtime_fingerprint();
    ASSERT_EQ(fingerprint.size(), 64u);
    EXPECT_TRUE(fs::is_regular_file(folder.mods() / "state.toml"));

    const Played modded = folder.play(1);
    ASSERT_EQ(modded.status, 0) << modded.output;
    ASSERT_EQ(modded.picture.w, stock.picture.w) << modded.output;
    ASSERT_EQ(modded.picture.h, stock.picture.h) << modded.output;
    EXPECT_NE(modded.output.find("quenvar: applied mod plan " + fingerprint + "\n"), std::string::npos) << modded.output;
    // The title band changes; the scene under it is the stock one.
    EXPECT_GT(differing(modded.picture, stock.picture, 0, 64), 50u) << "the title reads QUENMOD";
    EXPECT_EQ(differing(modded.picture, stock.picture, 120, stock.picture.h), 0u);

    // A later launcher start: the active version is not removable; switched off, it is, and its
    // package folder goes with it.
    open_launcher(folder);
    ASSERT_EQ(p->package_count(p->user), 1) << "the installed package is found again";
    EXPECT_FALSE(p->remove(p->user, kPackage, "1.0.0"));
    EXPECT_STREQ(p->error(p->user), "cannot remove an active package version");
    ASSERT_TRUE(p->feature_enable(p->user, kPackage, kFeature, 0)) << p->error(p->user);
    ASSERT_TRUE(p->remove(p->user, kPackage, "1.0.0")) << p->error(p->user);
    EXPECT_FALSE(fs::exists(folder.mods() / "installed" / kPackage));
    EXPECT_EQ(p->package_count(p->user), 0);
    ASSERT_TRUE(p->commit(p->user, QUENVAR_DEMO_CUE)) << p->error(p->user);

    const Played after = folder.play(2);
    ASSERT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(after.output.find("applied mod plan"), std::string::npos) << after.output;
    // Removal leaves the stored choice, which the program reads and keeps without effect.
    const std::string kept = "quenvar: mod selection kept but inactive: demo.retitle is not in this build's mod catalog\n";
    EXPECT_NE(after.output.find(kept), std::string::npos) << after.output;
    ASSERT_EQ(after.picture.w, stock.picture.w) << after.output;
    ASSERT_EQ(after.picture.h, stock.picture.h) << after.output;
    EXPECT_EQ(differing(after.picture, stock.picture, 0, stock.picture.h), 0u) << "the stock title again";
}

}  // namespace
