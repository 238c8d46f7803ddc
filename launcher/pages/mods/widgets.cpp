/*
 * Draws one control per mod option, turns a finished edit into value text and passes it to the
 * provider; the same code runs file and folder picks and builds folder URLs. The editors keep no
 * link to the provider: they fill a buffer and return true, and the feature-level caller then
 * sends the text through a provider slot. Picks end in a callback, which calls the provider and
 * writes the outcome to the model's status text. Provider slots may be null, so each is tested
 * before use. The editors that remember an edit between frames do so in static storage keyed by
 * ImGui id, so the caller's ID stack must tell options apart.
 */
#include "launcher/pages/mods/widgets.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "config/value_readers.h"
#include "launcher/pages/mods/commit.h"
#include "launcher/pages/pickers.h"
#include "launcher/pages/widgets.h"

namespace {

// Null for a null model or null info as well as for a missing provider, so callers need just one
// test.
const TessorLauncherCModProvider* provider_of(const LauncherModel* m) { return m && m->info ? m->info->mod_provider : nullptr; }

void set_status(LauncherModel* m, const std::string& text) { copy_str(m->mod_status, sizeof m->mod_status, text.c_str()); }

// The label, then the control 260 from the left and 230 wide.
void option_label(const TessorLauncherCModOption& o) {
    // Lines the bare text up with the taller framed control that follows on the same row.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260);
    // The width applies to the next item alone, so the control must be submitted right after this
    // call.
    ImGui::SetNextItemWidth(230);
}

void help_tooltip(const char* help) {
    // The hover test refers to the item submitted last, so this must be called directly after the
    // control it explains.
    if (!help || !help[0] || !ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(420);
    ImGui::TextUnformatted(help);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Bytes that go into a URL unescaped. The slash is among them so that folder separators survive;
// the colon is not, and the drive letter case is handled in launcher_directory_path_url.
bool url_keeps(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_' || c == '~';
}

// Writes one byte, as itself or as % and two hex digits, high half first: a space (0x20) becomes
// %20. It works on bytes, so a multi-byte character becomes several escapes.
void url_put(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    if (url_keeps(c)) {
        out += char(c);
    } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
}

}  // namespace

void mod_note_error(LauncherModel* m) {
    // The status text is overwritten, so call this straight after the failed provider call, before
    // another one can change the last error.
    if (m) mod_error_text(provider_of(m), m->mod_status, sizeof m->mod_status);
}

int64_t mod_integer_option_parse(const char* value, int64_t min, int64_t max) {
    // Starting from min makes it the result for text that fails to parse: with a range of 5..100,
    // "12x" gives 5 and "250" gives 100.
    int64_t v = min;
    const char* text = value ? value : "";
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno == 0 && end && *end == 0) v = parsed;  // "" parses whole as 0
    if (v > max) v = max;
    // Clamping to min last means min wins if the range is reversed.
    if (v < min) v = min;
    return v;
}

// Text is reported once, when the field is left after an edit, not at each keystroke. All text
// options share one buffer, and owner holds the id of the field that claimed it on activation. A
// text is cut to 127 bytes by the buffer.
bool draw_mod_text_option(const TessorLauncherCModOption& o, char* out, size_t out_size) {
    static char edit[128];
    static ImGuiID owner = 0;
    option_label(o);
    const ImGuiID id = ImGui::GetID("##text");
    // A field that is not being edited takes its text afresh from the option each frame, so a
    // value changed elsewhere shows up. Doing this for the owner would undo the typing.
    if (owner != id) copy_str(edit, sizeof edit, o.value);
    ImGui::InputText("##text", edit, sizeof edit);
    if (ImGui::IsItemActivated()) owner = id;
    bool produced = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        copy_str(out, out_size, edit);
        produced = true;
    }
    // Another field may already have claimed the buffer in this frame, so a field gives up just
    // its own claim.
    if (ImGui::IsItemDeactivated() && owner == id) owner = 0;
    return produced;
}

