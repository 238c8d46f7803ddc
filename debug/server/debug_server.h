// The local debug command server: a loopback TCP listener whose I/O thread hands one request line at a
// time to the emulation thread, which runs the command inside debug_server_poll and builds the reply.
// Nothing in the program starts it; a host, a plugin or a test calls debug_server_init.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/hooks/debug_hooks.h"

extern "C" {

struct TraceRange {
    uint32_t lo;
    uint32_t hi;
};

void debug_server_init(int port);
void debug_server_shutdown(void);
void debug_server_get_status(int* listening, int* port, int* last_error);
int debug_server_is_connected(void);
uint64_t debug_server_get_tcp_stall_ms(void);
uint64_t debug_server_get_tcp_drops(void);
void debug_server_wait_if_paused(void);

// A request handled in process (a fuzz target, a tool): one line run as debug_server_poll runs it, on
// the calling thread, without a peer. Answers the reply text (its lines each end in '\n'; empty when
// the command sent nothing), valid until the next request, and its length; null when the server was
// never started or a command is running.
const char* debug_server_run_local(const char* line, size_t* len);

// Reply building; lines are kept only while a command runs.
void debug_server_send_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void debug_server_send_line(const char* text);
void send_ok(int id);
void append_word_array(char* buf, size_t cap, size_t* pos, const uint32_t* words, unsigned count);

// Request parsing.
// Where the value of "key" starts in a request line (past the key, spaces and colons); null when absent.
const char* json_value_after_key(const char* line, const char* key);
char* json_get_str(const char* line, const char* key, char* out, unsigned out_size);
int parse_u32(const char** cursor, uint32_t* out);
int psx_debug_parse_trace_ranges(const char* text, TraceRange* out, int max);

}  // extern "C"

// Shared by the transport and the handlers (not exported).
namespace debug_server {

constexpr size_t kRequestMax = 8192;  // line buffer; a request holds at most 8,191 bytes
constexpr size_t kNameMax = 64;       // command names hold at most 63 characters

using Handler = void (*)(int id, const char* line);
struct Command {
    const char* name;
    Handler handler;
};
extern const Command s_commands[];  // ends with a null name

// The integer argument rule: first occurrence of the quoted key, past spaces, colons and one opening
// quote; a digit or '-' starts a strtol base-0 number, anything else gives `fallback`.
long arg_long(const char* line, const char* key, long fallback);
void send_error(int id, const char* text);

// The transport's start-up; debug_server_init hands it the command runner.
using RequestRunner = void (*)(const char* line);
void start(int port, RequestRunner run);

}  // namespace debug_server
