/*
 * Draws the mods page and decides which of its parts appear: the ROM patch card, the packages that
 * failed to load, and one of the two tabs. The package tab reads the provider by index on each
 * draw, and shows a searchable list beside the details of the selected package. When the provider
 * also offers features, the package view leaves out the enable box and the options, which then
 * belong to the Features tab. Selection, search text and tab live in the model and so last between
 * frames.
 */
#include "launcher/pages/mods/packages.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/value_readers.h"
#include "launcher/launcher_entry.h"
#include "launcher/pages/lobby/mods.h"
#include "launcher/pages/mods/commit.h"
#include "launcher/pages/mods/features.h"
#include "launcher/pages/mods/widgets.h"
#include "launcher/pages/pickers.h"
#include "launcher/pages/widgets.h"

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

// Null when the model, its info or the provider is missing, so callers need just one test.
const TessorLauncherCModProvider* provider_of(const LauncherModel* m) { return m && m->info ? m->info->mod_provider : nullptr; }

void wrapped(const LauncherTheme& th, int colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, colour));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

bool packages_slots(const TessorLauncherCModProvider* p) { return p && p->package_count && p->package_get; }

// Reads package k and applies the launcher's listing rule to its id. The caller must have checked
// packages_slots first. out may be filled even when the result is false, so it is to be used only
// after true.
bool listed_package(const TessorLauncherCModProvider* p, int k, TessorLauncherCModPackage* out) {
    *out = TessorLauncherCModPackage{};
    return p->package_get(p->user, k, out) && launcher_mod_package_listed(p, out->id);
}


// Draws nothing when the provider lacks the slots or reports no errors. p must not be null;
// draw_mods_page checks that.
void draw_failed_packages(const TessorLauncherCModProvider* p, const LauncherTheme& th) {
    if (!p->load_error_count || !p->load_error_get) return;
    const int n = p->load_error_count(p->user);
    if (n <= 0) return;
    char title[96];
    // The title is also the header's ImGui id, so a changed count makes a new header, which starts
    // open.
    mod_failed_title(n, title, sizeof title);
    if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
        text_colour(th, 12, "These are not installed. Fix the manifest and restart, or run: psxmod validate <path>");
        for (int i = 0; i < n; ++i) {
            TessorLauncherCModDiagnostic d{};
            if (!p->load_error_get(p->user, i, &d)) continue;
            text_colour_as_is(th, 14, d.resource);  // the package's name or file
            if (d.message[0]) ImGui::TextWrapped("%s", d.message);
        }
        ImGui::Spacing();
    }
    ImGui::Separator();
    ImGui::Spacing();
}

