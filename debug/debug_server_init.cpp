// Start-up of the debug command server with its command table. Nothing in the program calls it.
#include <cstdio>
#include <cstring>

#include "debug/debug_server.h"
#include "runtime_code/lockstep.h"

namespace {

using namespace debug_server;

// The request id: past the quoted key, spaces, colons and one opening quote, a digit or '-' starts it.
int request_id(const char* line) { return static_cast<int>(arg_long(line, "id", 0)); }

void run_request(const char* line) {
    char name[kNameMax];
    if (!json_get_str(line, "cmd", name, sizeof name)) {
        std::snprintf(name, sizeof name, "%s", line);
        size_t n = std::strlen(name);
        while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\r')) name[--n] = '\0';
    }
    int id = request_id(line);
    for (const Command* c = s_commands; c->name; ++c) {
        if (std::strcmp(c->name, name) == 0) {
            ls_suppress_begin();
            c->handler(id, line);
            ls_suppress_end();
            return;
        }
    }
    send_error(id, "unknown command");
}

}  // namespace

extern "C" void debug_server_init(int port) { debug_server::start(port, run_request); }
