// The colours and metrics the launcher and both in-game menu renderers share, one theme per console
// family; this program's menu uses the PlayStation theme.
#pragma once

#include <cstdint>

struct LauncherColor {
    float r, g, b, a;
};

struct LauncherTheme {
    LauncherColor bg, bg_alt, panel, panel_hover, button, button_hover, border, accent, accent_strong, on_accent,
        accent_text, text, text_muted, status_good, status_warn, status_info, shadow;
    float gap_small;       // 4
    float spacing;         // 8: between adjacent controls
    float inset;           // 16: label to control, between cards
    float edge;            // 24: window padding
    float corner;          // 6: frame rounding
    float window_corner;   // 14
    float row_height;      // 44
    float font_size;       // 18
    float control_height;  // 34
    float small_font_size; // 13
    float focus_ring;      // 2.5
    int32_t scanlines;     // 1 for the default, nes and genesis themes
};

// The theme for a console key (at most its first three characters count); the default theme for a
// null, empty or unknown key.
LauncherTheme launcher_theme_by_name(const char* key);
LauncherTheme launcher_theme_n64();
LauncherTheme launcher_theme_nes();
LauncherTheme launcher_theme_gbc();
LauncherTheme launcher_theme_gb();
LauncherTheme launcher_theme_genesis();
