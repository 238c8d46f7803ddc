/*
 * Turns the netplay table into plain seat and spectator arrays, works out who still holds up the
 * match, and runs the two prompts that ask this player for a game image or for mod files. Table
 * slots are tested before use, so a partly filled table leaves defaults instead of failing. The
 * missing-file list joins the room's mod plan with the local provider's resources; the snapshot
 * keeps just its labels, and the files dialog builds it again for the full records. Picked paths
 * return through a callback, while the prompts' open and dismissed flags live in lobby_state()
 * between frames.
 */
#include "launcher/pages/lobby/snapshot.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/pages/lobby/state.h"
#include "launcher/pages/pickers.h"
#include "launcher/pages/widgets.h"

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

// Appends "sep + text" when there is anything before; cut at the field's capacity.
template <size_t N>
void append(char (&field)[N], const std::string& text) {
    // len stays below N because the field starts zeroed and snprintf ends each write with a null,
    // so N - len is at least 1. Once the field is full, further names are dropped.
    const size_t len = std::strlen(field);
    std::snprintf(field + len, N - len, "%s%s", len ? ", " : "", text.c_str());
}

// resources_of() calls both slots unchecked, so its callers must pass this test first.
bool resource_slots(const TessorLauncherCModProvider* p) {
    return p && p->feature_resource_count && p->feature_resource_get;
}

std::vector<TessorLauncherCModResource> resources_of(const TessorLauncherCModProvider* p, const std::string& package,
                                                     const std::string& feature) {
    std::vector<TessorLauncherCModResource> out;
    // A zero or negative count gives an empty list. An index the provider refuses is skipped, so
    // positions in the result need not match the provider's.
    const int n = p->feature_resource_count(p->user, package.c_str(), feature.c_str());
    for (int i = 0; i < n; ++i) {
        TessorLauncherCModResource r{};
        if (!p->feature_resource_get(p->user, package.c_str(), feature.c_str(), i, &r)) continue;
        // These fields are read as C strings from here on, so a provider that filled one to its
        // last byte must not leave it unterminated.
        r.id[sizeof r.id - 1] = r.label[sizeof r.label - 1] = r.description[sizeof r.description - 1] = 0;
        r.path[sizeof r.path - 1] = r.status[sizeof r.status - 1] = 0;
        out.push_back(r);
    }
    return out;
}

const char* media(const LauncherModel* m) { return m->media_word && m->media_word[0] ? m->media_word : "ROM"; }
const char* title(const LauncherModel* m) { return m->title[0] ? m->title : "this game"; }

const TessorLauncherCModProvider* provider(const LauncherModel* m) { return m->info ? m->info->mod_provider : nullptr; }

}  // namespace

std::string lobby_files_labels(const LauncherModel* m, const char* files) {
    if (!files) return {};
    const TessorLauncherCModProvider* p = provider(m);
    std::vector<std::string> labels;
    const std::string list = files;
    size_t start = 0;
    // The <= lets the last part go through the same loop. For "a/x;b/y" (size 7) parts start at 0
    // and 4; with no ';' left, end is 7 and start becomes 8, which ends it.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        const std::string part = list.substr(start, end - start);
        start = end + 1;
        // The split is at the first slash, so any further slash stays in the feature id. Parts
        // without a slash are ignored.
        const size_t slash = part.find('/');
        if (part.empty() || slash == std::string::npos) continue;
        const std::string package = part.substr(0, slash), feature = part.substr(slash + 1);
        std::vector<std::string> mine;
        if (resource_slots(p))
            for (const TessorLauncherCModResource& r : resources_of(p, package, feature))
                if (r.required) mine.push_back(r.label);
        // With no provider, or no required resource known for the feature, its id stands in, so
        // the entry still shows up in the text.
        if (mine.empty()) mine.push_back(feature);
        for (const std::string& l : mine)
            if (std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(l);
    }
    std::string joined;
    for (const std::string& l : labels) joined += (joined.empty() ? "" : ", ") + l;
    return joined;
}

std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* m, const TessorLauncherCNetplayCallbacks* t) {
    std::vector<LobbyMissingFile> out;
    const TessorLauncherCModProvider* p = provider(m);
    if (!resource_slots(p) || !t || !t->plan_count || !t->plan_at) return out;
    const int n = t->plan_count(t->user);
    for (int i = 0; i < n; ++i) {
        NetplayModPlanEntry e{};
        // A mod that is not installed adds no files here.
        if (!t->plan_at(t->user, i, &e) || !e.installed) continue;
        const std::string package = lobby_field(e.package_id), features = lobby_field(e.features);
        size_t start = 0;
        while (start <= features.size()) {
            size_t end = features.find(',', start);
            if (end == std::string::npos) end = features.size();
            const std::string feature = features.substr(start, end - start);
            start = end + 1;
            if (feature.empty()) continue;
            for (const TessorLauncherCModResource& r : resources_of(p, package, feature)) {
                if (!r.required || r.present) continue;
                // Features that need a file with the same label share one row. The first in plan
                // order keeps it, and a pick from that row is stored under that feature's ids.
                const bool seen = std::any_of(out.begin(), out.end(), [&](const LobbyMissingFile& f) {
                    return !std::strcmp(f.resource.label, r.label);
                });
                if (!seen) out.push_back({package, feature, lobby_field(e.name), r});
            }
        }
    }
    return out;
}

