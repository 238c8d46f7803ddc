/*
 * Passes the configured video settings and the netplay flag to psx_pgxp_session_arm, then spreads
 * its answer to three places: the g_video_* globals, the returned SessionPgxp and the caller's
 * optional copy of the decision words. The globals end up with the configured values or their
 * environment replacements, while the returned result says what was armed.
 */
#include "host/session_pgxp.h"

#include <cstdio>

#include "host/video_state.h"

namespace QuenvarV4 {

namespace {
// Words of the decision record that replace a setting when >= 0, and the mod-request flag.
constexpr int kEnvGeometry = 3, kEnvPerspective = 4, kEnvCpu = 5, kModRequest = 7;
}  // namespace

SessionPgxp arm_session_pgxp(bool netplay, int requested_scale, int32_t* decision) {
    // The values are matched to the fields of PgxpSessionSettings by position, so the two orders
    // must change together.
    const PgxpSessionSettings settings{g_video_geometry_correction,
                                       g_video_perspective_texturing,
                                       g_video_pgxp_cpu_mode,
                                       g_video_pgxp_tolerance,
                                       g_video_pgxp_position_fallback,
                                       g_video_pgxp_tolerance_set,
                                       g_video_pgxp_position_fallback_set,
                                       g_video_pgxp_preserve_projection,
                                       g_video_pgxp_mod_only,
                                       netplay ? 1 : 0};
    int32_t words[PGXP_SESSION_DECISION_WORDS] = {};
    SessionPgxp out;
    out.result = psx_pgxp_session_arm(&settings, words);
    // The environment stands in for the configured value for the rest of the run (menus, saves).
    if (words[kEnvGeometry] >= 0) g_video_geometry_correction = words[kEnvGeometry];
    // Zero is a real replacement that turns the setting off; only a negative word leaves the
    // configured value alone.
    if (words[kEnvPerspective] >= 0) g_video_perspective_texturing = words[kEnvPerspective];
    if (words[kEnvCpu] >= 0) g_video_pgxp_cpu_mode = words[kEnvCpu];
    out.mod = words[kModRequest] != 0;
    if (decision)
        for (int i = 0; i < PGXP_SESSION_DECISION_WORDS; ++i) decision[i] = words[i];

    // The printed line follows the armed result rather than the globals, and requested_scale
    // affects nothing but its closing hint.
    const bool geometry = out.result.geometry_correction != 0;
    const bool perspective = out.result.perspective_texturing != 0;
    if (geometry || perspective)
        std::printf("quenvar: geometry correction %s, perspective texturing %s%s%s%s\n", geometry ? "on" : "off",
                    perspective ? "on" : "off", out.result.culling ? ", precise culling" : "",
                    out.mod ? " (PGXP mod)" : "",
                    geometry && requested_scale < 2 ? " (needs [video] supersampling >= 2 to be visible)" : "");
    return out;
}

}  // namespace QuenvarV4
