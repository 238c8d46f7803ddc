// The display, renderer and picture controls of the launcher model, by their edge list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

// Builds a model on the heap from a profile and optional saved settings. Init receives the address
// of info, so the tests here declare info before the model and it outlives it.
std::unique_ptr<LauncherModel> model_with(const TessorLauncherCGameInfo& info, const TessorLauncherCSettings* s = nullptr) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, &info, nullptr);
    return m;
}

TEST(LauncherDisplay, ViewModeCyclesThroughTheOfferedAspectsThenAdaptive) {
    ScratchCwd cwd;
    // Aspect n is offered when bit n of the mask is set: 6 is 2 + 4, so aspects 1 (16:9) and 2
    // (21:9), while 4 leaves 21:9 alone. With mask 0 the labels change to the fixed and native
    // wording, and a profile offering nothing stays on Native however often it is cycled.
    struct Case {
        int mask;
        bool adaptive;
        bool widescreen;
        std::vector<std::string> labels;  // after each cycle from 4:3
    } cases[] = {
        {6, true, false, {"16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
        {4, false, false, {"21:9 (Ultrawide)", "4:3 (Native)"}},
        {0, true, true, {"16:9 fixed", "Adaptive", "Native"}},
        {0, false, false, {"Native", "Native"}},
    };
    for (const Case& c : cases) {
        TessorLauncherCGameInfo info{};
        info.aspect_mask = c.mask;
        info.adaptive_view_supported = c.adaptive;
        info.widescreen_supported = c.widescreen;
        auto m = model_with(info);
        for (const std::string& want : c.labels) {
            launcher_model_cycle_view_mode(m.get());
            EXPECT_EQ(launcher_model_view_mode_label(m.get()), want) << "mask " << c.mask;
        }
    }
}

TEST(LauncherDisplay, AspectCycleAndItsLimits) {
    ScratchCwd cwd;
    TessorLauncherCGameInfo info{};
    // Mask 4 has no bit for aspect 1, so the cycle must step from 0 straight to 2 and then wrap to
    // 0.
    info.aspect_mask = 4;
    auto m = model_with(info);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        launcher_model_cycle_aspect(m.get());
        seen.push_back(m->settings.display_aspect);
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 0, 2})) << "never 16:9 without its bit";
    EXPECT_FALSE(launcher_model_aspect_offered(m.get(), 1));
    EXPECT_TRUE(launcher_model_aspect_offered(m.get(), 2));

    info.aspect_mask = 6;
    info.adaptive_view_supported = 1;
    TessorLauncherCSettings s{};
    s.adaptive_view = 1;
    // Both conditions are set for the lock: adaptive view on, and fullscreen mode 2, the exclusive
    // one.
    s.fullscreen = 2;
    auto locked = model_with(info, &s);
    launcher_model_cycle_aspect(locked.get());
    EXPECT_EQ(locked->settings.display_aspect, 0) << "adaptive view in exclusive fullscreen holds the aspect";
    s.display_aspect = 2;  // init keeps only what the mask allows
    // Mask 2 has no bit for the saved aspect 2. Init then settles on aspect 1, the one the mask
    // does offer, and not on 0.
    info.aspect_mask = 2;
    EXPECT_EQ(model_with(info, &s)->settings.display_aspect, 1);
}

