// The per-frame decision whether the scene is widened or shown as plain 4:3: the gameplay test,
// the sustain latch, movies and the retained-scene hold; and the GTE activity that feeds it.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "mdec/mdec.h"
#include "gpu/gpu.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen_hooks.h"

extern "C" {

uint32_t ws_last_gte_stamp = uint32_t(-1000), ws_last_world3d_stamp = uint32_t(-1000),
         ws_sust_world3d_stamp = uint32_t(-1000), ws_last_tag_stamp = uint32_t(-1000), ws_last_3d_stamp = uint32_t(-1000),
         ws_last_ovh_stamp = uint32_t(-1000), ws_sust_ovh_stamp = uint32_t(-1000);
uint32_t ws_gte_count = 0, ws_gte_prev_verts = 0, ws_ovh_prev = 0;
int64_t ws_gte_frame = -1;
uint32_t ws_scene_latch[4];
uint32_t s_ws_scene_hold[4] = {0, 1, 0, 0};
WsBackdropVeto ws_backdrop_veto;

}  // extern "C"

namespace {

// How long each piece of evidence keeps a scene widened, in frames.
constexpr uint32_t kSustainFrames = 7;
constexpr uint32_t kWorldFrames = 3;
constexpr uint32_t kTagFrames = 3;
constexpr uint32_t kGteGameFrames = 46;
constexpr uint32_t kVetoFrames = 7;
constexpr uint32_t kGteGameVerts = 3;
constexpr uint32_t kWorldVerts = 48;
constexpr int kMovieTenths = 30;
constexpr uint32_t kStampPast = 1000;

// The frame of the last projection note when that note left nothing for a later one in the same
// frame to stamp (the world stamp set and, in GTE game mode, the GTE stamp): such a note only
// counts. -1 when there is none; the reset and the game-mode setting drop it.
int64_t s_gte_quiet_frame = -1;

enum { kLatchFrame, kSustainFrame, kLatchValid, kSustainOn };
enum { kHoldValid, kHoldDecision, kAreaHold, kAreaKey };

PsxWsScenePredicate s_world_pred = nullptr, s_retained_pred = nullptr, s_native_pred = nullptr;
int s_fmv_cached = 0;
uint32_t s_ovh_frame = uint32_t(-1), s_ovh_count = 0;
int64_t s_fmv_frame_cache = -1;

bool force_2d() {
    static const int on = [] {
        const char* v = std::getenv("PSX_WS_FORCE_2D");
        return v && v[0] == '1' ? 1 : 0;
    }();
    return on != 0;
}

bool world_predicate() { return ws_mode == 2 && s_world_pred && s_world_pred() != 0; }

bool gate_matches() {
    const uint32_t v = ws::guest_word(ws_gameplay_state_addr);
    for (int i = 0; i < ws_gameplay_state_value_count; ++i)
        if (ws_gameplay_state_values[i] == v) return true;
    return false;
}

bool movie_now() {
    const uint32_t f = ws::frame();
    if (s_fmv_frame_cache != int64_t(f)) {
        s_fmv_frame_cache = f;
        s_fmv_cached = gpu_display_is_depth24() || mdec_recently_active(kMovieTenths) ? 1 : 0;
    }
    return s_fmv_cached != 0;
}

bool backdrop_vetoed() {
    return ws_backdrop_veto.veto && ws_backdrop_veto.veto_frame == ws_backdrop_veto.last_short_frame &&
           ws::age(ws_backdrop_veto.veto_frame) < kVetoFrames;
}

// The sustain rule: overhanging polygons start a widened stretch, world geometry extends it, and
// it lasts kSustainFrames past the last evidence.
int sustain_decision() {
    uint32_t* l = ws_scene_latch;
    const uint32_t f = ws::frame();
    if (l[kLatchValid] && int32_t(f - l[kLatchFrame]) < 0) l[kSustainOn] = 0;  // the counter went back
    l[kLatchValid] = 1;
    l[kLatchFrame] = f;
    if (f - ws_sust_ovh_stamp < kSustainFrames) {
        l[kSustainOn] = 1;
        l[kSustainFrame] = f;
        return 0;
    }
    if (f - ws_last_world3d_stamp < kWorldFrames && l[kSustainOn]) {
        l[kSustainFrame] = f;
        return 0;
    }
    if (!l[kSustainOn]) return 1;
    if (f - l[kSustainFrame] < kSustainFrames) return 0;
    l[kSustainOn] = 0;
    return 1;
}

int hold_answer(int r) {
    uint32_t* h = s_ws_scene_hold;
    if (h[kHoldValid]) return int(h[kHoldDecision]);
    h[kHoldValid] = 1;
    h[kHoldDecision] = uint32_t(r);
    return r;
}

int hold_take(int r) {
    uint32_t* h = s_ws_scene_hold;
    h[kAreaHold] = 0;
    h[kHoldValid] = 1;
    h[kHoldDecision] = uint32_t(r);
    return r;
}

}  // namespace

