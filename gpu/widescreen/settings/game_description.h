// Start-up's hand-over of the game description's [widescreen] tables to the engine.
#pragma once

namespace QuenvarV4 {

struct GameConfig;

// Pushes the widescreen switches, guards and culling site lists into the engine's setters, and the
// HUD anchor, HUD-sprite switch and native-wide wish into the presenter's projection state.
void apply_widescreen_tables(const GameConfig& cfg);

}  // namespace QuenvarV4
