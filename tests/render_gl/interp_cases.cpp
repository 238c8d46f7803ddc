// Temporal frame blending through the VRAM present: the rate rules of the setting, the blend of a
// captured pair (linear and change-adaptive, read back from the screenshot), the presents of one
// source interval and the flip-aware source's duplicates.
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "debug/recorders/present_shot.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "host/present/presenter.h"
#include "host/present/video_state.h"
#include "render_gl/scale/dynres.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/interp.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/post/post_fx.h"

namespace {

constexpr uint16_t kRed = 0x001F, kBlue = 0x7C00;

struct Diag {
    int32_t enabled = -1, suspended = -1, valid = -1, source = -1;
    double host = -1, target = -1;
    uint64_t presents = 0, captures = 0, duplicates = 0;
    uint32_t period = 0;
};
Diag diag() {
    Diag d;
    gl_renderer_interpolation_diag(&d.enabled, &d.suspended, &d.valid, &d.host, &d.target, &d.presents);
    gl_renderer_interpolation_source_diag(&d.source, &d.period, &d.captures, &d.duplicates);
    return d;
}

int last_present_path() {
    uint8_t rec[36] = {};
    const uint64_t n = gl_renderer_pres_total();
    if (n == 0 || !gl_renderer_pres_get(n - 1, rec)) return -1;
    return rec[8];
}

class GlInterp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(open_game_window("Quenvar interp test", 1));
    }
    void TearDown() override {
        gl_renderer_set_interpolation(0, 0, 60, 0, 60);
        gl_renderer_set_interpolation_source(0);
        gl_renderer_set_interpolation_suspended(0);
        close_game_window();
    }
    void frame(uint16_t colour) {
        GL_BACKEND.fill_rect(0, 0, 320, 240, colour);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    }
    // The centre pixel of the window after one blended present of the history's pair.
    std::array<int, 3> pair_centre(int mode, float weight) {
        unsigned prev = 0, cur = 0;
        glr::interp_history(&prev, &cur);
        const std::string path = ::testing::TempDir() + "quenvar_interp_" + std::to_string(getpid()) + ".png";
        std::array<int, 3> rgb{-1, -1, -1};
        if (!prev || !cur || present_shot_request(path.c_str()) != 1) return rgb;
        if (glr::interp_present_pair(prev, cur, mode, weight) != 1) return rgb;
        int w = 0, h = 0, n = 0;
        if (uint8_t* px = stbi_load(path.c_str(), &w, &h, &n, 3)) {
            const uint8_t* c = px + ((size_t)(h / 2) * w + w / 2) * 3;
            rgb = {c[0], c[1], c[2]};
            stbi_image_free(px);
        }
        std::remove(path.c_str());
        return rgb;
    }
};

}  // namespace

TEST_F(GlInterp, TheTargetRateFollowsTheRules) {
    struct Case {
        int enable, present_hz;
        double host, guest;
        int on;
        double target;
    };
    for (const Case& c : {Case{1, 0, 144.0, 59.94, 1, 144.0},  // the host's rate
                          Case{1, 90, 144.0, 59.94, 1, 90.0},  // a requested rate
                          Case{1, 30, 144.0, 59.94, 1, 59.94},  // raised to one present per guest frame
                          Case{1, 0, 0.0, 50.0, 1, 50.0},       // unknown host rate
                          Case{1, 0, 144.0, 0.5, 0, 0.0}, Case{1, 0, 1200.0, 1001.0, 0, 0.0},
                          Case{1, 1001, 144.0, 60.0, 0, 0.0}, Case{0, 0, 144.0, 60.0, 0, 0.0}}) {
        gl_renderer_set_interpolation(c.enable, 0, c.host, c.present_hz, c.guest);
        const Diag d = diag();
        EXPECT_EQ(d.enabled, c.on) << c.present_hz << " " << c.host << " " << c.guest;
        EXPECT_DOUBLE_EQ(d.target, c.target) << c.present_hz << " " << c.host << " " << c.guest;
        EXPECT_DOUBLE_EQ(d.host, c.host);
    }
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 1, 144.0, 0, 59.94);
    gl_renderer_set_interpolation(0, 0, 144.0, 0, 59.94);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quenvar: GL temporal frame blending enabled: 144.0 presents/s from 59.940 guest frames/s on the "
                       "render thread (change-adaptive blend; no motion vectors)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("quenvar: GL temporal frame blending disabled (host 144.0 Hz)\n"), std::string::npos) << out;
}

TEST_F(GlInterp, BlendingOwnsTheCadenceAndKeepsTheRenderThreadOff) {
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    gl_renderer_set_interpolation(1, 0, 120.0, 0, 60.0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0) << "blending presents on the main thread";
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    EXPECT_EQ(diag().suspended, 1);
}

TEST_F(GlInterp, ThePairBlendsLinearlyOrSnapsWhereMuchChanged) {
    gl_renderer_set_interpolation(1, 0, 120.0, 0, 60.0);
    frame(kRed);
    EXPECT_EQ(diag().valid, 1);
    frame(kBlue);
    ASSERT_EQ(diag().valid, 2);
    struct Case {
        int mode;
        float weight;
        int r, b;
    };
    // Full intensity is 248: 31 of 32 steps of the 5-bit colour.
    for (const Case& c : {Case{0, 0.5f, 124, 124}, Case{0, 0.25f, 186, 62}, Case{0, 1.0f, 0, 248},
                          Case{1, 0.5f, 0, 248},    // red to blue changes every channel: the nearer frame
                          Case{1, 0.25f, 248, 0}}) {
        const auto rgb = pair_centre(c.mode, c.weight);
        EXPECT_NEAR(rgb[0], c.r, 2) << "mode " << c.mode << " weight " << c.weight;
        EXPECT_EQ(rgb[1], 0);
        EXPECT_NEAR(rgb[2], c.b, 2) << "mode " << c.mode << " weight " << c.weight;
    }
    EXPECT_EQ(last_present_path(), 4) << "recorded as a blended present";
}

