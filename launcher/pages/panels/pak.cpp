// The transfer-pak panel of the consoles with controller paks: a card per port that holds a
// transfer pak, with the cartridge, its battery save and their file picks.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/panels/registry.h"
#include "launcher/pages/pickers.h"
#include "launcher/pages/widgets.h"

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

// Both dimensions are required, as fitted divides by each of them.
bool loaded(const LauncherTexture& t) { return t.id && t.width > 0 && t.height > 0; }

// The image fitted into w x h at its own aspect, or an empty box of that size.
void fitted(const LauncherTexture& t, float w, float h) {
    if (!loaded(t)) {
        ImGui::Dummy(ImVec2(w, h));
        return;
    }
    // The smaller ratio wins so that neither side overflows. A 100 by 50 image in an 88 by 112 box
    // gives min(0.88, 2.24) = 0.88 and is drawn 88 by 44.
    const float s = std::min(w / float(t.width), h / float(t.height));
    ImGui::Image(ImTextureID(uintptr_t(t.id)), ImVec2(float(t.width) * s, float(t.height) * s));
}

void muted(const LauncherTheme& th, const std::string& text, float width) {
    char shown[320];
    elide_left(text.c_str(), width, shown, sizeof shown);
    text_colour_as_is(th, 12, shown);
}

// Fills in everything but the completion callback, which the callers set before they submit the
// request.
PickRequest open_request(const char* title, std::vector<std::string> patterns, const char* label) {
    PickRequest r;
    r.title = title;
    r.patterns = std::move(patterns);
    r.description = label;
    return r;
}

}  // namespace

// Finds the most columns of at least 300 that fit, where c columns need c * 300 + (c - 1) *
// spacing. With 940 available and spacing 20, 960 / 320 gives 3; for two cards that is clamped to
// 2, each (940 - 20) / 2 = 460 wide. One column is the minimum, even when less than 300 is
// available.
void pak_layout(float available, float spacing, int cards, int* columns, float* width) {
    int c = int((spacing + available) / (300 + spacing));
    c = std::clamp(c, 1, std::max(1, cards));
    float w = (available - float(c - 1) * spacing) / float(c);
    if (w < 1) w = available;
    *columns = c;
    *width = w;
}

// Prefers the title read from the cartridge and falls back to the file name when the info isn't
// valid or has no title. Port indexes the model's arrays unchecked, so callers pass one that
// exists.
std::string pak_cart_name(const LauncherModel* m, int port) {
    const char* rom = m->settings.tpak_rom[port];
    if (!rom[0]) return T("Empty");
    if (m->tpak_info_valid[port] && m->tpak_info[port].cart_title[0]) return m->tpak_info[port].cart_title;
    return base_name_of(rom);
}

std::string pak_cart_detail(const LauncherModel* m, int port) {
    if (!m->settings.tpak_rom[port][0]) return T("No cartridge");
    const TessorLauncherCTpakInfo& info = m->tpak_info[port];
    // The info fields count only while the valid flag is set, so the flag is tested before any of
    // them is read.
    if (!m->tpak_info_valid[port] || !info.save_summary[0]) return T("No save data");
    if (!info.cart_id[0]) return info.save_summary;
    return std::string(info.save_summary) + "  \xC2\xB7  ID " + info.cart_id;
}

