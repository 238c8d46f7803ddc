// The demo game booted through our BIOS from its disc (bin/cue and CHD) with a committed plan whose
// guarded write renames the title: the picture changes, the same from both formats, and a plan
// whose last guard fails leaves the game as it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "demo_session.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"
#include "support/scratch_folder.h"

using namespace QuenvarV4;

namespace {

// Boots the demo with a mod plan written by hand and judges the result by the hash of one picture,
// the frame at VBlank 150. The fixture replaces the plan resolver with one that returns its own
// plan member, so a test edits the plan and the next commit works with the new contents. Each run
// commits the plan and switches its effects on in this process; the session then forks, and the
// guest inherits that state. Every test first takes a stock picture with a plan that changes
// nothing and compares the later pictures with it.
constexpr int kTitle = 150;

struct DemoExe {
    std::vector<uint8_t> bytes;
    // Both stay 0 when the file is missing or has nothing after its 2048-byte header.
    uint32_t entry = 0, load = 0;
    // Guest address of the title text "QUENVAR" (the NUL-terminated one drawn on the title).
    uint32_t title_text() const {
        // The array holds 8 bytes with its NUL, so a longer string that merely starts with these
        // letters does not match.
        static const char text[] = "QUENVAR";
        // File offsets past the header map straight onto guest memory: with load 0x80010000, a
        // match at offset 0x900 gives 0x80010100. A result of 0 means not found, which SetUp turns
        // into a failure.
        for (size_t i = 2048; i + sizeof text <= bytes.size(); ++i)
            if (std::memcmp(&bytes[i], text, sizeof text) == 0) return load + uint32_t(i - 2048);
        return 0;
    }
};

DemoExe read_exe() {
    DemoExe exe;
    std::ifstream in(QUENVAR_DEMO_EXE_FILE, std::ios::binary);
    exe.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (exe.bytes.size() > 2048) {
        std::memcpy(&exe.entry, &exe.bytes[0x10], 4);
        std::memcpy(&exe.load, &exe.bytes[0x18], 4);
    }
    return exe;
}

class DemoMods : public ::testing::Test {
protected:
    void SetUp() override {
        exe = read_exe();
        ASSERT_NE(exe.title_text(), 0u);
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(folder.dir() / "mods", "QNVR-00001", exe.entry, QUENVAR_DEMO_EXE_FILE, &error))
            << error;
        // The lambda reads the plan through this at every call, so it must not outlive the
        // fixture; TearDown takes it out again.
        mod_runtime_set_resolver_for_tests(
            [this](const ModPackageManager&, const std::string&, const std::string&, const std::string&, bool) {
                return plan;
            });
    }
    void TearDown() override { mod_runtime_set_resolver_for_tests(nullptr); }
    // Commit, plugins and disc patches must come before the session starts, because the child gets
    // only what this process holds at the fork. With a single shot, the picture is hash[0] and the
    // guest stops there.
    demo_session::Outcome run(const std::string& disc) {
        std::string error;
        EXPECT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
        mod_runtime_activate_plugins();
        mod_runtime_enable_disc_patches();
        demo_session::Script s;
        s.disc = disc;
        s.shots = {kTitle};
        return demo_session::run(s);
    }
    // The new name must have at least 7 characters; exactly 7 are written, so the NUL behind the
    // title stays. A spoiled guard still matches on its first six bytes and fails on the last, at
    // title address + 6.
    ModResolution::Write rename(const char* to, bool spoil_guard) {
        ModResolution::Write w;
        w.target = ModPatchTarget::main_exe;
        w.address = exe.title_text();
        w.expected = {'Q', 'U', 'E', 'N', 'V', 'A', 'R'};
        w.replace.assign(to, to + 7);
        if (spoil_guard) w.expected[6] = 'X';
        return w;
    }
    ScratchFolder folder{"demomods"};
    DemoExe exe;
    ModResolution plan;
};

