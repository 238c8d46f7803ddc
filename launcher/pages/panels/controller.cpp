// The dashboard's controller card (players and their input), the input and hotkey panels, and the
// controller page.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <SDL2/SDL.h>

#include "launcher/launcher_entry.h"
#include "launcher/bindings/launcher_binds.h"
#include "launcher/bindings/psx_binds.h"
#include "launcher/pages/capture.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/page_texts.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/panels/registry.h"
#include "launcher/pages/widgets.h"

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

// The numbers are those the input source combo stores: 0 none, 1 keyboard, 2 gamepad. A value
// outside these also reads "None".
const char* source_label(int source) {
    return source == 1 ? "Keyboard" : source == 2 ? "Gamepad" : "None";
}

}  // namespace

void panel_controller_draw(LauncherModel* m, const LauncherTheme* tp) {
    if (m->info && m->info->tpak_offered) return;  // such a game shows its paks in the transfer-pak panel
    const LauncherTheme& th = *tp;
    begin_card("controller", 0, true);
    eyebrow_tracked("CONTROLLERS");
    const int players = launcher_model_visible_player_count(m);
    for (int p = 0; p < players; ++p) {
        // Each row has a button with the same text, so the player index must be part of its ImGui
        // identity.
        ImGui::PushID(p);
        ImGui::AlignTextToFramePadding();
        ImGui::Text("%s %d", T("Player"), p + 1);
        ImGui::SameLine(0, th.inset);
        text_colour(th, 12, source_label(m->settings.source[p]));
        // SameLine takes a position in the window here, so the right content edge less the
        // button's 110 lines the buttons up in one column.
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 110);
        if (ImGui::Button(T("Configure"), ImVec2(110, 0))) launcher_model_open_config(m, p);
        ImGui::PopID();
    }
    if (g_pad_count == 0) text_colour(th, 12, "No gamepad connected.");
    end_card();
}

