// Projection settings read by RTPS/RTPT: field of view, widescreen factor with far-depth suppression,
// sky-dome expansion and its probe, the render pose and view of extra views; plus the replay sandbox
// and precision timeline that gate the commands' side effects.
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <string>

#include <toml.hpp>

#include "config/toml_reader.h"
#include "gte/gte.h"
#include "gte/gte_controls_state.h"
#include "gte/gte_hooks.h"
#include "gte/pgxp_internal.h"

namespace Quenvar::GTE {

// C-linkage setters store the projection tuning in globals, then recompute a few cached booleans
// that sum up whether the plain projection applies. gte_projection_settings_changed() folds
// widescreen, dome, probe and pose state into s_projection_plain, and gte_plain_road_update()
// combines that with s_fgsrc_on and the field-of-view ratio. A setter that changes one of these
// inputs must reach the matching recompute, or the flags go stale. The closing functions count
// nested speculative runs and hold back a geometry generation advance until the outermost run
// ends.
int32_t s_h_scale_num = 1, s_h_scale_den = 1;
int32_t s_ws_xnum = 1, s_ws_xden = 1;
int32_t s_ws_suppress = 0;
int32_t s_ws_far_threshold = 900;
int32_t s_ws_dome_on = 0, s_ws_dome_num = 1, s_ws_dome_den = 1;
bool s_dome_site_matches = false;
// The minimum starts at the largest int32 so that a first, smaller depth replaces it;
// gte_ws_get_sz_stats() restores these same values.
int32_t s_sz_min = 0x7FFFFFFF, s_sz_max = 0, s_sz_count = 0, s_sz_far = 0;
int32_t s_dome_probe_on = 0, s_dome_probe_thr = 4000;

GteRenderPose s_render_pose{};
bool s_render_rotate = false;
GteRenderView s_render_view{};
bool s_projection_plain = true;
bool s_plain_road = true, s_precise_road = true;

bool s_replay_sandbox = false;
int32_t s_speculative_depth = 0;
bool s_speculative_timeline_invalidated = false;

namespace {

uint32_t s_dome_sites[kDomeSiteMax];
int s_dome_site_count = 0;

// A zero count marks a free entry, because site 0 is itself a valid key.
struct DomeProbeEntry {
    uint32_t site;
    uint32_t count;
    uint32_t max_sz3;
};
DomeProbeEntry s_dome_probe[kDomeProbeEntries];

void reduce(int64_t& num, int64_t& den) {
    const int64_t g = std::gcd(num, den);
    if (g > 1) {
        num /= g;
        den /= g;
    }
}

}  // namespace

void gte_projection_settings_changed() {
    // An enabled dome with a 1/1 ratio changes nothing, so it still counts as plain.
    const bool dome = s_ws_dome_on && s_ws_dome_num != s_ws_dome_den;
    const bool view = s_render_view.x != 0 || s_render_view.y != 0 || s_render_view.z != 0;
    s_projection_plain = s_ws_xnum == s_ws_xden && !dome && !s_dome_site_matches && !s_dome_probe_on &&
                         s_render_pose.size == 0 && !s_render_rotate && !view;
    // Both road flags depend on the value just computed, so they are refreshed last.
    gte_plain_road_update();
}

// Stricter than s_projection_plain: the field-of-view ratio must also be one (2/2 qualifies), and
// while PGXP is active neither projection preservation nor tracking may be on.
bool projection_is_plain_but_precise() {
    if (!s_projection_plain || s_h_scale_num != s_h_scale_den) return false;
    return !g_pgxp_active || !(PGXP::s_preserve_projection || PGXP::s_projection_tracking);
}

void gte_plain_road_update() {
    s_plain_road = !s_fgsrc_on && projection_is_plain();
    s_precise_road = !s_fgsrc_on && projection_is_plain_but_precise();
}

void dome_probe_note(uint32_t sz3) {
    // Every projection reports the same site key (0).
    DomeProbeEntry* slot = nullptr;
    // The count test matters here: a cleared entry also has site 0 and would otherwise pass for a
    // match. Depths 5000 and 4200 after a reset end in one entry with count 2 and maximum 5000.
    for (auto& e : s_dome_probe) {
        if (e.count != 0 && e.site == 0) { slot = &e; break; }
    }
    if (!slot) {
        for (auto& e : s_dome_probe) {
            if (e.count == 0) { slot = &e; break; }
        }
    }
    if (!slot) return;
    slot->site = 0;
    ++slot->count;
    if (sz3 > slot->max_sz3) slot->max_sz3 = sz3;
}

}  // namespace Quenvar::GTE

