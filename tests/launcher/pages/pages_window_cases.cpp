// The launcher's run loop in a window under Xvfb, driven by VKT_SCRIPT and by a frame hook.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "launcher/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/bindings/psx_binds.h"
#include "launcher/pages/capture.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/mods/commit.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

// gtest runs this setup once before the first test, and no TearDown undoes it, so these values
// hold for the whole process. The scripted clicks below aim at fixed pixels and so depend on the
// forced bounds.
struct Environment : ::testing::Environment {
    void SetUp() override {
        tessor_launcher_set_preserve_sdl(1);
        setenv("VKT_TEST_HIDDEN", "1", 1);
        setenv("VKT_FORCE_USABLE_BOUNDS", "4000x4000", 1);  // the window keeps its 1100 x 880
    }
};
// The initialiser runs before main, which is early enough for gtest to pick the environment up.
// gtest takes ownership and deletes the object, so nothing here may delete it.
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new Environment);

// Accepts whatever path it is given. The strcpy needs room for 11 bytes in serial: ten characters
// and the terminator.
int verified_disc(const char*, TessorLauncherCDiscVerify* out) {
    std::strcpy(out->serial, "SLUS-00001");
    out->identified = 1;
    out->verdict = 1;
    return 1;
}

// Member order matters: disc's initialiser writes through cwd, so cwd must be declared first. info
// holds bare pointers, here to literals and a function, which live as long as the process.
struct Game {
    ScratchCwd cwd;
    std::string disc = cwd.write("game.cue", "FILE \"game.bin\" BINARY\n");
    TessorLauncherCGameInfo info{};
    Game() {
        info.console_label = "PLAYSTATION";
        info.console_key = "psx";
        info.media_word = "Disc";
        info.setup_no_sidecars = 1;
        info.disc_verify = verified_disc;
    }
};

// Runs the backend over a fresh model in its own window; returns what it returned.
int run_backend(Game& g, int* frames = nullptr) {
    // A window that fails to open gives -1 and leaves *frames untouched.
    LauncherPlatform p;
    if (!launcher_platform_open(&p, "Pages", 1100, 880)) return -1;
    auto m = std::make_unique<LauncherModel>();
    TessorLauncherCSettings s{};
    launcher_model_init(m.get(), &s, &g.info, g.disc.c_str());
    // The hook is a lambda without captures, so it can reach a static local but not an automatic
    // one. The static survives between calls, hence the reset to 0 before each run.
    static int s_frames;
    s_frames = 0;
    g_launcher_frame_hook = [](LauncherPlatform*, LauncherModel*, int) { ++s_frames; };
    const LauncherTheme theme = launcher_theme_by_name("psx");
    const int r = launcher_backend_run(&p, m.get(), &theme);
    // The hook is global; left set, it would go on counting frames in later tests.
    g_launcher_frame_hook = nullptr;
    launcher_platform_close(&p);
    if (frames) *frames = s_frames;
    return r;
}

// Drives the whole public entry point: the script clicks Play, the run returns, and the disc path
// and settings come back through out and s.
TEST(LauncherPagesWindow, ClickOnPlayHandsTheGameOver) {
    Game g;
    // "##play" sits at the footer's right: 866..1076 x 796..842 in an 1100 x 880 window.
    setenv("VKT_SCRIPT", "wait:3;click:971,819;wait:3", 1);
    TessorLauncherCSettings s{};
    s.rewind_depth = 75;  // the model keeps 50 of it: what comes back is the model's copy
    char out[512] = {};
    EXPECT_EQ(tessor_launcher_run_window("Pages", &s, &g.info, nullptr, g.disc.c_str(), out, sizeof out),
              LAUNCHER_RESULT_PLAY);
    // The variable belongs to the process, so a later test without a script of its own would
    // replay this click.
    unsetenv("VKT_SCRIPT");
    // g_play_rect is x, y, width, height. With 866, 796, 210, 46 the right edge is 1076 and the
    // bottom 842, so the click at 971,819 hits the centre. If the layout moves, these checks show
    // why Play was missed.
    EXPECT_LE(g_play_rect[0], 971);
    EXPECT_GE(g_play_rect[0] + g_play_rect[2], 971);
    EXPECT_LE(g_play_rect[1], 819);
    EXPECT_GE(g_play_rect[1] + g_play_rect[3], 819);
    EXPECT_EQ(std::string(out), g.disc);
    EXPECT_EQ(s.rewind_depth, 50);
}

