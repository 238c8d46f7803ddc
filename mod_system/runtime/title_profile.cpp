// The title netplay profile's plan: its own simulation plugin, optionally its renderer, and the
// options of one settings feature, agreed between peers through a digest of those settings.
#include <cstdio>

#include "mod_system/packages/mod_values.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"
#include "netplay/config/title_profiles.h"

namespace QuenvarV4 {

namespace {

// Always returns false, so a caller can report and leave in one statement; a null error pointer
// just drops the text.
bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// An offer that is missing, not agreed or empty counts as no offer, and local settings are used
// instead.
bool offer_present(const ModNetplayOffer* offer) { return offer && offer->agreed && offer->offer_count != 0; }

// Builds the profile's settings selection into plan and its digest, from the host's offer or else
// from local values. A profile without a settings package succeeds with an empty digest and leaves
// plan as it was.
bool prepare_profile_settings(const PSXModNetplayProfile& profile, const ModNetplayOffer* offer, ModResolution& plan,
                              std::string& digest, std::string* error) {
    RuntimeMods& m = state();
    if (!m.initialized) return fail(error, "Title netplay settings catalog is not initialized");
    digest.clear();
    if (!profile.settings_package) return true;
    const std::string package_id = profile.settings_package, feature_id = profile.settings_feature ? profile.settings_feature : "";
    const ModPackage* package = m.packages.selected_package(package_id);
    if (!package || !find_feature(*package, feature_id)) return fail(error, "Title netplay settings feature is not installed");
    // Changes go into a copy of the manager, so the player's own selection in m.packages is not
    // altered by what the host offers.
    ModPackageManager scratch = m.packages;
    if (!scratch.set_feature_enabled(package_id, feature_id, true, error)) return false;
    const bool offered = offer_present(offer);
    if (offered) {
        const ModNetplayOfferEntry* first = offer->entries.empty() ? nullptr : &offer->entries[0];
        // The offer must hold exactly one entry, for the same package at the same version as the
        // one selected here.
        if (offer->offer_count != 1 || !first || first->package_id != package->id || first->package_version != package->version)
            return fail(error, "Title netplay profile accepts only its declared settings package");
        std::string feature, options;
        feat_token_split(first->feature_list, feature, options);
        // A comma is refused as well, so the list cannot carry a second feature behind the
        // expected one.
        if (feature != feature_id || first->feature_list.find(',') != std::string::npos)
            return fail(error, "Title netplay profile accepts only its declared settings feature");
    }
    for (const ModOption& o : package->options) {
        if (o.feature != feature_id) continue;
        // With an offer, every option starts from its declared default and not from the local
        // choice. If the default is "1", a local "3" is ignored, so peers with different choices
        // still start from the same values.
        const std::string value = offered ? o.default_value : m.packages.feature_option_value(package_id, feature_id, o.id);
        if (!scratch.set_feature_option(package_id, feature_id, o.id, value, error)) return false;
    }
    // Must follow the loop above, which would otherwise overwrite the host's values with defaults.
    if (offered && !feat_csv_apply_options(scratch, package_id, feature_id, offer->entries[0].feature_list.c_str(), error))
        return false;
    ModSelection selection;
    selection.version = package->version;
    ModFeatureSelection& f = selection.features[feature_id];
    f.enabled = f.enabled_set = true;
    // Read back from the copy, so options that the offer does not name are recorded too, with
    // their defaults.
    for (const ModOption& o : package->options)
        if (o.feature == feature_id) f.values[o.id] = scratch.feature_option_value(package_id, feature_id, o.id);
    plan.selections[package_id] = selection;
    // Peers compare digests, so this layout must be identical on both sides. Package "p", version
    // "1", feature "f" and option a=1 give the header line followed by the lines p, 1, f and a=1.
    std::string text = "psx-trusted-settings-v1\n" + package_id + "\n" + package->version + "\n" + feature_id + "\n";
    for (const auto& [option, value] : f.values) text += option + "=" + value + "\n";  // byte order of the ids
    digest = fingerprint_text(text);
    return true;
}

}  // namespace

// Computes the digest of an offer without committing anything: the plan it fills is thrown away.
// It shares its routine with mod_runtime_commit_netplay, so both reach the same digest for the
// same offer and package.
bool mod_runtime_netplay_settings_fingerprint(const ModNetplayOffer& offer, std::string& digest, std::string* error) {
    digest.clear();
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile || !profile->settings_package || !offer.agreed || offer.offer_count != 1)
        return fail(error, "Title netplay settings offer is missing");
    ModResolution scratch;
    return prepare_profile_settings(*profile, &offer, scratch, digest, error);
}

