// Keyboard bindings: the file the program writes when there is none, what it reads back, the held
// tests with secondaries and suppression, and an unreadable file that must survive.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "cdrom/temp_dir.h"
#include "host/input/input_keybinds.h"

namespace {

// A file that cannot be opened reads as no text at all, so a missing file shows up as a mismatch
// and not as an error.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Builds the whole file: the header, then the same 24 rows for each of the five players, with a
// blank line after each section. The order of the rows is also the button index the tests use, for
// example 4 for cross, 8 for l1 and 14 for start.
std::string expected_default_file() {
    std::string t =
        "# Quenvar Keyboard Keybinds (keyboard -> DualShock).\n"
        "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
        "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
        "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
        "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
        "# Each input accepts an optional SECOND binding after a comma - both\n"
        "# assert the input:  cross = X, Mouse1\n"
        "#\n"
        "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
        "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
        "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
        "#\n"
        "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
        "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
        "\n";
    const char* rows =
        "up        = Up\n"
        "down      = Down\n"
        "left      = Left\n"
        "right     = Right\n"
        "cross     = X\n"
        "circle    = S\n"
        "square    = Z\n"
        "triangle  = A\n"
        "l1        = Q\n"
        "r1        = W\n"
        "l2        = E\n"
        "r2        = R\n"
        "l3        = T\n"
        "r3        = Y\n"
        "start     = Return\n"
        "select    = Right Shift\n"
        "ls_up     = Up\n"
        "ls_down   = Down\n"
        "ls_left   = Left\n"
        "ls_right  = Right\n"
        "rs_up     = None\n"
        "rs_down   = None\n"
        "rs_left   = None\n"
        "rs_right  = None\n";
    for (int p = 1; p <= 5; ++p) t += "[player" + std::to_string(p) + "]\n" + rows + "\n";
    return t;
}

// The bindings are one global table that outlasts a case, so SetUp puts all five players back to
// their defaults. The keys array is indexed by binding code, which covers keyboard scancodes and
// the mouse codes above them.
class Keybinds : public ::testing::Test {
protected:
    cdrom_test::TempDir dir;
    uint8_t keys[PSX_KEYBINDS_KEYS] = {};
    void SetUp() override {
        for (int p = 1; p <= 5; ++p) psx_keybinds_reset_player(p);
    }
    std::string folder() const { return dir.path().string() + "/"; }
    void write(const std::string& text) { std::ofstream(dir.path() / "keybinds.ini", std::ios::binary) << text; }
};

TEST_F(Keybinds, MissingFileIsCreatedByteExactWithTheDefaults) {
    psx_keybinds_init(folder().c_str());
    EXPECT_EQ(slurp(dir.path() / "keybinds.ini"), expected_default_file());
    // A folder path (ending in a slash) gets "keybinds.ini" inside it.
    EXPECT_STREQ(psx_keybinds_path(), (dir.path() / "keybinds.ini").string().c_str());
}

TEST_F(Keybinds, ReadsPrimariesSecondariesAndIgnoresWhatMatchesNothing) {
    write("cross = Q\n"  // before any header: ignored
          "[Player2]\ncross = Q\n"  // capital P: ignored section
          "[player1]\n"
          "  CROSS = X, Mouse1  \n"
          "circle = A, B, C\n"  // everything after the first comma is one name, which matches nothing
          "start = enter\n"
          "bogus = Z\n"
          "l1 = NoSuchKey\n"
          "; comment\n"
          "[player3]\n"
          "up = None\ndown = None\n");
    psx_keybinds_init(folder().c_str());
    // Key names and button names ignore case, but section names do not: "CROSS" is read here while
    // [Player2] is skipped.
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 513);
    // The failed second name costs only the secondary; the primary before the comma is kept.
    EXPECT_EQ(psx_keybinds_get_button(1, 5), SDL_SCANCODE_A);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 0);
    // 40 is SDL_SCANCODE_RETURN, reached through the alias "enter".
    EXPECT_EQ(psx_keybinds_get_button(1, 14), 40);
    EXPECT_EQ(psx_keybinds_get_button(1, 8), 0) << "an unknown key name unbinds";
    EXPECT_EQ(psx_keybinds_get_button(2, 4), SDL_SCANCODE_X) << "player 2 untouched";
    // Player 3's section holds only None lines... but the other rows keep their defaults anyway;
    // a player left without any primary gets the default row.
    EXPECT_EQ(psx_keybinds_get_button(3, 0), 0);
    EXPECT_EQ(psx_keybinds_get_button(3, 4), SDL_SCANCODE_X);
    keys[SDL_SCANCODE_X] = 1;
    // The pad word is active low, so a released button is a 1 bit. Cross is bit 14, and pressing
    // it alone gives 0xFFFF & ~0x4000 = 0xBFFF.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x4000);
}

