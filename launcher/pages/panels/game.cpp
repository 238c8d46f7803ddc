// The dashboard's game card with its disc verdict, and the system (BIOS) and identity panels.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/panels/registry.h"
#include "launcher/pages/pickers.h"
#include "launcher/pages/widgets.h"
#include "launcher/platform/launcher_dialogs.h"

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }
const char* const kDiscPatterns[] = {"*.cue", "*.chd", "*.iso", "*.bin", "*.img"};
constexpr const char* kDiscDescription = "PlayStation disc image (.cue .chd .iso .bin .img)";
constexpr const char* kBuiltinBios = "Quenvar BIOS";

// Missing info, a null word and an empty word all end in "ROM", so callers can hand the result to
// a format string or to T without a check of their own.
const char* media_word(const LauncherModel* m) {
    return m->info && m->info->media_word && m->info->media_word[0] ? m->info->media_word : "ROM";
}

// The height is fixed and the width follows the texture's aspect: a 64 by 32 texture at h = 20
// comes out 40 wide. A texture without a height is drawn as a square, which also avoids dividing
// by zero.
void image_box(const LauncherTexture& t, float h) {
    const float w = t.height > 0 ? h * float(t.width) / float(t.height) : h;
    ImGui::Image(ImTextureID(uintptr_t(t.id)), ImVec2(w, h));
}

}  // namespace

// Returns a pointer into path rather than a copy, so it is valid as long as the caller's string
// is. Null gives an empty string, a path without '/' comes back whole, and one ending in '/' gives
// an empty name.
const char* base_name_of(const char* path) {
    if (!path) return "";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Builds the disc part of the card from the model on each frame: a centred headline, a dropdown
// when there are at least two discs, then a three-row checklist. Width is the content width of the
// card, used for centring and for the dropdown.
void draw_verdict_block(LauncherModel* m, const LauncherTheme& th, float width) {
    const bool chosen = m->has_game_file != 0;
    const int v = m->disc.verdict;
    const char* head = "Disc not recognized";
    ImVec4 colour = theme_vec(th, 14);
    const LauncherTexture* icon = &g_verdict_none;
    // The test for a chosen file comes first, so a verdict left in the model can't show while no
    // disc is selected. Verdict 2 changes just the words and the icon and keeps the default
    // colour; a value outside 1 to 3 keeps the "not recognized" defaults set above.
    if (!chosen) head = "No disc selected", colour = theme_vec(th, 12);
    else if (v == 1) head = "Disc verified", colour = theme_vec(th, 13), icon = &g_verdict_ok;
    else if (v == 2) head = "Disc verified (warnings)", icon = &g_verdict_warn;
    else if (v == 3) head = "Disc verification failed", colour = ImVec4(0.945f, 0.322f, 0.322f, 1.0f), icon = &g_verdict_bad;
    // Translated before the line is measured, because the centring below depends on the width of
    // the text that is really shown.
    head = T(head);
    const float ih = 1.35f * ImGui::GetTextLineHeight();
    const bool loaded = icon->id && icon->height > 0;
    // Without a loaded texture the icon is counted as a square of side ih, the same size as the
    // blank placeholder drawn below.
    const float iw = loaded ? ih * float(icon->width) / float(icon->height) : ih;
    // The 6 is the gap passed to SameLine further down, and the two have to stay equal for the
    // line to be centred. With width 300 and a line of 120, the cursor moves 90 to the right.
    const float line = iw + 6 + ImGui::CalcTextSize(head).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - line) * 0.5f);
    // With no texture, a chosen disc gets the drawn mark and an unchosen one gets an empty box.
    // Some item has to be submitted in each case, since SameLine places the headline next to the
    // previous item.
    if (loaded) image_box(*icon, ih);
    else if (chosen) state_mark(v == 1, th);
    else ImGui::Dummy(ImVec2(ih, ih));
    ImGui::SameLine(0, 6);
    ImGui::TextColored(colour, "%s", head);
    ImGui::Dummy(ImVec2(0, 8));
    if (launcher_model_disc_count(m) >= 2) {
        text_colour(th, 12, "Disc Selection");
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::SetNextItemWidth(width);
        // Read once before the list is drawn, so a click inside the loop moves the highlight on
        // the next frame. A negative value means no selection and leaves the preview empty.
        const int sel = launcher_model_disc_selected(m);
        if (ImGui::BeginCombo("##disc_selection", sel >= 0 ? launcher_model_disc_label(m, sel) : "")) {
            for (int i = 0; i < launcher_model_disc_count(m); ++i) {
                // The index keeps the ImGui IDs apart when two discs carry the same label.
                ImGui::PushID(i);
                if (ImGui::Selectable(launcher_model_disc_label(m, i), i == sel)) launcher_model_select_disc(m, i);
                if (i == sel) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }
    if (ImGui::BeginTable("verdict_checklist", 3)) {
        // The label column is at least 96 wide and grows if the font makes "ISO header" plus 18 of
        // padding wider than that.
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18));
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        // An empty value, or no chosen disc, shows a dash in place of the text. The mark column
        // stays blank until a disc is chosen, so an unselected disc doesn't look like a failed
        // check. The value must not be null, as its first character is read.
        auto row = [&](const char* label, const char* value, bool ok) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            text_colour(th, 12, label);
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(chosen && value[0] ? value : glyph_or("\xE2\x80\x94", 0x2014, "-"));
            ImGui::TableSetColumnIndex(2);
            if (chosen) state_mark(ok, th);
        };
        row("Serial", m->disc.serial, m->disc.serial[0] != 0);
        row("Region", m->disc.region, m->disc.region[0] != 0);
        row("ISO header", chosen ? (m->disc.iso_header_ok ? "OK" : "Mismatch") : "", m->disc.iso_header_ok != 0);
        ImGui::EndTable();
    }
}

