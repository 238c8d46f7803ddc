// The launcher's colour themes, picked by the console key (the pages draw with them).
#pragma once

extern "C" {

struct LauncherRgba {
    float r, g, b, a;
};

struct LauncherTheme {
    const char* name;
    LauncherRgba background;
    LauncherRgba panel;
    LauncherRgba accent;
    LauncherRgba text;
};

// The theme of a console key ("psx", "snes", ...); the default theme for null, "" or an unknown key.
const LauncherTheme* launcher_theme_by_name(const char* key);

}  // extern "C"
