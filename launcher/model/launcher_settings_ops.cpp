// Operations the settings controls call; each leaves settings the game does not offer alone.
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Steps through the array in its written order, which need not be sorted, and wraps at the end.
// With {50, 100, 150, 200}, 200 is at index 3 and 4 % 4 leads back to 50; a value not in the list,
// such as 120, gives otherwise.
template <size_t N>
int next_of(int v, const int (&order)[N], int otherwise) {
    for (size_t i = 0; i < N; ++i)
        if (order[i] == v) return order[(i + 1) % N];
    return otherwise;
}

// Quality tiers need both a callback to apply them and at least one of the four low bits in
// quality_offered, where bit 0 stands for tier 1.
bool quality_mask_ok(const LauncherModel* m) {
    return m->info && (m->info->quality_offered & 0xF) && m->info->quality_apply;
}

}  // namespace

extern "C" {

void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    if (!m) return;
    // The division rounds down to a multiple of 5, so 12 becomes 10 and then steps to 15. Anything
    // from 50 up wraps to 0. Player 1's value drives the step, and both players receive the
    // result.
    const int d = clampi(m->settings.deadzone[0], 0, 50) / 5 * 5;
    m->settings.deadzone[0] = m->settings.deadzone[1] = d == 50 ? 0 : d + 5;
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    if (!m || !m->info || !m->info->rewind_supported) return;
    static const int kOrder[] = {50, 100, 150, 200};
    // A depth outside the list, which the settings file can supply, goes to 100.
    m->settings.rewind_depth = next_of(m->settings.rewind_depth, kOrder, 100);
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    if (!m || !m->info || !m->info->rewind_supported) return;
    static const int kOrder[] = {1, 4, 8, 12, 15, 30};
    m->settings.rewind_interval = next_of(m->settings.rewind_interval, kOrder, 30);
}

// Cycles through the game's own filter values if it lists both values and labels;
// launcher_model_texture_filter_label makes the same test, so the two must change together. The
// return value is the new filter.
int launcher_model_toggle_texture_filter(LauncherModel* m) {
    if (!m) return 0;
    TessorLauncherCSettings& s = m->settings;
    const TessorLauncherCGameInfo* info = m->info;
    if (info && info->texture_filter_values && info->texture_filter_labels && info->texture_filter_count > 0) {
        int at = -1;
        // The last match wins, which keeps repeated values from trapping the cycle. With {0, 1, 1}
        // and a current value of 1, at becomes 2 and the next value is 0.
        for (int i = 0; i < info->texture_filter_count; ++i)
            if (info->texture_filter_values[i] == s.texture_filter) at = i;
        s.texture_filter = info->texture_filter_values[at < 0 ? 0 : (at + 1) % info->texture_filter_count];
    } else {
        // Without a list the filter is a plain switch, and a nonzero value such as 2 goes to 0.
        s.texture_filter = s.texture_filter ? 0 : 1;
    }
    return s.texture_filter;
}

// Brings renderer_index and the renderer text into agreement with what the game offers. Ids are
// matched by text, labels alone are addressed by index, and with neither the index is reduced to 0
// or 1. The settings file stores only the text, so with ids the index has to be rebuilt from it.
void launcher_model_apply_renderer_settings(LauncherModel* m) {
    if (!m || !m->info || !m->info->renderer_supported) return;
    const TessorLauncherCGameInfo* info = m->info;
    TessorLauncherCSettings& s = m->settings;
    if (info->renderer_ids) {
        int index = 0;
        // An empty renderer text skips the search and, like an unknown id, ends at index 0.
        for (int i = 0; i < info->renderer_count && s.renderer[0]; ++i)
            if (info->renderer_ids[i] && std::strcmp(info->renderer_ids[i], s.renderer) == 0) {
                index = i;
                break;
            }
        s.renderer_index = info->renderer_count > 0 ? index : 0;
        // Writing the id back replaces an unknown text with the first id, or empties it when the
        // game lists no renderers.
        copy_str(s.renderer, sizeof s.renderer, info->renderer_count > 0 ? info->renderer_ids[index] : "");
    } else if (info->renderer_labels && info->renderer_count > 0) {
        // An index within the list is kept. Otherwise the first label containing "OpenGL" in
        // exactly that case is chosen, or entry 0 if there is none.
        if (s.renderer_index < 0 || s.renderer_index >= info->renderer_count) {
            s.renderer_index = 0;
            for (int i = 0; i < info->renderer_count; ++i)
                if (info->renderer_labels[i] && std::strstr(info->renderer_labels[i], "OpenGL")) {
                    s.renderer_index = i;
                    break;
                }
        }
    } else {
        s.renderer_index = s.renderer_index ? 1 : 0;
    }
}

