// The BIOS choice, its status line and the questions that enable Play, Finish and Generate.
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/setup/launcher_jobs.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;

namespace {

// Null or empty input gives an empty string. A path that cannot be made canonical, such as a
// missing file, is kept as typed, so the status line can still report on it. Canonical form lets
// launcher_model_request_bios_path see two spellings of one file as the same choice. The result is
// cut to 511 characters.
std::string resolve(const char* path) {
    if (!path || !path[0]) return {};
    std::error_code ec;
    fs::path r = fs::canonical(path, ec);
    std::string s = ec ? std::string(path) : r.string();
    if (s.size() > 511) s.resize(511);
    return s;
}

// 1 when a verdict was written into r; -1 when the host offers no check.
int host_check(const LauncherModel* m, const char* bios, TessorLauncherCBiosVerify* r) {
    *r = TessorLauncherCBiosVerify{};
    // The extended check takes precedence because it also receives the game file, or an empty
    // string when there is none. A return of 0 means a check exists but failed; r was zeroed
    // beforehand.
    const TessorLauncherCGameInfo* info = m->info;
    if (info && info->bios_verify_ex)
        return info->bios_verify_ex(info->bios_verify_user, bios, m->has_game_file ? m->game_file : "", r) ? 1 : 0;
    if (info && info->bios_verify) return info->bios_verify(bios, r) ? 1 : 0;
    return -1;
}

// Verdicts 0 and 3 refuse the disc, and only under a profile that verifies discs. Verdict 2
// therefore passes here, though launcher_model_netplay_disc_ok insists on 1.
bool disc_refused(const LauncherModel* m) {
    return m->profile && m->profile->verifies_discs && (m->disc.verdict == 0 || m->disc.verdict == 3);
}

bool size_known(const LauncherModel* m) { return m->has_game_file && std::strcmp(m->size_text, "--") != 0; }

// Tries the BIOS-only job first, then disc preparation. When neither can start, a trial BIOS
// choice is rolled back so that settings do not keep a path nothing is going to build.
void kick_generate(LauncherModel* m) {
    if (m->job_running) return;
    const TessorLauncherCGameInfo* info = m->info;
    if (!info || !info->setup_mode) {
        lm_bios_revert_uncommitted(m);
        m->setup_reopen = 0;
        return;
    }
    // The wizard and both BIOS dialogs close before a job begins; setup_reopen, if set by the
    // caller, survives the two job paths below to remember that the wizard was open.
    m->setup_wizard_open = 0;
    m->bios_confirm_open = 0;
    m->bios_play_prompt_open = 0;
    if (info->bios_prepare && m->settings.bios_path[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    // The sidecars are written before the job starts, so they already hold the trial BIOS path.
    // That is why undoing the trial has to write them again.
    if (m->has_game_file && (info->prepare_disc_progress || info->prepare_disc)) {
        lm_persist_setup_sidecars(m);
        launcher_model_start_prepare_disc(m, m->game_file);
        return;
    }
    // No job could start: undo the trial and show the wizard at step 1. The wizard is open again
    // at this point, so the reopen request is dropped.
    lm_bios_revert_uncommitted(m);
    m->setup_wizard_open = 1;
    m->setup_step = 1;
    m->setup_reopen = 0;
}

}  // namespace

extern "C" {

// Recomputes the BIOS flags and message from settings.bios_path; the questions further down read
// these flags and do not check the file themselves. Call it after each change of path, or they
// answer for the previous BIOS. A game without a BIOS choice counts as ok.
void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    m->bios_ok = m->bios_crc_differs = m->bios_needs_build = m->bios_not_required = 0;
    m->bios_message[0] = 0;
    const TessorLauncherCGameInfo* info = m->info;
    if (!info || !info->bios_selectable) {
        m->bios_ok = 1;
        return;
    }
    const char* path = m->settings.bios_path;
    TessorLauncherCBiosVerify r;
    const int answer = host_check(m, path, &r);
    // Without a host check, an empty path means OpenBIOS and is ok, while a chosen file only has
    // to be readable.
    if (answer < 0) {
        if (!path[0]) {
            m->bios_ok = 1;
            copy_str(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
        } else if (launcher_file_readable(path)) {
            m->bios_ok = 1;
        } else {
            copy_str(m->bios_message, sizeof m->bios_message, "BIOS file not found.");
        }
        return;
    }
    if (answer == 0) {
        copy_str(m->bios_message, sizeof m->bios_message, "BIOS verification failed.");
        return;
    }
    m->bios_not_required = r.not_applicable ? 1 : 0;
    // A BIOS that does not apply counts as ok, so it cannot hold up Play or Finish. needs_build is
    // honoured only with a path set, since an empty choice leaves nothing to build.
    m->bios_ok = r.ok || r.not_applicable;
    m->bios_crc_differs = r.crc_differs ? 1 : 0;
    m->bios_needs_build = path[0] && r.needs_build;
    // The extra byte guarantees a terminator even when the host filled r.message to its last
    // character.
    char msg[sizeof r.message + 1];
    std::memcpy(msg, r.message, sizeof r.message);
    msg[sizeof r.message] = 0;
    copy_str(m->bios_message, sizeof m->bios_message, msg);
    if (!path[0] && !m->bios_message[0] && m->bios_ok && !info->bios_name)
        copy_str(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
}

// Reads the flags of the last refresh. A BIOS reported as not required is not missing, whatever
// bios_ok says.
int launcher_model_bios_missing(const LauncherModel* m) {
    return m && m->info && m->info->bios_selectable && !m->bios_not_required && !m->bios_ok;
}

// Stores the path without asking for confirmation: the refresh reports a bad BIOS but does not
// reject it. Any trial state is dropped, so there is no earlier path to return to.
// launcher_model_request_bios_path is the variant that checks first.
void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    copy_str(m->settings.bios_path, LAUNCHER_PATH_MAX, resolve(path).c_str());
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = 0;
    m->bios_pending_path[0] = 0;
    m->bios_confirm_open = 0;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Checks a candidate before adopting it, with three outcomes: an unusable file is refused and
// settings stay as they are, one that needs a build becomes a trial or opens the confirm dialog,
// and the rest is stored and persisted at once. Requesting the current path changes nothing.
void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    const std::string candidate = resolve(path);
    if (candidate == m->settings.bios_path) return;
    TessorLauncherCBiosVerify r;
    const int answer = host_check(m, candidate.c_str(), &r);
    // An empty candidate skips the verdict handling, so going back to OpenBIOS cannot be refused
    // here.
    if (answer >= 0 && !candidate.empty()) {
        // A failed check is turned into a needs-build verdict, which leads to the trial or confirm
        // route below instead of a flat refusal.
        if (answer == 0) {
            r = TessorLauncherCBiosVerify{};
            r.needs_build = 1;
            copy_str(r.message, sizeof r.message, "BIOS verification failed.");
        }
        if (!r.ok && !r.needs_build) {
            copy_str(m->bios_message, sizeof m->bios_message, r.message[0] ? r.message : "That file is not a usable BIOS.");
            m->bios_unusable = 1;
            return;
        }
        if (r.needs_build) {
            copy_str(m->bios_pending_path, LAUNCHER_PATH_MAX, candidate.c_str());
            const char* msg = r.message[0] ? r.message
                                           : "This retail BIOS is not compiled into the current build. Generate & rebuild "
                                             "to add it (or Use OpenBIOS).";
            // The refresh below rewrites bios_message, so the text is held in keep and put back if
            // the refresh leaves the message empty.
            char keep[256];
            copy_str(keep, sizeof keep, msg);
            copy_str(m->bios_message, sizeof m->bios_message, keep);
            if (m->setup_wizard_open) {
                // Only the first trial records the path to return to. With A committed, picking B
                // and then C leaves bios_previous_path at A, so a revert skips B.
                if (!m->bios_uncommitted) copy_str(m->bios_previous_path, LAUNCHER_PATH_MAX, m->settings.bios_path);
                copy_str(m->settings.bios_path, LAUNCHER_PATH_MAX, candidate.c_str());
                m->bios_uncommitted = 1;
                launcher_model_refresh_bios_status(m);
                if (!m->bios_message[0]) copy_str(m->bios_message, sizeof m->bios_message, keep);
            } else {
                m->bios_confirm_open = 1;
            }
            return;
        }
    }
    // Reached by an empty path, a usable BIOS, or a host without a check. The choice is final, so
    // the trial fields are cleared before it is persisted.
    m->bios_unusable = 0;
    copy_str(m->settings.bios_path, LAUNCHER_PATH_MAX, candidate.c_str());
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = 0;
    m->bios_pending_path[0] = 0;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Turns the pending path into a trial choice and starts generation. The current path is saved
// before it is overwritten, because lm_bios_revert_uncommitted restores from that copy. Does
// nothing while a job runs.
void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_confirm_open = 0;
    copy_str(m->bios_previous_path, LAUNCHER_PATH_MAX, m->settings.bios_path);
    copy_str(m->settings.bios_path, LAUNCHER_PATH_MAX, m->bios_pending_path);
    m->bios_uncommitted = 1;
    launcher_model_refresh_bios_status(m);
    kick_generate(m);
}

// settings.bios_path was not touched while the dialog was open, so dropping the pending path is
// enough. The refresh replaces the candidate's message with the one for the BIOS still in use.
void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (!m) return;
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = 0;
    if (m->setup_reopen) {
        m->setup_wizard_open = 1;
        m->setup_reopen = 0;
    }
    launcher_model_refresh_bios_status(m);
}

// Puts the earlier path back and rewrites the sidecars, which may already name the trial BIOS.
// Without a trial it returns early, so calling it twice does no harm.
void lm_bios_revert_uncommitted(LauncherModel* m) {
    if (!m || !m->bios_uncommitted) return;
    copy_str(m->settings.bios_path, LAUNCHER_PATH_MAX, m->bios_previous_path);
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = 0;
    m->bios_pending_path[0] = 0;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Makes the trial permanent: settings already hold the new path, so only the way back is cleared.
// The BIOS flags are not recomputed here.
void lm_bios_commit_uncommitted(LauncherModel* m) {
    if (!m || !m->bios_uncommitted) return;
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = 0;
    m->bios_pending_path[0] = 0;
    lm_persist_setup_sidecars(m);
}

// Answers yes only when the BIOS itself is the obstacle. A running job, an unknown size or a
// refused disc gives 0, so the BIOS prompt does not appear for those. A BIOS that is merely not ok
// blocks here only if the game info has no bios_name.
int launcher_model_bios_blocks_play(const LauncherModel* m) {
    if (!m || !m->info || !m->info->bios_selectable || m->job_running || !size_known(m)) return 0;
    if (disc_refused(m) || !m->settings.bios_path[0]) return 0;
    return m->bios_needs_build || (!m->info->bios_name && !m->bios_ok);
}

// A null result means either that nothing blocks or that no rebuild is needed, so pair it with
// launcher_model_setup_needs_bios_regen, as launcher_model_can_start_bios_regen does. The first
// failing condition supplies the text.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
    if (!m || !m->info || !m->info->setup_mode || !m->info->bios_selectable || !m->settings.bios_path[0] ||
        !m->bios_needs_build)
        return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    // The BIOS-only job needs no disc, so the disc conditions below do not apply to it.
    if (m->info->bios_prepare) return nullptr;
    if (!m->info->prepare_disc_progress && !m->info->prepare_disc) return "Generate is unavailable (project/SDK not found)";
    if (!size_known(m)) return "Select a disc image first";
    if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count) return "Locate every disc of the set first";
    if (disc_refused(m)) return "Disc image not accepted";
    return nullptr;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = 1;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m) {
    if (!m) return;
    m->bios_play_prompt_open = 0;
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_play_prompt_open = 0;
    kick_generate(m);
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = 0;
}

int launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    return m && m->info && m->info->setup_mode && !m->info->setup_generate &&
           (m->info->prepare_disc_progress || m->info->prepare_disc);
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
    return m && m->info && m->info->setup_mode && m->info->bios_selectable && m->settings.bios_path[0] &&
           m->bios_needs_build;
}

