// manifest.toml: the package keys, targets, dependencies, features, options, resources, constraints,
// requirements and plugins. Every check runs before the package is trusted; the first failure ends
// the read with one message.
#include <algorithm>
#include <set>
#include <vector>

#include "config/toml_reader.h"
#include "mod_system/manifest/manifest_reading.h"
#include "mod_system/packages/mod_option_rules.h"
#include "mod_system/packages/mod_values.h"

namespace QuenvarV4 {

namespace {

// Reads one manifest into a ModPackage and checks it on the way. read_manifest parses the file,
// empties the package and runs the section readers in a fixed order; they append to the same
// package and look up what earlier ones stored. Options and resources need the features, while
// constraints and conditions need the options. A failed check throws ManifestError, which becomes
// a false result with the file's path in the message. A feature key at the root decides the style:
// without it, one implicit feature called legacy stands for the whole package.
constexpr int64_t kManifestMinFormat = 1;
// Raising this does not loosen the sections' own minimums, such as 3 for constraints, 5 for
// plugins and 7 for requirements, which are tested separately.
constexpr int64_t kManifestMaxFormat = 10;
// 536870912 bytes, or 512 MiB; read_resources still accepts a size equal to it.
constexpr int64_t kVerifiedMediaMaxBytes = 0x20000000;

// The comparison is exact and minds case, so "File" does not match "file".
bool any_of_names(const std::string& text, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (text == n) return true;
    return false;
}

ModChannel read_channel(const std::string& text) {
    // The starting value is no fallback: a name that mod_channel_from_name refuses ends the read.
    ModChannel channel = ModChannel::stable;
    if (!mod_channel_from_name(text, channel)) manifest_fail("channel must be stable, experimental or developer");
    return channel;
}

void read_package_keys(const toml::value& root, ModPackage& p, const std::filesystem::path& path) {
    // Kept at 64 bits until the range check below. Being read first, a missing format_version is
    // reported before any other missing key.
    const int64_t format = manifest_required<int64_t>(root, "format_version");
    p.id = manifest_required<std::string>(root, "id");
    p.version = manifest_required<std::string>(root, "version");
    p.name = manifest_required<std::string>(root, "name");
    p.author = manifest_optional<std::string>(root, "author", "");
    std::set<std::string> link_names;
    for (const toml::value& entry : manifest_array(root, "author_link")) {
        ModAuthorLink link;
        link.name = manifest_required<std::string>(entry, "name");
        link.url = manifest_required<std::string>(entry, "url");
        // insert reports whether the name was new, so the second link with the same name fails.
        // The empty test comes first and shares the message.
        if (link.name.empty() || !link_names.insert(link.name).second) manifest_fail("empty or duplicate author link name");
        if (!valid_web_url(link.url)) manifest_fail("author link URL must use http or https");
        p.author_links.push_back(std::move(link));
    }
    p.description = manifest_optional<std::string>(root, "description", "");
    p.license = manifest_optional<std::string>(root, "license", "");
    p.source_name = manifest_optional<std::string>(root, "source_name", "");
    p.source_url = manifest_optional<std::string>(root, "source_url", "");
    // The address is checked only when there is one. A URL without a name gets a general label,
    // while a name without a URL is kept as it is.
    if (!p.source_url.empty()) {
        if (!valid_web_url(p.source_url)) manifest_fail("source URL must use http or https");
        if (p.source_name.empty()) p.source_name = "Project page";
    }
    p.resolver = manifest_optional<std::string>(root, "resolver", "declarative");
    p.save_compatibility = manifest_optional<std::string>(root, "save_compatibility", "shared");
    p.channel = read_channel(manifest_optional<std::string>(root, "channel", "stable"));
    p.directory = path.parent_path().string();

    // The whole 64-bit number is checked: a huge value must not wrap into the accepted range.
    if (format < kManifestMinFormat || format > kManifestMaxFormat) manifest_fail("unsupported format_version");
    // Stored here because the later readers compare their own minimums with it. After the range
    // check the narrowing is exact; without that check 4294967297 would become 1.
    p.format_version = int32_t(format);
    if (!valid_mod_id(p.id)) manifest_fail("invalid package id");
    if (!parse_semver(p.version)) manifest_fail("invalid semantic version");
    if (p.name.empty()) manifest_fail("package name is empty");
    // rfind from position 0 can match only at the start, so "builtin:x" passes and "my-builtin:x"
    // does not.
    if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0)
        manifest_fail("resolver must be declarative or builtin:<id>");
    if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
        manifest_fail("save_compatibility must be shared or isolated");

