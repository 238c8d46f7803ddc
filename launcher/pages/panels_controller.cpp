// The dashboard's controller card (players and their input), the input and hotkey panels, and the
// controller page.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/bindings/psx_binds.h"
#include "launcher/pages/capture.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/page_texts.h"
#include "launcher/pages/panel_registry.h"
#include "launcher/pages/widgets.h"

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

// A source other than 1 or 2 reads as "None". The text is English and is used as it stands by both
// callers.
const char* source_label(int source) {
    return source == 1 ? "Keyboard" : source == 2 ? "Gamepad" : "None";
}

}  // namespace

void panel_controller_draw(LauncherModel* m, const LauncherTheme* tp) {
    const LauncherTheme& th = *tp;
    begin_card("controller", 0, true);
    eyebrow_tracked("CONTROLLERS");
    const int players = launcher_model_visible_player_count(m);
    for (int p = 0; p < players; ++p) {
        // The "Configure" buttons share one label, so without the player's number in the id stack
        // ImGui could not tell their clicks apart.
        ImGui::PushID(p);
        ImGui::AlignTextToFramePadding();
        ImGui::Text("%s %d", T("Player"), p + 1);
        ImGui::SameLine(0, th.inset);
        text_colour(th, 12, source_label(m->settings.source[p]));
        // The offset equals the button's width, which puts its right edge at the edge of the
        // content region whatever the length of the source text.
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 110);
        if (ImGui::Button(T("Configure"), ImVec2(110, 0))) launcher_model_open_config(m, p);
        ImGui::PopID();
    }
    if (g_pad_count == 0) text_colour(th, 12, "No gamepad connected.");
    end_card();
}

// Each switch has its own availability check, and avail_input in the registry offers the panel
// when either passes, so one of the two may be absent here.
void panel_input_draw(LauncherModel* m, const LauncherTheme* tp) {
    begin_card("input", 0, true);
    eyebrow_tracked("INPUT");
    if (launcher_model_multitap_available(m)) {
        // The checkbox works on a copy taken from the settings each frame. The model's toggle
        // decides the new value, and the next frame shows what it settled on.
        bool on = m->settings.multitap != 0;
        if (ImGui::Checkbox(T("Multitap"), &on)) launcher_model_toggle_multitap(m);
    }
    if (launcher_model_multitap_analog_available(m)) {
        bool on = m->settings.multitap_analog != 0;
        if (ImGui::Checkbox(T("Analog pads on the multitap"), &on)) launcher_model_toggle_multitap_analog(m);
    }
    (void)tp;
    end_card();
}

void panel_hotkeys_draw(LauncherModel*, const LauncherTheme* tp) {
    begin_card("hotkeys", 0, true);
    eyebrow_tracked("HOTKEYS");
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(*tp, 12));
    ImGui::TextWrapped("%s", T("Fullscreen, fast-forward, volume, rewind and the save-state menu keep their in-game keys."));
    ImGui::PopStyleColor();
    end_card();
}

