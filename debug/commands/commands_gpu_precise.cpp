// Command family: precise geometry. The geometry and texture correction switches and counters, the
// precise-geometry engine's options with its store, word-miss and shadow inspection, and the precise
// NCLIP statistics. Rings are read without locks: they are written on the emulation thread too.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "gpu/gpu_diag.h"
#include "gte/gte.h"
#include "gte/gte_hooks.h"
#include "gte/pgxp.h"
#include "render_gl/gl_renderer.h"

namespace debug_server::cmd {
namespace {

// The engine's switches as both "geom_correction" and "pgxp" report them.
void add_pgxp_switches(ReplyBuilder& r) {
    // Writes bare members with no comma at either end, so the caller must have just written an
    // opening brace or a comma. geom_correction follows it with entries that bring their own
    // comma, and pgxp goes on with ",\"suppress\"".
    r.add("\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,\"preserve_projection\":%d,\"culling\":%d",
          pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()), pgxp_position_fallback(),
          pgxp_preserve_projection(), pgxp_culling());
}

// A switch argument: applied when present and 0 or more.
bool switch_arg(const char* line, const char* key, int* on) {
    long v = 0;
    // On a false return *on is left alone, which lets pgxp use one variable for all its switches.
    // Any positive number counts as on, and a negative one is ignored.
    if (!arg_int(line, key, &v) || v < 0) return false;
    *on = v != 0;
    return true;
}

// The fallback goes through the range check too, so the result lies within lo to hi whether or not
// the key was given.
long clamped(const char* line, const char* key, long fallback, long lo, long hi) {
    long v = 0;
    if (!arg_int(line, key, &v)) v = fallback;
    return v < lo ? lo : (v > hi ? hi : v);
}

// Big enough for the reply of `entries` records at `per_entry` bytes each, or null.
bool reserve_reply(ReplyBuilder& r, long entries, size_t per_entry) {
    try {
        // The extra 256 bytes are for the header and the closing brackets. 4096 entries at 400
        // bytes reserve 1,638,656 bytes.
        r.text.reserve(static_cast<size_t>(entries) * per_entry + 256);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Room for the ring walk's picks and for their reply, asked for before the walk starts.
bool reserve_picks(std::vector<uint64_t>& picked, ReplyBuilder& r, long count, size_t per_entry) {
    try {
        // The walks stop at count picks, so push_back stays within this room and does not allocate
        // while the ring is being read.
        picked.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return reserve_reply(r, count, per_entry);
}

// The codes 1 to 4 have names; 0 and anything above 4 print as "?", so an unknown code still gives
// valid JSON.
const char* miss_reason(uint8_t reason) {
    switch (reason) {
        case 1: return "untracked";
        case 2: return "mismatch";
        case 3: return "partial";
        case 4: return "no_z";
        default: return "?";
    }
}

// The names are matched to the counters by position, so a counter added in the middle of the enum
// needs its name at the same place. Too few names would still compile and leave null pointers at
// the end. "lookups" occurs twice because the later group is printed inside its own "word" object,
// where the keys don't clash.
constexpr const char* kStatNames[PGXP_STAT_COUNT] = {
    "lookups",       "dataflow_hit",   "fallback_hit",  "native",         "value_mismatch", "trunc_reject",
    "tolerance_reject", "depth_only",  "w_valid",       "produced",       "swc2_stores",    "ppp_produced",
    "ppp_window_fallback", "tri_precise", "tri_mixed",  "tri_native",     "rect_bypass",    "rect_partial",
    "nclip_precise", "nclip_disagree", "nclip_corrected", "lookups",      "hit",            "untracked",
    "mismatch",      "partial",        "no_z"};

// Static storage shared by successive nclip_stats calls, each of which fills the tables afresh.
// The length 256 is repeated in that function's calls and limits and has to change together with
// them.
GteNclipStat s_func_table[256], s_site_table[256];

// Starts with a comma, so some member must already be in the object. Each item is a bare array in
// the order key, calls, disagreements, third, last frame, and an n of 0 gives an empty list. The
// caller keeps n within the table.
void add_nclip_table(ReplyBuilder& r, const char* key, const GteNclipStat* items, int n) {
    r.add(",\"%s\":[", key);
    for (int i = 0; i < n; ++i)
        r.add("%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", items[i].key, items[i].calls, items[i].disagreements, items[i].third,
              items[i].last_frame);
    r.add("]");
}

}  // namespace

void geom_correction(int id, const char*) {
    uint32_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    uint64_t tc[5] = {};
    gpu_texture_correction_stats(&tc[0], &tc[1], &tc[2], &tc[3], &tc[4]);
    uint64_t stats[PGXP_STAT_COUNT] = {};
    pgxp_get_stats(stats);
    ReplyBuilder r;
    r.add("{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%u,"
          "\"perspective_triangles\":%llu,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
          "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,\"pgxp\":{",
          id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), hits,
          static_cast<unsigned long long>(gpu_texture_correction_hits()), static_cast<unsigned long long>(tc[0]),
          static_cast<unsigned long long>(tc[1]), static_cast<unsigned long long>(tc[2]), static_cast<unsigned long long>(tc[3]),
          static_cast<unsigned long long>(tc[4]), lookups, unrecorded, ambiguous);
    add_pgxp_switches(r);
    for (int i = 0; i < PGXP_STAT_COUNT; ++i) {
        // At the first word counter the separator also opens the nested "word" object, and the
        // counters after it fall inside. This relies on the word counters being the last group in
        // the enum.
        r.add("%s\"%s\":%llu", i == PGXP_STAT_WORD_QUERIES ? ",\"word\":{" : ",", kStatNames[i],
              static_cast<unsigned long long>(stats[i]));
    }
    // Closes three levels: "word", "pgxp" and the reply itself.
    r.add("}}}");
    r.send_line();
}

void pgxp(int id, const char* line) {
    int on = 0;
    const bool geometry = switch_arg(line, "geometry", &on);
    if (geometry) gte_geometry_correction_set(on);
    // If the request names geometry but not texture, the texture setting is written back with its
    // current value, so its setter runs after a geometry change as well. The geometry switch
    // therefore has to be applied first.
    if (switch_arg(line, "texture", &on)) gpu_texture_correction_set(on);
    else if (geometry) gpu_texture_correction_set(gpu_texture_correction_enabled());
    if (switch_arg(line, "cpu_mode", &on)) pgxp_set_cpu_mode(on);
    if (switch_arg(line, "position_fallback", &on)) pgxp_set_position_fallback(on);
    if (switch_arg(line, "preserve_projection", &on)) pgxp_set_preserve_projection(on);
    if (switch_arg(line, "culling", &on)) pgxp_set_culling(on);
    // The value may be quoted or bare. Text that doesn't start with a digit, a dot or a minus
    // becomes NaN and leaves the old tolerance in place.
    if (const char* p = value_start(line, "tolerance")) {
        while (*p == '"' || *p == ' ' || *p == ':') ++p;
        // Only a finite float: an infinity or NaN would also leave the report's number unreadable as JSON.
        const double v = (*p >= '0' && *p <= '9') || *p == '.' || *p == '-' ? std::strtod(p, nullptr) : NAN;
        // The value is parsed as a double, so the limit is tested before narrowing: 1e39 is finite
        // as a double but too large for a float and is ignored. 1e400 is already infinite and
        // fails the first test.
        if (std::isfinite(v) && std::fabs(v) <= FLT_MAX) pgxp_set_tolerance(static_cast<float>(v));
    }
    uint64_t tris = 0, clears = 0, seams = 0, reasons[5] = {};
    gl_renderer_pgxp_render_stats(&tris, &clears, &seams);
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    ReplyBuilder r;
    r.add("{\"id\":%d,\"ok\":true,", id);
    // The switches are read back from the engine after the setters have run, so the reply shows
    // the resulting state and not an echo of the request.
    add_pgxp_switches(r);
    r.add(",\"suppress\":%u,\"active\":%d,\"depth_buffer\":%d,\"depth_tris\":%llu,\"depth_clears\":%llu,\"seam_tris\":%llu,"
          "\"depth_clear_reasons\":{\"config\":%llu,\"area\":%llu,\"fill\":%llu,\"threshold\":%llu,\"present\":%llu}}",
          static_cast<unsigned>(pgxp_test_suppress_depth()), pgxp_test_active(), gl_renderer_get_pgxp_depth(),
          static_cast<unsigned long long>(tris), static_cast<unsigned long long>(clears), static_cast<unsigned long long>(seams),
          static_cast<unsigned long long>(reasons[0]), static_cast<unsigned long long>(reasons[1]),
          static_cast<unsigned long long>(reasons[2]), static_cast<unsigned long long>(reasons[3]),
          static_cast<unsigned long long>(reasons[4]));
    r.send_line();
}

void pgxp_tri_ring(int id, const char* line) {
    const uint8_t* base = nullptr;
    uint32_t capacity = 0;
    // The leading :: is needed because this command has the same name as the engine function and
    // would hide it.
    const uint64_t total = ::pgxp_tri_ring(&base, &capacity);
    // The engine hands the ring out as plain bytes, so PgxpTriRecord has to match the layout its
    // writer uses.
    const PgxpTriRecord* ring = reinterpret_cast<const PgxpTriRecord*>(base);
    long frame = -1, pass = -1;
    // The frame and pass filters apply only from 0 up; the starting -1 means no filter.
    arg_int(line, "frame", &frame);
    arg_int(line, "pass", &pass);
    // The key x0 alone turns the area filter on; the other three bounds are ignored without it.
    // With only x0=100 given, the rectangle runs from 100 to 2047 across and from -2048 to 2047
    // down.
    const bool area = has_key(line, "x0");
    const long x0 = clamped(line, "x0", -2048, -0x7FFFFFFFL, 0x7FFFFFFFL), y0 = clamped(line, "y0", -2048, -0x7FFFFFFFL, 0x7FFFFFFFL);
    const long x1 = clamped(line, "x1", 2047, -0x7FFFFFFFL, 0x7FFFFFFFL), y1 = clamped(line, "y1", 2047, -0x7FFFFFFFL, 0x7FFFFFFFL);
    const long count = clamped(line, "count", 4096, 1, 16384);
    // The number of records still in the ring: with a total of 10 and a capacity of 4 it is 4. A
    // null ring or a capacity of 0 gives 0, so the walk doesn't start and the modulo by capacity
    // is not reached.
    const uint64_t kept = ring ? (total < capacity ? total : capacity) : 0;
    std::vector<uint64_t> picked;
    ReplyBuilder r;
    if (!reserve_picks(picked, r, count, 400)) return send_error(id, "oom");
    // Sequence numbers start at 1 and a record sits at its number modulo the capacity. With a
    // total of 10 and 4 kept, the walk visits 10, 9, 8 and 7 in slots 2, 1, 0 and 3. Going from
    // the newest down means that the count limit drops the oldest matches.
    for (uint64_t seq = total; seq > total - kept && static_cast<long>(picked.size()) < count; --seq) {
        const PgxpTriRecord& t = ring[seq % capacity];
        if (frame >= 0 && t.frame != static_cast<uint64_t>(frame)) continue;
        if (pass >= 0 && t.pass != pass) continue;
        if (area) {
            bool inside = false;
            // One corner inside the rectangle is enough, and the bounds are inclusive. A triangle
            // that covers the whole rectangle with all its corners outside is not picked.
            for (const PgxpTriVertex& v : t.v) inside = inside || (v.x >= x0 && v.x <= x1 && v.y >= y0 && v.y <= y1);
            if (!inside) continue;
        }
        picked.push_back(seq);
    }
    r.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"tris\":[", id, static_cast<unsigned long long>(total),
          static_cast<int>(picked.size()));
    // The picks are newest first, so reading them backwards prints the oldest first. The test
    // comes before the decrement because size_t can't go below zero. The first entry printed is
    // the last pick, hence the comma test against size().
    for (size_t i = picked.size(); i-- > 0;) {
        const PgxpTriRecord& t = ring[picked[i] % capacity];
        r.add("%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[", i + 1 == picked.size() ? "" : ",",
              static_cast<unsigned long long>(t.sequence), t.frame, t.address, t.opcode, t.pass);
        for (int k = 0; k < 3; ++k) {
            const PgxpTriVertex& v = t.v[k];
            r.add("%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", k ? "," : "", v.flags, v.address, v.x, v.y, v.precise_x, v.precise_y, v.byte,
                  v.value);
        }
        r.add("]}");
    }
    r.add("]}");
    r.send_line();
}

void pgxp_store_ring(int id, const char* line) {
    const PgxpStoreRecord* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = ::pgxp_store_ring(&ring, &capacity);
    // With no ring this command reports an error, whereas pgxp_tri_ring answers with an empty
    // list.
    if (capacity == 0 || !ring) return send_error(id, "pgxp store ring not allocated (engine never armed)");
    const uint32_t lo = addr_arg(line, "addr_lo", 0);
    const uint32_t hi = addr_arg(line, "addr_hi", 0xFFFFFFFFu);
    uint32_t pc = 0;
    // The three-way result keeps "no pc given" apart from "pc 0", so 0 can be filtered for like
    // any other value. Unreadable text is refused instead of being treated as no filter.
    const AddrArg pc_given = hex_arg(line, "pc", &pc);
    if (pc_given == AddrArg::kBad) return send_error(id, "bad pc");
    long frame = -1;
    arg_int(line, "frame", &frame);
    const long count = clamped(line, "count", 1024, 1, 65536);
    const uint64_t kept = total < capacity ? total : capacity;
    std::vector<uint64_t> picked;
    ReplyBuilder r;
    if (!reserve_picks(picked, r, count, 200)) return send_error(id, "oom");
    // The same newest-first walk as in pgxp_tri_ring, so when more stores match than count allows,
    // the latest ones are kept.
    for (uint64_t seq = total; seq > total - kept && static_cast<long>(picked.size()) < count; --seq) {
        const PgxpStoreRecord& s = ring[seq % capacity];
        if (frame >= 0 && s.trace_frame != static_cast<uint64_t>(frame)) continue;
        // The range is half open: a store at addr_lo is listed and one at addr_hi is not. To see
        // the single word at 0x80010000, pass 0x80010000 and 0x80010004.
        if (s.address < lo || s.address >= hi) continue;
        if (pc_given == AddrArg::kOk && s.trace_pc != pc) continue;
        picked.push_back(seq);
    }
    r.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"stores\":[", id, static_cast<unsigned long long>(total),
          static_cast<int>(picked.size()));
    for (size_t i = picked.size(); i-- > 0;) {
        const PgxpStoreRecord& s = ring[picked[i] % capacity];
        r.add("%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\",\"reg\":%u,"
              "\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
              i + 1 == picked.size() ? "" : ",", static_cast<unsigned long long>(s.sequence), s.trace_frame, s.trace_pc, s.address,
              s.value, s.opcode, s.reg, s.source_current, s.source_flags, s.word_flags, s.word_x, s.word_y);
    }
    r.add("]}");
    r.send_line();
}

