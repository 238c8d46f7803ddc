// Emoji in lobby names and chat: texts are stored and sent as written and drawn with each drawable
// sequence replaced by its sprite's glyph (display form).
#pragma once
#include <cstddef>

#include "launcher/themes/launcher_theme.h"

struct ImGuiInputTextCallbackData;

// Written form to display form into out (cap bytes, always terminated; null text gives "").
void emoji_display(const char* text, char* out, size_t cap);
// Display form back to the written form; a piece that does not fit ends the text (it is not cut).
void emoji_restore(const char* text, char* out, size_t cap);
// An input box's edit callback: keeps the box in display form, the cursor after what was typed.
int emoji_input_callback(ImGuiInputTextCallbackData* data);
// A two-letter country code as a flag when one can be drawn, else "[XY]"; nothing for a bad code.
void np_draw_country_flag(const LauncherTheme& theme, const char* code);
