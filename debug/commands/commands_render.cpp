// Command families: the OpenGL renderer's run-time switches (post-processing among them) and its
// VRAM-surface probes; the OpenXR bridge (which has no runtime here); render passes and stereo views.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "gpu/gr_backend.h"
#include "host/input/input_mod_hooks.h"
#include "render_gl/passes/dump.h"
#include "render_gl/passes/gen.h"
#include "render_gl/passes/surface.h"
#include "render_gl/passes/openxr.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/passes/stereo.h"
#include "render_gl/passes/txn.h"
#include "render_gl/post/post_fx.h"
#include "runtime_code/interpreter/dispatch.h"

namespace debug_server::cmd {
namespace {

// The switch rule: a value of 0 or more goes to the setter; anything else leaves the option alone.
bool switch_value(const char* line, const char* key, int* out) {
    long v = 0;
    // The output is written only on success, so a missing or negative value leaves the caller's
    // variable as it was. Larger numbers are capped before narrowing: where long has 64 bits,
    // 5000000000 becomes 2147483647 instead of wrapping.
    if (!arg_int(line, key, &v) || v < 0) return false;
    *out = static_cast<int>(std::min(v, 0x7FFFFFFFL));
    return true;
}

// A real argument: the text after the colon following the quoted key, -1 when either is missing.
double real_arg(const char* line, const char* key) {
    // The key is searched for with its quotes, so "strength" does not match inside a longer name.
    // The buffer leaves room for 61 characters of key, both quotes and the terminator.
    char quoted[64];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
    // This is a text search and not a JSON parse: the first place where the quoted key occurs is
    // the one that counts.
    const char* at = std::strstr(line, quoted);
    if (!at) return -1.0;
    const char* colon = std::strchr(at + std::strlen(quoted), ':');
    // strtod skips leading blanks and stops at the first character that is not part of a number,
    // so the comma or brace after the value does no harm. Text that is no number gives 0.0, which
    // differs from the -1.0 of a missing key.
    return colon ? std::strtod(colon + 1, nullptr) : -1.0;
}

void switch_reply(int id, const char* key, int value) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}", id, key, value); }

}  // namespace

// ---- OpenGL renderer switches ----

void post_aa(int id, const char* line) {
    int v = 0;
    // The pattern shared by the switches below: the setter runs only for a usable value, and the
    // reply then reads the option back from the renderer. A request without the argument is thus a
    // query, and a value the renderer adjusted shows up as adjusted.
    if (switch_value(line, "mode", &v)) gl_renderer_set_post_aa(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id, gl_renderer_post_aa(),
                          static_cast<unsigned long long>(gl_renderer_post_aa_passes()), gl_renderer_post_aa_gpu_us());
}

void fmv_chroma(int id, const char* line) {
    int v = 0;
    if (switch_value(line, "on", &v)) gl_renderer_set_fmv_chroma_smoothing(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id, gl_renderer_fmv_chroma_smoothing(),
                          static_cast<unsigned long long>(gl_renderer_fmv_chroma_frames()));
}

void texture_lod(int id, const char* line) {
    // -1 stands for "not given". With both absent the setter is not called and the command just
    // reports.
    long mode = arg_long(line, "mode", -1), aniso = arg_long(line, "aniso", -1);
    if (mode >= 0 || aniso >= 0) {
        // The setter takes both options at once, so the one the client left out is filled with its
        // current value. A request with mode 2 while anisotropy is 8 sets the pair 2 and 8 and
        // leaves anisotropy as it was.
        if (mode < 0) mode = gl_renderer_texture_lod();
        if (aniso < 0) aniso = gl_renderer_anisotropy();
        gl_renderer_set_texture_lod(static_cast<int>(std::min(mode, 0x7FFFFFFFL)), static_cast<int>(std::min(aniso, 0x7FFFFFFFL)));
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl_renderer_texture_lod(), gl_renderer_anisotropy());
}

void accurate_blending(int id, const char* line) {
    int v = 0;
    if (switch_value(line, "on", &v)) gl_renderer_set_accurate_blending(v);
    switch_reply(id, "on", gl_renderer_accurate_blending());
}

void texture_filter(int id, const char* line) {
    int v = 0;
    // This switch goes through the gr_ backend interface, while its neighbours call the OpenGL
    // renderer directly.
    if (switch_value(line, "mode", &v)) gr_set_texture_filter(v);
    switch_reply(id, "mode", gr_texture_filter());
}

