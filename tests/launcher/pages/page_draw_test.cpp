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
#include "launcher/pages/panels/registry.h"
#include "launcher/pages/setup_wizard.h"
#include "launcher/pages/mods/widgets.h"
#include "launcher/pages/pickers.h"
#include "launcher/pages/widgets.h"
#include "launcher/bindings/launcher_binds.h"
#include "launcher/menu/runtime_ui.h"
#include "launcher/platform/launcher_script.h"
#include "host/input/input_keymap.h"
#include <fstream>
#include <sstream>
#include <vector>
#include "launcher/setup/launcher_jobs.h"
#include "launcher/themes/launcher_theme.h"
#include "../launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

// Answers in the real check's place: the path is not looked at, so even a small made-up cue file
// counts as an identified disc with verdict 1. Tests that need a playable disc rely on this.
int verified_disc(const char*, TessorLauncherCDiscVerify* out) {
    std::strcpy(out->serial, "SLUS-00001");
    std::strcpy(out->region, "NTSC-U");
    out->identified = 1;
    out->verdict = 1;
    return 1;
}
// The path alone decides the answer: an empty one gives ok 1 and needs_build 0, while
// "/bios/retail.bin" gives ok 0 and needs_build 1. Both cases return 1, so the state of the BIOS
// is told by the fields and not by the return value. The path must not be null, since its first
// character is read.
int bios_needs_build(const char* path, TessorLauncherCBiosVerify* out) {
    out->ok = path[0] == 0;
    out->needs_build = path[0] != 0;
    return 1;
}

// A frame-by-frame driver of draw_ui over a model.
class Pages {
public:
    // Sets up what ImGui would otherwise get from a window and a renderer. CreateContext leaves an
    // already current context current, so a Pages is meant to end before the next one begins when
    // a test needs a fresh state.
    explicit Pages(float width, float height = 880) {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without this ImGui would read window positions from an ini file in the working folder
        // and write them back, so one run could change the layout of the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.Fonts->AddFontDefault();
        unsigned char* px;
        int w, h;
        // Called for its side effect: it builds the font atlas, which must exist before the first
        // NewFrame. The pixels themselves are not used, as nothing is put on a screen.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        theme_ = launcher_theme_by_name("psx");
        // The global points at this object's own member, so it holds good just as long as this
        // Pages lives. Copying or moving the object would leave the pointer on the old one.
        g_th = &theme_;
    }
    ~Pages() { ImGui::DestroyContext(ctx_); }

    // Draws one whole frame. The input has to be in place before NewFrame, which is where ImGui
    // turns it into hovering, presses and releases. The fixed time step makes ImGui's clock depend
    // on the number of frames and not on the speed of the machine. The default position of
    // -FLT_MAX is ImGui's way of saying that there is no mouse.
    void frame(LauncherModel* m, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        draw_ui(m, theme_, int(io.DisplaySize.x), int(io.DisplaySize.y));
        ImGui::Render();
    }
    // A click takes three frames: the mouse arrives, the button goes down, the button comes up. An
    // ordinary ImGui button acts on the release, and it must have been hovered when the press
    // began. The position has to come from a frame already drawn, or it may miss the item.
    void click(LauncherModel* m, float x, float y) {
        frame(m, ImVec2(x, y));
        frame(m, ImVec2(x, y), true);
        frame(m, ImVec2(x, y), false);
    }
    // Aims at the centre of a rectangle held as x, y, width and height. A rectangle of 900, 800,
    // 160, 40 would give the point (980, 820). Draw a frame first, so that the rectangle belongs
    // to the current layout.
    void click_play(LauncherModel* m) { click(m, g_play_rect[0] + g_play_rect[2] / 2, g_play_rect[1] + g_play_rect[3] / 2); }
    // ImGui keeps a window's record after the window has closed, so finding it by name is not
    // enough; Active tells whether the last frame drew it. The title must match the window's name
    // exactly.
    static bool popup_shown(const char* title) {
        ImGuiWindow* w = ImGui::FindWindowByName(title);
        return w && w->Active;
    }

private:
    ImGuiContext* ctx_;
    LauncherTheme theme_;
};

// A model with a chosen disc, ready for the dashboard. The order of the members matters: the disc
// file is written into the scratch folder, so the folder comes first, and the model is destroyed
// before the info it was given. Tests change info after construction and the pages see it, so the
// info must stay where it is for the model's whole life.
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

// Pins both sides of the break: at 819 there is one column, and 820 itself already has two. The
// width is fixed when Pages is built, so each case makes its own.
TEST(LauncherPagesDraw, DashboardColumnsAtTheBreak) {
    for (const auto& c : {std::pair{819.0f, 1}, std::pair{820.0f, 2}}) {
        Game g;
        Pages pages(c.first);
        // ImGui sizes many things from what it measured on the frame before, so the tests here
        // often draw two frames before they look at the result.
        pages.frame(g.model.get());
        pages.frame(g.model.get());
        EXPECT_EQ(g_dashboard_columns, c.second) << c.first;
    }
}

