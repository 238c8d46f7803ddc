// Command family: the host session (mod counters, launch timings, resident packs, netplay, kernel
// blessing, the menu host) and driving the host as a user would (display aspect, window size, debug
// keys, the pause stack, synthetic keyboard and mouse input, the scanline filter).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/hooks/frame_hooks.h"
#include "core/hooks/netplay_hooks.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "host/host_services.h"
#include "host/present/window.h"
#include "host/session/parts/debug_endpoints.h"
#include "host/session/startup/launch_timing.h"
#include "mod_system/mod_runtime_debug.h"
#include "netplay/core/netplay_status.h"
#include "runtime_code/code/tracking.h"

namespace debug_server::cmd {
namespace {

constexpr int kModCountersMax = 128;
constexpr size_t kModNameMax = 94;
constexpr size_t kLaunchLabelEscaped = 384;
// With the fourfold growth these bounds give six tries, 4096, 16384, 65536 and on to 4194304; the
// event bounds below give five, from 65536 to 16777216.
constexpr int kResidentStatusFirst = 4096, kResidentStatusLast = 4 << 20;
constexpr int kResidentEventsFirst = 64 << 10, kResidentEventsLast = 16 << 20;

// Runs a getter that answers 0 when its text does not fit, in buffers four times larger each try.
std::unique_ptr<char[]> grow_until_fits(int first, int last, int (*fill)(char*, int, const void*), const void* ctx, int* length) {
    // Each try allocates a fresh buffer and runs the getter again from the start; the previous
    // buffer is freed at the end of its pass. The last bound must stay well under INT_MAX / 4,
    // because size is multiplied once more before the loop test fails.
    for (int size = first; size <= last; size *= 4) {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]);
        // A failed allocation gives the same null as text that never fits, so callers report both
        // with one message. *length is written only on success.
        if (!buffer) return nullptr;
        const int n = fill(buffer.get(), size, ctx);
        // The length must be strictly below the size, which leaves room for the terminator.
        if (n > 0 && n < size) {
            *length = n;
            return buffer;
        }
    }
    return nullptr;
}

// Carries the request's bounds through the untyped ctx pointer of grow_until_fits. The fill lambda
// can't capture them, since only a lambda without captures converts to a plain function pointer.
struct EventWindow {
    uint64_t frame_lo, frame_hi;
    uint32_t count;
};

// The getters answer 1 when their text fit; the growing loop wants its length.
int length_if_fit(int fit, const char* buffer) { return fit ? int(std::strlen(buffer)) : 0; }

}  // namespace

// ---- session and mod reports ----

void mod_counters(int id, const char*) {
    const char* names[kModCountersMax] = {};
    uint64_t counts[kModCountersMax] = {}, last[kModCountersMax] = {}, overflow = 0;
    const int exist = psx_mod_counters_snapshot(names, counts, last, kModCountersMax, &overflow);
    // The snapshot's return value is not trusted as an index: it is held to 0..128, the length of
    // the three arrays, before the loop uses it.
    const int n = std::clamp(exist, 0, kModCountersMax);
    ReplyBuilder out;
    // Reserves about 160 bytes per counter so the text seldom has to move while it grows; 128
    // counters reserve 20736. It is an estimate and not a limit.
    out.text.reserve(static_cast<size_t>(n) * 160 + 256);
    out.add("{\"id\":%d,\"ok\":true,\"frame\":%u,\"counters\":[", id, static_cast<uint32_t>(s_frame_count));
    for (int i = 0; i < n; ++i) {
        // Names are cleaned, not escaped: control characters, quotes and backslashes are dropped.
        char name[kModNameMax + 1];
        // len counts kept characters only, so dropped ones don't use up the 94 allowed. A name
        // ab"c comes out as abc, and a null name as an empty string.
        size_t len = 0;
        for (const char* p = names[i] ? names[i] : ""; *p && len < kModNameMax; ++p)
            if (static_cast<unsigned char>(*p) >= 32 && *p != '"' && *p != '\\') name[len++] = *p;
        name[len] = '\0';
        out.add("%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "", name, static_cast<unsigned long long>(counts[i]),
                static_cast<unsigned long long>(last[i]));
    }
    out.add("],\"overflow\":%llu}", static_cast<unsigned long long>(overflow));
    out.send_line();
}

