// The shared menu themes: the key rule, exact colours and the metrics every theme shares.
#include <gtest/gtest.h>

#include "launcher/themes/launcher_theme.h"

namespace {

bool same(const LauncherColor& c, float r, float g, float b, float a = 1.0f) {
    return c.r == r && c.g == g && c.b == b && c.a == a;
}

TEST(Themes, KeysPickTheirFamily) {
    const LauncherTheme psx = launcher_theme_by_name("psx"), def = launcher_theme_by_name(nullptr);
    struct Case {
        const char* key;
        float accent_r;  // the accent's red tells the themes apart
    };
    const Case cases[] = {{"PSX", 0.18f}, {"Ps", 0.18f},   {"PS1", 0.18f},   {"pc", 0.604f},  {"", 0.604f},
                          {"GBC", 0.859f}, {"gb", 0.545f},  {"gba", 0.463f},  {"GEN", 0.09f},  {"genesis", 0.09f},
                          {"n6", 0.604f}, {"N64", 0.878f}, {"nes", 0.898f},  {"nds", 0.078f}, {"snes", 0.604f}};
    for (const Case& c : cases) EXPECT_EQ(launcher_theme_by_name(c.key).accent.r, c.accent_r) << c.key;
    EXPECT_EQ(def.accent.r, 0.604f);
    EXPECT_TRUE(same(psx.bg, 0.039f, 0.047f, 0.078f));
    EXPECT_TRUE(same(psx.accent_strong, 0.102f, 0.353f, 0.839f));
    EXPECT_TRUE(same(psx.text, 0.91f, 0.925f, 0.961f));
    EXPECT_TRUE(same(psx.text_muted, 0.494f, 0.541f, 0.639f));
    EXPECT_TRUE(same(launcher_theme_gbc().accent_text, 0.604f, 0.361f, 1.0f)) << "the default's violet";
    EXPECT_TRUE(same(launcher_theme_nes().on_accent, 1.0f, 1.0f, 1.0f));
}

TEST(Themes, SharedMetricsAndTheFlag) {
    const LauncherTheme all[] = {launcher_theme_by_name(""),   launcher_theme_by_name("psx"), launcher_theme_by_name("gba"),
                                 launcher_theme_by_name("nds"), launcher_theme_n64(),          launcher_theme_nes(),
                                 launcher_theme_gbc(),          launcher_theme_gb(),           launcher_theme_genesis()};
    const int flags[] = {1, 0, 0, 0, 0, 1, 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        const LauncherTheme& t = all[i];
        EXPECT_EQ(t.row_height, 44.0f) << i;
        EXPECT_EQ(t.edge, 24.0f) << i;
        EXPECT_EQ(t.focus_ring, 2.5f) << i;
        EXPECT_EQ(t.scanlines, flags[i]) << i;
        EXPECT_TRUE(same(t.status_good, 0.275f, 0.89f, 0.608f)) << i;
        EXPECT_TRUE(same(t.shadow, 0.0f, 0.0f, 0.0f, 0.18f)) << i;
    }
}

}  // namespace