// Draws the page for the player in m->config_player: first a card with source, deadzone and
// capture hint, then the binding table. Clicking a binding only starts a capture through
// capture_begin; the cell shows a waiting text for as long as g_capture points at it.
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* tp) {
    const LauncherTheme& th = *tp;
    const int p = m->config_player;
    begin_card("cfg_player", 0, true);
    ImGui::Text("%s %d", T("Player"), p + 1);
    ImGui::SameLine(0, th.inset);
    text_colour(th, 12, source_label(m->settings.source[p]));
    ImGui::AlignTextToFramePadding();
    text_colour(th, 12, "Deadzone");
    ImGui::SameLine(0, th.inset);
    if (ImGui::Button(launcher_model_deadzone_pct_label(m), ImVec2(150, 0))) launcher_model_cycle_deadzone_pct(m);
    if (capture_running()) text_colour(th, 14, "Listening... (Esc cancels, Backspace unbinds)");
    end_card();
    // The table needs the profile's button count and key. Leaving here is balanced because the
    // first card has already been closed.
    if (!m->profile) return;
    begin_card("cfg_binds", 0, true);
    eyebrow_tracked("BUTTONS");
    if (ImGui::BeginTable("binds", 3, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(T("Button"));
        ImGui::TableSetupColumn(T("Keyboard"));
        ImGui::TableSetupColumn(T("Gamepad"));
        ImGui::TableHeadersRow();
        // The arrays below have LAUNCHER_MAX_BUTTONS rows, so a profile with a larger count is cut
        // to that size.
        const int n = m->profile->button_count < LAUNCHER_MAX_BUTTONS ? m->profile->button_count : LAUNCHER_MAX_BUTTONS;
        const bool psx = std::strcmp(m->profile->key, "psx") == 0;
        // The key names of both slots, from the key bindings file for the PlayStation.
        static char name_text[LAUNCHER_MAX_BUTTONS][2][32];
        // These pointers lead into the static buffer, which is rewritten on each draw. Rows from n
        // upwards are left unset, which is why n goes along to also_bound_to.
        const char* names[LAUNCHER_MAX_BUTTONS][2];
        const char* path = m->info ? m->info->keybinds_path : nullptr;
        for (int b = 0; b < n; ++b)
            for (int slot = 0; slot < 2; ++slot) {
                // On "psx" with a bindings path both slots come from that file. Otherwise slot 0
                // takes the key from the settings and slot 1 gets code 0.
                const uint32_t code = psx && path && path[0] ? tui_psx_binds_get_slot(path, p, b, slot)
                                      : slot == 0         ? uint32_t(m->settings.key_binds[p][b])
                                                          : 0;
                copy_str(name_text[b][slot], sizeof name_text[b][slot], psx_kb_code_name(code));
                names[b][slot] = name_text[b][slot];
            }
        // A second loop is needed because the tooltip compares a key with those of all the other
        // rows, so every name must be filled in before the first row is drawn.
        for (int b = 0; b < n; ++b) {
            ImGui::PushID(b);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(psx ? kPsxPadButtons[b] : m->key_labels[p][b]);
            ImGui::TableSetColumnIndex(1);
            for (int slot = 0; slot < (psx ? 2 : 1); ++slot) {
                // Both slots of a row can show the same text, and the label is part of an ImGui
                // id, so the slot number keeps the two buttons distinct.
                ImGui::PushID(slot);
                if (slot) ImGui::SameLine(0, 6);
                // A pad capture or an assist capture can carry the same index, so both are ruled
                // out before this key cell claims to be waiting. For button 3, slot 1, only the
                // alternate key's cell changes its text.
                const bool wait = g_capture.capturing && !g_capture.capture_pad && !g_capture.assist && g_capture.index == b &&
                                  g_capture.slot == slot;
                if (ImGui::Button(wait ? "[ press a key... ]" : names[b][slot], ImVec2(112, 0))) capture_begin(m, b, slot, false);
                // IsItemHovered refers to the item drawn last, so this test has to follow the key
                // button directly.
                if (psx && !wait && ImGui::IsItemHovered()) {
                    const std::string others = also_bound_to(names, n, b, slot, kPsxPadButtons);
                    if (!others.empty())
                        ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s", slot ? "Alternate" : "Primary", names[b][slot],
                                          others.c_str());
                }
                ImGui::PopID();
            }
            ImGui::TableSetColumnIndex(2);
            const bool pad_wait = g_capture.capturing && g_capture.capture_pad && !g_capture.assist && g_capture.index == b;
            char label[96];
            settings_pad_label(m->settings.pad_binds[p][b], label, sizeof label);
            // A button has one pad binding, so slot 0 is passed; the final true asks for a
            // controller input, where the key cells pass false.
            if (ImGui::Button(pad_wait ? "[ press... ]" : label, ImVec2(-1, 0))) capture_begin(m, b, 0, true);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    end_card();
}
