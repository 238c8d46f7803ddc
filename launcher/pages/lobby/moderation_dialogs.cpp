/*
 * Draws two modal dialogs from flags and text held in the shared lobby state: one lists the
 * moderation entries and removes them, the other sends a report about one chat message. Both go
 * through begin_flag_modal, which opens the popup while the flag is set, so a dialog is closed by
 * clearing its flag and closing the popup together. The list is read afresh on each draw. The
 * report works on the message id, name, reason and note already in the state, and np_send_report
 * is handed the state's error buffer, which the dialog shows when it is not empty.
 */
#include "launcher/pages/lobby/moderation_dialogs.h"

#include <imgui.h>

#include "launcher/launcher_entry.h"
#include "launcher/pages/lobby/emoji.h"
#include "launcher/pages/lobby/state.h"
#include "launcher/pages/netplay_rules.h"
#include "launcher/pages/widgets.h"
#include "netplay/lan/moderation.h"

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

// A 520-wide modal of automatic height, centred when it appears, open while the flag is set.
bool begin_flag_modal(const char* title, bool flag) {
    // OpenPopup is called just on the change from closed to open. A caller that closes the popup
    // must clear its flag in the same step, or this line opens it again on the next frame.
    if (flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoSavedSettings);
}

void muted_wrapped(const LauncherTheme& th, float width, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 12));
    // A positive width is measured from the current cursor; 0 hands ImGui a wrap position of 0,
    // which wraps at the right edge of the window's content.
    ImGui::PushTextWrapPos(width > 0 ? ImGui::GetCursorPosX() + width : 0.0f);
    ImGui::TextUnformatted(T(text));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace

void draw_moderation_list_modal(LauncherModel*, const LauncherTheme& th) {
    LobbyState& st = lobby_state();
    if (!begin_flag_modal("Ignored & Blocked", st.moderation_dialog_open)) return;
    const int count = tessor_moderation_count();
    if (count < 1) {
        text_colour(th, 12, "Nobody is ignored or blocked.");
        text_colour(th, 12, "Right-click a player's name to add one.");
    } else {
        muted_wrapped(th, 0, "Names are only labels -- the list follows the account, so renaming does not escape it.");
        ImGui::Spacing();
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn(T("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(T("State"), ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableHeadersRow();
            for (int i = 0; i < count; ++i) {
                char id[40], name[64];
                int level = 0;
                // An entry that cannot be read is passed over before PushID, so no row is begun
                // and the ID stack stays balanced.
                if (!tessor_moderation_get(i, id, sizeof id, name, sizeof name, &level)) continue;
                // The row index keeps the Remove buttons apart, since they share one label.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                char shown[128];
                emoji_display(name[0] ? name : "(unknown)", shown, sizeof shown);
                ImGui::TextUnformatted(shown);
                ImGui::TableNextColumn();
                if (level == 2) text_colour(th, 14, "Blocked");
                else text_colour(th, 12, "Ignored");
                ImGui::TableNextColumn();
                const bool remove = ImGui::Button(T("Remove"), ImVec2(84, 0));
                // The ID is popped before the removal is handled, so the break below leaves the
                // stack balanced.
                ImGui::PopID();
                if (remove) {
                    // Removing moves the last entry into this place: the walk stops for this frame.
                    tessor_moderation_set(id, name, 0);
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    ImGui::Spacing();
    if (ImGui::Button(T("Close"), ImVec2(120, 0))) {
        st.moderation_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& th) {
    LobbyState& st = lobby_state();
    if (!begin_flag_modal("Report Message", st.report_open)) return;
    text_colour(th, 12, "Reporting a message from");
    ImGui::SameLine(0, 5);
    char sender[96];
    emoji_display(st.report_player_name, sender, sizeof sender);
    ImGui::TextUnformatted(sender);
    ImGui::Spacing();

    // The stored reason is brought into range before it is used to look up a label; a value
    // outside 0 to kNpReportReasons - 1 falls back to the first reason.
    if (st.report_reason < 0 || st.report_reason >= kNpReportReasons) st.report_reason = 0;
    text_colour(th, 12, "Reason");
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", T(np_report_reason_label(st.report_reason)))) {
        for (int i = 0; i < kNpReportReasons; ++i) {
            const bool current = i == st.report_reason;
            if (ImGui::Selectable(T(np_report_reason_label(i)), current)) st.report_reason = i;
            if (current) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::Spacing();

    text_colour(th, 12, "Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", T("What happened, in a sentence"), st.report_note, sizeof st.report_note);
    ImGui::Spacing();
    muted_wrapped(th, 460,
                  "The server already has the message and records its own copy, along with a little of the conversation "
                  "around it. Nothing is sent from here except the reason and your note.");
    if (st.report_error[0]) {
        ImGui::Spacing();
        text_colour_as_is(th, 14, st.report_error);
    }
    ImGui::Spacing();

    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
        st.report_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    // Sending needs a callback table, its send_report slot and a non-empty message id; the same
    // test greys the button and guards the call.
    const bool can_send = t && t->send_report && st.report_message_id[0];
    ImGui::BeginDisabled(!can_send);
    // Only a return of 0 closes the dialog and clears the old error. On another result it stays
    // open, and the next draw shows what is in report_error.
    if (ImGui::Button(T("Send Report"), ImVec2(150, 0)) && can_send &&
        np_send_report(t, st.report_message_id, st.report_reason, st.report_note, st.report_error,
                       sizeof st.report_error) == 0) {
        st.report_open = false;
        st.report_error[0] = 0;
        copy_str(st.net_status, sizeof st.net_status, "Report sent to the moderation queue.");
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

void draw_player_menu_dialogs(LauncherModel* m, const LauncherTheme& th) {
    draw_moderation_list_modal(m, th);
    draw_netplay_report_modal(m, th);
}
