/*
 * Draws the first-run setup dialog and the progress dialog of a running job, both as ImGui modals
 * rebuilt from the LauncherModel on each frame. draw_setup_wizard_modal is the entry: it polls the
 * job first, then shows job progress, the built-in file browser, the toolchain step or the media
 * step. Steps keep their choices in the model, and file picks come back through callbacks that
 * write to it, so the next frame shows the result. Starting a job closes the wizard popup so that
 * the progress popup can take its place. Button rectangles are gathered in one shared map, emptied
 * at the start of each draw, and outside code reads them by label.
 */
#include "launcher/pages/setup_wizard.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <array>
#include <filesystem>
#include <map>

#include "launcher/launcher_entry.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/mods/widgets.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/pickers.h"
#include "launcher/pages/widgets.h"
#include "launcher/setup/launcher_jobs.h"

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

// This program's bundled BIOS, under the name players see.
constexpr const char* kBuiltinBios = "Quenvar BIOS";
constexpr const char* kToolchainRepo = "https://github.com/olvast-toolchains/cmake-clang";
constexpr const char* kToolchainReleases = "https://github.com/olvast-toolchains/cmake-clang/releases";
constexpr const char* kDumpGuideName = "the Redump dumping guides";
constexpr const char* kDumpGuideUrl = "http://wiki.redump.org/index.php?title=Dumping_Guides";

// Keyed by the exact label passed to button(), so a translated label is stored in its translated
// form. The four values are x, y, width and height.
std::map<std::string, std::array<float, 4>> s_rects;  // last frame's wizard buttons, for scripted clicks

// Upper-cases the haystack but not the needle, so needles must be written in capitals: "Sony
// PlayStation" contains "PLAYSTATION", while a needle "PlayStation" would not be found. An empty
// haystack gives false even for an empty needle, because the outer loop does not run.
bool contains_ci(const char* hay, const char* needle) {
    const size_t n = std::strlen(needle);
    for (const char* h = hay; *h; ++h) {
        size_t i = 0;
        while (i < n && h[i] && std::toupper(static_cast<unsigned char>(h[i])) == needle[i]) ++i;
        if (i == n) return true;
    }
    return false;
}

// The built-in font has only Latin-1: dashes and ellipses fall back to plain ones.
std::string glyphs(const char* text) {
    std::string s = T(text);
    const char* dash = glyph_or("\xE2\x80\x94", 0x2014, "-");
    const char* dots = glyph_or("\xE2\x80\xA6", 0x2026, "...");
    for (auto [from, to] : {std::pair<const char*, const char*>{"\xE2\x80\x94", dash}, {"\xE2\x80\xA6", dots}}) {
        // When glyph_or hands back the original character the font can draw it, and there is
        // nothing to replace.
        if (!std::strcmp(from, to)) continue;
        // The search resumes after the inserted text, not at its start, so a replacement is not
        // scanned again. The byte lengths differ: a three-byte dash shrinks to a one-byte "-".
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + std::strlen(to)))
            s.replace(at, std::strlen(from), to);
    }
    return s;
}

// Wrap position 0 means the right edge of the window. The text is drawn unformatted, so a percent
// sign in a status or a path appears as it is.
void wrapped_colour(const LauncherTheme& th, int colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, colour));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Translates the format, fills it in, then applies the glyph fallbacks to the result. A
// translation must keep the same conversions in the same order, since snprintf reads the arguments
// by them. Pass C strings, not std::string, through the variable arguments. Output beyond 1023
// bytes is cut off.
template <typename... A>
std::string fmt(const char* format, A... args) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, T(format), args...);
    return glyphs(buf);
}

void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Wraps ImGui::Button so that the rectangle is recorded for setup_wizard_button_rect, also while
// the button is disabled. Two buttons with the same label in one frame would share one record, and
// the later one would win.
bool button(const char* label, ImVec2 size, bool enabled = true) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(label, size);
    // Reads the rectangle of the last submitted item, so nothing else may be drawn between the
    // button and this line.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    s_rects[label] = {a.x, a.y, b.x - a.x, b.y - a.y};
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

// Belongs to the item drawn just before it, so call it right after the button and before any
// further item. ImGui does not report hovering on a disabled item unless the flag asks for it. A
// null text shows nothing.
void disabled_tip(const char* text) {
    if (text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(text));
}

// Starts a row: the text is lowered to the baseline of a framed widget and SameLine keeps the row
// open for the path and the Browse button that follow.
void tag(const LauncherTheme& th, bool ok) {
    ImGui::AlignTextToFramePadding();
    text_colour(th, ok ? 13 : 14, ok ? "OK" : "Needed");
    ImGui::SameLine();
}

// Shortens a long path to the given width, or shows the "none" text for a null or empty one. It
// leaves the row open, so the caller's next item lands beside it.
void path_or_none(const LauncherTheme& th, const char* path, float width, const char* none) {
    char shown[LAUNCHER_PATH_MAX];
    if (path && path[0]) {
        elide_left(path, width, shown, sizeof shown);
        text_colour(th, 11, shown);
    } else {
        text_colour(th, 12, none);
    }
    ImGui::SameLine();
}