// Each checkbox appears only while the model reports its option as available; with neither, the
// card holds just its heading. The checkboxes work on local copies, and the model's toggles change
// the stored values.
void panel_input_draw(LauncherModel* m, const LauncherTheme* tp) {
    begin_card("input", 0, true);
    eyebrow_tracked("INPUT");
    if (launcher_model_multitap_available(m)) {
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

// Bit i shows hotkey i. A missing or zero profile mask falls back to 0x7FF, hotkeys 0 to 10. Solar
// support adds bits 11 to 13 and the launcher hotkey adds bit 16, so both together on the fallback
// show fifteen rows. The last mask keeps 18 bits, the range the panel loops over.
uint32_t hotkeys_shown_mask(const LauncherModel* m) {
    uint32_t mask = m && m->profile && m->profile->hotkey_mask ? uint32_t(m->profile->hotkey_mask) : 0x7FFu;
    if (m && m->info && m->info->solar_supported) mask |= 0x7u << 11;
    if (m && m->info && m->info->open_launcher_hotkey) mask |= 1u << 16;
    return mask & 0x3FFFFu;
}

// One column for each full 280 of width, held to 1 to 3: 600 gives 2, 1200 gives 3, and 200 would
// give 0 but is raised to 1 because a table needs a column.
int hotkeys_columns(float width) {
    const int n = int(width / 280);
    return n < 1 ? 1 : n > 3 ? 3 : n;
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* tp) {
    const LauncherTheme& th = *tp;
    begin_card("hotkeys", 0, true);
    eyebrow_tracked("HOTKEYS");
    const uint32_t mask = hotkeys_shown_mask(m);
    // A first pass measures the widest name among the shown hotkeys, so that the buttons of all
    // rows start at the same distance from their cell's left edge. Hidden hotkeys do not widen the
    // column.
    float label_w = 0;
    for (int i = 0; i < 18; ++i)
        if (mask >> i & 1) label_w = std::max(label_w, ImGui::CalcTextSize(T(launcher_hotkey_name(i))).x);
    label_w += 16;
    if (ImGui::BeginTable("hk", hotkeys_columns(ImGui::GetContentRegionAvail().x))) {
        for (int i = 0; i < 18; ++i) {
            if (!(mask >> i & 1)) continue;
            ImGui::TableNextColumn();
            ImGui::PushID(i);
            const float cell_x = ImGui::GetCursorPosX();  // SameLine counts from the window, not the cell
            ImGui::AlignTextToFramePadding();
            text_colour(th, 12, launcher_hotkey_name(i));
            ImGui::SameLine(cell_x + label_w);
            // Taken once before the button is drawn. A click changes g_capture in the middle of
            // the row, and testing it again for the pop would remove a colour that was never
            // pushed.
            const bool wait = g_capture.hk && g_capture.hk_index == i;
            const char* label = m->hotkey_labels[i][0] ? m->hotkey_labels[i] : T("(unbound)");
            if (wait) ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(th, 7));
            const char* shown = wait ? "[ press... ]" : label;
            if (ImGui::Button(shown, ImVec2(fit_button_width(shown, 130), 0))) {
                // The flags are set after capture_cancel_all, so that they describe this capture
                // and not one that was still running. hk and hk_index belong together: the row
                // compares both to know that it is the one waiting.
                launcher_model_begin_hk_capture(m, i);
                capture_cancel_all();
                g_capture.hk = true;
                g_capture.hk_index = i;
            }
            if (wait) ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    end_card();
}

namespace {

// The position in this table is the action's number: it also indexes camera_labels and
// kCameraPadDefaults and is passed to the camera capture. Reordering one table alone would put
// bindings beside the wrong action.
const char* const kCameraActions[12] = {"Look up",   "Look down",  "Look left",       "Look right",
                                        "Roll left", "Roll right", "Zoom in",         "Zoom out",
                                        "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Display text only, shown in the last column without a button; "-" marks an action with no
// gamepad default.
const char* const kCameraPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                            "-", "-", "-", "-", "-", "-", "-", "-"};

// Times on ImGui's clock until which the saved notice stays up. Gamepad and keyboard have one
// each, so a save in one form does not show the notice in the other.
double s_profile_saved_until = 0, s_kb_profile_saved_until = 0;
// The rename dialog's state lives across frames: the button fills the buffer and raises the flag,
// and the dialog is drawn from them on the frames that follow.
bool s_rename_open = false;
char s_rename_buf[64];

// A button's width: at least the layout's, wide enough for its label in the font in use.
float fitted_width(const char* label, float width) {
    return std::max(width, ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x);
}

bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->key, "psx") == 0; }

// The pair must get the same bool around one button, or ImGui's colour stack goes out of balance.
void accent_button_push(const LauncherTheme& th, bool on) {
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(th, 7));
}
void accent_button_pop(bool on) {
    if (on) ImGui::PopStyleColor();
}

// The connected pad of player 1 (by instance id, else by GUID), or null.
// After a pad capture starts: a button still held must come to rest before it counts.
void release_guard() {
    // Call this after capture_begin, since it looks at the capture held in g_capture. A keyboard
    // capture is left as it is.
    if (g_capture.capturing && g_capture.capture_pad) g_capture.wait_release = true;
}

// Draws the player's input source, the gamepad name tools for the PlayStation profile, and the
// deadzone. p counts from 0, while the binding functions called here are given p + 1.
void source_card(LauncherModel* m, const LauncherTheme& th, int p) {
    begin_card("cfg_src", 0, true);
    char head[64];
    std::snprintf(head, sizeof head, "%s %d", T("CONTROLLER - PLAYER"), p + 1);
    text_colour(th, 10, head);
    ImGui::Spacing();
    ImGui::AlignTextToFramePadding();
    text_colour(th, 12, "Input source");
    ImGui::SameLine(0, th.inset);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
        if (ImGui::Selectable(T("None"), m->settings.source[p] == 0)) launcher_model_set_source(m, p, 0, 0, "", "");
        if (ImGui::Selectable(T("Keyboard"), m->settings.source[p] == 1)) launcher_model_set_source(m, p, 1, 0, "", "");
        // Both limits are needed: the count says how many pads there are, and LAUNCHER_PAD_SLOTS
        // keeps the index inside the table if more are counted than it holds.
        for (int i = 0; i < g_pad_count && i < LAUNCHER_PAD_SLOTS; ++i) {
            ImGui::PushID(i);
            // The mark compares GUIDs, which the settings hold for the chosen pad. Picking an
            // entry hands over the instance id, name and GUID together.
            const bool chosen = m->settings.source[p] == 2 && std::strcmp(m->settings.pad_guid[p], g_pads[i].guid) == 0;
            if (ImGui::Selectable(g_pads[i].name, chosen))
                launcher_model_set_source(m, p, 2, int(g_pads[i].instance_id), g_pads[i].name, g_pads[i].guid);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (is_psx(m)) {
        // Renaming and deleting need a gamepad source with a known GUID. The result is kept in a
        // local because the delete button may change the settings before the matching EndDisabled,
        // which must follow the same choice as BeginDisabled.
        const bool can = m->settings.source[p] == 2 && m->settings.pad_guid[p][0];
        ImGui::SameLine();
        if (!can) ImGui::BeginDisabled();
        if (ImGui::Button(T("Rename Gamepad"))) {
            copy_str(s_rename_buf, sizeof s_rename_buf, m->pad_name[p]);
            s_rename_open = true;
        }
        const float del_w = fitted_width(T("Delete Gamepad"), 130);
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - del_w));
        if (ImGui::Button(T("Delete Gamepad"), ImVec2(del_w, 0))) launcher_binds_delete_psx_gamepad(m, p + 1);
        if (!can) ImGui::EndDisabled();
    }
    // The popup is opened here and not inside the button's branch, from the flag and at the same
    // ID level as BeginPopupModal, as ImGui requires. The IsPopupOpen test keeps it from being
    // opened again on every frame.
    if (s_rename_open && !ImGui::IsPopupOpen("Rename Gamepad")) ImGui::OpenPopup("Rename Gamepad");
    if (ImGui::BeginPopupModal("Rename Gamepad", &s_rename_open, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(T("Display name for this gamepad:"));
        ImGui::SetNextItemWidth(320);
        const bool enter = ImGui::InputText("##rename_pad", s_rename_buf, sizeof s_rename_buf, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::Spacing();
        if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
            // Closing needs both steps: with the flag still set, the test above would open the
            // dialog again on the next frame.
            s_rename_open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        const bool named = s_rename_buf[0] != 0;
        if (!named) ImGui::BeginDisabled();
        // Enter in the text field does not pass through the disabled OK button, so the name is
        // tested again here. An empty name is never sent.
        if ((ImGui::Button(T("OK"), ImVec2(120, 0)) || enter) && named) {
            launcher_binds_rename_psx_gamepad(m, p + 1, s_rename_buf);
            s_rename_open = false;
            ImGui::CloseCurrentPopup();
        }
        if (!named) ImGui::EndDisabled();
        ImGui::EndPopup();
    }
    ImGui::AlignTextToFramePadding();
    text_colour(th, 12, "Deadzone");
    ImGui::SameLine(0, th.inset);
    int dz = m->settings.deadzone[p];
    // The slider normally ends at 50, but a stored value above that gets the full range: 30 is
    // shown on 0 to 50, 60 on 0 to 100. Once the stored value is 50 or less, the next frame uses
    // the short range again.
    const int top = dz >= 51 ? 100 : 50;
    ImGui::SetNextItemWidth(240);
    if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp)) launcher_model_set_deadzone(m, p, dz);
    // Shortcut captures are left out because the shortcut card shows its own listening line.
    if (capture_running() && !g_capture.assist) text_colour(th, 14, "Listening... (Esc cancels, Backspace unbinds)");
    end_card();
}

