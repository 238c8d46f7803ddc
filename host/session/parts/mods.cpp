/*
 * Brings a session's mods from discovery to effect. Initialization may happen before the launcher
 * or at session start, with one flag keeping the two from doubling. The start then commits a
 * selection suited to local play or netplay, activates the plugins and may replace the disc path
 * with a derived one. Presentation settings are applied by a separate step, which uses the
 * renderer.
 */
#include "host/session/parts/mods.h"

#include <cstdio>
#include <vector>

#include "gpu/widescreen/widescreen.h"
#include "hd_textures/image/texture_image.h"
#include "host/session/parts/netplay_start.h"
#include "host/session/startup/runtime_dir.h"
#include "host/present/video_state.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/services/presentation_setters.h"
#include "mod_system/translate/text_xlate.h"
#include "netplay/config/title_profiles.h"
#include "netplay/core/lobby_client.h"
#include "render_gl/passes/interp.h"
#include "render_gl/gl_renderer.h"

namespace QuenvarV4 {

// Active lobby caps with both terms set override the local aspect. Cross-multiplying compares
// ratios exactly, and in 64 bits it cannot overflow: 32:18 gives 288 on both sides, hence 1.
// 3440:1440 gives 30960 against 30240, so it is not 21:9 and returns 0, as does a zero
// denominator.
int netplay_aspect_mode(const PsxLobbyMatchCaps* caps, uint32_t display_num, uint32_t display_den) {
    uint32_t num = display_num, den = display_den;
    if (caps && caps->active && caps->aspect_num && caps->aspect_den) {
        num = caps->aspect_num;
        den = caps->aspect_den;
    }
    const uint64_t n = num, d = den;
    if (d && 9 * n == 16 * d) return 1;
    if (d && 9 * n == 21 * d) return 2;
    return 0;
}

namespace {
bool s_initialized_for_launch = false;  // set up before the launcher, for the session that follows
}

// A failure is only printed, and the flag is set all the same, so start_session_mods does not try
// a second time.
void initialize_session_mods(const StartupState& st) {
    const SessionValues& v = st.values;
    std::string error;
    // Translation tables beside the executable ("translations"), in the session's language.
    text_xlate_init(exe_dir_from_argv(st.argv0.c_str()).string().c_str(), v.language.c_str());
    const std::filesystem::path root = anchor_on_exe_dir(st.argv0.c_str(), "mods");
    if (!mod_runtime_initialize(root, v.game_id, v.entry_pc, v.exe_image_path, &error))
        std::fprintf(stderr, "quenvar: mods unavailable (%s); starting without mods\n", error.c_str());
    s_initialized_for_launch = true;
}

bool start_session_mods(const StartupState& st, std::string& disc) {
    std::string error;
    if (!s_initialized_for_launch) initialize_session_mods(st);
    // Used up by this session; the next one initializes again unless that was done ahead of it.
    s_initialized_for_launch = false;
    const bool netplay = netplay_config_for_run(st.launch.net).enabled != 0;
    // A title profile's plan depends on the session's aspect, so it is settled before the commit.
    if (netplay && psx_mod_netplay_profile()) {
        const int mode = netplay_aspect_mode(psx_lobby_match_caps(), uint32_t(g_video_aspect_num),
                                             uint32_t(g_video_aspect_den));
        // If the profile refuses the mode, it falls back to mode 0.
        if (!psx_mod_netplay_set_aspect(uint32_t(mode))) psx_mod_netplay_set_aspect(0);
    }
    // A netplay session never runs the local selection unchanged: the host's offer (or a proven LAN
    // plan) with content negotiation, else only what cannot change the shared game.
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
    // Old requests are cleared before the plugins activate and new ones applied after. Resetting
    // any later would discard what the plugins ask for while loading.
    mod_session_reset_requests();
    mod_runtime_activate_plugins();
    mod_session_apply_load_requests();
    const std::filesystem::path& effective = mod_runtime_effective_disc_path();
    // An empty path means no derived disc was made, and the caller's `disc` stays as it was.
    if (!effective.empty()) {
        std::printf("quenvar: mounting derived disc %s\n", effective.string().c_str());
        disc = effective.string();
    }
    return true;
}

// The interpolation source is set in every case. Having no bezel configured counts as success;
// false means only that the artwork could not be loaded.
bool apply_session_mod_presentation(const char* argv0) {
    gl_renderer_set_interpolation_source(g_frame_interpolation_source);
    if (!g_bezel_path[0]) return true;
    const std::string path = anchor_on_exe_dir(argv0, g_bezel_path).string();
    const std::vector<uint8_t> bytes = texture_image_read_file(path);
    DecodedTextureImage image;
    std::string error;
    // The chain stops at the first failing step and keeps its message. The decode limit is in
    // bytes, four for each RGBA pixel.
    if (bytes.empty())
        error = path + ": cannot be read";
    else if (!texture_image_decode(bytes.data(), bytes.size(), size_t(kTextureImageMaxPixels) * 4, image, error))
        error = path + ": " + error;
    else if (!gl_renderer_set_bezel(image.rgba.data(), int(image.width), int(image.height)))
        error = path + ": the renderer has no room for it";
    if (!error.empty()) {
        std::fprintf(stderr, "quenvar: bezel artwork not loaded: %s\n", error.c_str());
        return false;
    }
    std::printf("quenvar: bezel artwork %ux%u from %s\n", image.width, image.height, path.c_str());
    return true;
}

}  // namespace QuenvarV4