// The art is drawn first but gets whatever height the rest leaves over, so the space for the
// controls below has to be added up before anything is placed.
void panel_game_draw(LauncherModel* m, const LauncherTheme* tp) {
    const LauncherTheme& th = *tp;
    begin_card("game", 0, true, g_game_fill_h ? -1 : 0);
    const float W = ImGui::GetContentRegionAvail().x;
    const bool disc = m->profile && m->profile->verifies_discs;
    // Fixed estimate of the height used under the art, raised below for each optional block. A
    // disc game with two discs and no native picker needs 318 + 62 + 84 = 464 before any notice.
    // Adding or resizing a control further down means adjusting these numbers, or the card
    // outgrows the visible height.
    float reserve = disc ? 318 : 198;
    if (launcher_model_disc_count(m) >= 2) reserve += 62;
    const bool no_native = !launcher_native_file_picker_available() || g_native_picker_failed;
    if (no_native) reserve += 84;
    // Measured with wrapping at W because the notice is drawn with TextWrapped at the end of the
    // card and may take several lines.
    if (m->notice[0]) reserve += ImGui::CalcTextSize(m->notice, nullptr, false, W).y + ImGui::GetStyle().ItemSpacing.y;
    // With a visible height of 900, a vertical padding of 16 and a reserve of 464, 404 is left and
    // the cap brings it to 368. In a short window the result can be negative, which the next test
    // turns into no art at all.
    const float art = std::min(368.0f, g_game_visible_h - 2 * ImGui::GetStyle().WindowPadding.y - reserve);
    if (art >= 96) {
        if (g_boxart.id && g_boxart.width > 0 && g_boxart.height > 0) {
            // Height decides first, and width takes over if the image is too wide. A square image
            // with art = 368 and W = 300 starts at 368 by 368 and ends at 300 by 300.
            float aw = art * float(g_boxart.width) / float(g_boxart.height), ah = art;
            if (aw > W) aw = W, ah = W * float(g_boxart.height) / float(g_boxart.width);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - aw) * 0.5f);
            const ImVec2 p = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddImageRounded(ImTextureID(uintptr_t(g_boxart.id)), p, ImVec2(p.x + aw, p.y + ah),
                                                        ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
            ImGui::GetWindowDrawList()->AddRect(p, ImVec2(p.x + aw, p.y + ah), theme_u32(*g_th, 6), 4);
            // Draw list calls don't move the layout cursor, so this item claims the space of the
            // picture. Without it the verdict would be drawn over the art.
            ImGui::Dummy(ImVec2(aw, ah));
        } else {
            // A disc case drawn by hand: a body and a label in the theme's colours.
            const float bw = std::min(W, 0.72f * art);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - bw) * 0.5f);
            const ImVec2 p = ImGui::GetCursorScreenPos();
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddRectFilled(p, ImVec2(p.x + bw, p.y + art), theme_u32(*g_th, 3), 6);
            dl->AddRect(p, ImVec2(p.x + bw, p.y + art), theme_u32(*g_th, 6), 6);
            // The label is 0.52 of the case width and slightly taller than wide. For art = 200
            // with enough room, the case is 144 wide and the label about 75 by 78, centred by the
            // offsets on the next line.
            const float L = 0.52f * bw, lh = 1.04f * L;
            const ImVec2 l(p.x + (bw - L) * 0.5f, p.y + (art - lh) * 0.5f);
            dl->AddRectFilled(l, ImVec2(l.x + L, l.y + lh), theme_u32(*g_th, 8), 0.1f * L);
            ImGui::Dummy(ImVec2(bw, art));
        }
    }
    ImGui::Dummy(ImVec2(0, 10));
    if (disc) {
        draw_verdict_block(m, th, W);
    } else {
        char line[96];
        const bool ok = launcher_model_rom_verified(m);
        // The whole sentence is translated before formatting so that word order can differ by
        // language. Each translation must therefore keep exactly one %s, the slot for the media
        // word.
        std::snprintf(line, sizeof line, T(!m->has_game_file ? "No %s loaded" : ok ? "%s verified" : "%s not recognized"),
                      media_word(m));
        // Centres the mark and text together, counting the mark as one text line wide plus the 6
        // of spacing used below.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                             (W - ImGui::GetTextLineHeight() - 6 - ImGui::CalcTextSize(line).x) * 0.5f);
        state_mark(ok, th);
        ImGui::SameLine(0, 6);
        ImGui::TextColored(theme_vec(th, ok ? 13 : 14), "%s", line);
    }
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::BeginTable("meta", 2)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        text_colour(th, 12, "File");
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(m->has_game_file ? m->game_file_display : "(none)");
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 12));
    char label[64], title[64];
    const int sel = launcher_model_disc_selected(m);
    // Stays 0 for fewer than two discs, which selects the labels without a number. A model number
    // of 0 or less does the same.
    const int number = launcher_model_disc_count(m) >= 2 ? launcher_model_disc_number(m, sel) : 0;
    if (number > 0) {
        std::snprintf(label, sizeof label, "%s %s %d", T("Browse For"), T(media_word(m)), number);
        std::snprintf(title, sizeof title, "Select %s %d", media_word(m), number);
    } else {
        std::snprintf(label, sizeof label, "%s %s", T("Browse For"), T(media_word(m)));
        std::snprintf(title, sizeof title, "Select %s", media_word(m));
    }
    // The count must match the pattern pointer passed with it: five entries for a disc game, zero
    // beside a null pointer otherwise.
    const int count = disc ? int(sizeof kDiscPatterns / sizeof *kDiscPatterns) : 0;
    if (ImGui::Button(label, ImVec2(-1, 34)))
        request_rom_picker(m, title, disc ? kDiscPatterns : nullptr, count, disc ? kDiscDescription : nullptr, false);
    // The built-in picker is offered as a second button and the normal one above stays usable. The
    // 84 added to the reserve pays for this message and button.
    if (no_native) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 12));
        ImGui::TextWrapped("%s", T(g_native_picker_failed ? "The desktop file picker could not run."
                                                          : "No desktop file picker (zenity/kdialog) found."));
        ImGui::PopStyleColor();
        char builtin[64];
        std::snprintf(builtin, sizeof builtin, "%s %s (built-in)", T("Browse For"), T(media_word(m)));
        if (ImGui::Button(builtin, ImVec2(-1, 28))) {
            char plain[64];
            std::snprintf(plain, sizeof plain, "Select %s", media_word(m));
            PickRequest r = rom_pick_request(m, plain, disc ? kDiscPatterns : nullptr, count, disc ? kDiscDescription : nullptr);
            // The callback captures the model pointer, not a copy, so the model has to outlive the
            // open picker. A null path leaves the current game as it is.
            r.complete = [m](const char* path) {
                if (path) launcher_model_set_rom(m, path);
            };
            open_builtin_picker(std::move(r));
        }
    }
    if (m->notice[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 14));
        ImGui::TextWrapped("%s", m->notice);
        ImGui::PopStyleColor();
    }
    end_card();
}

