// The small lobby operations the netplay pages share: this machine's addresses, connecting and
// listing, joining the chosen lobby, starting the match the host announced, and turning the host's
// last error code into a sentence. Each does nothing without a netplay table.
#pragma once
#include "launcher/model/launcher_model.h"

void np_refresh_host_ip(LauncherModel* model);
void np_refresh_lobby_list(LauncherModel* model);
void np_connect_and_list(LauncherModel* model);
void np_join_selected(LauncherModel* model);
void np_try_launch(LauncherModel* model);
void np_ingest_last_error(LauncherModel* model, const TessorLauncherCNetplayCallbacks* table);
