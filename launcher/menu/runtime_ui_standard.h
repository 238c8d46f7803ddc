// The standard settings menu: a fixed catalogue of common settings and actions, picked by a 64-bit
// selection mask and followed by the caller's own items. The items carry keys and limits only; the
// caller's callbacks read and change the values by key.
#pragma once

#include "launcher/menu/runtime_ui.h"

extern "C" {

// Catalogue bits (bit 19 selects two items: game dimming and menu opacity).
enum : uint64_t {
    TESSOR_STD_FULLSCREEN = 1ull << 0,
    TESSOR_STD_WINDOW_SCALE = 1ull << 1,
    TESSOR_STD_VIEW_MODE = 1ull << 2,
    TESSOR_STD_WIDESCREEN_HUD = 1ull << 3,
    TESSOR_STD_INTEGER_SCALE = 1ull << 4,
    TESSOR_STD_LINEAR_FILTER = 1ull << 5,
    TESSOR_STD_TEXTURE_FILTER = 1ull << 6,
    TESSOR_STD_RESOLUTION_SCALE = 1ull << 7,
    TESSOR_STD_COLOR_CORRECTION = 1ull << 8,
    TESSOR_STD_LCD_GHOSTING = 1ull << 9,
    TESSOR_STD_AUDIO = 1ull << 10,
    TESSOR_STD_VOLUME = 1ull << 11,
    TESSOR_STD_RESUME = 1ull << 12,
    TESSOR_STD_SAVE_STATE = 1ull << 13,
    TESSOR_STD_LOAD_STATE = 1ull << 14,
    TESSOR_STD_RESET = 1ull << 15,
    TESSOR_STD_FMV_FILTER = 1ull << 16,
    TESSOR_STD_RETURN_TO_LAUNCHER = 1ull << 17,
    TESSOR_STD_QUIT = 1ull << 18,
    TESSOR_STD_MENU_LOOK = 1ull << 19,
    TESSOR_STD_PAUSE_IN_MENU = 1ull << 20,
    TESSOR_STD_STATE_SLOT = 1ull << 21,
};

struct TessorRuntimeUiStandardDesc {
    TessorRuntimeUiDesc base;  // its items and item_count are ignored
    uint64_t selection;
    uint32_t view_modes;  // bit 1: fixed widescreen, bit 2: adaptive; native always
    const char* view_mode_labels[3];
    int32_t window_scale_max;      // below 1: 8
    int32_t resolution_scale_max;  // below 1: 8
    const TessorRuntimeUiItem* extra_items;  // copied after the catalogue; texts borrowed
    size_t extra_count;
    int32_t state_slot_max;  // below 1: 10
};

// The model owns its item, view-mode and prompt arrays; the descriptor's texts are borrowed.
TessorRuntimeUi* tessor_runtime_ui_create_standard(const TessorRuntimeUiStandardDesc* desc);

}  // extern "C"
