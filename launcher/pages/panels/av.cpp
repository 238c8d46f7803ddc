// The settings page's display and audio cards: each row names a setting and steps it through the
// model's operations.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_entry.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/page_texts.h"
#include "launcher/pages/panels/registry.h"
#include "launcher/pages/widgets.h"

namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

// A labelled row whose value button steps the setting; returns true when pressed.
bool cycle_row(const LauncherTheme& th, const char* id, const char* label, const char* value) {
    ImGui::AlignTextToFramePadding();
    text_colour(th, 12, label);
    ImGui::SameLine(0, 0);
    const float remaining = ImGui::GetContentRegionAvail().x;
    const char* text = T(value && value[0] ? value : "-");
    const float width = fit_button_width(text, 150.0f);  // a long value widens its button, never cut
    // Pushes the button to the right edge: with 400 left and a width of 150 it moves by 250. When
    // the label leaves too little room, the inset is still kept as the smallest gap.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th.inset, remaining - width));
    // ImGui makes a button's identity from its text, and two rows may both show the same value.
    // The row's own id keeps them apart.
    ImGui::PushID(id);
    const bool pressed = ImGui::Button(text, ImVec2(width, 0));
    ImGui::PopID();
    return pressed;
}

// The combo returns the tier picked this frame, or the current one. Only 1 to 4 are passed on:
// "Custom" can be shown as the present state, but picking it changes nothing.
void quality_row(LauncherModel* m, const LauncherTheme& th) {
    if (!m->info || !m->info->quality_offered) return;
    static const SettingsChoice kTiers[] = {{1, "Low"}, {2, "Medium"}, {3, "High"}, {4, "Ultra"}, {5, "Custom"}};
    const int tier = settings_combo_row("Quality", th, "##quality", kTiers, 5, m->settings.quality_tier);
    if (tier != m->settings.quality_tier && tier >= 1 && tier <= 4) launcher_model_quality_select(m, tier);
}

// The presets under assets/shaders, by label.
struct ShaderPresets {
    // The two lists run in parallel: labels[i] belongs to paths[i], so they must be filled
    // together.
    std::vector<std::string> paths, labels;
};

// Scans the folder on the first call and keeps the result for the life of the process, so files
// added later do not appear. The flag is set before the scan, so a folder that cannot be opened
// gives an empty list and is not tried again on every frame.
const ShaderPresets& shader_presets() {
    static ShaderPresets s;
    static bool listed = false;
    if (listed) return s;
    listed = true;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(asset("assets/shaders"), ec)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file(ec)) continue;
        s.paths.push_back(e.path().string());
        s.labels.push_back(shader_label(name.c_str()));
    }
    return s;
}

void shader_row(LauncherModel* m, const LauncherTheme& th) {
    const ShaderPresets& presets = shader_presets();
    // An empty shader_path means no shader. The label comes from the stored path and not from the
    // list, so a preset that is no longer in the folder still shows its name.
    const std::string current = m->settings.shader_path[0] ? shader_label(m->settings.shader_path) : "None";
    ImGui::AlignTextToFramePadding();
    text_colour(th, 12, "Shader");
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th.inset, ImGui::GetContentRegionAvail().x - 150.0f));
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##shader", current.c_str())) {
        if (ImGui::Selectable(T("None"), !m->settings.shader_path[0])) m->settings.shader_path[0] = 0;
        for (size_t i = 0; i < presets.paths.size(); ++i) {
            // Labels drop the extension, so "crt.a" and "crt.b" both read "crt"; the index keeps
            // their entries distinct.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(presets.labels[i].c_str(), presets.paths[i] == m->settings.shader_path))
                copy_str(m->settings.shader_path, sizeof m->settings.shader_path, presets.paths[i].c_str());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

}  // namespace

