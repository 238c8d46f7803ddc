// The launcher's top-level drawing: backdrop, header with navigation, the band, the current page's
// body, the footer and the dialogs.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/panels/registry.h"
#include "launcher/pages/widgets.h"

// Layout facts for the panels, set while a page is being laid out. Each must be written before the
// panel that depends on it is drawn, since drawing happens at once.
float g_game_visible_h = 0;
bool g_game_fill_h = false, g_save_fill_h = false, g_settings_two_col = false;
int32_t g_dashboard_columns = 0;

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

float s_ui_width = 0;  // the window's logical width this frame

// Accepts null, so the pages can pass on a panel lookup that found nothing and simply draw no
// panel.
void draw_panel(LauncherModel* m, const LauncherTheme& th, const LauncherPanel* p) {
    if (p) p->draw(m, &th);
}

// Scales by the tighter of the two ratios, which keeps the proportions: a 400 by 100 texture in a
// 240 by 20 box gets 0.2 and is drawn 80 by 20. A missing texture takes up the whole box as blank
// space.
void fit_image(const LauncherTexture& t, float box_w, float box_h) {
    if (t.id && t.width > 0 && t.height > 0) {
        const float s = std::min(box_w / float(t.width), box_h / float(t.height));
        ImGui::Image(ImTextureID(uintptr_t(t.id)), ImVec2(float(t.width) * s, float(t.height) * s));
    } else {
        ImGui::Dummy(ImVec2(box_w, box_h));
    }
}

void draw_header(LauncherModel* m, const LauncherTheme& th) {
    const float top = ImGui::GetCursorPosY(), line = ImGui::GetTextLineHeight();
    if (g_brand.id && g_brand.width > 0) {
        // The 44 by 33 box serves a brand texture without a usable height. Otherwise the logo is
        // 32 high and as wide as its proportions ask, up to 130.
        float bw = 44, bh = 33;
        if (g_brand.height > 0) {
            bh = 32;
            bw = std::min(130.0f, 32.0f * float(g_brand.width) / float(g_brand.height));
        }
        // Repeats fit_image's scale to learn the real height beforehand. A 512 by 64 logo is
        // capped at 130 wide, so it ends up 16.25 high rather than 32.
        const float s = g_brand.height > 0 ? std::min(bw / float(g_brand.width), bh / float(g_brand.height)) : 0;
        const float h = g_brand.height > 0 ? float(g_brand.height) * s : bh;
        // Centres the logo on the text block beside it: a title line at 1.55 scale, the item
        // spacing and one normal line. With a line of 13 and spacing of 4 the block is 37.15 high,
        // so a 32 high logo moves down by about 2.6.
        ImGui::SetCursorPosY(top + (1.55f * line + ImGui::GetStyle().ItemSpacing.y + line - h) / 2);
        fit_image(g_brand, bw, bh);
        ImGui::SameLine(0, 12);
        // The logo may have been moved up or down; the title has to start from the header's top
        // again.
        ImGui::SetCursorPosY(top);
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title[0] ? m->title : "(null)");
    ImGui::SetWindowFontScale(1.0f);
    if (g_wordmark.id) {
        ImGui::Dummy(ImVec2(0, 2));
        fit_image(g_wordmark, 240, 20);
    } else if (m->profile && m->profile->label[0]) {
        text_colour(th, 12, m->profile->label);
    }
    ImGui::EndGroup();
    // The navigation is placed by absolute positions, so the spot below the title is kept here and
    // restored before the band is drawn.
    const ImVec2 after = ImGui::GetCursorPos();
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPosY(top + 6);
    if (m->view == 0) {
        struct Nav {
            const char* label;
            bool shown;
            int page;
        };
        // The page numbers are view values passed to launcher_model_set_view. An entry is shown
        // when the game info supplies what its page needs; Settings needs nothing and is there for
        // each game.
        const TessorLauncherCGameInfo* info = m->info;
        const Nav nav[] = {{"Game", info && info->title_item_ops && info->title_items && info->title_item_count > 0, 10},
                           {"Settings", true, 1},
                           {"Mods", info && info->mod_provider, 4},
                           {"Assist Tools", info && info->assist_tools_offered, 5},
                           {"Credits", info && info->credits_text && info->credits_text[0], 6},
                           {"About", info && info->about_text && info->about_text[0], 11}};
        // 110 wide, or wider where the font cannot fit the label ("Assist Tools" in the built-in one).
        const auto width_of = [](const char* label) {
            return std::max(110.0f, ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x);
        };
        // Starting at -6 cancels the gap counted after the last button. Three buttons of 110 give
        // -6 + 3 * 116 = 342, which is three widths and two gaps.
        float row = -6;
        for (const Nav& b : nav)
            if (b.shown) row += width_of(T(b.label)) + 6;
        float x = right - row;
        for (const Nav& b : nav) {
            if (!b.shown) continue;
            // Uses the same width rule as the sum above; if the two differed, the row would no
            // longer end at the right edge.
            const float w = width_of(T(b.label));
            ImGui::SetCursorPos(ImVec2(x, top + 6));
            if (ImGui::Button(T(b.label), ImVec2(w, 34))) launcher_model_set_view(m, b.page);
            x += w + 6;
        }
    } else if (m->view != 7) {
        ImGui::SetCursorPos(ImVec2(right - 110, top + 6));
        // Views 3 and 9 are reached under view 8 and go back there; the others return to the
        // dashboard, view 0.
        if (ImGui::Button(T("< Back"), ImVec2(110, 34)))
            launcher_model_set_view(m, m->view == 3 || m->view == 9 ? 8 : 0);
    } else {
        // View 7 gets a caption in place of a Back button, so the header offers no way out of it.
        const char* caption = "LOBBY";
        ImGui::SetCursorPos(ImVec2(right - ImGui::CalcTextSize(caption).x, top + (34 - line) / 2));
        text_colour(th, 10, caption);
    }
    ImGui::SetCursorPos(after);
    // The band: an accent line fading to the right, with a glow about its left half.
    ImGui::Dummy(ImVec2(0, 8));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), theme_u32(th, 7, 0.9f), theme_u32(th, 7, 0.15f),
                                theme_u32(th, 7, 0.15f), theme_u32(th, 7, 0.9f));
    // The three rectangles lie inside one another, so their faint alphas add up towards the line:
    // 1/60 + 1/30 + 1/20 is about 0.1 at the centre and 1/60 at the rim.
    const float margins[] = {6, 4, 2}, alphas[] = {1.0f / 60, 1.0f / 30, 0.05f};
    for (int i = 0; i < 3; ++i)
        dl->AddRectFilled(ImVec2(p.x - margins[i], p.y - margins[i]), ImVec2(p.x + w * 0.5f + margins[i], p.y + 2 + margins[i]),
                          theme_u32(th, 7, alphas[i]), margins[i]);
    ImGui::Dummy(ImVec2(0, 2 + 12));
}

