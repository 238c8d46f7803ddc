// The in-game menu's mod posts carried out by the pause service against a real mod runtime, and the
// game information the menu's pages read.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>

#include "host/present/video_state.h"
#include "host/present/window.h"
#include "host/session/parts/menu_host.h"
#include "launcher/mod_provider.h"
#include "mod_system/runtime/runtime_fixture.h"

using namespace QuenvarV4;

namespace {

// The lambdas capture nothing, so they convert to plain function pointers; {} leaves the callbacks
// not set here null. Attaching reports success and the menu never counts as open.
PsxMenuProvider attaching_provider() {
    PsxMenuProvider p{};
    p.version = 1;
    p.name = "fake";
    p.attach = [](void*, SDL_Window*, void*, const PsxMenuHost*) { return 1; };
    p.is_open = [](void*) { return 0; };
    return p;
}
// At namespace scope because SetUp hands out its address, which has to stay valid until TearDown
// sets the provider back to null.
const PsxMenuProvider kProvider = attaching_provider();

class MenuHostMods : public ModRuntimeTest {
protected:
    void SetUp() override {
        // The base fixture comes first because the package below goes into its state; TearDown
        // runs it last for the same reason.
        ModRuntimeTest::SetUp();
        ModPackage p;
        p.id = "demo.hud";
        p.name = "HUD";
        p.version = "1.0.0";
        p.format_version = 3;
        for (const char* f : {"hud", "music"}) {
            ModFeature feature;
            feature.id = f;
            feature.name = f;
            p.features.push_back(feature);
        }
        // The value "3" that a test posts lies inside 1 to 4 and differs from the default "1", so
        // reading it back proves that the post arrived.
        ModOption scale;
        scale.feature = "hud";
        scale.id = "scale";
        scale.type = ModOptionType::integer;
        scale.min = 1;
        scale.max = 4;
        scale.default_value = "1";
        p.options = {scale};
        // Entered straight into the catalog under id and version, without a package on disk.
        state().packages.catalog["demo.hud"]["1.0.0"] = p;
        menu_host_reset_for_test();
        g_headless = false;
        g_gl_active = true;
        psx_menu_set_provider(&kProvider);
        // The folder of this program path is where the menu looks for its config: /nowhere/quenvar
        // gives /nowhere/config.ini.
        tessor_overlay_setup("/nowhere/quenvar");
    }
    void TearDown() override {
        tessor_overlay_teardown();
        psx_menu_set_provider(nullptr);
        // -1 is neither of the answers the tests force (0 and 1), so no forced netplay state
        // reaches the next test.
        menu_host_force_netplay_for_test(-1);
        menu_host_reset_for_test();
        g_gl_active = false;
        ModRuntimeTest::TearDown();
    }
    // Fetched when the fixture object is built, before SetUp runs, so the table has to stay valid
    // across the reset there.
    const PsxMenuHost* table = menu_host_table();
};

TEST_F(MenuHostMods, PostsApplyInOrderOnTheServiceAndTheSelectionIsSavedOnce) {
    const ModPackageManager& m = state().packages;
    EXPECT_EQ(table->mod_set("demo.hud", "hud", nullptr, "true"), 0);
    EXPECT_EQ(table->mod_set("demo.hud", "hud", "scale", "3"), 0) << "no plugin takes the option live";
    EXPECT_EQ(table->mod_set("demo.hud", "music", nullptr, "true"), 0);
    EXPECT_EQ(table->mod_set("demo.hud", "music", nullptr, "True"), 0);
    EXPECT_FALSE(m.feature_enabled("demo.hud", "hud")) << "only posted so far";
    EXPECT_FALSE(std::filesystem::exists(root() / "state.toml"));

    // One service call carries out all four posts in the order they were made: the third turns
    // music on, the fourth turns it off. Any other order of those two would leave it on.
    host_pause_service();
    EXPECT_TRUE(m.feature_enabled("demo.hud", "hud"));
    EXPECT_FALSE(m.feature_enabled("demo.hud", "music")) << "\"True\" is not \"true\": the last post disables";
    EXPECT_EQ(m.feature_option_value("demo.hud", "hud", "scale"), "3");
    ASSERT_TRUE(std::filesystem::exists(root() / "state.toml"));
    EXPECT_NE(ScratchFolder::get((root() / "state.toml").string()).find("scale"), std::string::npos);

    menu_host_force_netplay_for_test(1);
    host_pause_service();
    // Returns 0 like an accepted post, yet it is dropped and not held back: the service call after
    // netplay ends finds nothing to apply. Music was off before, so a post that slipped through
    // would show.
    EXPECT_EQ(table->mod_set("demo.hud", "music", nullptr, "true"), 0);
    menu_host_force_netplay_for_test(0);
    host_pause_service();
    EXPECT_FALSE(m.feature_enabled("demo.hud", "music")) << "nothing was posted during netplay";
}

TEST_F(MenuHostMods, TheMenusGameInformationOffersThreeTextureFiltersAndTheModProvider) {
    menu_host_set_game_name("Quenvar Demo");
    ASSERT_NE(table->launcher_game_info, nullptr);
    TessorLauncherCGameInfo info{};
    info.shortcuts_offered = 1;
    table->launcher_game_info(&info);
    EXPECT_STREQ(info.title, "Quenvar Demo");
    EXPECT_STREQ(info.console_key, "psx");
    EXPECT_STREQ(info.media_word, "Disc");
    EXPECT_EQ(std::string(info.config_ini_path), "/nowhere/config.ini");
    ASSERT_EQ(info.texture_filter_count, 3);
    EXPECT_STREQ(info.texture_filter_labels[2], "xBR");
    // A filter's position and its value differ: the third label, at index 2, stands for value 3,
    // so a choice has to be translated through this array.
    EXPECT_EQ(info.texture_filter_values[2], 3);
    EXPECT_EQ(info.shortcuts_offered, 1) << "kept from the caller's record";
    EXPECT_EQ(info.rewind_supported, 0);
    // A title that supplies its rows takes the mod pages away; without one the provider is offered.
    const TessorLauncherCModProvider* expected = info.title_item_ops ? nullptr : mod_runtime_launcher_provider();
    EXPECT_EQ(info.mod_provider, expected);
}

}  // namespace
