// The screen colour model: one 24-bit colour for each 15-bit console colour, modelled on a kind of
// television (phosphor primaries, decoding gamma, white and black level) in the host display's gamut.
#pragma once

#include <cstdint>

#include "gpu/gpu_hooks.h"  // ColorLutConfig, and the calls the GPU makes

extern "C" {

enum ScreenKind { SCREEN_RAW = 0, SCREEN_CRT = 1, SCREEN_COMPOSITE = 2, SCREEN_TRINITRON = 3 };
enum { COLOR_LUT_ENTRIES = 32768 };
enum { COLOR_LUT_OUTPUT_SRGB = 0, COLOR_LUT_OUTPUT_P3 = 1 };

struct ColorLut {
    uint8_t rgb[COLOR_LUT_ENTRIES * 3];
    uint8_t passthrough;
};

// Exact names "raw", "crt", "composite", "trinitron" -> 0..3; false (output untouched) otherwise.
int screen_kind_from_name(const char* name, int* kind_out);
// Null config or kind 0: the passthrough table. Null when the block cannot be allocated.
ColorLut* color_lut_create(const ColorLutConfig* config);
void color_lut_destroy(ColorLut* lut);
int color_lut_is_passthrough(const ColorLut* lut);
void color_lut_map555(const ColorLut* lut, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b);

}  // extern "C"
