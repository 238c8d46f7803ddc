// Screen colour model in its first form: every kind maps pixels the plain way (5-bit channels shifted
// up), so every table is the identity and the GPU drops it again.
#include "host/screen_color.h"

#include <cstring>
#include <new>

struct ColorLut {
    int kind;
    uint8_t rgb[32768][3];
};

extern "C" {

int screen_kind_from_name(const char* name, int* kind) {
    if (!name || !kind) return 0;
    static const char* const kNames[] = {"raw", "crt", "composite", "trinitron"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(name, kNames[i]) == 0) {
            *kind = i;
            return 1;
        }
    return 0;
}

ColorLut* color_lut_create(const ColorLutParams* params) {
    ColorLut* lut = new (std::nothrow) ColorLut;
    if (!lut) return nullptr;
    lut->kind = params ? params->kind : SCREEN_RAW;
    for (uint32_t p = 0; p < 32768; ++p) {
        lut->rgb[p][0] = (uint8_t)((p << 3) & 0xF8);
        lut->rgb[p][1] = (uint8_t)((p >> 2) & 0xF8);
        lut->rgb[p][2] = (uint8_t)((p >> 7) & 0xF8);
    }
    return lut;
}

void color_lut_destroy(ColorLut* lut) { delete lut; }

int color_lut_is_passthrough(const ColorLut* lut) { return lut != nullptr; }

void color_lut_map555(const ColorLut* lut, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b) {
    const uint8_t* c = lut->rgb[pixel & 0x7FFF];
    *r = c[0];
    *g = c[1];
    *b = c[2];
}

}  // extern "C"
