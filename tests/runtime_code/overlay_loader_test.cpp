// The overlay loader and dispatcher over libraries built by g++: the interface-version sweep and its
// marker, the export and pair checks, CRC validation with its fast path and after a state load, the
// self-modification blacklist, shadow comparison, the native block list and refused input.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/timing/cycle_profile.h"
#include "core/device_service.h"
#include "core/hooks/frame_hooks.h"
#include "core/bus/memory.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/overlays/loader.h"
#include "tests/runtime_code/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace rc_test;

constexpr uint32_t kHash = 0x1234u;
constexpr uint32_t kReturn = 0x80001230u;

class Overlay : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        static int n = 0;
        root_ = fs::path(::testing::TempDir()) / ("ovl_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::remove_all(root_);
        char dir[1024];
        overlay_tier_dir(root_.c_str(), "GAME", "gcc", kHash, dir, sizeof dir);
        tier_ = dir;
        // The guest code that the fixture library's functions stand for.
        code(0x80100000u, {addiu(2, 4, 0x1234), jr(31), kNop, kNop});
        code(0x80101000u, {addiu(2, 4, 2), jr(31), kNop, kNop});
        code(0x80102000u, {addiu(2, 0, 7), jr(31), kNop, kNop});
        cpu.gpr[4] = 1;
        cpu.gpr[31] = kReturn;
    }
    void TearDown() override {
        fs::remove_all(root_);
        Machine::TearDown();
    }

    // The F and R records of a 16-byte function at `entry`, with the CRC its RAM has now.
    static std::string func(uint32_t entry, uint32_t len = 16) {
        const uint32_t s[1] = {entry}, l[1] = {len};
        int ok = 0;
        const uint32_t crc = overlay_ranges_crc(s, l, 1, &ok);
        char t[96];
        std::snprintf(t, sizeof t, "F %08X %08X\nR %08X %X\n", entry, crc, entry, len);
        return t;
    }
    fs::path install(const char* lib, const std::string& name, const std::string& manifest, const char* sub = "") {
        const fs::path dir = fs::path(tier_) / sub;
        fs::create_directories(dir);
        const fs::path so = dir / (name + ".so");
        fs::copy_file(lib, so, fs::copy_options::overwrite_existing);
        std::ofstream(dir / (name + ".ranges")) << manifest;
        return so;
    }
    void init() { overlay_loader_init(root_.c_str(), "GAME", kHash); }
    int run(uint32_t a) {
        cpu.pc = 0;
        cpu.gpr[2] = 0;
        return overlay_loader_dispatch(&cpu, a);
    }
    uint64_t native_count() {
        uint64_t n = 0;
        overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
        return n;
    }
    std::string last() const { return overlay_loader_last_msg(); }

    fs::path root_;
    std::string tier_;
};

TEST_F(Overlay, OnlyVersion30LoadsAndTheMarkerNeedsACleanDirectory) {
    const std::string m = func(0x80100000u);
    install(OVL_ABI29, "00100000_00000029", m);
    install(OVL_ABI31, "00100000_00000031", m);
    install(OVL_ABI30, "00100000_00000030", m);
    install(OVL_ABI30, "00100000_00000001", m, "seg-kuseg");
    init();
    EXPECT_EQ(overlay_loader_cache_index_count(), 2) << "the 29 and 31 builds leave the index";
    EXPECT_FALSE(fs::exists(fs::path(tier_) / ".abi_0000001e.ok")) << "a rejection leaves no marker";
    EXPECT_TRUE(fs::exists(fs::path(tier_) / "seg-kuseg" / ".abi_0000001e.ok"));
    ASSERT_EQ(run(0x80100000u), 1);
    EXPECT_EQ(cpu.gpr[2], 0x1235u);
    EXPECT_EQ(cpu.pc, kReturn);

    // A marked directory is not swept again: a stale build added later stays indexed (and would be
    // refused at load time by its version).
    install(OVL_ABI29, "00100000_00000002", m, "seg-kuseg");
    overlay_loader_rescan();
    EXPECT_EQ(overlay_loader_cache_index_count(), 3);
}

