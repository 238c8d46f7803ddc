// Command family: dynamic resolution. Its status, a forced level, and a self-check that steps the
// internal scale through a list of levels and proves that VRAM comes back unchanged each time.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "gpu/gr_backend.h"
#include "host/quality/dynres_host.h"
#include "render_gl/scale/dynres.h"
#include "render_gl/gl_renderer.h"

namespace debug_server::cmd {
namespace {

// FNV-1a over VRAM as the active renderer reads it back, low byte then high byte of each pixel.
uint64_t vram_hash() {
    // The sync has to come before the first read, because the hash must cover what the renderer
    // has drawn up to now.
    gl_renderer_sync_cpu();
    uint64_t h = 0x14650FB0739D0383ull;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            const uint16_t p = gr_vram_read(x, y);
            // The order of bytes and pixels is part of the result: a pixel 0x1234 feeds in 0x34
            // and then 0x12, row by row from the top left. Hashes are comparable only while this
            // order stays.
            h = (h ^ (p & 0xFFu)) * 0x100000001B3ull;
            h = (h ^ (p >> 8)) * 0x100000001B3ull;
        }
    return h;
}

}  // namespace

void dynres(int id, const char*) {
    // Starts out empty, so if no status text is written, the reply has no trailing comma. The text
    // must be bare members without braces.
    char members[2048] = {};
    psx_dynres_status_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

void dynres_force(int id, const char* line) {
    long scale = -1;
    // The range test makes the cast to int below lossless. 0 is valid and lifts a forced level,
    // which the reply shows as forced 0.
    if (!arg_int(line, "scale", &scale) || scale < 0 || scale > 0x7FFFFFFFL) return send_error(id, "need scale (0 releases)");
    int level = psx_dynres_force(static_cast<int>(scale));
    if (level < 0) return send_error(id, "dynamic resolution is not on");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0 ? 1 : 0);
}

void dynres_check(int id, const char* line) {
    char seq[256];
    if (!json_get_str(line, "seq", seq, sizeof seq)) return send_error(id, "need seq");
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    // With a ceiling of 1 there is no other level to step to.
    if (st.ceiling <= 1) return send_error(id, "runtime scale steps are not available");
    // The level and the hash are taken before the first step: one is where the check returns to,
    // the other is what each step is compared with.
    const int restored = st.scale;
    const uint64_t hash0 = vram_hash();
    int mismatches = 0;
    ReplyBuilder steps;
    // strtok writes into seq and keeps its place between calls, so nothing in the loop body may
    // use strtok. The list also ends once the report passes 3935 characters, and later levels are
    // then not tried.
    for (char* piece = std::strtok(seq, ","); piece && steps.text.size() <= 3935; piece = std::strtok(nullptr, ",")) {
        const long to = std::strtol(piece, nullptr, 10);
        const bool ok = gl_renderer_step_internal_scale_now(static_cast<int>(to));
        // Read again after the step, so the level, time and rectangle count are those of this
        // step. VRAM is compared even when the step reports failure.
        gl_renderer_dynres_stats(&st);
        const bool same = vram_hash() == hash0;
        mismatches += same ? 0 : 1;
        steps.add("%s{\"to\":%ld,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}", steps.text.empty() ? "" : ",", to, ok ? 1 : 0, st.scale,
                  same ? 1 : 0, st.last_ms, st.rects);
    }
    gl_renderer_step_internal_scale_now(restored);
    // The way back is checked as well, so mismatches can be one more than the number of steps
    // listed.
    if (vram_hash() != hash0) mismatches += 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":[%s]}", id,
                          static_cast<unsigned long long>(hash0), mismatches, restored, steps.text.c_str());
}

}  // namespace debug_server::cmd
