// Quality decisions: which preset a run uses, how the choice is remembered in settings.toml, which
// player values a preset governs, when the player's edits turn the choice into "custom", and what is
// written back on a save. Pure functions over records; the process-wide state is quality_state.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "host/host_services.h"  // PsxHostVideoSettings
#include "host/quality/quality_tiers.h"

namespace psxq {

struct Decision {
    int32_t tier = -1;      // 0..3 a preset, 4 custom, -1 none
    int32_t base = -1;      // the preset whose values apply
    int32_t detected = -1;  // what classification gave, now or at an earlier run
    bool classified = false;
    bool save = false;
    bool forced = false;  // PSX_QUALITY, this run only
    bool hardware_changed = false;
    bool detection_skipped = false;
    bool probe_ok = false;
    std::string fingerprint;
    std::string summary;
    std::string reason;
};

enum Edit : int { kEditNone = 0, kEditCustom = 1, kEditPicked = 2 };

using KeyList = std::vector<std::string>;
using GpuProbe = std::function<int(char* dst, size_t cap)>;

// Bit t set when the game description has a preset for tier t (0..3).
unsigned offered_mask(const QuenvarV4::GameConfig& config);
// Every preset's [video] keys, each once, in order of first appearance.
KeyList governed_keys(const QuenvarV4::GameConfig& config);

// The start-up decision. host is a copy: a successful probe writes its renderer name there only.
Decision decide(unsigned offered, const QuenvarV4::UserSettings& settings, PsxHostInfo host, const char* forced_name,
                bool redetect, const GpuProbe& probe, bool skip_detection);

// Stores the decision's tier, base, fingerprint and detected tier as settings values.
void record(QuenvarV4::UserSettings& settings, const Decision& d);
// Clears the presence of every member that the keys govern.
void mask_user_settings(QuenvarV4::UserSettings& settings, const KeyList& keys);
// Copies the members of one key (value and presence) from src to dst.
void copy_key(QuenvarV4::UserSettings& dst, const QuenvarV4::UserSettings& src, const std::string& key);
// True when a governed key's live field differs between current and edited.
bool live_edit(const PsxHostVideoSettings& current, const PsxHostVideoSettings& edited, const KeyList& keys);
// The launcher's edit: custom when a player-editable governed key differs, else a picked preset.
Edit launcher_custom_edit(const KeyList& keys, int launcher_tier, int decided_tier,
                          const std::function<bool(const std::string&)>& differs, int* picked);
// Prepares to_save before a save; true when the chosen preset changed. Preset values are never
// written as the player's overrides.
bool settle_save(QuenvarV4::UserSettings& to_save, const QuenvarV4::UserSettings& on_disk, Decision& d, Edit edit,
                 int picked, const KeyList& keys);

}  // namespace psxq
