// The process-wide quality choice: the start-up step with its report, saving, re-detection.
#include "host/quality/quality_state.h"

#include <cstdio>

// Keeps one quality decision for the whole process and carries it from start-up to the settings
// file. Start-up fills the presets, the offered mask and the governed keys, lets psxq::decide
// choose, prints the result and stores it if asked. Later edits wait in g_quality_edit and
// g_quality_picked until the next save settles them against the file on disk. Re-detection
// replaces the detection results but leaves the tier and base in force.
psxq::Decision g_quality;
unsigned g_quality_offered = 0;
psxq::KeyList g_quality_keys;
std::vector<QuenvarV4::QualityPreset> g_quality_presets;
psxq::Edit g_quality_edit = psxq::kEditNone;
int g_quality_picked = -1;
std::string g_quality_summary_s;
std::string g_quality_reason_s;

namespace {

// Turns a negative or unknown tier into an empty string, because the result goes straight to
// printf's %s, which must not get null. The sign test comes before the cast to unsigned.
const char* name_or_empty(int tier) {
    const char* n = tier >= 0 ? psx_quality_name(unsigned(tier)) : nullptr;
    return n ? n : "";
}

void report(const psxq::Decision& d) {
    if (d.detection_skipped) {
        std::printf("quenvar: graphics preset %s (headless / hidden window: no detection)\n",
                    d.tier >= 0 ? name_or_empty(d.tier) : "none, [video] as configured");
    } else if (d.classified) {
        std::printf("quenvar: graphics preset detected: %s (%s; %s)%s\n", name_or_empty(d.tier), d.reason.c_str(),
                    d.summary.c_str(), d.probe_ok ? "" : " [no GL probe: this run only, not saved]");
    } else {
        const bool custom = d.tier == PSX_QUALITY_CUSTOM;
        std::printf("quenvar: graphics preset %s%s%s%s\n", d.tier >= 0 ? name_or_empty(d.tier) : "none",
                    custom ? " (from " : "", custom ? name_or_empty(d.base) : "",
                    d.forced ? " (PSX_QUALITY, this run only)" : custom ? ")" : "");
    }
    if (d.hardware_changed)
        std::printf("quenvar: new hardware since your graphics settings were made; your Custom settings are kept "
                    "(Re-detect in Settings -> Display)\n");
}

}  // namespace

namespace QuenvarV4 {

// The presets are copied before anything can return, since quality_preset_for searches that copy.
// With nothing offered the step ends before the settings file is read, and the caller gets null.
const QualityPreset* quality_startup(const GameConfig& config, const QualityStartupInputs& in) {
    g_quality_presets = config.quality_presets;
    g_quality_offered = psxq::offered_mask(config);
    g_quality_keys = psxq::governed_keys(config);
    if (!g_quality_offered) return nullptr;
    UserSettings settings = load_user_settings(in.settings_path);
    g_quality = psxq::decide(g_quality_offered, settings, in.host, in.forced.c_str(), in.redetect, in.probe,
                             in.skip_detection);
    g_quality_summary_s = g_quality.summary;
    g_quality_reason_s = g_quality.reason;
    report(g_quality);
    // A file that failed to parse is not written back, so its text stays as the player left it. A
    // failed save is reported and the decision still holds for this run.
    if (g_quality.save && !settings.parse_failed) {
        psxq::record(settings, g_quality);
        if (!save_user_settings(in.settings_path, settings))
            std::fprintf(stderr, "quenvar: could not save the graphics preset to %s\n", in.settings_path.string().c_str());
    }
    // Looks up the base, not the tier: a Custom choice is tier 4, which has no preset of its own.
    return quality_preset_for(g_quality.base);
}

}  // namespace QuenvarV4

// The pointer leads into g_quality_presets, so it dies when start-up refills that vector or a
// reset clears it.
const QuenvarV4::QualityPreset* quality_preset_for(int tier) {
    if (tier < 0 || tier > 3) return nullptr;
    const char* name = psx_quality_name(unsigned(tier));
    for (const QuenvarV4::QualityPreset& p : g_quality_presets)
        if (p.name == name) return &p;
    return nullptr;
}

bool quality_save_user_settings(const std::filesystem::path& file, QuenvarV4::UserSettings& settings) {
    if (g_quality_offered) {
        const QuenvarV4::UserSettings on_disk = QuenvarV4::load_user_settings(file);
        if (!on_disk.parse_failed) {
            // Read before settle_save, which is handed g_quality, so the message below depends on
            // the state before settling.
            const bool was_forced = g_quality.forced;
            const bool changed =
                psxq::settle_save(settings, on_disk, g_quality, g_quality_edit, g_quality_picked, g_quality_keys);
            if (changed) {
                const bool custom = g_quality.tier == PSX_QUALITY_CUSTOM;
                std::printf("quenvar: graphics preset %s%s%s%s\n", name_or_empty(g_quality.tier), custom ? " (from " : "",
                            custom ? name_or_empty(g_quality.base) : "", custom ? ")" : "");
            } else if (was_forced && g_quality_edit != psxq::kEditNone) {
                std::printf("quenvar: graphics settings changed under PSX_QUALITY: this run only, not saved\n");
            }
        }
    }
    // An edit counts for one save: both fields are cleared here whether or not the edit was
    // settled.
    g_quality_edit = psxq::kEditNone;
    g_quality_picked = -1;
    return QuenvarV4::save_user_settings(file, settings);
}

int quality_launcher_redetect(void) {
    PsxHostInfo host;
    psx_quality_probe_host(&host);
    // Empty settings and a null forced name keep stored choices and PSX_QUALITY out of the answer,
    // so it rests on the host and the probe.
    const psxq::Decision d =
        psxq::decide(g_quality_offered, QuenvarV4::UserSettings{}, host, nullptr, true, quality_gl_probe, false);
    if (d.tier < 0 || d.tier > 3) return 0;
    g_quality.detected = d.detected;
    g_quality.fingerprint = d.fingerprint;
    g_quality.summary = d.summary;
    g_quality.reason = d.reason;
    g_quality.classified = true;
    g_quality_summary_s = d.summary;
    g_quality_reason_s = d.reason;
    // Shifted by one so that 0 can mean no recommendation: tier 2 is returned as 3.
    return d.tier + 1;
}

void quality_state_reset(void) {
    g_quality = psxq::Decision{};
    g_quality_offered = 0;
    g_quality_keys.clear();
    g_quality_presets.clear();
    g_quality_edit = psxq::kEditNone;
    g_quality_picked = -1;
    g_quality_summary_s.clear();
    g_quality_reason_s.clear();
}
