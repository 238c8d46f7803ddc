// Installing a resolved plan: its checks against this machine, the derived-disc cache built by the
// outside VCDIFF decoder, and the per-sector index of its disc writes and overlays.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "host/session/startup/launch_timing.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"

namespace QuenvarV4 {

namespace {

namespace fs = std::filesystem;

// Turns a resolved plan into the committed one. install_plan first runs the steps that can fail:
// the plan's own errors, netplay demands, stock checksums of overlay ranges, and the derived disc
// that place_derived_disc finds in the cache or builds with the decoder. Failures leave their
// message in the runtime's error, and the previously committed plan stays in place. After the last
// check it clears what hangs on the old plan, moves the new one in and indexes its disc changes by
// sector.
bool fail(std::string* error) {
    if (error) *error = state().error;
    return false;
}

// The lists hold positions in committed.writes and committed.overlays, not pointers, and must be
// rebuilt whenever those vectors change. Positions are added in ascending order, so the changes of
// a sector are listed in plan order.
void index_writes_and_overlays(RuntimeMods& m) {
    m.raw_write_index.clear();
    m.user_write_index.clear();
    m.raw_overlay_index.clear();
    m.user_overlay_index.clear();
    for (uint64_t i = 0; i < m.committed.writes.size(); ++i) {
        const ModResolution::Write& w = m.committed.writes[i];
        if (w.target == ModPatchTarget::disc_raw) m.raw_write_index[uint32_t(w.address / kRawSectorSize)].push_back(i);
        if (w.target == ModPatchTarget::disc_user) m.user_write_index[uint32_t(w.address / kUserSectorSize)].push_back(i);
    }
    for (uint64_t i = 0; i < m.committed.overlays.size(); ++i) {
        const ModResolution::Overlay& o = m.committed.overlays[i];
        // An empty payload has no last byte, and the subtraction below would give a wrong last
        // sector for it.
        if (o.payload.empty() || o.target == ModPatchTarget::main_exe) continue;
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t size = raw ? kRawSectorSize : kUserSectorSize;
        ModSectorIndex& index = raw ? m.raw_overlay_index : m.user_overlay_index;
        // The overlay is listed under each sector it touches. With 2048-byte sectors, 200 bytes at
        // offset 4000 end at byte 4199 and are listed under sectors 1 and 2.
        for (uint64_t lba = o.offset / size; lba <= (o.offset + o.payload.size() - 1) / size; ++lba)
            index[uint32_t(lba)].push_back(i);
    }
}

// "<size> <mtime> <output sha256>" of a cache file whose content was last found right.
std::string cache_stamp_text(const fs::path& output, const ModResolution::DerivedDisc& disc) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(output, ec);
    // If size or time cannot be read the text is empty, which both users of this function treat as
    // having no stamp.
    if (ec) return {};
    const auto mtime = fs::last_write_time(output, ec);
    if (ec) return {};
    return std::to_string(size) + " " + std::to_string(mtime.time_since_epoch().count()) + " " + disc.output_sha256;
}

fs::path cache_stamp_path(const fs::path& output) { return fs::path(output.string() + ".checked"); }

bool cache_stamp_matches(const fs::path& output, const ModResolution::DerivedDisc& disc) {
    const std::string want = cache_stamp_text(output, disc);
    std::ifstream in(cache_stamp_path(output));
    std::string have;
    std::getline(in, have);
    // Without the first test, a missing image and a missing stamp would both give empty text and
    // count as a match.
    return !want.empty() && have == want;
}

// Advisory only: a stamp that is lost or torn costs one re-hash.
void write_cache_stamp(const fs::path& output, const ModResolution::DerivedDisc& disc) {
    const std::string text = cache_stamp_text(output, disc);
    if (text.empty()) return;
    // Written under a name of this process and then renamed, so a reader finds the old stamp or
    // the whole new one. The inner block closes the stream before the rename.
    const fs::path stamp = cache_stamp_path(output), temporary = fs::path(stamp.string() + ".tmp." + std::to_string(getpid()));
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text << "\n";
        if (!out.flush()) return;
    }
    std::error_code ec;
    fs::rename(temporary, stamp, ec);
    if (ec) fs::remove(temporary, ec);
}

