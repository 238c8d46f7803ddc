// Draw states compiled ahead of their first use. A software OpenGL driver compiles its code for each
// combination of program, blend, stencil, texture formats and target formats on the first draw that
// uses it: tens of milliseconds each with its disk cache warm, over a hundred with it empty, which
// makes the first frame of a scene late. Only the context that draws can compile for itself: the host
// has the whole table below drawn while the window first opens, before its first frame (no frame can
// hold one compile of an empty cache, and a game's blank stretch is too short for the table), and hands
// the renderer frames in which the window shows nothing new (the display off, its blank already shown)
// for what a stop cut short, one state each. Each state is drawn with an empty triangle (or a one-pixel
// clear of a target of its own), through the same state changes as the real draws.
// Measured on Mesa 22.3 with the driver's disk cache disabled: the first present that covers pixels makes
// every state drawn into the surface before it compile once more on its next draw (a present into a
// viewport of no pixels does not), so the table reads the surface into a small target of its own, with
// pixels covered, before any state that draws into the surface. A second context sharing the objects
// does not help: each context compiles its own.
// The flat and textured programs read the row table through a buffer texture, whose slot the driver
// gives no sampler state of its own: it keeps the one the last draw through that slot set, and the
// batches' compiled code is keyed on it. The window's smooth present leaves a linear one, uploads and
// copies a nearest one, so every state compiled after the one came out again after the other (measured:
// the title's first frame, after its first present, compiled its three states again, 80-230 ms). A
// draw through the slot with a nearest, edge-clamped texture, after each swap and before each warm
// draw, gives every batch the one state the table is warmed under. (The same slot, not a bounded store
// of compiled states, is why the table's first states used to compile again at the title: with the
// reset they are held without being drawn again.)
#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/gl_warm.h"

namespace glr {

namespace {

// The order is how soon a scene is likely to need each: the present and the fill every frame, the
// surface's read back before a draw samples what was drawn, the CPU copy's upload, then opaque and
// semi-transparent flat and textured batches, then the mask check's variants.
constexpr WarmState kWarmStates[] = {
    {WARM_SAMPLER_RESET, -1, 0, 0}, {WARM_PRESENT, -1, 0, 0}, {WARM_SURFACE_READ, -1, 0, 0}, {WARM_FILL, -1, 0, 0},
    {WARM_PACK, -1, 0, 0},    {WARM_UPLOAD, -1, 0, 0},

    {WARM_FLAT, -1, 0, 0},    {WARM_TEX_PLAIN, -1, 0, 0}, {WARM_TEX_FULL, -1, 0, 0},
    {WARM_FLAT, 0, 0, 0},     {WARM_TEX_PLAIN, 0, 0, 0},  {WARM_FLAT, 1, 0, 0},
    {WARM_TEX_PLAIN, 1, 0, 0}, {WARM_FLAT, 2, 0, 0},     {WARM_TEX_PLAIN, 2, 0, 0},
    {WARM_FLAT, 3, 0, 0},     {WARM_TEX_PLAIN, 3, 0, 0},  {WARM_TEX_PLAIN, 4, 0, 0},
    {WARM_TEX_FULL, 0, 0, 0}, {WARM_TEX_FULL, 1, 0, 0},   {WARM_TEX_FULL, 2, 0, 0},
    {WARM_TEX_FULL, 3, 0, 0}, {WARM_TEX_FULL, 4, 0, 0},

    {WARM_FLAT, -1, 0, 1},    {WARM_TEX_COLOUR, -1, 0, 1}, {WARM_TEX_PLAIN, -1, 0, 1}, {WARM_FLAT, -1, 1, 1},
    {WARM_TEX_PLAIN, -1, 1, 1}, {WARM_FLAT, 0, 0, 1},    {WARM_TEX_PLAIN, 0, 0, 1},
    {WARM_FLAT, 1, 0, 1},     {WARM_TEX_PLAIN, 1, 0, 1},  {WARM_FLAT, 2, 0, 1},
    {WARM_TEX_PLAIN, 2, 0, 1}, {WARM_FLAT, 3, 0, 1},     {WARM_TEX_PLAIN, 3, 0, 1},
};
constexpr int kWarmCount = int(sizeof kWarmStates / sizeof kWarmStates[0]);

int s_warm_next = 0;
bool s_reset_ready = false;  // the sampler reset's draw is compiled
// Its 1 x 1 texture (nearest and edge-clamped) and a 1 x 1 target of its own: drawn into the window
// just after a swap, the same draw costs the driver's taking up of the new back buffer (0.2-0.4 ms).
GLuint s_reset_tex = 0, s_reset_target = 0, s_reset_fbo = 0;

// The state the warm draws change, put back afterwards so that no later draw depends on the warm-up.
struct SavedState {
    GLint viewport[4], scissor[4], stencil_writemask, clear_stencil, active_texture, textures[3], framebuffer[2],
        program, vertex_array, blend_func[4], blend_equation[2], stencil_func[3], stencil_op[3];
    GLfloat clear_colour[4], blend_colour[4];
    GLboolean scissor_on, blend_on, stencil_on, colour_mask[4];

