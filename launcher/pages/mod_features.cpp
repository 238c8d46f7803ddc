/*
 * Lists the provider's mod features with search and switches, shows the selected one's details,
 * and can turn them all off in one step. The provider holds the real state: the list is read again
 * each frame and switches go straight to it, while the page itself remembers the search text and
 * the selected index. Hidden features pass through two rules, one for what is listed and one for
 * what Disable all leaves alone.
 */
#include "launcher/pages/mod_features.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/pages/mod_commit.h"
#include "launcher/pages/widgets.h"

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* channel_label(int channel) { return channel == 1 ? "EXPERIMENTAL" : channel == 2 ? "DEVELOPER" : nullptr; }

bool feature_slots(const TessorLauncherCModProvider* p) { return p && p->feature_count && p->feature_get; }

}  // namespace

// Marks features that Disable all must not touch, since the page would give no sign of the change.
bool launcher_mod_feature_concealed(const TessorLauncherCModProvider* p, const TessorLauncherCModFeature* f) {
    return p && f && f->hidden && p->hide_hidden_features;
}

bool launcher_mod_feature_listed(const TessorLauncherCModProvider* p, const TessorLauncherCModFeature* f) {
    if (!f) return false;
    if (!f->hidden) return true;
    // A hidden feature shows up while it is enabled, so it can be switched off, unless the
    // provider asks for hidden ones to stay out of sight.
    return (!p || !p->hide_hidden_features) && f->enabled;
}

std::vector<ModFeatureListItem> mod_feature_list(const TessorLauncherCModProvider* p, const char* search, int* listed) {
    std::vector<ModFeatureListItem> out;
    int n_listed = 0;
    if (feature_slots(p)) {
        const std::string query = lower(search ? search : "");
        const int count = p->feature_count(p->user);
        for (int i = 0; i < count; ++i) {
            // The provider's index travels with the item, because sorting and filtering change its
            // place in the list.
            ModFeatureListItem item{i, {}};
            if (!p->feature_get(p->user, i, &item.feature) || !launcher_mod_feature_listed(p, &item.feature)) continue;
            // Counted before the search filter, so the page can tell "nothing matches" from
            // "nothing installed".
            ++n_listed;
            if (!query.empty()) {
                const TessorLauncherCModFeature& f = item.feature;
                // The query is matched as one lower-case substring of all these texts joined, the
                // channel label included, so "experimental" finds features of channel 1.
                std::string text = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description +
                                   " " + f.package_name + " " + f.package_id + " " + f.note;
                if (const char* c = channel_label(f.channel)) text += std::string(" ") + c;
                if (lower(text).find(query) == std::string::npos) continue;
            }
            out.push_back(item);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const ModFeatureListItem& a, const ModFeatureListItem& b) {
        const char* const left[] = {a.feature.group, a.feature.name, a.feature.package_id, a.feature.id};
        const char* const right[] = {b.feature.group, b.feature.name, b.feature.package_id, b.feature.id};
        // The first differing text decides: group, then name, package and id. The comparison is by
        // bytes, so upper case sorts before lower case.
        for (int i = 0; i < 4; ++i)
            if (const int c = std::strcmp(left[i], right[i])) return c < 0;
        return false;
    });
    if (listed) *listed = n_listed;
    return out;
}

void mod_disable_all(const TessorLauncherCModProvider* p, char* status, size_t size) {
    if (!feature_slots(p) || !p->feature_enable) return;
    const int count = p->feature_count(p->user);
    std::vector<TessorLauncherCModFeature> all(size_t(count > 0 ? count : 0));
    // Everything is read before anything is switched, so a failed read leaves all features as they
    // were.
    for (int i = 0; i < count; ++i)
        if (!p->feature_get(p->user, i, &all[size_t(i)])) {
            mod_error_text(p, status, size);
            return;
        }
    // These point into all, which must not be resized from here on.
    std::vector<const TessorLauncherCModFeature*> done;
    for (const TessorLauncherCModFeature& f : all) {
        if (!f.enabled || launcher_mod_feature_concealed(p, &f)) continue;
        if (p->feature_enable(p->user, f.package_id, f.id, 0)) {
            done.push_back(&f);
            continue;
        }
        // The reason is copied before the rollback, whose own provider calls could replace it.
        char kept[256] = {};
        if (p->error)
            if (const char* e = p->error(p->user)) std::snprintf(kept, sizeof kept, "%s", e);
        // Undoes the finished switches in reverse order. Features that were off to begin with are
        // not in done, so they stay off.
        for (auto it = done.rbegin(); it != done.rend(); ++it) p->feature_enable(p->user, (*it)->package_id, (*it)->id, 1);
        if (kept[0]) std::snprintf(status, size, "%s", kept);
        else mod_error_text(p, status, size);
        return;
    }
    std::snprintf(status, size, "%s", "All mod features disabled. Changes apply on PLAY.");
}

