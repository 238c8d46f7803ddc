// Background compilation of overlays: the child process, its watch thread, the result line, the
// collection on the main thread, the back-off and the shutdown.
#include "runtime_code/overlays/autocompile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "runtime_code/overlays/loader.h"

namespace {

enum State : int32_t { kIdle = 0, kRunning = 1, kDone = 2 };

std::string s_command;  // as configured, for the status and the length limit
std::vector<std::string> s_argv;
std::string s_cwd, s_cache_dir, s_captures;
std::string s_degraded;

std::atomic<int32_t> s_state{kIdle};
std::atomic<int32_t> s_last_exit{-1};
std::mutex s_mutex;
pid_t s_child = 0;
std::string s_output;  // the last AUTOCOMPILE_OUTPUT_KEEP bytes
std::string s_line;
bool s_line_overflow = false;
uint32_t s_overlong = 0;
struct {
    uint32_t ok, failed, skipped;
    bool seen;
} s_result{};
std::thread s_watch;

uint32_t s_runs = 0, s_failed_runs = 0, s_rescans = 0, s_consecutive = 0, s_failed_shards = 0;
uint64_t s_retry_at = 0;
bool s_broken_reported = false;

int s_backend = 0;
char s_backend_msg[256];

uint64_t (*s_clock_ms)() = nullptr;

uint64_t now_ms() {
    if (s_clock_ms) return s_clock_ms();
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void note_failure() {
    s_failed_runs += 1;
    if (s_consecutive < AUTOCOMPILE_FAIL_STOP) s_consecutive += 1;
    const uint32_t n = s_consecutive;
    const uint64_t cap = AUTOCOMPILE_BACKOFF_MAX_MS;
    const uint64_t delay = n <= 18 ? std::min<uint64_t>(1000ull << (n - 1), cap) : cap;
    s_retry_at = now_ms() + delay;
    if (n == 3 && !s_broken_reported) {
        s_broken_reported = true;
        const int last = s_last_exit.load();
        if (s_degraded.empty()) {
            char r[AUTOCOMPILE_REASON_MAX + 1];
            std::snprintf(r, sizeof r,
                          "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to "
                          "native code, so overlay execution stays in the interpreter. Check [runtime] "
                          "overlay_autocompile_cmd in game.toml: every path in it must resolve from the process "
                          "working directory.",
                          n, last);
            s_degraded = r;
        }
        std::string tail;
        {
            std::lock_guard<std::mutex> lk(s_mutex);
            tail = s_output.size() > 8191 ? s_output.substr(s_output.size() - 8191) : s_output;
        }
        std::printf("quenvar: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
                    "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
                    "  frame times will be far worse than this build is capable of.\n"
                    "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
                    "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
                    "  Last compiler output:\n%s%s",
                    n, last, tail.empty() ? "    (no output captured)\n" : tail.c_str(),
                    !tail.empty() && tail.back() != '\n' ? "\n" : "");
    }
}

// Under the mutex: one complete output line.
void end_line() {
    if (s_line_overflow) {
        s_overlong += 1;
    } else {
        uint32_t ok, failed, skipped;
        if (autocompile_parse_result_line(s_line.c_str(), &ok, &failed, &skipped)) s_result = {ok, failed, skipped, true};
    }
    s_line.clear();
    s_line_overflow = false;
}

void watch(int fd, pid_t pid) {
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> lk(s_mutex);
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\r') continue;
            if (c == '\n') {
                end_line();
            } else if (s_line.size() < AUTOCOMPILE_LINE_MAX) {
                s_line += c;
            } else {
                s_line_overflow = true;
            }
        }
        s_output.append(buf, size_t(n));
        if (s_output.size() > AUTOCOMPILE_OUTPUT_KEEP) s_output.erase(0, s_output.size() - AUTOCOMPILE_OUTPUT_KEEP);
    }
    ::close(fd);
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    {
        std::lock_guard<std::mutex> lk(s_mutex);
        if (!s_line.empty() || s_line_overflow) s_overlong += 1;
        s_line.clear();
        s_line_overflow = false;
        s_child = 0;
    }
    int code = -1;
    if (r == pid) {
        if (WIFEXITED(status)) code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) code = 128 + WTERMSIG(status);
    }
    s_last_exit.store(code);
    s_state.store(kDone);
}