// In the optional rows the support test stands before cycle_row, so && keeps an unsupported row
// from being drawn at all. Each row's label is read before its step is applied, so a new value
// shows on the next frame.
void panel_video_draw(LauncherModel* m, const LauncherTheme* tp) {
    const LauncherTheme& th = *tp;
    begin_card("disp", 0, true);
    eyebrow_tracked("DISPLAY");
    quality_row(m, th);
    if (cycle_row(th, "scale", "Window scale", launcher_model_scale_label(m))) launcher_model_cycle_scale(m);
    if (cycle_row(th, "fs", "Fullscreen", launcher_model_fullscreen_label(m))) launcher_model_cycle_fullscreen(m);
    if (m->info && m->info->window_size_supported &&
        cycle_row(th, "ws", "Window size", launcher_model_window_size_label(m)))
        launcher_model_cycle_window_size(m);
    if (m->info && m->info->texture_filter_supported &&
        cycle_row(th, "tf", "Texture filter", launcher_model_texture_filter_label(m)))
        launcher_model_toggle_texture_filter(m);
    if (cycle_row(th, "ss", "Supersampling", launcher_model_supersampling_label(m))) launcher_model_cycle_supersampling(m);
    if (cycle_row(th, "aa", "Anti-aliasing", launcher_model_aa_label(m))) launcher_model_cycle_aa(m);
    if (m->info && m->info->fmv_filter_supported && cycle_row(th, "fmv", "FMV filter", launcher_model_fmv_filter_label(m)))
        launcher_model_cycle_fmv_filter(m);
    if (m->info && m->info->vsync_supported && cycle_row(th, "vs", "VSync", launcher_model_vsync_label(m)))
        launcher_model_cycle_vsync(m);
    if (cycle_row(th, "ip", "Frame interpolation", launcher_model_interp_fps_label(m))) launcher_model_cycle_interp_fps(m);
    // The title's widescreen: the aspects it offers beside 4:3.
    if (m->info && m->info->display_aspect_supported && (m->info->aspect_mask & 6) &&
        cycle_row(th, "asp", "Aspect", launcher_model_aspect_label(m)))
        launcher_model_cycle_aspect(m);
    // The checkbox flips this local copy; the stored value changes through the model's toggle.
    bool scan = m->settings.scanlines != 0;
    if (ImGui::Checkbox(T("Scanlines"), &scan)) launcher_model_toggle_scanlines(m);
    shader_row(m, th);
    end_card();
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* tp) {
    const LauncherTheme& th = *tp;
    begin_card("audio", 0, true);
    eyebrow_tracked("AUDIO");
    ImGui::AlignTextToFramePadding();
    text_colour(th, 12, "Volume");
    ImGui::SameLine(0, th.inset);
    // ImGui hides what follows "##" but counts it in the button's identity, so the button shows
    // just the sign. A press moves the volume by 10; the limits are left to the model.
    if (ImGui::Button("-##vol")) launcher_model_volume_delta(m, -10);
    ImGui::SameLine();
    ImGui::Text("%d%%", m->settings.volume);
    ImGui::SameLine();
    if (ImGui::Button("+##vol")) launcher_model_volume_delta(m, 10);
    if (cycle_row(th, "freq", "Output rate", launcher_model_freq_label(m))) launcher_model_cycle_freq(m);
    // The rewind switch is written straight into the settings, while depth and interval step
    // through the model. Both rows stay usable while rewind is off.
    if (m->info && m->info->rewind_supported) {
        bool rewind = m->settings.rewind_enabled != 0;
        if (ImGui::Checkbox(T("Rewind"), &rewind)) m->settings.rewind_enabled = rewind ? 1 : 0;
        if (cycle_row(th, "rwd", "Rewind depth", launcher_model_rewind_depth_label(m))) launcher_model_cycle_rewind_depth(m);
        if (cycle_row(th, "rwi", "Rewind interval", launcher_model_rewind_interval_label(m)))
            launcher_model_cycle_rewind_interval(m);
    }
    end_card();
}
