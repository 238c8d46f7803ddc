// Post-processing at present time, through the presenter and its screenshot: the settings' clamps,
// bloom that lights only primitives with bloom-source marks, the player's shader from PSX_POST_SHADER,
// and a shader that does not compile turning off only its own stage.
#include <stb/stb_image.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "debug/recorders/present_shot.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "host/present/presenter.h"
#include "host/present/video_state.h"
#include "render_gl/post/builtin_presets.h"
#include "render_gl/post/post_fx.h"

namespace {

constexpr int kFix = 65536;
constexpr uint16_t kGrey = 24 | 24 << 5 | 24 << 10;  // 192 of 255 in every channel

// Left: a grey 3D quad (precise triangles, marked); right: the same grey as a 2D rectangle (unmarked).
void draw_scene(void) {
    gpu_write_gp0(0xE3000000u);  // drawing area 0,0 .. 319,239, no offset
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_write_gp0(0xE5000000u);
    const GrBackend& b = GL_BACKEND;
    b.fill_rect(0, 0, 320, 240, 0x0000);
    auto tri = [&](int x0, int y0, int x1, int y1, int x2, int y2) {
        b.set_precise_triangle(1, x0 * kFix, y0 * kFix, x1 * kFix, y1 * kFix, x2 * kFix, y2 * kFix);
        b.set_depth_triangle(1, 2000.0f, 2000.0f, 2000.0f);
        b.draw_flat_triangle(x0, y0, x1, y1, x2, y2, kGrey);
    };
    tri(20, 40, 140, 40, 20, 200);
    tri(140, 40, 140, 200, 20, 200);
    b.draw_flat_rect(180, 40, 120, 160, kGrey);
}

std::string write_temp(const std::string& name, const std::string& body) {
    const std::string path = ::testing::TempDir() + "quenvar_postfx_" + std::to_string(getpid()) + "_" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }
    return path;
}

// The built-in bloom chain as a post shader file's text, with a low threshold and the strongest glow
// (bloom at strength 2 and threshold 0.1 matches it), so that each of the bright pass's mask taps shows.
std::string strong_bloom_chain(void) {
    std::string text = BLOOM_PFX;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"uniform u_thr 0.55", "uniform u_thr 0.1"},
                                   {"uniform u_strength 1.0", "uniform u_strength 2.0"}}) {
        const size_t at = text.find(from);
        if (at == std::string::npos) return "";
        text.replace(at, from.size(), to);
    }
    return text;
}

struct Shot {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    int at(int x, int y, int c) const { return rgb[((size_t)y * w + x) * 3 + c]; }
};

class GlPostFx : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(open_game_window("Quenvar postfx test", 1));
    }
    void TearDown() override {
        gl_renderer_set_bloom(0.0f);
        gl_renderer_set_post_aa(0);
        close_game_window();
    }
    // One VBlank's present of the scene (or of what `draw` draws), screenshotted.
    Shot present(void (*draw)(void) = draw_scene) {
        Shot s;
        const std::string path = ::testing::TempDir() + "quenvar_postfx_" + std::to_string(getpid()) + ".png";
        draw();
        if (present_shot_request(path.c_str()) != 1) return s;
        sdl_vblank_present();
        int n = 0;
        uint8_t* px = stbi_load(path.c_str(), &s.w, &s.h, &n, 3);
        if (px) s.rgb.assign(px, px + (size_t)s.w * s.h * 3);
        stbi_image_free(px);
        std::remove(path.c_str());
        return s;
    }
};

}  // namespace

