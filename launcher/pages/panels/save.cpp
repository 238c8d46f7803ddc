// The save panel: one memory card per slot, with its switch, name, block strip and file buttons.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/launcher_entry.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/page_texts.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/panels/registry.h"
#include "launcher/pages/pickers.h"
#include "launcher/pages/widgets.h"

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

// Leaves r.complete unset; the caller must fill it in before handing the request on, or the chosen
// path goes nowhere.
PickRequest card_request(const char* title, const char* label, bool save) {
    PickRequest r;
    r.title = title;
    r.patterns = {"*.mcd", "*.mcr", "*.mc"};
    r.description = label;
    r.save_mode = save;
    return r;
}

// Draws one slot as a framed card inside a transparent outer card that sets the width. Both slots
// use the same button and checkbox labels, so the pushed slot number is what keeps their ImGui ids
// apart.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& th, int slot, float width) {
    char id[16];
    std::snprintf(id, sizeof id, "mcc%d", slot);
    ImGui::PushID(slot);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_card(id, width, false);
    ImGui::PopStyleColor();
    std::snprintf(id, sizeof id, "mcp%d", slot);
    begin_card(id, 0, true);
    const ImVec2 top = ImGui::GetCursorPos();
    const float H = 108;
    // The picture is scaled to height H with its own proportions. Without a usable texture an
    // empty box of about 97 by 108 holds the place, so the text beside it still has an item to
    // line up with.
    if (g_memcard.id && g_memcard.width > 0 && g_memcard.height > 0)
        ImGui::Image(ImTextureID(uintptr_t(g_memcard.id)), ImVec2(H * float(g_memcard.width) / float(g_memcard.height), H));
    else
        ImGui::Dummy(ImVec2(0.902439f * H, H));
    // GetItemRectMax is in screen coordinates while SetCursorPos takes window ones, hence the
    // subtraction of the window's position.
    const float text_x = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + 14;
    const bool enabled = m->settings.memcard_enabled[slot] != 0;
    ImGui::SetCursorPos(ImVec2(text_x, top.y));
    // The checkbox flips only this copy; the model's toggle makes the real change. The name and
    // strip below still use `enabled`, so they follow on the next frame.
    bool on = enabled;
    if (ImGui::Checkbox(T("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
    ImGui::SetCursorPos(ImVec2(text_x, top.y + ImGui::GetFrameHeight() + 10));
    char name[40];
    if (m->settings.memcard_path[slot][0]) std::snprintf(name, sizeof name, "%s", base_name_of(m->settings.memcard_path[slot]));
    else std::snprintf(name, sizeof name, "%s %d", T("Memory Card"), slot + 1);
    ImGui::TextColored(theme_vec(th, enabled ? 10 : 12), "%s", name);
    ImGui::SetCursorPosX(text_x);
    char usage[16];
    const uint32_t used = uint32_t(launcher_model_memcard_blocks_used(m, slot));
    memcard_usage_text(used, usage, sizeof usage);
    text_colour(th, 12, usage);
    ImGui::SetCursorPos(ImVec2(top.x, top.y + H + 14));
    // Only the strip and the buttons are faded for a disabled slot. They still take clicks, so a
    // card can be chosen before the slot is enabled.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    const float cw = ImGui::GetContentRegionAvail().x;
    // Fifteen squares have fourteen gaps of 4, which is the 56. A width of 326 gives (326 - 56) /
    // 15 = 18, the largest size; narrower cards shrink the squares.
    const float c = std::min(18.0f, (cw - 56) / 15);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 15; ++i) {
        const ImVec2 a(p.x + float(i) * (c + 4), p.y);
        // `used` is a bit mask, not a count: 5 (binary 101) fills squares 0 and 2.
        dl->AddRectFilled(a, ImVec2(a.x + c, a.y + c), theme_u32(th, used >> i & 1 ? 7 : 4), 3);
        dl->AddRect(a, ImVec2(a.x + c, a.y + c), theme_u32(th, 6), 3);
    }
    ImGui::Dummy(ImVec2(15 * c + 56, c));
    ImGui::Dummy(ImVec2(0, 16));
    const float bw = (cw - th.spacing) * 0.5f;
    if (ImGui::Button(T("Browse"), ImVec2(bw, 32))) {
        PickRequest r = card_request("Select memory card image", "PS1 memory card (.mcd .mcr .mc)", false);
        // The callback may run in a later frame, when the built-in browser is used, so it copies
        // the slot number and needs the model to be alive until then. A null path means cancelled
        // and leaves the card as it was.
        r.complete = [m, slot](const char* path) {
            if (path) launcher_model_set_memcard_path(m, slot, path);
        };
        request_file_picker(std::move(r));
    }
    ImGui::SameLine(0, th.spacing);
    if (ImGui::Button(T("New"), ImVec2(bw, 32))) {
        PickRequest r = card_request("Create new memory card", "PS1 memory card (.mcd)", true);
        r.complete = [m, slot](const char* path) {
            if (path) launcher_model_new_memcard(m, slot, path);
        };
        request_file_picker(std::move(r));
    }
    ImGui::PopStyleVar();
    end_card();
    end_card();
    ImGui::PopID();
}

}  // namespace

void panel_save_draw(LauncherModel* m, const LauncherTheme* tp) {
    const LauncherTheme& th = *tp;
    const int slots = 2;
    int columns = 1;
    float width = 0;
    memcard_layout(ImGui::GetContentRegionAvail().x, slots, th.spacing, &columns, &width);
    for (int i = 0; i < slots; ++i) {
        // With two columns, slot 1 gives 1 % 2 = 1 and joins the first row; with one column it
        // gives 0 and gets a vertical gap instead. The column count must stay at least 1 for the
        // remainder to be defined.
        if (i % columns) ImGui::SameLine(0, th.spacing);
        else if (i) ImGui::Dummy(ImVec2(0, th.spacing));
        draw_memcard_slot(m, th, i, width);
    }
}