// Lays the card out by offsets from the starting cursor o, not by ImGui's flow. That keeps the
// text column in place even when the pak image is narrower than its 88 by 112 box.
void pak_body_transfer(LauncherModel* m, const LauncherTheme& th, int port) {
    const ImVec2 o = ImGui::GetCursorPos();
    const float W = std::min(ImGui::GetContentRegionAvail().x, 420.0f);
    fitted(g_tpak, 88, 112);
    const float x1 = o.x + 88 + 12;
    const bool cart = m->settings.tpak_rom[port][0] != 0;
    // Colours 1 to 4 pick their own cartridge image; no cartridge, invalid info or any other value
    // uses entry 0. This keeps the index into g_cart between 0 and 4.
    const int colour = cart && m->tpak_info_valid[port] && m->tpak_info[port].cart_colour >= 1 &&
                               m->tpak_info[port].cart_colour <= 4
                           ? m->tpak_info[port].cart_colour
                           : 0;
    ImGui::SetCursorPos(ImVec2(x1, o.y));
    fitted(g_cart[colour], 28, 28);
    // The 100 is the image width of 88 plus the gap of 12, so at the full width of 420 the column
    // is 320. The 32 taken off for the text is the 28 icon and a gap of 4.
    const float V = std::max(80.0f, W - 100);
    ImGui::SetCursorPos(ImVec2(x1 + 32, o.y + 2));
    char shown[320];
    elide_left(pak_cart_name(m, port).c_str(), V - 32, shown, sizeof shown);
    text_colour_as_is(th, cart ? 11 : 12, shown);
    ImGui::SetCursorPos(ImVec2(x1 + 32, o.y + 2 + ImGui::GetTextLineHeight() + 4));
    muted(th, pak_cart_detail(m, port), V - 32);
    ImGui::SetCursorPos(ImVec2(x1, o.y + 48));
    if (ImGui::Button(T(cart ? "Change cartridge..." : "Insert cartridge..."), ImVec2(V, 28))) {
        PickRequest r = open_request("Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)");
        r.complete = [m, port](const char* path) {
            if (path) launcher_model_set_tpak_rom(m, port, path);
        };
        request_file_picker(std::move(r));
    }
    if (!cart) {
        // Moves below the 112-high image, to the same height where the save section starts when
        // there is a cartridge.
        ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
        return;
    }
    ImGui::SetCursorPos(ImVec2(x1, o.y + 80));
    if (ImGui::Button(T("Remove"), ImVec2(V, 26))) {
        launcher_model_clear_tpak(m, port);
        // The call flips the state, so it is made only if clearing the cartridge also switched the
        // pak off. The local cart flag is still true here, and the save section is drawn once more
        // in this frame.
        if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);  // the pak stays in
    }
    ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
    text_colour(th, 12, "Battery save");
    const char* save = m->settings.tpak_save[port];
    muted(th, save[0] ? base_name_of(save) : T("Default (runtime chooses)"), W);
    const float G = th.spacing;
    // Two buttons and the gap between them fill W: 420 with a gap of 12 gives 204 each.
    const float bw = (W - G) / 2;
    if (ImGui::Button(T("Browse save..."), ImVec2(bw, 26))) {
        PickRequest r = open_request("Select battery save", {"*.srm"}, "Game Boy battery save (.srm)");
        r.complete = [m, port](const char* path) {
            if (path) launcher_model_set_tpak_save(m, port, path);
        };
        request_file_picker(std::move(r));
    }
    ImGui::SameLine(0, G);
    if (ImGui::Button(T("Use default"), ImVec2(bw, 26))) launcher_model_set_tpak_save(m, port, "");
}

void pak_kind_picker(LauncherModel* m, int port, float width) {
    ImGui::PushID("pak");
    ImGui::PushID(port);
    const bool tpak = launcher_model_tpak_enabled(m, port) != 0;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", T(tpak ? "Transfer Pak" : "None"))) {
        // Toggling has no target state, so picking the entry that is already active must do
        // nothing; otherwise it would switch to the other kind.
        if (ImGui::Selectable(T("None"), !tpak) && tpak) launcher_model_toggle_tpak(m, port);
        if (ImGui::Selectable(T("Transfer Pak"), tpak) && !tpak) launcher_model_toggle_tpak(m, port);
        ImGui::EndCombo();
    }
    ImGui::PopID();
    ImGui::PopID();
}

// Nests a filled card in a transparent one that sets the column width. The background colour is
// popped before the inner card begins, so the inner one isn't made transparent too. Both cards
// have to be ended, and ports count from 0 while the heading counts from 1.
void draw_pak_card(LauncherModel* m, const LauncherTheme& th, int port, float width) {
    char id[16];
    std::snprintf(id, sizeof id, "pk%d", port);
    ImGui::PushID(port);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_card(id, width, false);
    ImGui::PopStyleColor();
    std::snprintf(id, sizeof id, "pak%d", port);
    begin_card(id, 0, true);
    const bool tpak = launcher_model_tpak_enabled(m, port) != 0;
    char head[96];
    std::snprintf(head, sizeof head, "%s %d - %s", T("PLAYER"), port + 1, T(tpak ? "Transfer Pak" : "None"));
    // Changes plain ASCII letters alone. The bytes of multi-byte UTF-8 characters fall outside a
    // to z, so translated text isn't damaged.
    for (char* c = head; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
    eyebrow_tracked(head);
    if (tpak) pak_body_transfer(m, th, port);
    end_card();
    end_card();
    ImGui::PopID();
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* tp) {
    const LauncherTheme& th = *tp;
    const int ports = launcher_model_pak_ports(m);
    if (ports < 1) return;
    // Ports with a pak are gathered before drawing, up to four, so the layout knows the card count
    // and empty ports leave no gaps: paks in ports 0 and 2 give two adjacent cards. Removing a
    // cartridge while the cards are drawn doesn't change the list either.
    int with[4], n = 0;
    for (int i = 0; i < ports && n < 4; ++i)
        if (launcher_model_tpak_enabled(m, i)) with[n++] = i;
    if (!n) return;
    int columns = 1;
    float width = 0;
    pak_layout(ImGui::GetContentRegionAvail().x, th.spacing, n, &columns, &width);
    for (int k = 0; k < n; ++k) {
        // A non-zero remainder continues the row; zero starts a new one, with a vertical gap
        // except before the first. Three cards in two columns put k = 2 on the second row.
        if (k % columns) ImGui::SameLine(0, th.spacing);
        else if (k) ImGui::Dummy(ImVec2(0, th.spacing));
        draw_pak_card(m, th, with[k], width);
    }
}
