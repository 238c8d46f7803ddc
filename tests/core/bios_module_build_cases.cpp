// BIOS modules built by the program's own toolchain: the build script drives our translator and the
// native compiler over a synthetic image (its CRC forged to a known console image's), and the
// module is found, loaded, registered and run. A stale module in the cache is replaced by a fresh
// build; a failed build leaves an earlier module file as it was.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "booted_machine.h"
#include "core/bios/backend.h"
#include "core/bios/modules.h"
#include "core/generated/dispatch.h"
#include "core/bus/memory.h"
#include "forge_crc.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kKnownCrc = 0x8D8CB7E4u;  // SCPH5501's

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Runs a program with an argument vector; its exit code, or -1.
int run_argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BiosModuleBuild : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(QUENVAR_BINARY_DIR) / "tests" /
               ("bios_module_build_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        exe_dir = root / "program";
        toolchain = exe_dir / "overlay_toolchain";
        fs::create_directories(toolchain);
        // The program's toolchain, item by item, so that a case can add its own compiler.txt.
        for (const char* item : {"python", "bios_module_build.py", "quenvar-bios", "include"})
            fs::create_symlink(fs::path(OVERLAY_TOOLCHAIN) / item, toolchain / item);
        std::vector<uint8_t> rom = read_bytes(MODULE_ROM);
        ASSERT_EQ(rom.size(), PSX_BIOS_IMAGE_SIZE);
        rom.resize(rom.size() - 4);  // the tail is zero fill: room for the CRC's four bytes
        forge_crc(rom, kKnownCrc);
        bios = root / "player.bin";
        write_bytes(bios, rom);
        psx_bios_registry_reset();
        ASSERT_NE(psx_bios_bundled(), nullptr);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string cache_path() const {
        char buf[PSX_BIOS_CACHE_PATH_MAX];
        EXPECT_EQ(psx_bios_module_cache_path(exe_dir.c_str(), "SCPH5501", kKnownCrc, buf, sizeof(buf)), 1);
        return buf;
    }
    std::vector<std::string> script(const fs::path& image, const fs::path& out, const std::string& stem) const {
        return {(toolchain / "python/bin/python3").string(), (toolchain / "bios_module_build.py").string(),
                "--dump", image.string(), "--toolchain", toolchain.string(), "--stem", stem, "--out", out.string(),
                "--flavor", "0", "--arch-abi", "linux-x64", "--compiler", "gcc"};
    }

    fs::path root, exe_dir, toolchain, bios;
};

TEST_F(BiosModuleBuild, StaleModuleIsRebuiltByTheTranslatorThenLoadedAndRun) {
    // A module of another translator version waits in the cache.
    fs::create_directories(fs::path(cache_path()).parent_path());
    fs::copy_file(FAKE_MODULE_STALE, cache_path());
    ASSERT_EQ(psx_bios_module_supported(exe_dir.c_str()), 1);

    static std::vector<std::pair<std::string, float>> seen;
    seen.clear();
    psx_bios_module_set_progress([](void*, const char* text, float f) { seen.emplace_back(text, f); }, nullptr);
    char err[512] = {};
    const PsxBiosBackend* b = psx_bios_module_acquire(bios.c_str(), exe_dir.c_str(), 1, err, sizeof(err));
    psx_bios_module_set_progress(nullptr, nullptr);
    ASSERT_NE(b, nullptr) << err;

    // Built from this image: its identity, not built in, registered under its stem, in the cache.
    EXPECT_EQ(b->image->crc32, kKnownCrc);
    EXPECT_EQ(b->image->size, PSX_BIOS_IMAGE_SIZE);
    EXPECT_EQ(b->image->bundled, 0u);
    EXPECT_STREQ(b->image->image_id, "SCPH5501");
    EXPECT_EQ(psx_bios_find("SCPH5501"), b);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), exe_dir.c_str()), 1);
    EXPECT_NE(std::string(psx_bios_module_last_message()).find("loaded " + cache_path()), std::string::npos);
    std::vector<float> stages;
    for (const auto& [text, f] : seen)
        if (f >= 0) stages.push_back(f);
    EXPECT_EQ(stages, (std::vector<float>{0.02f, 0.05f, 0.15f, 0.3f, 0.9f, 1.0f}));
    EXPECT_EQ(seen.back().first, "BIOS backend ready.");

    // Used: the module's translated reset code runs on the bus as the active backend.
    CPUState cpu{};
    ASSERT_TRUE(boot_machine(cpu));
    memory_init(bios.c_str());
    ASSERT_EQ(psx_bios_activate(b), 1);
    cpu.gpr[31] = 0;
    cpu.gpr[29] = 0x801FFF00u;
    psx_dispatch(&cpu, 0xBFC00000u);
    uint32_t sum, marker;
    std::memcpy(&sum, g_psx_ram + 0x1000, 4);
    std::memcpy(&marker, g_psx_ram + 0x1004, 4);
    EXPECT_EQ(sum, 55u);
    EXPECT_EQ(marker, 0x4D4F4442u);

    // Once registered, a second acquisition builds nothing.
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), exe_dir.c_str(), 0, err, sizeof(err)), b);
}

TEST_F(BiosModuleBuild, FailedBuildsLeaveTheEarlierModuleAndSayWhy) {
    const fs::path out = root / "module.so";
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    std::vector<uint8_t> short_image(1000, 0);
    write_bytes(root / "short.bin", short_image);
    struct Case { const char* name; fs::path image; std::string stem; const char* gcc; int exit_code; };
    const Case cases[] = {
        {"compiler fails", bios, "SCPH5501", "/bin/false", 3},
        {"image too short", root / "short.bin", "SCPH5501", nullptr, 3},
        {"image missing", root / "none.bin", "SCPH5501", nullptr, 3},
        {"stem not an identifier", bios, "5501; rm -rf x", nullptr, 2},
    };
    for (const Case& c : cases) {
        write_bytes(out, earlier);
        std::vector<std::string> args = script(c.image, out, c.stem);
        if (c.gcc) {
            args.push_back("--gcc");
            args.push_back(c.gcc);
        }
        EXPECT_EQ(run_argv(args), c.exit_code) << c.name;
        EXPECT_EQ(read_bytes(out), earlier) << c.name;
        for (const auto& e : fs::directory_iterator(root))
            EXPECT_EQ(e.path().filename().string().find(".SCPH5501_build_"), std::string::npos) << c.name << ": left " << e.path();
    }

    // Through the program: the compiler named in compiler.txt fails, the reason says where to look.
    std::ofstream(toolchain / "compiler.txt") << "/bin/false\n";
    char err[512] = {};
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), exe_dir.c_str(), 1, err, sizeof(err)), nullptr);
    EXPECT_STREQ(err, "bios_module_build.py exited 3 (see log above)");
    EXPECT_FALSE(fs::exists(cache_path()));
}

}  // namespace