TEST_F(Overlay, AVersionOtherThan30IsRefusedAtLoadToo) {
    // The sweep is skipped because the marker is already there.
    fs::create_directories(tier_);
    std::ofstream(fs::path(tier_) / ".abi_0000001e.ok");
    install(OVL_ABI31, "00100000_00000031", func(0x80100000u));
    init();
    EXPECT_EQ(run(0x80100000u), 0);
    EXPECT_NE(last().find("ABI/flavor mismatch"), std::string::npos) << last();
    EXPECT_NE(last().find("dll=0x1F runtime=0x1E"), std::string::npos) << last();
}

TEST_F(Overlay, ExportsAndPairIdsMustMatchTheManifest) {
    const struct {
        const char* what;
        const char* lib;
        std::string manifest;
        int runs;
        const char* message;
    } cases[] = {
        {"a function the library lacks", OVL_ONEFUNC, func(0x80100000u) + func(0x80101000u), 0,
         "manifest/export mismatch"},
        {"no cycle flush", OVL_NOFLUSH, func(0x80100000u), 0, "no ABI-v11 cycle flush export"},
        {"a P record the library does not export", OVL_ABI30, "P 1122334455667788\n" + func(0x80100000u), 0,
         "DLL/manifest pair mismatch"},
        {"a pair id the manifest does not name", OVL_PAIR, func(0x80100000u), 0, "DLL/manifest pair mismatch"},
        {"a different pair id", OVL_PAIR, "P 1\n" + func(0x80100000u), 0, "DLL/manifest pair mismatch"},
        {"the matching pair id", OVL_PAIR, "P 1122334455667788\n" + func(0x80100000u), 1, "loaded "},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_);
        // A new file name each time: a refused file stays marked failed for the process.
        install(c.lib, "00100000_0000000" + std::to_string(++n), c.manifest);
        init();
        EXPECT_EQ(run(0x80100000u), c.runs);
        EXPECT_NE(last().find(c.message), std::string::npos) << last();
        if (!c.runs) {
            // Marked failed: a rescan does not try it again.
            overlay_loader_rescan();
            overlay_loader_clear_lazy_miss();
            EXPECT_EQ(run(0x80100000u), 0);
        }
        if (c.runs) break;  // candidates stay for the process: the accepted case comes last
    }
}

TEST_F(Overlay, ChangedRamIsRecheckedAndAStateLoadForcesTheCrc) {
    install(OVL_ABI30, "00100000_00000001", func(0x80100000u));
    init();
    ASSERT_EQ(run(0x80100000u), 1);
    const uint64_t fast = overlay_loader_gen_fastpath();
    ASSERT_EQ(run(0x80100000u), 1);
    EXPECT_EQ(overlay_loader_gen_fastpath(), fast + 1) << "unchanged pages: no hashing";

    // A state load: every candidate proves itself again even over identical RAM.
    overlay_watch_invalidate_after_ram_restore();
    ASSERT_EQ(run(0x80100000u), 1);
    EXPECT_EQ(overlay_loader_gen_fastpath(), fast + 1);

    // Restored RAM that differs (written behind the bus's back): the forced check finds it.
    put(0x80100008u, addiu(3, 0, 1));
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(run(0x80100000u), 0);
    // A guest store puts the word back: the page generation moves and the CRC matches again.
    cpu.write_word(0x80100008u, kNop);
    EXPECT_EQ(run(0x80100000u), 1);
    EXPECT_EQ(cpu.gpr[2], 0x1235u);
}

TEST_F(Overlay, AStoreIntoARunningFunctionBlacklistsIt) {
    install(OVL_ABI30, "00100000_00000001", func(0x80100000u) + func(0x80101000u) + func(0x80102000u));
    init();
    ASSERT_EQ(run(0x80102000u), 1) << "the call that stores into itself completes natively";
    EXPECT_EQ(cpu.gpr[2], 7u);
    EXPECT_EQ(overlay_loader_smc_blacklistings(), 1u);
    EXPECT_NE(last().find("blacklist self-mod entry 0x80102000 (write 0x00102008)"), std::string::npos) << last();
    cpu.write_word(0x80102008u, kNop);  // the code as it was: the blacklisting is final anyway
    EXPECT_EQ(run(0x80102000u), 0);
    EXPECT_EQ(run(0x80100000u), 1) << "the other functions of the library are not affected";
}