void host_launch_timings(int id, const char* line) {
    using namespace QuenvarV4;
    // Leaving count out asks for the whole ring. Zero and negative values are raised to 1, and
    // larger ones are cut to the ring size.
    const long count = std::clamp(arg_long(line, "count", kHostLaunchRingSize), 1L, static_cast<long>(kHostLaunchRingSize));
    // Sized for the full ring whatever count says, so the clamped count always fits. The nothrow
    // form turns a failed allocation into an error reply instead of an exception.
    std::unique_ptr<HostLaunchTimingEntry[]> records(new (std::nothrow) HostLaunchTimingEntry[kHostLaunchRingSize]);
    if (!records) return send_error(id, "alloc failed");
    uint64_t total = 0, overwritten = 0;
    const uint32_t n = host_launch_timing_snapshot(records.get(), static_cast<uint32_t>(count), &total, &overwritten);
    ReplyBuilder out;
    out.add("{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,\"total\":%llu,"
            "\"overwritten\":%llu,\"entries\":[",
            id, kHostLaunchRingSize, static_cast<unsigned long long>(total), static_cast<unsigned long long>(overwritten));
    for (uint32_t i = 0; i < n; ++i) {
        const HostLaunchTimingEntry& e = records[i];
        // The format ends inside the opening quote of package. The labels are then appended
        // escaped, and the following pieces close each string, so these steps must stay in this
        // order.
        out.add("%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,\"duration_us\":%llu,\"ok\":%u,"
                "\"package\":\"",
                i ? "," : "", static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.scope_id),
                static_cast<unsigned long long>(e.parent_id), host_launch_timing_stage_name(e.stage),
                static_cast<unsigned long long>(e.start_us), static_cast<unsigned long long>(e.duration_us), e.ok);
        json_escape_append(out.text, e.package, kLaunchLabelEscaped);
        out.text += "\",\"feature\":\"";
        json_escape_append(out.text, e.feature, kLaunchLabelEscaped);
        out.add("\",\"labels_truncated\":%u}", e.labels_truncated);
    }
    out.text += "]}";
    out.send_line();
}

void resident_status(int id, const char*) {
    int length = 0;
    // The getter only says whether its text fit, so length_if_fit turns that into the length, or
    // 0, which makes the loop try a larger buffer.
    auto fill = [](char* b, int s, const void*) { return length_if_fit(psx_resident_status_json(b, uint32_t(s)), b); };
    std::unique_ptr<char[]> packs = grow_until_fits(kResidentStatusFirst, kResidentStatusLast, fill, nullptr, &length);
    if (!packs) return send_error(id, "resident status too large");
    ReplyBuilder out;
    out.add("{\"id\":%d,\"ok\":true,\"packs\":", id);
    // The getter's text is inserted as it stands, as the value of packs, so it must be one
    // complete JSON value.
    out.text.append(packs.get(), static_cast<size_t>(length));
    out.text += '}';
    out.send_line();
}

