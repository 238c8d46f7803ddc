// One mod package version as read from its manifest.toml, the player's choices about packages, and the
// manager that owns the catalogue on disk and those choices. Plain value records: copying one copies
// its lists; texts are byte strings compared byte for byte, maps are ordered by byte order of keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QuenvarV4 {

enum class ModChannel : int32_t { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : int32_t { bundled = 0, installed = 1 };
enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2 };
enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };
enum class ModPatchTarget : int32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };

// "experimental" for 1, "developer" for 2, "stable" for anything else.
const char* mod_channel_name(ModChannel channel);
// Exactly "stable", "experimental" or "developer"; otherwise false and `channel` unchanged.
bool mod_channel_from_name(const std::string& text, ModChannel& channel);

// Option id -> the value text it must hold; all options belong to the owning record's feature.
using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
    std::string name;
    std::string url;
};

struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

struct ModRequirement {
    std::string id;
    std::string version = "*";
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    ModChannel channel = ModChannel::stable;
    bool default_enabled = false;
    bool hidden = false;
    bool implicit = false;  // the single "legacy" feature of a manifest that declares none
};

struct ModChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value;  // "true"/"false", a choice value, or a decimal integer
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    std::vector<ModChoice> choices;
    std::string disabled_by;
};

struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    bool nonincreasing = false;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string requires_feature;
    std::string version = "*";
    ModConditions conditions;
};

struct ModPatchField {
    int64_t offset = 0;
    std::vector<uint8_t> replace;  // a literal field
    std::string option;            // a dynamic field
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    int64_t offset = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    int64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool omit_when_default = false;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;
};

struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    int64_t offset = 0;
    std::string file;  // package directory joined with the manifest's name; empty for a resource overlay
    std::string resource;
    int64_t resource_offset = 0;
    std::string sha256;
    std::string expected_sha256;
    int64_t size = 0;
    ModConditions conditions;
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = false;
    int64_t order = 0;
};

struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    int64_t order = 0;
    bool local_view = false;
    bool input = false;
    bool host_output = false;
};

struct ModResource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string format = "file";
    bool required = false;
    uint64_t size = 0;
    std::string sha256;
    std::string shared_source;
    bool input_only = false;
    bool hidden = false;
    std::string default_path;
};

struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::string patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

struct ModPackage {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string prepare;
    std::string save_compatibility = "shared";
    ModChannel channel = ModChannel::stable;
    ModPackageOrigin origin = ModPackageOrigin::installed;
    std::string directory;
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModFeatureRequirement> requirements;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

struct ModFeatureSelection {
    bool enabled = false;
    bool enabled_set = false;  // `enabled` was chosen; otherwise the manifest's default_enabled applies
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;
};

struct ModSelection {
    bool enabled = false;  // for packages whose only feature is the implicit one
    std::string version;   // empty: the newest catalogued version
    std::map<std::string, std::string> values;
    std::map<std::string, ModFeatureSelection> features;
};

using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

// One guarded byte write of a resolved plan: `expected` must be present at `address` before
// `replace` (or, sparse, only the `fields`) is written there. `address` is a guest address for
// main_exe, a byte offset in 2352-byte raw sectors for disc_raw, in 2048-byte user sectors for disc_user.
struct ModResolutionWrite {
    struct Field {
        uint64_t offset = 0;  // from `address`
        std::vector<uint8_t> replace;
    };
    ModPatchTarget target = ModPatchTarget::main_exe;
    uint64_t address = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;  // empty when `fields` is used
    std::vector<Field> fields;     // ascending, non-overlapping, inside the guarded range
    std::string package_id;
    std::string feature_id;  // "legacy" for a package without [[feature]] entries
};

// The plan the selected packages make for one game (ModPackageManager::resolve). Plain data: copying
// copies every list deeply, shares the verified media buffers and keeps the package references, which
// point into the producing manager's catalogue and stay valid until it is rescanned or replaced.
struct ModResolution {
    using Write = ModResolutionWrite;
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;  // disc_raw or disc_user
        uint64_t offset = 0;                               // same byte space as a Write address
        std::vector<uint8_t> payload;
        std::string sha256;           // of `payload`
        std::string expected_sha256;  // of the stock bytes replaced; empty when not declared
        std::string package_id;
        std::string feature_id;
    };
    // A disc image built from the stock one with a VCDIFF patch (legacy packages only).
    struct DerivedDisc {
        std::string kind;
        std::string patch;  // path of the patch inside the package folder
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package_id;
    };
    struct Plugin {
        std::string id;
        std::string package_id;
        std::string feature_id;
        bool netplay_local_view = false;
        bool netplay_input = false;
        bool netplay_host_output = false;
    };
    struct Resource {
        std::string package_id;
        std::string feature_id;
        std::string id;
        std::string path;    // never empty
        std::string format;  // "file", "folder", "directory", "psx-disc" or "n64-rom"
        std::string sha256;  // non-empty for verified media
        std::shared_ptr<const std::vector<uint8_t>> data;  // the verified bytes; null without sha256
    };
    // A conflict or requirement report; package_id/feature_id is the rejected side, other_* the kept one.
    struct Diagnostic {
        std::string message;  // also among `errors`
        std::string resource; // "plugin:<id>", a contested byte (byte_resource) or "requirement:<pkg>/<feature>"
        std::string package_id;
        std::string feature_id;
        std::string other_package_id;
        std::string other_feature_id;
    };
    // A feature that is on only because a feature of another package requires it.
    struct ImplicitFeature {
        std::string package_id;
        std::string feature_id;
        std::string required_by_package_id;
        std::string required_by_feature_id;
    };
    bool ok = false;          // exactly when `errors` is empty; set last
    std::string fingerprint;  // 64 lower-case hex digits; empty unless ok
    std::vector<const ModPackage*> packages;  // taking part, in dependency order
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;  // at most one when ok
    std::vector<Plugin> plugins;             // no id twice when ok
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    std::map<std::string, ModSelection> selections;  // the effective selections; filled only when ok
    std::vector<std::string> errors;                 // in the order found
};

