// The presenter in a window: frames drawn by the software rasterizer are presented through the SDL
// renderer, and a screenshot taken through the presenter equals the display output pixel for pixel.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <stb/stb_image.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "debug/recorders/present_shot.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/input/input_keymap.h"
#include "host/present/pacing/frame_report.h"
#include "host/present/osd/osd.h"
#include "host/present/paths/path.h"
#include "host/present/presenter.h"
#include "host/present/video_state.h"
#include "host/present/window.h"
#include "savestate/slots/menu.h"

namespace {

void draw_scene(uint32_t phase) {
    gpu_write_gp0(0x02000000u | 0x00402010u);  // fill: dark blue-green background
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0((240u << 16) | 320u);
    gpu_write_gp0(0xE1000400u);                 // draw to display area allowed
    gpu_write_gp0(0xE3000000u);                 // drawing area 0,0
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_write_gp0(0xE5000000u);
    gpu_write_gp0(0x30FF0000u | (phase & 0xFF));  // shaded triangle
    gpu_write_gp0((10u << 16) | (10u + phase % 50));
    gpu_write_gp0(0x0000FF00u);
    gpu_write_gp0((200u << 16) | 60u);
    gpu_write_gp0(0x000000FFu);
    gpu_write_gp0((120u << 16) | 300u);
    gpu_write_gp0(0x60FFFFFFu);  // white rectangle
    gpu_write_gp0((180u << 16) | 20u);
    gpu_write_gp0((30u << 16) | 40u);
}

struct PresentWindow : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        g_headless = false;
        g_video_aa = 0;  // nearest: the 2x picture is exact
        g_video_scale = 1;
        gr_set_backend(GR_KIND_SOFTWARE);
        gpu_init();
        gpu_write_gp1(0x00000000u);
        gpu_write_gp1(0x08000001u);  // 320 x 240, 15-bit, NTSC
        gpu_write_gp1(0x05000000u);
        gpu_write_gp1(0x03000000u);  // display on
        ASSERT_NE(present_create_window("Quenvar test", 640, false, nullptr), nullptr) << SDL_GetError();
        ASSERT_TRUE(present_create_software_renderer());
    }
    void TearDown() override {
        present_destroy_window();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

TEST_F(PresentWindow, ScreenshotAfter120FramesEqualsTheDisplayOutput) {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    const std::string path = ::testing::TempDir() + "quenvar_present_" + std::to_string(getpid()) + ".png";
    for (uint32_t f = 1; f <= 120; ++f) {
        draw_scene(f);
        if (f == 120) {
            ASSERT_EQ(present_shot_request(path.c_str()), 1);
        }
        sdl_vblank_present();
    }
    EXPECT_EQ(present_shot_sequence(), 1u);
    ASSERT_EQ(s_present_shot_ok, 1);
    int iw = 0, ih = 0, n = 0;
    uint8_t* px = stbi_load(path.c_str(), &iw, &ih, &n, 3);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(iw, 640);
    ASSERT_EQ(ih, 480);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320);
    ASSERT_EQ(info.height, 240);
    // The GPU's display readout of the same frame: with the raw colour model each 5-bit component
    // is shifted left by 3 with no low-bit replication, so the white rectangle reads F8F8F8.
    std::vector<uint32_t> display(320 * 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) display[(size_t)y * 320 + x] = gpu_display_pixel_argb(&info, x, y);
    EXPECT_EQ(display[(size_t)190 * 320 + 30], 0xFFF8F8F8u) << "white through the raw readout";
    int mismatches = 0;
    for (int y = 0; y < 480 && mismatches < 5; ++y)
        for (int x = 0; x < 640 && mismatches < 5; ++x) {
            const uint32_t want = display[(size_t)(y / 2) * 320 + x / 2] | 0xFF000000u;
            const uint8_t* got = px + ((size_t)y * 640 + x) * 3;
            const uint32_t g = 0xFF000000u | (uint32_t)got[0] << 16 | (uint32_t)got[1] << 8 | got[2];
            if (g != want) {
                ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex << g << " != " << want;
                ++mismatches;
            }
        }
    // The scene is not blank: the triangle and the rectangle are in it.
    EXPECT_NE(display[190 * 320 + 30], display[5 * 320 + 5]);
    stbi_image_free(px);
    std::remove(path.c_str());
}