// All 24 rows are None here, so the player has no primary left and the defaults come back: 82 is
// SDL_SCANCODE_UP and 229 is SDL_SCANCODE_RSHIFT. Player 3 in the case above kept other keys, so
// its None rows stood.
TEST_F(Keybinds, AllNoneSectionComesBackWithDefaults) {
    std::string t = "[player4]\n";
    for (int r = 0; r < 24; ++r) t += std::string(psx_keybinds_button_name(r)) + " = None\n";
    write(t);
    psx_keybinds_init(folder().c_str());
    EXPECT_EQ(psx_keybinds_get_button(4, 0), 82);
    EXPECT_EQ(psx_keybinds_get_button(4, 15), 229);
}

// Keyboard codes are SDL scancodes, and the mouse buttons follow above them as 513 to 517, so RMB
// is Mouse3 = 515. The result 0 stands both for "None" and for a name that is not known, and a
// caller cannot tell them apart.
TEST(KeyNames, AliasesAndSdlNames) {
    struct Case {
        const char* name;
        int32_t code;
    } cases[] = {{"", 0},           {"X", SDL_SCANCODE_X}, {"right shift", 229}, {"Enter", 40},   {"esc", 41},
                 {"LShift", 225},   {"Mouse1", 513},       {"mouse5", 517},      {"mouse6", 0},   {"RMB", 515},
                 {"Mouse X2", 517}, {"None", 0},           {"nonsense", 0},      {"Backslash", 49}};
    for (const Case& c : cases) EXPECT_EQ(QuenvarV4::name_to_scancode(c.name), c.code) << c.name;
}

// Giving a code to one button takes it from the button that held it, whether it was there as
// primary or secondary. The defaults do not follow this rule, since Up serves both up and ls_up;
// it comes from the setters.
TEST_F(Keybinds, SettersMoveACodeAndTheWriterShowsSecondaries) {
    psx_keybinds_set_button_alt(1, 4, 513);
    psx_keybinds_set_button(1, 5, SDL_SCANCODE_X);  // X leaves Cross
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 0);
    psx_keybinds_set_button(1, 4, 513);  // the mouse button leaves Cross's secondary
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 0);
    psx_keybinds_set_button_alt(1, 4, SDL_SCANCODE_SPACE);
    psx_keybinds_init(folder().c_str());  // no file: writes the current table
    const std::string text = slurp(dir.path() / "keybinds.ini");
    EXPECT_NE(text.find("[player1]\nup        = Up\n"), std::string::npos);
    // After the moves above, Cross holds 513 with Space second and Circle holds X, which the
    // writer prints as names with a comma between them.
    EXPECT_NE(text.find("cross     = Mouse1, Space\ncircle    = X\n"), std::string::npos);
}