const char* launcher_model_quality_label(int tier) {
    static const char* const k[] = {"", "Low", "Medium", "High", "Ultra", "Custom"};
    // Tier 5 is the state launcher_model_quality_track sets after a manual change; it cannot be
    // selected directly.
    return tier >= 0 && tier <= 5 ? k[tier] : "";
}

void launcher_model_quality_select(LauncherModel* m, int tier) {
    // The tier must be on offer: tier 3 needs bit 1 << 2, which is 4.
    if (!m || !quality_mask_ok(m) || tier < 1 || tier > 4 || !(m->info->quality_offered & (1 << (tier - 1)))) return;
    m->info->quality_apply(tier, &m->settings);
    // The tier fields are set after the callback, which receives the whole settings struct, and
    // the snapshot is taken last so that it holds the applied values.
    m->settings.quality_tier = m->settings.quality_custom = tier;
    m->quality_snapshot = m->settings;
    m->quality_snapshot_valid = 1;
}

// Detects manual changes to a selected tier by comparing the settings with the snapshot. Once the
// tier is 5 the first test returns early, so quality_custom keeps the tier that was left.
void launcher_model_quality_track(LauncherModel* m) {
    if (!m || !quality_mask_ok(m) || m->settings.quality_tier < 1 || m->settings.quality_tier > 4) return;
    // With no snapshot yet, the current values become the baseline and nothing counts as changed.
    if (!m->quality_snapshot_valid) {
        m->quality_snapshot = m->settings;
        m->quality_snapshot_valid = 1;
        return;
    }
    const TessorLauncherCSettings& a = m->settings;
    const TessorLauncherCSettings& b = m->quality_snapshot;
    // Only these fields turn a tier into a custom one; a change of volume, for instance, does not.
    // A further field that should count has to be added here.
    const bool changed = a.internal_resolution != b.internal_resolution || a.render_scale != b.render_scale ||
                         a.dynamic_resolution != b.dynamic_resolution || a.dynamic_resolution_min != b.dynamic_resolution_min ||
                         a.render_thread != b.render_thread || a.present_thread != b.present_thread ||
                         a.frame_generation != b.frame_generation || a.antialiasing != b.antialiasing ||
                         a.texture_filter != b.texture_filter || a.fmv_filter != b.fmv_filter ||
                         a.geometry_correction != b.geometry_correction || a.perspective_texturing != b.perspective_texturing ||
                         a.frame_interpolation != b.frame_interpolation || a.interp_fps != b.interp_fps;
    if (changed) {
        // The tier must be copied before it is overwritten. Starting from tier 3, quality_custom
        // becomes 3 and quality_tier becomes 5.
        m->settings.quality_custom = m->settings.quality_tier;
        m->settings.quality_tier = 5;
    }
}

void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m || !m->has_defaults) return;
    // Replaces the whole settings struct, bindings included, and not just the values on one page.
    m->settings = m->defaults;
    static const int kDepths[] = {50, 100, 150, 200};
    static const int kIntervals[] = {1, 4, 8, 12, 15};
    bool depth_ok = false, interval_ok = false;
    for (int d : kDepths) depth_ok |= m->settings.rewind_depth == d;
    for (int i : kIntervals) interval_ok |= m->settings.rewind_interval == i;
    // Defaults may hold a depth that the control does not list, so 600, for example, becomes 50.
    if (!depth_ok) m->settings.rewind_depth = 50;
    if (!interval_ok) m->settings.rewind_interval = 15;
    m->settings.run_ahead = clampi(m->settings.run_ahead, 0, 4);
    m->restore_defaults_pending = 0;
}

// Only raises a flag; the settings change when launcher_model_restore_defaults runs, which also
// lowers it again.
void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (m && m->has_defaults) m->restore_defaults_pending = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m) m->restore_defaults_pending = 0;
}

