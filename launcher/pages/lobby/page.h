// The lobby room page (view 7): seats, spectators, the room's chat, its settings and mods dialogs,
// and the action bar. It keeps no room state: every frame is drawn from the table's snapshot.
#pragma once
#include "launcher/model/launcher_model.h"
#include "launcher/pages/lobby/snapshot.h"
#include "launcher/themes/launcher_theme.h"

void draw_lobby(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby_footer(LauncherModel* model, const LauncherTheme& theme, float x, float y, float width);
// Stores a typed match setting clamped to its range (delay 2..20, prediction 2..16) and sends it.
void lobby_set_input_delay(LauncherModel* model, int frames);
void lobby_set_input_prediction(LauncherModel* model, int frames);
// Reads the host's match settings into the page (guests every frame, the host once per run).
void lobby_sync_match_settings(LauncherModel* model, bool host);
// A seat drop: the dragged wire slot onto a row of the players or spectators table.
void lobby_drop_member(LauncherModel* model, const LobbySnapshot& snapshot, int dragged_slot, bool target_spectator,
                       int target_row);
// Answers an incoming swap request at once while declining is on; true when a dialog is wanted.
bool lobby_swap_request_pending(LauncherModel* model, char* name, int name_size, int* slot);

// Where the last frame put the columns: 2 side by side, 1 stacked; the side panel's size.
extern int g_lobby_columns;
extern float g_lobby_side_size[2];
