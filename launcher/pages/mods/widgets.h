// The small widgets both mods tabs share: the option editors, a feature's diagnostics, the author
// line with its links, the file and folder picks a feature needs, folder URLs and the error rule;
// and the rules and the package install both tabs use (the option step, the source link check, the
// install pick, the provider's package extension and whether it offers features).
// Their texts are drawn as they stand (the mod data is the authors').
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/themes/launcher_theme.h"

// The provider's last error into mod_status, or "The mod operation failed.".
void mod_note_error(LauncherModel* model);

// A whole-number option's value text: base 10, by the C library's rules; a text that does not parse
// whole, or overflows, counts as min. Clamped to max, then to min.
int64_t mod_integer_option_parse(const char* value, int64_t min, int64_t max);
// The editors of one option; each returns true with a new value text in out (128 bytes).
bool draw_mod_text_option(const TessorLauncherCModOption& option, char* out, size_t out_size);
bool draw_mod_integer_option(const TessorLauncherCModOption& option, char* out, size_t out_size);
// A choice option: the label, then a combo of the choices that get(index, choice) reads, each shown
// by its label (its value when the label is empty). The
// preview is the matching choice's label (its value when the label is empty), else the value.
bool draw_mod_choice_option(const TessorLauncherCModOption& option,
                            const std::function<bool(int, TessorLauncherCModChoice*)>& get, char* out, size_t out_size);
// A switch: on exactly when the value text is "true".
bool draw_mod_switch_option(const TessorLauncherCModOption& option, char* out, size_t out_size);
// The editor of the option's kind (0 switch, 1 choice, 2 whole number, 3 text), choices read through
// `choice`; true with a new value text in out.
bool draw_mod_option_editor(const TessorLauncherCModOption& option,
                            const std::function<bool(int, TessorLauncherCModChoice*)>& choice, char* out, size_t out_size);
// One option of a feature, sent to the provider when it changes.
void draw_mod_feature_option(LauncherModel* model, const TessorLauncherCModFeature& feature,
                             const TessorLauncherCModOption& option);
void draw_mod_feature_diagnostics(const TessorLauncherCModProvider* provider, const LauncherTheme& theme,
                                  const TessorLauncherCModFeature& feature);

// The author line cut into plain runs and links: the link whose name occurs first (the earlier link
// on a tie) at each point. A piece with a url is a link.
struct ModAuthorPiece {
    std::string text;
    std::string url;
};
std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const TessorLauncherCModAuthorLink* links, int count);
void draw_linkified_mod_author(const char* author, const TessorLauncherCModAuthorLink* links, int count,
                               const LauncherTheme& theme);
// A text that opens url when clicked (web pages only).
void mod_text_link(const char* label, const char* url, const LauncherTheme& theme);

// A resource's patterns: split at commas, empty pieces dropped, nothing trimmed.
std::vector<std::string> mod_resource_patterns(const char* patterns);
bool mod_resource_is_folder(const TessorLauncherCModResource& resource);
// Asks for the resource's file or folder and hands it to the provider; on_done(path or null, ok).
void pick_mod_feature_resource(LauncherModel* model, const std::string& package_id, const std::string& feature_id,
                               const TessorLauncherCModResource& resource,
                               std::function<void(const char*, bool)> on_done = nullptr);
// Asks one after another for every required resource without a path, from start_index on.
void prompt_missing_mod_resources(LauncherModel* model, const std::string& package_id, const std::string& feature_id,
                                  int start_index);

// The file URL of a path (normalised without touching the disk, percent-encoded).
std::string launcher_directory_path_url(const char* path);
// The file URL of an existing folder, or false with the reason in error.
bool launcher_directory_url(const char* path, std::string* url, std::string* error);

// A whole-number option's value: clamped to max, then min, then down onto min + k x step.
int64_t mod_integer_option_value(int64_t typed, int64_t min, int64_t max, int64_t step);
// Whether a feature's source link may be opened: only web pages (http, https).
bool mod_source_url_allowed(const char* url);
// The install completion both tabs give the file pick (a null path changes nothing).
void mod_install_package(LauncherModel* model, const char* path);
// The file pick of a mod package to install, as both tabs' install buttons open it.
void open_mod_install_picker(LauncherModel* model);
// The provider's package file extension and its file-type label, or the launcher's defaults.
const char* mod_package_extension(const TessorLauncherCModProvider* provider);
const char* mod_package_label(const TessorLauncherCModProvider* provider);
// The provider offers the five feature slots, so the Features tab exists.
bool mod_features_offered(const TessorLauncherCModProvider* provider);
