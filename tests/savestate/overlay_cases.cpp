// The save-state menu and the rewind browser over a running BIOS shell: what their pictures show
// (read back as text), and their modal loops driven by scripted key events.
#include <unistd.h>

#include <filesystem>

#include "core/hooks/savestate_hooks.h"
#include "host/input/input_config.h"
#include "host/input/input_keymap.h"
#include "host/input/input_sampling.h"
#include "machine_fixture.h"
#include "overlay_text.h"
#include "savestate/rewind/rewind.h"
#include "savestate/overlay_draw.h"
#include "savestate/rewind/browser.h"
#include "savestate/slots/menu.h"
#include "savestate/slots/slots.h"

using namespace savestate_test;
namespace fs = std::filesystem;

namespace {

// Opens the save-state menu and the rewind browser on a booted machine, feeds them keys, gamepad
// buttons and times, and reads their pixels back as text. The fixture gives the machine a slot
// folder, puts a key array behind the host's keyboard and resets shared menu, rewind and input
// state around each test. The loops are stepped one pass at a time with the time passed in, so
// delays are exact. Choosing a save or load only queues a request, and the guest must run before
// it is carried out. The last case checks the font and clipping without a machine.
constexpr uint32_t kGold = 0xFFFFD24Du, kLabel = 0xFFE2E5EBu;

// Indexed by SDL scancode, which stays below 512. A test holds a key by setting its entry to 1 and
// must clear it again itself.
uint8_t s_keys[512];
const uint8_t* test_keys() { return s_keys; }

class Overlays : public ::testing::Test {
protected:
    CPUState cpu{};
    fs::path root;
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // Events left in the queue by an earlier test would otherwise be read by this test's first
        // loop pass.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        host_keymap_load(nullptr);
        std::memset(s_keys, 0, sizeof s_keys);
        QuenvarV4::input_set_keyboard_source(test_keys);
        root = boot_with_slots(cpu, "quenvar_overlays_");
        psx_savestate_menu_set_state(0, 0);
        savestate_menu_open_key = 0;
    }
    void TearDown() override {
        // Menu, rewind and keyboard source are globals that outlive the fixture, so they are put
        // back here for the next test.
        psx_savestate_menu_set_state(0, 0);
        psx_rewind_shutdown();
        psx_rewind_set_enabled(0);
        QuenvarV4::input_set_keyboard_source(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        fs::remove_all(root);
    }
    // An overlay's picture, which must be shown at its size.
    static const uint32_t* shown(bool (*image)(const uint32_t**, int*, int*), int width, int height) {
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        EXPECT_TRUE(image(&px, &w, &h));
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        return px;
    }
    const uint32_t* menu() { return shown(psx_savestate_menu_overlay_image, 640, 480); }
    const uint32_t* panel() { return shown(psx_rewind_overlay_image, 640, 176); }
    // One pass of the menu's loop over the pushed events; whether the menu is still open. Once it
    // has closed, what is left in the queue belongs to the presenter, which drains it.
    bool menu_step(uint32_t now = 1000) {
        const bool open = savestate_detail::savestate_menu_loop_step(now);
        // A tap pushes a press and a release, and the menu may close on the press; the release
        // would then be met by the next menu a test opens.
        if (!open) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        return open;
    }
    // Runs the shell until the pending save or load has been done (a load resumes the guest).
    void run_until_done() {
        run(cpu, [](int n) {
            // The 120-frame limit ends a run whose request never completes, so the check below
            // fails instead of the test hanging.
            if (!savestate_pending() || n > 120) psx_request_return_to_lobby();
        });
        EXPECT_EQ(savestate_pending(), 0);
    }
};

TEST_F(Overlays, MenuWindowFollowsTheSelection) {
    // The window starts one slot before the selection, held between 0 and 9. Slot 5 gives first
    // tile 4 and the label 05-07; slot 11 would give 10 but is held at 9, so three tiles still
    // fit.
    struct Case {
        int slot;
        const char* window;
        int first_tile;
    } cases[] = {{0, "01-03 / 12", 0}, {5, "05-07 / 12", 4}, {11, "10-12 / 12", 9}, {1, "01-03 / 12", 0}};
    for (const Case& c : cases) {
        psx_savestate_menu_set_state(1, c.slot);
        const uint32_t* px = menu();
        EXPECT_EQ(text_at(px, 640, 24, 42, 10, 0xFF7F8796u), c.window) << "slot " << c.slot;
        EXPECT_EQ(text_at(px, 640, 24, 14, 1, kGold), "~") << "the title is drawn at scale 2";
        EXPECT_EQ(text_at(px, 640, 432, 18, 7, 0xFFB8BDC8u), "F7 MENU");
        for (int i = 0; i < 3; ++i) {
            // Tiles are 114 pixels apart, at y 58, 172 and 286. Slots count from 0 in code and
            // from 1 on screen.
            const int n = c.first_tile + i, y = 58 + 114 * i;
            const bool sel = n == c.slot;
            char want[24];
            std::snprintf(want, sizeof want, "SLOT %02d", n + 1);
            EXPECT_EQ(text_at(px, 640, 46, y + 18, 7, sel ? kGold : kLabel), want) << "slot " << c.slot << " tile " << i;
            EXPECT_EQ(text_at(px, 640, 197, y + 46, 3, 0xFF707887u), "NEW");
            EXPECT_EQ(text_at(px, 640, 306, y + 42, 8, sel ? 0xFFFFFFFFu : 0xFFB2B8C2u), "NEW SLOT");
            // An empty cell matches the space glyph, so six spaces mean that nothing gold is drawn
            // there.
            EXPECT_EQ(text_at(px, 640, 524, y + 82, 6, kGold), sel ? "SELECT" : "      ");
        }
        EXPECT_EQ(text_at(px, 640, 56, 428, 4, kLabel), "SLOT");
        EXPECT_EQ(text_at(px, 640, 352, 428, 4, kLabel), "BACK");
        EXPECT_EQ(text_at(px, 640, 32, 454, 5, 0xFFB8BDC8u), "KEYS:");
        // The index is row times width plus column: row 433, column 337, and the ring eight pixels
        // further right.
        EXPECT_EQ(px[433 * 640 + 337], 0xFF171B25u) << "the circle's inside is the footer colour";
        EXPECT_EQ(px[433 * 640 + 345], 0xFFFF6B6Bu) << "its ring";
    }
    psx_savestate_menu_set_state(0, 0);
    // Starts from values that are neither null nor zero, to show that a closed menu clears them.
    const uint32_t* px = reinterpret_cast<const uint32_t*>(1);
    int w = 1, h = 1;
    EXPECT_FALSE(psx_savestate_menu_overlay_image(&px, &w, &h));
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
}

TEST_F(Overlays, MenuKeysMoveSaveAndLoad) {
    run_frames(cpu, 40);
    savestate_menu_host_toggle(SDLK_F7);
    ASSERT_TRUE(savestate_menu_open);
    // F7 also closes the menu, so until it has been released a press of it must be ignored, or
    // holding the key would shut the menu at once.
    push_key(SDL_KEYDOWN, SDLK_F7);  // the opening key, still held
    EXPECT_TRUE(menu_step());
    push_key(SDL_KEYUP, SDLK_F7);
    tap_key(SDLK_UP);  // wraps from 1 to 12
    EXPECT_TRUE(menu_step());
    EXPECT_EQ(savestate_menu_slot, 11);
    tap_key(SDLK_DOWN);
    // Down wraps from index 11 to 0, then the digit 5 picks index 4, whatever was selected before.
    tap_key(SDLK_5);
    EXPECT_TRUE(menu_step());
    EXPECT_EQ(savestate_menu_slot, 4);
    tap_key(SDLK_RETURN);  // loading an empty slot: the menu stays
    EXPECT_TRUE(menu_step());
    EXPECT_EQ(savestate_pending(), 0);
    tap_key(SDLK_RETURN, KMOD_LSHIFT);  // Shift+Return saves and closes
    EXPECT_FALSE(menu_step());
    // The menu has closed but nothing is saved yet; the request waits until the guest runs.
    EXPECT_EQ(savestate_pending(), 1);
    run_until_done();
    ASSERT_EQ(savestate_slot_exists(4), 1);

    // The slot now shows its thumbnail and time; without the thumbnail file, "NEW" and the time.
    savestate_menu_host_toggle(SDLK_F7);
    // With slot 4 selected the window starts at slot 3, so the slot is the second tile.
    const int y = 58 + 114 * 1;
    EXPECT_NE(text_at(menu(), 640, 197, y + 46, 3, 0xFF707887u), "NEW");
    EXPECT_NE(text_at(menu(), 640, 306, y + 42, 8, 0xFFFFFFFFu), "NEW SLOT");
    // Sixteen characters of the form YYYY-MM-DD HH:MM, which puts a dash at index 4 and the colon
    // at index 13.
    const std::string when = text_at(menu(), 640, 306, y + 42, 16, 0xFFFFFFFFu);
    EXPECT_EQ(when.substr(0, 2), "20") << when;
    EXPECT_EQ(when[4], '-') << when;
    EXPECT_EQ(when[13], ':') << when;
    char path[600];
    ASSERT_TRUE(savestate_slot_path(4, path, sizeof path));
    // The thumbnail is a separate file beside the slot, so the save itself still exists and can be
    // loaded below.
    ASSERT_TRUE(fs::remove(fs::path(path).replace_extension(".thumb")));
    psx_savestate_menu_note_slots_changed();
    EXPECT_EQ(text_at(menu(), 640, 197, y + 46, 3, 0xFF707887u), "NEW");
    EXPECT_NE(text_at(menu(), 640, 306, y + 42, 8, 0xFFFFFFFFu), "NEW SLOT");

    // "l" loads the selected slot; Escape and the menu key close without a request.
    ASSERT_TRUE(savestate_menu_open);
    tap_key(SDLK_l);
    EXPECT_FALSE(menu_step());
    EXPECT_EQ(savestate_pending(), 1);
    // Cleared first, so that a non-zero guard after the run can only have been set from here on.
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    run_until_done();
    char status[256];
    savestate_status_json(status, sizeof status);
    EXPECT_NE(std::strstr(status, "\"last_ok\":1,\"last_op\":\"load\",\"last_slot\":4"), nullptr) << status;
    EXPECT_NE(g_savestate_input_guard_max_until, 0u) << "buttons held from before the load are kept from the game";
    for (SDL_Keycode close : {SDLK_ESCAPE, SDLK_BACKSPACE, SDLK_F7}) {
        // Opened with F12, so that F7 in the list counts as a fresh press and not as the opening
        // key still held.
        savestate_menu_host_toggle(SDLK_F12);
        tap_key(close);
        EXPECT_FALSE(menu_step()) << SDL_GetKeyName(close);
        EXPECT_EQ(savestate_pending(), 0);
    }
    // The host's menu key closes an open menu again.
    savestate_menu_host_toggle(SDLK_F7);
    savestate_menu_host_toggle(SDLK_F7);
    EXPECT_FALSE(savestate_menu_open);
}

TEST_F(Overlays, MenuGamepadStepsRepeatAndItsShortcutMustBeLetGoFirst) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "Virtual Test Pad";
    const int device = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(device, 0) << SDL_GetError();
    // A handle of the test's own, used to drive the buttons; the player opens the pad separately.
    SDL_Joystick* joy = SDL_JoystickOpen(device);
    QuenvarV4::set_player_device(QuenvarV4::g_players[0], "gamepad", 1);
    refresh_player_devices();
    ASSERT_NE(QuenvarV4::g_players[0].gamepad, nullptr);
    auto button = [joy](SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joy, b, down ? 1 : 0);
        // A virtual button's new state shows only after an update, so one is forced before the
        // menu's next pass.
        SDL_GameControllerUpdate();
    };
    auto shortcut = [&](bool down) {  // the default save-state chord, Back + right shoulder
        button(SDL_CONTROLLER_BUTTON_BACK, down);
        button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, down);
    };

    shortcut(true);
    // The chord that opened the menu would also close it, so it is ignored until a pass has seen
    // it released, here at 1010.
    savestate_menu_host_toggle(0);  // opened by the chord, which is still held
    EXPECT_TRUE(menu_step(1000));
    shortcut(false);
    EXPECT_TRUE(menu_step(1010));
    button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);  // a step at once, then one every 160 ms
    EXPECT_TRUE(menu_step(1020));
    EXPECT_EQ(savestate_menu_slot, 1);
    // 1179 is 159 ms after the step at 1020, one short of the repeat; 1180 reaches 160 and moves
    // to slot 2.
    EXPECT_TRUE(menu_step(1179));
    EXPECT_EQ(savestate_menu_slot, 1);
    EXPECT_TRUE(menu_step(1180));
    EXPECT_EQ(savestate_menu_slot, 2);
    button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);  // the other way steps at once
    // Only 10 ms after the last step: a change of direction does not wait for the repeat time.
    EXPECT_TRUE(menu_step(1190));
    EXPECT_EQ(savestate_menu_slot, 1);
    button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    // A pass with nothing held lets the menu see the release before the next button.
    EXPECT_TRUE(menu_step(1200));
    button(SDL_CONTROLLER_BUTTON_A, true);  // load of an empty slot: nothing
    EXPECT_TRUE(menu_step(1210));
    EXPECT_EQ(savestate_pending(), 0);
    button(SDL_CONTROLLER_BUTTON_A, false);
    shortcut(true);  // pressed again after being let go: closes
    EXPECT_FALSE(menu_step(1220));
    shortcut(false);

    savestate_menu_host_toggle(0);
    EXPECT_TRUE(menu_step(1300));
    button(SDL_CONTROLLER_BUTTON_X, true);  // west saves the selected slot
    EXPECT_FALSE(menu_step(1310));
    EXPECT_EQ(savestate_pending(), 1);
    button(SDL_CONTROLLER_BUTTON_X, false);
    savestate_set_title_blocked(1);  // drops the request
    savestate_set_title_blocked(0);

    // The player's handle and the test's own are closed before the device is detached, and the
    // subsystem is shut down last.
    close_player(0);
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(device);
    QuenvarV4::set_player_device(QuenvarV4::g_players[0], "none", 1);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(Overlays, MenuSubmitIsRefusedWhileTheTitleBlocksSaves) {
    savestate_set_title_blocked(1);
    savestate_menu_host_toggle(SDLK_F7);
    tap_key(SDLK_s);
    EXPECT_TRUE(menu_step()) << "a refused save leaves the menu open";
    EXPECT_EQ(savestate_pending(), 0);
    // The block is global and would refuse saves in later tests.
    savestate_set_title_blocked(0);
}

