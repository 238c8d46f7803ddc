/*
 * Runs the launcher's long setup work on one worker thread and brings the outcome back to the
 * model. A start function checks its preconditions and calls start, which fills the single shared
 * job and launches the thread; the worker calls the matching game callback and publishes its
 * result under s_lock. launcher_model_poll_prepare_disc has to be called repeatedly: it copies
 * progress into the model and, once the job is done, joins the thread and applies the outcome. The
 * worker does not touch the model, so the model's fields change only on the threads that call
 * these functions.
 */
#include "launcher/setup/launcher_jobs.h"

#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "launcher/model/launcher_model.h"

namespace {

// The input fields are written before the thread starts and stay unchanged until start has joined
// it, so the worker reads them without the lock.
struct Job {
    // The model that is owed the result; null once the result has been collected.
    LauncherModel* model = nullptr;
    int kind = 0;
    int toolchain_mode = 0;
    char input_path[LAUNCHER_PATH_MAX] = {};
    // Written by the worker, read by the poll, both under s_lock.
    char out_path[LAUNCHER_PATH_MAX] = {};
    char message[256] = {};
    char progress_text[256] = {};
    // Negative means no known fraction, and the poll then leaves the model's value alone.
    float progress = -1;
    bool progress_dirty = false;
    bool ok = false;
    bool done = false;
};

std::mutex s_lock;
Job s_job;
// Has to be joined before it is assigned again: assigning over a joinable std::thread ends the
// program.
std::thread s_worker;

// Indexed by job kind, so the order has to follow the LAUNCHER_JOB_ values and a new kind needs an
// entry here.
const char* const kMissing[] = {"No prepare callback.",      "No rebuild callback.",          "No toolchain ensure callback.",
                                "No PGO optimize callback.", "No FMV timing optimize callback.", "No BIOS prepare callback."};

// Runs on whichever thread the callback reports from. A null or empty text keeps the previous one,
// so (null, 0.5) moves the bar and leaves the words as they were.
extern "C" void prep_progress_cb(void* job, const char* text, float fraction) {
    if (!job) return;
    Job* j = static_cast<Job*>(job);
    std::lock_guard<std::mutex> g(s_lock);
    j->progress = fraction;
    if (text && text[0]) copy_str(j->progress_text, sizeof j->progress_text, text);
    j->progress_dirty = true;
}

// Takes the game info by value, so the worker does not depend on the model's pointer while it
// runs. Results collect in local buffers because s_lock cannot be held across a callback:
// prep_progress_cb takes the same non-recursive mutex.
void prep_thread_main(Job* j, TessorLauncherCGameInfo info) {
    char out[LAUNCHER_PATH_MAX] = {};
    char msg[256] = {};
    int kind = j->kind;
    // Keeps the kMissing lookup below in range.
    if (kind < 0 || kind > 5) kind = 0;
    // Stays -1 when no callback is set for the kind; above 0 is success and 0 is a failure that
    // the callback explains in msg.
    int result = -1;
    switch (kind) {
        case LAUNCHER_JOB_PREPARE_DISC:
            if (info.prepare_disc_progress)
                result = info.prepare_disc_progress(j->input_path, out, sizeof out, msg, sizeof msg, prep_progress_cb, j);
            else if (info.prepare_disc) result = info.prepare_disc(j->input_path, out, sizeof out, msg, sizeof msg);
            break;
        case LAUNCHER_JOB_REBUILD:
            if (info.rebuild) result = info.rebuild(j->input_path, out, sizeof out, msg, sizeof msg, prep_progress_cb, j);
            break;
        case LAUNCHER_JOB_TOOLCHAIN:
            // Only mode 0, installing from a zip, passes a path; the download modes pass null.
            if (info.toolchain_ensure)
                result = info.toolchain_ensure(j->toolchain_mode, j->toolchain_mode == 0 && j->input_path[0] ? j->input_path : nullptr,
                                               msg, sizeof msg, prep_progress_cb, j);
            break;
        case LAUNCHER_JOB_PGO:
            if (info.pgo_optimize) result = info.pgo_optimize(j->input_path, out, sizeof out, msg, sizeof msg, prep_progress_cb, j);
            break;
        case LAUNCHER_JOB_FMV_TIMING:
            if (info.fmv_timing_optimize)
                result = info.fmv_timing_optimize(j->input_path, out, sizeof out, msg, sizeof msg, prep_progress_cb, j);
            break;
        case LAUNCHER_JOB_BIOS_PREPARE:
            if (info.bios_prepare) result = info.bios_prepare(j->input_path, msg, sizeof msg, prep_progress_cb, j);
            break;
        default:
            break;
    }
    // A callback that itself returns a negative value also gets this text in place of its own.
    if (result < 0) copy_str(msg, sizeof msg, kMissing[kind]);
    const bool ok = result > 0;
    // These two callbacks have no output parameter, so a marker fills the path.
    if (ok && (kind == LAUNCHER_JOB_TOOLCHAIN || kind == LAUNCHER_JOB_BIOS_PREPARE)) copy_str(out, sizeof out, "ok");
    // Everything is published under one lock together with done, so the poll cannot see done
    // without its result.
    std::lock_guard<std::mutex> g(s_lock);
    j->ok = ok;
    std::memcpy(j->out_path, out, sizeof out);
    std::memcpy(j->message, msg, sizeof msg);
    j->done = true;
}

const char* or_default(const char* text, const char* fallback) { return text && text[0] ? text : fallback; }

const char* busy_text(const TessorLauncherCGameInfo* info, int kind) {
    switch (kind) {
        case LAUNCHER_JOB_REBUILD: return "Building game\xE2\x80\xA6";
        case LAUNCHER_JOB_PGO:
            return or_default(info->pgo_busy_text, "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6");
        case LAUNCHER_JOB_FMV_TIMING: return or_default(info->fmv_timing_busy_text, "Regenerating sources and rebuilding\xE2\x80\xA6");
        case LAUNCHER_JOB_BIOS_PREPARE: return "Compiling your BIOS for this build\xE2\x80\xA6";
        case LAUNCHER_JOB_TOOLCHAIN: return "";
        default: return "Preparing disc image\xE2\x80\xA6";
    }
}

// Expects the caller to have checked that no job is running. It clears the previous error and
// title, so text meant to stay has to be written after this call.
void start(LauncherModel* m, int kind, const char* path, int toolchain_mode = 0) {
    if (s_worker.joinable()) s_worker.join();  // a collected job's thread
    {
        std::lock_guard<std::mutex> g(s_lock);
        // Resetting is possible only after the join above, since the worker holds a pointer to
        // this same object.
        s_job = Job{};
        s_job.model = m;
        s_job.kind = kind;
        copy_str(s_job.input_path, sizeof s_job.input_path, path);
        s_job.toolchain_mode = toolchain_mode;
    }
    m->job_running = 1;
    m->job_spinner = 0;
    m->job_progress = -1;
    m->job_error[0] = 0;
    m->job_title[0] = 0;
    if (kind == LAUNCHER_JOB_BIOS_PREPARE) copy_str(m->job_title, sizeof m->job_title, "Prepare this BIOS");
    if (kind == LAUNCHER_JOB_PGO) copy_str(m->job_title, sizeof m->job_title, "Optimize FMV Playback");
    if (kind == LAUNCHER_JOB_FMV_TIMING) copy_str(m->job_title, sizeof m->job_title, "Apply FMV Timing Opt");
    // The toolchain job's status depends on its mode, so its caller writes it.
    if (kind != LAUNCHER_JOB_TOOLCHAIN) copy_str(m->status, sizeof m->status, busy_text(m->info, kind));
    try {
        s_worker = std::thread(prep_thread_main, &s_job, *m->info);
    } catch (const std::system_error&) {
        m->job_running = 0;
        copy_str(m->job_error, sizeof m->job_error, "Failed to start prepare thread.");
        m->status[0] = 0;
    }
}

bool has_setup(const LauncherModel* m) { return m && m->info; }

}  // namespace

