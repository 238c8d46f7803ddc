/*
 * Turns one host call into one launcher session and a result code. If the environment names a
 * launch record, run_handoff passes it to the host's netplay callbacks, answers through a status
 * file and opens no window. Otherwise the window is opened, a model is filled from settings and
 * bindings, and launcher_backend_run drives it until the player decides. The settings are then
 * committed and saved whatever the decision was. The relaunch path outlives the session in a
 * global so that the host can ask for it afterwards.
 */
#include "launcher/launcher_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "launcher/bindings/launcher_binds.h"
#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings_file.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/platform/launcher_dialogs.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/setup/launcher_jobs.h"

using namespace QuenvarV4;

namespace {

// Checked before the record is loaded, so it also bounds the memory taken for it: 4 MiB.
constexpr long kLaunchRecordMax = 4L * 1024 * 1024;
// Applied both when the size file is read and before it is written, so a size that gets saved is
// also accepted on the next start.
constexpr int kWindowMin = 200, kWindowMax = 16384;

// Emptied at the start of each session and filled when one ends in a relaunch with a path.
char g_last_relaunch_exe[512];

// Boot timing: undecided until the first mark.
int s_timing = -1;
// Milliseconds on the monotonic clock: the first mark and the latest one.
double s_timing_start = 0, s_timing_prev = 0;

// The monotonic clock keeps the intervals right when the system time is changed.
bool now_ms(double* out) {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    *out = double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    return true;
}

// Parses the number after a key; 0 means rejected, which cannot clash with a real size as the
// range starts at 200. "1100\r" gives 1100, "1100px" and "150" give 0.
int window_value(const std::string& line, size_t from) {
    const char* text = line.c_str() + from;
    // strtol sets errno on overflow but does not clear it, so an older error would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || v < kWindowMin || v > kWindowMax) return 0;
    for (size_t i = size_t(end - line.c_str()); i < line.size(); ++i)
        if (line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') return 0;
    return int(v);
}

std::string window_file_path(const TessorLauncherCGameInfo* info) {
    if (!info || !info->config_ini_path || !info->config_ini_path[0]) return {};
    const char* cfg = info->config_ini_path;
    const char* base = launcher_base_name(cfg);
    // The directory is the span of cfg before its base name, separator included, so
    // launcher_base_name has to return a pointer into cfg.
    const std::string dir(cfg, size_t(base - cfg));
    // At most 1004 characters plus the 19 of the file name make 1023, which fits a 1024-byte path
    // with its terminator.
    if (dir.size() >= 1005) return {};
    return dir + "launcher-window.ini";
}

// A null message reports success, any other text a failure with its reason.
void write_status(const std::string& record, const char* message) {
    const std::string path = record + ".status";
    if (path.size() > 1099) return;
    std::string text = "{\"ok\":true}";
    if (message) {
        // Escaping at most doubles a byte, so with one more for the terminator the message is not
        // cut.
        std::vector<char> buf(std::strlen(message) * 2 + 1);
        launcher_status_json(message, buf.data(), buf.size());
        text = std::string("{\"ok\":false,\"why\":\"") + buf.data() + "\"}";
    }
    launcher_write_file_atomic(path, text + "\n");
}

// A failed hand-off counts as a closed launcher; the reason goes to stderr and to the status file
// beside the record.
int handoff_fail(const std::string& record, const std::string& message) {
    std::fprintf(stderr, "netplay handoff: %s\n", message.c_str());
    write_status(record, message.c_str());
    return LAUNCHER_RESULT_CLOSED;
}

// Each step can end the hand-off with its reason, and the caller's settings and output path are
// written after the last check has passed. A failure therefore leaves both untouched.
int run_handoff(const char* value, TessorLauncherCSettings* settings, const TessorLauncherCGameInfo* info,
                const char* initial, char* out, size_t out_size) {
    std::string record(value);
    // With ".status" added the path has at most 1030 characters, within the limit in write_status.
    if (record.size() > 1023) record.resize(1023);
    unsetenv("TESSOR_NETPLAY_LAUNCH");  // a relaunched child must not take the match again
    TessorLauncherCNetplayCallbacks* np = info ? info->netplay : nullptr;
    // These two callbacks are required; launch_done and last_error are optional and tested where
    // they are used.
    if (!np || !np->parse_launch || !np->launch_record)
        return handoff_fail(record, "this build of the game cannot start a match it did not negotiate itself; update the game");
    FILE* f = std::fopen(record.c_str(), "rb");
    if (!f) return handoff_fail(record, "cannot read the launch record " + record);
    // Stays -1 if the seek fails, so the range check below rejects that case together with an
    // empty file.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 1 || size > kLaunchRecordMax) {
        std::fclose(f);
        return handoff_fail(record, "the launch record " + record + " is empty or too large");
    }
    // The extra zero byte ends the text, as parse_launch is given no length.
    std::vector<char> text(size_t(size) + 1, 0);
    std::rewind(f);
    const bool read_ok = std::fread(text.data(), 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (!read_ok) return handoff_fail(record, "cannot read the launch record " + record);
    char error[512] = {};
    // parse_launch reports success with 0, while launch_record and commit_netplay report it with a
    // non-zero value.
    if (np->parse_launch(np->user, text.data(), error, sizeof error) != 0)
        return handoff_fail(record, error[0] ? error : "the game refused the launch record");
    TessorLauncherCNetplayLaunch launch{};
    if (!np->launch_record(np->user, &launch) || !launch.active) {
        const char* last = np->last_error ? np->last_error(np->user) : nullptr;
        const bool has_last = last && last[0];
        return handoff_fail(record, std::string("the game could not settle the match") + (has_last ? ": " : "") +
                                        (has_last ? last : ""));
    }
    // Comes before launch_done and before the match is stored, so a refusal here still stops the
    // start.
    if (info->mod_provider && info->mod_provider->commit_netplay &&
        !info->mod_provider->commit_netplay(info->mod_provider->user, initial ? initial : ""))
        return handoff_fail(record, "the game's mods could not be cleared for the match");
    if (np->launch_done) np->launch_done(np->user);
    if (settings) settings->netplay_launch = launch;
    if (out && out_size) std::snprintf(out, out_size, "%s", initial ? initial : "");
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record.c_str(), launch.session_id,
                 launch.local_slot);
    // Success is reported last, once the match is in the settings and no step can fail any more.
    write_status(record, nullptr);
    return LAUNCHER_RESULT_PLAY;
}

}  // namespace