// What the game's media is called in the texts: the game info's word first, then the model's, then
// "ROM". Null and empty words are both passed over.
const char* media_word(const LauncherModel* m) {
    const char* w = m->info && m->info->media_word && m->info->media_word[0] ? m->info->media_word : nullptr;
    if (!w) w = m->media_word && m->media_word[0] ? m->media_word : "ROM";
    return w;
}

const char* game_title(const LauncherModel* m) { return m->title[0] ? m->title : "this game"; }

// The setup job's status and its error, when there are any.
void job_lines(const LauncherModel* m, const LauncherTheme& th) {
    if (m->status[0]) {
        gap(8);
        wrapped_colour(th, 13, glyphs(m->status));
    }
    if (m->job_error[0]) {
        gap(6);
        wrapped_colour(th, 14, glyphs(m->job_error));
    }
}

// Either callback is enough to offer the prepare step. It reads info without a check, so it may be
// called only where info is set, as in the wizard, which is drawn only when info exists and asks
// for setup.
bool has_prepare(const LauncherModel* m) { return m->info->prepare_disc_progress || m->info->prepare_disc; }

// A path alone is not enough: while size_text reads "--" the file does not count as chosen.
bool file_chosen(const LauncherModel* m) { return m->has_game_file && m->game_file[0] && std::strcmp(m->size_text, "--"); }

bool builtin_wanted() { return g_native_picker_failed; }

// Once the desktop dialog has failed, picks go straight to the built-in browser. The request is
// moved on, so the caller must not use it afterwards.
void open_pick(PickRequest r) {
    if (builtin_wanted()) open_builtin_picker(std::move(r));
    else request_file_picker(std::move(r));
}