using namespace Quenvar::GTE;

extern "C" {

void gte_set_display_aspect(int a, int b) {
    if (a <= 0 || b <= 0) {
        s_ws_xnum = s_ws_xden = 1;
    } else {
        // The factor is 4:3 divided by the display aspect. For 16:9, 4*9 = 36 over 3*16 = 48
        // reduces by 12 to 3/4. The products are 64-bit so that they cannot overflow int.
        int64_t num = 4ll * b, den = 3ll * a;
        reduce(num, den);
        s_ws_xnum = static_cast<int32_t>(num);
        s_ws_xden = static_cast<int32_t>(den);
    }
    gte_projection_settings_changed();
}

void gte_get_display_aspect_factor(int* num, int* den) {
    if (num) *num = s_ws_xnum;
    if (den) *den = s_ws_xden;
}

void gte_set_fov_scale(int num, int den) {
    // One bad half resets both, since a lone default would leave an arbitrary ratio.
    if (num <= 0 || den <= 0) num = den = 1;
    s_h_scale_num = num;
    s_h_scale_den = den;
    // The field-of-view ratio is not part of s_projection_plain, so refreshing the road flags is
    // enough.
    gte_plain_road_update();
}

void gte_get_fov_scale(int* num, int* den) {
    if (num) *num = s_h_scale_num;
    if (den) *den = s_h_scale_den;
}

double psx_projection_scale_load_config(const char* path) {
    if (!path || !*path) return 1.0;
    std::error_code ec;
    // The error_code overload reports filesystem errors through ec instead of throwing, which
    // matters because this runs outside the try block.
    if (!std::filesystem::exists(path, ec)) return 1.0;   // no settings file yet
    try {
        const toml::value root = QuenvarV4::parse_toml_file(path);
        if (!root.is_table() || !root.contains("video")) return 1.0;
        const toml::value& video = root.at("video");
        if (!video.is_table() || !video.contains("fov_scale")) return 1.0;
        const toml::value& v = video.at("fov_scale");
        double scale;
        // TOML keeps integers and floats as distinct types, so "2" and "2.0" need separate
        // branches.
        if (v.is_integer()) scale = static_cast<double>(v.as_integer());
        else if (v.is_floating()) scale = v.as_floating();
        else throw std::runtime_error("must be a number");
        // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
        if (!(scale > 0.0 && scale <= 8.0)) throw std::runtime_error("must be > 0 and <= 8");
        return scale;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenvar: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", e.what());
        return 1.0;
    }
}

int gte_ws_set_suppress(int on) {
    s_ws_suppress = on ? 1 : 0;
    return s_ws_suppress;
}

void gte_ws_set_far_threshold(int v) { s_ws_far_threshold = v; }
int gte_ws_get_far_threshold(void) { return s_ws_far_threshold; }

// Reading also resets: each call reports the depths gathered since the previous one. With no
// samples the minimum is reported as 0, not as its large starting value.
void gte_ws_get_sz_stats(int* min, int* max, int* count, int* far_count) {
    if (min) *min = s_sz_count == 0 ? 0 : s_sz_min;
    if (max) *max = s_sz_max;
    if (count) *count = s_sz_count;
    if (far_count) *far_count = s_sz_far;
    s_sz_min = 0x7FFFFFFF;
    s_sz_max = 0;
    s_sz_count = 0;
    s_sz_far = 0;
}

void gte_ws_set_dome_expand(int on, int a, int b, int* num, int* den) {
    s_ws_dome_on = on ? 1 : 0;
    // Only displays wider than 4:3 expand the dome. For 16:9, 36 < 48 holds and the ratio becomes
    // 48/36 = 4/3, the inverse of the widescreen factor. The ratio is computed and reported even
    // when the switch is off.
    if (a > 0 && b > 0 && 4ll * b < 3ll * a) {
        int64_t n = 3ll * a, d = 4ll * b;
        reduce(n, d);
        s_ws_dome_num = static_cast<int32_t>(n);
        s_ws_dome_den = static_cast<int32_t>(d);
    } else {
        s_ws_dome_num = s_ws_dome_den = 1;
    }
    if (num) *num = s_ws_dome_num;
    if (den) *den = s_ws_dome_den;
    gte_projection_settings_changed();
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int n) {
    s_dome_site_count = 0;
    s_dome_site_matches = false;
    if (sites && n > 0) {
        // Entries beyond kDomeSiteMax are dropped and cannot cause a match.
        const int keep = n < kDomeSiteMax ? n : kDomeSiteMax;
        for (int i = 0; i < keep; ++i) {
            // Keeping 29 bits removes the MIPS segment bits, so 0x80010000 and 0x00010000 compare
            // as the same site.
            s_dome_sites[i] = sites[i] & 0x1FFFFFFFu;
            if (s_dome_sites[i] == kDomeProjectionSite) s_dome_site_matches = true;
        }
        s_dome_site_count = keep;
    }
    gte_projection_settings_changed();
}

void gte_dome_probe(int on, int threshold) {
    s_dome_probe_on = on ? 1 : 0;
    if (threshold > 0) s_dome_probe_thr = threshold;
    if (on) {
        // Switching on starts a fresh measurement; switching off leaves the entries in place for
        // gte_dome_probe_dump().
        for (auto& e : s_dome_probe) e = DomeProbeEntry{};
    }
    gte_projection_settings_changed();
}

int gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* extents, int capacity) {
    int n = 0;
    for (const auto& e : s_dome_probe) {
        if (e.count == 0) continue;
        // Stops once the caller's arrays are full; the return value is the number of entries
        // written, and null arrays are skipped.
        if (n >= capacity) break;
        if (sites) sites[n] = e.site;
        if (counts) counts[n] = e.count;
        if (extents) extents[n] = e.max_sz3;
        ++n;
    }
    return n;
}

