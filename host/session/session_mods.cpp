/*
 * Prepares the mods of a launch and settles which disc is mounted. The runtime is initialised
 * first, then one of three commits is chosen by whether the run is netplay, and only after a
 * successful commit are plug-ins activated and the effective disc read. The caller's disc path
 * goes into the commit and may be replaced at the end.
 */
#include "host/session/session_mods.h"

#include <cstdio>

#include "gpu/widescreen/widescreen.h"
#include "host/session/netplay_start.h"
#include "host/session/runtime_dir.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/services/presentation_setters.h"
#include "mod_system/translate/text_xlate.h"

namespace QuenvarV4 {

bool start_session_mods(const StartupState& st, std::string& disc) {
    const SessionValues& v = st.values;
    std::string error;
    // Translation tables beside the executable ("translations"), in the session's language.
    text_xlate_init(exe_dir_from_argv(st.argv0.c_str()).string().c_str(), v.language.c_str());
    const std::filesystem::path root = anchor_on_exe_dir(st.argv0.c_str(), "mods");
    // A failure here is only reported; the commit below still runs and decides whether the launch
    // goes on.
    if (!mod_runtime_initialize(root, v.game_id, v.entry_pc, v.exe_image_path, &error))
        std::fprintf(stderr, "quenvar: mods unavailable (%s); starting without mods\n", error.c_str());
    // A netplay session never runs the local selection unchanged: the host's offer (or a proven LAN
    // plan) with content negotiation, else only what cannot change the shared game.
    const bool netplay = netplay_config_for_run(st.launch.net).enabled != 0;
    // Exactly one commit runs, and a failure in it ends the launch before any plug-in is
    // activated.
    if (netplay && mod_runtime_netplay_content_negotiation()) {
        if (!mod_runtime_commit_for_netplay(disc, &error)) {
            std::fprintf(stderr, "quenvar: cannot apply netplay mods: %s\n", error.c_str());
            return false;
        }
    } else if (netplay) {
        if (!mod_runtime_commit_netplay_view(disc, &error)) {
            std::fprintf(stderr, "quenvar: cannot clear mods for netplay: %s\n", error.c_str());
            return false;
        }
    } else if (!mod_runtime_commit(disc, &error, true)) {
        std::fprintf(stderr, "quenvar: cannot apply mods: %s\n", error.c_str());
        return false;
    }
    gpu_ws_set_local_view_only(mod_runtime_netplay_view_active() ? 1 : 0);
    // Keep this order: requests are cleared before activation and applied after it, so one made
    // during activation is not wiped.
    mod_session_reset_requests();
    mod_runtime_activate_plugins();
    mod_session_apply_load_requests();
    const std::filesystem::path& effective = mod_runtime_effective_disc_path();
    if (!effective.empty()) {
        std::printf("quenvar: mounting derived disc %s\n", effective.string().c_str());
        disc = effective.string();
    }
    return true;
}

}  // namespace QuenvarV4
