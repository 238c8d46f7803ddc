/*
 * Draws the menu with Dear ImGui and turns pointer clicks and hovering into the same model calls
 * that other input uses. Each frame picks desktop or touch sizes from the descriptor's flags,
 * pushes the theme's style, and lays out sections and items side by side or, on narrow displays,
 * one after the other. The widgets keep no menu state here: cursor, open page, text being edited
 * and status countdown all live in the model, which is changed while it is being drawn. Code that
 * follows a click must therefore allow for a page that has just changed. It has to run inside an
 * ImGui frame.
 */
#include "launcher/menu/runtime_ui_imgui.h"

#include "launcher/themes/launcher_theme.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Theme measurements in pixels, copied so that the touch layout can enlarge them all by one factor
// without altering the theme.
struct Metrics {
    float spacing, inset, edge, corner, window_corner, row_height;
};

ImVec4 col(const LauncherColor& c, float alpha_scale = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }
// GetColorU32 also applies the style's global alpha, so text drawn by hand between BeginDisabled
// and EndDisabled fades with its row.
ImU32 col32(const LauncherColor& c, float alpha_scale = 1.0f) { return ImGui::GetColorU32(col(c, alpha_scale)); }

// Selects a section the way entering it would, but keeps whether its page is shown.
void select_section(TessorRuntimeUi* ui, size_t s) {
    // Lets hovering preview another section in the side column without moving the user into its
    // page.
    const int32_t shown = ui->in_section;
    tessor_runtime_ui_enter_section(ui, s);
    ui->in_section = shown;
}

void value_text(const TessorRuntimeUi* ui, const TessorRuntimeUiItem* item, char* out, size_t cap) {
    if (item->kind == TESSOR_RUNTIME_UI_TEXT) {
        tessor_runtime_ui_current_text(ui, item, out, cap);
        // An empty text gets a placeholder so that the row does not look as if it had no value.
        if (!out[0]) std::snprintf(out, cap, "(not set)");
        return;
    }
    if (item->kind == TESSOR_RUNTIME_UI_ACTION) {
        std::snprintf(out, cap, "OPEN");
        return;
    }
    int v = 0;
    if (!tessor_runtime_ui_current_value(ui, item, &v)) {
        std::snprintf(out, cap, "Unavailable");
        return;
    }
    if (item->kind == TESSOR_RUNTIME_UI_TOGGLE) {
        std::snprintf(out, cap, "%s", v ? "On" : "Off");
        return;
    }
    if (item->kind == TESSOR_RUNTIME_UI_CHOICE && item->choices) {
        // A zero count is taken from the range, never below zero. The label then comes from the
        // first matching entry of choice_values or, without that table, from index v - min; no
        // match shows "Unavailable".
        const size_t n = item->choice_count ? item->choice_count : size_t(std::max(0, item->max - item->min + 1));
        const char* label = nullptr;
        if (item->choice_values) {
            for (size_t i = 0; i < n && !label; ++i)
                if (item->choice_values[i] == v) label = item->choices[i];
        } else if (long(v) - item->min >= 0 && size_t(long(v) - item->min) < n) {
            label = item->choices[v - item->min];
        }
        std::snprintf(out, cap, "%s", label ? label : "Unavailable");
        return;
    }
    // This one setting is stored in hundredths: 150 is shown as "1.50x".
    if (item->key && std::strcmp(item->key, "input.gyro_sensitivity") == 0) std::snprintf(out, cap, "%.2fx", v / 100.0);
    else std::snprintf(out, cap, "%d", v);
}

void draw_sections(TessorRuntimeUi* ui, const Metrics& mt, bool single_column) {
    for (size_t s = 0; s < ui->section_count; ++s) {
        // The index serves as the ID, so two sections with the same name remain separate widgets.
        ImGui::PushID(int(s));
        const bool clicked = ImGui::Selectable(ui->sections[s], s == ui->section, 0, ImVec2(0, mt.row_height));
        const bool hovered = ImGui::IsItemHovered();
        // In one column a click opens the section's page, while hovering only moves the selection.
        // With two columns the items are already visible, so click and hover both just select, and
        // only when the section differs, not on each frame the pointer rests there.
        if (single_column && clicked) {
            tessor_runtime_ui_enter_section(ui, s);
        } else if ((clicked || hovered) && s != ui->section) {
            select_section(ui, s);
        }
        ImGui::PopID();
    }
}

