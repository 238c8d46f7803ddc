// Two drawing helpers of the netplay pages: a large selectable card (the mode chooser) and a
// read-only text field whose text can be selected and copied (addresses).
#pragma once
#include <cstddef>

#include "launcher/themes/launcher_theme.h"

// True on the frame the card is clicked.
bool np_mode_card(const LauncherTheme& theme, const char* id, const char* title, const char* description, float width,
                  bool selected);
void np_copyable_readonly_input(const char* id, char* text, size_t capacity, const LauncherTheme& theme);