// Draws one option's editor and sends a new value to the provider. The editor works on a local
// copy of the value, so the option itself is never written here.
void draw_package_option(LauncherModel* m, const TessorLauncherCModPackage& pkg, const TessorLauncherCModOption& o) {
    const TessorLauncherCModProvider* p = provider_of(m);
    ImGui::PushID(o.id);
    char value[128];
    copy_str(value, sizeof value, o.value);
    const bool produced = draw_mod_option_editor(
        o, [&](int i, TessorLauncherCModChoice* c) { return p->choice_get && p->choice_get(p->user, pkg.id, o.id, i, c); },
        value, sizeof value);
    // A missing set_option slot is handled like a refusal: both end in mod_note_error.
    if (produced && !(p->set_option && p->set_option(p->user, pkg.id, o.id, value))) mod_note_error(m);
    if (o.description[0] && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420);
        ImGui::TextUnformatted(o.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::PopID();
}

// Draws the right-hand pane for one package. pkg is the caller's copy, so its texts stay usable
// for the rest of the frame even after a remove or a version change.
void draw_package_detail(LauncherModel* m, const LauncherTheme& th, const TessorLauncherCModPackage& pkg, bool features_mode) {
    const TessorLauncherCModProvider* p = provider_of(m);
    text_colour_as_is(th, 10, pkg.name);
    ImGui::SameLine();
    text_colour_as_is(th, 12, pkg.version);
    draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, th);
    if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
    if (pkg.source_url[0]) {
        text_colour(th, 12, "Source: ");
        ImGui::SameLine(0, 0);
        mod_text_link(pkg.source_name[0] ? pkg.source_name : T("Project page"), pkg.source_url, th);
    }
    if (pkg.license[0]) {
        char line[96];
        std::snprintf(line, sizeof line, "License: %s", pkg.license);
        text_colour_as_is(th, 12, line);
    }
    ImGui::Spacing();
    // The enable box, the version list and the Remove button share a line, but each may be absent.
    // The flag makes sure that SameLine is called only when one of them was already drawn;
    // otherwise the first would be pulled up beside the text above.
    bool first_on_line = true;
    if (!features_mode) {
        bool on = pkg.enabled != 0;
        if (ImGui::Checkbox(T("Enabled"), &on) && !(p->enable && p->enable(p->user, pkg.id, on ? 1 : 0))) mod_note_error(m);
        first_on_line = false;
    }
    if (p->version_count && p->version_get && p->select) {
        const int n = p->version_count(p->user, pkg.id);
        // With a single version there is nothing to choose, so the list appears from two on.
        if (n > 1) {
            if (!first_on_line) ImGui::SameLine();
            first_on_line = false;
            ImGui::SetNextItemWidth(170);
            if (ImGui::BeginCombo("##mod_version", pkg.version)) {
                for (int i = 0; i < n; ++i) {
                    TessorLauncherCModVersion v{};
                    if (!p->version_get(p->user, pkg.id, i, &v)) continue;
                    ImGui::PushID(i);
                    if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->user, pkg.id, v.version))
                        mod_note_error(m);
                    if (v.selected) ImGui::SetItemDefaultFocus();
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Select an installed version (rollback)"));
        }
    }
    if (pkg.removable && p->remove) {
        if (!first_on_line) ImGui::SameLine();
        // OpenPopup and BeginPopupModal find each other by this text and the current id stack, so
        // the string must be the same in both calls and is not translated.
        if (ImGui::Button(T("Remove"))) ImGui::OpenPopup("Remove mod package?");
    }
    if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::PushTextWrapPos(420);
        ImGui::Text("Remove %s %s from this installation?", pkg.name, pkg.version);
        ImGui::PopTextWrapPos();
        if (ImGui::Button(T("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        if (ImGui::Button(T("Remove"), ImVec2(110, 0))) {
            if (p->remove && p->remove(p->user, pkg.id, pkg.version)) {
                // Steps back so that removing the last entry leaves a valid index: with 3 packages
                // and index 2, it becomes 1. Index 0 stays, and draw_mod_packages moves the
                // selection if that package is not listed.
                if (m->mod_package_selected > 0) --m->mod_package_selected;
            } else {
                mod_note_error(m);
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::Separator();
    if (features_mode || pkg.option_count <= 0 || !p->option_get) return;
    std::string group;
    bool first = true;
    for (int k = 0; k < pkg.option_count; ++k) {
        TessorLauncherCModOption o{};
        if (!p->option_get(p->user, pkg.id, k, &o)) continue;
        if (m->mod_search[0]) {
            // The option's label, description and group are put into an empty package so that
            // mod_text_matches can apply the same rule to options: the query "audio" finds an
            // option whose group is "Audio".
            TessorLauncherCModPackage probe{};
            copy_str(probe.name, sizeof probe.name, o.label);
            const std::string about = std::string(o.description) + " " + o.group;
            copy_str(probe.description, sizeof probe.description, about.c_str());
            if (!mod_text_matches(m->mod_search, probe)) continue;
        }
        // group starts out empty, so comparing alone would give no heading to options without a
        // group at the top; first makes sure that they get "General".
        if (first || group != o.group) {
            ImGui::Spacing();
            text_colour_as_is(th, 7, o.group[0] ? o.group : "General");
            ImGui::Separator();
            group = o.group;
            first = false;
        }
        draw_package_option(m, pkg, o);
    }
}

}  // namespace

// The fields form one text joined by spaces, so a query can match across them: name "Night Sky"
// with id "pack.sky" is found by "SKY PACK".
bool mod_text_matches(const char* query, const TessorLauncherCModPackage& pkg) {
    if (!query || !query[0]) return true;
    const std::string text = std::string(pkg.name) + " " + pkg.id + " " + pkg.author + " " + pkg.description;
    return QuenvarV4::ascii_lower(text).find(QuenvarV4::ascii_lower(query)) != std::string::npos;
}

void mod_failed_title(int count, char* out, size_t size) {
    // Only 1 takes the singular: 1 gives "1 mod package could not be loaded", 3 gives "3 mod
    // packages could not be loaded".
    std::snprintf(out, size, count == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded", count);
}

// Draws the patch card. The controls change settings only through launcher_model functions; the
// checkbox's own bool is a scratch copy that is read afresh each frame.
void draw_rom_patch(LauncherModel* m, const LauncherTheme& th) {
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
    eyebrow_tracked(T("ROM PATCH"));
    bool on = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(T("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
    // Leaves room at the right edge for Browse (95), Clear (70) and the gap of 8 between them:
    // with 600 available, the offset is 427.
    ImGui::SameLine(ImGui::GetContentRegionAvail().x - 95 - 70 - 8);
    if (ImGui::Button(T("Browse..."), ImVec2(95, 28))) {
        PickRequest r;
        r.title = "Select ROM patch";
        r.patterns = {"*.ips", "*.ips32", "*.bps"};
        r.description = "ROM patches";
        // The callback holds the model by pointer, so the model must outlive the file pick. A null
        // path leaves the current patch as it is.
        r.complete = [m](const char* path) {
            if (path) launcher_model_set_rom_patch(m, path);
        };
        request_file_picker(std::move(r));
    }
    ImGui::SameLine(0, 8);
    // Read once before the buttons. Clear may empty the path between BeginDisabled and
    // EndDisabled, and testing the setting again there could leave the two calls unpaired.
    const bool has_path = m->settings.rom_patch_path[0] != 0;
    if (!has_path) ImGui::BeginDisabled();
    if (ImGui::Button(T("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
    if (!has_path) ImGui::EndDisabled();
    if (has_path) {
        char shown[320];
        elide_left(m->settings.rom_patch_path, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        text_colour_as_is(th, 12, shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.rom_patch_path);
    } else {
        text_colour(th, 12, "No patch selected");
    }
    if (m->info && m->info->rom_patch_note && m->info->rom_patch_note[0]) ImGui::TextWrapped("%s", m->info->rom_patch_note);
    if (m->rom_patch_message[0]) wrapped(th, 7, m->rom_patch_message);
    ImGui::EndChild();
}

// Draws the toolbar, the package list and the detail pane. It needs the count and get slots;
// without them the tab stays empty.
void draw_mod_packages(LauncherModel* m, const LauncherTheme& th) {
    const TessorLauncherCModProvider* p = provider_of(m);
    if (!packages_slots(p)) return;
    // Feature mode also needs feature_choice_get. Without that slot the enable box, the state
    // label and the package options are still drawn here.
    const bool features_mode = mod_features_offered(p) && p->feature_choice_get;
    char install[96];
    std::snprintf(install, sizeof install, "%s %s", T("Install"), mod_package_extension(p));
    if (ImGui::Button(install)) open_mod_install_picker(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    // The Features tab edits the same mod_search buffer, so the text carries over when the player
    // changes tabs.
    ImGui::InputTextWithHint("##mod_search", T("Search mods and options..."), m->mod_search, sizeof m->mod_search);
    if (m->mod_status[0]) {
        ImGui::SameLine();
        text_colour_as_is(th, 14, m->mod_status);
    }
    ImGui::Spacing();
    const int count = p->package_count(p->user);
    int first = -1;
    bool selected_listed = false, any_shown = false;
    ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
    for (int k = 0; k < count; ++k) {
        TessorLauncherCModPackage pkg;
        if (!listed_package(p, k, &pkg)) continue;
        // first and selected_listed are set before the search test, so a package that the search
        // hides can stay selected.
        if (first < 0) first = k;
        selected_listed |= k == m->mod_package_selected;
        if (!mod_text_matches(m->mod_search, pkg)) continue;
        any_shown = true;
        char label[320];
        if (features_mode) std::snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
        else std::snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version, pkg.enabled ? "[enabled]" : "[disabled]");
        // Two packages may have the same name and version, so the index keeps their rows apart for
        // ImGui.
        ImGui::PushID(k);
        if (ImGui::Selectable(label, k == m->mod_package_selected, 0, ImVec2(0, 52))) m->mod_package_selected = k;
        ImGui::PopID();
        if (pkg.has_load_error) wrapped(th, 14, pkg.load_error);
    }
    if (!any_shown) text_colour(th, 12, "No matching packages.");
    // Done after the loop, when it is known whether the selected package is still listed, and
    // before the detail pane reads the index. If nothing is listed, the index stays and the pane
    // shows its hint instead.
    if (!selected_listed && first >= 0) m->mod_package_selected = first;
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
    TessorLauncherCModPackage pkg;
    // Read again here, because pkg in the loop was local and a click may have picked another row.
    if (first >= 0 && listed_package(p, m->mod_package_selected, &pkg)) draw_package_detail(m, th, pkg, features_mode);
    else text_colour(th, 12, "Install or select a package to configure it.");
    ImGui::EndChild();
}

// Draws the parts from top to bottom. The patch card does not depend on a mod provider, so it
// comes before the provider test; everything below it needs one.
void draw_mods_page(LauncherModel* m, const LauncherTheme& th) {
    const TessorLauncherCModProvider* p = provider_of(m);
    const bool patch = m->info && m->info->rom_patch_supported;
    if (patch) {
        draw_rom_patch(m, th);
        if (!p) return;
        ImGui::Dummy(ImVec2(0, 8));
    }
    if (!p) return;
    draw_failed_packages(p, th);
    if (mod_features_offered(p)) {
        if (ImGui::RadioButton(T("Features"), m->mod_tab == 0)) m->mod_tab = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(T("Installed packages"), m->mod_tab == 1)) m->mod_tab = 1;
        ImGui::Spacing();
        if (m->mod_tab == 0) {
            draw_mod_features(m, th);
            return;
        }
    } else {
        // Without the Features tab there is no switch to draw, so the model is put on the package
        // tab. A leftover 0 would otherwise name a tab that is not offered.
        m->mod_tab = 1;
    }
    draw_mod_packages(m, th);
}