    // A value that is not a string counts as absent. read_resources depends on this field: it
    // refuses input_only resources while prepare is empty, so the key has to be read before the
    // resources.
    p.prepare = manifest_lenient_string(root, "prepare", "");
    if (!p.prepare.empty() && (p.format_version < 9 || !valid_mod_id(p.prepare)))
        manifest_fail("media preparation requires format_version 9 and a valid provider id");
}

void read_targets_and_dependencies(const toml::value& root, ModPackage& p) {
    for (const toml::value& entry : manifest_array(root, "target")) {
        ModTarget t;
        t.game_id = manifest_required<std::string>(entry, "game_id");
        // Only game_id is mandatory; an absent hash is stored as an empty string.
        t.exe_sha256 = manifest_optional<std::string>(entry, "exe_sha256", "");
        t.disc_sha256 = manifest_optional<std::string>(entry, "disc_sha256", "");
        if (t.game_id.empty()) manifest_fail("target game_id is empty");
        p.targets.push_back(std::move(t));
    }
    // Catches both a missing target key and an empty array, since manifest_array yields no entries
    // for either.
    if (p.targets.empty()) manifest_fail("package has no [[target]] entries");
    for (const toml::value& entry : manifest_array(root, "dependency")) {
        ModRequirement d;
        d.id = manifest_required<std::string>(entry, "id");
        d.version = manifest_optional<std::string>(entry, "version", "*");
        if (!valid_mod_id(d.id)) manifest_fail("invalid dependency id");
        p.dependencies.push_back(std::move(d));
    }
    // An absent key gives an empty list. A present one must be an array of strings, or the
    // library's type message ends the read.
    p.conflicts = manifest_optional<std::vector<std::string>>(root, "conflicts", {});
    for (const std::string& c : p.conflicts)
        if (!valid_mod_id(c)) manifest_fail("invalid conflict id");
}

void read_features(const toml::value& root, ModPackage& p, bool feature_style) {
    // A manifest without features still gets one, built from the package's own name, author,
    // description and channel, so later readers can look up an owner in the same way for both
    // styles. The implicit mark lets state_text recognise such a package and save its switch at
    // package level.
    if (!feature_style) {
        ModFeature legacy;
        legacy.id = "legacy";
        legacy.name = p.name;
        legacy.author = p.author;
        legacy.description = p.description;
        legacy.channel = p.channel;
        legacy.implicit = true;
        p.features.push_back(std::move(legacy));
        return;
    }
    std::set<std::string> ids;
    for (const toml::value& entry : manifest_array(root, "feature")) {
        ModFeature f;
        f.id = manifest_required<std::string>(entry, "id");
        f.name = manifest_required<std::string>(entry, "name");
        f.author = manifest_optional<std::string>(entry, "author", "");
        f.description = manifest_optional<std::string>(entry, "description", "");
        f.group = manifest_optional<std::string>(entry, "group", "General");
        f.default_enabled = manifest_lenient_bool(entry, "default_enabled", false);
        f.hidden = manifest_lenient_bool(entry, "hidden", false);
        // A feature starts with the package's channel and its own key replaces it. That key is
        // read before the format check, so a value of the wrong type gives the type message even
        // in an older format.
        f.channel = p.channel;
        if (entry.contains("channel")) {
            const std::string channel = manifest_required<std::string>(entry, "channel");
            if (p.format_version < 6) manifest_fail("per-feature channel requires format_version 6");
            f.channel = read_channel(channel);
        }
        // Later readers find a feature by its id alone, so ids must be unique within the package.
        if (!valid_mod_id(f.id) || !ids.insert(f.id).second) manifest_fail("invalid or duplicate feature id");
        if (f.name.empty()) manifest_fail("feature name is empty");
        p.features.push_back(std::move(f));
    }
    // Reached when the feature key holds an empty array; without the key the function has returned
    // above.
    if (p.features.empty()) manifest_fail("package has no [[feature]] entries");
}

// (default - min) on the step grid, the distance taken exactly.
bool on_step_grid(int64_t value, int64_t min, int64_t step) {
    // The caller makes sure that value is not below min; the unsigned difference is then the true
    // distance, even from INT64_MIN to INT64_MAX where a signed one would overflow. With min -3
    // and step 5, the value 7 gives 10 % 5 = 0 and fits, while 8 gives 11 % 5 = 1 and does not. A
    // step of 0 returns false before the modulo could divide by it.
    return step > 0 && (uint64_t(value) - uint64_t(min)) % uint64_t(step) == 0;
}

void read_options(const toml::value& root, ModPackage& p, bool feature_style) {
    // Ids are unique per feature: two features may each have an option "speed", but one feature
    // may not have it twice.
    std::set<std::pair<std::string, std::string>> ids;
    for (const toml::value& entry : manifest_array(root, "option")) {
        ModOption o;
        o.feature = manifest_entry_feature(entry, feature_style);
        o.id = manifest_required<std::string>(entry, "id");
        o.label = manifest_required<std::string>(entry, "label");
        o.description = manifest_optional<std::string>(entry, "description", "");
        o.group = manifest_optional<std::string>(entry, "group", "General");
        o.disabled_by = manifest_optional<std::string>(entry, "disabled_by", "");
        const std::string type = manifest_required<std::string>(entry, "type");
        // The owner must already be in the package, which is why read_features runs first. In
        // legacy style the id is "legacy", the one feature stored there.
        if (!find_feature(p, o.feature)) manifest_fail("option references unknown feature");
        if (!valid_mod_id(o.id) || !ids.insert({o.feature, o.id}).second) manifest_fail("invalid or duplicate option id");
        if (type == "boolean") {
            o.type = ModOptionType::boolean;
            // A TOML boolean is what an author writes for a boolean default; it reads as itself.
            if (entry.contains("default") && entry.at("default").is_boolean())
                o.default_value = entry.at("default").as_boolean() ? "true" : "false";
            else
                o.default_value = manifest_lenient_string(entry, "default", "false");
            // Refuses strings such as "yes". A default that is neither a boolean nor a string has
            // already become "false" through the lenient read.
            if (o.default_value != "true" && o.default_value != "false")
                manifest_fail("boolean default must be true or false");
        } else if (type == "choice") {
            o.type = ModOptionType::choice;
            o.default_value = manifest_required<std::string>(entry, "default");
            // toml::find throws when the key is absent, unlike manifest_array, so a choice option
            // cannot leave out its list.
            for (const toml::value& c : toml::find(entry, "choice").as_array()) {
                ModChoice choice;
                choice.value = manifest_required<std::string>(c, "value");
                choice.label = manifest_required<std::string>(c, "label");
                o.choices.push_back(std::move(choice));
            }
            // Must come after the type and the choices are filled in, because the option is passed
            // along to judge its own default.
            if (!valid_option_value(o, o.default_value)) manifest_fail("choice default is not declared");
        } else if (type == "integer") {
            o.type = ModOptionType::integer;
            o.min = manifest_required<int64_t>(entry, "min");
            o.max = manifest_required<int64_t>(entry, "max");
            o.step = manifest_lenient_int(entry, "step", 1);
            const int64_t value = manifest_required<int64_t>(entry, "default");
            // The range tests stand before on_step_grid, which relies on them. With min 0, max 10
            // and step 5, a default of 5 passes, 7 fails on the grid (7 % 5 = 2) and 15 fails on
            // the maximum. max itself need not lie on the grid: 0 to 12 in steps of 5 is accepted.
            if (!(o.max >= o.min && o.step > 0 && value >= o.min && value <= o.max && on_step_grid(value, o.min, o.step)))
                manifest_fail("invalid integer bounds/default");
            // Defaults of all three types are kept as text, so 5 is stored as "5";
            // read_constraints hands these texts to the constraint check.
            o.default_value = std::to_string(value);
        } else {
            manifest_fail("unknown option type");
        }
        p.options.push_back(std::move(o));
    }
    // A second pass, once all options are stored, so disabled_by may name an option that stands
    // later in the file. The lookup stays within the option's own feature.
    for (const ModOption& o : p.options) {
        if (o.disabled_by.empty()) continue;
        if (o.disabled_by == o.id) manifest_fail("option disabled_by references itself");
        const ModOption* by = find_option(p, o.feature, o.disabled_by);
        if (!by || by->type != ModOptionType::boolean)
            manifest_fail("option disabled_by must name a boolean option in the same feature");
    }
}

void read_resources(const toml::value& root, ModPackage& p, bool feature_style) {
    if (root.contains("resource") && p.format_version < 5) manifest_fail("resources require format_version 5");
    // As with options, the same id may appear in different features.
    std::set<std::pair<std::string, std::string>> ids;
    for (const toml::value& entry : manifest_array(root, "resource")) {
        ModResource r;
        r.feature = manifest_entry_feature(entry, feature_style);
        r.id = manifest_required<std::string>(entry, "id");
        r.label = manifest_required<std::string>(entry, "label");
        r.description = manifest_lenient_string(entry, "description", "");
        r.file_patterns = manifest_lenient_string(entry, "file_patterns", "");
        r.file_description = manifest_lenient_string(entry, "file_description", "");
        r.format = manifest_lenient_string(entry, "format", "file");
        r.required = manifest_lenient_bool(entry, "required", false);
        // One sign is enough to count as verified media, and then both size and sha256 are
        // mandatory. In format 8, an entry with only a size fails on the missing sha256, and an
        // n64-rom with neither fails on size.
        const bool verified =
            entry.contains("size") || entry.contains("sha256") || r.format == "n64-rom" || r.format == "psx-disc";
        if (verified) {
            if (p.format_version < 8) manifest_fail("verified media requires format_version 8");
            const int64_t size = manifest_required<int64_t>(entry, "size");
            r.sha256 = manifest_required<std::string>(entry, "sha256");
            // size is still signed here, so -1 is refused before the cast to uint64_t could turn
            // it into a huge number. The format list is shorter than the general one below: a
            // directory or folder cannot be verified media.
            if (size < 1 || size > kVerifiedMediaMaxBytes || !valid_sha256_text(r.sha256) ||
                !any_of_names(r.format, {"file", "n64-rom", "psx-disc"}))
                manifest_fail("invalid verified media identity or format");
            r.size = uint64_t(size);
        }
        r.shared_source = manifest_lenient_string(entry, "shared_source", "");
        r.input_only = manifest_lenient_bool(entry, "input_only", false);
        r.hidden = manifest_lenient_bool(entry, "hidden", false);
        r.default_path = manifest_lenient_string(entry, "default", "");
        // A default path goes only with a plain resource: no hash, no input_only, no shared
        // source, and a file or folder format. The path must also pass safe_relative_path, since
        // it is meant to stay inside the package.
        if (!r.default_path.empty() &&
            !(safe_relative_path(r.default_path) && r.sha256.empty() && !r.input_only && r.shared_source.empty() &&
              any_of_names(r.format, {"file", "directory", "folder"})))
            manifest_fail("resource default must be a safe package-relative file or folder");
        // Either flag needs format 9. A shared_source also needs input_only, so a resource that is
        // only hidden cannot name one.
        if (r.input_only || r.hidden) {
            if (p.format_version < 9) manifest_fail("source bindings require format_version 9");
            if (!r.shared_source.empty() && (!r.input_only || !valid_mod_id(r.shared_source)))
                manifest_fail("shared_source requires an input resource and valid id");
            if (r.input_only && p.prepare.empty()) manifest_fail("source inputs require a trusted preparer");
        } else if (!r.shared_source.empty()) {
            // With neither flag set, a shared_source is refused in any format. The version only
            // picks the message: format 8 gets this one, format 9 the next.
            if (p.format_version < 9) manifest_fail("source bindings require format_version 9");
            manifest_fail("shared_source requires an input resource and valid id");
        }
        if (!find_feature(p, r.feature)) manifest_fail("resource references unknown feature");
        if (!valid_mod_id(r.id) || !ids.insert({r.feature, r.id}).second)
            manifest_fail("invalid or duplicate resource id");
        if (r.label.empty()) manifest_fail("resource label is empty");
        // The full list of formats. The two media formats get this far only after passing the
        // verified checks above.
        if (!any_of_names(r.format, {"file", "directory", "folder", "n64-rom", "psx-disc"}))
            manifest_fail("unsupported resource format");
        p.resources.push_back(std::move(r));
    }
}

void read_constraints(const toml::value& root, ModPackage& p) {
    // Tested on the key itself, so even an empty constraint array is refused in format 2.
    if (root.contains("constraint") && p.format_version < 3) manifest_fail("constraints require format_version 3");
    for (const toml::value& entry : manifest_array(root, "constraint")) {
        ModConstraint c;
        c.feature = manifest_required<std::string>(entry, "feature");
        const std::string kind = manifest_required<std::string>(entry, "kind");
        if (!find_feature(p, c.feature)) manifest_fail("constraint references unknown feature");
        if (kind == "ordered_integer") {
            c.kind = ModConstraintKind::ordered_integer;
            const std::string direction = manifest_required<std::string>(entry, "direction");
            c.options = manifest_required<std::vector<std::string>>(entry, "options");
            if (direction != "nondecreasing" && direction != "nonincreasing")
                manifest_fail("ordered_integer direction must be nondecreasing or nonincreasing");
            c.nonincreasing = direction == "nonincreasing";
            // A single option has nothing to be ordered against.
            if (c.options.size() < 2) manifest_fail("ordered_integer requires at least two options");
            std::set<std::string> seen;
            // Options are looked up in the constraint's own feature, so an id from another feature
            // counts as unknown. The set refuses a repeated id.
            for (const std::string& id : c.options) {
                const ModOption* o = find_option(p, c.feature, id);
                if (!o || o->type != ModOptionType::integer)
                    manifest_fail("ordered_integer must reference same-feature integer options");
                if (!seen.insert(id).second) manifest_fail("ordered_integer contains a duplicate option");
            }
            std::string reason;
            // Lets constraint_satisfied run on the declared defaults in place of a player's
            // choices. A manifest whose own defaults break the order is refused here, with the
            // reason in the message.
            const auto defaults = [&](const std::string& id) {
                const ModOption* o = find_option(p, c.feature, id);
                return o ? o->default_value : std::string();
            };
            if (!constraint_satisfied(p, c, defaults, &reason)) manifest_fail("constraint defaults are invalid: " + reason);
        } else if (kind == "requires_feature") {
            c.kind = ModConstraintKind::requires_feature;
            // The section opens at format 3 but this kind at 4, so a format 3 manifest can use
            // ordered_integer only.
            if (p.format_version < 4) manifest_fail("requires_feature constraints require format_version 4");
            c.requires_feature = manifest_required<std::string>(entry, "requires_feature");
            if (!find_feature(p, c.requires_feature)) manifest_fail("requires_feature references unknown feature");
            c.requires_option = manifest_lenient_string(entry, "requires_option", "");
            c.requires_value = manifest_lenient_string(entry, "requires_value", "");
            // The two results differ exactly when one key is set and the other is not. With both
            // empty, the constraint names the feature alone and the option checks are skipped.
            if (c.requires_option.empty() != c.requires_value.empty())
                manifest_fail("requires_feature option constraint requires both requires_option and requires_value");
            if (!c.requires_option.empty()) {
                // Looked up in the required feature, not in the feature that carries the
                // constraint.
                const ModOption* o = find_option(p, c.requires_feature, c.requires_option);
                if (!o) manifest_fail("requires_feature references unknown option");
                if (!valid_option_value(*o, c.requires_value)) manifest_fail("requires_feature references invalid option value");
            }
        } else {
            manifest_fail("unknown constraint kind");
        }
        p.constraints.push_back(std::move(c));
    }
}

void read_requirements(const toml::value& root, ModPackage& p, bool feature_style) {
    // Without the key, either style and any format is fine. With it, even an empty array must pass
    // the two checks below.
    if (!root.contains("requirement")) return;
    if (!feature_style) manifest_fail("requirements require explicit [[feature]] ownership");
    if (p.format_version < 7) manifest_fail("requirements require format_version 7");
    // With a closed key set, a misspelt optional key is an error. Otherwise a wrongly typed
    // "version" key would be ignored and the requirement would quietly become "*".
    static const char* const keys[] = {"feature", "package", "version", "requires_feature",
                                       "when",    "when_option", "when_value", nullptr};
    for (const toml::value& entry : manifest_array(root, "requirement")) {
        manifest_closed_keys(entry, keys, "requirement has unknown field: ");
        ModFeatureRequirement r;
        r.feature = manifest_required<std::string>(entry, "feature");
        if (!find_feature(p, r.feature)) manifest_fail("requirement references unknown feature");
        r.package = manifest_required<std::string>(entry, "package");
        r.requires_feature = manifest_required<std::string>(entry, "requires_feature");
        // An absent version, or one that is not a string, becomes "*", so the emptiness check
        // below catches only an explicit empty string.
        r.version = manifest_lenient_string(entry, "version", "*");
        if (!valid_mod_id(r.package) || !valid_mod_id(r.requires_feature))
            manifest_fail("requirement references an invalid id");
        if (r.package == p.id)
            manifest_fail("requirement names its own package; use a requires_feature [[constraint]] instead");
        if (r.version.empty()) manifest_fail("requirement version is empty");
        // The conditions refer to options of the requiring feature in this package, not to those
        // of the package it asks for.
        read_conditions(entry, p, r.feature, r.conditions, "requirement");
        p.requirements.push_back(std::move(r));
    }
}

void read_plugins(const toml::value& root, ModPackage& p, bool feature_style) {
    if (!root.contains("plugin")) return;
    if (!feature_style) manifest_fail("plugins require explicit [[feature]] ownership");
    if (p.format_version < 5) manifest_fail("plugins require format_version 5");
    int64_t index = 0;
    for (const toml::value& entry : manifest_array(root, "plugin")) {
        ModPlugin plugin;
        plugin.feature = manifest_required<std::string>(entry, "feature");
        if (!find_feature(p, plugin.feature)) manifest_fail("plugin references unknown feature");
        plugin.id = manifest_required<std::string>(entry, "id");
        if (!valid_mod_id(plugin.id)) manifest_fail("invalid plugin id");
        // index moves on for every entry, since the argument is evaluated whether or not the key
        // exists. Orders of 10, absent and absent give 10, 1 and 2: the default is the entry's
        // position, not the previous order plus one.
        plugin.order = manifest_lenient_int(entry, "order", index++);
        const std::string netplay = manifest_lenient_string(entry, "netplay", "");
        if (!netplay.empty() && !any_of_names(netplay, {"local_view", "input", "host_output"}))
            manifest_fail("plugin netplay must be \"local_view\", \"input\" or \"host_output\"");
        // One text becomes three flags, of which at most one is true. Without the key, or with a
        // value that is not a string, all three are false.
        plugin.local_view = netplay == "local_view";
        plugin.input = netplay == "input";
        plugin.host_output = netplay == "host_output";
        read_conditions(entry, p, plugin.feature, plugin.conditions, "plugin");
        p.plugins.push_back(std::move(plugin));
    }
}

}  // namespace

