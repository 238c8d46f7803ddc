/*
 * Asks the mod provider to prepare or commit the player's selection and turns the answers into the
 * codes 1, 2 and 3. When prepare leaves work to do, request hands it to queue, which only fills in
 * the job; start must then be called to create the worker thread. The thread reports back through
 * the job's done flag. Exceptions from provider callbacks are caught here.
 */
#include "launcher/pages/mods/commit.h"

#include <cstdio>
#include <exception>
#include <system_error>

LaunchCommitState* s_launch_commit = nullptr;

namespace {

constexpr const char* kFailed = "The mod operation failed.";

void put(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text && text[0] ? text : kFailed); }

// Runs on the job's thread. ok and error are written before the release store to done, so a reader
// that sees done through an acquire load sees the final result too.
void worker(LauncherModCommitJob* job) {
    try {
        job->ok = job->commit_fn(job->context, job->game_path.c_str()) != 0;
        if (!job->ok) put(job->error, sizeof job->error, job->error_fn ? job->error_fn(job->context) : nullptr);
    } catch (const std::exception& e) {
        job->ok = false;
        put(job->error, sizeof job->error, e.what());
    } catch (...) {
        job->ok = false;
        put(job->error, sizeof job->error, "The mod operation raised an exception.");
    }
    job->done.store(true, std::memory_order_release);
}

}  // namespace

void mod_error_text(const TessorLauncherCModProvider* p, char* out, size_t size) {
    const char* text = nullptr;
    try {
        if (p && p->error) text = p->error(p->user);
    } catch (...) {
        text = nullptr;
    }
    put(out, size, text);
}

bool launch_commit_busy() { return s_launch_commit && s_launch_commit->job.running; }

void LauncherModCommitJob::start() {
    if (!start_pending) return;
    // Cleared before the thread is made, so a second call creates no second thread.
    start_pending = false;
    try {
        thread = std::thread(worker, this);
    } catch (const std::system_error& e) {
        put(error, sizeof error, e.what());
        // No worker exists to finish the job, so it is marked done here; ok is still false from
        // queue, which makes it count as failed.
        done.store(true, std::memory_order_release);
    }
}

int LauncherModPreparation::prepare_if_changed(const TessorLauncherCModProvider* p, bool resume_mode,
                                               const char* game_path) {
    if (!p || resume_mode || job.running || !p->supports_prepare || !p->commit || !p->prepare || !p->prepare_token ||
        !game_path || !game_path[0])
        return 0;
    // After an exception from prepare, the same provider and path are not tried again, even with a
    // new token, until launch clears failed.
    if (failed && prepared_valid && prepared_provider == p && prepared_name == game_path) return 0;
    uintptr_t token = 0;
    try {
        token = p->prepare_token(p->user);
    } catch (...) {
        failed = true;
        put(message, sizeof message, "The mod preparation callback raised an exception.");
        return 3;
    }
    if (prepared_valid && prepared_provider == p && prepared_name == game_path && prepared_token == token) return 0;
    // Recorded before the request, so a refused selection is not asked about again until the
    // token, provider or path changes.
    prepared_provider = p;
    prepared_name = game_path;
    prepared_token = token;
    prepared_valid = true;
    failed = false;
    return request(p, game_path, false);
}

int LauncherModPreparation::launch(const TessorLauncherCModProvider* p, bool resume_mode, const char* game_path) {
    if (job.running) return 2;
    failed = false;
    message[0] = 0;
    if (!p || !p->commit) return 1;
    if (!game_path) game_path = "";
    if (!resume_mode && p->supports_prepare) {
        if (p->prepare && p->prepare_token) {
            prepared_provider = p;
            prepared_name = game_path;
            try {
                prepared_token = p->prepare_token(p->user);
            } catch (...) {
                prepared_token = 0;
            }
            prepared_valid = true;
            failed = false;
            return request(p, game_path, true);
        }
        return queue(p, game_path, true);
    }
    // Resuming, and providers without supports_prepare, commit on the calling thread, so the
    // caller waits for the result.
    try {
        if (p->commit(p->user, game_path)) return 1;
        mod_error_text(p, message, sizeof message);
    } catch (const std::exception& e) {
        put(message, sizeof message, e.what());
    } catch (...) {
        put(message, sizeof message, "The mod operation raised an exception.");
    }
    return 3;
}

int LauncherModPreparation::request(const TessorLauncherCModProvider* p, const char* game_path, bool after) {
    message[0] = 0;
    try {
        const int r = p->prepare(p->user, game_path);
        // From prepare, 0 means a commit is still needed, 1 that play can start, and other values
        // that it was refused.
        if (r == 0) return queue(p, game_path, after);
        if (r == 1) return 1;
        mod_error_text(p, message, sizeof message);
        return 3;
    } catch (const std::exception& e) {
        put(message, sizeof message, e.what());
    } catch (...) {
        put(message, sizeof message, "The mod preparation callback raised an exception.");
    }
    failed = true;
    return 3;
}

int LauncherModPreparation::queue(const TessorLauncherCModProvider* p, const char* game_path, bool after) {
    launch_after = after;
    if (!p || !p->commit || job.running) return 3;
    try {
        job.commit_fn = p->commit;
        job.error_fn = p->error;
        job.context = p->user;
        job.game_path = game_path ? game_path : "";
    } catch (const std::exception& e) {
        put(job.error, sizeof job.error, e.what());
    }
    job.error[0] = 0;
    job.ok = false;
    // Relaxed is enough, since the worker does not exist yet and creating the thread makes these
    // writes visible to it.
    job.done.store(false, std::memory_order_relaxed);
    job.running = true;
    job.start_pending = true;
    return 2;
}
