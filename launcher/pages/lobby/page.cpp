/*
 * Draws the room a player sits in: seat tables, chat, settings, the seat-swap question and the
 * footer with its buttons. draw_lobby pumps the callback table first, starts a launch that is
 * ready, and then draw_room takes one snapshot that its tables and dialogs share; the footer takes
 * its own. Clicks and drags do not edit the snapshot but call the table, and a later snapshot
 * shows the result. Many slots of that table are optional and are tested before the call. Messages
 * for the player go to net_status, while dialog flags, delay and prediction live in the lobby
 * state.
 */
#include "launcher/pages/lobby/page.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/pages/lobby/actions.h"
#include "launcher/pages/lobby/chat.h"
#include "launcher/pages/lobby/emoji.h"
#include "launcher/pages/lobby/mods.h"
#include "launcher/pages/lobby/state.h"
#include "launcher/pages/lobby/widgets.h"
#include "launcher/pages/netplay_rules.h"
#include "launcher/pages/widgets.h"

// 0 until the first room is drawn, then 2 for seats beside chat or 1 for seats above it, as
// draw_room last chose.
int g_lobby_columns = 0;
// Width and height of the chat child, written by draw_room on each draw.
float g_lobby_side_size[2] = {0, 0};

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

void wrapped(const LauncherTheme& th, int n, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, n));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}
// Hovered for the normal tooltip delay (this ImGui has no delay flag).
bool hovered_a_while(int flags = 0) {
    // One timer serves all callers: only the item last hovered is remembered. Moving to another
    // item restarts the time, and leaving the remembered item clears it, so coming back waits the
    // full delay again.
    static ImGuiID item = 0;
    static double since = 0;
    const ImGuiID id = ImGui::GetItemID();
    if (!ImGui::IsItemHovered(flags)) {
        if (item == id) item = 0;
        return false;
    }
    if (item != id) item = id, since = ImGui::GetTime();
    return ImGui::GetTime() - since >= ImGui::GetCurrentContext()->TooltipSlowDelay;
}

void status(const char* text) { copy_str(lobby_state().net_status, sizeof lobby_state().net_status, text); }

bool psx(const LauncherModel* m) { return m->profile && m->profile->key && !std::strcmp(m->profile->key, "psx"); }
const char* media(const LauncherModel* m) { return m->media_word && m->media_word[0] ? m->media_word : "ROM"; }

// A view of one half of a snapshot, so that players and spectators share the drawing and dropping
// code. The pointers are borrowed from the snapshot and must not outlive it. The slot number used
// with the callback table is base plus row: with base 4, the spectator in row 1 is slot 5 and is
// labelled S2.
struct SeatTable {
    const NetplayMemberInfo* members;
    const bool* taken;
    int rows;
    int base;
    bool spectator;
    const char* prefix;
};

SeatTable players_of(const LobbySnapshot& s) { return {s.seats, s.seat_taken, s.seat_count, 0, false, "P"}; }
SeatTable spectators_of(const LobbySnapshot& s) {
    return {s.spectators, s.spectator_taken, s.spectator_count, s.spectator_base, true, "S"};
}

bool guest_cards_allowed(const TessorLauncherCNetplayCallbacks* t) {
    // An absent slot counts as allowed here, while host_may_spectate below takes an absent slot as
    // a no.
    return !t->guest_memcards_allowed || t->guest_memcards_allowed(t->user);
}

bool host_may_spectate(const TessorLauncherCNetplayCallbacks* t) { return t->host_may_spectate && t->host_may_spectate(t->user); }