// Clears the runtime for netplay, then builds the title's plan in a local variable and installs it
// only when every check has passed. With no title profile it succeeds right after the clearing.
bool mod_runtime_commit_netplay(const std::filesystem::path& disc_path, std::string* error) {
    mod_runtime_clear_for_netplay(error);
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile) return true;
    RuntimeMods& m = state();
    const std::string title_id = profile->simulation_plugin ? profile->simulation_plugin : "";
    if (!m.initialized || !mod_plugin_registered(title_id)) return fail(error, "Title netplay simulation plugin is not registered");
    const ModNetplayOffer offer = mod_runtime_current_offer();
    ModResolution plan;
    std::string digest;
    if (!prepare_profile_settings(*profile, &offer, plan, digest, error)) return false;
    const bool offered = offer_present(&offer);
    // The digest computed here must equal the one in the offer; otherwise the two sides would run
    // with different settings.
    if (profile->settings_package && offered && offer.plan_fingerprint != digest)
        return fail(error, "Title netplay settings fingerprint does not match the host offer");
    bool renderer = false;
    // Asks for the option as the new plan has it, not as the player selected it, so the agreed
    // settings decide about the renderer.
    if (profile->renderer_option && profile->settings_package && profile->renderer_option_value)
        renderer = m.packages.feature_option_value(plan, profile->settings_package, profile->settings_feature,
                                                   profile->renderer_option) == profile->renderer_option_value;
    // A nonzero netplay aspect or the matching option value asks for the renderer, but it is added
    // only if the profile names one.
    const bool add_renderer = (psx_mod_netplay_aspect() != 0 || renderer) && profile->renderer_plugin;
    if (add_renderer && !mod_plugin_registered(profile->renderer_plugin))
        return fail(error, "Title netplay renderer plugin is not registered");
    if (!profile->settings_package && offered) return fail(error, "Title netplay profile does not accept package mod plans");
    if (!psx_mod_netplay_set_options_identity(digest.c_str())) return fail(error, "Title netplay settings identity is invalid");
    plan.ok = true;
    plan.fingerprint = profile->version ? profile->version : "";
    // With settings in play, the profile version alone cannot tell two setups apart, so the
    // content identity takes its place as fingerprint. The zeroed buffer holds 64 characters and a
    // terminator.
    if (!digest.empty()) {
        char identity[65] = {};
        if (!psx_mod_netplay_content_identity("", identity)) return false;
        plan.fingerprint = identity;
    }
    ModResolution::Plugin simulation{title_id, profile->settings_package ? profile->settings_package : "",
                                     profile->settings_feature ? profile->settings_feature : ""};
    // Goes in first, because activation and VBlank callbacks follow the order of this list: the
    // simulation runs before the renderer.
    plan.plugins.push_back(simulation);
    if (add_renderer) plan.plugins.push_back({profile->renderer_plugin, "", ""});
    m.disc_path = disc_path;
    m.committed = std::move(plan);
    // Live overrides win over the plan when options are read, so local ones must go or they would
    // hide the agreed values.
    reset_live_option_overrides();
    mod_runtime_set_session_plan_fp("");
    // Set after the plan is installed; the failure returns above leave without reaching it.
    psx_mod_netplay_set_active(1);
    std::printf("quenvar: title netplay profile %s (%s)\n", title_id.c_str(), profile->version ? profile->version : "");
    return true;
}

}  // namespace QuenvarV4
