// The named panels the dashboard, settings and controller pages are built from; each console's
// profile lists the names it shows per page.
#pragma once
#include <cstdint>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/themes/launcher_theme.h"

extern "C" {

struct LauncherPanel {
    const char* name;
    int32_t tab;     // 0 dashboard, 1 settings, 2 controller page
    int32_t column;  // 0 left, 1 right, 2 trailing
    bool (*available)(const LauncherModel* model);
    void (*draw)(LauncherModel* model, const LauncherTheme* theme);
};

// The registry's first row; it ends at the row whose name is null.
const LauncherPanel* launcher_panels_all(void);
const LauncherPanel* launcher_panel_find(const char* name);
int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);
}

// The profile's panel names for a page (0 dashboard, 1 settings, 2 controller), null-terminated.
const char* const* launcher_profile_panels(const LauncherSystemProfile* profile, int page);
// The registry row of a page's panel that the profile lists and that is available now, or null.
const LauncherPanel* launcher_page_panel(const LauncherModel* model, int page, const char* name);

// The panels' draw functions (panels_*.cpp).
void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);
// The hotkeys panel's shown set (bit i: hotkey i) and its columns for a width.
uint32_t hotkeys_shown_mask(const LauncherModel* model);
int hotkeys_columns(float width);
// The controller page's sums and texts: the gyro meter's output (clamped to +-1536) and its
// fraction; the binding card's capture line; the note under the shortcut table (null for none).
float gyro_meter_output(float sensor, float sensitivity, float* fraction);
std::string binding_capture_status(bool pad, bool wait_release, int slot, int index, bool map_all);
const char* shortcut_table_note(const LauncherModel* model, bool three_columns, int count);
// Row `index` of an assist-binding table: the action's label, then its key and (with pads) its
// controller button, buttons that start a capture. The waiting texts and the width are the page's.
struct AssistRowLook {
    const char* key_wait;
    const char* pad_wait;
    float width;
};
void draw_assist_bind_row(LauncherModel* model, int index, bool pads, bool psx, const AssistRowLook& look);
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);
// The Nintendo 64's controller paks: one card per port, its transfer-pak body and the kind combo.
void draw_pak_card(LauncherModel* model, const LauncherTheme& theme, int port, float width);
void pak_body_transfer(LauncherModel* model, const LauncherTheme& theme, int port);
void pak_kind_picker(LauncherModel* model, int port, float width);
// The transfer-pak panel's layout: columns of at least 300 for cards ports, and their width.
void pak_layout(float available, float spacing, int cards, int* columns, float* width);
// The cartridge line under a transfer pak: "Empty" / the inspected title / the file's name, and the
// line below it.
std::string pak_cart_name(const LauncherModel* model, int port);
std::string pak_cart_detail(const LauncherModel* model, int port);
