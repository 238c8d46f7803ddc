// Command family: widescreen tuning. The GTE side (display aspect, far-depth threshold, dome
// expansion and its probe), the margin override, the native-wide switches, HUD tag rectangles,
// the tag statistics, the aspect-cone sites, the backdrop margin and ring and the census answer
// the live engine, and so do the backdrop debug matcher, its source range, the UI-group analysis and
// the background refill fix.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/hooks/frame_hooks.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "gpu/software/renderer.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_census.h"
#include "gpu/widescreen/ws_debug_record.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/sites/sites.h"
#include "gpu/widescreen/sites/tags.h"
#include "gpu/widescreen/hud/ui_prepass.h"
#include "gpu/widescreen/views/views.h"
#include "gte/gte.h"
#include "render_gl/gl_renderer.h"

namespace debug_server::cmd {
namespace {

using ull = unsigned long long;

// Marks an absent argument where negative values have a meaning of their own, such as margins of
// -1 and -2. A request that passes exactly this number is treated as if it had passed none.
constexpr long kUnset = -123456789;

}  // namespace

void ws_aspect(int id, const char* line) {
    long num = arg_long(line, "num", -1), den = arg_long(line, "den", -1);
    // Absent values arrive as -1 and fail the same test as zero or negative ones. The upper limit
    // matters where long is 64 bits wide: it guarantees that the casts to int below keep the
    // value.
    if (num <= 0 || den <= 0 || num > 0x7FFFFFFFL || den > 0x7FFFFFFFL) return send_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(static_cast<int>(num), static_cast<int>(den));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%ld,\"den\":%ld}", id, num, den);
}

void ws_margin(int id, const char* line) {
    long v = 0;
    if (!arg_int(line, "value", &v) || v < -1) return send_error(id, "missing value (>=0 to force, -1 to clear)");
    // Only the upper side needs limiting, because anything below -1 was refused above. -1 itself
    // passes through and clears the override.
    const int px = static_cast<int>(std::min(v, 0x7FFFFFFFL));
    gpu_ws_set_margin_override(px);
    GpuWsDebug d{};
    // Read after the override is set, so the margins in the reply come from the state that follows
    // the change.
    gpu_ws_get_debug(&d);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}", id, px,
                          d.x_margin, d.activation_margin, d.active);
}

void ws_hud_mode(int id, const char* line) {
    long v = 0;
    if (!arg_int(line, "tag_rects", &v) || v < 0) return send_error(id, "missing tag_rects (0|1)");
    // The reply prints what the setter returns and not the requested value.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, gpu_ws_set_nw_hud_tag_rects(v != 0));
}

// Each switch is optional and independent: an absent or negative value leaves it alone, so a call
// without arguments is a plain query.
void ws_nw(int id, const char* line) {
    long v = 0;
    if (arg_int(line, "on", &v) && v >= 0) psx_ws_set_native_wide(v != 0);
    if (arg_int(line, "projection_correction", &v) && v >= 0) psx_mod_set_native_wide_projection_correction(v != 0);
    GpuWsDebug d{};
    gpu_ws_get_debug(&d);
    uint64_t vertices = 0;
    // Kept as its own statement because it also fills vertices. The order in which call arguments
    // are evaluated is not fixed, so folding it into the send below could print the count before
    // it was written.
    const int correction = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,\"projection_correction\":%d,\"projection_vertices\":%llu,"
        "\"nclip_rescues\":%llu,\"oversize_triangles\":%llu}",
        id, psx_ws_get_native_wide(), d.mode, d.nw_extra, correction, static_cast<ull>(vertices),
        static_cast<ull>(gpu_ws_native_wide_nclip_rescues()), static_cast<ull>(gl_renderer_wide_triangle_recovery_count()));
}

void ws_aspect_cone_site(int id, const char* line) {
    bool has = false;
    const uint32_t address = addr_arg(line, "address", 0, &has);
    if (!has) return send_error(id, "missing address");
    WsAspectConeSiteDebug r{};
    // A site that is not configured is an error and not a row of zeros, so zero counters in a
    // reply mean a configured site with nothing counted.
    if (!gpu_ws_get_aspect_cone_site_debug(address, &r)) return send_error(id, "aspect-cone site not configured");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
        "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu}",
        id, r.address, static_cast<ull>(r.calls), static_cast<ull>(r.identity_43), static_cast<ull>(r.vanilla_keep),
        static_cast<ull>(r.visible_keep), static_cast<ull>(r.guard_keep), static_cast<ull>(r.hysteresis_keep),
        static_cast<ull>(r.outside_reject), static_cast<ull>(r.queue_reject));
}

std::string tag_stats_json(const WsTagStats& t) {
    // The longest text is 220 characters: 100 fixed ones, five counters of up to 20 digits and two
    // frame numbers of up to 10. A new field needs this sum redone.
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,\"last_tag_frame\":%u,"
                  "\"last_hit_frame\":%u}",
                  static_cast<ull>(t.tag_calls), static_cast<ull>(t.tag_rejected), static_cast<ull>(t.hits),
                  static_cast<ull>(t.stale), static_cast<ull>(t.guard_mismatches), t.last_tag_frame, t.last_hit_frame);
    return buf;
}

