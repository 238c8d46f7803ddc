/*
 * Draws the card by hand over an invisible button, and the copyable field as a recoloured
 * read-only ImGui input.
 */
#include "launcher/pages/lobby/widgets.h"

#include <imgui.h>

#include "launcher/pages/widgets.h"

bool np_mode_card(const LauncherTheme& th, const char* id, const char* title, const char* description, float width,
                  bool selected) {
    ImGui::PushID(id);
    // Both positions are taken before the button moves the cursor: the screen one places the
    // drawing, the local one the next item.
    const ImVec2 at = ImGui::GetCursorScreenPos(), local = ImGui::GetCursorPos();
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
    const bool lit = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + width, at.y + 150);
    dl->AddRectFilled(at, end, theme_u32(th, lit ? 3 : 2), 10);
    if (lit) dl->AddRect(at, end, theme_u32(th, selected ? 7 : 15), 10, 0, 2);
    else dl->AddRect(at, end, theme_u32(th, 6), 10, 0, 1);
    dl->AddText(ImVec2(at.x + 20, at.y + 18), theme_u32(th, selected ? 10 : 11), title ? title : "");
    // Text starts 20 in and wraps at width - 48, leaving 28 free on the right: 252 for a card 300
    // wide.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(at.x + 20, at.y + 50), theme_u32(th, 12),
                description ? description : "", nullptr, width - 48);
    // Card height 150 plus a gap of 14.
    ImGui::SetCursorPos(ImVec2(local.x, local.y + 164));
    ImGui::PopID();
    return clicked;
}

void np_copyable_readonly_input(const char* id, char* text, size_t capacity, const LauncherTheme& th) {
    ImVec4 frame = theme_vec(th, 4);
    // Darkens the colour but leaves its alpha; using it for all three states hides hover and focus
    // changes.
    frame.x *= 0.65f, frame.y *= 0.65f, frame.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 12));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    ImGui::InputText(id, text, capacity, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}
