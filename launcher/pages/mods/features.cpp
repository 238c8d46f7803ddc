/*
 * Builds, filters and draws the provider's mod features: a grouped list on the left and the
 * selected feature's details, files and options on the right. Features are copied out of the
 * provider by index each time the tab is drawn, so a change made through a slot shows up at the
 * next read. The selection is kept in the model as the provider's index, not as a position in the
 * sorted list. Refusals and results end up as status text, which the tab shows above the list.
 */
#include "launcher/pages/mods/features.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/value_readers.h"
#include "launcher/launcher_entry.h"
#include "launcher/pages/mods/commit.h"
#include "launcher/pages/mods/widgets.h"
#include "launcher/pages/pickers.h"
#include "launcher/pages/widgets.h"

namespace {

// Null for a channel other than 1 or 2; callers use that to leave out the badge and the search
// word.
const char* channel_label(int channel) { return channel == 1 ? "EXPERIMENTAL" : channel == 2 ? "DEVELOPER" : nullptr; }

bool feature_slots(const TessorLauncherCModProvider* p) { return p && p->feature_count && p->feature_get; }

}  // namespace

bool launcher_mod_feature_concealed(const TessorLauncherCModProvider* p, const TessorLauncherCModFeature* f) {
    return p && f && f->hidden && p->hide_hidden_features;
}

// A hidden feature that is off is not listed. One that is on is listed, so that it can be switched
// off, unless the provider sets hide_hidden_features.
bool launcher_mod_feature_listed(const TessorLauncherCModProvider* p, const TessorLauncherCModFeature* f) {
    if (!f) return false;
    if (!f->hidden) return true;
    return (!p || !p->hide_hidden_features) && f->enabled;
}

// Each item keeps the provider's index beside its copy of the feature, because sorting and
// searching break the link between list position and index. With a provider that lacks the count
// or get slot the result is empty and the count 0.
std::vector<ModFeatureListItem> mod_feature_list(const TessorLauncherCModProvider* p, const char* search, int* listed) {
    std::vector<ModFeatureListItem> out;
    int n_listed = 0;
    if (feature_slots(p)) {
        const std::string query = QuenvarV4::ascii_lower(search ? search : "");
        const int count = p->feature_count(p->user);
        for (int i = 0; i < count; ++i) {
            ModFeatureListItem item{i, {}};
            if (!p->feature_get(p->user, i, &item.feature) || !launcher_mod_feature_listed(p, &item.feature)) continue;
            // Counted before the search is applied, so the caller can tell a search without
            // matches from a provider without listed features.
            ++n_listed;
            if (!query.empty()) {
                const TessorLauncherCModFeature& f = item.feature;
                // The fields are joined with spaces into one text, so a query may run across two
                // of them: name "Wide View" with id "fov" is found by "view fov".
                std::string text = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description +
                                   " " + f.package_name + " " + f.package_id + " " + f.note;
                if (const char* c = channel_label(f.channel)) text += std::string(" ") + c;
                if (QuenvarV4::ascii_lower(text).find(query) == std::string::npos) continue;
            }
            out.push_back(item);
        }
    }
    // Sorting by group first puts the features of a group next to each other, which the drawing
    // loop relies on to make one header per group. strcmp compares bytes, so "Zoom" comes before
    // "audio". Features equal in all four keys keep the provider's order.
    std::stable_sort(out.begin(), out.end(), [](const ModFeatureListItem& a, const ModFeatureListItem& b) {
        const char* const left[] = {a.feature.group, a.feature.name, a.feature.package_id, a.feature.id};
        const char* const right[] = {b.feature.group, b.feature.name, b.feature.package_id, b.feature.id};
        for (int i = 0; i < 4; ++i)
            if (const int c = std::strcmp(left[i], right[i])) return c < 0;
        return false;
    });
    if (listed) *listed = n_listed;
    return out;
}