void np_lobby_snapshot(LauncherModel* m, const TessorLauncherCNetplayCallbacks* t, LobbySnapshot* s) {
    std::memset(s, 0, sizeof *s);
    if (!t) return;
    s->local_is_host = t->is_host && t->is_host(t->user);
    int size = t->room_max_players ? t->room_max_players(t->user) : 0;
    // A table size above 1 is remembered in the model. A 0 or 1 falls back to the remembered size,
    // then to the model's limit for a LAN or online room, so a table that answers 4 and later 0
    // still gives 4 seats while the model keeps that value.
    if (size > 1) {
        m->room_max_players = size;
    } else {
        size = m->room_max_players;
        if (size < 1) size = launcher_model_netplay_room_max_players(m, lobby_state().lan_lobby);
    }
    // The upper bound is the length of seats[]. A size of 1 draws 2 seats and 12 draws 8; size
    // itself stays unclamped for the linked-consoles test below.
    s->seat_count = std::clamp(size, 2, 8);
    if (t->spectators_enabled && t->spectators_enabled(t->user)) {
        s->spectator_count = std::min(t->max_spectators ? t->max_spectators(t->user) : 0, 4);
        s->spectator_base = t->spectator_base ? t->spectator_base(t->user, 0) : 0;
        // A base below 1 or a negative count turns the spectator rows off; the min above keeps the
        // count within the 4-entry array.
        if (s->spectator_base < 1 || s->spectator_count < 0) s->spectator_count = 0;
    }
    const int members = t->member_count && t->member_at ? t->member_count(t->user) : 0;
    for (int i = 0; i < members; ++i) {
        NetplayMemberInfo info{};
        if (!t->member_at(t->user, i, &info)) continue;
        info.name[sizeof info.name - 1] = info.account_id[sizeof info.account_id - 1] = 0;
        info.country[sizeof info.country - 1] = info.files[sizeof info.files - 1] = 0;
        if (info.spectator) {
            // Spectators carry a wire slot, so the base is subtracted to get a row. With base 8,
            // slot 9 goes to row 1, while slot 7 gives -1 and is skipped.
            const int at = info.slot - s->spectator_base;
            if (at < 0 || at >= s->spectator_count) continue;
            s->spectators[at] = info;
            s->spectator_taken[at] = info.name[0] != 0;
        } else {
            // The cast folds both bounds into one test, as -1 becomes 4294967295. The limit is the
            // array, not seat_count: in a 4-seat room a member in seat 6 is stored, but the
            // counting loop below does not reach it.
            if (uint32_t(info.slot) > 7) continue;
            s->seats[info.slot] = info;
            // A record without a name leaves its seat free.
            s->seat_taken[info.slot] = info.name[0] != 0;
        }
    }
    for (int i = 0; i < s->seat_count; ++i) {
        if (!s->seat_taken[i]) continue;
        ++s->seated_count;
        const NetplayMemberInfo& p = s->seats[i];
        // The host counts as seated but not as someone the room waits for.
        if (p.is_host) continue;
        // Files are reported once the mods themselves are all there. This player is left out
        // because the local_missing fields cover their own files.
        if (p.mods_known && !p.is_self && p.missing_mods == 0 && p.missing_files > 0) {
            ++s->need_files_count;
            const size_t len = std::strlen(s->need_files_text);
            std::snprintf(s->need_files_text + len, sizeof s->need_files_text - len, "%s%s (%s)", len ? ", " : "", p.name,
                          lobby_files_labels(m, p.files).c_str());
        }
        // A player who is both unready and short of mods is counted once. Missing files alone do
        // not put a ready player on this list.
        if (!p.ready || (p.mods_known && p.missing_mods > 0)) {
            ++s->waiting_count;
            append(s->waiting_names, p.name);
        }
    }
    const std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m, t);
    // The count covers the whole list even when the joined names below are cut to their field.
    s->local_missing_count = int(missing.size());
    for (const LobbyMissingFile& f : missing) append(s->local_missing_names, f.resource.label);
    s->needs_game = !launcher_model_can_launch(m);
    // Below 4 places the flag keeps its zeroed value. Mode 1 turns it on without asking
    // linked_consoles(); any other mode leaves the answer to that call.
    if (size >= 4) {
        if (t->linked_consoles_mode && t->linked_consoles_mode(t->user) == 1) s->linked_consoles = true;
        else s->linked_consoles = t->linked_consoles && t->linked_consoles(t->user);
    }
}

void lobby_pick_game_rom(LauncherModel* m) {
    char heading[96];
    std::snprintf(heading, sizeof heading, "Select %s", media(m));
    request_rom_picker(m, heading, nullptr, 0, nullptr, false);
}