// Keeps the number being edited per ImGui id and reports it once the control is released, snapped
// to the option's range and step. The entry is read again from the option whenever its text
// differs from the one last taken, so a change from outside replaces the stored number.
bool draw_mod_integer_option(const TessorLauncherCModOption& o, char* out, size_t out_size) {
    struct Edit {
        int64_t value = 0;
        std::string taken_from;
        bool seen = false, pending = false;
    };
    static std::unordered_map<ImGuiID, Edit> edits;
    option_label(o);
    const ImGuiID id = ImGui::GetID("##integer");
    Edit& e = edits[id];
    if (!e.seen || e.taken_from != o.value) {
        e.value = mod_integer_option_parse(o.value, o.min, o.max);
        e.taken_from = o.value;
        e.seen = true;
    }
    // A step below 2 counts as 1, which keeps the +/- buttons working and the later remainder from
    // dividing by zero.
    const int64_t step = o.step < 2 ? 1 : o.step;
    const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, nullptr, "%lld");
    const bool left = ImGui::IsItemDeactivatedAfterEdit();
    // A change can arrive while the control is still active, as in typing or holding a step
    // button. It is remembered here and reported in the first frame in which the control is no
    // longer active.
    e.pending |= changed;
    if (!left && !(e.pending && !ImGui::IsItemActive())) return false;
    e.pending = false;
    // Snapping waits until now because a half-typed number may be out of range: with a minimum of
    // 10, typing 25 passes through 2.
    e.value = mod_integer_option_value(e.value, o.min, o.max, step);
    std::snprintf(out, out_size, "%lld", static_cast<long long>(e.value));
    // Remembering the reported text keeps the edit when the provider accepts it. If the option
    // still holds the old text next frame, the two differ and the old value is read back.
    e.taken_from = out;
    return true;
}

bool draw_mod_choice_option(const TessorLauncherCModOption& o, const std::function<bool(int, TessorLauncherCModChoice*)>& get,
                            char* out, size_t out_size) {
    option_label(o);
    std::vector<TessorLauncherCModChoice> choices;
    for (int i = 0; i < o.choice_count; ++i) {
        TessorLauncherCModChoice c{};
        // Unreadable choices are dropped, so positions in this list can differ from the provider's
        // indexes. That is harmless because a choice is reported by its value text.
        if (get(i, &c)) choices.push_back(c);
    }
    // The preview points into the option or into the vector, so the vector must not change before
    // BeginCombo has used it.
    const char* preview = o.value;
    for (const TessorLauncherCModChoice& c : choices)
        if (std::strcmp(c.value, o.value) == 0) {
            preview = c.label[0] ? c.label : c.value;
            break;
        }
    bool produced = false;
    if (ImGui::BeginCombo("##choice", preview)) {
        for (size_t i = 0; i < choices.size(); ++i) {
            // The position serves as the id, so two choices with the same label stay separate
            // entries.
            ImGui::PushID(int(i));
            const bool current = std::strcmp(choices[i].value, o.value) == 0;
            // A choice without a label shows its value, as the preview does.
            if (ImGui::Selectable(choices[i].label[0] ? choices[i].label : choices[i].value, current)) {
                copy_str(out, out_size, choices[i].value);
                produced = true;
            }
            if (current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        // ImGui wants EndCombo just when BeginCombo returned true, hence its place inside the
        // branch.
        ImGui::EndCombo();
    }
    return produced;
}

// The checkbox draws the label itself, so the shared label column is not used. Any text other than
// "true" shows as off, and nothing is rewritten until the user clicks.
bool draw_mod_switch_option(const TessorLauncherCModOption& o, char* out, size_t out_size) {
    bool on = std::strcmp(o.value, "true") == 0;
    if (!ImGui::Checkbox(o.label, &on)) return false;
    copy_str(out, out_size, on ? "true" : "false");
    return true;
}

bool draw_mod_option_editor(const TessorLauncherCModOption& o, const std::function<bool(int, TessorLauncherCModChoice*)>& choice,
                            char* out, size_t out_size) {
    switch (o.type) {
    case 0: return draw_mod_switch_option(o, out, out_size);
    case 1: return draw_mod_choice_option(o, choice, out, out_size);
    case 3: return draw_mod_text_option(o, out, out_size);
    // Type 2 and any unknown type get the whole number editor.
    default: return draw_mod_integer_option(o, out, out_size);
    }
}

void draw_mod_feature_option(LauncherModel* m, const TessorLauncherCModFeature& f, const TessorLauncherCModOption& o) {
    const TessorLauncherCModProvider* p = provider_of(m);
    // The editors use fixed names such as "##text", so this id is what separates one option's
    // control and stored edit from the next one's.
    ImGui::PushID(o.id);
    char value[128];
    copy_str(value, sizeof value, o.value);
    if (o.disabled) ImGui::BeginDisabled();
    const bool produced = draw_mod_option_editor(
        o,
        [&](int i, TessorLauncherCModChoice* c) {
            return p && p->feature_choice_get && p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, c);
        },
        value, sizeof value);
    // Must come before any other item is submitted, since it asks about the control just drawn.
    help_tooltip(o.description);
    if (o.disabled) ImGui::EndDisabled();
    // The provider is called just for a finished edit. A refusal shows its error, while success
    // leaves the status text alone.
    if (produced && !o.disabled && p && p->feature_set_option &&
        !p->feature_set_option(p->user, f.package_id, f.id, o.id, value))
        mod_note_error(m);
    ImGui::PopID();
}

// The note is drawn even without a provider; the validation list needs both diagnostic slots and
// at least one entry.
void draw_mod_feature_diagnostics(const TessorLauncherCModProvider* p, const LauncherTheme& th,
                                  const TessorLauncherCModFeature& f) {
    if (f.note[0]) {
        ImGui::Spacing();
        text_colour_as_is(th, f.has_problem ? 14 : 12, f.note);
    }
    if (!p || !p->diagnostic_count || !p->diagnostic_get) return;
    const int n = p->diagnostic_count(p->user, f.package_id, f.id);
    if (n < 1) return;
    ImGui::Spacing();
    text_colour_as_is(th, 7, "Validation");
    ImGui::Separator();
    for (int i = 0; i < n; ++i) {
        TessorLauncherCModDiagnostic d{};
        // An entry that cannot be read is skipped and the rest are still shown.
        if (!p->diagnostic_get(p->user, f.package_id, f.id, i, &d)) continue;
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, d.severity == 2 ? 14 : 12));
        // The message goes through "%s" so that a percent sign in it is not taken for a format.
        ImGui::TextWrapped("%s", d.message);
        ImGui::PopStyleColor();
        char line[320];
        if (d.resource[0]) {
            std::snprintf(line, sizeof line, "Resource: %s", d.resource);
            text_colour_as_is(th, 12, line);
        }
        if (d.other_feature_id[0]) {
            // Package "a" and feature "b" give "Also involved: a / b"; without a package the line
            // is "Also involved: b".
            std::snprintf(line, sizeof line, "Also involved: %s%s%s", d.other_package_id,
                          d.other_package_id[0] ? " / " : "", d.other_feature_id);
            text_colour_as_is(th, 12, line);
        }
    }
}

