/*
 * Draws the lobby's mod dialog in two forms that share one popup and one error line. The host's
 * form walks the provider's features, switches them on or off, edits their options and asks for a
 * file that a newly enabled feature lacks. The guest's form walks the plan from the netplay table,
 * marks what is installed and starts or cancels downloads. Provider and table are lists of
 * optional callbacks, so a slot is tested before it is called. Failures are written to mod_error
 * in the lobby state, which the dialog prints under either form.
 */
#include "launcher/pages/lobby/mods.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/launcher_entry.h"
#include "launcher/pages/lobby/snapshot.h"
#include "launcher/pages/lobby/state.h"
#include "launcher/pages/mods/features.h"
#include "launcher/pages/mods/widgets.h"
#include "launcher/pages/pickers.h"
#include "launcher/pages/widgets.h"

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

void mod_error(const char* text) { copy_str(lobby_state().mod_error, sizeof lobby_state().mod_error, text); }

void provider_error(const TessorLauncherCModProvider* p) {
    // The provider's own message is preferred; a missing slot, a null or an empty text gives the
    // general sentence, so a failure leaves something to show.
    const char* why = p->error ? p->error(p->user) : nullptr;
    mod_error(why && why[0] ? why : "The mod operation failed.");
}

// A feature just switched on: ask for the first file it still needs.
void prompt_missing_resources(LauncherModel* m, const TessorLauncherCModProvider* p, const char* package,
                              const char* feature) {
    if (!p->feature_resource_count || !p->feature_resource_get) return;
    const int n = p->feature_resource_count(p->user, package, feature);
    for (int i = 0; i < n; ++i) {
        TessorLauncherCModResource r{};
        // Entries that cannot be read, are optional or are already present are skipped. With three
        // required resources of which the first is present, the second is asked for, and the
        // return below leaves the third alone, so one switch opens one picker.
        if (!p->feature_resource_get(p->user, package, feature, i, &r) || !r.required || r.present) continue;
        // The two texts are cut at their last byte before use, so a provider that filled the whole
        // array still yields terminated strings.
        r.id[sizeof r.id - 1] = r.label[sizeof r.label - 1] = 0;
        lobby_pick_mod_resource(m, package, feature, r);
        return;
    }
}

// One option of an enabled feature, drawn by the mods page's editors (0 switch, 1 choice, 2 whole
// number, 3 free text). A changed value goes to the provider; a refusal is the dialog's error.
void draw_option(const TessorLauncherCModProvider* p, const TessorLauncherCModFeature& f, TessorLauncherCModOption o) {
    // o is a by-value copy, so terminating its texts here changes nothing in the caller. The id
    // must be terminated before PushID reads it.
    o.id[sizeof o.id - 1] = o.label[sizeof o.label - 1] = o.value[sizeof o.value - 1] = 0;
    o.description[sizeof o.description - 1] = 0;
    ImGui::PushID(o.id);
    char value[128];
    copy_str(value, sizeof value, o.value);
    ImGui::BeginDisabled(o.disabled != 0);
    const bool produced = draw_mod_option_editor(
        o,
        [&](int i, TessorLauncherCModChoice* c) {
            if (!p->feature_choice_get || !p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, c)) return false;
            c->value[sizeof c->value - 1] = c->label[sizeof c->label - 1] = 0;
            return true;
        },
        value, sizeof value);
    if (o.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420);
        ImGui::TextUnformatted(o.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::EndDisabled();
    // The value is sent only when the editor produced one and the option is enabled; a missing
    // feature_set_option slot counts as a refusal. host_view reads the options again on each draw,
    // so after a refusal the editor returns to what the provider holds.
    if (produced && !o.disabled && !(p->feature_set_option && p->feature_set_option(p->user, f.package_id, f.id, o.id, value)))
        provider_error(p);
    ImGui::PopID();
}

