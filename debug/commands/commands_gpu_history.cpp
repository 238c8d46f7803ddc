// Command family: GPU history (GP0 opcode counts, the GP0 command ring, VRAM upload and read
// histories, the shaded-quad capture) and HD texture replacement: "hd_textures" reports the pack
// session and switches replacement, dumping and reloading on the folder already open.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gr_backend.h"
#include "hd_textures/session/hd_session.h"
#include "host/quality/dynres_host.h"
#include "host/session/parts/debug_endpoints.h"
#include "render_gl/gl_renderer.h"

namespace debug_server::cmd {
namespace {

// Values other than 1 and 2, negative ones included, come out as "software". video_info and
// hd_textures both use this, so a backend has the same spelling in either reply.
const char* backend_name(int backend) { return backend == 1 ? "opengl" : backend == 2 ? "vulkan" : "software"; }

}  // namespace

void gpu_opcodes(int id, const char*) {
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    // The comma hangs on this flag and not on op, because opcodes with a zero count are skipped.
    // If 0x20 and 0x64 are the only ones counted, op is already 32 at the first printed entry, and
    // a test on op would put a comma right after the opening brace.
    bool first = true;
    for (uint32_t op = 0; op < 256; ++op) {
        uint32_t n = gpu_get_opcode_count(op);
        if (!n) continue;
        t.add("%s\"0x%02X\":%u", first ? "" : ",", op, n);
        first = false;
    }
    t.add("}}");
    t.send_line();
}

void gpu_ring_stats(int id, const char*) {
    uint32_t oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,\"newest_frame\":%u}", id,
                          static_cast<unsigned long long>(gpu_gp0_ring_total()), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), oldest,
                          newest);
}

void gpu_frame_dump(int id, const char* line) {
    long frame = -1;
    // A negative frame gets the same error as an absent one.
    if (!arg_int(line, "frame", &frame) || frame < 0) return send_error(id, "missing frame");
    // The clamp comes before the cast to size_t, where a negative count would turn into a huge
    // size. A count of -5 becomes 1, and 100000 becomes 65536, which is 256 KiB of words.
    long count = std::clamp(arg_long(line, "count", 8192), 1L, 65536L);
    // The nothrow form gives null when memory runs out, so the client gets an error reply instead
    // of an exception leaving the command.
    std::unique_ptr<uint32_t[]> room(new (std::nothrow) uint32_t[static_cast<size_t>(count)]);
    if (!room) return send_error(id, "alloc failed");
    // The GP0 ring is not kept in this build: the GPU core returns no entries for any frame, and
    // the entries' layout comes with the ring.
    uint32_t got = gpu_gp0_ring_dump_frame(room.get(), static_cast<uint32_t>(count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%ld,\"count\":%u,\"max_words\":%u,\"entries\":[]}", id, frame, got,
                          gpu_gp0_ring_max_words());
}

void a0_history(int id, const char*) {
    ReplyBuilder t;
    int count = gpu_get_a0_count();
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    // The size is tested before an entry is started, so an entry is written whole and the text can
    // end somewhat past the limit. The "count" already written is the full history count, so a
    // client has to go by the length of the array.
    for (int i = 0; i < count && t.text.size() < 65036; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        // Declared inside the loop so that each entry starts from zeros. The results of the two
        // later getters are not tested, and a field they leave alone then prints as zero and not
        // as the previous entry's value.
        uint32_t w0 = 0, w1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0, frame = 0, stack[10] = {};
        // A failed read ends the list instead of skipping one index. The commas depend on i, so
        // they stay right only while no index is left out.
        if (!gpu_get_a0_history(i, &x, &y, &w, &h, &w0, &w1, &words)) break;
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stack);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        t.add("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%u,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
              "\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
              i ? "," : "", i, x, y, w, h, w0, w1, words, func, sp, ra, s1, s2, a0, a1, frame);
        for (int k = 0; k < 10; ++k) t.add("%s\"0x%08X\"", k ? "," : "", stack[k]);
        t.add("]}");
    }
    t.add("]}");
    t.send_line();
}

