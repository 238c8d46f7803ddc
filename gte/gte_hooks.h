// What the GTE calls in its neighbours: precise geometry, the widescreen engine, frame generation,
// netplay, the presenter's frame counter, the GTE latency model and the overlay shadow comparison.
#pragma once

#include <cstdint>

#include "core/timing/cpu_timing.h"        // psx_gte_set, psx_gte_cmd_latency
#include "core/generated/dispatch.h"          // g_debug_last_store_pc
#include "core/hooks/frame_hooks.h"       // s_frame_count
#include "core/hooks/netplay_hooks.h"     // psx_netplay_active
#include "gpu/widescreen_hooks.h"          // gpu_ws_present_native_43

struct CPUState;

extern "C" {

// Precise geometry (shadow values of the screen FIFO and of memory words).
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int pgxp_suppress_begin(void);
int pgxp_suppress_end(void);
void pgxp_invalidate_all(void);
void pgxp_gte_op_end(uint32_t opcode);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t z, uint32_t sxy_word);
int pgxp_active(void);
extern int g_pgxp_active;   // enabled and not suppressed; every hook is a no-op while it is 0
int pgxp_preserve_projection(void);
int pgxp_projection_tracking(void);
int pgxp_position_fallback(void);
int pgxp_culling(void);
bool pgxp_project_precise(int64_t s1, int64_t s2, int64_t s3, int shift, int32_t ir1, int32_t ir2,
                          uint32_t sz3, uint32_t h_eff, int32_t ofx, int32_t ofy, int32_t ratio_num,
                          int32_t ratio_den, int32_t* px, int32_t* py);
bool pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy_word);
void pgxp_gte_set_projection(const float* record);   // x, y, z, w
bool pgxp_gte_nclip_precise(const uint32_t* sxy_words, int64_t* area);
void pgxp_note_nclip(int noted, int culled);
bool pgxp_get_gte_sxy_checked(int index, uint32_t word, int check, int32_t* x, int32_t* y);
int pgxp_set_enabled(int on);
bool pgxp_load_precise_word(uint32_t address, uint32_t value, int32_t* x, int16_t* y, uint16_t* z);
void pgxp_checkpoint_begin(void);
int pgxp_checkpoint_rollback(void);

// One MVMVA as precise geometry sees it.
struct PgxpMvmvaOp {
    uint32_t matrix_sel, vector_sel, translation_sel, shift;
    int16_t m[9];
    int16_t v[3];
    int64_t t[3];   // translation terms x 0x1000
    int32_t mac[3];
    int32_t ir[3];
    uint32_t flag;
};
void pgxp_gte_mvmva(const PgxpMvmvaOp* op);

// Widescreen engine.
void psx_ws_note_gte_project(int count);
bool gpu_ws_precise_nclip_enabled(void);
int gpu_pgxp_rederive_enable(void);

// Frame generation: projection capture for interpolated frames (null unless active).
extern int (*g_psx_projection_command)(CPUState* cpu, uint32_t command_word);

// Overlay shadow comparison in progress.
int psx_overlay_shadow_diff_active(void);

}  // extern "C"
