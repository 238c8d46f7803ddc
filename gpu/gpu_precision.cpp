// Precise-vertex, depth and perspective hints handed to the backend before each triangle, from the
// precise-geometry store and the GTE precision store.
#include <cstdlib>

#include "gpu/gpu_diag.h"
#include "gpu/gpu_internal.h"
#include "gpu/gr_backend.h"
#include "gpu/software/renderer.h"
#include "gte/gte.h"
#include "gte/gte_hooks.h"

// Precise geometry, the GTE precision store and the OpenGL renderer's queries; referenced weakly so
// that the GPU links without them (then nothing is precise).
extern "C" {
// Before a triangle is drawn, the prepare functions look up finer vertex positions, depths and
// perspective weights and pass them to the backend. Vertices are named by their index in
// g.gp0_cmd_buf, and the guest address of each word is derived from g.gp0_cmd_source_addr. Both
// functions switch the old hints off first and set new ones only when the lookups succeed, so a
// failure falls back to plain drawing. The functions declared here may be absent at link time, so
// each needs a null test before its call.
int pgxp_get_precise_vertex(uint32_t addr, uint32_t word, int x, int y, int32_t* px, int32_t* py, uint16_t* z)
    __attribute__((weak));
void pgxp_note_triangle(int precise_count) __attribute__((weak));
uint32_t psx_gpu_packet_key(uint32_t addr) __attribute__((weak));
int gl_renderer_pgxp_render_wanted(void) __attribute__((weak));
void gl_renderer_note_wide_triangle_recovery(int rescued) __attribute__((weak));
int gl_renderer_texture_banks_supported(void) __attribute__((weak));
int gl_renderer_frame_generation(void) __attribute__((weak));
void gl_renderer_fg_source(const uint32_t* keys, const int32_t* view_xyz, const int32_t* proj_dist,
                           const int32_t* screen_x, const int32_t* screen_y) __attribute__((weak));
}