// A short shaft with a filled head over a base line.
void download_arrow(const LauncherTheme& th, ImVec2 at, float side, bool hovered, bool supported) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered && supported) dl->AddRectFilled(at, ImVec2(at.x + side, at.y + side), IM_COL32(255, 255, 255, 36), 4);
    const ImU32 c = supported ? theme_u32(th, hovered ? 7 : 11) : theme_u32(th, 12, 0.45f);
    // Heights are fractions of the square: with side 20 the shaft runs from 4 to 10, the head ends
    // at 14.4 and the base line lies at 16.8.
    const float cx = at.x + side / 2, top = at.y + side * 0.2f, head = at.y + side * 0.5f, tip = at.y + side * 0.72f;
    dl->AddLine(ImVec2(cx, top), ImVec2(cx, head), c, 2);
    dl->AddTriangleFilled(ImVec2(cx - side * 0.22f, head), ImVec2(cx + side * 0.22f, head), ImVec2(cx, tip), c);
    dl->AddLine(ImVec2(at.x + side * 0.22f, at.y + side * 0.84f), ImVec2(at.x + side * 0.78f, at.y + side * 0.84f), c, 2);
}

void host_view(LauncherModel* m, const LauncherTheme& th, const TessorLauncherCModProvider* p,
               const TessorLauncherCNetplayCallbacks* t) {
    int listed = 0;
    mod_feature_list(p, "", &listed);
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
    int shown = 0;
    if (p->feature_count && p->feature_get) {
        const int n = p->feature_count(p->user);
        for (int i = 0; i < n; ++i) {
            TessorLauncherCModFeature f{};
            if (!p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
            ++shown;
            // Both ids are pushed because a feature id alone may repeat in another package, and
            // the rows use the same checkbox label.
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            bool on = f.enabled != 0;
            if (ImGui::Checkbox("##en", &on)) {
                // mods_changed is called only after the provider accepted the switch, and files
                // are asked for only when it went on. After a refusal the next draw reads
                // f.enabled from the provider again, so the box shows the state the provider
                // holds.
                if (p->feature_enable && p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
                    if (t && t->mods_changed) t->mods_changed(t->user);
                    if (on) prompt_missing_resources(m, p, f.package_id, f.id);
                } else {
                    provider_error(p);
                }
            }
            ImGui::SameLine();
            if (f.has_problem) {
                text_colour_as_is(th, 14, "!");
                if (f.note[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.note);
                ImGui::SameLine();
            }
            ImGui::TextUnformatted(f.name);
            if (f.package_version[0] || f.package_name[0]) {
                ImGui::SameLine();
                char line[300];
                std::snprintf(line, sizeof line, "(%s %s)", f.package_name[0] ? f.package_name : f.package_id,
                              f.package_version);
                text_colour_as_is(th, 12, line);
            }
            if (f.enabled && f.option_count > 0 && p->feature_option_get) {
                ImGui::Indent(24);
                for (int k = 0; k < f.option_count; ++k) {
                    TessorLauncherCModOption o{};
                    if (p->feature_option_get(p->user, f.package_id, f.id, k, &o)) draw_option(p, f, o);
                }
                ImGui::Unindent(24);
            }
            ImGui::Separator();
            ImGui::PopID();
            ImGui::PopID();
        }
    }
    if (!shown) text_colour_as_is(th, 12, listed ? "No mods enabled \xE2\x80\x94 vanilla match." : "No mod features installed.");
    ImGui::EndChild();
}

void guest_view(const LauncherTheme& th, const TessorLauncherCModProvider* p, const TessorLauncherCNetplayCallbacks* t) {
    // Missing slots give an empty plan, nothing missing and no transfer (-1). A plan or missing
    // count above 0 also proves that t is not null, which the code below relies on when it calls
    // through t without testing it.
    const int plan = t && t->plan_count ? t->plan_count(t->user) : 0;
    const int missing = t && t->missing_mod_count ? t->missing_mod_count(t->user) : 0;
    const int transfer = t && t->transfer_progress ? t->transfer_progress(t->user) : -1;
    const bool supported = lobby_downloads_supported(t);
    bool other_image = false;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
    if (plan <= 0) text_colour_as_is(th, 12, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    for (int i = 0; i < plan; ++i) {
        NetplayModPlanEntry e{};
        if (!t->plan_at || !t->plan_at(t->user, i, &e)) continue;
        const std::string package = lobby_field(e.package_id), name = lobby_field(e.name), version = lobby_field(e.version),
                          status = lobby_field(e.status), runs = lobby_field(e.host_runs);
        if (!e.installed && status.find("image") != std::string::npos) other_image = true;
        // An installed package is hidden when its features are all concealed; a missing one keeps
        // its row, since the guest has to act on it.
        if (e.installed && !launcher_mod_package_listed(p, package.c_str())) continue;
        const int progress = t->entry_progress ? t->entry_progress(t->user, i) : -1;
        ImGui::PushID(i);
        const ImVec2 row = ImGui::GetCursorScreenPos();
        text_colour_as_is(th, e.installed ? 13 : 14, e.installed ? "OK" : "--");
        ImGui::SameLine();
        ImGui::TextUnformatted(name.c_str());
        ImGui::SameLine();
        const std::string word = lobby_plan_status_word(e, progress);
        char detail[300];
        std::snprintf(detail, sizeof detail, "%s%s%s%s", version.c_str(), word.empty() ? "" : "  \xE2\x80\x94 ", word.c_str(),
                      e.builtin ? "  [built-in]" : "");
        text_colour_as_is(th, 12, detail);
        const float side = ImGui::GetTextLineHeight() + 4;
        // The button is drawn at the right end of the row's first line, so the cursor for the next
        // line is saved here and restored afterwards. Otherwise the "host runs" lines would start
        // from the button's position.
        const ImVec2 after = ImGui::GetCursorPos();
        ImGui::SetCursorScreenPos(ImVec2(row.x + ImGui::GetContentRegionAvail().x - side, row.y));
        // 0 to 99 is a running download and replaces the arrow with a bar. Other values, such as
        // -1 for none or -2 for a failed one, bring the arrow back so that the download can be
        // started again.
        if (progress >= 0 && progress <= 99) {
            ImGui::ProgressBar(float(progress) / 100.0f, ImVec2(side, side), "");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Downloading\xE2\x80\xA6 %d%%", progress);
        } else {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            bool clicked = false, hovered = false;
            if (supported) {
                clicked = ImGui::InvisibleButton("##get", ImVec2(side, side));
                hovered = ImGui::IsItemHovered();
            } else {
                ImGui::Dummy(ImVec2(side, side));
                hovered = ImGui::IsItemHovered();
            }
            download_arrow(th, at, side, hovered, supported);
            if (hovered) {
                if (!supported)
                    ImGui::SetTooltip("%s %s cannot be downloaded from the host in this build", name.c_str(), version.c_str());
                else if (e.installed)
                    ImGui::SetTooltip("Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is "
                                      "not working)",
                                      name.c_str(), version.c_str());
                else
                    ImGui::SetTooltip("Download %s %s from the host", name.c_str(), version.c_str());
            }
            if (clicked) {
                // 0 means started and clears the previous error; -2 means a download is already
                // running; other results, and a missing slot, give the general failure text.
                const int r = t->start_entry_download ? t->start_entry_download(t->user, i) : -1;
                char text[256];
                if (r == 0) text[0] = 0;
                else if (r == -2)
                    std::snprintf(text, sizeof text, "Already downloading \xE2\x80\x94 let it finish, then get %s.", name.c_str());
                else std::snprintf(text, sizeof text, "Could not start the download for %s.", name.c_str());
                mod_error(text);
            }
        }
        ImGui::SetCursorPos(after);
        // Prints host_runs one line at a time. For "a", a newline and "bc", the first pass prints
        // "a" and sets start to 2; the second finds no newline, takes end as 4 and prints "bc",
        // and start 5 ends the loop. The precision limits the print to the piece, which has no
        // terminator of its own.
        for (size_t start = 0; start < runs.size();) {
            size_t end = runs.find('\n', start);
            if (end == std::string::npos) end = runs.size();
            ImGui::Indent(24);
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
            ImGui::Text("host runs: %.*s", int(end - start), runs.c_str() + start);
            ImGui::PopTextWrapPos();
            ImGui::Unindent(24);
            start = end + 1;
        }
        ImGui::Separator();
        ImGui::PopID();
    }
    ImGui::EndChild();
    char line[400];
    if (missing < 1) {
        if (plan > 0) text_colour_as_is(th, 13, "You have every mod this lobby needs.");
    } else {
        std::snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", missing);
        text_colour_as_is(th, 14, line);
        if (other_image)
            text_colour_as_is(th, 14, "One or more mods target a different dump of this game than yours. Downloading will not help "
                             "\xE2\x80\x94 the host and you need the same disc image.");
        if (supported) {
            std::snprintf(line, sizeof line,
                          "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches just "
                          "that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods from a host "
                          "you trust.",
                          missing);
            text_colour_as_is(th, 12, line);
            // The button is offered only while no transfer is within 0 to 99; during one, its
            // place is taken by the bar and Cancel.
            if (transfer < 0 || transfer > 99) {
                if (ImGui::Button(T(lobby_download_label(missing)), ImVec2(200, 0))) {
                    const int r = t && t->start_all_downloads ? t->start_all_downloads(t->user) : -1;
                    mod_error(r == 0 ? "" : "The download did not start. Leave and re-join to be offered these mods, or "
                                            "install them yourself.");
                }
            } else {
                ImGui::ProgressBar(float(transfer) / 100.0f, ImVec2(320, 0));
                ImGui::SameLine();
                if (ImGui::Button(T("Cancel"), ImVec2(100, 0)) && t->cancel_transfer) t->cancel_transfer(t->user);
            }
        } else {
            text_colour_as_is(th, 12, "This build cannot download mods from the host yet. Install them yourself to play. You can "
                             "stay in the lobby \xE2\x80\x94 the match simply will not start until every player has them.");
        }
    }
    char error[256] = {};
    // The comma terminates the buffer before its first byte is tested, so an error text that fills
    // it is cut and an empty one prints nothing.
    if (t && t->transfer_error && t->transfer_error(t->user, error, sizeof error) && (error[255] = 0, error[0])) {
        std::snprintf(line, sizeof line, "Transfer failed: %s", error);
        text_colour_as_is(th, 14, line);
    }
}

}  // namespace

std::string lobby_plan_status_word(const NetplayModPlanEntry& e, int progress) {
    // A failed download outranks the host's status: progress -2 gives "download failed" even with
    // a status set. Otherwise the status wins, and an entry without one reads "not installed", or
    // nothing when it is installed.
    if (progress == -2) return "download failed";
    const std::string status = lobby_field(e.status);
    if (!status.empty()) return status;
    return e.installed ? "" : "not installed";
}

bool lobby_downloads_supported(const TessorLauncherCNetplayCallbacks* t) {
    return t && t->downloads_supported && t->downloads_supported(t->user);
}

const char* lobby_download_label(int missing) { return missing == 1 ? "Download" : "Download All"; }

// Unless the provider hides concealed features and can enumerate them, packages count as listed.
// One visible feature is enough: with two features, one of them concealed, the result is true. A
// package with no matching feature is listed too, since any stays false.
bool launcher_mod_package_listed(const TessorLauncherCModProvider* p, const char* package) {
    if (!p || !p->hide_hidden_features || !p->feature_count || !p->feature_get || !package) return true;
    bool any = false;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        TessorLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f) || std::strcmp(f.package_id, package) != 0) continue;
        any = true;
        if (!launcher_mod_feature_concealed(p, &f)) return true;
    }
    return !any;
}

