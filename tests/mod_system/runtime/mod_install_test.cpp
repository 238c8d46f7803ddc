// Commit and installation: the inactive runtime, one disc hash per disc path, the per-sector index,
// the derived-disc cache built by the real xdelta3 decoder, and refusals that keep the plan in force.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mod_system/runtime/mod_counters.h"
#include "runtime_fixture.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

uint64_t counter(const char* name) {
    const char* names[kModCounterCapacity];
    uint64_t counts[kModCounterCapacity], stamps[kModCounterCapacity], overflow = 0;
    const int n = mod_counters_snapshot(names, counts, stamps, kModCounterCapacity, &overflow);
    for (int i = 0; i < n && i < kModCounterCapacity; ++i)
        if (std::string(names[i]) == name) return counts[i];
    return 0;
}

TEST(ModRuntimeInactive, AFailedInitializeLeavesEveryCommitSucceedingWithoutMods) {
    ScratchFolder folder("modrt-inactive");
    // A selection file that cannot be read fails the initialisation.
    fs::create_directories(folder.dir() / "mods");
    ScratchFolder::put(folder.path("mods/state.toml"), "[[[ not toml");
    std::string error;
    EXPECT_FALSE(mod_runtime_initialize(folder.path("mods"), "DEMO", 0x80010000u, "", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(mod_runtime_commit(folder.path("disc.bin"), &error, true));
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    EXPECT_TRUE(mod_runtime_fingerprint().empty());
    EXPECT_TRUE(mod_runtime_plan_fingerprint_portable().empty());
}

TEST_F(ModRuntimeTest, OneDiscPathIsHashedOnceAndItsFingerprintReachesResolution) {
    const fs::path disc = folder.dir() / "disc.bin";
    write_bytes(disc, patterned_bytes(3 * 2352, 1));
    const uint64_t before = counter("startup.disc_hash");
    std::string error;
    ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
    // The same path again, also spelt with a doubled separator, is not read again.
    ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
    ASSERT_TRUE(mod_runtime_commit(folder.dir().string() + "//disc.bin", &error, true)) << error;
    EXPECT_EQ(counter("startup.disc_hash"), before + 1);
    ASSERT_EQ(resolved_disc_fps.size(), 3u);
    EXPECT_EQ(resolved_disc_fps[0], sha256sum_of(disc));
    EXPECT_EQ(resolved_disc_fps[2], resolved_disc_fps[0]);
    // A different disc is hashed; the empty path is not counted and has no fingerprint.
    ASSERT_TRUE(mod_runtime_commit("", &error, true));
    EXPECT_EQ(counter("startup.disc_hash"), before + 1);
    EXPECT_EQ(resolved_disc_fps.back(), "");
}

// Each start reinitialises the runtime; the disc's hash comes from the mods root's cache while the
// image keeps its identity, and from the image again once it changes, even at the same size and time.
TEST_F(ModRuntimeTest, AnUnchangedDiscIsNotReadAgainAtTheNextStart) {
    const fs::path disc = folder.dir() / "disc.bin";
    const fs::path cache = root() / kDiscHashCacheName;
    write_bytes(disc, patterned_bytes(3 * 2352, 1));
    const std::string truth = sha256sum_of(disc);
    std::string error;
    auto start = [&] {
        resolved_disc_fps.clear();
        EXPECT_TRUE(mod_runtime_initialize(root(), "DEMO", 0x80010000u, folder.dir() / "GAME.EXE", &error)) << error;
        EXPECT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
        return resolved_disc_fps.empty() ? std::string("none") : resolved_disc_fps.back();
    };
    EXPECT_EQ(start(), truth);
    ASSERT_TRUE(fs::exists(cache));
    // A planted hash proves the next start reads the cache, not the image.
    const std::vector<uint8_t> bytes = read_bytes(cache);
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(truth);
    ASSERT_NE(at, std::string::npos);
    const std::string planted(64, 'c');
    text.replace(at, 64, planted);
    ScratchFolder::put(cache, text);
    EXPECT_EQ(start(), planted);
    // New contents of the same size, with the old modification time put back: the change time moves.
    struct stat before {};
    ASSERT_EQ(::stat(disc.c_str(), &before), 0);
    write_bytes(disc, patterned_bytes(3 * 2352, 2));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, disc.c_str(), times, 0), 0);
    const std::string changed = sha256sum_of(disc);
    ASSERT_NE(changed, truth);
    EXPECT_EQ(start(), changed);
    EXPECT_EQ(start(), changed);
    // A damaged cache, or one that cannot be written, costs only a read of the image.
    for (const char* damage : {"garbage\n", "quenvar disc hashes 1\n1 2 3\n", ""}) {
        SCOPED_TRACE(damage);
        ScratchFolder::put(cache, damage);
        EXPECT_EQ(start(), changed);
        EXPECT_EQ(start(), changed);
    }
    fs::remove(cache);
    fs::create_directories(cache);  // a folder where the file would go: the rename fails
    EXPECT_EQ(start(), changed);
    EXPECT_TRUE(fs::is_directory(cache));
    for (const auto& entry : fs::directory_iterator(root())) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(ModRuntimeTest, DiscWritesAndOverlaysAreIndexedUnderEverySectorTheyTouch) {
    auto write = [](ModPatchTarget target, uint64_t address) {
        ModResolution::Write w;
        w.target = target;
        w.address = address;
        w.expected = {0};
        w.replace = {1};
        return w;
    };
    auto overlay = [](ModPatchTarget target, uint64_t offset, size_t size) {
        ModResolution::Overlay o;
        o.target = target;
        o.offset = offset;
        o.payload.assign(size, 0x5A);
        return o;
    };
    next_plan.writes = {write(ModPatchTarget::main_exe, 0x80010000u), write(ModPatchTarget::disc_raw, 2351),
                        write(ModPatchTarget::disc_raw, 2352), write(ModPatchTarget::disc_user, 4095)};
    next_plan.overlays = {overlay(ModPatchTarget::disc_user, 2047, 4097), overlay(ModPatchTarget::disc_user, 2047, 4098),
                          overlay(ModPatchTarget::disc_raw, 0, 0)};
    std::string error;
    ASSERT_TRUE(mod_runtime_commit("", &error, true)) << error;
    const RuntimeMods& m = state();
    EXPECT_EQ(m.raw_write_index, (ModSectorIndex{{0, {1}}, {1, {2}}}));
    EXPECT_EQ(m.user_write_index, (ModSectorIndex{{1, {3}}}));
    EXPECT_EQ(m.user_overlay_index, (ModSectorIndex{{0, {0, 1}}, {1, {0, 1}}, {2, {0, 1}}, {3, {1}}}));
    EXPECT_TRUE(m.raw_overlay_index.empty());  // an empty payload touches no sector
    EXPECT_FALSE(m.exe_writes_applied);
    EXPECT_TRUE(m.error.empty());
}

class DerivedDiscTest : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        stock = folder.dir() / "stock.bin";
        const std::vector<uint8_t> base = patterned_bytes(40 * 2352, 3);
        write_bytes(stock, base);
        std::vector<uint8_t> changed = base;
        for (size_t i = 16 * 2352 + 24; i < 16 * 2352 + 64; ++i) changed[i] ^= 0xFF;
        changed.resize(changed.size() + 2352, 0x11);
        const fs::path target = folder.dir() / "target.bin";
        write_bytes(target, changed);
        patch = root() / "pkg" / "disc.vcdiff";
        fs::create_directories(patch.parent_path());
        ASSERT_EQ(run_command("xdelta3 -e -f -s '" + stock.string() + "' '" + target.string() + "' '" + patch.string() + "'"),
                  0);
        ModResolution::DerivedDisc d;
        d.patch = patch.string();
        d.patch_sha256 = sha256sum_of(patch);
        d.output_size = changed.size();
        d.output_sha256 = sha256sum_of(target);
        d.package_id = "demo.bigger";
        next_plan.derived_discs = {d};
        setenv("QUENVAR_XDELTA3", "/usr/bin/xdelta3", 1);
    }
    fs::path cache_file() const { return root() / "cache" / (std::string(64, 'a') + ".bin"); }
    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(root() / "cache"))
            if (e.path().string().find(".tmp.") != std::string::npos) out.push_back(e.path());
        return out;
    }
    fs::path stock, patch;
};