TEST_F(GlInterp, OneSourceIntervalPresentsAtTheTargetRateThroughThePostChain) {
    gl_renderer_set_interpolation(1, 0, 180.0, 0, 60.0);
    gl_renderer_set_post_aa(1);  // FXAA reads no bloom mask, which blended presents do not build
    frame(kRed);
    const Diag d0 = diag();
    const uint64_t aa0 = gl_renderer_post_aa_passes();
    frame(kBlue);
    const Diag d1 = diag();
    EXPECT_EQ(d1.captures, d0.captures + 1);
    EXPECT_EQ(d1.presents, d0.presents + 3) << "three presents in a 60 Hz interval at 180 Hz";
    EXPECT_EQ(gl_renderer_post_aa_passes(), aa0 + 3) << "each blended present runs the post chain";
    gl_renderer_set_post_aa(0);
    EXPECT_EQ(last_present_path(), 4);
    // Suspended: the present is drawn as usual.
    gl_renderer_set_interpolation_suspended(1);
    frame(kRed);
    EXPECT_EQ(diag().presents, d1.presents);
    EXPECT_EQ(last_present_path(), 0);
}

TEST_F(GlInterp, TheFlipAwareSourceCountsUnchangedVBlanksAsDuplicates) {
    gl_renderer_set_interpolation(1, 0, 120.0, 0, 60.0);
    gl_renderer_set_interpolation_source(1);
    const Diag d0 = diag();
    frame(kRed);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);  // nothing drawn, same origin
    frame(kBlue);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    frame(kRed);
    const Diag d = diag();
    EXPECT_EQ(d.source, 1);
    EXPECT_EQ(d.captures - d0.captures, 3u);
    EXPECT_EQ(d.duplicates - d0.duplicates, 2u);
    EXPECT_EQ(d.period, 2u) << "a flip every second VBlank";
    EXPECT_EQ(d.valid, 2);
}

// Bloom reads a mask that only the surface's stencil gives: the first blended present after each
// capture builds it, so bloom runs on every blended present, not never.
TEST_F(GlInterp, BloomRunsOverBlendedPresents) {
    gl_renderer_set_interpolation(1, 0, 180.0, 0, 60.0);
    gl_renderer_set_bloom(1.0f);
    GlBloomDebug before{}, after{};
    frame(kRed);
    gl_renderer_bloom_debug(-1, &before, -1.0f, -1.0f);
    const Diag d0 = diag();
    // Blended presents follow the wall clock, so on an idle machine the next frame may come before
    // the first one is due: frames go on (alternating colours) until one has been shown.
    Diag d1 = d0;
    for (int i = 0; i < 60 && d1.presents == d0.presents; ++i) {
        frame(i % 2 ? kRed : kBlue);
        gl_renderer_bloom_debug(-1, &after, -1.0f, -1.0f);
        d1 = diag();
    }
    EXPECT_GT(d1.presents, d0.presents);
    EXPECT_EQ(after.passes - before.passes, d1.presents - d0.presents);
    gl_renderer_set_bloom(0.0f);
}

// Dynamic resolution subtracts the host's own waits from a frame's time: with it on, every swap adds
// its ticks and a count, every blended present its duration and a count; with it off nothing moves.
TEST_F(GlInterp, TheHostLedgerCountsSwapsAndBlendedPresentsOnlyWhileDynamicResolutionMeasures) {
    enum { IDLE, PASS, PRESENT_TICKS, SWAP_TICKS, PRESENTS, SWAPS };
    struct Step {
        int dynres, blending;
    };
    for (const Step& c : {Step{0, 1}, Step{1, 1}, Step{1, 0}, Step{0, 0}}) {
        SCOPED_TRACE(::testing::Message() << "dynamic resolution " << c.dynres << ", blending " << c.blending);
        gl_renderer_set_dynamic_resolution(c.dynres);
        gl_renderer_set_interpolation(c.blending, 0, 180.0, 0, 60.0);
        frame(kRed);
        frame(kBlue);
        unsigned prev = 0, cur = 0;
        glr::interp_history(&prev, &cur);
        uint64_t before[6] = {}, after[6] = {};
        gl_renderer_host_ledger(before);
        const uint64_t swaps0 = glr::s_swaps_total;
        for (int i = 0; i < 2; ++i) {
            if (c.blending)
                ASSERT_EQ(glr::interp_present_pair(prev, cur, 0, 0.5f), 1);
            else
                frame(i ? kRed : kBlue);
        }
        gl_renderer_host_ledger(after);
        ASSERT_EQ(glr::s_swaps_total - swaps0, 2u);
        if (!c.dynres) {
            for (int i = 0; i < 6; ++i) EXPECT_EQ(after[i], before[i]) << "counter " << i;
            continue;
        }
        EXPECT_EQ(after[SWAPS] - before[SWAPS], 2u);
        EXPECT_GT(after[SWAP_TICKS], before[SWAP_TICKS]);
        EXPECT_GT(glr::s_dyn_last_swap_ticks, 0u);
        EXPECT_EQ(after[PRESENTS] - before[PRESENTS], c.blending ? 2u : 0u);
        if (c.blending)
            EXPECT_GE(after[PRESENT_TICKS] - before[PRESENT_TICKS], after[SWAP_TICKS] - before[SWAP_TICKS])
                << "a blended present's duration holds its swap";
        else
            EXPECT_EQ(after[PRESENT_TICKS], before[PRESENT_TICKS]);
    }
    gl_renderer_set_dynamic_resolution(0);
}
