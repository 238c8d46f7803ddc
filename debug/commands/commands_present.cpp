// Command family: the presentation side. The capture mark that freezes the recent-history rings,
// the presented-image ring's span, the host present ring, the GPU timeline, batching sites and the
// frame-time aggregates of the OpenGL renderer; the render thread, frame generation and frame
// interpolation report their counters.
#include <algorithm>
#include <cstdint>
#include <string>
#include <cstdlib>
#include <cstring>

#include "core/hooks/frame_hooks.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "debug/recorders/frame_recording.h"
#include "debug/recorders/wide_png.h"
#include "gpu/gpu.h"
#include "host/present/pacing/gpu_timeline.h"
#include "host/present/paths/image_ring.h"
#include "host/present/paths/path.h"
#include "render_gl/passes/interp.h"
#include "render_gl/gl_renderer.h"

#include <SDL2/SDL.h>

namespace debug_server::cmd {
namespace {

using ull = unsigned long long;

}  // namespace

// "mark" and "release" act first and then share the report with "status", so their reply shows the
// state after the action. An unknown op is refused before anything is read.
void capture_mark(int id, const char* line) {
    char op[16] = "status";
    json_get_str(line, "op", op, sizeof op);
    if (std::strcmp(op, "mark") == 0) debug_server_capture_mark();
    else if (std::strcmp(op, "release") == 0) debug_capture_release();
    else if (std::strcmp(op, "status") != 0) return send_error(id, "op must be status|mark|release");
    // Both ends start at 0, which also serves as the answer for a ring that is absent or has no
    // valid entry.
    uint32_t lo = 0, hi = 0;
    // Marks that a first valid entry was seen. Without it the starting 0 would win every minimum:
    // frames 120, 118 and 121 must give 118 to 121, not 0 to 121.
    bool any = false;
    if (const DisplayRingEntry* ring = debug_display_ring())
        for (uint32_t i = 0; i < DEBUG_DISPLAY_RING; ++i) {
            // Every slot is visited and unused ones are skipped, so the span does not depend on
            // where the ring's oldest entry lies.
            if (!ring[i].valid) continue;
            lo = any ? std::min(lo, ring[i].frame) : ring[i].frame;
            hi = any ? std::max(hi, ring[i].frame) : ring[i].frame;
            any = true;
        }
    uint32_t gp0_lo = 0, gp0_hi = 0;
    gpu_gp0_ring_frame_span(&gp0_lo, &gp0_hi);
    std::string path;
    json_escape_append(path, debug_capture_wide_path(), 511);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,\"wide_path\":\"%s\",\"wide_ok\":%d,\"display_ring\":[%u,%u],"
        "\"gp0_ring\":[%u,%u],\"frame\":%llu}",
        id, debug_capture_frozen(), static_cast<ull>(debug_capture_mark_frame()), static_cast<ull>(debug_capture_mark_count()), path.c_str(),
        debug_capture_wide_ok(), lo, hi, gp0_lo, gp0_hi, static_cast<ull>(s_frame_count));
}

void present_image_ring_stats(int id, const char*) {
    uint32_t oldest = 0, newest = 0, seq_lo = 0, seq_hi = 0;
    int count = 0;
    // The ring is described twice, by guest frame and by sequence number, because
    // present_image_ring_get can look an image up by either.
    present_image_ring_span(&oldest, &newest, &count);
    present_image_ring_sequence_span(&seq_lo, &seq_hi);
    // Capacity and height are literals in the reply text and not values read from the ring, so a
    // change to the ring's dimensions has to be repeated here.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,\"newest_sequence\":%u,\"frozen\":%d,\"capacity\":600,"
        "\"height\":120}",
        id, oldest, newest, count, seq_lo, seq_hi, present_image_ring_frozen() ? 1 : 0);
}

