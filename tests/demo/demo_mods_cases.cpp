// The demo game booted through our BIOS from its disc (bin/cue and CHD) with a committed plan whose
// guarded write renames the title: the picture changes, the same from both formats, and a plan
// whose last guard fails leaves the game as it is.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "demo_session.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"
#include "support/scratch_folder.h"

using namespace QuenvarV4;

namespace {

constexpr int kTitle = 150;

struct DemoExe {
    std::vector<uint8_t> bytes;
    uint32_t entry = 0, load = 0;
    // Guest address of the title text "QUENVAR" (the NUL-terminated one drawn on the title).
    uint32_t title_text() const {
        static const char text[] = "QUENVAR";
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
        mod_runtime_set_resolver_for_tests(
            [this](const ModPackageManager&, const std::string&, const std::string&, const std::string&, bool) {
                return plan;
            });
    }
    void TearDown() override { mod_runtime_set_resolver_for_tests(nullptr); }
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
    EXPECT_EQ(refused.hash[0], stock.hash[0]);
    char where[16];
    std::snprintf(where, sizeof where, "0x%08X", exe.title_text() + 6);
    EXPECT_NE(err.find(std::string("rejected at ") + where + " (expected-byte guard failed; booting unmodified)"),
              std::string::npos)
        << err;
}

}  // namespace