void pgxp_shadow(int id, const char* line) {
    char space[16] = {};
    json_get_str(line, "space", space, sizeof space);
    // Only "gpr" and "gte" select register slots, by "index". A missing or different space falls
    // through to kind 0, which takes "addr".
    const int kind = std::strcmp(space, "gpr") == 0 ? 1 : std::strcmp(space, "gte") == 0 ? 2 : 0;
    uint32_t key = 0;
    if (kind == 0) {
        if (hex_arg(line, "addr", &key) == AddrArg::kBad) return send_error(id, "bad addr");
    } else {
        long index = 0;
        arg_int(line, "index", &index);
        if (index < 0 || index > 0xFFFF) return send_error(id, "bad index");
        key = static_cast<uint32_t>(index);
    }
    const long count = clamped(line, "count", 1, 1, 256);
    // Static, so nearly 29 KB stay off the stack; each call overwrites the text of the last one.
    static char buf[28800];
    int pos = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"slots\":[", id);
    // Kind 0 steps by 4 bytes a word and the register kinds step by one index: addr 0x80010000
    // with count 3 reads 0x80010000, 0x80010004 and 0x80010008. No entry starts at 28672 or
    // beyond, which leaves at least 128 bytes for the last one and the closing brackets.
    for (long i = 0; i < count && pos < 28672; ++i, key += kind == 0 ? 4 : 1) {
        int live = 0, x = 0, y = 0;
        uint32_t value = 0;
        uint16_t flags = 0, z = 0;
        // The first key the engine can't answer ends the list, so the reply may hold fewer slots
        // than asked for.
        if (!pgxp_debug_shadow(kind, key, &live, &value, &flags, &x, &y, &z)) break;
        pos += std::snprintf(buf + pos, sizeof buf - pos,
                             "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,\"z\":%u}",
                             i ? "," : "", key, live, value, flags, x, y, z);
    }
    std::snprintf(buf + pos, sizeof buf - pos, "]}");
    debug_server_send_line(buf);
}

