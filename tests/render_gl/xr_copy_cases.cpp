// The copies a headset runtime would call back into: the colour draw's gamma, sRGB-to-linear and flip
// against the published sRGB curve computed here, the state it leaves as it found it, and the native
// picture's copy out of the window.
#include <cmath>
#include <vector>

#include "gl_fixture.h"
#include "render_gl/passes/openxr.h"

namespace {

// The sRGB transfer function, decoded to linear light.
double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

class XrCopy : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(open_game_window("Quenvar xr copy test", 1)); }
    void TearDown() override { close_game_window(); }

    GLuint texture(GLint internal, int w, int h, GLenum type, const void* data) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, GL_RGBA, type, data);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        textures.push_back(t);
        return t;
    }
    // A float target's pixels, rows bottom first.
    std::vector<float> read(GLuint tex, int w, int h) {
        std::vector<float> out((size_t)w * h * 4);
        GLuint fbo = 0;
        glr::make_fbo(&fbo, tex, 0);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, out.data());
        glr::p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glr::p_glDeleteFramebuffers(1, &fbo);
        return out;
    }
    // The colour draw of src into a fresh float target of w x h.
    std::vector<float> draw(GLuint src, int w, int h, int flip, int linear, float gamma) {
        const GLuint dst = texture(GL_RGBA32F, w, h, GL_FLOAT, nullptr);
        GLuint fbo = 0;
        glr::make_fbo(&fbo, dst, 0);
        glr::p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        EXPECT_EQ(openxr_color_draw(src, w, h, flip, linear, gamma), 1);
        glr::p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glr::p_glDeleteFramebuffers(1, &fbo);
        return read(dst, w, h);
    }
    ~XrCopy() override {
        for (GLuint t : textures) glDeleteTextures(1, &t);
    }
    std::vector<GLuint> textures;
};

}  // namespace

TEST_F(XrCopy, TheColourDrawAppliesGammaThenTheSrgbCurve) {
    // Red steps either side of the curve's 0.04045 knee (10 and 11 of 255), green and blue elsewhere.
    const uint8_t reds[4] = {0, 10, 11, 200};
    uint8_t px[16];
    for (int i = 0; i < 4; ++i) {
        px[i * 4] = reds[i];
        px[i * 4 + 1] = 128;
        px[i * 4 + 2] = 255;
        px[i * 4 + 3] = 255;
    }
    const GLuint src = texture(GL_RGBA8, 4, 1, GL_UNSIGNED_BYTE, px);
    struct Case {
        int linear;
        float gamma;
    };
    for (const Case& c : {Case{0, 1.0f}, Case{1, 1.0f}, Case{0, 2.2f}, Case{1, 2.0f}}) {
        const std::vector<float> out = draw(src, 4, 1, 0, c.linear, c.gamma);
        for (int i = 0; i < 4; ++i) {
            for (int ch = 0; ch < 3; ++ch) {
                double v = px[i * 4 + ch] / 255.0;
                if (c.gamma != 1.0f) v = std::pow(v, 1.0 / c.gamma);
                if (c.linear) v = srgb_to_linear(v);
                EXPECT_NEAR(out[(size_t)i * 4 + ch], v, 2e-4)
                    << "linear " << c.linear << " gamma " << c.gamma << " texel " << i << " channel " << ch;
            }
            EXPECT_NEAR(out[(size_t)i * 4 + 3], 1.0, 1e-6) << "alpha passes through";
        }
    }
}

TEST_F(XrCopy, FlipTurnsRowsOverAndTheStateIsLeftAsFound) {
    const uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 255};  // bottom row red, top row blue
    const GLuint src = texture(GL_RGBA8, 1, 2, GL_UNSIGNED_BYTE, px);
    glEnable(GL_BLEND);
    glViewport(3, 4, 50, 60);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    const std::vector<float> kept = draw(src, 1, 2, 0, 0, 1.0f);
    EXPECT_EQ(kept[0], 1.0f);
    EXPECT_EQ(kept[6], 1.0f) << "unflipped: the top row stays blue";
    const std::vector<float> flipped = draw(src, 1, 2, 1, 0, 1.0f);
    EXPECT_EQ(flipped[2], 1.0f) << "flipped: blue at the bottom";
    EXPECT_EQ(flipped[4], 1.0f);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[0], 3);
    EXPECT_EQ(vp[3], 60);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[1], GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
}

TEST_F(XrCopy, TheNativePictureIsCopiedOutOfTheWindowInLinearLight) {
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x001F);  // full red: 248 of 255
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const GLuint dst = texture(GL_RGBA32F, 8, 8, GL_FLOAT, nullptr);
    ASSERT_EQ(openxr_copy_native(0, dst, 8, 8), 1) << "a swapchain that is not sRGB gets linear values";
    const std::vector<float> out = read(dst, 8, 8);
    const size_t centre = ((size_t)4 * 8 + 4) * 4;
    EXPECT_NEAR(out[centre], srgb_to_linear(248.0 / 255.0), 2e-3);
    EXPECT_NEAR(out[centre + 1], 0.0, 1e-6);
    EXPECT_EQ(openxr_copy_eye(0, dst, 8, 8), 0) << "no stereo pair to copy";
}