void bloom(int id, const char* line) {
    long time = arg_long(line, "time", -1);
    GlBloomDebug r{};
    // One call carries the settings in and the statistics out, so it runs even for a plain query.
    // Missing arguments are passed on as -1 rather than filtered here: a request with just
    // strength 0.5 passes 0.5 for strength and -1 for threshold and time. The time is clamped so
    // that narrowing to int cannot change its sign.
    gl_renderer_bloom_debug(static_cast<int>(std::max(std::min(time, 0x7FFFFFFFL), -0x7FFFFFFFL)), &r,
                            static_cast<float>(real_arg(line, "strength")), static_cast<float>(real_arg(line, "threshold")));
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":%llu,\"us_mean\":%.1f,"
        "\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
        id, r.strength, r.threshold, static_cast<unsigned long long>(r.passes), static_cast<unsigned long long>(r.timed),
        r.us_mean, static_cast<unsigned long long>(r.gen_timed), r.gen_us_mean, static_cast<unsigned long long>(r.reused));
}

void dithering(int id, const char* line) {
    int v = 0;
    if (switch_value(line, "mode", &v)) gl_renderer_set_dithering(v);
    switch_reply(id, "mode", gl_renderer_dithering());
}

void gl_ws_ablate(int id, const char* line) {
    int v = 0;
    // The same value is also reported by frame_perf as "ws_ablate", so timings can be matched with
    // the setting they were taken under.
    if (switch_value(line, "mode", &v)) gl_renderer_set_ws_ablate(v);
    switch_reply(id, "mode", gl_renderer_get_ws_ablate());
}

void gl_wide_fast(int id, const char* line) {
    int v = 0;
    if (switch_value(line, "on", &v)) gl_renderer_set_wide_fast(v);
    switch_reply(id, "on", gl_renderer_get_wide_fast());
}

void gl_texwin_batch(int id, const char* line) {
    int v = 0;
    if (switch_value(line, "on", &v)) gl_renderer_set_texture_window_batching(v);
    switch_reply(id, "on", gl_renderer_get_texture_window_batching());
}

// ---- VRAM-surface probes ----

void gl_fbo_peek(int id, const char* line) {
    // Reads back a small rectangle of the renderer's VRAM surface as hex. A bad position is
    // refused, whereas a bad size is corrected.
    long x = arg_long(line, "x", 0), y = arg_long(line, "y", 0);
    // Sizes are clamped to 1 to 128, so the largest request is 128 by 128, or 16384 pixels,
    // exactly the size of the static array. The bounds test below compares x with 1024 - w instead
    // of adding x and w, so a huge x cannot overflow; with w = 8 the last valid x is 1016.
    long w = std::clamp(arg_long(line, "w", 8), 1L, 128L), h = std::clamp(arg_long(line, "h", 1), 1L, 128L);
    // Static storage keeps 32 KiB off the stack; each request overwrites the pixels of the one
    // before.
    static uint16_t pixels[16384];
    // Coordinates outside VRAM are refused before the renderer sees them.
    bool inside = x >= 0 && y >= 0 && x <= 1024 - w && y <= 512 - h;
    if (!inside || !gl_renderer_fbo_peek(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h), pixels))
        return send_error(id, "GL pipeline inactive or rect out of range");
    int gpu_dirty = 0;
    int32_t pending[5] = {}, pack[5] = {};
    // Taken after the peek, so the dirty flag and the two rectangles describe the state the read
    // left behind.
    gl_renderer_diag(&gpu_dirty, pending, pack);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"x\":%ld,\"y\":%ld,\"w\":%ld,\"h\":%ld,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"",
          id, x, y, w, h, gpu_dirty, pending[0], pending[1], pending[2], pending[3], pending[4], pack[0], pack[1], pack[2], pack[3], pack[4]);
    // Each 16-bit pixel becomes four hex digits with no separator, so a client splits the string
    // every four characters. The default 8 by 1 rectangle gives 32 digits.
    for (long i = 0; i < w * h; ++i) t.add("%04x", pixels[i]);
    t.add("\"}");
    t.send_line();
}