extern "C" {

int ws_game_mode(void) {
    if (world_predicate()) return 1;
    if (ws_gameplay_state_addr != 0) return gate_matches() ? 1 : 0;
    if (force_2d() || ws_full_2d) return 1;
    if (ws_gte_game_mode_cfg && ws::age(ws_last_gte_stamp) < kGteGameFrames) return 1;
    return ws::age(ws_last_tag_stamp) < kTagFrames ? 1 : 0;
}

int gpu_ws_present_native_43(void) {
    if (ws_mode == 0) return 0;
    if (s_native_pred && s_native_pred() != 0) return 1;
    int r;
    if (!ws_game_mode()) {
        ws_scene_latch[kSustainOn] = 0;
        r = 1;
    } else if (world_predicate() || force_2d() || ws_full_2d || ws_gte_game_mode_cfg) {
        r = 0;
    } else if (backdrop_vetoed()) {
        ws_scene_latch[kSustainOn] = 0;
        r = 1;
    } else {
        r = sustain_decision();
    }
    const bool retained = ws_mode == 2 && s_retained_pred;
    if (r == 1 && !retained) return 1;
    const bool movie = movie_now();
    if (!retained) return movie ? 1 : 0;
    const int p = s_retained_pred();
    uint32_t* h = s_ws_scene_hold;
    if (movie) return hold_take(1);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const uint32_t key = uint32_t(info.y) * 1024u + uint32_t(info.x);
    if (p == 1) {
        h[kAreaHold] = 1;
        h[kAreaKey] = key;
        return hold_answer(r);
    }
    if (p == 2 && h[kAreaHold] && h[kAreaKey] == key) return hold_answer(r);
    return hold_take(r);
}

void psx_mod_set_world_scene_predicate(PsxWsScenePredicate fn) { s_world_pred = fn; }
void gpu_ws_set_native_scene_predicate(PsxWsScenePredicate fn) { s_native_pred = fn; }

void psx_mod_set_retained_scene_predicate(PsxWsScenePredicate fn) {
    s_retained_pred = fn;
    s_ws_scene_hold[kHoldValid] = 0;
    s_ws_scene_hold[kHoldDecision] = 1;
    s_ws_scene_hold[kAreaHold] = 0;
    s_ws_scene_hold[kAreaKey] = 0;
}

void psx_ws_note_gte_project(int n) {
    const uint32_t f = ws::frame();
    // Once the frame's stamps are set a note only counts: the common case, tested first.
    if (s_gte_quiet_frame == int64_t(f)) {
        ws_gte_count += uint32_t(n);
        return;
    }
    if (ws_gte_frame != int64_t(f)) {
        ws_gte_prev_verts = ws_gte_frame >= 0 && f - uint32_t(ws_gte_frame) == 1 ? ws_gte_count : 0;
        ws_gte_count = 0;
        ws_gte_frame = f;
    }
    ws_gte_count += uint32_t(n);
    if (ws_gte_game_mode_cfg && ws_gte_count >= kGteGameVerts) ws_last_gte_stamp = f;
    if (ws_gte_count >= kWorldVerts && ws_last_world3d_stamp != f) {
        if (f - ws_last_world3d_stamp == 1) ws_sust_world3d_stamp = f;
        ws_last_world3d_stamp = f;
    }
    const bool quiet = ws_last_world3d_stamp == f && (!ws_gte_game_mode_cfg || ws_last_gte_stamp == f);
    s_gte_quiet_frame = quiet ? int64_t(f) : -1;
}

// Overhang: the fourth untagged polygon of a frame reaching 24 pixels past either screen edge
// stamps the frame; two stamped frames in a row start the sustain.
void ws_note_polygon_extent(const int32_t* xs, int n) {
    constexpr int32_t kSlack = 24;
    constexpr uint32_t kOverhangPolygons = 4;
    int32_t lo = xs[0], hi = xs[0];
    for (int i = 1; i < n; ++i) lo = std::min(lo, xs[i]), hi = std::max(hi, xs[i]);
    if (lo >= -kSlack && hi <= ws_disp_w() + kSlack) return;
    if (psx_ws_prim_is_tagged()) return;
    const uint32_t f = ws::frame();
    if (s_ovh_frame != f) {
        ws_ovh_prev = f - s_ovh_frame == 1 ? s_ovh_count : 0;
        s_ovh_count = 0;
        s_ovh_frame = f;
    }
    if (++s_ovh_count != kOverhangPolygons) return;
    if (f - ws_last_ovh_stamp == 1) ws_sust_ovh_stamp = f;
    ws_last_ovh_stamp = f;
}

// GPU reset: the latch, the coverage record and the GTE count start over; every stamp moves far
// enough into the past that nothing counts as recent.
void ws_gpu_reset_hook(void) {
    const uint32_t past = ws::frame() - kStampPast;
    for (uint32_t* s : {&ws_last_gte_stamp, &ws_last_world3d_stamp, &ws_sust_world3d_stamp, &ws_last_tag_stamp,
                        &ws_last_3d_stamp, &ws_last_ovh_stamp, &ws_sust_ovh_stamp})
        *s = past;
    for (uint32_t& w : ws_scene_latch) w = 0;
    ws_backdrop_veto = WsBackdropVeto{};
    ws::reset_coverage();
    ws_gte_count = ws_gte_prev_verts = ws_ovh_prev = 0;
    ws_gte_frame = -1;
    s_gte_quiet_frame = -1;
    s_ovh_frame = uint32_t(-1);
    s_ovh_count = 0;
}

void ws_gte_note_settings_changed(void) { s_gte_quiet_frame = -1; }

void ws_gpu_reset_fmv_and_hold(void) {
    s_fmv_cached = 0;
    s_fmv_frame_cache = -1;
    s_ws_scene_hold[kHoldValid] = 0;
    s_ws_scene_hold[kHoldDecision] = 1;
    s_ws_scene_hold[kAreaHold] = 0;
    s_ws_scene_hold[kAreaKey] = 0;
}

}  // extern "C"
