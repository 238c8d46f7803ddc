/*
 * Exercises the ring that keeps launch timings and the scope objects that fill it. A scope opens
 * an entry when constructed and commits it to its ring when destroyed, so the tests close their
 * blocks before they take a snapshot. The snapshot copies entries out oldest first and can also
 * report how many were ever committed and how many were overwritten. Open scopes are tracked per
 * thread and per ring, which is how an entry finds its parent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/session/startup/launch_timing.h"

using namespace QuenvarV4;

TEST(LaunchTiming, RingKeepsTheNewest256WithSequenceNumbers) {
    auto ring = std::make_unique<HostLaunchTimingRing>();
    for (int i = 0; i < 300; ++i) {
        // Each turn of the loop commits one entry, because the scope ends with the loop body,
        // after set_ok.
        HostLaunchTimingScope scope(HostLaunchStage::commit, nullptr, nullptr, *ring);
        scope.set_ok(i % 2 == 0);
    }
    std::vector<HostLaunchTimingEntry> out(300);
    uint64_t total = 0, overwritten = 0;
    uint32_t n = ring->snapshot(out.data(), 300, &total, &overwritten);
    ASSERT_EQ(n, 256u);
    EXPECT_EQ(total, 300u);
    // 300 commits into 256 places lose the first 44, so the oldest entry left has sequence number
    // 45.
    EXPECT_EQ(overwritten, 44u);
    for (uint32_t k = 0; k < n; ++k) {
        EXPECT_EQ(out[k].seq, 45u + k);
        // Sequence numbers start at 1, so seq - 1 is the loop's i: entry 0 has seq 45, i was 44,
        // even, hence ok is 1.
        EXPECT_EQ(out[k].ok, (out[k].seq - 1) % 2 == 0 ? 1u : 0u);
    }
    // With room for only one entry the snapshot gives the newest, number 300, not the oldest.
    EXPECT_EQ(ring->snapshot(out.data(), 1, nullptr, nullptr), 1u);
    EXPECT_EQ(out[0].seq, 300u);
    EXPECT_EQ(ring->snapshot(nullptr, 10, &total, nullptr), 0u);

    HostLaunchTimingRing fresh;
    EXPECT_EQ(fresh.snapshot(out.data(), 10, &total, &overwritten), 0u);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(overwritten, 0u);
}

TEST(LaunchTiming, NestedScopesRecordTheirParent) {
    HostLaunchTimingRing ring, other;
    uint64_t outer_id = 0, inner_id = 0;
    {
        HostLaunchTimingScope outer(HostLaunchStage::resolve, "pkg", "feat", ring);
        outer_id = outer.entry().scope_id;
        {
            HostLaunchTimingScope inner(HostLaunchStage::disc_hash, nullptr, nullptr, ring);
            inner_id = inner.entry().scope_id;
            // Gives the inner scope a known least duration, checked below as 2000 microseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // A scope of another ring never takes this ring's scope as parent.
            HostLaunchTimingScope foreign(HostLaunchStage::commit, nullptr, nullptr, other);
            EXPECT_EQ(foreign.entry().parent_id, 0u);
        }
        // A scope on another thread starts without a parent.
        std::thread([&] {
            HostLaunchTimingScope t(HostLaunchStage::overlay_worker, nullptr, nullptr, ring);
            EXPECT_EQ(t.entry().parent_id, 0u);
        }).join();
    }
    HostLaunchTimingEntry e[8];
    // Inner, the other thread's scope, then outer: the order in which they ended. The foreign
    // scope went to the other ring and is not counted.
    ASSERT_EQ(ring.snapshot(e, 8, nullptr, nullptr), 3u);
    EXPECT_EQ(e[0].scope_id, inner_id);  // the inner scope is committed first
    EXPECT_EQ(e[0].parent_id, outer_id);
    EXPECT_EQ(e[2].scope_id, outer_id);
    EXPECT_EQ(e[2].parent_id, 0u);
    EXPECT_GE(e[2].duration_us, e[0].duration_us);
    EXPECT_GE(e[0].duration_us, 2000u);
    EXPECT_STREQ(e[2].package, "pkg");
    EXPECT_STREQ(e[2].feature, "feat");
    EXPECT_EQ(e[2].stage, uint32_t(HostLaunchStage::resolve));
    // After the scopes the thread has no innermost scope again.
    HostLaunchTimingScope after(HostLaunchStage::commit, nullptr, nullptr, ring);
    EXPECT_EQ(after.entry().parent_id, 0u);
}

TEST(LaunchTiming, LabelsAreCutAt63BytesOnACharacterBoundary) {
    HostLaunchTimingRing ring;
    const std::string exact(63, 'a'), longer(64, 'b');
    std::string accented = std::string(62, 'c') + "\xC3\xA9";  // the two-byte letter would straddle the cut
    { HostLaunchTimingScope s(HostLaunchStage::commit, exact.c_str(), nullptr, ring); }
    { HostLaunchTimingScope s(HostLaunchStage::commit, longer.c_str(), nullptr, ring); }
    { HostLaunchTimingScope s(HostLaunchStage::commit, nullptr, accented.c_str(), ring); }
    HostLaunchTimingEntry e[3];
    ASSERT_EQ(ring.snapshot(e, 3, nullptr, nullptr), 3u);
    // 63 bytes fit whole and leave the flag at 0; the 64th byte of the next label is dropped and
    // sets it.
    EXPECT_EQ(std::string(e[0].package), exact);
    EXPECT_EQ(e[0].labels_truncated, 0u);
    EXPECT_EQ(std::string(e[1].package), std::string(63, 'b'));
    EXPECT_EQ(e[1].labels_truncated, 1u);
    // The letter's first byte would be number 63 and its second number 64, so the whole letter
    // goes and 62 bytes remain.
    EXPECT_EQ(std::string(e[2].feature), std::string(62, 'c'));
    EXPECT_EQ(e[2].labels_truncated, 1u);
}

TEST(LaunchTiming, StageNames) {
    const char* const names[16] = {"provider_commit", "runtime_commit", "commit", "disc_hash", "prepare_resources",
                                   "media_provider", "resolve", "overlay_verify", "derived_disc", "save_state",
                                   "build_disc_index", "overlay_worker", "overlay_join", "plugin_activation",
                                   "plugin_callback", "provider_netplay_commit"};
    // The position in the table is the numeric stage value; 16 is the first past the end and gets
    // the fallback name.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_STREQ(host_launch_timing_stage_name(i), names[i]);
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
    EXPECT_EQ(&host_launch_timing_ring(), &host_launch_timing_ring());
}
