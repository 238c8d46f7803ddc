// CPU-frame, blank and held presents, the hold of the last picture and the present record ring.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "core/hooks/frame_hooks.h"
#include "gpu/gpu_hooks.h"
#include "render_gl/gl_host_hooks.h"
#include "render_gl/gl_internal.h"
#include "render_gl/threads/present_thread.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/wide/wide.h"

namespace glr {

// Counts the records ever written and is also the index of the next one; its remainder by
// PRES_RING picks the slot.
uint64_t s_pres_seq = 0;
uint64_t s_fmv_chroma_frames = 0;

namespace {

enum { PRES_RING = 4096 };

// pres_read copies a record as raw bytes into a buffer the caller sized at 36, so a layout change
// would overrun it or shift its fields.
static_assert(sizeof(GlPresentRecord) == 36, "present record layout");

GlPresentRecord* s_pres_ring = nullptr;
// Stays -1 until the first record reads the environment, after which the answer is fixed for the
// process.
int s_probe_on = -1;
// s_hold_kind is 0 for no hold, 1 for a window picture (drawn, or still a recipe) and 2 for a
// source picture that is fitted to the window only when shown.
GLuint s_hold_tex = 0, s_hold_fbo = 0;
int s_hold_tw = 0, s_hold_th = 0, s_hold_kind = 0;
int s_hold_fixed_43 = 0, s_hold_linear = 0;  // a kind-2 hold: shown at 4:3, drawn filtered
// A kind-1 hold not drawn yet: the recipe of the present it holds, with the present settings it used.
HoldRecipe s_recipe{};
// hold_defer_next sets offered, and the next hold_capture_drawable turns that into pending.
// s_known_writes is a nesting count that silences hold_watch_bind while above zero.
int s_recipe_offered = 0, s_recipe_pending = 0, s_known_writes = 0;
// A pending recipe whose source rectangle was copied aside before the surface changed: it reads the
// copy (a texture of the source's size, the rectangle at its own place), so nothing needs watching.
int s_recipe_copied = 0;
int s_hold_showing = 0;  // the hold is being shown: a copied recipe is drawn now
GLuint s_hold_src_tex = 0, s_hold_src_fbo = 0;
int s_hold_src_w = 0, s_hold_src_h = 0;
// Copies of the present settings at the time of the offer, since the live ones may have changed by
// the time the recipe is drawn.
float s_recipe_gamma = 1.0f, s_recipe_scan_strength = 0.0f;
int s_recipe_scan_on = 0;

// Makes the hold texture exactly w x h, keeping its storage when the size already matches. When it
// reallocates, it leaves texture 0 and framebuffer 0 bound, so a caller in the middle of other
// drawing must save both first.
void hold_ensure_tex(int w, int h) {
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    if (!s_hold_tex) {
        glGenTextures(1, &s_hold_tex);
        p_glGenFramebuffers(1, &s_hold_fbo);
    }
    if (w == s_hold_tw && h == s_hold_th) return;
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_tw = w;
    s_hold_th = h;
}

void clear_window(int W, int H) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A clear obeys the scissor box, so a leftover scissor would keep old pixels in the window.
    // The test stays off on return.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Copies the pending recipe's source rectangle (with a texel around it for filtered edges) into a
// texture of the source's size and points the recipe at it. False when that cannot be done.
bool hold_copy_source(void) {
    HoldRecipe& r = s_recipe;
    if (!s_ctx || !r.tex || !r.fbo || r.scale < 1) return false;
    // Called in the middle of other drawing: every binding touched here is put back.
    GLint prev_tex = 0, prev_unit = 0, read_fb = 0, draw_fb = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &prev_unit);
    // The texture binding belongs to a unit, so unit 0 is selected before its binding is read, and
    // the restore goes in reverse order.
    p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev_tex);
    GLint tw = 0, th = 0;
    glBindTexture(GL_TEXTURE_2D, r.tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    // A texture without storage has nothing to copy. The two bindings changed so far are put back
    // before leaving.
    if (tw <= 0 || th <= 0) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)prev_tex);
        p_glActiveTexture((GLenum)prev_unit);
        return false;
    }
    if (!s_hold_src_tex) {
        glGenTextures(1, &s_hold_src_tex);
        p_glGenFramebuffers(1, &s_hold_src_fbo);
    }
    // The copy keeps the full size of the source, so the recipe's coordinates and texture size
    // stay valid without any conversion.
    if (tw != s_hold_src_w || th != s_hold_src_h) {
        glBindTexture(GL_TEXTURE_2D, s_hold_src_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
        p_glBindFramebuffer_raw(GL_FRAMEBUFFER, s_hold_src_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_src_tex, 0);
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, (GLuint)read_fb);
        p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, (GLuint)draw_fb);
        s_hold_src_w = tw;
        s_hold_src_h = th;
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)prev_tex);
    p_glActiveTexture((GLenum)prev_unit);
    const int S = r.scale;
    auto clampi = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
    // The recipe is in unscaled pixels and the blit in texels. With src_x 10, w 320 and scale 2
    // the span is 20..660, widened to 19..661 and then clamped to the texture.
    const int x0 = clampi(r.src_x * S - 1, 0, tw), x1 = clampi((r.src_x + r.w) * S + 1, 0, tw);
    const int y0 = clampi(r.y * S - 1, 0, th), y1 = clampi((r.y + r.h) * S + 1, 0, th);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // A blit is clipped by the scissor of the draw framebuffer, which here belongs to the
    // interrupted drawing.
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, r.fbo);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, s_hold_src_fbo);
    if (x1 > x0 && y1 > y0) p_glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, (GLuint)read_fb);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, (GLuint)draw_fb);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    // Only the texture is replaced. r.fbo still names the original surface, which does no harm
    // because s_recipe_copied ends the watching that compares against it.
    r.tex = s_hold_src_tex;
    s_recipe_copied = 1;
    return true;
}

}  // namespace

