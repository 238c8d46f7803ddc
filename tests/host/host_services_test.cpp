/*
 * Checks the services the host offers to menus, overlays and its own start-up code: the stack of
 * pause reasons, the sorting of video setting changes into live and restart bits, Windows
 * command-line quoting, and the registered callbacks and tables. Much of this state is global to
 * the process, so the tests that install a callback, probe or table take it out again, and the
 * pause tests drain the stack before and after. The overlay test also replaces its callback from
 * inside a draw and while a second thread is drawing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/host_services.h"

namespace {

// The stack outlives a test, so entries left behind would change the depth and the top reason the
// next one sees.
void drain_pause_stack() {
    while (psx_host_pause_depth() > 0) psx_host_pause_pop();
}

}  // namespace

TEST(HostPauseStack, EightEntriesAtMost) {
    drain_pause_stack();
    static const char* const reasons[8] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(psx_host_pause_push(reasons[i]), 1);
    // The refused push must leave the stack as it was: depth stays 8 and the top reason is still
    // "h".
    EXPECT_EQ(psx_host_pause_push("ninth"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 8);
    EXPECT_STREQ(psx_host_pause_reason(), "h");
    psx_host_pause_pop();
    EXPECT_STREQ(psx_host_pause_reason(), "g");
    for (int i = 0; i < 7; ++i) psx_host_pause_pop();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
    psx_host_pause_pop();  // ignored at depth 0
    EXPECT_EQ(psx_host_pause_depth(), 0);
    // A null reason is accepted and reads back as "host", so a null from psx_host_pause_reason
    // means that nothing is paused.
    EXPECT_EQ(psx_host_pause_push(nullptr), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    drain_pause_stack();
}

TEST(HostPauseStack, RefuseProbeBlocksEveryPush) {
    drain_pause_stack();
    // A nonzero answer from the probe refuses the push. The probe stays installed until it is
    // replaced by null, so leaving it here would make later pushes fail.
    psx_host_pause_set_refuse_probe([](const char*) { return 1; });
    EXPECT_EQ(psx_host_pause_push("menu"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 0);
    psx_host_pause_set_refuse_probe(nullptr);
    EXPECT_EQ(psx_host_pause_push("menu"), 1);
    drain_pause_stack();
}

TEST(HostVideoSettings, LiveAndRestartClassification) {
    // The initialiser is positional and must follow the struct's field order. Each change below
    // has to differ from its value here, or it would set no bit.
    const PsxHostVideoSettings base = {0, 1, 0, 1, 50, 1, 0, 0, 1, 1080, 2, 0, 0};
    struct Case {
        const char* what;
        void (*change)(PsxHostVideoSettings&);
        uint32_t live;
        uint32_t restart;
    };
    // Settings can share a bit. In "several", scanlines gives the same live bit 8 as scanline
    // strength, while renderer (1) and render_thread (4) add up to restart 5.
    const Case cases[] = {
        {"nothing", [](PsxHostVideoSettings&) {}, 0, 0},
        {"fullscreen", [](PsxHostVideoSettings& s) { s.fullscreen = 2; }, 1, 0},
        {"texture filter", [](PsxHostVideoSettings& s) { s.texture_filter = 3; }, 2, 0},
        {"fmv filter", [](PsxHostVideoSettings& s) { s.fmv_filter = 1; }, 4, 0},
        {"scanline strength", [](PsxHostVideoSettings& s) { s.scanline_strength = 70; }, 8, 0},
        {"antialiasing", [](PsxHostVideoSettings& s) { s.antialiasing = 0; }, 16, 0},
        {"dynamic resolution", [](PsxHostVideoSettings& s) { s.dynamic_resolution = 1; }, 32, 0},
        {"frame generation", [](PsxHostVideoSettings& s) { s.frame_generation = 1; }, 64, 0},
        {"renderer", [](PsxHostVideoSettings& s) { s.renderer = 0; }, 0, 1},
        {"scale", [](PsxHostVideoSettings& s) { s.scale = 4; }, 0, 2},
        {"internal resolution", [](PsxHostVideoSettings& s) { s.internal_resolution = 720; }, 0, 2},
        {"present thread", [](PsxHostVideoSettings& s) { s.present_thread = 1; }, 0, 4},
        {"several", [](PsxHostVideoSettings& s) { s.scanlines = 0; s.render_thread = 1; s.renderer = 2; }, 8, 5},
    };
    for (const Case& c : cases) {
        PsxHostVideoSettings wanted = base;
        c.change(wanted);
        EXPECT_EQ(psx_host_video_live_changes(&base, &wanted), c.live) << c.what;
        EXPECT_EQ(psx_host_video_restart_bits(&base, &wanted), c.restart) << c.what;
    }
    // A null on either side counts as no change.
    EXPECT_EQ(psx_host_video_live_changes(nullptr, &base), 0u);
    EXPECT_EQ(psx_host_video_restart_bits(&base, nullptr), 0u);
}

// Backslashes are doubled only before a quote, whether one in the text or the closing one. Two
// backslashes and a quote become five backslashes and a quote: four for the pair, one to escape
// the quote. In c:\dir\x they stay single.
TEST(HostWinCmdline, QuotingAndJoining) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "\"\""},
        {"abc", "abc"},
        {"a b\\", "\"a b\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\\\\"q", "\"back\\\\\\\\\\\"q\""},
        {"c:\\dir\\x", "c:\\dir\\x"},
        {"tab\there", "\"tab\there\""},
        {"c:\\a b\\file", "\"c:\\a b\\file\""},
    };
    for (auto [in, out] : cases) {
        char buf[64];
        EXPECT_EQ(psx_win_cmdline_quote(in, buf, sizeof buf), std::string(out).size()) << in;
        EXPECT_STREQ(buf, out) << in;
    }
    // Null is quoted like an empty argument, as two quote marks. A null buffer of size 0 is
    // allowed, so a caller can measure first.
    EXPECT_EQ(psx_win_cmdline_quote(nullptr, nullptr, 0), 2u);
    char small[4];
    // The result is the full length without the terminator, even when the text is cut. Quoted, "a
    // b c" needs 7 characters, but a buffer of 4 takes three and the terminator.
    EXPECT_EQ(psx_win_cmdline_quote("a b c", small, sizeof small), 7u);
    EXPECT_STREQ(small, "\"a ");

    const char* args[] = {"prog", "a b", ""};
    char* joined = psx_win_cmdline_join(3, args);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "prog \"a b\" \"\"");
    std::free(joined);
    // Zero arguments still give an allocated empty string, which the caller frees like any other
    // result.
    char* none = psx_win_cmdline_join(0, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none, "");
    std::free(none);
}

namespace {
// Atomic because the drawer thread below counts in it as well as the test's own thread.
std::atomic<int> g_draws{0};
void counting_draw(int, int, void*) { ++g_draws; }
void replacing_draw(int, int, void*) {
    // Replacing the callback from inside a draw must return at once instead of waiting for itself.
    psx_host_overlay_set_draw_cb(counting_draw, nullptr);
}
}  // namespace

TEST(HostOverlayDraw, ReplacementAndSizes) {
    g_draws = 0;
    psx_host_overlay_set_draw_cb(counting_draw, nullptr);
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    psx_host_overlay_draw(0, 10);
    EXPECT_EQ(g_draws, 0);
    psx_host_overlay_draw(640, 480);
    EXPECT_EQ(g_draws, 1);

    psx_host_overlay_set_draw_cb(replacing_draw, nullptr);
    // The first draw runs replacing_draw, which counts nothing itself. The second reaches the
    // callback it installed, taking the count from 1 to 2.
    psx_host_overlay_draw(10, 10);
    psx_host_overlay_draw(10, 10);
    EXPECT_EQ(g_draws, 2);

    // Replacing while another thread draws: the old record stays valid until that draw ends.
    std::atomic<bool> stop{false};
    std::thread drawer([&] {
        while (!stop) psx_host_overlay_draw(1, 1);
    });
    for (int i = 0; i < 200; ++i) psx_host_overlay_set_draw_cb(i % 2 ? counting_draw : nullptr, nullptr);
    stop = true;
    // The thread holds references to locals of this test, so it has to end before they go out of
    // scope.
    drawer.join();
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
}

TEST(HostServices, InputSinkCaptureAndRegistries) {
    // With no sink installed an event is not consumed. The cast address only serves as a non-null
    // event: nothing here reads an SDL_Event through it.
    EXPECT_EQ(psx_host_input_sink_dispatch(reinterpret_cast<const SDL_Event*>(&g_draws)), 0);
    int calls = 0;
    // The sink returns 1 and 0 in turn, which shows that dispatch passes its answer on. The null
    // event must not reach it, so the count stays at 2. It holds the address of a local and is
    // removed before the test ends.
    psx_host_set_input_sink([](const SDL_Event*, void* ctx) { return ++*static_cast<int*>(ctx) % 2; }, &calls);
    const SDL_Event* ev = reinterpret_cast<const SDL_Event*>(&calls);
    EXPECT_EQ(psx_host_input_sink_dispatch(ev), 1);
    EXPECT_EQ(psx_host_input_sink_dispatch(ev), 0);
    EXPECT_EQ(psx_host_input_sink_dispatch(nullptr), 0);
    EXPECT_EQ(calls, 2);
    psx_host_set_input_sink(nullptr, nullptr);

    EXPECT_EQ(psx_host_set_ui_capture(5), 1);
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    EXPECT_EQ(psx_host_set_ui_capture(0), 0);

    auto provider = [](uint32_t version, const char* name) {
        PsxMenuProvider p{};
        p.version = version;
        p.name = name;
        return p;
    };
    // Static because the registry keeps the pointer itself, as the comparison with &v1 shows.
    // Version 2 is refused without displacing the provider already set.
    static const PsxMenuProvider v1 = provider(1, "menu");
    static const PsxMenuProvider v2 = provider(2, "newer");
    EXPECT_EQ(psx_menu_set_provider(&v1), 1);
    EXPECT_EQ(psx_menu_set_provider(&v2), 0);
    EXPECT_EQ(psx_menu_provider(), &v1);
    EXPECT_EQ(psx_menu_set_provider(nullptr), 1);
    EXPECT_EQ(psx_menu_provider(), nullptr);
    const auto* table = reinterpret_cast<const PsxMenuDiscOps*>(&v1);
    psx_menu_set_disc_ops(table);
    EXPECT_EQ(psx_menu_disc_ops(), table);
    psx_menu_set_disc_ops(nullptr);
}