void launcher_model_cycle_scale(LauncherModel* m) {
    if (!m) return;
    int& v = m->settings.window_scale;
    // Zero and negative scales start at 1, and anything from 6 up wraps to 1.
    v = v <= 0 ? 1 : v >= 6 ? 1 : v + 1;
}

void launcher_model_set_scale(LauncherModel* m, int n) {
    if (m) m->settings.window_scale = clampi(n, 1, 6);
}

// The text lives in a static buffer that the next call overwrites, so copy it if it has to last.
// The other labels here that are built with snprintf work the same way.
const char* launcher_model_scale_label(const LauncherModel* m) {
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%dx", m && m->settings.window_scale >= 2 ? m->settings.window_scale : 1);
    return buf;
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
    if (!m) return;
    int& v = m->settings.fullscreen;
    // A negative mode is treated as 0, the one its label shows, so the next step is 1.
    v = v < 0 ? 1 : (v + 1) % 3;
}

void launcher_model_set_fullscreen(LauncherModel* m, int n) {
    if (m) m->settings.fullscreen = clampi(n, 0, 2);
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    static const char* const kNames[] = {"Off", "Borderless", "Exclusive"};
    // The clamp keeps an out-of-range mode inside the name table.
    return kNames[m ? clampi(m->settings.fullscreen, 0, 2) : 0];
}

void launcher_model_cycle_window_size(LauncherModel* m) {
    if (!m) return;
    static const int kWindowWidths[] = {960, 1280, 1600, 1920};
    m->settings.window_size = next_of(m->settings.window_size, kWindowWidths, 1280);
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
    static char buf[32];
    const int w = m && m->settings.window_size > 0 ? m->settings.window_size : 960;
    const int aspect = m ? clampi(m->settings.display_aspect, 0, 2) : 0;
    const int h = aspect == 0 ? 3 * w / 4 : aspect == 1 ? 9 * w / 16 : 9 * w / 21;
    // The two escaped bytes are the multiplication sign in UTF-8. The space after them also ends
    // the hexadecimal escape, which would otherwise take in following hex digits.
    std::snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
    return buf;
}

void launcher_model_cycle_supersampling(LauncherModel* m) {
    if (!m) return;
    int& v = m->settings.render_scale;
    // Zero and below are labelled "1x", so they step to 2 just as 1 does; 4 and above return to 1.
    v = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
    static char buf[24];
    const int v = m ? m->settings.render_scale : 1;
    if (v <= 1) return "1x";
    std::snprintf(buf, sizeof buf, "%dx", v > 4 ? 4 : v);
    return buf;
}

void launcher_model_cycle_aa(LauncherModel* m) {
    if (!m) return;
    int& v = m->settings.antialiasing;
    // Runs through 0, 2, 4 and 8. Any other value, which the label shows as "On", goes back to 0.
    v = v == 0 ? 2 : v == 2 ? 4 : v == 4 ? 8 : 0;
}

const char* launcher_model_aa_label(const LauncherModel* m) {
    const int v = m ? m->settings.antialiasing : 0;
    return v == 0 ? "Off" : v == 2 ? "2x" : v == 4 ? "4x" : v == 8 ? "8x" : "On";
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
    if (!m) return "Nearest";
    const TessorLauncherCGameInfo* info = m->info;
    if (info && info->texture_filter_values && info->texture_filter_labels && info->texture_filter_count > 0) {
        for (int i = 0; i < info->texture_filter_count; ++i)
            if (info->texture_filter_values[i] == m->settings.texture_filter) return info->texture_filter_labels[i];
        return info->texture_filter_labels[0];
    }
    return m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    if (!m || !m->info || !m->info->fmv_filter_supported) return;
    int& v = m->settings.fmv_filter;
    // Values outside 1 to 4 go to 1. The label shows them as "Bicubic", the name of 4, so the step
    // matches what the user sees.
    v = v < 1 || v > 4 ? 1 : v % 4 + 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
    const int v = m ? m->settings.fmv_filter : 4;
    return v == 1 ? "Nearest" : v == 2 ? "Bilinear" : v == 3 ? "Sharp" : "Bicubic";
}

