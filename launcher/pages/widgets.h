// Small drawing functions the pages share: the glowing call-to-action button, check and cross
// marks, left elision, section titles, combo rows and the backdrop. Sizes are layout units.
#pragma once
#include <cstddef>
#include <cstdint>

#include <imgui.h>

#include "launcher/themes/launcher_theme.h"

struct SettingsChoice {
    int32_t value;
    const char* label;
};

// The theme's colour by number (0 window background .. 16 scanline shade).
const LauncherColor& theme_colour(const LauncherTheme& theme, int n);
ImVec4 theme_vec(const LauncherTheme& theme, int n, float alpha_scale = 1.0f);
ImU32 theme_u32(const LauncherTheme& theme, int n, float alpha_scale = 1.0f);

bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool primary);
void state_mark(bool ok, const LauncherTheme& theme);
const char* elide_left(const char* text, float width, char* out, size_t size);
// A button's width for its label: `min_width`, or wider when the label (up to any "##") needs it.
float fit_button_width(const char* label, float min_width);
void eyebrow_tracked(const char* text);
int settings_combo_row(const char* label, const LauncherTheme& theme, const char* id, const SettingsChoice* choices,
                       int count, int value);
void draw_crt_background(ImVec2 position, ImVec2 size);
// A bar that sweeps back and forth for work of unknown length.
void indeterminate_bar(ImVec2 size);
// Text in a theme colour, through the launcher's translation.
void text_colour(const LauncherTheme& theme, int n, const char* text);
// Text in a theme colour as it is (already translated, or the players' own).
void text_colour_as_is(const LauncherTheme& theme, int n, const char* text);

// A child region sized to its content (this ImGui sizes children only by hand): its height is the
// content height measured on the previous frame. fixed_h > 0 fixes it, < 0 fills what remains.
void begin_card(const char* id, float width, bool border, float fixed_h = 0, int flags = 0);
void end_card();
// utf8 when the current font has the glyph cp, else the plain fallback (the built-in font stands in
// when the launcher's fonts are missing, and it has only Latin-1).
const char* glyph_or(const char* utf8, unsigned cp, const char* fallback);
