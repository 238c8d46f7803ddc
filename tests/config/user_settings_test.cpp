#include <gtest/gtest.h>

#include <array>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "config/testing_files.h"
#include "config/toml_reader.h"
#include "config/user_settings.h"

using QuenvarV4::UserSettings;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir.path() / "settings.toml"; }
    UserSettings read(const std::string& text) {
        dir.write("settings.toml", text);
        return QuenvarV4::load_user_settings(file());
    }
    std::string write(const UserSettings& s) {
        EXPECT_TRUE(QuenvarV4::save_user_settings(file(), s));
        return dir.read("settings.toml");
    }
    testing_files::ScratchDir dir;
};

const char* const kHeader =
    "# quenvar user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n\n";

}  // namespace

TEST_F(SettingsFile, DefaultRecordWritesOnlyTheHeaderAndTwoTables) {
    EXPECT_EQ(write(UserSettings{}), std::string(kHeader) + "[video]\n\n[audio]\n");
}

TEST_F(SettingsFile, MissingEmptyAndBrokenFiles) {
    EXPECT_EQ(QuenvarV4::load_user_settings(file()), UserSettings{});
    EXPECT_EQ(QuenvarV4::load_user_settings(""), UserSettings{});
    EXPECT_EQ(read(""), UserSettings{});
    UserSettings broken = read("[video]\nrenderer = \"software\"\nwindow_width = = 3\n");
    EXPECT_TRUE(broken.parse_failed);
    EXPECT_NE(broken.parse_error.find("settings.toml"), std::string::npos) << broken.parse_error;
    UserSettings expected;
    expected.parse_failed = true;
    expected.parse_error = broken.parse_error;
    EXPECT_EQ(broken, expected);  // even the key before the error is absent

    std::string message = QuenvarV4::set_aside_broken_settings(file());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(dir.read("settings.toml.bad"), "[video]\nrenderer = \"software\"\nwindow_width = = 3\n");
    EXPECT_NE(message.find("The broken file was preserved as:\n" + file().string() + ".bad"), std::string::npos);
    // Later broken files never replace an older copy: each takes the next free number.
    read("broken again =");
    message = QuenvarV4::set_aside_broken_settings(file());
    EXPECT_EQ(dir.read("settings.toml.bad"), "[video]\nrenderer = \"software\"\nwindow_width = = 3\n");
    EXPECT_EQ(dir.read("settings.toml.bad.1"), "broken again =");
    EXPECT_NE(message.find("The broken file was preserved as:\n" + file().string() + ".bad.1\n"), std::string::npos) << message;
    // A gap is filled before higher numbers are used; taken names stay as they are.
    std::filesystem::rename(file().string() + ".bad.1", file().string() + ".bad.2");
    read("third =");
    QuenvarV4::set_aside_broken_settings(file());
    EXPECT_EQ(dir.read("settings.toml.bad.1"), "third =");
    EXPECT_EQ(dir.read("settings.toml.bad.2"), "broken again =");
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// The message set-aside gives names the fault: a file over the reader's size limit is too large, not
// broken; one within it that the reader refuses (bad syntax, nesting past the limit) has a syntax error.
TEST_F(SettingsFile, ASetAsideFileIsToldByItsFault) {
    struct Case {
        const char* name;
        std::string text;
        bool too_large;
    };
    std::string big = "[video]\nrenderer = 0\n";
    while (big.size() <= QuenvarV4::kTomlMaxFileBytes) big += "# padding that is valid TOML all the way\n";
    const Case cases[] = {
        {"over the size limit", big, true},
        {"just at the limit is read", big.substr(0, QuenvarV4::kTomlMaxFileBytes - 1) + "\n", false},
        {"a syntax error", "[video\n", false},
        {"nesting past the limit", "a = " + std::string(100, '[') + std::string(100, ']') + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UserSettings s = read(c.text);
        EXPECT_EQ(s.too_large, c.too_large);
        if (c.name == std::string("just at the limit is read")) {
            EXPECT_FALSE(s.parse_failed) << s.parse_error;
            continue;
        }
        ASSERT_TRUE(s.parse_failed);
        const std::string message = QuenvarV4::set_aside_broken_settings(file(), s.too_large);
        EXPECT_EQ(message.find("syntax error") != std::string::npos, !c.too_large) << message;
        EXPECT_EQ(message.rfind("settings.toml is larger than 8388608 bytes, the most a settings file may hold, so ALL "
                                "settings in it were ignored",
                                0) == 0,
                  c.too_large)
            << message;
        std::filesystem::remove(file().string() + ".bad");
    }
}

TEST_F(SettingsFile, LenientReadingRules) {
    struct Case {
        const char* text;
        std::function<bool(const UserSettings&)> check;
    };
    const Case cases[] = {
        {"[video]\nrenderer = \"OpenGL\"", [](auto& s) { return !s.has_renderer; }},
        {"[video]\nrenderer = \"vulkan\"", [](auto& s) { return s.has_renderer && s.renderer == 2; }},
        {"[video]\ninternal_resolution = \"1080P\"", [](auto& s) { return s.internal_resolution == 1080; }},
        {"[video]\ninternal_resolution = 1", [](auto& s) { return !s.has_internal_resolution; }},
        {"[video]\ninternal_resolution = \"native\"", [](auto& s) { return s.internal_resolution == 1; }},
        {"[video]\nvsync = \"off\"", [](auto& s) { return s.has_vsync && s.vsync == 0; }},
        {"[video]\nvsync = true", [](auto& s) { return !s.has_vsync; }},
        {"[video]\nfullscreen = true", [](auto& s) { return s.has_fullscreen && s.fullscreen == 1; }},
        {"[video]\nfullscreen = 7", [](auto& s) { return s.has_fullscreen && s.fullscreen == 0; }},
        {"[video]\nframe_interpolation_fps = 60", [](auto& s) { return !s.has_frame_interpolation_fps; }},
        {"[video]\nframe_interpolation_fps = 120", [](auto& s) { return s.frame_interpolation_fps == 120; }},
        {"[video]\nrewind_depth = 75", [](auto& s) { return s.rewind_depth == 50; }},
        {"[video]\nrewind_depth = 125", [](auto& s) { return s.rewind_depth == 100; }},
        {"[video]\nrewind_depth = 1000", [](auto& s) { return s.rewind_depth == 200; }},
        {"[video]\nrewind_depth = -9223372036854775808", [](auto& s) { return s.rewind_depth == 50; }},
        {"[video]\nrewind_interval = 6", [](auto& s) { return s.rewind_interval == 4; }},
        {"[video]\nrewind_interval = 10", [](auto& s) { return s.rewind_interval == 8; }},
        {"[video]\nrewind_interval = 30", [](auto& s) { return s.rewind_interval == 30; }},
        {"[video]\nrewind_interval = 100", [](auto& s) { return s.rewind_interval == 15; }},
        {"[video]\nscanline_strength = 3", [](auto& s) { return s.scanline_strength == 1.0; }},
        {"[video]\nwindow_width = 639", [](auto& s) { return !s.has_window_width; }},
        {"[video]\naspect_ratio = \"5:4\"", [](auto& s) { return !s.has_aspect_ratio && s.aspect_w == 4; }},
        {"[video]\nquality_preset = \"\"", [](auto& s) { return !s.has_quality_preset; }},
        {"[audio]\nfrequency = 22050", [](auto& s) { return !s.has_frequency; }},
        {"[audio]\nfrequency = 32040", [](auto& s) { return s.frequency == 32040; }},
        {"[hotkeys]\nrewind_pad = -1\nfast_forward_pad = 2098151", [](auto& s) { return !s.has_rewind_pad && s.fast_forward_pad == 2098151; }},
        {"[disc]\nselected = 0", [](auto& s) { return s.has_disc_selected && s.disc_selected == 1; }},
        {"[dombeck_timing]\nmode = \"EASY\"", [](auto& s) { return s.dombeck_timing_mode == "easy"; }},
        {"[dombeck_timing]\nmode = \"turbo\"", [](auto& s) { return !s.has_dombeck_timing_mode; }},
        {"[netplay]\nplayer_name = \"\"", [](auto& s) { return !s.has_player_name; }},
        {"[controller]\np2_analog = false\np2_mode = \"Analog\"", [](auto& s) { return s.pad_mode[1] == 1 && s.has_pad_mode[1]; }},
        {"[controller]\np3_mode = \"sideways\"", [](auto& s) { return s.has_pad_mode[2] && s.pad_mode[2] == 1; }},
        {"[controller]\np1_mode = \"hybrid\"", [](auto& s) { return s.pad_mode[0] == 1; }},
        {"[controller]\np4_analog = false", [](auto& s) { return s.pad_mode[3] == 2; }},
        {"[controller]\ndeadzone = 1000\np1_deadzone = 5000",
         [](auto& s) {
             return s.pad_deadzone == std::array<int32_t, 5>{5000, 1000, 1000, 1000, 1000} &&
                    s.has_pad_deadzone == std::array<bool, 5>{true, true, true, true, true};
         }},
        {"video = 3\n[audio]\nspu_hq = true", [](auto& s) { return !s.has_renderer && s.has_spu_hq && s.spu_hq; }},
        {"[video]\nrenderer = 1\nsupersampling = 4", [](auto& s) { return !s.has_renderer && s.supersampling == 4; }},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.check(read(c.text))) << c.text;
}

TEST_F(SettingsFile, ReadWriteReadKeepsEveryValue) {
    const std::string original = R"([video]
renderer = "software"
supersampling = 3
internal_resolution = "4k"
dynamic_resolution = true
dynamic_resolution_min = 900
window_width = 1920
antialiasing = false
texture_filtering = "xbr"
fmv_filter = "sharp"
geometry_correction = true
perspective_texturing = true
crt_filter = "trinitron"
scanlines = true
scanline_strength = 0.333333
fov_scale = 1.25
auto_skip_fmv = true
fast_boot = true
bios_hle = true
fullscreen = 2
low_latency_input = false
render_thread = true
present_thread = true
frame_generation = true
vsync = "adaptive"
frame_interpolation = true
frame_interpolation_fps = 144
quality_preset = "custom"
quality_base = "high"
quality_hardware = "cpu=8;gpu=llvmpipe"
quality_detected = "medium"
aspect_ratio = "16:10"
adaptive_view = true
rewind = true
rewind_depth = 150
rewind_interval = 12
[audio]
frequency = 48000
spu_hq = true
[hotkeys]
rewind_pad = 1001
save_state_menu_pad = 0
fast_forward_pad = 7
fast_forward_toggle_pad = 2098151
[launcher]
skip_launcher = true
[netplay]
player_name = "Zoë \"The Q\" \\ Müller\t日本"
lobby_url = "wss://lobby.example/x?a=1"
[bios]
path = "bios/SCPH.bin"
[disc]
path = "/games/Disc One.cue"
selected = 2
[memcard]
dir = "cards"
card1 = "cards/a.mcd"
card2 = "/elsewhere/b.mcd"
enable1 = false
enable2 = true
[localization]
language = "pt-BR"
[dombeck_timing]
mode = "permissive"
extra_early = 60
extra_late = 1
[controller]
p1_device = "gamepad:0"
p2_mode = "digital"
p3_deadzone = 0
p5_device = "keyboard"
p5_deadzone = 32767
multitap = false
multitap_analog = false
jogcon_force_feedback = true
)";
    UserSettings first = read(original);
    ASSERT_FALSE(first.parse_failed);
    EXPECT_EQ(first.player_name, "Zoë \"The Q\" \\ Müller\t日本");
    EXPECT_EQ(first.internal_resolution, 2160);
    write(first);
    UserSettings second = QuenvarV4::load_user_settings(file());
    EXPECT_EQ(second, first);
    EXPECT_EQ(second.player_name, first.player_name);
}

TEST_F(SettingsFile, WrittenForms) {
    UserSettings s;
    s.has_internal_resolution = true;
    s.internal_resolution = 2160;
    s.has_dynamic_resolution_min = true;
    s.dynamic_resolution_min = 900;
    s.has_vsync = true;
    s.vsync = -1;
    s.has_fov_scale = true;
    s.fov_scale = 1.0;
    s.has_renderer = true;
    s.renderer = 7;
    s.has_pad_mode[1] = true;
    s.pad_mode[1] = 5;
    s.has_deadzone = true;
    s.deadzone = 10;
    s.has_player_name = true;  // empty: no [netplay] table
    EXPECT_EQ(write(s), std::string(kHeader) +
                            "[video]\n"
                            "renderer          = \"software\"\n"
                            "internal_resolution = \"4k\"\n"
                            "dynamic_resolution_min = 900\n"
                            "fov_scale         = 1\n"
                            "vsync             = \"adaptive\"\n"
                            "\n[audio]\n"
                            "\n[controller]\n"
                            "p2_mode   = \"analog\"\n"
                            "deadzone  = 10\n");
    s = UserSettings{};
    s.has_internal_resolution = true;
    s.internal_resolution = 0;  // flagged but not a writable value
    s.has_vsync = true;
    s.vsync = 0;
    s.has_pad_deadzone[0] = true;
    s.pad_deadzone[0] = 77;
    s.has_deadzone = true;
    s.deadzone = 10;
    std::string text = write(s);
    EXPECT_EQ(text.find("internal_resolution"), std::string::npos);
    EXPECT_NE(text.find("vsync             = \"immediate\"\n"), std::string::npos);
    EXPECT_NE(text.find("p1_deadzone = 77\n"), std::string::npos);
    EXPECT_NE(text.find("deadzone  = 77\n"), std::string::npos);
}

// A rewrite keeps what the player wrote: one port's dead zone alone stays that port's, and the other
// ports keep having none (they would take a written single dead zone on the next read).
TEST_F(SettingsFile, RewriteChangesNoDeadZoneThePlayerDidNotWrite) {
    struct Case {
        const char* file;
        std::array<bool, 5> present;
        std::array<int32_t, 5> zones;
    } cases[] = {
        {"[controller]\np1_deadzone = 0\n", {true, false, false, false, false}, {0, 0, 0, 0, 0}},
        {"[controller]\np3_deadzone = 900\n", {false, false, true, false, false}, {0, 0, 900, 0, 0}},
        {"[controller]\ndeadzone = 1000\np1_deadzone = 5000\n", {true, true, true, true, true},
         {5000, 1000, 1000, 1000, 1000}},
    };
    for (const Case& c : cases) {
        UserSettings s = read(c.file);
        for (int round = 0; round < 2; ++round) {  // rewrite twice: nothing drifts
            write(s);
            s = QuenvarV4::load_user_settings(file());
            for (int p = 0; p < 5; ++p) {
                EXPECT_EQ(s.has_pad_deadzone[p], c.present[p]) << c.file << " port " << p + 1;
                if (c.present[p]) {
                    EXPECT_EQ(s.pad_deadzone[p], c.zones[p]) << c.file << " port " << p + 1;
                }
            }
        }
    }
}

// A path of the host's bytes that are not UTF-8 cannot be written as TOML text: it is left out with
// a message, and the rest of the file is saved and reads back, instead of the next start setting
// every setting aside.
TEST_F(SettingsFile, TextThatIsNotUtf8IsLeftOutAndTheFileStaysReadable) {
    UserSettings s;
    s.has_bios_path = true;
    s.bios_path = "/games/bios\xE9.bin";  // Latin-1 e-acute: legal in a Linux file name
    s.has_player_name = true;
    s.player_name = "Zo\xC3\xAB";
    s.has_renderer = true;
    s.renderer = 1;
    ::testing::internal::CaptureStderr();
    const std::string text = write(s);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("quenvar: settings: the value of bios.path is not UTF-8 text; it was not saved"), std::string::npos)
        << err;
    EXPECT_TRUE(QuenvarV4::toml_text_is_utf8(text));
    const UserSettings back = QuenvarV4::load_user_settings(file());
    ASSERT_FALSE(back.parse_failed) << back.parse_error;
    EXPECT_FALSE(back.has_bios_path);
    EXPECT_EQ(back.player_name, "Zo\xC3\xAB");
    EXPECT_EQ(back.renderer, 1);
}

