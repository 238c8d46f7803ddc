/*
 * Checks how a BIOS image on disk becomes a registered backend: it is identified by size and CRC,
 * looked up in a cache below the program's folder, and built by the toolchain there when the cache
 * has no usable module. Images get a forged CRC and the modules are prebuilt fakes, so no real
 * translator or compiler runs. The backend registry and the progress callback outlive a single
 * test, so the fixture resets the registry and the build test takes its callback off again.
 */
#include "core/bios/modules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/checksum.h"
#include "forge_crc.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kKnownCrc = 0x8D8CB7E4u;  // one of the known images

// The scratch folder doubles as the program's folder: tests pass root as the executable directory,
// so the cache lies below it and goes away with it.
class BiosModules : public ::testing::Test {
protected:
    void SetUp() override {
        // Inside the build tree: the fake toolchain's script must be allowed to run.
        root = fs::path(QUENVAR_BINARY_DIR) / "tests" /
               ("bios_modules_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown may have left a folder with the same process id and
        // test name.
        fs::remove_all(root);
        fs::create_directories(root);
        // A module registered by an earlier test in this process would otherwise be returned by
        // acquire without any look at the cache.
        psx_bios_registry_reset();
        // Static because their addresses go to the registry, which is used after SetUp has
        // returned.
        static PsxBiosImage bundled_image = {0, 0, 0, 0, 0, PSX_BIOS_IMAGE_SIZE, 0, 0, "", "QUENVARBIOS", 1};
        static PsxBiosBackend bundled = {&bundled_image, [](CPUState*, uint32_t) {},
                                         [](CPUState*, uint32_t, uint32_t) {}, nullptr, 0, nullptr, 0, 0};
        psx_bios_register(&bundled);
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes an image of exactly `size` bytes with the wanted CRC: size - 4 zeros, then the four
    // bytes forge_crc appends to steer the checksum. `size` must be at least 4, or the subtraction
    // wraps.
    std::string write_bios(uint32_t crc, size_t size = PSX_BIOS_IMAGE_SIZE) {
        std::vector<uint8_t> data(size - 4, 0);
        forge_crc(data, crc);
        EXPECT_EQ(crc32_compute(data.data(), data.size()), crc);
        const std::string p = (root / "bios.bin").string();
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return p;
    }
    std::string cache_path() {
        char buf[PSX_BIOS_CACHE_PATH_MAX];
        EXPECT_EQ(psx_bios_module_cache_path(root.c_str(), "SCPH5501", kKnownCrc, buf, sizeof(buf)), 1);
        return buf;
    }
    // Puts a prebuilt module where acquire looks for the known image, replacing one already there.
    // The parent folders must be made first, since copy_file does not create them.
    void place(const char* module) {
        fs::create_directories(fs::path(cache_path()).parent_path());
        fs::copy_file(module, cache_path(), fs::copy_options::overwrite_existing);
    }
    fs::path root;
};

TEST_F(BiosModules, KnownImagesAreMatchedBySizeAndCrc) {
    EXPECT_STREQ(psx_bios_module_known_id(kKnownCrc, PSX_BIOS_IMAGE_SIZE), "SCPH-5501");
    // The right CRC with a size one byte short is still no match.
    EXPECT_EQ(psx_bios_module_known_id(kKnownCrc, PSX_BIOS_IMAGE_SIZE - 1), nullptr);
    EXPECT_EQ(psx_bios_module_known_id(0x12345678u, PSX_BIOS_IMAGE_SIZE), nullptr);
}

TEST_F(BiosModules, CachePathNamesAbiHashFlavorStemAndCrc) {
    char buf[256];
    ASSERT_EQ(psx_bios_module_cache_path("/opt/q", "SCPH5501", kKnownCrc, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "/opt/q/cache/bios/linux-x64/bm2_1b6950cb_f0/SCPH5501_8D8CB7E4.so");
    // A path that does not fit in the 20 bytes is reported as 0 rather than passed off as a usable
    // shorter one.
    EXPECT_EQ(psx_bios_module_cache_path("/opt/q", "SCPH5501", kKnownCrc, buf, 20), 0);
}

TEST_F(BiosModules, LoadChecksExportsAbiAndHash) {
    char err[256] = {};
    EXPECT_EQ(psx_bios_module_load((root / "none.so").c_str(), err, sizeof(err)), nullptr);
    EXPECT_STREQ(err, "module file missing");
    EXPECT_EQ(psx_bios_module_load(FAKE_MODULE_STALE, err, sizeof(err)), nullptr);
    EXPECT_STREQ(err, "codegen hash 12345678 != host 1b6950cb");
    const PsxBiosBackend* b = psx_bios_module_load(FAKE_MODULE_GOOD, err, sizeof(err));
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(psx_bios_find("SCPH5501"), b);
    EXPECT_EQ(b->image->crc32, kKnownCrc);
    // Eight bytes hold seven characters and the terminator, so "module file missing" arrives as
    // "module ".
    char small[8];
    EXPECT_EQ(psx_bios_module_load(nullptr, small, sizeof(small)), nullptr);
    EXPECT_STREQ(small, "module ") << "cut to the buffer";
}

TEST_F(BiosModules, AcquireRefusesUnreadableAndUnknownImages) {
    char err[256];
    EXPECT_EQ(psx_bios_module_acquire((root / "missing.bin").c_str(), root.c_str(), 1, err, sizeof(err)), nullptr);
    EXPECT_STREQ(err, "cannot read the BIOS file");
    // Building is permitted here, yet the answer is about the profile and not the absent
    // toolchain: the image is identified before a build is considered.
    EXPECT_EQ(psx_bios_module_acquire(write_bios(0x11111111u).c_str(), root.c_str(), 1, err, sizeof(err)), nullptr);
    EXPECT_STREQ(err, "no shipped profile matches this image (size/CRC)");
}

TEST_F(BiosModules, StaleCachedModuleIsRejectedDeletedAndNotBuiltWithoutPermission) {
    const std::string bios = write_bios(kKnownCrc);
    char err[256];
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), root.c_str()), 0);
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), root.c_str(), 0, err, sizeof(err)), nullptr);
    EXPECT_STREQ(err, "not built yet");

    place(FAKE_MODULE_STALE);
    // The cache query answers 1 for a stale module too; its codegen hash is compared when it is
    // loaded.
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), root.c_str()), 1);
    // Permission is given, but root holds no toolchain, so the stale module is rejected and
    // deleted and the build then stops. The error names the toolchain, while the last message
    // still tells why the cached module was refused.
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), root.c_str(), 1, err, sizeof(err)), nullptr);
    EXPECT_STREQ(err, "no overlay toolchain beside the executable (or no compiler)");
    EXPECT_NE(std::string(psx_bios_module_last_message()).find("codegen hash 12345678 != host 1b6950cb"), std::string::npos);
    EXPECT_FALSE(fs::exists(cache_path())) << "the stale module was deleted";
}

