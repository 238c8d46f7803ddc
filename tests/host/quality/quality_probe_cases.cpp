// The renderer probe on Mesa's software rasterizer under Xvfb: it reads a name, leaves the current
// context as it found it, and the name classifies as the lowest tier.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "host/quality/quality_decision.h"
#include "host/quality/quality_tiers.h"

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(QualityGlProbe, ReadsTheSoftwareRendererAndClassifiesItLow) {
    ::unsetenv("SDL_VIDEODRIVER");
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    char name[128] = "stale";
    ASSERT_EQ(quality_gl_probe(name, sizeof name), 1);
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));  // started for the probe, shut down after it
    const std::string lowered = lower(name);
    ASSERT_NE(lowered.find("llvmpipe"), std::string::npos) << name;
    EXPECT_NE(name[0], ' ');  // trimmed
    EXPECT_NE(lowered.back(), ' ');
    const char* label = nullptr;
    EXPECT_EQ(psxq::gpu_tier(lowered.c_str(), &label), 0);
    EXPECT_STREQ(label, "software rendering");

    // A whole first-run decision on this host: the probe's name lands in the summary, the tier is Low.
    PsxHostInfo host;
    psx_quality_probe_host(&host);
    const psxq::Decision d = psxq::decide(0xF, QuenvarV4::UserSettings{}, host, nullptr, false, quality_gl_probe, false);
    EXPECT_TRUE(d.probe_ok);
    EXPECT_TRUE(d.save);
    EXPECT_EQ(d.tier, 0);
    EXPECT_NE(d.summary.find(name), std::string::npos) << d.summary;
}

TEST(QualityGlProbe, LeavesTheCurrentContextCurrent) {
    ::unsetenv("SDL_VIDEODRIVER");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    SDL_Window* w = SDL_CreateWindow("current", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr);
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(SDL_GL_MakeCurrent(w, ctx), 0);
    char name[128];
    EXPECT_TRUE(psx_quality_probe_gl_renderer(name, sizeof name));
    EXPECT_EQ(SDL_GL_GetCurrentContext(), ctx);
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), w);
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_VIDEO));  // not ours to shut down
    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(QualityGlProbe, GivesUpOnOffscreenDrivers) {
    for (const char* driver : {"dummy", "offscreen"}) {
        ::setenv("SDL_VIDEODRIVER", driver, 1);
        char name[16] = "x";
        EXPECT_EQ(quality_gl_probe(name, sizeof name), 0) << driver;
    }
    ::unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
