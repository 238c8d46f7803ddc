// The provider's questions: counts and indexed gets over the catalogue, the stored selections and the
// latest preview plan. Nothing is cached, so every answer follows the last change.
#include <algorithm>
#include <system_error>

#include "launcher/mod_provider_internal.h"
#include "mod_system/runtime/runtime_state.h"

namespace QuenvarV4::provider_detail {

namespace {

// A reference to the live shared manager, not a snapshot: two calls with a change between them may
// disagree.
ModPackageManager& manager() { return state().packages; }

// The catalogue id at `index`, in byte-wise id order.
const std::string* package_id_at(int index) {
    // The returned pointer refers to the key inside the catalogue, so it must not be kept across a
    // change to the catalogue. An index outside the range gives null.
    if (index < 0) return nullptr;
    const ModCatalog& catalog = manager().catalog;
    if (size_t(index) >= catalog.size()) return nullptr;
    return &std::next(catalog.begin(), index)->first;
}

// Keeps the package's option order and points into the package. feature_get counts with this list
// and feature_option_get indexes it, so the two agree. If the options belong to features a, b, a,
// index 1 of feature a is the third option.
std::vector<const ModOption*> feature_options(const ModPackage& package, const std::string& feature_id) {
    std::vector<const ModOption*> out;
    for (const ModOption& o : package.options)
        if (o.feature == feature_id) out.push_back(&o);
    return out;
}

// Either side may match, so a diagnostic between two features shows up under both of them.
bool diagnostic_matches(const ModResolution::Diagnostic& d, const std::string& package_id, const std::string& feature_id) {
    return (d.package_id == package_id && d.feature_id == feature_id) ||
           (d.other_package_id == package_id && d.other_feature_id == feature_id);
}

// Works for package and feature records alike, as both have the same link fields. Links beyond the
// array's capacity are dropped, and the count gives those copied, not those the package has.
template <typename Record>
void put_links(Record* out, const ModPackage& package) {
    const size_t n = std::min<size_t>(package.author_links.size(), LAUNCHER_MOD_AUTHOR_LINKS);
    for (size_t i = 0; i < n; ++i) {
        put(out->author_links[i].name, package.author_links[i].name);
        put(out->author_links[i].url, package.author_links[i].url);
    }
    out->author_link_count = int32_t(n);
}

// A feature's value of an option (the package selection's for the implicit feature), else its default.
std::string feature_value(const ModPackage& package, const ModOption& option) {
    return manager().feature_option_value(package.id, option.feature, option.id);
}

// The option named by `disabled_by` in the same feature holds exactly "true".
template <typename ValueOf>
bool option_is_disabled(const ModPackage& package, const ModOption& option, ValueOf value_of) {
    // Looks one step deep: whether the controlling option is itself disabled plays no part. A name
    // that matches no option in the same feature leaves this one usable.
    if (option.disabled_by.empty()) return false;
    for (const ModOption& o : package.options)
        if (o.feature == option.feature && o.id == option.disabled_by) return value_of(o) == "true";
    return false;
}

// value_of decides whose value is shown, the package selection's or a feature's. The disabled flag
// is worked out with the same reader, so value and flag come from the same level.
template <typename ValueOf>
void fill_option(TessorLauncherCModOption* out, const ModPackage& package, const ModOption& option, ValueOf value_of) {
    clear(out);
    put(out->id, option.id);
    put(out->label, option.label);
    put(out->description, option.description);
    put(out->group, option.group);
    put(out->value, value_of(option));
    put(out->default_value, option.default_value);
    out->type = int32_t(option.type);
    out->min = option.min;
    out->max = option.max;
    out->step = option.step;
    out->choice_count = int32_t(option.choices.size());
    out->disabled = option_is_disabled(package, option, value_of) ? 1 : 0;
}

void fill_choice(TessorLauncherCModChoice* out, const ModChoice& choice) {
    clear(out);
    put(out->value, choice.value);
    put(out->label, choice.label);
}

// The listed (not hidden) resources of a feature, in manifest order.
std::vector<const ModResource*> listed_resources(const ModPackage& package, const std::string& feature_id) {
    // Both the resource count and the indexed get go through this list; filtering in only one of
    // them would shift the indexes.
    std::vector<const ModResource*> out;
    for (const ModResource& r : package.resources)
        if (r.feature == feature_id && !r.hidden) out.push_back(&r);
    return out;
}

}  // namespace

// Looks the value up by option id alone, without the feature. A stored value is returned as it is,
// even when it is empty; the default applies only when nothing is stored.
std::string selected_value(const ModPackageManager& m, const ModPackage& package, const ModOption& option) {
    const auto sel = m.selections.find(package.id);
    if (sel != m.selections.end()) {
        const auto v = sel->second.values.find(option.id);
        if (v != sel->second.values.end()) return v->second;
    }
    return option.default_value;
}

// Wider than the `enabled` flag of the records, which leaves out features that are on only because
// another needs them. A package without features is not in use.
bool package_in_use(const ModPackageManager& m, const ModPackage& package) {
    return std::any_of(package.features.begin(), package.features.end(), [&](const ModFeature& f) {
        return m.feature_enabled(package.id, f.id) || m.feature_implicitly_enabled(package.id, f.id);
    });
}

// Counts catalogue ids, including one for which selected_package finds nothing. package_get
// returns 0 at such an index, so a caller should skip it rather than stop there.
int package_count(void*) { return int(manager().catalog.size()); }

// Describes the selected version of the package. When it returns 0 the caller's record is left
// untouched, because clearing waits until the checks have passed.
int package_get(void*, int index, TessorLauncherCModPackage* out) {
    const std::string* id = package_id_at(index);
    if (!id || !out) return 0;
    const ModPackageManager& m = manager();
    const ModPackage* p = m.selected_package(*id);
    if (!p) return 0;
    clear(out);
    put(out->id, p->id);
    put(out->version, p->version);
    put(out->name, p->name);
    put(out->author, p->author);
    put_links(out, *p);
    put(out->description, p->description);
    put(out->license, p->license);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    out->enabled = std::any_of(p->features.begin(), p->features.end(),
                               [&](const ModFeature& f) { return m.feature_enabled(p->id, f.id); });
    out->option_count = int32_t(p->options.size());
    // A package whose one active feature is merely required by another reports enabled 0, yet
    // removable is 0 as well, since removing it would take away something in use.
    out->removable = !package_in_use(m, *p) && p->origin == ModPackageOrigin::installed;
    return 1;
}

int version_count(void*, const char* package_id) {
    if (!package_id) return 0;
    const auto it = manager().catalog.find(package_id);
    return it == manager().catalog.end() ? 0 : int(it->second.size());
}

// The index follows the catalogue's own order of versions, which need not start with the selected
// one.
int version_get(void*, const char* package_id, int index, TessorLauncherCModVersion* out) {
    if (!package_id || !out || index < 0) return 0;
    const ModPackageManager& m = manager();
    const auto it = m.catalog.find(package_id);
    if (it == m.catalog.end() || size_t(index) >= it->second.size()) return 0;
    const ModPackage& version = std::next(it->second.begin(), index)->second;
    const ModPackage* selected = m.selected_package(package_id);
    clear(out);
    put(out->version, version.version);
    out->selected = selected && selected->version == version.version;
    // Only the selected version is protected by being in use. With 1.0 and 1.1 both installed and
    // 1.1 selected and on, 1.0 is removable and 1.1 is not.
    out->removable = (out->selected && package_in_use(m, *selected)) ? 0 : version.origin == ModPackageOrigin::installed;
    return 1;
}

// The index runs over all options of the package, whatever their feature, and the values are the
// package-level ones; feature_option_get counts and reads per feature.
int option_get(void*, const char* package_id, int index, TessorLauncherCModOption* out) {
    if (!package_id || !out || index < 0) return 0;
    const ModPackageManager& m = manager();
    const ModPackage* p = m.selected_package(package_id);
    if (!p || size_t(index) >= p->options.size()) return 0;
    fill_option(out, *p, p->options[size_t(index)], [&](const ModOption& o) { return selected_value(m, *p, o); });
    return 1;
}

int choice_get(void*, const char* package_id, const char* option_id, int index, TessorLauncherCModChoice* out) {
    if (!package_id || !option_id || !out || index < 0) return 0;
    const ModPackage* p = manager().selected_package(package_id);
    if (!p) return 0;
    // Matches by id only, so if two features use the same option id the first in the package
    // answers. feature_choice_get compares the feature too.
    const auto o = std::find_if(p->options.begin(), p->options.end(), [&](const ModOption& x) { return x.id == option_id; });
    if (o == p->options.end() || size_t(index) >= o->choices.size()) return 0;
    fill_choice(out, o->choices[size_t(index)]);
    return 1;
}

// Points into the shared error string. The next change or commit may assign or clear it, so a
// caller that needs the text longer has to copy it.
const char* error_text(void*) { return state().error.c_str(); }

// Has to walk the catalogue as feature_get does, skipping packages without a selected version, or
// the flat feature indexes would not line up with this count.
int feature_count(void*) {
    const ModPackageManager& m = manager();
    size_t n = 0;
    for (const auto& [id, versions] : m.catalog)
        if (const ModPackage* p = m.selected_package(id)) n += p->features.size();
    return int(n);
}

int feature_get(void*, int index, TessorLauncherCModFeature* out) {
    if (!out || index < 0) return 0;
    const RuntimeMods& mods = state();
    const ModPackageManager& m = mods.packages;
    // Turns the flat index into a package and a position. With 2, 0 and 3 features in three
    // packages, index 3 becomes 1 after the first, stays 1 after the second and picks the second
    // feature of the third.
    size_t left = size_t(index);
    for (const auto& [id, versions] : m.catalog) {
        const ModPackage* p = m.selected_package(id);
        if (!p) continue;
        if (left >= p->features.size()) {
            left -= p->features.size();
            continue;
        }
        const ModFeature& f = p->features[left];
        clear(out);
        put(out->id, f.id);
        put(out->package_id, p->id);
        put(out->package_version, p->version);
        put(out->package_name, p->name);
        put(out->name, f.name);
        put(out->author, f.author.empty() ? p->author : f.author);
        put_links(out, *p);
        put(out->description, f.description);
        put(out->source_name, p->source_name);
        put(out->source_url, p->source_url);
        put(out->group, f.group);
        out->enabled = m.feature_enabled(p->id, f.id);
        out->option_count = int32_t(feature_options(*p, f.id).size());
        // The note holds just the first matching message; the rest are reached through
        // diagnostic_count and diagnostic_get. Without a match both fields keep their cleared
        // state.
        for (const ModResolution::Diagnostic& d : mods.last_resolution.diagnostics) {
            if (!diagnostic_matches(d, p->id, f.id)) continue;
            out->has_problem = 1;
            put(out->note, d.message);
            break;
        }
        // Hidden features are still counted and returned with this flag, unlike hidden resources,
        // which are left out of their list. Leaving them out of the display is up to the reader of
        // the record.
        out->hidden = f.hidden;
        out->channel = int32_t(f.channel);
        return 1;
    }
    return 0;
}

int feature_option_get(void*, const char* package_id, const char* feature_id, int index, TessorLauncherCModOption* out) {
    if (!package_id || !feature_id || !out || index < 0) return 0;
    const ModPackage* p = manager().selected_package(package_id);
    if (!p) return 0;
    const std::vector<const ModOption*> options = feature_options(*p, feature_id);
    if (size_t(index) >= options.size()) return 0;
    fill_option(out, *p, *options[size_t(index)], [&](const ModOption& o) { return feature_value(*p, o); });
    return 1;
}

int feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id, int index,
                       TessorLauncherCModChoice* out) {
    if (!package_id || !feature_id || !option_id || !out || index < 0) return 0;
    const ModPackage* p = manager().selected_package(package_id);
    if (!p) return 0;
    const auto o = std::find_if(p->options.begin(), p->options.end(),
                                [&](const ModOption& x) { return x.feature == feature_id && x.id == option_id; });
    if (o == p->options.end() || size_t(index) >= o->choices.size()) return 0;
    fill_choice(out, o->choices[size_t(index)]);
    return 1;
}

