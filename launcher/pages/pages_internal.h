// What the page files call of one another.
#pragma once
#include "launcher/model/launcher_model.h"
#include "launcher/themes/launcher_theme.h"

void draw_footer_and_dialogs(LauncherModel* model, const LauncherTheme& theme);
void draw_play_row(LauncherModel* model, const LauncherTheme& theme, float x, float y, float w);
void draw_other_page(LauncherModel* model, const LauncherTheme& theme, int view);
void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);
// Built-in file browser as a modal (pickers.cpp).
void draw_picker_modal(LauncherModel* model, const LauncherTheme& theme);
// The browser's folder list and buttons, drawn into the current window (the modal or the wizard).
void draw_builtin_picker_contents(LauncherModel* model, const LauncherTheme& theme);
// The name without its folders.
const char* base_name_of(const char* path);
