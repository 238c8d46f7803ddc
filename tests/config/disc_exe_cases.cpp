// The executable a disc boots, as the game description's loader takes it when [game] names neither exe
// nor rom: SYSTEM.CNF's BOOT line, the file it names, and the layout from that file's header.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "cdrom/disc/disc_boot_exe.h"
#include "config/game_config.h"
#include "config/testing_files.h"
#include "tools/mkdisc/disc_builder.h"

extern char** environ;

using QuenvarV4::load_game_config;
using QuenvarV4::mkdisc::DiscFile;

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(DiscBootExe, BootPathOfSystemCnf) {
    struct Case {
        const char* text;
        const char* boot;
    };
    const Case cases[] = {
        {"BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\n", "SLUS_000.01"},
        {"TCB = 4\nEVENT = 10\nboot=cdrom:GAME.EXE;1\n", "GAME.EXE"},      // any case, no spaces, no backslash
        {"BOOT\t=\tcdrom:\\\\DATA\\MAIN.EXE;1 1\r\n", "DATA\\MAIN.EXE"},  // one folder deep, an argument after it
        {"BOOT = cdrom:\\PROG.EXE", "PROG.EXE"},                           // no version, no line end
        {"BOOT2 = cdrom:\\OTHER.EXE;1\r\nBOOT = cdrom:\\RIGHT.EXE;1\r\n", "RIGHT.EXE"},
        {"TCB = 4\r\nSTACK = 801FFF00\r\n", ""},
        {"BOOT = \r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(QuenvarV4::system_cnf_boot_path(c.text), c.boot) << c.text;
}

// A project folder with game.toml and a disc whose files are `files`.
class DiscGame : public ::testing::Test {
protected:
    void SetUp() override { dir.write(".git/HEAD", ""); }
    std::string make_disc(const std::vector<DiscFile>& files) {
        QuenvarV4::mkdisc::DiscLayout layout;
        layout.files = files;
        std::string error;
        EXPECT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.path().string(), "Game", &error)) << error;
        return (dir.path() / "Game.cue").string();
    }
    QuenvarV4::GameConfig load(const std::string& game_keys) {
        dir.write("game.toml", "[game]\nname = \"G\"\n" + game_keys + "\n[recompiler]\nseeds = \"seeds.txt\"\n");
        return load_game_config(dir.path() / "game.toml");
    }
    std::string load_error(const std::string& game_keys) {
        try {
            load(game_keys);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(loaded)";
    }
    testing_files::ScratchDir dir;
};

TEST_F(DiscGame, WithoutExeTheDiscsBootFileIsTheExecutable) {
    const auto exe = testing_files::make_exe(0x80020000, 0x80020010, 0x1801, 0x22, 0x801FFF00);
    make_disc({{"", "SYSTEM.CNF", bytes_of("BOOT = cdrom:\\BIN\\MAIN.EXE;1\r\n")}, {"BIN", "MAIN.EXE", exe}});
    const QuenvarV4::GameConfig cfg = load("disc = \"Game.cue\"");
    EXPECT_EQ(cfg.exe_on_disc, "BIN\\MAIN.EXE");
    EXPECT_EQ(cfg.exe_on_disc_bytes, exe);
    EXPECT_TRUE(cfg.exe_path.empty());
    EXPECT_EQ(cfg.load_address, 0x80020000u);
    EXPECT_EQ(cfg.entry_pc, 0x80020010u);
    EXPECT_EQ(cfg.text_size, 0x2000u);
    EXPECT_EQ(cfg.out_stem, "MAIN");
    ASSERT_EQ(cfg.discs.size(), 1u);
    EXPECT_EQ(cfg.discs[0], dir.path() / "Game.cue");

    // An exe named wins over the disc, and the disc list is read once.
    dir.write_bytes("LOCAL.EXE", testing_files::make_exe(0x80030000, 0x80030000, 0x800));
    const QuenvarV4::GameConfig named = load("exe = \"LOCAL.EXE\"\ndiscs = [\"Game.cue\"]");
    EXPECT_TRUE(named.exe_on_disc.empty());
    EXPECT_EQ(named.exe_path, dir.path() / "LOCAL.EXE");
    EXPECT_EQ(named.load_address, 0x80030000u);
    EXPECT_EQ(named.discs.size(), 1u);
}

TEST_F(DiscGame, ADiscThatBootsNothingFailsTheLoadNamingWhatIsMissing) {
    const auto exe = testing_files::make_exe(0x80010000, 0x80010000, 0x800);
    const std::string game = (dir.path() / "game.toml").string();
    // Without a disc the message is the one for a missing executable.
    EXPECT_EQ(load_error(""), game + ": [game] missing 'exe' or 'rom' field");

    const std::string cue = make_disc({{"", "MAIN.EXE", exe}});
    std::string e = load_error("disc = \"Game.cue\"");
    EXPECT_NE(e.find(game + ": "), std::string::npos) << e;
    EXPECT_NE(e.find(cue + ": the disc has no SYSTEM.CNF"), std::string::npos) << e;

    make_disc({{"", "SYSTEM.CNF", bytes_of("BOOT = cdrom:\\SLUS_999.99;1\r\n")}, {"", "MAIN.EXE", exe}});
    e = load_error("disc = \"Game.cue\"");
    EXPECT_NE(e.find("SYSTEM.CNF's BOOT names SLUS_999.99, which is not on the disc"), std::string::npos) << e;

    EXPECT_NE(load_error("disc = \"Missing.cue\"").find("cannot open the disc image"), std::string::npos);
}

// The boot file of an ISO9660 image that genisoimage made (2048-byte sectors, its own directory
// layout), read with our reader.
TEST(DiscBootExe, ReadsTheBootFileOfAnImageMadeByGenisoimage) {
    const char* tool = "/usr/bin/genisoimage";
    if (access(tool, X_OK) != 0) GTEST_SKIP() << "genisoimage is not installed";
    testing_files::ScratchDir dir;
    std::vector<uint8_t> exe = testing_files::make_exe(0x80010000, 0x80010000, 0x3000, 0x5A);
    dir.write("root/SYSTEM.CNF", "BOOT = cdrom:\\GAME\\START.EXE;1\r\nTCB = 4\r\n");
    dir.write_bytes("root/GAME/START.EXE", exe);
    dir.write_bytes("root/GAME/OTHER.DAT", std::vector<uint8_t>(5000, 7));
    const std::string iso = (dir.path() / "game.iso").string();
    const std::string root = (dir.path() / "root").string();
    std::vector<std::string> args = {tool, "-quiet", "-V", "GAME", "-o", iso, root};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool, nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    QuenvarV4::DiscBootExe boot;
    std::string error;
    ASSERT_TRUE(QuenvarV4::read_disc_boot_exe(iso, boot, error)) << error;
    EXPECT_EQ(boot.name, "GAME\\START.EXE");
    EXPECT_EQ(boot.bytes, exe);
}

}  // namespace