TEST_F(DerivedDiscTest, IsBuiltOnceThenFoundInTheCacheAndRebuiltWhenDamaged) {
    std::string error;
    ASSERT_TRUE(mod_runtime_commit(stock, &error, true)) << error;
    EXPECT_EQ(mod_runtime_effective_disc_path(), cache_file());
    EXPECT_EQ(sha256sum_of(cache_file()), next_plan.derived_discs[0].output_sha256);
    // A later commit finds it without the decoder.
    setenv("QUENVAR_XDELTA3", (folder.dir() / "no-such-decoder").c_str(), 1);
    ASSERT_TRUE(mod_runtime_commit(stock, &error, true)) << error;
    EXPECT_EQ(mod_runtime_effective_disc_path(), cache_file());
    // A cache file of the right size with damaged content is not taken: it is rebuilt.
    std::vector<uint8_t> damaged = read_bytes(cache_file());
    damaged[100] ^= 1;
    write_bytes(cache_file(), damaged);
    EXPECT_FALSE(mod_runtime_commit(stock, &error, true));  // no decoder to rebuild with
    EXPECT_NE(error.find("trusted xdelta3 decoder, but it is missing"), std::string::npos) << error;
    setenv("QUENVAR_XDELTA3", "/usr/bin/xdelta3", 1);
    ASSERT_TRUE(mod_runtime_commit(stock, &error, true)) << error;
    EXPECT_EQ(sha256sum_of(cache_file()), next_plan.derived_discs[0].output_sha256);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(DerivedDiscTest, DecoderAndPatchFailuresLeaveNoTemporaryAndKeepThePreviousPlan) {
    std::string error;
    const ModResolution derived = next_plan;
    next_plan = ok_plan('b');
    ASSERT_TRUE(mod_runtime_commit(stock, &error, true)) << error;  // a plan without derived disc in force
    next_plan = derived;
    struct Case {
        const char* name;
        std::string decoder;
        bool break_patch;
        std::string message;
    } cases[] = {
        {"exit 1", "#!/bin/sh\nexit 1\n", false, "trusted xdelta3 decoder failed"},
        {"killed", "#!/bin/sh\nkill -9 $$\n", false, "trusted xdelta3 decoder failed"},
        {"not executable", "", false, "trusted xdelta3 decoder failed"},
        {"short output", "#!/bin/sh\nprintf x > \"$7\"\n", false, "demo.bigger: derived disc has the wrong output size"},
        {"patch changed", "", true, "demo.bigger: derived-disc patch checksum failed"},
    };
    for (const Case& c : cases) {
        const fs::path decoder = folder.dir() / "decoder.sh";
        ScratchFolder::put(decoder.string(), c.decoder);
        fs::permissions(decoder, c.decoder.empty() ? fs::perms::owner_read : fs::perms::owner_all);
        setenv("QUENVAR_XDELTA3", decoder.c_str(), 1);
        const std::vector<uint8_t> saved_patch = read_bytes(patch);
        if (c.break_patch) fs::remove(patch);
        fs::remove(cache_file());
        error.clear();
        EXPECT_FALSE(mod_runtime_commit(stock, &error, true)) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        EXPECT_EQ(mod_runtime_fingerprint(), std::string(64, 'b')) << c.name;
        EXPECT_TRUE(mod_runtime_effective_disc_path().empty()) << c.name;
        if (fs::exists(root() / "cache")) {
            EXPECT_TRUE(leftovers().empty()) << c.name;
        }
        write_bytes(patch, saved_patch);
    }
}

TEST_F(ModRuntimeTest, BadInputGivesAClearMessageAndKeepsThePlan) {
    const fs::path disc = folder.dir() / "short.bin";
    write_bytes(disc, patterned_bytes(2 * 2352 - 10, 5));  // a truncated last sector
    std::string error;
    next_plan = ok_plan('c');
    ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
    ModResolution::Overlay o;
    o.target = ModPatchTarget::disc_raw;
    o.offset = 2352;
    o.payload.assign(2352, 1);
    o.expected_sha256 = std::string(64, '0');
    o.package_id = "p";
    o.feature_id = "f";
    next_plan = ok_plan('d');
    next_plan.overlays = {o};
    EXPECT_FALSE(mod_runtime_commit(disc, &error, true));
    EXPECT_EQ(error, "overlay expected range exceeds stock image");
    // Within the image but not the stock bytes it expects.
    next_plan.overlays[0].payload.assign(2352 - 10, 1);
    EXPECT_FALSE(mod_runtime_commit(disc, &error, true));
    EXPECT_EQ(error, "p/f: stock overlay range checksum failed");
    // A plan the resolver refused.
    next_plan = ModResolution();
    next_plan.errors = {"p/f: first", "q: second"};
    EXPECT_FALSE(mod_runtime_commit(disc, &error, true));
    EXPECT_EQ(error, "p/f: first\nq: second");
    EXPECT_EQ(mod_runtime_fingerprint(), std::string(64, 'c'));
    EXPECT_EQ(state().last_resolution.errors.size(), 2u);
}

TEST_F(ModRuntimeTest, NetplayChecksDemandVerifiedResourcesAndTheHostsFingerprint) {
    ModResolution::Resource r;
    r.package_id = "p";
    r.feature_id = "f";
    r.id = "folder";
    r.path = "/tmp";
    next_plan.resources = {r};
    std::string error;
    EXPECT_TRUE(mod_runtime_commit("", &error, true)) << error;  // a local launch takes a user folder
    EXPECT_FALSE(mod_runtime_commit("", &error, false));
    EXPECT_EQ(error, "p/f: netplay requires a verified size and SHA-256 for resource folder");
    next_plan.resources[0].data = std::make_shared<const std::vector<uint8_t>>(4, 0);
    next_plan.resources[0].sha256 = std::string(64, 'e');
    mod_runtime_set_session_plan_fp(std::string(64, 'f'));
    EXPECT_FALSE(mod_runtime_commit("", &error, false));
    EXPECT_EQ(error, "this machine resolves the session's mods differently from the host (host ffffffffffffffff, here "
                     "aaaaaaaaaaaaaaaa)");
    mod_runtime_set_session_plan_fp(std::string(64, 'a'));
    EXPECT_TRUE(mod_runtime_commit("", &error, false)) << error;
    mod_runtime_set_session_plan_fp("");
}

TEST_F(ModRuntimeTest, ACanceledPreparationKeepsThePlan) {
    next_plan = ok_plan('1');
    std::string error;
    ASSERT_TRUE(mod_runtime_commit("", &error, true));
    next_plan = ok_plan('2');
    std::vector<std::string> seen;
    const ModPrepareProgress cancel_at_end = [&](float, const std::string& text) {
        seen.push_back(text);
        return text != "Content ready";
    };
    EXPECT_FALSE(mod_runtime_prepare_for_launcher("", &error, cancel_at_end));
    EXPECT_EQ(error, "Preparation canceled.");
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), "Checking selected content");
    EXPECT_EQ(seen.back(), "Content ready");
    EXPECT_EQ(mod_runtime_fingerprint(), std::string(64, '1'));
    EXPECT_TRUE(mod_runtime_commit("", &error, true));  // the callback was for that call only
    EXPECT_EQ(mod_runtime_fingerprint(), std::string(64, '2'));
}

}  // namespace