void draw_dashboard(LauncherModel* m, const LauncherTheme& th) {
    // This runs inside the "body" child, so the height is that of the page area, not of the whole
    // launcher window.
    g_game_visible_h = ImGui::GetWindowHeight();
    const LauncherPanel* game = launcher_page_panel(m, 0, "game");
    const LauncherPanel* ctrl = launcher_page_panel(m, 0, "controller");
    const LauncherPanel* save = launcher_page_panel(m, 0, "save");
    const LauncherPanel* tpak = launcher_page_panel(m, 0, "tpak");
    const LauncherPanel* ident = launcher_page_panel(m, 0, "identity");
    const float gap = th.inset;
    // A narrow window gets one column with save last. The fill flag is cleared because it may
    // still be set from a wider frame.
    if (s_ui_width <= 819) {
        g_dashboard_columns = 1;
        g_game_fill_h = false;
        for (const LauncherPanel* p : {game, ctrl, tpak, ident, save}) draw_panel(m, th, p);
        return;
    }
    g_dashboard_columns = 2;
    // With three or more visible players the controller list could push the save panel out of
    // view. The right card then takes the full height, and the list scrolls in a child of its own.
    const bool tall = save && launcher_model_visible_player_count(m) >= 3;
    if (game) {
        // Without a save panel the game card fills the height. This flag tells the panel, and the
        // last argument below tells the card, so the two must change together.
        g_game_fill_h = !save;
        begin_card("dash_l", 400, false, save ? 0 : -1);
        draw_panel(m, th, game);
        end_card();
        if (!ctrl) return;
        ImGui::SameLine(0, gap);
    }
    if (!ctrl) return;
    begin_card("dash_r", 0, false, tall || !save ? -1 : 0, tall ? ImGuiWindowFlags_NoScrollbar : 0);
    if (tall) {
        // Keeps 300 pixels and one gap for what follows. With 700 available and a gap of 16 the
        // list gets 384; it does not go below 100.
        ImGui::BeginChild("dash_ctrl", ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300 - gap)));
        draw_panel(m, th, ctrl);
        ImGui::EndChild();
    } else {
        draw_panel(m, th, ctrl);
    }
    for (const LauncherPanel* p : {tpak, ident, save}) {
        if (!p) continue;
        ImGui::Dummy(ImVec2(0, gap));
        // Raised just for the save panel's own draw call and lowered straight after, so no later
        // draw sees it.
        g_save_fill_h = tall && p == save;
        draw_panel(m, th, p);
        g_save_fill_h = false;
    }
    end_card();
}