void draw_items(TessorRuntimeUi* ui, const LauncherTheme& th, const Metrics& mt, bool touch) {
    const float gap = touch ? 12.0f : 6.0f;
    const size_t count = tessor_runtime_ui_page_entry_count(ui);
    for (size_t i = 0; i < count; ++i) {
        char name[128];
        const TessorRuntimeUiItem* item = tessor_runtime_ui_page_entry(ui, i, name, sizeof name);
        // With two columns the items are visible before the page is entered; until then no row is
        // highlighted.
        const bool selected = ui->in_section && ui->cursor == i;
        ImGui::PushID(int(i));
        if (!item) {
            char label[160];
            std::snprintf(label, sizeof label, "%s  >", name);
            if (ImGui::Selectable(label, selected, 0, ImVec2(0, mt.row_height))) {
                ui->cursor = i;
                ui->in_section = 1;
                // Entering a folder replaces the page, so count and i no longer describe it. The
                // loop is left at once, after popping the ID pushed for this row.
                if (tessor_runtime_ui_enter_folder(ui, i)) {
                    ImGui::PopID();
                    return;
                }
            } else if (ImGui::IsItemHovered()) {
                // Hovering moves the model's own cursor, so pointer and pad share a single
                // highlight.
                ui->cursor = i;
                ui->in_section = 1;
            }
            ImGui::PopID();
            continue;
        }
        // Sampled once per row: a click below may change whether the item is enabled, and
        // BeginDisabled and EndDisabled must still pair up.
        const bool enabled = tessor_runtime_ui_item_enabled(ui, item) != 0;
        char value[128];
        value_text(ui, item, value, sizeof value);
        if (!enabled) ImGui::BeginDisabled();
        const bool has_help = item->help && item->help[0];
        const float row_h = mt.row_height + (has_help ? mt.spacing : 0.0f);
        const bool range = item->kind == TESSOR_RUNTIME_UI_RANGE;
        const float bw = touch ? std::max(0.9f * row_h, 76.0f) : 38.0f;
        // Width kept free for the two buttons, so the value is shifted left of them. With a
        // spacing of 8 on desktop it is 6 + 2 * 38 + 8 = 90.
        const float reserved = range ? gap + 2.0f * bw + mt.spacing : 0.0f;
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const float row_w = ImGui::GetContentRegionAvail().x;
        // The row's Selectable spans its full width; without the overlap flag it would take the
        // clicks meant for the buttons or edit field laid on top.
        const bool overlap = range || item->kind == TESSOR_RUNTIME_UI_TEXT;
        if (ImGui::Selectable("##setting", selected, overlap ? ImGuiSelectableFlags_AllowItemOverlap : 0,
                              ImVec2(0, row_h))) {
            ui->cursor = i;
            ui->in_section = 1;
            // adjust_current is given no item, so the cursor has to be set first. A click on a
            // range row only selects it, because its value has a direction and is changed by the
            // buttons.
            if (!range) tessor_runtime_ui_adjust_current(ui, 1, 1, 0);
        } else if (ImGui::IsItemHovered()) {
            ui->cursor = i;
            ui->in_section = 1;
        }
        // The widgets placed over the row move ImGui's layout cursor. This position, just below
        // the row, is restored at the end so that the next row starts in the right place.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddText(ImVec2(pos.x + mt.inset, pos.y + mt.spacing), enabled ? col32(th.text) : col32(th.text_muted, 0.65f),
                    item->label ? item->label : "");
        const bool editing = selected && enabled && ui->text_active && item->kind == TESSOR_RUNTIME_UI_TEXT;
        // The edit field takes the value's place, so the old text is not drawn beneath it.
        if (!editing) {
            const float vw = ImGui::CalcTextSize(value).x;
            dl->AddText(ImVec2(pos.x + row_w - mt.inset - vw - reserved, pos.y + mt.spacing),
                        selected && enabled ? col32(th.accent_text) : col32(th.text_muted), value);
        }
        if (has_help)
            dl->AddText(ImVec2(pos.x + mt.inset, pos.y + mt.spacing + ImGui::GetTextLineHeight() + 2.0f),
                        col32(th.text_muted), item->help);
        if (editing) {
            const float fh = ImGui::GetFrameHeight();
            // On touch the field takes 42 percent of the row within limits: a row of 1000 gives
            // 420, one of 500 gives 240.
            const float w = touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
            const float h = touch ? std::max(0.72f * row_h, fh) : fh;
            ImGui::SetCursorScreenPos(ImVec2(pos.x + row_w - mt.inset - w, pos.y + (row_h - h) * 0.5f));
            ImGui::PushItemWidth(w);
            // Focus is requested for the InputText that follows, and only while no widget is
            // active, so that another control being pressed does not lose it.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            const bool entered = ImGui::InputText("##edit", ui->text_buffer, sizeof ui->text_buffer,
                                                  ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
            // Must be read before another widget is submitted, since it refers to the last item.
            const bool mine = ImGui::IsItemActive();
            ImGui::PopItemWidth();
            // Enter commits the buffer and ends the edit whatever the commit returns. Escape, or
            // another widget becoming active, ends it without committing. While nothing is active
            // yet, as when the focus request is still pending, the edit stays open.
            if (entered) {
                tessor_runtime_ui_commit_text(ui, item, ui->text_buffer);
                ui->text_active = 0;
            } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
                ui->text_active = 0;
            } else if (!mine && ImGui::IsAnyItemActive()) {
                ui->text_active = 0;
            }
        }
        if (range && enabled) {
            const float fh = ImGui::GetFrameHeight();
            const float h = touch ? std::max(0.72f * row_h, fh) : fh;
            // Buttons are placed from the right edge inwards. In a row 500 wide with a spacing of
            // 8, plus starts at 454 and minus at 410, which is where the reserved width of 90
            // begins.
            const float plus_x = pos.x + row_w - mt.spacing - bw;
            const float y = pos.y + (row_h - h) * 0.5f;
            ImGui::SetCursorScreenPos(ImVec2(plus_x - gap - bw, y));
            if (ImGui::Button("-", ImVec2(bw, h))) {
                ui->cursor = i;
                ui->in_section = 1;
                tessor_runtime_ui_adjust_current(ui, -1, 1, 0);
            }
            ImGui::SetCursorScreenPos(ImVec2(plus_x, y));
            if (ImGui::Button("+", ImVec2(bw, h))) {
                ui->cursor = i;
                ui->in_section = 1;
                tessor_runtime_ui_adjust_current(ui, 1, 1, 0);
            }
        }
        ImGui::SetCursorScreenPos(after);
        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

