// The host side of the in-game menu: when the provider is attached, the requests its table posts and
// how the pause service carries them out, the pause loop's window close, and the "menu_host" answer.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "../../debug/server_client.h"
#include "cdrom/cdrom.h"
#include "debug/server/debug_server.h"
#include "host/present/video_state.h"
#include "host/host_main.h"
#include "host/present/window.h"
#include "host/session/parts/debug_endpoints.h"
#include "host/session/parts/menu_host.h"
#include "mod_system/services/title_hooks.h"
#include "netplay/match/match_control.h"

namespace {

// The provider's callbacks are lambdas without captures, so they reach this record through the
// single global g_fake. SetUp assigns a fresh value, so counts and answers from one case never
// reach the next.
struct FakeProvider {
    int attach_answer = 1;
    int attaches = 0;
    int open = 0;
    // -1 means attach has not run, which keeps it apart from the 0 that a registered provider must
    // see.
    int builtin_seen = -1;
    // Every value passed is kept in order, so comparing with {0} proves one close and no other
    // call.
    std::vector<int> set_open;
};
FakeProvider g_fake;

PsxMenuProvider fake_provider() {
    PsxMenuProvider p{};
    p.version = 1;
    p.name = "fake";
    p.attach = [](void*, SDL_Window*, void*, const PsxMenuHost* host) {
        ++g_fake.attaches;
        g_fake.builtin_seen = host->builtin_provider;
        return g_fake.attach_answer;
    };
    p.is_open = [](void*) { return g_fake.open; };
    p.set_open = [](void*, int open) {
        g_fake.set_open.push_back(open);
        g_fake.open = open;
    };
    return p;
}
// SetUp registers this object by address, so it has static storage instead of living in a test
// body.
const PsxMenuProvider kFake = fake_provider();

// Written only when the insert operation really runs. SetUp does not clear it, so a case that
// checks it again sets it back to 0 itself.
int s_disc_inserted = 0;
// Filled by position: two discs, disc 1 mounted, one path for any number, and an insert that
// records its argument and reports success.
const PsxMenuDiscOps kTwoDiscs = {[] { return 2; }, [] { return 1; }, [](int) -> const char* { return "d.cue"; },
                                  [](int n) {
                                      s_disc_inserted = n;
                                      return 0;
                                  }};

struct MenuHost : ::testing::Test {
    const PsxMenuHost* table = QuenvarV4::menu_host_table();
    // Leaves the conditions under which the menu attaches: a window, OpenGL active, and no
    // PSX_OVERLAY inherited from the shell. The provider is only registered here; each case calls
    // tessor_overlay_setup itself, after changing whatever it needs.
    void SetUp() override {
        QuenvarV4::menu_host_reset_for_test();
        g_fake = FakeProvider{};
        unsetenv("PSX_OVERLAY");
        g_headless = false;
        g_gl_active = true;
        psx_menu_set_provider(&kFake);
    }
    // Runs after a failed assertion too, so it cannot assume the case undid its own steps. The
    // overlay is detached while its provider is still registered, then leftover pauses are popped
    // until the depth is 0.
    void TearDown() override {
        tessor_overlay_teardown();
        while (psx_host_pause_depth() > 0) psx_host_pause_pop();
        psx_menu_set_provider(nullptr);
        psx_menu_set_disc_ops(nullptr);
        QuenvarV4::menu_host_force_netplay_for_test(-1);
        QuenvarV4::menu_host_reset_for_test();
        unsetenv("PSX_OVERLAY");
        g_gl_active = false;
    }
    PsxMenuHostState state() {
        PsxMenuHostState s{};
        psx_menu_host_state(&s);
        return s;
    }
};

TEST_F(MenuHost, AttachesOnlyOverAnOpenGLWindow) {
    struct Case {
        const char* overlay;
        bool headless, gl;
        bool attached;
    } cases[] = {
        {"0", false, true, false}, {"0x", false, true, false}, {nullptr, true, true, false},
        {nullptr, false, false, false}, {"1", false, true, true}, {nullptr, false, true, true},
    };
    // Each row sets all three inputs again, so nothing carries over from the row before. The two
    // rows with a value starting with 0 keep the menu off, while "1" and an unset variable both
    // allow it.
    for (const Case& c : cases) {
        if (c.overlay) setenv("PSX_OVERLAY", c.overlay, 1);
        else unsetenv("PSX_OVERLAY");
        g_headless = c.headless;
        g_gl_active = c.gl;
        g_fake.attaches = 0;
        tessor_overlay_setup("/nowhere/quenvar");
        EXPECT_EQ(state().attached, c.attached ? 1 : 0) << (c.overlay ? c.overlay : "-") << c.headless << c.gl;
        EXPECT_EQ(g_fake.attaches, c.attached ? 1 : 0);
        if (c.attached) {
            EXPECT_STREQ(state().provider, "fake");
            EXPECT_EQ(g_fake.builtin_seen, 0) << "a registered provider";
            EXPECT_EQ(psx_host_overlay_has_draw(), 1);
            // A second setup without a teardown must not call attach again. The teardown at the
            // end of the row is what lets the next row attach.
            tessor_overlay_setup("/nowhere/quenvar");
            EXPECT_EQ(g_fake.attaches, 1) << "attached once";
        }
        tessor_overlay_teardown();
        EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    }
    // The provider is asked and answers 0, so the host must end up as if no provider were there,
    // with no draw callback either.
    g_fake.attach_answer = 0;
    tessor_overlay_setup("/nowhere/quenvar");
    EXPECT_EQ(state().attached, 0) << "a refusing provider leaves no menu";
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
}

TEST_F(MenuHost, ExitRequests) {
    tessor_overlay_setup("/nowhere/quenvar");
    ASSERT_EQ(state().attached, 1);
    // Kinds other than 1 and 2 all end the process with status 0, including unknown ones such as 7
    // and -1.
    for (int kind : {0, 7, -1}) {
        // The statement runs in a forked child, so the request posted there never reaches this
        // process, and the menu here stays attached for the steps below. Status 9 would show that
        // the service returned instead of exiting.
        EXPECT_EXIT(
            {
                table->request_exit(kind);
                host_pause_service();
                std::exit(9);  // not reached
            },
            ::testing::ExitedWithCode(0), "")
            << kind;
    }
    // The menu has to be open first, because a pause asked for by a closed menu is not pushed.
    g_fake.open = 1;
    table->set_paused(1);
    host_pause_service();
    ASSERT_EQ(psx_host_pause_depth(), 1);
    // Cleared beforehand so that the 1 read below can only come from the request.
    g_netplay_from_lobby = 0;
    table->request_exit(1);  // back to the launcher: no exit, the menu closes and the pause goes
    host_pause_service();
    EXPECT_EQ(g_fake.set_open, std::vector<int>{0});
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(g_netplay_from_lobby, 1);
    g_netplay_from_lobby = 0;
}

TEST_F(MenuHost, DiscRequests) {
    tessor_overlay_setup("/nowhere/quenvar");
    for (int n : {0, 1, 2}) EXPECT_EQ(table->disc_insert(n), -1) << "no disc table";
    EXPECT_EQ(table->disc_count(), 0);
    psx_menu_set_disc_ops(&kTwoDiscs);
    // Disc numbers start at 1, so with two discs both 0 and 3 are out of range and are refused at
    // once, without waiting for the service.
    EXPECT_EQ(table->disc_insert(0), -1);
    EXPECT_EQ(table->disc_insert(3), -1);
    EXPECT_EQ(table->disc_count(), 2);
    EXPECT_EQ(table->disc_insert(2), 0);
    EXPECT_EQ(s_disc_inserted, 0) << "posted, carried out between frames";
    host_pause_service();
    EXPECT_EQ(s_disc_inserted, 2);
    QuenvarV4::menu_host_force_netplay_for_test(1);
    host_pause_service();
    // 3 is the netplay refusal, distinct from -1 for a bad number and 0 for an accepted request.
    // Disc 1 is valid here, so netplay is the only reason left.
    EXPECT_EQ(table->disc_insert(1), 3);
    s_disc_inserted = 0;
    host_pause_service();
    EXPECT_EQ(s_disc_inserted, 0) << "nothing posted for a refused change";
}

TEST_F(MenuHost, TheGamesDiscListBecomesTheDiscTable) {
    const char* one[] = {"/discs/a.cue"};
    // The roster must be set before the setup, which builds the disc table from it.
    cdrom_disc_roster_set(one, 1, 1);
    tessor_overlay_setup("/nowhere/quenvar");
    EXPECT_EQ(psx_menu_disc_ops(), nullptr) << "one disc: nothing to change";
    tessor_overlay_teardown();
    const char* two[] = {"/discs/a.cue", "/discs/b.cue"};
    cdrom_disc_roster_set(two, 2, 2);
    tessor_overlay_setup("/nowhere/quenvar");
    EXPECT_EQ(table->disc_count(), 2);
    EXPECT_EQ(table->disc_mounted(), 2);
    EXPECT_STREQ(table->disc_path(1), "/discs/a.cue");
    EXPECT_EQ(table->disc_path(3), nullptr);
    tessor_overlay_teardown();
    EXPECT_EQ(psx_menu_disc_ops(), nullptr) << "the session's table goes with the menu";
    // The roster is global and TearDown does not clear it. Left in place, it would give a disc
    // table to a later case that expects none.
    cdrom_disc_roster_set(nullptr, 0, 0);
}

TEST_F(MenuHost, VideoAnswers) {
    // With the flag cleared, the setup below takes the boot settings from the globals as they
    // stand, so the boot scale is 3 whatever an earlier case left.
    g_video_boot_valid = false;
    const int scale_before = g_video_scale;
    g_video_scale = 3;
    tessor_overlay_setup("/nowhere/quenvar");  // the boot settings have scale 3
    // The live scale now differs from the boot scale, which lets the checks tell which of the two
    // an edit is compared with. Asking for 3 changes the live 4 but matches the boot value, so the
    // answer is 0; 5 matches neither and gives 2.
    g_video_scale = 4;
    host_pause_service();
    PsxHostVideoSettings now{};
    table->video_get(&now);
    EXPECT_EQ(now.scale, 4);
    PsxHostVideoSettings wanted = now;
    wanted.scale = 3;
    EXPECT_EQ(table->video_apply(&wanted), 0) << "back to the boot scale needs no restart";
    wanted.scale = 5;
    EXPECT_EQ(table->video_apply(&wanted), 2);
    EXPECT_EQ(table->video_apply(nullptr), 0);

    QuenvarV4::menu_host_force_netplay_for_test(1);
    host_pause_service();
    // Starting again from the live settings leaves one changed field per check. The new value is
    // chosen against the current one, so it is a real change whatever the default is.
    wanted = now;
    wanted.texture_filter = now.texture_filter == 1 ? 0 : 1;
    // The waiting mark is the top bit of an int, its sign bit, so the answer is converted to
    // unsigned before the mask is applied.
    EXPECT_NE(uint32_t(table->video_apply(&wanted)) & (1u << 31), 0u) << "a filter change waits in netplay";
    wanted = now;
    wanted.fullscreen = now.fullscreen == 1 ? 0 : 1;
    EXPECT_EQ(uint32_t(table->video_apply(&wanted)) & (1u << 31), 0u) << "fullscreen may change in netplay";
    EXPECT_EQ(table->set_paused(1), 0) << "no pause in netplay";
    EXPECT_EQ(table->mod_set("pkg", "feat", "v", "t"), 0);
    QuenvarV4::menu_host_reset_for_test();  // drop the posted edits unapplied
    g_video_scale = scale_before;
}

TEST_F(MenuHost, PauseHoldAndTheDebugAnswer) {
    tessor_overlay_setup("/nowhere/quenvar");
    char json[1024];
    ASSERT_GT(psx_debug_menu_host_json(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("\"provider\":\"fake\",\"attached\":1"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"open\":0,\"paused\":0"), std::string::npos) << json;

    EXPECT_EQ(table->set_paused(1), 1);
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0) << "a closed menu holds no pause";
    // The earlier set_paused(1) is still remembered: opening the menu is enough for the next
    // service to push the pause, with no second request. The service then runs twice to show that
    // a held pause is not pushed again.
    g_fake.open = 1;
    host_pause_service();
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1) << "pushed once";
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    psx_menu_set_disc_ops(&kTwoDiscs);
    ASSERT_GT(psx_debug_menu_host_json(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("\"open\":1,\"paused\":1,\"pause_depth\":1"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"disc_count\":2,\"disc_mounted\":1"), std::string::npos) << json;
    // The debug server's "menu_host" answers the same through a real socket, run in this thread's polls.
    for (int i = 0; i < 50; ++i) {
        // Ports fall between 20000 and 49999. Process 1000 tries 37000 first (17000 % 30000 =
        // 17000), then 37131, and so on for up to 50 tries; the process id keeps parallel test
        // runs apart.
        debug_server_init(20000 + (getpid() * 17 + i * 131) % 30000);
        int listening = 0;
        // port() gives a reference, so the server's real port is written straight into the
        // variable the client connects with.
        debug_server_get_status(&listening, &server_client::port(), nullptr);
        if (listening) break;
    }
    // The request blocks until it is answered, and the server answers only inside
    // debug_server_poll, so the two need separate threads. std::launch::async is required: a
    // deferred task would never become ready and the polling loop would not end.
    auto reply = std::async(std::launch::async, [] { return server_client::request("{\"cmd\":\"menu_host\",\"id\":1}\n"); });
    while (reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) debug_server_poll();
    const std::string answer = reply.get();
    debug_server_shutdown();
    EXPECT_EQ(answer.rfind("{\"id\":1,\"ok\":true,\"provider\":\"fake\",\"attached\":1,", 0), 0u) << answer;
    EXPECT_NE(answer.find("\"open\":1,\"paused\":1,\"pause_depth\":1"), std::string::npos) << answer;

    // The menu is still open here, so it is the request alone that releases the pause.
    EXPECT_EQ(table->set_paused(0), 1);
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(table->mod_set(nullptr, "f", "v", "t"), 0);
    EXPECT_EQ(table->mod_set("p", "f", nullptr, "true"), 0) << "an enable post applies nothing live";
}

TEST_F(MenuHost, WindowCloseWhilePausedExitsCleanly) {
    tessor_overlay_setup("/nowhere/quenvar");
    // SDL starts only in the forked child. The close event is queued before the loop begins, so
    // the loop finds it while the pause is held and must exit with 0 by itself.
    EXPECT_EXIT(
        {
            SDL_Init(SDL_INIT_EVENTS);
            psx_host_pause_push("test");
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            host_pause_loop();
            std::exit(9);  // the loop ends only with the pause
        },
        ::testing::ExitedWithCode(0), "");
}

// The relaunched process of the next test: this same program again, running only this case.
TEST(MenuHostRelaunch, ChildReportsItsTitleReset) {
    // An ordinary run has no such variable and skips. The relaunching test sets it, then matches
    // the text printed here against the stderr it captured.
    if (!std::getenv("QUENVAR_MENU_RELAUNCH_CHILD")) GTEST_SKIP() << "runs only as a relaunched process";
    const char* reset = std::getenv("PSX_TITLE_RESET");
    std::fprintf(stderr, "relaunched: PSX_TITLE_RESET=%s\n", reset ? reset : "(unset)");
    std::fflush(stderr);
    // Ends at once, without exit handlers or the test framework's own result. 5 differs from the 0
    // of a normal exit and from the 9 of a relaunch that returned.
    _exit(5);
}

// Relaunches through the menu's pause service into the child case above: by the title's reset, or
// by the menu's own relaunch request.
void relaunch_into_child(const PsxMenuHost* table, bool title_reset) {
    // Arguments are passed as writable char pointers, so these are static arrays and not literals,
    // and they stay valid after the pointer is stored in g_main_argv.
    static char self[] = "menu_host_test";
    static char filter[] = "--gtest_filter=MenuHostRelaunch.ChildReportsItsTitleReset";
    static char* child_argv[] = {self, filter, nullptr};
    g_main_argc = 2;
    g_main_argv = child_argv;
    ::setenv("QUENVAR_MENU_RELAUNCH_CHILD", "1", 1);
    ::unsetenv("PSX_TITLE_RESET");
    // PSX_TITLE_RESET was removed just before, so a value seen by the new process was put there by
    // the relaunch and not inherited from the shell.
    if (title_reset) psx_title_request_reset();
    else table->request_exit(2);
    host_pause_service();
    std::exit(9);  // not reached: the relaunch replaces the process
}

// The title's reset goes through the menu's relaunch, and only it tells the new process to skip
// the launcher; the menu's own relaunch (restart-only settings) does not.
TEST_F(MenuHost, ATitleResetRelaunchesWithoutTheLauncher) {
    tessor_overlay_setup("/nowhere/quenvar");
    ASSERT_EQ(state().attached, 1);
    // The expected text is a regular expression, which is why the parentheses of "(unset)" are
    // escaped.
    struct Case {
        bool title_reset;
        const char* reported;
    } cases[] = {{true, "relaunched: PSX_TITLE_RESET=1"}, {false, "relaunched: PSX_TITLE_RESET=\\(unset\\)"}};
    for (const Case& c : cases) {
        // The relaunch replaces the program inside the forked child but keeps its process, so the
        // status 5 and the stderr text of the new program still arrive here.
        EXPECT_EXIT(relaunch_into_child(table, c.title_reset), ::testing::ExitedWithCode(5), c.reported)
            << c.title_reset;
    }
    EXPECT_EQ(g_psx_title_reset, 0) << "each case ran in a child of its own";
}

}  // namespace
