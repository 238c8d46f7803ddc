// Native file dialogs and message boxes, shown by zenity or kdialog started with an argument
// vector (no shell, so a title or path is never read as a command). Each blocks until answered.
#pragma once
#include <cstddef>

extern "C" {

// 1 when zenity or kdialog is on PATH.
int launcher_native_file_picker_available(void);
int launcher_pick_rom(char* buffer, size_t size);
// -1 bad buffer, 0 cancelled or empty, 1 picked.
int launcher_try_pick_folder(const char* title, char* buffer, size_t size);
int launcher_pick_folder(const char* title, char* buffer, size_t size);
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buffer, size_t size);
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buffer,
                       size_t size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buffer, size_t size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* buffer, size_t size);
void launcher_message_box_warning(const char* title, const char* text);
// Whether the file name's extension is one the patterns accept ("*", "*.*", "*.ext" ignoring case).
int launcher_pattern_accepts(const char* path, const char* const* patterns, int count);
// TESSOR_UI_PICKER_SELFTEST: runs the game-file dialog once and reports; 1 when it ran.
int launcher_file_picker_selftest(void);

}  // extern "C"