TEST(LauncherPagesDraw, PlayHandsOverOrExplainsTheBios) {
    {
        Game g;  // the bundled BIOS: nothing blocks
        // The inner block ends this Pages before the one below is made, so the second half starts
        // in a context with no leftover focus or popup.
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
    // Zero means that no action was asked for. The click must raise the prompt and leave the
    // action alone, since a PLAY here would hand over a BIOS that is not ready.
    EXPECT_EQ(g.model->action, 0);
    EXPECT_TRUE(g.model->bios_play_prompt_open);
    // The click set the model's flag; this further frame lets the page turn the flag into an open
    // popup.
    pages.frame(g.model.get());
    EXPECT_TRUE(Pages::popup_shown("BIOS not ready to Play"));
    launcher_model_bios_play_cancel(g.model.get());
    // The cancel changes the model alone. The popup goes when the pages are drawn again, and its
    // window stops counting as active on a frame that no longer draws it.
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    EXPECT_FALSE(Pages::popup_shown("BIOS not ready to Play"));
}

// The click must not change the setting by itself: skip_launcher stays 0 and a pending
// confirmation is raised, which the next frame shows as a popup.
TEST(LauncherPagesDraw, SkipLauncherAsksFirst) {
    Game g;
    Pages pages(1100);
    pages.frame(g.model.get());
    // The second frame settles the footer, whose Play rectangle gives the height for the click
    // below. The click lands at x 34, which is 10 points in from the left margin of 24.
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
// Keeps answering 0, even after an install has succeeded. A test that uses it can therefore tell
// whether the model takes its ready state from the install or from asking again.
int tools_missing() { return 0; }
// Succeeds at once and touches none of its arguments, so it reports no progress. A job built on it
// may be over before the next frame is drawn, and the test has to allow for both timings.
int ensure_tools(int, const char*, char*, int, LauncherJobProgressFn, void*) { return 1; }

// Unlike Game, the constructor fills in the info but does not start the model. A test first adds
// its own offers and callbacks to info and then calls init, which decides from them whether the
// wizard opens and on which step.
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
    // A null game means that no disc has been chosen. The settings start out zeroed, as on a first
    // run.
    void init(const char* game = nullptr) {
        TessorLauncherCSettings s{};
        launcher_model_init(model.get(), &s, &info, game);
    }
    // Asks whether the wizard has a rectangle for that label and throws the rectangle away. The
    // answer goes by the frames already drawn, so draw one after changing the model.
    bool drawn(const char* label) {
        float r[4];
        return setup_wizard_button_rect(label, r);
    }
    // Clicks the middle of a wizard button. A disabled button still has a rectangle, so pressing
    // it passes here and simply has no effect; the tests use this to prove that a button is
    // disabled. A failed assertion leaves this function alone, and the calling test runs on.
    void press(const char* label) {
        for (int i = 0; i < 3; ++i) pages.frame(model.get());  // the popup settles on its size
        float r[4];
        ASSERT_TRUE(setup_wizard_button_rect(label, r)) << label;
        pages.click(model.get(), r[0] + r[2] / 2, r[1] + r[3] / 2);
    }
    // Frames until the setup job is over (the wizard polls it).
    void finish_job() {
        // Drawing is what notices that the job has ended and clears job_running. The limit of 500
        // rounds with 2 ms of sleep, about a second plus the drawing, makes a stuck job fail the
        // test instead of hanging it. The second look at the flag avoids a sleep once the job is
        // over.
        for (int i = 0; i < 500 && model->job_running; ++i) {
            pages.frame(model.get());
            if (model->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(model->job_running);
    }
    // The body of a destructor runs before the members are destroyed, so the jobs are closed while
    // the model, the info and the scratch folder still exist. This also covers a test that stopped
    // early with a job running.
    ~FirstRun() { launcher_model_close_jobs(model.get()); }
};

// Walks the first step through its three states: nothing to install from, download ticked, and
// installed. The step number must move on only with the last one.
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
    // Next is drawn but disabled, so this click goes nowhere; the unchanged step and the idle job
    // below prove it.
    s.press("Next");
    EXPECT_EQ(s.model->setup_step, 0);
    EXPECT_FALSE(s.model->job_running);
    // Ticking the download hides the zip row and lets Next start the install.
    s.model->toolchain_auto_download = 1;
    s.pages.frame(s.model.get());
    EXPECT_FALSE(s.drawn("Browse zip..."));
    s.press("Next");
    // The stub installs at once, so by now the job may still be marked as running or may already
    // have been collected, with the wizard on step 1. Either is right.
    EXPECT_TRUE(s.model->job_running || s.model->setup_step == 1);
    if (s.model->job_running) {
        s.pages.frame(s.model.get());
        // The frame just drawn may itself have collected the finished job, in which case there is
        // no dialog to find.
        EXPECT_TRUE(Pages::popup_shown("Setup progress") || !s.model->job_running);
    }
    s.finish_job();
    EXPECT_EQ(s.model->setup_step, 1);
    // The tools_missing callback still answers 0, so the ready flag can only have come from the
    // successful install.
    EXPECT_TRUE(s.model->toolchain_ready);
}

// Skipping does two things, keeping the current tools and moving to step 1, and Back must undo
// both. If the keep flag outlived the return, the step would come back with the choice already
// made.
TEST(LauncherSetupWizard, SkippingTheUpdateAndComingBack) {
    FirstRun s;
    s.info.toolchain_offered = 1;
    s.info.toolchain_ready = tools_ok;
    s.init();
    // The state is set by hand, because the tools report ready and the test wants the first step
    // with an update on offer, without any real check for updates.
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

// The Continue button hangs on the disc alone: the same press does nothing without one and closes
// the wizard once one is set.
TEST(LauncherSetupWizard, ContinueFinishesWhenTheDiscIsChosen) {
    FirstRun s;
    const std::string disc = s.cwd.write("game.cue", "FILE \"game.bin\" BINARY\n");
    s.init();
    ASSERT_TRUE(s.model->setup_wizard_open) << "no disc yet";
    s.press("Quit");
    EXPECT_EQ(s.model->action, LAUNCHER_ACTION_QUIT);
    // Quit leaves a request in the model and keeps the wizard open. Clearing the request lets the
    // same model go on to the next press.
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

// Hands the given path back as the prepared disc, cut to the size of the buffer if it is too long.
// No file is made and the last two arguments are left alone, so the job succeeds quickly.
int prepared_ok(const char* path, char* out, int out_size, char*, int) {
    std::snprintf(out, size_t(out_size), "%s", path);
    return 1;
}

// Runs the same preparation twice. With no other action waiting the wizard closes when the job is
// done; with a relaunch waiting it stays open.
TEST(LauncherSetupWizard, GenerateClosesByItselfUnlessARelaunchIsDue) {
    for (const bool relaunch : {false, true}) {
        FirstRun s;
        const std::string disc = s.cwd.write("game.cue", "FILE \"game.bin\" BINARY\n");
        s.info.setup_generate = 1;
        // A disc is passed to init below, which alone could leave nothing to set up; the forced
        // setup opens the wizard all the same.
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
        // The job's end has been collected by now; these frames give the wizard the chance to
        // close itself, or to show that it does not.
        s.pages.frame(s.model.get());
        s.pages.frame(s.model.get());
        EXPECT_EQ(bool(s.model->setup_wizard_open), relaunch) << (relaunch ? "relaunch" : "plain");
    }
}

// The search needs a located disc to start from. With none, the button must stay disabled even
// though disc 3 lies in the scratch folder.
TEST(LauncherSetupWizard, FindOtherDiscsOnlyWithSomeLocated) {
    for (const int located : {0, 2}) {
        FirstRun s;
        std::string paths[3];
        for (int i = 0; i < 3; ++i) {
            const std::string name = "Game (Disc " + std::to_string(i + 1) + ").cue";
            paths[i] = s.cwd.file(name);
            // Disc 3 is written in both cases, as the one to be found. With located at 0 it is the
            // sole file there; with located at 2 all three exist and the first two are then set by
            // hand.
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
        // Slots count from 0 while the discs count from 1, so slot 0 takes "Game (Disc 1).cue".
        // Slot 2 is left for the search to fill, which is why the status speaks of one more.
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
    // No job stands behind this flag. The dialog must follow the flag alone, both when it is
    // raised and when it is dropped again.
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
    // ImGui names a child window after its parent, a slash, its own name, an underscore and an id.
    // Matching with the slash and the underscore keeps similar names apart: "/cfg_binds_" is not
    // found in a window of the card cfg_assist_binds.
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
    // An item's id is a hash of its label seeded with its window's id, so the id of Play can be
    // worked out here without having the button at hand.
    const ImGuiID play = ImGui::FindWindowByName("##launcher")->GetID("##play");
    // Focus already on Play would make the check below pass for the wrong reason, so it is cleared
    // first.
    GImGui->NavId = 0;
    g_pad_focus_request = true;
    // The first frame takes the request up and the second lets ImGui settle the focus. The request
    // must be gone by then, or it would pull the focus back to Play as the player moves away.
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    EXPECT_EQ(GImGui->NavId, play);
    EXPECT_FALSE(g_pad_focus_request) << "a request lasts one frame";
}

// Each row sets what the game offers and player 1's input source, then names one card and says
// whether it must be there. The rows for the mouse card differ in one input at a time, so a
// failure points to the rule that broke.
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
        // The model has been started already; the page reads these offers from the info when it
        // draws.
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
    // The rows follow output = -128 x sensor x sensitivity, held within -1536 to 1536, with
    // fraction = output / 1536. For -20 and 4 the product is 10240, which is cut to 1536 and gives
    // a fraction of 1. The sign is turned round, so a positive reading gives a negative output.
    const struct {
        float sensor, sensitivity, output, fraction;
    } gyro[] = {{1, 1, -128, -128.0f / 1536}, {-20, 4, 1536, 1}, {20, 4, -1536, -1}, {0, 2, 0, 0}};
    for (const auto& c : gyro) {
        // 9 lies outside the range of -1 to 1, so a call that left the fraction unset would be
        // caught.
        float fraction = 9;
        EXPECT_FLOAT_EQ(gyro_meter_output(c.sensor, c.sensitivity, &fraction), c.output) << c.sensor;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.sensor;
    }
    // The arguments choose the words: pad or keyboard, waiting for a release, main (0) or
    // alternate (1) slot, the button's index, and the Map All run. Index 30 has no button, so its
    // name is shown as a question mark. Index 6 is Cross and 5 is Circle.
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
    // Just the presence of a note is checked here, not its wording. A null result, as for the next
    // value, means there is nothing to explain.
    EXPECT_NE(shortcut_table_note(g.model.get(), true, 2), nullptr);
    g.model->settings.shortcut_pads[1] = 1000 + 5;
    EXPECT_EQ(shortcut_table_note(g.model.get(), true, 2), nullptr);

    // Hotkeys: the PlayStation's eight, in columns of 280.
    const uint32_t psx = hotkeys_shown_mask(g.model.get());
    // Bit n stands for hotkey n, so this mask is 0x2C391. A changed bit means that a hotkey was
    // added to or lost from the PlayStation's page.
    EXPECT_EQ(psx, 1u << 0 | 1u << 4 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 14 | 1u << 15 | 1u << 17);
    for (const auto& [w, cols] : {std::pair{200.0f, 1}, {700.0f, 2}, {1000.0f, 3}, {0.0f, 1}})
        EXPECT_EQ(hotkeys_columns(w), cols) << w;
    auto bare = std::make_unique<LauncherModel>();
    EXPECT_EQ(hotkeys_shown_mask(bare.get()), 0x7FFu) << "no profile: hotkeys 0 to 10";
}

// A run over all buttons starts at index 0 and goes on by itself: one accepted key moves it to
// index 1 with the capture still open.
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
    // The scancode still says A, so this also shows that Escape is told by the key symbol. It must
    // end the whole run and not merely skip one button.
    e.key.keysym.sym = SDLK_ESCAPE;
    capture_route(g.model.get(), e);
    EXPECT_FALSE(capture_running());
}

// One flag in the game information has to reach three places: the page's list of panels, the card
// that is drawn, and the mask of hotkeys, where the solar ones are bits 11 to 13.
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
        // Looks the panel up without drawing anything. The card is checked again after two frames,
        // so a panel that is listed but does not draw would be noticed too.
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
    // A profile with nothing but its key is enough to get its lists. They end with a null entry,
    // and a page with no list at all is passed over. A name missing from the registry fails here
    // with its profile named.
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

// The child window whose name ends in "/<name>_<id>", or null.
ImGuiWindow* child_window(const char* name) {
    // Matches names as card_drawn does, but returns the window, because ids of items inside it are
    // worked out from it. The pointer stays good for later frames of the same context. Null means
    // that the last frame did not draw it.
    const std::string tail = std::string("/") + name + "_";
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::strstr(w->Name, tail.c_str())) return w;
    return nullptr;
}
// Presses the item as the keyboard would; it reacts on the next frame that draws it.
ImGuiID id_in(ImGuiID scope, const char* label) { return ImHashStr(label, 0, scope); }

// A provider with packages only (no feature slots), one of which has options.
struct FakePackages {
    std::vector<TessorLauncherCModPackage> packages;
    std::vector<TessorLauncherCModOption> options;  // of the first package
    // What the page asked for, in order: "a.pack/hud=true" for an option and "remove c.pack 0.3"
    // for a removal. The tests compare the whole list, so an extra or repeated call fails as well.
    std::vector<std::string> calls;
    void add(const char* id, const char* name, const char* version) {
        TessorLauncherCModPackage p{};
        std::snprintf(p.id, sizeof p.id, "%s", id);
        std::snprintf(p.name, sizeof p.name, "%s", name);
        std::snprintf(p.version, sizeof p.version, "%s", version);
        p.removable = 1;
        packages.push_back(p);
    }
    static FakePackages* of(void* u) { return static_cast<FakePackages*>(u); }
    static int count(void* u) { return int(of(u)->packages.size()); }
    // An index outside the list returns 0 and leaves the output alone.
    static int get(void* u, int i, TessorLauncherCModPackage* out) {
        if (i < 0 || size_t(i) >= of(u)->packages.size()) return 0;
        *out = of(u)->packages[size_t(i)];
        // Set on the copy handed out, so the count follows the options list as it is now and the
        // stored packages need not be kept in step. Just the first package reports any.
        out->option_count = i == 0 ? int(of(u)->options.size()) : 0;
        return 1;
    }
    static int option(void* u, const char* pkg, int i, TessorLauncherCModOption* out) {
        // The options belong to whichever package is first, so a request naming another is turned
        // down. The id is compared before the index is checked, so the list must hold at least one
        // package.
        if (std::strcmp(pkg, of(u)->packages[0].id) != 0 || i < 0 || size_t(i) >= of(u)->options.size()) return 0;
        *out = of(u)->options[size_t(i)];
        return 1;
    }
    // Records the request and leaves the stored value as it was. The page therefore goes on
    // reading "True" after a toggle.
    static int set_option(void* u, const char* pkg, const char* id, const char* value) {
        of(u)->calls.push_back(std::string(pkg) + "/" + id + "=" + value);
        return 1;
    }
    // Logs the request first and then takes the package out by its id, so the next count and get
    // already show the shorter list. The version goes into the log but plays no part in the match.
    static int remove(void* u, const char* pkg, const char* version) {
        of(u)->calls.push_back(std::string("remove ") + pkg + " " + version);
        auto& v = of(u)->packages;
        for (size_t i = 0; i < v.size(); ++i)
            if (std::strcmp(v[i].id, pkg) == 0) v.erase(v.begin() + long(i));
        return 1;
    }
    // The table carries a pointer to this object, which must stay alive and in place while the
    // page uses it. The feature slots stay null, which is what sends the page to its packages tab.
    TessorLauncherCModProvider table() {
        TessorLauncherCModProvider p{};
        p.user = this;
        p.package_count = count;
        p.package_get = get;
        p.option_get = option;
        p.set_option = set_option;
        p.remove = remove;
        return p;
    }
};

TEST(LauncherPagesDraw, InstalledPackagesTab) {
    FakePackages f;
    f.add("a.pack", "Alpha", "1.0");
    f.add("b.pack", "Beta", "2.1");
    f.add("c.pack", "Gamma", "0.3");
    TessorLauncherCModOption o{};
    std::snprintf(o.id, sizeof o.id, "hud");
    std::snprintf(o.label, sizeof o.label, "Show HUD");
    std::snprintf(o.value, sizeof o.value, "True");  // only "true" is on
    o.type = 0;
    f.options.push_back(o);
    TessorLauncherCModProvider prov = f.table();
    Game g;
    g.info.mod_provider = &prov;
    // Both values are wrong on purpose: tab 0 needs feature slots, and selection 7 is past the
    // three packages. The page has to put them right when it is drawn.
    g.model->mod_tab = 0;
    g.model->mod_package_selected = 7;
    launcher_model_set_view(g.model.get(), 4);
    Pages pages(1100);
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    EXPECT_EQ(g.model->mod_tab, 1) << "no feature slots: the packages tab";
    EXPECT_EQ(g.model->mod_package_selected, 0) << "an unlisted selection falls back to the first package";
    ASSERT_NE(child_window("##mod_detail"), nullptr);

    // The boolean option reads "True" as off: toggling it writes "true".
    ImGuiWindow* detail = child_window("##mod_detail");
    // ImGui's ActivateItem takes effect on a later frame, hence the two frames below. The id is
    // built as the page builds it: the option's id as a scope, then the label within it.
    ImGui::ActivateItem(id_in(detail->GetID("hud"), "Show HUD"));
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    // Had "True" been read as on, the toggle would have asked for "false".
    EXPECT_EQ(f.calls, (std::vector<std::string>{"a.pack/hud=true"}));

    // A search that hides every package keeps the selection and its detail.
    g.model->mod_package_selected = 2;
    // None of the three names contains this text, so the list is empty while the selection still
    // points at a package that exists.
    copy_str(g.model->mod_search, sizeof g.model->mod_search, "zzz");
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    EXPECT_EQ(g.model->mod_package_selected, 2);
    ASSERT_NE(child_window("##mod_detail"), nullptr);
    g.model->mod_search[0] = 0;

    // Removing the last of three moves the selection up.
    f.calls.clear();
    // The selection is still 2, which is Gamma. This first Remove just opens the question; the
    // provider is called by the button of the same name inside the popup.
    ImGui::ActivateItem(child_window("##mod_detail")->GetID("Remove"));
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    ImGuiWindow* modal = ImGui::FindWindowByName("Remove mod package?");
    ASSERT_TRUE(modal && modal->Active);
    ImGui::ActivateItem(modal->GetID("Remove"));
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    EXPECT_EQ(f.calls, (std::vector<std::string>{"remove c.pack 0.3"}));
    // Two packages are left, at 0 and 1, so the old selection of 2 would point past the end and
    // has to drop to 1.
    EXPECT_EQ(g.model->mod_package_selected, 1);
}

// A feature with required files, and the picker chain that asks for each.
struct FakeResources {
    std::vector<TessorLauncherCModResource> res;
    // Makes the set call fail, so that a test can see what the page does with a file the provider
    // turns down.
    bool refuse = false;
    void add(const char* id, const char* label, int required, const char* path = "") {
        TessorLauncherCModResource r{};
        std::snprintf(r.id, sizeof r.id, "%s", id);
        std::snprintf(r.label, sizeof r.label, "%s", label);
        std::snprintf(r.path, sizeof r.path, "%s", path);
        r.required = required;
        res.push_back(r);
    }
    static FakeResources* of(void* u) { return static_cast<FakeResources*>(u); }
    static int count(void* u, const char*, const char*) { return int(of(u)->res.size()); }
    // Gives out the current state, stored paths included. This is how the chain sees which files
    // are still missing after one has been chosen.
    static int get(void* u, const char*, const char*, int i, TessorLauncherCModResource* out) {
        if (i < 0 || size_t(i) >= of(u)->res.size()) return 0;
        *out = of(u)->res[size_t(i)];
        return 1;
    }
    // A refusal returns 0 before any path is touched. Otherwise the path is stored with the entry
    // of that id, and later calls to get show it.
    static int set(void* u, const char*, const char*, const char* id, const char* path) {
        if (of(u)->refuse) return 0;
        for (auto& r : of(u)->res)
            if (std::strcmp(r.id, id) == 0) std::snprintf(r.path, sizeof r.path, "%s", path);
        return 1;
    }
    static const char* error(void*) { return "that file is not the music track"; }
};

// Of the four files just "bios" and "pack" are asked for: "opt" is not required and "done" has a
// path already. The two rounds end the chain in different ways, by a cancel and by a refused file.
TEST(LauncherPagesDraw, MissingModFilesAreAskedForInTurn) {
    Pages pages(1100);
    for (const bool cancel_second : {true, false}) {
        FakeResources f;
        f.add("bios", "Sound BIOS", 1);
        f.add("opt", "Extra art", 0);  // optional: never asked for
        f.add("pack", "Music pack", 1);
        f.add("done", "Palette", 1, "/have/it.pal");  // already chosen
        TessorLauncherCModProvider prov{};
        prov.user = &f;
        prov.feature_resource_count = FakeResources::count;
        prov.feature_resource_get = FakeResources::get;
        prov.feature_resource_set_path = FakeResources::set;
        prov.error = FakeResources::error;
        Game g;
        g.info.mod_provider = &prov;
        prompt_missing_mod_resources(g.model.get(), "pkg", "music", 0);
        ASSERT_TRUE(builtin_picker_open());
        // Finishing the browser by hand stands for the player choosing a file. The generation is
        // read anew for each finish, since it has to name the request that is open now. No frame
        // is drawn in between: this one call stores the path, sets the status and opens the next
        // request.
        builtin_browser_finish(builtin_browser().generation, "/x/bios.bin");
        EXPECT_STREQ(f.res[0].path, "/x/bios.bin");
        EXPECT_STREQ(g.model->mod_status, "Sound BIOS verified. Changes apply on PLAY.");
        ASSERT_TRUE(builtin_picker_open()) << "then the next missing one";
        if (cancel_second) {
            // A null path is a cancel. It must name the file that was left out and end the chain
            // rather than ask again.
            builtin_browser_finish(builtin_browser().generation, nullptr);
            EXPECT_STREQ(g.model->mod_status, "Music pack not selected. Select it under Files before PLAY.");
        } else {
            f.refuse = true;  // the provider's message stays and the chain ends
            builtin_browser_finish(builtin_browser().generation, "/x/wrong.bin");
            EXPECT_STREQ(g.model->mod_status, "that file is not the music track");
        }
        EXPECT_FALSE(builtin_picker_open());
        EXPECT_STREQ(f.res[1].path, "") << "optional files are not asked for";
    }
}

// Buttons whose label is longer than their usual width grow to show it whole.
TEST(LauncherPagesDraw, ButtonsFitTheirLabels) {
    Pages pages(1100);
    // Text can be measured only inside a frame, where ImGui has a current font. EndFrame at the
    // bottom closes the frame without drawing it.
    ImGui::NewFrame();
    const float pad = 2 * ImGui::GetStyle().FramePadding.x;
    // The short label fits, so the usual width is kept: the given width is a lower bound and not a
    // fixed size.
    EXPECT_EQ(fit_button_width("Tab", 130), 130);
    const char* longer = "Display refresh rate";
    EXPECT_GE(fit_button_width(longer, 150), ImGui::CalcTextSize(longer).x + pad);
    // The usual width of 40 is too small here, so the result is exactly the text plus the padding
    // on both sides. ImGui does not show what follows the two hash signs, and counting it would
    // make the button too wide.
    EXPECT_EQ(fit_button_width("Right Shift##slot1", 40), ImGui::CalcTextSize("Right Shift").x + pad) << "the id is not shown";
    ImGui::EndFrame();
}

// The built-in browser opening a file: its Cancel lies inside the dialog (not past the entry list's
// right edge), and both Cancel and Escape close it as a cancel.
TEST(LauncherPagesDraw, BuiltinBrowserCancelsByButtonAndEscape) {
    for (const bool by_escape : {false, true}) {
        Game g;
        Pages pages(1100);
        int completions = 0;
        bool cancelled = false;
        PickRequest r;
        r.title = "Open a disc image";
        r.start_folder = g.cwd.file("");
        // Captures the locals by reference, so the request must be finished before this round of
        // the loop ends. A null path is how the browser reports a cancel.
        r.complete = [&](const char* path) {
            ++completions;
            cancelled = path == nullptr;
        };
        open_builtin_picker(r);
        ASSERT_TRUE(builtin_picker_open());
        pages.frame(g.model.get());
        pages.frame(g.model.get());
        ImGuiWindow* dialog = ImGui::FindWindowByName("##builtin_picker_modal");
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->Active);
        const ImGuiID cancel = dialog->GetID("Cancel");
        // Every item of the dialog, the Cancel button among them, is inside the display.
        EXPECT_LE(dialog->Pos.x + dialog->Size.x, 1100.0f);
        // ContentSize is what the items take up and Size is the window's own width, so a button
        // pushed past the right edge would make the first larger than the second.
        EXPECT_LE(dialog->ContentSize.x, dialog->Size.x) << "nothing is placed past the dialog's edge";
        if (by_escape) {
            ImGuiIO& io = ImGui::GetIO();
            // ImGui's key table is told that slot 27 is Escape, as there is no platform layer here
            // to do it. The key is down for one frame and up again on the next, which makes a
            // single press.
            io.KeyMap[ImGuiKey_Escape] = 27;
            io.KeysDown[27] = true;
            pages.frame(g.model.get());
            io.KeysDown[27] = false;
        } else {
            // The id was worked out while the dialog was up. The button is pressed on a following
            // frame, so two are drawn before the common one below.
            ImGui::ActivateItem(cancel);
            pages.frame(g.model.get());
            pages.frame(g.model.get());
        }
        pages.frame(g.model.get());
        EXPECT_FALSE(builtin_picker_open()) << (by_escape ? "Escape" : "Cancel");
        // Exactly one completion: a close that reported twice could make the caller act twice on
        // one request.
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(cancelled);
    }
}

// The item's min serves here as its place in the vector. Reading goes to values[min] and writing
// to values[min + 2], so Music, with min 0, is read from slot 0 and written to slot 2. An index
// out of range throws instead of reading stray memory.
int title_get(void* u, const TessorRuntimeUiItem* item, int* out) {
    *out = static_cast<std::vector<int>*>(u)->at(size_t(item->min));
    return 1;
}
// Writes away from the slot that is read, so the test can tell a value the page wrote from one
// that was there before.
int title_set(void* u, const TessorRuntimeUiItem* item, int v) {
    static_cast<std::vector<int>*>(u)->at(size_t(item->min) + 2) = v;
    return 1;
}

// Runs once with bare game information and once with all of it filled. In the bare run the same
// four activations must leave the view at 0, because those entries are not in the navigation.
TEST(LauncherPagesDraw, GamePagesFromTheGameInformation) {
    // The navigation offers only the pages the game information fills.
    static const char* const kLabels[] = {"Off", "On"};
    // The two slots of -1 mean "not written yet", a value that a switch between 0 and 1 would not
    // produce.
    std::vector<int> values = {0, 0, -1, -1};  // item 0, item 1; what set wrote for each
    const TessorRuntimeUiItem items[] = {
        {"t.music", "Sound", "Music", "Plays the score.", 0, 0, 1, 1, nullptr, 0, nullptr},
        {"t.hidden", "Sound", "Hidden", nullptr, 3, 1, 1, 1, nullptr, 0, nullptr},
        {"t.mode", "Play", "Mode", nullptr, 2, 1, 2, 1, kLabels, 2, nullptr},
    };
    const TessorLauncherCTitleOps ops = {&values, title_get, title_set, nullptr, nullptr, nullptr, nullptr, {}};
    const struct {
        const char* label;
        int page;
    } nav[] = {{"Game", 10}, {"Assist Tools", 5}, {"Credits", 6}, {"About", 11}};
    for (const bool filled : {false, true}) {
        Game g;
        if (filled) {
            g.info.title_items = items;
            g.info.title_item_count = 3;
            g.info.title_item_ops = &ops;
            g.info.assist_tools_offered = 1;
            g.info.credits_text = "Made by us.";
            g.info.about_text = "One.\n\nTwo.";
        }
        Pages pages(1100);
        pages.frame(g.model.get());
        for (const auto& n : nav) {
            // GetID merely hashes the label, so it gives an id for an entry that was not drawn as
            // well. Activating such an id has no effect, which is what the bare run checks.
            ImGui::ActivateItem(ImGui::FindWindowByName("##launcher")->GetID(n.label));
            pages.frame(g.model.get());
            pages.frame(g.model.get());
            EXPECT_EQ(g.model->view, filled ? n.page : 0) << n.label;
            // Back to the dashboard, so that the next entry starts from view 0 and a view left
            // over from the last one cannot pass for a success.
            launcher_model_set_view(g.model.get(), 0);
            pages.frame(g.model.get());
        }
        if (!filled) continue;
        // The game page: the switch writes through set; the kind-3 item is not drawn.
        launcher_model_set_view(g.model.get(), 10);
        pages.frame(g.model.get());
        pages.frame(g.model.get());
        ImGuiWindow* page = child_window("game_page");
        ASSERT_NE(page, nullptr);
        // The items are scoped by their number on the page, so Music is found under the integer id
        // 0 and then by its label.
        ImGui::ActivateItem(id_in(page->GetID(0), "Music"));
        pages.frame(g.model.get());
        pages.frame(g.model.get());
        EXPECT_EQ(values[2], 1);
    }
}

TEST(LauncherPagesDraw, AssistPageTableAndSpeed) {
    // The speed range: below 1 means 2, max below min means min; the speed is clamped into it.
    const struct {
        int min, max, speed, want_min, want_max, want_speed;
    } ranges[] = {{0, 0, 0, 2, 2, 2}, {3, 8, 0, 3, 8, 3}, {3, 8, 12, 3, 8, 8}, {4, 2, 5, 4, 4, 4}, {2, 16, 6, 2, 16, 6}};
    // For {4, 2, 5} the minimum of 4 stands, the maximum of 2 is raised to 4, and the speed of 5
    // is then cut to 4. For {0, 0, 0} the minimum becomes 2, which lifts the maximum and the speed
    // with it. The limits must be settled before the speed is.
    for (const auto& r : ranges) {
        TessorLauncherCGameInfo info{};
        info.console_label = "PLAYSTATION";
        info.fast_forward_min = r.min;
        info.fast_forward_max = r.max;
        TessorLauncherCSettings s{};
        s.fast_forward_speed = r.speed;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), &s, &info, nullptr);
        EXPECT_EQ(m->fast_forward_min, r.want_min) << r.min;
        EXPECT_EQ(m->fast_forward_max, r.want_max) << r.max;
        EXPECT_EQ(m->settings.fast_forward_speed, r.want_speed) << r.speed;
    }
    static const char* const kShortcuts[] = {"Rewind", "Save states menu"};
    for (const int source : {1, 2}) {
        Game g;
        g.info.assist_tools_offered = 1;
        g.info.shortcuts_offered = 1;
        g.info.shortcut_labels = kShortcuts;
        g.info.shortcut_count = 2;
        // The settings are copied out, changed and passed through a second init, which now also
        // sees the offers set above, so the model starts as it would with a saved input source.
        TessorLauncherCSettings s = g.model->settings;
        s.source[0] = source;
        launcher_model_init(g.model.get(), &s, &g.info, g.disc.c_str());
        launcher_model_set_view(g.model.get(), 5);
        Pages pages(1100);
        pages.frame(g.model.get());
        pages.frame(g.model.get());
        ImGuiWindow* page = child_window("assist_tools_page");
        ASSERT_NE(page, nullptr);
        // On the PlayStation without a connected pad for player 1 the controller column is hidden.
        ImGuiTable* table = ImGui::TableFindByID(page->GetID("assist_binds"));
        ASSERT_NE(table, nullptr);
        // Two columns for both sources: a keyboard player has no use for the controller column,
        // and with source 2 no pad is connected in this test.
        EXPECT_EQ(table->ColumnsCount, 2) << source;
        ImGui::ActivateItem(page->GetID("Enable Assist Tools / Cheats"));
        pages.frame(g.model.get());
        pages.frame(g.model.get());
        EXPECT_EQ(g.model->settings.assist_tools_enabled, 1);
    }
}

