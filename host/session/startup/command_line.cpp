/*
 * Turns the arguments and the environment into plain values for the rest of start-up.
 * parse_command_line fills a LaunchValues, apply_run_mode_env then raises further flags in such a
 * value, and read_host_env_switches gathers the other switches, which host_env_switches keeps for
 * the life of the process. Nothing here ends the run over bad input; a report goes to err, which
 * may be null. Optional fields stay empty when a switch was not given, so a reader can tell that
 * from an explicit 0 or off.
 */
#include "host/session/startup/command_line.h"

#include "config/safe_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace QuenvarV4 {
namespace {

// Whatever exists counts, a FIFO or a device too, so a single argument can name one. A status
// error counts as absent.
bool names_entry(const std::string& path) {
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    return !ec && st.type() != std::filesystem::file_type::not_found && st.type() != std::filesystem::file_type::none;
}

// Stricter than names_entry: words joined by read_path count only when they name a regular file or
// a folder.
bool names_file_or_folder(const std::string& path) {
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    return !ec && (st.type() == std::filesystem::file_type::regular || st.type() == std::filesystem::file_type::directory);
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// A path whose blanks made the shell split it: the longest join of the following arguments that
// names an existing entry wins; without one, the single next argument.
std::string read_path(int& i, int argc, const char* const* argv) {
    // Reads argv[i + 1] unchecked, so the caller must have seen that an argument follows. On
    // return i stands on the last argument used, and the caller's loop steps past it.
    std::string candidate = argv[i + 1];
    int best_end = -1;
    std::string best;
    if (names_entry(candidate)) {
        best = candidate;
        best_end = i + 1;
    }
    // A join that names nothing does not stop the search, as a later word may complete the name.
    // Given a file "My Game.cue" and the arguments --disc My Game.cue --netplay, "My" finds
    // nothing, "My Game.cue" matches at j = i + 2, and --netplay ends the loop.
    for (int j = i + 2; j < argc && !starts_with(argv[j], "--"); ++j) {
        if (!candidate.empty()) candidate += ' ';
        candidate += argv[j];
        if (names_file_or_folder(candidate)) {
            best = candidate;
            best_end = j;
        }
    }
    if (best_end >= 0) {
        i = best_end;
        return best;
    }
    // Nothing matched: one argument is taken as it stands, so later code can name the missing file
    // in its message.
    ++i;
    return argv[i];
}

std::string cut_address(const char* text) {
    size_t len = std::strlen(text);
    return std::string(text, utf8_cut_length(text, len, kNetAddressMax));
}

// Looks at the first character only: "1" and "10" are on, "true" and "01" are off, and so is an
// unset variable. env_truthy is the looser test, for which "true" is on.
bool env_is_one(const char* v) { return v && v[0] == '1'; }

// A decimal integer, whole; otherwise the value is named on err and reads as 0, as atoi would.
long read_number(const char* option, const char* text, FILE* err) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look bad.
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    // Three refusals: no digits at all, text left after the number ("12x"), and a value outside
    // the range of long.
    if (end == text || *end != '\0' || errno == ERANGE) {
        if (err) std::fprintf(err, "quenvar: %s %s: not a number (read as 0)\n", option, text);
        return 0;
    }
    return n;
}

uint32_t read_unsigned(const char* option, const char* text, FILE* err) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and returns the wrapped value, so "-1" would otherwise read as
    // a huge number.
    if (end == text || *end != '\0' || text[0] == '-' || errno == ERANGE) {
        if (err) std::fprintf(err, "quenvar: %s %s: not a number (read as 0)\n", option, text);
        return 0;
    }
    return uint32_t(n);
}

// Options that take a value; given last, without it, they are named and ignored.
constexpr const char* kValueOptions[] = {"--bios",        "--game",          "--disc",          "--debug-port",
                                         "--memcard-dir", "--renderer",      "--window-title",  "--netplay-query",
                                         "--net-slot",    "--net-input-player", "--net-bind",   "--net-peer",
                                         "--net-delay",   "--net-session-id"};
