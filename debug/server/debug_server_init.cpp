// Start-up of the debug command server with its command table. Nothing in the program calls it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/hooks/frame_hooks.h"
#include "debug/recorders/device_trace.h"
#include "debug/recorders/diag_rings.h"
#include "debug/recorders/frame_recording.h"
#include "debug/recorders/hot_hooks.h"
#include "debug/recorders/phase_sampler.h"
#include "debug/server/debug_server.h"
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

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The switches read before the listener exists: the initial pad type, the recorded frame, the RAM
// read watch, the PC probe and the cycle watch.
void read_early_switches() {
    if (const char* v = env("PSX_DEBUG_INITIAL_PAD_TYPE")) {
        char* end = nullptr;
        errno = 0;
        long t = std::strtol(v, &end, 0);
        if (end != v && !*end && errno == 0 && t >= 0 && t <= 2) {
            debug_input::State& s = debug_input::state();
            s.override_p1 = 0xFFFF;
            s.frames_p1 = 0;
            s.axis_override = 1;
            s.axes = 0x80808080u;
            s.pad_type = static_cast<int>(t);
            std::printf("quenvar: debug cold-boot pad type=%ld\n", t);
        } else {
            std::fprintf(stderr, "quenvar: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", v);
        }
    }
    if (const char* v = env("PSX_RECORD_FRAME")) debug_frame_record_set(std::strtoll(v, nullptr, 0));
    if (const char* v = env("PSX_READ_WATCH")) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", v);
        char* p = text;
        unsigned long lo = std::strtoul(p, &p, 0);
        if (*p == ',') {
            unsigned long hi = std::strtoul(p + 1, nullptr, 0);
            if (lo < hi) debug_read_watch_set(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
        }
    }
    bool probe = false;
    if (const char* v = env("PSX_KV_INTRO_PROBE")) {
        if (v[0] != '0') {
            pc_probe_clear();
            pc_probe_set_armed(0, 48);
            switch (std::strtol(v, nullptr, 0)) {
                case 2: pc_probe_arm_kv_intro_ot_defaults(); break;
                case 3: pc_probe_arm_kv_intro_wood_defaults(); break;
                case 4: pc_probe_arm_kv_intro_depth_defaults(); break;
                case 5: pc_probe_arm_kv_intro_wood_dl_defaults(); break;
                default: pc_probe_arm_kv_intro_defaults(); break;
            }
            probe = true;
        }
    }
    if (const char* v = env("PSX_PC_PROBE")) {
        if (!probe) pc_probe_clear();
        pc_probe_set_armed(0, 48);
        pc_probe_parse_list(v);
        probe = true;
    }
    if (probe && pc_probe_count() > 0) {
        pc_probe_set_armed(1, 0);
        std::printf("quenvar: pc_probe armed (%d pcs)\n", pc_probe_count());
    }
    if (const char* v = env("PSX_CYC_WATCH")) {
        char* end = nullptr;
        uint32_t anchor = static_cast<uint32_t>(std::strtoul(v, &end, 0));
        uint32_t last = *end == '-' ? static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 0)) : 0;
        long n = 16;
        if (const char* c = env("PSX_CYC_WATCH_N")) n = std::strtol(c, nullptr, 0);
        n = n < 2 ? 1 : (n > 1024 ? 1024 : n);
        debug_cyc_watch_arm(anchor, last, static_cast<uint32_t>(n));
        std::printf("quenvar: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", anchor, last, static_cast<unsigned>(n));
    }
}

}  // namespace

extern "C" void debug_server_init(int port) {
    read_early_switches();
    debug_traces_arm_from_env();
    debug_server::start(port, run_request);
    int listening = 0;
    debug_server_get_status(&listening, nullptr, nullptr);
    if (!listening) return;
    static bool sampler = false;
    if (!sampler) sampler = phase_sampler_start() != 0;
    debug_frame_history_alloc();
    debug_history_reset();
    debug_snapshots_clear();
    debug_diag::init_from_server_start();
    psx_frame_record_hook = debug_server_record_frame;
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
}