// Standard error of a stretch of this process, read back from a file.
class StderrCapture {
public:
    // Works on descriptor 2 rather than on the stream, so direct writes are caught too. The flush
    // comes first so that text already buffered goes to the old target and not into the capture.
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        FILE* f = std::tmpfile();
        // The duplicate keeps the temporary file open after fclose has closed the stream's own
        // descriptor.
        fd_ = dup(fileno(f));
        std::fclose(f);
        dup2(fd_, 2);
    }
    // Ends the capture and must be called exactly once, since it closes both descriptors. The
    // flush has to precede the dup2, or buffered text would land on the real stderr and be absent
    // from the result.
    std::string finish() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::string text;
        // fd_ and the redirected descriptor 2 share one file offset, which the writes left at the
        // end. Without the seek the first read would return 0 and the text would be empty.
        lseek(fd_, 0, SEEK_SET);
        char buf[4096];
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
        close(fd_);
        return text;
    }

private:
    int saved_ = -1, fd_ = -1;
};

// With three smoke frames the loop ends by itself, and resume_mode decides the result: QUIT for 0,
// PLAY for 1.
TEST(LauncherPagesWindow, SmokeFramesEndTheLauncher) {
    setenv("VKT_SMOKE_FRAMES", "3", 1);
    for (int resume : {0, 1}) {
        Game g;
        g.info.resume_mode = resume;
        int frames = 0;
        StderrCapture err;  // no pictures beside the test program: the pages draw without them
        EXPECT_EQ(run_backend(g, &frames), resume ? LAUNCHER_ACTION_PLAY : LAUNCHER_ACTION_QUIT) << resume;
        const std::string said = err.finish();
        EXPECT_EQ(frames, 3);
        const std::string line = "[tui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n";
        // Both passes of the loop expect the line, so it is due once per run and not once per
        // process. If it is missing, at + 1 wraps to 0 and the second search also finds nothing,
        // so just the first check fails.
        const size_t at = said.find(line);
        EXPECT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;  // once
    }
    unsetenv("VKT_SMOKE_FRAMES");
}

TEST(LauncherPagesWindow, FontsBuildOnceAndOnAScaleChange) {
    Game g;
    setenv("VKT_SCRIPT", "wait:6;quit", 1);
    // A scale inherited from the caller's environment would break the expected first build at
    // scale 1.
    unsetenv("VKT_FORCE_SCALE");
    LauncherPlatform p;
    ASSERT_TRUE(launcher_platform_open(&p, "Fonts", 1100, 880));
    auto m = std::make_unique<LauncherModel>();
    TessorLauncherCSettings s{};
    launcher_model_init(m.get(), &s, &g.info, g.disc.c_str());
    static int64_t s_builds[8];
    // The hook sees the counter before that frame's fonts are built, so a build in frame n shows
    // up in sample n + 1. Frame 3 is sampled before the scale changes, which puts the second build
    // in sample 4.
    g_launcher_frame_hook = [](LauncherPlatform*, LauncherModel*, int frame) {
        if (frame < 8) s_builds[frame] = g_font_builds;
        if (frame == 3) setenv("VKT_FORCE_SCALE", "2", 1);
    };
    // The counter runs on across tests in the process, so the checks compare against this starting
    // value and not against zero.
    const int64_t before = g_font_builds;
    const LauncherTheme theme = launcher_theme_by_name("psx");
    launcher_backend_run(&p, m.get(), &theme);
    g_launcher_frame_hook = nullptr;
    unsetenv("VKT_FORCE_SCALE");
    unsetenv("VKT_SCRIPT");
    launcher_platform_close(&p);
    EXPECT_EQ(s_builds[0], before);      // nothing before the first frame
    EXPECT_EQ(s_builds[1], before + 1);  // the first frame built them, at scale 1
    EXPECT_EQ(s_builds[3], before + 1);
    EXPECT_EQ(s_builds[4], before + 2);  // once more for the change to 2
    // The counter after the run equals sample 4, so the later frames at scale 2 built nothing
    // more.
    EXPECT_EQ(g_font_builds, before + 2);
}

