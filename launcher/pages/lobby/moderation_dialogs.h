// The two dialogs the player menu opens: the list of ignored and blocked players, and the report of
// one chat line to the server's moderation queue. Drawn on every page while their flags are set.
#pragma once
#include "launcher/model/launcher_model.h"
#include "launcher/themes/launcher_theme.h"

// "Ignored & Blocked": every entry of the moderation list, each with a Remove button.
void draw_moderation_list_modal(LauncherModel* model, const LauncherTheme& theme);
// "Report Message": the reason and a note for the line the player menu picked.
void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme& theme);
// Both, in the order the launcher stacks them.
void draw_player_menu_dialogs(LauncherModel* model, const LauncherTheme& theme);