void mouse_card(LauncherModel* m, const LauncherTheme& th) {
    begin_card("cfg_mouse", 0, true);
    eyebrow_tracked("MOUSE");
    ImGui::AlignTextToFramePadding();
    text_colour(th, 12, "Sensitivity");
    ImGui::SameLine(0, th.inset);
    float sens = m->settings.mouse_sensitivity;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
    bool ix = m->settings.mouse_invert_x != 0, iy = m->settings.mouse_invert_y != 0;
    if (ImGui::Checkbox(T("Invert X"), &ix)) launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (ImGui::Checkbox(T("Invert Y"), &iy)) launcher_model_toggle_mouse_invert_y(m);
    const char* const rows[3] = {"Left click", "Right click", "Middle click"};
    // Without a profile the count is 0, and each combo offers just "None". The upper limit keeps
    // the index within what the label tables are sized for.
    const int n = m->profile ? std::min<int>(m->profile->button_count, LAUNCHER_MAX_BUTTONS) : 0;
    const int p = m->config_player;
    // PlayStation buttons have fixed names; for other profiles the names come from the player's
    // key labels.
    auto button_label = [&](int j) { return is_psx(m) ? kPsxPadButtons[j] : m->key_labels[p][j]; };
    float label_w = 0;
    for (const char* r : rows) label_w = std::max(label_w, ImGui::CalcTextSize(T(r)).x);
    for (int k = 0; k < 3; ++k) {
        ImGui::PushID(k);
        const float row_x = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        text_colour(th, 12, rows[k]);
        ImGui::SameLine(row_x + label_w + th.inset);
        // A negative index means no binding. The range test below comes before button_label, so an
        // index the current profile does not have reads "None" and is not used to reach into the
        // label table.
        const int idx = m->settings.mouse_binds[k];
        ImGui::SetNextItemWidth(200);
        if (ImGui::BeginCombo("##mbtn", idx < 0 || idx >= n ? T("None") : button_label(idx))) {
            if (ImGui::Selectable(T("None"), idx < 0)) launcher_model_set_mouse_bind(m, k, -1);
            for (int j = 0; j < n; ++j) {
                ImGui::PushID(j);
                if (ImGui::Selectable(button_label(j), j == idx)) launcher_model_set_mouse_bind(m, k, j);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    end_card();
}

void motion_card(LauncherModel* m, const LauncherTheme& th) {
    begin_card("cfg_motion", 0, true);
    eyebrow_tracked("MOTION");
    ImGui::AlignTextToFramePadding();
    text_colour(th, 12, "Gyro sensitivity");
    ImGui::SameLine(0, th.inset);
    float sens = m->settings.gyro_sensitivity;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
    // Player 1's pad is looked up afresh on each draw. With no pad or no gyro reading the sensor
    // value is 0, which leaves the needle in the middle.
    const LauncherPadInfo* pad = player_one_pad(m);
    const float sensor = pad && pad->gyro_valid ? pad->gyro_z : 0.0f;
    float fraction = 0;
    const float output = gyro_meter_output(sensor, m->settings.gyro_sensitivity, &fraction);
    ImGui::Spacing();
    text_colour(th, 12, !pad ? "No gyro controller detected" : pad->gyro_valid ? pad->name : "Selected controller has no gyro sensor");
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26;
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + h);
    // Drawing through the draw list does not move ImGui's cursor. The invisible button reserves
    // the meter's space, so the text below does not land on top of it.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(w, h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, theme_u32(th, 4), th.corner);
    dl->AddRect(a, b, theme_u32(th, 6), th.corner, 0, 1);
    const float cx = (a.x + b.x) / 2;
    // Five marks stand 0.2 of the width apart. Half the width is the full 1536, so one step is 40
    // percent of full output, about 614.
    for (int i = -2; i <= 2; ++i)
        dl->AddLine(ImVec2(cx + 0.2f * float(i) * w, a.y + 7), ImVec2(cx + 0.2f * float(i) * w, b.y - 7),
                    theme_u32(th, i == 0 ? 12 : 6), i == 0 ? 2.0f : 1.0f);
    // fraction runs from -1 to 1 and the needle covers half the width each way: 0.5 on a meter 360
    // wide puts it 90 right of the centre.
    const float vx = cx + w * fraction * 0.5f;
    // The bar may run left or right of the centre, so min and max put its corners in order. At 0
    // there is no bar, only the needle.
    if (fraction != 0) dl->AddRectFilled(ImVec2(std::min(cx, vx), a.y + 9), ImVec2(std::max(cx, vx), b.y - 9), theme_u32(th, 7), 3);
    dl->AddLine(ImVec2(vx, a.y + 3), ImVec2(vx, b.y - 3), theme_u32(th, pad && pad->gyro_valid ? 13 : 14), 3);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", double(output), double(sensor));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 12));
    ImGui::TextWrapped("%s", T("A compatible controller motion sensor is used automatically. Mouse drag remains available as a fallback."));
    ImGui::PopStyleColor();
    end_card();
}

// Asks the mod provider for its features and stops at the first that is enabled and takes camera
// input. A missing provider or callback counts as no camera, and a feature that cannot be read is
// passed over. This runs each time the controller page is drawn.
bool camera_offered(const LauncherModel* m) {
    const TessorLauncherCModProvider* pr = m->info ? m->info->mod_provider : nullptr;
    if (!pr || !pr->feature_count || !pr->feature_get) return false;
    const int n = pr->feature_count(pr->user);
    for (int i = 0; i < n; ++i) {
        TessorLauncherCModFeature f{};
        if (pr->feature_get(pr->user, i, &f) && f.enabled && f.camera_input) return true;
    }
    return false;
}

void camera_card(LauncherModel* m, const LauncherTheme& th) {
    // Must come before the table, which reads the camera labels.
    launcher_binds_refresh_camera(m);
    begin_card("cfg_camera", 0, true);
    eyebrow_tracked("3D CAMERA");
    text_colour(th, 12, "Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; keyboard actions use the numpad.");
    ImGui::Spacing();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(T("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int k = 0; k < 12; ++k) {
            ImGui::PushID(k);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(T(kCameraActions[k]));
            ImGui::TableSetColumnIndex(1);
            // As in the hotkey rows, the waiting state is read once, so the accent colour is
            // popped exactly when it was pushed even though a click sets g_capture in between.
            const bool wait = g_capture.camera && g_capture.camera_index == k;
            accent_button_push(th, wait);
            if (ImGui::Button(wait ? "[ press a key... ]" : m->camera_labels[k], ImVec2(-1, 0))) {
                launcher_model_begin_camera_capture(m, k);
                capture_cancel_all();
                g_capture.camera = true;
                g_capture.camera_index = k;
            }
            accent_button_pop(wait);
            ImGui::TableSetColumnIndex(2);
            text_colour(th, 12, kCameraPadDefaults[k]);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button(T("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
    if (g_capture.camera) text_colour(th, 14, "Listening... (Esc cancels, Backspace unbinds)");
    end_card();
}

void psx_binds_card(LauncherModel* m, const LauncherTheme& th, int p) {
    begin_card("cfg_binds", 0, true);
    // The gamepad form needs a gamepad source and a known GUID. In every other case, source "None"
    // included, the card shows the keyboard form.
    const bool pad_form = m->settings.source[p] == 2 && m->settings.pad_guid[p][0];
    char head[96];
    // The heading goes through translation before it serves as the format, so a translated text
    // has to keep its %d.
    std::snprintf(head, sizeof head, T(pad_form ? "GAMEPAD BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d"), p + 1);
    text_colour(th, 10, head);
    if (!pad_form) {
        ImGui::SameLine();
        text_colour(th, 12, "  (click to rebind, right-click to clear; yellow = bound more than once)");
    }
    ImGui::Spacing();
    float L = 90;
    for (const char* b : kPsxPadButtons) L = std::max(L, ImGui::CalcTextSize(b).x + 20);
    const double now = ImGui::GetTime();
    // The key names of both slots, from the key bindings file.
    static char name_text[24][2][32];
    const char* names[24][2];
    const char* path = m->info ? m->info->keybinds_path : nullptr;
    for (int b = 0; b < 24; ++b)
        for (int slot = 0; slot < 2; ++slot) {
            // With a bindings file both slots are read from it on each draw, so a change made
            // there shows on the next frame. Without one, the primary key comes from the settings
            // and the alternate slot is empty. Code 0 is unbound and becomes an empty name.
            const uint32_t code = path && path[0] ? tui_psx_binds_get_slot(path, p, b, slot)
                                  : slot == 0     ? uint32_t(m->settings.key_binds[p][b])
                                                  : 0;
            copy_str(name_text[b][slot], sizeof name_text[b][slot], code ? psx_kb_code_name(code) : "");
            names[b][slot] = name_text[b][slot];
        }
    // Three columns where the longest name and its buttons fit in a third of the card, else two:
    // the names and the buttons are never cut.
    const float avail = ImGui::GetContentRegionAvail().x;
    // Width of a cell's buttons and margins: one button of 140 for the gamepad, or two of 112 with
    // a gap of 6 for the keyboard, plus 16 to spare.
    const float controls = pad_form ? 140 + 16 : 224 + 6 + 16;
    const float cell_pad = ImGui::GetStyle().CellPadding.x * 2;
    // For the keyboard with L = 100 and 8 of cell padding, a column needs 100 + 246 + 8 = 354, so
    // three columns start at a width of 1062.
    const int columns = avail / 3 - cell_pad >= L + controls ? 3 : 2;
    // 24 divides evenly by 2 and by 3, giving 12 or 8 rows. A column count that does not divide 24
    // would leave buttons out.
    const int rows = 24 / columns;
    // With two columns the names may have less room than they want, so L shrinks to what is left
    // over, though not below 40.
    L = std::max(40.0f, std::min(L, avail / float(columns) - controls - cell_pad));
    const float col_w = controls + L;
    if (ImGui::BeginTable(pad_form ? "psx_pad_binds" : "psx_key_binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col_w);
        for (int r = 0; r < rows; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < columns; ++c) {
                ImGui::TableSetColumnIndex(c);
                // Fills the table column by column: with 8 rows, column 1 and row 2 show entry 10
                // of the order. The order gives only the place on screen; b is the button's number
                // in the bindings and names.
                const int b = kPsxGamepadBindOrder[rows * c + r];
                ImGui::PushID(b);
                ImGui::AlignTextToFramePadding();
                text_colour(th, 12, kPsxPadButtons[b]);
                // Fills the name up to L so that the buttons in a column line up; a name longer
                // than L still keeps a gap of 6.
                ImGui::SameLine(0, std::max(6.0f, L - ImGui::CalcTextSize(kPsxPadButtons[b]).x));
                if (pad_form) {
                    // g_capture is shared with the keyboard and shortcut captures, and their index
                    // counts other things. Without the capture_pad and assist tests, an unrelated
                    // row would light up as waiting.
                    const bool wait = g_capture.capturing && g_capture.capture_pad && !g_capture.assist && g_capture.index == b;
                    char label[96];
                    settings_pad_label(m->settings.pad_binds[p][b], label, sizeof label);
                    accent_button_push(th, wait);
                    const char* shown = wait ? (g_capture.wait_release ? "[ release button... ]" : "[ press a button... ]") : label;
                    if (ImGui::Button(shown, ImVec2(fit_button_width(shown, 140), 0))) {
                        capture_begin(m, b, 0, true);
                        release_guard();
                    }
                    accent_button_pop(wait);
                } else {
                    for (int slot = 0; slot < 2; ++slot) {
                        ImGui::PushID(slot);
                        if (slot) ImGui::SameLine(0, 6);
                        // Both slots of a button share its index, so the slot has to match too or
                        // both buttons would show the prompt.
                        const bool wait = g_capture.capturing && !g_capture.capture_pad && !g_capture.assist &&
                                          g_capture.index == b && g_capture.slot == slot;
                        // An empty primary slot reads "(unbound)". An empty alternate reads "-"
                        // when the primary is empty as well, and "(unbound)" when the primary has
                        // a key.
                        const char* text = names[b][slot][0] ? names[b][slot] : (slot && !names[b][0][0] ? "-" : "(unbound)");
                        const std::string others = names[b][slot][0] ? also_bound_to(names, 24, b, slot, kPsxPadButtons) : "";
                        const bool twice = !others.empty();
                        accent_button_push(th, wait);
                        if (!wait && twice) ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 14));
                        else if (!wait && !names[b][slot][0] && slot) ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 12));
                        // Repeats the conditions of the two pushes above, so the text colour is
                        // popped once if either ran. A change to one must be made to the other.
                        const bool pushed_text = !wait && (twice || (!names[b][slot][0] && slot));
                        const char* shown = wait ? "[ press... ]" : text;
                        if (ImGui::Button(shown, ImVec2(fit_button_width(shown, 112), 0))) capture_begin(m, b, slot, false);
                        if (pushed_text) ImGui::PopStyleColor();
                        accent_button_pop(wait);
                        // IsItemHovered speaks of the last item drawn, so this has to follow the
                        // button directly. While a capture runs the right button does not clear,
                        // because mouse buttons can be captured as bindings. Code 0 empties the
                        // slot.
                        if (!capture_running() && names[b][slot][0] && ImGui::IsItemHovered() && ImGui::IsMouseReleased(1))
                            launcher_binds_set_button_slot(m, p + 1, b, slot, 0);
                        if (!wait && ImGui::IsItemHovered()) {
                            const char* which = slot ? "Alternate" : "Primary";
                            if (twice)
                                ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear",
                                                  which, text, others.c_str());
                            else
                                ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", which, text);
                        }
                        ImGui::PopID();
                    }
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button(T("Map All Bindings"))) {
        // Starts with the first button in screen order, at the primary slot. map_all is set after
        // capture_begin, on the capture that call has just started.
        capture_begin(m, kPsxGamepadBindOrder[0], 0, pad_form);
        g_capture.map_all = true;
        if (pad_form) release_guard();
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
    const float save_w = fitted_width(T("Save Profile"), 120);
    // Puts the save button at the right edge, with the cursor's position as the lower limit in a
    // narrow card.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - save_w));
    if (ImGui::Button(T("Save Profile"), ImVec2(save_w, 0))) {
        if (pad_form) {
            launcher_binds_save_psx_gamepad(m, p + 1);
            // The notice lasts 2.5 seconds: a save at 10.0 shows it until 12.5.
            s_profile_saved_until = now + 2.5;
        } else {
            launcher_binds_save_psx_keyboard(m, p + 1);
            s_kb_profile_saved_until = now + 2.5;
        }
    }
    // The kind of capture has to match the form on show, so a keyboard capture does not put its
    // status under the gamepad table.
    if (g_capture.capturing && !g_capture.assist && g_capture.capture_pad == pad_form)
        text_colour(th, 14, binding_capture_status(pad_form, g_capture.wait_release, g_capture.slot, g_capture.index,
                                                   g_capture.map_all).c_str());
    if (now < (pad_form ? s_profile_saved_until : s_kb_profile_saved_until)) text_colour(th, 10, "Input Profile Saved!");
    end_card();
}

// Keyboard and gamepad bindings side by side for profiles other than the PlayStation's, with one
// key per button. m->profile is used without a test, so the caller must have checked it.
void generic_binds_card(LauncherModel* m, const LauncherTheme&, int p) {
    begin_card("cfg_binds", 0, true);
    eyebrow_tracked("BUTTONS");
    if (ImGui::BeginTable("binds", 3, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(T("Button"));
        ImGui::TableSetupColumn(T("Keyboard"));
        ImGui::TableSetupColumn(T("Gamepad"));
        ImGui::TableHeadersRow();
        const int n = m->profile->button_count < LAUNCHER_MAX_BUTTONS ? m->profile->button_count : LAUNCHER_MAX_BUTTONS;
        for (int b = 0; b < n; ++b) {
            ImGui::PushID(b);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(m->key_labels[p][b]);
            ImGui::TableSetColumnIndex(1);
            // The row waits on its keyboard button or its gamepad button, never both: the two
            // tests differ in capture_pad. Both captures use slot 0.
            const bool wait = g_capture.capturing && !g_capture.capture_pad && !g_capture.assist && g_capture.index == b;
            const char* shown = wait ? "[ press a key... ]" : launcher_binds_scancode_label(m->settings.key_binds[p][b]);
            if (ImGui::Button(shown, ImVec2(fit_button_width(shown, 112), 0)))
                capture_begin(m, b, 0, false);
            ImGui::TableSetColumnIndex(2);
            const bool pad_wait = g_capture.capturing && g_capture.capture_pad && !g_capture.assist && g_capture.index == b;
            char label[96];
            settings_pad_label(m->settings.pad_binds[p][b], label, sizeof label);
            if (ImGui::Button(pad_wait ? "[ press... ]" : label, ImVec2(-1, 0))) capture_begin(m, b, 0, true);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    end_card();
}

}  // namespace

// Returns the first pad that matches by instance id or by GUID. An instance id of 0 and an empty
// GUID count as unset and match nothing, or two unset values would pair up. The pointer leads into
// g_pads, so it should be looked up again for each draw and not kept.
const LauncherPadInfo* player_one_pad(const LauncherModel* m) {
    if (m->settings.source[0] != 2 || g_pad_count <= 0) return nullptr;
    for (int i = 0; i < g_pad_count && i < LAUNCHER_PAD_SLOTS; ++i) {
        const LauncherPadInfo& pad = g_pads[i];
        if ((pad.instance_id && pad.instance_id == uint32_t(m->pad_index[0])) ||
            (pad.guid[0] && m->settings.pad_guid[0][0] && std::strcmp(pad.guid, m->settings.pad_guid[0]) == 0))
            return &pad;
    }
    return nullptr;
}

namespace {

// The caller must have made sure that m->info is set and has shortcut labels. The row count is
// limited to LAUNCHER_MAX_SHORTCUTS, whatever the game reports.
void shortcut_card(LauncherModel* m, const LauncherTheme& th) {
    const TessorLauncherCGameInfo* info = m->info;
    const int count = std::min<int>(info->shortcut_count, LAUNCHER_MAX_SHORTCUTS);
    begin_card("cfg_assist_binds", 0, true);
    text_colour(th, 10, "HOST SHORTCUTS");
    ImGui::SameLine();
    text_colour(th, 12, "(keyboard and controller)");
    const bool psx = is_psx(m);
    // The controller column is left out only for the PlayStation profile while player 1's pad is
    // not found. The same value sets the column count, the header and the rows, which have to
    // agree.
    const bool three = !psx || player_one_pad(m) != nullptr;
    if (ImGui::BeginTable("controller_assist_binds", three ? 3 : 2, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (three) ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int j = 0; j < count; ++j) {
            // The braces give the two waiting texts and the button width; -1 lets the buttons fill
            // their cells.
            draw_assist_bind_row(m, j, three, psx, {"[ key... ]", "[ button... ]", -1});
        }
        ImGui::EndTable();
    }
    if (const char* note = shortcut_table_note(m, three, count)) text_colour(th, 12, note);
    if (g_capture.capturing && g_capture.assist) text_colour(th, 14, "Listening... (Esc cancels, Backspace unbinds)");
    end_card();
}

}  // namespace

// Scales the turn rate by -128 and the sensitivity and limits it to 1536 either way, so the sign
// is reversed. At sensitivity 1, a rate of 1.5 gives -192 and a fraction of -0.125; the limit is
// reached at 12 rad/s. fraction may be null when only the output is wanted.
float gyro_meter_output(float sensor, float sensitivity, float* fraction) {
    float out = -128.0f * sensor * sensitivity;
    out = std::clamp(out, -1536.0f, 1536.0f);
    if (fraction) *fraction = out / 1536.0f;
    return out;
}

// Builds the line shown while a PlayStation binding is being captured. A pad still waiting for a
// release asks for that first and names no button. slot matters only for the keyboard, where 1
// asks for an alternate key or mouse button.
std::string binding_capture_status(bool pad, bool wait_release, int slot, int index, bool map_all) {
    const char* tail = map_all ? " \xE2\x80\x94 Map All" : "";
    // With null as the fallback, a null result means the dash cannot be drawn, and a plain hyphen
    // takes its place.
    if (!glyph_or("\xE2\x80\x94", 0x2014, nullptr)) tail = map_all ? " - Map All" : "";
    // An index outside the 24 names becomes "?" and is not used to read the table.
    const char* button = index >= 0 && index <= 23 ? kPsxPadButtons[index] : "?";
    char buf[160];
    if (pad && wait_release) std::snprintf(buf, sizeof buf, "Release Button (Esc cancels, Backspace unbinds)%s", tail);
    else if (pad) std::snprintf(buf, sizeof buf, "Map an input to %s (Esc cancels, Backspace unbinds)%s", button, tail);
    else
        std::snprintf(buf, sizeof buf, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                      slot == 1 ? "an alternate key / mouse button" : "a key", button, tail);
    return buf;
}

// Draws one shortcut row into a table the caller has already begun. pads must be false when that
// table has two columns, since the third cell is then skipped. look carries the waiting texts and
// button width, so different tables can share the row.
void draw_assist_bind_row(LauncherModel* m, int j, bool pads, bool psx, const AssistRowLook& look) {
    const char* action = m->info && m->info->shortcut_labels ? m->info->shortcut_labels[j] : nullptr;
    ImGui::PushID(j);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(action ? T(action) : "");
    ImGui::TableSetColumnIndex(1);
    const bool key_wait = g_capture.capturing && g_capture.assist && !g_capture.capture_pad && g_capture.index == j;
    const int code = m->settings.shortcut_keys[j];
    // Codes below 1 are unbound. SDL gives an empty name for a scancode it has no name for, and
    // that also ends up as "(unbound)".
    const char* name = code >= 1 ? SDL_GetScancodeName(SDL_Scancode(code)) : "";
    // Both buttons of a row can read "(unbound)", so "key" here and "pad" below keep their
    // identities apart.
    ImGui::PushID("key");
    if (ImGui::Button(key_wait ? look.key_wait : name && name[0] ? name : T("(unbound)"), ImVec2(look.width, 0)))
        capture_begin_assist(m, j, false);
    ImGui::PopID();
    if (!pads) {
        // The row's own ID is popped on this early way out too; otherwise it would stay on the
        // stack for whatever is drawn next.
        ImGui::PopID();
        return;
    }
    ImGui::TableSetColumnIndex(2);
    const bool pad_wait = g_capture.capturing && g_capture.assist && g_capture.capture_pad && g_capture.index == j;
    char label[96], shown[112];
    const int pc = m->settings.shortcut_pads[j];
    settings_pad_label(pc, label, sizeof label);
    // On the PlayStation a single button or axis fires with Select held, so code 1 shows "select +
    // a". A chord from 1000 up already names all its buttons and stays as it is, as does an
    // unbound 0.
    if (psx && pc >= 1 && pc <= 999) std::snprintf(shown, sizeof shown, "select + %s", label);
    else copy_str(shown, sizeof shown, label);
    ImGui::PushID("pad");
    if (ImGui::Button(pad_wait ? look.pad_wait : shown, ImVec2(look.width, 0))) capture_begin_assist(m, j, true);
    ImGui::PopID();
    ImGui::PopID();
}

// Picks the line under the shortcut table, or null for none. With three columns it speaks only for
// the PlayStation, and only if some shortcut is a single button or axis. With two it says why the
// controller column is hidden. The texts are literals, so the caller need not copy or free them.
const char* shortcut_table_note(const LauncherModel* m, bool three_columns, int count) {
    const bool psx = is_psx(m);
    if (three_columns) {
        if (!psx) return nullptr;
        for (int j = 0; j < count && j < LAUNCHER_MAX_SHORTCUTS; ++j)
            if (m->settings.shortcut_pads[j] >= 1 && m->settings.shortcut_pads[j] <= 999)
                return "Single-button shortcuts fire with Select held; capture two buttons together for a chord without Select.";
        return nullptr;
    }
    return m->settings.source[0] == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                      : "Controller shortcuts hidden: set Player 1's input source to a gamepad.";
}

// Draws the controller page for one player as a stack of cards, each with its own condition. The
// player index is first brought into range because it indexes the settings arrays: -1 becomes 0,
// and one too high becomes the last player.
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* tp) {
    const LauncherTheme& th = *tp;
    const int p = m->config_player < 0 ? 0 : m->config_player >= LAUNCHER_MAX_PLAYERS ? LAUNCHER_MAX_PLAYERS - 1 : m->config_player;
    // Asks for the stored pad names only while the chosen pad has none, and before source_card,
    // whose rename button copies the name. If the name stays empty, the request is repeated on the
    // next draw.
    if (is_psx(m) && m->settings.source[p] == 2 && m->settings.pad_guid[p][0] && !m->pad_name[p][0])
        launcher_binds_hydrate_psx_pad_names(m);
    source_card(m, th, p);
    // Only players whose number is below the count of pak ports get this card. The transfer pak's
    // body is added below the picker while that pak is enabled for the port.
    if (p < launcher_model_pak_ports(m)) {
        begin_card("cfg_pak", 0, true);
        eyebrow_tracked("CONTROLLER PAK");
        ImGui::PushID(p);
        pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
        if (launcher_model_tpak_enabled(m, p)) {
            ImGui::Dummy(ImVec2(0, 8));
            pak_body_transfer(m, th, p);
        }
        ImGui::PopID();
        end_card();
    }
    const TessorLauncherCGameInfo* info = m->info;
    // The mouse belongs to the keyboard source, so its card hides for gamepad players. Motion and
    // camera are offered for player 1 alone.
    if (info && info->mouse_supported && m->settings.source[p] == 1) mouse_card(m, th);
    if (info && p == 0 && info->gyro_supported) motion_card(m, th);
    if (p == 0 && camera_offered(m)) camera_card(m, th);
    if (m->profile) {
        if (is_psx(m)) psx_binds_card(m, th, p);
        else generic_binds_card(m, th, p);
    }
    if (info && info->shortcut_count > 0 && info->shortcut_labels) shortcut_card(m, th);
}

namespace {

// The editing state outlives the frame, with one flag and buffer for the postal code and one for
// the country, so both can be open at once. The buffers limit typing to 15 and 7 bytes.
bool s_zip_editing = false, s_cc_editing = false;
char s_zip_buf[16], s_cc_buf[8];

// A muted row label; the control starts one spacing further.
void solar_label(const LauncherTheme& th, const char* text) {
    ImGui::AlignTextToFramePadding();
    text_colour(th, 12, text);
    ImGui::SameLine(0, th.inset);
}

// A position within the window, as SameLine expects when given an offset.
float right_edge() { return ImGui::GetWindowContentRegionMax().x; }

// One editable text row (postal code or country): the value and Edit, or the field with Save and Cancel.
void solar_text_row(LauncherModel* m, const LauncherTheme& th, const char* label, const char* value, const char* empty,
                    bool& editing, char* buf, size_t size, const char* field, const char* suffix, float min_w,
                    void (*store)(LauncherModel*, const char*)) {
    const float g = th.spacing;
    solar_label(th, label);
    char edit[24], save[24], cancel[24];
    // suffix is a hidden "##" part that keeps this row's buttons apart from another row's:
    // "Edit##cc" still reads "Edit". Without it, the country row's buttons would clash with those
    // of the postal code.
    std::snprintf(edit, sizeof edit, "%s%s", T("Edit"), suffix);
    std::snprintf(save, sizeof save, "%s%s", T("Save"), suffix);
    std::snprintf(cancel, sizeof cancel, "%s%s", T("Cancel"), suffix);
    if (!editing) {
        if (value[0]) text_colour(th, 11, value);
        else text_colour(th, 12, empty);
        ImGui::SameLine(right_edge() - 78);
        if (ImGui::Button(edit, ImVec2(78, 28))) {
            // Editing works on a copy, so typing leaves the stored value alone until Save or
            // Enter, and Cancel has nothing to undo.
            copy_str(buf, size, value);
            editing = true;
        }
        return;
    }
    // Leaves room for the two buttons of 78 and the two gaps: with 400 available and a spacing of
    // 8, the field gets 228. min_w is the least it shrinks to.
    ImGui::SetNextItemWidth(std::max(min_w, ImGui::GetContentRegionAvail().x - 156 - 2 * g));
    const bool enter = ImGui::InputText(field, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, g);
    const bool saved = ImGui::Button(save, ImVec2(78, 28));
    ImGui::SameLine(0, g);
    if (ImGui::Button(cancel, ImVec2(78, 28))) editing = false;
    // Enter and Save do the same. Empty text is handed to store as well, which is how a value can
    // be cleared.
    if (enter || saved) {
        store(m, buf);
        editing = false;
    }
}

}  // namespace

void panel_solar_draw(LauncherModel* m, const LauncherTheme* tp) {
    const LauncherTheme& th = *tp;
    // A reference to the live settings, not a copy.
    const TessorLauncherCSettings& s = m->settings;
    begin_card("solar", 0, true);
    eyebrow_tracked("SOLAR SENSOR");
    // Source 0 is live and 1 is fixed. The choice is read once at the top, so a press on the other
    // button changes the tick and the rows below on the next frame.
    const bool live = s.solar_source == 0;
    solar_label(th, "Light source");
    // Starts far enough left of the edge for two buttons of 96 and the spacing between them.
    ImGui::SameLine(right_edge() - 2 * 96 - th.spacing);
    // The tick falls back to "*" through glyph_or; the chosen source's button carries it.
    const std::string tick = std::string(" ") + glyph_or("\xE2\x9C\x93", 0x2713, "*");
    if (ImGui::Button((std::string(T("Live")) + (live ? tick : "") + "##solarlive").c_str(), ImVec2(96, 28)))
        launcher_model_set_solar_source(m, 0);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Read the current sunlight where you are."));
    ImGui::SameLine(0, th.spacing);
    if (ImGui::Button((std::string(T("Fixed")) + (live ? "" : tick) + "##solarfixed").c_str(), ImVec2(96, 28)))
        launcher_model_set_solar_source(m, 1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Hold a chosen level. Makes no network request."));
    ImGui::Dummy(ImVec2(0, 4));
    if (!live) {
        solar_label(th, "Level");
        ImGui::SameLine(right_edge() - 200);
        // The slider moves a local copy in nine steps, 0 to 8, and the model is told only when it
        // changes.
        int level = s.solar_manual_step;
        ImGui::SetNextItemWidth(200);
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, level);
    } else {
        // Stands in for an empty postal code and tells the user what leaving it empty means.
        const std::string dark = std::string("(not set ") + glyph_or("\xE2\x80\x94", 0x2014, "-") + " sensor stays dark)";
        solar_text_row(m, th, "Postal code", s.solar_zip, dark.c_str(), s_zip_editing, s_zip_buf, sizeof s_zip_buf,
                       "##solarzip", "", 80, launcher_model_set_solar_zip);
        ImGui::Dummy(ImVec2(0, 4));
        solar_text_row(m, th, "Country", s.solar_country, "us", s_cc_editing, s_cc_buf, sizeof s_cc_buf, "##solarcc", "##cc", 60,
                       launcher_model_set_solar_country);
        ImGui::Dummy(ImVec2(0, 4));
        solar_label(th, "Full sun");
        ImGui::SameLine(right_edge() - 200);
        // A value below 1 means not set and is shown as 900. That figure is only displayed:
        // nothing is stored until the slider is moved.
        int sun = s.solar_full_sun < 1 ? 900 : s.solar_full_sun;
        ImGui::SetNextItemWidth(200);
        if (ImGui::SliderInt("##solarfullsun", &sun, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, sun);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", T("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
    }
    end_card();
}