// A provider whose commit takes a while on the worker.
struct SlowProvider {
    // A plain int raised on the worker, so the tests read it after launcher_backend_run has
    // returned.
    int commits = 0;
    bool fail = false;
    static int commit(void* u, const char*) {
        auto* p = static_cast<SlowProvider*>(u);
        ++p->commits;
        // The 300 ms keep the job running long enough for a frame hook to catch it in progress. A
        // failing commit returns at once, so its error can be on the model a few frames later.
        std::this_thread::sleep_for(std::chrono::milliseconds(p->fail ? 0 : 300));
        return !p->fail;
    }
    static const char* error(void*) { return "the mod pack is damaged"; }
    // The table stores this as user, and commit casts it back, so the provider must stay in place
    // and outlive the run.
    TessorLauncherCModProvider table() {
        TessorLauncherCModProvider t{};
        t.user = this;
        t.commit = commit;
        t.error = error;
        t.supports_prepare = 1;
        return t;
    }
};

// Play starts the commit, and the hook sends a close request while the job runs. The run must then
// end with QUIT rather than PLAY, with the commit counted once and s_launch_commit back to null.
TEST(LauncherPagesWindow, ClosingDuringTheCommitWaitsForIt) {
    Game g;
    SlowProvider slow;
    TessorLauncherCModProvider table = slow.table();
    g.info.mod_provider = &table;
    setenv("VKT_SCRIPT", "wait:3;click:971,819;wait:200", 1);
    static bool s_closed_busy;
    s_closed_busy = false;
    g_launcher_frame_hook = [](LauncherPlatform*, LauncherModel*, int) {
        // The null test comes first because there is no commit object before the click. The flag
        // limits the hook to one SDL_QUIT and later proves that the close really fell inside the
        // commit.
        if (s_launch_commit && s_launch_commit->job.running && !s_closed_busy) {
            s_closed_busy = true;
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        }
    };
    LauncherPlatform p;
    ASSERT_TRUE(launcher_platform_open(&p, "Commit", 1100, 880));
    auto m = std::make_unique<LauncherModel>();
    TessorLauncherCSettings s{};
    launcher_model_init(m.get(), &s, &g.info, g.disc.c_str());
    const LauncherTheme theme = launcher_theme_by_name("psx");
    EXPECT_EQ(launcher_backend_run(&p, m.get(), &theme), LAUNCHER_ACTION_QUIT);
    g_launcher_frame_hook = nullptr;
    unsetenv("VKT_SCRIPT");
    launcher_platform_close(&p);
    EXPECT_TRUE(s_closed_busy);
    EXPECT_EQ(slow.commits, 1);
    EXPECT_EQ(s_launch_commit, nullptr);
}

// The close request at frame 2 leads to a commit that fails, and the loop must carry on. Frame 5
// records the view and the status, then sets the action that ends the run. Had the loop ended at
// the close, s_view_after would still be -1.
TEST(LauncherPagesWindow, ResumeCloseWithAFailedCommitStaysOnTheModsPage) {
    Game g;
    g.info.resume_mode = 1;
    SlowProvider slow;
    slow.fail = true;
    TessorLauncherCModProvider table = slow.table();
    g.info.mod_provider = &table;
    static int s_view_after;
    static std::string s_status;
    s_view_after = -1;
    s_status.clear();
    g_launcher_frame_hook = [](LauncherPlatform*, LauncherModel* m, int frame) {
        if (frame == 2) {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        } else if (frame == 5) {
            s_view_after = m->view;
            s_status = m->mod_status;
            m->action = LAUNCHER_ACTION_QUIT;
        }
    };
    LauncherPlatform p;
    ASSERT_TRUE(launcher_platform_open(&p, "Resume", 1100, 880));
    auto m = std::make_unique<LauncherModel>();
    TessorLauncherCSettings s{};
    launcher_model_init(m.get(), &s, &g.info, g.disc.c_str());
    const LauncherTheme theme = launcher_theme_by_name("psx");
    EXPECT_EQ(launcher_backend_run(&p, m.get(), &theme), LAUNCHER_ACTION_QUIT);
    g_launcher_frame_hook = nullptr;
    launcher_platform_close(&p);
    EXPECT_EQ(slow.commits, 1);
    EXPECT_EQ(s_view_after, 4);
    EXPECT_EQ(s_status, "the mod pack is damaged");
}

}  // namespace

