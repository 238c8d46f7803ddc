// What a headset runtime calls back into: the shown eye or the window's picture copied into a
// swapchain texture, converted to linear light when the swapchain expects it. No runtime calls them
// in this build; they are kept working for one.
#include <cmath>

#include "render_gl/gl_internal.h"
#include "render_gl/passes/openxr.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/passes/stereo.h"
#include "render_gl/post/post_fx.h"

namespace {

using namespace glr;

// Compared with the runtime's swapchain format to choose the colour path. Any other value,
// including 0, makes the copies convert to linear light.
constexpr GLint kSrgb8Alpha8 = 0x8C43;

// Gamma is applied first, then the sRGB curve is undone per channel: values up to 0.04045 are
// divided by 12.92 and the rest take the power branch, so 0.5 comes out near 0.214. The max()
// calls keep negative input out of pow, where the result is undefined.
const char* const k_colour_fs =
    "#version 330\nin vec2 v_uv;\nout vec4 o;\nuniform sampler2D u_tex;\nuniform float u_gamma;\nuniform int u_linear;\n"
    "void main() {\n"
    "    vec4 c = texture(u_tex, v_uv);\n"
    "    if (u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));\n"
    "    if (u_linear != 0) {\n"
    "        vec3 lo = c.rgb / 12.92, hi = pow((max(c.rgb, vec3(0.0)) + 0.055) / 1.055, vec3(2.4));\n"
    "        c.rgb = mix(hi, lo, vec3(lessThanEqual(c.rgb, vec3(0.04045))));\n"
    "    }\n"
    "    o = c;\n"
    "}\n";

GLuint s_prog = 0;
GLint s_u_tex = -1, s_u_gamma = -1, s_u_linear = -1, s_u_uv = -1;
// Scratch texture of openxr_copy_native, kept between calls. s_native_w and s_native_h hold its
// allocated size and must change together with it.
GLuint s_native_copy = 0;
int s_native_w = 0, s_native_h = 0;

int64_t swapchain_format(void) {
    PSXOpenXRStats st{};
    psx_openxr_stats(&st);
    return st.swapchain_format;
}

// A framebuffer over target_texture, bound for drawing; 0 when incomplete (then deleted).
GLuint target_fbo(GLuint target_texture) {
    GLuint fbo = 0;
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_texture, 0);
    if (p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // On failure the draw binding is left at 0, not at what it was before, so callers save it
        // first and restore it even when they get 0 back. The read binding is never touched here.
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        p_glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    return fbo;
}

}  // namespace

extern "C" {

// Draws texture over the whole width x height of whatever draw framebuffer the caller has bound.
// Returns 0 before changing any of the state saved below if the program or the present VAO is
// missing; a failed build leaves s_prog at 0, so the next call tries again.
int openxr_color_draw(unsigned texture, int width, int height, int flip, int linear, float gamma) {
    if (!s_prog) {
        s_prog = build_program_ex(k_postfx_triangle_vs, k_colour_fs, 0);
        if (s_prog) {
            s_u_tex = p_glGetUniformLocation(s_prog, "u_tex");
            s_u_gamma = p_glGetUniformLocation(s_prog, "u_gamma");
            s_u_linear = p_glGetUniformLocation(s_prog, "u_linear");
            s_u_uv = p_glGetUniformLocation(s_prog, "u_uv_rect");
        }
    }
    if (!s_prog || !s_present_vao) return 0;
    GLint prog = 0, vao = 0, unit = 0, bound = 0, vp[4] = {0, 0, 0, 0}, min_f = 0, mag_f = 0;
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
                    stencil = glIsEnabled(GL_STENCIL_TEST), cull = glIsEnabled(GL_CULL_FACE);
    // Texture bindings belong to a unit, so unit 0 is selected before its binding is read. The
    // restore runs in the opposite order: filters while the texture is still bound, then the
    // binding, then the caller's active unit.
    p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_f);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, width, height);
    p_glUseProgram(s_prog);
    p_glUniform1i(s_u_tex, 0);
    p_glUniform1f(s_u_gamma, gamma);
    p_glUniform1i(s_u_linear, linear ? 1 : 0);
    const float f = flip ? 1.0f : 0.0f;
    // flip 1 gives the rectangle (0, 0, 1, 1) and flip 0 gives (0, 1, 1, 0), which swaps the two
    // vertical coordinates.
    p_glUniform4f(s_u_uv, 0.0f, 1.0f - f, 1.0f, f);
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray((GLuint)vao);
    p_glUseProgram((GLuint)prog);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_f);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    p_glActiveTexture((GLenum)unit);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    // These four were switched off for the draw, so re-enabling the ones that had been on is
    // enough to restore them.
    if (blend) glEnable(GL_BLEND);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (stencil) glEnable(GL_STENCIL_TEST);
    if (cull) glEnable(GL_CULL_FACE);
    return 1;
}

