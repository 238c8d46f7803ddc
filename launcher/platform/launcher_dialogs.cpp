/*
 * Turns each picker call into one run of an external dialog program and copies the path it prints
 * into the caller's buffer. The public functions check and clear the buffer, dialog builds the
 * arguments for the program that tool finds, run_dialog starts it and collects its output, and
 * deliver copies the result. A cancelled dialog, a failed start and a missing program all come
 * back as 0. The plain pick functions wrap the try variants and fold their -1 into 0.
 */
#include "launcher/platform/launcher_dialogs.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

enum Tool { kNone, kZenity, kKdialog };

// Tries each PATH entry in turn. An empty entry means the current directory, as in a shell:
// "/usr/bin::/bin" gives "/usr/bin/zenity", "./zenity" and "/bin/zenity". The loop condition
// allows start to equal the length so that a trailing colon still yields its empty entry.
bool on_path(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// zenity wins when both are installed. PATH is searched anew on each call, so a program installed
// while the launcher runs is found.
Tool tool() { return on_path("zenity") ? kZenity : on_path("kdialog") ? kKdialog : kNone; }

// Runs argv (no shell); the first line of its standard output, and whether it exited with 0.
bool run_dialog(const std::vector<std::string>& args, std::string* answer) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // These run in the child in the order added: the pipe must become standard output before its
    // original descriptors are closed.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    std::vector<char*> argv;
    // The pointers borrow from args, which outlives the spawn; the list must end with a null.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copy of the write end has to go before reading, or read would never see the end
    // of the output.
    close(fds[1]);
    std::string out;
    // Reading comes before waiting, so a child with much output cannot block on a full pipe while
    // the parent waits for it to exit.
    if (spawned == 0) {
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    }
    close(fds[0]);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const size_t nl = out.find('\n');
    if (nl != std::string::npos) out.resize(nl);
    // Filled whatever the exit status was, so callers have to test the return value before they
    // use the text.
    if (answer) *answer = out;
    // A dialog ended by a signal counts as a failure, like one with a non-zero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum Kind { kOpen, kFolder, kSave };

// 1 with a non-empty answer, 0 otherwise.
int dialog(Kind kind, const char* title, const char* const* patterns, int count, const char* description,
           std::string* answer) {
    const Tool t = tool();
    if (t == kNone) return 0;
    std::vector<std::string> args;
    std::string filter;
    // Null and empty patterns are skipped and the others joined with spaces: "*.cue", "" and
    // "*.bin" become "*.cue *.bin".
    for (int i = 0; i < count && patterns; ++i)
        if (patterns[i] && patterns[i][0]) filter += (filter.empty() ? "" : " ") + std::string(patterns[i]);
    if (t == kZenity) {
        args = {"zenity", "--file-selection", std::string("--title=") + title};
        if (kind == kFolder) args.push_back("--directory");
        if (kind == kSave) args.insert(args.end(), {"--save", "--confirm-overwrite"});
        // zenity wants the description first, as in "Discs | *.cue *.bin".
        if (count > 0 && !filter.empty())
            args.push_back("--file-filter=" + std::string(description && description[0] ? description : "Files") + " | " + filter);
    } else {
        const char* verb = kind == kFolder ? "--getexistingdirectory" : kind == kSave ? "--getsavefilename" : "--getopenfilename";
        // kdialog takes the filter by position, after the start directory, with the patterns
        // first: "*.cue *.bin|Discs". A folder dialog gets no filter.
        args = {"kdialog", "--title", title, verb, ""};
        if (kind != kFolder && count > 0 && !filter.empty())
            args.push_back(filter + (description && description[0] ? std::string("|") + description : std::string()));
    }
    std::string out;
    if (!run_dialog(args, &out) || out.empty()) return 0;
    *answer = out;
    return 1;
}

// The answer has to stay a reference: callers pass dialog(..., &a) and a in the same call, and the
// reference is read only after dialog has filled the string. On 0 the buffer is not touched, which
// is why callers clear it beforehand.
int deliver(int got, const std::string& answer, char* buffer, size_t size) {
    if (!got) return 0;
    std::snprintf(buffer, size, "%s", answer.c_str());
    return 1;
}

}  // namespace