void ws_tag_stats(int id, const char*) {
    WsTagStats hud{}, background{};
    gpu_ws_get_tag_stats(&hud, &background);
    // The two temporary strings live until the end of this full statement, so their c_str pointers
    // stay valid during the send.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"hud\":%s,\"background\":%s}", id, static_cast<ull>(s_frame_count),
                          tag_stats_json(hud).c_str(), tag_stats_json(background).c_str());
}

// Sends {"id":..,"ok":true,<fields>} where a report function writes the fields into a buffer of the
// given size; a buffer that cannot be had is an error reply.
void send_report_fields(int id, int reply_bytes, int (*fields)(char* buffer, int size)) {
    std::string reply;
    // std::string reports a failed allocation by throwing, so it is caught here and turned into an
    // error reply.
    try {
        reply.resize(size_t(reply_bytes));
    } catch (const std::bad_alloc&) {
        return send_error(id, "alloc failed");
    }
    int len = std::snprintf(reply.data(), size_t(reply_bytes), "{\"id\":%d,\"ok\":true,", id);
    // The writer gets what is left after the prefix, less four bytes of reserve. For id 7 the
    // prefix is 18 characters, so a 65536-byte buffer leaves 65514. It must return the number of
    // characters written, since that sum becomes the string's length.
    len += fields(reply.data() + len, reply_bytes - 4 - len);
    // Cuts the string to the text really written, so that the brace lands right behind the last
    // field and not after the unused zero bytes.
    reply.resize(size_t(len));
    reply += "}";
    debug_server_send_line(reply.c_str());
}

void ws_backdrop_ring(int id, const char*) { send_report_fields(id, 64 * 1024, psx_ws_backdrop_ring_json); }

void ws_ui_groups(int id, const char*) { send_report_fields(id, 512 * 1024, psx_ws_ui_groups_json); }

void ws_backdrop_margin(int id, const char* line) {
    long m = arg_long(line, "m", kUnset);
    // Clamped while still a long, so a huge value settles at the int limit instead of changing
    // sign in the cast.
    if (m != kUnset) g_ws_bd_margin = static_cast<int>(std::clamp(m, -0x7FFFFFFFL, 0x7FFFFFFFL));
    const int v = g_ws_bd_margin;
    // The test for -2 must come before the general negative one. So -2 is "adaptive", -1 or -5 is
    // "whole-row", 0 is "off" and 8 is "widen-cols".
    const char* mode = v == -2 ? "adaptive" : v < 0 ? "whole-row" : v == 0 ? "off" : "widen-cols";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, v, mode);
}

// All four settings are optional, and those absent or negative keep their value. One variable
// serves every lookup, which works because it is used only when that lookup succeeded.
void ws_backdrop_stretch(int id, const char* line) {
    long v = 0;
    if (arg_int(line, "on", &v) && v >= 0) g_ws_bd_stretch_on = static_cast<int>(std::min(v, 0x7FFFFFFFL));
    if (arg_int(line, "pct", &v) && v >= 0) g_ws_bd_stretch_pct = static_cast<int>(std::min(v, 0x7FFFFFFFL));
    if (arg_int(line, "thresh", &v) && v >= 0) g_ws_bd_phase_thresh = static_cast<int>(std::min(v, 0x7FFFFFFFL));
    if (arg_int(line, "mode", &v) && v >= 0) g_ws_bd_phase_mode = static_cast<int>(std::min(v, 0x7FFFFFFFL));
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,"
        "\"off\":%d,\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"00000000\",\"src_hi\":\"00000000\"}}",
        id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode, g_bdg_applied, g_bdg_prims, g_bdg_cur,
        g_bdg_base, g_bdg_w, g_bdg_off, g_ws_backdrop_lo, g_ws_backdrop_hi);
}

void ws_dbg_stretch(int id, const char* line) {
    long v = 0;
    // Choosing a matcher mode also switches the stretch on and sets phase mode 1, and this
    // includes mode 0. Going back to mode 0 therefore does not restore the earlier stretch
    // settings; ws_backdrop_stretch does that.
    if (arg_int(line, "mode", &v) && v >= 0) {
        g_dbg_mode = static_cast<int>(std::min(v, 0x7FFFFFFFL));
        g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    if (arg_int(line, "pct", &v) && v >= 0) g_ws_bd_stretch_pct = static_cast<int>(std::min(v, 0x7FFFFFFFL));
    bool has = false;
    uint32_t a = addr_arg(line, "lo", 0, &has);
    // The bounds are kept as physical addresses, without the segment bits: 0x80100000 is stored as
    // 0x00100000.
    if (has) g_dbg_lo = a & 0x1FFFFFFFu;
    a = addr_arg(line, "hi", 0, &has);
    if (has) g_dbg_hi = a & 0x1FFFFFFFu;
    a = addr_arg(line, "clut", 0, &has);
    // Only the low 16 bits are kept, so 0x17ABC becomes 0x7ABC.
    if (has) g_dbg_clut = static_cast<uint16_t>(a);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\",\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,"
        "\"applied\":%d}",
        id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut, g_dbg_match_last_n, g_dbg_match_last_tagged, g_bdg_applied);
}

