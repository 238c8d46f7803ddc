/*
 * Asks the user for a file or folder and hands the result to the request's callback, with null for
 * a cancelled request. A request goes to the native dialog when there is one, and otherwise, or
 * when that dialog fails, to a browser drawn with ImGui. The native way finishes before the
 * request function returns, while the browser keeps its request in shared state and finishes from
 * a later draw. That state holds one request at a time, and a generation number ties each finish
 * to the request it was meant for.
 */
#include "launcher/pages/pickers.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "launcher/launcher_entry.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/widgets.h"
#include "launcher/platform/launcher_dialogs.h"

namespace fs = std::filesystem;

bool g_native_picker_failed = false;

namespace {

bool g_picker = false;
PickRequest g_request;
BuiltinBrowser g_browser;

// Matches the whole name without regard to ASCII case; '*' is the only special character. For
// "*.mcd" and "card.MCD" the star tries each tail in turn until ".MCD" fits the rest of the
// pattern.
bool match_from(const char* p, const char* s) {
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            // The tail is tried before the end test, so a star can also stand for nothing and a
            // closing star accepts the empty tail.
            for (const char* t = s;; ++t) {
                if (match_from(p + 1, t)) return true;
                if (!*t) return false;
            }
        }
        // The end test comes first so that s never steps past its terminator. The casts matter
        // because tolower is undefined for negative char values.
        if (!*s || std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*s))) return false;
    }
    return !*s;
}

// The pointers borrow from r.patterns, so r must stay unmoved and unchanged while they are in use.
std::vector<const char*> c_patterns(const PickRequest& r) {
    std::vector<const char*> v;
    for (const std::string& p : r.patterns) v.push_back(p.c_str());
    return v;
}

// The callback is moved out and cleared before it runs. It can therefore start a new picker that
// overwrites g_request without destroying the function being executed, and it cannot be called
// twice.
void complete(PickRequest& r, const char* path) {
    auto done = std::move(r.complete);
    r.complete = nullptr;
    if (done) done(path);
}

}  // namespace

bool pick_pattern_match(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    return match_from(pattern, name);
}

bool pick_patterns_accept(const std::vector<std::string>& patterns, const char* name) {
    if (patterns.empty()) return true;
    // "*.*" is accepted outright because the matcher would demand a dot and turn down a name such
    // as "README".
    for (const std::string& p : patterns)
        if (p == "*" || p == "*.*" || pick_pattern_match(p.c_str(), name)) return true;
    return false;
}

// Tries the request's own folder, then the folder of the file named by the environment variable,
// then the working directory, and last "/". A hint without a folder part, such as "game.bin", is
// passed over. The error codes keep a bad path from throwing.
std::string pick_start_folder(const PickRequest& r) {
    std::error_code ec;
    if (!r.start_folder.empty() && fs::is_directory(r.start_folder, ec)) return r.start_folder;
    if (const char* hint = std::getenv("TESSOR_DISC_HINT"); hint && hint[0]) {
        const fs::path h(hint);
        if (fs::is_regular_file(h, ec) && h.has_parent_path()) return h.parent_path().string();
    }
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string("/") : cwd.string();
}

BuiltinBrowser& builtin_browser() { return g_browser; }

void builtin_browser_list(BuiltinBrowser& b, const std::string& folder, const std::vector<std::string>& patterns) {
    // The folder is stored before it is opened, so after a failure the browser still shows where
    // it is and "Up" can lead out.
    b.folder = folder;
    b.entries.clear();
    b.error.clear();
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        b.error = "Unable to open this folder.";
        return;
    }
    for (const fs::directory_entry& e : it) {
        std::error_code st;
        const fs::file_status s = fs::status(e.path(), st);  // follows links: a dangling one has no target
        if (st || !fs::exists(s)) continue;
        const std::string name = e.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        const bool folder_entry = fs::is_directory(s);
        if (!folder_entry && !pick_patterns_accept(patterns, name.c_str())) continue;
        b.entries.push_back({name, folder_entry});
    }
    std::sort(b.entries.begin(), b.entries.end(), [](const BuiltinBrowser::Entry& x, const BuiltinBrowser::Entry& y) {
        // Folders come first, so "b" as a folder precedes the file "a.bin". Names compare by byte,
        // which puts "Z" before "a".
        if (x.folder != y.folder) return x.folder;
        return x.name < y.name;
    });
}