void gl_vram_diff(int id, const char*) {
    // The box starts inverted, with left and top at the VRAM size and right and bottom at -1, so
    // it covers no pixel. A client has to expect these values if the renderer leaves the box
    // alone. The other two arrays have room for eight samples, two numbers each.
    int mismatches = 0, box[4] = {1024, 512, -1, -1}, xy[16] = {};
    uint16_t values[16] = {};
    // The result mixes status and count: 0 means the pipeline is inactive, and any larger value is
    // one more than the number of samples.
    int r = gl_renderer_vram_diff(&mismatches, box, xy, values);
    if (r == 0) return send_error(id, "GL pipeline inactive");
    int gpu_dirty = 0;
    int32_t pending[5] = {}, pack[5] = {};
    gl_renderer_diag(&gpu_dirty, pending, pack);
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,\"samples_xy_fbo_cpu\":[", id,
          static_cast<unsigned>(mismatches), box[0], box[1], box[2], box[3], gpu_dirty);
    // With r = 1 there are no samples, with r = 4 there are three. The cap of 8 matches the
    // arrays, where sample i occupies elements 2i and 2i + 1.
    for (int i = 0; i < std::min(r - 1, 8); ++i)
        t.add("%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "", xy[2 * i], xy[2 * i + 1], values[2 * i], values[2 * i + 1]);
    t.add("]}");
    t.send_line();
}

// ---- render passes ----