// Only notes the recipe and the settings of the moment. Nothing is drawn, and it does not count as
// the hold until hold_capture_drawable picks it up.
void hold_defer_next(const HoldRecipe& r) {
    s_recipe = r;
    s_recipe_gamma = s_present_gamma;
    s_recipe_scan_on = s_scanline_on;
    s_recipe_scan_strength = s_scanline_strength;
    s_recipe_offered = 1;
}

// Makes a pending recipe independent of its source surface. While the hold is not on show, a copy
// of the source rectangle does; when it is being shown, or when the copy fails, the window picture
// is drawn into the hold texture.
void hold_settle(void) {
    if (!s_recipe_pending) return;
    // Until the hold is shown, copying the source aside is enough: the window-sized drawing waits.
    if (!s_hold_showing && (s_recipe_copied || hold_copy_source())) return;
    // Cleared before any drawing, so that a call to hold_watch_bind or hold_note_change made
    // during it finds nothing pending and cannot enter here again.
    s_recipe_pending = 0;
    s_recipe_copied = 0;
    const HoldRecipe& r = s_recipe;
    if (!s_ctx || r.W <= 0 || r.H <= 0) {
        // Kind 0 makes gl_renderer_present_hold_last return 0 instead of showing a stale texture.
        s_hold_kind = 0;
        return;
    }
    // The window's drawing again, into the hold in place of the window, in the middle of whatever the
    // caller was doing: its state is put back afterwards.
    GLint read_fb = 0, draw_fb = 0, viewport[4], scissor[4], program = 0, vao = 0, unit = 0, tex0 = 0;
    GLfloat clear[4];
    GLboolean mask[4];
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    const GLenum caps[4] = {GL_SCISSOR_TEST, GL_BLEND, GL_STENCIL_TEST, GL_DEPTH_TEST};
    GLboolean was_on[4];
    // Each of these could drop or alter pixels of the redraw, so all four are switched off and
    // only those found on are enabled again at the end.
    for (int i = 0; i < 4; ++i) {
        was_on[i] = glIsEnabled(caps[i]);
        glDisable(caps[i]);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glActiveTexture(GL_TEXTURE0);
    // Read after unit 0 is selected and before hold_ensure_tex, which may unbind the texture.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex0);
    hold_ensure_tex(r.W, r.H);
    // From here to pt_window_standin(0) the hold takes the place of the window, so the bind of
    // framebuffer 0 below leads to the hold texture.
    pt_window_standin(s_hold_fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, r.W, r.H);
    // The texture may still contain an earlier hold, so it is cleared unless the picture covers
    // every pixel of it.
    if (!(r.pic.x == 0 && r.pic.y == 0 && r.pic.w == r.W && r.pic.h == r.H)) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    present_bezel(r.W, r.H, r.pic.x, r.pic.y, r.pic.w, r.pic.h);
    // The shared present settings are swapped for those saved with the recipe during this one draw
    // and then put back, so the hold looks like the present it stands for.
    const float gamma = s_present_gamma, strength = s_scanline_strength;
    const int scan = s_scanline_on;
    s_present_gamma = s_recipe_gamma;
    s_scanline_on = s_recipe_scan_on;
    s_scanline_strength = s_recipe_scan_strength;
    present_target_quad(r.tex, r.src_x, r.y, r.w, r.h, r.smooth, r.tex_w, r.tex_h, r.pic.x, r.pic.y, r.pic.w, r.pic.h,
                        1, 1, r.scale);
    s_present_gamma = gamma;
    s_scanline_on = scan;
    s_scanline_strength = strength;
    pt_window_standin(0);
    // Goes to unit 0, which is still active, and so must come before the caller's unit is selected
    // again.
    glBindTexture(GL_TEXTURE_2D, (GLuint)tex0);
    p_glActiveTexture((GLenum)unit);
    p_glBindVertexArray((GLuint)vao);
    p_glUseProgram((GLuint)program);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, (GLuint)read_fb);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, (GLuint)draw_fb);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    for (int i = 0; i < 4; ++i)
        if (was_on[i]) glEnable(caps[i]);
    s_hold_kind = 1;
}