void present_image_ring_get(int id, const char* line) {
    // Negative means absent for both keys. One of them is enough, and when both are given the
    // sequence wins.
    long frame = arg_long(line, "frame", -1), sequence = arg_long(line, "sequence", -1);
    if ((frame < 0 && sequence < 0) || !has_key(line, "path")) return send_error(id, "need frame or sequence and path");
    char path[512];
    // There is no default name: the null default goes with the check above, which has already
    // refused a request without "path".
    if (!client_path(id, line, "path", nullptr, path, sizeof path)) return;
    uint8_t* rgb = nullptr;
    int w = 0, h = 0;
    // Serves as input and output. A lookup by frame uses it as the key; a lookup by sequence gets
    // its address and can replace it with the image's own frame, which the reply then reports. The
    // clamp keeps a large frame number from changing sign when narrowed.
    int32_t shown = static_cast<int32_t>(std::min(std::max(frame, 0L), 0x7FFFFFFFL));
    bool found = sequence >= 0 ? present_image_ring_get_sequence_rgb(static_cast<uint32_t>(std::min(sequence, 0xFFFFFFFFL)), &rgb, &w, &h, &shown)
                               : present_image_ring_get_rgb(shown, &rgb, &w, &h);
    if (!found) return send_error(id, "image not in presented-image ring");
    const char* err = write_png_file(path, rgb, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // The lookup hands over a heap block that this command must free. Releasing it before looking
    // at err covers the failed and the successful write with one call.
    std::free(rgb);
    if (err) return send_error(id, "png write failed");
    // "sequence" is -1 when the image was found by frame, so the client can tell which lookup
    // answered.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%ld,\"width\":%d,\"height\":%d}", id, static_cast<uint32_t>(shown),
                          sequence >= 0 ? sequence : -1L, w, h);
}

void present_ring(int id, const char* line) {
    long n = std::clamp(arg_long(line, "n", 300), 1L, 4096L);
    const uint64_t total = present_ring_total();
    // Allows about 128 bytes per record: n = 300 gives 38368. The size is tested before each
    // record, so the text may pass the limit by one record. The walk runs from old to new, so a
    // cut drops the newest entries.
    const size_t limit = static_cast<size_t>(n) * 128 - 32;
    static const char* const kPaths[4] = {"blank", "native43", "wide", "canonical"};
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<ull>(total));
    bool first = true;
    // Indexes count from the start of the run, not from the ring's first slot. With total 1000 and
    // n 300 the walk covers 700 to 999. With total 120 it starts at 0, as the unsigned subtraction
    // would otherwise wrap.
    for (uint64_t i = total > static_cast<uint64_t>(n) ? total - n : 0; i < total && t.text.size() < limit; ++i) {
        PresentRingRecord r{};
        // A record that cannot be fetched is skipped. That is why the comma depends on first and
        // not on i.
        if (!present_ring_get(i, &r)) continue;
        // An event is an array without keys, so the order of its fields is the format that clients
        // rely on. A kind beyond the name table prints "?" instead of reading past it.
        t.add("%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%d,%u,%u,%u,%u]", first ? "" : ",", static_cast<ull>(i), r.frame, r.kind < 4 ? kPaths[r.kind] : "?",
              r.present_width, r.width, r.height, r.ws_game_mode, r.native43, r.flags, r.frames_since_tag, r.wide_extra, r.prev_gte_vertices,
              r.prev_overlays, r.recent_detect);
        first = false;
    }
    t.add("]}");
    t.send_line();
}

