// The determinism self-check over the running BIOS shell: a window passes; an injected fault is found
// as one cold mismatch in "ram" at the middle of the span; the settings' ranges and the synthetic
// input generator.
#include <algorithm>
#include <bitset>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fntrace.h"
#include "machine_fixture.h"
#include "savestate/selfcheck.h"
#include "savestate/slots/slots.h"

using namespace savestate_test;
using namespace savestate_detail;

namespace {

// Drives the self-check from a per-frame callback and judges it mainly by the text it logs.
// run_window boots the shell, starts the check, lets the scheduler run with selfcheck_vblank
// installed and returns the captured stderr; stopping the check is left to the caller. The two
// counters here are shared between run_window, which sets them, and the callback, which ends the
// run once the limit is reached. The input tests need no running guest: they step the check frame
// by frame by calling psx_selfcheck_finish_frame themselves.
int s_frames = 0, s_stop_at = 0;

// A plain VBlank callback, as the presenter's: the per-frame step, then a reload after the present.
void selfcheck_vblank() {
    psx_selfcheck_finish_frame(0);
    // The frame is counted before the reload below, so it counts even if the reload hands control
    // to the guest instead of returning. The counter lives outside the machine and is not wound
    // back by a load, so replayed frames add up too.
    if (++s_frames >= s_stop_at) psx_request_return_to_lobby();
    psx_selfcheck_flush_load();
}

std::string run_window(CPUState& cpu, const SelfcheckSettings& settings) {
    // EXPECT and not ASSERT: an ASSERT needs a void function, and this one returns the log.
    EXPECT_TRUE(boot_machine(cpu));
    fntrace_restore_game_started(1);  // the shell stands in for a game here
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(selfcheck_start(&cpu, memory_get_bios_checksum(), 0x80010000u, settings, 20));
    s_frames = 0;
    // The limit must cover the whole window, or the PASS line is never logged. The first 20
    // matches the start delay passed above, and each of the prime + 4 passes (warm-ups, the
    // recording, three replays) takes span frames. Span 8 with prime 1 gives 20 + 4 + 8 * 5 + 20 =
    // 84 frames; with prime 0 it gives 76.
    s_stop_at = 20 + 4 + settings.span * (settings.prime + 4) + 20;
    gpu_set_vblank_callback(selfcheck_vblank);
    psx_scheduler_run(&cpu);
    // The callback, the lobby request and the game-started flag are process-wide, so they are put
    // back here; otherwise the next run would inherit them.
    gpu_set_vblank_callback(nullptr);
    psx_clear_return_to_lobby();
    std::string log = ::testing::internal::GetCapturedStderr();
    fntrace_restore_game_started(0);
    return log;
}

// Counts occurrences, overlapping ones included, since the search goes on one character after the
// last hit.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Selfcheck, AWindowOfTheShellPassesAndAnInjectedFaultIsFoundInRam) {
    CPUState cpu{};
    SelfcheckSettings settings;
    settings.span = 8;
    std::string log = run_window(cpu, settings);
    // One window fits: the run ends after 84 frames, long before the interval of 600 could bring a
    // second.
    EXPECT_EQ(selfcheck_windows_passed(), 1u) << log;
    EXPECT_EQ(selfcheck_windows_failed(), 0u);
    EXPECT_NE(log.find("quenvar: selfcheck enabled interval=600 span=8 fault=0 prime=1 mash=0"), std::string::npos) << log;
    EXPECT_NE(log.find("quenvar: selfcheck win#1 snap boundary="), std::string::npos) << log;
    EXPECT_NE(log.find("quenvar: selfcheck win#1 ambient-prime begin"), std::string::npos) << log;
    EXPECT_NE(log.find("quenvar: selfcheck win#1 ambient-prime done — starting counted resims"), std::string::npos);
    EXPECT_NE(log.find("quenvar: selfcheck win#1 replay#1 begin"), std::string::npos);
    EXPECT_EQ(count(log, "post_load MATCH parts=-"), 2u) << "replays 2 and 3 start where replay 1 started\n" << log;
    // The replays may differ from the recording itself (restore drift: the shell never set GTE data
    // register 31 to what a restore derives from register 30), never from each other.
    EXPECT_NE(log.find("quenvar: selfcheck win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; "
                       "restore-drift "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" (pass=1 fail=0)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("DIVERGE"), std::string::npos);
    selfcheck_stop();

    // The second run boots again inside run_window, so the fault meets a fresh machine. Without
    // warm-up passes the run is also 8 frames shorter.
    settings.fault = true;
    settings.prime = 0;
    log = run_window(cpu, settings);
    // Index 4 is the middle of a span of 8.
    EXPECT_NE(log.find("quenvar: selfcheck win#1 fault injected idx=4\n"), std::string::npos) << log;
    // The spaces and capitals matter: the summary line also says "cold(", and that must not be
    // counted.
    EXPECT_EQ(count(log, " COLD "), 1u) << log;
    EXPECT_NE(log.find("quenvar: selfcheck win#1 COLD idx=4 parts=ram "), std::string::npos) << log;
    // The fault shows up between replays 1 and 2 only. Replays 2 and 3 still agree on all 8
    // frames, and a cold mismatch alone does not fail the window.
    EXPECT_NE(log.find("PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=1/8;"), std::string::npos) << log;
    EXPECT_EQ(log.find("ambient-prime"), std::string::npos) << "no warm-up passes with prime 0";
    selfcheck_stop();
}

TEST(Selfcheck, ASaveRequestDuringRecordingAbortsTheWindow) {
    CPUState cpu{};
    ASSERT_TRUE(boot_machine(cpu));
    // The process id keeps test processes that run side by side out of each other's folders.
    const auto root = std::filesystem::temp_directory_path() / ("quenvar_selfcheck_" + std::to_string(::getpid()));
    savestate_configure(root.c_str(), memory_get_bios_checksum(), 0x80010000u, SAVESTATE_OWN_BIOS_TOKEN, 0);
    fntrace_restore_game_started(1);
    SelfcheckSettings settings;
    settings.span = 8;
    settings.interval = 120;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(selfcheck_start(&cpu, memory_get_bios_checksum(), 0x80010000u, settings, 20));
    run(cpu, [](int n) {
        // The request is made before this frame's step, so the step already sees a pending save.
        if (n == 24) savestate_request_save(2);  // the window is recording by now
        psx_selfcheck_finish_frame(0);
        if (n == 26) psx_request_return_to_lobby();
    });
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("quenvar: selfcheck win#1 aborted (user savestate during record)\n"), std::string::npos) << log;
    EXPECT_EQ(psx_selfcheck_resim_active(), 0) << "waiting for the next window";
    selfcheck_stop();
    fntrace_restore_game_started(0);
    savestate_set_title_blocked(1);  // drops the save still pending
    // The block is process-wide, so it is lifted again for the tests that follow.
    savestate_set_title_blocked(0);
    std::filesystem::remove_all(root);
}

TEST(Selfcheck, SettingsKeepToTheirRanges) {
    EXPECT_FALSE(selfcheck_switch_on(nullptr));
    EXPECT_FALSE(selfcheck_switch_on(""));
    EXPECT_FALSE(selfcheck_switch_on("0"));
    EXPECT_TRUE(selfcheck_switch_on("yes"));
    // The rows pin the limits: interval 120 to 1000000, span 4 to 120, prime at most 4 with 0
    // kept, rate 1 to 100. A seed of 0 becomes 1, and the largest 32-bit seed passes unchanged.
    // The first row holds the defaults for unset text.
    const struct {
        const char *interval, *span, *prime, *rate, *seed;
        uint32_t want_interval, want_span, want_prime, want_rate, want_seed;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, 600, 32, 1, 75, 12648430},
        {"50", "2", "9", "0", "0", 120, 4, 4, 1, 1},
        {"5000000", "500", "0", "100", "7", 1000000, 120, 0, 100, 7},
        {"600", "5", "2", "200", "4294967295", 600, 5, 2, 100, 4294967295u},
    };
    for (const auto& c : cases) {
        const SelfcheckSettings s = selfcheck_settings(c.interval, c.span, nullptr, c.prime, nullptr, c.rate, c.seed);
        EXPECT_EQ(s.interval, c.want_interval);
        EXPECT_EQ(s.span, c.want_span);
        EXPECT_EQ(s.prime, c.want_prime);
        EXPECT_EQ(s.mash_rate, c.want_rate);
        EXPECT_EQ(s.mash_seed, c.want_seed);
    }
}