extern "C" {

int launcher_native_file_picker_available(void) { return tool() != kNone; }

int launcher_pick_rom(char* buffer, size_t size) {
    if (!buffer || !size) return 0;
    buffer[0] = 0;
    std::string a;
    return deliver(dialog(kOpen, "Select game file", nullptr, 0, nullptr, &a), a, buffer, size);
}

int launcher_try_pick_folder(const char* title, char* buffer, size_t size) {
    if (!buffer || !size) return -1;
    buffer[0] = 0;
    std::string a;
    return deliver(dialog(kFolder, title ? title : "Select folder", nullptr, 0, nullptr, &a), a, buffer, size);
}

int launcher_pick_folder(const char* title, char* buffer, size_t size) {
    // The comparison with 1 matters, since the -1 for a bad buffer would otherwise count as true.
    return launcher_try_pick_folder(title, buffer, size) == 1;
}

// Without patterns everything is accepted. The path must not be null.
int launcher_pattern_accepts(const char* path, const char* const* patterns, int count) {
    if (!patterns || count <= 0) return 1;
    const char* name = std::strrchr(path, '/');
    // The directories are cut off first so that a dot in a folder name is not taken for an
    // extension. Only the last extension is compared: "/a.b/Disc.CUE" gives ".CUE", which "*.cue"
    // accepts, while "*.tar.gz" does not match "x.tar.gz".
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char* p = patterns[i];
        if (!p || !p[0]) continue;
        if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0) return 1;
        if (dot && p[0] == '*' && p[1] == '.' && p[2] && strcasecmp(p + 1, dot) == 0) return 1;
    }
    return 0;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buffer, size_t size) {
    if (!buffer || !size) return -1;
    buffer[0] = 0;
    const char* shown = title ? title : "Select file";
    std::string a;
    if (!deliver(dialog(kOpen, shown, patterns, count, description, &a), a, buffer, size)) return 0;
    // The dialog's filter only narrows what is listed, so the chosen name is checked again here. A
    // refused file shows a warning, clears the buffer and returns 0, just like a cancel.
    if (launcher_pattern_accepts(buffer, patterns, count)) return 1;
    launcher_message_box_warning(title && title[0] ? title : "Select file",
                                 "That file type is not allowed for this picker.\nPlease choose a file matching the filter "
                                 "(for PlayStation discs, select the .cue sheet).");
    buffer[0] = 0;
    return 0;
}

int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buffer,
                       size_t size) {
    return launcher_try_pick_file(title, patterns, count, description, buffer, size) == 1;
}

// Unlike the open variant this does not test the answer against the patterns, nor does it add an
// extension to the name.
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buffer, size_t size) {
    if (!buffer || !size) return -1;
    buffer[0] = 0;
    std::string a;
    return deliver(dialog(kSave, title ? title : "Save file", patterns, count, description, &a), a, buffer, size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* buffer, size_t size) {
    return launcher_try_pick_save_file(title, patterns, count, description, buffer, size) == 1;
}

// Waits until the box is closed; with neither program present the message goes to standard error.
// For zenity, --no-markup keeps characters such as & and < in the text literal.
void launcher_message_box_warning(const char* title, const char* text) {
    const Tool t = tool();
    if (t == kZenity)
        run_dialog({"zenity", "--warning", "--no-markup", std::string("--title=") + (title ? title : ""),
                    std::string("--text=") + (text ? text : "")},
                   nullptr);
    else if (t == kKdialog)
        run_dialog({"kdialog", "--title", title ? title : "", "--sorry", text ? text : ""}, nullptr);
    else
        std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
}

int launcher_file_picker_selftest(void) {
    const char* v = std::getenv("TESSOR_UI_PICKER_SELFTEST");
    // Unset, empty, "0" and "false" in exactly this case leave the self-test off; other values run
    // it, and it opens a real dialog.
    if (!v || !v[0] || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return 0;
    std::printf("[picker-selftest] native_available=%d\n", launcher_native_file_picker_available());
    char path[1024];
    const int got = launcher_pick_rom(path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", got, got ? path : "");
    std::printf("[picker-selftest] builtin_fallback=%s\n", launcher_native_file_picker_available() ? "no" : "yes");
    std::fflush(stdout);
    return 1;
}

}  // extern "C"
