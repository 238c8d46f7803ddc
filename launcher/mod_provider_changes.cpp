// The provider's changes and commits. An accepted change re-resolves the selection into the preview
// plan the launcher's pages read; only a commit installs a plan.
#include "host/session/startup/launch_timing.h"
#include "launcher/mod_provider_internal.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"
#include "netplay/config/title_profiles.h"

namespace QuenvarV4::provider_detail {

namespace {

// Shared path of the slots that edit the selection: run the operation and, on success, rebuild the
// preview before returning 1. On failure the message is stored for error_text and the old preview
// stays. A slot that bypasses this needs both done elsewhere.
template <typename Operation>
int change(Operation operation) {
    std::string error;
    RuntimeMods& m = state();
    if (!operation(m.packages, &error)) {
        m.error = error;
        return 0;
    }
    refresh_preview();
    m.error.clear();
    return 1;
}

}  // namespace

// Replaces the whole plan, so diagnostic counts and indexes read before a change no longer hold
// after it.
void refresh_preview() {
    RuntimeMods& m = state();
    // Before the first commit no disc fingerprint is known, so nothing shows diagnostics yet.
    m.last_resolution = m.disc_path.empty() ? ModResolution() : resolve_plan(m.disc_fingerprint, true);
}

int install(void*, const char* archive_path) {
    if (!archive_path) return 0;
    return change([&](ModPackageManager& pm, std::string* error) {
        std::string id, version;
        // The order matters: install_archive fills in the id and version that select_version
        // needs, and the first step to fail ends the chain. On success the archive's version is
        // the selected one, even if another was selected before.
        return pm.install_archive(archive_path, &id, &version, error) && pm.scan(error) &&
               pm.select_version(id, version, error);
    });
}

// Whether the version may go is left to remove_version. A null argument returns 0 without touching
// the stored error, so error_text still gives the previous message; the other slots with a null
// check here do the same.
int remove(void*, const char* package_id, const char* version) {
    if (!package_id || !version) return 0;
    return change([&](ModPackageManager& pm, std::string* error) { return pm.remove_version(package_id, version, error); });
}

int enable(void*, const char* package_id, int enabled) {
    if (!package_id) return 0;
    return change([&](ModPackageManager& pm, std::string* error) { return pm.set_enabled(package_id, enabled != 0, error); });
}

int select(void*, const char* package_id, const char* version) {
    if (!package_id || !version) return 0;
    return change([&](ModPackageManager& pm, std::string* error) { return pm.select_version(package_id, version, error); });
}

int set_option(void*, const char* package_id, const char* option_id, const char* value) {
    if (!package_id || !option_id || !value) return 0;
    return change(
        [&](ModPackageManager& pm, std::string* error) { return pm.set_option(package_id, option_id, value, error); });
}

int feature_resource_set_path(void*, const char* package_id, const char* feature_id, const char* resource_id,
                              const char* path) {
    if (!package_id || !feature_id || !resource_id || !path) return 0;
    return change([&](ModPackageManager& pm, std::string* error) {
        return pm.set_feature_resource_path(package_id, feature_id, resource_id, path, error);
    });
}

// The same operations the plugin interface offers; they keep the error text and the preview themselves.
int feature_enable(void*, const char* package_id, const char* feature_id, int enabled) {
    return psx_mod_feature_enable(package_id, feature_id, enabled);
}

int feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id, const char* value) {
    return psx_mod_feature_set_option(package_id, feature_id, option_id, value);
}

// A null path is passed on as an empty one. The timing scope is marked ok only after success, so
// the early return leaves it unmarked.
int commit(void*, const char* disc_path) {
    HostLaunchTimingScope scope(HostLaunchStage::provider_commit);
    std::string error;
    RuntimeMods& m = state();
    if (!mod_runtime_prepare_for_launcher(disc_path ? disc_path : "", &error, ModPrepareProgress())) {
        m.error = error;
        return 0;
    }
    m.error.clear();
    scope.set_ok(true);
    return 1;
}

// The first match wins: a netplay profile decides even when content negotiation is on as well.
// With neither, mod_runtime_clear_for_netplay runs and the disc path goes unused.
int commit_netplay(void*, const char* disc_path) {
    HostLaunchTimingScope scope(HostLaunchStage::provider_netplay_commit);
    const std::filesystem::path disc = disc_path ? disc_path : "";
    std::string error;
    bool ok;
    if (psx_mod_netplay_profile()) ok = mod_runtime_commit_netplay(disc, &error);
    else if (mod_runtime_netplay_content_negotiation()) ok = mod_runtime_commit_for_netplay(disc, &error);
    else ok = mod_runtime_clear_for_netplay(&error);
    RuntimeMods& m = state();
    if (!ok) {
        m.error = error;
        return 0;
    }
    m.error.clear();
    scope.set_ok(true);
    return 1;
}

}  // namespace QuenvarV4::provider_detail
