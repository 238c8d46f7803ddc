// The pages besides the dashboard, settings and controller pages. Netplay and mods are shown only
// when the host offers them; this host offers neither, so their pages say so.
#include <imgui.h>

#include "launcher/launcher_entry.h"
#include "launcher/pages/lobby_page.h"
#include "launcher/pages/lobby_state.h"
#include "launcher/pages/mod_features.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/widgets.h"

void draw_other_page(LauncherModel* m, const LauncherTheme& th, int view) {
    switch (view) {
    case 4:
        eyebrow_tracked("MODS");
        if (m->mod_status[0] && !(m->info && m->info->mod_provider)) {
            ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 14));
            ImGui::TextWrapped("%s", m->mod_status);
            ImGui::PopStyleColor();
        }
        if (!(m->info && m->info->mod_provider)) text_colour(th, 12, "This game offers no mods.");
        else draw_mod_features(m, th);
        break;
    case 11:
        eyebrow_tracked("ABOUT");
        ImGui::TextWrapped("%s", m->title[0] ? m->title : "");
        text_colour(th, 12, "Runs on the Quenvar host with its own BIOS, renderers and sound.");
        break;
    case 7:
        if (lobby_table(m)) {
            draw_lobby(m, th);
            break;
        }
        [[fallthrough]];
    case 3:
    case 8:
    case 9: text_colour(th, 12, "Netplay is not offered by this game."); break;
    default: break;
    }
}
