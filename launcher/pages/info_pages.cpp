// The pages that show what the game information supplies: assist tools (page 5), credits (6), the
// title's own options (10) and about (11).
#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/menu/runtime_ui.h"
#include "launcher/pages/capture.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/page_texts.h"
#include "launcher/pages/panels/registry.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/widgets.h"

namespace {

// Draws four text-heavy launcher pages straight from the model every frame, so nothing is cached
// between frames. Fixed texts go through the translation lookup, while texts supplied by the game
// information are mostly shown as they come. Each page opens a card, tolerates a missing info
// block by falling back to a default text or leaving parts out, and closes the card again. Edits
// take effect at once: the assist page writes into the model's settings, and the title's options
// go out through its callback table. The paragraph splitter, the choice lookup and the
// controller-column test sit outside the anonymous namespace, so other files can call them.
const char* T(const char* s) { return launcher_i18n_text(s); }

// Passes the text as an argument to "%s", so a percent sign in supplied text is printed and not
// read as a format.
void wrapped(const LauncherTheme& th, int colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, colour));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->key, "psx") == 0; }

// Leaves the card open; the caller must finish with end_card().
void begin_page(const char* id, const char* eyebrow) {
    begin_card(id, 0, true);
    eyebrow_tracked(T(eyebrow));
}

// Reads m->info without a null check, so the caller tests it first, as draw_assist_page does.
void assist_bindings(LauncherModel* m, const LauncherTheme& th) {
    const TessorLauncherCGameInfo* info = m->info;
    // Caps the model's count at LAUNCHER_MAX_SHORTCUTS, the limit for every loop below.
    const int count = std::min<int>(m->shortcut_count, LAUNCHER_MAX_SHORTCUTS);
    if (count < 1 || !info->shortcut_labels) return;
    const bool offered = info->assist_tools_offered != 0;
    text_colour(th, 10, offered ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
    text_colour(th, 12, offered ? "Global controls; they only operate while Assist Tools is enabled."
                                : "Press a controller button or chord.");
    const bool psx = is_psx(m);
    // Decided once, because the column count, the column setup and each row must agree on whether
    // there is a controller column.
    const bool pads = assist_controller_column(m);
    if (ImGui::BeginTable("assist_binds", pads ? 3 : 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        // Measured on the translated labels, since a translation can be wider than the source
        // text. A label of 210 pixels widens the column from 150 to 210; null labels are skipped.
        float action_w = 150;  // or the widest label, so that none is cut
        for (int j = 0; j < count; ++j)
            if (info->shortcut_labels[j]) action_w = std::max(action_w, ImGui::CalcTextSize(T(info->shortcut_labels[j])).x);
        ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthFixed, action_w);
        ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        if (pads) ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        for (int j = 0; j < count; ++j) {
            draw_assist_bind_row(m, j, pads, psx, {"[ press a key... ]", "[ press a button... ]", 170});
        }
        ImGui::EndTable();
    }
    if (const char* note = shortcut_table_note(m, pads, count)) text_colour(th, 12, note);
    if (ImGui::Button(T(offered ? "Reset Assist Controls" : "Reset Host Shortcuts"))) launcher_model_reset_assist_bindings(m);
    if (g_capture.capturing && g_capture.assist) text_colour(th, 14, "Listening... (Esc cancels, Backspace unbinds)");
}

}  // namespace

