// Module state of the enhancement controls that the commands read (shared by the GTE's own files).
#pragma once

#include <cstdint>

#include "gte/gte.h"
#include "gte/gte_hooks.h"

// Module-internal: hidden, so position-independent code reaches it without the symbol table.
#pragma GCC visibility push(hidden)

namespace Quenvar::GTE {

constexpr int kDomeSiteMax = 32;
constexpr int kDomeProbeEntries = 48;
constexpr uint32_t kDomeProjectionSite = 0x1FFFFFF8u;   // the site value every projection is compared with
constexpr int kScreenCells = 2048;                        // per axis, positions -1024..1023

// Projection settings.
extern int32_t s_h_scale_num, s_h_scale_den;
extern int32_t s_ws_xnum, s_ws_xden;
extern int32_t s_ws_suppress;
extern int32_t s_ws_far_threshold;
extern int32_t s_ws_dome_on, s_ws_dome_num, s_ws_dome_den;
extern bool s_dome_site_matches;   // the dome site list holds the projection site value
extern int32_t s_sz_min, s_sz_max, s_sz_count, s_sz_far;
extern int32_t s_dome_probe_on, s_dome_probe_thr;

// Render pose and view.
extern GteRenderPose s_render_pose;
extern bool s_render_rotate;
extern GteRenderView s_render_view;

// True while any of the above departs from the plain console projection.
extern bool s_projection_plain;
void gte_projection_settings_changed();

// s_projection_plain with an unscaled field of view, no geometry cache, no source tracking and precise
// geometry inactive: the settings a plain projection's entry tests, kept in one flag by every writer
// of any of them. s_precise_road: the same but for geometry correction and for precise geometry
// that neither preserves nor tracks projections, whose notes the fast projection can make.
extern bool s_plain_road, s_precise_road;
void gte_plain_road_update();

// Replay sandbox and timeline.
extern bool s_replay_sandbox;
extern int32_t s_speculative_depth;
extern bool s_speculative_timeline_invalidated;
extern uint32_t s_geom_generation;

// Geometry-correction cache.
struct GeomCell {
    int32_t x, y;
    uint32_t generation;
    uint32_t ambiguous;
};
static_assert(sizeof(GeomCell) == 16);
extern GeomCell* s_geom_cache;
extern bool s_geom_enabled;
void geom_cache_record(int32_t sx, int32_t sy, int32_t x, int32_t y);

// Frame-generation source tracking.
extern bool s_fgsrc_on;

// NCLIP history.
struct NclipRecord {
    int32_t native;
    int32_t precise_sign;
    bool precise_valid;
    bool horizontal_saturated;
    uint32_t generation;
};
extern NclipRecord s_nclip_last, s_nclip_prev;
extern uint64_t s_nclip_hits, s_nclip_fallbacks, s_nclip_disagreements;
void nclip_note_function(uint32_t key, bool disagreement, bool edge_case);

void dome_probe_note(uint32_t sz3);

}  // namespace Quenvar::GTE

#pragma GCC visibility pop

namespace Quenvar::GTE {

// The projection's common path applies: no enhancement setting, precise geometry or geometry cache.
// The settings are read together, without branches between them: none has a side effect.
inline bool projection_is_plain() {
    return s_projection_plain & (s_h_scale_num == s_h_scale_den) & !g_pgxp_active & !s_geom_enabled;
}
// Plain but for precise geometry (without preserved or tracked projections) or geometry correction:
// the fast projection with its precise notes gives what the general body gives.
bool projection_is_plain_but_precise();

}  // namespace Quenvar::GTE