TEST(LauncherDisplay, RendererChoiceAndTheShaderPath) {
    ScratchCwd cwd;
    const char* const ids[] = {"soft", "gl", "vk"};
    const char* const labels[] = {"Software", "", "Vulkan"};
    TessorLauncherCGameInfo info{};
    info.renderer_supported = info.shader_supported = 1;
    info.renderer_ids = ids;
    info.renderer_labels = labels;
    info.renderer_count = 3;
    TessorLauncherCSettings s{};
    // This id is not in the list, so init has to pick a replacement and update the index and the
    // id together.
    copy_str(s.renderer, sizeof s.renderer, "gone");
    auto m = model_with(info, &s);
    EXPECT_EQ(m->settings.renderer_index, 0);
    EXPECT_STREQ(m->settings.renderer, "soft") << "an id no longer offered falls back to the first";
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 1), "gl") << "an empty label shows the id";
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 3), "");
    launcher_model_set_renderer_id(m.get(), "vk");
    EXPECT_EQ(m->settings.renderer_index, 2);
    // The toggle steps through the list and wraps: from index 2, the last of three, it comes back
    // to 0.
    launcher_model_toggle_renderer(m.get());
    EXPECT_STREQ(launcher_model_renderer_id(m.get()), "soft");

    launcher_model_set_shader_path(m.get(), "");
    EXPECT_EQ(m->settings.renderer_index, 0) << "an empty path keeps the renderer";
    // Setting a real shader path also selects the second renderer, index 1, and output method 2.
    // The index and the id string must move together, which is why both are checked.
    launcher_model_set_shader_path(m.get(), "crt.glslp");
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(m->settings.renderer, "gl");
    EXPECT_EQ(m->settings.output_method, 2);

    info.renderer_count = 1;
    auto one = model_with(info);
    launcher_model_set_shader_path(one.get(), "crt.glslp");
    EXPECT_STREQ(one->settings.renderer, "") << "with one renderer there is no second id";

    // A profile that gives no renderer list still has two choices with labels of their own.
    TessorLauncherCGameInfo plain{};
    plain.console_label = "NINTENDO ENTERTAINMENT SYSTEM";
    auto nes = model_with(plain);
    EXPECT_STREQ(launcher_model_renderer_label_at(nes.get(), 0), "Accelerated");
    EXPECT_EQ(launcher_model_renderer_count(nes.get()), 2);
}

TEST(LauncherDisplay, LabelsAndSmallCycles) {
    ScratchCwd cwd;
    TessorLauncherCGameInfo info{};
    info.window_size_supported = 1;
    info.scaling_filter_supported = 1;
    auto m = model_with(info);
    struct Case {
        int render_scale, aa;
        // Scales outside the range are shown as its nearest end: 0 reads as 1x and 9 as 4x. An
        // antialiasing value of 6 has no label of its own and reads as plain On.
        const char *ss, *aa_label;
    } cases[] = {{0, 6, "1x", "On"}, {9, 8, "4x", "8x"}, {3, 0, "3x", "Off"}};
    for (const Case& c : cases) {
        m->settings.render_scale = c.render_scale;
        m->settings.antialiasing = c.aa;
        EXPECT_STREQ(launcher_model_supersampling_label(m.get()), c.ss);
        EXPECT_STREQ(launcher_model_aa_label(m.get()), c.aa_label);
    }
    // The height follows from the width and the aspect, rounded down: 1920 * 9 / 21 is 822.86,
    // shown as 822.
    m->settings.window_size = 1920;
    m->settings.display_aspect = 2;
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1920 \xC3\x97 822");

    const char* const order[] = {"Linear", "Sharp fractional", "Nearest"};
    for (const char* want : order) {
        launcher_model_cycle_scaling_filter(m.get());
        EXPECT_STREQ(launcher_model_scaling_filter_label(m.get()), want);
    }
    // From Nearest, two steps pass Linear and stop on Sharp fractional, the state that the toggle
    // has to leave.
    launcher_model_cycle_scaling_filter(m.get());
    launcher_model_cycle_scaling_filter(m.get());
    EXPECT_EQ(launcher_model_toggle_filter(m.get()), 1);
    EXPECT_EQ(m->settings.scaling_filter, 0) << "turning linear filtering on ends sharp fractional";

    EXPECT_STREQ(launcher_model_ws_cells_label(m.get()), "8 cells");
    launcher_model_ws_cells_delta(m.get(), 3);
    EXPECT_EQ(m->settings.ws_cells, 0) << "only a profile with widescreen cells changes them";
    TessorLauncherCGameInfo gen{};
    gen.console_label = "SEGA GENESIS";
    auto g = model_with(gen);
    EXPECT_EQ(g->settings.ws_cells, 8);
    // A step past the end stops at the limit: 8 + 20 would be 28, and the setting becomes 16.
    launcher_model_ws_cells_delta(g.get(), 20);
    EXPECT_EQ(g->settings.ws_cells, 16);

    TessorLauncherCGameInfo gb{};
    gb.console_label = "GAME BOY";
    gb.screen_model_supported = 1;
    TessorLauncherCSettings s{};
    // A saved model beyond the list is brought to the last entry, so one cycle from there wraps to
    // the first.
    s.screen_model = 40;
    auto b = model_with(gb, &s);
    EXPECT_STREQ(launcher_model_screen_kind_label(b.get()), "Super Game Boy (No Border)");
    launcher_model_cycle_screen_kind(b.get());
    EXPECT_STREQ(launcher_model_screen_kind_label(b.get()), "DMG");
}

