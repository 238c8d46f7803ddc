// Plugin activation, VBlank callbacks, option services, live option changes and the in-game menu's
// selection changes during play.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/hooks/bus_hooks.h"
#include "core/bus/memory.h"
#include "gpu/widescreen/widescreen.h"
#include "host/session/startup/launch_timing.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/runtime/mod_counters.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"

// Weak, so the address is null when no definition is linked in; that is why the call below tests
// it first.
extern "C" void psx_projection_reset_session(void) __attribute__((weak));

namespace QuenvarV4 {

namespace {

using OptionChangedCallback = int (*)(const char*, const char*);

// A static inside the function is built on first use, so a registration made during static
// initialisation still finds a constructed map.
std::map<std::string, OptionChangedCallback>& option_changed_plugins() {
    static std::map<std::string, OptionChangedCallback> callbacks;
    return callbacks;
}

void (*g_psx_title_vblank)(void) = nullptr;
uint64_t g_mod_vblanks = 0;

// The plan shown to the launcher after a change during play; the running plan stays as it is.
void rebuild_preview() {
    RuntimeMods& m = state();
    // Without a disc path there is no disc to resolve for, so the preview becomes a default plan.
    // Only last_resolution is written; committed keeps driving the plugins.
    m.last_resolution = m.disc_path.empty() ? ModResolution() : resolve_plan(m.disc_fingerprint, true);
}

}  // namespace

uint64_t mod_vblank_count() { return g_mod_vblanks; }

// Puts projection, widescreen predicate and RAM size request back first, even with no active plan,
// so that nothing a former plan asked for carries over. The plugins then run in the plan's order
// and may ask again, and the entry hook table is built last.
void mod_runtime_activate_plugins() {
    HostLaunchTimingScope activation(HostLaunchStage::plugin_activation);
    if (psx_projection_reset_session) psx_projection_reset_session();
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    RuntimeMods& m = state();
    if (plan_active()) {
        m.extents.clear();
        m.cdda_tracks.clear();
        m.appended_base_lba = 0;
        // The extents and tracks were emptied just above, so activating twice does not add them
        // twice. The flag is up just while the activation callbacks run.
        m.appending_open = true;
        for (const ModResolution::Plugin& p : m.committed.plugins) {
            // Timing labels are fixed-size, so each id is cut to one character less than
            // kHostLaunchLabelSize to leave room for the terminator. An id as long as the limit
            // loses its last character, which the >= test below records as truncated.
            const std::string package = p.package_id.substr(0, kHostLaunchLabelSize - 1);
            const std::string feature = p.feature_id.substr(0, kHostLaunchLabelSize - 1);
            HostLaunchTimingScope scope(HostLaunchStage::plugin_callback, package.c_str(), feature.c_str());
            if (p.package_id.size() >= kHostLaunchLabelSize || p.feature_id.size() >= kHostLaunchLabelSize)
                scope.entry().labels_truncated |= 1;
            // Makes this plugin current, so the psx_mod_current_* services called from its
            // activation answer for its own package and feature.
            PluginContextScope context(&p);
            mod_invoke_activation_plugin(p.id);
            scope.set_ok(true);
        }
        m.appending_open = false;
    }
    build_function_entry_hooks(m);
    activation.set_ok(true);
}

}  // namespace QuenvarV4

using namespace QuenvarV4;

