// The lobby room as the page draws it, copied from the host's table once per frame, and the file
// agreement: whether this player can start (the game image, and the files the room's mods need
// from the player's own copies of other games).
#pragma once
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/lobby/records.h"
#include "launcher/themes/launcher_theme.h"

struct LobbySnapshot {
    NetplayMemberInfo seats[8];
    bool seat_taken[8];
    NetplayMemberInfo spectators[4];
    bool spectator_taken[4];
    int seat_count, spectator_count, spectator_base, seated_count;
    int waiting_count;
    char waiting_names[160];
    int need_files_count;
    char need_files_text[256];
    int local_missing_count;
    char local_missing_names[160];
    bool needs_game, local_is_host, linked_consoles;
};

struct LobbyMissingFile {
    std::string package_id, feature_id, package_name;
    TessorLauncherCModResource resource;
};

void np_lobby_snapshot(LauncherModel* model, const TessorLauncherCNetplayCallbacks* table, LobbySnapshot* out);
// The labels of the files a "package/feature;..." list names, once each, joined by ", ".
std::string lobby_files_labels(const LauncherModel* model, const char* files);
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* model,
                                                        const TessorLauncherCNetplayCallbacks* table);
void lobby_pick_game_rom(LauncherModel* model);
// Picks a file for a mod's resource and hands it to the provider.
void lobby_pick_mod_resource(LauncherModel* model, const std::string& package_id, const std::string& feature_id,
                             const TessorLauncherCModResource& resource);
// Whether the "Mod files needed" dialog is to be open after this frame's list (a list that grew
// reopens it; one that shrank or changed does not; an empty one closes it).
bool lobby_files_dialog_wanted(const std::vector<LobbyMissingFile>& files);
// The two agreement dialogs, drawn by the lobby page after the room.
void draw_lobby_rom_dialog(LauncherModel* model, const LauncherTheme& theme, const LobbySnapshot& snapshot);
void draw_lobby_files_dialog(LauncherModel* model, const LauncherTheme& theme, const LobbySnapshot& snapshot);
