// Command family: the runtime's optional mechanisms (data shards, the VSync query shortcut, the warm
// CD route, idle skipping, the two lockstep checkers, the dirty-RAM cross-probe, text translation,
// game options) and the frame counter. A switch applies its arguments, then reports the state after.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "config/game_options_persist.h"
#include "core/generated/code_modes.h"
#include "core/hooks/frame_hooks.h"
#include "core/idle/idle_skip.h"
#include "core/timing/vsync_query.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "mod_system/mod_runtime_debug.h"
#include "runtime_code/code/data_shards.h"
#include "runtime_code/lockstep.h"
#include "runtime_code/overlays/segment_miss.h"

namespace debug_server::cmd {
namespace {

constexpr size_t kXprobeBuffer = 56000;
constexpr size_t kXlateBuffer = 1048576;
constexpr size_t kWatchListBuffer = 768;
// One entry takes at most 13 characters: comma, two quotes and the ten of 0x%08X. The loop enters
// only below 744, so the text ends at 756 or less and an entry is never cut inside the 768 bytes.
// Raise one constant only together with the other.
constexpr size_t kWatchListFull = 744;

// An "enable" style argument: present and exactly 0 or 1.
bool switch_arg(const char* line, const char* key, int* out) {
    long v = 0;
    // Any other number, say 2 or -1, counts as absent and leaves *out alone. The command then
    // changes nothing and still answers with its report, so callers read *out only after a true
    // result.
    if (!arg_int(line, key, &v) || (v != 0 && v != 1)) return false;
    *out = static_cast<int>(v);
    return true;
}

// "ok" followed by the members another module wrote (none when it wrote nothing).
void send_members(int id, const char* members) {
    // The text must be bare members without outer braces: "a":1 with id 7 gives
    // {"id":7,"ok":true,"a":1}. The comma depends on the text, since a trailing one would break
    // the JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

// "ok" followed by one value under `key`; an empty value stands as null so the reply stays JSON.
void send_value(int id, const char* key, const char* value) {
    // The value goes in unquoted, so it must already be complete JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key, value[0] ? value : "null");
}

// Shared body of the two lockstep commands, which differ only in the three functions, the reply
// key and the buffer. Settings are applied before the json call, so the reply reflects them.
void send_lockstep(int id, const char* line, void (*record_only)(int), void (*window)(int, int), int (*json)(char*, int),
                   const char* key, char* buffer, int size) {
    // -1 stands for "not given". A negative record_only leaves that setting alone, and the window
    // moves only when both lo and hi are zero or more; lo by itself is ignored.
    const int lo = int_arg(line, "lo", -1), hi = int_arg(line, "hi", -1), only = int_arg(line, "record_only", -1);
    if (only >= 0) record_only(only);
    if (lo >= 0 && hi >= 0) window(lo, hi);
    if (json(buffer, size) <= 0) buffer[0] = '\0';
    send_value(id, key, buffer);
}

}  // namespace

void data_shards(int id, const char* line) {
    int v = 0;
    if (switch_arg(line, "enable", &v)) ds_set_enabled(v);
    char members[1024];
    if (ds_stats_json(members, sizeof members) <= 0) members[0] = '\0';
    send_members(id, members);
}

void vsync_query_hle(int id, const char* line) {
    int v = 0;
    if (switch_arg(line, "enable", &v)) psx_vsync_query_hle_set_enabled(v);
    // The three switches are independent, and one request may carry several. Sharing v works
    // because it is read only right after switch_arg has filled it.
    if (switch_arg(line, "horizon", &v)) psx_vsync_query_hle_set_horizon_enabled(v);
    if (switch_arg(line, "extra", &v)) psx_vsync_query_hle_set_extra_horizon_enabled(v);
    char members[512];
    const int n = psx_vsync_query_hle_stats_json(members, sizeof members);
    // A length that reaches the array size means the text was cut. It is dropped whole, because
    // half a member would spoil the reply, which then holds just id and ok.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof members) members[0] = '\0';
    send_members(id, members);
}

void warm_cd_route(int id, const char* line) {
    int v = 0;
    if (switch_arg(line, "enable", &v)) cdrom_warm_route_set_enabled(v);
    char members[512];
    const int n = cdrom_warm_route_stats_json(members, sizeof members);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof members) members[0] = '\0';
    send_members(id, members);
    debug_server_send_line("");
}

void idle_skip(int id, const char* line) {
    int v = 0;
    // The comma operator keeps both actions under the if: the new flag is stored first, then
    // psx_modes_changed runs, and neither happens on a plain query.
    if (switch_arg(line, "enable", &v)) g_idle_skip_enabled = v, psx_modes_changed();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, g_idle_skip_enabled, static_cast<unsigned long long>(g_idle_skip_count),
                          static_cast<unsigned long long>(g_idle_skip_cycles), g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

void lockstep(int id, const char* line) {
    // Static storage keeps the buffer off the stack; each call overwrites it, so calls must not
    // overlap.
    static char buffer[4096];
    send_lockstep(id, line, ls_set_record_only, ls_set_window, ls_get_diverge_json, "lockstep", buffer, sizeof buffer);
}

void lockstep_func(int id, const char* line) {
    static char buffer[8192];
    send_lockstep(id, line, ls_func_set_record_only, ls_func_set_window, ls_get_func_json, "lockstep_func", buffer, sizeof buffer);
}

void xprobe(int id, const char*) {
    static char buffer[kXprobeBuffer];
    if (dirty_ram_xprobe_json(buffer, sizeof buffer) <= 0) buffer[0] = '\0';
    send_value(id, "xprobe", buffer);
}

void xprobe_arm(int id, const char* line) {
    const int frame_trip = int_arg(line, "frame_trip", 0), stk_kb = int_arg(line, "stk_kb", 0), warmup = int_arg(line, "warmup", 0);
    // Arming is unconditional: a request without arguments still arms, with three zeros. The reply
    // echoes the parsed arguments and is not read back from the probe.
    dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, frame_trip, stk_kb, warmup);
}

void xprobe_watch(int id, const char* line) {
    char targets[512];
    // Without targets the watch set stays as it is, and the command just lists it.
    if (json_get_str(line, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
    const int count = dirty_ram_xprobe_watch_count();
    char list[kWatchListBuffer];
    size_t pos = 0;
    // The first entry adds 12 characters and later ones 13, so 58 entries reach 753 and end the
    // loop. A longer watch set is listed in part, while count still gives its full size.
    for (int i = 0; i < count && pos < kWatchListFull; ++i) {
        uint32_t address = 0;
        if (!dirty_ram_xprobe_watch_get(i, &address)) break;
        pos += static_cast<size_t>(std::snprintf(list + pos, sizeof list - pos, "%s\"0x%08X\"", pos ? "," : "", address));
    }
    list[std::min(pos, sizeof list - 1)] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list,
                          count == 0 ? ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of what "
                                       "the game calls; pass targets=0x... to watch\""
                                     : "");
}

void xlate(int id, const char* line) {
    char sub[32];
    // A request without sub is answered as if it had asked for stats.
    if (!json_get_str(line, "sub", sub, sizeof sub)) std::snprintf(sub, sizeof sub, "stats");
    static char buffer[kXlateBuffer];
    const int n = text_xlate_debug_json(sub, buffer, sizeof buffer);
    // The returned length may exceed the buffer, so the index is capped: 1048576 would put the
    // terminator at 1048575, the last byte.
    if (n <= 0) buffer[0] = '\0';
    else buffer[std::min(static_cast<size_t>(n), sizeof buffer - 1)] = '\0';
    send_value(id, "xlate", buffer);
}

void game_options(int id, const char*) {
    char buffer[3072];
    if (game_options_debug_json(buffer, sizeof buffer) <= 0) buffer[0] = '\0';
    send_value(id, "go", buffer);
}

void frame(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u}", id, static_cast<uint32_t>(s_frame_count));
}

}  // namespace debug_server::cmd
