// The session's decision on precise geometry: the player's settings, a mod's request and the
// environment combine into geometry correction, perspective texturing, CPU mode and precise culling.
#include <cstdlib>

#include "gpu/gpu_diag.h"
#include "gte/gte.h"
#include "gte/pgxp.h"

namespace {

// -1 when the variable is unset; else 1 unless it is empty or begins with "0".
int env_override(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return -1;
    // Only the first character counts: "01" gives 0, while "false" gives 1.
    return (v[0] && v[0] != '0') ? 1 : 0;
}

// True becomes -1 in the decision words, which keeps these apart from the plain 0 or 1 of the CPU
// setting.
int32_t flag(bool on) { return on ? -1 : 0; }

}  // namespace

extern "C" {

PgxpSessionResult psx_pgxp_session_arm(const PgxpSessionSettings* settings, int32_t* decision) {
    // Null settings act as all zeros, so the defaults for tolerance and position fallback apply
    // below.
    const PgxpSessionSettings s = settings ? *settings : PgxpSessionSettings{};
    const int env_geometry = env_override("PSX_GEOMETRY_CORRECTION");
    const int env_perspective = env_override("PSX_PERSPECTIVE_TEXTURING");
    const int env_cpu = env_override("PSX_PGXP_CPU_MODE");
    const int env_culling = env_override("PSX_PGXP_CULLING");
    int mod_cpu = 0, mod_culling = 0;
    const bool mod = pgxp_mod_request_take(&mod_cpu, &mod_culling) != 0;

    bool geometry, perspective, cpu_setting;
    // An environment value wins in both branches. With mod_only the player's geometry, perspective
    // and CPU settings are ignored, so without an override only the mod's request can turn these
    // on.
    if (s.mod_only) {
        geometry = env_geometry >= 0 ? env_geometry != 0 : mod;
        perspective = env_perspective >= 0 ? env_perspective != 0 : mod;
        cpu_setting = false;
    } else {
        geometry = env_geometry >= 0 ? env_geometry != 0 : (s.geometry_correction != 0 || mod);
        perspective = env_perspective >= 0 ? env_perspective != 0 : (s.perspective_texturing != 0 || mod);
        cpu_setting = s.cpu_mode != 0;
    }
    bool culling = false;
    // Netplay or missing geometry correction keeps culling off even when the environment asks for
    // it.
    if (!s.netplay && geometry) culling = env_culling >= 0 ? env_culling != 0 : (mod && mod_culling);
    // CPU mode does not depend on geometry: an override of 0 beats both the mod and the player,
    // and 1 turns it on alone.
    const bool cpu_mode = env_cpu >= 0 ? env_cpu != 0 : ((mod && mod_cpu) || cpu_setting);

    pgxp_set_tolerance(s.tolerance_set ? s.tolerance : 0.5f);
    pgxp_set_position_fallback(s.position_fallback_set ? s.position_fallback : 1);
    pgxp_set_preserve_projection(s.preserve_projection);
    pgxp_set_culling(culling ? 1 : 0);
    gte_geometry_correction_set(geometry ? 1 : 0);
    gpu_texture_correction_set(perspective ? 1 : 0);
    pgxp_set_cpu_mode(cpu_mode ? 1 : 0);

    if (decision) {
        // These are the raw inputs, not the outcome: under mod_only the player's settings still
        // appear as given. The caller's array must hold PGXP_SESSION_DECISION_WORDS entries.
        const int32_t words[PGXP_SESSION_DECISION_WORDS] = {
            flag(s.geometry_correction != 0), flag(s.perspective_texturing != 0), s.cpu_mode != 0 ? 1 : 0,
            env_geometry, env_perspective, env_cpu, env_culling, flag(mod), flag(mod && mod_cpu),
            flag(mod && mod_culling), flag(s.mod_only != 0), flag(s.netplay != 0)};
        for (int i = 0; i < PGXP_SESSION_DECISION_WORDS; ++i) decision[i] = words[i];
    }
    // Reports the values computed above; nothing is read back from the setters.
    return PgxpSessionResult{geometry ? 1 : 0, perspective ? 1 : 0, cpu_mode ? 1 : 0, culling ? 1 : 0};
}

}  // extern "C"
