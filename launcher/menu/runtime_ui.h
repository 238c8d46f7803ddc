// The in-game settings menu as a model: items grouped into sections and folders by a slash-separated
// path, a cursor, a two-press confirm, a text edit, a status line and a toast. It draws nothing and
// reads no device: callers feed abstract input codes, renderers draw it, values live behind callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum {
    TESSOR_RUNTIME_UI_TOGGLE = 0,
    TESSOR_RUNTIME_UI_RANGE = 1,
    TESSOR_RUNTIME_UI_CHOICE = 2,
    TESSOR_RUNTIME_UI_ACTION = 3,
    TESSOR_RUNTIME_UI_TEXT = 4,
};

enum {
    TESSOR_RUNTIME_UI_INPUT_MENU = 0,
    TESSOR_RUNTIME_UI_INPUT_BACK = 1,
    TESSOR_RUNTIME_UI_INPUT_UP = 2,
    TESSOR_RUNTIME_UI_INPUT_DOWN = 3,
    TESSOR_RUNTIME_UI_INPUT_LEFT = 4,
    TESSOR_RUNTIME_UI_INPUT_RIGHT = 5,
    TESSOR_RUNTIME_UI_INPUT_ACCEPT = 6,
};

#define TESSOR_RUNTIME_UI_TOUCH_LAYOUT 1u

struct TessorRuntimeUiItem {
    const char* key;
    const char* section;  // "Section/Folder/Sub"; missing or empty: "Settings"
    const char* label;
    const char* help;
    int32_t kind;
    int32_t min;
    int32_t max;
    int32_t step;
    const char* const* choices;
    size_t choice_count;  // 0: max - min + 1
    const int32_t* choice_values;
};

struct TessorRuntimeUiDesc {
    const char* title;
    const char* subtitle;
    const TessorRuntimeUiItem* items;
    size_t item_count;
    void* user_data;
    int (*get_value)(void* user_data, const TessorRuntimeUiItem* item, int* out);
    int (*set_value)(void* user_data, const TessorRuntimeUiItem* item, int new_value, int old_value);
    int (*run_action)(void* user_data, const TessorRuntimeUiItem* item);
    int (*is_enabled)(void* user_data, const TessorRuntimeUiItem* item);
    void (*on_changed)(void* user_data);
    void (*on_open_changed)(void* user_data, int open);
    int (*get_text)(void* user_data, const TessorRuntimeUiItem* item, char* buffer, size_t capacity);
    int (*set_text)(void* user_data, const TessorRuntimeUiItem* item, const char* text);
    const char* theme;
    const char* accept_label;
    const char* back_label;
    uint32_t flags;
};

struct TessorRuntimeUi {
    TessorRuntimeUiDesc desc;
    char** sections;
    size_t section_count;
    size_t section;
    size_t cursor;
    int32_t open;
    int32_t in_section;
    char folder_path[192];
    int32_t folder_depth;
    size_t folder_cursor_stack[8];
    uint32_t status_frames;
    float status_fraction;
    char status_text[48];
    // Owned arrays a producer of the descriptor may hand over (released with the model).
    TessorRuntimeUiItem* owned_items;
    const char** owned_view_labels;
    int32_t* owned_view_values;
    char** confirm_prompts;  // one optional prompt per item index
    const TessorRuntimeUiItem* confirm_pending;
    int32_t text_active;
    char text_buffer[128];
    float backdrop_dim;
    float panel_opacity;
    char toast_title[96];
    char toast_body[320];
};

TessorRuntimeUi* tessor_runtime_ui_create(const TessorRuntimeUiDesc* desc);
void tessor_runtime_ui_destroy(TessorRuntimeUi* ui);
int tessor_runtime_ui_is_open(const TessorRuntimeUi* ui);
void tessor_runtime_ui_open(TessorRuntimeUi* ui);
void tessor_runtime_ui_close(TessorRuntimeUi* ui);
void tessor_runtime_ui_enter_section(TessorRuntimeUi* ui, size_t index);
void tessor_runtime_ui_leave_section(TessorRuntimeUi* ui);
size_t tessor_runtime_ui_section_item_count(const TessorRuntimeUi* ui, size_t section);
const TessorRuntimeUiItem* tessor_runtime_ui_section_item(const TessorRuntimeUi* ui, size_t section, size_t n);
size_t tessor_runtime_ui_page_entry_count(const TessorRuntimeUi* ui);
// The entry's item, or null for a folder entry (its name is copied) or a bad index.
const TessorRuntimeUiItem* tessor_runtime_ui_page_entry(const TessorRuntimeUi* ui, size_t index, char* name,
                                                        size_t capacity);
void tessor_runtime_ui_page_title(const TessorRuntimeUi* ui, char* buffer, size_t capacity);
int tessor_runtime_ui_enter_folder(TessorRuntimeUi* ui, size_t entry);
int tessor_runtime_ui_leave_folder(TessorRuntimeUi* ui);
int tessor_runtime_ui_item_enabled(const TessorRuntimeUi* ui, const TessorRuntimeUiItem* item);
int tessor_runtime_ui_current_value(const TessorRuntimeUi* ui, const TessorRuntimeUiItem* item, int* out);
void tessor_runtime_ui_current_text(const TessorRuntimeUi* ui, const TessorRuntimeUiItem* item, char* buffer,
                                    size_t capacity);
void tessor_runtime_ui_adjust_current(TessorRuntimeUi* ui, int direction, int activate, int repeat);
int tessor_runtime_ui_confirm(TessorRuntimeUi* ui, const TessorRuntimeUiItem* item, const char* prompt);
int tessor_runtime_ui_commit_text(TessorRuntimeUi* ui, const TessorRuntimeUiItem* item, const char* text);
int tessor_runtime_ui_wants_text_input(const TessorRuntimeUi* ui);
void tessor_runtime_ui_set_status(TessorRuntimeUi* ui, const char* text);
void tessor_runtime_ui_set_toast(TessorRuntimeUi* ui, const char* title, const char* body);
int tessor_runtime_ui_toast_visible(const TessorRuntimeUi* ui);
void tessor_runtime_ui_set_backdrop(TessorRuntimeUi* ui, float dim, float opacity);
int tessor_runtime_ui_handle_input(TessorRuntimeUi* ui, int code, int pressed, int repeat);

}  // extern "C"
