/*
 * Decides which panels a console's page shows and whether each can be shown now. A registry maps a
 * panel's name to its place, availability test and draw function, while the lists per console hold
 * names alone. A page lookup goes from the profile's key to a list, from the listed name to its
 * registry row, and then through that row's test against the model. The tests run afresh on each
 * call, and results are pointers into constant tables, so callers have nothing to free.
 */
#include "launcher/pages/panels/registry.h"

#include <cstring>

namespace {

bool avail_identity(const LauncherModel* m) { return m && m->info && m->info->identity_offered; }
bool avail_save(const LauncherModel* m) {
    if (!m || !m->profile) return false;
    return std::strcmp(m->profile->key, "psx") == 0;  // memory cards; other consoles' saves are not offered here
}
// Being offered is not enough: at least one port must have its pak enabled. With four ports and
// only port 2 enabled, the loop returns true at i = 2; with no ports it never runs and the panel
// stays hidden.
bool avail_tpak(const LauncherModel* m) {
    if (!m || !m->info || !m->info->tpak_offered) return false;
    const int ports = launcher_model_pak_ports(m);
    for (int i = 0; i < ports; ++i)
        if (launcher_model_tpak_enabled(m, i)) return true;
    return false;
}
bool avail_input(const LauncherModel* m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m);
}
bool avail_system(const LauncherModel* m) { return m && m->info && m->info->bios_selectable; }
bool avail_solar(const LauncherModel* m) { return m && m->info && m->info->solar_supported; }

// A null test means the panel has no condition. Lookups stop at the row whose name is null, so a
// row added below it would never be found.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// These names are matched to registry rows by exact text, so a misspelt one still builds but
// resolves to no panel. The closing nullptr is what ends the walk in launcher_page_panel.
const char* const kPanelsDashboardPsx[] = {"game", "controller", "save", nullptr};
const char* const kPanelsDashboardCommon[] = {"game", "controller", nullptr};
const char* const kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPanelsSettingsSnes[] = {"video", "audio", "hotkeys", nullptr};
const char* const kPanelsDashboardN64[] = {"game", "controller", "tpak", nullptr};
const char* const kPanelsDashboardNds[] = {"game", "controller", "identity", nullptr};
const char* const kPanelsSettingsN64[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char* const kPanelsSettingsNes[] = {"video", "audio", "system", nullptr};
const char* const kPanelsSettingsNds[] = {"video", "audio", "input", nullptr};
const char* const kPanelsControllerCommon[] = {"controller_config", nullptr};

}  // namespace

extern "C" {

const LauncherPanel* launcher_panels_all(void) { return kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* name) {
    if (!name) return nullptr;
    for (const LauncherPanel* p = kPanelRegistry; p->name; ++p)
        if (std::strcmp(p->name, name) == 0) return p;
    return nullptr;
}

int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model) {
    if (!panel) return 0;
    return !panel->available || panel->available(model);
}

}  // extern "C"

// An unknown key still gets a list on pages 0 to 2, because each of them ends in a fallback; only
// a null profile or another page number gives null.
const char* const* launcher_profile_panels(const LauncherSystemProfile* profile, int page) {
    if (!profile) return nullptr;
    const auto is = [profile](const char* key) { return std::strcmp(profile->key, key) == 0; };
    switch (page) {
    case 0: return is("psx") ? kPanelsDashboardPsx : is("n64") ? kPanelsDashboardN64 : is("nds") ? kPanelsDashboardNds
                                                                                                : kPanelsDashboardCommon;
    case 1:
        if (is("psx")) return kPanelsSettingsPsx;
        if (is("n64") || is("genesis") || is("gb") || is("gbc")) return kPanelsSettingsN64;  // video and audio only
        if (is("gba")) return kPanelsSettingsGba;
        if (is("nes")) return kPanelsSettingsNes;
        if (is("nds")) return kPanelsSettingsNds;
        return kPanelsSettingsSnes;  // SNES, Master System / Game Gear, Virtual Boy
    case 2: return kPanelsControllerCommon;
    default: return nullptr;
    }
}

const LauncherPanel* launcher_page_panel(const LauncherModel* model, int page, const char* name) {
    const char* const* list = launcher_profile_panels(model ? model->profile : nullptr, page);
    if (!list || !name) return nullptr;
    for (; *list; ++list)
        if (std::strcmp(*list, name) == 0) {
            const LauncherPanel* p = launcher_panel_find(name);
            // A listed name without a registry row arrives here as a null p, which
            // launcher_panel_available answers with 0, so the caller gets null as it does for a
            // panel that is unavailable.
            return launcher_panel_available(p, model) ? p : nullptr;
        }
    return nullptr;
}
