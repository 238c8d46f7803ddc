/*
 * Settles precise geometry for a run and passes the renderer its related settings. The live video
 * globals are both input and output of the arming step: they are gathered into one record, and
 * replacements from the decision words are written back over them. The renderer step handles a
 * separate group of globals, reads the environment itself and does not look at the arming result.
 */
#include "host/session/parts/pgxp.h"

#include <cstdio>
#include <cstdlib>

#include "host/present/video_state.h"
#include "host/session/startup/command_line.h"
#include "render_gl/gl_renderer.h"

namespace QuenvarV4 {

namespace {
// Words of the decision record that replace a setting when >= 0, and the mod-request flag.
constexpr int kEnvGeometry = 3, kEnvPerspective = 4, kEnvCpu = 5, kModRequest = 7;

// An environment override of a live setting; an unset variable keeps the configured value.
void env_flag(const char* name, int32_t& value) {
    // A variable that is set to an empty text still counts as set, so env_truthy decides its value
    // and the configured one is lost.
    if (const char* v = std::getenv(name)) value = env_truthy(v) ? 1 : 0;
}
void env_decimal(const char* name, int32_t& value) {
    // Parsing stops at the first character that is no digit: "12px" gives 12, and a text without a
    // number gives 0.
    if (const char* v = std::getenv(name)) value = int32_t(std::strtol(v, nullptr, 10));
}
void env_fraction(const char* name, float& value) {
    if (const char* v = std::getenv(name)) value = float(std::strtod(v, nullptr));
}
}  // namespace

SessionPgxp arm_session_pgxp(bool netplay, int requested_scale, int32_t* decision) {
    // The record is filled by position, so this order has to match the field order of
    // PgxpSessionSettings.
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
    // Only a negative word means "no replacement", because 0 is a real value that switches a
    // setting off. With the words 0, -1 and 1 for geometry, perspective and CPU mode, geometry
    // becomes 0, perspective keeps its setting and CPU mode becomes 1.
    out.result = psx_pgxp_session_arm(&settings, words);
    // The environment stands in for the configured value for the rest of the run (menus, saves).
    if (words[kEnvGeometry] >= 0) g_video_geometry_correction = words[kEnvGeometry];
    if (words[kEnvPerspective] >= 0) g_video_perspective_texturing = words[kEnvPerspective];
    if (words[kEnvCpu] >= 0) g_video_pgxp_cpu_mode = words[kEnvCpu];
    out.mod = words[kModRequest] != 0;
    if (decision)
        for (int i = 0; i < PGXP_SESSION_DECISION_WORDS; ++i) decision[i] = words[i];

    // The printed line follows what the arm returned, not the globals, which may differ. The
    // supersampling hint needs geometry correction on and a scale below 2.
    const bool geometry = out.result.geometry_correction != 0;
    const bool perspective = out.result.perspective_texturing != 0;
    if (geometry || perspective)
        std::printf("quenvar: geometry correction %s, perspective texturing %s%s%s%s\n", geometry ? "on" : "off",
                    perspective ? "on" : "off", out.result.culling ? ", precise culling" : "",
                    out.mod ? " (PGXP mod)" : "",
                    geometry && requested_scale < 2 ? " (needs [video] supersampling >= 2 to be visible)" : "");
    return out;
}

void apply_session_pgxp_renderer() {
    env_flag("PSX_PGXP_DEPTH", g_video_pgxp_depth_buffer);
    env_flag("PSX_PGXP_COLOR", g_video_pgxp_color_correction);
    env_decimal("PSX_PGXP_SEAM", g_video_pgxp_seam);
    env_fraction("PSX_PGXP_DEPTH_THRESHOLD", g_video_pgxp_depth_threshold);
    // The setters read the globals, so the environment has to be applied before them. The replaced
    // values stay in the globals afterwards.
    gl_renderer_set_pgxp_depth(g_video_pgxp_depth_buffer);
    gl_renderer_set_pgxp_color_perspective(g_video_pgxp_color_correction);
    gl_renderer_set_pgxp_seam(g_video_pgxp_seam);
    gl_renderer_set_pgxp_depth_threshold(g_video_pgxp_depth_threshold);
}

}  // namespace QuenvarV4