extern "C" {

void launcher_status_json(const char* message, char* out, size_t out_size) {
    if (!out || !out_size) return;
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(message ? message : ""); *p; ++p) {
        const bool escape = *p == '\\' || *p == '"';
        // Keeps one byte for the terminator and does not split an escape pair: with out_size 4,
        // the text ab\" stops after "ab", since the quote would need two more bytes.
        if (n + (escape ? 2 : 1) >= out_size) break;
        if (escape) out[n++] = '\\';
        // The bytes are compared as unsigned, so those from 0x80 up stay as they are and UTF-8
        // text survives.
        out[n++] = *p < 0x21 ? ' ' : char(*p);
    }
    out[n] = 0;
}

// Writes the outputs if both sizes are good and otherwise leaves them alone, so the caller can
// preload its defaults.
int launcher_window_file_read(const char* path, int* width, int* height) {
    int w = 0, h = 0;
    FILE* f = path && path[0] ? std::fopen(path, "rb") : nullptr;
    if (!f) return 0;
    std::string line;
    bool too_long = false;
    while (launcher_read_line(f, line, 255, &too_long)) {
        if (too_long) continue;  // over 255 characters: not a line of this file
        // If a key is repeated, its last line counts, even when that line is bad and resets the
        // size to 0.
        if (line.compare(0, 14, "logical_width=") == 0) w = window_value(line, 14);
        else if (line.compare(0, 15, "logical_height=") == 0) h = window_value(line, 15);
    }
    std::fclose(f);
    if (!w || !h) return 0;
    *width = w;
    *height = h;
    return 1;
}

// Does no range check itself; the caller tests the size first.
void launcher_window_file_write(const char* path, int width, int height) {
    if (!path || !path[0]) return;
    char text[160];
    std::snprintf(text, sizeof text, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n", width,
                  height);
    launcher_write_file_atomic(path, text);
}

// The sense is inverted: preserving SDL means the platform must not quit it.
void tessor_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(preserve == 0); }

int tessor_launcher_relaunch_exe(char* buffer, size_t size) {
    if (!buffer || !size || !g_last_relaunch_exe[0]) return 0;
    std::snprintf(buffer, size, "%s", g_last_relaunch_exe);
    return 1;
}

