// What the launcher's game pages (assist tools, credits, about) show for the game being run: the
// host's fast-forward range for every game, and our demo game's own texts.
#pragma once
#include <string>

#include "launcher/model/launcher_interface.h"

namespace QuenvarV4 {

// Fills only what the title's own hook left empty. game_id is the game.toml id.
void fill_launcher_game_pages(TessorLauncherCGameInfo& info, const std::string& game_id);
// The assist fast-forward speed the launcher settled on, for the runtime's fast-forward (2..16);
// nothing while assist tools are off.
void apply_launcher_fast_forward(const TessorLauncherCSettings& settings);

}  // namespace QuenvarV4
