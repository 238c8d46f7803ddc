// The demo's title plugin: what its launcher hook gives the launcher and the in-game menu, and its
// widescreen row, which reaches the display aspect through the mod services.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "demo/title/demo_title.h"
#include "host/present/video_state.h"
#include "launcher/menu/psx_menu_provider.h"
#include "launcher/menu/runtime_ui.h"
#include "launcher/model/launcher_interface.h"

namespace {

// Plays the host's part for the demo title: a small host table is attached to the menu provider,
// key events walk the menu, and the tests look at the sections, the rows and the display aspect
// that result. The launcher hook and the title's value callbacks are also called directly, without
// a menu. The disc count is a global because the table's callbacks capture nothing, and it has to
// be set before attach for the menu to be built from it. The aspect and the title's own state are
// process-wide, so the fixture puts them back around each test.
int g_discs = 1;

// Starts from an all-zero table and fills in only what these tests use; the other entries stay
// null.
PsxMenuHost one_disc_host() {
    PsxMenuHost h{};
    h.version = 1;
    h.builtin_provider = 1;  // the built-in menu, which a one-disc game gets only with rows of its own
    h.video_get = [](PsxHostVideoSettings* out) { *out = PsxHostVideoSettings{}; };
    h.disc_count = [] { return g_discs; };
    h.disc_mounted = [] { return 1; };
    // The menu receives the title's rows through the same hook that the first test calls directly.
    h.launcher_game_info = [](TessorLauncherCGameInfo* info) { demo_title_launcher_info(info); };
    return h;
}

// Everything but the type and the key symbol is zero, so the event carries no modifiers and is no
// key repeat.
SDL_Event key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    return e;
}

struct DemoMenu : ::testing::Test {
    // A member rather than a local, because attach is given its address and it has to live until
    // TearDown detaches.
    PsxMenuHost table = one_disc_host();
    const PsxMenuProvider* p = tessor_ui_psx_menu_provider();
    void SetUp() override {
        demo_title::reset_for_tests();
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        g_discs = 1;
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT, so the shared provider does not stay attached
        // to a table that is about to be destroyed.
        p->detach(p->user);
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
    }
    TessorRuntimeUi* ui() {
        // The lock covers only the fetching of the pointer; the callers read the model after it is
        // released, on the thread that sends the events.
        std::lock_guard<std::mutex> hold(tui_psx::lock());
        return tui_psx::model();
    }
    int send(const SDL_Event& e) { return p->event(p->user, &e); }
    // Copies the names into strings, so that the comparisons go by content and not by pointer.
    std::vector<std::string> sections() {
        TessorRuntimeUi* m = ui();
        return std::vector<std::string>(m->sections, m->sections + m->section_count);
    }
    // Takes the section's position in the list that sections() returns, so 0 is Display.
    std::vector<std::string> rows(size_t section) {
        std::vector<std::string> out;
        for (size_t i = 0; i < tessor_runtime_ui_section_item_count(ui(), section); ++i)
            out.push_back(tessor_runtime_ui_section_item(ui(), section, i)->key);
        return out;
    }
};

TEST(DemoTitle, LauncherHookOffersTheAspectAndMenuRowsAndKeepsTheModPages) {
    TessorLauncherCGameInfo info{};
    TessorLauncherCModProvider mods{};
    // Set before the hook runs, so that the check at the end can tell a kept pointer from a
    // cleared one.
    info.mod_provider = &mods;
    demo_title_launcher_info(&info);
    ASSERT_EQ(info.menu_hint_count, 1);
    ASSERT_NE(info.menu_hint_items, nullptr);
    EXPECT_STREQ(info.menu_hint_items[0].key, "demo.widescreen");
    EXPECT_EQ(info.menu_hint_items[0].choice_count, 2u);
    EXPECT_STREQ(info.menu_hint_items[0].choices[1], "16:9");
    EXPECT_NE(info.title_item_ops, nullptr);
    EXPECT_EQ(info.title_items, nullptr) << "no Game page of title settings in the launcher";
    EXPECT_EQ(info.display_aspect_supported, 1);
    // Mask 6 looks at bits 1 and 2 only; a result of 2 means bit 1 is set and bit 2 is clear, and
    // bit 0 is not checked.
    EXPECT_EQ(info.aspect_mask & 6, 2) << "16:9 beside 4:3, no 21:9";
    EXPECT_EQ(info.mod_provider, &mods) << "the demo's mods keep their pages";
}