void render_pass_stats(int id, const char*) {
    using ull = unsigned long long;
    // All sources are read before any text is built, which keeps the snapshots close together in
    // time. The text is then put together in pieces that end in a comma or an open key, so the
    // order of the add calls is part of the JSON syntax and a piece cannot be moved on its own.
    RenderPassStats st{};
    render_pass_get_stats(&st);
    uint32_t span[8] = {};
    // Fills eight words about the last span failure; the last add of this command gives each its
    // meaning by position.
    dirty_ram_span_last_failure(span);
    PassGenDiag g{};
    gl_renderer_pass_diag(&g);
    RenderPassPlanDiag a{};
    gl_renderer_pass_plan_diag(&a);
    uint64_t image_bytes = 0;
    // Returns the number of textures and writes their total size through the pointer, so one call
    // supplies both "image_textures" and "image_bytes".
    const uint32_t image_textures = gl_renderer_pass_image_textures(&image_bytes);
    ReplyBuilder t;
    // The "dropped" counters are matched by index: 0 is spu, 1 cd, 2 timer, 3 dma, 4 gpu and 5
    // everything else. Reordering the array in the stats structure would relabel them silently.
    t.add("{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,"
          "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,\"nesting_repairs\":%llu,"
          "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,\"verify_checks\":%llu,"
          "\"verify_mismatch\":%llu,\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,"
          "\"other\":%llu},",
          id, (ull)st.plans, (ull)st.planned, (ull)st.wanted, (ull)st.refused, (ull)st.passes, (ull)st.aborted,
          (ull)st.discarded, (ull)st.watchdog, (ull)st.vram_leaks, (ull)st.nesting_repairs, (ull)st.device_reads,
          st.last_device_read, st.last_device_read_width, (ull)st.verify_checks, (ull)st.verify_mismatch,
          (ull)st.dropped[0], (ull)st.dropped[1], (ull)st.dropped[2], (ull)st.dropped[3], (ull)st.dropped[4],
          (ull)st.dropped[5]);
    t.add("\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,\"avg_end_ms\":%.3f,"
          "\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,",
          st.last_pass_ms, st.avg_pass_ms, st.avg_begin_ms, st.avg_guest_ms, st.avg_end_ms, st.avg_restore_ms,
          (ull)st.guest_cycles_last, st.disabled);
    t.add("\"promotions\":%llu,\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,\"late_presents\":%llu,"
          "\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,\"cost_rewarms\":%llu,\"frame_images\":%llu,"
          "\"journaled\":%llu,\"image_textures\":%u,\"image_bytes\":%llu,\"status\":%u,\"backups_reused\":%llu,",
          (ull)g.promotions, (ull)g.pass_presents, (ull)g.blended_presents, (ull)g.expired, (ull)g.late_presents,
          (ull)g.unmatched, (ull)g.early_presents, (ull)g.cost_us, (ull)g.cost_rewarms, (ull)g.frame_images,
          (ull)gl_renderer_pass_journaled(), image_textures, (ull)image_bytes, psx_mod_render_pass_status(),
          (ull)gl_renderer_pass_backups_reused());
    t.add("\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,\"begin_refused\":%llu,"
          "\"checkpoint_refused\":%llu,\"spans\":%llu,\"span_failures\":%llu,\"local_views\":%llu,\"local_attempts\":%llu,"
          "\"local_status\":%u,",
          (ull)st.pass_attempts, (ull)st.argument_refused, (ull)st.status_refused, (ull)st.begin_refused,
          (ull)st.checkpoint_refused, (ull)st.spans, (ull)st.span_failures, (ull)st.local_views, (ull)st.local_attempts,
          psx_mod_render_local_view_status());
    // Sends the planner's own figures from a separate structure. "plans", "wanted" and "planned"
    // therefore occur twice in the reply, once at the top level from st and once in "admission"
    // from a. The piece ends with an open key, and the branch below must supply its value.
    t.add("\"admission\":{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,\"present_ms\":%.3f,"
          "\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,\"frame_ms\":%.3f,\"cost_ms\":%.3f,"
          "\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u},\"last_failure\":",
          (ull)a.plans, (ull)a.frame, (ull)a.zero_credit_refusals, a.idle_ms, a.present_ms, a.prior_pass_ms,
          a.present_reserve_ms, a.spare_ms, a.frame_ms, a.cost_ms, a.budget_ms, a.wanted, a.planned);
    // A reference into st, not a copy, so st has to stay alive and unchanged until the failure is
    // written.
    const RenderPassAttempt& f = st.last_failure;
    // A null reason means no failure has been recorded. The key is still sent, with null as its
    // value, so clients can test it without checking whether it exists.
    if (!f.reason) {
        t.add("null");
    } else {
        const RenderPassBeginDiag& d = f.gl;
        // The temporary string made by json_escaped lives until the end of this full expression,
        // so its c_str() is valid during the call. Storing that pointer for a later add would
        // leave it dangling.
        t.add("{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,\"alpha_q16\":%u,"
              "\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},",
              json_escaped(f.reason).c_str(), (ull)f.attempt, (ull)f.plan, (ull)f.guest_cycle, f.status, f.alpha_q16,
              f.struct_size, f.rect[0], f.rect[1], f.rect[2], f.rect[3]);
        // The nested reason and resource can be null even when the outer reason is set, so both
        // fall back to empty text. The two closing braces end "gl" and then "last_failure" itself.
        t.add("\"gl\":{\"reason\":\"%s\",\"resource\":\"%s\",\"status\":%u,\"active\":%d,\"open_gen\":%d,\"generation\":%d,"
              "\"valid\":%d,\"promoted\":%d,\"hr_scale\":%d,\"out_scale\":%d,\"source_path\":%d,\"wide\":%d,"
              "\"requested_w\":%d,\"requested_h\":%d,\"capture_w\":%d,\"capture_h\":%d,"
              "\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d},\"fbo_status\":%u,\"gl_error_before\":%u,"
              "\"gl_error\":%u}}",
              json_escaped(d.reason ? d.reason : "").c_str(), json_escaped(d.resource ? d.resource : "").c_str(),
              d.status, d.active, d.open_gen, d.generation, d.valid, d.promoted, d.hr_scale, d.out_scale,
              d.source_path, d.wide, d.requested_w, d.requested_h, d.capture_w, d.capture_h, d.generation_rect[0],
              d.generation_rect[1], d.generation_rect[2], d.generation_rect[3], d.fbo_status, d.gl_error_before,
              d.gl_error);
    }
    std::string detail;
    json_escape_append(detail, st.last_abort_detail, 1152);
    t.add(",\"last_abort_detail\":\"%s\",", detail.c_str());
    // The instruction count is split over two words, low half first: span[6] = 5 and span[7] = 1
    // give 4294967301. The high word is widened before the shift, as shifting a 32-bit value by 32
    // is undefined.
    t.add("\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\",\"stop\":\"0x%08X\",\"ra\":\"0x%08X\","
          "\"after\":\"0x%08X\",\"insns\":%llu}}",
          span[0], span[1], span[2], span[3], span[4], span[5], (ull)span[6] | ((ull)span[7] << 32));
    t.send_line();
}