extern "C" {

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    if (!has_setup(m) || m->job_running || !path || !path[0]) return;
    if (!m->info->prepare_disc_progress && !m->info->prepare_disc) return;
    // The copy stays valid even if path points into the model's own game_file, which the next call
    // replaces.
    const std::string p = path;
    if (p != m->game_file) launcher_model_set_rom(m, p.c_str());
    lm_persist_setup_sidecars(m);
    start(m, LAUNCHER_JOB_PREPARE_DISC, p.c_str());
}

void launcher_model_start_rebuild(LauncherModel* m) {
    if (!has_setup(m) || m->job_running) return;
    launcher_model_begin_rebuild_locked(m);
}

// Call it without s_lock held, because start takes that lock. It does not test job_running, so the
// caller has to; the poll clears the flag before chaining into it.
void launcher_model_begin_rebuild_locked(LauncherModel* m) {
    if (!has_setup(m) || !m->info->rebuild) return;
    if (!m->has_game_file) {
        copy_str(m->job_error, sizeof m->job_error, "Select a ROM before rebuilding.");
        return;
    }
    start(m, LAUNCHER_JOB_REBUILD, m->game_file);
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
    if (has_setup(m) && !m->job_running && m->info->pgo_optimize) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m) m->pgo_confirm_open = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    if (!m) return;
    // Closed before the checks, so a refused request does not leave the dialog open.
    m->pgo_confirm_open = 0;
    // Checked again because another job may have started while the dialog was open.
    if (!has_setup(m) || m->job_running || !m->info->pgo_optimize) return;
    if (!m->has_game_file) {
        copy_str(m->job_error, sizeof m->job_error, "Select a disc image before optimizing FMV.");
        return;
    }
    start(m, LAUNCHER_JOB_PGO, m->game_file);
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    if (has_setup(m) && !m->job_running && m->info->fmv_timing_optimize) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m) m->fmv_timing_confirm_open = 0;
}