TEST_F(Overlays, RewindPanelShowsItsSnapshotsAndItsLoopNavigates) {
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(4);
    psx_rewind_configure(0x1234, 0x80010000u);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // The first tick after opening starts the slide, with nothing to show yet; 180 ms later the
    // panel stands at full size.
    psx_rewind_present_tick(1000);
    const uint32_t* hidden = nullptr;
    EXPECT_FALSE(psx_rewind_overlay_image(&hidden, nullptr, nullptr)) << "not slid in yet";
    psx_rewind_present_tick(1180);
    const uint32_t* px = panel();
    EXPECT_EQ(text_at(px, 640, 12, 8, 6, kGold), "REWIND");
    EXPECT_EQ(text_at(px, 640, 120, 8, 16, 0xFF888888u), "NO SNAPSHOTS YET");
    EXPECT_EQ(text_at(px, 640, 36, 159, 4, kLabel), "SEEK");
    EXPECT_EQ(text_at(px, 640, 240, 159, 5, kLabel), "CLOSE");
    EXPECT_EQ(text_at(px, 640, 512, 159, 7, 0xFFAAAAAAu), "F8 MENU");
    EXPECT_EQ(px[40 * 640 + 300], 0xE0101218u) << "no strip";
    tap_key(SDLK_F8);  // the rewind key closes the browser from its loop
    EXPECT_FALSE(savestate_detail::rewind_loop_step(1200));
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    run(cpu, [](int n) {
        psx_rewind_note_frame();
        // At one snapshot every 4 frames, 30 frames give at least 7, the minimum checked below.
        if (n == 30) psx_request_return_to_lobby();
    });
    // Two ticks 200 ms apart let the closed panel slide out before it is opened again.
    psx_rewind_present_tick(1300);
    psx_rewind_present_tick(1500);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_present_tick(2000);
    psx_rewind_present_tick(2200);
    const uint32_t count = psx_rewind_snap_count();
    ASSERT_GE(count, 7u);
    char want[32];
    // The browser opens on the newest snapshot, index count - 1, which the label shows as position
    // count followed by its tick.
    std::snprintf(want, sizeof want, "%u / %u   F%u", count, count, psx_rewind_tick_at(int(count) - 1));
    px = panel();
    EXPECT_EQ(text_at(px, 640, 120, 8, int(std::strlen(want)), 0xFFE8E8E8u), want);
    EXPECT_EQ(px[17 * 640 + 257], kGold) << "the selected picture's 3-pixel frame";
    EXPECT_EQ(px[38 * 640 + 154 + 96], 0xFF3A3A3Au) << "the older neighbour's 1-pixel frame";
    EXPECT_EQ(px[60 * 640 + 420], 0xE0101218u) << "nothing newer to the right";

    // Held keys through the loop: Left steps back once at once; Escape closes.
    EXPECT_TRUE(savestate_detail::rewind_loop_step(3000));  // nothing held since opening
    // Left and Escape are read from the key array as held keys, whereas F8 above arrived as an
    // event.
    s_keys[SDL_SCANCODE_LEFT] = 1;
    EXPECT_TRUE(savestate_detail::rewind_loop_step(3010));
    EXPECT_EQ(psx_rewind_selected(), int(count) - 2);
    s_keys[SDL_SCANCODE_LEFT] = 0;
    EXPECT_TRUE(savestate_detail::rewind_loop_step(3020));
    // Index count - 2 is shown as position count - 1, since the label counts from 1.
    std::snprintf(want, sizeof want, "%u / %u", count - 1, count);
    EXPECT_EQ(text_at(panel(), 640, 120, 8, int(std::strlen(want)), 0xFFE8E8E8u), want);
    s_keys[SDL_SCANCODE_ESCAPE] = 1;
    EXPECT_FALSE(savestate_detail::rewind_loop_step(3030));
    s_keys[SDL_SCANCODE_ESCAPE] = 0;
    // Leaving with Escape asks for no load, although another snapshot was selected.
    EXPECT_EQ(savestate_pending(), 0);
}

}  // namespace