int launcher_model_bios_prepare_available(const LauncherModel* m) {
    return m && m->info && m->info->setup_mode && m->info->bios_prepare;
}

namespace {
const char* text_or(const char* text, const char* otherwise) { return text && text[0] ? text : otherwise; }
}  // namespace

const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
    return text_or(m && m->info ? m->info->bios_prepare_title : nullptr, "Prepare this BIOS");
}

const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
    return text_or(m && m->info ? m->info->bios_prepare_note : nullptr,
                   "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
                   "machine, once; no disc or rebuild is needed. Or switch back to Quenvar BIOS to play now.");
}

const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
    return text_or(m && m->info ? m->info->bios_prepare_button : nullptr, "Prepare BIOS");
}

int launcher_model_can_start_bios_regen(const LauncherModel* m) {
    return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

// The wizard's state is noted before kick_generate closes it. If no job starts, kick_generate
// clears the note itself.
void launcher_model_setup_start_bios_regen(LauncherModel* m) {
    if (!launcher_model_can_start_bios_regen(m)) return;
    if (m->setup_wizard_open) m->setup_reopen = 1;
    kick_generate(m);
}

void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_wizard_open = 0;
    m->status[0] = 0;
    m->job_error[0] = 0;
}

int launcher_model_netplay_disc_ok(const LauncherModel* m) {
    if (!m || !m->netplay_enabled) return 0;
    if (!m->profile || !m->profile->verifies_discs) return 1;
    return m->has_game_file && m->disc.verdict == 1 && m->disc.tracks_ok && m->disc.title[0];
}