// Follows one rebinding through all the places that hold it: the capture state, the label in the
// model, the text of the file, and the keymap that reads the file back.
TEST(LauncherPagesDraw, HotkeyRebindingIsKeptInConfigIni) {
    ScratchCwd cwd;
    // The note and the Fullscreen line must survive the rewriting, and there is no Turbo line yet,
    // so the binding has to be added and not just replaced.
    const std::string config = cwd.write("config.ini", "[KeyMap]\n# the player's own note\nFullscreen = F11\n");
    Game g;
    launcher_binds_load(g.model.get(), config.c_str(), cwd.file("keybinds.ini").c_str());
    // The script's "caphk:" step starts the capture the hotkey panel's button would.
    ASSERT_EQ(setenv("VKT_SCRIPT", "caphk:4;capbtn:30;capbtn:5", 1), 0);
    // The script is read here, so the variable can be removed straight after; left set, it would
    // reach later tests in the same process. One launcher_debug_step then runs one step of the
    // three.
    launcher_debug_init();
    unsetenv("VKT_SCRIPT");
    launcher_debug_step(nullptr, g.model.get());
    ASSERT_TRUE(g_capture.hk);
    EXPECT_EQ(g_capture.hk_index, 4);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_LCTRL;  // a modifier alone waits for the key
    e.key.keysym.sym = SDLK_LCTRL;
    capture_route(g.model.get(), e);
    EXPECT_TRUE(g_capture.hk);
    // Now the real key arrives with Control in its modifier state. This is what turns the two
    // events into the single binding Ctrl+T.
    e.key.keysym.scancode = SDL_SCANCODE_T;
    e.key.keysym.sym = SDLK_t;
    e.key.keysym.mod = KMOD_LCTRL;
    capture_route(g.model.get(), e);
    EXPECT_FALSE(capture_running());
    EXPECT_STREQ(g.model->hotkey_labels[4], "Ctrl+T");
    // Reads the file from disk again, as the capture is expected to have saved by itself when the
    // key was taken.
    std::stringstream text;
    text << std::ifstream(config).rdbuf();
    EXPECT_NE(text.str().find("Turbo = Ctrl+T"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("# the player's own note"), std::string::npos);
    // The runtime's own reader takes the new binding.
    ASSERT_TRUE(host_keymap_load(config.c_str()));
    EXPECT_TRUE(host_keymap_match(HOST_KEY_TURBO, SDLK_t, KMOD_LCTRL));
    EXPECT_FALSE(host_keymap_match(HOST_KEY_TURBO, SDLK_TAB, 0));
    // An untouched binding must still work, which shows that the rest of the file can be read
    // after the edit.
    EXPECT_TRUE(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_F11, 0));

    // Backspace unbinds.
    launcher_script_begin_capture(g.model.get(), 1, 4);
    // The scancode is still that of T, so Backspace is told by its symbol. The modifier is cleared
    // so that it counts as a plain press.
    e.key.keysym.sym = SDLK_BACKSPACE;
    e.key.keysym.mod = 0;
    capture_route(g.model.get(), e);
    EXPECT_STREQ(g.model->hotkey_labels[4], "(unbound)");
    std::stringstream again;
    again << std::ifstream(config).rdbuf();
    // The file says None where the label says "(unbound)". The written word keeps the choice
    // across a reload, where a missing line could not be told from a key that was never set.
    EXPECT_NE(again.str().find("Turbo = None"), std::string::npos);

    // "capbtn:" starts a button capture; an index past the pad's buttons is ignored.
    launcher_debug_step(nullptr, g.model.get());
    EXPECT_FALSE(capture_running()) << "button 30 does not exist";
    // The rejected step has been used up, so this call moves on to index 5, which does exist.
    launcher_debug_step(nullptr, g.model.get());
    EXPECT_TRUE(g_capture.capturing);
    EXPECT_EQ(g_capture.index, 5);
    // The capture state is global. Left running, it would still be waiting for a key when the next
    // test begins.
    capture_cancel_all();
}