// Serves only to tell known switches from typing slips. --audit-mod-plugins and --setup-selfcheck
// have no branch in parse_command_line; being listed here keeps them from being reported as
// unknown.
constexpr const char* kPlainOptions[] = {"--launcher", "--no-launcher", "--game-mode", "--no-game-mode",
                                         "--headless-opengl", "--headless", "--hidden-window", "--netplay",
                                         "--help", "-h", "--audit-mod-plugins", "--setup-selfcheck"};

bool listed(const char* a, const char* const* begin, const char* const* end) {
    for (const char* const* o = begin; o != end; ++o)
        if (std::strcmp(a, *o) == 0) return true;
    return false;
}

}  // namespace

// A branch that takes a value moves i itself, so the next turn starts behind that value. The order
// of the arguments counts: a later valid value replaces an earlier one.
LaunchValues parse_command_line(int argc, const char* const* argv, FILE* err) {
    LaunchValues v;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // An option that stands last fails its own branch through this flag and falls to the '-'
        // branch, which reports the lack of a value.
        const bool has_value = i + 1 < argc;
        auto is = [a](const char* name) { return std::strcmp(a, name) == 0; };
        if (is("--bios") && has_value) {
            v.bios_image = read_path(i, argc, argv);
            v.bios_explicit = v.bios_from_command_line = true;
        } else if (is("--game") && has_value) {
            v.game_path = read_path(i, argc, argv);
        } else if (is("--disc") && has_value) {
            v.disc_arg = read_path(i, argc, argv);
        } else if (is("--debug-port") && has_value) {
            // The value is skipped, not stored; left in place, it would be read as a bare argument
            // and taken for the BIOS image.
            ++i;
        } else if (is("--memcard-dir") && has_value) {
            v.memcard_dir_arg = read_path(i, argc, argv);
        } else if (is("--renderer") && has_value) {
            std::string word = argv[++i];
            // An unknown name changes nothing, so the choice of an earlier --renderer, or -1 for
            // none, stands.
            if (word == "software") v.renderer_override = 0;
            else if (word == "opengl") v.renderer_override = 1;
            else if (word == "vulkan") v.renderer_override = 2;
            else if (err) std::fprintf(err, "quenvar: --renderer %s: not software, opengl or vulkan (ignored)\n", word.c_str());
        } else if (is("--window-title") && has_value) {
            v.window_title_arg = argv[++i];
        } else if (is("--netplay-query") && has_value) {
            ++i;
            v.force_launcher = true;
        } else if (is("--launcher")) {
            v.force_launcher = true;
            ::setenv("TESSOR_LAUNCHER_PREGAME", "1", 1);
        } else if (is("--help") || is("-h")) {
            v.help = true;
        } else if (is("--no-launcher")) {
            v.no_launcher = true;
        } else if (is("--game-mode")) {
            v.game_mode_choice = 1;
        } else if (is("--no-game-mode")) {
            v.game_mode_choice = 0;
        } else if (is("--headless-opengl")) {
            v.headless = v.headless_opengl = v.no_launcher = true;
        } else if (is("--headless")) {
            v.headless = v.no_launcher = true;
        } else if (is("--hidden-window")) {
            v.hidden_window = v.no_launcher = true;
        } else if (is("--netplay")) {
            v.net.enabled = true;
        } else if (is("--net-slot") && has_value) {
            // Each option with a netplay value also turns netplay on, so --netplay itself is not
            // needed beside it.
            v.net.enabled = true;
            v.net.slot = int(read_number(a, argv[++i], err));
        } else if (is("--net-input-player") && has_value) {
            v.net.enabled = true;
            v.net.input_player = int(read_number(a, argv[++i], err));
        } else if (is("--net-bind") && has_value) {
            v.net.enabled = true;
            v.net.bind = cut_address(argv[++i]);
        } else if (is("--net-peer") && has_value) {
            v.net.enabled = true;
            v.net.peer = cut_address(argv[++i]);
        } else if (is("--net-delay") && has_value) {
            v.net.enabled = true;
            v.net.delay = int(read_number(a, argv[++i], err));
        } else if (is("--net-session-id") && has_value) {
            v.net.enabled = true;
            v.net.session_id = read_unsigned(a, argv[++i], err);
        } else if (a[0] == '-') {
            // Ignored, as is an option without its value; named so that a typing slip is seen.
            if (!err) continue;
            if (listed(a, std::begin(kValueOptions), std::end(kValueOptions)))
                std::fprintf(err, "quenvar: %s needs a value (ignored)\n", a);
            else if (!listed(a, std::begin(kPlainOptions), std::end(kPlainOptions)))
                std::fprintf(err, "quenvar: unknown switch %s (ignored; --help lists the switches)\n", a);
        } else if (!v.bios_from_command_line) {
            // The first bare argument is the BIOS image unless --bios came before it. With "a.bin
            // b.bin", a.bin is used and b.bin reported; with "a.bin --bios b.bin", the later
            // --bios replaces a.bin.
            v.bios_image = a;
            v.bios_explicit = v.bios_from_command_line = true;
        } else if (err) {
            std::fprintf(err, "quenvar: ignoring unexpected positional argument after BIOS selection: %s\n", a);
        }
    }
    return v;
}

