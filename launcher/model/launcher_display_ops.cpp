// The display, renderer, internal-resolution and small toggle controls: the view mode that joins the
// aspect, the fixed widescreen view and the adaptive view; filters; the renderer choice; the shader.
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"

namespace {

// Callers pass a count minus one as hi, so they must rule out an empty list first: with hi at -1
// an input of 0 would come back as -1.
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Stores and returns the new state. Any non-zero value counts as on, so 5 becomes 0 and then 1.
int flip(int32_t& v) { return v = v ? 0 : 1; }

const TessorLauncherCGameInfo kNoInfo{};
// Gives a zeroed info when the model or its info is null. Support flags then read 0 and lists read
// as absent, so callers can test features without null checks of their own; they still need m
// before touching settings.
const TessorLauncherCGameInfo& info_of(const LauncherModel* m) { return m && m->info ? *m->info : kNoInfo; }

bool has_view_list(const TessorLauncherCGameInfo& i) { return i.view_mode_labels && i.view_mode_count > 0; }
// The stored switch counts only while the game supports the view, so a leftover setting has no
// effect elsewhere. m must not be null.
bool adaptive_on(const LauncherModel* m) { return m->settings.adaptive_view && info_of(m).adaptive_view_supported; }
// Kind 0 needs no bit, kind 1 needs bit value 2 and kind 2 needs bit value 4. A mask of 4 thus
// allows kinds 0 and 2.
bool aspect_allowed(int mask, int kind) { return kind == 0 || (kind == 1 && (mask & 2)) || (kind == 2 && (mask & 4)); }

// next = (current < 0 ? 1 : min(current, n - 1) + 1) mod n
int advance(int current, int n) { return n <= 0 ? 0 : (current < 0 ? 1 : (current < n - 1 ? current : n - 1) + 1) % n; }

bool ires_offered(const TessorLauncherCGameInfo& i) {
    return i.internal_resolution_supported && i.internal_resolution_labels && i.internal_resolution_values &&
           i.internal_resolution_count > 0;
}

bool has_filter_list(const TessorLauncherCGameInfo& i) {
    return i.texture_filter_values && i.texture_filter_labels && i.texture_filter_count > 0;
}

// With an id list the count is taken as given, and zero or less means no renderers. Without ids, a
// usable label list sets the count, and failing that the two built-in renderers apply.
int renderer_n(const TessorLauncherCGameInfo& i) {
    if (i.renderer_ids) return i.renderer_count > 0 ? i.renderer_count : 0;
    if (i.renderer_labels && i.renderer_count > 0) return i.renderer_count;
    return 2;
}

// Indexed by display_aspect, in the same order as the kinds in aspect_allowed.
const char* const kAspectLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};

}  // namespace

extern "C" {

// Any non-zero fullscreen value goes back to 0, not just 1.
void launcher_model_toggle_fullscreen(LauncherModel* m) {
    if (m) m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m && info_of(m).widescreen_supported) flip(m->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m && info_of(m).adaptive_view_supported) flip(m->settings.adaptive_view);
}

int launcher_model_aspect_offered(const LauncherModel* m, int kind) {
    return kind == 0 || (kind > 0 && kind < 3 && aspect_allowed(info_of(m).aspect_mask, kind));
}

// Steps one control through three separate settings. With neither a view list nor an aspect mask
// it runs Native, 16:9, Adaptive and back, leaving out what the game does not support. The
// adaptive view comes last, and leaving it returns to the first mode.
void launcher_model_cycle_view_mode(LauncherModel* m) {
    if (!m) return;
    const TessorLauncherCGameInfo& i = info_of(m);
    TessorLauncherCSettings& s = m->settings;
    const bool plain = !has_view_list(i) && i.aspect_mask == 0;
    // Handled first because the aspect keeps its last value while the adaptive view is on; it has
    // to be reset here or the cycle would resume at its end.
    if (adaptive_on(m)) {
        s.adaptive_view = 0;
        if (plain) s.widescreen = 0;
        else s.display_aspect = 0;
        return;
    }
    // Called after the last listed mode: go to the adaptive view if there is one, otherwise wrap
    // to the first mode.
    auto exhausted = [&] {
        if (i.adaptive_view_supported) s.adaptive_view = 1;
        else s.display_aspect = 0;
    };
    if (plain) {
        if (i.widescreen_supported && !s.widescreen) {
            s.widescreen = 1;
        } else {
            s.widescreen = 0;
            if (i.adaptive_view_supported) s.adaptive_view = 1;
        }
    } else if (has_view_list(i)) {
        // A stored -1 steps to 0. With three modes the run is 0, 1, 2, then exhausted.
        if (s.display_aspect >= -1 && s.display_aspect + 1 < i.view_mode_count) s.display_aspect += 1;
        else exhausted();
    } else {
        // Skips aspects the mask leaves out. With a mask of 4, 0 goes to 2 because 1 is not
        // allowed, and the next press runs past the end.
        int next = s.display_aspect < 0 ? 0 : s.display_aspect + 1;
        while (next < 3 && !aspect_allowed(i.aspect_mask, next)) ++next;
        if (next < 3) s.display_aspect = next;
        else exhausted();
    }
}