    void save() {
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissor);
        glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_writemask);
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &clear_stencil);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_colour);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active_texture);
        for (int unit = 0; unit < 3; ++unit) {
            p_glActiveTexture(GL_TEXTURE0 + unit);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures[unit]);
        }
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer[0]);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer[1]);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
        glGetBooleanv(GL_COLOR_WRITEMASK, colour_mask);
        const GLenum blend_names[4] = {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA};
        for (int i = 0; i < 4; ++i) glGetIntegerv(blend_names[i], &blend_func[i]);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &blend_equation[0]);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blend_equation[1]);
        glGetFloatv(GL_BLEND_COLOR, blend_colour);
        glGetIntegerv(GL_STENCIL_FUNC, &stencil_func[0]);
        glGetIntegerv(GL_STENCIL_REF, &stencil_func[1]);
        glGetIntegerv(GL_STENCIL_VALUE_MASK, &stencil_func[2]);
        glGetIntegerv(GL_STENCIL_FAIL, &stencil_op[0]);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &stencil_op[1]);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &stencil_op[2]);
        scissor_on = glIsEnabled(GL_SCISSOR_TEST);
        blend_on = glIsEnabled(GL_BLEND);
        stencil_on = glIsEnabled(GL_STENCIL_TEST);
    }
    void restore() const {
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
        glStencilMask((GLuint)stencil_writemask);
        glClearStencil(clear_stencil);
        glClearColor(clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]);
        for (int unit = 0; unit < 3; ++unit) {
            p_glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, (GLuint)textures[unit]);
        }
        p_glActiveTexture((GLenum)active_texture);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)framebuffer[0]);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)framebuffer[1]);
        p_glUseProgram((GLuint)program);
        p_glBindVertexArray((GLuint)vertex_array);
        glColorMask(colour_mask[0], colour_mask[1], colour_mask[2], colour_mask[3]);
        p_glBlendFuncSeparate((GLenum)blend_func[0], (GLenum)blend_func[1], (GLenum)blend_func[2], (GLenum)blend_func[3]);
        p_glBlendEquationSeparate((GLenum)blend_equation[0], (GLenum)blend_equation[1]);
        p_glBlendColor(blend_colour[0], blend_colour[1], blend_colour[2], blend_colour[3]);
        glStencilFunc((GLenum)stencil_func[0], stencil_func[1], (GLuint)stencil_func[2]);
        glStencilOp((GLenum)stencil_op[0], (GLenum)stencil_op[1], (GLenum)stencil_op[2]);
        (scissor_on ? glEnable : glDisable)(GL_SCISSOR_TEST);
        (blend_on ? glEnable : glDisable)(GL_BLEND);
        (stencil_on ? glEnable : glDisable)(GL_STENCIL_TEST);
    }
};

// The surface's filters, bound on unit 0 and put back when the scope ends: a present sets its own on
// the texture itself.
struct SurfaceFiltersKept {
    GLint min_filter = GL_NEAREST, mag_filter = GL_NEAREST;
    SurfaceFiltersKept() {
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_hr_tex);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    }
    ~SurfaceFiltersKept() {
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_hr_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    }
};

