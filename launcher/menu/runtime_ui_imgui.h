// Draws the in-game menu with Dear ImGui inside the caller's frame: backdrop, one centred window with
// sections and the current page, a footer, the status line, a Resume button and the toast. Mouse
// clicks and hovering act on the model too; the status line counts down by wall time here.
#pragma once

#include "launcher/menu/runtime_ui.h"

extern "C" {
// Nothing for a null model or without a current ImGui context; a closed menu draws only its toast.
void tessor_runtime_ui_render_imgui(TessorRuntimeUi* ui);
}
