// Precise geometry as seen by the GTE while precise vertex tracking is not built into this program:
// never active, no shadows, nothing precise to report. Every call is a harmless no-op.
#include "gte/gte_hooks.h"

extern "C" {

int g_pgxp_active = 0;

void pgxp_gte_reg_written(uint32_t, uint32_t) {}
void pgxp_store_gte_reg(uint32_t, uint32_t) {}
int pgxp_suppress_begin(void) { return 0; }
int pgxp_suppress_end(void) { return 0; }
void pgxp_invalidate_all(void) {}
void pgxp_gte_op_end(uint32_t) {}
void pgxp_gte_push_sxy(int32_t, int32_t, uint32_t, uint32_t) {}
int pgxp_active(void) { return g_pgxp_active; }
int pgxp_preserve_projection(void) { return 0; }
int pgxp_projection_tracking(void) { return 0; }
int pgxp_position_fallback(void) { return 1; }
int pgxp_culling(void) { return 0; }
bool pgxp_project_precise(int64_t, int64_t, int64_t, int, int32_t, int32_t, uint32_t, uint32_t, int32_t, int32_t,
                          int32_t, int32_t, int32_t*, int32_t*) {
    return false;
}
bool pgxp_ppp_accept(int32_t, int32_t, uint32_t) { return false; }
void pgxp_gte_set_projection(const float*) {}
bool pgxp_gte_nclip_precise(const uint32_t*, int64_t*) { return false; }
void pgxp_note_nclip(int, int) {}
bool pgxp_get_gte_sxy_checked(int, uint32_t, int, int32_t*, int32_t*) { return false; }
void pgxp_gte_mvmva(const PgxpMvmvaOp*) {}
int pgxp_set_enabled(int) { return 0; }   // cannot be switched on
bool pgxp_load_precise_word(uint32_t, uint32_t, int32_t*, int16_t*, uint16_t*) { return false; }
void pgxp_checkpoint_begin(void) {}
int pgxp_checkpoint_rollback(void) { return 0; }

}  // extern "C"
