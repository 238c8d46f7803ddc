// A chat panel over any channel (the lobby room's chat) and the right-click menu on another
// player's name: ignore, block, report a line, the moderation list.
#pragma once
#include "launcher/model/launcher_model.h"
#include "launcher/pages/lobby/records.h"
#include "launcher/themes/launcher_theme.h"

struct ChatPanelIo {
    void* user;
    int (*send)(void* user, const char* text);  // 0 sent
    int (*count)(void* user);
    int (*get)(void* user, int index, NetplayChatLine* out);
};

// Draws into the rest of the current region. input holds 256 bytes.
void draw_chat_panel(LauncherModel* model, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* heading, const char* empty_text, const char* hint, const char* unavailable_text,
                     char* input, int* last_serial, bool* refocus);
// Sends what the box holds (spaces cut at both ends); 1 sent, 0 nothing to send, -1 refused.
int chat_panel_send(const ChatPanelIo& io, char* input, const char* unavailable_text);
// Attaches the player menu to the last drawn item (online lobbies only). message_id may be null.
void np_player_menu(LauncherModel* model, const LauncherTheme& theme, const char* account_id, const char* name,
                    const char* message_id);