void launcher_model_toggle_scanlines(LauncherModel* m) {
    if (!m || !m->info || !m->info->scanlines_supported) return;
    m->settings.scanlines = m->settings.scanlines ? 0 : 1;
    // A strength of 0 would leave the effect switched on with no strength, so it is raised to 50.
    if (m->settings.scanlines && m->settings.scanline_strength_pct == 0) m->settings.scanline_strength_pct = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* m, int n) {
    // The lower bound is 1 because 0 counts as not set: the getter below reports 50 for it.
    if (m && m->info && m->info->scanlines_supported) m->settings.scanline_strength_pct = clampi(n, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel* m) {
    const int v = m ? m->settings.scanline_strength_pct : 0;
    return v >= 1 && v <= 100 ? v : 50;
}

int launcher_model_cycle_interp_fps(LauncherModel* m) {
    if (!m) return 0;
    static const int kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};
    // 0 is labelled as the display's refresh rate. An unlisted rate continues at 90, and 240 wraps
    // to 0.
    return m->settings.interp_fps = next_of(m->settings.interp_fps, kInterpFpsTable, 90);
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
    static char buf[24];
    const int v = m ? m->settings.interp_fps : 0;
    if (v == 0) return "Display refresh";
    std::snprintf(buf, sizeof buf, "%d fps", v);
    return buf;
}

void launcher_model_cycle_vsync(LauncherModel* m) {
    if (!m || !m->info || !m->info->vsync_supported) return;
    int& v = m->settings.vsync;
    // The states are 1 on, 2 off and 3 adaptive. Other values are labelled "On", so they step to 2
    // as 1 does.
    v = v < 1 || v > 3 ? 2 : v % 3 + 1;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
    const int v = m ? m->settings.vsync : 1;
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

int launcher_model_cycle_freq(LauncherModel* m) {
    if (!m || m->settings.audio_freq <= 0) return 0;  // no audio device: nothing to choose
    static const int kFreqTable[] = {32040, 32000, 44100, 48000};
    // The order runs 32040, 32000, 44100, 48000 and wraps. An unlisted rate such as 22050 goes to
    // 32000.
    return m->settings.audio_freq = next_of(m->settings.audio_freq, kFreqTable, 32000);
}

const char* launcher_model_freq_label(const LauncherModel* m) {
    static char buf[16];
    if (!m || m->settings.audio_freq <= 0) return "No audio device";
    std::snprintf(buf, sizeof buf, "%d Hz", m->settings.audio_freq);
    return buf;
}

void launcher_model_volume_delta(LauncherModel* m, int d) {
    // d may be negative, and the sum is held within 0 and 100: 95 plus 10 gives 100.
    if (m) m->settings.volume = clampi(m->settings.volume + d, 0, 100);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
    static char buf[16];
    const int v = m ? m->settings.rewind_depth : 50;
    // An unlisted depth is shown as 50, but the stored setting is not changed.
    std::snprintf(buf, sizeof buf, "%d", v == 50 || v == 100 || v == 150 || v == 200 ? v : 50);
    return buf;
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
    static char buf[16];
    static const int kIntervals[] = {1, 4, 8, 12, 15, 30};
    const int v = m ? m->settings.rewind_interval : 15;
    bool known = false;
    for (int k : kIntervals) known |= v == k;
    std::snprintf(buf, sizeof buf, "%d", known ? v : 15);
    return buf;
}

void launcher_model_cycle_language(LauncherModel* m) {
    if (!m || !m->info || m->info->language_count <= 0) return;
    m->settings.language = (m->settings.language + 1) % m->info->language_count;
    // In C++ a remainder takes the sign of the dividend: with 3 languages, -5 becomes -4 % 3,
    // which is -1, and is then set to 0.
    if (m->settings.language < 0) m->settings.language = 0;
}

const char* launcher_model_language_label(const LauncherModel* m) {
    if (!m || !m->info || !m->info->language_labels || m->info->language_count <= 0) return "";
    // The clamp keeps an index that exceeds this game's language count inside the label array.
    return m->info->language_labels[clampi(m->settings.language, 0, m->info->language_count - 1)];
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d%%", m ? clampi(m->settings.deadzone[0], 0, 50) : 0);
    return buf;
}

void launcher_model_open_config(LauncherModel* m, int player) {
    if (!m) return;
    m->config_player = clampi(player, 0, 7);
    m->view = 2;
}

}  // extern "C"