void ws_far_threshold(int id, const char* line) {
    long t = arg_long(line, "t", kUnset);
    // The threshold is changed only when t was given, and the reply reads it back through the
    // getter, so a bare call reports the one in force.
    if (t != kUnset) gte_ws_set_far_threshold(static_cast<int>(std::clamp(t, -0x7FFFFFFFL, 0x7FFFFFFFL)));
    int mn = 0, mx = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}", id,
                          gte_ws_get_far_threshold(), mn, mx, static_cast<unsigned>(n), static_cast<unsigned>(far));
}

// Unlike most commands here, a bare call is not a query: it turns the expansion on with 16 and 9.
// Passing on=0 turns it off.
void ws_dome(int id, const char* line) {
    long on = arg_long(line, "on", 1), num = arg_long(line, "num", 16), den = arg_long(line, "den", 9);
    int n = static_cast<int>(std::clamp(num, -0x7FFFFFFFL, 0x7FFFFFFFL)), d = static_cast<int>(std::clamp(den, -0x7FFFFFFFL, 0x7FFFFFFFL));
    gte_ws_set_dome_expand(on != 0, n, d, nullptr, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0 ? 1 : 0, n, d);
}

void ws_dome_probe(int id, const char* line) {
    long on = arg_long(line, "on", -1), thr = arg_long(line, "thr", -1);
    // With on absent the probe is left as it is and the call only dumps what was gathered.
    if (on >= 0) gte_dome_probe(static_cast<int>(std::min(on, 0x7FFFFFFFL)), static_cast<int>(std::clamp(thr, -0x7FFFFFFFL, 0x7FFFFFFFL)));
    uint32_t ras[48] = {}, counts[48] = {}, depths[48] = {};
    // The result is bounded to the array size before it is used as a loop limit and an index
    // range.
    int n = std::clamp(gte_dome_probe_dump(ras, counts, depths, 48), 0, 48);
    // Sorts indices and not the data, so the three parallel arrays stay matched. Counts of 3, 9
    // and 9 give the order 1, 2, 0: highest first, with ties in dump order.
    int order[48];
    for (int i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order, order + n, [&](int a, int b) { return counts[a] > counts[b]; });
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    // No new entry is started once the text reaches 4016 characters, but the closing brackets are
    // still added, so the JSON stays well formed. In that case "n" is larger than the number of
    // entries listed.
    for (int k = 0; k < n && t.text.size() < 4016; ++k)
        t.add("%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", k ? "," : "", ras[order[k]], counts[order[k]], static_cast<int>(depths[order[k]]));
    t.add("]}");
    t.send_line();
}

void ws_census(int id, const char* line) {
    char action[16] = {};
    json_get_str(line, "action", action, sizeof action);
    if (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0) {
        // Only "on" and "off" get this far, so the second letter is enough to tell them apart.
        const int on = gpu_ws_census_set(action[1] == 'n');
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on, static_cast<ull>(gpu_ws_census_seq()));
    }
    long start = -1, end = -1;
    // Any other action, or none, is treated as a dump request, which needs both bounds and takes
    // no negative ones.
    if (!arg_int(line, "start", &start) || !arg_int(line, "end", &end) || start < 0 || end < 0)
        return send_error(id, "missing start/end (or action on|off)");
    char path[256];
    // On false the command returns without replying, which leaves the error reply to client_path;
    // that is why it receives the id.
    if (!client_path(id, line, "out", "psx_census.csv", path, sizeof path)) return;
    if (!path[0]) std::snprintf(path, sizeof path, "psx_census.csv");
    // Bounds above 32 bits are limited to 0xFFFFFFFF before the cast, so a very large end means up
    // to the last sequence number and does not wrap to a small one.
    const int rows = gpu_ws_census_dump(static_cast<uint32_t>(std::min(start, 0xFFFFFFFFL)),
                                        static_cast<uint32_t>(std::min(end, 0xFFFFFFFFL)), path);
    if (rows < 0) return send_error(id, "census dump: cannot open file");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows, json_escaped(path).c_str(),
                          static_cast<ull>(gpu_ws_census_seq()));
}

void vorl_freshfix(int id, const char* line) {
    long v = 0;
    if (arg_int(line, "on", &v) && v >= 0) gpu_ws_vorl_set_freshfix(v != 0);
    // The -1 shows that no validation ran, which keeps it apart from a run that found 0 bad.
    // Validation needs a value above 0, so validate=0 does not start it.
    int bad = -1, total = 0;
    if (arg_int(line, "validate", &v) && v > 0) total = gpu_ws_vorl_validate(&bad);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%llu,\"validate_total\":%d,\"validate_bad\":%d}",
                          id, gpu_ws_vorl_freshfix_get(), static_cast<ull>(gpu_ws_vorl_refill_cols()), total, bad);
}

}  // namespace debug_server::cmd