void export_env() {
    if (!s_cache_dir.empty()) ::setenv("PSX_OVERLAY_CACHE_DIR", s_cache_dir.c_str(), 1);
    if (!s_captures.empty()) ::setenv("PSX_OVERLAY_CAPTURES", s_captures.c_str(), 1);
    ::setenv("PSX_OVERLAY_LIVE_AUTOCOMPILE", "1", 1);
    ::setenv("PSX_OVERLAY_FLAVOR", "0", 1);
    ::setenv("PSX_OVERLAY_ARCH_ABI", "linux-x64", 1);
}

void check_interpreter() {
    if (s_argv.empty()) return;
    std::string first = s_argv[0].substr(0, AUTOCOMPILE_FIRST_WORD_MAX);
    if (first.find('/') == std::string::npos) return;
    struct stat st;
    if (::stat(first.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(first.c_str(), X_OK) != 0) {
        if (s_degraded.empty()) {
            char r[AUTOCOMPILE_REASON_MAX + 1];
            std::snprintf(r, sizeof r,
                          "overlay autocompile interpreter \"%s\" is missing or not executable; every compile run will "
                          "fail and overlay execution will stay in the interpreter.",
                          first.c_str());
            s_degraded = r;
        }
        std::printf("quenvar: overlay autocompile interpreter '%s' is missing or not executable \xE2\x80\x94 every "
                    "compile run will fail.\n",
                    first.c_str());
    } else {
        std::printf("quenvar: overlay autocompile interpreter: %s\n", first.c_str());
    }
}

// A command configured anew starts without the failures, back-off and degraded reason of an earlier one.
void forget_earlier_command() {
    s_consecutive = 0;
    s_retry_at = 0;
    s_broken_reported = false;
    s_degraded.clear();
}

void store(const std::string& shown, std::vector<std::string> argv, const char* working_dir) {
    forget_earlier_command();
    s_cwd = working_dir ? std::string(working_dir).substr(0, AUTOCOMPILE_DIR_MAX) : std::string();
    if (shown.size() > AUTOCOMPILE_CMD_MAX) {
        s_command.clear();
        s_argv.clear();
        std::fprintf(stderr,
                     "quenvar: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile DISABLED. "
                     "Shorten the command (an @file for long --force-interior lists) instead of relying on "
                     "truncation.\n",
                     shown.size(), size_t(AUTOCOMPILE_CMD_MAX));
        return;
    }
    s_command = shown;
    s_argv = std::move(argv);
    export_env();
    check_interpreter();
}

void json_escape(std::string& out, const std::string& in) {
    char buf[8];
    for (unsigned char c : in) {
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') continue;
        else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x80) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
}

const PsxCodeProvider s_gcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                               autocompile_poll_main};

}  // namespace