// Repeatedly finds the nearest link name from p on, emits the plain text before it, then the link,
// and continues behind the name. "Red and Blue" with a link for Blue gives the plain piece "Red
// and " and the link "Blue". Null links give one plain piece.
std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const TessorLauncherCModAuthorLink* links, int count) {
    std::vector<ModAuthorPiece> out;
    if (!author || !author[0]) return out;
    const std::string text = author;
    size_t p = 0;
    while (p < text.size()) {
        size_t best = std::string::npos;
        const TessorLauncherCModAuthorLink* link = nullptr;
        for (int i = 0; links && i < count; ++i) {
            // An empty name would match at p with length zero and the outer loop would not
            // advance.
            if (!links[i].name[0] || !links[i].url[0]) continue;
            const size_t at = text.find(links[i].name, p);
            // npos is the largest size_t, so a name that is not found cannot win. The strict
            // comparison keeps the earlier link on a tie: with Red listed before Redux, "Redux"
            // becomes the link "Red" and plain "ux".
            if (at < best) {
                best = at;
                link = &links[i];
            }
        }
        if (!link) {
            out.push_back({text.substr(p), ""});
            break;
        }
        if (best > p) out.push_back({text.substr(p, best - p), ""});
        out.push_back({link->name, link->url});
        p = best + std::strlen(link->name);
    }
    return out;
}