TEST(PostFxSettings, ClampsAndTheBloomOverride) {
    struct AaCase {
        int in, want;
    };
    for (const AaCase& c : {AaCase{1, 1}, AaCase{2, 2}, AaCase{3, 0}, AaCase{-1, 0}}) {
        EXPECT_EQ(gl_renderer_set_post_aa(c.in), 1);
        EXPECT_EQ(gl_renderer_post_aa(), c.want) << c.in;
    }
    gl_renderer_set_post_aa(0);
    unsetenv("PSX_BLOOM");
    struct BloomCase {
        float in, want;
    };
    for (const BloomCase& c : {BloomCase{2.5f, 2.0f}, BloomCase{-1.0f, 0.0f}, BloomCase{NAN, 0.0f}, BloomCase{0.5f, 0.5f}}) {
        gl_renderer_set_bloom(c.in);
        EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), c.want) << c.in;
    }
    EXPECT_EQ(glr::s_bcls_on, 1) << "bloom on asks the draw path for its marks";
    setenv("PSX_BLOOM", "0.75", 1);
    gl_renderer_set_bloom(2.0f);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 0.75f) << "a non-empty PSX_BLOOM overrides the setter";
    setenv("PSX_BLOOM", "", 1);
    gl_renderer_set_bloom(0.0f);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 0.0f) << "an empty PSX_BLOOM does not";
    EXPECT_EQ(glr::s_bcls_on, 0);
    unsetenv("PSX_BLOOM");
    // The debug view applies only a strength of 0..2 and a positive threshold.
    GlBloomDebug r{};
    gl_renderer_bloom_debug(-1, &r, 1.5f, 0.4f);
    EXPECT_FLOAT_EQ(r.strength, 1.5f);
    EXPECT_FLOAT_EQ(r.threshold, 0.4f);
    gl_renderer_bloom_debug(-1, &r, -1.0f, -1.0f);
    EXPECT_FLOAT_EQ(r.strength, 1.5f);
    EXPECT_FLOAT_EQ(r.threshold, 0.4f);
    gl_renderer_bloom_debug(-1, &r, 0.0f, 0.55f);
}

TEST_F(GlPostFx, BloomLightsOnlyMarkedPrimitives) {
    const Shot plain = present();
    ASSERT_EQ(plain.w, 640);
    ASSERT_EQ(plain.h, 480);
    EXPECT_NEAR(plain.at(160, 240, 1), 192, 4);
    EXPECT_NEAR(plain.at(480, 240, 1), 192, 4);

    GlBloomDebug before{}, after{};
    gl_renderer_bloom_debug(-1, &before, -1.0f, -1.0f);
    gl_renderer_set_bloom(2.0f);
    const Shot lit = present();
    gl_renderer_bloom_debug(-1, &after, -1.0f, -1.0f);
    ASSERT_EQ(lit.w, 640);
    EXPECT_GT(lit.at(160, 240, 1), plain.at(160, 240, 1) + 10) << "the 3D quad glows";
    EXPECT_NEAR(lit.at(480, 240, 1), plain.at(480, 240, 1), 2) << "the 2D rectangle does not";
    EXPECT_EQ(lit.at(330, 240, 1), 0) << "nor does the black between them";
    EXPECT_EQ(after.passes, before.passes + 1) << "the bloom stage ran once";
}

// Until something is marked the bloom stage leaves the picture exactly as it is; marks stay in the
// surface's stencil, so a frame that draws only unmarked things over another part still glows where
// an earlier frame marked.
TEST_F(GlPostFx, MarksFromAnEarlierFrameStillGlowAndNoMarksLeaveThePictureAlone) {
    auto flat_only = [] {
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
        gpu_write_gp0(0xE5000000u);
        GL_BACKEND.fill_rect(0, 0, 320, 240, 0x0000);
        GL_BACKEND.draw_flat_rect(180, 40, 120, 160, kGrey);
        GL_BACKEND.draw_flat_rect(20, 40, 120, 160, kGrey);
    };
    auto right_only = [] { GL_BACKEND.draw_flat_rect(180, 40, 120, 160, 30 | 30 << 5 | 30 << 10); };
    const Shot plain = present(+flat_only);
    gl_renderer_set_bloom(2.0f);
    GlBloomDebug before{}, after{};
    gl_renderer_bloom_debug(-1, &before, -1.0f, -1.0f);
    const Shot unmarked = present(+flat_only);
    gl_renderer_bloom_debug(-1, &after, -1.0f, -1.0f);
    ASSERT_EQ(unmarked.w, 640);
    EXPECT_EQ(unmarked.rgb, plain.rgb) << "nothing marked: not one pixel changes";
    EXPECT_EQ(after.passes, before.passes + 1) << "the stage still counts its run";

    const Shot lit = present();  // the 3D quad on the left is marked now
    EXPECT_GT(lit.at(160, 240, 1), plain.at(160, 240, 1) + 10);
    const Shot later = present(+right_only);  // the left quad and its marks are untouched
    EXPECT_GT(later.at(160, 240, 1), plain.at(160, 240, 1) + 10) << "the earlier marks still glow";
    EXPECT_NEAR(later.at(480, 240, 1), 240, 4) << "the new rectangle is shown, unlit";
}