bool autocompile_split_words(const std::string& cmd, std::vector<std::string>& words) {
    words.clear();
    std::string cur;
    bool in_word = false;
    for (size_t i = 0; i < cmd.size(); ++i) {
        const char c = cmd[i];
        if (is_blank(c) || c == '\n') {
            if (in_word) words.push_back(cur);
            cur.clear();
            in_word = false;
        } else if (c == '\'') {
            const size_t end = cmd.find('\'', i + 1);
            if (end == std::string::npos) return false;
            cur.append(cmd, i + 1, end - i - 1);
            i = end;
            in_word = true;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < cmd.size() && cmd[j] != '"'; ++j) {
                if (cmd[j] == '\\' && j + 1 < cmd.size() && std::strchr("\"\\$`", cmd[j + 1])) ++j;
                cur += cmd[j];
            }
            if (j >= cmd.size()) return false;
            i = j;
            in_word = true;
        } else if (c == '\\' && i + 1 < cmd.size()) {
            cur += cmd[++i];
            in_word = true;
        } else {
            cur += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(cur);
    return true;
}

void autocompile_configure_argv(const std::vector<std::string>& argv, const char* working_dir) {
    std::string shown;
    for (const std::string& a : argv) {
        if (!shown.empty()) shown += ' ';
        shown += a;
    }
    store(shown, argv, working_dir);
}

extern "C" {

const PsxCodeProvider* code_provider_active(void) { return &s_gcc; }

int code_provider_init(const char* backend, int gcc_available) { return overlay_backend_resolve(backend, gcc_available); }

void autocompile_set_cache_paths(const char* cache_dir, const char* captures_path) {
    s_cache_dir = cache_dir ? std::string(cache_dir).substr(0, 511) : std::string();
    s_captures = captures_path ? std::string(captures_path).substr(0, 511) : std::string();
}

void autocompile_configure(const char* command, const char* working_dir) {
    const std::string cmd = command ? command : "";
    std::vector<std::string> words;
    if (!autocompile_split_words(cmd, words)) {
        std::fprintf(stderr, "quenvar: overlay autocompile command has an unterminated quote; autocompile DISABLED.\n");
        forget_earlier_command();
        s_command.clear();
        s_argv.clear();
        s_cwd = working_dir ? working_dir : "";
        return;
    }
    store(cmd, std::move(words), working_dir);
}

int autocompile_configured(void) { return !s_argv.empty() ? 1 : 0; }
int autocompile_busy(void) { return s_state.load() != kIdle ? 1 : 0; }

int autocompile_request(void) {
    if (s_argv.empty() || s_state.load() != kIdle) return 0;
    if (s_retry_at && now_ms() < s_retry_at) return 0;
    {
        std::lock_guard<std::mutex> lk(s_mutex);
        s_overlong = 0;
        s_line.clear();
        s_line_overflow = false;
        s_output.clear();
        s_result = {};
    }
    s_last_exit.store(-1);
    // Everything the child needs is prepared before the fork.
    std::vector<char*> argv;
    for (std::string& a : s_argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* cwd = s_cwd.empty() ? nullptr : s_cwd.c_str();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        note_failure();
        return 0;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        note_failure();
        return 0;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        if (::nice(10) == -1) {
        }
        if (cwd && ::chdir(cwd) != 0) ::_exit(126);
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(fds[1]);
    {
        std::lock_guard<std::mutex> lk(s_mutex);
        s_child = pid;
    }
    s_state.store(kRunning);
    s_runs += 1;
    try {
        s_watch = std::thread(watch, fds[0], pid);
    } catch (...) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(fds[0]);
        s_child = 0;
        s_state.store(kIdle);
        note_failure();
        return 0;
    }
    return 1;
}

void autocompile_poll_main(void) {
    if (s_argv.empty() || s_state.load() != kDone) return;
    if (s_watch.joinable()) s_watch.join();
    bool seen, overlong;
    uint32_t failed;
    {
        std::lock_guard<std::mutex> lk(s_mutex);
        if (!s_result.seen) {
            const size_t at = s_output.rfind("PSX_SHARD_RESULT");
            if (at != std::string::npos) {
                std::string line = s_output.substr(at, std::min<size_t>(s_output.find('\n', at) - at, 255));
                uint32_t ok, f, sk;
                if (autocompile_parse_result_line(line.c_str(), &ok, &f, &sk)) s_result = {ok, f, sk, true};
            }
        }
        seen = s_result.seen;
        failed = s_result.failed;
        overlong = s_overlong != 0;
    }
    if (seen) s_failed_shards += failed;
    s_state.store(kIdle);
    overlay_loader_rescan();
    s_rescans += 1;
    if (s_last_exit.load() != 0 || !seen || failed != 0 || overlong) {
        note_failure();
    } else {
        s_consecutive = 0;
        s_retry_at = 0;
    }
}

void autocompile_shutdown(void) {
    pid_t pid;
    {
        std::lock_guard<std::mutex> lk(s_mutex);
        pid = s_child;
    }
    if (pid > 0 && s_state.load() == kRunning) {
        if (::kill(-pid, SIGTERM) != 0) ::kill(pid, SIGTERM);
        for (uint32_t i = 0; i < AUTOCOMPILE_TERM_CHECKS && s_state.load() == kRunning; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(AUTOCOMPILE_TERM_CHECK_MS));
        if (s_state.load() == kRunning && ::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
    }
    if (s_watch.joinable()) s_watch.join();
    s_state.store(kIdle);
}

const char* autocompile_degraded_reason(void) { return s_degraded.empty() ? nullptr : s_degraded.c_str(); }

int autocompile_parse_result_line(const char* line, uint32_t* ok, uint32_t* failed, uint32_t* skipped) {
    unsigned a = 0, b = 0, c = 0;
    int used = 0;
    if (!line || std::sscanf(line, "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", &a, &b, &c, &used) != 3 || !used)
        return 0;
    const char* p = line + used;
    // Only blanks and further name=digits fields may follow.
    if (*p && !is_blank(*p)) return 0;
    while (*p) {
        while (is_blank(*p)) ++p;
        if (!*p) break;
        const char* name = p;
        while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') ++p;
        if (p == name || *p != '=') return 0;
        ++p;
        const char* digits = p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        if (p == digits || (*p && !is_blank(*p))) return 0;
    }
    if (ok) *ok = a;
    if (failed) *failed = b;
    if (skipped) *skipped = c;
    return 1;
}

int autocompile_status_json(char* buffer, size_t size) {
    if (!buffer || size < 16) return 0;
    std::string tail, reason;
    uint32_t ok, failed, skipped;
    bool seen;
    {
        std::lock_guard<std::mutex> lk(s_mutex);
        json_escape(tail, s_output.size() > 900 ? s_output.substr(s_output.size() - 900) : s_output);
        ok = s_result.ok;
        failed = s_result.failed;
        skipped = s_result.skipped;
        seen = s_result.seen;
    }
    json_escape(reason, s_degraded);
    static const char* const names[3] = {"idle", "running", "done"};
    const int n = std::snprintf(
        buffer, size - 8,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
        "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,"
        "\"output_tail\":\"%s\"}",
        s_degraded.empty() ? 0 : 1, reason.c_str(), autocompile_configured(), names[s_state.load() % 3], s_runs,
        s_failed_runs, s_rescans, s_last_exit.load(), s_consecutive, (unsigned long long)autocompile_retry_ms(), ok,
        failed, skipped, s_failed_shards, seen ? 1 : 0, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull, tail.c_str());
    return n < 0 ? 0 : int(std::min<size_t>(size_t(n), size - 9));
}

uint32_t autocompile_consecutive_failures(void) { return s_consecutive; }
void autocompile_set_clock(uint64_t (*clock_ms)(void)) { s_clock_ms = clock_ms; }
uint64_t autocompile_retry_ms(void) {
    const uint64_t now = now_ms();
    return s_retry_at > now ? s_retry_at - now : 0;
}
int autocompile_last_exit(void) { return s_last_exit.load(); }
uint32_t autocompile_runs(void) { return s_runs; }
uint32_t autocompile_rescans(void) { return s_rescans; }
int autocompile_shard_result(uint32_t* ok, uint32_t* failed, uint32_t* skipped) {
    std::lock_guard<std::mutex> lk(s_mutex);
    if (ok) *ok = s_result.ok;
    if (failed) *failed = s_result.failed;
    if (skipped) *skipped = s_result.skipped;
    return s_result.seen ? 1 : 0;
}

int overlay_backend_resolve(const char* want, int gcc_usable) {
    int w = 0;
    const std::string wn = want ? want : "";
    if (wn == "gcc") w = 1;
    else if (wn == "tcc") w = 3;
    else if (wn == "auto-no-gcc") w = 4;
    int eff = -1;
    if (const char* e = std::getenv("PSX_OVERLAY_BACKEND"); e && *e) {
        const std::string v = e;
        if (v == "gcc") eff = 1;
        else if (v == "tcc" || v == "auto-no-gcc") eff = 3;
        else if (v == "auto") eff = gcc_usable ? 1 : 3;
    }
    if (eff < 0) eff = w == 4 ? 3 : w == 0 ? (gcc_usable ? 1 : 3) : w;
    s_backend = eff;
    std::snprintf(s_backend_msg, sizeof s_backend_msg, "backend resolved: want=%s effective=%s (gcc_toolchain=%d)",
                  w == 0 ? "auto" : overlay_backend_name(w), overlay_backend_name(eff), gcc_usable ? 1 : 0);
    return eff;
}

const char* overlay_backend_name(int backend) {
    switch (backend) {
    case 1: return "gcc";
    case 3: return "tcc";
    case 4: return "auto-no-gcc";
    default: return "auto";
    }
}

int overlay_backend_active(void) { return s_backend; }
const char* overlay_backend_message(void) { return s_backend_msg; }

}  // extern "C"