void launcher_boot_timing_mark(const char* label) {
    double t = 0;
    bool first = false;
    if (s_timing < 0) {
        // The second variable is consulted when the first is missing or empty. A value starting
        // with '0' turns timing off, and the choice holds for the rest of the process.
        const char* v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
        if (!v || !v[0]) v = std::getenv("VKT_BOOT_TIMING");
        s_timing = v && v[0] && v[0] != '0' ? 1 : 0;
        if (s_timing && !now_ms(&s_timing_start)) s_timing = 0;
        s_timing_prev = t = s_timing_start;
        first = true;  // the first mark is the origin: 0.0 ms both ways
    }
    if (!s_timing) return;
    if (!first && !now_ms(&t)) return;
    // Marks at 1000, 1012.5 and 1020 ms print +0.0 / 0.0, +12.5 / 12.5 and +7.5 / 20.0.
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", t - s_timing_prev, t - s_timing_start,
                 label && label[0] ? label : "?");
    std::fflush(stderr);
    s_timing_prev = t;
}

const char* launcher_i18n_language(void) { return "en"; }
const char* launcher_i18n_text(const char* text) { return text ? text : ""; }

int tessor_launcher_run_window(const char* window_title, TessorLauncherCSettings* settings,
                               const TessorLauncherCGameInfo* info, const char*, const char* initial_game_file,
                               char* out_game_file, size_t out_size) {
    // Without this, a session that ends early would still report the executable of an earlier one.
    g_last_relaunch_exe[0] = 0;
    if (launcher_file_picker_selftest()) return LAUNCHER_RESULT_NO_WINDOW;
    if (const char* record = std::getenv("TESSOR_NETPLAY_LAUNCH"); record && record[0])
        return run_handoff(record, settings, info, initial_game_file, out_game_file, out_size);
    launcher_boot_timing_mark("tui:run_window:enter");
    const std::string window_file = window_file_path(info);
    // These sizes stay in force when the file is missing or bad.
    int width = 1100, height = 880;
    if (!window_file.empty()) launcher_window_file_read(window_file.c_str(), &width, &height);
    LauncherPlatform platform;
    if (!launcher_platform_open(&platform, window_title ? window_title : "Launcher", width, height))
        return LAUNCHER_RESULT_NO_WINDOW;
    launcher_platform_set_icon(&platform, info ? info->icon_path : nullptr);
    TessorLauncherCSettings working{};
    if (settings) working = *settings;
    // In resume mode the settings handed in by the host stand and the settings file is not loaded
    // over them.
    if (!(info && info->resume_mode)) launcher_settings_load(&working, info);
    // The model is large: it lives on the heap for the session.
    LauncherModel* model = new LauncherModel;
    launcher_model_init(model, &working, info, initial_game_file);
    model->settings_file_applies = launcher_settings_supported(info) ? 1 : 0;
    launcher_binds_load(model, info ? info->config_ini_path : nullptr, info ? info->keybinds_path : nullptr);
    // Taken after the settings and bindings are loaded and before the window runs, so the save
    // below can compare with the state the session began in.
    const TessorLauncherCSettings before = model->settings;
    launcher_boot_timing_mark("tui:model+binds_ready");
    const LauncherTheme theme = launcher_theme_by_name(model->profile ? model->profile->key : nullptr);
    const int ran = launcher_backend_run(&platform, model, &theme);
    launcher_model_close_jobs(model);
    // A size outside the range would be rejected on the next read, so the older file is kept
    // instead.
    if (!window_file.empty() && platform.logical_width >= kWindowMin && platform.logical_width <= kWindowMax &&
        platform.logical_height >= kWindowMin && platform.logical_height <= kWindowMax)
        launcher_window_file_write(window_file.c_str(), platform.logical_width, platform.logical_height);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("tui:platform_closed");
    TessorLauncherCSettings committed{};
    launcher_model_commit(model, &committed);
    launcher_settings_save(&committed, &before, info);
    // The host receives the settings even when the player closed the launcher.
    if (settings) *settings = committed;
    int result = LAUNCHER_RESULT_CLOSED;
    if (ran != 1 && ran != 3) {
        // Without a start, no match may stay in the settings the host gets back.
        if (settings) settings->netplay_launch = TessorLauncherCNetplayLaunch{};
    } else {
        // The model must still exist here, as the path may point into it. With no path chosen, the
        // host's initial file is returned.
        const char* chosen = launcher_model_effective_rom_path(model);
        if (out_game_file && out_size)
            std::snprintf(out_game_file, out_size, "%s", chosen[0] ? chosen : initial_game_file ? initial_game_file : "");
        result = LAUNCHER_RESULT_PLAY;
        if (ran == 3) {
            if (model->relaunch_exe_path[0])
                std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", model->relaunch_exe_path);
            result = LAUNCHER_RESULT_RELAUNCH;
        }
    }
    delete model;
    return result;
}

}  // extern "C"