void resident_events(int id, const char* line) {
    long count = 4096;
    // The sign is checked only when count was really given. An explicit 0 is refused and does not
    // mean "no events"; leaving it out asks for 4096.
    if (arg_int(line, "count", &count) && count <= 0) return send_error(id, "count must be positive");
    // Negative bounds: from the first frame, with no upper bound.
    const long lo = arg_long(line, "frame_lo", 0), hi = arg_long(line, "frame_hi", -1);
    const EventWindow window{lo < 0 ? 0 : uint64_t(lo), hi < 0 ? UINT64_MAX : uint64_t(hi),
                             static_cast<uint32_t>(std::min(count, static_cast<long>(UINT32_MAX)))};
    int length = 0;
    auto fill = [](char* b, int s, const void* ctx) {
        const EventWindow& w = *static_cast<const EventWindow*>(ctx);
        return length_if_fit(psx_resident_events_json(b, uint32_t(s), w.frame_lo, w.frame_hi, w.count), b);
    };
    // Passing the address of a local is fine here, because ctx is used only during this call.
    std::unique_ptr<char[]> events = grow_until_fits(kResidentEventsFirst, kResidentEventsLast, fill, &window, &length);
    if (!events) return send_error(id, "resident events too large");
    // The getter's members follow "ok": its opening brace is dropped and its closing brace closes the reply.
    const char* members = events.get();
    while (*members == ' ' || *members == '\n') ++members;
    // Only one brace is removed. {"a":[]} becomes "a":[]} and completes the reply, while {} leaves
    // just }, which needs no comma before it.
    if (*members == '{') ++members;
    while (*members == ' ' || *members == '\n') ++members;
    ReplyBuilder out;
    out.add("{\"id\":%d,\"ok\":true%s", id, *members && *members != '}' ? "," : "");
    // If nothing remains after the skipping, the closing brace is supplied here, so the object is
    // closed either way.
    out.text += *members ? members : "}";
    out.send_line();
}

void netplay_status(int id, const char*) {
    char architecture[32], stall[64];
    uint32_t max_players = 0, players = 0, tick = 0, desync_tick = 0, local_hash = 0, remote_hash = 0;
    int32_t remote_lead = 0;
    // The reply is put together from several separate calls, not one combined snapshot. The
    // numbers start at zero, so one that a getter leaves unwritten is reported as 0.
    psx_netplay_diag_snapshot(architecture, sizeof architecture, &max_players, &players);
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &remote_lead);
    const int desync = psx_netplay_input_desync(&desync_tick, &local_hash, &remote_hash);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":%d,\"rollback\":%d,\"architecture\":\"%s\",\"max_players\":%d,\"players\":%d,"
        "\"tick\":%u,\"resolved_through\":%u,\"stall\":\"%s\",\"remote_lead\":%d,\"desync\":%d,\"desync_tick\":%u,\"local_hash\":%u,"
        "\"remote_hash\":%u}",
        id, psx_netplay_active(), psx_netplay_is_host(), psx_netplay_rollback_mode(), architecture, static_cast<int>(max_players),
        static_cast<int>(players), tick, psx_netplay_resolved_through(), stall, remote_lead, desync, desync_tick, local_hash,
        remote_hash);
}

void kernel_bless(int id, const char*) {
    uint64_t s[8] = {};
    // The eight numbers are matched to reply names by position alone, from s[0] as entries to s[7]
    // as patch_skips. A change of order in the getter has to be repeated in the argument list
    // below.
    psx_kernel_bless_stats(s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,\"verifies\":%llu,"
        "\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
        id, static_cast<unsigned long long>(s[0]), static_cast<unsigned long long>(s[1]), static_cast<unsigned long long>(s[2]),
        static_cast<unsigned long long>(s[3]), static_cast<unsigned long long>(s[4]), static_cast<unsigned long long>(s[5]),
        static_cast<unsigned long long>(s[6]), static_cast<unsigned long long>(s[7]));
}

void menu_host(int id, const char*) {
    char members[768];
    const int n = psx_debug_menu_host_json(members, sizeof members);
    // Text that did not fit is left out entirely, since a cut member would make the reply invalid
    // JSON.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof members) members[0] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

// ---- driving the host ----

void display_aspect(int id, const char* line) {
    // A missing term becomes -1, which the unsigned cast below turns into 4294967295, far outside
    // the 1..99 named in the error text.
    const int num = int_arg(line, "num", -1), den = int_arg(line, "den", -1);
    // Any nonzero adaptive value is folded to 1, and the reply shows the folded value.
    const int adaptive = arg_long(line, "adaptive", 0) != 0 ? 1 : 0;
    if (!psx_debug_display_aspect(static_cast<unsigned>(num), static_cast<unsigned>(den), adaptive))
        return send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den, adaptive);
}