TEST(LauncherDisplay, InternalResolutionAndGeometryCorrection) {
    ScratchCwd cwd;
    const char* const labels[] = {"Native", "2x", "4x"};
    const int32_t values[] = {1, 2, 4};
    TessorLauncherCGameInfo info{};
    info.internal_resolution_supported = 1;
    info.internal_resolution_labels = labels;
    info.internal_resolution_values = values;
    info.internal_resolution_count = 3;
    TessorLauncherCSettings s{};
    // The saved scale 3 is not among the values 1, 2 and 4, so init falls back to the first one.
    s.internal_resolution = 3;
    auto m = model_with(info, &s);
    EXPECT_EQ(m->settings.internal_resolution, 1);
    EXPECT_STREQ(launcher_model_internal_resolution_label(m.get()), "Native");
    launcher_model_set_internal_resolution(m.get(), 2);
    EXPECT_EQ(launcher_model_internal_resolution_index(m.get()), 2);
    // The setter takes a position in the list, not a scale. Position 2 gave scale 4, and 3 is one
    // past the end.
    launcher_model_set_internal_resolution(m.get(), 3);
    EXPECT_EQ(m->settings.internal_resolution, 4) << "an index outside the list changes nothing";
    launcher_model_toggle_geometry_correction(m.get());
    EXPECT_FALSE(launcher_model_geometry_correction_inert(m.get()));
    // Position 0 is native resolution, where the correction stays switched on but has no effect.
    // At 4x just above it did.
    launcher_model_set_internal_resolution(m.get(), 0);
    EXPECT_TRUE(launcher_model_geometry_correction_inert(m.get()));
}

TEST(LauncherDisplay, RedetectAppliesTheNewTier) {
    ScratchCwd cwd;
    TessorLauncherCGameInfo info{};
    // The four low bits offer tiers 0 to 3. The detected tier 3 is therefore accepted, while 7
    // further down has no bit and must leave the tier at 0.
    info.quality_offered = 0xF;
    // Copying the tier into the render scale leaves a trace, so the test can tell that the apply
    // callback ran with the new tier. These lambdas capture nothing, which lets them convert to
    // plain function pointers.
    info.quality_apply = [](int tier, TessorLauncherCSettings* s) { s->render_scale = tier; };
    info.quality_redetect = [] { return 3; };
    auto m = model_with(info);
    launcher_model_quality_redetect(m.get());
    EXPECT_EQ(m->quality_recommended, 3);
    EXPECT_EQ(m->settings.quality_tier, 3);
    EXPECT_EQ(m->settings.render_scale, 3);
    info.quality_redetect = [] { return 7; };
    auto ignored = model_with(info);
    launcher_model_quality_redetect(ignored.get());
    EXPECT_EQ(ignored->settings.quality_tier, 0);
}

}  // namespace