// Uses the same match as diagnostic_get, so indexes from 0 to this count minus 1 are valid until
// the preview changes. A diagnostic that matches on both sides counts once.
int diagnostic_count(void*, const char* package_id, const char* feature_id) {
    if (!package_id || !feature_id) return 0;
    const auto& list = state().last_resolution.diagnostics;
    return int(std::count_if(list.begin(), list.end(),
                             [&](const ModResolution::Diagnostic& d) { return diagnostic_matches(d, package_id, feature_id); }));
}

int diagnostic_get(void*, const char* package_id, const char* feature_id, int index, TessorLauncherCModDiagnostic* out) {
    if (!package_id || !feature_id || !out || index < 0) return 0;
    int seen = 0;
    for (const ModResolution::Diagnostic& d : state().last_resolution.diagnostics) {
        // `seen` rises only on a match, because || skips the second test otherwise. For index 1
        // and a list of match, other, match, the first leaves it at 1, the second does not touch
        // it and the third is returned.
        if (!diagnostic_matches(d, package_id, feature_id) || seen++ != index) continue;
        clear(out);
        out->severity = 2;
        put(out->resource, d.resource);
        put(out->message, d.message);
        // The record names the opposite feature whichever side was asked about. For a diagnostic
        // from A/x to B/y, a query for B/y gets A/x as the other one.
        const bool own_side = d.package_id == package_id && d.feature_id == feature_id;
        put(out->other_package_id, own_side ? d.other_package_id : d.package_id);
        put(out->other_feature_id, own_side ? d.other_feature_id : d.feature_id);
        return 1;
    }
    return 0;
}