// The text is an ordinary item, so the hover and click tests below refer to it. The tooltip shows
// any non-empty url, but a click opens just those that pass mod_source_url_allowed.
void mod_text_link(const char* label, const char* url, const LauncherTheme& th) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 10));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, theme_u32(th, 10));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (url && url[0]) ImGui::SetTooltip("%s", url);
    }
    if (ImGui::IsItemClicked() && mod_source_url_allowed(url)) SDL_OpenURL(url);
}

void draw_linkified_mod_author(const char* author, const TessorLauncherCModAuthorLink* links, int count,
                               const LauncherTheme& th) {
    const std::vector<ModAuthorPiece> pieces = mod_author_pieces(author, links, count);
    if (pieces.empty()) return;
    text_colour_as_is(th, 12, "by: ");
    for (const ModAuthorPiece& piece : pieces) {
        // Zero spacing joins the pieces, so the line reads as one text; the spaces come from the
        // author text itself.
        ImGui::SameLine(0, 0);
        if (piece.url.empty()) text_colour_as_is(th, 12, piece.text.c_str());
        else mod_text_link(piece.text.c_str(), piece.url.c_str(), th);
    }
}

// "*.bin,,*.cue" gives "*.bin" and "*.cue"; a space after a comma stays part of its pattern.
std::vector<std::string> mod_resource_patterns(const char* patterns) {
    std::vector<std::string> out;
    const std::string all = patterns ? patterns : "";
    size_t start = 0;
    // At the last piece end equals the size, so start becomes size + 1 and the loop stops; an
    // empty text yields no pieces.
    while (start <= all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos) end = all.size();
        if (end > start) out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool mod_resource_is_folder(const TessorLauncherCModResource& r) {
    return std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
}

// If the provider or its slot is missing, no pick is opened and on_done is not called. Otherwise
// on_done receives a null path for a cancelled pick, and ok is true just when the provider
// accepted the path.
void pick_mod_feature_resource(LauncherModel* m, const std::string& package_id, const std::string& feature_id,
                               const TessorLauncherCModResource& r, std::function<void(const char*, bool)> on_done) {
    const TessorLauncherCModProvider* p = provider_of(m);
    if (!p || !p->feature_resource_set_path) return;
    PickRequest req;
    req.title = r.label;
    req.folder_mode = mod_resource_is_folder(r);
    if (!req.folder_mode) {
        req.patterns = mod_resource_patterns(r.file_patterns);
        req.description = r.file_description;
    }
    // The callback holds copies of the texts because r may be a local of the caller. The model and
    // provider are held as plain pointers and must outlive the request.
    const std::string resource_id = r.id, label = r.label;
    req.complete = [m, p, package_id, feature_id, resource_id, label, on_done](const char* path) {
        bool ok = false;
        if (path) {
            ok = p->feature_resource_set_path(p->user, package_id.c_str(), feature_id.c_str(), resource_id.c_str(), path) != 0;
            if (ok) set_status(m, label + " verified. Changes apply on PLAY.");
            else mod_note_error(m);
        }
        // Runs after the status text is set, so on_done may replace it or start the next pick.
        if (on_done) on_done(path, ok);
    };
    request_file_picker(std::move(req));
}

// Opens at most one pick per call; a successful pick calls this again from the next index. If
// resource 0 has a path and 1 and 2 do not, it asks for 1, then restarts at 2. A cancelled or
// refused pick ends the chain.
void prompt_missing_mod_resources(LauncherModel* m, const std::string& package_id, const std::string& feature_id,
                                  int start) {
    const TessorLauncherCModProvider* p = provider_of(m);
    if (!p || !p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    const int n = p->feature_resource_count(p->user, package_id.c_str(), feature_id.c_str());
    for (int i = start < 0 ? 0 : start; i < n; ++i) {
        TessorLauncherCModResource r{};
        if (!p->feature_resource_get(p->user, package_id.c_str(), feature_id.c_str(), i, &r)) continue;
        if (!r.required || r.path[0]) continue;
        const std::string label = r.label;
        pick_mod_feature_resource(m, package_id, feature_id, r, [m, package_id, feature_id, i, label](const char* path, bool ok) {
            // A refused file matches neither branch, which leaves the provider's error in the
            // status text.
            if (ok) prompt_missing_mod_resources(m, package_id, feature_id, i + 1);
            else if (!path) set_status(m, label + " not selected. Select it under Files before PLAY.");
        });
        return;
    }
}

std::string launcher_directory_path_url(const char* path) {
    std::string norm = path && path[0] ? std::filesystem::path(path).lexically_normal().string() : std::string();
    // A network path's leading "//" is its own; the normaliser may fold it into one.
    if (path && path[0] == '/' && path[1] == '/' && path[2] != '/' && norm.rfind("//", 0) != 0) norm.insert(0, "/");
    std::string out = norm.rfind("//", 0) == 0 ? "file:" : norm.rfind('/', 0) == 0 ? "file://" : "file:///";
    for (size_t i = 0; i < norm.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(norm[i]);
        // A colon in second place before a slash belongs to a drive letter and stays; any other
        // colon becomes %3A.
        if (i == 1 && (url_keeps(c) || (c == ':' && i + 1 < norm.size() && norm[i + 1] == '/'))) out += char(c);
        else url_put(out, c);
    }
    return out;
}

// Both output pointers must be non-null. They are cleared first, so a successful call leaves the
// error empty and a failed one leaves the url empty.
bool launcher_directory_url(const char* path, std::string* url, std::string* error) {
    url->clear();
    error->clear();
    if (!path || !path[0]) {
        *error = "No folder selected.";
        return false;
    }
    // The error_code overloads report file system failures through ec, but building or converting
    // a path can still throw.
    try {
        std::error_code ec;
        const std::filesystem::path abs = std::filesystem::absolute(path, ec);
        if (ec) {
            *error = ec.message();
            return false;
        }
        const std::filesystem::file_status st = std::filesystem::status(abs, ec);
        if (std::filesystem::is_directory(st)) {
            *url = launcher_directory_path_url(abs.string().c_str());
            return true;
        }
        // A path that is missing is no error of the check.
        *error = ec && st.type() != std::filesystem::file_type::not_found ? ec.message() : "The selected folder does not exist.";
    } catch (const std::exception& e) {
        *error = std::string("Invalid folder path: ") + e.what();
    }
    return false;
}

// With min 3 and step 5, 17 lies 14 above min, the remainder is 4 and the result is 13. A max off
// the grid is not reached: 0..10 in steps of 4 ends at 8.
int64_t mod_integer_option_value(int64_t v, int64_t min, int64_t max, int64_t step) {
    const int64_t s = step < 2 ? 1 : step;
    if (v > max) v = max;
    if (v < min) v = min;
    // Unsigned arithmetic, because the distance between two int64_t values can exceed the signed
    // range.
    const uint64_t from_min = uint64_t(v) - uint64_t(min);
    return int64_t(uint64_t(v) - from_min % uint64_t(s));
}

bool mod_source_url_allowed(const char* url) {
    if (!url) return false;
    const std::string u = QuenvarV4::ascii_lower(url);
    return u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0;
}

void mod_install_package(LauncherModel* m, const char* path) {
    const TessorLauncherCModProvider* p = provider_of(m);
    if (!path || !m) return;
    // A missing provider or install slot ends in the same error branch as a failed install.
    if (p && p->install && p->install(p->user, path))
        copy_str(m->mod_status, sizeof m->mod_status, "Package installed. Changes apply when you press PLAY.");
    else
        mod_note_error(m);
}

// The result is the provider's own string or a literal, so the caller must not free it.
const char* mod_package_extension(const TessorLauncherCModProvider* p) {
    return p && p->package_extension && p->package_extension[0] ? p->package_extension : ".psxmod";
}

const char* mod_package_label(const TessorLauncherCModProvider* p) {
    return p && p->package_file_label && p->package_file_label[0] ? p->package_file_label : "Quenvar mod package (.psxmod)";
}

// The slots for choices, diagnostics and resources are not part of this test; code that uses them
// checks them itself.
bool mod_features_offered(const TessorLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable && p->feature_set_option;
}

void open_mod_install_picker(LauncherModel* m) {
    const TessorLauncherCModProvider* p = provider_of(m);
    PickRequest r;
    r.title = "Install Mod Package";
    // The extension must bring its own dot: ".psxmod" gives the pattern "*.psxmod".
    r.patterns = {std::string("*") + mod_package_extension(p)};
    r.description = mod_package_label(p);
    r.complete = [m](const char* path) { mod_install_package(m, path); };
    request_file_picker(std::move(r));
}