// The panels depend on what the player and the game provide: the transfer pak on at least one port
// being switched on, the identity panel on the game offering an online name.
TEST(LauncherPagesDraw, IdentityAndTransferPakPanels) {
    ScratchCwd cwd;
    const std::string rom = cwd.write("game.z64", std::string(4096, '\0'));
    const std::string cart = cwd.write("Red.gb", std::string(1024, '\0'));
    TessorLauncherCGameInfo info{};
    info.console_label = "NINTENDO 64";
    info.player_count = 2;
    info.tpak_offered = 1;
    info.tpak_ports = 2;
    auto m = std::make_unique<LauncherModel>();
    TessorLauncherCSettings st{};
    // With both ports at -1 neither counts as having a pak, as the first check on the panel shows.
    st.tpak_enabled[0] = st.tpak_enabled[1] = -1;
    launcher_model_init(m.get(), &st, &info, rom.c_str());
    ASSERT_STREQ(m->profile->key, "n64");
    EXPECT_EQ(launcher_page_panel(m.get(), 0, "tpak"), nullptr) << "no port has a transfer pak";
    // Ports count from 0, so this is the second one. The first stays off throughout, which later
    // shows that just the port in use gets a card.
    launcher_model_toggle_tpak(m.get(), 1);
    ASSERT_NE(launcher_page_panel(m.get(), 0, "tpak"), nullptr);
    // The name falls back in steps: the title read from the cartridge, then the file's name, then
    // "Empty". The detail line does the same, and the checks below climb through these steps one
    // at a time.
    EXPECT_EQ(pak_cart_name(m.get(), 1), "Empty");
    EXPECT_EQ(pak_cart_detail(m.get(), 1), "No cartridge");
    launcher_model_set_tpak_rom(m.get(), 1, cart.c_str());
    EXPECT_EQ(pak_cart_name(m.get(), 1), "Red.gb");
    EXPECT_EQ(pak_cart_detail(m.get(), 1), "No save data");
    // Filled in by hand, because the cartridge file is nothing but zero bytes and has no title to
    // read. The valid flag is what makes the panel prefer these fields to the file's name.
    m->tpak_info_valid[1] = 1;
    copy_str(m->tpak_info[1].cart_title, sizeof m->tpak_info[1].cart_title, "POCKET RED");
    copy_str(m->tpak_info[1].save_summary, sizeof m->tpak_info[1].save_summary, "32 KiB save");
    copy_str(m->tpak_info[1].cart_id, sizeof m->tpak_info[1].cart_id, "APAE");
    EXPECT_EQ(pak_cart_name(m.get(), 1), "POCKET RED");
    // The bytes C2 B7 are the middle dot in UTF-8, set between the save summary and the id.
    EXPECT_EQ(pak_cart_detail(m.get(), 1), "32 KiB save  \xC2\xB7  ID APAE");
    Pages pages(1100);
    pages.frame(m.get());
    pages.frame(m.get());
    EXPECT_NE(child_window("pak1"), nullptr);
    EXPECT_EQ(child_window("pak0"), nullptr);
    // Removing the cartridge keeps the pak in.
    ImGui::ActivateItem(child_window("pak1")->GetID("Remove"));
    pages.frame(m.get());
    pages.frame(m.get());
    EXPECT_STREQ(m->settings.tpak_rom[1], "");
    EXPECT_TRUE(launcher_model_tpak_enabled(m.get(), 1));
    // With a gap of 16, a width of 616 gives two columns of (616 - 16) / 2 = 300. At 250 a single
    // column takes the full width, and at 1000 there are still two, of 492 each, as there are just
    // two paks to place.
    for (const auto& [w, cols] : {std::pair{616.0f, 2}, {250.0f, 1}, {1000.0f, 2}}) {
        int c = 0;
        float width = 0;
        pak_layout(w, 16, 2, &c, &width);
        EXPECT_EQ(c, cols) << w;
        EXPECT_FLOAT_EQ(width, (w - float(cols - 1) * 16) / float(cols)) << w;
    }

    // Identity: only a game that declares an online name shows the panel (the DS dashboard has it).
    for (const bool offered : {false, true}) {
        TessorLauncherCGameInfo ds{};
        ds.console_label = "NINTENDO DS";
        ds.identity_offered = offered;
        ds.identity_note = "Shown in the console's chat.";
        auto d = std::make_unique<LauncherModel>();
        TessorLauncherCSettings ss{};
        launcher_model_init(d.get(), &ss, &ds, nullptr);
        Pages p2(1100);
        p2.frame(d.get());
        p2.frame(d.get());
        EXPECT_EQ(card_drawn("identity"), offered);
    }
}

