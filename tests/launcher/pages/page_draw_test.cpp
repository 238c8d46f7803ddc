// The pages drawn in an ImGui context of their own (no window, no renderer): layout decisions and
// what clicks change in the model.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <SDL2/SDL.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/capture.h"
#include "launcher/pages/panel_registry.h"
#include "launcher/pages/setup_wizard.h"
#include "launcher/setup/launcher_jobs.h"
#include "launcher/themes/launcher_theme.h"
#include "../launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

int verified_disc(const char*, TessorLauncherCDiscVerify* out) {
    std::strcpy(out->serial, "SLUS-00001");
    std::strcpy(out->region, "NTSC-U");
    out->identified = 1;
    out->verdict = 1;
    return 1;
}
int bios_needs_build(const char* path, TessorLauncherCBiosVerify* out) {
    out->ok = path[0] == 0;
    out->needs_build = path[0] != 0;
    return 1;
}

// A frame-by-frame driver of draw_ui over a model.
class Pages {
public:
    explicit Pages(float width, float height = 880) {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.Fonts->AddFontDefault();
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        theme_ = launcher_theme_by_name("psx");
        g_th = &theme_;
    }
    ~Pages() { ImGui::DestroyContext(ctx_); }

    void frame(LauncherModel* m, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        draw_ui(m, theme_, int(io.DisplaySize.x), int(io.DisplaySize.y));
        ImGui::Render();
    }
    void click(LauncherModel* m, float x, float y) {
        frame(m, ImVec2(x, y));
        frame(m, ImVec2(x, y), true);
        frame(m, ImVec2(x, y), false);
    }
    void click_play(LauncherModel* m) { click(m, g_play_rect[0] + g_play_rect[2] / 2, g_play_rect[1] + g_play_rect[3] / 2); }
    static bool popup_shown(const char* title) {
        ImGuiWindow* w = ImGui::FindWindowByName(title);
        return w && w->Active;
    }

private:
    ImGuiContext* ctx_;
    LauncherTheme theme_;
};

struct Game {
    ScratchCwd cwd;
    std::string disc = cwd.write("game.cue", "FILE \"game.bin\" BINARY\n");
    TessorLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    explicit Game(const char* bios = "") {
        info.console_label = "PLAYSTATION";
        info.media_word = "Disc";
        info.bios_selectable = 1;
        info.setup_no_sidecars = 1;
        info.disc_verify = verified_disc;
        info.bios_verify = bios_needs_build;
        TessorLauncherCSettings s{};
        copy_str(s.bios_path, sizeof s.bios_path, bios);
        launcher_model_init(model.get(), &s, &info, disc.c_str());
    }
};

TEST(LauncherPagesDraw, DashboardColumnsAtTheBreak) {
    for (const auto& c : {std::pair{819.0f, 1}, std::pair{820.0f, 2}}) {
        Game g;
        Pages pages(c.first);
        pages.frame(g.model.get());
        pages.frame(g.model.get());
        EXPECT_EQ(g_dashboard_columns, c.second) << c.first;
    }
}

TEST(LauncherPagesDraw, PlayHandsOverOrExplainsTheBios) {
    {
        Game g;  // the bundled BIOS: nothing blocks
        Pages pages(1100);
        pages.frame(g.model.get());
        ASSERT_TRUE(launcher_model_can_launch(g.model.get()));
        pages.click_play(g.model.get());
        EXPECT_EQ(g.model->action, LAUNCHER_ACTION_PLAY);
    }
    Game g("/bios/retail.bin");  // a BIOS that would need a rebuild
    Pages pages(1100);
    pages.frame(g.model.get());
    ASSERT_TRUE(launcher_model_bios_blocks_play(g.model.get()));
    ASSERT_FALSE(launcher_model_can_launch(g.model.get()));
    pages.click_play(g.model.get());  // enabled all the same, so that it can explain
    EXPECT_EQ(g.model->action, 0);
    EXPECT_TRUE(g.model->bios_play_prompt_open);
    pages.frame(g.model.get());
    EXPECT_TRUE(Pages::popup_shown("BIOS not ready to Play"));
    launcher_model_bios_play_cancel(g.model.get());
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    EXPECT_FALSE(Pages::popup_shown("BIOS not ready to Play"));
}

