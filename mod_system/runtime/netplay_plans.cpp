// The netplay plans beside the LAN commit: the host's offered plan made the local selection, and the
// own-view plan that keeps only features built from netplay-scoped plugins.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"
#include "netplay/config/title_profiles.h"
#include "netplay/core/lobby_client.h"

namespace QuenvarV4 {

namespace {

// While this holds an offer, mod_runtime_current_offer returns it and does not ask the lobby.
std::optional<ModNetplayOffer>& offer_seam() {
    static std::optional<ModNetplayOffer> offer;
    return offer;
}

// Reads at most field - 1 characters, so a 16-byte field yields 15 at most even when no terminator
// was written. The size must be that of the array, which is why callers pass sizeof of the member.
std::string bounded(const char* text, size_t field) {
    return std::string(text, strnlen(text, field - 1));
}

}  // namespace

// The lobby's record as an offer; its texts are read within their fields whatever the client wrote.
ModNetplayOffer mod_runtime_current_offer() {
    if (offer_seam()) return *offer_seam();
    ModNetplayOffer offer;
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    // Without an active record the offer stays not agreed, which sends
    // mod_runtime_commit_for_netplay to the direct LAN commit. An active record without a package
    // id is agreed but has no entries, and that leads to the vanilla reset instead.
    if (!caps || !caps->active) return offer;
    offer.agreed = true;
    offer.plan_fingerprint = bounded(caps->settings_fp, sizeof caps->settings_fp);
    const std::string id = bounded(caps->package_id, sizeof caps->package_id);
    if (!id.empty())
        offer.entries.push_back({id, bounded(caps->package_version, sizeof caps->package_version),
                                 bounded(caps->feature_tokens, sizeof caps->feature_tokens)});
    offer.offer_count = int32_t(offer.entries.size());
    return offer;
}

namespace {

// Such a package has one implicit feature, so it is switched as a whole through set_enabled and
// its feature list in an offer is not consulted.
bool is_legacy(const ModPackage& package) {
    return package.features.size() == 1 && package.features[0].implicit;
}

bool package_has_enabled_feature(const ModPackageManager& manager, const ModPackage& package) {
    for (const ModFeature& f : package.features)
        if (manager.feature_enabled(package.id, f.id)) return true;
    return false;
}

// Selects versions, switches features to match the offer, then goes through the entries again to
// check them and set options. It edits the manager in place and undoes nothing on failure, so the
// caller must hold a backup.
bool apply_offer(ModPackageManager& manager, const std::vector<ModNetplayOfferEntry>& entries, std::string* error) {
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    // Versions come first because the feature lists read below belong to the selected version of
    // each package.
    for (const ModNetplayOfferEntry& e : entries) {
        if (e.package_id.empty() || e.package_version.empty()) continue;
        std::string message;
        if (!manager.select_version(e.package_id, e.package_version, &message))
            return fail(message.empty() ? e.package_id + " " + e.package_version + " is not installed" : message);
    }
    auto offered = [&](const std::string& id) -> const ModNetplayOfferEntry* {
        for (const ModNetplayOfferEntry& e : entries)
            if (e.package_id == id) return &e;
        return nullptr;
    };
    // Repeats until a pass changes nothing, with eight passes as the limit. If the first pass
    // switches three features and the second finds them all as wanted, the loop ends after two.
    for (int pass = 0, changed = 1; changed && pass < 8; ++pass) {
        changed = 0;
        for (const auto& [id, versions] : manager.catalog) {
            (void)versions;
            const ModPackage* package = manager.selected_package(id);
            if (!package) continue;
            const ModNetplayOfferEntry* entry = offered(id);
            std::string message;
            if (is_legacy(*package)) {
                if (package_has_enabled_feature(manager, *package) == (entry != nullptr)) continue;
                const bool on = entry != nullptr;
                if (manager.set_enabled(id, on, &message)) changed = 1;
                else if (on) return fail(message);
                else changed = 1;
                continue;
            }
            for (const ModFeature& f : package->features) {
                // A package outside the offer has no entry, so all its features count as unwanted
                // and are switched off. An entry with an empty feature list wants all of them.
                const bool wanted = entry && feat_csv_wants(entry->feature_list.c_str(), f.id);
                if (manager.feature_enabled(id, f.id) == wanted) continue;
                if (manager.set_feature_enabled(id, f.id, wanted, &message)) changed = 1;
                else if (wanted) return fail(message);
            }
        }
    }
    // Walks the entries rather than the catalog, so an offered package that is not installed is
    // caught here; the loop above would never visit it.
    for (const ModNetplayOfferEntry& e : entries) {
        if (e.package_id.empty()) continue;
        const ModPackage* package = manager.selected_package(e.package_id);
        if (!package) return fail(e.package_id + " is not installed");
        std::string message;
        if (is_legacy(*package)) {
            if (!manager.set_enabled(e.package_id, true, &message)) return fail(message);
            continue;
        }
        if (!e.feature_list.empty()) {
            size_t start = 0;
            while (start < e.feature_list.size()) {
                const size_t end = e.feature_list.find(',', start);
                std::string id, options;
                feat_token_split(e.feature_list.substr(start, end == std::string::npos ? std::string::npos : end - start),
                                 id, options);
                // Checks from the list towards the package. feat_csv_wants is asked only about
                // declared features, so with "hud,map" and a package that declares just "hud", the
                // token "map" would otherwise go unnoticed.
                const bool declared = std::any_of(package->features.begin(), package->features.end(),
                                                  [&](const ModFeature& f) { return f.id == id; });
                if (!declared) return fail(e.package_id + ": unknown netplay feature " + id);
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        for (const ModFeature& f : package->features) {
            const bool wanted = feat_csv_wants(e.feature_list.c_str(), f.id);
            if (!manager.set_feature_enabled(e.package_id, f.id, wanted, &message) && wanted) return fail(message);
            // Options follow the switch for the same feature and are set only for wanted ones. The
            // callee has already written its message, so this returns without going through fail.
            if (wanted && !feat_csv_apply_options(manager, e.package_id, f.id, e.feature_list.c_str(), error)) return false;
        }
    }
    return true;
}

}  // namespace

void mod_runtime_set_offer_for_tests(std::optional<ModNetplayOffer> offer) { offer_seam() = std::move(offer); }

// Takes the first case that fits: a title profile, no agreed offer (direct LAN commit), an agreed
// offer of zero packages (vanilla), or the host's plan applied to the local selection.
bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc_path, std::string* error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc_path, error);
    ModNetplayOffer offer = mod_runtime_current_offer();
    if (!offer.agreed) return mod_runtime_commit_for_direct_netplay(disc_path, error);
    // The record holds twelve entries; a larger count from the lobby is read as twelve.
    const size_t count = size_t(std::clamp<int32_t>(offer.offer_count, 0, int32_t(kModMaxOfferedPackages)));
    if (count == 0) {
        mod_runtime_set_session_plan_fp("");
        return mod_runtime_clear_for_netplay(error);
    }
    // Tested before the selection or the session fingerprint is touched, so nothing has to be put
    // back.
    if (offer.plan_fingerprint.empty()) {
        if (error) *error = "Netplay mod plan is missing its fingerprint.";
        return false;
    }
    // Can only shorten the list. A count of 2 with three entries keeps two, while a count of 5
    // with three keeps three; growing it would add blank entries.
    offer.entries.resize(std::min(count, offer.entries.size()));
    RuntimeMods& m = state();
    ModPackageManager backup = m.packages;
    const std::string backup_fp = mod_runtime_session_plan_fp();
    // In place before the commit starts, so a check made during it compares with this offer and
    // not with an earlier session.
    mod_runtime_set_session_plan_fp(offer.plan_fingerprint);
    // Without an initialised runtime there is no selection to edit; the commit then returns true
    // at once and the host's fingerprint stays recorded.
    const bool ok = (!m.initialized || apply_offer(m.packages, offer.entries, error)) &&
                    mod_runtime_commit(disc_path, error, false);
    if (!ok) {
        m.packages = std::move(backup);
        mod_runtime_set_session_plan_fp(backup_fp);
        return false;
    }
    if (!offline_manager_before_netplay()) offline_manager_before_netplay() = std::move(backup);
    return true;
}

std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan) {
    // Maps "package/feature" to whether everything the feature contributes so far is acceptable.
    // One bad part is final: a local-view plugin gives true, a second plugin without any netplay
    // scope turns it to false, and no later mark raises it again. Writes and overlays always mark
    // false.
    std::map<std::string, bool> safe;
    auto mark = [&](const std::string& key, bool is_safe) {
        const auto it = safe.find(key);
        safe[key] = it == safe.end() ? is_safe : (it->second && is_safe);
    };
    for (const ModResolution::Plugin& p : plan.plugins)
        mark(p.package_id + "/" + p.feature_id, p.netplay_local_view || p.netplay_input || p.netplay_host_output);
    for (const ModResolution::Write& w : plan.writes) mark(w.package_id + "/" + w.feature_id, false);
    for (const ModResolution::Overlay& o : plan.overlays) mark(o.package_id + "/" + o.feature_id, false);
    // Derived discs are matched by package alone, so one of them rules out every feature of its
    // package, even those whose plugins all qualify. The package id is the part of the key before
    // the first '/'.
    std::set<std::string> derived;
    for (const ModResolution::DerivedDisc& d : plan.derived_discs) derived.insert(d.package_id);
    std::vector<std::string> keys;
    for (const auto& [key, is_safe] : safe)
        if (is_safe && !derived.count(key.substr(0, key.find('/')))) keys.push_back(key);
    return keys;
}