void manifest_closed_keys(const toml::value& table, const char* const* allowed, const std::string& what) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : table.as_table()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        bool known = false;
        // Stops at the null, so a list without one would be read past its end. The message joins
        // what and the key directly, so the caller's text brings its own separator.
        for (const char* const* a = allowed; *a && !known; ++a) known = key == *a;
        if (!known) manifest_fail(what + key);
    }
}

std::string manifest_entry_feature(const toml::value& entry, bool feature_style) {
    // In feature style a missing key ends the read with the library's message. In legacy style a
    // feature key on the entry is not looked at.
    return feature_style ? manifest_required<std::string>(entry, "feature") : std::string("legacy");
}

void read_conditions(const toml::value& entry, const ModPackage& package, const std::string& feature,
                     ModConditions& conditions, const std::string& kind) {
    const std::string option = manifest_optional<std::string>(entry, "when_option", "");
    const std::string value = manifest_optional<std::string>(entry, "when_value", "");
    // One of the pair without the other is refused; both absent simply adds no condition.
    if (option.empty() != value.empty()) manifest_fail(kind + " condition requires both when_option and when_value");
    if (!option.empty()) conditions[option] = value;
    if (entry.contains("when")) {
        // Copied into an ordered map, so that with several conflicts the one reported does not
        // depend on the table's hashing. A value that is not a string throws here.
        std::map<std::string, std::string> when;
        for (const auto& [key, v] : entry.at("when").as_table()) when[key] = toml::get<std::string>(v);
        for (const auto& [key, v] : when) {
            const auto it = conditions.find(key);
            // Both spellings may name the same option if they agree: when_option "mode" with
            // when_value "fast" goes with a when table that has mode = "fast", but not with mode =
            // "slow".
            if (it != conditions.end() && it->second != v) manifest_fail(kind + " has conflicting conditions for " + key);
            conditions[key] = v;
        }
    }
    // Checks the merged set, so both spellings obey the same rules: the option must exist in the
    // given feature and the value must be valid for it. Callers must therefore run after
    // read_options.
    for (const auto& [key, v] : conditions) {
        const ModOption* o = find_option(package, feature, key);
        if (!o) manifest_fail(kind + " references unknown option");
        if (!valid_option_value(*o, v)) manifest_fail(kind + " condition has invalid option value");
    }
}