TEST_F(Keybinds, SticksDpadAndSuppression) {
    // The odd starting values show which axes are written. Only left X has a key held, so the
    // others must keep what the caller put there.
    uint8_t s[4] = {1, 2, 3, 4};
    keys[SDL_SCANCODE_LEFT] = keys[SDL_SCANCODE_RIGHT] = 1;
    psx_keybinds_sticks(keys, 1, s);
    EXPECT_EQ(s[0], 255) << "both held: the second wins";
    EXPECT_EQ(s[1], 2);
    EXPECT_EQ(s[2], 3);
    // By default Left and Right drive the D-pad as well as the left stick, so the same two keys
    // count here.
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 1);
    // No key array, or a player outside 1 to 5, gives 0xFFFF, the word with nothing pressed.
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), 0xFFFF);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 6), 0xFFFF);

    std::memset(keys, 0, sizeof keys);
    keys[SDL_SCANCODE_X] = 1;
    // A suppressed key is ignored until it has been seen released, so a key that was just used for
    // something else does not also reach the game as a press.
    psx_keybinds_suppress_control(1, SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF) << "still held: still ignored";
    uint8_t host[PSX_KEYBINDS_KEYS];
    // The copy for host use hides the suppressed key too, while the source array keeps it down.
    psx_keybinds_host_keys(keys, host);
    EXPECT_EQ(host[SDL_SCANCODE_X], 0);
    keys[SDL_SCANCODE_X] = 0;
    // This call does the work: reading the pad word with the key up is what ends the suppression.
    // If the key were released and pressed again between two reads, the release would go unseen
    // and the key would stay ignored.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, SDL_SCANCODE_X), 0) << "seen released";
    keys[SDL_SCANCODE_X] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x4000);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 600), 0);
}

TEST_F(Keybinds, AnUnreadableFileIsLeftUntouchedAndDefaultsRun) {
    psx_keybinds_set_button(1, 4, SDL_SCANCODE_SPACE);  // a live change that must not be written over it
    // A folder in the file's place cannot be read as the file, even by root.
    std::filesystem::create_directory(dir.path() / "keybinds.ini");
    testing::internal::CaptureStdout();
    psx_keybinds_init(folder().c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "keybinds.ini"));
    EXPECT_NE(out.find("[Keybinds] Cannot read"), std::string::npos) << out;
    // Exactly one line means that only the complaint was printed. A save would have added its own
    // "Wrote" line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    // Removes the empty folder so that a real file can take its place below.
    std::filesystem::remove(dir.path() / "keybinds.ini");

    // Root reads files whatever their permission bits say, so this half would prove nothing there.
    if (::geteuid() != 0) {  // a file without read permission
        write("[player1]\ncross = Q\n");
        const std::string before = slurp(dir.path() / "keybinds.ini");
        ::chmod((dir.path() / "keybinds.ini").c_str(), 0);
        psx_keybinds_init(folder().c_str());
        ::chmod((dir.path() / "keybinds.ini").c_str(), 0644);
        // The permissions are restored before this read; otherwise the comparison would fail for
        // want of access, whatever the file holds.
        EXPECT_EQ(slurp(dir.path() / "keybinds.ini"), before);
    }
}

// Saves killed at any moment leave a whole file, the old one or the new one, never a cut one; the
// temporaries of killed savers are gone after the next save.
TEST_F(Keybinds, SaveKilledMidWriteLeavesAWholeFile) {
    // With no file present this writes the defaults, so text a has Cross on X and text b, saved
    // below, has it on Space. The child writes only these two texts, so a whole file must equal
    // one of them.
    psx_keybinds_init(folder().c_str());
    const std::string a = slurp(dir.path() / "keybinds.ini");
    psx_keybinds_set_button(1, 4, SDL_SCANCODE_SPACE);
    psx_keybinds_save();
    const std::string b = slurp(dir.path() / "keybinds.ini");
    ASSERT_NE(a, b);
    for (int round = 0; round < 20; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(1);  // the "Wrote" lines
            // The loop has no end; the child leaves it only when the parent kills it. It starts
            // with X, so the first save already differs from the Space binding it inherited.
            for (uint32_t i = 0;; ++i) {
                psx_keybinds_set_button(1, 4, (i & 1) ? SDL_SCANCODE_SPACE : SDL_SCANCODE_X);
                psx_keybinds_save();
            }
        }
        // The wait grows from 5 ms to 62 ms over the 20 rounds, so that the kill falls at
        // different points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 3 * round));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Read only after waitpid, when the child is surely gone and can no longer replace the
        // file.
        const std::string now = slurp(dir.path() / "keybinds.ini");
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": a cut file of " << now.size() << " bytes";
    }
    // This save runs to its end, so it is the one that must clear away what up to 20 killed
    // children left behind.
    psx_keybinds_save();
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1) << "no temporary of a killed saver stays";
}

}  // namespace
