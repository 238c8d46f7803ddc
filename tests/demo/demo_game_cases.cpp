// The demo game end to end: its disc boots through our BIOS, the title screen comes up, START begins
// play, the pad steers, START pauses and resumes. Pictures are the same on every run and from both
// disc formats. PSX_DEMO_PNG=<prefix> writes the shots as PNGs for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "demo_session.h"

namespace {

using namespace demo_session;

// Frames of the scripted run; the title waits for START, which the script presses at kPressStart.
constexpr int kTitle = 150, kPressStart = 160, kPlay = 230, kSteered = 300, kPause = 320, kPaused = 340,
              kResume = 360, kResumed = 420;

Script title_to_play(const std::string& disc) {
    Script s;
    s.disc = disc;
    s.pad = {{kPressStart, kStart}, {kPressStart + 4, 0},  {kPlay, kLeft},       {kSteered, 0},
             {kPause, kStart},      {kPause + 4, 0},       {kResume, kStart},    {kResume + 4, kRight},
             {kResumed - 10, 0}};
    s.shots = {kTitle, kPlay, kSteered, kPaused, kPaused + 10, kResumed};
    if (const char* p = std::getenv("PSX_DEMO_PNG")) s.png_prefix = p;
    return s;
}

TEST(DemoGame, TitlePlayPauseRunIsTheSameEveryRunAndFromBothDiscFormats) {
    const Outcome first = run(title_to_play(QUENVAR_DEMO_CUE));
    ASSERT_TRUE(first.ran) << "the game ran to the last shot";
    EXPECT_EQ(first.width, 320u);
    EXPECT_EQ(first.height, 240u);
    const Outcome again = run(title_to_play(QUENVAR_DEMO_CUE));
    const Outcome chd = run(title_to_play(QUENVAR_DEMO_CHD));
    ASSERT_TRUE(again.ran && chd.ran);
    for (int i = 0; i < first.shots; ++i) {
        EXPECT_EQ(again.hash[i], first.hash[i]) << "shot " << i;
        EXPECT_EQ(chd.hash[i], first.hash[i]) << "shot " << i << " from the CHD";
    }
    // Title, play, steered and paused are different pictures; a paused game stands still.
    const std::set<uint64_t> distinct{first.hash[0], first.hash[1], first.hash[2], first.hash[3], first.hash[5]};
    EXPECT_EQ(distinct.size(), 5u);
    EXPECT_EQ(first.hash[3], first.hash[4]) << "nothing moves while paused";
}

}  // namespace
