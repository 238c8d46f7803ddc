// High-resolution window tiles: when the whole VRAM does not fit at the display scale, only the columns
// that are displayed get storage at that scale, in up to four tiles of whole 64-column steps. Every
// batch is drawn into the tiles its draw area touches as well; the present shows the tile that holds
// the display.
#include <cstdio>

#include "render_gl/gl_internal.h"
#include "render_gl/wide/wide.h"

namespace glr {

// Slots 0 to s_hiw_n - 1 hold the live tiles, and bit i of the masks used below stands for slot i.
// Slots are packed again whenever a tile is replaced, so an index or pointer into this array is
// good only until the next successful allocation. Tiles may overlap in columns, which is why
// drawing, clearing and mirroring visit every tile that is touched and do not stop at the first.
HiwTile s_hiw_t[HIW_TILES_MAX];
int s_hiw_n = 0;
uint64_t s_hiw_grows = 0;
int s_hiw_last_x0 = 0, s_hiw_last_x1 = 0;

namespace {

uint8_t s_hiw_refused_logged = 0, s_hiw_fail_logged = 0;
int s_inject_failure = 0;

// Zero names are skipped, so this also cleans up a tile whose setup stopped before its framebuffer
// was made. The slot is zeroed afterwards.
void delete_tile(HiwTile& t) {
    if (t.fbo) p_glDeleteFramebuffers(1, &t.fbo);
    if (t.rb) p_glDeleteRenderbuffers(1, &t.rb);
    if (t.tex) glDeleteTextures(1, &t.tex);
    t = HiwTile{0, 0, 0, 0, 0};
}

void log_alloc_failure(int w, int h) {
    if (s_hiw_fail_logged) return;
    s_hiw_fail_logged = 1;
    std::printf("quenvar: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n", w, h);
    std::fflush(stdout);
}

}  // namespace

// The product is taken in 64 bits so that large scales do not overflow. 64 columns at scale 4 give
// 4 * 4 * 64 * 4096 = 4194304 bytes, or 4 MiB.
uint64_t hiw_tile_bytes(int x0, int x1, int scale) {
    const uint64_t s = scale < 1 ? 1 : (uint64_t)scale;
    return s * s * (uint64_t)(x1 - x0) * 4096u;
}

void hiw_inject_alloc_failure(int on) { s_inject_failure = on; }

// Builds a tile for columns [x0, x1) and swaps it in for the tiles whose bits are set in replace.
// Existing tiles are changed only after the new one is complete and filled, so a null return
// leaves them all as they were and the caller can try a smaller range.
const HiwTile* hiw_alloc_tile(int x0, int x1, unsigned replace) {
    const int S = s_out_scale;
    // Tiles about to be replaced are left out of the total, because they are deleted once their
    // pixels are copied.
    uint64_t total = hiw_tile_bytes(x0, x1, S);
    int kept = 0;
    for (int i = 0; i < s_hiw_n; ++i) {
        if (replace & (1u << i)) continue;
        ++kept;
        total += hiw_tile_bytes(s_hiw_t[i].x0, s_hiw_t[i].x1, S);
    }
    if (kept > HIW_TILES_MAX - 1) return nullptr;
    const int w = (x1 - x0) * S, h = VRAM_H * S;
    // A limit of zero for the dimension or the budget turns that check off.
    if (s_gl_max_dim > 0 && (w > s_gl_max_dim || h > s_gl_max_dim)) return nullptr;
    if (s_vram_budget > 0 && total > s_vram_budget) return nullptr;
    HiwTile t{x0, x1, 0, 0, 0};
    // Errors left by earlier calls are cleared first, so the glGetError check below reports only
    // on these two allocations.
    drain_gl_errors();
    t.tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, &t.rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, t.rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() != GL_NO_ERROR || s_inject_failure) {
        delete_tile(t);
        log_alloc_failure(w, h);
        return nullptr;
    }
    p_glGenFramebuffers(1, &t.fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.rb);
    const GLenum status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("quenvar: GL FBO incomplete (0x%X)\n", status);
        delete_tile(t);
        log_alloc_failure(w, h);
        return nullptr;
    }
    // What is already drawn: the full surface scaled up, then the overlapping tiles at their own scale.
    const int hs = s_hr_scale;
    // Blits are clipped by the scissor, so it has to be off or part of the copy would be lost.
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    p_glBlitFramebuffer(x0 * hs, 0, x1 * hs, VRAM_H * hs, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // These copies overwrite the coarser pixels from the full surface. With an old tile [0,320)
    // and a new one [256,640), columns 256 to 320 are read from offset 256 * S and land at offset
    // 0. This must run before the replaced tiles are deleted.
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& o = s_hiw_t[i];
        const int a = o.x0 > x0 ? o.x0 : x0, b = o.x1 < x1 ? o.x1 : x1;
        if (b <= a) continue;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
        p_glBlitFramebuffer((a - o.x0) * S, 0, (b - o.x0) * S, h, (a - x0) * S, 0, (b - x0) * S, h, GL_COLOR_BUFFER_BIT,
                            GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Kept tiles slide down over replaced ones, and n never passes i, so no unread slot is
    // overwritten. With three tiles and replace = 2, slot 2 moves to slot 1 and the new tile takes
    // slot 2.
    int n = 0;
    for (int i = 0; i < s_hiw_n; ++i) {
        if (replace & (1u << i))
            delete_tile(s_hiw_t[i]);
        else
            s_hiw_t[n++] = s_hiw_t[i];
    }
    s_hiw_t[n++] = t;
    s_hiw_n = n;
    ++s_hiw_grows;
    // The blits copied colour only, so the stencil is rebuilt from the finished pixels.
    rebuild_target_stencil_tiled(t.fbo, w, h, 0, 0, w, h);
    std::printf("quenvar: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, S, w, h,
                (unsigned long long)(hiw_tile_bytes(x0, x1, S) >> 20), s_hiw_n, s_hiw_n == 1 ? "" : "s");
    std::fflush(stdout);
    return &s_hiw_t[s_hiw_n - 1];
}

void hiw_capture_size(int w, int h, int force_4_3, int* out_w, int* out_h) {
    *out_w = w;
    *out_h = h;
    if (!s_hiw) return;
    int W = 0, H = 0;
    window_size(&W, &H);
    if (W <= 0 || H <= 0) return;
    const PictureRect pic =
        picture_fit(W, H, force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den, s_integer_scale);
    // The requested size is reduced only when the fitted picture has a smaller area; a 2560x1920
    // request with a 1280x960 picture becomes 1280x960.
    if (pic.w > 0 && pic.h > 0 && (int64_t)pic.w * pic.h < (int64_t)w * h) *out_w = pic.w, *out_h = pic.h;
}

// Returns a tile that holds all of [x0, x1) after clamping to VRAM, growing the set if needed, or
// null when nothing fits.
const HiwTile* hiw_ensure(int x0, int x1) {
    if (!s_hiw || s_raster_ok != 1) return nullptr;
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 > VRAM_W ? VRAM_W : x1;
    if (x1 <= x0) return nullptr;
    // Flushed before any allocation, so a new tile does not copy the full surface ahead of pending
    // batches.
    flush_batches(0, 0);
    for (int i = 0; i < s_hiw_n; ++i)
        if (s_hiw_t[i].x0 <= x0 && x1 <= s_hiw_t[i].x1) return &s_hiw_t[i];
    // Widened outward to 64-column steps: [100,420) becomes [64,448).
    const int a = x0 & ~63, b = ((x1 + 63) & ~63) > VRAM_W ? VRAM_W : ((x1 + 63) & ~63);
    // [e,g) grows to span every tile, [d,h) only those overlapping the request. With tiles [0,320)
    // and [640,960) and a request of [256,384), they end as [0,960) and [0,384).
    int e = a, g = b, d = a, h = b;
    unsigned all = 0, overlap = 0;
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& t = s_hiw_t[i];
        all |= 1u << i;
        e = t.x0 < e ? t.x0 : e;
        g = t.x1 > g ? t.x1 : g;
        if (t.x1 > a && t.x0 < b) {
            overlap |= 1u << i;
            d = t.x0 < d ? t.x0 : d;
            h = t.x1 > h ? t.x1 : h;
        }
    }
    // Tried from widest to narrowest: one tile for everything, then a merge with the overlapping
    // tiles, then a separate tile beside the rest. The extra conditions skip attempts that would
    // repeat the first one.
    const HiwTile* t = hiw_alloc_tile(e, g, all);
    if (!t && overlap && overlap != all) t = hiw_alloc_tile(d, h, overlap);
    if (!t && s_hiw_n > 0) t = hiw_alloc_tile(a, b, 0);
    if (t) return t;
    if (!s_hiw_refused_logged) {
        s_hiw_refused_logged = 1;
        std::printf("quenvar: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, "
                    "%llu MiB budget); that display presents at 1x\n",
                    a, b, s_out_scale, s_hiw_n, s_hiw_n == 1 ? "" : "s", s_gl_max_dim,
                    (unsigned long long)(s_vram_budget >> 20));
        std::fflush(stdout);
    }
    return nullptr;
}