void draw_toast(TessorRuntimeUi* ui, const LauncherTheme& th) {
    const ImGuiIO& io = ImGui::GetIO();
    // The pivot centres the window on its top edge, so it stays centred while it resizes itself to
    // its text.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, th.edge), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.92f * ui->panel_opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, th.window_corner);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(th.edge, th.inset));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(th.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, col(th.accent_text, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##tessor-runtime-ui-toast", nullptr, flags)) {
        if (ui->toast_title[0]) ImGui::TextColored(col(th.accent_text), "%s", ui->toast_title);
        if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
        // Drawn unformatted, so a percent sign in the message is plain text.
        if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
    }
    // ImGui requires End even when Begin returns false, so it stays outside the condition.
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

}  // namespace

extern "C" void tessor_runtime_ui_render_imgui(TessorRuntimeUi* ui) {
    if (!ui || !ImGui::GetCurrentContext()) return;
    const LauncherTheme th = launcher_theme_by_name(ui->desc.theme);
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    // A display without area would give negative window sizes below.
    if (W <= 0.0f || H <= 0.0f) return;
    if (!ui->open) {
        if (tessor_runtime_ui_toast_visible(ui)) draw_toast(ui, th);
        return;
    }
    const bool touch = (ui->desc.flags & TESSOR_RUNTIME_UI_TOUCH_LAYOUT) != 0;
    const float m = std::min(W, H);
    Metrics mt{th.spacing, th.inset, th.edge, th.corner, th.window_corner, th.row_height};
    ImVec2 size(std::min(W - 48.0f, 780.0f), std::min(H - 48.0f, 680.0f));
    bool two_columns = W >= 640.0f;
    float section_w = 190.0f;
    if (touch) {
        // The factor makes a row 8.5 percent of the shorter side, held between 92 and 124 pixels.
        // With a side of 1440 and a theme row of 40 it is 122.4 / 40 = 3.06, and the other
        // measurements grow with it. The theme's row height must not be zero.
        const float f = std::clamp(0.085f * m, 92.0f, 124.0f) / th.row_height;
        mt = Metrics{mt.spacing * f, mt.inset * f, mt.edge * f, mt.corner * f, mt.window_corner * f, mt.row_height * f};
        // Covers both sides together: a shorter side of 1080 gives 27 pixels each, 54 in all.
        const float margin = 2.0f * std::max(0.025f * m, 20.0f);
        size = ImVec2(W - margin, H - margin);
        two_columns = W >= 900.0f;
        section_w = std::clamp(0.2f * W, 280.0f, 520.0f);
    }

    // The background list lies behind every ImGui window, so this dims the game and not the menu.
    // Adding 0.5 rounds to the nearest alpha step.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(W, H),
                                                  IM_COL32(0, 0, 0, int(ui->backdrop_dim * 255.0f + 0.5f)));
    ImGui::SetNextWindowPos(ImVec2(W * 0.5f, H * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The desktop layout pushes the current values back unchanged, so the number of pushes, and
    // the matching pop at the end, is the same for both layouts.
    const float grab = touch ? std::max(1.5f * mt.edge, 30.0f) : style.GrabMinSize;
    const float scrollbar = touch ? std::max(1.5f * mt.edge, 30.0f) : style.ScrollbarSize;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, mt.window_corner);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, mt.corner);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, mt.corner);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(mt.edge, mt.edge));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(mt.spacing, mt.spacing));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, scrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(th.bg, 0.98f * ui->panel_opacity));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(th.panel, 0.96f * ui->panel_opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, col(th.border));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, col(th.text_muted));
    ImGui::PushStyleColor(ImGuiCol_Header, col(th.button_hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, col(th.panel_hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, col(th.accent_strong));
    ImGui::PushStyleColor(ImGuiCol_Button, col(th.button));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(th.button_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(th.accent_strong));

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (!ui->text_active) flags |= ImGuiWindowFlags_NoNav;  // navigation is the model's business
    if (ImGui::Begin("##tessor-runtime-ui", nullptr, flags)) {
        if (touch) {
            const float s = std::clamp(0.036f * m, 34.0f, 48.0f);
            const ImFont* font = ImGui::GetFont();
            const float base = font->FontSize * font->Scale * io.FontGlobalScale;
            // Enlarges text towards 3.6 percent of the shorter side, from 34 to 48 pixels, without
            // ever shrinking it: a 13 pixel font on a side of 1080 is scaled by 38.88 / 13, about
            // 2.99. The check avoids dividing by zero.
            if (base > 0.0f) ImGui::SetWindowFontScale(std::clamp(s / base, 1.0f, 4.0f));
        }
        const ImGuiStyle& st = ImGui::GetStyle();
        ImGui::TextColored(col(th.accent_text), "%s", ui->desc.title ? ui->desc.title : "Settings");
        if (ui->desc.subtitle && ui->desc.subtitle[0]) {
            ImGui::SameLine(ImGui::GetWindowWidth() - st.WindowPadding.x - ImGui::CalcTextSize(ui->desc.subtitle).x);
            ImGui::TextDisabled("%s", ui->desc.subtitle);
        }
        ImGui::Separator();

        // A height of zero lets ImGui size the Resume button by itself on desktop.
        const float footer_h = touch ? std::max(0.82f * mt.row_height, ImGui::GetFrameHeight()) : 0.0f;
        const float avail = ImGui::GetContentRegionAvail().y;
        // Measured after the heading, so the body takes what is left once the footer's height is
        // set aside; the footer would otherwise be pushed out of a window that does not scroll.
        const float body_h = touch ? avail - (2.0f * mt.spacing + footer_h)
                                   : avail - (ImGui::GetTextLineHeightWithSpacing() + mt.edge + 2.0f);
        char page[256];
        // Copied before the Back buttons run, so a press still shows the old title for the rest of
        // this frame.
        tessor_runtime_ui_page_title(ui, page, sizeof page);
        if (two_columns) {
            ImGui::BeginChild("##sections", ImVec2(section_w, body_h));
            draw_sections(ui, mt, false);
            ImGui::EndChild();
            ImGui::SameLine();
            ImGui::BeginChild("##items", ImVec2(0, body_h));
            if (ui->folder_path[0]) {
                if (ImGui::SmallButton("< Back")) tessor_runtime_ui_leave_folder(ui);
                ImGui::SameLine();
            }
            ImGui::TextColored(col(th.accent_text), "%s", page);
            ImGui::Separator();
            draw_items(ui, th, mt, touch);
            ImGui::EndChild();
        } else {
            ImGui::BeginChild("##content", ImVec2(0, body_h));
            if (!ui->in_section) {
                draw_sections(ui, mt, true);
            } else {
                // Back climbs one folder at a time; only when there is no folder to leave does it
                // return to the section list.
                if (ImGui::SmallButton("< Back") && !tessor_runtime_ui_leave_folder(ui)) tessor_runtime_ui_leave_section(ui);
                ImGui::SameLine();
                ImGui::TextUnformatted(page);
                ImGui::Separator();
                // Checked again because the Back button just above may have left the section.
                if (ui->in_section) draw_items(ui, th, mt, touch);
            }
            ImGui::EndChild();
        }

        ImGui::Separator();
        if (touch) {
            ImGui::TextDisabled("Tap a section or setting");
        } else {
            ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                                ui->desc.accept_label ? ui->desc.accept_label : "Select",
                                ui->desc.back_label ? ui->desc.back_label : "Back");
        }
        if (ui->status_frames) {
            ImGui::SameLine();
            ImGui::TextColored(col(th.accent_text), "%s", ui->status_text);
            // Counted down by wall time: the 180-frame confirm window is three seconds at any rate.
            const float e = io.DeltaTime * 60.0f;
            // The fraction carries what whole counts cannot hold. At 120 frames a second each
            // frame adds 0.5, so the counter drops by one on every second frame. Once the elapsed
            // amount reaches the remaining count it is set to zero, as subtracting could wrap the
            // unsigned value.
            if (e > 0.0f) {
                const float a = e + ui->status_fraction;
                if (a < float(ui->status_frames)) {
                    const float whole = std::floor(a);
                    ui->status_frames -= uint32_t(whole);
                    ui->status_fraction = a - whole;
                } else {
                    ui->status_frames = 0;
                    ui->status_fraction = 0.0f;
                }
            }
        }
        float rw = ImGui::CalcTextSize("Resume").x + 2.0f * mt.edge;
        if (touch) rw = std::max(rw, 320.0f);
        // Right-aligns the button on the footer line, after the hint and any status text.
        ImGui::SameLine(ImGui::GetWindowWidth() - st.WindowPadding.x - rw);
        if (ImGui::Button("Resume", ImVec2(rw, footer_h))) tessor_runtime_ui_close(ui);
    }
    ImGui::End();
    // These counts must equal the pushes above, so a colour or variable added there has to be
    // added here too.
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(7);
    // Comes after the pops because draw_toast pushes its own style, and it uses the theme's
    // unscaled sizes in the touch layout as well.
    if (tessor_runtime_ui_toast_visible(ui)) draw_toast(ui, th);
}