int64_t mod_integer_option_value(int64_t v, int64_t min, int64_t max, int64_t step) {
    // A step of 0 or less becomes 1, which also keeps the modulo below from dividing by zero.
    const int64_t s = step < 2 ? 1 : step;
    if (v > max) v = max;
    if (v < min) v = min;
    // Rounds down to a step counted from min: with min -5, max 5 and step 3, a value of 5 is 10
    // above min, 10 % 3 is 1, and the result is 4. The unsigned subtraction holds even when min
    // and max span the whole 64-bit range.
    const uint64_t from_min = uint64_t(v) - uint64_t(min);
    return int64_t(uint64_t(v) - from_min % uint64_t(s));
}

bool mod_source_url_allowed(const char* url) {
    if (!url) return false;
    const std::string u = lower(url);
    // rfind with position 0 tests the start of the text alone; the lowering above lets an
    // upper-case scheme pass. Any other scheme, or a leading space, is refused.
    return u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0;
}

void draw_mod_features(LauncherModel* m, const LauncherTheme& th) {
    const TessorLauncherCModProvider* p = m->info ? m->info->mod_provider : nullptr;
    if (!feature_slots(p) || !p->feature_enable) return;
    static char search[96];
    // Holds a provider index, not a list row, so searching does not move the selection and the
    // details may show a feature the search has filtered out.
    static int selected = 0;
    if (ImGui::Button(launcher_i18n_text("Disable all"))) mod_disable_all(p, m->mod_status, sizeof m->mod_status);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", launcher_i18n_text("Search features, groups, packages..."), search, sizeof search);
    if (m->mod_status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 14));
        ImGui::TextWrapped("%s", m->mod_status);
        ImGui::PopStyleColor();
    }
    int listed = 0;
    const std::vector<ModFeatureListItem> items = mod_feature_list(p, search, &listed);
    ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
    if (items.empty()) text_colour(th, 12, listed ? "No matching features." : "No mod features installed.");
    for (const ModFeatureListItem& it : items) {
        // Each row's checkbox has the same label, so package and feature id together keep the rows
        // apart.
        ImGui::PushID(it.feature.package_id);
        ImGui::PushID(it.feature.id);
        bool on = it.feature.enabled != 0;
        // on is a local copy; after a refused switch the next frame shows the provider's value
        // again.
        if (ImGui::Checkbox("##enabled", &on) && !p->feature_enable(p->user, it.feature.package_id, it.feature.id, on ? 1 : 0))
            mod_error_text(p, m->mod_status, sizeof m->mod_status);
        if (const char* c = channel_label(it.feature.channel)) {
            ImGui::SameLine();
            text_colour(th, it.feature.channel == 1 ? 14 : 10, it.feature.channel == 1 ? "EXP" : "DEV");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", c);
        }
        ImGui::SameLine();
        if (ImGui::Selectable(it.feature.name, it.index == selected)) selected = it.index;
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
    TessorLauncherCModFeature f{};
    // Read again because a checkbox above may have just changed the feature, and tested again
    // because the stored index may now be out of range or point to an unlisted one.
    if (listed && p->feature_get(p->user, selected, &f) && launcher_mod_feature_listed(p, &f)) {
        text_colour(th, 10, f.name);
        ImGui::TextWrapped("%s", f.description);
        // The address comes from the mod's own data, so the button that hands it to the system
        // appears just for web schemes.
        if (f.source_url[0] && mod_source_url_allowed(f.source_url)) {
            text_colour(th, 12, "Source: ");
            ImGui::SameLine(0, 0);
            if (ImGui::SmallButton(f.source_name[0] ? f.source_name : launcher_i18n_text("Project page")))
                SDL_OpenURL(f.source_url);
        }
    } else {
        text_colour(th, 12, "Install or select a feature to configure it.");
    }
    ImGui::EndChild();
}
