// On-screen display: a timed message, a status line, two diagnostics lines and the volume bar, rendered
// into small ARGB images on demand; and the host output volume (0..100).
#pragma once

#include <cstdint>

struct SDL_Renderer;
struct SDL_Texture;

extern "C" {

enum {
    OSD_TEXT_MAX = 63,  // characters kept of a message or line
    OSD_FONT_GLYPHS = 95,
    OSD_LINES_MAX = 3,
    OSD_LINE_CHARS_MAX = 64,
    OSD_COMPOSED_MAX = 194,
    OSD_IMAGE_MAX_W = 1032,
    OSD_IMAGE_MAX_H = 56,
    OSD_VOLUME_W = 32,
    OSD_VOLUME_H = 240,
    OSD_DEFAULT_MS = 2000,
};

extern const uint8_t FONT8X8[OSD_FONT_GLYPHS][8];  // codes 32..126, bit 0 the leftmost pixel

// The glyph of a character (a Unicode code point): the basic Latin set and the few other characters
// the program's own texts use; null when the font lacks it (it is then drawn as '?').
const uint8_t* osd_font_glyph(uint32_t code);
// One UTF-8 character of s (at most len bytes, len > 0): its code point into *code and the bytes
// it takes; a malformed or cut sequence is one byte read as code 0xFFFD.
int osd_utf8_next(const char* s, int len, uint32_t* code);
// The cells (characters) that len bytes of s take on screen.
int osd_text_cells(const char* s, int len);

void host_osd_push(const char* text, int duration_ms);
void host_osd_set_status(const char* text);
void host_osd_set_diagnostics(const char* line1, const char* line2);
void host_osd_show_volume(int percent, int duration_ms);

int host_volume_get(void);
void host_volume_set(int value);
int host_volume_adjust(int delta);

bool host_osd_needs_present(void);
bool host_osd_image(const uint32_t** pixels, int* width, int* height);
bool host_osd_volume_image(const uint32_t** pixels, int* width, int* height);
void host_osd_present_done(void);
void host_osd_draw_sdl(SDL_Renderer* renderer);
void sdl_blit_argb(SDL_Renderer* renderer, SDL_Texture** texture_slot, int* width_slot, int* height_slot,
                   const uint32_t* pixels, int width, int height, int x, int y, int draw_width, int draw_height);

// Where host_osd_draw_sdl puts the text image and the volume bar for an output size (scale f, margin
// 8f; the bar 32f x 240f at the right edge, centred vertically).
struct OsdLayout {
    int scale, margin;
    int text_x, text_y;
    int vol_x, vol_y, vol_w, vol_h;
};
OsdLayout host_osd_layout(int out_w, int out_h);

// The millisecond clock the module reads (SDL's tick counter unless replaced; null restores it) (tests).
void host_osd_set_clock(uint32_t (*now_ms)(void));
void host_osd_reset(void);

}  // extern "C"
