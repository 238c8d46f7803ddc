// Start-up preparation of the run-time code store: where captures go (environment, environment
// files, capture roots), the compile switch, and the standard command as an argument vector.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runtime_code/overlays/autocompile.h"
#include "runtime_code/code/store_startup.h"
#include "runtime_code/overlays/capture.h"

namespace {

namespace fs = std::filesystem;
using Inputs = QuenvarV4::CodeStoreStartup;

class CodeStoreStartup : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) / ("css_" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(root);
        in.runtime_dir = root / "run" / "time";
        in.out_dir = root / "out dir 'q'";
        in.game_id = "GAME-1";
        fs::create_directories(in.runtime_dir);
        fs::create_directories(in.out_dir);
        // Some tests leave their variable set, and the calling shell may have its own, so each
        // test starts with all four removed.
        for (const char* v : {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_AUTOCOMPILE_OFF",
                              "PSX_OVERLAY_AUTOCOMPILE_CMD"})
            ::unsetenv(v);
    }
    void TearDown() override {
        // Pending capture work must end before its folder is deleted.
        overlay_capture_wait_pending();
        fs::remove_all(root);
    }
    fs::path root;
    Inputs in;
};

TEST_F(CodeStoreStartup, ARelativeCaptureFileResolvesAgainstTheOutputFolder) {
    ::setenv("PSX_OVERLAY_CAPTURES", "caps/c.json", 1);
    QuenvarV4::prepare_code_store(in);
    // Paths compare by their text, so the expected one is normalised first.
    EXPECT_EQ(fs::path(overlay_capture_path()), (in.out_dir / "caps" / "c.json").lexically_normal());
    // Preparation also creates the folder that will hold the capture file.
    EXPECT_TRUE(fs::is_directory(in.out_dir / "caps"));
}

TEST_F(CodeStoreStartup, AnEnvironmentFileOfAParentFolderResolvesAgainstThatFolder) {
    // The file lies one level above runtime_dir. The comment line is skipped, and the blanks and
    // quotes around the value are dropped. The relative path then starts at run, not at out_dir as
    // it does for a variable of the process.
    std::ofstream(root / "run" / ".quenvar.env") << "# captures\n  PSX_OVERLAY_CAPTURES = \"caps/c.json\"  \n";
    QuenvarV4::prepare_code_store(in);
    EXPECT_EQ(fs::path(overlay_capture_path()), (root / "run" / "caps" / "c.json").lexically_normal());
}

TEST_F(CodeStoreStartup, ACaptureRootHoldsAFolderPerGame) {
    ::setenv("PSX_OVERLAY_CAPTURE_ROOT", (root / "captures").c_str(), 1);
    QuenvarV4::prepare_code_store(in);
    EXPECT_EQ(fs::path(overlay_capture_path()), root / "captures" / "GAME-1" / "overlay_captures.json");
}

TEST_F(CodeStoreStartup, TheCompileSwitchIsOffOnlyWhenSetAndNotZero) {
    // The command stays the same for both calls, so the switch alone moves the answer from 0 to 1.
    in.has_command = true;
    in.command = "/bin/true";
    ::setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", "1", 1);
    QuenvarV4::prepare_code_store(in);
    EXPECT_EQ(autocompile_configured(), 0);
    ::setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", "0", 1);
    QuenvarV4::prepare_code_store(in);
    EXPECT_EQ(autocompile_configured(), 1);
    ::unsetenv("PSX_OVERLAY_AUTOCOMPILE_OFF");
}

TEST_F(CodeStoreStartup, TheStandardCommandCarriesEveryPathAsOneArgument) {
    const fs::path T = root / "tool chain $(x); 'q\"";
    const std::string caps = (in.out_dir / "a b;c.json").string(), toml = (in.out_dir / "g$(id).toml").string();
    const auto argv = QuenvarV4::standard_compile_command(T, caps, toml, in.runtime_dir, "gcc", "/opt/my gcc/g++");
    // Returns the element that follows the flag. The loop stops one short of the end, so a flag
    // without a value reports "(missing)" instead of reading past the vector.
    auto after = [&](const std::string& flag) {
        for (size_t i = 0; i + 1 < argv.size(); ++i)
            if (argv[i] == flag) return argv[i + 1];
        return std::string("(missing)");
    };
    EXPECT_EQ(argv[0], (T / "quenvar-overlay-compile").string());
    EXPECT_EQ(after("--captures"), caps);
    EXPECT_EQ(after("--game-toml"), toml);
    EXPECT_EQ(after("--runtime-include"), (T / "include").string());
    EXPECT_EQ(after("--out-dir"), (in.runtime_dir / "cache").string());
    EXPECT_EQ(after("--compiler"), "gcc");
    EXPECT_EQ(after("--gcc"), "/opt/my gcc/g++");
    const auto tcc = QuenvarV4::standard_compile_command(T, caps, "", in.runtime_dir, "tcc", "");
    // With no compiler path given, tcc is taken from the tool folder and comes last.
    EXPECT_EQ(tcc.back(), (T / "tcc" / "tcc").string());
    // An empty settings path becomes game.toml. Index 4 counts the program, --captures with its
    // value, and --game-toml, so the order of the flags matters here.
    EXPECT_EQ(tcc[4], "game.toml");
}

}  // namespace
