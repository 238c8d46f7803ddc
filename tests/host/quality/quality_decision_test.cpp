// Quality decisions: first runs with and without a renderer probe, stored presets, custom choices on
// new hardware, PSX_QUALITY, headless runs, masking and edits, and what a save writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/quality/quality_decision.h"
#include "host/quality/quality_state.h"

namespace fs = std::filesystem;
using QuenvarV4::UserSettings;

namespace {

// Decisions are tested from the inside out. decide() first gets a hand-built host, stored settings
// and a stub probe. Its result then goes through record() and settle_save(), and the fixture tests
// at the end run startup and save against a real settings file. Tiers run from 0 (low) to 3
// (ultra), 4 is custom and -1 means no preset; an offered mask has bit n set for tier n, so low
// and high together are 5. The fixture tests share the process-wide g_quality and g_quality_edit,
// which are reset around each test, and startup has to run before a save or lookup can rely on
// them.
constexpr unsigned kLow = 1, kMedium = 2, kHigh = 4, kUltra = 8;

// gpu_renderer stays empty after the value-initialisation, so a GPU name can reach the decision
// only through the probe.
PsxHostInfo rtx_host() {
    PsxHostInfo h{};
    std::snprintf(h.cpu_brand, sizeof h.cpu_brand, "Test CPU 8-Core Processor");
    h.cpu_threads = 16;
    h.ram_mb = 32768;
    return h;
}

// The array lives on this stack frame; returning std::string copies the text out before it goes.
std::string fingerprint_of(const PsxHostInfo& h) {
    char fp[kQualityFingerprintSize];
    psx_quality_fingerprint(&h, fp);
    return fp;
}

// A working probe writes a terminated name within cap and returns 1.
int probe_rtx(char* dst, size_t cap) {
    std::snprintf(dst, cap, "NVIDIA GeForce RTX 3080");
    return 1;
}
// A failed probe returns 0 and leaves an empty name, not stale bytes.
int probe_fails(char* dst, size_t) {
    dst[0] = '\0';
    return 0;
}
// ADD_FAILURE is non-fatal: the test goes on after an unwanted probe call but is reported as
// failed. Passing this stub is how a test asserts that the decision came from stored or forced
// values alone.
int probe_must_not_run(char*, size_t) {
    ADD_FAILURE() << "the renderer probe ran";
    return 0;
}

// A null or empty argument leaves its has_ flag false, so that key counts as absent from the file.
// The comma expressions put the flag and the value under the same if.
UserSettings stored(const char* preset, const std::string& hardware, const char* base = nullptr,
                    const char* detected = nullptr) {
    UserSettings s;
    if (preset) s.has_quality_preset = true, s.quality_preset = preset;
    if (!hardware.empty()) s.has_quality_hardware = true, s.quality_hardware = hardware;
    if (base) s.has_quality_base = true, s.quality_base = base;
    if (detected) s.has_quality_detected = true, s.quality_detected = detected;
    return s;
}

TEST(QualityDecide, FirstRunClassifiesAndSavesOnlyWithAWorkingProbe) {
    const unsigned all = kLow | kMedium | kHigh | kUltra;
    // Arguments in order: offered mask, stored settings, host, forced preset name, re-detect flag,
    // probe, and the flag for headless runs that skip detection.
    psxq::Decision d = psxq::decide(all, UserSettings{}, rtx_host(), nullptr, false, probe_rtx, false);
    EXPECT_TRUE(d.classified);
    EXPECT_TRUE(d.probe_ok);
    EXPECT_TRUE(d.save);
    EXPECT_EQ(d.tier, 3);
    EXPECT_EQ(d.base, 3);
    EXPECT_EQ(d.detected, 3);
    EXPECT_EQ(d.reason, "NVIDIA GPU: Ultra");
    // The renderer name is one of the hashed fields. A later run compares fingerprints before
    // probing, so a hash taken after the name was filled in would not match and the host would
    // look new at each start.
    EXPECT_EQ(d.fingerprint, fingerprint_of(rtx_host()));  // taken before the probe named the GPU
    EXPECT_NE(d.summary.find("NVIDIA GeForce RTX 3080"), std::string::npos);
    UserSettings s;
    // record() turns tier numbers into the names the file holds: 3 becomes "ultra" in the preset,
    // base and detected fields.
    psxq::record(s, d);
    EXPECT_EQ(s.quality_preset, "ultra");
    EXPECT_EQ(s.quality_base, "ultra");
    EXPECT_EQ(s.quality_detected, "ultra");
    EXPECT_EQ(s.quality_hardware, d.fingerprint);

    // Classification still gives this run a tier, but save stays false: a guess made without a GPU
    // name must not be stored as this host's detection.
    d = psxq::decide(all, UserSettings{}, rtx_host(), nullptr, false, probe_fails, false);
    EXPECT_TRUE(d.classified);
    EXPECT_FALSE(d.probe_ok);
    EXPECT_FALSE(d.save);
    EXPECT_EQ(d.tier, 1);  // no GPU name: "unknown GPU" at Medium
    // Medium is tier 1 and the mask is 5 (tiers 0 and 2). Both neighbours are one step away and
    // the cheaper one wins. A null probe counts as a failed one.
    d = psxq::decide(kLow | kHigh, UserSettings{}, rtx_host(), nullptr, false, nullptr, false);
    EXPECT_EQ(d.tier, 0);  // Medium is not offered: the cheaper one
    EXPECT_FALSE(d.save);

    // With no presets offered, neither the forced name nor the re-detect flag has any effect: no
    // tier is chosen, no probe runs and not even the fingerprint is computed.
    d = psxq::decide(0, UserSettings{}, rtx_host(), "low", true, probe_must_not_run, false);
    EXPECT_EQ(d.tier, -1);
    EXPECT_TRUE(d.fingerprint.empty());
}

TEST(QualityDecide, StoredChoicesOnTheSameAndOnNewHosts) {
    const std::string same = fingerprint_of(rtx_host());
    // Same host, stored preset still offered: nothing classified, nothing saved.
    psxq::Decision d = psxq::decide(kLow | kHigh, stored("high", same), rtx_host(), nullptr, false, probe_must_not_run, false);
    EXPECT_EQ(d.tier, 2);
    EXPECT_FALSE(d.classified);
    EXPECT_FALSE(d.save);
    // Stored preset no longer offered: the nearest one, saved.
    d = psxq::decide(kLow | kHigh, stored("ultra", same), rtx_host(), nullptr, false, probe_must_not_run, false);
    // Ultra is 3 and only tiers 0 and 2 are offered, so the search downwards stops at 2. The base
    // moves with the tier.
    EXPECT_EQ(d.tier, 2);
    EXPECT_EQ(d.base, 2);
    EXPECT_TRUE(d.save);
    // New host with a stored preset: classified again.
    d = psxq::decide(kLow | kHigh | kUltra, stored("low", "0123456789abcdef"), rtx_host(), nullptr, false, probe_rtx, false);
    // The stored fingerprint differs from this host's, so the stored "low" carries no weight and
    // the probe's result decides.
    EXPECT_TRUE(d.classified);
    EXPECT_EQ(d.tier, 3);
    // New host with a custom choice: custom stays, base from the file, hardware noted.
    d = psxq::decide(kLow | kHigh, stored("custom", "0123456789abcdef", "high", "low"), rtx_host(), nullptr, false,
                     probe_must_not_run, false);
    // Custom has no bit in the offered mask, so it is not moved to an offered tier; only its base
    // has to be one. New hardware is flagged here without running the probe.
    EXPECT_EQ(d.tier, 4);
    EXPECT_EQ(d.base, 2);
    EXPECT_TRUE(d.hardware_changed);
    EXPECT_EQ(d.detected, 0);  // from the file
    // Custom without a base: the stored detection limited to 3, absent counting as 3.
    d = psxq::decide(kLow | kMedium, stored("custom", same), rtx_host(), nullptr, false, probe_must_not_run, false);
    // Nothing is stored for the detection, so 3 is wanted; the mask 3 offers tiers 0 and 1, which
    // gives 1.
    EXPECT_EQ(d.base, 1);
    EXPECT_FALSE(d.hardware_changed);
    d = psxq::decide(kLow | kMedium, stored("custom", same, nullptr, "low"), rtx_host(), nullptr, false,
                     probe_must_not_run, false);
    // Here the stored detection is "low", so the base is 0 although Medium is offered too.
    EXPECT_EQ(d.base, 0);
    // Re-detection classifies even a custom choice.
    d = psxq::decide(kLow | kUltra, stored("custom", same), rtx_host(), nullptr, true, probe_rtx, false);
    // The fingerprint matches, so it is the re-detect flag alone that replaces the custom choice.
    EXPECT_TRUE(d.classified);
    EXPECT_EQ(d.tier, 3);
}

TEST(QualityDecide, ForcedTierAndHeadlessRuns) {
    const std::string same = fingerprint_of(rtx_host());
    const unsigned offered = kMedium | kHigh;
    // The name matches in any case. Low is 0 and the mask is 6 (tiers 1 and 2); nothing cheaper
    // exists, so the pick goes up to 1.
    psxq::Decision d = psxq::decide(offered, stored("high", same), rtx_host(), "LOW", false, probe_must_not_run, false);
    EXPECT_TRUE(d.forced);
    EXPECT_EQ(d.tier, 1);  // Low is not offered: the nearest
    EXPECT_FALSE(d.save);
    // "custom" is a valid tier name but not something that can be forced. It is treated like an
    // unknown or empty name, and the stored "high" decides.
    for (const char* ignored : {"custom", "epic", ""}) {
        d = psxq::decide(offered, stored("high", same), rtx_host(), ignored, false, probe_must_not_run, false);
        EXPECT_FALSE(d.forced) << ignored;
        EXPECT_EQ(d.tier, 2) << ignored;
    }
    // A first run under PSX_QUALITY still classifies, but saves nothing.
    d = psxq::decide(offered, UserSettings{}, rtx_host(), "medium", false, probe_rtx, false);
    // The working probe would normally make this first run save. The forced tier suppresses that,
    // and it also wins over the detected one: Ultra would have given 2 here.
    EXPECT_TRUE(d.classified);
    EXPECT_TRUE(d.forced);
    EXPECT_FALSE(d.save);
    EXPECT_EQ(d.tier, 1);

    // Headless: detection skipped; a stored preset and PSX_QUALITY still apply.
    d = psxq::decide(offered, UserSettings{}, rtx_host(), nullptr, false, probe_must_not_run, true);
    EXPECT_TRUE(d.detection_skipped);
    EXPECT_FALSE(d.classified);
    EXPECT_EQ(d.tier, -1);
    // The foreign fingerprint would normally trigger detection. With detection skipped the stored
    // preset is used instead, moved from 3 to the offered 2, and that move is not saved.
    d = psxq::decide(offered, stored("ultra", "other"), rtx_host(), nullptr, false, probe_must_not_run, true);
    EXPECT_EQ(d.tier, 2);
    EXPECT_FALSE(d.save);
    d = psxq::decide(offered, UserSettings{}, rtx_host(), "medium", false, probe_must_not_run, true);
    EXPECT_EQ(d.tier, 1);
    EXPECT_TRUE(d.forced);
}

TEST(QualityKeys, GovernedKeysMaskCopyAndLiveEdits) {
    QuenvarV4::GameConfig cfg;
    // Each entry is a name, a config and the keys that preset governs. The second shares one key
    // with the first to exercise duplicates.
    cfg.quality_presets.push_back({"low", {}, {"internal_resolution", "texture_filtering"}});
    cfg.quality_presets.push_back({"ultra", {}, {"texture_filtering", "dynamic_resolution", "bloom_unknown"}});
    EXPECT_EQ(psxq::offered_mask(cfg), kLow | kUltra);
    const psxq::KeyList keys = psxq::governed_keys(cfg);
    // The result is the union in first-seen order: texture_filtering appears once, and names are
    // taken over as written.
    EXPECT_EQ(keys, (psxq::KeyList{"internal_resolution", "texture_filtering", "dynamic_resolution", "bloom_unknown"}));

    UserSettings s;
    s.has_internal_resolution = true, s.internal_resolution = 1080;
    s.has_supersampling = true, s.supersampling = 4;
    s.has_texture_filtering = true, s.texture_filtering = 1;
    s.has_scanlines = true;
    s.has_fmv_filter = true;
    // Masking works on a copy, because s is still needed below as the source for copy_key.
    UserSettings masked = s;
    psxq::mask_user_settings(masked, keys);
    EXPECT_FALSE(masked.has_internal_resolution);
    EXPECT_FALSE(masked.has_supersampling);  // the two resolution keys travel together
    EXPECT_FALSE(masked.has_texture_filtering);
    EXPECT_TRUE(masked.has_scanlines);
    EXPECT_TRUE(masked.has_fmv_filter);
    UserSettings copy;
    // Asking for one resolution key brings both across. Since masking drops them as a pair,
    // restoring only one would lose the other.
    psxq::copy_key(copy, s, "supersampling");
    EXPECT_TRUE(copy.has_internal_resolution);
    EXPECT_EQ(copy.internal_resolution, 1080);
    EXPECT_EQ(copy.supersampling, 4);

    PsxHostVideoSettings cur{};
    PsxHostVideoSettings edited = cur;
    edited.scanlines = 1;  // never governed
    EXPECT_FALSE(psxq::live_edit(cur, edited, keys));
    // The scanlines change is still in edited; it is the governed texture filter that turns the
    // answer to true.
    edited.texture_filter = 1;
    EXPECT_TRUE(psxq::live_edit(cur, edited, keys));
    // Starting again from cur makes scale the only difference.
    edited = cur;
    edited.scale = 2;
    EXPECT_TRUE(psxq::live_edit(cur, edited, keys));
    // With no governed keys no difference counts, so the same edit is not a departure from a
    // preset.
    EXPECT_FALSE(psxq::live_edit(cur, edited, {}));
}

TEST(QualityKeys, LauncherEdits) {
    const psxq::KeyList keys = {"texture_filtering", "internal_resolution"};
    auto none = [](const std::string&) { return false; };
    auto filter = [](const std::string& k) { return k == "texture_filtering"; };
    int picked = -1;
    // The callback tells whether the launcher changed a given key. With 4 (custom) as the third
    // argument the result is custom even though no key changed.
    EXPECT_EQ(psxq::launcher_custom_edit(keys, 2, 4, none, &picked), psxq::kEditCustom);
    // A changed governed key outranks the differing tier: 2 against 1 alone would be a pick, as
    // the last call shows.
    EXPECT_EQ(psxq::launcher_custom_edit(keys, 2, 1, filter, &picked), psxq::kEditCustom);
    EXPECT_EQ(psxq::launcher_custom_edit(keys, 1, 1, none, &picked), psxq::kEditNone);
    // 5 lies outside the preset tiers and is treated as no edit.
    EXPECT_EQ(psxq::launcher_custom_edit(keys, 5, 1, none, &picked), psxq::kEditNone);
    // picked is written only for kEditPicked; the four calls above left it alone.
    EXPECT_EQ(picked, -1);
    EXPECT_EQ(psxq::launcher_custom_edit(keys, 2, 1, none, &picked), psxq::kEditPicked);
    EXPECT_EQ(picked, 2);
}

TEST(QualitySettle, PresetValuesAreNeverSavedAsOverrides) {
    const psxq::KeyList keys = {"texture_filtering", "antialiasing"};
    // The file has antialiasing off while the run has it on, and it has no texture_filtering. The
    // checks can thus tell a value restored from the file from one merely dropped.
    UserSettings on_disk = stored("high", "aaaa", "high", "ultra");
    on_disk.has_antialiasing = true, on_disk.antialiasing = false;
    UserSettings run;  // what this run holds: the preset's values
    run.has_texture_filtering = true, run.texture_filtering = 3;
    run.has_antialiasing = true, run.antialiasing = true;
    run.has_scanlines = true, run.scanlines = true;

    // A preset, no edit: the governed keys come from the file.
    psxq::Decision d;
    d.tier = d.base = 2;
    UserSettings to_save = run;
    // The return value tells whether this save changed the preset: true for a new custom or picked
    // preset, false otherwise.
    EXPECT_FALSE(psxq::settle_save(to_save, on_disk, d, psxq::kEditNone, -1, keys));
    EXPECT_FALSE(to_save.has_texture_filtering);
    EXPECT_FALSE(to_save.antialiasing);
    EXPECT_TRUE(to_save.scanlines);
    EXPECT_EQ(to_save.quality_preset, "high");
    EXPECT_EQ(to_save.quality_detected, "ultra");

    // PSX_QUALITY: the file's quality values and governed keys stay.
    d = psxq::Decision{};
    d.tier = d.base = 0;
    d.forced = true;
    // Tier 0 and this fingerprint differ from the file's "high" and "aaaa", so any value leaking
    // from the forced run would show below.
    d.fingerprint = "ffff";
    to_save = run;
    EXPECT_FALSE(psxq::settle_save(to_save, on_disk, d, psxq::kEditCustom, -1, keys));
    EXPECT_EQ(to_save.quality_preset, "high");
    EXPECT_EQ(to_save.quality_hardware, "aaaa");
    EXPECT_FALSE(to_save.has_texture_filtering);

    // A departure from the preset: custom, the run's values are the player's now.
    d = psxq::Decision{};
    d.tier = d.base = 2;
    to_save = run;
    EXPECT_TRUE(psxq::settle_save(to_save, on_disk, d, psxq::kEditCustom, -1, keys));
    // settle_save also updates the decision it is given. Tier 4 is what makes the repeated call
    // below return false; the base stays at 2, so the file can name the preset the custom values
    // came from.
    EXPECT_EQ(d.tier, 4);
    EXPECT_EQ(to_save.quality_preset, "custom");
    EXPECT_EQ(to_save.quality_base, "high");
    EXPECT_EQ(to_save.texture_filtering, 3);
    EXPECT_FALSE(psxq::settle_save(to_save, on_disk, d, psxq::kEditNone, -1, keys));  // already custom

    // Another preset picked: the pick is stored, the governed keys from the file.
    d = psxq::Decision{};
    d.tier = d.base = 2;
    to_save = run;
    // The picked tier 0 replaces the running tier 2, and the base follows it.
    EXPECT_TRUE(psxq::settle_save(to_save, on_disk, d, psxq::kEditPicked, 0, keys));
    EXPECT_EQ(to_save.quality_preset, "low");
    EXPECT_EQ(to_save.quality_base, "low");
    EXPECT_FALSE(to_save.has_texture_filtering);

    // A decision without a tier leaves the settings exactly as the run holds them, even with an
    // edit pending: nothing is taken from the file.
    d = psxq::Decision{};
    to_save = run;
    EXPECT_FALSE(psxq::settle_save(to_save, on_disk, d, psxq::kEditCustom, -1, keys));
    EXPECT_EQ(to_save, run);
}

class QualityStartup : public ::testing::Test {
protected:
    // The globals outlive a test, so they are cleared before and after each one. The process id
    // keeps parallel test processes out of each other's directory, and removing the settings file
    // makes every test begin as a first run.
    void SetUp() override {
        quality_state_reset();
        dir_ = fs::temp_directory_path() / ("quenvar_quality_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        settings_ = dir_ / "settings.toml";
        fs::remove(settings_);
        cfg_.quality_presets.push_back({"low", {}, {"texture_filtering"}});
        cfg_.quality_presets.push_back({"high", {}, {"texture_filtering"}});
        // Only tiers 0 and 2 are offered, so the RTX host's Ultra ends up as "high" in the tests
        // below.
        cfg_.quality_presets[1].config.texture_filtering = 1;
    }
    void TearDown() override {
        quality_state_reset();
        fs::remove_all(dir_);
    }
    // Capturing must start before startup prints and be ended once; the returned text is
    // everything written to stdout in between.
    std::string run(const QuenvarV4::QualityStartupInputs& in, const QuenvarV4::QualityPreset** preset = nullptr) {
        ::testing::internal::CaptureStdout();
        const QuenvarV4::QualityPreset* p = QuenvarV4::quality_startup(cfg_, in);
        if (preset) *preset = p;
        return ::testing::internal::GetCapturedStdout();
    }
    QuenvarV4::QualityStartupInputs inputs() const {
        QuenvarV4::QualityStartupInputs in;
        in.settings_path = settings_;
        in.host = rtx_host();
        in.probe = probe_rtx;
        return in;
    }
    fs::path dir_, settings_;
    QuenvarV4::GameConfig cfg_;
};

TEST_F(QualityStartup, FirstRunReportsAndSavesTheDetection) {
    const QuenvarV4::QualityPreset* preset = nullptr;
    const std::string out = run(inputs(), &preset);
    EXPECT_NE(out.find("quenvar: graphics preset detected: high (NVIDIA GPU: Ultra; NVIDIA GeForce RTX 3080"),
              std::string::npos)
        << out;
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->name, "high");
    const UserSettings s = QuenvarV4::load_user_settings(settings_);
    EXPECT_EQ(s.quality_preset, "high");
    // The detection is stored as classified, not as limited to the offered presets: "ultra" here,
    // beside the preset "high".
    EXPECT_EQ(s.quality_detected, "ultra");
    EXPECT_EQ(s.quality_hardware, fingerprint_of(rtx_host()));
    // The preset sets a texture filter, but that value must not reach the file, where it would
    // look like the player's own override.
    EXPECT_FALSE(s.has_texture_filtering);
    // The next run on the same host decides from the file without a probe.
    QuenvarV4::QualityStartupInputs again = inputs();
    again.probe = probe_must_not_run;
    EXPECT_EQ(run(again), "quenvar: graphics preset high\n");
}

TEST_F(QualityStartup, NoProbeMeansThisRunOnly) {
    QuenvarV4::QualityStartupInputs in = inputs();
    in.probe = probe_fails;
    const std::string out = run(in);
    EXPECT_NE(out.find(" [no GL probe: this run only, not saved]\n"), std::string::npos) << out;
    // With no file written, the next start is a first run again and can retry the probe.
    EXPECT_FALSE(fs::exists(settings_));
}

TEST_F(QualityStartup, CustomOnNewHardwareKeepsTheChoice) {
    std::ofstream(settings_) << "[video]\nquality_preset = \"custom\"\nquality_base = \"low\"\nquality_hardware = "
                                "\"0000000000000000\"\n";
    const std::string out = run(inputs());
    EXPECT_EQ(out,
              "quenvar: graphics preset custom (from low)\n"
              "quenvar: new hardware since your graphics settings were made; your Custom settings are kept "
              "(Re-detect in Settings -> Display)\n");
    // Because the old fingerprint stays, the next start meets the same mismatch.
    EXPECT_EQ(QuenvarV4::load_user_settings(settings_).quality_hardware, "0000000000000000");  // nothing saved
}

TEST_F(QualityStartup, HeadlessAndForcedLines) {
    QuenvarV4::QualityStartupInputs in = inputs();
    in.skip_detection = true;
    in.probe = probe_must_not_run;
    EXPECT_EQ(run(in), "quenvar: graphics preset none, [video] as configured (headless / hidden window: no detection)\n");
    EXPECT_EQ(g_quality.tier, -1);
    // Detection is still skipped in this second run, and its note is the one printed even though
    // the preset is forced.
    in.forced = "low";
    EXPECT_EQ(run(in), "quenvar: graphics preset low (headless / hidden window: no detection)\n");
    EXPECT_FALSE(fs::exists(settings_));
    in.skip_detection = false;
    // The matching fingerprint makes this a known host, so the failing probe stub still set in the
    // inputs is not called.
    std::ofstream(settings_) << "[video]\nquality_preset = \"high\"\nquality_hardware = \"" << fingerprint_of(rtx_host())
                             << "\"\n";
    EXPECT_EQ(run(in), "quenvar: graphics preset low (PSX_QUALITY, this run only)\n");

    // A save under PSX_QUALITY keeps the file's quality values and governed keys.
    UserSettings s = QuenvarV4::load_user_settings(settings_);
    s.has_texture_filtering = true, s.texture_filtering = 2;
    // The global stands for a live edit made during the run; the save reads it.
    g_quality_edit = psxq::kEditCustom;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(quality_save_user_settings(settings_, s));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "quenvar: graphics settings changed under PSX_QUALITY: this run only, not saved\n");
    const UserSettings back = QuenvarV4::load_user_settings(settings_);
    EXPECT_EQ(back.quality_preset, "high");
    EXPECT_FALSE(back.has_texture_filtering);
    // The save consumes the pending edit, so a later save does not apply it again.
    EXPECT_EQ(g_quality_edit, psxq::kEditNone);
}