// The present of the surface into the window, in a viewport of no pixels; the surface's filters are
// put back (the present sets them on the texture itself).
void warm_present(int smooth) {
    const SurfaceFiltersKept kept;
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    present_target_quad(s_hr_tex, 0, 0, 1, 1, smooth, (float)VRAM_W, (float)VRAM_H, 0, 0, 0, 0, 1, 1, s_hr_scale);
}

// The present's read of the surface, as the window's present draws it, into a 2 x 2 target: only a
// present that covers pixels keeps the surface's states (see the top of this file).
void warm_surface_read(int smooth) {
    const SurfaceFiltersKept kept;
    GLuint tex = make_tex(GL_RGBA8, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE), fbo = 0;
    if (make_fbo(&fbo, tex, 0)) {
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_STENCIL_TEST);
        // The viewport of the window's picture (clipped to the target) picks the program the present
        // itself would use.
        int W = 0, H = 0;
        window_size(&W, &H);
        const PictureRect pic = picture_fit(W, H, s_aspect_num, s_aspect_den, s_integer_scale);
        present_quad_into(fbo, s_hr_tex, 0, 0, 320, 240, smooth, (float)VRAM_W, (float)VRAM_H, 0, 0,
                          pic.w > 2 ? pic.w : 2, pic.h > 2 ? pic.h : 2, 1, 1, s_hr_scale);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    if (fbo) p_glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
}

// The sampler reset's draw: the plain present of a 1 x 1 texture into a target of its own, in a viewport
// of no pixels (its unit 0 slot is the batches' row-table slot). Leaves the program, vertex array, unit
// 0's texture, the framebuffer, viewport and the scissor, blend and stencil tests changed.
void sampler_reset_draw(void) {
    if (!s_reset_tex) {
        s_reset_tex = make_tex(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
        s_reset_target = make_tex(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
        if (!make_fbo(&s_reset_fbo, s_reset_target, 0)) s_reset_fbo = 0;  // then the window's
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    present_quad_into(s_reset_fbo, s_reset_tex, 0, 0, 1, 1, 0, 1.0f, 1.0f, 0, 0, 0, 0, 1, 0, 1);
}

// What the reset's draw changes, put back without the framebuffer binding's hooks: it runs after a swap,
// in no frame's drawing.
struct ResetKept {
    GLint framebuffer[2], program, vertex_array, viewport[4], active_texture, texture0;
    GLboolean scissor_on, blend_on, stencil_on;
    ResetKept() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer[0]);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer[1]);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active_texture);
        p_glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture0);
        scissor_on = glIsEnabled(GL_SCISSOR_TEST);
        blend_on = glIsEnabled(GL_BLEND);
        stencil_on = glIsEnabled(GL_STENCIL_TEST);
    }
    ~ResetKept() {
        p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, (GLuint)framebuffer[0]);
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, (GLuint)framebuffer[1]);
        p_glUseProgram((GLuint)program);
        p_glBindVertexArray((GLuint)vertex_array);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture0);
        p_glActiveTexture((GLenum)active_texture);
        (scissor_on ? glEnable : glDisable)(GL_SCISSOR_TEST);
        (blend_on ? glEnable : glDisable)(GL_BLEND);
        (stencil_on ? glEnable : glDisable)(GL_STENCIL_TEST);
    }
};

// The surface's read back into the 1x VRAM texture (gl_coherence.cpp's pack), scissored to no pixel.
void warm_pack(void) {
    const SurfaceFiltersKept kept;  // binds the surface on unit 0
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glViewport(0, 0, VRAM_W, VRAM_H);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 0, 0);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glUseProgram(s_pack_prog);
    p_glUniform1i(s_uPackHr, 0);
    p_glUniform1i(s_uPackScale, s_hr_scale);
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// A fill's scissored colour and stencil clear, on a 2 x 2 target of the surface's formats: a clear of
// part of a target is drawn, and compiled, as a quad.
void warm_fill(void) {
    GLuint tex = make_tex(GL_RGBA8, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE), rb = 0, fbo = 0;
    p_glGenRenderbuffers(1, &rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 2, 2);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (make_fbo(&fbo, tex, rb)) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, 2, 2);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    if (fbo) p_glDeleteFramebuffers(1, &fbo);
    p_glDeleteRenderbuffers(1, &rb);
    glDeleteTextures(1, &tex);
}