TEST_F(Overlay, ShadowModeComparesThirtyTwoCleanRunsBeforeGoingNative) {
    install(OVL_ABI30, "00100000_00000001", func(0x80100000u) + func(0x80101000u));
    init();
    overlay_loader_set_diff_mode(1);
    uint64_t calls = 0, div = 0;
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(run(0x80100000u), 1);
        EXPECT_EQ(cpu.gpr[2], 0x1235u);
        EXPECT_EQ(cpu.pc, kReturn);
    }
    overlay_loader_get_shadow_summary(&calls, &div, nullptr);
    EXPECT_EQ(calls, 32u);
    EXPECT_EQ(div, 0u);
    const uint64_t before = native_count();
    ASSERT_EQ(run(0x80100000u), 1);
    overlay_loader_get_shadow_summary(&calls, nullptr, nullptr);
    EXPECT_EQ(calls, 32u) << "the 33rd dispatch is not compared";
    EXPECT_EQ(native_count(), before + 1) << "it runs natively";

    // One divergence (the native side adds 1 where the guest code adds 2) disables it for the run.
    ASSERT_EQ(run(0x80101000u), 1);
    EXPECT_EQ(cpu.gpr[2], 3u) << "the interpreter's result stands";
    overlay_loader_get_shadow_summary(&calls, &div, nullptr);
    EXPECT_EQ(div, 1u);
    overlay_loader_set_diff_mode(0);
    EXPECT_EQ(run(0x80101000u), 0) << "native-disabled: interpreted from now on";
    char json[8192];
    overlay_loader_dump_shadow(json, sizeof json);
    EXPECT_NE(std::string(json).find("{\"seq\":33,\"addr\":\"0x80101000\",\"kind\":2,\"index\":2,\"reg\":2,"
                                     "\"reg_native\":\"0x00000002\",\"reg_interp\":\"0x00000003\""),
              std::string::npos)
        << json;
    overlay_loader_dump_shadow_detail(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"regs\":[{\"r\":2,\"name\":\"v0\",\"native\":\"0x00000002\",\"interp\":\"0x00000003\"}]"),
              std::string::npos)
        << json;
    overlay_loader_dump_candidates_at(0x80101000u, json, sizeof json);
    EXPECT_NE(std::string(json).find("\"addr\":\"0x80101000\",\"state\":0,\"nranges\":1"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"device_touch\":1"), std::string::npos) << json;
    overlay_loader_dump_native_ring(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"recent\":[{\"addr\":\"0x80101000\""), std::string::npos) << json;
}

// A quick run goes on past a transfer inside its page only while no native overlay could take the
// target, and keeps whether the loader is active between its calls out until the mode generation
// moves: the loader's start must move it. A quick run before the start (the loader as the process
// has it), then one after it, hands the candidate to the loader as the general path does.
TEST_F(Overlay, AQuickRunSeesTheLoaderStartedSinceItsLastRun) {
    install(OVL_ABI30, "00100000_00000001", func(0x80100000u));
    // In the candidate's page: r5 = 1, then a branch to the candidate's entry, which returns to kReturn.
    code(0x80100040u, {addiu(5, 0, 1), beq(0, 0, -18), kNop});
    dirty_ram_mark_executable_range(0x00100000u, 0x1000);
    auto once = [&](int quick) {
        g_dirty_quick_path = quick;
        cpu.gpr[2] = cpu.gpr[5] = 0;
        cpu.gpr[4] = 1;
        cpu.gpr[31] = kReturn;
        const uint64_t natives = native_count();
        dirty_ram_dispatch(&cpu, 0x80100040u, kReturn);
        return std::tuple{cpu.gpr[2], cpu.gpr[5], cpu.pc, native_count() - natives};
    };
    const auto before = once(1);
    EXPECT_EQ(std::get<0>(before), 0x1235u);
    init();
    const auto quick = once(1);
    const auto general = once(0);
    g_dirty_quick_path = 1;
    EXPECT_EQ(std::get<3>(general), 1u) << "the general path hands the candidate to the loader";
    EXPECT_EQ(quick, general);
}