TEST_F(BiosModules, MissingModuleIsBuiltWithTheToolchainAndLoaded) {
    const std::string bios = write_bios(kKnownCrc);
    // The program's folder has a blank and quotes in its name: the build gets its paths as separate
    // arguments, never through a shell line.
    const fs::path exe = root / "exe \"dir\" $(x)";
    const fs::path tc = exe / "overlay_toolchain";
    fs::create_directories(tc / "python/bin");
    // Empty files are enough: the fake interpreter never opens them, they just have to be present.
    std::ofstream(tc / "bios_module_build.py") << "";
    std::ofstream(tc / "quenvar-bios") << "";
    {
        // A toolchain whose interpreter is a script: it reports progress and writes the module.
        std::ofstream py(tc / "python/bin/python3");
        // The script walks its arguments, keeps the one after --out and copies the good module
        // there. The enclosing block closes the stream, so the whole script is on disk before it
        // is run.
        py << "#!/bin/sh\nout=\nwhile [ $# -gt 0 ]; do [ \"$1\" = --out ] && out=$2; shift; done\n"
              "echo 'dump: reading'\necho '  compile: unit 1'\necho 'opcode 0x2F ignored'\n"
              "cp '" FAKE_MODULE_GOOD "' \"$out\"\necho PSX_BIOS_MODULE_PUBLISHED\n";
    }
    // A file made by ofstream has no execute permission, and the interpreter is started as a
    // program.
    fs::permissions(tc / "python/bin/python3", fs::perms::owner_all);
    // Static so that the lambda can reach it without a capture; a capturing lambda would not
    // convert to the plain callback pointer.
    static std::vector<std::pair<std::string, float>> seen;
    seen.clear();
    psx_bios_module_set_progress([](void*, const char* text, float f) { seen.emplace_back(text, f); }, nullptr);
    char err[256] = {};
    const PsxBiosBackend* b = psx_bios_module_acquire(bios.c_str(), exe.c_str(), 1, err, sizeof(err));
    psx_bios_module_set_progress(nullptr, nullptr);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(b->image->crc32, kKnownCrc);
    char module[PSX_BIOS_CACHE_PATH_MAX];
    ASSERT_EQ(psx_bios_module_cache_path(exe.c_str(), "SCPH5501", kKnownCrc, module, sizeof(module)), 1);
    EXPECT_TRUE(fs::is_regular_file(module));
    // The script prints four lines but two show up here: the opcode line and the final marker are
    // dropped, and the compile line is replaced by a fixed text. The first and last entries come
    // from acquire itself.
    const std::vector<std::pair<std::string, float>> expect = {
        {"Starting the BIOS build\xE2\x80\xA6", 0.02f},
        {"dump: reading", 0.05f},
        {"Compiling the BIOS backend (this is the long step)\xE2\x80\xA6", 0.3f},
        {"BIOS backend ready.", 1.0f},
    };
    EXPECT_EQ(seen, expect);
    // Now registered: a second acquisition returns it without building.
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), exe.c_str(), 0, err, sizeof(err)), b);
}

// A known prefix sets the stage, with leading blanks ignored. Other text passes through trimmed
// with fraction -1, meaning no stage, while blank lines and opcode warnings are not reported.
TEST_F(BiosModules, ProgressLinesMapToStagesAndTexts) {
    struct { const char* line; int reported; float fraction; const char* text; } cases[] = {
        {"  compile: anything\n", 1, 0.3f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {"emit: x\r\n", 1, 0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {"self-check: ok", 1, 0.9f, "Checking the built backend\xE2\x80\xA6"},
        {"something else\n", 1, -1.0f, "something else"},
        {"   \n", 0, 0, ""},
        {"warning: opcode 0x2F\n", 0, 0, ""},
    };
    for (auto& c : cases) {
        char text[256] = {};
        float f = 0;
        EXPECT_EQ(psx_bios_module_progress_of_line(c.line, text, sizeof(text), &f), c.reported) << c.line;
        // For unreported lines the fraction and text in the table are fillers and are not
        // compared.
        if (c.reported) {
            EXPECT_FLOAT_EQ(f, c.fraction) << c.line;
            EXPECT_STREQ(text, c.text);
        }
    }
}

}  // namespace
