// Operations the settings controls call; each leaves settings the game does not offer alone.
#include <cstring>

#include "launcher/model/launcher_model.h"

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

template <size_t N>
int next_of(int v, const int (&order)[N], int otherwise) {
    for (size_t i = 0; i < N; ++i)
        if (order[i] == v) return order[(i + 1) % N];
    return otherwise;
}

bool quality_mask_ok(const LauncherModel* m) {
    return m->info && (m->info->quality_offered & 0xF) && m->info->quality_apply;
}

}  // namespace

extern "C" {

void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    if (!m) return;
    const int d = clampi(m->settings.deadzone[0], 0, 50) / 5 * 5;
    m->settings.deadzone[0] = m->settings.deadzone[1] = d == 50 ? 0 : d + 5;
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    if (!m || !m->info || !m->info->rewind_supported) return;
    static const int kOrder[] = {50, 100, 150, 200};
    m->settings.rewind_depth = next_of(m->settings.rewind_depth, kOrder, 100);
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    if (!m || !m->info || !m->info->rewind_supported) return;
    static const int kOrder[] = {1, 4, 8, 12, 15, 30};
    m->settings.rewind_interval = next_of(m->settings.rewind_interval, kOrder, 30);
}

int launcher_model_toggle_texture_filter(LauncherModel* m) {
    if (!m) return 0;
    TessorLauncherCSettings& s = m->settings;
    const TessorLauncherCGameInfo* info = m->info;
    if (info && info->texture_filter_values && info->texture_filter_labels && info->texture_filter_count > 0) {
        int at = -1;
        for (int i = 0; i < info->texture_filter_count; ++i)
            if (info->texture_filter_values[i] == s.texture_filter) at = i;
        s.texture_filter = info->texture_filter_values[at < 0 ? 0 : (at + 1) % info->texture_filter_count];
    } else {
        s.texture_filter = s.texture_filter ? 0 : 1;
    }
    return s.texture_filter;
}

void launcher_model_apply_renderer_settings(LauncherModel* m) {
    if (!m || !m->info || !m->info->renderer_supported) return;
    const TessorLauncherCGameInfo* info = m->info;
    TessorLauncherCSettings& s = m->settings;
    if (info->renderer_ids) {
        int index = 0;
        for (int i = 0; i < info->renderer_count && s.renderer[0]; ++i)
            if (info->renderer_ids[i] && std::strcmp(info->renderer_ids[i], s.renderer) == 0) {
                index = i;
                break;
            }
        s.renderer_index = info->renderer_count > 0 ? index : 0;
        copy_str(s.renderer, sizeof s.renderer, info->renderer_count > 0 ? info->renderer_ids[index] : "");
    } else if (info->renderer_labels && info->renderer_count > 0) {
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
    return tier >= 0 && tier <= 5 ? k[tier] : "";
}

void launcher_model_quality_select(LauncherModel* m, int tier) {
    if (!m || !quality_mask_ok(m) || tier < 1 || tier > 4 || !(m->info->quality_offered & (1 << (tier - 1)))) return;
    m->info->quality_apply(tier, &m->settings);
    m->settings.quality_tier = m->settings.quality_custom = tier;
    m->quality_snapshot = m->settings;
    m->quality_snapshot_valid = 1;
}

void launcher_model_quality_track(LauncherModel* m) {
    if (!m || !quality_mask_ok(m) || m->settings.quality_tier < 1 || m->settings.quality_tier > 4) return;
    if (!m->quality_snapshot_valid) {
        m->quality_snapshot = m->settings;
        m->quality_snapshot_valid = 1;
        return;
    }
    const TessorLauncherCSettings& a = m->settings;
    const TessorLauncherCSettings& b = m->quality_snapshot;
    const bool changed = a.internal_resolution != b.internal_resolution || a.render_scale != b.render_scale ||
                         a.dynamic_resolution != b.dynamic_resolution || a.dynamic_resolution_min != b.dynamic_resolution_min ||
                         a.render_thread != b.render_thread || a.present_thread != b.present_thread ||
                         a.frame_generation != b.frame_generation || a.antialiasing != b.antialiasing ||
                         a.texture_filter != b.texture_filter || a.fmv_filter != b.fmv_filter ||
                         a.geometry_correction != b.geometry_correction || a.perspective_texturing != b.perspective_texturing ||
                         a.frame_interpolation != b.frame_interpolation || a.interp_fps != b.interp_fps;
    if (changed) {
        m->settings.quality_custom = m->settings.quality_tier;
        m->settings.quality_tier = 5;
    }
}

void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m || !m->has_defaults) return;
    m->settings = m->defaults;
    static const int kDepths[] = {50, 100, 150, 200};
    static const int kIntervals[] = {1, 4, 8, 12, 15};
    bool depth_ok = false, interval_ok = false;
    for (int d : kDepths) depth_ok |= m->settings.rewind_depth == d;
    for (int i : kIntervals) interval_ok |= m->settings.rewind_interval == i;
    if (!depth_ok) m->settings.rewind_depth = 50;
    if (!interval_ok) m->settings.rewind_interval = 15;
    m->settings.run_ahead = clampi(m->settings.run_ahead, 0, 4);
}

}  // extern "C"