// One feature with a switch option and a required file, through every feature slot.
struct FakeFeature {
    TessorLauncherCModFeature f{};
    TessorLauncherCModOption sw{};
    // The required files reuse the fake above. The functions below pass on the address of this
    // member and not their own user pointer, because FakeResources casts whatever it gets to its
    // own type.
    FakeResources files;
    std::vector<std::string> calls;
    static FakeFeature* of(void* u) { return static_cast<FakeFeature*>(u); }
    static int count(void*) { return 1; }
    static int get(void* u, int i, TessorLauncherCModFeature* out) {
        if (i != 0) return 0;
        *out = of(u)->f;
        return 1;
    }
    static int option(void* u, const char*, const char*, int i, TessorLauncherCModOption* out) {
        if (i != 0) return 0;
        *out = of(u)->sw;
        return 1;
    }
    static int choice(void*, const char*, const char*, const char*, int, TessorLauncherCModChoice*) { return 0; }
    // Logs the switch as "+music" or "-music" and keeps the new state, so the next get reports it
    // and the page draws the feature as on.
    static int enable(void* u, const char*, const char* id, int on) {
        of(u)->calls.push_back(std::string(on ? "+" : "-") + id);
        of(u)->f.enabled = on;
        return 1;
    }
    // Logs the request without changing the stored option, as the packages fake does.
    static int set(void* u, const char*, const char* fid, const char* oid, const char* value) {
        of(u)->calls.push_back(std::string(fid) + "/" + oid + "=" + value);
        return 1;
    }
    static int res_count(void* u, const char* p, const char* f) { return FakeResources::count(&of(u)->files, p, f); }
    static int res_get(void* u, const char* p, const char* f, int i, TessorLauncherCModResource* out) {
        return FakeResources::get(&of(u)->files, p, f, i, out);
    }
    static int res_set(void* u, const char* p, const char* f, const char* r, const char* path) {
        return FakeResources::set(&of(u)->files, p, f, r, path);
    }
    // The feature slots are filled and the package slots stay null, the reverse of FakePackages,
    // so the page stays on its first tab.
    TessorLauncherCModProvider table() {
        TessorLauncherCModProvider p{};
        p.user = this;
        p.feature_count = count;
        p.feature_get = get;
        p.feature_option_get = option;
        p.feature_choice_get = choice;
        p.feature_enable = enable;
        p.feature_set_option = set;
        p.feature_resource_count = res_count;
        p.feature_resource_get = res_get;
        p.feature_resource_set_path = res_set;
        return p;
    }
};

