// The screen colour model: how a 15-bit VRAM pixel looks on the chosen kind of screen.
#pragma once

#include <cstdint>

extern "C" {

enum ScreenKind { SCREEN_RAW = 0, SCREEN_CRT = 1, SCREEN_COMPOSITE = 2, SCREEN_TRINITRON = 3 };

struct ColorLut;
struct ColorLutParams {
    int kind;
    float strength;  // -1 = the kind's default
    uint32_t flags;
};

// "raw", "crt", "composite", "trinitron" -> 0-3 (stored through kind); false for anything else.
int screen_kind_from_name(const char* name, int* kind);
// An owned 15-bit-to-RGB table, or none when it cannot be allocated.
ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* lut);
int color_lut_is_passthrough(const ColorLut* lut);
void color_lut_map555(const ColorLut* lut, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b);

}  // extern "C"
