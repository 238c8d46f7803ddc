// The commit of the player's selection for one launch, resource preparation with progress, and the
// plan fingerprints netplay peers compare.
#include <cstdlib>

#include "host/session/startup/launch_timing.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"

namespace QuenvarV4 {

namespace {

// Set only while mod_runtime_prepare_for_launcher runs, and only for the thread that called it. On
// another thread, or in a commit started elsewhere, it is null and preparation goes on without
// progress or a way to cancel.
thread_local const ModPrepareProgress* active_prepare_progress = nullptr;

// A function-local static is built on first use, so code that runs during static initialisation
// can already call it.
std::string& session_plan_fp() {
    static std::string fp;
    return fp;
}

}  // namespace

// Answers false only when a callback exists and itself returns false. The second test matters
// because the pointer may lead to an empty std::function, and calling one of those throws.
bool preparation_continues(float fraction, const char* text, std::string* error) {
    if (!active_prepare_progress || !*active_prepare_progress) return true;
    if ((*active_prepare_progress)(fraction, text)) return true;
    if (error) *error = "Preparation canceled.";
    return false;
}

bool mod_runtime_commit(const std::filesystem::path& disc_path, std::string* error, bool local_launch) {
    HostLaunchTimingScope commit_scope(HostLaunchStage::commit);
    RuntimeMods& m = state();
    // Dropped before the first early return, so a commit that fails or has nothing to do cannot
    // leave the own-view flag of an earlier session standing.
    m.netplay_view_active = false;
    if (!m.initialized) {
        commit_scope.set_ok(true);
        return true;
    }
    if (!preparation_continues(-1.0f, "Checking selected content", error)) return false;
    if (disc_path != m.disc_path) {  // element-wise: a doubled separator is no change
        HostLaunchTimingScope scope(HostLaunchStage::disc_hash);
        if (!disc_path.empty()) psx_mod_counter_add("startup.disc_hash", 1);
        std::string hash, ignored;
        const bool hashed = cached_disc_sha256(m.packages.root, disc_path, hash, &ignored);
        // A failed hash does not stop the commit: the fingerprint becomes empty and resolution
        // continues with it. The path is recorded either way, so the next commit for the same path
        // skips this block.
        if (!hashed) hash.clear();
        m.disc_path = disc_path;
        m.disc_fingerprint = hash;
        scope.set_ok(hashed);
    }
    if (!mod_runtime_prepare_resources(disc_path, error)) return false;
    ModResolution plan;
    {
        HostLaunchTimingScope scope(HostLaunchStage::resolve);
        plan = resolve_plan(m.disc_fingerprint, false);
        scope.set_ok(plan.ok);
    }
    // A failed resolution is not returned above; install_plan receives it and its result decides.
    // The two flags are opposites here: a launcher commit gives true and false, a netplay commit
    // false and true.
    const bool ok = install_plan(std::move(plan), local_launch, !local_launch, error);
    commit_scope.set_ok(ok);
    return ok;
}

bool mod_runtime_prepare_resources(const std::filesystem::path& disc_path, std::string* error) {
    HostLaunchTimingScope scope(HostLaunchStage::prepare_resources);
    RuntimeMods& m = state();
    if (!m.initialized) {
        scope.set_ok(true);
        return true;
    }
    std::filesystem::path imports;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME")) imports = xdg;
    else if (const char* home = std::getenv("HOME")) imports = std::filesystem::path(home) / ".cache";
    if (imports.empty()) {
        std::error_code ec;
        imports = std::filesystem::temp_directory_path(ec);
    }
    imports /= "quenvar/imports";
    const ModPrepareProgress progress = active_prepare_progress ? *active_prepare_progress : ModPrepareProgress();
    if (!m.packages.prepare_resources(m.game_id, disc_path, imports, &m.error, false, progress)) {
        if (error) *error = m.error;
        return false;
    }
    scope.set_ok(true);
    return true;
}

bool mod_runtime_prepare_for_launcher(const std::filesystem::path& disc_path, std::string* error,
                                      const ModPrepareProgress& progress) {
    // The member initialiser reads the pointer while it still holds the outer value, so this
    // object must exist before the assignment below. Its destructor then puts that value back on
    // every exit, exceptions included; otherwise the pointer would outlive the caller's callback.
    struct Restore {
        const ModPrepareProgress* saved = active_prepare_progress;
        ~Restore() { active_prepare_progress = saved; }
    } restore;
    active_prepare_progress = &progress;
    return mod_runtime_commit(disc_path, error, true);
}

bool mod_runtime_try_prepare_cached(const std::filesystem::path&) { return false; }

void mod_runtime_set_session_plan_fp(const std::string& text) { session_plan_fp() = text; }
const std::string& mod_runtime_session_plan_fp() { return session_plan_fp(); }

// Resolves with a fixed argument in place of m.disc_fingerprint, so this machine's disc hash is
// not passed in. One resource without data or without the 64 hex digits of a SHA-256 makes the
// result empty.
std::string mod_runtime_plan_fingerprint_portable() {
    if (!state().initialized) return {};
    const ModResolution plan = resolve_plan("", false);
    if (!plan.ok) return {};
    for (const ModResolution::Resource& r : plan.resources)
        if (!r.data || r.sha256.size() != 64) return {};
    return plan.fingerprint;
}

bool mod_runtime_verify_session_plan_fp(std::string* error) {
    const std::string& session = session_plan_fp();
    if (session.empty()) return true;
    const std::string here = mod_runtime_plan_fingerprint_portable();
    // An empty local fingerprint never counts as a match; it means that this machine could not
    // produce one to compare.
    if (!here.empty() && here == session) return true;
    if (error) {
        *error = "this machine resolves the session's mods differently from the host";
        if (!here.empty()) *error += " (host " + session.substr(0, 16) + ", here " + here.substr(0, 16) + ")";
    }
    return false;
}

}  // namespace QuenvarV4