TEST(LauncherPagesDraw, SkipLauncherAsksFirst) {
    Game g;
    Pages pages(1100);
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    // The checkbox sits at the footer's left edge, level with Play.
    pages.click(g.model.get(), 24 + 10, g_play_rect[1] + g_play_rect[3] / 2);
    EXPECT_EQ(g.model->settings.skip_launcher, 0);
    EXPECT_TRUE(g.model->skip_confirm_pending);
    pages.frame(g.model.get());
    EXPECT_TRUE(Pages::popup_shown("Skip the launcher on boot?"));
}

// The first-run setup drawn over a model in setup mode.
int tools_ok() { return 1; }
int tools_missing() { return 0; }
int ensure_tools(int, const char*, char*, int, LauncherJobProgressFn, void*) { return 1; }

struct FirstRun {
    ScratchCwd cwd;
    TessorLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    Pages pages{1100};
    FirstRun() {
        info.console_label = "PlayStation";
        info.media_word = "Disc";
        info.setup_no_sidecars = 1;
        info.disc_verify = verified_disc;
        info.setup_mode = 1;
    }
    void init(const char* game = nullptr) {
        TessorLauncherCSettings s{};
        launcher_model_init(model.get(), &s, &info, game);
    }
    bool drawn(const char* label) {
        float r[4];
        return setup_wizard_button_rect(label, r);
    }
    void press(const char* label) {
        for (int i = 0; i < 3; ++i) pages.frame(model.get());  // the popup settles on its size
        float r[4];
        ASSERT_TRUE(setup_wizard_button_rect(label, r)) << label;
        pages.click(model.get(), r[0] + r[2] / 2, r[1] + r[3] / 2);
    }
    // Frames until the setup job is over (the wizard polls it).
    void finish_job() {
        for (int i = 0; i < 500 && model->job_running; ++i) {
            pages.frame(model.get());
            if (model->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(model->job_running);
    }
    ~FirstRun() { launcher_model_close_jobs(model.get()); }
};

TEST(LauncherSetupWizard, BuildToolsStep) {
    FirstRun s;
    s.info.toolchain_offered = 1;
    s.info.toolchain_ready = tools_missing;
    s.info.toolchain_ensure = ensure_tools;
    s.init();
    ASSERT_TRUE(s.model->setup_wizard_open);
    ASSERT_EQ(s.model->setup_step, 0);
    s.pages.frame(s.model.get());
    s.pages.frame(s.model.get());
    EXPECT_TRUE(Pages::popup_shown("First-run setup"));
    // No zip and no download: Next stays disabled, the zip row is offered.
    EXPECT_TRUE(s.drawn("Browse zip..."));
    s.press("Next");
    EXPECT_EQ(s.model->setup_step, 0);
    EXPECT_FALSE(s.model->job_running);
    // Ticking the download hides the zip row and lets Next start the install.
    s.model->toolchain_auto_download = 1;
    s.pages.frame(s.model.get());
    EXPECT_FALSE(s.drawn("Browse zip..."));
    s.press("Next");
    EXPECT_TRUE(s.model->job_running || s.model->setup_step == 1);
    if (s.model->job_running) {
        s.pages.frame(s.model.get());
        EXPECT_TRUE(Pages::popup_shown("Setup progress") || !s.model->job_running);
    }
    s.finish_job();
    EXPECT_EQ(s.model->setup_step, 1);
    EXPECT_TRUE(s.model->toolchain_ready);
}

TEST(LauncherSetupWizard, SkippingTheUpdateAndComingBack) {
    FirstRun s;
    s.info.toolchain_offered = 1;
    s.info.toolchain_ready = tools_ok;
    s.init();
    s.model->setup_step = 0;
    s.model->setup_wizard_open = 1;
    s.model->toolchain_update_available = 1;
    s.pages.frame(s.model.get());
    EXPECT_TRUE(s.drawn("Update"));
    s.press("Skip for now");
    EXPECT_EQ(s.model->setup_step, 1);
    EXPECT_TRUE(s.model->toolchain_keep_current);
    s.press("Back");
    EXPECT_EQ(s.model->setup_step, 0);
    EXPECT_FALSE(s.model->toolchain_keep_current);
    s.pages.frame(s.model.get());
    EXPECT_TRUE(s.drawn("Skip for now")) << "the update is offered again";
}

TEST(LauncherSetupWizard, ContinueFinishesWhenTheDiscIsChosen) {
    FirstRun s;
    const std::string disc = s.cwd.write("game.cue", "FILE \"game.bin\" BINARY\n");
    s.init();
    ASSERT_TRUE(s.model->setup_wizard_open) << "no disc yet";
    s.press("Quit");
    EXPECT_EQ(s.model->action, LAUNCHER_ACTION_QUIT);
    s.model->action = 0;
    s.press("Continue to launcher");
    EXPECT_TRUE(s.model->setup_wizard_open) << "disabled without a disc";
    launcher_model_set_rom(s.model.get(), disc.c_str());
    s.press("Continue to launcher");
    EXPECT_FALSE(s.model->setup_wizard_open);
    s.pages.frame(s.model.get());
    s.pages.frame(s.model.get());
    EXPECT_FALSE(Pages::popup_shown("First-run setup"));
}

int prepared_ok(const char* path, char* out, int out_size, char*, int) {
    std::snprintf(out, size_t(out_size), "%s", path);
    return 1;
}

TEST(LauncherSetupWizard, GenerateClosesByItselfUnlessARelaunchIsDue) {
    for (const bool relaunch : {false, true}) {
        FirstRun s;
        const std::string disc = s.cwd.write("game.cue", "FILE \"game.bin\" BINARY\n");
        s.info.setup_generate = 1;
        s.info.setup_force = 1;
        s.info.prepare_disc = prepared_ok;
        s.info.prepare_uses_game_file = 1;
        s.init(disc.c_str());
        ASSERT_TRUE(s.model->setup_wizard_open);
        s.pages.frame(s.model.get());
        EXPECT_FALSE(s.drawn("Continue to launcher")) << "a generating setup has no continue button";
        if (relaunch) s.model->action = LAUNCHER_ACTION_RELAUNCH;  // as a rebuild asking for one leaves it
        s.press("Prepare disc...");
        s.finish_job();
        s.pages.frame(s.model.get());
        s.pages.frame(s.model.get());
        EXPECT_EQ(bool(s.model->setup_wizard_open), relaunch) << (relaunch ? "relaunch" : "plain");
    }
}

TEST(LauncherSetupWizard, FindOtherDiscsOnlyWithSomeLocated) {
    for (const int located : {0, 2}) {
        FirstRun s;
        std::string paths[3];
        for (int i = 0; i < 3; ++i) {
            const std::string name = "Game (Disc " + std::to_string(i + 1) + ").cue";
            paths[i] = s.cwd.file(name);
            if (i < located || i == 2) s.cwd.write(name.c_str(), "FILE \"x.bin\" BINARY\n");
        }
        // The table's default paths lead nowhere: the player locates the discs.
        const TessorLauncherCDisc discs[3] = {{1, nullptr, "/nonexistent/Game (Disc 1).cue"},
                                              {2, nullptr, "/nonexistent/Game (Disc 2).cue"},
                                              {3, nullptr, "/nonexistent/Game (Disc 3).cue"}};
        s.info.discs = discs;
        s.info.disc_count = 3;
        s.info.setup_force = 1;
        s.init();
        for (int i = 0; i < located; ++i) launcher_model_set_disc_path(s.model.get(), i, paths[i].c_str());
        ASSERT_EQ(launcher_model_discs_ready_count(s.model.get()), located);
        s.press("Find other discs");
        if (located == 0) {
            EXPECT_STREQ(s.model->status, "") << "disabled with no disc located";
        } else {
            EXPECT_STREQ(s.model->status, "Located 1 more disc image(s).");
            EXPECT_EQ(launcher_model_discs_ready_count(s.model.get()), 3);
        }
    }
}

TEST(LauncherSetupWizard, ProgressDialogWhileAJobRuns) {
    FirstRun s;
    s.init();
    s.model->setup_wizard_open = 0;  // a job from the settings pages shows the same dialog
    s.model->job_running = 1;
    s.pages.frame(s.model.get());
    s.pages.frame(s.model.get());
    EXPECT_TRUE(Pages::popup_shown("Setup progress"));
    s.model->job_running = 0;
    s.pages.frame(s.model.get());
    s.pages.frame(s.model.get());
    EXPECT_FALSE(Pages::popup_shown("Setup progress"));
}

// Whether a card (a child region of that name) was drawn on the last frame.
bool card_drawn(const char* name) {
    const std::string tail = std::string("/") + name + "_";
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::strstr(w->Name, tail.c_str())) return true;
    return false;
}

TEST(LauncherPagesDraw, PadStartPutsTheFocusOnPlay) {
    Game g;
    Pages pages(1100);
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    const ImGuiID play = ImGui::FindWindowByName("##launcher")->GetID("##play");
    GImGui->NavId = 0;
    g_pad_focus_request = true;
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    EXPECT_EQ(GImGui->NavId, play);
    EXPECT_FALSE(g_pad_focus_request) << "a request lasts one frame";
}

TEST(LauncherPagesDraw, ControllerPageCards) {
    struct Case {
        const char* what;
        int source;
        bool mouse, gyro;
        const char* card;
        bool shown;
    } cases[] = {
        {"mouse card on keyboard", 1, true, false, "cfg_mouse", true},
        {"no mouse card on a gamepad", 2, true, false, "cfg_mouse", false},
        {"no mouse card unless offered", 1, false, false, "cfg_mouse", false},
        {"motion card for player 1", 0, false, true, "cfg_motion", true},
        {"no camera card without a camera feature", 1, false, false, "cfg_camera", false},
        {"shortcut card", 1, false, false, "cfg_assist_binds", true},
        {"binding card", 1, false, false, "cfg_binds", true},
    };
    static const char* const kShortcuts[] = {"Rewind", "Save states menu"};
    for (const Case& c : cases) {
        Game g;
        g.info.mouse_supported = c.mouse;
        g.info.gyro_supported = c.gyro;
        g.info.shortcut_labels = kShortcuts;
        g.info.shortcut_count = 2;
        g.model->settings.source[0] = c.source;
        launcher_model_set_view(g.model.get(), 2);
        Pages pages(1100);
        pages.frame(g.model.get());
        pages.frame(g.model.get());
        EXPECT_EQ(card_drawn(c.card), c.shown) << c.what;
    }
}

TEST(LauncherPagesDraw, ControllerPageTexts) {
    Pages pages(1100);  // the texts ask the font for its glyphs
    const struct {
        float sensor, sensitivity, output, fraction;
    } gyro[] = {{1, 1, -128, -128.0f / 1536}, {-20, 4, 1536, 1}, {20, 4, -1536, -1}, {0, 2, 0, 0}};
    for (const auto& c : gyro) {
        float fraction = 9;
        EXPECT_FLOAT_EQ(gyro_meter_output(c.sensor, c.sensitivity, &fraction), c.output) << c.sensor;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.sensor;
    }
    EXPECT_EQ(binding_capture_status(true, false, 0, 30, false), "Map an input to ? (Esc cancels, Backspace unbinds)");
    EXPECT_EQ(binding_capture_status(true, true, 0, 6, false), "Release Button (Esc cancels, Backspace unbinds)");
    EXPECT_EQ(binding_capture_status(false, false, 1, 6, false),
              "Map an alternate key / mouse button to Cross (Esc cancels, Backspace unbinds)");
    EXPECT_NE(binding_capture_status(false, false, 0, 5, true).find("Map a key to Circle"), std::string::npos);
    EXPECT_NE(binding_capture_status(false, false, 0, 5, true).find("Map All"), std::string::npos);

    Game g;
    g.model->settings.source[0] = 1;
    EXPECT_STREQ(shortcut_table_note(g.model.get(), false, 2),
                 "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
    g.model->settings.source[0] = 2;
    EXPECT_STREQ(shortcut_table_note(g.model.get(), false, 2), "Controller shortcuts hidden: Player 1's gamepad is not connected.");
    g.model->settings.shortcut_pads[1] = 3;  // a single button: fires with Select held
    EXPECT_NE(shortcut_table_note(g.model.get(), true, 2), nullptr);
    g.model->settings.shortcut_pads[1] = 1000 + 5;
    EXPECT_EQ(shortcut_table_note(g.model.get(), true, 2), nullptr);

    // Hotkeys: the PlayStation's eight, in columns of 280.
    const uint32_t psx = hotkeys_shown_mask(g.model.get());
    EXPECT_EQ(psx, 1u << 0 | 1u << 4 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 14 | 1u << 15 | 1u << 17);
    for (const auto& [w, cols] : {std::pair{200.0f, 1}, {700.0f, 2}, {1000.0f, 3}, {0.0f, 1}})
        EXPECT_EQ(hotkeys_columns(w), cols) << w;
    auto bare = std::make_unique<LauncherModel>();
    EXPECT_EQ(hotkeys_shown_mask(bare.get()), 0x7FFu) << "no profile: hotkeys 0 to 10";
}

TEST(LauncherPagesDraw, MapAllRunsThroughTheButtons) {
    Game g;
    capture_begin(g.model.get(), 0, 0, false);
    g_capture.map_all = true;
    // Each key taken moves the run on; Escape ends it.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_A;
    e.key.keysym.sym = SDLK_a;
    capture_route(g.model.get(), e);
    EXPECT_TRUE(g_capture.capturing);
    EXPECT_EQ(g_capture.index, 1);
    e.key.keysym.sym = SDLK_ESCAPE;
    capture_route(g.model.get(), e);
    EXPECT_FALSE(capture_running());
}

TEST(LauncherPagesDraw, SolarPanelOnTheGbaSettingsPage) {
    for (const bool solar : {false, true}) {
        ScratchCwd cwd;
        const std::string rom = cwd.write("game.gba", std::string(1024, '\0'));
        TessorLauncherCGameInfo info{};
        info.console_label = "GAME BOY ADVANCE";
        info.solar_supported = solar;
        auto m = std::make_unique<LauncherModel>();
        TessorLauncherCSettings st{};
        launcher_model_init(m.get(), &st, &info, rom.c_str());
        ASSERT_STREQ(m->profile->key, "gba");
        EXPECT_EQ(launcher_page_panel(m.get(), 1, "solar") != nullptr, solar);
        launcher_model_set_view(m.get(), 1);
        Pages pages(1100);
        pages.frame(m.get());
        pages.frame(m.get());
        EXPECT_EQ(card_drawn("solar"), solar);
        // The hotkeys panel adds the three solar hotkeys.
        EXPECT_EQ((hotkeys_shown_mask(m.get()) >> 11 & 7u) == 7u, solar);
    }
    // Every profile's lists hold only registry rows; the N64 dashboard asks for its paks.
    static const char* const kKeys[] = {"psx", "snes", "n64", "genesis", "gba", "nes", "gb", "gbc", "nds", "smsgg", "vb"};
    for (const char* key : kKeys) {
        LauncherSystemProfile profile{};
        profile.key = key;
        for (int page = 0; page < 3; ++page)
            for (const char* const* n = launcher_profile_panels(&profile, page); n && *n; ++n)
                EXPECT_NE(launcher_panel_find(*n), nullptr) << key << " " << *n;
    }
    LauncherSystemProfile n64{};
    n64.key = "n64";
    bool tpak = false;
    for (const char* const* n = launcher_profile_panels(&n64, 0); *n; ++n) tpak |= std::strcmp(*n, "tpak") == 0;
    EXPECT_TRUE(tpak);
}

}  // namespace