// F10 in the one-disc demo: the built-in menu now exists, with the title's rows.
TEST_F(DemoMenu, AOneDiscDemoGetsTheMenuWithItsWidescreenRow) {
    ASSERT_EQ(p->attach(p->user, nullptr, nullptr, &table), 1);
    EXPECT_EQ(sections(), (std::vector<std::string>{"Display", "Graphics", "Audio", "System"}));
    EXPECT_EQ(rows(0), (std::vector<std::string>{"display.fullscreen", "demo.widescreen"}));
    EXPECT_EQ(send(key(SDLK_F10)), 1);
    EXPECT_TRUE(p->is_open(p->user));
}

// The demo described with two discs keeps its rows and gains the disc section.
TEST_F(DemoMenu, TwoDiscsAddTheDiscSection) {
    // Comes before attach, since SetUp has put the count back to 1.
    g_discs = 2;
    ASSERT_EQ(p->attach(p->user, nullptr, nullptr, &table), 1);
    EXPECT_EQ(sections(), (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Disc"}));
    EXPECT_EQ(rows(1), (std::vector<std::string>{"graphics.integer_scale", "graphics.linear_filter", "graphics.fmv_filter",
                                                 "graphics.texture_filter", "graphics.render_thread"}));
    EXPECT_EQ(rows(3), (std::vector<std::string>{"system.resume", "system.state_slot", "system.save_state",
                                                 "system.load_state", "system.reset", "system.quit"}));
}

// The row switches 4:3 and 16:9 while playing, and reads back what is in force.
TEST_F(DemoMenu, TheWidescreenRowSwitchesTheDisplayAspectBothWays) {
    ASSERT_EQ(p->attach(p->user, nullptr, nullptr, &table), 1);
    // The key sequence relies on Display being the first section and the title's row the second in
    // it; a new row above it would send the Right key to another setting.
    send(key(SDLK_F10));
    send(key(SDLK_RETURN));  // Display
    send(key(SDLK_DOWN));    // its second row: Widescreen
    send(key(SDLK_RIGHT));
    EXPECT_EQ(g_video_aspect_num, 16);
    EXPECT_EQ(g_video_aspect_den, 9);
    // Neither choice has the value -1, so the check passes only if get_value writes its result.
    int value = -1;
    const TessorRuntimeUiItem* row = tessor_runtime_ui_section_item(ui(), 0, 1);
    ASSERT_TRUE(demo_title::get_value(row, &value));
    EXPECT_EQ(value, 1);
    send(key(SDLK_LEFT));
    EXPECT_EQ(g_video_aspect_num, 4);
    EXPECT_EQ(g_video_aspect_den, 3);
    ASSERT_TRUE(demo_title::get_value(row, &value));
    EXPECT_EQ(value, 0);
}

TEST(DemoTitle, TheStandardRowsItAnswersFor) {
    demo_title::reset_for_tests();
    const TessorRuntimeUiItem slot{"system.state_slot", "System", "Slot", "", TESSOR_RUNTIME_UI_RANGE, 1, 10, 1, nullptr, 0, nullptr};
    const TessorRuntimeUiItem other{"graphics.texture_filter", "Graphics", "", "", TESSOR_RUNTIME_UI_CHOICE, 0, 2, 1, nullptr, 0, nullptr};
    int v = 0;
    // Values outside the row's range of 1 to 10 go to the nearest end: 0 reads back as 1 and 11 as
    // 10.
    const struct {
        int set, read;
    } slots[] = {{3, 3}, {0, 1}, {11, 10}, {10, 10}};
    for (const auto& c : slots) {
        ASSERT_TRUE(demo_title::set_value(&slot, c.set));
        ASSERT_TRUE(demo_title::get_value(&slot, &v));
        EXPECT_EQ(v, c.read) << c.set;
    }
    EXPECT_FALSE(demo_title::get_value(&other, &v)) << "the host's own rows stay the host's";
    EXPECT_FALSE(demo_title::set_value(&other, 1));
    EXPECT_FALSE(demo_title::run_action(&other));
    // The chosen slot would otherwise carry over into later tests, as this test has no fixture to
    // reset it.
    demo_title::reset_for_tests();
}

}  // namespace