TEST_F(SettingsFile, PathsRelativeToTheSettingsFolder) {
    UserSettings s;
    s.has_bios_path = true;
    s.bios_path = dir.path() / "bios" / "SCPH.bin";
    s.has_disc_path = true;
    s.disc_path = dir.path().parent_path() / "sibling" / "disc.cue";
    s.has_memcard_dir = true;
    s.memcard_dir = "already/relative";
    std::string text = write(s);
    EXPECT_NE(text.find("[bios]\npath = \"bios/SCPH.bin\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[disc]\npath = \"" + s.disc_path.string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("dir     = \"already/relative\"\n"), std::string::npos) << text;
}

TEST_F(SettingsFile, SavingReplacesTheFileWholeOrNotAtAll) {
    dir.write("settings.toml", "old content\n");
    UserSettings s;
    s.has_skip_launcher = true;
    s.skip_launcher = true;
    ASSERT_TRUE(QuenvarV4::save_user_settings(file(), s));
    EXPECT_TRUE(QuenvarV4::load_user_settings(file()).skip_launcher);
    // No temporary is left beside the file.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename() != "settings.toml";
    EXPECT_EQ(entries, 0);

    // A target that cannot be replaced (a folder) fails and is left as it was, without a temporary.
    std::filesystem::create_directories(dir.path() / "blocked.toml" / "inner");
    EXPECT_FALSE(QuenvarV4::save_user_settings(dir.path() / "blocked.toml", s));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "blocked.toml" / "inner"));
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    // A parent that cannot be created fails.
    dir.write("plainfile", "x");
    EXPECT_FALSE(QuenvarV4::save_user_settings(dir.path() / "plainfile" / "settings.toml", s));
}