void render_pass_dump(int id, const char* line) {
    // Checked separately because the path lookup below is given no default name to fall back on.
    if (!has_key(line, "path")) return send_error(id, "missing path");
    // The renderer writes the dumps there once passes run: the path is confined before anything else.
    char path[256];
    if (!client_path(id, line, "path", nullptr, path, sizeof path)) return;
    const long count = arg_long(line, "count", 1);
    // Any negative count is passed on as -1 and large ones are capped at the int maximum. This
    // call arms the dump, so the reply confirms the request and not that files exist.
    gl_renderer_pass_dump_arm(path, static_cast<int>(std::max(std::min(count, 0x7FFFFFFFL), -1L)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%ld}", id, count);
}

void render_pass_refuse(int id, const char* line) {
    // Without an argument the command turns refusal on; "on" must be 0 to turn it off, and any
    // other number counts as 1. The reply uses the value the renderer returns, together with the
    // pass status read after the change.
    const int on = gl_renderer_pass_force_refuse(arg_long(line, "on", 1) != 0 ? 1 : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on, psx_mod_render_pass_status());
}

// Accepts anything and answers nothing: the client sees the connection close without data.
void synth_recurse(int, const char*) {}

// ---- OpenXR bridge (no runtime in this build) and stereo views ----

void openxr_stats(int id, const char*) {
    // Zeroed first, so fields the bridge does not fill are reported as 0 and not as leftover stack
    // contents.
    PSXOpenXRStats r{};
    psx_openxr_stats(&r);
    using ull = unsigned long long;
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,\"tracking\":%u,"
          "\"frame_open\":%u,\"result\":%d,\"stage\":",
          id, r.compiled, r.enabled, r.initialized, r.running, r.state, r.tracking, r.frame_open, r.result);
    // The runtime name is a fixed array that may be filled to its last byte without a terminator.
    // strnlen stops at the array's end, and the copy gives the escaping call a terminated string.
    const std::string runtime(r.runtime, strnlen(r.runtime, sizeof r.runtime));
    // Supplies the value for the "stage" key that the previous piece left open, with "off"
    // standing in for a null stage.
    t.add("\"%s\",\"runtime\":\"%s\",\"last_failure\":\"%s\"", json_escaped(r.stage ? r.stage : "off").c_str(),
          json_escaped(runtime.c_str()).c_str(), json_escaped(r.last_failure).c_str());
    t.add(",\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,\"failures\":%llu,"
          "\"predicted_time\":%llu,\"ipd_m\":%.6f,\"units_per_meter\":%.6f,\"gl_version\":%llu,\"min_gl_version\":%llu,"
          "\"max_gl_version\":%llu,\"swapchain_format\":%lld,\"submitted_layer\":%u,\"quad_submitted\":%llu,\"submitted_source\":%u,"
          "\"native_submitted\":%llu,\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,"
          "\"quad_height_m\":%.6f,\"losses\":%llu,\"submitted_surfaces\":%u,\"surface_uploads\":%llu,\"surface_failures\":%llu}",
          r.last_failure_result, (ull)r.view_flags, (ull)r.waits, (ull)r.submitted, (ull)r.empty, (ull)r.failures,
          (ull)r.predicted_time, (double)r.ipd_m, r.units_per_meter, (ull)r.gl_version, (ull)r.min_gl_version,
          (ull)r.max_gl_version, (long long)r.swapchain_format, r.submitted_layer, (ull)r.quad_submitted, r.submitted_source,
          (ull)r.native_submitted, (ull)r.submitted_native_frame, r.quad_distance_m, r.quad_width_m, r.quad_height_m,
          (ull)r.losses, r.submitted_surfaces, (ull)r.surface_uploads, (ull)r.surface_failures);
    t.send_line();
}

