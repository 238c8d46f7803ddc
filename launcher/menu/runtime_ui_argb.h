// Draws the in-game menu straight into a 32-bit 0xAARRGGBB pixel buffer with a built-in 5x7 font, for
// hosts that present a software frame and have no ImGui. Layout scales by whole pixels with the height.
#pragma once

#include "launcher/menu/runtime_ui.h"

extern "C" {

// Nothing for a null model or buffer, a side of 0 or less, or a stride (bytes) below width x 4.
void tessor_runtime_ui_render_argb8888(TessorRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride);

}  // extern "C"

// The drawing primitives, offered for tests and other software overlays.
namespace tessor_argb {
void rect(uint32_t* px, int w, int h, int stride, int x, int y, int rw, int rh, uint32_t rgb, int alpha);
void outline(uint32_t* px, int w, int h, int stride, int x, int y, int rw, int rh, int thickness, uint32_t rgb);
void draw_text(uint32_t* px, int w, int h, int stride, int x, int y, int scale, uint32_t rgb, const char* text,
               int right_limit);
int text_width(const char* text, int scale);
void render_toast_argb(const TessorRuntimeUi* ui, uint32_t* px, int w, int h, int stride, int J);
}  // namespace tessor_argb