// The list is written by hand: a switch added to parse_command_line appears here only when its
// line is added too. Ending the program is left to the caller.
void print_command_line_help(FILE* out) {
    std::fputs(
        "usage: quenvar [switches] [BIOS image]\n"
        "  --game FILE            the game description (game.toml)\n"
        "  --disc FILE            a disc image (cue, single-file image or CHD)\n"
        "  --bios FILE            a BIOS image (without one: the built-in BIOS)\n"
        "  --memcard-dir DIR      the folder of the memory cards and save states\n"
        "  --renderer NAME        software, opengl or vulkan\n"
        "  --window-title TEXT    the window's title\n"
        "  --launcher             show the launcher first, whatever else is given\n"
        "  --no-launcher          start the game at once (so does PSX_NO_LAUNCHER)\n"
        "  --game-mode, --no-game-mode   full screen as a console, or not\n"
        "  --headless             no window, no audio device\n"
        "  --hidden-window        a window that is never shown\n"
        "  --netplay, --net-slot N, --net-input-player N, --net-bind HOST:PORT,\n"
        "  --net-peer HOST:PORT, --net-delay FRAMES, --net-session-id N   netplay\n"
        "  --audit-mod-plugins DIR...   check the mod plug-ins' manifests, then exit\n"
        "  --help                 this list\n",
        out);
}

void apply_run_mode_env(LaunchValues& v) {
    // The variable is removed whatever its value, but only "1..." turns the launcher off. The
    // value is read first, since the pointer must not be used after unsetenv.
    if (const char* reset = std::getenv("PSX_TITLE_RESET")) {
        if (env_is_one(reset)) v.no_launcher = true;
        ::unsetenv("PSX_TITLE_RESET");  // a relaunched process must not see it
    }
    // Flags are only raised, never lowered: PSX_HEADLESS=0 does not undo --headless.
    if (env_truthy(std::getenv("PSX_HEADLESS"))) v.headless = v.no_launcher = true;
    if (env_truthy(std::getenv("PSX_HIDDEN_WINDOW"))) v.hidden_window = true;
}

// Only the first character counts, so "no" and "false" are on, while "0" and "01" are off.
bool env_truthy(const char* value) { return value && value[0] != '\0' && value[0] != '0'; }

uint32_t env_u32(const char* name, uint32_t default_value) {
    const char* v = std::getenv(name);
    if (!v || !*v) return default_value;
    // Base 0 lets the prefix decide: "16" and "0x10" give 16, "010" gives 8. Text without a number
    // gives 0, not the default.
    return uint32_t(std::strtoul(v, nullptr, 0));
}