// Outside the title-profile branch this always returns true, because a vanilla game is an accepted
// outcome. Clearing first means that each early return below leaves exactly that.
bool mod_runtime_commit_netplay_view(const std::filesystem::path& disc_path, std::string* error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc_path, error);
    std::string local;
    mod_runtime_clear_for_netplay(&local);
    RuntimeMods& m = state();
    if (!m.initialized) return true;
    // The disc hash is refreshed here because this path resolves and installs by itself and does
    // not pass through mod_runtime_commit.
    if (disc_path != m.disc_path) {
        std::string hash;
        if (!cached_disc_sha256(m.packages.root, disc_path, hash, nullptr)) hash.clear();
        m.disc_path = disc_path;
        m.disc_fingerprint = hash;
    }
    // Resolves the player's unchanged selection only to learn which features qualify. This plan is
    // never installed.
    const ModResolution player = resolve_plan(m.disc_fingerprint, false);
    if (!player.ok) return true;
    const std::vector<std::string> keys = mod_runtime_netplay_view_features(player);
    if (keys.empty()) return true;
    const std::set<std::string> listed(keys.begin(), keys.end());
    std::map<std::string, ModSelection> view = m.packages.selections;
    for (const auto& [id, versions] : m.packages.catalog) {
        (void)versions;
        const ModPackage* package = m.packages.selected_package(id);
        if (!package) continue;
        if (is_legacy(*package)) {
            // A whole-package mod cannot be proven harmless to the shared game: off unless listed.
            if (!listed.count(id + "/" + package->features[0].id)) view[id].enabled = false;
            continue;
        }
        for (const ModFeature& f : package->features) {
            // Indexing creates the entry when the selection does not mention the feature, so the
            // off state is written down for it too. Listed features keep the player's own state
            // and options.
            ModFeatureSelection& s = view[id].features[f.id];
            if (!listed.count(id + "/" + f.id)) {
                s.enabled = false;
                s.enabled_set = true;
            }
        }
    }
    // resolve_plan takes no selection argument, so the reduced one is swapped in for that single
    // call. It must be swapped back before the install and the returns below, or the player's real
    // selection would be replaced by the netplay view.
    std::swap(m.packages.selections, view);
    ModResolution own_view = resolve_plan(m.disc_fingerprint, false);
    std::swap(m.packages.selections, view);
    if (!install_plan(std::move(own_view), false, false, &local)) {
        std::fprintf(stderr, "quenvar: netplay own-view mods unavailable (%s)\n", local.c_str());
        // Removes whatever the failed install may have left and also empties the caller's error,
        // since the session goes on vanilla; the reason is only printed.
        mod_runtime_clear_for_netplay(error);
        return true;
    }
    // Raised only after a successful install, as the clear at the start has reset it.
    m.netplay_view_active = true;
    for (const std::string& key : keys) std::printf("quenvar: netplay keeps %s for this player's own view only\n", key.c_str());
    if (error) error->clear();
    return true;
}

bool mod_runtime_netplay_view_active() {
    const RuntimeMods& m = state();
    // The flag alone is not enough: a view counts as active only while a valid committed plan
    // holds at least one plugin.
    return m.netplay_view_active && m.committed.ok && !m.committed.plugins.empty();
}

bool mod_runtime_netplay_input_active() {
    const RuntimeMods& m = state();
    // Stricter than the view test: at least one committed plugin must be marked for netplay input,
    // so a view made only of display plugins answers false.
    if (!m.netplay_view_active || !m.committed.ok) return false;
    return std::any_of(m.committed.plugins.begin(), m.committed.plugins.end(),
                       [](const ModResolution::Plugin& p) { return p.netplay_input; });
}

}  // namespace QuenvarV4
