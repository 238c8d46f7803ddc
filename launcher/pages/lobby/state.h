// What the netplay pages keep between frames beside the launcher model: the status line, the room's
// LAN address, the match settings as shown, the chat box, the dialogs' flags. One per launcher run;
// main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/lobby/records.h"

struct LobbyState {
    char net_status[160] = {};
    int32_t net_mode = 2;  // 1 LAN / direct address, 2 online
    int32_t selected_lobby = -1;
    bool list_requested = false;
    bool lan_lobby = false;
    char lan_host_endpoint[96] = {};
    char join_password[64] = {};
    bool join_password_open = false;
    bool name_prompt_open = false, name_prompt_pending = false;
    char name_error[128] = {};
    char lobby_name_error[128] = {};
    bool lobby_name_rejected = false;
    char preferred_ip[64] = {};
    char host_ip[64] = {};
    int32_t host_ip_count = 0;
    NetHostIp host_ips[8] = {};
    char mod_error[256] = {};

    // The room page.
    char public_ip[64] = {};
    bool public_ip_checked = false;
    char relay_text[200] = {};
    bool lobby_settings_open = false;
    bool lobby_mods_open = false;
    int32_t input_delay = 6, input_prediction = 10;
    bool manual_delay = false, manual_prediction = false, rollback_on = true;
    bool manual_delay_synced = false, manual_prediction_synced = false;
    char chat_input[256] = {};
    int32_t chat_last_serial = 0;
    bool chat_refocus = false;

    // The player menu's report and moderation dialogs.
    char report_message_id[40] = {};
    char report_player_name[64] = {};
    int32_t report_reason = 0;
    char report_note[512] = {};
    char report_error[128] = {};
    bool report_open = false;
    bool moderation_dialog_open = false;

    // Kept for the whole run (not reset on leaving a room).
    double swap_decline_until = 0;
    bool settings_synced = false;
    bool rom_dismissed = false;
    std::string files_seen;
    bool files_open = false;
    std::string failed_launch_key;  // the launch whose mods failed to commit
};

LobbyState& lobby_state();
// A fresh state (the tests start each case so).
void lobby_state_reset();
// The model holds a netplay table and netplay is on: what every lobby operation needs first.
const TessorLauncherCNetplayCallbacks* lobby_table(const LauncherModel* model);
// Whether this player's slot-1 memory card can be brought to a match.
bool lobby_local_card_usable(const LauncherModel* model);