// Queued work goes first so it cannot land on top of the clear. On return the last touched tile's
// framebuffer, viewport and scissor are still set.
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b) {
    if (w <= 0 || h <= 0 || !s_hiw || s_hiw_n == 0) return;
    hiw_flush_queue();
    const int S = s_out_scale;
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& t = s_hiw_t[i];
        const int a = x > t.x0 ? x : t.x0, e = x + w < t.x1 ? x + w : t.x1;
        if (e <= a) continue;
        p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, (t.x1 - t.x0) * S, VRAM_H * S);
        glEnable(GL_SCISSOR_TEST);
        glScissor((a - t.x0) * S, y * S, (e - a) * S, h * S);
        glClearColor(r, g, b, 0.0f);
        glClearStencil(0);
        // glClear obeys the stencil write mask, so all bits are enabled first.
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
}

void hiw_mirror_rect(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || !s_hiw || s_hiw_n == 0) return;
    hiw_flush_queue();
    const int S = s_out_scale, hs = s_hr_scale;
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& t = s_hiw_t[i];
        const int a = x > t.x0 ? x : t.x0, e = x + w < t.x1 ? x + w : t.x1;
        if (e <= a) continue;
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
        // Stencil is copied along with colour, and GL allows that only with GL_NEAREST.
        p_glBlitFramebuffer(a * hs, y * hs, e * hs, (y + h) * hs, (a - t.x0) * S, y * S, (e - t.x0) * S, (y + h) * S,
                            GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// x2 is inclusive while a tile's x1 is exclusive, so an area starting at column 320 misses tile
// [0,320).
bool hiw_area_in_tiles(int x1, int x2) {
    if (!s_hiw) return false;
    for (int i = 0; i < s_hiw_n; ++i)
        if (s_hiw_t[i].x0 < x2 + 1 && s_hiw_t[i].x1 > x1) return true;
    return false;
}

// Calls draw once per touched tile, so the callback must be repeatable, and the program owning the
// uniforms in u must be current. The area's corners are inclusive.
void hiw_draw_tiles(const DrawUniforms& u, int x1_area, int y1_area, int x2_area, int y2_area, bool lines,
                    void (*draw)(void*), void* ctx) {
    if (!s_hiw || s_hiw_n == 0) return;
    const int S = s_out_scale;
    bool bound = false;
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& t = s_hiw_t[i];
        const int c0 = t.x0 > x1_area ? t.x0 : x1_area, c1 = t.x1 < x2_area + 1 ? t.x1 : x2_area + 1;
        const int r0 = y1_area > 0 ? y1_area : 0, r1 = y2_area < VRAM_H - 1 ? y2_area : VRAM_H - 1;
        if (c1 <= c0 || r1 < r0) continue;
        p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, (t.x1 - t.x0) * S, VRAM_H * S);
        glEnable(GL_SCISSOR_TEST);
        glScissor((c0 - t.x0) * S, r0 * S, (c1 - c0) * S, (r1 - r0 + 1) * S);
        p_glUniform1f(u.shift, s_shift_hi);
        // Tile [320,640) gets -320 and 160 here, where the full surface uses 0 and 512.
        p_glUniform1f(u.xoff, (float)-t.x0);
        p_glUniform1f(u.xhalf, (float)(t.x1 - t.x0) / 2.0f);
        if (lines) glLineWidth((float)S);
        draw(ctx);
        bound = true;
    }
    // No tile was touched, so no state was changed and there is nothing to restore.
    if (!bound) return;
    // Uniforms, line width, framebuffer and viewport return to the full surface's values; the
    // scissor stays as the last tile left it.
    p_glUniform1f(u.shift, s_shift_hr);
    p_glUniform1f(u.xoff, 0.0f);
    p_glUniform1f(u.xhalf, 512.0f);
    if (lines) glLineWidth(1.0f);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, VRAM_W * s_hr_scale, VRAM_H * s_hr_scale);
}

// The queue is flushed while the tiles still exist. Without a context no GL call is made and the
// tiles are simply forgotten.
void hiw_free_all(void) {
    if (s_ctx) hiw_flush_queue();
    hq_drop();
    if (s_ctx)
        for (int i = 0; i < s_hiw_n; ++i) delete_tile(s_hiw_t[i]);
    s_hiw_n = 0;
}

}  // namespace glr