namespace gpu_core {

namespace {

bool geometry_correction_on() { return gte_geometry_correction_enabled() != 0; }
bool depth_wanted() { return gl_renderer_pgxp_render_wanted && gl_renderer_pgxp_render_wanted() != 0; }
// Without the key function, the segment bits and the two lowest bits are dropped: 0x80012346
// becomes 0x00012344.
uint32_t packet_key(uint32_t addr) { return psx_gpu_packet_key ? psx_gpu_packet_key(addr) : (addr & 0x1FFFFFFC); }

// Frame generation follows drawn vertices back to the GTE projections that made them: tracking runs
// exactly while it is on, and each triangle's sources go ahead of its draw.
void send_fg_sources(const int* idx, const int32_t* xs, const int32_t* ys) {
    const bool want = gl_renderer_frame_generation && gl_renderer_frame_generation() != 0;
    // The GTE setting is touched only when it differs from what is wanted, and is read back below,
    // so lookups run only if tracking is really on.
    if (want != (gte_fg_source_enabled() != 0)) gte_fg_source_set(want ? 1 : 0);
    if (!want || !gl_renderer_fg_source || !gte_fg_source_enabled()) return;
    GteFgSource found[3][2];
    int n[3];
    // All three lookups finish before any choice, because choosing for one vertex uses the first
    // candidates of the others.
    for (int k = 0; k < 3; ++k) n[k] = gte_fg_source_lookup(g.gp0_cmd_buf[idx[k] & (kCmdBufWords - 1)], found[k]);
    uint32_t keys[3] = {0, 0, 0};
    int32_t view[9] = {}, proj[3] = {};
    for (int k = 0; k < 3; ++k) {
        // A vertex without a source keeps key 0 and zero coordinates, and the triangle is still
        // sent.
        if (n[k] <= 0) continue;
        // Of two candidates keep the one nearer the other vertices' first ones in depth.
        int best = 0;
        if (n[k] > 1) {
            // With candidates at depth 100 and 900 and neighbours at 880 and 910, the costs are
            // 1590 and 30, so the second wins. On a tie, or with no neighbour found, the first
            // stays.
            int64_t cost[2] = {0, 0};
            for (int c = 0; c < 2; ++c)
                for (int o = 0; o < 3; ++o)
                    if (o != k && n[o] > 0) cost[c] += std::llabs((int64_t)found[k][c].camera_z - found[o][0].camera_z);
            best = cost[1] < cost[0] ? 1 : 0;
        }
        const GteFgSource& f = found[k][best];
        keys[k] = f.hash;
        view[3 * k] = f.camera_x, view[3 * k + 1] = f.camera_y, view[3 * k + 2] = f.camera_z;
        proj[k] = (int32_t)f.h_eff;
    }
    gl_renderer_fg_source(keys, view, proj, xs, ys);
}

}  // namespace

// Native-wide projection correction is the widescreen engine's switch; off while the engine is off.
bool s_native_wide_projection_correction = false;

// The indices and the entries of xs and ys must be in the same vertex order. This call turns the
// perspective hint off, so prepare_texture_triangle has to come after it for the same triangle.
void prepare_precise_triangle(int w0, int w1, int w2, const int32_t* xs, const int32_t* ys) {
    if (gr_backend() == GR_KIND_OPENGL && gl_renderer_note_wide_triangle_recovery)
        gl_renderer_note_wide_triangle_recovery(0);
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    if (gr_backend() == GR_KIND_OPENGL) {
        const int order[3] = {w0, w1, w2};
        send_fg_sources(order, xs, ys);
    }
    const bool want_depth = depth_wanted();
    if (want_depth) gr_set_depth_triangle(0, 0.0f, 0.0f, 0.0f);

    const bool geometry = geometry_correction_on();
    // The backend is told "not precise" even on this early exit, otherwise the previous triangle's
    // vertices would stay in force.
    if (!(geometry || s_native_wide_projection_correction) || !pgxp_get_precise_vertex) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const int idx[3] = {w0, w1, w2};
    int32_t px[3] = {0, 0, 0}, py[3] = {0, 0, 0};
    uint16_t pz[3] = {0, 0, 0};
    int precise = 0, depths = 0;
    const uint32_t src = g.gp0_cmd_source_addr;
    for (int k = 0; k < 3; ++k) {
        const uint32_t word = g.gp0_cmd_buf[idx[k] & (kCmdBufWords - 1)];
        int32_t wx, wy;
        parse_vertex(word, &wx, &wy);
        // 0xFFFFFFFF marks an unknown source and is passed on unchanged; adding an offset would
        // wrap it to a small, plausible address, such as 3 for index 1.
        const uint32_t addr = src == 0xFFFFFFFFu ? 0xFFFFFFFFu : src + 4u * (uint32_t)idx[k];
        int32_t fx = 0, fy = 0;
        uint16_t z = 0;
        if (geometry && pgxp_get_precise_vertex(addr, word, wx, wy, &fx, &fy, &z)) {
            // Positions are in units of 1/65536 pixel. The looked-up value belongs to the raw
            // vertex, so the whole-pixel shift between it and the final position is added: raw 10,
            // precise 10.5 and final 170 give 170.5.
            px[k] = fx + (xs[k] - wx) * 65536;
            py[k] = fy + (ys[k] - wy) * 65536;
            pz[k] = z;
            ++precise;
            if (z) ++depths;
        } else {
            // The whole-pixel position at the same scale lets precise and plain vertices share one
            // triangle.
            px[k] = xs[k] * 65536;
            py[k] = ys[k] * 65536;
        }
    }
    if (geometry && pgxp_note_triangle) pgxp_note_triangle(precise);
    // One precise vertex is enough for the position hint, but depth needs all three, and a depth
    // of 0 counts as missing.
    if (precise > 0) {
        gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
        if (depths == 3 && want_depth) gr_set_depth_triangle(1, pz[0], pz[1], pz[2]);
    } else {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    }
}

void prepare_texture_triangle(int w0, int w1, int w2) {
    // Switched off first, so that each early return below leaves the triangle without perspective
    // correction.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    ++s_texcorr[0];
    if (!texture_correction_enabled()) {
        ++s_texcorr[2];
        return;
    }
    const uint32_t src = g.gp0_cmd_source_addr;
    if (src == 0xFFFFFFFFu) {
        ++s_texcorr[3];
        return;
    }
    const int idx[3] = {w0, w1, w2};
    float w[3];
    for (int k = 0; k < 3; ++k) {
        uint16_t z = 0;
        const uint32_t word = g.gp0_cmd_buf[idx[k] & (kCmdBufWords - 1)];
        const int found = gte_precision_load_word(packet_key(src + 4u * (uint32_t)idx[k]), word, nullptr, nullptr, &z);
        // One failed vertex gives up the whole triangle and counts once. A zero depth must stop
        // here, as its reciprocal is taken next.
        if (!found || z == 0) {
            ++s_texcorr[4];
            return;
        }
        w[k] = 1.0f / (float)z;
    }
    // Weights are scaled so that the nearest vertex gets 1: depths 1000, 2000 and 4000 give 1, 0.5
    // and 0.25.
    float m = w[0];
    if (w[1] > m) m = w[1];
    if (w[2] > m) m = w[2];
    if (!(m > 0.0f)) {
        ++s_texcorr[4];
        return;
    }
    ++s_texcorr[1];
    gr_set_perspective_triangle(1, w[0] / m, w[1] / m, w[2] / m);
}

void texture_correction_sync_pgxp(bool on) {
    if (on) {
        pgxp_set_enabled(1);
        return;
    }
    // The store is shared, so turning texture correction off disables it only when neither
    // geometry correction nor the wide projection correction is on.
    if (!(geometry_correction_on() || s_native_wide_projection_correction)) pgxp_set_enabled(0);
}

}  // namespace gpu_core

extern "C" {

uint64_t gpu_texture_correction_hits(void) {
    // This figure comes from the software renderer's own count, not from the s_texcorr counters
    // above.
    return (uint64_t)(uint32_t)sw_perspective_triangle_count();
}

int psx_mod_texture_banks_supported(void) {
    // The backend is checked first, so the OpenGL query runs only while that renderer is the
    // active one.
    return gr_backend() == GR_KIND_OPENGL && gl_renderer_texture_banks_supported &&
           gl_renderer_texture_banks_supported();
}

}  // extern "C"
