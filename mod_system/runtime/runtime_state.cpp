// The runtime state object, its initialisation for one game and its accessors.
#include "mod_system/runtime/runtime_state.h"

#include <cstdio>
#include <system_error>

#include "mod_system/runtime/mod_runtime.h"
#include "netplay/config/title_profiles.h"
#include "core/hooks/netplay_hooks.h"

namespace QuenvarV4 {

namespace {

// An empty function means that no test resolver is installed; resolve_plan then asks the package
// manager.
ModPlanResolver& resolver_seam() {
    static ModPlanResolver resolver;
    return resolver;
}

int& netplay_seam() {
    static int active = -1;
    return active;
}

bool& content_negotiation() {
    static bool enabled = false;
    return enabled;
}

// Letters, digits, '-' and '_' stay; anything else becomes '_'; nothing at all becomes "game".
std::string texture_pack_folder_name(const std::string& game_id) {
    // Works byte by byte on ASCII ranges, so the locale plays no part and a two-byte UTF-8 letter
    // gives two underscores. Different ids can share a folder: "a.b" and "a b" both become "a_b".
    std::string name;
    for (const char c : game_id) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        name.push_back(keep ? c : '_');
    }
    return name.empty() ? "game" : name;
}

// A target of "*" matches every game, while a package without targets matches none.
bool targets_game(const ModPackage& package, const std::string& game_id) {
    for (const ModTarget& t : package.targets)
        if (t.game_id == game_id || t.game_id == "*") return true;
    return false;
}

// Gives each selected HD texture plugin a default "pack" folder for this game. It needs game_id,
// the scanned catalog and the loaded selections, so initialisation calls it after all three are in
// place. Failures are printed and do not stop the start.
void bind_texture_pack_folders(RuntimeMods& m) {
    const std::string folder_name = texture_pack_folder_name(m.game_id);
    for (const auto& [id, versions] : m.packages.catalog) {
        (void)versions;
        const ModPackage* package = m.packages.selected_package(id);
        if (!package || package->targets.empty() || !targets_game(*package, m.game_id)) continue;
        for (const ModPlugin& plugin : package->plugins) {
            if (plugin.id != "psx.hd-textures") continue;
            // A path that is already set wins, so the default folder does not replace an earlier
            // choice.
            if (!m.packages.feature_resource_path(id, plugin.feature, "pack").empty()) continue;
            const ModResource* pack = nullptr;
            // The feature must itself declare a "pack" resource in a folder format; otherwise
            // there is nothing to bind.
            for (const ModResource& r : package->resources)
                if (r.feature == plugin.feature && r.id == "pack" && (r.format == "folder" || r.format == "directory")) {
                    pack = &r;
                    break;
                }
            if (!pack) continue;
            std::error_code ec;
            const std::filesystem::path folder = std::filesystem::absolute(m.packages.root / "texture-packs" / folder_name, ec);
            // Each step runs only if the one before left ec clear, so the first failure is the one
            // reported. Folders that already exist are not an error, which lets this run at every
            // start.
            if (!ec) std::filesystem::create_directories(folder / "replacements", ec);
            if (!ec) std::filesystem::create_directories(folder / "dumps", ec);
            if (ec) {
                std::fprintf(stderr, "quenvar: texture pack folder: %s\n", ec.message().c_str());
                continue;
            }
            std::string message;
            if (!m.packages.set_feature_resource_path(id, plugin.feature, "pack", folder, &message))
                std::fprintf(stderr, "quenvar: texture pack folder: %s\n", message.c_str());
        }
    }
}

}  // namespace

RuntimeMods& state() {
    static RuntimeMods mods;
    return mods;
}

bool plan_active() {
    const RuntimeMods& m = state();
    return m.initialized && m.committed.ok;
}

// Saves the three context fields and installs new ones, so that scopes nest like a stack.
// finish_requested starts as false, which keeps an outer callback's request out of an inner one.
PluginContextScope::PluginContextScope(const ModResolution::Plugin* plugin, CPUState* context) {
    RuntimeMods& m = state();
    plugin_ = m.current_plugin;
    context_ = m.current_context;
    finish_ = m.finish_requested;
    m.current_plugin = plugin;
    m.current_context = context;
    m.finish_requested = false;
}

// Also puts back the outer finish_requested, so a request made inside is lost here; code that
// needs it must read it before the scope ends.
PluginContextScope::~PluginContextScope() {
    RuntimeMods& m = state();
    m.current_plugin = plugin_;
    m.current_context = context_;
    m.finish_requested = finish_;
}

std::optional<ModPackageManager>& offline_manager_before_netplay() {
    static std::optional<ModPackageManager> manager;
    return manager;
}