// Follows the same order as the PGO dialog: close, check again, then require a disc image.
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    if (!m) return;
    m->fmv_timing_confirm_open = 0;
    if (!has_setup(m) || m->job_running || !m->info->fmv_timing_optimize) return;
    if (!m->has_game_file) {
        copy_str(m->job_error, sizeof m->job_error, "Select a disc image before applying FMV timing.");
        return;
    }
    start(m, LAUNCHER_JOB_FMV_TIMING, m->game_file);
}

void launcher_model_begin_bios_prepare(LauncherModel* m) {
    if (!has_setup(m) || m->job_running || !m->info->bios_prepare || !m->settings.bios_path[0]) return;
    start(m, LAUNCHER_JOB_BIOS_PREPARE, m->settings.bios_path);
}

// Ends in one of three ways: the existing toolchain is accepted and setup moves to step 1, an
// error is set, or an install job starts.
void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!has_setup(m) || m->job_running) return;
    const TessorLauncherCGameInfo* info = m->info;
    if (!info->toolchain_offered) {
        m->toolchain_ready = 1;
        m->setup_step = 1;
        return;
    }
    bool update = false, usable = false;
    if (m->toolchain_update_available) {
        // An available update counts as wanted until the user has chosen to keep the current
        // toolchain.
        update = !m->toolchain_keep_current;
        if (!m->toolchain_ready && info->toolchain_ready && info->toolchain_ready()) m->toolchain_ready = 1;
        usable = m->toolchain_ready;
    } else {
        usable = m->toolchain_ready || (info->toolchain_ready && info->toolchain_ready());
    }
    if (usable && !update) {
        m->toolchain_ready = 1;
        m->setup_step = 1;
        m->job_error[0] = 0;
        copy_str(m->status, sizeof m->status, "Using existing portable toolchain.");
        return;
    }
    if (!info->toolchain_ensure) {
        copy_str(m->job_error, sizeof m->job_error, "Toolchain install is not available in this build.");
        return;
    }
    const bool kept = m->toolchain_ready && (!m->toolchain_update_available || m->toolchain_keep_current);
    if (!kept && !m->toolchain_auto_download && !m->toolchain_zip[0]) {
        copy_str(m->job_error, sizeof m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    // With automatic download, a wanted update gives 2 and a first install gives 1. Without it the
    // mode is 0 even for an update, which then comes from the chosen zip.
    const int mode = m->toolchain_auto_download ? (update ? 2 : 1) : 0;
    start(m, LAUNCHER_JOB_TOOLCHAIN, mode == 0 ? m->toolchain_zip : "", mode);
    // A thread that failed to start has left its error in the model; going on would announce an
    // install that is not running.
    if (!m->job_running) return;
    copy_str(m->job_title, sizeof m->job_title, update ? "Updating build tools\xE2\x80\xA6" : "Installing build tools\xE2\x80\xA6");
    copy_str(m->status, sizeof m->status,
             mode == 2 ? "Downloading toolchain update\xE2\x80\xA6"
                       : mode == 1 ? "Downloading portable cmake/clang\xE2\x80\xA6" : "Installing toolchain from zip\xE2\x80\xA6");
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
    if (!has_setup(m) || !m->info->toolchain_offered || !m->toolchain_ready || !m->toolchain_update_available) return;
    // Remembered so that launcher_model_start_ensure_toolchain stops treating the update as
    // wanted; a successful install clears it.
    m->toolchain_keep_current = 1;
    m->setup_step = 1;
    m->job_error[0] = 0;
    copy_str(m->status, sizeof m->status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

// Without an offered toolchain there is nothing to wait for. A ready toolchain with an undecided
// update still gives 0 unless automatic download is on or a zip is chosen.
int launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (!m || !m->info || !m->info->toolchain_offered) return 1;
    if (m->job_running) return 0;
    return (m->toolchain_ready && (!m->toolchain_update_available || m->toolchain_keep_current)) ||
           m->toolchain_auto_download || m->toolchain_zip[0];
}

void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (!m || !m->job_running) return;
    // Grows by 0.02 a call and so wraps after about 50 calls; its speed follows the polling rate.
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f) m->job_spinner = 0;
    int kind;
    bool ok;
    char out[LAUNCHER_PATH_MAX], msg[256];
    {
        std::lock_guard<std::mutex> g(s_lock);
        // The job slot is shared by all models, so a job started for another model is left for
        // that one to collect.
        if (s_job.model != m) return;
        // Handled before the done test, so progress reported just before the end still reaches the
        // model.
        if (s_job.progress_dirty) {
            if (s_job.progress >= 0) m->job_progress = s_job.progress;
            if (s_job.progress_text[0]) copy_str(m->status, sizeof m->status, s_job.progress_text);
            s_job.progress_dirty = false;
        }
        if (!s_job.done) return;
        kind = s_job.kind;
        ok = s_job.ok;
        copy_str(out, sizeof out, s_job.out_path);
        copy_str(msg, sizeof msg, s_job.message);
        // Marks the result as taken while the lock is still held.
        s_job.model = nullptr;
    }
    // Setting done is the worker's last step, so this waits only for the thread to exit.
    if (s_worker.joinable()) s_worker.join();
    // Cleared before the outcome is applied, because a chained rebuild sets it again through
    // start.
    m->job_running = 0;
    m->job_progress = -1;
    const TessorLauncherCGameInfo* info = m->info;
    // Success commits the pending BIOS choice and failure reverts it. Both then reach the wizard
    // check at the end, unlike a toolchain job, which returns early.
    if (kind == LAUNCHER_JOB_BIOS_PREPARE) {
        m->job_title[0] = 0;
        if (ok) {
            lm_bios_commit_uncommitted(m);
            launcher_model_refresh_bios_status(m);
            m->job_error[0] = 0;
            copy_str(m->status, sizeof m->status, "BIOS ready.");
        } else {
            lm_bios_revert_uncommitted(m);
            m->status[0] = 0;
            copy_str(m->job_error, sizeof m->job_error, msg[0] ? msg : "BIOS prepare failed.");
        }
    } else if (kind == LAUNCHER_JOB_TOOLCHAIN) {
        m->job_title[0] = 0;
        if (ok) {
            m->toolchain_ready = 1;
            m->toolchain_update_available = 0;
            m->toolchain_keep_current = 0;
            m->setup_step = 1;
            m->job_error[0] = 0;
            copy_str(m->status, sizeof m->status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
        } else {
            m->status[0] = 0;
            copy_str(m->job_error, sizeof m->job_error, msg[0] ? msg : "Toolchain install failed.");
        }
        return;
    } else if (kind == LAUNCHER_JOB_PREPARE_DISC) {
        // Success without an output path counts as a failure here.
        if (ok && out[0]) {
            launcher_model_set_rom(m, out);
            m->job_error[0] = 0;
            // The BIOS choice stays uncommitted when a rebuild follows; the rebuild's own outcome
            // commits or reverts it.
            if (info->rebuild_after_prepare && info->rebuild) {
                copy_str(m->status, sizeof m->status, "Sources ready \xE2\x80\x94 starting build\xE2\x80\xA6");
                launcher_model_begin_rebuild_locked(m);
                return;
            }
            lm_bios_commit_uncommitted(m);
            m->setup_reopen = 0;
            m->setup_generated = 1;
            copy_str(m->status, sizeof m->status, "Disc ready.");
            return;
        }
        lm_bios_revert_uncommitted(m);
        m->status[0] = 0;
        copy_str(m->job_error, sizeof m->job_error, msg[0] ? msg : "Disc prepare failed.");
    } else {
        // Rebuild, PGO and FMV timing share this branch, since each yields a new executable path.
        if (ok && out[0]) {
            copy_str(m->relaunch_exe_path, sizeof m->relaunch_exe_path, out);
            lm_bios_commit_uncommitted(m);
            m->setup_reopen = 0;
            // Comes after the commit, so the sidecars are written with the BIOS choice already
            // settled.
            lm_persist_setup_sidecars(m);
            m->setup_generated = 1;
            m->job_error[0] = 0;
            const bool pgo = kind == LAUNCHER_JOB_PGO, timing = kind == LAUNCHER_JOB_FMV_TIMING;
            copy_str(m->status, sizeof m->status,
                     pgo      ? or_default(info->pgo_done_text, "FMV optimize complete.")
                     : timing ? or_default(info->fmv_timing_done_text, "FMV timing applied.")
                              : "Build complete.");
            if (info->relaunch_after_build) {
                copy_str(m->status, sizeof m->status,
                         pgo      ? "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6"
                         : timing ? "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6"
                                  : "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
                m->action = LAUNCHER_ACTION_RELAUNCH;
            }
            return;
        }
        lm_bios_revert_uncommitted(m);
        m->status[0] = 0;
        copy_str(m->job_error, sizeof m->job_error,
                 msg[0]                          ? msg
                 : kind == LAUNCHER_JOB_PGO        ? "FMV optimize failed."
                 : kind == LAUNCHER_JOB_FMV_TIMING ? "FMV timing apply failed."
                                                   : "Rebuild failed.");
    }
    // Reached after failures and after either outcome of a BIOS job. The wizard opens again at
    // step 1 if a reopen was requested or the game generates its setup.
    if (m->setup_reopen || (info && info->setup_generate)) {
        m->setup_wizard_open = 1;
        m->setup_step = 1;
    }
    m->setup_reopen = 0;
}

void launcher_model_close_jobs(LauncherModel* m) {
    // There is no cancel, so this blocks until the running callback returns. It joins before
    // taking s_lock because the worker needs that lock to publish its result; the reverse order
    // would deadlock.
    if (s_worker.joinable()) s_worker.join();
    std::lock_guard<std::mutex> g(s_lock);
    if (s_job.model == m) s_job.model = nullptr;
}

}  // extern "C"