// A verifying profile decides by disc verdict alone; otherwise each checksum kind the game info
// declares must have matched. The BIOS condition applies in both cases.
int launcher_model_can_launch(const LauncherModel* m) {
    if (!m || !size_known(m) || m->job_running) return 0;
    if (m->profile && m->profile->verifies_discs) {
        if (disc_refused(m)) return 0;
    } else if (m->info) {
        const TessorLauncherCGameInfo* info = m->info;
        if (info->has_expected_crc32 && !m->crc32_matched) return 0;
        if (info->expected_sha256 && info->expected_sha256_count > 0 && !m->sha256_matched) return 0;
        if (info->expected_sha1_hex && info->expected_sha1_count > 0 && !m->sha1_matched) return 0;
    }
    if (m->info && m->info->bios_selectable && !m->bios_ok) return 0;
    return 1;
}

// Unlike launcher_model_can_launch this ignores checksums, but it wants the complete disc set and,
// where the game has a generate step, its result.
int launcher_model_can_finish_setup(const LauncherModel* m) {
    if (!m || m->job_running || !m->has_game_file) return 0;
    if (m->info && m->info->bios_selectable && !m->bios_ok) return 0;
    if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count) return 0;
    if (m->info && m->info->setup_generate && !m->setup_generated) return 0;
    if (disc_refused(m)) return 0;
    return 1;
}