std::map<std::string, std::string>& live_option_values() {
    static std::map<std::string, std::string> values;
    return values;
}

// The separator keeps the parts distinct: "ab" with "c" and "a" with "bc" would otherwise give one
// key. Readers and writers must both build keys here.
std::string live_option_key(const std::string& package_id, const std::string& feature_id, const std::string& option_id) {
    return package_id + '\x1f' + feature_id + '\x1f' + option_id;
}

void reset_live_option_overrides() { live_option_values().clear(); }

ModResolution resolve_plan(const std::string& disc_fingerprint, bool live) {
    const RuntimeMods& m = state();
    if (resolver_seam()) return resolver_seam()(m.packages, m.game_id, m.exe_fingerprint, disc_fingerprint, live);
    return m.packages.resolve(m.game_id, m.exe_fingerprint, disc_fingerprint, live);
}

void mod_runtime_set_resolver_for_tests(ModPlanResolver resolver) { resolver_seam() = std::move(resolver); }

int runtime_netplay_active() { return netplay_seam() >= 0 ? netplay_seam() : psx_netplay_active(); }
void mod_runtime_set_netplay_active_for_tests(int active) { netplay_seam() = active; }

std::filesystem::path effective_disc_image() {
    const RuntimeMods& m = state();
    return m.effective_disc_path.empty() ? m.disc_path : m.effective_disc_path;
}

// Drops everything kept for the former game, then fills the state for the new one. If the scan or
// the saved selection fails to load, it returns false with initialized still false, so plan_active
// stays false.
bool mod_runtime_initialize(const std::filesystem::path& root, const std::string& game_id, uint32_t entry_pc,
                            const std::filesystem::path& exe_path, std::string* error) {
    RuntimeMods& m = state();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_options_identity("");
    offline_manager_before_netplay().reset();
    mod_runtime_set_session_plan_fp("");

    m.packages.set_root(std::filesystem::path());
    clear_function_entry_hooks();
    m.extents.clear();
    m.cdda_tracks.clear();
    m.appended_base_lba = 0;
    m.committed = ModResolution();
    // Overrides are looked up before the plan's values, so leftovers would shadow the options of
    // the next game.
    reset_live_option_overrides();
    m.last_resolution = ModResolution();
    m.raw_write_index.clear();
    m.user_write_index.clear();
    m.raw_overlay_index.clear();
    m.user_overlay_index.clear();
    m.game_id.clear();
    m.error.clear();
    m.exe_fingerprint.clear();
    m.disc_fingerprint.clear();
    m.disc_path.clear();
    m.effective_disc_path.clear();
    m.entry_pc = 0;
    m.initialized = m.exe_writes_applied = m.exe_writes_rejected = false;
    // Both fields it reads were just cleared, which turns the dispatch bit off while the state is
    // being rebuilt.
    refresh_dispatch_work(m);
    m.disc_patches_enabled = m.disc_guard_failed = false;

    m.packages.set_root(root);
    m.game_id = game_id;
    // Drops the top three address bits, so mirrored segments compare equal: 0x80010000 and
    // 0xA0010000 both become 0x00010000.
    m.entry_pc = entry_pc & 0x1FFFFFFFu;
    // The selection is loaded only after a successful scan, and m.error then holds the reason of
    // whichever step failed.
    if (!m.packages.scan(&m.error) || !m.packages.load_state(&m.error)) {
        if (error) *error = m.error;
        return false;
    }
    for (const std::string& problem : m.packages.scan_problems)
        std::fprintf(stderr, "quenvar: mod manifest ignored: %s\n", problem.c_str());
    for (const std::string& id : m.packages.dormant_selections())
        std::printf("quenvar: mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());
    bind_texture_pack_folders(m);
    // An executable that cannot be hashed does not stop the start: the fingerprint stays empty and
    // the error is cleared.
    if (!sha256_file(exe_path, m.exe_fingerprint, &m.error)) {
        m.exe_fingerprint.clear();
        m.error.clear();
    }
    m.initialized = true;
    // Turns the dispatch bit on, because initialized is now true and the executable writes are
    // still to be applied.
    refresh_dispatch_work(m);
    return true;
}

const std::string& mod_runtime_fingerprint() { return state().committed.fingerprint; }
const std::filesystem::path& mod_runtime_root() { return state().packages.root; }
const std::filesystem::path& mod_runtime_effective_disc_path() { return state().effective_disc_path; }
void mod_runtime_set_netplay_content_negotiation(bool enabled) { content_negotiation() = enabled; }
bool mod_runtime_netplay_content_negotiation() { return content_negotiation(); }

}  // namespace QuenvarV4