// Draws P2's card icon beside the name and handles clicks on it. It is filled only when the card
// is present, offered and allowed by the host.
void p2_card_icon(LauncherModel* m, const LauncherTheme& th, const TessorLauncherCNetplayCallbacks* t,
                  const NetplayMemberInfo& who, bool host) {
    const bool allowed = guest_cards_allowed(t);
    const bool has = who.memcard_capable && who.memcard_present;
    const bool in = has && allowed && who.memcard_offered;
    // P2 can click when they have a card. The host can click to allow cards that are turned off,
    // or to turn off one that is in; a card that is merely not offered gives the host nothing to
    // click.
    const bool clickable = (who.is_self && has) || (host && (!allowed || in));
    ImGui::SameLine(0, 6);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##p2card", ImVec2(26, 18));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a(at.x + 5, at.y + 1), b(at.x + 21, at.y + 17);
    if (in) dl->AddRectFilled(a, b, theme_u32(th, 7, hovered ? 0.55f : 0.35f), 2);
    dl->AddRect(a, b, theme_u32(th, 7), 2);
    if (clickable && hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (clickable && clicked) {
        // P2 flips their own offer. The host's click sets the room rule instead: 0 when the card
        // is in, 1 when cards were not allowed. The own-card branch comes first, so a host sitting
        // in P2 with a card changes the offer and not the rule.
        if (who.is_self && has && t->memcard_offer) t->memcard_offer(t->user, lobby_local_card_usable(m), who.memcard_offered ? 0 : 1);
        else if (host && t->set_guest_memcards) t->set_guest_memcards(t->user, in ? 0 : 1);
    }
    if (!hovered) return;
    if (in)
        ImGui::SetTooltip("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this match. "
                          "The host's slot-2 card is not used.%s",
                          who.name, clickable ? "\nClick to turn it off." : "");
    else if (!allowed && who.memcard_capable)
        ImGui::SetTooltip("Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot choices "
                          "only.%s",
                          host ? "\nClick to allow P2's card." : "");
    else if (!who.memcard_capable)
        ImGui::SetTooltip("%s's launcher cannot bring a memory card (older build).", who.name);
    else if (!who.memcard_present) {
        if (who.is_self)
            ImGui::SetTooltip("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
        else ImGui::SetTooltip("%s has no slot-1 memory card to bring.", who.name);
    } else if (who.is_self) {
        ImGui::SetTooltip("Your slot-1 memory card becomes slot 2 for everyone this match, for games in which\neach player "
                          "duels from a card of their own. Click to turn it on.");
    } else {
        ImGui::SetTooltip("%s has a memory card but has not offered it. Only %s can turn\nthat on.", who.name, who.name);
    }
}

void drag_grip(ImVec2 at, ImU32 colour) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Three strokes 4 apart about the middle of a 42-high row, at 17, 21 and 25. Drawing through
    // the draw list adds no item, so the grip button stays the last item for the drag code.
    for (int i = -1; i <= 1; ++i)
        dl->AddLine(ImVec2(at.x + 7, at.y + 21 + float(i) * 4), ImVec2(at.x + 21, at.y + 21 + float(i) * 4), colour, 1.5f);
}

const char* kBoot = "\xF0\x9F\xA5\xBE";

// Draws rows first to end - 1 of d, clipped to d.rows, so a linked lobby can split one seat list
// into two tables. A row combines a drop target over its whole width with a grip that is the drag
// source.
void draw_seat_table(LauncherModel* m, const LauncherTheme& th, const TessorLauncherCNetplayCallbacks* t,
                     const LobbySnapshot& s, const char* id, const char* heading, const SeatTable& d, int first, int end) {
    if (heading) text_colour_as_is(th, 12, heading);
    const int flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
    if (!ImGui::BeginTable(id, 6, flags)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(d.spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    const float line = ImGui::GetTextLineHeight();
    // Centres one text line in the 42-high row: with a line of 18 it starts 12 below the row's
    // top.
    const auto centre = [&](float row_top) { ImGui::SetCursorPosY(row_top + (42 - line) / 2); };
    for (int row = first; row < end && row < d.rows; ++row) {
        const int slot = d.base + row;
        const bool taken = d.taken[row];
        const NetplayMemberInfo& who = d.members[row];
        char label[16];
        std::snprintf(label, sizeof label, "%s%d", d.prefix, row + 1);
        const char* open_text = d.spectator ? "Open seat" : "Open slot";
        ImGui::TableNextRow(0, 42);
        ImGui::PushID(slot);
        ImGui::TableSetColumnIndex(0);
        // Both positions are taken before the Selectable moves the cursor; later cells and the
        // grip are placed from them.
        const float top = ImGui::GetCursorPosY();
        const ImVec2 row_screen = ImGui::GetCursorScreenPos();
        // Covers the row so that a member can be dropped anywhere on it. AllowItemOverlap leaves
        // the grip and buttons drawn on top able to take the mouse.
        ImGui::Selectable("##row", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0, 42));
        if (ImGui::BeginDragDropTarget()) {
            // The payload is the dragged slot as an int, as set by SetDragDropPayload below; the
            // type name and the cast must change together with that call.
            if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT"))
                lobby_drop_member(m, s, *static_cast<const int*>(p->Data), d.spectator, row);
            ImGui::EndDragDropTarget();
        }
        // The host can drag any seated member when move_member exists; others can drag only
        // themselves, and only if a seat can be requested or a swap asked for.
        const bool draggable =
            taken && ((s.local_is_host && t->move_member) || (who.is_self && (t->request_seat || t->ask_swap)));
        ImGui::SetCursorScreenPos(row_screen);
        ImGui::InvisibleButton("##grip", ImVec2(28, 42));
        drag_grip(row_screen, theme_u32(th, draggable ? 12 : 6));
        if (draggable) {
            if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::BeginDragDropSource()) {
                // ImGui copies the payload, so the address of the loop's local is enough.
                ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &slot, sizeof slot);
                ImGui::Text("%s %s", label, who.name);
                text_colour_as_is(th, 13, who.is_host ? "Host" : d.spectator ? "Watching" : "Connected");
                ImGui::EndDragDropSource();
            }
        }
        ImGui::TableSetColumnIndex(1);
        centre(top);
        ImGui::TextUnformatted(label);
        ImGui::TableSetColumnIndex(2);
        centre(top);
        if (taken) {
            np_draw_country_flag(th, who.country);
            char name[128];
            emoji_display(who.name, name, sizeof name);
            ImGui::TextUnformatted(name);
            if (!who.is_self) np_player_menu(m, th, who.account_id, who.name, nullptr);
        } else {
            text_colour_as_is(th, 12, T(open_text));
        }
        // Slot 1 is P2, the only seat with a card icon; it also needs the psx profile and a table
        // that can take an offer.
        if (!d.spectator && slot == 1 && t->memcard_offer && psx(m) && taken) p2_card_icon(m, th, t, who, s.local_is_host);
        ImGui::TableSetColumnIndex(3);
        centre(top);
        if (!taken) {
            text_colour_as_is(th, 12, "Waiting");
        } else {
            const bool needs_mods = who.mods_known && who.missing_mods >= 1;
            const bool needs_files = who.mods_known && who.missing_files >= 1;
            // The first match wins: the host and spectators are not checked for readiness, missing
            // mods come before missing files, and both come before the ready flag. A member marked
            // ready who lacks one mod reads "Needs mods".
            if (who.is_host) text_colour_as_is(th, 13, "Host");
            else if (d.spectator) text_colour_as_is(th, 12, "Watching");
            else if (needs_mods) text_colour_as_is(th, 14, "Needs mods");
            else if (needs_files) text_colour_as_is(th, 14, "Needs files");
            else if (who.ready) text_colour_as_is(th, 13, "Connected");
            else text_colour_as_is(th, 14, "Not ready");
            if (ImGui::IsItemHovered()) {
                if (!d.spectator && !who.is_host && !who.ready && !needs_mods && !needs_files)
                    ImGui::SetTooltip("Has not selected their copy of the game yet.");
                else if (!d.spectator && !who.is_host && who.mods_known && !needs_mods && needs_files)
                    ImGui::SetTooltip("Has to select: %s", lobby_files_labels(m, who.files).c_str());
                else if (d.spectator) ImGui::SetTooltip("Runs the match in sync. Its controllers do not reach the game.");
                else if (who.bios_known)
                    ImGui::SetTooltip("BIOS: %s%s", who.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                                      who.has_scph_bios ? "" : " (no SCPH dump)");
            }
        }
        ImGui::TableSetColumnIndex(4);
        centre(top);
        // A negative latency is treated as no figure, and the player's own row shows none; both
        // get a dash, as an empty seat does.
        if (!taken || who.is_self || who.latency_ms < 0) text_colour_as_is(th, 12, "\xE2\x80\x94");
        else ImGui::Text("%d ms", who.latency_ms);
        ImGui::TableSetColumnIndex(5);
        ImGui::SetCursorPosY(top + 4);
        // The picture is painted over a button without a visible label, so its size is needed to
        // centre it: at 20 wide it starts (34 - 20) / 2 = 7 from the left.
        const ImVec2 boot = ImGui::CalcTextSize(kBoot);
        if (taken && s.local_is_host && !who.is_host && t->kick_member) {
            if (ImGui::Button("##kick", ImVec2(34, 34))) t->kick_member(t->user, slot);
            const ImVec2 r = ImGui::GetItemRectMin();
            ImGui::GetWindowDrawList()->AddText(ImVec2(r.x + (34 - boot.x) / 2, r.y + (34 - boot.y) / 2),
                                                ImGui::GetColorU32(ImGuiCol_Text), kBoot);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Kick player");
        } else {
            // The same 34 by 34 area is kept when kicking is not possible, so the column does not
            // shift and the tooltip can give the reason.
            const ImVec2 r = ImGui::GetCursorScreenPos();
            ImGui::Dummy(ImVec2(34, 34));
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddRect(r, ImVec2(r.x + 34, r.y + 34), ImGui::GetColorU32(ImGuiCol_Border), 4);
            dl->AddText(ImVec2(r.x + (34 - boot.x) / 2, r.y + (34 - boot.y) / 2), ImGui::GetColorU32(ImGuiCol_TextDisabled), kBoot);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", !s.local_is_host ? "Only the host can kick"
                                        : !taken         ? open_text
                                        : who.is_host    ? "Cannot kick the host"
                                                         : "Kick unavailable");
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// Says which BIOS the session will use, judging by the seated players alone. Nothing is drawn
// unless the host is among them, so a room hosted from the spectator table shows no line.
void draw_bios_agreement(const LauncherTheme& th, const LobbySnapshot& s) {
    bool any = false, host_seated = false, host_open = false, all_scph = true;
    for (int i = 0; i < s.seat_count; ++i) {
        if (!s.seat_taken[i]) continue;
        const NetplayMemberInfo& p = s.seats[i];
        any = true;
        // An unknown host BIOS counts as OpenBIOS. That choice outranks the others: three players
        // with SCPH dumps still get the OpenBIOS line if the host uses it.
        if (p.is_host) host_seated = true, host_open = !p.bios_known || p.uses_openbios;
        if (!(p.bios_known && p.has_scph_bios)) all_scph = false;
    }
    if (!any || !host_seated) return;
    const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    std::string text;
    int colour = 13;
    if (host_open) text = "Host has selected OpenBIOS for this session.";
    else if (all_scph) text = "All users agree on proprietary BIOS SCPH1001.bin for this session.";
    else text = "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.", colour = 14;
    wrapped(th, colour, (text + note).c_str());
}

void draw_seats(LauncherModel* m, const LauncherTheme& th, const TessorLauncherCNetplayCallbacks* t, const LobbySnapshot& s) {
    LobbyState& st = lobby_state();
    text_colour_as_is(th, 10, "PLAYERS");
    ImGui::SameLine(0, 0);
    char line[64];
    std::snprintf(line, sizeof line, "  %d / %d seated", s.seated_count, s.seat_count);
    text_colour_as_is(th, 12, line);
    if (st.net_status[0]) wrapped(th, 14, st.net_status);
    ImGui::Dummy(ImVec2(0, 4));
    const SeatTable players = players_of(s);
    if (s.linked_consoles) {
        text_colour_as_is(th, 7, "PSX-Link lobby");
        ImGui::SameLine(0, 0);
        text_colour_as_is(th, 12, " \xE2\x80\x94 two linked consoles, 2 players each");
        draw_seat_table(m, th, t, s, "lobby_players_a", "Console A \xE2\x80\x94 Players 1 & 2", players, 0, 2);
        ImGui::Dummy(ImVec2(0, 6));
        // With a seat count of 3 this draws row 2 alone; with 2 it draws no rows. The same bound
        // keeps the loop below inside the room's seats.
        draw_seat_table(m, th, t, s, "lobby_players_b", "Console B \xE2\x80\x94 Players 3 & 4", players, 2,
                        std::min(4, s.seat_count));
        bool b_empty = true;
        for (int i = 2; i < std::min(4, s.seat_count); ++i) b_empty &= !s.seat_taken[i];
        if (s.seat_count < 3 || b_empty)
            text_colour_as_is(th, 12, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
    } else {
        draw_seat_table(m, th, t, s, "lobby_players", s.spectator_count > 0 ? "Players" : nullptr, players, 0, s.seat_count);
    }
    // Repeats the conditions under which the icon in the table is filled, with the seat tests
    // added, so line and icon agree.
    if (s.seat_count >= 2 && s.seat_taken[1] && t->memcard_offer && psx(m) && s.seats[1].memcard_capable &&
        s.seats[1].memcard_present && s.seats[1].memcard_offered && guest_cards_allowed(t)) {
        char text[160];
        std::snprintf(text, sizeof text, "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
                      s.seats[1].name);
        text_colour_as_is(th, 12, text);
    }
    if (s.spectator_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        draw_seat_table(m, th, t, s, "lobby_spectators", "Spectators", spectators_of(s), 0, s.spectator_count);
        for (int i = 0; i < s.spectator_count; ++i)
            if (s.spectator_taken[i] && s.spectators[i].is_host) {
                wrapped(th, 12, s.local_is_host ? "You are hosting from the spectator table: you keep save states and the "
                                                  "host controls; your controller is not in the game."
                                                : "The host is spectating and still runs the match.");
                break;
            }
    }
    if (psx(m)) draw_bios_agreement(th, s);
    // swap_state drives this line: 1 is waiting, -1 is a refusal that stays until the OK button
    // clears it, and 2 is cleared at once with no text.
    const int swap = t->swap_state ? t->swap_state(t->user) : 0;
    if (swap == -1) {
        text_colour_as_is(th, 14, "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && t->swap_clear) t->swap_clear(t->user);
    } else if (swap == 2) {
        if (t->swap_clear) t->swap_clear(t->user);
    } else if (swap == 1) {
        text_colour_as_is(th, 12, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    }
    const double now = ImGui::GetTime();
    if (now < st.swap_decline_until) {
        char text[80];
        // Rounded up: with 12.4 seconds left, int gives 12 and the added 1 shows 13.
        std::snprintf(text, sizeof text, "Declining seat requests for another %d s.", int(st.swap_decline_until - now) + 1);
        text_colour_as_is(th, 12, text);
    }
    if (s.local_is_host && (t->move_member || t->kick_member)) {
        ImGui::Dummy(ImVec2(0, 4));
        text_colour_as_is(th, 12, s.spectator_count > 0 ? "Drag a row to move a player; drag between the tables to move somebody in "
                                                 "or out of play."
                                               : "Drag a row to move a player to another seat.");
    }
}

void draw_side(LauncherModel* m, const LauncherTheme& th, const TessorLauncherCNetplayCallbacks* t) {
    LobbyState& st = lobby_state();
    // The panel needs all three slots; a table that lacks one gets the plain notice instead. The
    // typed text, last serial and focus flag are kept in the lobby state, so they outlast the
    // draw.
    if (t->chat_send && t->chat_count && t->chat_at) {
        const ChatPanelIo io{t->user, t->chat_send, t->chat_count, t->chat_at};
        draw_chat_panel(m, th, io, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                        "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", st.chat_input,
                        &st.chat_last_serial, &st.chat_refocus);
    } else {
        text_colour_as_is(th, 10, "CHAT");
        ImGui::Dummy(ImVec2(0, 4));
        wrapped(th, 12, "This build does not have lobby chat.");
    }
}

void help_button(const char* id, const char* text) {
    ImGui::SameLine();
    ImGui::Button(id, ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    if (hovered_a_while()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void draw_settings_dialog(LauncherModel* m, const LauncherTheme& th, const TessorLauncherCNetplayCallbacks* t,
                          const LobbySnapshot& s) {
    LobbyState& st = lobby_state();
    const char* id = "Lobby Settings";
    if (st.lobby_settings_open && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    bool open = true;
    if (!ImGui::BeginPopupModal(id, &open)) {
        if (!open) st.lobby_settings_open = false;
        return;
    }
    text_colour_as_is(th, 10, "ROOM");
    ImGui::Dummy(ImVec2(0, 4));
    if (st.lan_lobby) {
        std::string endpoint = st.lan_host_endpoint, port = "7777";
        // Split at the last colon: "host:7000" becomes "host" and "7000". Without a colon the
        // whole text stays the address and the port shown is 7777.
        if (const size_t colon = endpoint.rfind(':'); colon != std::string::npos) {
            port = endpoint.substr(colon + 1);
            endpoint.resize(colon);
        }
        // Asked once while the flag stays set, not on each frame. A failure is stored as
        // "Unavailable", so it is not retried on each frame either.
        if (!st.public_ip_checked) {
            st.public_ip_checked = true;
            st.public_ip[0] = 0;
            if (!t->public_address || !t->public_address(t->user, st.public_ip, sizeof st.public_ip) || !st.public_ip[0])
                copy_str(st.public_ip, sizeof st.public_ip, "Unavailable");
            st.public_ip[sizeof st.public_ip - 1] = 0;
        }
        char address[96], port_text[16];
        copy_str(address, sizeof address, endpoint.c_str());
        copy_str(port_text, sizeof port_text, port.c_str());
        text_colour_as_is(th, 12, "LAN IP Address");
        ImGui::SameLine(ImGui::GetContentRegionMax().x - 96);
        text_colour_as_is(th, 12, "Port");
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 104);
        np_copyable_readonly_input("##lobby_ip", address, sizeof address, th);
        ImGui::SameLine(0, 8);
        ImGui::SetNextItemWidth(96);
        np_copyable_readonly_input("##lobby_port", port_text, sizeof port_text, th);
        ImGui::Dummy(ImVec2(0, 4));
        text_colour_as_is(th, 12, "Public IP Address");
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - 8);
        np_copyable_readonly_input("##lobby_public_ip", st.public_ip, sizeof st.public_ip, th);
        help_button("?##public_ip_help",
                    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward "
                    "the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends "
                    "Join Direct with your Public IP and that Port.\n3. Players on your local network can keep using the "
                    "LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open "
                    "while they connect.");
    } else {
        const char* server = t->lobby_server_name ? t->lobby_server_name(t->user) : nullptr;
        char name[256];
        copy_str(name, sizeof name, server && server[0] ? server : m->lobby_server[0] ? m->lobby_server : "lobby server");
        text_colour_as_is(th, 12, "Lobby Server");
        ImGui::SetNextItemWidth(-1);
        np_copyable_readonly_input("##lobby_server", name, sizeof name, th);
        if (t->relay_server && t->relay_server(t->user, st.relay_text, sizeof st.relay_text) &&
            (st.relay_text[sizeof st.relay_text - 1] = 0, st.relay_text[0])) {
            ImGui::Dummy(ImVec2(0, 4));
            text_colour_as_is(th, 12, "Match Relay");
            ImGui::TextWrapped("%s", st.relay_text);
        }
    }
    ImGui::Dummy(ImVec2(0, 14));
    text_colour_as_is(th, 10, "MATCH SETTINGS");
    if (!s.local_is_host) {
        ImGui::SameLine(0, 0);
        text_colour_as_is(th, 12, " (set by the host)");
    }
    // Runs before the controls are drawn, so they start from the table's values and not from those
    // of an earlier room.
    lobby_sync_match_settings(m, s.local_is_host);
    ImGui::BeginDisabled(!s.local_is_host);
    if (t->connection_type_count && t->connection_type_name && t->connection_type_current) {
        const int n = t->connection_type_count(t->user), current = t->connection_type_current(t->user);
        // Shown when no named type matches the current one. In both loops type starts at -1 for
        // each entry, so a lookup that leaves it unset does not reuse the previous one.
        std::string shown = "Unsupported connection type";
        for (int i = 0; i < n; ++i) {
            int type = -1;
            const char* name = t->connection_type_name(t->user, i, &type);
            if (name && type == current) shown = name;
        }
        if (ImGui::BeginCombo("Connection type", shown.c_str())) {
            for (int i = 0; i < n; ++i) {
                int type = -1;
                const char* name = t->connection_type_name(t->user, i, &type);
                if (!name) continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(name, type == current) && t->connection_type_set) t->connection_type_set(t->user, type);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    text_colour_as_is(th, 12, "Manual Input Delay");
    ImGui::SameLine();
    text_colour_as_is(th, 12, "(frames)");
    ImGui::Checkbox("##manual_input_delay", &st.manual_delay);
    if (hovered_a_while(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Off (default): at match start the host sets input delay from the highest peer latency in the "
                          "lobby.\n\nOn: use the frame value to the right for every player.");
    ImGui::SameLine();
    // Nested in the host-only block: a ticked box cannot enable the number for a guest, since
    // ImGui keeps an outer disabled state.
    ImGui::BeginDisabled(!st.manual_delay);
    ImGui::SetNextItemWidth(140);
    // Edited in a local copy, so the state receives only the clamped value. The second call sends
    // that value once more when editing ends.
    int delay = st.input_delay;
    if (ImGui::InputInt("##lobby_input_delay", &delay, 1)) lobby_set_input_delay(m, delay);
    if (ImGui::IsItemDeactivatedAfterEdit()) lobby_set_input_delay(m, st.input_delay);
    ImGui::EndDisabled();
    help_button("?##input_delay_help",
                "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
                "peer RTT (\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "80 \xE2\x86\x92 5, "
                "80\xE2\x80\x93" "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 8, 160\xE2\x80\x93" "200 \xE2\x86\x92 9, 200+ \xE2\x86\x92 10.\n"
                "Forced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback "
                "on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, "
                "max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.");
    // Prediction applies to rollback alone, so the checkbox and the number are greyed together
    // when rollback is off.
    ImGui::BeginDisabled(!st.rollback_on);
    text_colour_as_is(th, 12, "Manual Input Prediction");
    ImGui::SameLine();
    text_colour_as_is(th, 12, "(frames)");
    ImGui::Checkbox("##manual_input_prediction", &st.manual_prediction);
    if (hovered_a_while(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the "
                          "frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
    ImGui::SameLine();
    ImGui::BeginDisabled(!st.manual_prediction);
    ImGui::SetNextItemWidth(140);
    int prediction = st.input_prediction;
    if (ImGui::InputInt("##lobby_input_prediction", &prediction, 1)) lobby_set_input_prediction(m, prediction);
    if (ImGui::IsItemDeactivatedAfterEdit()) lobby_set_input_prediction(m, st.input_prediction);
    ImGui::EndDisabled();
    help_button("?##input_prediction_help",
                "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
                "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
                "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the "
                "buffer refills; sustained freezes raise delay.");
    ImGui::EndDisabled();
    if (launcher_model_multitap_analog_available(m)) {
        // The table's value wins over the saved setting when the table can report one. A click
        // writes the saved setting and then tells the table, if it has the slot.
        bool analog = t->multitap_analog ? t->multitap_analog(t->user) != 0 : m->settings.multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &analog)) {
            m->settings.multitap_analog = analog ? 1 : 0;
            if (t->set_multitap_analog) t->set_multitap_analog(t->user, analog ? 1 : 0);
        }
        if (hovered_a_while(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Host-enforced DualShock sticks on multitap tap seats for this match "
                              "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting at "
                              "launch.");
    }
    ImGui::EndDisabled();
    if (ImGui::Button(T("Close"), ImVec2(120, 0))) {
        st.lobby_settings_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!open) st.lobby_settings_open = false;
}

void draw_swap_dialog(LauncherModel* m, const LauncherTheme& th, const TessorLauncherCNetplayCallbacks* t,
                      const LobbySnapshot& s) {
    // Kept between frames because the request is polled only while the popup is closed; the open
    // dialog goes on showing the name and slot that opened it.
    static char name[64];
    static int slot = -1;
    const char* id = "Swap seats?";
    if (!ImGui::IsPopupOpen(id) && lobby_swap_request_pending(m, name, sizeof name, &slot)) ImGui::OpenPopup(id);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("%s wants to swap seats with you.", name[0] ? name : "Another player");
    if (slot >= 0) {
        char text[128];
        // With spectator_base 4, slot 1 is P2 and slot 5 is S2 (5 - 4 + 1). With a base below 1
        // the slot is read as a player seat.
        if (s.spectator_base < 1 || slot < s.spectator_base)
            std::snprintf(text, sizeof text, "They are in P%d; you would move there.", slot + 1);
        else
            std::snprintf(text, sizeof text, "They are watching from S%d; you would move there and they would take your seat.",
                          slot - s.spectator_base + 1);
        text_colour_as_is(th, 12, text);
    }
    ImGui::Dummy(ImVec2(0, 4));
    if (ImGui::Button(T("Swap"), ImVec2(120, 0))) {
        if (t->answer_swap) t->answer_swap(t->user, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Keep my seat"), ImVec2(140, 0))) {
        if (t->answer_swap) t->answer_swap(t->user, 0);
        // Starts a 30-second quiet time in which lobby_swap_request_pending declines further
        // requests unasked.
        lobby_state().swap_decline_until = ImGui::GetTime() + 30.0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_room(LauncherModel* m, const LauncherTheme& th, const TessorLauncherCNetplayCallbacks* t) {
    LobbySnapshot s;
    np_lobby_snapshot(m, t, &s);
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // 920 is the seats' least width of 520 plus the gap of 20 and the 380 of the side column.
    // Narrower windows stack the two, with a fixed 320-high chat.
    if (width >= 920) {
        g_lobby_columns = 2;
        ImGui::BeginChild("lobby_seats", ImVec2(width - 400, 0));
        draw_seats(m, th, t, s);
        ImGui::EndChild();
        ImGui::SameLine(0, 20);
        ImGui::BeginChild("lobby_side", ImVec2(380, 0));
    } else {
        g_lobby_columns = 1;
        begin_card("lobby_seats", width, false);
        draw_seats(m, th, t, s);
        end_card();
        ImGui::Dummy(ImVec2(0, 12));
        ImGui::BeginChild("lobby_side", ImVec2(width, 320));
    }
    const ImVec2 side = ImGui::GetWindowSize();
    g_lobby_side_size[0] = side.x, g_lobby_side_size[1] = side.y;
    draw_side(m, th, t);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // The dialogs are drawn after the child is ended and the colour popped, so they do not inherit
    // the transparent child background.
    draw_settings_dialog(m, th, t, s);
    draw_swap_dialog(m, th, t, s);
    draw_lobby_rom_dialog(m, th, s);
    draw_lobby_mods_dialog(m, th, s.local_is_host);
    // The files dialog holds back while the mods dialog is open or the game itself is still to be
    // selected, so the questions come one at a time.
    if (!lobby_state().lobby_mods_open && !s.needs_game) draw_lobby_files_dialog(m, th, s);
}

// Finds the member whose row carries the wire slot; null when none does.
const NetplayMemberInfo* member_at_slot(const LobbySnapshot& s, int slot, bool* spectator) {
    // Player slots equal their row. An empty seat counts as not found, so a member who left during
    // a drag yields null, and spectator is then left unwritten.
    for (int i = 0; i < s.seat_count; ++i)
        if (i == slot && s.seat_taken[i]) return *spectator = false, &s.seats[i];
    for (int i = 0; i < s.spectator_count; ++i)
        if (s.spectator_base + i == slot && s.spectator_taken[i]) return *spectator = true, &s.spectators[i];
    return nullptr;
}

}  // namespace

void lobby_set_input_delay(LauncherModel* m, int frames) {
    LobbyState& st = lobby_state();
    // Clamped before it is stored and sent: 25 becomes 20 and 0 becomes 2. The value is kept even
    // when the table has no slot to send it to.
    st.input_delay = std::clamp(frames, 2, 20);
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    if (t && t->set_input_delay) t->set_input_delay(t->user, st.input_delay);
}

void lobby_set_input_prediction(LauncherModel* m, int frames) {
    LobbyState& st = lobby_state();
    // The same steps as for the delay, with an upper bound of 16.
    st.input_prediction = std::clamp(frames, 2, 16);
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    if (t && t->set_input_prediction) t->set_input_prediction(t->user, st.input_prediction);
}

void lobby_sync_match_settings(LauncherModel* m, bool host) {
    LobbyState& st = lobby_state();
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    // The host's values are read once until settings_synced is cleared, as reading on each frame
    // could overwrite an edit; a guest cannot edit and so follows the table on each call.
    if (!t || (host && st.settings_synced)) return;
    // The clamp runs even without a slot, so the stored value is in range whichever source it came
    // from.
    if (t->input_delay) st.input_delay = t->input_delay(t->user);
    st.input_delay = std::clamp(st.input_delay, 2, 20);
    if (t->input_prediction) st.input_prediction = t->input_prediction(t->user);
    st.input_prediction = std::clamp(st.input_prediction, 2, 16);
    st.rollback_on = t->rollback_enabled && t->rollback_enabled(t->user);
    if (st.lan_lobby) {
        st.manual_delay_synced = st.manual_prediction_synced = false;
    } else {
        st.manual_delay_synced = t->manual_delay && t->manual_delay(t->user);
        st.manual_prediction_synced = t->manual_prediction && t->manual_prediction(t->user);
    }
    st.settings_synced = true;
}

// Turns a drop into the right request: the host moves others directly, a member moves themselves
// to a free seat or asks its holder to swap, and dragging somebody else without host rights does
// nothing. For example, a guest in slot 0 dropped on the free row 2 of the players table calls
// request_seat with 2.
void lobby_drop_member(LauncherModel* m, const LobbySnapshot& s, int dragged, bool target_spectator, int row) {
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    if (!t) return;
    bool from_spectator = false;
    const NetplayMemberInfo* who = member_at_slot(s, dragged, &from_spectator);
    const SeatTable target = target_spectator ? spectators_of(s) : players_of(s);
    const int target_slot = target.base + row;
    // Rejects a member who has gone, a drop on the own row and a row out of range. This has to
    // come before the arrays are indexed below.
    if (!who || dragged == target_slot || row < 0 || row >= target.rows) return;
    const bool target_taken = target.taken[row];
    const NetplayMemberInfo& in_target = target.members[row];
    char label[16];
    std::snprintf(label, sizeof label, "%s%d", target.prefix, row + 1);
    const bool spectators = from_spectator || target_spectator;
    // The host may use move_member on their own row only when a spectator seat is involved and the
    // table permits it; between player seats the host goes the same way as a guest.
    const bool may_spectate = s.local_is_host && who->is_self && spectators && host_may_spectate(t);
    char text[160];
    const auto move_self = [&]() {
        if (!t->request_seat || t->request_seat(t->user, target_slot) != 0) {
            std::snprintf(text, sizeof text, "Could not move to %s (seat refused by the host).", label);
            status(text);
        }
    };
    // required decides what happens when the table cannot ask for swaps: true reports the seat as
    // taken, false ignores the drop silently.
    const auto ask = [&](bool required) {
        if (!t->ask_swap) {
            if (required) {
                std::snprintf(text, sizeof text, "%s is taken.", label);
                status(text);
            }
            return;
        }
        if (t->ask_swap(t->user, target_slot) != 0) {
            std::snprintf(text, sizeof text, "Could not ask %s to swap seats.", in_target.name);
            status(text);
        }
    };
    if (s.local_is_host && t->move_member && (!who->is_self || may_spectate)) {
        if (t->move_member(t->user, dragged, target_slot) != 0) {
            std::snprintf(text, sizeof text, "Could not move %s to %s.", who->name, label);
            status(text);
        }
        return;
    }
    if (!who->is_self) return;
    if (spectators) {
        // Two ways the host could end up watching: dropping themselves there, or swapping with a
        // spectator who was dropped on the host's player seat. Both are refused here when
        // host_may_spectate says no.
        const bool host_to_spectators = s.local_is_host && target_spectator;
        const bool onto_host_seat = !s.local_is_host && target_taken && in_target.is_host && from_spectator;
        if ((host_to_spectators || onto_host_seat) && !host_may_spectate(t)) {
            status("This room cannot run the match with the host in the spectator table.");
            return;
        }
        if (!target_taken) move_self();
        else ask(true);
        return;
    }
    if (!target_taken) move_self();
    else ask(false);
}

bool lobby_swap_request_pending(LauncherModel* m, char* name, int size, int* slot) {
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    if (!t || !t->incoming_swap) return false;
    // Cleared first, so a callback that fills in neither leaves an empty name and slot -1, which
    // the dialog shows as "Another player" without a seat line.
    name[0] = 0;
    *slot = -1;
    if (!t->incoming_swap(t->user, name, size, slot)) return false;
    name[size - 1] = 0;
    // During the quiet time a request is answered with 0 here and reported as not pending, so the
    // other side gets a reply without a dialog opening.
    if (ImGui::GetTime() < lobby_state().swap_decline_until) {
        if (t->answer_swap) t->answer_swap(t->user, 0);
        return false;
    }
    return true;
}

void draw_lobby(LauncherModel* m, const LauncherTheme& th) {
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    if (!t) return;
    // The display size is this player's own view: it is the view mode of the settings.
    if (m->info->view_mode_count > 1 && m->info->view_mode_labels) {
        ImGui::SetNextItemWidth(200);
        const int n = m->info->view_mode_count;
        int32_t& choice = m->settings.display_aspect;
        // The saved choice is pulled into range before it indexes the labels: with three modes a
        // stored 7 becomes 2. choice is a reference, so the corrected value goes back into the
        // settings.
        choice = std::clamp(choice, 0, n - 1);
        if (ImGui::BeginCombo("Your display##netplay_view", m->info->view_mode_labels[choice])) {
            for (int i = 0; i < n; ++i)
                if (ImGui::Selectable(m->info->view_mode_labels[i], i == choice)) choice = i;
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Only changes your view. Other players can use a different size.");
        ImGui::Dummy(ImVec2(0, 4));
    }
    // Pumped before the rest, so that the error, launch and room queries below see what the pump
    // brought in.
    if (t->pump) t->pump(t->user);
    np_ingest_last_error(m, t);
    // Sent on each draw, so a change in the local card is passed on. The -1 stands where a click
    // on the card icon sends 0 or 1.
    if (psx(m) && t->memcard_offer) t->memcard_offer(t->user, lobby_local_card_usable(m), -1);
    if (t->set_local_ready) t->set_local_ready(t->user, launcher_model_can_launch(m));
    // A launch can become ready on a later frame than the start, and for guests without a click of
    // their own; the footer tests it only right after PLAY.
    if (t->launch_ready && t->launch_ready(t->user)) np_try_launch(m);
    // A table that cannot say whether it is in a room falls back to the LAN flag, which Leave
    // Lobby clears.
    const bool in_room = t->in_lobby ? t->in_lobby(t->user) != 0 : lobby_state().lan_lobby;
    if (!in_room) {
        text_colour_as_is(th, 12, "Leaving lobby\xE2\x80\xA6");
        return;
    }
    draw_room(m, th, t);
}

void draw_lobby_footer(LauncherModel* m, const LauncherTheme& th, float x, float y, float w) {
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    if (!t) return;
    LobbyState& st = lobby_state();
    LobbySnapshot s;
    np_lobby_snapshot(m, t, &s);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.2f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = ImGui::Button(T("Leave Lobby"), ImVec2(150, 46));
    ImGui::PopStyleColor(4);
    if (leave) {
        // The dialog flags are cleared so that these dialogs do not open by themselves in the next
        // room. The return skips the rest of the footer, whose snapshot describes the room just
        // left.
        st.rom_dismissed = false;
        st.lobby_settings_open = st.lobby_mods_open = false;
        st.lan_lobby = false;
        m->room_max_players = 0;
        if (t->leave_lobby) t->leave_lobby(t->user);
        launcher_model_set_view(m, 3);
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(x + 160, y));
    if (ImGui::Button(T(s.local_is_host ? "Settings" : "Room Info"), ImVec2(130, 46))) {
        st.lobby_settings_open = true;
        // Clearing the flag makes the host's dialog read the table afresh when it opens.
        st.settings_synced = false;
    }
    if (hovered_a_while())
        ImGui::SetTooltip("%s", s.local_is_host ? "Room address, match settings, and the mod plan"
                                                : "Room address and the settings the host chose");
    if (m->info->mod_provider) {
        ImGui::SetCursorScreenPos(ImVec2(x + 300, y));
        if (ImGui::Button(T(s.local_is_host ? "Mods" : "View Mods"), ImVec2(130, 46))) st.lobby_mods_open = true;
        if (hovered_a_while())
            ImGui::SetTooltip("%s", s.local_is_host ? "Pick the mods everyone in this lobby will run"
                                                    : "See the mods the host has enabled for this lobby");
    }
    ImGui::SetCursorScreenPos(ImVec2(x + w - 210, y));
    if (s.local_is_host) {
        // The first obstacle found is the one named. After the player count, the host's own come
        // before those of others: with one player seated and no game selected, it says it is
        // waiting for another player. Null enables PLAY.
        const char* why = s.seated_count < 2              ? "Waiting for another player to join"
                          : s.needs_game                  ? "Select your copy of the game first"
                          : s.local_missing_count > 0     ? "Select the files this lobby's mods need first"
                          : s.waiting_count > 0           ? "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"
                          : s.need_files_count > 0        ? "Waiting for every player to select the files this lobby's mods need"
                                                          : nullptr;
        if (neon_cta("##lobby_play", "PLAY", ImVec2(210, 46), !why, true)) {
            NpRoomTiming timing{st.rollback_on, st.input_delay, st.input_prediction, st.manual_delay, st.manual_prediction};
            // Becomes the highest latency among members who are not spectators; starting from 0
            // keeps negative figures from counting. Latencies of 40, -1 and 90 give 90.
            int ping = 0;
            const int n = t->member_count && t->member_at ? t->member_count(t->user) : 0;
            for (int i = 0; i < n; ++i) {
                NetplayMemberInfo info{};
                if (t->member_at(t->user, i, &info) && !info.spectator) ping = std::max(ping, info.latency_ms);
            }
            // Timing is settled before start_match, and the delay and prediction it leaves are
            // written back so the settings dialog shows them.
            np_sync_room_timing(t, ping, &timing);
            st.input_delay = timing.delay, st.input_prediction = timing.prediction;
            if (t->pre_start_toggle) t->pre_start_toggle(t->user, t->pre_start_query ? !t->pre_start_query(t->user) : 1);
            // A missing slot and a non-zero result are both failures. On success an old status
            // line is cleared, and a launch that is already ready starts now; otherwise draw_lobby
            // picks it up on a later frame.
            if (!t->start_match || t->start_match(t->user, &m->settings) != 0) {
                status("Could not start lobby (need at least two players, or server rejected start).");
            } else {
                st.net_status[0] = 0;
                if (t->launch_ready && t->launch_ready(t->user)) np_try_launch(m);
                else status("Starting match\xE2\x80\xA6");
            }
        }
        if (why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", why);
    } else if (s.needs_game) {
        char label[64];
        std::snprintf(label, sizeof label, "Select %s\xE2\x80\xA6", media(m));
        if (neon_cta("##lobby_select_rom", label, ImVec2(210, 46), true, true)) lobby_pick_game_rom(m);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("The match cannot start until you select your copy of the game.");
    } else {
        ImGui::SetCursorScreenPos(ImVec2(x + w - 210, y + (46 - ImGui::GetTextLineHeight()) / 2));
        text_colour_as_is(th, 12, "Waiting for the host to start\xE2\x80\xA6");
    }
}
