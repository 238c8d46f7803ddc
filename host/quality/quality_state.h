// The process-wide quality choice: made once at start-up, refreshed by re-detection, settled when the
// player's settings are saved. Main thread only. A game without presets (nothing offered) skips it all.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "host/quality/quality_decision.h"

extern psxq::Decision g_quality;
extern unsigned g_quality_offered;
extern psxq::KeyList g_quality_keys;
extern std::vector<QuenvarV4::QualityPreset> g_quality_presets;
extern psxq::Edit g_quality_edit;  // pending edit since the last save
extern int g_quality_picked;
extern std::string g_quality_summary_s;
extern std::string g_quality_reason_s;

namespace QuenvarV4 {

struct QualityStartupInputs {
    std::filesystem::path settings_path;
    bool redetect = false;          // PSX_QUALITY_REDETECT
    std::string forced;             // PSX_QUALITY, empty when not given
    bool skip_detection = false;    // headless or hidden window
    psxq::GpuProbe probe;           // null: no renderer probe
    PsxHostInfo host{};             // the probed host
};

// The start-up step: keeps the presets, decides, prints the decision, stores it when it must be
// saved. Returns the preset whose runtime block replaces the game's, or null.
const QualityPreset* quality_startup(const GameConfig& config, const QualityStartupInputs& in);

}  // namespace QuenvarV4

// The preset named by tier's name, null for custom, unknown tiers or a missing preset.
const QuenvarV4::QualityPreset* quality_preset_for(int tier);
// The host's one way to write settings.toml: settles the quality choice first.
bool quality_save_user_settings(const std::filesystem::path& file, QuenvarV4::UserSettings& settings);
// The launcher's re-detection: the recommended tier + 1 (1..4), or 0.
int quality_launcher_redetect(void);
// Clears all quality state (tests and a fresh start-up).
void quality_state_reset(void);