TEST_F(QualityStartup, AnEditTurnsThePresetIntoCustomAtTheSave) {
    // The output is not needed, but the run is: it stores "high" and sets the state that the save
    // below builds on.
    run(inputs());
    UserSettings s = QuenvarV4::load_user_settings(settings_);
    s.has_texture_filtering = true, s.texture_filtering = 3;
    g_quality_edit = psxq::kEditCustom;
    ::testing::internal::CaptureStdout();
    quality_save_user_settings(settings_, s);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "quenvar: graphics preset custom (from high)\n");
    const UserSettings back = QuenvarV4::load_user_settings(settings_);
    EXPECT_EQ(back.quality_preset, "custom");
    EXPECT_EQ(back.quality_base, "high");
    EXPECT_EQ(back.texture_filtering, 3);
}

TEST_F(QualityStartup, PresetLookup) {
    run(inputs());
    ASSERT_NE(quality_preset_for(0), nullptr);
    EXPECT_EQ(quality_preset_for(0)->name, "low");
    // Lookup goes by tier, not by position: "high" is the second entry but tier 2, and tier 1 is
    // not offered. Custom and -1 have no preset either.
    EXPECT_EQ(quality_preset_for(1), nullptr);
    EXPECT_EQ(quality_preset_for(4), nullptr);
    EXPECT_EQ(quality_preset_for(-1), nullptr);
}

}  // namespace