// Collects one pad word per frame. Each word is read twice to show that reading does not advance
// the generator; psx_selfcheck_finish_frame does. The check is stopped at the end, so the next
// call starts again from the seed.
std::vector<uint16_t> mashed_words(uint32_t rate, int frames) {
    CPUState cpu{};
    SelfcheckSettings s;
    s.mash = true;
    s.mash_rate = rate;
    EXPECT_TRUE(selfcheck_start(&cpu, 0, 0, s, 1000000));  // the game never starts: no window opens
    std::vector<uint16_t> words;
    for (int i = 0; i < frames; ++i) {
        uint16_t w = 0;
        EXPECT_EQ(psx_selfcheck_mash_override(&w), 1);
        uint16_t again = 0;
        psx_selfcheck_mash_override(&again);
        EXPECT_EQ(again, w) << "nothing changes until the next boundary";
        words.push_back(w);
        psx_selfcheck_finish_frame(0);
    }
    selfcheck_stop();
    return words;
}

TEST(Selfcheck, SyntheticInputRepeatsForTheSameSeedAndPressesAtFullRate) {
    ::testing::internal::CaptureStderr();
    const std::vector<uint16_t> a = mashed_words(75, 200), b = mashed_words(75, 200);
    const std::vector<uint16_t> full = mashed_words(100, 200);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(a, b);
    // A pressed button is a 0 bit, so 0xFFFF means that nothing is held.
    EXPECT_NE(std::count(a.begin(), a.end(), uint16_t(0xFFFF)), 0) << "some redraws press nothing at 75%";
    for (size_t i = 0; i < full.size(); ++i) {
        // Inverting turns pressed buttons into 1 bits, and the mask then takes Start out of the
        // count. A word of 0xFFE7 inverts to 0x0018, the mask leaves 0x0010, and one button is
        // counted.
        const std::bitset<16> pressed(uint16_t(~full[i]) & ~0x0008u);  // Start may come on top
        EXPECT_GE(pressed.count(), 1u) << "frame " << i;
        EXPECT_LE(pressed.count(), 3u) << "frame " << i;
        EXPECT_EQ(full[i] & 0x0007u, 0x0007u) << "Select, L3 and R3 are never pressed";
    }
    uint16_t w = 0;
    EXPECT_EQ(psx_selfcheck_mash_override(&w), 0) << "off without the check";
}

}  // namespace