int feature_resource_count(void*, const char* package_id, const char* feature_id) {
    if (!package_id || !feature_id) return 0;
    const ModPackage* p = manager().selected_package(package_id);
    return p ? int(listed_resources(*p, feature_id).size()) : 0;
}

int feature_resource_get(void*, const char* package_id, const char* feature_id, int index,
                         TessorLauncherCModResource* out) {
    if (!package_id || !feature_id || !out || index < 0) return 0;
    const ModPackage* p = manager().selected_package(package_id);
    if (!p) return 0;
    const std::vector<const ModResource*> list = listed_resources(*p, feature_id);
    if (size_t(index) >= list.size()) return 0;
    const ModResource& r = *list[size_t(index)];
    const std::filesystem::path path = manager().feature_resource_path(package_id, feature_id, r.id);
    bool present = false;
    if (!path.empty()) {
        std::error_code ec;
        // Exactly these two formats expect a directory; any other format, an unknown one included,
        // expects a regular file.
        const bool folder = r.format == "directory" || r.format == "folder";
        // Checked on disk at each call, so a file deleted after it was chosen shows up as missing.
        // The error_code overloads report a failed check without throwing, and it then counts as
        // not present.
        present = folder ? std::filesystem::is_directory(path, ec) : std::filesystem::is_regular_file(path, ec);
        if (ec) present = false;
    }
    clear(out);
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    put(out->path, path.string());
    // An empty path comes first, since `present` is false in that case too and would otherwise
    // read as a missing path.
    put(out->status, path.empty() ? "Not selected" : present ? "Selected" : "Selected path is missing");
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    put(out->format, r.format);
    out->required = r.required;
    out->present = present;
    return 1;
}

}  // namespace QuenvarV4::provider_detail
