// The pages besides the dashboard, settings and controller pages: mods, the game information's
// pages, and netplay (only with a lobby table; this host offers none, so its pages say so).
#include <imgui.h>

#include "launcher/launcher_entry.h"
#include "launcher/pages/lobby/page.h"
#include "launcher/pages/lobby/state.h"
#include "launcher/pages/mods/packages.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/widgets.h"

void draw_other_page(LauncherModel* m, const LauncherTheme& th, int view) {
    switch (view) {
    case 4:
        if (m->mod_status[0] && !(m->info && m->info->mod_provider)) {
            ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 14));
            ImGui::TextWrapped("%s", m->mod_status);
            ImGui::PopStyleColor();
        }
        draw_mods_page(m, th);
        break;
    case 5: draw_assist_page(m, th); break;
    case 6: draw_credits_page(m, th); break;
    case 10: draw_game_options_page(m, th); break;
    case 11: draw_about_page(m, th); break;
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