// Hands the current game, disc and BIOS paths to the sidecar files and the host callback. It reads
// settings as they stand, trial BIOS included, so change the settings first and call this
// afterwards.
void lm_persist_setup_sidecars(LauncherModel* m) {
    if (!m) return;
    const TessorLauncherCGameInfo* info = m->info;
    const std::string game = m->has_game_file ? m->game_file : "";
    const std::string bios = info && info->bios_selectable ? m->settings.bios_path : "";
    std::string disc = game;
    if (m->disc_count >= 2) {
        std::string joined;
        bool any = false;
        // One line per disc in slot order, with slots that are not ready included, so a line's
        // position still gives the disc number.
        for (int i = 0; i < m->disc_count; ++i) {
            if (i) joined += '\n';
            joined += launcher_model_disc_path(m, i);
            any |= launcher_model_disc_ready(m, i) != 0;
        }
        // With no disc ready, or a joined list of 4160 characters or more, disc.cfg falls back to
        // the single game path.
        if (any && joined.size() < 4160) disc = joined;
    }
    if (!info || !info->setup_no_sidecars) {
        std::string dirs[3] = {"", launcher_exe_dir(), ""};
        if (m->relaunch_exe_path[0]) dirs[2] = fs::path(m->relaunch_exe_path).parent_path().string();
        for (int d = 0; d < 3; ++d) {
            // The first entry is written although its string is empty; the other two are skipped
            // when their directory is unknown.
            if (d > 0 && dirs[d].empty()) continue;
            launcher_sidecar_write(dirs[d], "rom.cfg", game);
            launcher_sidecar_write(dirs[d], "disc.cfg", disc);
            launcher_sidecar_write(dirs[d], "bios.cfg", bios);
        }
    }
    // The host callback runs even when sidecars are switched off. The strings passed belong to
    // this function and end with it, so a callback that needs them later must copy them.
    if (!info) return;
    if (m->disc_count >= 2 && info->setup_persist_discs) {
        const char* paths[LAUNCHER_MAX_DISCS];
        for (int i = 0; i < m->disc_count; ++i) paths[i] = launcher_model_disc_path(m, i);
        info->setup_persist_discs(info->setup_persist_user, paths, m->disc_count, bios.c_str());
    } else if (info->setup_persist) {
        info->setup_persist(info->setup_persist_user, game.c_str(), bios.c_str());
    }
}

}  // extern "C"