// A finish from an older request is dropped: one holding generation 4 does nothing once a new
// request has made it 5. The open flag is cleared before the callback runs, because clearing it
// afterwards would close a picker the callback had just opened.
void builtin_browser_finish(unsigned generation, const char* path) {
    if (!g_picker || generation != g_browser.generation) return;
    g_picker = false;
    complete(g_request, path);
}

// Returns 1 when the request was finished and 0 when the name was refused or needs a second press.
// If "a.mcd" exists, the first press only arms the overwrite and the next one completes with its
// path.
int builtin_browser_save_press(const char* name) {
    if (!g_picker || !name || !name[0] || std::strchr(name, '/')) return 0;
    const fs::path target = fs::path(g_browser.folder) / name;
    std::error_code ec;
    if (fs::exists(target, ec) && !g_browser.overwrite_armed) {
        g_browser.overwrite_armed = true;
        return 0;
    }
    builtin_browser_finish(g_browser.generation, target.string().c_str());
    return 1;
}

// Typing withdraws the confirmation, so the next press checks the new name for an existing file
// first.
void builtin_browser_name_edited() { g_browser.overwrite_armed = false; }

void open_builtin_picker(PickRequest r) {
    if (g_picker) complete(g_request, nullptr);  // the replaced request ends cancelled, never completed
    g_request = std::move(r);
    g_picker = true;
    // Raising the number makes any finish still held for the previous request stale.
    ++g_browser.generation;
    g_browser.name[0] = 0;
    g_browser.overwrite_armed = false;
    builtin_browser_list(g_browser, pick_start_folder(g_request), g_request.patterns);
}

bool builtin_picker_open() { return g_picker; }

// The callback may run before this returns or many frames later, so callers must not count on
// either.
void request_file_picker(PickRequest r) {
    if (!launcher_native_file_picker_available()) {
        open_builtin_picker(std::move(r));
        return;
    }
    char path[LAUNCHER_PATH_MAX] = {};
    const std::vector<const char*> pats = c_patterns(r);
    int got;
    if (r.folder_mode)
        got = launcher_try_pick_folder(r.title.c_str(), path, sizeof path);
    else if (r.save_mode)
        got = launcher_try_pick_save_file(r.title.c_str(), pats.data(), int(pats.size()), r.description.c_str(), path,
                                          sizeof path);
    else
        got = launcher_try_pick_file(r.title.c_str(), pats.data(), int(pats.size()), r.description.c_str(), path, sizeof path);
    // A negative result means the dialog itself failed, so the request moves on to the browser
    // with its callback still unused. A result of 1 carries a path, and anything else counts as
    // cancelled.
    if (got < 0) {
        g_native_picker_failed = true;
        open_builtin_picker(std::move(r));
        return;
    }
    complete(r, got == 1 ? path : nullptr);
}

// Null texts become empty ones, since a std::string cannot be built from null. Null patterns or a
// count of 0 leave the list empty, which the built-in browser takes as every file.
PickRequest rom_pick_request(LauncherModel*, const char* title, const char* const* patterns, int count,
                             const char* description) {
    PickRequest r;
    r.title = title ? title : "";
    for (int i = 0; i < count && patterns; ++i) r.patterns.push_back(patterns[i]);
    r.description = description ? description : "";
    return r;
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool builtin) {
    PickRequest r = rom_pick_request(m, title, patterns, count, description);
    r.complete = [m](const char* path) {
        if (path) launcher_model_set_rom(m, path);
    };
    if (builtin) open_builtin_picker(std::move(r));
    else request_file_picker(std::move(r));
}