// Splits at each blank line: "A\n\nB" finds the break at 1, stores "A", resumes at 3 and stores
// "B". Null or empty text still gives one empty paragraph, and of three newlines in a row the
// third stays at the start of the next paragraph.
std::vector<std::string> about_paragraphs(const char* text) {
    std::vector<std::string> out;
    const std::string all = text ? text : "";
    size_t start = 0;
    for (;;) {
        const size_t at = all.find("\n\n", start);
        out.push_back(all.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 2;
    }
    return out;
}

// Turns an item's value into its position in the choice list, or -1 when no choice matches.
// Without a value table the choices count up from min: with min 5 and 3 choices, value 6 gives 1
// and value 8 gives -1. With a table the first equal entry wins.
int title_item_choice_index(const TessorRuntimeUiItem& item, int value) {
    const int count = int(item.choice_count);
    if (!item.choice_values) {
        const int i = value - item.min;
        return i >= 0 && i < count ? i : -1;
    }
    for (int i = 0; i < count; ++i)
        if (item.choice_values[i] == value) return i;
    return -1;
}

// Outside the psx profile the column is always there. With psx it needs both source 2 for the
// first player and a pad found for that player, otherwise the table has two columns.
bool assist_controller_column(const LauncherModel* m) {
    if (!is_psx(m)) return true;
    return m->settings.source[0] == 2 && player_one_pad(m) != nullptr;
}

void draw_assist_page(LauncherModel* m, const LauncherTheme& th) {
    begin_page("assist_tools_page", "ASSIST TOOLS / CHEATS");
    const TessorLauncherCGameInfo* info = m->info;
    bool on = m->settings.assist_tools_enabled != 0;
    if (ImGui::Checkbox(T("Enable Assist Tools / Cheats"), &on)) m->settings.assist_tools_enabled = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    const char* note = info && info->assist_tools_note && info->assist_tools_note[0] ? info->assist_tools_note : nullptr;
    wrapped(th, 12, note ? note
                         : T("This optional host mode enables game-specific convenience features. The game window should "
                             "disclose when it is active."));
    // An equal or reversed range leaves no speed to choose, so the slider is hidden.
    if (m->fast_forward_min < m->fast_forward_max) {
        ImGui::Dummy(ImVec2(0, 8));
        text_colour(th, 10, "FAST-FORWARD SPEED");
        text_colour(th, 12, "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(360);
        ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward_speed, m->fast_forward_min,
                         m->fast_forward_max, "%dx");
    }
    if (info && info->shortcuts_offered) {
        ImGui::Dummy(ImVec2(0, 8));
        assist_bindings(m, th);
    }
    end_card();
}

void draw_credits_page(LauncherModel* m, const LauncherTheme& th) {
    begin_page("credits_page", "CREDITS");
    const char* text = m->info ? m->info->credits_text : nullptr;
    wrapped(th, 11, text && text[0] ? text : T("Credits have not been supplied for this title."));
    end_card();
}

void draw_game_options_page(LauncherModel* m, const LauncherTheme& th) {
    begin_card("game_page", 0, true);
    const TessorLauncherCGameInfo* info = m->info;
    // Without the callback table the page stays an empty card, since values could be neither read
    // nor stored.
    const TessorLauncherCTitleOps* ops = info ? info->title_item_ops : nullptr;
    if (ops && info->title_items) {
        bool first = true;
        std::string heading;
        for (int i = 0; i < info->title_item_count; ++i) {
            const TessorRuntimeUiItem& it = info->title_items[i];
            // Skipped before the section test, so a section made up of such items gets no heading.
            if (it.kind == 3) continue;
            const std::string group = it.section ? it.section : "";
            // A heading is drawn whenever the section differs from the previous shown item's, so
            // items of one section must be adjacent: A, B, A draws A twice. The first flag covers
            // an opening item whose section is empty and thus equals the initial heading.
            if (first || group != heading) {
                if (!first) ImGui::Dummy(ImVec2(0, 10));
                eyebrow_tracked(T(group.c_str()));
                heading = group;
                first = false;
            }
            // Read again every frame, so the widget follows the title's own state; it stays 0 when
            // there is no getter.
            int value = 0;
            if (ops->get_value) ops->get_value(ops->user, &it, &value);
            // The index keeps items with equal or empty labels apart for ImGui, which builds
            // widget IDs from labels.
            ImGui::PushID(i);
            ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 11));
            const char* label = it.label ? it.label : "";
            if (it.kind == 0) {
                bool checked = value != 0;
                if (ImGui::Checkbox(label, &checked) && ops->set_value) ops->set_value(ops->user, &it, checked ? 1 : 0);
            } else if (it.kind == 2 && it.choices && it.choice_count > 0) {
                // At -1 the box shows an empty preview and no entry is marked as selected.
                const int at = title_item_choice_index(it, value);
                ImGui::SetNextItemWidth(220);
                if (ImGui::BeginCombo(label, at >= 0 && it.choices[at] ? it.choices[at] : "")) {
                    for (int l = 0; l < int(it.choice_count); ++l) {
                        ImGui::PushID(l);
                        // Reverses title_item_choice_index: entry 1 sends 20 from a table of 10,
                        // 20, 40, or 6 when there is no table and min is 5.
                        if (ImGui::Selectable(it.choices[l] ? it.choices[l] : "", l == at) && ops->set_value)
                            ops->set_value(ops->user, &it, it.choice_values ? it.choice_values[l] : it.min + l);
                        if (l == at) ImGui::SetItemDefaultFocus();
                        ImGui::PopID();
                    }
                    ImGui::EndCombo();
                }
            } else {
                // Other kinds land here, as does a kind 2 item without choices: the label is shown
                // but can't be changed.
                ImGui::TextUnformatted(label);
            }
            ImGui::PopStyleColor();
            if (it.help && it.help[0]) wrapped(th, 12, it.help);
            ImGui::Dummy(ImVec2(0, 4));
            ImGui::PopID();
        }
    }
    end_card();
}

void draw_about_page(LauncherModel* m, const LauncherTheme& th) {
    begin_page("about_page", "ABOUT");
    const TessorLauncherCGameInfo* info = m->info;
    for (const std::string& para : about_paragraphs(info ? info->about_text : nullptr)) {
        wrapped(th, 11, para.c_str());
        ImGui::Dummy(ImVec2(0, 6));
    }
    if (g_about_image.id) {
        if (g_about_image.width > 0 && g_about_image.height > 0) {
            // The smaller ratio fits the image into 240 by 84 without distortion: 480 by 84 gives
            // 0.5 and is drawn at 240 by 42. Smaller images are enlarged by the same rule.
            const float s = std::min(240.0f / float(g_about_image.width), 84.0f / float(g_about_image.height));
            ImGui::Image(ImTextureID(uintptr_t(g_about_image.id)),
                         ImVec2(float(g_about_image.width) * s, float(g_about_image.height) * s));
        } else {
            // Holds the same box free when the texture has an id but no usable size, which would
            // otherwise divide by zero.
            ImGui::Dummy(ImVec2(240, 84));
        }
    }
    const char* url = info ? info->support_link : nullptr;
    if (url && url[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        // A supplied label is shown as given; only the default is translated.
        const char* label = info->support_label && info->support_label[0] ? info->support_label : T("Open link");
        if (ImGui::Button(label, ImVec2(220, 38))) SDL_OpenURL(url);
    }
    end_card();
}