namespace {

TEST(OverlayFont, LowerCaseIsDrawnAsCapitalsAndEverythingPastZAsAQuestionMark) {
    using savestate_detail::font_glyph;
    // The cases lie on both sides of the drawable range: \x01 is below the space, and \xE9 is
    // negative where char is signed, so it must not be used directly as a table index.
    for (char c : {'[', '~', '_', '{', '\x7F', '\x01', '\xE9'}) EXPECT_EQ(font_glyph(c), font_glyph('?')) << int(c);
    EXPECT_EQ(font_glyph('a'), font_glyph('A'));
    EXPECT_EQ(font_glyph('z'), font_glyph('Z'));
    EXPECT_NE(font_glyph('0'), font_glyph('?'));
    uint32_t px[16 * 8] = {};
    savestate_detail::Canvas c{px, 16, 8};
    c.draw_text(0, 0, "r~", 0xFF00FF00u);
    EXPECT_EQ(savestate_test::text_at(px, 16, 0, 0, 2, 0xFF00FF00u), "R?");
    // The glyph covers columns 12 to 19 of a picture 16 wide. Unclipped, columns 16 to 19 would
    // land on columns 0 to 3 of the next row, over the R, whose green pixel at (1, 1) is checked
    // below.
    c.draw_text(12, 0, "W", 0xFFFF0000u);  // clipped at the right edge, nothing written past it
    EXPECT_EQ(px[0 * 16 + 13], 0xFFFF0000u);
    EXPECT_EQ(px[4 * 16 + 15], 0xFFFF0000u);
    EXPECT_EQ(px[1 * 16 + 1], 0xFF00FF00u) << "the columns past the edge did not wrap onto the next row";
}

}  // namespace
