// The segment-miss log, the per-frame site probes and the cross-call probe's watch list and trip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/hooks/frame_hooks.h"
#include "runtime_code/overlays/segment_miss.h"

namespace {

// Feeds hand-picked addresses and frame numbers to the segment-miss log, the site probes and the
// cross-call probe, then reads the results back through their getters and JSON. No guest code
// runs: a predicate accepting two KSEG0 addresses plays the table of known entries, and the frame
// counter is set by hand. The recorders keep their state for the whole process, so the miss log is
// reset before counts are checked, and the probe's trip is allowed to fire only in a child
// process.
int kseg0_entry(uint32_t a) { return a == 0x80012340u || a == 0x80015550u; }

TEST(SegmentMiss, AKseg1DispatchFindsItsKseg0HomeAndCounts) {
    psx_segment_miss_reset();
    psx_segment_miss_note(0x80012340u, kseg0_entry, 0, 0, 1);
    EXPECT_EQ(psx_segment_miss_total(), 0u) << "an entry of its own segment is no miss";
    // The predicate refuses 0xA0012340, but its low 29 bits, 0x00012340, placed in KSEG0 give
    // 0x80012340, which it accepts as the home.
    psx_segment_miss_note(0xA0012340u, kseg0_entry, 0x80010008u, 0x801FFF00u, 5);
    ASSERT_EQ(psx_segment_miss_total(), 1u);
    PsxSegmentMissRecord r{};
    psx_segment_miss_get(&r, 0);
    EXPECT_EQ(r.addr, 0xA0012340u);
    EXPECT_EQ(r.home, 0x80012340u);
    EXPECT_EQ(r.ra, 0x80010008u);
    EXPECT_EQ(r.frame, 5u);
    EXPECT_STREQ(psx_segment_miss_kind_name(r.kind), "game");
    psx_segment_miss_note(0xA0012340u, kseg0_entry, 0, 0, 6);
    uint32_t addrs[4];
    uint64_t counts[4];
    // Two notes of one address make one row with a count of 2; null stands for a column the caller
    // does not want.
    ASSERT_EQ(psx_segment_miss_summary(addrs, nullptr, counts, nullptr, 4), 1);
    EXPECT_EQ(counts[0], 2u);
    psx_segment_miss_note(0x12345678u, kseg0_entry, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_total(), 2u) << "no home: nothing recorded";

    // Equal counts list the lower address first.
    psx_segment_miss_reset();
    psx_segment_miss_record_kind(0x00015550u, 0x80015550u, 0, 0, 0, 0);
    psx_segment_miss_record_kind(0xA0012340u, 0x80012340u, 0, 0, 0, 1);
    uint32_t kinds[4];
    ASSERT_EQ(psx_segment_miss_summary(addrs, nullptr, nullptr, kinds, 4), 2);
    EXPECT_EQ(addrs[0], 0x00015550u);
    EXPECT_EQ(addrs[1], 0xA0012340u);
    EXPECT_EQ(kinds[1], 1u);
    EXPECT_EQ(psx_segment_miss_unique(), 2u);
}

TEST(SiteProbes, AFrameChangeAppendsTheFinishedFrame) {
    s_frame_count = 9;
    dirty_ram_site_probe_hit(1);
    dirty_ram_site_probe_hit(1);
    dirty_ram_site_probe_hit(1);
    s_frame_count = 10;
    dirty_ram_site_probe_hit(1);
    char json[4096];
    ASSERT_GT(dirty_ram_re954_json(json, sizeof json), 0);
    const std::string j = json;
    // The search text stops after the count because further fields follow in the history entry.
    EXPECT_NE(j.find("\"dispatch_8001A954\": {\"max_per_frame\":3,\"cur_frame\":10,\"cur_count\":1,\"history\":[{\"f\":9,\"n\":3,"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("\"reentry_interp_8001A954\": {\"max_per_frame\":0,\"cur_frame\":4294967295,\"cur_count\":0,\"history\":[]}"),
              std::string::npos)
        << j;
}

TEST(CrossCallProbe, WatchListGrammar) {
    // Commas, blanks and semicolons separate entries, and the word abc ends the list, so the
    // address behind it is not taken.
    dirty_ram_xprobe_watch_set("0x8001A954, 0x00046264; abc 0x80010000");
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 2);
    uint32_t a = 0;
    ASSERT_EQ(dirty_ram_xprobe_watch_get(1, &a), 1);
    EXPECT_EQ(a, 0x00046264u);
    ASSERT_EQ(dirty_ram_xprobe_watch_get(0, &a), 1);
    EXPECT_EQ(a, 0x0001A954u) << "low 29 bits";
    EXPECT_EQ(dirty_ram_xprobe_watch_get(2, &a), 0);
}

// GoogleTest runs suites named *DeathTest before the others, so the environment is set before the
// other cases here touch the probe.
TEST(CrossCallProbeDeathTest, TheFourthCrossingOverATripOfThreeStopsTheRun) {
    ::setenv("PSX_XPROBE_FRAME_TRIP", "3", 1);
    ::setenv("PSX_XPROBE_WATCH", "0x8001A954", 1);
    CPUState cpu{};
    s_frame_count = 1;
    for (int i = 0; i < 3; ++i) dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80100000u, 0);
    char json[8192];
    dirty_ram_xprobe_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"tripped\": 0"), std::string::npos) << json;
    for (int i = 0; i < 3; ++i) dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80100000u, 0);
    // The crash report goes to the working folder: the dying child writes it, and its freeze dump, in
    // a folder of its own, removed afterwards.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("quenvar_xprobe_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The statement runs in a child process, so the parent keeps its folder and its own counts. If
    // chdir fails the child makes no call and the check fails, rather than a report landing in the
    // working folder.
    EXPECT_DEATH(
        {
            if (::chdir(dir.c_str()) == 0) dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80100000u, 0);
        },
        "xprobe: interp<->compiled boundary");
    std::filesystem::remove_all(dir);
    dirty_ram_xprobe_call_note(&cpu, 0x80020000u, 0x80100000u, 0);  // not watched: nothing
}

}  // namespace