void openxr_views(int id, const char*) {
    PSXOpenXRStats r{};
    psx_openxr_stats(&r);
    using ull = unsigned long long;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,\"submitted_guest_cycle\":%llu,"
        "\"submitted_predicted_time\":%llu,\"eyes\":[",
        id, (ull)r.predicted_time, (ull)r.submitted_pair_id, (ull)r.submitted_guest_cycle, (ull)r.submitted_predicted_time);
    // Both eyes are listed whether or not a session is running; without one they show whatever the
    // snapshot holds. The position, orientation and field of view are floating point, while the
    // view taken from eye_view is made of integers: nine for rotation, three for translation and
    // four for projection.
    for (int eye = 0; eye < 2; ++eye) {
        const float* p = r.eye_position[eye];
        const float* q = r.eye_orientation[eye];
        const float* f = r.eye_fov[eye];
        const PSXOpenXRView& v = r.eye_view[eye];
        debug_server_send_fmt(
            "%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
            "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[%d,%d,%d,%d,%d,%d,%d,%d,%d],\"translation\":[%d,%d,%d],"
            "\"projection_q16\":[%d,%d,%d,%d]}",
            eye ? "," : "", eye, p[0], p[1], p[2], q[0], q[1], q[2], q[3], f[0], f[1], f[2], f[3], v.rotation[0],
            v.rotation[1], v.rotation[2], v.rotation[3], v.rotation[4], v.rotation[5], v.rotation[6], v.rotation[7],
            v.rotation[8], v.translation[0], v.translation[1], v.translation[2], v.projection[0], v.projection[1],
            v.projection[2], v.projection[3]);
    }
    debug_server_send_line("]}");
}

void openxr_control(int id, const char* line) {
    // Recentering is done before the enable switch is looked at. A request with both can therefore
    // recenter and still end in the error below.
    if (arg_long(line, "recenter", 0) != 0) psx_mod_openxr_recenter();
    // -1 stands for "not given", and any negative value leaves the bridge as it is. 0 asks for off
    // and anything above asks for on.
    const long enable = arg_long(line, "enable", -1);
    if (enable >= 0 && !psx_mod_openxr_enable(enable != 0))
        return send_error(id, "OpenXR enable refused (not compiled or rendering)");
    // Success is answered with the full statistics, so the client sees the new state without a
    // second request. openxr_stats ignores its line argument.
    openxr_stats(id, line);
}

void openxr_input(int id, const char*) {
    PSXOpenXRInput in{};
    // Works on a copy of the input state, so the many fields of the reply come from one snapshot.
    // The exception is "p1_source", which is asked of the controller hooks while the reply is
    // being formatted.
    psx_openxr_input_snapshot(&in);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],"
        "\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],\"trigger_active\":[%u,%u],\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],"
        "\"buttons_active\":[%u,%u],\"p1_source\":%d}",
        id, static_cast<unsigned long long>(in.sequence), in.synthetic, in.focused, in.active[0], in.active[1],
        in.stick[0][0], in.stick[0][1], in.stick[1][0], in.stick[1][1], in.trigger[0], in.trigger[1], in.squeeze[0],
        in.squeeze[1], in.trigger_active[0], in.trigger_active[1], in.squeeze_active[0], in.squeeze_active[1],
        in.buttons[0], in.buttons[1], in.buttons_active[0], in.buttons_active[1], mod_controller_source_present(0));
}

void openxr_hands(int id, const char*) {
    PSXOpenXRHands h{};
    // The structure carries its own size, which must be set before the call: the initialiser
    // leaves it at 0, and the callee gets no other word of how large the caller's structure is.
    h.size = sizeof h;
    // Nothing has been added to a reply yet, so a refused snapshot can be answered with a plain
    // error.
    if (!psx_openxr_hands(&h)) return send_error(id, "hand snapshot unavailable");
    ReplyBuilder t;
    t.add("{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,\"predicted_time\":%llu,"
          "\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[",
          id, static_cast<unsigned long long>(h.sequence), h.synthetic, h.focused, h.origin_valid,
          static_cast<unsigned long long>(h.predicted_time), h.age_ms, h.origin_position[0], h.origin_position[1],
          h.origin_position[2], h.origin_orientation[0], h.origin_orientation[1], h.origin_orientation[2],
          h.origin_orientation[3]);
    // Poses form a nested array, hand on the outside and two poses per hand inside, in index
    // order. The client has to identify them by position because they carry no names. Inactive
    // poses are sent too, with "active" showing their state, so the positions do not shift.
    for (int hand = 0; hand < 2; ++hand) {
        t.add("%s[", hand ? "," : "");
        for (int k = 0; k < 2; ++k) {
            const PSXOpenXRHandPose& p = h.pose[hand][k];
            t.add("%s{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}",
                  k ? "," : "", p.active, p.flags, p.position[0], p.position[1], p.position[2], p.orientation[0],
                  p.orientation[1], p.orientation[2], p.orientation[3]);
        }
        t.add("]");
    }
    t.add("]}");
    t.send_line();
}