void window_size(int id, const char* line) {
    // A missing side defaults to -1, below the minimum of 64 given in the error text. On success
    // the reply repeats the requested size; it does not measure the window.
    const int w = int_arg(line, "w", -1), h = int_arg(line, "h", -1);
    if (!psx_debug_window_size(w, h)) return send_error(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

void debug_key(int id, const char* line) {
    const long key = arg_long(line, "key", -1);
    char state[256] = "";
    bool ok = false;
    char character = 0;
    // Numbers 0 to 9 become the characters '0' to '9', and 110 to 112 become the codes 98 to 100,
    // that is 'b' to 'd'. Everything else leaves character at 0, so no key is toggled and the
    // reply has ok false with an empty state. Key 0 still works, because '0' is not the zero
    // character.
    if (key >= 0 && key <= 9) character = static_cast<char>('0' + key);
    else if (key >= 110 && key <= 112) character = static_cast<char>(key - 12);
    if (character) ok = psx_debug_toggle_key(character, state, sizeof state) != 0;
    // The state text goes into a JSON string unescaped, so quotes and backslashes are replaced by
    // apostrophes in place, which keeps its length.
    for (char* p = state; *p; ++p)
        if (*p == '"' || *p == '\\') *p = '\'';
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, bool_text(ok), state);
}

void host_pause(int id, const char* line) {
    const long on = arg_long(line, "on", -1);
    bool ok = true;
    // 0 pops and 1 pushes; any other value, or none, changes nothing and just reports the depth.
    // Only a push can make ok false.
    if (on == 0) psx_host_pause_pop();
    else if (on == 1) ok = psx_host_pause_push("debug") != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, bool_text(ok), psx_host_pause_depth());
}

void host_key(int id, const char* line) {
    char name[64];
    if (!json_get_str(line, "name", name, sizeof name)) name[0] = '\0';
    long down = -1;
    bool ok;
    // With down at zero or more, one event is sent: 0 releases and anything else presses. This
    // lets a client hold a key across several requests.
    if (arg_int(line, "down", &down) && down >= 0) {
        ok = psx_debug_push_host_key(name, down != 0) != 0;
    } else {
        // Without down, or with a negative one, the key is tapped: a press, then a release.
        ok = psx_debug_push_host_key(name, 1) != 0;
        // The release is sent only if the press was accepted, and ok is true only if both were.
        ok = ok && psx_debug_push_host_key(name, 0) != 0;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, bool_text(ok));
}

void host_mouse(int id, const char* line) {
    const int x = int_arg(line, "x", 0), y = int_arg(line, "y", 0), wheel = int_arg(line, "wheel", 0);
    // Arguments left out are sent as 0, not as "unchanged". The host function takes the wheel
    // first, unlike the order in which they are read.
    const bool ok = psx_debug_push_host_mouse(wheel, static_cast<float>(x), static_cast<float>(y)) != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, bool_text(ok));
}

void scanline(int id, const char* line) {
    const long on = arg_long(line, "on", -1), pct = arg_long(line, "pct", -1);
    float strength = 0.0f;
    // The current state is read first so that missing arguments can fall back to it. A negative on
    // keeps the switch, and a pct outside 0..100 keeps the strength, so {"pct":35} changes the
    // strength alone.
    const int current = psx_video_get_scanlines(&strength);
    const int enabled = on < 0 ? current : (on != 0 ? 1 : 0);
    // The setter takes both values at once and runs even when neither was given, writing the
    // current ones back.
    psx_video_set_scanlines(enabled, pct >= 0 && pct <= 100 ? static_cast<float>(pct) / 100.0f : strength);
    // Read again after the write, so the reply shows the values in force and not the request.
    // Adding 0.5 before the cast rounds to the nearest percent: 0.35 gives about 35.5 and is
    // reported as 35.
    const int now = psx_video_get_scanlines(&strength);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, now,
                          static_cast<int>(strength * 100.0f + 0.5f));
}

}  // namespace debug_server::cmd
