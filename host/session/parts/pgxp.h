// Session set-up of precise geometry: the configured switches, a mod's request and the environment
// decide geometry correction, perspective texturing, CPU mode and precise culling for this run.
#pragma once
#include <cstdint>

#include "gte/pgxp.h"

namespace QuenvarV4 {

struct SessionPgxp {
    PgxpSessionResult result;
    bool mod = false;  // a mod asked for precise geometry
};

// Arms precise geometry from the live video settings, copies the environment's replacements back
// into them and prints the start-up line. `requested_scale` is the internal scale asked for, which
// decides whether the line warns that the correction will not be visible. `decision`, when given,
// receives the arm's decision record (PGXP_SESSION_DECISION_WORDS words).
SessionPgxp arm_session_pgxp(bool netplay, int requested_scale, int32_t* decision = nullptr);

// Hands the OpenGL renderer its precise-geometry settings (depth buffer, colour perspective, seam,
// depth threshold), each replaced by its environment variable when that is set.
void apply_session_pgxp_renderer();

}  // namespace QuenvarV4
