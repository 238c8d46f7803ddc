/*
 * Draws a chat log with its edit box and the menu on another player's name. Lines are pulled
 * through the ChatPanelIo callbacks each frame, filtered by the local moderation level and shown
 * with emoji sprites; outgoing text is turned back into plain emoji sequences before it is sent.
 * The panel keeps no state of its own: the input text, last serial and refocus flag belong to the
 * caller. The menu changes moderation levels directly, but opens the report and moderation dialogs
 * only by setting flags in the lobby state.
 */
#include "launcher/pages/lobby/chat.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/pages/lobby/emoji.h"
#include "launcher/pages/lobby/state.h"
#include "launcher/pages/widgets.h"
#include "netplay/lan/moderation.h"

// Trailing spaces are cut in the box itself, leading ones only skipped: "  hi  " leaves "  hi" in
// the box and sends "hi". The box is emptied only after a successful send, so refused text can be
// tried again.
int chat_panel_send(const ChatPanelIo& io, char* input, const char* unavailable) {
    size_t len = std::strlen(input);
    while (len && input[len - 1] == ' ') input[--len] = 0;
    const char* text = input;
    while (*text == ' ') ++text;
    if (!*text) return 0;
    char stored[1024];
    emoji_restore(text, stored, sizeof stored);
    if (!io.send || io.send(io.user, stored) != 0) {
        copy_str(lobby_state().net_status, sizeof lobby_state().net_status, unavailable);
        return -1;
    }
    input[0] = 0;
    return 1;
}

void draw_chat_panel(LauncherModel* m, const LauncherTheme& th, const ChatPanelIo& io, const char* id, const char* heading,
                     const char* empty_text, const char* hint, const char* unavailable, char* input, int* last_serial,
                     bool* refocus) {
    ImGui::PushID(id);
    text_colour_as_is(th, 10, heading);
    ImGui::Dummy(ImVec2(0, 4));
    // Keeps one input row plus 10 pixels below the log. With 300 available and a frame height of
    // 20 the log gets 270, and it never goes below 80.
    const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10));
    const int count = io.count ? io.count(io.user) : 0;
    int serial = 0;
    ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true);
    ImGui::PushTextWrapPos(0);
    if (count <= 0) text_colour_as_is(th, 12, empty_text);
    for (int i = 0; i < count; ++i) {
        NetplayChatLine line{};
        if (!io.get || !io.get(io.user, i, &line)) continue;
        // Taken before the ignore check, so a hidden line still counts as the newest one for
        // scrolling.
        serial = line.serial;
        const std::string text = lobby_field(line.text), sender = lobby_field(line.sender),
                          account = lobby_field(line.account_id), message = lobby_field(line.message_id);
        char shown[640];
        // System lines skip the ignore check and get no name or player menu.
        if (line.system) {
            emoji_display(text.c_str(), shown, sizeof shown);
            text_colour_as_is(th, 12, shown);
            continue;
        }
        if (!line.from_self && tessor_moderation_is_ignored(account.c_str())) continue;
        char name[128];
        emoji_display(sender.empty() ? "?" : sender.c_str(), name, sizeof name);
        // Every row's menu uses the same popup name, so the row index keeps their ids apart. The
        // menu must follow the name directly because it attaches to the last drawn item.
        ImGui::PushID(i);
        text_colour_as_is(th, line.from_self ? 13 : 7, name);
        if (!line.from_self) np_player_menu(m, th, account.c_str(), sender.c_str(), message.c_str());
        ImGui::PopID();
        ImGui::SameLine(0, 6);
        emoji_display(text.c_str(), shown, sizeof shown);
        // Drawn unformatted, so a percent sign in a message is plain text.
        ImGui::TextUnformatted(shown);
    }
    // Scrolls only when the newest serial changes, which lets the user read older lines
    // undisturbed. It has to run before EndChild to move the log and not the outer window.
    if (serial != *last_serial) {
        ImGui::SetScrollHereY(1.0f);
        *last_serial = serial;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();

    // Leaves room for the 72-pixel Send button and the 8-pixel gap before it.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
    // Focus applies to the next widget, so this must come just before the edit box. Enter ends
    // editing, and the flag set below gives focus back on the next frame.
    if (*refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = false;
    }
    const bool enter = ImGui::InputTextWithHint("##chat_edit", hint, input, 256,
                                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                                emoji_input_callback);
    if (enter) *refocus = true;
    ImGui::SameLine(0, 8);
    const bool send = ImGui::Button(launcher_i18n_text("Send"), ImVec2(72, 0));
    if (enter || send) chat_panel_send(io, input, unavailable);
    ImGui::PopID();
}

void np_player_menu(LauncherModel* m, const LauncherTheme& th, const char* account, const char* name, const char* message) {
    LobbyState& st = lobby_state();
    if (st.net_mode != 2) return;
    if (!ImGui::BeginPopupContextItem("##player_menu")) return;
    char shown[96];
    emoji_display(name && name[0] ? name : "Player", shown, sizeof shown);
    text_colour_as_is(th, 12, shown);
    ImGui::Separator();
    if (account && account[0]) {
        // Level 0 is no restriction, 1 ignored and 2 blocked. It is read once, so both items below
        // act on the same value.
        const int level = tessor_moderation_level(account);
        const char* label = name ? name : "";
        ImGui::BeginDisabled(level == 2);
        // Toggles between 0 and 1, and is disabled at 2 so that it cannot lower a block.
        if (ImGui::MenuItem("Ignore Player", nullptr, level != 0)) tessor_moderation_set(account, label, level == 0 ? 1 : 0);
        ImGui::EndDisabled();
        // Disabled items normally report no hover; the flag lets the tooltip explain why this one
        // is greyed out.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", level == 2 ? "Already blocked, which includes this"
                                               : "Hide their chat. They can still be in your lobby.");
        // Unblocking goes to 0, even if the player was only ignored before the block.
        if (ImGui::MenuItem("Block Player", nullptr, level == 2)) tessor_moderation_set(account, label, level == 2 ? 0 : 2);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
        const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
        if (message && message[0] && t && t->send_report) {
            ImGui::Separator();
            if (ImGui::MenuItem("Report Message...")) {
                // Copied into the lobby state because the dialog outlives this row's strings.
                // Reason, note and error are reset so nothing carries over from an earlier report.
                copy_str(st.report_message_id, sizeof st.report_message_id, message);
                copy_str(st.report_player_name, sizeof st.report_player_name, name && name[0] ? name : "Player");
                st.report_reason = 0;
                st.report_note[0] = st.report_error[0] = 0;
                st.report_open = true;
            }
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("Send this line to the server's moderation queue. The server records what IT relayed, "
                                  "not text from here.");
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Moderation list...")) st.moderation_dialog_open = true;
    } else {
        text_colour_as_is(th, 12, "Signed-out players cannot be ignored:");
        text_colour_as_is(th, 12, "there is no account to remember.");
    }
    ImGui::EndPopup();
}