TEST_F(PresentWindow, DisabledDisplayShowsOneBlankFrameAndTheOsdIsDrawnOverIt) {
    gpu_write_gp1(0x03000001u);  // display off
    const uint64_t before = presenter_blank_frames();
    for (int i = 0; i < 5; ++i) sdl_vblank_present();
    EXPECT_EQ(presenter_blank_frames(), before + 1);
    gpu_write_gp1(0x03000000u);
    sdl_vblank_present();
    gpu_write_gp1(0x03000001u);
    sdl_vblank_present();
    EXPECT_EQ(presenter_blank_frames(), before + 2) << "a new stretch shows one more";
    // A screenshot of a frame with a message contains the message.
    gpu_write_gp1(0x03000000u);
    host_osd_push("HELLO", 5000);
    const std::string path = ::testing::TempDir() + "quenvar_osd_" + std::to_string(getpid()) + ".png";
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    sdl_vblank_present();
    int iw = 0, ih = 0, n = 0;
    uint8_t* px = stbi_load(path.c_str(), &iw, &ih, &n, 3);
    ASSERT_NE(px, nullptr);
    // Text image at (8, 8): its background is 0x202020.
    const uint8_t* p = px + ((size_t)9 * iw + 9) * 3;
    EXPECT_EQ(p[0], 0x20);
    EXPECT_EQ(p[1], 0x20);
    EXPECT_EQ(p[2], 0x20);
    stbi_image_free(px);
    std::remove(path.c_str());
    host_osd_reset();
}

}  // namespace

namespace {

TEST_F(PresentWindow, TextureIsTheScaledBaseSizeAndThePictureUsesItsCorner) {
    draw_scene(1);
    sdl_vblank_present();
    EXPECT_EQ(sdl_texture_width, 640);
    EXPECT_EQ(sdl_texture_height, 576);
    EXPECT_EQ(presenter_presented_frames() > 0, true);
}

TEST_F(PresentWindow, AdaptiveAspectFollowsTheWindowShape) {
    struct Case {
        int w, h, max_num, max_den;
        int num, den;
    } cases[] = {
        {1280, 720, 0, 0, 16, 9},    // no maximum: the window's own shape
        {1280, 720, 16, 10, 16, 10}, // at least as wide as the maximum
        {1280, 720, 21, 9, 16, 9},   // narrower than the maximum
        {1000, 750, 16, 9, 4, 3},    // 4:3 windows stay 4:3
        {800, 900, 16, 9, 4, 3},     // taller ones too
    };
    g_ws_adaptive_view = 1;
    for (const auto& c : cases) {
        g_ws_adaptive_max_num = c.max_num;
        g_ws_adaptive_max_den = c.max_den;
        SDL_SetWindowSize(sdl_window, c.w, c.h);
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl_window, &w, &h);
        ASSERT_EQ(w, c.w);
        draw_scene(1);
        sdl_vblank_present();
        EXPECT_EQ(g_video_aspect_num, c.num) << c.w << "x" << c.h << " max " << c.max_num << ":" << c.max_den;
        EXPECT_EQ(g_video_aspect_den, c.den) << c.w << "x" << c.h;
        EXPECT_EQ(g_logical_w, c.num * 480 / c.den);
    }
    g_ws_adaptive_view = 0;
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_logical_w = 640;
}

TEST_F(PresentWindow, FullscreenRoundTripRestoresTheWindowedGeometry) {
    SDL_SetWindowPosition(sdl_window, 40, 30);
    PsxWindowFullscreen& st = s_window_fullscreen;
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, &st, 1), -1);
    EXPECT_EQ(psx_window_fullscreen_set(sdl_window, &st, 3), -1);
    EXPECT_EQ(psx_window_fullscreen_set(sdl_window, &st, 0), 0) << "already windowed";
    ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &st, 1), 0) << SDL_GetError();
    EXPECT_EQ(st.mode, 1);
    EXPECT_EQ(st.width, 640);
    EXPECT_EQ(st.height, 480);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &st, 2), 0) << SDL_GetError();
    EXPECT_EQ(st.mode, 2);
    EXPECT_EQ(st.width, 640) << "the windowed geometry is kept while fullscreen";
    ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &st, 0), 0) << SDL_GetError();
    EXPECT_EQ(st.mode, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(SDL_GetWindowFlags(sdl_window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP), 0u);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "the cursor was visible when windowed mode was left";
}

}  // namespace

namespace {

TEST_F(PresentWindow, ThirdSlowPresentTurnsVsyncOff) {
    g_present_slow_count = 0;
    g_present_vsync_disabled = 0;
    present_note_duration(sdl_renderer, 250);  // not slow: 251 ms and more count
    present_note_duration(sdl_renderer, 251);
    present_note_duration(sdl_renderer, 400);
    EXPECT_EQ(g_present_slow_count, 2);
    EXPECT_EQ(g_present_vsync_disabled, 0) << "two slow presents do not";
    present_note_duration(sdl_renderer, 300);
    EXPECT_EQ(g_present_vsync_disabled, 1);
    EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);
    present_note_duration(sdl_renderer, 300);
    EXPECT_EQ(g_present_slow_count, 3) << "no more counting once vsync is off";
    g_present_slow_count = 0;
    g_present_vsync_disabled = 0;
}

}  // namespace

namespace {

TEST_F(PresentWindow, FpsReadOutGivesTheWindowItsTitleBackWhenSwitchedOff) {
    fps_telemetry_toggle();  // on
    draw_scene(1);
    sdl_vblank_present();  // takes the baseline and the base title
    SDL_SetWindowTitle(sdl_window, "Quenvar test  [Game 60 fps 1.00x]");
    host_osd_set_status("Game 60 FPS  1.00x");
    fps_telemetry_toggle();  // off
    EXPECT_STREQ(SDL_GetWindowTitle(sdl_window), "Quenvar test");
    EXPECT_FALSE(host_osd_image(nullptr, nullptr, nullptr)) << "the status line is cleared";
    host_osd_reset();
}

}  // namespace

