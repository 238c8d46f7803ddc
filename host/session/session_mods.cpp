#include "host/session/session_mods.h"

#include <cstdio>

#include "host/session/runtime_dir.h"
#include "mod_system/runtime/mod_runtime.h"

namespace QuenvarV4 {

bool start_session_mods(const StartupState& st, std::string& disc) {
    const SessionValues& v = st.values;
    std::string error;
    const std::filesystem::path root = anchor_on_exe_dir(st.argv0.c_str(), "mods");
    if (!mod_runtime_initialize(root, v.game_id, v.entry_pc, v.exe_image_path, &error))
        std::fprintf(stderr, "quenvar: mods unavailable (%s); starting without mods\n", error.c_str());
    if (!mod_runtime_commit(disc, &error, true)) {
        std::fprintf(stderr, "quenvar: cannot apply mods: %s\n", error.c_str());
        return false;
    }
    mod_runtime_activate_plugins();
    const std::filesystem::path& effective = mod_runtime_effective_disc_path();
    if (!effective.empty()) {
        std::printf("quenvar: mounting derived disc %s\n", effective.string().c_str());
        disc = effective.string();
    }
    return true;
}

}  // namespace QuenvarV4