void draw_lobby_mods_dialog(LauncherModel* m, const LauncherTheme& th, bool host) {
    LobbyState& st = lobby_state();
    const TessorLauncherCModProvider* p = m->info ? m->info->mod_provider : nullptr;
    if (!p) return;
    const char* id = "Lobby Mods";
    // The popup is opened whenever the flag is set and it is not showing, but this waits while a
    // built-in picker is open. Once the picker is gone, a flag still set brings the dialog back.
    if (st.lobby_mods_open && !builtin_picker_open() && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    bool open = true;
    // The title bar cross clears open, and BeginPopupModal may then return false at once; the flag
    // is cleared here as well as at the end, or the popup would open again on the next draw.
    if (!ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) st.lobby_mods_open = false;
        return;
    }
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    text_colour_as_is(th, 12, host ? "Everyone in this lobby runs the mods you pick here."
                          : "The host picks this lobby's mods. You will run this set when the match starts.");
    if (host) host_view(m, th, p, t);
    else guest_view(th, p, t);
    if (st.mod_error[0]) text_colour_as_is(th, 14, st.mod_error);
    ImGui::PopTextWrapPos();
    if (ImGui::Button(T("Close"), ImVec2(120, 0))) {
        st.lobby_mods_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!open) st.lobby_mods_open = false;
}