bool ModPackageManager::read_manifest(const std::filesystem::path& path, ModPackage& package, std::string* error) {
    try {
        // Parsed before the package is emptied, so a file that does not parse leaves the caller's
        // package as it was.
        const toml::value root = parse_toml_file(path);
        package = ModPackage();
        read_package_keys(root, package, path);
        read_targets_and_dependencies(root, package);
        // The presence of the key decides, not its content. The readers must agree on the style,
        // so it is worked out once and passed to those that need it.
        const bool feature_style = root.contains("feature");
        read_features(root, package, feature_style);
        read_options(root, package, feature_style);
        read_resources(root, package, feature_style);
        // Constraints check option defaults, so the options must be complete by now.
        read_constraints(root, package);
        read_requirements(root, package, feature_style);
        read_manifest_patches(root, package, feature_style);
        read_manifest_overlays(root, package, feature_style);
        read_plugins(root, package, feature_style);
        read_manifest_derived_discs(root, package, feature_style);
        return true;
    } catch (const std::exception& e) {
        // Takes in ManifestError and the library's own exceptions alike, since both carry their
        // text in what().
        if (error) *error = path.string() + ": " + e.what();
    } catch (...) {
        if (error) *error = path.string() + ": unreadable manifest";
    }
    // After a failed check the package may hold the sections read so far, so callers must go by
    // the result and not by the package's content.
    return false;
}

}  // namespace QuenvarV4
