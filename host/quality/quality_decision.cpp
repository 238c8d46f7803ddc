// Quality decisions: decide, record, mask, copy, edit detection and settling before a save.
#include "host/quality/quality_decision.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/game_tables.h"

namespace psxq {

using QuenvarV4::UserSettings;

namespace {

// Picks the quality tier for a run from the stored settings, a host fingerprint and an optional
// forced name, then turns that choice back into settings values. decide fills a Decision, record
// writes one into settings, and settle_save takes the same Decision, with the Edit from
// launcher_custom_edit, to prepare a save. Masking and copying by key both go through touch_key,
// so a key affects the same members either way. No state is kept here: everything passes through
// the arguments.
constexpr size_t kProbeBufferSize = 128;
constexpr size_t kReasonBufferSize = 192;
constexpr size_t kSummaryBufferSize = 256;

// Masks (src null) or copies one member with its presence flag.
template <typename T>
void member(UserSettings& dst, const UserSettings* src, bool UserSettings::*has, T UserSettings::*value) {
    // Only the flag is cleared and the old value stays in place, so readers must test the flag
    // first.
    if (!src) {
        dst.*has = false;
        return;
    }
    dst.*has = src->*has;
    dst.*value = src->*value;
}

// The settings members a governed key touches; unknown keys touch nothing.
void touch_key(const std::string& key, UserSettings& dst, const UserSettings* src) {
    using S = UserSettings;
    // Either key alone moves both members, which keeps the pair consistent.
    if (key == "internal_resolution" || key == "supersampling") {
        member(dst, src, &S::has_internal_resolution, &S::internal_resolution);
        member(dst, src, &S::has_supersampling, &S::supersampling);
    } else if (key == "dynamic_resolution") {
        member(dst, src, &S::has_dynamic_resolution, &S::dynamic_resolution);
    } else if (key == "dynamic_resolution_min") {
        member(dst, src, &S::has_dynamic_resolution_min, &S::dynamic_resolution_min);
    } else if (key == "antialiasing") {
        member(dst, src, &S::has_antialiasing, &S::antialiasing);
    } else if (key == "texture_filtering") {
        member(dst, src, &S::has_texture_filtering, &S::texture_filtering);
    } else if (key == "fmv_filter") {
        member(dst, src, &S::has_fmv_filter, &S::fmv_filter);
    } else if (key == "geometry_correction") {
        member(dst, src, &S::has_geometry_correction, &S::geometry_correction);
    } else if (key == "perspective_texturing") {
        member(dst, src, &S::has_perspective_texturing, &S::perspective_texturing);
    } else if (key == "render_thread") {
        member(dst, src, &S::has_render_thread, &S::render_thread);
    } else if (key == "present_thread") {
        member(dst, src, &S::has_present_thread, &S::present_thread);
    } else if (key == "frame_generation") {
        member(dst, src, &S::has_frame_generation, &S::frame_generation);
    } else if (key == "frame_interpolation") {
        member(dst, src, &S::has_frame_interpolation, &S::frame_interpolation);
    } else if (key == "frame_interpolation_fps") {
        member(dst, src, &S::has_frame_interpolation_fps, &S::frame_interpolation_fps);
    }
}

// The tier a settings text names, -1 when absent or unknown.
int stored_tier(bool present, const std::string& text) { return present ? psx_quality_from_name(text.c_str()) : -1; }

// Absent members are restored as absent too. It must run before record, which would otherwise have
// its new values overwritten.
void keep_file_quality(UserSettings& to_save, const UserSettings& on_disk) {
    to_save.has_quality_preset = on_disk.has_quality_preset;
    to_save.quality_preset = on_disk.quality_preset;
    to_save.has_quality_base = on_disk.has_quality_base;
    to_save.quality_base = on_disk.quality_base;
    to_save.has_quality_hardware = on_disk.has_quality_hardware;
    to_save.quality_hardware = on_disk.quality_hardware;
    to_save.has_quality_detected = on_disk.has_quality_detected;
    to_save.quality_detected = on_disk.quality_detected;
}

void copy_keys(UserSettings& dst, const UserSettings& src, const KeyList& keys) {
    for (const std::string& key : keys) copy_key(dst, src, key);
}

}  // namespace

unsigned offered_mask(const QuenvarV4::GameConfig& config) {
    unsigned mask = 0;
    for (const QuenvarV4::QualityPreset& p : config.quality_presets) {
        const int t = psx_quality_from_name(p.name.c_str());
        // The range test keeps unknown names (-1) out of the shift and custom (4) out of the mask.
        // Presets for tiers 0 and 3 give 1 | 8 = 9.
        if (t >= 0 && t <= 3) mask |= 1u << t;
    }
    return mask;
}

KeyList governed_keys(const QuenvarV4::GameConfig& config) {
    KeyList keys;
    for (const QuenvarV4::QualityPreset& p : config.quality_presets)
        for (const std::string& k : p.keys)
            if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    return keys;
}

// Detection, a stored custom choice and a stored preset are exclusive paths; a forced name is
// applied on top of whichever ran.
Decision decide(unsigned offered, const UserSettings& settings, PsxHostInfo host, const char* forced_name, bool redetect,
                const GpuProbe& probe, bool skip_detection) {
    Decision d;
    // With nothing offered the tier stays -1, which record and settle_save take as nothing to
    // write.
    if ((offered & 0xFu) == 0) return d;
    char fingerprint[kQualityFingerprintSize];
    // Taken before the probe can change host, so a probed renderer name never enters the
    // fingerprint compared on later runs.
    psx_quality_fingerprint(&host, fingerprint);
    d.fingerprint = fingerprint;
    const int stored = stored_tier(settings.has_quality_preset, settings.quality_preset);
    // A missing stored fingerprint counts as a change.
    const bool host_changed = !(settings.has_quality_hardware && settings.quality_hardware == d.fingerprint);

    // New hardware triggers detection for presets 0..3 only; a custom choice is replaced only on
    // an explicit redetect.
    if (redetect || stored == -1 || (stored >= 0 && stored <= 3 && host_changed)) {
        if (skip_detection) {
            d.detection_skipped = true;
            // A stored preset still applies here, but save stays false. Without one the tier
            // remains -1.
            if (stored >= 0 && stored <= 3) d.tier = d.base = psx_quality_pick_offered(stored, offered);
        } else {
            if (probe) {
                char name[kProbeBufferSize] = "";
                const int ok = probe(name, sizeof name);
                // Guards the string reads below against a probe that fills the whole buffer.
                name[sizeof name - 1] = '\0';
                d.probe_ok = ok != 0 && name[0] != '\0';
                if (d.probe_ok) std::snprintf(host.gpu_renderer, sizeof host.gpu_renderer, "%s", name);
            }
            char reason[kReasonBufferSize] = "";
            d.detected = psx_quality_classify(&host, reason, sizeof reason);
            d.reason = reason;
            d.classified = true;
            // A result reached without a renderer name applies to this run, but is not by itself a
            // reason to write the settings.
            d.save = d.probe_ok;
            // detected keeps the raw classification, while tier and base hold what the game
            // offers, so they can differ.
            d.tier = d.base = psx_quality_pick_offered(d.detected, offered);
        }
    } else if (stored == PSX_QUALITY_CUSTOM) {
        d.tier = PSX_QUALITY_CUSTOM;
        const int base = stored_tier(settings.has_quality_base, settings.quality_base);
        if (base >= 0 && base <= 3) {
            d.base = psx_quality_pick_offered(base, offered);
        } else {
            // Falls back from the stored base to the detected tier, then to 3: no base and
            // detected 1 asks for 1, while an unknown detected name asks for 3.
            const int detected = stored_tier(settings.has_quality_detected, settings.quality_detected);
            d.base = psx_quality_pick_offered(detected < 0 || detected > 3 ? 3 : detected, offered);
        }
        d.hardware_changed = host_changed;
    } else {
        d.tier = d.base = psx_quality_pick_offered(stored, offered);
        // A save is due only when the stored preset had to be replaced: stored 3 resolved to 2
        // sets it, 2 resolved to 2 does not.
        d.save = d.tier != stored;
    }

    if (!d.classified && settings.has_quality_detected)
        d.detected = psx_quality_from_name(settings.quality_detected.c_str());
    char summary[kSummaryBufferSize];
    psx_quality_summary(&host, summary, sizeof summary);
    d.summary = summary;

    // Comes last so that it overrides even custom. Names outside tiers 0..3 are ignored, and
    // clearing save keeps the override out of the file.
    if (forced_name && forced_name[0]) {
        const int forced = psx_quality_from_name(forced_name);
        if (forced >= 0 && forced <= 3) {
            d.tier = d.base = psx_quality_pick_offered(forced, offered);
            d.save = false;
            d.forced = true;
        }
    }
    return d;
}

void record(UserSettings& s, const Decision& d) {
    if (d.tier == -1) return;
    if (const char* name = psx_quality_name(unsigned(d.tier))) {
        s.has_quality_preset = true;
        s.quality_preset = name;
    }
    if (d.base >= 0 && d.base <= 3) {
        s.has_quality_base = true;
        s.quality_base = psx_quality_name(unsigned(d.base));
    }
    // A changed fingerprint is stored only after a classification. A custom choice on new hardware
    // therefore keeps the old one and reports hardware_changed again at the next start.
    if (!d.fingerprint.empty() && (d.classified || !s.has_quality_hardware)) {
        s.has_quality_hardware = true;
        s.quality_hardware = d.fingerprint;
    }
    if (d.detected >= 0 && d.detected <= 3) {
        s.has_quality_detected = true;
        s.quality_detected = psx_quality_name(unsigned(d.detected));
    }
}

void mask_user_settings(UserSettings& settings, const KeyList& keys) {
    for (const std::string& key : keys) touch_key(key, settings, nullptr);
}

void copy_key(UserSettings& dst, const UserSettings& src, const std::string& key) { touch_key(key, dst, &src); }

// Stops at the first difference. A key with no branch here never counts as an edit.
bool live_edit(const PsxHostVideoSettings& a, const PsxHostVideoSettings& b, const KeyList& keys) {
    for (const std::string& key : keys) {
        bool differs = false;
        if (key == "internal_resolution" || key == "supersampling")
            differs = a.internal_resolution != b.internal_resolution || a.scale != b.scale;
        else if (key == "dynamic_resolution")
            differs = a.dynamic_resolution != b.dynamic_resolution;
        else if (key == "antialiasing")
            differs = a.antialiasing != b.antialiasing;
        else if (key == "texture_filtering")
            differs = a.texture_filter != b.texture_filter;
        else if (key == "fmv_filter")
            differs = a.fmv_filter != b.fmv_filter;
        else if (key == "render_thread")
            differs = a.render_thread != b.render_thread;
        else if (key == "present_thread")
            differs = a.present_thread != b.present_thread;
        else if (key == "frame_generation")
            differs = a.frame_generation != b.frame_generation;
        if (differs) return true;
    }
    return false;
}

// An edited value outranks a picked preset, and picked is written only when kEditPicked is
// returned.
Edit launcher_custom_edit(const KeyList& keys, int launcher_tier, int decided_tier,
                          const std::function<bool(const std::string&)>& differs, int* picked) {
    if (decided_tier == PSX_QUALITY_CUSTOM) return kEditCustom;
    for (const std::string& key : keys)
        if (QuenvarV4::quality_key_player_editable(key) && differs && differs(key)) return kEditCustom;
    if (launcher_tier == decided_tier || launcher_tier < 0 || launcher_tier > 3) return kEditNone;
    if (picked) *picked = launcher_tier;
    return kEditPicked;
}

// d is updated along with to_save, so a later save starts from the tier settled here.
bool settle_save(UserSettings& to_save, const UserSettings& on_disk, Decision& d, Edit edit, int picked,
                 const KeyList& keys) {
    if (d.tier == -1) return false;
    if (d.forced) {
        // Governed values and the quality members both return to what the file holds, so a forced
        // run leaves no trace, even after an edit.
        copy_keys(to_save, on_disk, keys);
        keep_file_quality(to_save, on_disk);
        return false;
    }
    if (edit == kEditPicked && picked >= 0 && picked <= 3) {
        // Compared before d.tier is overwritten; picking the current tier again still records it
        // but returns false.
        const bool changed = picked != d.tier;
        d.tier = d.base = picked;
        copy_keys(to_save, on_disk, keys);
        keep_file_quality(to_save, on_disk);
        record(to_save, d);
        return changed;
    }
    // copy_keys is left out on this path, so the governed values in to_save reach the file as the
    // player's own. d.base is kept, so record still names the preset underneath. The first switch
    // to custom returns true, later saves false.
    if (edit == kEditCustom || d.tier == PSX_QUALITY_CUSTOM) {
        const bool changed = d.tier != PSX_QUALITY_CUSTOM;
        d.tier = PSX_QUALITY_CUSTOM;
        keep_file_quality(to_save, on_disk);
        record(to_save, d);
        return changed;
    }
    // Without an edit, the governed values come from the file, so values a preset supplied are not
    // saved as overrides.
    copy_keys(to_save, on_disk, keys);
    keep_file_quality(to_save, on_disk);
    if (d.save) record(to_save, d);
    return false;
}

}  // namespace psxq
