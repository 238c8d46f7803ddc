// The PSX menu provider over a fake host table: when it attaches, its menu, the event mapping, the
// pause switch, restart bits that become a quick restart on close, and disc changes.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "launcher/menu/psx_menu_provider.h"
#include "launcher/model/launcher_interface.h"
#include "mod_system/title/halvor_title.h"

namespace {

// Plays the game host for one test. The answer fields are what the callbacks return and can be
// changed between two key presses; the vectors keep each argument in call order, so a test can
// check both what was asked and how often.
struct FakeHost {
    int discs = 2;
    int mounted = 1;
    int apply_answer = 0;
    int insert_answer = 0;
    int pause_answer = 1;
    std::vector<int> exits, pauses, inserts;
    PsxHostVideoSettings applied{};
    int applies = 0;
};
// The callbacks in host_table capture nothing, so this pointer is their only way to the current
// test's fake. It must be set before the provider can call any of them.
FakeHost* g_fake = nullptr;

// Version 1 is the one the provider accepts here; a table with version 2 is refused. Members not
// filled in below stay zero through the value initialisation.
PsxMenuHost host_table(uint64_t version = 1) {
    PsxMenuHost h{};
    h.version = version;
    h.builtin_provider = 1;
    h.set_paused = [](int on) {
        g_fake->pauses.push_back(on);
        // Only a pause can be refused. With pause_answer at 0, set_paused(1) returns 0 while
        // set_paused(0) still returns 1, and both calls are recorded.
        return on ? g_fake->pause_answer : 1;
    };
    h.video_get = [](PsxHostVideoSettings* out) { *out = PsxHostVideoSettings{}; };
    // Keeps a copy of the whole settings struct, since the tests read it after the call has ended.
    // The returned number carries the restart bits: 0 means nothing is waiting.
    h.video_apply = [](const PsxHostVideoSettings* v) {
        g_fake->applied = *v;
        ++g_fake->applies;
        return g_fake->apply_answer;
    };
    // The kinds the tests below expect are 0 for quit, 1 for the return to the launcher and 2 for
    // a quick restart.
    h.request_exit = [](int kind) { g_fake->exits.push_back(kind); };
    h.disc_count = [] { return g_fake->discs; };
    h.disc_mounted = [] { return g_fake->mounted; };
    h.disc_insert = [](int n) {
        g_fake->inserts.push_back(n);
        return g_fake->insert_answer;
    };
    return h;
}

// Builds a press without modifiers; a test that needs Ctrl sets keysym.mod on the result. No key
// release is ever sent, so the menu has to act on the press alone.
SDL_Event key(SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// Needs both directions, unlike key(), because the chord depends on which buttons are still held.
SDL_Event pad(uint8_t button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = button;
    return e;
}

// Each test gets a fresh fake and table, but the provider and its model live outside the fixture.
// Whatever a test leaves attached must therefore be detached before the next one starts.
struct Provider : ::testing::Test {
    FakeHost fake;
    PsxMenuHost table = host_table();
    const PsxMenuProvider* p = tessor_ui_psx_menu_provider();

    void SetUp() override { g_fake = &fake; }
    void TearDown() override {
        // Detach has to come before g_fake is cleared: several tests end with the menu open, and
        // detaching then resumes the game through set_paused, which dereferences g_fake. It also
        // runs after tests that never attached or have already detached, so the provider must
        // accept a repeated detach.
        p->detach(p->user);
        g_fake = nullptr;
    }
    // Hands over the address of the fixture's table, so changes to table, the disc count or the
    // title information belong before this call.
    bool attach() { return p->attach(p->user, nullptr, nullptr, &table) == 1; }
    int send(const SDL_Event& e) { return p->event(p->user, &e); }
    bool open() { return p->is_open(p->user) == 1; }
    // Returns null while no menu is attached; the attach and detach tests use that to see that no
    // model was left behind.
    TessorRuntimeUi* ui() {
        std::lock_guard<std::mutex> hold(tui_psx::lock());
        return tui_psx::model();
    }
    // Opens the menu on the section `section` with the cursor on `key`.
    void point_at(const char* section, const char* item_key) {
        // F10 toggles, so it is sent only to a closed menu; sent to an open one it would close it.
        if (!open()) send(key(SDLK_F10));
        TessorRuntimeUi* m = ui();
        for (size_t s = 0; s < m->section_count; ++s) {
            if (std::string(m->sections[s]) != section) continue;
            // The page functions below work on the section that has been entered, so this must
            // come before the scan. The index found there can then be used as the cursor directly.
            tessor_runtime_ui_enter_section(m, s);
            for (size_t i = 0; i < tessor_runtime_ui_page_entry_count(m); ++i) {
                const TessorRuntimeUiItem* it = tessor_runtime_ui_page_entry(m, i, nullptr, 0);
                if (it && std::string(it->key) == item_key) {
                    m->cursor = i;
                    return;
                }
            }
        }
        // FAIL leaves only this helper, not the calling test, which goes on with the cursor
        // wherever it was.
        FAIL() << item_key << " not found";
    }
};

TEST_F(Provider, AttachesOnlyForAMenuItCanOffer) {
    PsxMenuHost v2 = host_table(2);
    EXPECT_EQ(p->attach(p->user, nullptr, nullptr, &v2), 0) << "another table version";
    EXPECT_EQ(ui(), nullptr);
    EXPECT_EQ(p->attach(p->user, nullptr, nullptr, nullptr), 0);
    // From here the table version is accepted again, so the single disc is what makes the built-in
    // provider decline.
    fake.discs = 1;
    EXPECT_FALSE(attach()) << "built in, no title rows, one disc";
    EXPECT_EQ(ui(), nullptr);
    // The disc count is still 1; this flag alone turns the refusal above into a menu. It also
    // shows that a refused attach does not block a later one.
    table.builtin_provider = 0;
    EXPECT_TRUE(attach()) << "a registered provider's host wants a menu whatever the discs";
    EXPECT_STREQ(p->name, "tessor-ui");
}

TEST_F(Provider, TheTwoDiscMenu) {
    ASSERT_TRUE(attach());
    TessorRuntimeUi* m = ui();
    // Fatal on purpose: the next line copies exactly four section pointers.
    ASSERT_EQ(m->section_count, 4u);
    const std::vector<std::string> sections(m->sections, m->sections + 4);
    EXPECT_EQ(sections, (std::vector<std::string>{"Display", "Graphics", "System", "Disc"}));
    std::vector<std::string> graphics;
    for (size_t i = 0; i < tessor_runtime_ui_section_item_count(m, 1); ++i)
        graphics.push_back(tessor_runtime_ui_section_item(m, 1, i)->key);
    EXPECT_EQ(graphics, (std::vector<std::string>{"graphics.linear_filter", "graphics.fmv_filter",
                                                  "graphics.texture_filter", "graphics.render_thread"}));
    const TessorRuntimeUiItem* disc = tessor_runtime_ui_section_item(m, 3, 0);
    EXPECT_STREQ(disc->key, "media.disc");
    EXPECT_EQ(disc->min, 1);
    EXPECT_EQ(disc->max, 2);
    EXPECT_STREQ(m->desc.title, "Game menu");
    // Changed after attaching, when disc 1 was mounted. Both checks below expect 2, so the menu
    // has to ask the host again each time it opens instead of keeping the number from attach.
    fake.mounted = 2;
    send(key(SDLK_F10));
    EXPECT_STREQ(m->desc.subtitle, "Mounted: Disc 2");
    int value = 0;
    ASSERT_TRUE(tessor_runtime_ui_current_value(m, disc, &value));
    EXPECT_EQ(value, 2) << "the mounted disc is chosen on opening";
}

TEST_F(Provider, KeyboardOpensAndNavigates) {
    ASSERT_TRUE(attach());
    EXPECT_EQ(send(key(SDLK_ESCAPE)), 0) << "Escape opens only a title's own menu";
    EXPECT_FALSE(open());
    EXPECT_EQ(send(key(SDLK_a)), 0);
    EXPECT_EQ(send(key(SDLK_F10, true)), 0) << "a repeated F10 does not toggle";
    EXPECT_EQ(send(key(SDLK_F10)), 1);
    EXPECT_TRUE(open());
    EXPECT_EQ(fake.pauses, std::vector<int>{1}) << "Pause in menu starts on";
    // At the section list Down moves between sections, here from 0 to 1; it moves between rows
    // only once a page has been entered.
    EXPECT_EQ(send(key(SDLK_DOWN)), 1);
    EXPECT_EQ(ui()->section, 1u);
    send(key(SDLK_RETURN));
    EXPECT_EQ(ui()->in_section, 1);
    send(key(SDLK_ESCAPE));
    EXPECT_TRUE(open()) << "Escape inside a page goes back to the section list";
    EXPECT_EQ(ui()->in_section, 0);
    send(key(SDLK_ESCAPE));
    EXPECT_FALSE(open()) << "Escape at the section list closes";
    EXPECT_EQ(fake.pauses, (std::vector<int>{1, 0}));
    // The second keyboard shortcut for the toggle. The menu was closed just above, so this press
    // opens it.
    SDL_Event ctrl_l = key(SDLK_l);
    ctrl_l.key.keysym.mod = KMOD_LCTRL;
    EXPECT_EQ(send(ctrl_l), 1);
    EXPECT_TRUE(open());
}

TEST_F(Provider, BackWithLeftStickTogglesOncePerChord) {
    ASSERT_TRUE(attach());
    // Back alone answers 0 and so stays with the game; only Left stick on top of a held Back
    // completes the chord and is taken.
    EXPECT_EQ(send(pad(SDL_CONTROLLER_BUTTON_BACK, true)), 0);
    EXPECT_EQ(send(pad(SDL_CONTROLLER_BUTTON_LEFTSTICK, true)), 1);
    EXPECT_TRUE(open());
    // Neither chord button has been released yet. A menu that looked only at the held buttons
    // would toggle again on this press and close.
    send(pad(SDL_CONTROLLER_BUTTON_A, true));
    EXPECT_TRUE(open()) << "South while both are held is only Accept";
    EXPECT_EQ(ui()->in_section, 1);
    send(pad(SDL_CONTROLLER_BUTTON_A, false));
    EXPECT_EQ(send(pad(SDL_CONTROLLER_BUTTON_LEFTSTICK, false)), 1) << "releases are the open menu's";
    // Back has been down since the start, so releasing and pressing Left stick is enough for a
    // second chord, which closes the menu.
    send(pad(SDL_CONTROLLER_BUTTON_LEFTSTICK, true));
    EXPECT_FALSE(open()) << "pressing Left stick again toggles again";
    send(pad(SDL_CONTROLLER_BUTTON_A, true));
    EXPECT_FALSE(open());
    EXPECT_EQ(send(pad(SDL_CONTROLLER_BUTTON_GUIDE, true)), 0) << "Guide is a title menu's button";
}

TEST_F(Provider, PointerEventsBelongToTheOpenMenuOnly) {
    ASSERT_TRUE(attach());
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 10;
    // The same motion and click events are sent before and after F10, so the open menu is the only
    // difference between the answers 0 and 1.
    EXPECT_EQ(send(motion), 0);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    EXPECT_EQ(send(click), 0);
    send(key(SDLK_F10));
    EXPECT_EQ(send(motion), 1);
    EXPECT_EQ(send(click), 1);
    SDL_Event axis{};
    axis.type = SDL_CONTROLLERAXISMOTION;
    EXPECT_EQ(send(axis), 1);
    // A dropped file is not menu input and is passed on even while the menu is open.
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    EXPECT_EQ(send(drop), 0);
}

TEST_F(Provider, PauseSwitchActsAtOnceWhileOpen) {
    ASSERT_TRUE(attach());
    point_at("System", "system.pause_in_menu");
    // point_at has already opened the menu, which accounts for this first pause.
    EXPECT_EQ(fake.pauses, std::vector<int>{1});
    send(key(SDLK_RETURN));  // off: resumes now
    EXPECT_EQ(fake.pauses, (std::vector<int>{1, 0}));
    send(key(SDLK_RETURN));  // on: pauses now
    EXPECT_EQ(fake.pauses, (std::vector<int>{1, 0, 1}));
    send(key(SDLK_F10));
    EXPECT_EQ(fake.pauses, (std::vector<int>{1, 0, 1, 0}));
    fake.pause_answer = 0;  // a netplay host refuses
    send(key(SDLK_F10));
    EXPECT_STREQ(ui()->status_text, "Online: the game keeps running");
    send(key(SDLK_F10));
    // The full record is now 1, 0, 1, 0, 1. The last 1 is the refused attempt; a resume on closing
    // would have added a 0 after it.
    EXPECT_EQ(fake.pauses.back(), 1) << "nothing to resume after a refused pause";
}

TEST_F(Provider, RestartBitsBecomeAQuickRestartOnClose) {
    ASSERT_TRUE(attach());
    fake.apply_answer = 4;  // the render thread restarts
    point_at("Graphics", "graphics.render_thread");
    send(key(SDLK_RETURN));
    EXPECT_EQ(fake.applied.render_thread, 1);
    // The model's "Saved" would hide that the change waits for a restart.
    EXPECT_STREQ(ui()->status_text, "Restarts when you close the menu");
    // The restart is only remembered at this point. It is requested on closing, so the player can
    // change more rows first.
    EXPECT_TRUE(fake.exits.empty());
    send(key(SDLK_F10));
    EXPECT_EQ(fake.exits, std::vector<int>{2});

    // Second round with the same provider: the list must stay at the single 2, which also shows
    // that the earlier restart was used up by the first close.
    fake.apply_answer = 0;
    point_at("Graphics", "graphics.fmv_filter");
    send(key(SDLK_RIGHT));
    EXPECT_EQ(fake.applied.fmv_filter, 1);
    EXPECT_STREQ(ui()->status_text, "Saved");
    send(key(SDLK_F10));
    EXPECT_EQ(fake.exits, std::vector<int>{2}) << "no restart without restart bits";

    // Bit 31 alone, which is -2147483648 as an int. It means the change waits for the match, so it
    // gets its own status and must not lead to a restart on close.
    fake.apply_answer = int(1u << 31);
    point_at("Graphics", "graphics.linear_filter");
    send(key(SDLK_RETURN));
    EXPECT_STREQ(ui()->status_text, "Applies after the match");
    send(key(SDLK_F10));
    EXPECT_EQ(fake.exits, std::vector<int>{2});
}

TEST_F(Provider, DiscAnswers) {
    ASSERT_TRUE(attach());
    struct Case {
        int answer;
        bool stays_open;
        const char* status;
    } cases[] = {
        {3, true, "Disc changes are unavailable in this game mode."},
        {-1, true, "That disc could not be inserted."},
        {0, false, nullptr},
    };
    // The fake never changes mounted, so each opening starts at disc 1. Right moves the choice to
    // 2, Down goes to the row below it, and Return there asks the host to insert disc 2.
    for (const Case& c : cases) {
        fake.insert_answer = c.answer;
        point_at("Disc", "media.disc");
        send(key(SDLK_RIGHT));
        send(key(SDLK_DOWN));
        send(key(SDLK_RETURN));
        EXPECT_EQ(fake.inserts.back(), 2);
        EXPECT_EQ(open(), c.stays_open) << c.answer;
        if (c.status) {
            EXPECT_STREQ(ui()->status_text, c.status);
        }
        // A refused insert leaves the menu open. Closing it makes the next point_at open it
        // afresh, with the choice back on the mounted disc.
        if (open()) send(key(SDLK_F10));
    }
    point_at("Disc", "media.disc");
    send(key(SDLK_RIGHT));
    int value = 0;
    tessor_runtime_ui_current_value(ui(), tessor_runtime_ui_page_entry(ui(), 0, nullptr, 0), &value);
    EXPECT_EQ(value, 2) << "the range stops at the disc count";
}

TEST_F(Provider, QuitAndLauncherCloseTheMenuFirst) {
    ASSERT_TRUE(attach());
    point_at("System", "system.quit");
    send(key(SDLK_RETURN));
    EXPECT_TRUE(fake.exits.empty()) << "asks for a second press";
    send(key(SDLK_RETURN));
    EXPECT_EQ(fake.exits, std::vector<int>{0});
    EXPECT_FALSE(open());
    // Quitting closed the menu, so point_at opens it again; this row needs two presses as well.
    point_at("System", "system.return_to_launcher");
    send(key(SDLK_RETURN));
    send(key(SDLK_RETURN));
    EXPECT_EQ(fake.exits, (std::vector<int>{0, 1}));
}

TEST_F(Provider, MenuInputEntryTogglesAndSteps) {
    tessor_ui_psx_menu_input(0);  // no model: nothing
    ASSERT_TRUE(attach());
    // Input 0 stands for the toggle, while other codes are steps inside the open menu.
    tessor_ui_psx_menu_input(0);
    EXPECT_TRUE(open());
    tessor_ui_psx_menu_input(TESSOR_RUNTIME_UI_INPUT_DOWN);
    EXPECT_EQ(ui()->section, 1u);
    tessor_ui_psx_menu_input(0);
    EXPECT_FALSE(open());
    p->set_open(p->user, 1);
    EXPECT_TRUE(open());
    // Detached while open, which is the case where the game must be resumed. TearDown detaches a
    // second time afterwards.
    p->detach(p->user);
    EXPECT_EQ(ui(), nullptr);
    EXPECT_EQ(fake.pauses.back(), 0) << "detaching resumes the game";
}

// A title's rows and the host's game information, as a host with a title hook hands them over.
struct FakeTitle {
    // Keyed by row key. A row that was never set reads as 0, because operator[] creates the entry.
    std::map<std::string, int> values;
    std::vector<std::string> calls;
    // Handed over as the length of the filter list. At 0 the labels and values are still given,
    // which makes the list incomplete.
    int filters = 3;
};
FakeTitle* g_title = nullptr;

const char* const kFilterLabels[] = {"Nearest", "Bilinear", "xBR"};
// Runs parallel to kFilterLabels. Index and value differ at the end: index 2 is "xBR" with value
// 3, so a mix-up of the two shows in the test.
const int32_t kFilterValues[] = {0, 1, 3};
// The second row sits in the Cheats section but has a "graphics." key, to show that the title is
// not asked for its value although the title supplied the row.
const TessorRuntimeUiItem kTitleRows[] = {
    {"game.boost", "Cheats", "Boost", "", TESSOR_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"graphics.own", "Cheats", "Own graphics row", "", TESSOR_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
};
const TessorRuntimeUiItem kHints[] = {
    {"game.hint", "Controls", "A hint", "", TESSOR_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};
// Filled by position, so the entries must keep the order of the struct's members. The callbacks
// ignore their first argument and reach the title through g_title; each of get, set and run
// records its name and the row key.
const TessorLauncherCTitleOps kTitleOps = {
    nullptr,
    [](void*, const TessorRuntimeUiItem* item, int* out) {
        g_title->calls.push_back(std::string("get ") + item->key);
        *out = g_title->values[item->key];
        return 1;
    },
    [](void*, const TessorRuntimeUiItem* item, int value) {
        g_title->calls.push_back(std::string("set ") + item->key);
        g_title->values[item->key] = value;
        return 1;
    },
    [](void*, const TessorRuntimeUiItem* item) {
        g_title->calls.push_back(std::string("run ") + item->key);
        return 1;
    },
    [](void*, const TessorRuntimeUiItem* item) { return std::strcmp(item->key, "game.hint") != 0 ? 1 : 0; },
    nullptr,
    nullptr,
    {nullptr, nullptr},
};

// The same fixture with a single disc, so that a successful attach can only come from the title's
// rows.
struct TitleProvider : Provider {
    FakeTitle title;
    void SetUp() override {
        Provider::SetUp();
        g_title = &title;
        fake.discs = 1;
        // Reads the filter count at the moment it is called, so a test can change title.filters
        // after SetUp as long as it does so before attaching.
        table.launcher_game_info = [](TessorLauncherCGameInfo* info) {
            info->title = "Fake Title";
            info->texture_filter_labels = kFilterLabels;
            info->texture_filter_values = kFilterValues;
            info->texture_filter_count = g_title->filters;
            info->title_items = kTitleRows;
            info->title_item_count = 2;
            info->title_item_ops = &kTitleOps;
            info->menu_hint_items = kHints;
            info->menu_hint_count = 1;
        };
    }
    void TearDown() override {
        // The base detaches the menu first, so g_title is cleared only when no menu is left to
        // call the title.
        Provider::TearDown();
        g_title = nullptr;
    }
    // Searches all sections without opening the menu or moving the cursor. Null means the row is
    // absent, which some tests check for.
    const TessorRuntimeUiItem* item(const char* key) {
        TessorRuntimeUi* m = ui();
        for (size_t s = 0; s < m->section_count; ++s)
            for (size_t i = 0; i < tessor_runtime_ui_section_item_count(m, s); ++i)
                if (std::strcmp(tessor_runtime_ui_section_item(m, s, i)->key, key) == 0)
                    return tessor_runtime_ui_section_item(m, s, i);
        return nullptr;
    }
};

TEST_F(TitleProvider, TitleRowsMakeTheMenuWithTheTitleSelectionAndTheHostsFilterList) {
    ASSERT_TRUE(attach()) << "title rows: a menu even with one disc";
    TessorRuntimeUi* m = ui();
    const std::vector<std::string> sections(m->sections, m->sections + m->section_count);
    EXPECT_EQ(sections, (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Controls", "Cheats"}));
    EXPECT_NE(item("system.state_slot"), nullptr);
    EXPECT_NE(item("system.reset"), nullptr);
    EXPECT_NE(item("graphics.integer_scale"), nullptr);
    // This row and the pause switch exist in the menu without a title, as the tests above use
    // them; a title's menu leaves them out.
    EXPECT_EQ(item("system.return_to_launcher"), nullptr);
    EXPECT_EQ(item("system.pause_in_menu"), nullptr);
    EXPECT_EQ(item("media.disc"), nullptr);
    EXPECT_EQ(item("system.state_slot")->max, 10);
    const TessorRuntimeUiItem* filter = item("graphics.texture_filter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->choice_count, 3u);
    // The row's range counts indexes, not filter values: three choices give a maximum of 2, and
    // index 2 then maps to value 3.
    EXPECT_EQ(filter->max, 2);
    EXPECT_EQ(filter->choice_values[2], 3);
    EXPECT_STREQ(m->desc.subtitle, "PLAYSTATION");
}

TEST_F(TitleProvider, TheTitleAnswersForItsRowsAndTheStandardRowsItOwns) {
    ASSERT_TRUE(attach());
    TessorRuntimeUi* m = ui();
    struct Case {
        const char* key;
        bool title;
    };
    for (const Case& c : {Case{"audio.volume", true}, Case{"system.state_slot", true}, Case{"game.boost", true},
                          Case{"graphics.integer_scale", true}, Case{"graphics.own", false},
                          Case{"graphics.texture_filter", false}, Case{"display.fullscreen", false}}) {
        // Cleared for each row, so that the first recorded call, if there is one, belongs to the
        // read below. A row the host answers leaves no "get" for its key there.
        title.calls.clear();
        const TessorRuntimeUiItem* it = item(c.key);
        ASSERT_NE(it, nullptr) << c.key;
        int v = 0;
        tessor_runtime_ui_current_value(m, it, &v);
        EXPECT_EQ(!title.calls.empty() && title.calls[0] == std::string("get ") + c.key, c.title) << c.key;
    }
    EXPECT_EQ(tessor_runtime_ui_item_enabled(m, item("game.hint")), 0);
    point_at("Cheats", "game.boost");
    send(key(SDLK_RETURN));
    EXPECT_EQ(title.values["game.boost"], 1);
    title.calls.clear();
    point_at("System", "system.reset");
    send(key(SDLK_RETURN));
    send(key(SDLK_RETURN));
    EXPECT_NE(std::find(title.calls.begin(), title.calls.end(), "run system.reset"), title.calls.end());
}

TEST_F(TitleProvider, EscapeAndGuideOpenATitlesMenu) {
    ASSERT_TRUE(attach());
    // The same two inputs answer 0 in the menu without a title, where they stay with the game.
    EXPECT_EQ(send(key(SDLK_ESCAPE)), 1);
    EXPECT_TRUE(open());
    send(key(SDLK_ESCAPE));
    EXPECT_FALSE(open());
    EXPECT_EQ(send(pad(SDL_CONTROLLER_BUTTON_GUIDE, true)), 1);
    EXPECT_TRUE(open());
    send(pad(SDL_CONTROLLER_BUTTON_GUIDE, false));
    send(pad(SDL_CONTROLLER_BUTTON_GUIDE, true));
    EXPECT_FALSE(open());
}

TEST_F(TitleProvider, APartialFilterListKeepsTheDefaultOne) {
    // Labels and values are still set, but a count of 0 makes the list unusable, so the row falls
    // back to its two built-in choices with 1 as the highest index.
    title.filters = 0;
    ASSERT_TRUE(attach());
    const TessorRuntimeUiItem* filter = item("graphics.texture_filter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->choice_count, 2u);
    EXPECT_EQ(filter->max, 1);
}

// The game's own title plugin, through the record as the host's hook gives it.
TEST_F(Provider, TheGamesTitlePluginBringsItsSectionsToTheMenu) {
    // The plugin keeps its state in the global g_hvnr, outside the fixture, so the test starts
    // from a known state.
    hvnr::reset_for_tests();
    fake.discs = 1;
    table.launcher_game_info = [](TessorLauncherCGameInfo* info) { launcher_info(info); };
    ASSERT_TRUE(attach());
    TessorRuntimeUi* m = ui();
    const std::vector<std::string> sections(m->sections, m->sections + m->section_count);
    EXPECT_EQ(sections, (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Controls", "Cheats"}));
    point_at("Cheats", "hvnr.cheat.lives");
    send(key(SDLK_RETURN));
    EXPECT_EQ(g_hvnr.cheat_lives, 1);
    // The cheat was switched on above; without this second reset it would stay on for later tests
    // in the same process.
    hvnr::reset_for_tests();
}

}  // namespace