namespace {

SDL_Event key_event(SDL_Keycode k, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    // Bindings are stored as scancodes, as the check for SDL_SCANCODE_K shows, so the event
    // carries both codes.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
    e.key.repeat = repeat;
    return e;
}
SDL_Event button_event(uint32_t pad, int button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    // which holds the joystick's instance id, not its device index. These events go straight to
    // capture_route and leave SDL's own button state unchanged; hold() is what changes that.
    e.cbutton.which = SDL_JoystickID(pad);
    e.cbutton.button = uint8_t(button);
    return e;
}
SDL_Event axis_event(uint32_t pad, int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = SDL_JoystickID(pad);
    e.caxis.axis = uint8_t(axis);
    e.caxis.value = Sint16(value);
    return e;
}

// A PlayStation model whose player 1 uses the first virtual pad.
struct CaptureRig {
    ScratchCwd cwd;
    // info.keybinds_path points into this string, so it must not be reassigned or moved while the
    // model is in use.
    std::string keybinds = cwd.file("keybinds.ini");
    TessorLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    int device = -1;
    SDL_Joystick* joy = nullptr;
    uint32_t pad = 0;
    CaptureRig() {
        info.console_label = "PLAYSTATION";
        info.keybinds_path = keybinds.c_str();
        TessorLauncherCSettings s{};
        launcher_model_init(m.get(), &s, &info, "");
        SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);  // key names and pads, as the launcher has them
        // Six axes, fifteen buttons and no hats: button numbers 0 to 14 reach up to the d-pad,
        // which therefore arrives as buttons 11 to 14.
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        // The update and the poll must follow the attach, because the instance id and guid used
        // below are read from slot 0 of g_pads.
        SDL_JoystickUpdate();
        g_pad_count = launcher_input_poll(g_pads, LAUNCHER_PAD_SLOTS, 0);
        pad = g_pads[0].instance_id;
        joy = SDL_JoystickFromInstanceID(SDL_JoystickID(pad));
        m->settings.source[0] = 2;
        copy_str(m->settings.pad_guid[0], sizeof m->settings.pad_guid[0], g_pads[0].guid);
    }
    // g_capture and the pad list are globals that outlive the rig. The capture is cancelled and
    // input shut down before the device goes, and the count is zeroed so the next test sees no
    // stale pad.
    ~CaptureRig() {
        capture_cancel_all();
        launcher_input_shutdown();
        SDL_JoystickDetachVirtual(device);
        g_pad_count = 0;
    }
    // Sets the button on the virtual device, then updates the joystick and the controller, so that
    // a query of the held buttons sees the change.
    void hold(int button, bool down) {
        SDL_JoystickSetVirtualButton(joy, button, down ? 1 : 0);
        SDL_JoystickUpdate();
        SDL_GameControllerUpdate();
    }
    void pad_capture(int index) {
        capture_begin(m.get(), index, 0, true);
        // Clears the wait for a release, so the first event routed afterwards can already bind.
        g_capture.wait_release = false;
    }
};

TEST(LauncherCapture, EscapeCancelsEveryCapture) {
    CaptureRig r;
    capture_begin(r.m.get(), 4, 0, false);
    // Raises the other two flags by hand, so that a single Escape has to clear all three.
    g_capture.hk = g_capture.camera = true;
    capture_route(r.m.get(), key_event(SDLK_ESCAPE));
    EXPECT_FALSE(capture_running());
    EXPECT_FALSE(g_capture.hk || g_capture.camera || g_capture.capturing);
}

TEST(LauncherCapture, KeysAndBackspace) {
    CaptureRig r;
    capture_begin(r.m.get(), 5, 1, false);  // Circle, alternate slot
    capture_route(r.m.get(), key_event(SDLK_k));
    EXPECT_EQ(tui_psx_binds_get_slot(r.keybinds.c_str(), 0, 5, 1), uint32_t(SDL_SCANCODE_K));
    EXPECT_FALSE(capture_running());
    capture_begin(r.m.get(), 5, 1, false);
    capture_route(r.m.get(), key_event(SDLK_BACKSPACE));
    EXPECT_EQ(tui_psx_binds_get_slot(r.keybinds.c_str(), 0, 5, 1), 0u);
    // The test never binds slot 0, so a non-zero value here is the default key, untouched by the
    // Backspace on slot 1.
    EXPECT_NE(tui_psx_binds_get_slot(r.keybinds.c_str(), 0, 5, 0), 0u);  // the primary key stays
    EXPECT_FALSE(capture_running());
}

