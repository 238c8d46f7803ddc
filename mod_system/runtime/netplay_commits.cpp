// Netplay mod sessions: the vanilla reset, the direct LAN commit proven by a portable fingerprint,
// the return to the offline selection, and the feature-list text of netplay offers.
#include <cstdio>

#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"
#include "netplay/config/title_profiles.h"

namespace QuenvarV4 {

// Ends with no plan committed but leaves m.packages, the disc path and its fingerprint alone, so a
// later commit can resolve the selection again. The two session calls come before the initialised
// check and therefore run in either case.
bool mod_runtime_clear_for_netplay(std::string* error) {
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_options_identity("");
    RuntimeMods& m = state();
    if (!m.initialized) {
        if (error) error->clear();
        return true;
    }
    clear_function_entry_hooks();
    m.extents.clear();
    m.cdda_tracks.clear();
    m.appended_base_lba = 0;
    m.committed = ModResolution();
    reset_live_option_overrides();
    m.last_resolution = ModResolution();
    m.raw_write_index.clear();
    m.user_write_index.clear();
    m.raw_overlay_index.clear();
    m.user_overlay_index.clear();
    m.effective_disc_path.clear();
    m.exe_writes_applied = m.exe_writes_rejected = false;
    // Handed the state only after the hooks and write indexes have been emptied; an earlier call
    // would show it the old plan.
    refresh_dispatch_work(m);
    m.disc_patches_enabled = m.disc_guard_failed = m.netplay_view_active = false;
    m.error.clear();
    if (error) error->clear();
    std::printf("quenvar: mods cleared for netplay (vanilla session)\n");
    return true;
}

bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc_path, std::string* error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc_path, error);
    RuntimeMods& m = state();
    if (!m.initialized) {
        mod_runtime_set_session_plan_fp("");
        return true;
    }
    // A full copy, since the commit works on m.packages itself. It either goes back on failure or
    // becomes the saved offline selection on success.
    ModPackageManager backup = m.packages;
    const std::string backup_fp = mod_runtime_session_plan_fp();
    mod_runtime_set_session_plan_fp("");
    if (!mod_runtime_commit(disc_path, error, false)) {
        m.packages = std::move(backup);
        mod_runtime_set_session_plan_fp(backup_fp);
        return false;
    }
    const std::string portable = mod_runtime_plan_fingerprint_portable();
    // The length test also turns away the empty text returned when the plan or one of its
    // resources could not be verified.
    if (portable.size() == 64) {
        mod_runtime_set_session_plan_fp(portable);
        // Only the first netplay commit fills the slot. If a second one follows before the session
        // ends, m.packages may already hold a netplay selection, and saving that would lose the
        // player's own.
        if (!offline_manager_before_netplay()) offline_manager_before_netplay() = std::move(backup);
        return true;
    }
    if (error) *error = "LAN mods did not produce a verified content fingerprint.";
    m.packages = std::move(backup);
    mod_runtime_set_session_plan_fp(backup_fp);
    // The session must not run half-modded: a refused LAN plan leaves the game vanilla.
    std::string ignored;
    // Takes a separate string because clearing empties the one it is given, which would erase the
    // refusal message set above.
    mod_runtime_clear_for_netplay(&ignored);
    return false;
}

void mod_runtime_end_netplay() {
    // Runs even when no selection was saved, as after an own-view session, which changes the plan
    // but never fills the slot.
    if (psx_mod_netplay_is_active()) mod_runtime_clear_for_netplay(nullptr);
    std::optional<ModPackageManager>& saved = offline_manager_before_netplay();
    if (!saved) return;
    mod_runtime_clear_for_netplay(nullptr);
    RuntimeMods& m = state();
    m.packages = std::move(*saved);
    saved.reset();
    mod_runtime_set_session_plan_fp("");
    // Only last_resolution is rebuilt from the restored selection. The committed plan stays as the
    // clear left it until the next commit.
    m.last_resolution = resolve_plan(m.disc_fingerprint, true);
}

void feat_token_split(const std::string& token, std::string& feature, std::string& options) {
    // Splits at the first '=' only: "hud=scale~2+tint~1" gives "hud" and "scale~2+tint~1", while
    // plain "hud" gives empty options.
    const size_t eq = token.find('=');
    feature = eq == std::string::npos ? token : token.substr(0, eq);
    options = eq == std::string::npos ? std::string() : token.substr(eq + 1);
}

namespace {

// Items of a list separated by `sep`; a separator at the very end ends the list.
std::vector<std::string> split_items(const std::string& text, char sep) {
    std::vector<std::string> items;
    size_t start = 0;
    // Empty items in the middle are kept: "a,,b" gives three items, "a," gives one, and an empty
    // text none.
    while (start < text.size()) {
        const size_t end = text.find(sep, start);
        items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return items;
}

}  // namespace

// A null or empty list wants every feature. Otherwise the whole id must match, so "hud2" does not
// select "hud".
bool feat_csv_wants(const char* list, const std::string& feature) {
    if (!list || !*list) return true;
    for (const std::string& token : split_items(list, ',')) {
        std::string id, options;
        feat_token_split(token, id, options);
        if (id == feature) return true;
    }
    return false;
}

// Applies the first token that names the feature and carries options; later ones for the same
// feature are not read. Options are set one at a time, so a failure at the second leaves the first
// in place and the caller must restore its own backup.
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const char* list, std::string* error) {
    if (!list || !*list) return true;
    for (const std::string& token : split_items(list, ',')) {
        std::string id, options;
        feat_token_split(token, id, options);
        if (id != feature || options.empty()) continue;
        for (const std::string& item : split_items(options, '+')) {
            const size_t tilde = item.find('~');
            // The name before '~' is required but the value may be empty: "scale~" passes, "~2"
            // and "scale" are refused.
            if (tilde == std::string::npos || tilde == 0) {
                if (error) *error = package + "/" + feature + ": malformed option in netplay mod plan";
                return false;
            }
            const std::string option = item.substr(0, tilde);
            std::string message;
            if (!manager.set_feature_option(package, feature, option, item.substr(tilde + 1), &message)) {
                if (error)
                    *error = message.empty() ? package + "/" + feature + ": unsupported netplay option " + option : message;
                return false;
            }
        }
        return true;
    }
    return true;
}

}  // namespace QuenvarV4
