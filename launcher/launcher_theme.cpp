/*
 * Looks up a colour theme by console key in a fixed table and returns a pointer into it, valid for
 * the whole run.
 */
#include "launcher/launcher_theme.h"

#include <strings.h>

namespace {

// The first entry is the fallback, so "default" must stay at the front.
const LauncherTheme kThemes[] = {
    {"default", {0.08f, 0.09f, 0.11f, 1}, {0.13f, 0.14f, 0.17f, 1}, {0.30f, 0.55f, 0.95f, 1}, {0.92f, 0.93f, 0.95f, 1}},
    {"psx", {0.07f, 0.08f, 0.12f, 1}, {0.12f, 0.13f, 0.19f, 1}, {0.36f, 0.52f, 0.98f, 1}, {0.93f, 0.94f, 0.97f, 1}},
    {"snes", {0.10f, 0.09f, 0.13f, 1}, {0.16f, 0.14f, 0.21f, 1}, {0.55f, 0.40f, 0.85f, 1}, {0.94f, 0.93f, 0.96f, 1}},
};

}  // namespace

extern "C" const LauncherTheme* launcher_theme_by_name(const char* key) {
    // Case is ignored, so "PSX" finds "psx".
    if (key && key[0])
        for (const LauncherTheme& t : kThemes)
            if (strcasecmp(t.name, key) == 0) return &t;
    return &kThemes[0];
}