// A run killed during a save leaves "settings.toml.tmp.<pid>"; the next save removes the ones whose
// process is gone, and nothing else.
TEST_F(SettingsFile, SavingRemovesTemporariesOfKilledRuns) {
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);  // its id now names no process
    const std::string dead = "settings.toml.tmp." + std::to_string(child);
    const std::string alive = "settings.toml.tmp." + std::to_string(::getppid());
    for (const std::string& name : {dead, alive, std::string("other.toml.tmp.") + std::to_string(child),
                                    std::string("settings.toml.tmp.notapid")})
        dir.write(name, "partial");
    write(UserSettings{});
    EXPECT_FALSE(std::filesystem::exists(dir.path() / dead));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / alive)) << "a running process's temporary stays";
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ("other.toml.tmp." + std::to_string(child))));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "settings.toml.tmp.notapid"));
}

TEST_F(SettingsFile, SavingKeepsALinkedFileAndItsPermissions) {
    // A player who links settings.toml to a file kept elsewhere, or makes it private, keeps both.
    namespace fs = std::filesystem;
    dir.write("kept/real.toml", "old\n");
    const fs::path real = dir.path() / "kept" / "real.toml";
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(real, file());
    UserSettings s;
    s.has_player_name = true;
    s.player_name = "Ada";
    ASSERT_TRUE(QuenvarV4::save_user_settings(file(), s));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
    EXPECT_EQ(QuenvarV4::load_user_settings(real).player_name, "Ada");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (auto& e : fs::directory_iterator(dir.path() / "kept")) EXPECT_EQ(e.path().filename(), "real.toml");
}