void request_bios_picker(LauncherModel* m, const char* title, bool builtin) {
    PickRequest r;
    r.title = title ? title : "";
    // The closing "*" lets the built-in browser list files with any extension.
    r.patterns = {"*.bin", "*.rom", "*"};
    r.description = "BIOS image";
    r.complete = [m](const char* path) {
        if (path) launcher_model_request_bios_path(m, path);
    };
    if (builtin) open_builtin_picker(std::move(r));
    else request_file_picker(std::move(r));
}

void draw_builtin_picker_contents(LauncherModel*, const LauncherTheme& th) {
    if (!g_picker) return;
    // Taken once at the start: if Save finishes the request and its callback opens another, a
    // Cancel or Escape later in this same draw carries the old number and leaves the new request
    // alone.
    const unsigned gen = g_browser.generation;
    ImGui::TextUnformatted(g_request.title.c_str());
    text_colour(th, 12, g_browser.folder.c_str());
    if (ImGui::Button(launcher_i18n_text("Up"))) {
        const fs::path parent = fs::path(g_browser.folder).parent_path();
        builtin_browser_list(g_browser, parent.empty() ? "/" : parent.string(), g_request.patterns);
    }
    ImGui::BeginChild("##entries", ImVec2(0, 320), true);
    if (!g_browser.error.empty()) text_colour(th, 14, g_browser.error.c_str());
    // Clicks are noted here and acted on after the loop, because listing another folder clears the
    // entries being walked.
    std::string open_folder, picked;
    for (const BuiltinBrowser::Entry& e : g_browser.entries) {
        const std::string label = e.folder ? e.name + "/" : e.name;
        if (ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick)) {
            if (e.folder) open_folder = e.name;
            else if (g_request.save_mode) std::snprintf(g_browser.name, sizeof g_browser.name, "%s", e.name.c_str());
            else picked = e.name;
        }
    }
    ImGui::EndChild();
    if (!open_folder.empty()) builtin_browser_list(g_browser, (fs::path(g_browser.folder) / open_folder).string(), g_request.patterns);
    if (g_request.save_mode) {
        if (ImGui::InputText("##pick_name", g_browser.name, sizeof g_browser.name)) builtin_browser_name_edited();
        ImGui::SameLine();
        if (ImGui::Button(launcher_i18n_text(g_browser.overwrite_armed ? "Overwrite" : "Save"))) builtin_browser_save_press(g_browser.name);
        ImGui::SameLine();  // beside the name field; alone, Cancel starts its own line
    }
    // Escape cancels as the button does, unless the name field is being edited.
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && !ImGui::IsAnyItemActive();
    if (ImGui::Button(launcher_i18n_text("Cancel")) || escape) {
        builtin_browser_finish(gen, nullptr);
        return;
    }
    if (!picked.empty()) builtin_browser_finish(gen, (fs::path(g_browser.folder) / picked).string().c_str());
}

// The wizard takes the browser only while it is open in setup mode and no job is running;
// otherwise draw_picker_modal shows it.
bool setup_wizard_hosts_picker(const LauncherModel* m) {
    return m && m->info && m->info->setup_mode && m->setup_wizard_open && !m->job_running;
}

void draw_picker_modal(LauncherModel* m, const LauncherTheme& th) {
    const char* id = "##builtin_picker_modal";
    if (!g_picker || setup_wizard_hosts_picker(m)) return;  // the wizard shows the browser inside itself
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720, 0));
    // EndPopup may be called only when this returned true, so the early return skips it.
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) return;
    draw_builtin_picker_contents(m, th);
    // The contents may have just finished the request. If its callback opened another one,
    // g_picker is true again and the popup stays up for it.
    if (!g_picker) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