void c0_history(int id, const char*) {
    ReplyBuilder t;
    int count = gpu_get_c0_count();
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, count, static_cast<unsigned long long>(gpu_get_c0_total()));
    // Works as in a0_history: whole entries up to a size limit, and a stop at the first failed
    // read. The header's "count" bounds this loop, while "total" is a separate 64-bit figure that
    // is only reported.
    for (int i = 0; i < count && t.text.size() < 65236; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        uint32_t func = 0, sp = 0, s1 = 0, v0 = 0, v1 = 0, words = 0;
        if (!gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &v0, &v1, &words)) break;
        // "fw0" and "fw1" carry v0 and v1 here. The key "reads" occurs at two levels: outside it
        // is the array, inside an entry it is the number held in words.
        t.add("%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\","
              "\"fw1\":\"0x%08X\",\"reads\":%u}",
              i ? "," : "", i, gpu_get_c0_frame(i), x, y, w, h, func, sp, s1, v0, v1, words);
    }
    t.add("]}");
    t.send_line();
}

void capture_quads(int id, const char*) {
    // This only arms the capture and answers at once without any quads. The client fetches them
    // with a later get_quads.
    gpu_arm_shaded_quad_capture();
    send_ok(id);
}

void get_quads(int id, const char*) {
    const GpuShadedQuadRecord* quads = nullptr;
    int count = gpu_get_shaded_quad_capture(&quads);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count);
    // If the capture call leaves the pointer null, the array stays empty while "count" still shows
    // what the call returned. The size test can also cut the list short of "count".
    for (int i = 0; quads && i < count && t.text.size() < 7936; ++i) {
        const GpuShadedQuadRecord& q = quads[i];
        // The corners are flattened to x0,y0 up to x3,y3 in index order. Masking off the top byte
        // keeps each colour at six digits: 0x2C8040FF prints as 0x8040FF.
        t.add("%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}", i ? "," : "", q.x[0], q.y[0], q.x[1], q.y[1],
              q.x[2], q.y[2], q.x[3], q.y[3], q.color[0] & 0xFFFFFFu, q.color[1] & 0xFFFFFFu, q.color[2] & 0xFFFFFFu, q.color[3] & 0xFFFFFFu);
    }
    t.add("]}");
    t.send_line();
}

void video_info(int id, const char*) {
    int preset = 0, ref_lines = 0, requested = 0, hidpi = 0, win_w = 0, win_h = 0, px_w = 0, px_h = 0;
    psx_video_resolution_info(&preset, &ref_lines, &requested, &hidpi, &win_w, &win_h, &px_w, &px_h);
    // Requested, output and highest scale, texture limit, clamp reason, retries, budget, surface size,
    // window pixels, high-resolution scale, window mode, window x and width, window surface, growths,
    // tiles, MiB, allocated scale.
    int32_t sc[21] = {};
    const int gl = gl_renderer_scale_info(sc) ? 1 : 0;
    GpuDisplayInfo display{};
    gpu_get_display_info(&display);
    const int effective = gr_scale();
    int dynamic = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&dynamic, &level, &floor, &ceiling);
    // A zero or negative height gives 0 lines, and a scale below 1 counts as 1, so the product
    // can't wrap through a negative operand. 240 lines at scale 4 give 960, and at scale 0 they
    // give 240.
    const unsigned internal_lines = static_cast<unsigned>(display.height > 0 ? display.height : 0) * static_cast<unsigned>(effective > 1 ? effective : 1);
    ReplyBuilder r;
    // Slot 20 is used for "alloc_scale" only when the renderer reported its scale info; otherwise
    // the field is 0 and "gl" is 0 as well.
    r.add("{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\",\"preset\":%d,"
          "\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,\"internal_lines\":%u,\"gl\":%d,",
          id, dynamic, level, floor, gl ? sc[20] : 0, backend_name(gr_backend()), preset, ref_lines, requested, effective,
          gr_texture_filter(), internal_lines, gl);
    // The slots are not sent in array order: the texture limit in slot 3 goes out before the
    // highest scale in slot 2. The window and drawable sizes come from psx_video_resolution_info
    // and not from slots 9 and 10.
    r.add("\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,"
          "\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,"
          "\"drawable_h\":%d,",
          sc[3], sc[2], gl_renderer_get_swap_interval(), sc[4], sc[5], sc[6], sc[7], sc[8], hidpi, win_w, win_h, px_w, px_h);
    r.add("\"display_x\":%u,\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,"
          "\"hires_window_x\":%d,\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,\"hires_window_grows\":%d,"
          "\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
          static_cast<unsigned>(display.x), static_cast<unsigned>(display.y), static_cast<unsigned>(display.width),
          static_cast<unsigned>(display.height), sc[11], sc[12], sc[13], sc[14], sc[15], sc[16], sc[17], sc[18], sc[19]);
    r.send_line();
}