void gl_coh_ring(int id, const char* line) {
    long n = std::clamp(arg_long(line, "n", 200), 1L, 8192L);
    // -1 means no lower bound on the frame.
    long frame_min = arg_long(line, "frame_min", -1);
    static const char* const kKinds[11] = {"flush", "fill", "copy_src", "copy", "draw", "pack", "ensure", "present", "upload", "peek", "diff"};
    const uint64_t total = gl_renderer_coh_total();
    const size_t limit = static_cast<size_t>(n) * 64 - 64;
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<ull>(total));
    bool first = true;
    for (uint64_t i = total > static_cast<uint64_t>(n) ? total - n : 0; i < total && t.text.size() < limit; ++i) {
        // A record: frame (32 bits), kind byte, a spare byte, then left, top, right, bottom (16 bits each).
        uint8_t rec[16];
        if (!gl_renderer_coh_get(i, rec)) continue;
        uint32_t frame = 0;
        int16_t rect[4];
        // Copying by bytes avoids reading the byte array through pointers of other types. The
        // frame takes bytes 0 to 3 and the rectangle bytes 6 to 13; the last two bytes are not
        // used.
        std::memcpy(&frame, rec, 4);
        std::memcpy(rect, rec + 6, 8);
        // The sign is tested first because a negative bound would become huge in the unsigned
        // comparison. The filter works inside the window of the last n records, so fewer than n
        // may come back even if older ones match.
        if (frame_min >= 0 && frame < static_cast<uint64_t>(frame_min)) continue;
        const uint8_t kind = rec[4];
        // Kinds count from 1: 1 is "flush", 11 is "diff", and 0 or 12 prints "?".
        t.add("%s[%llu,%u,\"%s\",%d,%d,%d,%d]", first ? "" : ",", static_cast<ull>(i), frame, kind >= 1 && kind <= 11 ? kKinds[kind - 1] : "?", rect[0],
              rect[1], rect[2], rect[3]);
        first = false;
    }
    t.add("]}");
    t.send_line();
}

void gl_present_ring(int id, const char* line) {
    long n = std::clamp(arg_long(line, "n", 300), 1L, 4096L);
    static const char* const kPaths[6] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    const uint64_t total = gl_renderer_pres_total();
    const size_t limit = static_cast<size_t>(n) * 112 - 64;
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id, static_cast<ull>(total), static_cast<unsigned>(SDL_GetTicks()));
    bool first = true;
    for (uint64_t i = total > static_cast<uint64_t>(n) ? total - n : 0; i < total && t.text.size() < limit; ++i) {
        GlPresentRecord r{};
        // The record is filled through a byte pointer, so GlPresentRecord must keep the size and
        // layout that the renderer copies out.
        if (!gl_renderer_pres_get(i, reinterpret_cast<uint8_t*>(&r))) continue;
        t.add("%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", first ? "" : ",", static_cast<ull>(i), r.frame,
              r.path < 6 ? kPaths[r.path] : "?", r.ticks, r.sx, r.sy, r.sw, r.sh, r.vx, r.vy, r.vw, r.vh, r.r, r.g, r.b, r.gl_error, r.hr_r, r.hr_g,
              r.hr_b, r.source_probe);
        first = false;
    }
    t.add("]}");
    t.send_line();
}

void gpu_timeline(int id, const char* line) {
    const uint64_t total = gpu_timeline_total();
    // The ring keeps the last GPU_TIMELINE_ENTRIES events, so this is the lowest index that can
    // still be present.
    const uint64_t first = total > GPU_TIMELINE_ENTRIES ? total - GPU_TIMELINE_ENTRIES : 0;
    GpuTimelineEvent e{};
    // Testing total first matters most for the newest event, where total - 1 would wrap on an
    // empty timeline. Both frames are then 0. The variable e is scratch space, overwritten by each
    // fetch.
    uint32_t oldest_frame = total && gpu_timeline_get(first, &e) ? e.frame : 0;
    uint32_t newest_frame = total && gpu_timeline_get(total - 1, &e) ? e.frame : 0;
    long to = arg_long(line, "to", newest_frame);
    // The default window is the last 8 frames up to "to" (from 0 when "to" is below 7).
    long from = std::max(arg_long(line, "from", to < 7 ? 0 : to - 7), 0L);
    // As from is at least 0 by now, this also refuses a negative "to", which makes the unsigned
    // casts in the loop below sound.
    if (to < from) return send_error(id, "to < from");
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, static_cast<ull>(total), oldest_frame, newest_frame);
    int printed = 0;
    for (uint64_t i = first; i < total && printed < 4096 && t.text.size() <= 327807; ++i) {
        // Events are selected by frame and not by index, so the whole retained range is scanned.
        // Events that cannot be fetched are passed over.
        if (!gpu_timeline_get(i, &e) || e.frame < static_cast<uint64_t>(from) || e.frame > static_cast<uint64_t>(to)) continue;
        t.add("%s[%llu,%llu,%u,\"%s\",%u,%u]", printed ? "," : "", static_cast<ull>(i), static_cast<ull>(e.cycle), e.frame, gpu_timeline_kind_name(e.kind),
              static_cast<uint32_t>(e.value1), static_cast<uint32_t>(e.value2));
        ++printed;
    }
    t.add("],\"truncated\":%s}", bool_text(printed == 4096));
    t.send_line();
}