void stereo_stats(int id, const char*) {
    using ull = unsigned long long;
    // Static because the records are too many to place on the stack without thought; each request
    // overwrites them, and the first n are the ones used.
    static StereoCaptureRecord records[STEREO_CAPTURE_RECORDS];
    const uint32_t n = gl_renderer_stereo_capture_records(records, STEREO_CAPTURE_RECORDS);
    constexpr size_t kCaptureBytes = 32767;
    // The capture list is built before the main reply, so that an overflow can still be answered
    // with an error instead of half an object.
    std::string captures = "[";
    for (uint32_t i = 0; i < n; ++i) {
        const StereoCaptureRecord& r = records[i];
        char item[320];
        std::snprintf(item, sizeof item,
                      "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,\"right_eye\":1,"
                      "\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
                      i ? "," : "", (ull)r.pair_id, (ull)r.guest_cycle, r.width, r.height, r.view[0][0], r.view[0][1],
                      r.view[0][2], r.view[1][0], r.view[1][1], r.view[1][2]);
        // The added 1 reserves the closing bracket. The test comes before the append, and a list
        // that would reach 32767 bytes fails the whole command: the client gets every capture or
        // an error, not a shortened list that looks complete.
        if (captures.size() + std::strlen(item) + 1 >= kCaptureBytes) return send_error(id, "capture metadata response overflow");
        captures += item;
    }
    captures += "]";
    StereoStats s{};
    // Two sources feed the reply: these are the pair counters and failures, while the renderer's
    // diagnostics below describe the pair currently published.
    render_stereo_get_stats(&s);
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    ReplyBuilder t;
    // The eye hashes are sent as strings of 16 hex digits, since many JSON readers hold numbers as
    // doubles and lose precision above 2^53. The cycle counts and pair ids go out as plain
    // numbers.
    t.add("{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,\"status\":%u,"
          "\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_cycles\":[%llu,%llu],\"eye_hashes\":[\"%016llx\",\"%016llx\"],"
          "\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,",
          id, (ull)s.attempts, (ull)s.pairs, (ull)s.refused, (ull)s.failed, (ull)s.shed, psx_mod_render_stereo_status(),
          (ull)s.last_pair_id, (ull)s.last_guest_cycle, (ull)s.eye_cycles[0], (ull)s.eye_cycles[1],
          (ull)s.eye_hashes[0], (ull)s.eye_hashes[1], s.eye_view[0][0], s.eye_view[0][1], s.eye_view[0][2],
          s.eye_view[1][0], s.eye_view[1][1], s.eye_view[1][2], s.last_eye);
    // Both failure texts may be null when nothing has failed, and a null pointer must not reach
    // the escaping call, so empty text takes its place.
    t.add("\"last_failure\":\"%s\",\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,\"last_failed_reason\":\"%s\","
          "\"retained_pair_id\":%llu,\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,",
          json_escaped(s.last_failure ? s.last_failure : "").c_str(), (ull)s.last_failed_attempt, s.last_failed_eye,
          json_escaped(s.last_failed_reason ? s.last_failed_reason : "").c_str(), (ull)s.retained_pair_id,
          s.last_pair_ms, s.avg_pair_ms);
    t.add("\"published\":{\"valid\":%u,\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"staged_mask\":%u,"
          "\"mode\":%u,\"presents\":%llu},\"captures\":%s}",
          d.valid, (ull)d.pair_id, (ull)d.guest_cycle, d.width, d.height, d.staged_mask, d.mode, (ull)d.presents,
          captures.c_str());
    t.send_line();
}

void stereo_dump(int id, const char* line) {
    if (!has_key(line, "path")) return send_error(id, "missing path");
    char path[256];
    if (!client_path(id, line, "path", nullptr, path, sizeof path)) return;
    long count = arg_long(line, "count", 1);
    // Unlike render_pass_dump, which clamps its count, this command refuses anything outside 1 to
    // 100, so 0 and negative values have no special meaning here. The range also makes the
    // narrowing to int below exact.
    if (count < 1 || count > 100) return send_error(id, "count must be 1..100");
    gl_renderer_stereo_dump_arm(path, static_cast<int>(count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%ld}", id, count);
}

}  // namespace debug_server::cmd