namespace {

// A player's Debian install: no QUENVAR_XDELTA3 and no decoder beside the program, but the system's
// xdelta3 package is installed: the derived disc is built with it.
TEST_F(DerivedDiscTest, TheSystemsInstalledDecoderBuildsTheDiscWhenNoneIsBesideTheProgram) {
    if (!xdelta_decoder_trusted(kSystemXdelta3)) GTEST_SKIP() << "no root-owned " << kSystemXdelta3;
    unsetenv("QUENVAR_XDELTA3");
    ASSERT_FALSE(fs::exists(root().parent_path() / "xdelta3"));
    EXPECT_EQ(xdelta_decoder_path(), fs::path(kSystemXdelta3));
    std::string error;
    ASSERT_TRUE(mod_runtime_commit(stock, &error, true)) << error;
    EXPECT_EQ(sha256sum_of(cache_file()), next_plan.derived_discs[0].output_sha256);
    // One beside the program is preferred over the system's.
    ScratchFolder::put(root().parent_path() / "xdelta3", "#!/bin/sh\nexit 1\n");
    EXPECT_EQ(xdelta_decoder_path(), root().parent_path() / "xdelta3");
    setenv("QUENVAR_XDELTA3", "/usr/bin/xdelta3", 1);
}

TEST(XdeltaDecoder, OnlyARootOwnedProgramNobodyElseMayWriteIsTrusted) {
    ScratchFolder folder("xdelta-trust");
    const fs::path shared = folder.dir() / "shared", own = folder.dir() / "own";
    fs::create_directories(shared);
    fs::create_directories(own);
    fs::permissions(shared, fs::perms::all);  // anybody may put a program here
    fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const fs::perms program = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
    for (const fs::path& p : {shared / "xdelta3", own / "xdelta3", own / "open", own / "plain"})
        ScratchFolder::put(p, "#!/bin/sh\nexit 0\n");
    fs::permissions(shared / "xdelta3", program);
    fs::permissions(own / "xdelta3", program);
    fs::permissions(own / "open", fs::perms::all);
    fs::permissions(own / "plain", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(own / "open", own / "link");
    const bool root = ::getuid() == 0;
    const struct {
        fs::path path;
        bool trusted;
    } cases[] = {
        {own / "xdelta3", root},   // trusted only when root owns it
        {shared / "xdelta3", false},  // its folder is open to all
        {own / "open", false},     // anybody may write it
        {own / "plain", false},    // not a program
        {own / "link", false},     // judged by what it leads to
        {own / "none", false},     // not there
        {own, false},              // a folder
    };
    for (const auto& c : cases) EXPECT_EQ(xdelta_decoder_trusted(c.path), c.trusted) << c.path;
    if (fs::exists(kSystemXdelta3)) {
        EXPECT_TRUE(xdelta_decoder_trusted(kSystemXdelta3));
    }
}

}  // namespace