void pgxp_miss_ring(int id, const char* line) {
    const PgxpWordMissRecord* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = ::pgxp_word_miss_ring(&ring, &capacity);
    const uint64_t kept = ring ? (total < capacity ? total : capacity) : 0;
    long count = 256;
    arg_int(line, "count", &count);
    // The sign is tested before the cast, so a count of -1 gives no entries and not all of them.
    // Otherwise n is the smaller of the request and what the ring holds: asking for 1000 with 300
    // kept gives 300.
    const uint64_t n = count <= 0 ? 0 : (static_cast<uint64_t>(count) < kept ? static_cast<uint64_t>(count) : kept);
    ReplyBuilder r;
    if (!reserve_reply(r, static_cast<long>(n), 160)) return send_error(id, "oom");
    r.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<unsigned long long>(total));
    // Nothing is filtered here, so no list of picks is needed and the walk goes straight from
    // oldest to newest. A total of 10 with n at 3 prints 8, 9 and 10. With n at 0 the body doesn't
    // run and capacity is not divided by.
    for (uint64_t seq = total - n + 1; n && seq <= total; ++seq) {
        const PgxpWordMissRecord& m = ring[seq % capacity];
        r.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,\"live\":%u,\"reason\":\"%s\"}",
              seq == total - n + 1 ? "" : ",", static_cast<unsigned long long>(m.sequence), m.address, m.value, m.shadow_value,
              m.shadow_flags, m.generation_matched, miss_reason(m.reason));
    }
    r.add("]}");
    r.send_line();
}