// First step, shown when the game offers a toolchain. The same layout serves a first install and
// an update; the update flag changes the texts and adds the Skip button. Its choices live in the
// model, so they survive between frames.
void toolchain_step(LauncherModel* m, const LauncherTheme& th) {
    // An update is offered only for a toolchain that is already installed and that the player has
    // not chosen to keep. Without an installed one, the step reads as a first install even if an
    // update is flagged.
    const bool update = m->toolchain_ready && m->toolchain_update_available && !m->toolchain_keep_current;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 7));
    ImGui::TextUnformatted(T(update ? "Toolchain update" : "Build tools"));
    ImGui::PopStyleColor();
    wrapped_colour(th, 12, update ? fmt("%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                                        "install for this session, or install from an offline zip.",
                                        game_title(m))
                                  : fmt("%s builds game sources on your machine. Install the portable cmake/clang pack "
                                        "(cmake-clang-v1), or provide a matching zip for offline setup.",
                                        game_title(m)));
    gap(12);
    ImGui::TextUnformatted(T("1. Portable toolchain"));
    wrapped_colour(th, 12, glyphs("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles "
                                  "(no per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab "
                                  "a release asset from the repo below)."));
    if (update) {
        // The host reports no version texts: both are unknown.
        gap(4);
        text_colour(th, 14, fmt("Installed: %s   Latest: %s", glyphs("\xE2\x80\x94").c_str(), glyphs("\xE2\x80\x94").c_str()).c_str());
    }
    gap(4);
    text_colour(th, 12, "Source / manual download:");
    ImGui::SameLine();
    setup_url_link("olvast-toolchains/cmake-clang", kToolchainRepo);
    gap(6);
    // ImGui needs a bool to write to, so the model's flag goes through a local copy and is stored
    // back when the box is toggled.
    bool autodl = m->toolchain_auto_download != 0;
    if (ImGui::Checkbox(T(update ? "Download toolchain update" : "Download latest portable toolchain"), &autodl)) {
        m->toolchain_auto_download = autodl;
        // Choosing the download again drops an error left by an earlier attempt; unticking the box
        // leaves the error in place.
        if (autodl) m->job_error[0] = 0;
    }
    if (!m->toolchain_auto_download) {
        gap(8);
        ImGui::TextUnformatted(T("Toolchain zip"));
        wrapped_colour(th, 12, glyphs("Pick a cmake-clang-v1-*.zip from the releases of the toolchain repository."));
        setup_url_link("Open olvast-toolchains releases", kToolchainReleases);
        gap(4);
        tag(th, m->toolchain_zip[0] != 0);
        path_or_none(th, m->toolchain_zip, 320, "(none selected)");
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        const std::string browse = glyphs("Browse zip\xE2\x80\xA6");
        if (button(browse.c_str(), ImVec2(128, 32))) {
            PickRequest r;
            r.title = "Select cmake-clang-v1 toolchain zip";
            r.patterns = {"*.zip"};
            r.description = "Toolchain zip archives";
            // Reopens where the last zip came from: "/data/tools/pack.zip" starts the browser in
            // "/data/tools".
            if (m->toolchain_zip[0]) r.start_folder = std::filesystem::path(m->toolchain_zip).parent_path().string();
            // Runs when the pick ends, which may be several frames later, so the model must
            // outlive the request. A null path means cancelled and keeps the earlier zip and any
            // error.
            r.complete = [m](const char* path) {
                if (!path) return;
                copy_str(m->toolchain_zip, sizeof m->toolchain_zip, path);
                m->job_error[0] = 0;
            };
            open_pick(std::move(r));
        }
        ImGui::PopStyleVar();
    }
    job_lines(m, th);
    gap(14);
    // The model decides whether the step may go on; the button and its tip both follow this one
    // answer.
    const bool can = launcher_model_can_advance_toolchain(m) != 0;
    if (button(T(update ? "Update" : "Next"), ImVec2(140, 34), can)) {
        launcher_model_start_ensure_toolchain(m);
        // Closes the wizard only if a job really started. If none did, the step stays open and
        // job_lines can show the error.
        if (m->job_running) ImGui::CloseCurrentPopup();
    }
    if (!can) disabled_tip("Enable automatic download or select a toolchain zip");
    if (update) {
        ImGui::SameLine();
        if (button(T("Skip for now"), ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Keep the installed toolchain for this session."));
    }
    ImGui::SameLine();
    // Quitting is only noted in the model here; the rest of the frame is still drawn.
    if (button(T("Quit"), ImVec2(100, 34))) m->action = LAUNCHER_ACTION_QUIT;
}


void heading(const LauncherTheme& th, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, 7));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Second step, or the only one when no toolchain is offered: heading, BIOS, media, prepare,
// messages and bottom row, from top to bottom. Three flags shape it: selectable adds the BIOS
// section, confirm means the build exists and only the picks are missing, and regen means the
// chosen BIOS needs a new build. Needs m->info to be set.
void media_step(LauncherModel* m, const LauncherTheme& th) {
    const TessorLauncherCGameInfo* info = m->info;
    const SetupConsole kind = setup_console_kind(info->console_label);
    const bool psx = kind == SETUP_CONSOLE_PSX, gba = kind == SETUP_CONSOLE_GBA, snes = kind == SETUP_CONSOLE_SNES;
    const bool confirm = launcher_model_setup_media_confirm_only(m) != 0;
    const bool regen = launcher_model_setup_needs_bios_regen(m) != 0;
    const bool selectable = info->bios_selectable != 0;
    const char* word = media_word(m);
    const char* title = game_title(m);
    // The BIOS section takes number 1 when it is shown, which moves media to 2 and prepare to 3.
    // Without it they are 1 and 2.
    const char* media_no = selectable ? "2" : "1";
    const char* prepare_no = selectable ? "3" : "2";
    const bool checks_discs = m->profile && m->profile->verifies_discs;

    // 1. Heading.
    if (regen) {
        // Regen is tested before confirm, so a BIOS that needs a build decides the heading even
        // when the build is otherwise only waiting for confirmation. The model supplies its own
        // wording when it can prepare that BIOS.
        if (launcher_model_bios_prepare_available(m)) {
            heading(th, glyphs(launcher_model_bios_prepare_title(m)));
            wrapped_colour(th, 12, glyphs(launcher_model_bios_prepare_note(m)));
        } else {
            heading(th, glyphs("Rebuild required for this BIOS"));
            wrapped_colour(th, 12, fmt("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                                       "rebuild to compile this one in (you need a disc image for that), or switch back to "
                                       "%s to play now.",
                                       title, kBuiltinBios));
        }
    } else if (confirm) {
        heading(th, selectable ? fmt("Confirm BIOS and %s", word) : fmt("Confirm %s", word));
        if (psx && selectable)
            wrapped_colour(th, 12, fmt("This build is already generated. Select a PlayStation BIOS (or keep %s) and a "
                                       "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                                       "picks were cleared from settings.",
                                       kBuiltinBios, title));
        else if (selectable)
            wrapped_colour(th, 12, fmt("This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                                       "previous picks were cleared from settings.",
                                       word));
        else
            wrapped_colour(th, 12, fmt("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous "
                                       "pick was cleared from settings.",
                                       word));
    } else {
        heading(th, glyphs("Setup required"));
        std::string text;
        if (psx && selectable) text = fmt("%s needs a %s to launch. You must legally own the dumps.", title, word);
        else if (gba && selectable)
            text = fmt("%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you "
                       "must legally own these dumps).",
                       title, word);
        else if (selectable)
            text = fmt("%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally "
                       "own these dumps).",
                       title, word);
        else if (snes)
            text = fmt("%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally "
                       "own this dump).",
                       title, word);
        else
            text = fmt("%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).",
                       title, word);
        // The texts go from the most specific case to the plainest, so a console without wording
        // of its own still gets a sentence with its title and media word.
        wrapped_colour(th, 12, text);
    }
    gap(10);

    // 2. BIOS.
    if (selectable) {
        ImGui::TextUnformatted(T(psx ? "1. PlayStation BIOS (optional)" : gba ? "1. GBA BIOS (required)" : "1. BIOS"));
        if (psx)
            wrapped_colour(th, 12, fmt("Optional \xE2\x80\x94 %s is used unless you browse for a retail dump (exactly 512 KB).",
                                       kBuiltinBios));
        else if (gba)
            wrapped_colour(th, 12, glyphs("Needs gba_bios.bin (16 KB, SHA-1 300c20df\xE2\x80\xA6), dumped from your own Game Boy "
                                          "Advance; setup packages do not ship a redistributable GBA BIOS."));
        else
            wrapped_colour(th, 12, glyphs("Browse for a BIOS image required by this console."));
        tag(th, m->bios_ok != 0);
        // An empty path means the bundled BIOS on PlayStation, so its name is shown there. On
        // other consoles an empty path means nothing has been selected.
        path_or_none(th, m->settings.bios_path, 300, psx ? kBuiltinBios : "(none selected)");
        if (button(T("Browse BIOS"), ImVec2(120, 32)))
            request_bios_picker(m, psx ? "Select PlayStation BIOS (SCPH1001.BIN)" : gba ? "Select GBA BIOS (gba_bios.bin)" : "Select BIOS file",
                                builtin_wanted());
        if (psx) {
            ImGui::SameLine();
            // The bundled BIOS is stored as an empty path. That is why the button below requests
            // "" and is disabled when the path is already empty.
            const bool builtin = !m->settings.bios_path[0];
            char use[64];
            std::snprintf(use, sizeof use, "%s %s", T("Use"), kBuiltinBios);
            if (button(use, ImVec2(128, 32), !builtin)) launcher_model_request_bios_path(m, "");
            // The flag lets the tip appear on the disabled button too, where it says that this
            // BIOS is already selected.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", fmt(builtin ? "%s is already selected." : "Switch to bundled %s (no rebuild).", kBuiltinBios).c_str());
        }
        // Colour 14, the one used for errors and for "Needed", marks a message about a differing
        // checksum or a BIOS that needs a build; other messages are drawn in the plain note
        // colour.
        if (m->bios_message[0]) wrapped_colour(th, m->bios_crc_differs || m->bios_needs_build ? 14 : 12, glyphs(m->bios_message));
        gap(12);
    }

    // 3. Media.
    if (launcher_model_disc_count(m) < 2) {
        // Games with fewer than two discs get a single file row. From two discs on,
        // draw_setup_disc_frame draws one row per disc instead.
        ImGui::TextUnformatted(fmt("%s. %s image", media_no, word).c_str());
        if (psx) {
            wrapped_colour(th, 12, fmt("Quenvar games need a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
                                       "re-release image (.car). Note how many tracks this game needs: multitrack discs are "
                                       "usually Redump-formatted dumps. Make one from your physical disc as %s describe (%s); "
                                       "a single-track .bin or .iso cannot be converted to multitrack.",
                                       kDumpGuideName, kDumpGuideUrl));
            // The page opens only if mod_source_url_allowed accepts the address, the same check
            // that setup_url_link applies.
            if (ImGui::SmallButton(T("Open the dumping guides")) && mod_source_url_allowed(kDumpGuideUrl)) SDL_OpenURL(kDumpGuideUrl);
        } else {
            text_colour(th, 12, gba ? "Select your verified Game Boy Advance ROM (.gba)."
                                : snes ? "Select your Super Nintendo ROM (.sfc / .smc)." : "Select your game ROM file.");
        }
        bool ok = file_chosen(m);
        // For games whose discs are checked, a chosen file is not enough: verdicts 0 and 3 keep
        // the row at "Needed".
        if (ok && checks_discs) ok = m->disc.verdict != 0 && m->disc.verdict != 3;
        tag(th, ok);
        // The stored path is shown only while has_game_file is set, so text left in game_file does
        // not look like a current choice.
        path_or_none(th, m->has_game_file ? m->game_file : "", 360, "(none selected)");
        const std::string browse = fmt("Browse %s", word);
        if (button(browse.c_str(), ImVec2(128, 32))) {
            static const char* const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.chd"};
            const std::string pick = psx ? fmt("Select %s (.cue/.bin/.car/.chd)", word) : fmt("Select %s", word);
            request_rom_picker(m, pick.c_str(), psx ? kPsxPatterns : nullptr, psx ? 4 : 0,
                               psx ? "PlayStation disc (.cue/.bin/.car/.chd)" : nullptr, builtin_wanted());
        }
        if (checks_discs) draw_verdict_block(m, th, ImGui::GetContentRegionAvail().x);
        if (psx && m->has_game_file) {
            // The extension is empty for a .cue, .chd or .car file, so the hint appears only after
            // a .bin or .img was picked.
            const std::string ext = setup_track_image_ext(m->game_file);
            if (!ext.empty())
                wrapped_colour(th, 14, fmt("You picked a track image (%s). Prefer the matching .cue in the same folder so "
                                           "multitrack discs are handled correctly.",
                                           ext.c_str()));
        }
    } else {
        ImGui::TextUnformatted(fmt("%s. Disc images (%d)", media_no, launcher_model_disc_count(m)).c_str());
        draw_setup_disc_frame(m, th);
    }

    // 4. Prepare.
    if (!confirm && has_prepare(m)) {
        // Skipped when the build is only waiting for confirmation, because then there is nothing
        // to generate. The bottom row tests the same condition, so change both together.
        gap(12);
        if (info->prepare_step_title && info->prepare_step_title[0])
            ImGui::TextUnformatted(fmt("%s. %s", prepare_no, info->prepare_step_title).c_str());
        else
            ImGui::TextUnformatted(fmt(psx ? "%s. Generate from disc" : "%s. Convert raw dump (optional)", prepare_no).c_str());
        if (info->prepare_step_note && info->prepare_step_note[0]) wrapped_colour(th, 12, glyphs(info->prepare_step_note));
        else
            wrapped_colour(th, 12, glyphs(psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file "
                                                ".bin/.car) with the local SDK, then verifies digests against the game "
                                                "identity. Always point Generate at the .cue when one exists."
                                              : "If your disc image is a raw dump that this game cannot boot directly, convert "
                                                "it here. Output is written next to the game."));
        // The game's own label wins. Next comes the rebuild wording, used only when a rebuild is
        // both requested and possible, and then a default by console.
        const std::string label = info->prepare_button_label && info->prepare_button_label[0]
                                      ? glyphs(info->prepare_button_label)
                                  : info->rebuild_after_prepare && info->rebuild ? glyphs("Generate & rebuild\xE2\x80\xA6")
                                  : psx ? glyphs("Prepare disc\xE2\x80\xA6")
                                        : glyphs("Convert raw dump\xE2\x80\xA6");
        // Two ways in: use the game file picked above, in which case the button waits for it, or
        // ask for a separate input file and start the job once that pick completes.
        if (info->prepare_uses_game_file) {
            const bool can = file_chosen(m);
            if (button(label.c_str(), ImVec2(240, 32), can)) launcher_model_start_prepare_disc(m, m->game_file);
            if (!can) disabled_tip(fmt("Select a verified %s first", word).c_str());
        } else if (button(label.c_str(), ImVec2(240, 32))) {
            PickRequest r;
            if (psx) {
                r.title = "Select disc (.cue/.bin/.car)";
                r.patterns = {"*.cue", "*.bin", "*.car"};
                r.description = "PlayStation disc (.cue/.bin/.car)";
            } else {
                r.title = "Select raw disc dump to convert";
                // By the rule of pick_pattern_match the last pattern accepts names with a dot
                // anywhere: "dump.raw" matches, "dump" does not.
                r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
                r.description = "Disc dump";
            }
            // The job starts from here, when the pick completes, and not from the button press.
            // Cancelling starts nothing.
            r.complete = [m](const char* path) {
                if (path) launcher_model_start_prepare_disc(m, path);
            };
            open_pick(std::move(r));
        }
        if (m->job_running) ImGui::CloseCurrentPopup();
    }

    // 5. Status and error.
    job_lines(m, th);
    gap(14);

    // 6. Bottom row.
    if (info->toolchain_offered) {
        if (button(T("Back"), ImVec2(100, 34))) {
            // Returning to the toolchain step also withdraws "Skip for now", so an available
            // update is offered again. Status and error are cleared because both steps print them
            // through job_lines, and the old text would reappear there.
            m->setup_step = 0;
            m->toolchain_keep_current = 0;
            m->status[0] = 0;
            m->job_error[0] = 0;
        }
        ImGui::SameLine();
    }
    // Shown only when the prepare section above is not, since that section already holds a button
    // that builds. With regen set this means that the game has no prepare callback, or that the
    // build is only waiting for confirmation.
    if (regen && !(has_prepare(m) && !confirm)) {
        const bool prepare = launcher_model_bios_prepare_available(m) != 0;
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        const std::string label = glyphs(prepare ? launcher_model_bios_prepare_button(m) : "Generate & rebuild");
        // The blocker is both the condition and the explanation: null enables the button, any text
        // disables it and becomes its tip.
        if (button(label.c_str(), ImVec2(220, 34), !blocker)) {
            launcher_model_setup_start_bios_regen(m);
            if (m->job_running) ImGui::CloseCurrentPopup();
        }
        if (blocker) disabled_tip(blocker);
        ImGui::SameLine();
        char use[64];
        std::snprintf(use, sizeof use, "%s %s", T("Use"), kBuiltinBios);
        if (button(use, ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", fmt("Play now with the bundled %s (no rebuild).", kBuiltinBios).c_str());
        ImGui::SameLine();
    } else if (info->setup_generate) {
        // With setup_generate there is no Continue button: the wizard finishes by itself on the
        // first frame in which the model allows it. A pending relaunch holds this back, so the
        // action stays as it was set.
        if (launcher_model_can_finish_setup(m) && m->action != LAUNCHER_ACTION_RELAUNCH) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
    } else {
        char label[64];
        // Copied into a local buffer because the string made by fmt is gone at the end of this
        // statement, while the label is needed further down. Labels longer than the buffer are not
        // expected to fit.
        if (confirm) copy_str(label, sizeof label, (selectable ? fmt("Confirm BIOS and %s", word) : fmt("Confirm %s", word)).c_str());
        else copy_str(label, sizeof label, T("Continue to launcher"));
        const bool can = launcher_model_can_finish_setup(m) != 0;
        if (button(label, ImVec2(220, 34), can)) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
        if (!can) {
            const char* why = setup_finish_blocker(m);
            // The one reason with a %s in it is returned exactly when no game file is set, so only
            // that case is filled in with the media word. A new reason with a placeholder would
            // need the same care here.
            if (why && !m->has_game_file) disabled_tip(fmt(why, word).c_str());
            else disabled_tip(why);
        }
        ImGui::SameLine();
    }
    if (button(T("Quit"), ImVec2(100, 34))) m->action = LAUNCHER_ACTION_QUIT;
}

}  // namespace

// Finds the console from a free-text label; the first match wins and case does not matter.
// "Nintendo Game Boy Advance" gives GBA. A null, empty or unknown label gives OTHER, which selects
// the generic texts.
SetupConsole setup_console_kind(const char* label) {
    if (!label || !label[0]) return SETUP_CONSOLE_OTHER;
    if (contains_ci(label, "PLAYSTATION") || contains_ci(label, "PSX") || contains_ci(label, "PS1")) return SETUP_CONSOLE_PSX;
    if (contains_ci(label, "GAME BOY ADVANCE") || contains_ci(label, "GBA")) return SETUP_CONSOLE_GBA;
    if (contains_ci(label, "SUPER NINTENDO") || contains_ci(label, "SNES")) return SETUP_CONSOLE_SNES;
    return SETUP_CONSOLE_OTHER;
}

// Returns the extension as the path spells it, such as ".BIN" for "/games/Disc.BIN", or an empty
// string for other types and for null.
std::string setup_track_image_ext(const char* path) {
    if (!path) return "";
    const char* dot = std::strrchr(path, '.');
    // The last dot may belong to a folder: "/games/v1.2/disc" yields ".2/disc", and the slash in
    // it shows that the file itself has no extension.
    if (!dot || std::strchr(dot, '/')) return "";
    return lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img") ? std::string(dot) : "";
}

// Gives the first reason that setup cannot finish, or null when none of these applies. The missing
// file must stay first, because the caller fills in the %s whenever has_game_file is unset. The
// texts are untranslated; disabled_tip and fmt look them up.
const char* setup_finish_blocker(const LauncherModel* m) {
    if (!m) return nullptr;
    if (!m->has_game_file) return "Select a %s first";
    if (m->job_running) return "Wait for the current job to finish";
    const bool selectable = m->info && m->info->bios_selectable;
    if (selectable && m->bios_needs_build)
        return launcher_model_bios_prepare_available(m) ? "Prepare this BIOS first, or switch to Quenvar BIOS"
                                                        : "Generate & rebuild with this BIOS first, or switch to Quenvar BIOS";
    if (selectable && !m->bios_ok) return "BIOS check required";
    // Track layout matters here only when netplay is on and the profile checks discs; otherwise a
    // bad layout does not hold up setup.
    if (m->netplay_enabled && m->profile && m->profile->verifies_discs && !m->disc.tracks_ok)
        return "Disc mount / track layout not accepted";
    return nullptr;
}

// Shortens text until fits accepts it with the ellipsis added; text that fits as a whole is
// returned unchanged and null counts as empty. The search assumes that a shorter text fits
// whenever a longer one does. If no prefix fits, only the ellipsis is returned.
std::string setup_two_line_status(const char* text, const std::function<bool(const std::string&)>& fits,
                                  const char* ellipsis) {
    const std::string s = text ? text : "";
    if (fits(s)) return s;
    // Halving over the byte length; each cut is moved back onto the start of a UTF-8 character.
    auto cut = [&](size_t n) {
        while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        return n;
    };
    // lo is a length known to fit, or 0, and hi the largest still possible. Take "ABCDEFGH", a
    // limit of 6 characters and "...": 4 is too long, so hi is 3; 2 fits, so lo is 2; 3 fits, and
    // the result is "ABC...".
    size_t lo = 0, hi = s.size();
    while (lo < hi) {
        // Rounds up, so that with lo 2 and hi 3 the middle is 3 and the loop moves on. Moving back
        // to a character start can still land on lo, and the break below ends the loop in that
        // case instead of repeating it forever.
        const size_t mid = cut((lo + hi + 1) / 2);
        if (mid > lo && fits(s.substr(0, mid) + ellipsis)) lo = mid;
        else if (mid <= lo) break;
        else hi = mid - 1;
    }
    return s.substr(0, cut(lo)) + ellipsis;
}

// Case matters: "WARNING" counts only at the start, the other two phrases anywhere in the text.
// The caller passes the untranslated status, since a translation would not contain these words.
bool setup_status_warns(const char* text) {
    return text && (std::strncmp(text, "WARNING", 7) == 0 || std::strstr(text, "Do not close") || std::strstr(text, "DO NOT"));
}

// Counts only the newly found discs, so 2 gives "Located 2 more disc image(s)."; zero or less
// gives the advice to browse.
std::string setup_autofill_status(int found) {
    if (found > 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Located %d more disc image(s).", found);
        return buf;
    }
    return "No sibling disc images found next to the one you picked -- browse for them.";
}

// Draws text that acts as a link: underline, hand cursor and the full address as a tip while
// hovered. It takes its colours from the global theme g_th, which must be set before the call.
void setup_url_link(const char* label, const char* url) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(*g_th, 10));
    ImGui::TextUnformatted(T(label));
    ImGui::PopStyleColor();
    // Taken right after the text, because the underline is drawn from the bounds of the last item.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered()) {
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, theme_u32(*g_th, 10));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url);
        if (ImGui::IsMouseClicked(0) && mod_source_url_allowed(url)) SDL_OpenURL(url);
    }
}