// To be called before the surface changes, since settling reads the old pixels. The bounds are
// inclusive: for a recipe covering x 0..319, a change starting at 319 settles it and one starting
// at 320 does not.
void hold_note_change(int x0, int y0, int x1, int y1) {
    if (s_recipe_pending && !s_recipe_copied && x0 <= s_recipe.vram_x1 && x1 >= s_recipe.vram_x0 && y0 <= s_recipe.vram_y1 &&
        y1 >= s_recipe.vram_y0)
        hold_settle();
}

// Calls must come in pairs; they may nest. While the count is above zero, hold_watch_bind stays
// quiet, but hold_note_change still tests its rectangles.
void hold_known_writes(int on) { s_known_writes += on ? 1 : -1; }

// Binding the source surface for anything but reading is taken as a coming write, whatever area it
// will touch, so the recipe is settled first. A read binding cannot change it.
void hold_watch_bind(GLenum target, GLuint framebuffer) {
    if (s_recipe_pending && !s_recipe_copied && !s_known_writes && target != GL_READ_FRAMEBUFFER &&
        framebuffer == s_recipe.fbo)
        hold_settle();
}

void hold_capture_drawable(void) {
    // An offered recipe replaces the window copy altogether. The flag is used up here, so one
    // offer serves one capture.
    if (s_recipe_offered) {
        s_recipe_offered = 0;
        s_recipe_pending = 1;
        s_recipe_copied = 0;
        s_hold_kind = 1;
        return;
    }
    s_recipe_pending = s_recipe_copied = 0;
    int W = 0, H = 0;
    window_size(&W, &H);
    if (W <= 0 || H <= 0) return;
    hold_ensure_tex(W, H);
    // Without a recipe the window itself is copied, which must happen before the swap, as the back
    // buffer is undefined afterwards.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = 1;
}