TEST(LauncherPagesDraw, FeaturesTabOptionsAndMissingFiles) {
    FakeFeature ff;
    std::snprintf(ff.f.id, sizeof ff.f.id, "music");
    std::snprintf(ff.f.package_id, sizeof ff.f.package_id, "snd.pack");
    std::snprintf(ff.f.name, sizeof ff.f.name, "Arranged music");
    ff.f.option_count = 1;
    std::snprintf(ff.sw.id, sizeof ff.sw.id, "loud");
    std::snprintf(ff.sw.label, sizeof ff.sw.label, "Louder");
    std::snprintf(ff.sw.value, sizeof ff.sw.value, "1");  // a digit is not "true"
    // Required and without a path: the one missing file that switching the feature on has to ask
    // for.
    ff.files.add("pack", "Music pack", 1);
    TessorLauncherCModProvider prov = ff.table();
    Game g;
    g.info.mod_provider = &prov;
    launcher_model_set_view(g.model.get(), 4);
    Pages pages(1100);
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    EXPECT_EQ(g.model->mod_tab, 0);
    ImGuiWindow* detail = child_window("##mod_feature_detail");
    ASSERT_NE(detail, nullptr);
    ImGui::ActivateItem(id_in(detail->GetID("loud"), "Louder"));
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    // The value "1" was read as off, so the toggle asks for "true". Reading it as on would have
    // produced "false".
    EXPECT_EQ(ff.calls, (std::vector<std::string>{"music/loud=true"}));
    // Switching the feature on asks at once for its missing file.
    ff.calls.clear();
    ImGuiWindow* list = child_window("##mod_feature_list");
    ASSERT_NE(list, nullptr);
    // Each row is scoped first by its package and then by its feature, so that two packages may
    // use the same feature id. The ids are chained here in the same order.
    ImGui::ActivateItem(id_in(id_in(id_in(list->ID, "snd.pack"), "music"), "##enabled"));
    pages.frame(g.model.get());
    pages.frame(g.model.get());
    EXPECT_EQ(ff.calls, (std::vector<std::string>{"+music"}));
    ASSERT_TRUE(builtin_picker_open());
    // A null path cancels the request. The status names the missing file, and the switch set just
    // before is not taken back.
    builtin_browser_finish(builtin_browser().generation, nullptr);
    EXPECT_STREQ(g.model->mod_status, "Music pack not selected. Select it under Files before PLAY.");
    EXPECT_EQ(ff.f.enabled, 1) << "a cancel leaves the feature on";
}

}  // namespace
