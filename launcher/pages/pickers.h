// File picks: the desktop's dialog when one runs (zenity or kdialog), else the built-in browser
// drawn inside the frame. A pick completes at most once, and never after a newer request replaced it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/themes/launcher_theme.h"

struct PickRequest {
    std::string title;
    std::vector<std::string> patterns;  // "*.cue", "*"; none means every file
    std::string description;
    bool save_mode = false;
    bool folder_mode = false;
    std::string start_folder;
    std::function<void(const char* path)> complete;  // null path: cancelled
};

extern bool g_native_picker_failed;

// Whether a file name matches a pattern: '*' stands for any run of characters, letters match
// without regard to case, every other character (also '?') stands for itself.
bool pick_pattern_match(const char* pattern, const char* name);
bool pick_patterns_accept(const std::vector<std::string>& patterns, const char* name);
// The folder the browser opens in: the request's, else the folder of the file TESSOR_DISC_HINT
// names (a folder there is ignored), else the working folder.
std::string pick_start_folder(const PickRequest& request);

PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns, int count,
                             const char* description);
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* description, bool builtin);
void request_bios_picker(LauncherModel* model, const char* title, bool builtin);
void request_file_picker(PickRequest request);
void open_builtin_picker(PickRequest request);
bool builtin_picker_open();

// The built-in browser's state, for the modal and the tests.
struct BuiltinBrowser {
    struct Entry {
        std::string name;
        bool folder;
    };
    std::string folder;
    std::vector<Entry> entries;
    std::string error;  // "Unable to open this folder." when it cannot be listed
    char name[256] = {};
    bool overwrite_armed = false;
    unsigned generation = 0;
};
BuiltinBrowser& builtin_browser();
void builtin_browser_list(BuiltinBrowser& b, const std::string& folder, const std::vector<std::string>& patterns);
// The save-mode button: 1 completed, 0 armed or refused. Editing the name disarms.
int builtin_browser_save_press(const char* name);
void builtin_browser_name_edited();
// Completes the open request with path (null cancels) if it is still the one of that generation.
void builtin_browser_finish(unsigned generation, const char* path);
// Whether the wizard draws the built-in browser itself this frame (so the page-level modal does not).
bool setup_wizard_hosts_picker(const LauncherModel* model);
