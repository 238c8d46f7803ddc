/*
 * Chooses the session's texture pack folder, configures the texture service with it and reports
 * the counters at the end. Start and end share no flag here: the end asks the service for its
 * root, and an empty root means there is nothing to report or shut down.
 */
#include "host/session/parts/hd_texture_start.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "hd_textures/session/hd_session.h"
#include "host/session/startup/command_line.h"

namespace fs = std::filesystem;

namespace QuenvarV4 {

namespace {

bool is_folder(const fs::path& p) {
    // The error_code overload makes an unreadable or missing path count as "no folder" instead of
    // throwing.
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

fs::path session_texture_pack_folder(const std::string& disc, const fs::path& runtime_dir) {
    if (!disc.empty()) {
        // For a disc at games/a.cue this gives games/texture-pack.
        const fs::path beside = fs::path(disc).parent_path() / kTexturePackFolder;
        if (is_folder(beside)) return beside;
    }
    // Returned without a check that it exists, so the caller tests the folder itself.
    return runtime_dir / kTexturePackFolder;
}

void start_session_hd_textures(const std::string& disc, const fs::path& runtime_dir) {
    // Read once per process; later sessions keep the first answer.
    static const bool dump = env_truthy(std::getenv("PSX_HD_TEXTURE_DUMP"));
    const fs::path folder = session_texture_pack_folder(disc, runtime_dir);
    const bool present = is_folder(folder);
    // Dumping goes on without a folder, since the dumps need a place to be written.
    if (!present && !dump) return;
    char error[512] = "";
    if (!gpu_hd_textures_configure(folder.string().c_str(), 1, dump ? 1 : 0, error, sizeof error)) {
        std::fprintf(stderr, "quenvar: texture pack %s not opened: %s\n", folder.string().c_str(), error);
        return;
    }
    if (dump) std::printf("quenvar: dumping textures to %s\n", (folder / "dumps").string().c_str());
}

void end_session_hd_textures() {
    GpuHdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    if (!d.root || !*d.root) return;  // no pack was opened: nothing to tell the renderer
    std::printf("quenvar: texture pack: %llu draws examined, %llu matched, %llu replaced, %llu textures dumped%s%s\n",
                (unsigned long long)d.draw_queries, (unsigned long long)d.matched_draws,
                (unsigned long long)d.applied_draws, (unsigned long long)d.dumped_textures,
                d.diagnostic && *d.diagnostic ? "; " : "", d.diagnostic ? d.diagnostic : "");
    gpu_hd_textures_shutdown();
}

}  // namespace QuenvarV4