// Returns 0 when there is no shown eye, the size is not positive, the target is incomplete or the
// colour draw fails.
int openxr_copy_eye(int eye, unsigned target_texture, int width, int height) {
    // World-placed surfaces would be composited into the eye first; they only fill while a runtime
    // holds a frame open, which never happens here.
    int sw = 0, sh = 0;
    const GLuint source = stereo_shown_eye(eye, &sw, &sh);
    if (!source || width <= 0 || height <= 0) return 0;
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    const GLuint fbo = target_fbo(target_texture);
    int ok = 0;
    if (fbo) {
        const int64_t format = swapchain_format();
        // A plain blit cannot change colours, so it serves just the case of an sRGB swapchain with
        // gamma 1.0. With gamma 2.2 on an sRGB swapchain the shader applies gamma alone; on
        // another format it also converts to linear.
        if (format != kSrgb8Alpha8 || s_present_gamma != 1.0f) {
            ok = openxr_color_draw(source, width, height, 1, format != kSrgb8Alpha8, s_present_gamma);
        } else {
            GLuint src_fbo = 0;
            make_fbo(&src_fbo, source, 0);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
            const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
            // The scissor box clips blits too, and would cut the eye to the caller's rectangle.
            glDisable(GL_SCISSOR_TEST);
            // The destination runs from height down to 0, which turns the picture upside down. It
            // has to stay in step with the flip argument of 1 in the shader path.
            p_glBlitFramebuffer(0, 0, sw, sh, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            if (scissor) glEnable(GL_SCISSOR_TEST);
            p_glDeleteFramebuffers(1, &src_fbo);
            ok = 1;
        }
        glFlush();
        p_glDeleteFramebuffers(1, &fbo);
    }
    // Deleting a bound framebuffer resets its binding to 0, so the caller's bindings go back after
    // the deletes.
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)draw);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read);
    return ok;
}

// Copies the picture rectangle of the latest present record, scaled to the target and not flipped.
// The eye index is ignored, so both eyes get the same image.
int openxr_copy_native(int, unsigned target_texture, int width, int height) {
    GlPresentRecord r{};
    const uint64_t n = gl_renderer_pres_total();
    if (n == 0 || !gl_renderer_pres_get(n - 1, reinterpret_cast<uint8_t*>(&r)) || r.vw <= 0 || r.vh <= 0 || width <= 0 ||
        height <= 0)
        return 0;
    // Empties the GL error queue so that the check at the end reports errors from this copy alone.
    // Errors left by earlier code are discarded here.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    const GLuint fbo = target_fbo(target_texture);
    if (!fbo) {
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)draw);
        return 0;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);  // the window, or the present thread's slot standing for it
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    if (swapchain_format() == kSrgb8Alpha8) {
        p_glBlitFramebuffer(r.vx, r.vy, r.vx + r.vw, r.vy + r.vh, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    } else {
        // A shader cannot sample the window's framebuffer, so the rectangle is first copied 1:1
        // into a texture and then drawn scaled. The texture is reallocated when the picture size
        // changes, for example from 1280x720 to 1920x1080. The caller's binding is read before
        // make_tex and put back before the draw, which saves and restores its own.
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        if (!s_native_copy || s_native_w != r.vw || s_native_h != r.vh) {
            if (s_native_copy) glDeleteTextures(1, &s_native_copy);
            s_native_copy = make_tex(GL_RGBA8, r.vw, r.vh, GL_RGBA, GL_UNSIGNED_BYTE);
            s_native_w = r.vw;
            s_native_h = r.vh;
        }
        glBindTexture(GL_TEXTURE_2D, s_native_copy);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r.vx, r.vy, r.vw, r.vh);
        glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
        // Gamma 1.0 skips the shader's gamma step, leaving just the conversion to linear light.
        openxr_color_draw(s_native_copy, width, height, 0, 1, 1.0f);
    }
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glFlush();
    p_glDeleteFramebuffers(1, &fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)draw);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read);
    return glGetError() == GL_NO_ERROR ? 1 : 0;
}

}  // extern "C"

namespace glr {

// Clears the names without deleting the GL objects, which suits a context that is already gone;
// with a live one they would leak. The next draw rebuilds the program and fetches its uniform
// locations again, so those need no reset.
void xr_copy_forget(void) {
    s_prog = 0;
    s_native_copy = 0;
    s_native_w = s_native_h = 0;
}

}  // namespace glr