void lobby_pick_mod_resource(LauncherModel* m, const std::string& package, const std::string& feature,
                             const TessorLauncherCModResource& r) {
    PickRequest req;
    req.title = std::string("Select ") + r.label;
    // The id is copied because r belongs to the caller's list, which may be gone when the pick
    // completes.
    const std::string id = r.id;
    // The provider is looked up again at completion rather than captured. The model is held as a
    // bare pointer, so it must outlive the pick. A null path changes nothing.
    req.complete = [m, package, feature, id](const char* path) {
        const TessorLauncherCModProvider* p = provider(m);
        if (!path || !p || !p->feature_resource_set_path) return;
        if (!p->feature_resource_set_path(p->user, package.c_str(), feature.c_str(), id.c_str(), path)) {
            const char* why = p->error ? p->error(p->user) : nullptr;
            // The reason goes into the lobby state so that it outlasts this callback; a null or
            // empty one is replaced by a general message.
            copy_str(lobby_state().mod_error, sizeof lobby_state().mod_error, why && why[0] ? why : "The mod operation failed.");
        }
    };
    request_file_picker(std::move(req));
}

bool lobby_files_dialog_wanted(const std::vector<LobbyMissingFile>& files) {
    LobbyState& st = lobby_state();
    std::string key;
    // The key spells out the whole list, so an unchanged list gives the same key and a dialog put
    // off with Later stays closed.
    for (const LobbyMissingFile& f : files) key += f.package_id + "/" + f.feature_id + "/" + f.resource.id + ";";
    if (key != st.files_seen) {
        // Growth is measured by the key's length: going from "p/f/a;" (6) to "p/f/a;p/f/b;" (12)
        // opens the dialog, going back does not. The shorter key is still stored, so a file that
        // goes missing again reopens it.
        if (key.size() > st.files_seen.size()) st.files_open = true;
        st.files_seen = key;
    }
    if (files.empty()) st.files_open = false;
    return st.files_open;
}

void draw_lobby_rom_dialog(LauncherModel* m, const LauncherTheme& th, const LobbySnapshot& s) {
    LobbyState& st = lobby_state();
    const char* id = "Game ROM needed";
    if (!s.needs_game) {
        // Clearing the dismissal lets the prompt appear again if the game becomes unavailable
        // later in the run.
        st.rom_dismissed = false;
        // ImGui closes a popup from inside its own Begin/End pair, so a prompt still open when the
        // game turns up is entered once more just to close it.
        if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // needs_game is tested every frame, so without the dismissed flag Later would be undone on the
    // next one. Opening also waits while the built-in picker is up.
    if (!st.rom_dismissed && !builtin_picker_open() && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    ImGui::Text("Every player runs the match from their own copy of %s. Select your %s so the match can start.", title(m),
                media(m));
    // Shown when a file is already chosen but the game still cannot launch, so the player sees
    // which file was not accepted.
    if (m->has_game_file && m->game_file_display[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 14));
        ImGui::Text("%s is not a recognized copy of %s.", m->game_file_display, title(m));
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    char label[96];
    std::snprintf(label, sizeof label, "Select %s\xE2\x80\xA6", media(m));
    if (ImGui::Button(label, ImVec2(180, 0))) lobby_pick_game_rom(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Later"), ImVec2(120, 0))) {
        st.rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_lobby_files_dialog(LauncherModel* m, const LauncherTheme& th, const LobbySnapshot& s) {
    LobbyState& st = lobby_state();
    // Read afresh because the snapshot holds the labels alone, while the rows need ids, paths and
    // status.
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, lobby_table(m));
    const char* id = "Mod files needed";
    if (lobby_files_dialog_wanted(files) && !builtin_picker_open() && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    bool open = true;
    if (!ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // Closing from the title bar makes BeginPopupModal return false with open cleared. The
        // flag has to drop here, or the next frame would open the dialog again.
        if (!open) st.files_open = false;
        return;
    }
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    ImGui::TextUnformatted(s.local_is_host ? "Mods enabled for this lobby use files from your own copy of other games. "
                                             "Select them before you start the match."
                                           : "The host enabled mods that use files from your own copy of other games. "
                                             "Select them so the match can start.");
    ImGui::PopTextWrapPos();
    for (size_t i = 0; i < files.size(); ++i) {
        const LobbyMissingFile& f = files[i];
        // Rows repeat the same button labels, so the index keeps their ImGui ids apart.
        ImGui::PushID(int(i));
        ImGui::Separator();
        ImGui::TextUnformatted(f.resource.label);
        ImGui::SameLine();
        text_colour(th, 12, ("(" + f.package_name + ")").c_str());
        if (f.resource.description[0]) ImGui::TextWrapped("%s", f.resource.description);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 14));
        ImGui::TextUnformatted(f.resource.status[0] ? f.resource.status : "Not selected");
        ImGui::PopStyleColor();
        if (ImGui::Button(T(f.resource.path[0] ? "Change file" : "Select file")))
            lobby_pick_mod_resource(m, f.package_id, f.feature_id, f.resource);
        ImGui::PopID();
    }
    ImGui::Separator();
    // An empty list has already cleared files_open, but the popup itself still has to be closed
    // from inside.
    if (ImGui::Button(T("Later"), ImVec2(120, 0)) || files.empty()) {
        st.files_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