TEST_F(Overlay, TheNativeBlockListSeedsOnceEach) {
    setenv("PSX_NATIVE_BLOCK", "0x80100000, 0x00100000", 1);
    install(OVL_ABI30, "00100000_00000001", func(0x80100000u));
    init();
    unsetenv("PSX_NATIVE_BLOCK");
    uint32_t list[4];
    EXPECT_EQ(overlay_loader_native_block_list(list, 4), 1);
    EXPECT_EQ(list[0], 0x00100000u);
    EXPECT_EQ(run(0x80100000u), 0);
    EXPECT_EQ(overlay_loader_would_run_native(), 1u);
}

TEST_F(Overlay, BadInputIsRefusedAndLeftToTheInterpreter) {
    // A corrupt manifest, a truncated library, and a manifest whose range lies outside RAM.
    install(OVL_ABI30, "00100000_00000001", "F 80100000 zz\n\x01\x02garbage\n");
    const fs::path cut = install(OVL_ABI30, "00101000_00000001", func(0x80101000u));
    fs::resize_file(cut, 100);
    install(OVL_ABI30, "00102000_00000001",
            "F 80102000 0\nR 80102000 10\nR 807F0000 100\n");
    init();
    EXPECT_EQ(overlay_loader_cache_index_count(), 2) << "the truncated library fails the sweep";
    EXPECT_EQ(run(0x80100000u), 0);
    EXPECT_EQ(run(0x80101000u), 0);
    EXPECT_EQ(run(0x80102000u), 0);
    EXPECT_EQ(native_count(), 0u);
}

// The cycle profile's "native" column: a sample taken while a native overlay call runs names the
// call's guest entry, one taken outside it names none, and the CSV row carries the column.
void sample_then_store(uint32_t addr, uint32_t value) {
    gcp_record(777001, 1);
    psx_write_word(addr, value);
}

TEST_F(Overlay, ACycleSampleInANativeCallNamesItsEntry) {
    install(OVL_ABI30, "00100000_00000001", func(0x80100000u) + func(0x80101000u) + func(0x80102000u));
    init();
    guest_cycle_profile_install();
    psx_cycle_sample_hook = nullptr;
    psx_cycle_sample_period = 0;
    s_frame_count = 4242;
    cpu.write_word = sample_then_store;  // func_80102000 stores through it while it runs
    ASSERT_EQ(run(0x80102000u), 1);
    cpu.write_word = psx_write_word;
    gcp_record(777002, 1);  // after the call
    const uint64_t total = guest_cycle_profile_total();
    PsxCycleSample in{}, out{};
    ASSERT_TRUE(guest_cycle_profile_get(total - 2, &in));
    ASSERT_TRUE(guest_cycle_profile_get(total - 1, &out));
    EXPECT_EQ(in.cycle, 777001u);
    EXPECT_EQ(in.native, 0x80102000u);
    EXPECT_EQ(out.native, 0u);

    const fs::path csv = root_ / "gcp.csv";
    fs::create_directories(root_);
    ASSERT_TRUE(guest_cycle_profile_write_csv(csv.c_str(), 4242, 4242, nullptr, nullptr));
    std::ifstream f(csv);
    std::string line;
    std::vector<std::string> natives;  // the native column (the tenth) of each row, by cycle
    while (std::getline(f, line)) {
        std::vector<std::string> col;
        std::stringstream ls(line);
        for (std::string c; std::getline(ls, c, ',');) col.push_back(c);
        ASSERT_EQ(col.size(), 11u) << line;
        if (col[1] == "777001" || col[1] == "777002") natives.push_back(col[1] + "=" + col[9]);
    }
    EXPECT_EQ(natives, (std::vector<std::string>{"777001=80102000", "777002=00000000"}));
    s_frame_count = 0;
}

}  // namespace
