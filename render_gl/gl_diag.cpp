// Diagnostics of the renderer: counters, the scale report, the wide-aspect fit and reads of the
// displayed area at the internal resolution.
#include <SDL.h>

#include <cstring>

#include "gpu/software/renderer.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"

namespace glr {
namespace {
// Copies the renderer's counters and state into caller arrays without resetting them, and works
// out scale and aspect limits from the GL size limit and memory budget. Both high-resolution reads
// go through gl_read_display_argb, which brings the surface up to date before reading it. The
// capture falls back to the software renderer when that path is skipped or returns 0.
uint64_t s_wide_recoveries = 0;

int gcd(int a, int b) {
    while (b) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a < 0 ? -a : a;
}

// Finds the largest scale from 1 to 32 that the size limit and the budget allow, where scale n
// costs n * n * 4 MiB and a budget of 0 means no limit. Without a known size limit the budget
// alone decides; 4 GiB is exactly what scale 32 costs.
int highest_showable_scale(void) {
    const int d = s_gl_max_dim;
    const uint64_t b = s_vram_budget;
    const uint64_t unit = 4194304ull;
    if (d <= 0) {
        if (b == 0 || b >= 4294967296ull) return 32;
        int best = 1;
        for (int n = 1; n <= 32; ++n)
            if ((uint64_t)n * n * unit <= b) best = n;
        return best;
    }
    int best = 1;
    for (int n = 1; n <= 32; ++n)
        if ((int64_t)n * 1024 <= d && (b == 0 || (uint64_t)n * n * unit <= b)) best = n;
    // This can raise the result past the budget: a limit of 16384 with 256 MiB gives 8 from the
    // loop, then 16384 / 512 = 32 here.
    const int win = d / 512;
    if (win > best) best = win < 32 ? win : 32;
    return best;
}
}  // namespace
}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_runtime_diag(uint64_t* out6) {
    if (out6) std::memcpy(out6, s_rt_up_diag, sizeof s_rt_up_diag);
}

void gl_renderer_note_wide_triangle_recovery(int flag) {
    (void)flag;  // counted only while a native-wide target is current; none exists in this program
}

uint64_t gl_renderer_wide_triangle_recovery_count(void) { return s_wide_recoveries; }

void gl_renderer_batch_diag(uint64_t* out9) {
    if (!out9) return;
    out9[0] = s_batch_total;
    for (int i = 0; i < 8; ++i) out9[1 + i] = s_batch_reason[i];
}

// Packs the used slots to the front in table order, not sorted by count, and returns how many were
// written. A key of 0 marks an empty slot.
int gl_renderer_batch_sites(int untextured, uint32_t* ids, uint64_t* counts, int max) {
    if (max <= 0 || !ids || !counts) return 0;
    const int t = untextured ? 1 : 0;
    int n = 0;
    for (int i = 0; i < BATCH_SITE_SLOTS && n < max; ++i)
        if (s_batch_site_key[t][i]) {
            ids[n] = s_batch_site_key[t][i];
            counts[n] = s_batch_site_count[t][i];
            ++n;
        }
    return n;
}

uint64_t gl_renderer_fmv_chroma_frames(void) { return s_fmv_chroma_frames; }

void gl_renderer_diag(int* gpu_dirty, int32_t* upload_summary5, int32_t* pack_rect5) {
    if (gpu_dirty) *gpu_dirty = s_gpu_dirty;
    if (upload_summary5) {
        // Layout is the count, then x0, y0, x1, y1 of the box around all pending uploads.
        // Rectangles 0,0..9,9 and 20,5..29,14 give 2, 0, 0, 29, 14. With a count of 0 the box is
        // just zeros.
        std::memset(upload_summary5, 0, 20);
        upload_summary5[0] = s_up_nrects;
        for (int i = 0; i < s_up_nrects; ++i) {
            const UploadRect& r = s_up_rects[i];
            if (i == 0 || r.x0 < upload_summary5[1]) upload_summary5[1] = r.x0;
            if (i == 0 || r.y0 < upload_summary5[2]) upload_summary5[2] = r.y0;
            if (i == 0 || r.x1 > upload_summary5[3]) upload_summary5[3] = r.x1;
            if (i == 0 || r.y1 > upload_summary5[4]) upload_summary5[4] = r.y1;
        }
    }
    if (pack_rect5) {
        pack_rect5[0] = s_pack_dirty.valid;
        pack_rect5[1] = s_pack_dirty.x0;
        pack_rect5[2] = s_pack_dirty.y0;
        pack_rect5[3] = s_pack_dirty.x1;
        pack_rect5[4] = s_pack_dirty.y1;
    }
}

uint64_t gl_renderer_perf_prim_split(double* textured_fraction) {
    if (textured_fraction)
        *textured_fraction = s_scene_prims ? (double)s_scene_prims_tex / (double)s_scene_prims : 0.0;
    return s_scene_prims;
}

int gl_renderer_perf_aggregate(int, uint8_t* out144) {
    if (out144) std::memset(out144, 0, 144);
    return 0;
}

uint64_t gl_renderer_perf_ticks(void) { return SDL_GetPerformanceCounter(); }
uint64_t gl_renderer_perf_frequency(void) { return SDL_GetPerformanceFrequency(); }

