// The built-in in-game menu of the PlayStation host: the standard menu over the host's callback table,
// a snapshot of the live video settings it edits, SDL events mapped to the model's input codes, and an
// ImGui drawing on the host's OpenGL context.
#pragma once

#include "host/host_services.h"
#include "launcher/menu/runtime_ui.h"

#include <mutex>

extern "C" {
const PsxMenuProvider* tessor_ui_psx_menu_provider(void);
// Code 0 toggles the menu; other codes go to the model as presses. Takes the provider mutex.
void tessor_ui_psx_menu_input(int code);
}

namespace tui_psx {
std::mutex& lock();
TessorRuntimeUi* model();  // caller holds lock()
bool title_menu();         // whether the title supplied menu rows
void input(int code);      // as tessor_ui_psx_menu_input, caller holds lock()
int sdl_event(const SDL_Event* event);
void draw(int width, int height);
void release_gl();
}  // namespace tui_psx