TEST_F(GlPostFx, AShaderThatDoesNotCompileStopsOnlyItsStage) {
    const std::string shader = write_temp("broken.glsl", "void main() { o = not_a_function(v_uv); }\n");
    const std::string preset = write_temp("broken.pfx", "pfx 1\npass broken\nshader " + shader + "\ninput u_tex source\n");
    gl_renderer_set_post_shader(preset.c_str());
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1) << "it parses";
    gl_renderer_set_bloom(2.0f);
    GlBloomDebug before{}, after{};
    gl_renderer_bloom_debug(-1, &before, -1.0f, -1.0f);
    testing::internal::CaptureStdout();
    const Shot s = present();
    const std::string out = testing::internal::GetCapturedStdout();
    gl_renderer_bloom_debug(-1, &after, -1.0f, -1.0f);
    EXPECT_NE(out.find("pass 'broken' did not compile; effect off"), std::string::npos) << out;
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    EXPECT_EQ(after.passes, before.passes + 1) << "bloom still ran";
    ASSERT_EQ(s.w, 640);
    EXPECT_GT(s.at(160, 240, 1), 202);
    gl_renderer_set_post_shader(nullptr);
    std::remove(shader.c_str());
    std::remove(preset.c_str());
}

// The wide surface's present runs the chain too, with the mask read from that surface's stencil.
TEST_F(GlPostFx, AWidePresentRunsTheChainWithItsOwnMask) {
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    gl_renderer_set_bloom(2.0f);
    draw_scene();
    GlBloomDebug before{}, after{};
    gl_renderer_bloom_debug(-1, &before, -1.0f, -1.0f);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    gl_renderer_bloom_debug(-1, &after, -1.0f, -1.0f);
    EXPECT_EQ(after.passes, before.passes + 1) << "bloom ran over the wide picture";
    GL_BACKEND.wide_disable_target();
}

// The built-in bloom reads its marks straight from the surface's marks; the same chain loaded as the
// player's post shader reads them through the full-size window mask. Both must give the same bytes, for
// marks inside the picture, marks against all four edges, and a picture whose marks were all cleared.
TEST_F(GlPostFx, BloomGivesThePicturesOfItsChainReadingTheWindowMask) {
    static auto clear_marks = [] {
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
        gpu_write_gp0(0xE5000000u);
        GL_BACKEND.draw_flat_triangle(0, 0, 320, 0, 0, 240, 0x0000);  // opaque 2D: clears the marks
        GL_BACKEND.draw_flat_triangle(320, 0, 320, 240, 0, 240, 0x0000);
    };
    static auto quad3d = [](int x0, int y0, int x1, int y1, uint16_t c) {
        auto tri = [&](int ax, int ay, int bx, int by, int cx, int cy) {
            GL_BACKEND.set_precise_triangle(1, ax * kFix, ay * kFix, bx * kFix, by * kFix, cx * kFix, cy * kFix);
            GL_BACKEND.set_depth_triangle(1, 2000.0f, 2000.0f, 2000.0f);
            GL_BACKEND.draw_flat_triangle(ax, ay, bx, by, cx, cy, c);
        };
        tri(x0, y0, x1, y0, x0, y1);
        tri(x1, y0, x1, y1, x0, y1);
    };
    struct Scene {
        const char* what;
        void (*draw)(void);
        bool glows;
    };
    const Scene scenes[] = {
        {"marks inside", [] { clear_marks(); draw_scene(); }, true},
        {"marks at the edges",
         [] {
             clear_marks();
             // Odd edges and colours short of white, so that every mask tap shows in the glow.
             quad3d(0, 0, 45, 35, 24 | 22 << 5 | 16 << 10);
             quad3d(275, 205, 320, 240, 23 | 23 << 5 | 23 << 10);
             quad3d(61, 0, 261, 3, 20 | 25 << 5 | 23 << 10);
             quad3d(317, 41, 320, 201, 25 | 16 << 5 | 25 << 10);
             quad3d(0, 237, 201, 240, 19 | 19 << 5 | 25 << 10);
             quad3d(101, 81, 163, 147, kGrey);
             GL_BACKEND.draw_flat_rect(100, 80, 100, 60, kGrey);
         },
         true},
        {"a 256-pixel display stretched to the window",
         [] {
             gpu_write_gp1(0x08000000u);  // 256 x 240: the mask's mapping is not a whole ratio
             clear_marks();
             quad3d(7, 9, 93, 121, 22 | 22 << 5 | 22 << 10);
             quad3d(131, 57, 255, 240, 24 | 20 << 5 | 22 << 10);
         },
         true},
        {"marks cleared", [] { draw_scene(); clear_marks(); GL_BACKEND.draw_flat_rect(100, 80, 100, 60, kGrey); }, false},
    };
    const std::string chain = write_temp("bloom_chain.pfx", strong_bloom_chain());
    ASSERT_FALSE(chain.empty());
    gl_renderer_bloom_debug(-1, nullptr, -1.0f, 0.1f);
    for (const Scene& sc : scenes) {
        gl_renderer_set_bloom(0.0f);
        gl_renderer_set_post_shader(nullptr);
        const Shot plain = present(sc.draw);
        gl_renderer_set_bloom(2.0f);
        const Shot bloom = present(sc.draw);
        gl_renderer_set_bloom(0.0f);
        gl_renderer_set_post_shader(chain.c_str());
        ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
        const Shot reference = present(sc.draw);
        gl_renderer_set_post_shader(nullptr);
        gpu_write_gp1(0x08000001u);
        ASSERT_EQ(bloom.w, 640) << sc.what;
        ASSERT_EQ(reference.w, 640) << sc.what;
        size_t differ = 0, lit = 0;
        for (size_t i = 0; i < bloom.rgb.size(); ++i) {
            differ += bloom.rgb[i] != reference.rgb[i];
            lit += bloom.rgb[i] != plain.rgb[i];
        }
        EXPECT_EQ(differ, 0u) << sc.what << ": bytes that differ from the window mask's chain";
        if (sc.glows) EXPECT_GT(lit, 1000u) << sc.what << ": the glow shows";
        else EXPECT_EQ(lit, 0u) << sc.what;
    }
    gl_renderer_bloom_debug(-1, nullptr, -1.0f, 0.55f);
    std::remove(chain.c_str());
}