void hd_textures(int id, const char* line) {
    // For the two switches -1 stands for "not given", so a request with neither switch nor a
    // reload changes nothing and just reports. An explicit -1 means the same as leaving the key
    // out.
    const long replacements = arg_long(line, "replacements", -1), dump = arg_long(line, "dump", -1),
               reload = arg_long(line, "reload", 0);
    GpuHdTextureDiag d{};
    // Read before any change, because the change needs the open folder's path and the current dump
    // setting.
    gpu_hd_textures_get_diag(&d);
    if (replacements != -1 || dump != -1 || reload != 0) {
        if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1) return send_error(id, "replacements and dump must be 0 or 1");
        // Even switching something off needs an open folder. This command can't choose one; it
        // works on the path the session already has.
        if (!d.root || !*d.root) return send_error(id, "no texture pack is configured; enable the mod and click Play");
        char error[512] = "";
        int ok = 1;
        if (replacements != -1) {
            const std::string root = d.root;  // the record points into the session being replaced
            // A dump value missing from the request is filled from the current record, so
            // switching replacement alone keeps dumping as it was. With "replacements" given,
            // "reload" is not looked at; it counts only in the other branch.
            ok = gpu_hd_textures_configure(root.c_str(), int(replacements), dump != -1 ? int(dump) : int(d.dump), error,
                                           sizeof error);
        } else {
            // Both steps can run in one request, the dump switch first and then the reload. With
            // the dump switch alone, ok keeps its starting 1.
            if (dump != -1) gpu_hd_textures_set_dump_enabled(int(dump));
            if (reload != 0) ok = gpu_hd_textures_reload(error, sizeof error);
        }
        // The error text goes into a JSON string, so it is escaped first; a quote or backslash in
        // a path would otherwise break the reply.
        if (!ok) return send_error(id, json_escaped(error).c_str());
        // The first record describes the state before the change, and its text pointers may belong
        // to the session just replaced, so it is read again before the report is built.
        gpu_hd_textures_get_diag(&d);
    }
    const int backend = gr_backend();
    std::string root, diagnostic;
    json_escape_append(root, d.root, 8191);
    json_escape_append(diagnostic, d.diagnostic, 4095);
    // Without an open folder "format" is reported as 0, whatever the record holds.
    const bool open = d.root && *d.root;
    ReplyBuilder r;
    r.add("{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%d,"
          "\"backend\":\"%s\",\"replacement_backend_supported\":%s,",
          id, root.c_str(), bool_text(d.active != 0), bool_text(d.replacements != 0), bool_text(d.dump != 0),
          open ? int(d.format) : 0, backend_name(backend), bool_text(backend == 1));
    r.add("\"replacement_count\":%llu,\"draw_queries\":%llu,\"matched_draws\":%llu,\"ready_draws\":%llu,"
          "\"applied_draws\":%llu,\"dumped_textures\":%llu,\"pending_dump_sources\":%llu,\"composition_hits\":%llu,"
          "\"composition_builds\":%llu,\"composition_pixels\":%llu,\"gl_uploads\":%llu,\"gl_evictions\":%llu,"
          "\"decoded_images\":%llu,\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
          (unsigned long long)d.replacement_count, (unsigned long long)d.draw_queries,
          (unsigned long long)d.matched_draws, (unsigned long long)d.ready_draws, (unsigned long long)d.applied_draws,
          (unsigned long long)d.dumped_textures, (unsigned long long)d.pending_dump_sources,
          (unsigned long long)d.composition_hits, (unsigned long long)d.composition_builds,
          (unsigned long long)d.composition_pixels, (unsigned long long)d.gl_uploads, (unsigned long long)d.gl_evictions,
          (unsigned long long)d.decoded_images, (unsigned long long)d.decode_evictions,
          (unsigned long long)d.decoded_bytes, diagnostic.c_str());
    r.send_line();
}

}  // namespace debug_server::cmd
