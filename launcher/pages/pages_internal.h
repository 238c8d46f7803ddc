// What the page files call of one another.
#pragma once
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_input.h"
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
// Player 1's gamepad among the connected ones (by instance or GUID), or null.
const LauncherPadInfo* player_one_pad(const LauncherModel* model);
// Pages 5 (assist tools), 6 (credits), 10 (game options) and 11 (about).
void draw_assist_page(LauncherModel* model, const LauncherTheme& theme);
void draw_credits_page(LauncherModel* model, const LauncherTheme& theme);
void draw_game_options_page(LauncherModel* model, const LauncherTheme& theme);
void draw_about_page(LauncherModel* model, const LauncherTheme& theme);
// The about text cut at every blank line ("\n\n") into paragraphs.
std::vector<std::string> about_paragraphs(const char* text);
// The choice a title item's value selects: its index among the choice values (value - first value
// without them), or -1 when none does.
struct TessorRuntimeUiItem;
int title_item_choice_index(const TessorRuntimeUiItem& item, int value);
// The assist table's controller column: shown except on the PlayStation while player 1's gamepad
// is not the input or is not connected.
bool assist_controller_column(const LauncherModel* model);