// A widescreen present's centre columns take their marks from the centre surface: here its left part
// (the marked quad) shown in the middle of the output, over the whole picture noted as the source.
TEST_F(GlPostFx, BloomWithACentreSurfaceGivesThePicturesOfTheWindowMaskChain) {
    const std::string chain = write_temp("bloom_centre.pfx", strong_bloom_chain());
    gl_renderer_bloom_debug(-1, nullptr, -1.0f, 0.1f);
    auto run = [&](float strength, const char* preset) {
        gl_renderer_set_bloom(strength);
        gl_renderer_set_post_shader(preset);
        draw_scene();
        glr::flush_batches(0, 0);
        glr::p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, 640, 480);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glr::postfx_note_source(glr::s_hr_fbo, glr::s_hr_tex, 0, 0, 320, 240, 1024, 512);
        glr::postfx_note_center(glr::s_hr_fbo, glr::s_hr_tex, 0, 0, 120, 240, 1024, 512, 100, 320);
        glr::postfx_present(1, 1, 0, 0, 640, 480);
        std::vector<uint8_t> px((size_t)640 * 480 * 4);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    };
    const std::vector<uint8_t> plain = run(0.0f, nullptr), bloom = run(2.0f, nullptr), reference = run(0.0f, chain.c_str());
    gl_renderer_set_post_shader(nullptr);
    gl_renderer_bloom_debug(-1, nullptr, -1.0f, 0.55f);
    size_t differ = 0, lit_centre = 0;
    for (size_t i = 0; i < bloom.size(); ++i) {
        differ += bloom[i] != reference[i];
        const int column = (int)(i / 4 % 640);
        lit_centre += column >= 200 && column < 440 && bloom[i] != plain[i];
    }
    EXPECT_EQ(differ, 0u) << "bytes that differ from the window mask's chain";
    EXPECT_GT(lit_centre, 1000u) << "the centre's marks glow";
    std::remove(chain.c_str());
}

// Last in the file: the environment's path latches for the rest of the run.
TEST_F(GlPostFx, AnInvertShaderFromTheEnvironmentInvertsTheScreenshot) {
    const std::string shader = write_temp("invert.glsl", "void main() { o = vec4(1.0 - texture(u_tex, v_uv).rgb, 1.0); }\n");
    const std::string preset = write_temp("invert.pfx", "pfx 1\npass inv\nshader " + shader + "\ninput u_tex source\n");
    setenv("PSX_POST_SHADER", preset.c_str(), 1);
    gl_renderer_set_post_shader("ignored.pfx");
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    const Shot s = present();
    ASSERT_EQ(s.w, 640);
    EXPECT_NEAR(s.at(480, 240, 0), 255 - 192, 4);
    EXPECT_EQ(s.at(330, 240, 2), 255) << "black becomes white";
    EXPECT_EQ(s.at(2, 2, 1), 255);
    gl_renderer_set_post_shader(nullptr);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1) << "the environment's path stays";
    unsetenv("PSX_POST_SHADER");
    std::remove(shader.c_str());
    std::remove(preset.c_str());
}