extern "C" {

// The counter and the title hook come before the plan check, so both go on without mods. An
// inactive plan or an active netplay view stops just the plugin callbacks.
void mod_runtime_on_vblank(void) {
    ++g_mod_vblanks;
    if (g_psx_title_vblank) g_psx_title_vblank();
    RuntimeMods& m = state();
    if (!plan_active() || m.netplay_view_active) return;
    for (const ModResolution::Plugin& p : m.committed.plugins) {
        PluginContextScope context(&p);
        mod_invoke_vblank_plugin(p.id);
    }
}

// There is one slot: a new hook replaces the former one, and null removes it.
void psx_title_set_vblank_hook(void (*hook)(void)) { g_psx_title_vblank = hook; }

int psx_mod_game_started(void) { return fntrace_is_game_started && fntrace_is_game_started() ? 1 : 0; }

// Keyed by plugin id, so registering the same id again replaces its callback.
int psx_mod_register_option_changed_plugin(const char* plugin_id, int (*callback)(const char*, const char*)) {
    if (!plugin_id || !*plugin_id || !callback) return 0;
    option_changed_plugins()[plugin_id] = callback;
    return 1;
}

// One plugin of the feature with a registered callback is enough; the feature's other plugins need
// none.
int psx_mod_option_live_capable(const char* package_id, const char* feature_id) {
    if (!package_id || !feature_id || !plan_active()) return 0;
    for (const ModResolution::Plugin& p : state().committed.plugins)
        if (p.package_id == package_id && p.feature_id == feature_id && option_changed_plugins().count(p.id))
            return 1;
    return 0;
}

// Returns 1 when a callback took the value, 0 when it was refused and -1 during netplay. The
// change lives in the overrides alone: neither the committed plan nor the package selection is
// touched.
int psx_mod_set_option_live(const char* package_id, const char* feature_id, const char* option_id, const char* value) {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    if (runtime_netplay_active()) return -1;
    const RuntimeMods& m = state();
    if (!plan_active() || m.committed.plugins.empty()) return 0;
    const bool listed = std::any_of(m.committed.plugins.begin(), m.committed.plugins.end(), [&](const auto& p) {
        return p.package_id == package_id && p.feature_id == feature_id;
    });
    if (!listed || !psx_mod_option_live_capable(package_id, feature_id)) return 0;
    auto& overrides = live_option_values();
    const std::string key = live_option_key(package_id, feature_id, option_id);
    const auto previous = overrides.find(key);
    const bool had = previous != overrides.end();
    const std::string before = had ? previous->second : std::string();
    // Stored before the callbacks run, so that a plugin reading the option through
    // psx_mod_option_value inside its callback already gets the new value.
    overrides[key] = value;
    bool accepted = false;
    for (const ModResolution::Plugin& p : m.committed.plugins) {
        if (p.package_id != package_id || p.feature_id != feature_id) continue;
        const auto it = option_changed_plugins().find(p.id);
        if (it == option_changed_plugins().end()) continue;
        PluginContextScope context(&p);
        // Every matching plugin is told, even after one has accepted, and a single acceptance
        // keeps the value for all of them.
        if (it->second(option_id, value)) accepted = true;
    }
    if (accepted) return 1;
    // Nobody accepted, so the old state returns. If "2" had overridden "1" and "3" is refused, "2"
    // is put back; with no earlier override the key is erased, and the committed "1" shows through
    // again.
    if (had) overrides[key] = before;
    else overrides.erase(key);
    return 0;
}

int psx_mod_save_selection(void) {
    RuntimeMods& m = state();
    if (!m.initialized) return 0;
    std::string error;
    if (m.packages.save_state(&error)) return 1;
    std::fprintf(stderr, "quenvar: mods: could not save state.toml: %s\n", error.c_str());
    return 0;
}

int psx_mod_feature_enable(const char* package_id, const char* feature_id, int enabled) {
    if (!package_id || !feature_id) return 0;
    RuntimeMods& m = state();
    const ModFeature* feature = m.packages.selected_feature(package_id, feature_id);
    std::string error;
    // An implicit feature is switched through its package, any other by its own id; a failed
    // lookup also takes the second route. On failure the reason stays in m.error and the preview
    // is not rebuilt.
    const bool ok = feature && feature->implicit ? m.packages.set_enabled(package_id, enabled != 0, &error)
                                                 : m.packages.set_feature_enabled(package_id, feature_id, enabled != 0, &error);
    if (!ok) {
        m.error = error;
        return 0;
    }
    rebuild_preview();
    m.error.clear();
    return 1;
}

int psx_mod_feature_set_option(const char* package_id, const char* feature_id, const char* option_id, const char* value) {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    RuntimeMods& m = state();
    const ModFeature* feature = m.packages.selected_feature(package_id, feature_id);
    std::string error;
    // The same routing as for enabling: an implicit feature's option is set on the package,
    // without a feature id.
    const bool ok = feature && feature->implicit
                        ? m.packages.set_option(package_id, option_id, value, &error)
                        : m.packages.set_feature_option(package_id, feature_id, option_id, value, &error);
    if (!ok) {
        m.error = error;
        return 0;
    }
    rebuild_preview();
    m.error.clear();
    return 1;
}

}  // extern "C"