// Gives x, y, width and height as recorded by the latest wizard draw. An unknown or null label
// returns false and leaves rect untouched. Labels must match in full, including a suffix such as
// "##disc0".
bool setup_wizard_button_rect(const char* label, float rect[4]) {
    const auto it = s_rects.find(label ? label : "");
    if (it == s_rects.end()) return false;
    for (int i = 0; i < 4; ++i) rect[i] = it->second[size_t(i)];
    return true;
}

// Lists a multi-disc game with one Browse button per disc and a button that searches for the rest.
// The count turns to colour 13 when all discs are located. Picks go to the model by disc index.
void draw_setup_disc_frame(LauncherModel* m, const LauncherTheme& th) {
    const int count = launcher_model_disc_count(m), ready = launcher_model_discs_ready_count(m);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(th, ready == count ? 13 : 14));
    ImGui::Text(T("%d of %d located"), ready, count);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    text_colour(th, 12, "- all discs are required.");
    ImGui::SameLine();
    text_colour(th, 12, "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        ImGui::TextUnformatted(T("Quenvar games need a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
                                 "re-release image (.car)."));
        ImGui::Spacing();
        ImGui::TextUnformatted(fmt("A single-track .bin or .iso cannot be converted to multitrack; Redump-style dumps are the "
                                   "usual source. Make one from your physical disc as %s describe (%s).",
                                   kDumpGuideName, kDumpGuideUrl)
                                   .c_str());
        ImGui::Spacing();
        ImGui::TextUnformatted(T("Always point Generate at the .cue when one exists."));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle& st = ImGui::GetStyle();
    // Sized to hold all rows without scrolling: three discs with 23-pixel rows and 8 pixels of
    // padding give 3 * 23 + 16 = 85.
    const float h = float(count) * ImGui::GetFrameHeightWithSpacing() + 2 * st.WindowPadding.y;
    ImGui::BeginChild("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar);
    const float row_w = ImGui::GetContentRegionAvail().x;
    for (int i = 0; i < count; ++i) {
        // Gives the widgets of each row their own ImGui ids; it must be matched by the PopID at
        // the end of the row.
        ImGui::PushID(i);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(launcher_model_disc_label(m, i));
        ImGui::SameLine(72);
        char shown[LAUNCHER_PATH_MAX];
        // Held at 0 or more, since a very narrow window would otherwise hand a negative width to
        // elide_left.
        const float room = std::max(0.0f, row_w - 100);
        if (launcher_model_disc_ready(m, i)) {
            const char* path = launcher_model_disc_path(m, i);
            text_colour(th, 11, elide_left(path, room, shown, sizeof shown));
            // The row may show a shortened path, so the tip gives the whole one.
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
        } else if (const char* name = launcher_model_disc_suggested_name(m, i); name[0]) {
            text_colour(th, 12, elide_left(name, room, shown, sizeof shown));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip(T("Look for a file named:\n%s"), name);
        } else {
            text_colour(th, 12, "(not selected)");
        }
        // Places the button against the right edge; 88 is its width in the next call and the two
        // must change together.
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88);
        // The part after "##" is not displayed. It is needed besides PushID because s_rects is
        // keyed by label alone, and plain "Browse" labels would overwrite one another.
        if (button(fmt("Browse##disc%d", i).c_str(), ImVec2(88, 0))) {
            PickRequest r;
            r.title = fmt("Select %s (.cue/.bin/.car/.chd)", launcher_model_disc_label(m, i));
            r.patterns = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
            r.description = "Disc image (.cue .bin .img .iso .car .chd)";
            // The index is captured by value, because the pick can complete after this loop has
            // ended.
            r.complete = [m, i](const char* path) {
                if (path) launcher_model_set_disc_path(m, i, path);
            };
            open_pick(std::move(r));
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // The search needs one located disc to start from and at least one still missing. With 1 of 3
    // it is enabled; with 0 of 3 it is disabled and explained by the tip; with 3 of 3 it is
    // disabled without a tip.
    const bool can = ready > 0 && ready < count;
    if (button(T("Find other discs"), ImVec2(150, 28), can))
        copy_str(m->status, sizeof m->status, setup_autofill_status(launcher_model_autofill_sibling_discs(m)).c_str());
    if (!can && ready == 0) disabled_tip("Pick one disc first, then this looks for the rest.");
}

// Shows the running job's title, status, progress and error. Call it outside any other popup, as
// the wizard does after its EndPopup, so that it opens at the top level and not nested.
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& th) {
    const char* id = "Setup progress";
    // OpenPopup is called only while the popup is closed, so it is not opened anew on each frame
    // of the job.
    if (m->job_running && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    // ImGui wants EndPopup only after a successful begin, so returning here without it is correct.
    if (!ImGui::BeginPopupModal(id, nullptr,
                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    const char* title = m->job_title[0]                                                  ? m->job_title
                        : m->info && m->info->prepare_button_label && m->info->prepare_button_label[0] ? m->info->prepare_button_label
                                                                                         : "Setup";
    heading(th, glyphs(title));
    wrapped_colour(th, 12, fmt("Please wait \xE2\x80\x94 %s is working. Do not close this window.", game_title(m)));
    gap(14);
    const std::string status = glyphs(m->status[0] ? m->status : "Working\xE2\x80\xA6");
    const float width = ImGui::GetContentRegionAvail().x, line = ImGui::GetTextLineHeight();
    // Measures the text wrapped to the window's width and allows two lines plus one pixel of
    // slack. With 13-pixel lines the limit is 27, so two lines (26) pass and three (39) do not.
    const std::string shown = setup_two_line_status(
        status.c_str(), [&](const std::string& t) { return ImGui::CalcTextSize(t.c_str(), nullptr, false, width).y <= 2 * line + 1; },
        glyph_or("\xE2\x80\xA6", 0x2026, "..."));
    const float top = ImGui::GetCursorPosY();
    wrapped_colour(th, setup_status_warns(m->status) ? 14 : 7, shown);
    // Reserves the height of two lines even for a short status, so the bar below does not jump
    // when the text changes length.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), top + 2 * line + ImGui::GetStyle().ItemSpacing.y));
    gap(8);
    // A negative progress means that the amount done is not known; the spinner value then moves
    // the bar instead.
    const float fill = m->job_progress >= 0 ? m->job_progress : m->job_spinner;
    // The empty overlay text replaces the percentage that ImGui would print by default.
    ImGui::ProgressBar(std::clamp(fill, 0.0f, 1.0f), ImVec2(-1, 14), "");
    if (m->job_error[0]) wrapped_colour(th, 14, glyphs(m->job_error));
    if (!m->job_running) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Call once per frame. A running job is shown even outside setup mode; the wizard itself needs
// setup mode and setup_wizard_open.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& th) {
    // Cleared before any return, so rectangles of buttons that are no longer drawn cannot be
    // found.
    s_rects.clear();
    if (!m) return;
    const bool setup = m->info && m->info->setup_mode;
    if (!m->job_running && !(setup && m->setup_wizard_open)) return;
    // Polled before choosing what to draw, because this can end the job. That is why job_running
    // and the wizard conditions are tested again below.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, th);
        return;
    }
    // A job started outside setup passes the first test; if the poll has just ended it, there is
    // no wizard to draw.
    if (!setup || !m->setup_wizard_open) return;
    const char* id = "First-run setup";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    const bool browsing = builtin_picker_open();
    // At least 520 wide and at most 92 percent of the viewport's height; a height of 0 in the next
    // call lets the content decide within that.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
    ImGui::SetNextWindowSize(ImVec2(browsing ? 720.0f : 640.0f, 0));
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The built-in browser takes over this popup's contents while it is open, and the step returns
    // once the pick ends.
    if (browsing) {
        draw_builtin_picker_contents(m, th);
    } else if (m->info->toolchain_offered && m->setup_step == 0) {
        toolchain_step(m, th);
    } else {
        media_step(m, th);
    }
    // Covers jobs started and wizards finished by the step just drawn, whichever button caused it.
    if (m->job_running || !m->setup_wizard_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // Opens the progress dialog in the same frame in which the job began, after the wizard's popup
    // has ended, so there is no frame without a dialog.
    if (m->job_running) draw_setup_progress_modal(m, th);
}