namespace {

TEST_F(PresentWindow, PanelProbeMatchesTheGuestRateAndIgnoresTinyChanges) {
    struct Step {
        const char* hz;
        int apply;
        double want_refresh;
        double want_period;
    } steps[] = {
        {"60", 1, 60.0, 1000.0 / 60.0},      // NTSC on a 60 Hz panel: pace to the panel
        {"60.05", 0, 60.0, 1000.0 / 60.0},   // 0.05 Hz on the same display: ignored
        {"60.06", 0, 60.06, 1000.0 / 60.06}, // 0.06 Hz: applied
        {"62", 0, 62.0, 16.683350016683352}, // does not match: the guest period stays
        {"61", 1, 61.0, 1000.0 / 61.0},
    };
    for (const auto& s : steps) {
        setenv("PSX_HOST_REFRESH_HZ", s.hz, 1);
        refresh_host_display_cadence(s.apply, 1);
        EXPECT_DOUBLE_EQ(g_host_refresh_hz, s.want_refresh) << s.hz;
        EXPECT_DOUBLE_EQ(g_frame_period_ms, s.want_period) << s.hz;
    }
    // PAL on a 60 Hz panel keeps its own 20 ms period.
    g_guest_frame_period_ms = 20.0;
    setenv("PSX_HOST_REFRESH_HZ", "60", 1);
    refresh_host_display_cadence(1, 1);
    EXPECT_DOUBLE_EQ(g_frame_period_ms, 20.0);
    unsetenv("PSX_HOST_REFRESH_HZ");
    g_guest_frame_period_ms = g_frame_period_ms = 16.683350016683352;
    g_host_refresh_hz = 0;
}

}  // namespace

namespace {

TEST_F(PresentWindow, ScaledSoftwareOutputStagesTheHighResolutionPicture) {
    // Scale 2 asked for while the rasterizer draws at 1x: staged at 1x, not at a stride that does not
    // match what the backend wrote.
    g_video_scale = 2;
    draw_scene(7);
    const uint64_t before = presenter_presented_frames();
    sdl_vblank_present();
    EXPECT_EQ(presenter_presented_frames(), before + 1);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    for (int y = 0; y < 240; y += 37)
        for (int x = 0; x < 320; x += 29)
            ASSERT_EQ(sdl_pixel_buf[y * 320 + x] | 0xFF000000u, gpu_display_pixel_argb(&info, x, y)) << x << "," << y;
    g_video_scale = 1;
}

TEST_F(PresentWindow, TheMenuKeyOpensTheSaveStateMenuWhoseLoopRunsUntilEscape) {
    host_keymap_load(nullptr);
    auto key = [](SDL_EventType type, SDL_Keycode k) {
        SDL_Event ev{};
        ev.type = type;
        ev.key.type = type;
        ev.key.keysym.sym = k;
        ev.key.keysym.scancode = SDL_GetScancodeFromKey(k);
        SDL_PushEvent(&ev);
    };
    sdl_vblank_present();
    key(SDL_KEYDOWN, SDLK_F7);  // opens the menu at the next frame...
    key(SDL_KEYUP, SDLK_F7);
    // ...whose own loop, pausing the game, takes the Escape that comes while it runs.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0) << SDL_GetError();
    const SDL_TimerID later = SDL_AddTimer(
        150,
        [](uint32_t, void*) -> uint32_t {
            SDL_Event ev{};
            ev.type = ev.key.type = SDL_KEYDOWN;
            ev.key.keysym.sym = SDLK_ESCAPE;
            ev.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
            SDL_PushEvent(&ev);
            return 0;
        },
        nullptr);
    ASSERT_NE(later, 0) << SDL_GetError();
    // Should the loop miss the key, it is closed from outside so that the case fails instead of hanging.
    static std::atomic<bool> rescued{false};
    rescued = false;
    const SDL_TimerID rescue = SDL_AddTimer(
        5000,
        [](uint32_t, void*) -> uint32_t {
            rescued = true;
            psx_savestate_menu_set_state(0, 0);
            return 0;
        },
        nullptr);
    const uint32_t t0 = SDL_GetTicks();
    sdl_vblank_present();
    SDL_RemoveTimer(rescue);
    EXPECT_FALSE(rescued) << "the menu's loop did not take the Escape";
    EXPECT_GE(SDL_GetTicks() - t0, 150u) << "the frame waited in the menu";
    EXPECT_FALSE(savestate_menu_open);
    SDL_Event left;
    EXPECT_EQ(SDL_PollEvent(&left), 0) << "the menu's loop took the keys";
    const uint32_t* px = nullptr;
    EXPECT_FALSE(psx_savestate_menu_overlay_image(&px, nullptr, nullptr));
    SDL_QuitSubSystem(SDL_INIT_TIMER);
    host_osd_reset();
}

}  // namespace