// The cached image of one derived disc, built and checked when it is missing. False with the message
// in the runtime's error.
bool place_derived_disc(const ModResolution& plan, const ModResolution::DerivedDisc& disc, fs::path& effective) {
    RuntimeMods& m = state();
    std::string hash;
    // The patch is hashed even if a cached image exists, so a changed patch file stops the
    // install.
    if (!sha256_file(disc.patch, hash, &m.error) || hash != disc.patch_sha256) {
        if (hash != disc.patch_sha256) m.error = disc.package_id + ": derived-disc patch checksum failed";
        return false;
    }
    const fs::path cache = m.packages.root / "cache";
    const fs::path output = cache / (plan.fingerprint + ".bin");
    // A hit is checked by content, not only by size: a damaged file of the right size is rebuilt. The
    // stamp of the last check (size and modification time) spares the re-hash of an untouched file.
    if (valid_cached_disc(output, disc)) {
        std::string cached;
        // The stamp is compared first, and the costly hash of the image runs just when it does not
        // match. Either way the stamp is then written anew for the next launch.
        if (cache_stamp_matches(output, disc) ||
            (sha256_file(output, cached, nullptr) && cached == disc.output_sha256)) {
            write_cache_stamp(output, disc);
            effective = output;
            return true;
        }
        std::printf("quenvar: cached derived disc %s is damaged; rebuilding\n", output.string().c_str());
    }
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec) {
        m.error = "cannot create derived-disc cache: " + ec.message();
        return false;
    }
    // Looked for after the cache test, so a plan whose image is already cached installs without
    // any decoder present.
    const fs::path decoder = xdelta_decoder_path();
    if (!fs::is_regular_file(decoder, ec)) {
        m.error = "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string();
        return false;
    }
    const fs::path source = raw_image_path(m.disc_path, m.error);
    if (source.empty()) return false;
    // Built in the cache folder itself, so that the final rename stays within one file system. The
    // process number keeps two running instances from writing to the same temporary file.
    const fs::path temporary = cache / (plan.fingerprint + ".tmp." + std::to_string(getpid()));
    fs::remove(temporary, ec);
    std::printf("quenvar: building derived disc for %s...\n", disc.package_id.c_str());
    std::fflush(stdout);
    if (!run_xdelta_decode(decoder, source, disc.patch, temporary)) {
        fs::remove(temporary, ec);
        return false;
    }
    // The size test costs little and comes before the hash. Both must pass before the file gets
    // its final name, so an incomplete result is not published.
    if (!valid_cached_disc(temporary, disc)) {
        fs::remove(temporary, ec);
        m.error = disc.package_id + ": derived disc has the wrong output size";
        return false;
    }
    if (!sha256_file(temporary, hash, &m.error) || hash != disc.output_sha256) {
        fs::remove(temporary, ec);
        if (hash != disc.output_sha256) m.error = disc.package_id + ": derived disc checksum failed";
        return false;
    }
    fs::rename(temporary, output, ec);
    if (ec) {
        // The old file is removed and the rename tried once more. A separate error code keeps the
        // clean-up from overwriting the rename's own error, which the message below needs.
        std::error_code ignored;
        fs::remove(output, ignored);
        ec.clear();
        fs::rename(temporary, output, ec);
        if (ec) {
            fs::remove(temporary, ignored);
            m.error = "cannot publish derived-disc cache: " + ec.message();
            return false;
        }
    }
    std::printf("quenvar: cached derived disc %s\n", output.string().c_str());
    write_cache_stamp(output, disc);
    effective = output;
    return true;
}

}  // namespace

bool xdelta_decoder_trusted(const fs::path& decoder) {
    // Only root may have written the program or the folder it lies in (so no other user can have
    // put another program in its place).
    auto root_owned = [](const fs::path& p, bool want_dir) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
        // For example, a program owned by root with mode 0755 passes, while 0775 fails because its
        // group may write to it.
        return want_dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
    };
    std::error_code ec;
    // Links are resolved first, so the owner and mode tested are those of the real file and the
    // folder it really lies in.
    const fs::path real = fs::canonical(decoder, ec);
    return !ec && root_owned(real, false) && root_owned(real.parent_path(), true);
}

// The environment variable comes first, then a decoder beside the package folder, then the
// system's. If none is found the path beside the packages is returned anyway, so the caller's
// message names a place where one is expected.
fs::path xdelta_decoder_path() {
    const char* env = std::getenv("QUENVAR_XDELTA3");
    if (env && *env) return env;
    const fs::path beside = state().packages.root.parent_path() / "xdelta3";
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return beside;
    // The system's own decoder, at its fixed path (never a search of PATH), when only root can change it.
    if (xdelta_decoder_trusted(kSystemXdelta3)) return kSystemXdelta3;
    return beside;
}

// Compares just the size, for both the cached image and a freshly built one; the caller does the
// hashing.
bool valid_cached_disc(const fs::path& path, const ModResolution::DerivedDisc& disc) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || ec) return false;
    const uintmax_t size = fs::file_size(path, ec);
    return !ec && size == disc.output_size;
}