// Fills 21 values even when the pipeline is not up; the return value tells which case applies, and
// the surface fields are then 0. The caller must provide 84 bytes.
int gl_renderer_scale_info(int32_t* r) {
    if (!r) return 0;
    std::memset(r, 0, 84);
    const bool ok = s_raster_ok == 1;
    r[0] = s_req_scale;
    r[1] = ok ? s_out_scale : 0;
    r[2] = highest_showable_scale();
    r[3] = s_gl_max_dim;
    r[4] = s_scale_clamp_reason;
    r[5] = s_scale_alloc_retries;
    r[6] = (int32_t)(s_vram_budget / 1048576ull);
    r[7] = ok ? VRAM_W * s_hr_alloc : 0;
    r[8] = ok ? VRAM_H * s_hr_alloc : 0;
    int w = 0, h = 0;
    if (s_ctx && s_win) window_size(&w, &h);
    r[9] = w;
    r[10] = h;
    r[11] = ok ? s_hr_scale : 0;
    r[12] = s_hiw;
    r[20] = 0;
    return ok ? 1 : 0;
}

// Returns 1 only when it has replaced the aspect with one that fits, and 0 when nothing changed.
// cap is the widest picture, in unscaled pixels, that the size limit allows at the current output
// scale.
int gl_renderer_fit_wide_aspect(int width, int* num, int* den) {
    const int d = s_gl_max_dim;
    if (d <= 0 || s_raster_ok != 1) return 0;
    const int s = s_out_scale > 1 ? s_out_scale : 1;
    int cap = d >= 512 * s ? d / s : 0;
    cap = cap < 1 ? 1 : cap;
    if (!num || !den || width <= 0) return 0;
    int need = width;
    // Only aspects wider than 4:3 need extra columns, rounded per side and then doubled. Width 320
    // at 32:9 gives 267 a side, so need is 854.
    if (*num > 0 && *den > 0 && *num * 3 > *den * 4)
        need = width + 2 * (int)(((long long)width * (*num * 3 - *den * 4) + *den * 4) / ((long long)*den * 8));
    if (need <= cap) return 0;
    // Picks the aspect that widens the picture to cap - 1: width 320 with cap 512 gives 2044:960,
    // reduced to 511:240. If the plain width already leaves no room, 4:3 is used.
    if (cap - 1 > width) {
        const int a = (cap - 1) * 4, b = width * 3, g = gcd(a, b);
        *num = a / g;
        *den = b / g;
    } else {
        *num = 4;
        *den = 3;
    }
    return 1;
}

// Returns the number of pixels written, or 0 with dst untouched when an argument or the renderer
// state rules the read out. The pitch is in bytes and must be a multiple of 4 that holds a full
// scaled row.
int gl_read_display_argb(int x, int y, int w, int h, uint32_t* dst, int pitch, int max_pixels, int* out_w, int* out_h) {
    rth_guard("gl_read_display_argb");
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || !dst || s_raster_ok != 1 || !s_ctx) return 0;
    if (x + w > VRAM_W || y + h > VRAM_H) return 0;
    const int s = s_out_scale, W = w * s, H = h * s;
    if ((int64_t)W * H > max_pixels || pitch % 4 != 0 || pitch < W * 4) return 0;
    // Queued draws and pending CPU uploads must reach the surface first, or the read would miss
    // them.
    flush_batches(6358, 6359);
    flush_cpu_upload();
    GLint read_fb = 0, pack_buf = 0, row = 0, align = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    // With a pack buffer bound, GL would take dst as an offset into it. This and the other pack
    // state are saved above and put back after the read.
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x * s_hr_scale, y * s_hr_scale, W, H, GL_BGRA, GL_UNSIGNED_BYTE, dst);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read_fb);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)pack_buf);
    glPixelStorei(GL_PACK_ROW_LENGTH, row);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    for (int j = 0; j < H; ++j) {
        uint32_t* p = dst + (size_t)j * (pitch / 4);
        // The surface's alpha holds the mask bit, not opacity, so it is forced to 255.
        for (int i = 0; i < W; ++i) p[i] |= 0xFF000000u;
    }
    if (out_w) *out_w = W;
    if (out_h) *out_h = H;
    return W * H;
}

int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* dst, int max_pixels, int* out_w, int* out_h) {
    rth_guard("read_display_hires");
    return gl_read_display_argb(x, y, w, h, dst, w * s_out_scale * 4, max_pixels, out_w, out_h);
}

int gl_renderer_capture_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    rth_guard("capture_display_hires");
    if (!dst || w <= 0 || h <= 0 || w * s_out_scale * 4 > pitch) return 0;
    depth24_upload_policy();
    if (pitch > 0 && pitch % 4 == 0 && s_raster_ok == 1 && !s_depth24_skip_up) {
        // The pixel limit is effectively off here because the caller's pitch has already been
        // checked against the row width. A result of 0 falls through to the software path.
        const int n = gl_read_display_argb(x, y, w, h, dst, pitch, 0x7FFFFFFF, nullptr, nullptr);
        if (n > 0) return n;
    }
    ensure_cpu();
    return sw_render_display_hires(dst, pitch, x, y, w, h);
}

}  // extern "C"