// Tests the modes in the same precedence as launcher_model_cycle_view_mode, so label and control
// agree. A stored index outside the list is clamped, not reported.
const char* launcher_model_view_mode_label(const LauncherModel* m) {
    if (!m) return "Native";
    const TessorLauncherCGameInfo& i = info_of(m);
    if (adaptive_on(m)) return "Adaptive";
    if (has_view_list(i)) return i.view_mode_labels[clampi(m->settings.display_aspect, 0, i.view_mode_count - 1)];
    if (i.aspect_mask == 0) return m->settings.widescreen ? "16:9 fixed" : "Native";
    return kAspectLabels[clampi(m->settings.display_aspect, 0, 2)];
}

// Changes the aspect only and leaves the adaptive switch alone. In fullscreen with the adaptive
// view on it does nothing.
void launcher_model_cycle_aspect(LauncherModel* m) {
    if (!m) return;
    const TessorLauncherCGameInfo& i = info_of(m);
    TessorLauncherCSettings& s = m->settings;
    if (adaptive_on(m) && s.fullscreen != 0) return;
    if (has_view_list(i)) {
        s.display_aspect = advance(s.display_aspect, i.view_mode_count);
        return;
    }
    // Only bit values 2 and 4 matter. With both, the aspect runs 0, 1, 2, 0; with one, it
    // alternates between 0 and that aspect, and a value other than 0 goes back to 0.
    const int mask = i.aspect_mask & 6;
    if (mask == 0) return;
    const int candidate = s.display_aspect < 0 ? 1 : (s.display_aspect + 1) % 3;
    if (mask == 6) s.display_aspect = candidate;
    else if (mask == 2) s.display_aspect = s.display_aspect == 0 ? 1 : 0;
    else s.display_aspect = s.display_aspect == 0 ? 2 : 0;
}

// Names the stored aspect even while the adaptive view is on, unlike
// launcher_model_view_mode_label.
const char* launcher_model_aspect_label(const LauncherModel* m) {
    const TessorLauncherCGameInfo& i = info_of(m);
    const int a = m ? m->settings.display_aspect : 0;
    if (has_view_list(i)) return i.view_mode_labels[clampi(a, 0, i.view_mode_count - 1)];
    return kAspectLabels[clampi(a, 0, 2)];
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
    const TessorLauncherCGameInfo& i = info_of(m);
    if (m && i.display_layout_labels && i.display_layout_count > 0)
        m->settings.display_layout = advance(m->settings.display_layout, i.display_layout_count);
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
    const TessorLauncherCGameInfo& i = info_of(m);
    if (!m || !i.display_layout_labels || i.display_layout_count <= 0) return "Default";
    return i.display_layout_labels[clampi(m->settings.display_layout, 0, i.display_layout_count - 1)];
}

// A stored 0 stands for the default of 8, so a step of +1 from 0 stores 9. Results stay within 1
// to 16, so this does not bring back 0.
void launcher_model_ws_cells_delta(LauncherModel* m, int d) {
    if (!m || !m->profile || !m->profile->ws_cells_supported) return;
    const int cells = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
    m->settings.ws_cells = clampi(cells + d, 1, 16);
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
    // The buffer is shared between calls: the next call overwrites the text, so copy it if it has
    // to last.
    static char buf[16];
    const int v = !m || m->settings.ws_cells == 0 ? 8 : clampi(m->settings.ws_cells, 1, 16);
    std::snprintf(buf, sizeof buf, "%d cells", v);
    return buf;
}

