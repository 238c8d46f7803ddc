// Session set-up: which disc image and which BIOS image the session uses.
#include "host/session/session_choice.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "core/bios/backend.h"
#include "core/bios/modules.h"
#include "host/host_message.h"
#include "host/present/paths/state.h"
#include "host/session/media/bios_resolve.h"
#include "host/session/media/disc_resolve.h"
#include "host/session/startup/runtime_dir.h"

namespace fs = std::filesystem;

namespace QuenvarV4 {

// Only prints: nothing here waits for an answer, so both callers go straight on to their result
// without an image. A headless or hidden run gets the short text, any other run the one with a
// full example command.
void print_cannot_prompt(const std::string& label, const char* option) {
    if (g_headless || g_hidden_window)
        std::fprintf(stderr,
                     "quenvar: headless \xE2\x80\x94 cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   (or "
                     "set it in game.toml).\n",
                     label.c_str(), option);
    else
        std::fprintf(stderr,
                     "quenvar: no graphical file picker on this platform \xE2\x80\x94 '%s'\n  must be supplied on the command "
                     "line:  %s <path>\n  Example:  ./<game-exe> --game game.toml --bios /path/to/SCPH1001.BIN --disc "
                     "/path/to/game.cue\n  (or set the path in game.toml). See the game's README, \"Building From Source\".\n",
                     label.c_str(), option);
}

namespace {

// Takes the error_code overload, so a path that cannot be looked up counts as missing instead of
// throwing. A folder or a device passes too, which is why the BIOS code asks odd_kind next.
bool file_exists(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// A file the player named on the command line that cannot be used ends the run: one line naming it and
// the reason, and in a window the same text in a box.
void refuse_named_input(const char* option, const std::string& path, const std::string& reason) {
    const std::string text = std::string(option) + " " + path + ": " + reason;
    // Written and flushed before the box opens: the message box blocks until it is dismissed, and
    // the reason should already be in the log by then.
    std::fprintf(stderr, "quenvar: %s\n", text.c_str());
    std::fflush(stderr);
    if (host_message_shows_box())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "The named file cannot be used", text.c_str(), nullptr);
}

// Null means there is nothing to object to: a regular file, but also a failed stat, so the caller
// tests existence first. stat follows links, and a link to a folder is reported as a folder.
const char* odd_kind(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return nullptr;
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "not a file";
}

}  // namespace

// The disc of the session, or empty; false when the run must end.
bool choose_session_disc(StartupState& st, std::string& disc) {
    const SessionValues& v = st.values;
    disc.clear();
    const bool have_game = st.launch.game_path.has_value();
    // Nothing asks for a disc here, so the session goes on without one: disc.cfg is not read and
    // no hint is printed.
    if (!have_game && !st.launch.disc_arg && v.chosen_disc.empty()) return true;
    if (st.launch.disc_arg && !st.launch.disc_arg->empty()) {
        // The image asked for is the one used, or none: no empty drive in its place.
        const std::string p = normalize_disc_path_for_launch(*st.launch.disc_arg);
        std::string reason;
        // Only not_found ends the run; with another verdict the path is kept. The message shows
        // the argument as typed, not the normalised path.
        if (check_disc_for_launch(p, st.game_serial, &reason) == DiscVerdict::not_found) {
            refuse_named_input("--disc", *st.launch.disc_arg, reason);
            return false;
        }
        disc = p;
    } else {
        // A chosen disc that is gone or fails validation is passed over without a message; disc
        // stays empty and the cached path gets its turn. A relative path that resolves to nothing
        // is kept as written.
        if (!v.chosen_disc.empty()) {
            std::string p = v.chosen_disc;
            if (fs::path(p).is_relative()) {
                const fs::path r = resolve_existing_runtime_path(p.c_str(), st.argv0.c_str());
                if (!r.empty()) p = r.string();
            }
            p = normalize_disc_path_for_launch(p);
            if (file_exists(p) && validate_disc_for_launch(p, st.game_serial)) disc = p;
        }
        if (disc.empty()) {
            // The remembered path is resolved against runtime_dir, then has to pass the same two
            // tests as the chosen disc.
            const fs::path cached = read_cached_path(st.argv0.c_str(), "disc.cfg");
            if (!cached.empty()) {
                const std::string p = normalize_disc_path_for_launch(host_resolve(st.runtime_dir, cached).string());
                if (file_exists(p) && validate_disc_for_launch(p, st.game_serial)) disc = p;
            }
        }
        if (disc.empty()) {
            const std::string name = v.game_name.empty() ? v.window_title : v.game_name;
            print_cannot_prompt("Select " + name + " disc image (.cue / .bin / .img / .iso / .car / .chd)", "--disc");
        }
    }
    // With a game named, an empty disc ends the run after the hint above. Without one, say when
    // the chosen disc has vanished, the result is true with disc empty.
    if (have_game && disc.empty()) {
        std::fprintf(stderr, "quenvar: no disc image selected; exiting.\n");
        return false;
    }
    return true;
}

// The BIOS of the session (validated and activated), or empty after the player was told why.
std::string choose_session_bios(StartupState& st) {
    const fs::path module_dir = st.runtime_dir;
    auto no_bios = []() { std::fprintf(stderr, "quenvar: no BIOS selected; exiting.\n"); };
    // Tested before any path is looked at: with a count of zero even a BIOS named on the command
    // line is not considered.
    if (psx_bios_registry_seeded_count() == 0) {
        host_message(HostMessageKind::warning, "Setup host \xE2\x80\x94 finish Generate & rebuild",
                     "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & rebuild in "
                     "the launcher. After that succeeds, open this same shortcut again \xE2\x80\x94 it starts the game from "
                     "build-release/ (where bios/, mods/, and settings live).\n\nOr run build-release/<game>.exe directly.");
        no_bios();
        return {};
    }
    const PsxBiosBackend* own = psx_bios_bundled();
    const bool own_on_offer = st.openbios_allowed && own != nullptr;
    // Retail images are usable when a backend was translated from one or a module can be built here.
    const bool own_only_usable = !psx_bios_has_selectable() && !(!module_dir.empty() &&
                                                                 psx_bios_module_supported(module_dir.string().c_str()));
    // An image the player named on the command line is the one used, or the run stops: it was asked for.
    // One named in settings.toml is only reported: the run goes on as without it.
    if (st.launch.bios_explicit && !st.launch.bios_image.empty()) {
        const std::string named = resolve_bios_path(st.launch.bios_image, st.runtime_dir).string();
        if (st.launch.bios_from_command_line) {
            std::string reason;
            // Existence and kind come first, so bios_backend_for_file is never handed a FIFO,
            // where an ordinary open for reading would wait for a writer. The first test that
            // applies settles the reason.
            if (!file_exists(named)) {
                reason = "no such file";
            } else if (const char* kind = odd_kind(named)) {
                reason = std::string("it is ") + kind + ", not a regular file";
            } else if (own_on_offer && bios_backend_for_file(named.c_str(), nullptr, nullptr) == own) {
                if (psx_bios_activate(own)) return named;
                reason = "the build's own BIOS could not be activated";
            } else if (own_only_usable) {
                // This lookup is made only for the CRC and the size that go into the refusal text;
                // the backend it returns is dropped.
                uint32_t crc = 0;
                uint64_t size = 0;
                bios_backend_for_file(named.c_str(), &crc, &size);
                reason = bios_refusal_text(size, crc, module_dir,
                                           own && own->image && own->image->image_id ? own->image->image_id : "?");
            } else if (validate_bios_for_launch(named, module_dir, &reason)) {
                return named;
            }
            refuse_named_input("--bios", st.launch.bios_image, reason);
            return {};
        }
        if (!file_exists(named))
            std::fprintf(stderr, "quenvar: settings.toml [bios] path %s: no such file; it is not used\n",
                         st.launch.bios_image.c_str());
    }
    std::string candidate;
    // When the build's own BIOS is the only usable one and is on offer, candidate stays empty and
    // control falls through to the bundled image. Otherwise a path from settings.toml takes the
    // place of bios.cfg, which is then not read even if the named file is missing.
    if (!(own_only_usable && own_on_offer)) {
        if (st.launch.bios_explicit && !st.launch.bios_image.empty()) {
            candidate = resolve_bios_path(st.launch.bios_image, st.runtime_dir).string();
        } else {
            const fs::path cached = read_cached_path(st.argv0.c_str(), "bios.cfg");
            std::error_code ec;
            if (!cached.empty() && fs::is_regular_file(cached, ec)) candidate = cached.string();
        }
    }
    if (file_exists(candidate)) {
        if (validate_bios_for_launch(candidate, module_dir)) return candidate;
        // A refused candidate gives way to the build's own BIOS when that is on offer; without it
        // the run stops here.
        if (!own_on_offer) {
            no_bios();
            return {};
        }
    }
    if (own_on_offer) {
        const std::string path = resolve_bios_path(kBundledBiosRelativePath, st.runtime_dir).string();
        // Activation stands last in the chain, so it runs only for an image that exists and was
        // identified as the build's own.
        if (file_exists(path) && bios_backend_for_file(path.c_str(), nullptr, nullptr) == own && psx_bios_activate(own))
            return path;
        host_message(HostMessageKind::warning, "Bundled BIOS Missing",
                     std::string("This build ships its own BIOS (") + (own->image->image_id ? own->image->image_id : "?") +
                         "), but the bundled image is missing or does not match.\n\nExpected next to the executable:\n" +
                         kBundledBiosRelativePath + "\n\nReinstall or rebuild.");
        no_bios();
        return {};
    }
    const std::string name = st.values.game_name.empty() ? st.values.window_title : st.values.game_name;
    const std::string accepted = bios_accepted_images(module_dir);
    // Reached only when the own BIOS is not on offer and no candidate file exists. The player gets
    // the explanation, then the command-line hint, and the result is empty.
    host_message(HostMessageKind::information, name + " \xE2\x80\x94 PlayStation BIOS needed",
                 name + " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\nIn the next window, "
                        "select your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
                     accepted +
                     ". Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console or otherwise legally "
                     "obtain it.\n\n(This is NOT the game disc \xE2\x80\x94 that is asked for next.)");
    print_cannot_prompt(name + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + accepted + ")", "--bios");
    no_bios();
    return {};
}

}  // namespace QuenvarV4