TEST(LauncherCapture, PlayStationPadRules) {
    CaptureRig r;
    auto& binds = r.m->settings.pad_binds[0];
    r.pad_capture(0);  // Up
    capture_route(r.m.get(), button_event(r.pad, SDL_CONTROLLER_BUTTON_A));
    EXPECT_TRUE(capture_running());  // Cross is not Up
    capture_route(r.m.get(), button_event(r.pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    EXPECT_TRUE(capture_running());
    capture_route(r.m.get(), button_event(r.pad, SDL_CONTROLLER_BUTTON_DPAD_UP));
    EXPECT_FALSE(capture_running());
    // Buttons are stored as number + 1: Up is 11 + 1 = 12, and Cross, button 0, becomes 1,
    // distinct from an empty 0.
    EXPECT_EQ(binds[0], 11 + 1);

    r.pad_capture(6);  // Cross refuses the d-pad
    capture_route(r.m.get(), button_event(r.pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT));
    EXPECT_TRUE(capture_running());
    capture_route(r.m.get(), button_event(r.pad + 1000, SDL_CONTROLLER_BUTTON_A));  // another pad: ignored
    EXPECT_TRUE(capture_running());
    capture_route(r.m.get(), button_event(r.pad, SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(binds[6], SDL_CONTROLLER_BUTTON_A + 1);

    // An accepted axis is stored as 100 + 2 * axis, plus 1 for the positive direction. Index 16
    // with LEFTY (1) at -32000 gives 102, index 23 with RIGHTX (2) at 32000 gives 105. In the last
    // row a push of 19999 must not bind.
    const struct {
        int index, axis, value;
        bool binds;
    } axes[] = {{6, SDL_CONTROLLER_AXIS_LEFTX, 32000, false},       {15, SDL_CONTROLLER_AXIS_LEFTY, -32000, false},
                {16, SDL_CONTROLLER_AXIS_LEFTY, -32000, true},      {23, SDL_CONTROLLER_AXIS_RIGHTX, 32000, true},
                {24 - 15, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000, true}, {18, SDL_CONTROLLER_AXIS_LEFTX, 19999, false}};
    for (const auto& a : axes) {
        binds[a.index] = 0;
        r.pad_capture(a.index);
        capture_route(r.m.get(), axis_event(r.pad, a.axis, a.value));
        EXPECT_EQ(!capture_running(), a.binds) << a.index << " axis " << a.axis;
        if (a.binds) {
            EXPECT_EQ(binds[a.index], 100 + 2 * a.axis + (a.value > 0)) << a.index;
        }
        // Refused rows leave their capture running, so it is cancelled before the next row begins.
        capture_cancel_all();
    }
}

TEST(LauncherCapture, ShortcutChords) {
    CaptureRig r;
    capture_begin_assist(r.m.get(), 2, true);
    capture_route(r.m.get(), button_event(r.pad, SDL_CONTROLLER_BUTTON_BACK));
    EXPECT_TRUE(capture_running());  // Select alone is never a shortcut
    EXPECT_EQ(r.m->settings.shortcut_pads[2], 0);
    r.hold(SDL_CONTROLLER_BUTTON_BACK, true);
    capture_route(r.m.get(), button_event(r.pad, SDL_CONTROLLER_BUTTON_A));
    EXPECT_FALSE(capture_running());
    // A chord is 1000 plus a bit per button: Back is 1 << 4 = 16 and A is 1 << 0 = 1, so 1017 is
    // stored.
    EXPECT_EQ(r.m->settings.shortcut_pads[2], 1000 + (1 << SDL_CONTROLLER_BUTTON_BACK | 1 << SDL_CONTROLLER_BUTTON_A));
    // Back must be up again before the next capture, which expects Y alone, stored as 3 + 1 = 4.
    r.hold(SDL_CONTROLLER_BUTTON_BACK, false);
    capture_begin_assist(r.m.get(), 3, true);
    capture_route(r.m.get(), button_event(r.pad, SDL_CONTROLLER_BUTTON_Y));
    EXPECT_EQ(r.m->settings.shortcut_pads[3], SDL_CONTROLLER_BUTTON_Y + 1);
}

}  // namespace