// Turning linear on clears the sharp filter, since the two exclude each other. Turning it off
// leaves scaling_filter as it was.
int launcher_model_toggle_filter(LauncherModel* m) {
    if (!m) return 0;
    const int on = flip(m->settings.linear_filtering);
    if (on && info_of(m).scaling_filter_supported) m->settings.scaling_filter = 0;
    return on;
}

// Runs Nearest, Linear, Sharp fractional and back. The sharp filter is tested first, so if both
// flags are set the next step clears both.
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !info_of(m).scaling_filter_supported) return;
    TessorLauncherCSettings& s = m->settings;
    if (s.scaling_filter) s.scaling_filter = s.linear_filtering = 0;
    else if (s.linear_filtering) s.linear_filtering = 0, s.scaling_filter = 1;
    else s.linear_filtering = 1;
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
    if (m && m->settings.scaling_filter) return "Sharp fractional";
    return m && m->settings.linear_filtering ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m && info_of(m).affine_filter_supported) flip(m->settings.affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel* m) {
    if (m && info_of(m).frame_blend_supported) flip(m->settings.frame_blend);
}

// Out-of-range requests are clamped, so 7 is stored as 4 and -1 as 0.
void launcher_model_set_run_ahead(LauncherModel* m, int n) {
    if (m && info_of(m).run_ahead_supported) m->settings.run_ahead = clampi(n, 0, 4);
}

// Returns a usable value without storing it. Without a list, any non-zero v becomes 1. With the
// values 0, 2 and 4, a v of 2 stays and a v of 3 becomes 0, the first entry.
int launcher_model_normalize_texture_filter(const LauncherModel* m, int v) {
    const TessorLauncherCGameInfo& i = info_of(m);
    if (!m || !has_filter_list(i)) return v ? 1 : 0;
    for (int k = 0; k < i.texture_filter_count; ++k)
        if (i.texture_filter_values[k] == v) return v;
    return i.texture_filter_values[0];
}

int launcher_model_toggle_geometry_correction(LauncherModel* m) { return m ? flip(m->settings.geometry_correction) : 0; }
int launcher_model_toggle_perspective_texturing(LauncherModel* m) { return m ? flip(m->settings.perspective_texturing) : 0; }

// Tells whether correction is switched on but has nothing to work with at the current scale. Where
// internal resolutions are offered, the stored value 1 decides; otherwise a render scale below 2
// does. Returns 0 when correction is off.
int launcher_model_geometry_correction_inert(const LauncherModel* m) {
    if (!m || !m->settings.geometry_correction) return 0;
    if (ires_offered(info_of(m))) return m->settings.internal_resolution == 1;
    return m->settings.render_scale < 2;
}

// Uses the profile's own list when it has one and the four built-in names otherwise;
// launcher_model_screen_kind_label applies the same test, so index and name stay in step.
void launcher_model_cycle_screen_kind(LauncherModel* m) {
    if (!m) return;
    const bool listed = m->profile && m->profile->screen_kind_labels && m->profile->screen_kind_count > 0;
    m->settings.screen_model = advance(m->settings.screen_model, listed ? m->profile->screen_kind_count : 4);
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
    const int v = m ? m->settings.screen_model : 0;
    if (m && m->profile && m->profile->screen_kind_labels && m->profile->screen_kind_count > 0)
        return m->profile->screen_kind_labels[clampi(v, 0, m->profile->screen_kind_count - 1)];
    return kScreenKindNames[clampi(v, 0, 3)];
}

int launcher_model_toggle_frame_interp(LauncherModel* m) { return m ? flip(m->settings.frame_interpolation) : 0; }

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !info_of(m).shader_supported) return;
    TessorLauncherCSettings& s = m->settings;
    copy_str(s.shader_path, sizeof s.shader_path, path);
    // An empty path ends here, so it clears the shader and leaves the renderer alone.
    if (!s.shader_path[0]) return;
    // Shaders run on the OpenGL renderer only.
    const TessorLauncherCGameInfo& i = info_of(m);
    // The output method, index and id change together so that they describe one renderer. The id
    // is left empty when the host lists no second one.
    s.output_method = 2;
    s.renderer_index = 1;
    copy_str(s.renderer, sizeof s.renderer, i.renderer_ids && i.renderer_count > 1 ? i.renderer_ids[1] : "");
}

