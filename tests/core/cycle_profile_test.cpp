/*
 * Checks the ring of cycle samples from installation to CSV export. The sequence total carries
 * over between tests in one process, so each test measures from the total it finds, not from zero.
 * The hook and period are globals shared with the device service, so both tests clear them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/timing/cycle_profile.h"
#include "core/device_service.h"
#include "core/hooks/frame_hooks.h"
#include "core_test_support.h"

namespace {

TEST(CycleProfile, InstallReadsThePeriodAndTheServiceSamplesWithWeights) {
    core_test::reset_clock();
    // Must be set before the install, which reads it; the hex text gives 4096.
    setenv("PSX_GCP_PERIOD", "0x1000", 1);
    EXPECT_EQ(guest_cycle_profile_install(), 4096u);
    unsetenv("PSX_GCP_PERIOD");
    EXPECT_EQ(psx_cycle_sample_hook, &gcp_record);
    EXPECT_EQ(guest_cycle_profile_capacity(), 0x80000u);
    const uint64_t before = guest_cycle_profile_total();
    gcp_record(20000, 2);
    ASSERT_EQ(guest_cycle_profile_total(), before + 1);
    PsxCycleSample s{};
    ASSERT_TRUE(guest_cycle_profile_get(before, &s));
    EXPECT_EQ(s.cycle, 20000u);
    EXPECT_EQ(s.weight, 2u);
    psx_cycle_sample_hook = nullptr;
    psx_cycle_sample_period = 0;
}

TEST(CycleProfile, OldSamplesAreGoneAndTheCsvKeepsItsFrameRange) {
    core_test::reset_clock();
    guest_cycle_profile_install();
    // With the hook off, only the direct calls below add samples, which keeps the total exact.
    psx_cycle_sample_hook = nullptr;
    psx_cycle_sample_period = 0;
    // Fill past the ring's capacity: frames 6, 7 and 8 in turn.
    const uint64_t start = guest_cycle_profile_total();
    const uint64_t n = PSX_GCP_CAPACITY + 3;
    for (uint64_t i = 0; i < n; ++i) {
        // Integer division splits the run in thirds: with n = 524291, frame 7 covers i = 174764 to
        // 349527, clear of the three overwritten samples at the start.
        s_frame_count = 6 + (i * 3) / n;
        gcp_record(1000 + i, 1);
    }
    const uint64_t total = guest_cycle_profile_total();
    EXPECT_EQ(total, start + n);
    PsxCycleSample s{};
    // Readable sequence numbers run from total - 0x80000 up to total - 1; both neighbours of that
    // range must fail.
    EXPECT_FALSE(guest_cycle_profile_get(total - 0x80001, &s));
    EXPECT_TRUE(guest_cycle_profile_get(total - 0x80000, &s));
    EXPECT_FALSE(guest_cycle_profile_get(total, &s));
    EXPECT_EQ(guest_cycle_profile_oldest(), total - 0x80000);

    const auto path = std::filesystem::temp_directory_path() / ("quenvar_gcp_" + std::to_string(::getpid()) + ".csv");
    uint64_t count = 0, weights = 0;
    ASSERT_TRUE(guest_cycle_profile_write_csv(path.c_str(), 7, 7, &count, &weights));
    std::ifstream in(path);
    std::string header, line;
    std::getline(in, header);
    EXPECT_EQ(header, "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
    uint64_t lines = 0;
    while (std::getline(in, line)) {
        std::stringstream ls(line);
        std::string seq, cycle, frame;
        std::getline(ls, seq, ',');
        std::getline(ls, cycle, ',');
        std::getline(ls, frame, ',');
        ASSERT_EQ(frame, "7") << line;
        ++lines;
    }
    EXPECT_EQ(lines, count);
    EXPECT_GT(count, 0u);
    // Every sample here weighs 1, so the sum equals the row count.
    EXPECT_EQ(weights, count);
    std::filesystem::remove(path);
    EXPECT_FALSE(guest_cycle_profile_write_csv("/nonexistent-dir/x.csv", 0, 100, nullptr, nullptr));
    s_frame_count = 0;
}

}  // namespace