// Runs the decoder directly, without a shell, so spaces or quotes in paths need no escaping. The
// option -n turns off xdelta3's own checksum; place_derived_disc hashes the result instead. The
// four strings must outlive argv, which points into them.
bool run_xdelta_decode(const fs::path& decoder, const fs::path& source, const fs::path& patch, const fs::path& output) {
    RuntimeMods& m = state();
    const std::string d = decoder.string(), s = source.string(), p = patch.string(), o = output.string();
    char* const argv[] = {const_cast<char*>(d.c_str()), const_cast<char*>("-f"), const_cast<char*>("-n"),
                          const_cast<char*>("-d"),      const_cast<char*>("-s"), const_cast<char*>(s.c_str()),
                          const_cast<char*>(p.c_str()), const_cast<char*>(o.c_str()), nullptr};
    // Puts earlier messages out before anything the decoder prints.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        m.error = "cannot start trusted xdelta3 decoder";
        return false;
    }
    if (child == 0) {
        execv(d.c_str(), argv);
        // Reached just when execv fails. Ending with _exit keeps the child from running the
        // parent's exit handlers, and the nonzero status makes the parent report a failure.
        _exit(127);
    }
    int status = 0;
    pid_t waited;
    // A signal can interrupt the wait, which is then repeated; otherwise the decoder could still
    // be writing when its output is examined.
    do waited = waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        m.error = "trusted xdelta3 decoder failed";
        return false;
    }
    return true;
}

bool install_plan(ModResolution plan, bool save_selection, bool netplay_checks, std::string* error) {
    RuntimeMods& m = state();
    // Kept before any test, so that a refused plan can still be looked up afterwards.
    m.last_resolution = plan;
    for (const ModResolution::ImplicitFeature& f : plan.implicit_features)
        std::printf("quenvar: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package_id.c_str(),
                    f.feature_id.c_str(), f.required_by_package_id.c_str(), f.required_by_feature_id.c_str());
    if (!plan.ok) {
        m.error.clear();
        for (size_t i = 0; i < plan.errors.size(); ++i) m.error += (i ? "\n" : "") + plan.errors[i];
        return fail(error);
    }
    if (netplay_checks) {
        // Each resource must be loaded and carry a SHA-256 of full length, 64 hex digits.
        for (const ModResolution::Resource& r : plan.resources)
            if (!r.data || r.sha256.size() != 64) {
                m.error = r.package_id + "/" + r.feature_id + ": netplay requires a verified size and SHA-256 for resource " + r.id;
                return fail(error);
            }
        if (!mod_runtime_verify_session_plan_fp(&m.error)) return fail(error);
    }
    {
        HostLaunchTimingScope scope(HostLaunchStage::overlay_verify);
        for (const ModResolution::Overlay& o : plan.overlays) {
            // An overlay without an expected hash is not checked. Otherwise the stock bytes it
            // will cover are hashed, over exactly the length of its payload.
            if (o.expected_sha256.empty()) continue;
            std::string hash;
            if (!stock_range_fingerprint(m.disc_path, o.target, o.offset, o.payload.size(), hash)) return fail(error);
            if (hash != o.expected_sha256) {
                m.error = o.package_id + "/" + o.feature_id + ": stock overlay range checksum failed";
                return fail(error);
            }
        }
        scope.set_ok(true);
    }
    fs::path effective;
    {
        HostLaunchTimingScope scope(HostLaunchStage::derived_disc);
        for (const ModResolution::DerivedDisc& d : plan.derived_discs)
            if (!place_derived_disc(plan, d, effective)) return fail(error);
        scope.set_ok(true);
    }
    // The last point where the install can stop. Nothing below returns false, so the switch to the
    // new plan is not left half done.
    if (!preparation_continues(1.0f, "Content ready", &m.error)) return fail(error);
    if (save_selection) {
        HostLaunchTimingScope scope(HostLaunchStage::save_state);
        // The choices stand for this run whether or not they could be kept for the next one.
        std::string save_error;
        const bool saved = m.packages.save_state(&save_error);
        if (!saved) std::fprintf(stderr, "quenvar: mod choices not saved (%s); the game runs with them\n", save_error.c_str());
        scope.set_ok(saved);
    }
    // Has to come before the move below, because the hook tables point to plugins of the plan
    // being replaced. They stay empty of plugin hooks until build_function_entry_hooks runs.
    clear_function_entry_hooks();
    m.extents.clear();
    m.cdda_tracks.clear();
    m.appended_base_lba = 0;
    m.committed = std::move(plan);
    reset_live_option_overrides();
    {
        HostLaunchTimingScope scope(HostLaunchStage::build_disc_index);
        // Reads m.committed, since plan has been moved from by now.
        index_writes_and_overlays(m);
        scope.set_ok(true);
    }
    // Stays empty when the plan has no derived disc.
    m.effective_disc_path = effective;
    // Both flags start over, so the new plan's executable writes get their own guard test at the
    // next dispatch to the entry.
    m.exe_writes_applied = false;
    m.exe_writes_rejected = false;
    refresh_dispatch_work(m);
    m.error.clear();
    return true;
}

}  // namespace QuenvarV4