// Removes only the path; the renderer that launcher_model_set_shader_path switched to stays
// selected.
void launcher_model_clear_shader_path(LauncherModel* m) {
    if (m && info_of(m).shader_supported) m->settings.shader_path[0] = 0;
}

int launcher_model_renderer_offered(const LauncherModel* m) {
    const TessorLauncherCGameInfo& i = info_of(m);
    return m && i.renderer_supported && (!i.renderer_ids || i.renderer_count > 0);
}

int launcher_model_renderer_count(const LauncherModel* m) { return m ? renderer_n(info_of(m)) : 0; }

void launcher_model_toggle_renderer(LauncherModel* m) {
    if (!m) return;
    const TessorLauncherCGameInfo& i = info_of(m);
    TessorLauncherCSettings& s = m->settings;
    if (i.renderer_ids) {
        if (i.renderer_count <= 0) return;
        // Clamping comes before the step so that a stale index still moves on sensibly: with three
        // renderers, a stored 7 counts as 2 and steps to 0.
        s.renderer_index = (clampi(s.renderer_index, 0, i.renderer_count - 1) + 1) % i.renderer_count;
        copy_str(s.renderer, sizeof s.renderer, i.renderer_ids[s.renderer_index]);
    } else if (i.renderer_labels && i.renderer_count > 0) {
        s.renderer_index = (clampi(s.renderer_index, 0, i.renderer_count - 1) + 1) % i.renderer_count;
    } else {
        s.renderer_index = s.renderer_index ? 0 : 1;
    }
}

void launcher_model_set_renderer(LauncherModel* m, int index) {
    if (!m || !info_of(m).renderer_supported) return;
    const TessorLauncherCGameInfo& i = info_of(m);
    const int n = renderer_n(i);
    if (n <= 0) return;
    // The id is looked up with the clamped index, so an index past the end selects the last
    // renderer and its matching id.
    m->settings.renderer_index = clampi(index, 0, n - 1);
    copy_str(m->settings.renderer, sizeof m->settings.renderer, i.renderer_ids ? i.renderer_ids[m->settings.renderer_index] : "");
}

// An id that is not in the list leaves both index and id unchanged. Null entries in the list are
// skipped.
void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
    const TessorLauncherCGameInfo& i = info_of(m);
    if (!m || !i.renderer_supported || !i.renderer_ids || !id || !id[0]) return;
    for (int k = 0; k < i.renderer_count; ++k)
        if (i.renderer_ids[k] && std::strcmp(i.renderer_ids[k], id) == 0) {
            m->settings.renderer_index = k;
            copy_str(m->settings.renderer, sizeof m->settings.renderer, id);
            return;
        }
}

const char* launcher_model_renderer_id(const LauncherModel* m) { return m ? m->settings.renderer : ""; }