void frame_perf(int id, const char*) {
    // Only the sample count returned by the call is used. The buffer still has to be large enough
    // for the record the renderer writes into it.
    uint8_t all[144] = {};
    const int samples = gl_renderer_perf_aggregate(-1, all);
    // The renderer's timer queries report no timed frames in this build.
    if (samples < 1) return send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    double tex_frac = 0;
    gl_renderer_perf_prim_split(&tex_frac);
    uint64_t c[9] = {};
    gl_renderer_batch_diag(c);
    // The aggregates' record has no fixed layout yet; the counts and the split are what is known.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"samples\":%d,\"tex_frac\":%.3f,\"ws_ablate\":%d,\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu]}",
        id, samples, tex_frac, gl_renderer_get_ws_ablate(), static_cast<ull>(c[0]), static_cast<ull>(c[1]), static_cast<ull>(c[2]),
        static_cast<ull>(c[3]), static_cast<ull>(c[4]), static_cast<ull>(c[5]), static_cast<ull>(c[6]), static_cast<ull>(c[7]),
        static_cast<ull>(c[8]));
}

void batch_sites(int id, const char*) {
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true", id);
    for (int kind = 0; kind < 2; ++kind) {
        uint32_t sites[128] = {};
        uint64_t counts[128] = {};
        // The count is held to 0 to 128, so an unexpected result cannot lead the loop outside the
        // two arrays.
        int n = std::clamp(gl_renderer_batch_sites(kind, sites, counts, 128), 0, 128);
        t.add(",\"%s\":[", kind ? "flat" : "tex");
        // The size test covers the whole reply, so a long "tex" list leaves less room for "flat".
        // Sites are printed as signed numbers: 0x80012340 appears as -2147409088, and a client
        // adds 4294967296 to get the address back.
        for (int i = 0; i < n && t.text.size() <= 8127; ++i) t.add("%s[%d,%llu]", i ? "," : "", static_cast<int>(sites[i]), static_cast<ull>(counts[i]));
        t.add("]");
    }
    t.add("}");
    t.send_line();
}

void gl_interp(int id, const char*) {
    int32_t enabled = 0, suspended = 0, history = 0, flip = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0, captures = 0, duplicates = 0;
    uint32_t flip_period = 0;
    // The reply joins two getters called in turn, so the swap count and the capture counts are not
    // one atomic snapshot.
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&flip, &flip_period, &captures, &duplicates);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,\"target_hz\":%.3f,"
        "\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,\"duplicates\":%llu}",
        id, enabled, suspended, history, host_hz, target_hz, static_cast<ull>(swaps), flip ? "flip" : "vblank",
        flip_period, static_cast<ull>(captures), static_cast<ull>(duplicates));
}

// The ring's counters are read as snapshots: asking must not take the renderer over and change them.
void render_thread(int id, const char*) {
    char text[4096];
    // The renderer supplies bare members without outer braces, because its text is placed inside
    // the object being sent. For example, a text of "active":1 completes the reply after
    // "ok":true.
    const int n = gl_renderer_render_thread_json(text, (int)sizeof text);
    if (n < 1 || !text[0])
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}
void frame_gen(int id, const char*) {
    char text[4096];
    // Follows the same contract as render_thread: members without braces. No text, or a result
    // below 1, is reported as disabled and not as an error.
    const int n = gl_renderer_frame_gen_json(text, (int)sizeof text);
    if (n < 1 || !text[0])
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":0}", id);
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}

}  // namespace debug_server::cmd