TEST_F(DemoMods, AGuardedExecutableWriteChangesTheTitleFromBothDiscFormats) {
    plan.ok = true;
    plan.fingerprint = std::string(64, 'd');
    const demo_session::Outcome stock = run(QUENVAR_DEMO_CUE);
    ASSERT_TRUE(stock.ran);

    plan.writes = {rename("QUENMOD", false)};
    testing::internal::CaptureStdout();
    const demo_session::Outcome modded = run(QUENVAR_DEMO_CUE);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(modded.ran);
    EXPECT_NE(out.find("quenvar: applied mod plan " + plan.fingerprint + "\n"), std::string::npos) << out;
    EXPECT_NE(modded.hash[0], stock.hash[0]) << "the title reads QUENMOD";
    const demo_session::Outcome chd = run(QUENVAR_DEMO_CHD);
    ASSERT_TRUE(chd.ran);
    EXPECT_EQ(chd.hash[0], modded.hash[0]);

    // A second write whose guard fails: neither write goes in, and the first bad byte is named.
    plan.writes = {rename("QUENMOD", false), rename("QUENBAD", true)};
    testing::internal::CaptureStderr();
    const demo_session::Outcome refused = run(QUENVAR_DEMO_CUE);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(refused.ran);
    // Equality with the stock picture shows that the first write, whose own guard holds, was
    // withheld too; otherwise the title would read QUENMOD.
    EXPECT_EQ(refused.hash[0], stock.hash[0]);
    char where[16];
    std::snprintf(where, sizeof where, "0x%08X", exe.title_text() + 6);
    EXPECT_NE(err.find(std::string("rejected at ") + where + " (expected-byte guard failed; booting unmodified)"),
              std::string::npos)
        << err;
}

// A derived disc made with "xdelta3 -e" from the demo disc, whose executable on the disc names the
// title differently: built once into the cache, then found there; the guest boots and reads it.
TEST_F(DemoMods, ADerivedDiscIsBuiltOnceAndTheGuestReadsIt) {
    if (!std::filesystem::exists("/usr/bin/xdelta3")) GTEST_SKIP() << "no xdelta3";
    std::string error;
    const std::filesystem::path stock = raw_image_path(QUENVAR_DEMO_CUE, error);
    ASSERT_FALSE(stock.empty()) << error;
    std::ifstream in(stock, std::ios::binary);
    std::vector<uint8_t> image(std::istreambuf_iterator<char>(in), {});
    static const char text[] = "QUENVAR";
    size_t at = 0, hits = 0;
    for (size_t i = 0; i + sizeof text <= image.size(); ++i)
        if (std::memcmp(&image[i], text, sizeof text) == 0) at = i, ++hits;
    // With a single hit, the offset kept by the loop is certain to be the title.
    ASSERT_EQ(hits, 1u) << "the title text once on the disc";
    std::memcpy(&image[at], "QUENDSC", 7);
    const std::filesystem::path target = folder.dir() / "target.bin", patch = folder.dir() / "demo.vcdiff";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // xdelta3 reads it.
    std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    const std::string encode = "xdelta3 -e -f -s '" + stock.string() + "' '" + target.string() + "' '" + patch.string() + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0);
    std::string patch_sha, output_sha;
    ASSERT_TRUE(sha256_file(patch, patch_sha, &error)) << error;
    ASSERT_TRUE(sha256_file(target, output_sha, &error)) << error;
    setenv("QUENVAR_XDELTA3", "/usr/bin/xdelta3", 1);

    plan.ok = true;
    plan.fingerprint = std::string(64, 'e');
    const demo_session::Outcome stock_run = run(QUENVAR_DEMO_CUE);
    ASSERT_TRUE(stock_run.ran);
    ModResolution::DerivedDisc d;
    d.patch = patch.string();
    d.patch_sha256 = patch_sha;
    // Seven bytes were replaced in place, so the derived image is as long as the stock one.
    d.output_size = image.size();
    d.output_sha256 = output_sha;
    d.package_id = "demo.retitle";
    plan.derived_discs = {d};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit(QUENVAR_DEMO_CUE, &error, true)) << error;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("quenvar: building derived disc for demo.retitle..."),
              std::string::npos);
    const std::filesystem::path derived = mod_runtime_effective_disc_path();
    ASSERT_FALSE(derived.empty());
    // A fresh capture, so the build message of the first commit cannot be mistaken for one from
    // the second.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit(QUENVAR_DEMO_CUE, &error, true)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("building derived disc"), std::string::npos) << "a cache hit";
    EXPECT_EQ(mod_runtime_effective_disc_path(), derived);
    // The session boots the path it is given, so the derived file is passed here instead of the
    // cue. The plan holds no writes, which leaves the disc as the source of the changed title.
    const demo_session::Outcome derived_run = run(derived.string());
    ASSERT_TRUE(derived_run.ran);
    EXPECT_NE(derived_run.hash[0], stock_run.hash[0]) << "the title read from the derived disc";
    unsetenv("QUENVAR_XDELTA3");
}

}  // namespace