// The clamp flag lets the current selection show a name despite a stale index, while list lookups
// get an empty string past the end. It matters only for a list of labels without ids; with ids, an
// index out of range gives an empty string either way.
static const char* renderer_label(const LauncherModel* m, int index, bool clamp) {
    const TessorLauncherCGameInfo& i = info_of(m);
    if (i.renderer_ids) {
        if (index < 0 || index >= i.renderer_count) return "";
        const char* label = i.renderer_labels ? i.renderer_labels[index] : nullptr;
        // An entry without a label shows its id.
        return label && label[0] ? label : i.renderer_ids[index] ? i.renderer_ids[index] : "";
    }
    if (i.renderer_labels && i.renderer_count > 0) {
        if (clamp) index = clampi(index, 0, i.renderer_count - 1);
        else if (index < 0 || index >= i.renderer_count) return "";
        return i.renderer_labels[index] ? i.renderer_labels[index] : "";
    }
    // The built-in pair has two names, so any index other than 0 takes the second.
    if (m && m->profile && m->profile->renderer_default_labels) return m->profile->renderer_default_labels[index == 0 ? 0 : 1];
    return index == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label_at(const LauncherModel* m, int index) { return renderer_label(m, index, false); }

const char* launcher_model_renderer_label(const LauncherModel* m) {
    return renderer_label(m, m ? m->settings.renderer_index : 0, true);
}

const char* launcher_model_renderer_note(const LauncherModel* m) { return info_of(m).renderer_note; }

// Values outside 1 to 3 are ignored, not clamped, so the earlier setting stays.
void launcher_model_set_vsync(LauncherModel* m, int v) {
    if (m && info_of(m).vsync_supported && v >= 1 && v <= 3) m->settings.vsync = v;
}

// Switches between 1 and 2; a stored 3 goes to 2.
void launcher_model_toggle_vsync(LauncherModel* m) {
    if (m && info_of(m).vsync_supported) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

// Depends on the selected renderer as well as the game, so ask again after a renderer change.
int launcher_model_render_pipeline_offered(const LauncherModel* m) {
    return m && info_of(m).render_pipeline_offered && m->settings.renderer_index == 1;
}

int launcher_model_render_pipeline_children_enabled(const LauncherModel* m) {
    return launcher_model_render_pipeline_offered(m) && m->settings.render_thread != 0;
}

int launcher_model_internal_resolution_offered(const LauncherModel* m) { return m && ires_offered(info_of(m)); }

int launcher_model_internal_resolution_count(const LauncherModel* m) {
    return launcher_model_internal_resolution_offered(m) ? info_of(m).internal_resolution_count : 0;
}

// The count is 0 when the feature is not offered, so the range test also keeps a null model or a
// missing label list from being read.
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int index) {
    if (index < 0 || index >= launcher_model_internal_resolution_count(m)) return "";
    const char* l = info_of(m).internal_resolution_labels[index];
    return l ? l : "";
}

// Settings hold the resolution value, not its place in the list, so the place is searched for.
// Returns -1 when the stored value is not listed; launcher_model_internal_resolution_label then
// gives an empty string.
int launcher_model_internal_resolution_index(const LauncherModel* m) {
    const int n = launcher_model_internal_resolution_count(m);
    for (int k = 0; k < n; ++k)
        if (info_of(m).internal_resolution_values[k] == m->settings.internal_resolution) return k;
    return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* m) {
    return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

// Takes a list position and stores the value found there. An index out of range changes nothing.
void launcher_model_set_internal_resolution(LauncherModel* m, int index) {
    if (index >= 0 && index < launcher_model_internal_resolution_count(m))
        m->settings.internal_resolution = info_of(m).internal_resolution_values[index];
}

const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
    return launcher_model_internal_resolution_offered(m) ? info_of(m).internal_resolution_note : nullptr;
}

// Replaces a stored value the game does not list with the first listed one; a listed value is
// kept.
void launcher_model_apply_internal_resolution_settings(LauncherModel* m) {
    if (launcher_model_internal_resolution_offered(m) && launcher_model_internal_resolution_index(m) < 0)
        m->settings.internal_resolution = info_of(m).internal_resolution_values[0];
}

// The low four bits stand for tiers 1 to 4. A host without quality_apply offers no tiers, whatever
// its mask says.
int launcher_model_quality_offered(const LauncherModel* m) {
    return m && (info_of(m).quality_offered & 0xF) && info_of(m).quality_apply;
}

void launcher_model_quality_redetect(LauncherModel* m) {
    if (!launcher_model_quality_offered(m) || !info_of(m).quality_redetect) return;
    const int tier = info_of(m).quality_redetect();
    if (tier < 1 || tier > 4) return;
    // The recommendation is recorded even if the tier is not offered, but only an offered tier is
    // selected. Tier 3 tests bit value 4, so with a mask of 11 it is recommended and not applied.
    m->quality_recommended = tier;
    if (info_of(m).quality_offered & (1 << (tier - 1))) launcher_model_quality_select(m, tier);
}

int launcher_model_toggle_spu_hq(LauncherModel* m) { return m ? flip(m->settings.spu_hq) : 0; }

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
    if (m && info_of(m).rewind_supported) flip(m->settings.rewind_enabled);
}

int launcher_model_toggle_skip_fmv(LauncherModel* m) { return m ? flip(m->settings.skip_fmv) : 0; }
int launcher_model_toggle_turbo_loads(LauncherModel* m) { return m ? flip(m->settings.turbo_loads) : 0; }
int launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults; }

}  // extern "C"