HostEnvSwitches read_host_env_switches(const EnvLookup& get, FILE* err) {
    HostEnvSwitches s;
    // Copies the text, because a pointer from getenv may become invalid when the environment
    // changes. An empty value is kept and stays distinct from an unset one.
    auto text = [&](const char* name) -> std::optional<std::string> {
        const char* v = get(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
    auto ignored = [&](const char* name, const char* value, const char* rule) {
        if (err) std::fprintf(err, "quenvar: %s=\"%s\" ignored (%s)\n", name, value, rule);
    };
    s.quality_redetect = env_is_one(get("PSX_QUALITY_REDETECT"));
    s.quality = text("PSX_QUALITY");
    // Unset leaves the field empty; set to something that does not begin with "1" stores an
    // explicit false. The next two follow the same rule.
    if (const char* v = get("PSX_IDLE_SKIP")) s.idle_skip = env_is_one(v);
    if (const char* v = get("PSX_IDLE_SKIP_EXT")) s.idle_skip_ext = env_is_one(v);
    if (const char* v = get("PSX_GCS_BATCH")) s.gcs_batch = env_is_one(v);
    if (const char* v = get("PSX_GUEST_CYCLE_SCALE")) {
        // atoi gives 0 for text without a leading number, so "abc" is refused together with 0 and
        // negative values.
        int scale = std::atoi(v);
        if (scale > 0) {
            s.guest_cycle_scale = scale;
        } else {
            ignored("PSX_GUEST_CYCLE_SCALE", v, "must be a number >= 1");
        }
    }
    if (const char* v = get("PSX_OVERLAY_REGION_FLOOR"); v && *v) {
        // The mask drops the top three bits before the test: 0x80010000 becomes 0x10000 and is
        // taken, 0x8000F000 becomes 0xF000 and is refused.
        uint32_t floor = uint32_t(std::strtoul(v, nullptr, 0)) & 0x1FFFFFFFu;
        if (floor > 0xFFFF) {
            s.overlay_region_floor = floor;
        } else {
            ignored("PSX_OVERLAY_REGION_FLOOR", v, "must be a physical address above 0xFFFF");
        }
    }
    s.gl_force_cpu_present = env_truthy(get("PSX_GL_FORCE_CPU_PRESENT"));
    if (const char* v = get("PSX_GTE_FOV_SCALE")) {
        char* end = nullptr;
        errno = 0;
        double scale = std::strtod(v, &end);
        // The number must be present and in range before the rest of the text is looked at; blanks
        // after it are then allowed, so "1.5 " passes and "1.5x" does not.
        bool ok = end != v && errno != ERANGE;
        if (ok) {
            while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r' || *end == '\f' || *end == '\v') ++end;
            // strtod also reads "inf" and "nan", hence the isfinite test. 8 itself is still
            // accepted.
            ok = *end == '\0' && std::isfinite(scale) && scale > 0.0 && scale <= 8.0;
        }
        if (ok) {
            s.gte_fov_scale = scale;
        } else if (err) {
            std::fprintf(err, "quenvar: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", v);
        }
    }
    if (const char* v = get("PSX_LOW_LATENCY_INPUT")) s.low_latency_input = std::atoi(v) != 0;
    if (const char* v = get("PSX_VSYNC")) s.vsync = std::atoi(v);
    if (const char* v = get("PSX_SMOOTH_60FPS")) s.smooth_60fps = std::atoi(v) != 0;
    if (const char* v = get("PSX_FRAME_INTERPOLATION")) s.frame_interpolation = std::atoi(v) != 0;
    if (const char* v = get("PSX_FRAME_INTERPOLATION_FPS")) {
        int fps = std::atoi(v);
        // 0 is stored as a value of its own, distinct from unset; 60 is refused and 120 taken.
        if (fps == 0 || fps >= 90) {
            s.frame_interpolation_fps = fps;
        } else {
            ignored("PSX_FRAME_INTERPOLATION_FPS", v, "must be 0 or >= 90");
        }
    }
    s.game_mode = text("PSX_GAME_MODE");
    s.xdg_current_desktop = text("XDG_CURRENT_DESKTOP");
    s.gamescope_wayland_display = text("GAMESCOPE_WAYLAND_DISPLAY");
    s.steam_gamepad_ui = text("SteamGamepadUI");
    s.no_launcher = get("PSX_NO_LAUNCHER") != nullptr;
    if (const char* v = get("PSX_BIOS_HLE")) s.bios_hle = env_truthy(v);
    if (const char* v = get("PSX_BIOS_HLE_KEEP_INTRO")) s.bios_hle_keep_intro = env_truthy(v);
    return s;
}

const HostEnvSwitches& host_env_switches() {
    // The static is filled on the first call, so a variable changed after that is not seen here. A
    // change meant to count has to come before it.
    static const HostEnvSwitches switches = read_host_env_switches([](const char* n) { return std::getenv(n); });
    return switches;
}

}  // namespace QuenvarV4