void warm(const WarmState& w, int smooth) {
    // The batches' states are compiled under the sampler state every swap leaves.
    const bool batch = w.kind == WARM_FLAT || w.kind == WARM_TEX_PLAIN || w.kind == WARM_TEX_FULL || w.kind == WARM_TEX_COLOUR;
    if (batch && s_reset_ready) sampler_reset_draw();
    switch (w.kind) {
    case WARM_NONE: break;
    case WARM_SAMPLER_RESET:
        sampler_reset_draw();
        s_reset_ready = true;
        break;
    case WARM_PRESENT: warm_present(smooth); break;
    case WARM_SURFACE_READ: warm_surface_read(smooth); break;
    case WARM_FILL: warm_fill(); break;
    case WARM_PACK: warm_pack(); break;
    case WARM_UPLOAD: upload_warm(); break;
    case WARM_FLAT: flat_batch_warm(w.semi, w.mask, w.check); break;
    case WARM_TEX_PLAIN:
    case WARM_TEX_FULL: tex_batch_warm(w.semi, w.mask, w.check, w.kind == WARM_TEX_FULL); break;
    case WARM_TEX_COLOUR: tex_batch_warm(w.semi, w.mask, w.check, false, true); break;
    }
}

}  // namespace

int warm_state_count(void) { return kWarmCount; }

WarmState warm_state_at(int i) { return i >= 0 && i < kWarmCount ? kWarmStates[i] : WarmState{WARM_NONE, -1, 0, 0}; }

void warm_forget(void) {
    s_warm_next = 0;
    s_reset_ready = false;
    s_reset_tex = s_reset_target = s_reset_fbo = 0;  // went with the context
}

bool warm_sampler_reset_ready(void) { return s_reset_ready; }

void warm_sampler_reset(void) {
    // The render thread's context is not this thread's; the warm-up never ran there either.
    if (!s_reset_ready || s_rth_on || !s_ctx || s_raster_ok != 1) return;
    const ResetKept kept;
    sampler_reset_draw();
}

int warm_states_done(void) { return s_warm_next; }

namespace {

enum WarmStep { WARM_STEP_DONE, WARM_STEP_MORE, WARM_STEP_WAITS };

// One more state of the table, unless the renderer cannot draw it now; `drawn` counts the states drawn
// (those passed over are not).
WarmStep warm_step(int smooth, int* drawn) {
    // The render thread owns the context while it runs: the warm-up is not worth taking it back for.
    if (s_rth_on || !s_ctx || s_raster_ok != 1 || s_warm_next >= kWarmCount) return WARM_STEP_DONE;
    if (flat_batch_count() || tex_batch_count()) return WARM_STEP_WAITS;  // a batch waits for its flush
    // The textured program's full build draws only filtered batches (and replacement textures, which
    // compile on their first use): under the default settings its states are never needed.
    const bool full_used = s_tex_filter != 0 || s_tex_lod != 0;
    while (!full_used && s_warm_next < kWarmCount && kWarmStates[s_warm_next].kind == WARM_TEX_FULL) ++s_warm_next;
    if (s_warm_next >= kWarmCount) return WARM_STEP_DONE;
    SavedState saved;
    saved.save();
    warm(kWarmStates[s_warm_next++], smooth);
    saved.restore();
    drain_gl_errors();
    if (drawn) ++*drawn;
    return s_warm_next < kWarmCount ? WARM_STEP_MORE : WARM_STEP_DONE;
}

}  // namespace

}  // namespace glr

using namespace glr;

extern "C" int gl_renderer_warm_next_state(int smooth) {
    return warm_step(smooth, nullptr) == WARM_STEP_DONE ? 0 : 1;
}

extern "C" int gl_renderer_warm_all(int smooth, int (*between)(void*), void* arg) {
    int drawn = 0;
    WarmStep step = WARM_STEP_MORE;
    while (step == WARM_STEP_MORE) {
        step = warm_step(smooth, &drawn);
        if (step == WARM_STEP_MORE && between && !between(arg)) break;
    }
    return drawn;
}