void gte_render_pose_set(const GteRenderPose* pose) {
    // A null pose restores the default one.
    s_render_pose = pose ? *pose : GteRenderPose{};
    const int32_t* m = s_render_pose.m;
    // Matrix entries are fixed point with 0x1000 as 1.0, so this matches only the exact identity.
    const bool identity = m[0] == 0x1000 && m[4] == 0x1000 && m[8] == 0x1000 && m[1] == 0 && m[2] == 0 &&
                          m[3] == 0 && m[5] == 0 && m[6] == 0 && m[7] == 0;
    // A pose of size 0 never rotates, yet its view offsets still take effect below.
    s_render_rotate = s_render_pose.size != 0 && !identity;
    s_render_view = GteRenderView{s_render_pose.view_x, s_render_pose.view_y, s_render_pose.view_z};
    gte_projection_settings_changed();
}

void gte_render_pose_get(GteRenderPose* out) {
    if (out) *out = s_render_pose;
}

void gte_render_view_set(const GteRenderView* view) {
    const GteRenderView v = view ? *view : GteRenderView{};
    // The view is held twice; updating the pose's copy as well keeps gte_render_pose_get() in
    // agreement with gte_render_view_get().
    s_render_pose.view_x = v.x;
    s_render_pose.view_y = v.y;
    s_render_pose.view_z = v.z;
    s_render_view = v;
    gte_projection_settings_changed();
}

void gte_render_view_get(GteRenderView* out) {
    if (out) *out = s_render_view;
}

// --- Precision timeline ---------------------------------------------------------------------------

void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    // PGXP is invalidated at once, but inside a speculative run the generation advance is only
    // noted and left to the outermost end.
    if (s_speculative_depth > 0) s_speculative_timeline_invalidated = true;
    else gte_geom_generation_advance();
}

int gte_precision_speculative_begin(void) {
    // Only the outermost begin clears the note, so a nested begin cannot lose an invalidation
    // already recorded.
    if (s_speculative_depth++ == 0) s_speculative_timeline_invalidated = false;
    return pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
    // An unmatched end is ignored, which keeps the depth from going negative and
    // pgxp_suppress_end() paired with its begin.
    if (s_speculative_depth == 0) return;
    pgxp_suppress_end();
    // However many invalidations occurred, they cost one advance: begin, begin, invalidate,
    // invalidate, end, end advances once, at the second end.
    if (--s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
        gte_geom_generation_advance();
        s_speculative_timeline_invalidated = false;
    }
}

int gte_precision_speculative_depth(void) { return s_speculative_depth; }

}  // extern "C"
