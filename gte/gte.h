// The geometry coprocessor (COP2): what guest code, the interpreter, the snapshot loader and the
// enhancement features call. The registers live in CPUState::gte_data / gte_ctrl, always in the form
// a read of the register returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/hooks/cop2_hooks.h"  // the core's view of the moves and commands below

struct CPUState;

extern "C" {

// --- CPU interface (COP2 moves, loads/stores and commands) ---------------------------------------
// Register numbers are taken modulo 256; numbers from 32 up read 0 and ignore writes.
uint32_t gte_read_data(CPUState* cpu, uint32_t reg);                 // MFC2, and what SWC2 stores
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);                 // CFC2
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value);    // MTC2, LWC2
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value);    // CTC2
// Runs one command (the instruction's low 25 bits) and marks the GTE busy for its latency.
void gte_execute(CPUState* cpu, uint32_t command_word);
// The same without charging busy time (for high-level callers).
void psx_hle_gte_execute(CPUState* cpu, uint32_t command_word);
// After an SWC2 of data register `reg` to `address`; the third argument is not used.
void gte_precision_store_word(uint32_t address, uint32_t reg, uint32_t ignored = 0);
void gte_precision_invalidate_word(void);
// After a machine-state load: canonical register words, precise state dropped.
void gte_canonicalize_cpu_state(CPUState* cpu);
// Brings every GTE word of the record into the form a read returns.
void gte_cpu_canonicalize_backing(CPUState* cpu);
// Replay sandbox around re-executed guest code (a single flag, no nesting).
int gte_replay_side_effects_begin(void);
int gte_replay_side_effects_end(void);
int gte_replay_sandbox_active(void);
uint64_t gte_get_exec_count(void);

// --- Enhancement controls read by the commands ----------------------------------------------------
// Timeline: speculative sections and invalidation.
void gte_precision_timeline_invalidate(void);
int gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
int gte_precision_speculative_depth(void);
uint32_t gte_geom_generation(void);
void gte_geom_generation_advance(void);

// Checkpoints around re-run guest code: a rollback restores the geometry cache cells written since.
void gte_precision_checkpoint_begin(void);
int gte_precision_checkpoint_rollback(void);

// Precise geometry switch and the precise value of a stored vertex word (0 in speculative sections).
int gte_precision_tracking_set(int on);
int gte_precision_load_word(uint32_t address, uint32_t value, int32_t* x_16_16, int16_t* y, uint16_t* z);

// Trace getters kept for tools; this build records nothing.
uint32_t gte_rtp_ring_total(void);
uint32_t gte_latch_total(void);
uint32_t gte_intpl_ring_total(void);
int gte_intpl_ring_dump_json(char* buffer, size_t capacity);
int gte_fstat_dump_json(char* buffer, size_t capacity);
int gte_latch_dump_json(char* buffer, size_t capacity);
int gte_rtp_ring_dump_json(char* buffer, size_t capacity);

// Geometry correction: integer screen position -> the precise position that produced it.
int gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled(void);
uint32_t gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* unrecorded,
                                   uint32_t* ambiguous);
bool gte_geometry_correction_lookup(uint32_t screen_word, int32_t* x, int32_t* y);
bool gte_geometry_correction_lookup_probe(uint32_t screen_word, int32_t* x, int32_t* y);

// Widescreen, field of view, sky dome.
void gte_set_display_aspect(int a, int b);
void gte_get_display_aspect_factor(int* num, int* den);
void gte_set_fov_scale(int num, int den);
void gte_get_fov_scale(int* num, int* den);
double psx_projection_scale_load_config(const char* path);
int gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int v);
int gte_ws_get_far_threshold(void);
void gte_ws_get_sz_stats(int* min, int* max, int* count, int* far_count);
void gte_ws_set_dome_expand(int on, int a, int b, int* num, int* den);
void gte_ws_configure_dome_sites(const uint32_t* sites, int n);
void gte_dome_probe(int on, int threshold);
int gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* extents, int capacity);

// Render pose and view for re-run render code (extra views).
struct GteRenderPose {
    uint32_t size;               // 76; 0 = no pose
    int32_t m[9];                // rotation, row by row, 0x1000 = 1.0
    int32_t view_x, view_y, view_z;
    int32_t projection_override; // 0 or 1
    uint32_t divisor;            // 0 = do not use H
    int32_t x_scale, y_scale, x_offset, y_offset;
};
static_assert(sizeof(GteRenderPose) == 76);
struct GteRenderView {
    int32_t x, y, z;
};
void gte_render_pose_set(const GteRenderPose* pose);
void gte_render_pose_get(GteRenderPose* out);
void gte_render_view_set(const GteRenderView* view);
void gte_render_view_get(GteRenderView* out);

// Frame-generation sources: which projected vertex (camera position, call site) made a screen word.
struct GteFgSource {
    uint32_t hash, site;
    int32_t camera_x, camera_y, camera_z;
    uint32_t h_eff;
};
int gte_fg_source_set(int on);
int gte_fg_source_enabled(void);
int gte_fg_source_lookup(uint32_t screen_word, GteFgSource* out);   // out holds 2; returns 0..2

// NCLIP precise-sign records and queries.
struct GteNclipStat {
    uint32_t key, calls, disagreements, third, last_frame;
};
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);
int gte_nclip_func_stats(GteNclipStat* items, int capacity);
int gte_nclip_site_stats(GteNclipStat* items, int capacity);
void gte_nclip_stats_reset(void);
int gte_nclip_exact_set_enabled(int on);
int gte_nclip_exact_enabled(void);
int gte_nclip_exact_sign(int32_t mac0, uint32_t site, int* matched);
bool gte_nclip_native_wide_sign(int32_t mac0, int* sign);
bool gte_nclip_native_wide_previous_sign(int32_t mac0, int* sign);

}  // extern "C"