void nclip_stats(int id, const char* line) {
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    const int funcs = gte_nclip_func_stats(s_func_table, 256);
    const int sites = gte_nclip_site_stats(s_site_table, 256);
    ReplyBuilder r;
    // A negative table count is taken as 0, so it can't shrink the room reserved for the other
    // table.
    if (!reserve_reply(r, static_cast<long>(funcs > 0 ? funcs : 0) + (sites > 0 ? sites : 0), 72))
        return send_error(id, "alloc failed");
    r.add("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,\"disagreements\":%llu", id,
          gpu_ws_precise_nclip_enabled() ? 1 : 0, gte_nclip_exact_enabled(), static_cast<unsigned long long>(hits),
          static_cast<unsigned long long>(fallbacks), static_cast<unsigned long long>(disagreements));
    // The count is limited to the table's length again before printing, since a larger number
    // would read past the end of the array.
    add_nclip_table(r, "funcs", s_func_table, funcs < 0 ? 0 : (funcs > 256 ? 256 : funcs));
    add_nclip_table(r, "sites", s_site_table, sites < 0 ? 0 : (sites > 256 ? 256 : sites));
    r.add("}");
    long v = 0;
    // Reset and the exact switch are applied after the reply text is complete. The client thus
    // gets the figures as they stood before the reset, and "exact" shows the old setting. Moving
    // these lines up would return zeroed statistics to a client that wants to read and clear in
    // one step.
    if (arg_int(line, "reset", &v) && v != 0) gte_nclip_stats_reset();
    // v may still hold the "reset" number, so it counts only when arg_int has found "exact". A
    // negative value leaves the switch alone.
    if (arg_int(line, "exact", &v) && v >= 0) gte_nclip_exact_set_enabled(static_cast<int>(v != 0 ? 1 : 0));
    r.send_line();
}

}  // namespace debug_server::cmd