// Keeps the source picture instead of the window. x, y, w and h are unscaled pixels and are
// multiplied by the scale of the surface that fbo belongs to.
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int smooth) {
    if (w <= 0 || h <= 0 || fbo == 0 || !s_ctx) return;
    // The VRAM surface holds pixels at its own scale; window tiles and wide surfaces at the output's.
    const int surface = fbo == s_hr_fbo ? s_hr_scale : s_out_scale;
    const int s = surface > 1 ? surface : 1;
    int cw = w * s, ch = h * s;
    // May change cw and ch from the plain scaled size; the blit then stretches, and only in that
    // case does smooth choose linear filtering.
    hiw_capture_size(w * s, h * s, force_4_3, &cw, &ch);
    // A waiting recipe would otherwise be drawn later over the picture captured here.
    s_recipe_pending = s_recipe_offered = s_recipe_copied = 0;
    hold_ensure_tex(cw, ch);
    const bool resized = cw != w * s || ch != h * s;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(x * s, y * s, (x + w) * s, (y + h) * s, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT,
                        smooth && resized ? GL_LINEAR : GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The shape and filter are stored rather than applied, because gl_renderer_present_hold_last
    // fits the picture to the window size it finds then.
    s_hold_kind = 2;
    s_hold_fixed_43 = force_4_3 != 0;
    s_hold_linear = smooth != 0;
}

// Forgets the picture but keeps the textures and their sizes for the next hold.
void hold_drop(void) { s_hold_kind = s_recipe_pending = s_recipe_offered = s_recipe_copied = 0; }

void swap_state_release(void);

// Drops the GL names without deleting the objects, so the next hold generates new ones.
void present_state_release(void) {
    swap_state_release();
    s_hold_tex = s_hold_fbo = 0;
    // The sizes must go with the names, or hold_ensure_tex would find a matching size and return
    // before giving the new texture any storage.
    s_hold_tw = s_hold_th = 0;
    s_hold_kind = s_recipe_pending = s_recipe_offered = s_recipe_copied = 0;
    s_hold_src_tex = s_hold_src_fbo = 0;
    s_hold_src_w = s_hold_src_h = 0;
}

// Adds one record to the ring, which is allocated on the first call. If that fails, nothing is
// recorded and s_pres_seq does not advance. Coordinates are narrowed to 16 bits.
void pres_record(int path, int sx, int sy, int sw, int sh, int vx, int vy, int vw, int vh) {
    if (!s_pres_ring) {
        s_pres_ring = static_cast<GlPresentRecord*>(std::calloc(PRES_RING, sizeof(GlPresentRecord)));
        if (!s_pres_ring) return;
    }
    if (s_probe_on < 0) {
        const char* v = std::getenv("PSX_GL_PRESENT_PROBE");
        s_probe_on = (v && v[0] == '1') ? 1 : 0;
    }
    GlPresentRecord r{};
    r.frame = (uint32_t)s_frame_count;
    r.ticks = SDL_GetTicks();
    r.path = (uint8_t)path;
    r.sx = (int16_t)sx;
    r.sy = (int16_t)sy;
    r.sw = (int16_t)sw;
    r.sh = (int16_t)sh;
    r.vx = (int16_t)vx;
    r.vy = (int16_t)vy;
    r.vw = (int16_t)vw;
    r.vh = (int16_t)vh;
    if (s_probe_on == 1) {
        // Read before the probe's own GL calls, so the error stored comes from earlier work.
        // Reading it also clears that flag.
        r.gl_error = (uint16_t)glGetError();
        if (vw > 0 && vh > 0) {
            uint8_t px[4] = {0, 0, 0, 0};
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            // One pixel from the middle of the picture. It makes the CPU wait for the GPU, which
            // is why the probe has to be asked for.
            glReadPixels(vx + vw / 2, vy + vh / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            r.r = px[0];
            r.g = px[1];
            r.b = px[2];
        }
        // For path 0 the middle of the source rectangle is read too, scaled to the surface, so a
        // record can tell a wrong source from a wrong present.
        if (path == 0 && sw > 0 && sh > 0 && s_hr_fbo) {
            uint8_t px[4] = {0, 0, 0, 0};
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels((sx + sw / 2) * s_hr_scale, (sy + sh / 2) * s_hr_scale, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            r.hr_r = px[0];
            r.hr_g = px[1];
            r.hr_b = px[2];
            r.source_probe = 1;
        }
    }
    s_pres_ring[s_pres_seq % PRES_RING] = r;
    ++s_pres_seq;
}

// Only the newest 4096 records remain. After 5000 writes, indexes 904 to 4999 can be read, and 903
// fails because its slot has been reused.
int pres_read(uint64_t index, uint8_t* out36) {
    if (!s_pres_ring || index >= s_pres_seq || s_pres_seq - index > PRES_RING) return 0;
    std::memcpy(out36, &s_pres_ring[index % PRES_RING], sizeof(GlPresentRecord));
    return 1;
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_present(const uint32_t* pixels, int fw, int fh, int smooth, int force_4_3, int visible_w) {
    rth_guard("present");
    if (!s_ctx || s_raster_ok != 1 || !pixels || fw <= 0 || fh <= 0) return;
    int W = 0, H = 0;
    window_size(&W, &H);
    clear_window(W, H);
    PictureRect pic = picture_fit(W, H, force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den, s_integer_scale);
    // A frame of fewer than 192 lines keeps the line height of a 240-line picture and is centred.
    // With pic.h 960 and fh 160, the height becomes 640 and the top moves down by 160.
    if (fh >= 1 && fh <= 191) {
        const int nh = pic.h * fh / 240 > 1 ? pic.h * fh / 240 : 1;
        pic.y += (pic.h - nh) / 2;
        pic.h = nh;
    }
    const bool cropped = visible_w > 0 && visible_w < fw;
    // The width shrinks in proportion to the visible columns while the left edge stays, so the
    // pixels keep their shape.
    if (cropped) pic.w = pic.w * visible_w / fw > 1 ? pic.w * visible_w / fw : 1;
    // With smooth set, a setting of 0 gives nearest, 1 gives plain linear, and 2 or more gives
    // linear plus a sharp mode one lower than the setting. Without smooth it is nearest in every
    // case.
    const int d = smooth ? s_fmv_filter_cfg - 1 : -1;
    const int sharp = d >= 1 ? d : 0;
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    const GLint filter = d >= 0 ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A frame of the same size reuses the texture storage; a new size reallocates it and is
    // remembered for the next call.
    if (fw == s_present_w && fh == s_present_h) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fw, fh, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, fw, fh, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_present_w = fw;
        s_present_h = fh;
    }
    glViewport(pic.x, pic.y, pic.w, pic.h);
    p_glUseProgram(s_present_prog);
    p_glUniform1i(s_present_uTex, 0);
    p_glUniform1f(s_present_uGamma, s_present_gamma);
    p_glUniform1i(s_present_uSharp, sharp);
    if (sharp == 1 || sharp == 2) {
        p_glUniform2f(s_present_uTexSize, (float)fw, (float)fh);
        p_glUniform2f(s_present_uSharpScale, (float)pic.w / fw, (float)pic.h / fh);
    }
    const bool scan = s_scanline_on && pic.h > 0;
    p_glUniform1i(s_present_uScanline, scan ? 1 : 0);
    if (scan) {
        p_glUniform1f(s_present_uScanStrength, s_scanline_strength);
        p_glUniform1f(s_present_uScanLines, (float)fh);
        p_glUniform1f(s_present_uScanScale, (float)pic.h / fh);
    }
    // Half a texel, so that the outermost samples fall on texel centres. When cropped, this also
    // keeps linear filtering from mixing in the first hidden column.
    const float hx = 0.5f / fw, hy = 0.5f / fh;
    if (cropped)
        p_glUniform4f(s_present_uUvRect, hx, hy, (float)visible_w / fw - hx, 1.0f - hy);
    else
        p_glUniform4f(s_present_uUvRect, hx, hy, 1.0f - hx, 1.0f - hy);
    p_glBindVertexArray(s_present_vao);
    if (s_fmv_chroma && s_present_d24) {
        p_glUniform1i(s_present_uChroma, 1);
        p_glUniform2f(s_present_uTexSize, (float)fw, (float)fh);
        ++s_fmv_chroma_frames;
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // A uniform keeps its value in the program, so it is set back for later draws that do not
        // want the chroma path.
        p_glUniform1i(s_present_uChroma, 0);
    } else {
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    present_swap_tail(2, 0, 0, fw, fh, pic);
}

// Shows a black window. It goes through the same tail as a picture, with an empty source rectangle
// and the whole window as its target.
void gl_renderer_present_blank(void) {
    rth_guard("present_blank");
    if (!s_ctx || s_raster_ok != 1) return;
    int W = 0, H = 0;
    window_size(&W, &H);
    clear_window(W, H);
    present_swap_tail(3, 0, 0, 0, 0, PictureRect{0, 0, W, H});
}

// Returns 1 after a swap and 0, with nothing swapped, when there is no hold to show.
int gl_renderer_present_hold_last(void) {
    rth_guard("present_hold_last");
    int W = 0, H = 0;
    window_size(&W, &H);
    if (!s_ctx || s_raster_ok != 1 || s_hold_kind == 0 || W <= 0 || H <= 0) return 0;
    // Raised only around this call, to make hold_settle draw the recipe instead of stopping at a
    // copy of its source.
    s_hold_showing = 1;
    hold_settle();
    s_hold_showing = 0;
    // Checked again because hold_settle gives up the hold when the recipe has no usable window
    // size.
    if (s_hold_kind == 0) return 0;
    clear_window(W, H);
    const int tw = s_hold_tw, th = s_hold_th;
    if (s_hold_kind == 2) {
        // A blended frame's source: presented as a picture, then kept as the window it gave.
        const PictureRect pic = picture_fit(W, H, s_hold_fixed_43 ? 4 : s_aspect_num, s_hold_fixed_43 ? 3 : s_aspect_den,
                                            s_integer_scale);
        present_target_quad(s_hold_tex, 0, 0, tw, th, s_hold_linear, (float)tw, (float)th, pic.x, pic.y, pic.w, pic.h, 1, 1,
                            1);
        glBindTexture(GL_TEXTURE_2D, 0);
        // Has to come before the swap, while the window still has the picture. The hold normally
        // becomes kind 1, so a repeat shows this result again.
        hold_capture_drawable();
        gpu_timeline_note(6, 4, 0);
        latency_ring_mark(2);
        gl_swap_with_osd();
        latency_ring_mark(3);
        ++s_probe_swap;
        return 1;
    }
    PictureRect r{0, 0, W, H};
    // Compares the two shapes by cross products in 64 bits, without division. A 1280x960 hold in a
    // 1920x1080 window gives 1382400 < 1843200, so the width becomes 1440 with 240 black pixels at
    // each side.
    if ((int64_t)W * th != (int64_t)H * tw) {
        if ((int64_t)H * tw < (int64_t)W * th) {
            r.w = H * tw / th > 1 ? H * tw / th : 1;
            r.x = (W - r.w) / 2;
        } else {
            r.h = W * th / tw > 1 ? W * th / tw : 1;
            r.y = (H - r.h) / 2;
        }
    }
    // A kind-1 hold already contains the bezel, gamma and scanlines of its present, so it is drawn
    // as a finished picture, unlike the kind-2 source above.
    present_target_quad(s_hold_tex, 0, 0, tw, th, 0, (float)tw, (float)th, r.x, r.y, r.w, r.h, 0, 0, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    gpu_timeline_note(6, 4, 0);
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    return 1;
}

// The total is one past the newest index that gl_renderer_pres_get accepts.
uint64_t gl_renderer_pres_total(void) { return s_pres_seq; }
int gl_renderer_pres_get(uint64_t index, uint8_t* out36) { return out36 ? pres_read(index, out36) : 0; }

}  // extern "C"
