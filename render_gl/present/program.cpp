// The present program's use: the picture fit, drawing a texture rectangle into the window, the bezel.
#include <SDL.h>

#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"

namespace glr {

// Works out where the picture sits in the window and draws textures there with the present
// programs. Callers take the window size, pass it through the fit, draw the bezel and then the
// picture over it; the quad routine can also aim at another framebuffer. The full present program
// is shared by these draws and keeps its uniforms between them, so a draw that uses it sets the
// switches it depends on. The bezel texture is kept here until it is replaced or removed.
GLuint s_bezel_tex = 0;

// Fits num:den into the window by width, then by height if that is too tall, and centres the
// result. A ratio that is not positive falls back to 4:3.
PictureRect picture_fit(int win_w, int win_h, int num, int den, int integer_scale) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    // Rounded, not cut: a window shaped at its height for 16:9 is 1706 wide, which must still give its
    // full 960 lines (and the integer scale of 960), not 959 and a step down to 720.
    int h = (win_w * den + num / 2) / num, w = win_w;
    if (h > win_h) {
        w = win_h * num / den;
        h = win_h;
    }
    // Steps down to a whole multiple of 240 lines. For 4:3 in 1920x1080 the fit is 1440x1080; 1080
    // / 240 gives 4, so the picture becomes 1280x960 at (320, 60). Under 240 lines the multiple
    // would be 0, so the fit is left alone.
    if (integer_scale && h >= 240) {
        h = (h / 240) * 240;
        w = num * h / den;
    }
    return PictureRect{(win_w - w) / 2, (win_h - h) / 2, w, h};
}

void window_size(int* w, int* h) {
    *w = *h = 0;
    // Without a window both sizes stay 0, which callers can test for.
    if (s_win) SDL_GL_GetDrawableSize(s_win, w, h);
}

void present_target_quad(GLuint tex, int x, int y, int w, int h, int linear, float tex_w, float tex_h, int vx, int vy,
                         int vw, int vh, int top_first, int gamma_on, int scale) {
    present_quad_into(0, tex, x, y, w, h, linear, tex_w, tex_h, vx, vy, vw, vh, top_first, gamma_on, scale);
}

void present_quad_into(GLuint framebuffer, GLuint tex, int x, int y, int w, int h, int linear, float tex_w, float tex_h,
                       int vx, int vy, int vw, int vh, int top_first, int gamma_on, int scale) {
    // True when the source has over 1.25 times as many sub-pixels as the output in either
    // direction. At scale 4, 320 columns are 1280 sub-pixels: into 960 output pixels that is 1.33
    // and counts, into 1280 it is 1.0 and does not.
    const bool down = scale >= 2 && w > 0 && h > 0 && vw > 0 && vh > 0 &&
                      ((float)(scale * w) / (float)vw > 1.25f || (float)(scale * h) / (float)vh > 1.25f);
    p_glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(vx, vy, vw, vh);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    const GLint filter = (linear || down) ? GL_LINEAR : GL_NEAREST;
    // The filter belongs to the texture object, and the same texture may be drawn with another
    // setting next time, so it is set on every draw.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    const float gamma = gamma_on ? s_present_gamma : 1.0f;
    const bool scan = top_first && tex_h > 0 && s_scanline_on && vh > 0 && h > 0;
    // The half-texel inset keeps linear filtering from reaching past the rectangle; nearest sampling
    // takes the exact edges, or the texels of an integer-scaled picture would come out unevenly wide.
    const float e = (linear || down) ? (scale >= 2 ? 0.5f / (float)scale : 0.5f) : 0.0f;
    // Coordinates are in native pixels, so half a texel is 0.5 / scale: at scale 4 the edges move
    // in by 0.125.
    const float u0 = ((float)x + e) / tex_w, u1 = ((float)(x + w) - e) / tex_w;
    const float va = ((float)y + e) / tex_h, vb = ((float)(y + h) - e) / tex_h;
    // Exchanging the two v values turns the picture upside down, which is how sources with their
    // first row at the top or at the bottom are both handled.
    const float rect[4] = {u0, top_first ? va : vb, u1, top_first ? vb : va};
    if (!down && !scan && gamma == 1.0f) {
        // Nothing beyond one sample: the plain variant of the program does the same for less.
        p_glUseProgram(s_present_plain_prog);
        p_glUniform1i(s_present_plain_uTex, 0);
        p_glUniform4f(s_present_plain_uUvRect, rect[0], rect[1], rect[2], rect[3]);
    } else {
        p_glUseProgram(s_present_prog);
        p_glUniform1i(s_present_uTex, 0);
        p_glUniform1f(s_present_uGamma, gamma);
        if (down) {
            p_glUniform1i(s_present_uSharp, 3);
            // The shader gets the texture size in sub-pixels and the output pixels per sub-pixel,
            // which for 1280 into 960 is 0.75.
            p_glUniform2f(s_present_uTexSize, tex_w * (float)scale, tex_h * (float)scale);
            p_glUniform2f(s_present_uSharpScale, (float)vw / (float)(scale * w), (float)vh / (float)(scale * h));
        } else {
            p_glUniform1i(s_present_uSharp, 0);
        }
        p_glUniform1i(s_present_uScanline, scan ? 1 : 0);
        if (scan) {
            p_glUniform1f(s_present_uScanStrength, s_scanline_strength);
            p_glUniform1f(s_present_uScanLines, tex_h);
            // Output rows per native line, for example 960 / 240 = 4.
            p_glUniform1f(s_present_uScanScale, (float)vh / (float)h);
        }
        p_glUniform4f(s_present_uUvRect, rect[0], rect[1], rect[2], rect[3]);
    }
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

void present_bezel(int win_w, int win_h, int vx, int vy, int vw, int vh) {
    if (win_w <= 0 || win_h <= 0 || !s_bezel_tex) return;
    // A picture that covers the window would hide the bezel completely, so the draw is saved.
    if (vx <= 0 && vy <= 0 && vw >= win_w && vh >= win_h) return;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, win_w, win_h);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    p_glUseProgram(s_present_prog);
    p_glUniform1i(s_present_uTex, 0);
    // Gamma, sharpening and scanlines are set to neutral because the program still holds the
    // values of the last picture drawn with it.
    p_glUniform1f(s_present_uGamma, 1.0f);
    p_glUniform4f(s_present_uUvRect, 0.0f, 0.0f, 1.0f, 1.0f);
    p_glUniform1i(s_present_uSharp, 0);
    p_glUniform1i(s_present_uScanline, 0);
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

}  // namespace glr

using namespace glr;

extern "C" {

// Replaces the bezel. A null or empty image just removes the old one and counts as success; 0
// means there is no usable context or no texture could be created. The old texture is gone in that
// last case too.
int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h) {
    if (!s_ctx || s_raster_ok != 1) return 0;
    if (s_bezel_tex) glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    if (!rgba || w < 1 || h < 1) return 1;
    glGenTextures(1, &s_bezel_tex);
    if (!s_bezel_tex) return 0;
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Pixel-store state belongs to the context, so later uploads would inherit the 1; 4 is GL's
    // default.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}

int gl_renderer_has_bezel(void) { return s_bezel_tex ? 1 : 0; }

}  // extern "C"