// What a built-in resolver sees of one resolution: every taking-part package and the effective selections.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>& packages;
    const std::map<std::string, ModSelection>& selections;
};

// Progress of a long job: a fraction (-1 when unknown) and a status text; false asks to cancel.
using ModProgress = std::function<bool(float fraction, const std::string& status)>;

class ModPackageManager {
public:
    explicit ModPackageManager(std::filesystem::path root) : root(std::move(root)) {}

    // Empties the catalogue, the selections and the shared sources; the scan problems stay.
    void set_root(std::filesystem::path new_root);

    // Reads and checks one manifest completely; on failure `error` gets "<path>: <message>".
    static bool read_manifest(const std::filesystem::path& path, ModPackage& package, std::string* error);

    std::filesystem::path installed_root() const { return root / "installed"; }
    std::filesystem::path bundled_root() const { return root / "bundled"; }
    // Rebuilds the catalogue from "bundled" then "installed" (moving a legacy "packages" folder first).
    // False only when a catalogue folder cannot be walked; bad packages land in scan_problems.
    bool scan(std::string* error);  // clears an interrupted install's staging first
    void clear_stale_staging();
    bool scan_root(const std::filesystem::path& dir, ModPackageOrigin origin, std::string* error);
    void migrate_legacy_root();

    // "state.toml" under the root. An absent file is no choices.
    bool load_state(std::string* error);
    bool save_state(std::string* error) const;

    // A ZIP archive whose root holds manifest.toml becomes installed/<id>/<version>; an installed
    // version is never replaced. On failure nothing stays behind and the catalogue is unchanged.
    bool install_archive(const std::filesystem::path& path, std::string* id_out, std::string* version_out,
                         std::string* error);
    // Deletes an installed version that nothing in use needs; selections are left as they are.
    bool remove_version(const std::string& id, const std::string& version, std::string* error);

    // The player's choices; each validates against the selected package's manifest, changes only the
    // in-memory selections and gives a message when it refuses.
    bool set_enabled(const std::string& id, bool enabled, std::string* error);
    bool select_version(const std::string& id, const std::string& version, std::string* error);
    bool set_option(const std::string& id, const std::string& option_id, const std::string& value, std::string* error);
    bool set_feature_enabled(const std::string& id, const std::string& feature_id, bool enabled, std::string* error);
    bool set_feature_option(const std::string& id, const std::string& feature_id, const std::string& option_id,
                            const std::string& value, std::string* error);
    bool set_feature_resource_path(const std::string& id, const std::string& feature_id, const std::string& resource_id,
                                   const std::filesystem::path& path, std::string* error);

    const ModPackage* selected_package(const std::string& id) const;
    const ModFeature* selected_feature(const std::string& id, const std::string& feature_id) const;
    bool feature_enabled(const std::string& id, const std::string& feature_id) const;
    bool feature_implicitly_enabled(const std::string& id, const std::string& feature_id) const;
    std::string feature_option_value(const std::string& id, const std::string& feature_id,
                                     const std::string& option_id) const;
    std::string feature_option_value(const ModResolution& resolution, const std::string& id,
                                     const std::string& feature_id, const std::string& option_id) const;
    // Stored selections whose package has no catalogued version.
    std::vector<std::string> dormant_selections() const;

    // The selections in force: stored ones with every satisfiable cross-package requirement applied.
    std::map<std::string, ModSelection> effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                                             std::vector<ModResolution::Diagnostic>* diagnostics,
                                                             std::vector<std::string>* errors) const;

    // The plan the selections make for one game: read-only, deterministic for the same catalogue,
    // selections, arguments and files, never throws; problems are texts in `errors`. `live` previews
    // leave out what media preparers provide (their resources and resource overlays).
    ModResolution resolve(const std::string& game_id, const std::string& exe_fingerprint,
                          const std::string& disc_fingerprint, bool live) const;

    // The file or folder a feature resource stands for; empty when none.
    std::filesystem::path feature_resource_path(const std::string& id, const std::string& feature_id,
                                                const std::string& resource_id) const;
    // Runs the media preparers of the enabled features of packages for this game, recording their outputs.
    bool prepare_resources(const std::string& game_id, const std::filesystem::path& disc_path,
                           const std::filesystem::path& imports_dir, std::string* error, bool alternate,
                           const ModProgress& progress);

    std::filesystem::path root;
    bool developer_features = true;
    std::vector<std::string> scan_problems;
    ModCatalog catalog;
    std::map<std::string, ModSelection> selections;
    std::map<std::string, std::filesystem::path> shared_sources;

private:
    // The last load_state failed on a file that is still there: the next save keeps it as
    // "state.toml.bad" before replacing it, so choices the reader could not take are not lost.
    mutable bool keep_unreadable_state_ = false;
};

}  // namespace QuenvarV4