void draw_settings_page(LauncherModel* m, const LauncherTheme& th) {
    if (m->settings_file_applies) {
        ImGui::TextDisabled("%s", T("Changes are saved when you press Play or close the launcher."));
        ImGui::Spacing();
    }
    const float gap = th.inset;
    // The width one column needs: a long label, 150 for its control and three insets. With a gap
    // of 16 and a label of 190 that is 388, so 800 available (half is 392) gives two columns.
    const float need = 3 * gap + ImGui::CalcTextSize("Affine background smoothing").x + 150;
    const float half = (ImGui::GetContentRegionAvail().x - gap) / 2;
    g_settings_two_col = half >= need;
    const float col = g_settings_two_col ? half : ImGui::GetContentRegionAvail().x;
    const LauncherPanel* video = launcher_page_panel(m, 1, "video");
    const LauncherPanel* audio = launcher_page_panel(m, 1, "audio");
    const bool psx = m->profile && std::strcmp(m->profile->key, "psx") == 0;
    const ImVec2 origin = ImGui::GetCursorPos();
    begin_card("set_l", col, false);
    draw_panel(m, th, video);
    end_card();
    // The item rectangle is in screen coordinates, while SetCursorPos wants window content
    // coordinates. Taking off the window position and adding the scroll converts it; without the
    // scroll term the cards would drift as the page scrolls.
    const float left_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    float right_x = origin.x, right_y = origin.y;
    if (g_settings_two_col) {
        right_x = origin.x + col + gap;
    } else {
        // In a single column the right-hand cards are stacked under the video card instead of
        // beside it.
        right_y = left_bottom + gap;
    }
    // Draws one card at the running position and moves right_y to a gap below its bottom, so the
    // order of calls is the order down the column.
    auto place = [&](const char* id, const LauncherPanel* p) {
        ImGui::SetCursorPos(ImVec2(right_x, right_y));
        begin_card(id, col, false);
        draw_panel(m, th, p);
        end_card();
        right_y = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY() + gap;
    };
    place("set_r", audio);
    bool hotkeys_placed = false;
    // The list ends with a null pointer, and a profile may have none. Video and audio are skipped
    // because they are already placed.
    if (const char* const* list = launcher_profile_panels(m->profile, 1)) {
        for (; *list; ++list) {
            const char* name = *list;
            if (!std::strcmp(name, "video") || !std::strcmp(name, "audio")) continue;
            const bool hk = !std::strcmp(name, "hotkeys");
            // Only the "psx" profile takes hotkeys into this column; elsewhere they are drawn
            // below both columns at the end.
            if (hk && !psx) continue;
            const LauncherPanel* p = launcher_page_panel(m, 1, name);
            if (!p || !(p->column == 1 || hk)) continue;
            char id[48];
            // Each card needs its own ImGui id, so the panel name is added to the prefix, as in
            // "set_r_hotkeys".
            std::snprintf(id, sizeof id, "set_r_%s", name);
            place(id, p);
            hotkeys_placed |= hk;
        }
    }
    // Goes below the longer column, so the hotkeys panel cannot overlap either one.
    ImGui::SetCursorPos(ImVec2(origin.x, std::max(left_bottom + gap, right_y)));
    if (!hotkeys_placed) draw_panel(m, th, launcher_page_panel(m, 1, "hotkeys"));
}

}  // namespace

void draw_ui(LauncherModel* m, const LauncherTheme& th, int width, int) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // A width of zero or less falls back to the viewport's width. It is stored before the pages
    // are drawn because draw_dashboard chooses its columns by it.
    s_ui_width = width > 0 ? float(width) : vp->Size.x;
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(ImVec2(width > 0 ? float(width) : vp->Size.x, vp->Size.y));
    // The window must be transparent, or it would cover the backdrop just drawn. Begin takes the
    // colour, so it can be popped right after.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    draw_header(m, th);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // Holds back 92 pixels for the footer. The band, its gap and the row use 1.5 + 22.25 + 46 =
    // 69.75, and the rest serves item spacing and the bottom margin. The body keeps at least 80.
    ImGui::BeginChild("body", ImVec2(0, std::max(80.0f, ImGui::GetContentRegionAvail().y - 92)));
    switch (m->view) {
    case 0: draw_dashboard(m, th); break;
    case 1: draw_settings_page(m, th); break;
    case 2: draw_panel(m, th, launcher_page_panel(m, 2, "controller_config")); break;
    default: draw_other_page(m, th, m->view); break;
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // Drawn after EndChild, so the footer belongs to the outer window and does not scroll with the
    // page.
    draw_footer_and_dialogs(m, th);
    ImGui::End();
}