// Works in two passes: it first reads every feature, then switches them off. A failed read
// therefore stops it before anything has changed. Without the needed slots it returns and leaves
// status as it was.
void mod_disable_all(const TessorLauncherCModProvider* p, char* status, size_t size) {
    if (!feature_slots(p) || !p->feature_enable) return;
    const int count = p->feature_count(p->user);
    std::vector<TessorLauncherCModFeature> all(size_t(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        if (!p->feature_get(p->user, i, &all[size_t(i)])) {
            mod_error_text(p, status, size);
            return;
        }
    // Points into all, which must not be resized from here on.
    std::vector<const TessorLauncherCModFeature*> done;
    for (const TessorLauncherCModFeature& f : all) {
        // Concealed features keep their state, since the player could not see what was switched
        // off or turn it back on in the list.
        if (!f.enabled || launcher_mod_feature_concealed(p, &f)) continue;
        if (p->feature_enable(p->user, f.package_id, f.id, 0)) {
            done.push_back(&f);
            continue;
        }
        // The refusal's text is copied before the rollback, because the rollback calls the
        // provider again and its error text may change or move.
        char kept[256] = {};
        if (p->error)
            if (const char* e = p->error(p->user)) std::snprintf(kept, sizeof kept, "%s", e);
        // Undone in reverse order: if A and B were disabled and C is refused, B is enabled again
        // first, then A. The results of these calls are not checked.
        for (auto it = done.rbegin(); it != done.rend(); ++it) p->feature_enable(p->user, (*it)->package_id, (*it)->id, 1);
        if (kept[0]) std::snprintf(status, size, "%s", kept);
        else mod_error_text(p, status, size);
        return;
    }
    std::snprintf(status, size, "%s", "All mod features disabled. Changes apply on PLAY.");
}

namespace {

const char* channel_explanation(int channel) {
    return channel == 1 ? "Works, but has not been validated on this game. Expect rough edges, and turn it off if something "
                          "looks wrong."
           : channel == 2 ? "A work-in-progress instrument rather than a player feature. Released builds do not include it -- "
                            "you are seeing it because this is a local build."
                          : nullptr;
}
int channel_colour(int channel) { return channel == 1 ? 14 : 10; }

void wrapped(const LauncherTheme& th, int colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, colour));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void set_status(LauncherModel* m, const std::string& text) { copy_str(m->mod_status, sizeof m->mod_status, text.c_str()); }

// Draws one row from the list's copy of the feature. The checkbox edits a local value, so after a
// refusal the next frame shows the provider's state again.
void draw_feature_row(LauncherModel* m, const LauncherTheme& th, const ModFeatureListItem& it) {
    const TessorLauncherCModProvider* p = m->info->mod_provider;
    const TessorLauncherCModFeature& f = it.feature;
    // Both ids go on the ImGui stack, since features of different packages may share an id and
    // their checkboxes would then collide.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on)) {
        if (!p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) mod_note_error(m);
        else if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", launcher_i18n_text(f.enabled ? "Disable" : "Enable"), f.name);
    if (f.has_problem) {
        ImGui::SameLine();
        text_colour_as_is(th, 14, "!");
        if (f.note[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.note);
    }
    if (const char* c = channel_label(f.channel)) {
        ImGui::SameLine();
        text_colour(th, channel_colour(f.channel), f.channel == 1 ? "EXP" : "DEV");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s\n%s", launcher_i18n_text(c), launcher_i18n_text(channel_explanation(f.channel)));
    }
    ImGui::SameLine();
    char label[320];
    // Two lines: the name, then the package name (or its id when the name is empty) and the
    // version, such as "Wide View" above "Camera Pack  1.2". The row height of 44 leaves room for
    // both.
    std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? "  " : "", f.package_version);
    if (ImGui::Selectable(label, it.index == m->mod_feature_selected, 0, ImVec2(0, 44))) m->mod_feature_selected = it.index;
    ImGui::PopID();
    ImGui::PopID();
}

// Draws the files a feature needs, one block per resource with status, path and buttons. All three
// resource slots are required, because a file that could be shown but not set would be of no use
// here.
void draw_feature_files(LauncherModel* m, const LauncherTheme& th, const TessorLauncherCModFeature& f) {
    const TessorLauncherCModProvider* p = m->info->mod_provider;
    if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    const int n = p->feature_resource_count(p->user, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    text_colour(th, 7, "Files");
    for (int i = 0; i < n; ++i) {
        TessorLauncherCModResource r{};
        if (!p->feature_resource_get(p->user, f.package_id, f.id, i, &r)) continue;
        ImGui::PushID(r.id);
        if (r.required) {
            ImGui::TextUnformatted(r.label);
        } else {
            ImGui::Text("%s %s", r.label, launcher_i18n_text("(optional)"));
        }
        if (r.description[0]) ImGui::TextWrapped("%s", r.description);
        // Colour 10 marks a resource that is present, 14 one that is missing although it is
        // required or has a path, and 12 an optional one that was never chosen.
        const int colour = r.present ? 10 : (r.path[0] || r.required) ? 14 : 12;
        if (r.status[0]) text_colour_as_is(th, colour, r.status);
        else text_colour(th, colour, "Not selected");
        if (r.path[0]) {
            // Keeps what follows the last separator of either kind, so "C:\mods\tex.bin" shows as
            // "tex.bin"; the tooltip has the full path.
            const char* tail = r.path;
            for (const char* c = r.path; *c; ++c)
                if (*c == '/' || *c == '\\') tail = c + 1;
            text_colour_as_is(th, 12, tail);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
        }
        const bool folder = mod_resource_is_folder(r);
        const char* pick = r.path[0] ? (folder ? "Change folder" : "Change file") : (folder ? "Select folder" : "Select file");
        if (ImGui::Button(launcher_i18n_text(pick))) pick_mod_feature_resource(m, f.package_id, f.id, r);
        // A required resource gets no clear button; its selection can only be replaced.
        if (!r.required && r.path[0]) {
            ImGui::SameLine();
            if (ImGui::Button(launcher_i18n_text("Clear selection"))) {
                if (p->feature_resource_set_path(p->user, f.package_id, f.id, r.id, ""))
                    set_status(m, std::string(r.label) + " selection cleared. Changes apply on PLAY.");
                else
                    mod_note_error(m);
            }
        }
        if (folder && r.path[0]) {
            ImGui::SameLine();
            if (ImGui::Button(launcher_i18n_text("Open folder"))) {
                std::string url, error;
                // The folder path must become a URL before SDL can open it, and either step can
                // fail with its own text. A result of 0 from SDL_OpenURL says the request was
                // handed to the system, not that a window appeared.
                if (!launcher_directory_url(r.path, &url, &error)) {
                    set_status(m, "Could not open folder: " + error);
                } else if (SDL_OpenURL(url.c_str()) != 0) {
                    const char* why = SDL_GetError();
                    set_status(m, std::string("Could not open folder: ") +
                                      (why && why[0] ? why : "The system folder opener failed."));
                } else {
                    set_status(m, std::string(r.label) + " opened.");
                }
            }
        }
        ImGui::Spacing();
        ImGui::PopID();
    }
}

// Draws the right-hand pane for one feature, from its name and origin down to its options. It uses
// the option slot without checking it, so it depends on draw_mod_features having returned early
// for providers that lack the feature slots.
void draw_feature_detail(LauncherModel* m, const LauncherTheme& th, const TessorLauncherCModFeature& f) {
    const TessorLauncherCModProvider* p = m->info->mod_provider;
    text_colour_as_is(th, 10, f.name);
    if (const char* c = channel_label(f.channel)) {
        ImGui::SameLine();
        text_colour(th, channel_colour(f.channel), c);
    }
    if (f.group[0]) {
        ImGui::SameLine();
        text_colour_as_is(th, 12, f.group);
    }
    char from[320];
    std::snprintf(from, sizeof from, "%s %s%s%s", launcher_i18n_text("From"), f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? " " : "", f.package_version);
    text_colour_as_is(th, 12, from);
    draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, th);
    if (f.source_url[0]) {
        text_colour(th, 12, "Source: ");
        ImGui::SameLine(0, 0);
        mod_text_link(f.source_name[0] ? f.source_name : launcher_i18n_text("Project page"), f.source_url, th);
    }
    if (const char* why = channel_explanation(f.channel)) {
        wrapped(th, channel_colour(f.channel), launcher_i18n_text(why));
        ImGui::Spacing();
    }
    if (f.description[0]) ImGui::TextWrapped("%s", f.description);
    ImGui::Spacing();
    if (f.camera_input) {
        ImGui::Separator();
        ImGui::Spacing();
        text_colour(th, 7, "3D camera controls");
        ImGui::TextWrapped("%s", launcher_i18n_text(f.enabled ? "This mod adds live camera input. Review the current "
                                                                "right-stick and keyboard bindings before playing."
                                                              : "Enable this feature to expose its camera bindings on the "
                                                                "Controller page."));
        // The button is tied to the enabled state because, as the text above it says, the bindings
        // are exposed only once the feature is on.
        if (f.enabled && ImGui::Button(launcher_i18n_text("Review Camera Bindings"))) launcher_model_open_config(m, 0);
        ImGui::Spacing();
    }
    draw_feature_files(m, th, f);
    draw_mod_feature_diagnostics(p, th, f);
    if (f.option_count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    std::string group;
    for (int k = 0; k < f.option_count; ++k) {
        TessorLauncherCModOption o{};
        if (!p->feature_option_get(p->user, f.package_id, f.id, k, &o)) continue;
        // A heading is drawn when the group differs from that of the option before, so the order
        // comes from the provider: groups A, A, B, A give three headings, A, B and A.
        if (group != o.group) {
            ImGui::Spacing();
            text_colour_as_is(th, 7, o.group[0] ? o.group : launcher_i18n_text("Configuration"));
            ImGui::Separator();
            group = o.group;
        }
        draw_mod_feature_option(m, f, o);
    }
}

}  // namespace

// Draws the toolbar, settles which feature is selected, then draws the list and the detail pane.
// The buttons come before the provider is read, so the list below already reflects a Disable all
// clicked in this frame.
void draw_mod_features(LauncherModel* m, const LauncherTheme& th) {
    const TessorLauncherCModProvider* p = m->info ? m->info->mod_provider : nullptr;
    if (!mod_features_offered(p)) return;
    char install[96];
    std::snprintf(install, sizeof install, "%s %s", launcher_i18n_text("Install"), mod_package_extension(p));
    if (ImGui::Button(install)) open_mod_install_picker(m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Disable all"))) mod_disable_all(p, m->mod_status, sizeof m->mod_status);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", launcher_i18n_text("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    if (m->mod_status[0]) wrapped(th, 14, m->mod_status);
    ImGui::Dummy(ImVec2(0, 4));
    const int count = p->feature_count(p->user);
    // Features may have gone since the last frame, so the index is pulled back into range: with 3
    // features left, a selection of 5 becomes 2. With none it becomes 0.
    if (count < 1) m->mod_feature_selected = 0;
    else if (m->mod_feature_selected > count - 1) m->mod_feature_selected = count - 1;
    int listed = 0, first_listed = -1;
    bool selected_listed = false;
    // This pass ignores the search text, so a selected feature that the search filters out stays
    // selected and its details stay open while the player types.
    for (int i = 0; i < count; ++i) {
        TessorLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
        if (first_listed < 0) first_listed = i;
        selected_listed |= i == m->mod_feature_selected;
    }
    const std::vector<ModFeatureListItem> items = mod_feature_list(p, m->mod_search, &listed);
    // The selection moves only when its feature is no longer listed: to the first match in sorted
    // order, or to the first listed feature when nothing matches.
    if (listed > 0 && !selected_listed) m->mod_feature_selected = items.empty() ? first_listed : items[0].index;
    ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
    if (items.empty()) text_colour(th, 12, listed ? "No matching features." : "No mod features installed.");
    for (size_t i = 0; i < items.size();) {
        const char* group = items[i].feature.group;
        // The run from i to end holds one group. It relies on the sorting in mod_feature_list.
        size_t end = i;
        while (end < items.size() && std::strcmp(items[end].feature.group, group) == 0) ++end;
        // While searching, groups are forced open so that a match cannot sit inside a folded one.
        if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
        char header[200];
        // ImGui shows the text before "###" and takes the id from the rest, so the fold state does
        // not depend on the translated "General". The other id for the empty group keeps it apart
        // from a group that is really named "General".
        std::snprintf(header, sizeof header, "%s###%s", group[0] ? group : launcher_i18n_text("General"),
                      group[0] ? group : "##general");
        if (ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t k = i; k < end; ++k) draw_feature_row(m, th, items[k]);
        i = end;
    }
    // EndChild has to follow BeginChild whatever that returned, so the result is not tested.
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
    // Read from the provider again, because a click in the list may have changed the selection or
    // the feature's state after the items were copied.
    TessorLauncherCModFeature f{};
    if (listed && p->feature_get(p->user, m->mod_feature_selected, &f) && launcher_mod_feature_listed(p, &f))
        draw_feature_detail(m, th, f);
    else
        text_colour(th, 12, "Install or select a feature to configure it.");
    ImGui::EndChild();
}
