// Background compilation of captured overlays: the outside compile tool runs as a child process
// (an argument vector, never a shell) in its own process group at nice 10, a watch thread collects
// its output and result line, the main thread collects the run, has the loader rescan the cache and
// backs off after failures. Reached through the code-provider table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {

enum : uint32_t {
    AUTOCOMPILE_CMD_MAX = 8191,
    AUTOCOMPILE_DIR_MAX = 511,
    AUTOCOMPILE_REASON_MAX = 599,
    AUTOCOMPILE_OUTPUT_KEEP = 8192,
    AUTOCOMPILE_LINE_MAX = 1023,
    AUTOCOMPILE_FIRST_WORD_MAX = 1023,
    AUTOCOMPILE_FAIL_STOP = 31,
    AUTOCOMPILE_BACKOFF_MAX_MS = 300000,
    AUTOCOMPILE_TERM_CHECKS = 30,
    AUTOCOMPILE_TERM_CHECK_MS = 100,
};

struct PsxCodeProvider {
    const char* name;
    int (*configured)(void);
    int (*request)(void);
    int (*busy)(void);
    void (*poll_main)(void);
};

const PsxCodeProvider* code_provider_active(void);
int code_provider_init(const char* backend, int gcc_available);

void autocompile_set_cache_paths(const char* cache_dir, const char* captures_path);
// A command as the player configured it, split into words without a shell.
void autocompile_configure(const char* command, const char* working_dir);
int autocompile_configured(void);
int autocompile_busy(void);
int autocompile_request(void);
void autocompile_poll_main(void);
void autocompile_shutdown(void);
const char* autocompile_degraded_reason(void);
int autocompile_status_json(char* buffer, size_t size);

// Diagnostics and tests.
uint32_t autocompile_consecutive_failures(void);
// Tests drive the back-off with their own clock (milliseconds); null restores the monotonic clock.
void autocompile_set_clock(uint64_t (*clock_ms)(void));
uint64_t autocompile_retry_ms(void);
int autocompile_last_exit(void);
uint32_t autocompile_runs(void);
uint32_t autocompile_rescans(void);
int autocompile_shard_result(uint32_t* ok, uint32_t* failed, uint32_t* skipped);
// The result line rule: 1 and the three counts when `line` is one.
int autocompile_parse_result_line(const char* line, uint32_t* ok, uint32_t* failed, uint32_t* skipped);

// Backend choice: 0 unset, 1 gcc, 2 auto, 3 tcc, 4 auto-no-gcc.
int overlay_backend_resolve(const char* want, int gcc_usable);
const char* overlay_backend_name(int backend);
int overlay_backend_active(void);
const char* overlay_backend_message(void);

}  // extern "C"

// The standard command, built as an argument vector (every path one argument, whatever it holds).
void autocompile_configure_argv(const std::vector<std::string>& argv, const char* working_dir);
// Splits a command line into words as a POSIX shell would tokenise it, but with no expansion,
// substitution, redirection or command separators: quotes group, a backslash escapes.
bool autocompile_split_words(const std::string& command, std::vector<std::string>& words);