// Shows which BIOS is in use and offers two ways to change it. An empty bios_path counts as the
// built-in one, which is then shown by name in the muted colour.
void panel_system_draw(LauncherModel* m, const LauncherTheme* tp) {
    const LauncherTheme& th = *tp;
    begin_card("system", 0, true);
    eyebrow_tracked("SYSTEM");
    const bool chosen = m->settings.bios_path[0] != 0;
    ImGui::AlignTextToFramePadding();
    text_colour(th, 12, "BIOS");
    ImGui::SameLine(0, th.spacing);
    char shown[LAUNCHER_PATH_MAX];
    // Leaves room for the 96-wide Browse button, whose position and size below repeat that number.
    // With 400 available and a small gap of 8, the path gets 296; it never gets less than 50.
    const float vw = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - th.gap_small);
    elide_left(chosen ? m->settings.bios_path : kBuiltinBios, vw, shown, sizeof shown);
    ImGui::TextColored(theme_vec(th, chosen ? 11 : 12), "%s", shown);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 96);
    if (ImGui::Button(T("Browse"), ImVec2(96, 34))) request_bios_picker(m, "Select BIOS file", false);
    // Both this and the matching EndDisabled test the local copy of the state. Testing the model
    // again could leave the pair unbalanced if the click between them changed the path.
    if (!chosen) ImGui::BeginDisabled();
    char use[64];
    std::snprintf(use, sizeof use, "%s %s", T("Use"), kBuiltinBios);
    if (ImGui::Button(use, ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    if (!chosen) ImGui::EndDisabled();
    // ImGui reports no hover on disabled items by default, so the flag is what lets the "already
    // selected" tip appear. The check applies to the last item and must stay directly after the
    // button.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", chosen ? T("Switch to the bundled Quenvar BIOS (no rebuild).")
                                       : T("The Quenvar BIOS is already selected."));
    if (m->bios_message[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, m->bios_ok ? 13 : 14));
        ImGui::TextWrapped("%s", m->bios_message);
        ImGui::PopStyleColor();
    }
    end_card();
}

void panel_identity_draw(LauncherModel* m, const LauncherTheme* tp) {
    const LauncherTheme& th = *tp;
    begin_card("identity", 0, true);
    eyebrow_tracked(T("ONLINE"));
    ImGui::TextUnformatted(T("Player name"));
    ImGui::SetNextItemWidth(-1);
    // ImGui edits the settings buffer in place, so typed text is in the model at once with no
    // apply step. The sizeof is the capacity only while identity_name is an array; with a pointer
    // it would be the pointer's size.
    ImGui::InputTextWithHint("##identity_name", T("console default"), m->settings.identity_name,
                             sizeof m->settings.identity_name);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", T("The name other players see online (the console nickname). Leave empty for the default."));
    const char* note = m->info ? m->info->identity_note : nullptr;
    if (note && note[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 12));
        ImGui::TextWrapped("%s", note);
        ImGui::PopStyleColor();
    }
    end_card();
}
