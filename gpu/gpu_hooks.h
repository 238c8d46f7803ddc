// What the GPU core calls above it: the presenter's GPU timeline and the screen colour model of the
// 24-bit display path. host/ defines them (host/present/pacing/gpu_timeline.h, host/present/screen_color.h).
#pragma once

#include <cstdint>

extern "C" {

// GPU timeline: one event (kind as host/present/pacing/gpu_timeline.h numbers them) at the current cycle and frame.
void gpu_timeline_note(int32_t kind, int32_t value1, int32_t value2);

// Screen colour model: a table from 15-bit console colours to 24-bit screen colours.
struct ColorLutConfig {
    int32_t kind;
    double strength;            // negative: the model's default (only crt and composite use it)
    uint32_t output_primaries;  // 1 Display P3, anything else sRGB
};
typedef ColorLutConfig ColorLutParams;
struct ColorLut;

// Exact names "raw", "crt", "composite", "trinitron" -> 0..3; false (output untouched) otherwise.
int screen_kind_from_name(const char* name, int* kind_out);
// Null config or kind 0: the passthrough table. Null when the block cannot be allocated.
ColorLut* color_lut_create(const ColorLutConfig* config);
void color_lut_destroy(ColorLut* lut);
int color_lut_is_passthrough(const ColorLut* lut);
void color_lut_map555(const ColorLut* lut, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b);

}  // extern "C"
