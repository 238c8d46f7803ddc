/*
 * Fills gaps in the launcher's game information and passes the chosen fast-forward speed to the
 * runtime through an environment variable. Values already set by the title's hook win, and the
 * demo's texts go in only when the game id matches. The texts are string constants, so the
 * pointers stored in the info stay valid for the whole run.
 */
#include "host/session/launcher/game_pages.h"

#include <cstdio>
#include <cstdlib>

namespace QuenvarV4 {

namespace {

constexpr const char* kDemoId = "QNVR-00001";

constexpr const char* kDemoCredits =
    "Quenvar Demo\n"
    "Game, pictures, sound and music: the Quenvar developers.\n"
    "Runs on Quenvar: its translator, BIOS, renderers and sound were written for this program.";

constexpr const char* kDemoAbout =
    "Quenvar Demo is a small PlayStation game written for Quenvar, built and translated exactly as a "
    "player's game would be.\n\n"
    "Its disc image ships beside the program, so the launcher, the memory cards and every setting can "
    "be tried without a game of your own.";

constexpr const char* kDemoAssist =
    "Assist tools set how fast the Fast-forward hotkeys run the game. While they are off, fast-forward "
    "runs at 4x.";

}  // namespace

void fill_launcher_game_pages(TessorLauncherCGameInfo& info, const std::string& game_id) {
    // The runtime's fast-forward multiplier ranges over 2..16.
    if (info.fast_forward_max <= 0) {
        info.fast_forward_min = 2;
        info.fast_forward_max = 16;
    }
    if (game_id != kDemoId) return;
    if (!info.credits_text) info.credits_text = kDemoCredits;
    if (!info.about_text) info.about_text = kDemoAbout;
    // The note goes in together with the offer, so a title that offers its own tools keeps its own
    // note, even an empty one.
    if (!info.assist_tools_offered) {
        info.assist_tools_offered = 1;
        info.assist_tools_note = kDemoAssist;
    }
}

void apply_launcher_fast_forward(const TessorLauncherCSettings& s) {
    // Out-of-range speeds are refused, not clamped, and the variable then keeps whatever value it
    // had.
    if (!s.assist_tools_enabled || s.fast_forward_speed < 2 || s.fast_forward_speed > 16) return;
    char speed[8];
    std::snprintf(speed, sizeof speed, "%d", s.fast_forward_speed);
    setenv("PSX_FAST_FORWARD_SPEED", speed, 1);
}

}  // namespace QuenvarV4
